#pragma once
// A run of sprite quads into the pass's target arrays with the target held in locals: the room (the
// quad limit and the arrays' lengths) and the sprite table are looked up once, the quad count is
// stored back when the run ends. It writes what DrawSprite writes and fails as it does: a quad at the
// limit is dropped, one past the arrays or with a sprite outside the table raises the managed
// exception and leaves the count at the quads written. Nothing else may draw while a run is open.
#include <algorithm>
#include <bit>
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

// The sines and cosines a pass keeps by slot (GameCore::particleTurns, shotTurns): a slot whose angle
// is bit for bit the one it last saw gives the values computed then, with std::sin and std::cos as the
// quads compute them; any other angle is computed and kept. Slots past the table are computed each time.
class TurnCache
{
public:
    // Three floats a slot; the table starts as {+0, +0, 1}, the values of angle +0.
    static ArrayRef<float> NewTable(int32_t slots)
    {
        ArrayRef<float> table = NewArray<float>(3 * (int64_t)std::max(slots, 0));
        float* values = table->Data();
        for (int32_t i = 0; i < slots; ++i)
            values[3 * i + 2] = 1.0f;
        return table;
    }

    explicit TurnCache(const ArrayRef<float>& table)
    {
        if (zeptoc::TypedArray<float>* array = table.Get())
        {
            values_ = array->Data();
            slots_ = array->GetLength() / 3;
        }
    }

    [[gnu::always_inline]] void Get(int32_t slot, float angle, float& s, float& c)
    {
        if ((uint32_t)slot >= slots_) [[unlikely]]
        {
            s = std::sin(angle);
            c = std::cos(angle);
            return;
        }
        float* entry = values_ + 3 * (size_t)slot;
        if (std::bit_cast<uint32_t>(entry[0]) != std::bit_cast<uint32_t>(angle))
        {
            entry[0] = angle;
            entry[1] = std::sin(angle);
            entry[2] = std::cos(angle);
        }
        s = entry[1];
        c = entry[2];
    }

private:
    float* values_ = nullptr;
    uint32_t slots_ = 0;
};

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
