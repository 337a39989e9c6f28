/*
 * Checks the quads that the core's text and render code writes, by reading the vertex, colour and
 * texture arrays back after a call. The text tests start a HUD target with BeginHud, draw strings
 * into it and compare glyph boxes with worked positions. The render tests set the core's state and
 * pools directly, call Render, and then count or measure what lies in the frame. Those that go
 * through the host also look at the mesh uploads and the managed allocations. Quads are four
 * vertices each, and unused ones collapse to a point, so array length alone says nothing about
 * what is drawn.
 */
#include <cmath>
#include <cstring>
#include <vector>

#include "Game/Core/MeshLayer.h"
#include "Game/Core/WidgetLayer.h"
#include "Game/Play/Play.h"
#include "Game/Tests/FullPlayfield.h"
#include "Game/Tests/GameCoreFixture.h"

// A namespace of its own keeps this file's helpers apart from those of the files batched with it.
namespace TextAndPassTesting
{
namespace
{
using Game::GameCore;
using VexelEngine::Color;
using VexelEngine::Vector3;

// Makes a string of the right length from spaces and overwrites its characters in place, which
// lets the tests use codes above 255. Writing through the const_cast is acceptable only because
// the string is new and nobody else has read it; an empty text writes nothing.
Game::Ref<zeptoc::String> Utf16(std::u16string_view text)
{
    Game::Ref<zeptoc::String> made = Game::NewText(std::string(text.size(), ' ').c_str());
    char16_t* chars = const_cast<char16_t*>(made->GetChars());
    for (size_t i = 0; i < text.size(); ++i)
        chars[i] = text[i];
    return made;
}

class TextEmitters : public GameCoreFixture
{
protected:
    // Playfield box of a quad: left, right, top, bottom.
    struct Box
    {
        float left, right, top, bottom;
    };
    // Quad n starts at vertex 4 * n. Corner 0 is bottom left, corner 1 gives the top and corner 2
    // the right side. The y values are negated because vertices count upwards and the playfield
    // downwards.
    static Box BoxOf(const GameCore& core, int32_t quad)
    {
        const Vector3* v = core.targetVertices->Data() + 4 * quad;
        return Box{v[0].x, v[2].x, -v[1].y, -v[0].y};
    }
};

TEST_F(TextEmitters, PenPositionsTable)
{
    GameCore& core = MakeCore(3);
    enum Align
    {
        kLeft,
        kCentred,
        kRight
    };
    struct Case
    {
        const char* what;
        Align align;
        std::u16string_view text;
        float x, y, size;
        int32_t quads;
        int32_t quad;
        float left, right, top, bottom;
    };
    // At size 20 a capital A begins 0.25 left of the pen, is 31 wide and advances 34.5, so the
    // second A begins at 134.25. A space advances 29.5, giving 163.75. The height is 1.3 times the
    // size: 26 here. Centred "AB" at size 10 spans 2 * 17.25 = 34.5, so the pen starts at 640 -
    // 17.25 = 622.75 and the A at 622.625.
    const Case cases[] = {
        {"one capital", kLeft, u"A", 100, 200, 20, 1, 0, 99.75f, 130.75f, 186.05f, 212.05f},
        {"the pen ends after the advance", kLeft, u"AA", 100, 200, 20, 2, 1, 134.25f, 165.25f, 186.05f,
         212.05f},
        {"a space moves the pen but writes nothing", kLeft, u"A A", 100, 200, 20, 2, 1, 163.75f, 194.75f,
         186.05f, 212.05f},
        {"centred starts half the span left", kCentred, u"AB", 640, 0, 10, 2, 0, 622.625f, 638.125f, -6.975f,
         6.025f},
        {"right-aligned starts a whole span left", kRight, u"1", 1000, 0, 10, 1, 0, 993.625f, 997.875f,
         -6.975f, 6.025f},
        {"no glyph: a zero quad at the pen, no advance", kLeft, u"aA", 100, 200, 20, 2, 1, 99.75f, 130.75f,
         186.05f, 212.05f},
        {"low 8 bits pick the glyph", kLeft, u"\u0141", 100, 200, 20, 1, 0, 99.75f, 130.75f, 186.05f,
         212.05f},
        {"empty text", kLeft, u"", 100, 200, 20, 0, -1, 0, 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        // Restarts the target for each case, so the quad numbers in the table count from 0.
        core.BeginHud();
        core.depth = 3.0f;
        const Color colour(0.1f, 0.2f, 0.3f, 0.4f);
        Game::Ref<zeptoc::String> text = Utf16(c.text);
        if (c.align == kLeft)
            core.DrawTextLeft(text, c.x, c.y, c.size, colour);
        else if (c.align == kCentred)
            core.DrawTextCentred(text, c.x, c.y, c.size, colour);
        else
            core.DrawTextRight(text, c.x, c.y, c.size, colour);
        // The count separates the two kinds of invisible character: a space takes no quad, while a
        // character without a glyph takes one of zero size.
        ASSERT_EQ(core.quadCount, c.quads) << c.what;
        // Empty text writes no quad, so there is no box to read; what the target holds is left
        // from an earlier case.
        if (c.quad < 0)
            continue;
        const Box box = BoxOf(core, c.quad);
        EXPECT_NEAR(box.left, c.left, 1e-3f) << c.what;
        EXPECT_NEAR(box.right, c.right, 1e-3f) << c.what;
        EXPECT_NEAR(box.top, c.top, 1e-3f) << c.what;
        EXPECT_NEAR(box.bottom, c.bottom, 1e-3f) << c.what;
        EXPECT_EQ(core.targetVertices->At(4 * c.quad).z, 3.0f) << c.what;
        EXPECT_EQ(core.targetColours->At(4 * c.quad + 2).b, 0.3f) << c.what;
    }
    // The zero quad of a character without a glyph covers nothing.
    core.BeginHud();
    core.DrawTextLeft(Utf16(u"a"), 100, 200, 20, Color(1, 1, 1, 1));
    const Box empty = BoxOf(core, 0);
    EXPECT_EQ(empty.left, empty.right);
    EXPECT_EQ(empty.top, empty.bottom);
    // Code 321 shows the capital A's texels.
    core.BeginHud();
    core.DrawTextLeft(Utf16(u"\u0141A"), 0, 0, 10, Color(1, 1, 1, 1));
    // Code 321 is 256 + 65, and 65 is the capital A. Corners 0 to 3 belong to the first character
    // and 4 to 7 to the real A, and they must match exactly.
    for (int32_t corner = 0; corner < 4; ++corner)
        EXPECT_EQ(core.targetUvs->At(corner), core.targetUvs->At(4 + corner));
}

// The HUD target holds 25 quads. With 24 taken, only the A of "ABC" fits and the rest is dropped
// without writing past the arrays.
TEST_F(TextEmitters, FullTargetSkipsGlyphsButKeepsThePen)
{
    GameCore& core = MakeCore(3);
    core.BeginHud();
    for (int32_t i = 0; i < 24; ++i)
        core.DrawQuad(0, 0, 0, 1, 1, Color(1, 1, 1, 1));
    core.DrawTextLeft(Utf16(u"ABC"), 100, 200, 20, Color(1, 1, 1, 1));
    EXPECT_EQ(core.quadCount, 25);
    // The glyph that did fit is the first one, at the pen's start of 100, just as in an empty
    // target.
    EXPECT_NEAR(BoxOf(core, 24).left, 99.75f, 1e-3f);
    // Right-aligned: the pen still starts a whole span to the left even when nothing fits.
    core.DrawTextRight(Utf16(u"ABC"), 100, 200, 20, Color(1, 1, 1, 1));
    EXPECT_EQ(core.quadCount, 25);
}

class RenderPass : public GameCoreFixture
{
protected:
    // Counts only when the frame used the smallest bucket. A frame that grew into a larger one
    // gives -1, which fails every comparison with an expected count.
    static int32_t MenuQuads(GameCore& core)
    {
        core.Render();
        return core.frameBucket == 0 ? CountDrawn(core) : -1;
    }
    // Quads of the frame that cover something (the spare ones are collapsed to a point).
    static int32_t CountDrawn(const GameCore& core)
    {
        int32_t drawn = 0;
        // Walks the whole array and not only the quads written, as the length is that of the
        // current bucket.
        const int32_t quads = (int32_t)core.frameVertices->GetLength() / 4;
        for (int32_t q = 0; q < quads; ++q)
        {
            const Vector3* v = core.frameVertices->Data() + 4 * q;
            // Corners 0 and 2 lie opposite each other, so a quad is empty only when they agree in
            // both x and y.
            if (v[0].x != v[2].x || v[0].y != v[2].y)
                ++drawn;
        }
        return drawn;
    }
    // Writes every record up to the capacity and not only the first ones, so a smaller count than
    // the call before also switches the surplus particles off. They lie in rows of 50: particle
    // 120 is at x = 100 + 20 * 20 = 500 and y = 100 + 2 * 2 = 104.
    static void FillParticles(GameCore& core, int32_t count)
    {
        Game::Array<Game::EffectParticle>& records = *core.particles->particles;
        for (int32_t i = 0; i < core.particles->capacity; ++i)
        {
            Game::EffectParticle& p = records.At(i);
            p.active = i < count;
            p.sprite = 46;
            p.x = 100.0f + (float)(i % 50) * 20.0f;
            p.y = 100.0f + (float)(i / 50) * 2.0f;
            p.halfWidth = 4.0f;
            p.halfHeight = 4.0f;
            p.colour = Color(1, 1, 1, 1);
        }
    }
};

TEST_F(RenderPass, PassByStateTable)
{
    GameCore& core = MakeCore(3);
    // The pickup serves as a marker. It is active throughout, but only the play pass draws it, so
    // a count above the menu's means that the pass ran.
    Game::Pickup& pickup = *core.pickups->pickups->At(0);
    pickup.active = true;
    pickup.sprite = 49;
    pickup.x = 300;
    pickup.y = 300;
    pickup.halfWidth = 10;
    pickup.halfHeight = 10;
    pickup.alpha = 1;
    pickup.colour = Game::Color(1, 1, 1, 1);
    struct Case
    {
        int32_t state;
        bool fromPlay;
        bool playPass;
    };
    // State 5 has the play pass regardless of where it was entered from. States 8 and 12 have it
    // only when entered from play, and 6, 11 and 13 go without it even then.
    const Case cases[] = {{0, false, false},  {1, false, false},  {5, false, true},  {5, true, true},
                          {8, true, true},    {8, false, false},  {9, true, true},   {10, true, true},
                          {12, true, true},   {12, false, false}, {11, true, false}, {13, true, false},
                          {15, false, false}, {6, true, false}};
    core.state = 1;
    core.Render();
    const int32_t menu = CountDrawn(core);
    for (const Case& c : cases)
    {
        core.state = c.state;
        core.enteredFromPlay = c.fromPlay;
        core.Render();
        // The play pass adds the pickup (and the ship layers, which draw nothing here).
        EXPECT_EQ(CountDrawn(core) > menu, c.playPass) << c.state << " " << c.fromPlay;
    }
    // A state outside the table leaves the buffers as they were.
    core.state = 5;
    core.Render();
    const int32_t before = core.quadCount;
    const float x = core.frameVertices->At(0).x;
    for (int32_t state : {-1, 16, 1000})
    {
        core.state = state;
        core.Render();
        EXPECT_EQ(core.quadCount, before);
        EXPECT_EQ(core.frameVertices->At(0).x, x);
    }
}

TEST_F(RenderPass, BackgroundQuadsAndExtraMode)
{
    GameCore& core = MakeCore(3);
    core.state = 1;
    // 64 stars, 16 lane quads, two bars, two side strips, two bands.
    EXPECT_EQ(MenuQuads(core), 86);
    // 86 less the 16 lane quads and the 2 bars makes the 68 expected next.
    core.extraMode = true;
    // Lanes and bars go; the stars, the strips and the bands stay.
    EXPECT_EQ(MenuQuads(core), 68);
}

TEST_F(RenderPass, HoldingPlayDimsWithin035Seconds)
{
    GameCore& core = MakeCore(3);
    core.state = 5;
    core.playHalted = true;
    int32_t frames = 0;
    // The limit of 100 frames ends the loop if the level stops short of its target; the frame
    // count checked afterwards then fails.
    while (core.dimLevel > 0.3f && frames < 100)
    {
        core.Render();
        ++frames;
    }
    // 0.7 at 2 per second: 0.35 s, 21 frames at 60 Hz.
    EXPECT_EQ(frames, 21);
    // Compared exactly: the level must stop on 0.3 itself and not step a little past it.
    EXPECT_EQ(core.dimLevel, 0.3f);
    // Letting go brightens at the same rate, so the way back up to 1 takes 21 frames too.
    core.playHalted = false;
    frames = 0;
    while (core.dimLevel < 1.0f && frames < 100)
    {
        core.Render();
        ++frames;
    }
    EXPECT_EQ(frames, 21);
}

TEST_F(RenderPass, TrailEntryOfThisFrame)
{
    GameCore& core = MakeCore(3);
    core.state = 1;
    core.pointer.pointerDown = true;
    core.pointerX = 500;
    core.pointerY = 400;
    core.Render();
    core.pointer.pointerDown = false;
    // The new entry has already aged by one frame when Render returns, from 1 down to 0.95. Its
    // alpha is a fifth of its life: 0.2 * 0.95 = 0.19.
    EXPECT_FLOAT_EQ(core.trailLife->At(0), 0.95f);
    EXPECT_FLOAT_EQ(core.trailColours->At(0).a, 0.19f);
    EXPECT_EQ(core.trailNext, 1);
    // The trail's quad (sprite 76) has half size 11.55.
    int32_t found = 0;
    const int32_t quads = (int32_t)core.frameVertices->GetLength() / 4;
    for (int32_t q = 0; q < quads; ++q)
    {
        // Corner 1 carries the top-left texel of a sprite, which identifies the trail's quad
        // without knowing its place in the frame.
        if (core.frameUvs->At(4 * q + 1) != core.spriteUvTopLeft->At(76))
            continue;
        const Vector3* v = core.frameVertices->Data() + 4 * q;
        const float dx = v[2].x - v[0].x, dy = v[2].y - v[0].y;
        // Measures the diagonal, about 32.67 for a half size of 11.55, because it stays the same
        // however the square is turned.
        EXPECT_NEAR(std::sqrt(dx * dx + dy * dy), 2.0f * std::sqrt(2.0f) * 11.55f, 1e-3f);
        ++found;
    }
    EXPECT_EQ(found, 1);
}

TEST_F(RenderPass, HudNumbersFormatOnlyOnChange)
{
    GameCore& core = MakeCore(3);
    core.state = 5;
    Game::PlayerShip& ship = *core.ships->ships->At(0);
    ship.active = true;
    core.score = 2000000;
    core.Render();
    zeptoc::String* first = core.hudScoreText.Get();
    ASSERT_NE(first, nullptr);
    // With the score unchanged, the second frame must keep the very same string object; an equal
    // but newly made string would fail.
    core.Render();
    EXPECT_EQ(core.hudScoreText.Get(), first);
    // Both scores begin with a 2, so the first quad with that glyph's texels gives the text size.
    // If none is found the height is 0, which fails the check.
    const auto digitHeight = [&core]
    {
        // The score's first glyph follows the panel (and the currency notice while it shows).
        for (int32_t q = 0; q < core.quadCount; ++q)
        {
            const Vector3* v = core.hudVertices->Data() + 4 * q;
            if (core.hudUvs->At(4 * q).x == core.glyphUvTopLeft->At('2').x)
                return v[1].y - v[0].y;
        }
        return 0.0f;
    };
    EXPECT_NEAR(digitHeight(), 2.0f * 0.65f * 16.0f, 1e-3f);
    // One point more moves the text from size 16 to size 15, so the digit height falls from 20.8
    // to 19.5, and the new number also needs a new string.
    core.score = 2000001;
    core.Render();
    EXPECT_NE(core.hudScoreText.Get(), first);
    EXPECT_NEAR(digitHeight(), 2.0f * 0.65f * 15.0f, 1e-3f);
    EXPECT_LE(core.quadCount, 25);
}

TEST_F(RenderPass, UploadsPerFrameWithPoolsStepping)
{
    GameCore& core = MakeCore(3);
    Game::GameHost& host = *m_Host;
    host.core = m_Core;
    // The host uploads through these two layers, so each gets a mesh of its own, which the call
    // log then uses to keep the sprite and HUD uploads apart.
    for (Game::Ref<Game::MeshLayer>* layer : {&host.spriteLayer, &host.hudLayer})
    {
        *layer = Game::NewInstance<Game::MeshLayer>();
        (*layer)->mesh = Game::NewInstance<VexelEngine::Mesh>();
    }
    // Asks for the HUD's triangles to be sent once. The first frame uses the request up, and later
    // frames send none.
    host.hudTrianglesPending = true;
    core.state = 5;
    MeshCallLog& log = MeshCallLog::Get();
    struct Frame
    {
        int32_t particles;
        int32_t bucket;
        bool spriteTriangles, hudTriangles;
    };
    // The menu background and frame give 86 quads; particles bring the frame to about 200, 400, 200.
    const Frame frames[] = {
        {114, 0, false, true}, {314, 2, true, false}, {114, 0, true, false}, {114, 0, false, false}};
    for (const Frame& f : frames)
    {
        FillParticles(core, f.particles);
        // Reset for each frame, since the limits below are on the uploads of a single frame.
        log.Reset();
        host.Render();
        EXPECT_EQ(core.frameBucket, f.bucket) << f.particles;
        const MeshCallLog::PerMesh& sprite = log.For(host.spriteLayer->mesh.Get());
        const MeshCallLog::PerMesh& hud = log.For(host.hudLayer->mesh.Get());
        EXPECT_LE(sprite.Total(), 5);
        EXPECT_LE(hud.Total(), 5);
        EXPECT_EQ(sprite.calls[MeshCallLog::kVertices], 1);
        EXPECT_EQ(sprite.lastLength[MeshCallLog::kVertices], 4 * (128 * f.bucket + 256));
        EXPECT_EQ(sprite.calls[MeshCallLog::kTriangles], f.spriteTriangles ? 1 : 0) << f.particles;
        // The mesh is cleared together with a change of triangles, because the old indices need
        // not fit the new number of vertices.
        EXPECT_EQ(sprite.calls[MeshCallLog::kClear], f.spriteTriangles ? 1 : 0) << f.particles;
        EXPECT_EQ(hud.calls[MeshCallLog::kTriangles], f.hudTriangles ? 1 : 0) << f.particles;
        // 25 HUD quads of four vertices, sent at full length however few are in use.
        EXPECT_EQ(hud.lastLength[MeshCallLog::kVertices], 100);
    }
}

// A frame of a full playfield (every pool at its most, the HUD, the particles) allocates nothing
// managed once the HUD's numbers are formatted: the render pass only writes into its fixed arrays.
TEST_F(RenderPass, AFullPlayfieldFrameAllocatesNothing)
{
    GameCore& core = MakeCore(3);
    Game::GameHost& host = *m_Host;
    host.core = m_Core;
    for (Game::Ref<Game::MeshLayer>* layer : {&host.spriteLayer, &host.hudLayer})
    {
        *layer = Game::NewInstance<Game::MeshLayer>();
        (*layer)->mesh = Game::NewInstance<VexelEngine::Mesh>();
    }
    FillFullPlayfield(core);
    // Warm-up frames: the HUD strings are formatted and the bucket has settled before the
    // allocation count is taken.
    for (int32_t i = 0; i < 3; ++i)
        host.Render();
    const uint64_t before = zeptoc::GetManagedAllocationTotal();
    for (int32_t i = 0; i < 60; ++i)
        host.Render();
    EXPECT_EQ(zeptoc::GetManagedAllocationTotal(), before);
    // The frame really was full: the sprite mesh got the largest bucket's vertices.
    EXPECT_GT(core.frameBucket, 0);
}
// The pass keeps each particle's and shot's sine and cosine while its angle stays bit for bit: a frame
// after angles moved (some, to new values, to -0, to NaN) draws exactly the quads the same frame draws
// with nothing kept.
TEST_F(RenderPass, AnglesKeptFromTheFrameBeforeDrawTheQuadsComputedAnew)
{
    GameCore& core = MakeCore(3);
    FillFullPlayfield(core);
    // Both stores must exist, or the two frames compared below would be computed in the same way
    // and prove nothing.
    ASSERT_NE(core.particleTurns.Get(), nullptr);
    ASSERT_NE(core.shotTurns.Get(), nullptr);
    auto frame = [&core]()
    {
        core.Render();
        const Vector3* v = core.frameVertices->Data();
        // Returns a copy, because the next Render writes its vertices into the core's own array
        // again.
        return std::vector<Vector3>(v, v + core.frameVertices->GetLength());
    };
    // These frames fill the stores with the angles as they are before the change below.
    frame();
    frame();
    Game::Array<Game::EffectParticle>& records = *core.particles->particles;
    // -0 equals 0 and NaN differs from itself when compared as floats, so these two values show
    // whether the kept angles are compared by their bits.
    const float moved[] = {0.5f, -0.0f, std::nanf(""), 3.0f, 1e-30f};
    // Changes every seventh particle and cycles through the five values: particle 0 gets 0.5, 7
    // gets -0, 14 gets NaN, and 35 gets 0.5 again. The others keep their angles and so use what
    // was stored.
    for (int32_t i = 0; i < core.particles->capacity; i += 7)
        records.At(i).angle = moved[(i / 7) % 5];
    zeptoc::TypedArray<Game::Ref<Game::Shot>>& shots = *core.shots->shotArray;
    for (uint32_t i = 0; i < shots.GetLength(); i += 3)
        shots.At(i)->angle += 0.25f;
    const std::vector<Vector3> kept = frame();
    // Holds on to the stores while the core's references are null, which makes the pass compute
    // every angle, and puts them back afterwards.
    const Game::ArrayRef<float> particleTurns = core.particleTurns, shotTurns = core.shotTurns;
    core.particleTurns = nullptr;
    core.shotTurns = nullptr;
    const std::vector<Vector3> anew = frame();
    core.particleTurns = particleTurns;
    core.shotTurns = shotTurns;
    ASSERT_EQ(kept.size(), anew.size());
    // Compares bytes, since vertices that came out as NaN would never be equal as floats.
    EXPECT_EQ(std::memcmp(kept.data(), anew.data(), kept.size() * sizeof(Vector3)), 0);
}
} // namespace
} // namespace TextAndPassTesting
