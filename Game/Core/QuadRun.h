#pragma once
// A run of sprite quads into the pass's target arrays with the target held in locals: the room (the
// quad limit and the arrays' lengths) and the sprite table are looked up once, the quad count is
// stored back when the run ends. It writes what DrawSprite writes and fails as it does: a quad at the
// limit is dropped, one past the arrays or with a sprite outside the table raises the managed
// exception and leaves the count at the quads written. Nothing else may draw while a run is open.
#include <algorithm>
#include <cmath>

#include "Game/Core/GameCore.h"

namespace Game
{
// The quads the HUD layer's arrays hold, and so its pass's limit.
constexpr int32_t kHudQuads = 25;

// True when the three target arrays hold element `last`.
inline bool TargetHolds(const GameCore& core, int64_t last)
{
    const zeptoc::Array* arrays[3] = {core.targetVertices.Get(), core.targetUvs.Get(),
                                      core.targetColours.Get()};
    for (const zeptoc::Array* array : arrays)
        if (array == nullptr || last < 0 || (uint64_t)last >= array->GetLength())
            return false;
    return true;
}

// The overlay pass writes straight into the bucket of the frame before; when it outgrows that bucket
// its quads move to the work arrays and it goes on there. False (nothing moved) when the target is
// not that bucket.
bool MoveOverlayToWork(GameCore& core);

class QuadRun
{
public:
    explicit QuadRun(GameCore& core) : core_(core), next_(core.quadCount), depth_(core.depth) { Take(); }

    ~QuadRun() { core_.quadCount = next_; }
    QuadRun(const QuadRun&) = delete;
    QuadRun& operator=(const QuadRun&) = delete;

    // DrawSprite's quad: centre, half sizes and angle on the playfield, at the batcher's depth. In
    // line in the layers' loops, so the run's fields stay in registers.
    [[gnu::always_inline]] void Sprite(int32_t sprite, float x, float y, float hw, float hh, float angle,
                                       Color colour)
    {
        if (!Admit(sprite))
            return;
        Write(sprite, x, y, hw, hh, std::sin(angle), std::cos(angle), colour);
    }

    // Sprite in two steps, for callers that take the sine s and cosine c of the angle themselves
    // (std::sin and std::cos, as Sprite does): Admit, and only when it is true Write. Reading the quad's
    // values after Admit keeps them out of the spills around its rare call.
    // False when the quad is dropped at the limit; raises where the emitters raise.
    [[gnu::always_inline]] bool Admit(int32_t sprite)
    {
        if (next_ >= room_ || (uint32_t)sprite >= sprites_) [[unlikely]]
            return CheckedPath(sprite);
        return true;
    }

    // The quad of an admitted sprite.
    [[gnu::always_inline]] void Write(int32_t sprite, float x, float y, float hw, float hh, float s, float c,
                                      Color colour)
    {
        const Vector2 topLeft = topLefts_[sprite];
        const Vector2 bottomRight = bottomRights_[sprite];
        const int32_t first = 4 * next_;
        Vector3* v = vertices_ + first;
        const float z = depth_;
        v[0] = Vector3(x - hw * c - hh * s, -y - hh * c + hw * s, z);
        v[1] = Vector3(x - hw * c + hh * s, -y + hh * c + hw * s, z);
        v[2] = Vector3(x + hw * c + hh * s, -y + hh * c - hw * s, z);
        v[3] = Vector3(x + hw * c - hh * s, -y - hh * c - hw * s, z);
        Color* col = colours_ + first;
        col[0] = colour;
        col[1] = colour;
        col[2] = colour;
        col[3] = colour;
        Vector2* t = uvs_ + first;
        t[0] = Vector2(topLeft.x, bottomRight.y);
        t[1] = topLeft;
        t[2] = Vector2(bottomRight.x, topLeft.y);
        t[3] = bottomRight;
        ++next_;
    }

private:
    // False when the quad is dropped at the limit; true when the overlay moved to the work arrays
    // and the quad fits there; otherwise the checks raise as the emitters' do.
    [[gnu::noinline]] bool CheckedPath(int32_t sprite)
    {
        if (next_ >= core_.quadLimit)
            return false;
        core_.quadCount = next_;
        if (next_ >= room_ && MoveOverlayToWork(core_))
        {
            Take();
            if (next_ < room_ && (uint32_t)sprite < sprites_)
                return true;
        }
        const int64_t last = 4 * (int64_t)next_ + 3;
        zeptoc::CheckArrayIndex(core_.targetVertices.operator->(), last);
        zeptoc::CheckArrayIndex(core_.targetUvs.operator->(), last);
        zeptoc::CheckArrayIndex(core_.targetColours.operator->(), last);
        zeptoc::CheckArrayIndex(core_.spriteUvTopLeft.operator->(), sprite);
        zeptoc::CheckArrayIndex(core_.spriteUvBottomRight.operator->(), sprite);
        // Not reached: one of the checks above raised.
        return false;
    }

    // The target and the sprite table as they stand.
    void Take()
    {
        zeptoc::TypedArray<Vector3>* vertices = core_.targetVertices.Get();
        zeptoc::TypedArray<Vector2>* uvs = core_.targetUvs.Get();
        zeptoc::TypedArray<Color>* colours = core_.targetColours.Get();
        // A negative count or a missing array leaves no room: every quad then takes the checked path.
        if (next_ >= 0 && vertices != nullptr && uvs != nullptr && colours != nullptr)
        {
            const uint32_t shortest =
                std::min({vertices->GetLength(), uvs->GetLength(), colours->GetLength()});
            room_ = std::min(core_.quadLimit, (int32_t)(shortest / 4));
            vertices_ = vertices->Data();
            uvs_ = uvs->Data();
            colours_ = colours->Data();
        }
        else
            room_ = std::min(next_, 0);
        const zeptoc::TypedArray<Vector2>* topLefts = core_.spriteUvTopLeft.Get();
        const zeptoc::TypedArray<Vector2>* bottomRights = core_.spriteUvBottomRight.Get();
        if (topLefts != nullptr && bottomRights != nullptr)
        {
            sprites_ = std::min(topLefts->GetLength(), bottomRights->GetLength());
            topLefts_ = topLefts->Data();
            bottomRights_ = bottomRights->Data();
        }
    }

    GameCore& core_;
    int32_t next_;
    int32_t room_ = 0;
    float depth_;
    Vector3* vertices_ = nullptr;
    Vector2* uvs_ = nullptr;
    Color* colours_ = nullptr;
    uint32_t sprites_ = 0;
    const Vector2* topLefts_ = nullptr;
    const Vector2* bottomRights_ = nullptr;
};
} // namespace Game
