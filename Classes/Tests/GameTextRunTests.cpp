// The game's text through the real drawing path: a scene of its own (an orthographic camera over the
// playfield and a mesh layer) where a test script draws one line with each of the game's text
// emitters, run headless by the test player. In the captured frame every glyph box the font table
// gives holds ink and the text rows show none outside the boxes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <sys/stat.h>

#include "Assets/Generators/SpriteSheet.h"
#include "Tests/Support/GlyphBoxes.h"
#include "Tests/Support/Picture.h"
#include "Tests/Support/TempFolder.h"
#include "Tests/Support/TestSceneRun.h"

namespace
{
// The camera sees the playfield (0..1280 x 0..720, y down) as the screen; the layer draws with the
// game's sprite material.
const std::string kTextScene =
    SceneText::Script(900, "GameTextProbe") + SceneText::Script(901, "MeshLayer", "Game", "Game.dll") +
    SceneText::Object(
        910, "Text Camera",
        {SceneText::Transform(911,
                              "m_LocalPosition.x = 640\nm_LocalPosition.y = -360\nm_LocalPosition.z = -10\n"),
         SceneText::Camera(912, "m_ClearFlags = 2\nm_BackGroundColor.a = 1\northographic = true\n"
                                "orthographic size = 360\nnear clip plane = 0.3\nfar clip plane = 1000\n"
                                "m_CullingMask.m_Bits = 0xFFFFFFFF\n")}) +
    SceneText::Object(920, "Text Layer",
                      {SceneText::Transform(921),
                       SceneText::Behaviour(922, 901, "material = &4@gamedata.assets\n"),
                       SceneText::Behaviour(923, 900)});

struct TextRun
{
    TestSceneRun::Run run;
    Picture picture;
};

TextRun RunTextScene(const TempFolder& root)
{
    TextRun text;
    std::string log;
    if (!TestSceneRun::Build(root.Path(), TestSceneRun::Scene{kTextScene, "", false, {}}, log))
    {
        text.run.err = log;
        return text;
    }
    const std::string captures = root.Join("Captures");
    mkdir(captures.c_str(), 0755);
    text.run = TestSceneRun::Play(
        root.Path(), {"-window", "640x360", "-frames", "3", "-capture", captures, "-capture-every", "3"});
    ReadPNG(TestSceneRun::CapturePath(captures, 3), text.picture);
    return text;
}

TEST(GameTextRun, EveryGlyphBoxHoldsInkAndTheTextRowsNoneOutside)
{
    std::vector<uint8_t> sheet;
    std::string error;
    ASSERT_TRUE(SpriteSheet::Generate(sheet, error)) << error;
    TempFolder root;
    const TextRun scene = RunTextScene(root);
    ASSERT_EQ(scene.run.status, 0) << scene.run.out << scene.run.err;
    EXPECT_EQ(scene.run.out.find("Exception"), std::string::npos) << scene.run.out;
    const Picture& picture = scene.picture;
    ASSERT_EQ(picture.width, 640) << scene.run.err;
    ASSERT_EQ(picture.height, 360);

    // Half a playfield unit per pixel; the lines as the probe draws them.
    const std::string text = "VEX 1,2!";
    const float size = 80.0f, scale = 0.5f;
    const float span = GlyphBoxes::Span(text, size);
    struct Line
    {
        const char* emitter;
        float penStart, y;
    };
    const Line lines[] = {{"left", 100.0f, 200.0f},
                          {"centred", 640.0f - span / 2.0f, 400.0f},
                          {"right", 1180.0f - span, 600.0f}};
    auto lit = [&](int x, int y)
    {
        const uint8_t* p = picture.At(x, y);
        return p != nullptr && p[0] > 128 && p[1] > 128 && p[2] > 128;
    };
    for (const Line& line : lines)
    {
        const std::vector<GlyphBoxes::Box> boxes = GlyphBoxes::For(text, line.penStart, line.y, size, sheet);
        ASSERT_EQ(boxes.size(), 7u);
        float rowTop = 1e9f, rowBottom = -1e9f;
        for (size_t b = 0; b < boxes.size(); ++b)
        {
            const GlyphBoxes::Box& box = boxes[b];
            rowTop = std::min(rowTop, box.top);
            rowBottom = std::max(rowBottom, box.bottom);
            int ink = 0;
            for (int y = (int)(box.inkTop * scale) + 1; y < (int)(box.inkBottom * scale) - 1; ++y)
                for (int x = (int)(box.inkLeft * scale) + 1; x < (int)(box.inkRight * scale) - 1; ++x)
                    ink += lit(x, y) ? 1 : 0;
            EXPECT_GT(ink, 4) << line.emitter << " glyph " << b << " '" << text << "'";
        }
        // Nothing lit in the line's rows but inside a box (a pixel of filtering allowed at the edges).
        int stray = 0;
        for (int y = (int)(rowTop * scale) - 4; y < (int)(rowBottom * scale) + 4; ++y)
            for (int x = 0; x < picture.width; ++x)
            {
                if (!lit(x, y))
                    continue;
                const float cx = ((float)x + 0.5f) / scale, cy = ((float)y + 0.5f) / scale;
                bool inside = false;
                for (const GlyphBoxes::Box& box : boxes)
                    inside = inside || (cx >= box.left - 2.0f / scale && cx < box.right + 2.0f / scale &&
                                        cy >= box.top - 2.0f / scale && cy < box.bottom + 2.0f / scale);
                stray += inside ? 0 : 1;
            }
        EXPECT_EQ(stray, 0) << line.emitter;
    }
}
} // namespace
