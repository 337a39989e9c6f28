/*
 * Turns sprites, bars and pillars into quads of four vertices, appended to the target arrays at
 * quadCount. AllocateVertexBuffers has to run first: it makes 40 sets with sizes rising by
 * bucketStep plus one work set, and aims the target at set 0. The draw methods then drop a quad if
 * quadLimit is reached, or else take a slot, look up the sprite's uvs, write the corners and raise
 * quadCount. An overlay too big for its set moves to the work arrays midway. FinishPass flattens
 * the unused rest, and DimQuads darkens what has been drawn so far.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Game/Core/Colours.h"
#include "Game/Core/GameCore.h"
#include "Game/Core/GameHost.h"
#include "Game/Core/QuadRun.h"
#include "Game/Play/Play.h"

namespace Game
{
namespace
{
constexpr int32_t kBucketCount = 40;
constexpr float kQuarterTurn = 1.5707964f;
constexpr float kThreeQuarterTurn = 4.712389f;

// The four vertices of the next quad in the target. The quad count stays below the limit, but the
// limit is a public field, so every quad is also checked against the arrays it lands in.
struct QuadSlot
{
    // Each points at the first of four neighbouring elements. They are raw pointers into the
    // current target, so a slot must not be kept across another SlotAt call, which may switch
    // arrays.
    Vector3* vertices;
    Vector2* uvs;
    Color* colours;
};

// Raises the managed index exception unless `last` lies inside the array (a null array raises the
// null-reference exception first); the common case costs one comparison.
inline void CheckIndex(const Game::ArrayRef<Vector3>& a, const Game::ArrayRef<Vector2>& b,
                       const Game::ArrayRef<Color>& c, int64_t last)
{
    const zeptoc::Array* arrays[3] = {a.operator->(), b.operator->(), c.operator->()};
    // The unsigned cast turns a negative index into a huge one, so the single comparison catches
    // both ends.
    for (const zeptoc::Array* array : arrays)
        if ((uint64_t)last >= array->GetLength()) [[unlikely]]
            zeptoc::CheckArrayIndex(array, last);
}

// `quad` is the quad count: an overlay that outgrows its bucket goes on in the work arrays.
inline QuadSlot SlotAt(GameCore& core, int32_t quad)
{
    // Quad 5 owns vertices 20 to 23, so 23 is the index to test; the 64-bit product cannot
    // overflow.
    const int64_t last = 4 * (int64_t)quad + 3;
    if (!TargetHolds(core, last)) [[unlikely]]
    {
        // The result needs no test: a refused move leaves the target unchanged, and the check
        // below raises the index exception if the arrays are still too short.
        MoveOverlayToWork(core);
        CheckIndex(core.targetVertices, core.targetUvs, core.targetColours, last);
    }
    const int32_t first = 4 * quad;
    return QuadSlot{core.targetVertices->Data() + first, core.targetUvs->Data() + first,
                    core.targetColours->Data() + first};
}

struct SpriteUv
{
    float left, right, top, bottom;
};

inline SpriteUv UvOf(GameCore& core, int32_t sprite)
{
    const zeptoc::TypedArray<Vector2>& topLefts = *core.spriteUvTopLeft;
    const zeptoc::TypedArray<Vector2>& bottomRights = *core.spriteUvBottomRight;
    if ((uint32_t)sprite >= topLefts.GetLength() || (uint32_t)sprite >= bottomRights.GetLength()) [[unlikely]]
    {
        zeptoc::CheckArrayIndex(&topLefts, sprite);
        zeptoc::CheckArrayIndex(&bottomRights, sprite);
    }
    const Vector2 topLeft = topLefts.Data()[sprite];
    const Vector2 bottomRight = bottomRights.Data()[sprite];
    return SpriteUv{topLeft.x, bottomRight.x, topLeft.y, bottomRight.y};
}

// Corners 0..3: bottom left, top left, top right, bottom right on the playfield.
inline void WriteUvs(QuadSlot slot, float left, float right, float cornerTopV, float cornerBottomV)
{
    slot.uvs[0] = Vector2(left, cornerBottomV);
    slot.uvs[1] = Vector2(left, cornerTopV);
    slot.uvs[2] = Vector2(right, cornerTopV);
    slot.uvs[3] = Vector2(right, cornerBottomV);
}

inline void WriteColour(QuadSlot slot, Color colour)
{
    slot.colours[0] = colour;
    slot.colours[1] = colour;
    slot.colours[2] = colour;
    slot.colours[3] = colour;
}

// Playfield y grows downwards and mesh y upwards, hence the negated y. For x 100, y 50, hw 10 and
// hh 5, corner 0 is (90, -55) and corner 2 is (110, -45).
inline void WriteAxisAligned(QuadSlot slot, float x, float y, float hw, float hh, float z)
{
    slot.vertices[0] = Vector3(x - hw, -y - hh, z);
    slot.vertices[1] = Vector3(x - hw, -y + hh, z);
    slot.vertices[2] = Vector3(x + hw, -y + hh, z);
    slot.vertices[3] = Vector3(x + hw, -y - hh, z);
}

// Turns the corners about the centre by an angle in radians, clockwise with mesh y pointing up: at
// a quarter turn the bottom-left corner lands top left. At angle 0 the result matches
// WriteAxisAligned.
inline void WriteRotated(QuadSlot slot, float x, float y, float hw, float hh, float angle, float z)
{
    const float s = std::sin(angle);
    const float c = std::cos(angle);
    slot.vertices[0] = Vector3(x - hw * c - hh * s, -y - hh * c + hw * s, z);
    slot.vertices[1] = Vector3(x - hw * c + hh * s, -y + hh * c + hw * s, z);
    slot.vertices[2] = Vector3(x + hw * c + hh * s, -y + hh * c - hw * s, z);
    slot.vertices[3] = Vector3(x + hw * c - hh * s, -y - hh * c - hw * s, z);
}

// Two triangles share the diagonal from corner 1 to corner 3: quad 1 gets 4, 5, 7 and 7, 5, 6. The
// array must hold 6 * quads entries.
void FillTriangles(int32_t* triangles, int32_t quads)
{
    for (int32_t k = 0; k < quads; ++k)
    {
        int32_t* t = triangles + 6 * k;
        const int32_t v = 4 * k;
        t[0] = v;
        t[1] = v + 1;
        t[2] = v + 3;
        t[3] = v + 3;
        t[4] = v + 1;
        t[5] = v + 2;
    }
}

// The cropped variants show the middle `fraction` of the sprite's height.
void CroppedV(SpriteUv uv, float fraction, bool upsideDown, float* cornerTopV, float* cornerBottomV)
{
    // For fraction 0.5 the limits are 0.25 and 0.75; with top 0.8 and bottom 0.4 that gives v from
    // 0.7 to 0.5.
    const float t0 = 0.5f - fraction / 2.0f;
    const float t1 = 0.5f + fraction / 2.0f;
    const float topV = (1.0f - t0) * uv.top + t0 * uv.bottom;
    const float bottomV = (1.0f - t1) * uv.top + t1 * uv.bottom;
    *cornerTopV = upsideDown ? bottomV : topV;
    *cornerBottomV = upsideDown ? topV : bottomV;
}
} // namespace

// Copies the vertices written so far to the same places in the work arrays, so quadCount stays
// valid and drawing carries on there. It answers false and changes nothing if a needed array is
// null or the target is not the frame's bucket. targetTriangles and quadLimit are not touched.
bool MoveOverlayToWork(GameCore& core)
{
    const int32_t bucket = core.frameBucket;
    if (core.quadCount < 0 || bucket < 0 || bucket >= kBucketCount || core.bucketVertices.Get() == nullptr ||
        core.bucketUvs.Get() == nullptr || core.bucketColours.Get() == nullptr)
        return false;
    // All three targets must be the bucket's own arrays; after a move they are the work arrays, so
    // a second call stops here instead of copying them onto themselves.
    zeptoc::Array* from[3] = {core.targetVertices.Get(), core.targetUvs.Get(), core.targetColours.Get()};
    if (from[0] == nullptr || from[0] != core.bucketVertices->At(bucket).Get() ||
        from[1] != core.bucketUvs->At(bucket).Get() || from[2] != core.bucketColours->At(bucket).Get())
        return false;
    zeptoc::Array* to[3] = {core.workVertices.Get(), core.workUvs.Get(), core.workColours.Get()};
    if (to[0] == nullptr || to[1] == nullptr || to[2] == nullptr)
        return false;
    const size_t sizes[3] = {sizeof(Vector3), sizeof(Vector2), sizeof(Color)};
    const int64_t written = 4 * (int64_t)core.quadCount;
    for (int32_t k = 0; k < 3; ++k)
    {
        const int64_t count = std::min({written, (int64_t)from[k]->GetLength(), (int64_t)to[k]->GetLength()});
        std::memcpy(to[k]->GetElements(), from[k]->GetElements(), (size_t)count * sizes[k]);
    }
    core.targetVertices = core.workVertices;
    core.targetUvs = core.workUvs;
    core.targetColours = core.workColours;
    return true;
}

void GameCore::AllocateVertexBuffers()
{
    // Quads added per bucket, by device class; a class outside 0 to 3 leaves bucketStep as it was.
    static const int32_t kStepByClass[4] = {64, 64, 96, 128};
    const int32_t deviceClass = host->deviceClass;
    if (deviceClass >= 0 && deviceClass < 4)
        bucketStep = kStepByClass[deviceClass];

    // As large as the last bucket, index 39: with a step of 64 that is 2752 quads, or 11008
    // vertices.
    workQuadCapacity = 39 * bucketStep + 256;
    workVertices = NewArray<Vector3>(4 * (int64_t)workQuadCapacity);
    workUvs = NewArray<Vector2>(4 * (int64_t)workQuadCapacity);
    workColours = NewArray<Color>(4 * (int64_t)workQuadCapacity);

    for (int32_t i = 0; i < kBucketCount; ++i)
    {
        // With a step of 64, bucket 0 holds 256 quads and bucket 1 holds 320. The triangles are
        // filled once here, because quad k uses vertices 4k to 4k + 3 whatever is drawn.
        const int32_t quads = bucketStep * i + 256;
        bucketQuadCounts->At(i) = quads;
        bucketVertices->At(i) = NewArray<Vector3>(4 * (int64_t)quads);
        bucketUvs->At(i) = NewArray<Vector2>(4 * (int64_t)quads);
        bucketColours->At(i) = NewArray<Color>(4 * (int64_t)quads);
        ArrayRef<int32_t> triangles = NewArray<int32_t>(6 * (int64_t)quads);
        FillTriangles(triangles->Data(), quads);
        bucketTriangles->At(i) = triangles;
    }

    targetVertices = bucketVertices->At(0);
    targetUvs = bucketUvs->At(0);
    targetColours = bucketColours->At(0);
    targetTriangles = bucketTriangles->At(0);
    quadLimit = bucketQuadCounts->At(0);
    frameBucket = 0;
    bucketChanged = true;
    // A frame whose pass never reaches its end (a state that draws nothing) still hands these to
    // the sprite mesh: they must not be null.
    frameVertices = targetVertices;
    frameUvs = targetUvs;
    frameColours = targetColours;
    frameTriangles = targetTriangles;

    particleTurns = TurnCache::NewTable(particles.Get() != nullptr ? particles->capacity : 0);
    shotTurns = TurnCache::NewTable(ShotPool::kCapacity);

    hudVertices = NewArray<Vector3>(4 * kHudQuads);
    hudUvs = NewArray<Vector2>(4 * kHudQuads);
    hudColours = NewArray<Color>(4 * kHudQuads);
    hudTriangles = NewArray<int32_t>(6 * kHudQuads);
    FillTriangles(hudTriangles->Data(), kHudQuads);
}

// At the limit the sprite is silently dropped. quadCount goes up last, so if a lookup raises, the
// unfinished slot is not counted and the next quad reuses it. The other methods that write quads
// keep this order too.
void GameCore::DrawSprite(int32_t sprite, float x, float y, float halfWidth, float halfHeight, float angle,
                          Color colour)
{
    if (quadCount >= quadLimit)
        return;
    const QuadSlot slot = SlotAt(*this, quadCount);
    const SpriteUv uv = UvOf(*this, sprite);
    WriteRotated(slot, x, y, halfWidth, halfHeight, angle, depth);
    WriteColour(slot, colour);
    WriteUvs(slot, uv.left, uv.right, uv.top, uv.bottom);
    ++quadCount;
}

void GameCore::DrawQuad(int32_t sprite, float x, float y, float halfWidth, float halfHeight, Color colour)
{
    DrawQuadFlip(sprite, false, x, y, halfWidth, halfHeight, colour);
}

void GameCore::DrawQuadAlpha(int32_t sprite, float x, float y, float halfWidth, float halfHeight,
                             Color colour, float alpha)
{
    DrawQuadFlip(sprite, false, x, y, halfWidth, halfHeight, WithAlpha(colour, alpha));
}

void GameCore::DrawSpriteAlpha(int32_t sprite, float x, float y, float halfWidth, float halfHeight,
                               float angle, Color colour, float alpha)
{
    DrawSprite(sprite, x, y, halfWidth, halfHeight, angle, WithAlpha(colour, alpha));
}

void GameCore::DrawSpriteAlphaFlipped(int32_t sprite, float x, float y, float halfWidth, float halfHeight,
                                      float angle, Color colour, float alpha)
{
    if (quadCount >= quadLimit)
        return;
    const QuadSlot slot = SlotAt(*this, quadCount);
    const SpriteUv uv = UvOf(*this, sprite);
    WriteRotated(slot, x, y, halfWidth, halfHeight, angle, depth);
    WriteColour(slot, WithAlpha(colour, alpha));
    // Bottom v goes to the upper corners, so the picture is mirrored before the turn.
    WriteUvs(slot, uv.left, uv.right, uv.bottom, uv.top);
    ++quadCount;
}

void GameCore::DrawQuadFlip(int32_t sprite, bool upsideDown, float x, float y, float halfWidth,
                            float halfHeight, Color colour)
{
    if (quadCount >= quadLimit)
        return;
    const QuadSlot slot = SlotAt(*this, quadCount);
    const SpriteUv uv = UvOf(*this, sprite);
    WriteAxisAligned(slot, x, y, halfWidth, halfHeight, depth);
    WriteColour(slot, colour);
    if (upsideDown)
        WriteUvs(slot, uv.left, uv.right, uv.bottom, uv.top);
    else
        WriteUvs(slot, uv.left, uv.right, uv.top, uv.bottom);
    ++quadCount;
}

// Shrinks the quad's height by the same fraction as its texture, so the picture is cut about its
// centre and not squashed: halfHeight 20 with fraction 0.5 draws 10 each way.
void GameCore::DrawQuadCropped(int32_t sprite, bool upsideDown, float x, float y, float halfWidth,
                               float halfHeight, Color colour, float fraction)
{
    if (quadCount >= quadLimit)
        return;
    const QuadSlot slot = SlotAt(*this, quadCount);
    const SpriteUv uv = UvOf(*this, sprite);
    float topV, bottomV;
    CroppedV(uv, fraction, upsideDown, &topV, &bottomV);
    WriteAxisAligned(slot, x, y, halfWidth, halfHeight * fraction, depth);
    WriteColour(slot, colour);
    WriteUvs(slot, uv.left, uv.right, topV, bottomV);
    ++quadCount;
}

void GameCore::DrawSpriteCropped(int32_t sprite, bool upsideDown, float x, float y, float halfWidth,
                                 float halfHeight, float angle, Color colour, float fraction)
{
    if (quadCount >= quadLimit)
        return;
    const QuadSlot slot = SlotAt(*this, quadCount);
    const SpriteUv uv = UvOf(*this, sprite);
    float topV, bottomV;
    CroppedV(uv, fraction, upsideDown, &topV, &bottomV);
    WriteRotated(slot, x, y, halfWidth, halfHeight * fraction, angle, depth);
    WriteColour(slot, colour);
    WriteUvs(slot, uv.left, uv.right, topV, bottomV);
    ++quadCount;
}

void GameCore::DrawSpriteDepth(int32_t sprite, float x, float y, float zOffset, float halfWidth,
                               float halfHeight, float angle, Color colour)
{
    if (quadCount >= quadLimit)
        return;
    const QuadSlot slot = SlotAt(*this, quadCount);
    const SpriteUv uv = UvOf(*this, sprite);
    WriteRotated(slot, x, y, halfWidth, halfHeight, angle, depth + zOffset);
    WriteColour(slot, colour);
    WriteUvs(slot, uv.left, uv.right, uv.top, uv.bottom);
    ++quadCount;
}

void GameCore::DrawSpriteFadedEdge(int32_t sprite, bool leftEdge, float x, float y, float halfWidth,
                                   float halfHeight, float angle, Color colour)
{
    DrawSpriteFadedSide(sprite, leftEdge ? 0 : 2, x, y, halfWidth, halfHeight, angle, colour);
}

// Sides are named before the turn: 0 left, 1 top, 2 right, 3 bottom. Any other value fades
// nothing. The alpha is cleared after WriteColour, which would otherwise overwrite it.
void GameCore::DrawSpriteFadedSide(int32_t sprite, int32_t side, float x, float y, float halfWidth,
                                   float halfHeight, float angle, Color colour)
{
    if (quadCount >= quadLimit)
        return;
    const QuadSlot slot = SlotAt(*this, quadCount);
    const SpriteUv uv = UvOf(*this, sprite);
    WriteRotated(slot, x, y, halfWidth, halfHeight, angle, depth);
    WriteColour(slot, colour);
    if (side >= 0 && side <= 3)
    {
        // Side n fades corners n and n + 1, wrapping from 3 to 0.
        slot.colours[side].a = 0.0f;
        slot.colours[(side + 1) & 3].a = 0.0f;
    }
    WriteUvs(slot, uv.left, uv.right, uv.top, uv.bottom);
    ++quadCount;
}

// Draws a bottom cap, a middle and a top cap from one sprite. The caps show the lower and upper
// half of the texture, while the middle repeats the single row at middleV, so it can take any
// length. y is the lower end: with y 300, length 100 and capHeight 10 the quads span 310 to 300,
// 300 to 200 and 200 to 190.
void GameCore::DrawStretchedSprite(int32_t sprite, float x, float y, float halfWidth, float capHeight,
                                   float length, Color colour)
{
    // Three slots must be free or nothing is drawn: at a limit of 256 the last count let through
    // is 253.
    if (quadCount >= quadLimit - 2)
        return;
    const SpriteUv uv = UvOf(*this, sprite);
    const float middleV = (uv.top + uv.bottom) / 2.0f;
    const float left = x - halfWidth;
    const float right = x + halfWidth;
    // Playfield y of corners 0 and 3, then of corners 1 and 2, with their v, for each of the quads.
    const float rows[3][4] = {
        {y + capHeight, uv.bottom, y, middleV},
        {y, middleV, y - length, middleV},
        {y - length, middleV, y - length - capHeight, uv.top},
    };
    for (const auto& row : rows)
    {
        // Asked for per row, since a move to the work arrays can happen between rows.
        const QuadSlot slot = SlotAt(*this, quadCount);
        slot.vertices[0] = Vector3(left, -row[0], depth);
        slot.vertices[1] = Vector3(left, -row[2], depth);
        slot.vertices[2] = Vector3(right, -row[2], depth);
        slot.vertices[3] = Vector3(right, -row[0], depth);
        WriteColour(slot, colour);
        WriteUvs(slot, uv.left, uv.right, row[3], row[1]);
        ++quadCount;
    }
}

// lowerFirst says that y1 is the lower end, with the larger y: y1 300 and y2 100 then start at 300
// with length 200. The length comes out positive as long as the flag matches the values.
void GameCore::DrawPillar(bool lowerFirst, float x, float y1, float halfWidth, float capHeight, Color colour,
                          float y2)
{
    if (lowerFirst)
        DrawStretchedSprite(58, x, y1, halfWidth, capHeight, y1 - y2, colour);
    else
        DrawStretchedSprite(58, x, y2, halfWidth, capHeight, y2 - y1, colour);
}

// Opposite corners become a centre and half sizes: (10, 20) and (30, 60) give centre (20, 40) and
// half (10, 20).
void GameCore::DrawBar(Color colour, Vector2 corner1, Vector2 corner2, float alpha)
{
    const Vector2 centre = (corner1 + corner2) / 2.0f;
    const Vector2 half = (corner2 - corner1) / 2.0f;
    DrawQuadFlip(10, false, centre.x, centre.y, half.x, half.y, WithAlpha(colour, alpha));
}

void GameCore::DrawBarFlipped(Color colour, Vector2 corner1, Vector2 corner2, float alpha)
{
    const Vector2 centre = (corner1 + corner2) / 2.0f;
    const Vector2 half = (corner2 - corner1) / 2.0f;
    DrawQuadFlip(10, true, centre.x, centre.y, half.x, half.y, WithAlpha(colour, alpha));
}

// The sprite is set up upright, thickness wide and length high, and the turn lays its length along
// x.
void GameCore::DrawBarQuarterTurn(Color colour, float x, float y, float length, float thickness)
{
    DrawSprite(10, x, y, thickness / 2.0f, length / 2.0f, kQuarterTurn, colour);
}

void GameCore::DrawBarThreeQuarterTurn(Color colour, float x, float y, float length, float thickness)
{
    DrawSprite(10, x, y, thickness / 2.0f, length / 2.0f, kThreeQuarterTurn, colour);
}

void GameCore::FinishPass()
{
    if (quadCount >= quadLimit)
        return;
    // One check of the highest vertex covers the whole loop; with 10 quads drawn at a limit of 256
    // it writes 40 to 1023.
    zeptoc::CheckArrayIndex(targetVertices.operator->(), 4 * (int64_t)quadLimit - 1);
    Vector3* vertices = targetVertices->Data();
    // Collapsed to a point: the spare quads cover no pixels but keep the mesh's size.
    for (int32_t j = 4 * quadCount; j < 4 * quadLimit; ++j)
    {
        vertices[j].x = 0.0f;
        vertices[j].y = 0.0f;
    }
}

// Works on the stored vertices, so a second call compounds on the same quads, while quads drawn
// afterwards are unaffected. A factor of 0.6 scales the colours, adds 60 to z and leaves alpha
// alone; a factor of 1 changes nothing.
void GameCore::DimQuads(float factor)
{
    const int64_t count = 4 * (int64_t)quadCount;
    if (count == 0)
        return;
    zeptoc::CheckArrayIndex(targetVertices.operator->(), count - 1);
    zeptoc::CheckArrayIndex(targetColours.operator->(), count - 1);
    Vector3* vertices = targetVertices->Data();
    Color* colours = targetColours->Data();
    const float push = (1.0f - factor) * 150.0f;
    for (int64_t j = 0; j < count; ++j)
    {
        colours[j].r *= factor;
        colours[j].g *= factor;
        colours[j].b *= factor;
        vertices[j].z += push;
    }
}
} // namespace Game
