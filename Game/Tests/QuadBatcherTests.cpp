/*
 * Draws known quads through GameCore and reads the resulting arrays back. A pass opens with
 * BeginOverlay or BeginHud, which starts the quad count over; draw calls then append four
 * vertices, uvs and colours per quad, and FinishOverlay or FinishPass collapses the room left
 * over. While a pass is open the tests read the target arrays; after FinishOverlay they read the
 * frame arrays, which belong to the bucket chosen from the quad count. State such as the last
 * bucket, the depth and old array contents carries over from pass to pass, so the order of draws
 * and table rows matters.
 */
#include <cmath>
#include <cstring>
#include <vector>

#include "Game/Play/Particles.h"
#include "Game/Tests/GameCoreFixture.h"

namespace VexelEngine
{
// For the checks only: channel by channel.
static bool operator==(Color a, Color b)
{
    // The comparison is exact, with no tolerance, so a colour holding a NaN never equals itself.
    // The operator sits in Color's own namespace so that argument-dependent lookup finds it from
    // inside gtest's EXPECT_EQ.
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}
} // namespace VexelEngine

namespace
{
using Game::GameCore;
using VexelEngine::Color;
using VexelEngine::Vector2;
using VexelEngine::Vector3;

// The helpers address a corner as 4 * quad + corner in the target arrays of the current pass. A
// quad's number is its place in drawing order since the pass began, so adding a draw in the middle
// of a test shifts the numbers used after it.
class QuadBatcher : public GameCoreFixture
{
protected:
    // Twice the signed area of the quad's first triangle in vertex space: below 0 runs clockwise.
    static float Winding(const GameCore& core, int32_t quad)
    {
        const Vector3* v = core.targetVertices->Data() + 4 * quad;
        // Corners 0, 1 and 3 are the first index triple of each quad. A plain quad of half size 10
        // by 5 has edges (0, 10) and (20, 0) from corner 0, which gives 0 * 0 - 10 * 20 = -200, so
        // clockwise.
        const Vector3 a = v[0], b = v[1], c = v[3];
        return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
    }
    static Vector3 Vertex(const GameCore& core, int32_t quad, int32_t corner)
    {
        return core.targetVertices->Data()[4 * quad + corner];
    }
    static Vector2 Uv(const GameCore& core, int32_t quad, int32_t corner)
    {
        return core.targetUvs->Data()[4 * quad + corner];
    }
    static Color ColourAt(const GameCore& core, int32_t quad, int32_t corner)
    {
        return core.targetColours->Data()[4 * quad + corner];
    }
    static void Fill(GameCore& core, int32_t quads)
    {
        // Each quad's centre lies one unit right of the one before, so a quad can be recognised by
        // its x: quad i has its left edge at 10 + i - 4 and its right edge at 10 + i + 4.
        for (int32_t i = 0; i < quads; ++i)
            core.DrawQuad(0, 10.0f + (float)i, 20.0f, 4.0f, 4.0f, Color(1, 1, 1, 1));
    }
};

// The bucket sizes follow from the step alone: bucket b holds 256 + b * step quads, and bucket 39
// is as large as the work arrays. For step 96 that is 256 + 39 * 96 = 4000.
TEST_F(QuadBatcher, AllocationSizesByDeviceClass)
{
    struct Case
    {
        int32_t deviceClass, step, capacity;
    };
    // Class 7 stands for a value outside the known range and must get the same sizes as class 0.
    const Case cases[] = {{0, 64, 2752}, {1, 64, 2752}, {2, 96, 4000}, {3, 128, 5248}, {7, 64, 2752}};
    for (const Case& c : cases)
    {
        GameCore& core = MakeCore(c.deviceClass);
        EXPECT_EQ(core.bucketStep, c.step) << c.deviceClass;
        EXPECT_EQ(core.workQuadCapacity, c.capacity) << c.deviceClass;
        EXPECT_EQ(core.workVertices->GetLength(), 4u * c.capacity);
        EXPECT_EQ(core.bucketQuadCounts->At(0), 256);
        EXPECT_EQ(core.bucketQuadCounts->At(39), c.capacity);
        EXPECT_EQ(core.bucketTriangles->At(39)->GetLength(), 6u * c.capacity);
        EXPECT_EQ(core.quadLimit, 256);
        EXPECT_TRUE(core.bucketChanged);
        // The frame arrays are bucket 0's from allocation on, so a frame that draws nothing still
        // hands the meshes real arrays.
        EXPECT_EQ(core.frameVertices.Get(), core.bucketVertices->At(0).Get());
        EXPECT_EQ(core.frameUvs.Get(), core.bucketUvs->At(0).Get());
        EXPECT_EQ(core.frameColours.Get(), core.bucketColours->At(0).Get());
        EXPECT_EQ(core.frameTriangles.Get(), core.bucketTriangles->At(0).Get());
        EXPECT_EQ(core.targetTriangles.Get(), core.bucketTriangles->At(0).Get());
        // The HUD target has a fixed room of 25 quads: 25 * 4 = 100 vertices and 25 * 6 = 150
        // indices.
        EXPECT_EQ(core.hudVertices->GetLength(), 100u);
        EXPECT_EQ(core.hudTriangles->GetLength(), 150u);
        const int32_t pattern[6] = {0, 1, 3, 3, 1, 2};
        // Quad k uses the pattern moved up by 4 * k, so the last HUD quad, 24, gives 96, 97, 99,
        // 99, 97, 98. Its highest index, 99, is the last of the 100 vertices.
        for (int32_t k : {0, 24})
            for (int32_t j = 0; j < 6; ++j)
                EXPECT_EQ(core.hudTriangles->At(6 * k + j), 4 * k + pattern[j]);
        // The far end of the largest index array is checked because a fill that stops early or
        // uses a wrong offset shows up there first.
        const int32_t last = c.capacity - 1;
        for (int32_t j = 0; j < 6; ++j)
            EXPECT_EQ(core.bucketTriangles->At(39)->At(6 * last + j), 4 * last + pattern[j]);
    }
}

// A full target ignores further quads without raising, and the count stays at the number really
// written.
TEST_F(QuadBatcher, TargetLimitsDropQuadsSilently)
{
    GameCore& core = MakeCore(3);
    core.BeginOverlay();
    // One quad more than the 5248 that device class 3 has room for. The pass has to outgrow its
    // starting bucket on the way; only the last quad is dropped, so quad 5247 still holds its own
    // x.
    Fill(core, 5249);
    EXPECT_EQ(core.quadCount, 5248);
    const Vector3 lastWritten = Vertex(core, 5247, 0);
    EXPECT_EQ(lastWritten.x, 10.0f + 5247.0f - 4.0f);

    core.BeginHud();
    Fill(core, 30);
    EXPECT_EQ(core.quadCount, 25);

    // A stretched sprite needs three free quads.
    core.BeginHud();
    // 23 of 25 quads leave room for two, and the sprite is dropped whole instead of losing a cap.
    // With 22 drawn, its three quads fit exactly and bring the count to 25.
    Fill(core, 23);
    core.DrawStretchedSprite(58, 100, 100, 5, 5, 50, Color(1, 1, 1, 1));
    EXPECT_EQ(core.quadCount, 23);
    core.BeginHud();
    Fill(core, 22);
    core.DrawStretchedSprite(58, 100, 100, 5, 5, 50, Color(1, 1, 1, 1));
    EXPECT_EQ(core.quadCount, 25);
}

// A finished frame gets the smallest bucket that holds its quads. With step 64, 320 quads fit
// bucket 1 exactly (256 + 64), while 321 need bucket 2.
TEST_F(QuadBatcher, BucketOfAFrameTable)
{
    GameCore& core = MakeCore(1);
    struct Case
    {
        int32_t quads, bucket;
        bool changed;
    };
    // In order: each row's change flag compares with the row before (allocation left bucket 0).
    const Case cases[] = {{256, 0, false},   {0, 0, false},    {257, 1, true},   {320, 1, false},
                          {321, 2, true},    {2688, 38, true}, {2689, 39, true}, {2752, 39, false},
                          {2800, 39, false}, {100, 0, true}};
    // All rows run on one core on purpose: the flag for a row depends on the bucket the previous
    // row left behind, so rows cannot be reordered or removed without recomputing the flags.
    for (const Case& c : cases)
    {
        core.BeginOverlay();
        Fill(core, c.quads);
        core.FinishOverlay();
        const int32_t capacity = 64 * c.bucket + 256;
        EXPECT_EQ(core.frameBucket, c.bucket) << c.quads;
        EXPECT_EQ(core.bucketChanged, c.changed) << c.quads;
        EXPECT_EQ(core.quadLimit, capacity) << c.quads;
        ASSERT_EQ(core.frameVertices->GetLength(), 4u * capacity) << c.quads;
        EXPECT_EQ(core.frameTriangles.Get(), core.bucketTriangles->At(c.bucket).Get());
        // The minimum matters only for the row of 2800, where the 48 quads past 2752 were dropped
        // while drawing.
        const int32_t drawn = std::min(c.quads, capacity);
        // The drawn quads reach the frame's arrays, the spare ones collapsed to the origin.
        if (drawn > 0)
        {
            // Vertex 4 * drawn - 1 is corner 3 of the last quad, on its right edge, hence centre
            // plus half width.
            EXPECT_EQ(core.frameVertices->At(4 * drawn - 1).x, 10.0f + (float)(drawn - 1) + 4.0f) << c.quads;
        }
        if (drawn < capacity)
        {
            const Vector3 spare = core.frameVertices->At(4 * drawn);
            EXPECT_EQ(spare.x, 0.0f) << c.quads;
            EXPECT_EQ(spare.y, 0.0f) << c.quads;
        }
    }
}

// Each pass starts in the bucket the frame before ended in: staying in it, outgrowing it part way
// (the quads so far move to the work arrays), or needing a smaller one. Quads come from the emitters
// and from the particle layer's run, text last.
TEST_F(QuadBatcher, EveryPassKeepsEachQuadWhicheverBucketItStartsIn)
{
    GameCore& core = MakeCore(1);
    Game::ParticleBuffer& particles = *core.particles;
    const int32_t capacity = particles.capacity;
    // The largest particle count in the table is 300; with fewer records the expected totals below
    // would not be reached.
    ASSERT_GE(capacity, 300);
    struct Case
    {
        int32_t emitted, particles, bucket;
    };
    // The bucket follows from emitted + particles + 1, the 1 being the letter drawn last. 255 + 0
    // + 1 = 256 just fits bucket 0, while 256 + 0 + 1 = 257 makes the letter itself push the frame
    // into bucket 1. Large and small rows alternate so that passes start both below and above the
    // bucket they need.
    const Case cases[] = {{100, 100, 0}, {150, 50, 0}, {200, 100, 1}, {250, 300, 5},   {2000, 300, 32},
                          {10, 0, 0},    {255, 0, 0},  {256, 0, 1},   {2500, 200, 39}, {0, 5, 0}};
    const Color white(1, 1, 1, 1);
    for (const Case& c : cases)
    {
        for (int32_t i = 0; i < capacity; ++i)
        {
            // Every record is rewritten for each row, since the buffer outlives the pass and live
            // records from a larger row would otherwise be drawn again.
            Game::EffectParticle& p = particles.particles->At(i);
            p.active = i < c.particles;
            p.sprite = 46;
            p.x = 1000.0f + (float)i;
            p.y = 50.0f;
            p.halfWidth = p.halfHeight = 2.0f;
            p.angle = 0.0f;
            p.colour = white;
        }
        core.BeginOverlay();
        Fill(core, c.emitted);
        core.DrawParticles();
        core.DrawTextLeft(Game::NewText("A"), 500.0f, 500.0f, 10.0f, white);
        const int32_t drawn = c.emitted + c.particles + 1;
        ASSERT_EQ(core.quadCount, drawn);
        core.FinishOverlay();
        const int32_t room = 64 * c.bucket + 256;
        EXPECT_EQ(core.frameBucket, c.bucket) << drawn;
        // Comparing the array objects themselves shows that the frame ends in the bucket's own
        // arrays even when part of the pass was written to the work arrays.
        ASSERT_EQ(core.frameVertices.Get(), core.bucketVertices->At(c.bucket).Get());
        ASSERT_EQ(core.frameColours.Get(), core.bucketColours->At(c.bucket).Get());
        ASSERT_EQ(core.frameUvs.Get(), core.bucketUvs->At(c.bucket).Get());
        for (int32_t q = 0; q < drawn - 1; ++q)
        {
            // Left edges identify the quads: an emitted one is at 10 + q - 4, a particle at 1000 +
            // i - 2 with i counted from the first particle. A quad lost, doubled or swapped when
            // the pass changes arrays breaks this sequence.
            const float x = q < c.emitted ? 6.0f + (float)q : 998.0f + (float)(q - c.emitted);
            ASSERT_EQ(core.frameVertices->At(4 * q).x, x) << drawn << " quad " << q;
            ASSERT_EQ(core.frameColours->At(4 * q + 3).a, 1.0f) << drawn << " quad " << q;
        }
        // The letter comes last, so its corner 1, the top left one, must carry the top left uv of
        // 'A'.
        const Vector2 glyph = core.frameUvs->At(4 * (drawn - 1) + 1);
        EXPECT_EQ(glyph.x, core.glyphUvTopLeft->At('A').x) << drawn;
        EXPECT_EQ(glyph.y, core.glyphUvTopLeft->At('A').y) << drawn;
        for (int32_t q = drawn; q < room; ++q)
        {
            // Corner 0's x and corner 2's y are sampled from each spare quad. Left from an
            // earlier, larger pass, either would show as a stray quad.
            ASSERT_EQ(core.frameVertices->At(4 * q).x, 0.0f) << drawn << " spare " << q;
            ASSERT_EQ(core.frameVertices->At(4 * q + 2).y, 0.0f) << drawn << " spare " << q;
        }
    }
}

// The particle layer's chunked run writes what DrawSprite writes for each live record, byte for byte:
// angles of every kind (signed zeros, a NaN, large turns), dead records between live ones, a run
// that reaches the quad limit in the middle of a chunk, and a bad sprite that raises part way, with
// the quads before it kept and the count at them.
TEST_F(QuadBatcher, ParticleRunsWriteWhatDrawSpriteWrites)
{
    GameCore& core = MakeCore(1);
    Game::ParticleBuffer& particles = *core.particles;
    const int32_t capacity = particles.capacity;
    // Makes sure the buffer does not end on a multiple of 64, so the run also has to handle a
    // short last chunk.
    ASSERT_GT(capacity % 64, 0);
    const float angles[] = {0.0f, -0.0f, 0.3f, -2.5f, 3.1415927f, 1e4f, -7e5f, std::nanf("")};
    auto fill = [&](int32_t badSprite)
    {
        for (int32_t i = 0; i < capacity; ++i)
        {
            Game::EffectParticle& p = particles.particles->At(i);
            // Records 64 to 127 are all dead, and elsewhere every seventh one is, so the run meets
            // both an empty stretch and scattered gaps.
            p.active = i % 7 != 3 && (i < 64 || i >= 128);
            // Sprites run from 0 to 78, and 79 is the first index outside the atlas. Passing -1
            // matches no record, so nothing raises.
            p.sprite = i == badSprite ? 79 : i % 79;
            p.x = 3.0f * (float)i - 700.0f;
            p.y = 0.5f * (float)i;
            p.halfWidth = 1.0f + (float)(i % 13);
            p.halfHeight = 2.0f + (float)(i % 5);
            // Half of the records move their listed angle by i thousandths, so record 10 turns by
            // 0.3 + 0.01. That yields many different angles from a short list.
            p.angle = angles[i % 8] + (i % 16 >= 8 ? 0.001f * (float)i : 0.0f);
            p.colour = Color(0.1f * (float)(i % 10), 0.5f, 1.0f, 0.25f);
        }
    };
    struct Written
    {
        int32_t count = 0;
        bool raised = false;
        std::vector<uint8_t> bytes;
    };
    auto read = [&core](bool raised)
    {
        Written w;
        w.count = core.quadCount;
        w.raised = raised;
        // Only counted quads are compared. What lies behind them may be left from another pass and
        // is not part of the result.
        const size_t vertices = 4 * (size_t)core.quadCount;
        // The pointers are fetched after the pass has ended, because a growing pass can switch to
        // other arrays while it draws.
        const auto* v = reinterpret_cast<const uint8_t*>(core.targetVertices->Data());
        const auto* t = reinterpret_cast<const uint8_t*>(core.targetUvs->Data());
        const auto* c = reinterpret_cast<const uint8_t*>(core.targetColours->Data());
        w.bytes.insert(w.bytes.end(), v, v + vertices * sizeof(Vector3));
        w.bytes.insert(w.bytes.end(), t, t + vertices * sizeof(Vector2));
        w.bytes.insert(w.bytes.end(), c, c + vertices * sizeof(Color));
        return w;
    };
    struct Case
    {
        int32_t limit, badSprite;
    };
    // With a limit of 101, records 0 to 63 give 55 quads and 64 to 127 none, so the limit is met
    // 46 live records into the stretch that starts at 128. In the last case record 700 is live and
    // the limit of 2000 is not reached before it, so the exception is what ends the run.
    for (const Case& c : {Case{core.workQuadCapacity, -1}, Case{1000, -1}, Case{101, -1}, Case{2000, 700}})
    {
        fill(c.badSprite);
        core.BeginOverlay();
        core.quadLimit = c.limit;
        // Set once for both passes. The reference pass relies on BeginOverlay leaving the depth
        // alone, since z is among the compared bytes.
        core.depth = 3.0f;
        bool raised = false;
        try
        {
            core.DrawParticles();
        }
        catch (const zeptoc::ManagedException&)
        {
            raised = true;
        }
        // The bytes are copied out here, before the second pass writes its own quads from quad 0
        // on.
        const Written run = read(raised);

        core.BeginOverlay();
        core.quadLimit = c.limit;
        raised = false;
        try
        {
            for (int32_t i = 0; i < capacity; ++i)
            {
                const Game::EffectParticle& p = particles.particles->At(i);
                if (p.active)
                    core.DrawSprite(p.sprite, p.x, p.y, p.halfWidth, p.halfHeight, p.angle, p.colour);
            }
        }
        catch (const zeptoc::ManagedException&)
        {
            raised = true;
        }
        const Written reference = read(raised);
        EXPECT_EQ(run.raised, c.badSprite >= 0) << c.limit;
        EXPECT_EQ(run.raised, reference.raised) << c.limit;
        ASSERT_EQ(run.count, reference.count) << c.limit;
        // Two empty results would also compare equal, so at least one quad is required.
        EXPECT_GT(run.count, 0) << c.limit;
        EXPECT_TRUE(run.bytes == reference.bytes) << c.limit;
    }
}

// Dimming scales r, g and b and pushes z, one float at a time in float arithmetic, and leaves every
// other float's bits alone: signed zeros, infinities, NaNs (a signalling one too) and subnormals in
// the untouched channels come back as they were, and the dimmed ones round as scalar code would.
TEST_F(QuadBatcher, DimmingChangesOnlyColoursAndDepthAsScalarArithmeticDoes)
{
    GameCore& core = MakeCore(3);
    core.BeginOverlay();
    const int32_t quads = 37;
    Fill(core, quads);
    auto bits = [](uint32_t word)
    {
        float f;
        std::memcpy(&f, &word, sizeof f);
        return f;
    };
    const float values[] = {
        -0.0f,         0.0f, 1.0f,  -3.5f,     1e-40f,   -1e-45f, INFINITY, -INFINITY, bits(0x7fa00001u),
        std::nanf(""), 0.1f, 1e30f, -7.25e-3f, 123456.7f};
    const int32_t vertices = 4 * quads;
    float* xyz = &core.targetVertices->Data()[0].x;
    float* rgba = &core.targetColours->Data()[0].r;
    // Steps of 5 and 3 share no factor with the 14 values, so both arrays go through the whole
    // list, and neighbouring channels of a vertex hold different kinds of value.
    for (int32_t i = 0; i < 3 * vertices; ++i)
        xyz[i] = values[(i * 5) % 14];
    for (int32_t i = 0; i < 4 * vertices; ++i)
        rgba[i] = values[(i * 3 + 1) % 14];
    // The expected floats are kept as separate copies and dimmed along with the arrays, because
    // the factors act one after another on the same quads, not each on fresh data.
    std::vector<float> wantXyz(xyz, xyz + 3 * vertices), wantRgba(rgba, rgba + 4 * vertices);
    const Vector3 spare = core.targetVertices->Data()[vertices];
    for (const float factor : {0.3f, 0.0f, 0.9999f, 1e-20f})
    {
        core.DimQuads(factor);
        // Factor 0.3 pushes z by 0.7 * 150 = 105. For 1e-20 the subtraction rounds to exactly 1,
        // so the push is the full 150.
        const float push = (1.0f - factor) * 150.0f;
        for (int32_t v = 0; v < vertices; ++v)
        {
            for (int32_t k = 0; k < 3; ++k)
                wantRgba[4 * v + k] *= factor;
            wantXyz[3 * v + 2] += push;
        }
        // Compared as bytes, since float comparison would call equal NaNs different and 0 and -0
        // the same.
        EXPECT_EQ(std::memcmp(xyz, wantXyz.data(), wantXyz.size() * sizeof(float)), 0) << factor;
        EXPECT_EQ(std::memcmp(rgba, wantRgba.data(), wantRgba.size() * sizeof(float)), 0) << factor;
    }
    // The vertex after the pass's quads is not touched.
    EXPECT_EQ(std::memcmp(&core.targetVertices->Data()[vertices], &spare, sizeof spare), 0);
}

// Fixes the corner order the other tests build on: 0 bottom left, 1 top left, 2 top right, 3
// bottom right. An unrotated sprite must match the plain quad corner for corner.
TEST_F(QuadBatcher, CornersUvsAndRotation)
{
    GameCore& core = MakeCore(3);
    core.BeginOverlay();
    core.depth = 7.0f;
    const Color colour(0.2f, 0.4f, 0.6f, 0.8f);
    core.DrawQuad(10, 100, 200, 30, 20, colour);
    core.DrawSprite(10, 100, 200, 30, 20, 0.0f, colour);
    core.DrawSprite(10, 100, 200, 30, 20, 1.5707964f, colour);
    for (int32_t corner = 0; corner < 4; ++corner)
    {
        EXPECT_EQ(Vertex(core, 0, corner), Vertex(core, 1, corner)) << corner;
        EXPECT_EQ(Uv(core, 0, corner), Uv(core, 1, corner)) << corner;
    }
    // Corner 0 is bottom left on the playfield; y is stored negated.
    EXPECT_EQ(Vertex(core, 0, 0), Vector3(70, -220, 7));
    EXPECT_EQ(Vertex(core, 0, 1), Vector3(70, -180, 7));
    EXPECT_EQ(Vertex(core, 0, 2), Vector3(130, -180, 7));
    EXPECT_EQ(Vertex(core, 0, 3), Vector3(130, -220, 7));
    // A quarter turn puts corner 0 at the playfield box's top left: (x - hh, y - hw).
    const Vector3 turned = Vertex(core, 2, 0);
    EXPECT_NEAR(turned.x, 100.0f - 20.0f, 1e-3f);
    EXPECT_NEAR(-turned.y, 200.0f - 30.0f, 1e-3f);
    const Vector2 tl = core.spriteUvTopLeft->At(10);
    const Vector2 br = core.spriteUvBottomRight->At(10);
    EXPECT_EQ(Uv(core, 0, 0), Vector2(tl.x, br.y));
    EXPECT_EQ(Uv(core, 0, 1), Vector2(tl.x, tl.y));
    EXPECT_EQ(Uv(core, 0, 2), Vector2(br.x, tl.y));
    EXPECT_EQ(Uv(core, 0, 3), Vector2(br.x, br.y));
    EXPECT_EQ(ColourAt(core, 0, 2).a, 0.8f);

    // Upside down: corners 0 and 3 take the top v.
    core.DrawQuadFlip(10, true, 0, 0, 1, 1, colour);
    core.DrawSpriteAlphaFlipped(10, 0, 0, 1, 1, 0.3f, colour, 0.5f);
    for (int32_t quad : {3, 4})
    {
        EXPECT_EQ(Uv(core, quad, 0).y, tl.y);
        EXPECT_EQ(Uv(core, quad, 1).y, br.y);
    }
    // The separate alpha argument of 0.5 replaces the colour's own 0.8, while r, g and b pass
    // through.
    EXPECT_EQ(ColourAt(core, 4, 0), Color(0.2f, 0.4f, 0.6f, 0.5f));
    // Depth offset leaves the batcher's depth alone.
    core.DrawSpriteDepth(10, 0, 0, 250, 1, 1, 0, colour);
    // The offset is added to the current depth: 7 + 250 = 257.
    EXPECT_EQ(Vertex(core, 5, 2).z, 257.0f);
    EXPECT_EQ(core.depth, 7.0f);
}

TEST_F(QuadBatcher, MirroredAndTurnedQuadsWinding)
{
    GameCore& core = MakeCore(3);
    core.BeginOverlay();
    const Color c(1, 1, 1, 1);
    struct Case
    {
        const char* what;
        float hw, hh;
        bool clockwise;
    };
    // The winding value is -4 * hw * hh, so one negative half size flips its sign and two cancel
    // out: -10 and -5 give -200 again, like the plain quad.
    const Case cases[] = {{"plain", 10, 5, true},
                          {"negative half width mirrors", -10, 5, false},
                          {"negative half height mirrors", 10, -5, false},
                          {"both negative turn half round", -10, -5, true}};
    for (const Case& k : cases)
    {
        const int32_t quad = core.quadCount;
        core.DrawQuad(0, 50, 50, k.hw, k.hh, c);
        EXPECT_EQ(Winding(core, quad) < 0.0f, k.clockwise) << k.what;
    }
    struct BarCase
    {
        Vector2 from, to;
        bool clockwise;
    };
    // A bar keeps the signs of its extents. From (10, 0) to (0, 10) they are -10 and 10, so it is
    // mirrored; from (10, 10) to (0, 0) both are negative and the winding is clockwise again.
    const BarCase bars[] = {{Vector2(0, 0), Vector2(10, 10), true},
                            {Vector2(10, 0), Vector2(0, 10), false},
                            {Vector2(0, 10), Vector2(10, 0), false},
                            {Vector2(10, 10), Vector2(0, 0), true}};
    for (const BarCase& b : bars)
    {
        const int32_t quad = core.quadCount;
        core.DrawBar(c, b.from, b.to, 0.5f);
        EXPECT_EQ(Winding(core, quad) < 0.0f, b.clockwise) << b.from.x << "," << b.from.y;
        EXPECT_EQ(ColourAt(core, quad, 0).a, 0.5f);
    }
    // A quarter-turned bar: thickness across, length along the turned axis.
    const int32_t quad = core.quadCount;
    core.DrawBarQuarterTurn(c, 100, 100, 40, 4);
    const Vector3 corner0 = Vertex(core, quad, 0);
    // Length 40 ends up along x and thickness 4 along y, so corner 0 lies 20 left of and 2 above
    // the centre on the playfield.
    EXPECT_NEAR(corner0.x, 100.0f - 20.0f, 1e-3f);
    EXPECT_NEAR(-corner0.y, 100.0f - 2.0f, 1e-3f);
}

TEST_F(QuadBatcher, FadedSidesTable)
{
    GameCore& core = MakeCore(3);
    core.BeginOverlay();
    struct Case
    {
        int32_t side;
        bool faded[4];
    };
    // Side s fades corners s and (s + 1) % 4, so side 3 wraps round to corners 3 and 0, the bottom
    // edge. Values outside 0 to 3, here 4 and -1, fade nothing.
    const Case cases[] = {{0, {true, true, false, false}},   {1, {false, true, true, false}},
                          {2, {false, false, true, true}},   {3, {true, false, false, true}},
                          {4, {false, false, false, false}}, {-1, {false, false, false, false}}};
    for (const Case& c : cases)
    {
        const int32_t quad = core.quadCount;
        core.DrawSpriteFadedSide(0, c.side, 10, 10, 5, 5, 0, Color(1, 1, 1, 0.7f));
        for (int32_t corner = 0; corner < 4; ++corner)
            EXPECT_EQ(ColourAt(core, quad, corner).a, c.faded[corner] ? 0.0f : 0.7f)
                << c.side << " " << corner;
    }
    for (bool left : {true, false})
    {
        const int32_t quad = core.quadCount;
        core.DrawSpriteFadedEdge(0, left, 10, 10, 5, 5, 0, Color(1, 1, 1, 1));
        EXPECT_EQ(ColourAt(core, quad, 0).a, left ? 0.0f : 1.0f);
        EXPECT_EQ(ColourAt(core, quad, 2).a, left ? 1.0f : 0.0f);
    }
}

// Quad numbers run on through the whole test: 0 and 1 are the cropped sprites, 2 to 4 the
// stretched one, 5 to 7 and 8 to 10 the two pillars.
TEST_F(QuadBatcher, CroppedAndStretchedSprites)
{
    GameCore& core = MakeCore(3);
    core.BeginOverlay();
    const Vector2 tl = core.spriteUvTopLeft->At(58);
    const Vector2 br = core.spriteUvBottomRight->At(58);
    const Color c(1, 1, 1, 1);
    core.DrawQuadCropped(58, false, 100, 100, 10, 20, c, 0.5f);
    // Half of the height is kept around the centre: the half height falls from 20 to 10, and the v
    // range loses a quarter at each end, so the picture is cut and not squeezed.
    EXPECT_EQ(Vertex(core, 0, 1).y, -100.0f + 10.0f);
    EXPECT_FLOAT_EQ(Uv(core, 0, 1).y, 0.75f * tl.y + 0.25f * br.y);
    EXPECT_FLOAT_EQ(Uv(core, 0, 0).y, 0.25f * tl.y + 0.75f * br.y);
    core.DrawQuadCropped(58, true, 100, 100, 10, 20, c, 0.5f);
    EXPECT_EQ(Uv(core, 1, 1).y, Uv(core, 0, 0).y);
    EXPECT_EQ(Uv(core, 1, 0).y, Uv(core, 0, 1).y);

    core.DrawStretchedSprite(58, 100, 300, 8, 6, 50, c);
    const float middle = (tl.y + br.y) / 2.0f;
    // Lower cap, middle, upper cap: playfield y of corners 0 and 1, v of corners 0 and 1.
    const float rows[3][4] = {{306, 300, br.y, middle}, {300, 250, middle, middle}, {250, 244, middle, tl.y}};
    for (int32_t q = 0; q < 3; ++q)
    {
        EXPECT_EQ(-Vertex(core, 2 + q, 0).y, rows[q][0]) << q;
        EXPECT_EQ(-Vertex(core, 2 + q, 1).y, rows[q][1]) << q;
        EXPECT_EQ(Uv(core, 2 + q, 0).y, rows[q][2]) << q;
        EXPECT_EQ(Uv(core, 2 + q, 1).y, rows[q][3]) << q;
        EXPECT_EQ(Vertex(core, 2 + q, 0).x, 92.0f);
        EXPECT_EQ(Vertex(core, 2 + q, 2).x, 108.0f);
    }
    // The pillar takes its base from the flag.
    core.DrawPillar(true, 10, 400, 5, 5, c, 300);
    EXPECT_EQ(-Vertex(core, 5, 1).y, 400.0f);
    EXPECT_EQ(-Vertex(core, 6, 1).y, 300.0f);
    core.DrawPillar(false, 10, 400, 5, 5, c, 300);
    EXPECT_EQ(-Vertex(core, 8, 1).y, 300.0f);
    EXPECT_EQ(-Vertex(core, 9, 1).y, 400.0f);
}

// Dimming reaches only the quads already drawn, so whatever is drawn afterwards stays bright and
// in front at the old depth.
TEST_F(QuadBatcher, DimAndFinishPass)
{
    GameCore& core = MakeCore(3);
    core.BeginOverlay();
    core.depth = 1.0f;
    Fill(core, 2);
    core.DimQuads(1.0f);
    EXPECT_EQ(ColourAt(core, 0, 0), Color(1, 1, 1, 1));
    EXPECT_EQ(Vertex(core, 0, 0).z, 1.0f);
    core.DimQuads(0.0f);
    Fill(core, 1);
    for (int32_t corner = 0; corner < 4; ++corner)
    {
        EXPECT_EQ(ColourAt(core, 1, corner), Color(0, 0, 0, 1));
        EXPECT_EQ(Vertex(core, 1, corner).z, 151.0f);
        EXPECT_EQ(ColourAt(core, 2, corner), Color(1, 1, 1, 1));
        EXPECT_EQ(Vertex(core, 2, corner).z, 1.0f);
    }
    // Quad 2 starts at z 1 and is pushed by 0.5 * 150 = 75, giving 76.
    core.DimQuads(0.5f);
    EXPECT_EQ(ColourAt(core, 2, 0), Color(0.5f, 0.5f, 0.5f, 1));
    EXPECT_EQ(Vertex(core, 2, 0).z, 76.0f);

    // FinishPass with a full target changes nothing; otherwise only x and y of the spare quads.
    core.BeginHud();
    // Filling all 25 quads also prepares the next check: the pass of three finds quad 3 with this
    // pass's z and colour, which shows that FinishPass clears x and y alone.
    Fill(core, 25);
    const Vector3 before = Vertex(core, 24, 3);
    core.FinishPass();
    EXPECT_EQ(Vertex(core, 24, 3), before);
    core.BeginHud();
    Fill(core, 3);
    core.FinishPass();
    EXPECT_EQ(Vertex(core, 3, 0), Vector3(0, 0, before.z));
    EXPECT_EQ(ColourAt(core, 3, 0), Color(1, 1, 1, 1));
    EXPECT_EQ(Vertex(core, 2, 0).x, 12.0f - 4.0f);
}

// A bad sprite index raises before the quad is counted, so a caller that catches the exception can
// go on drawing from the same place.
TEST_F(QuadBatcher, SpriteOutsideTheAtlasRaises)
{
    GameCore& core = MakeCore(3);
    core.BeginOverlay();
    EXPECT_THROW(core.DrawQuad(79, 0, 0, 1, 1, Color(1, 1, 1, 1)), zeptoc::ManagedException);
    EXPECT_THROW(core.DrawSprite(-1, 0, 0, 1, 1, 0, Color(1, 1, 1, 1)), zeptoc::ManagedException);
    EXPECT_EQ(core.quadCount, 0);
    // A limit past the arrays is caught at the arrays, not written beyond them.
    core.BeginHud();
    // Setting the fields by hand gets past the limit check, as 25 is below 30, but quad 25 would
    // begin at vertex 100 of an array of 100. The draw raises and leaves the count at 25.
    core.quadLimit = 30;
    core.quadCount = 25;
    EXPECT_THROW(core.DrawQuad(0, 0, 0, 1, 1, Color(1, 1, 1, 1)), zeptoc::ManagedException);
    EXPECT_EQ(core.quadCount, 25);
}
} // namespace
