// The game's frames through each device, one process each, compared draw by draw: the frame records
// the test player writes (-record-draws) from around the OpenGL ES entry points and from the Metal
// layer's command buffers.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

#include "Runtime/GfxDevice/DrawRecords.h"
#include "Tests/Support/BuildPaths.h"
#include "Tests/Support/DrawRecordComparison.h"
#include "Tests/Support/GamePlayerRun.h"
#include "Tests/Support/TempFolder.h"

namespace MetalDrawRecord
{
using DrawRecordComparison::Compare;
using DrawRecordComparison::TexturePairing;
using DrawRecordComparison::ToGLConventions;

// A draw as OpenGL ES records it: a lit, blended, depth-tested quad into a render texture.
DrawRecord GLESDraw()
{
    DrawRecord r;
    r.frame = 60;
    r.target = 41;
    r.targetWidth = 64;
    r.targetHeight = 32;
    r.count = 6;
    r.viewport[1] = 8;
    r.viewport[2] = 64;
    r.viewport[3] = 16;
    r.scissor[2] = 64;
    r.scissor[3] = 32;
    r.cull = "back";
    r.frontCounterClockwise = true;
    r.blend = true;
    r.blendRGB[0] = r.blendAlpha[0] = "src-alpha";
    r.blendRGB[1] = r.blendAlpha[1] = "one-minus-src-alpha";
    r.depthTarget = true;
    r.depthCompare = "lequal";
    r.depthWrite = true;
    r.textures["_MainTex"] = 47;
    r.constants["_Color"] = {1.0f, 0.5f, 0.25f, 1.0f};
    r.constants["_ProjectionParams"] = {1.0f, 0.3f, 1000.0f, 0.001f};
    r.constants["glstate_matrix_mvp"] = {1, 0, 0, 0, 0, 2, 0, 0, 0, 0, -1.5f, -1, 0, 0, -2, 0};
    r.constants["_CameraClipToWorld"] = {1, 0, 0, 0, 0.5f, 2, 0, 0, 0, 0, 3, -1, 0, 0, -2, 1};
    r.attributes["vertex"] = {3, std::vector<float>(18, 0.5f)};
    return r;
}

// The same draw as the Metal device records it, in its own conventions.
DrawRecord MetalDraw(const DrawRecord& gles)
{
    DrawRecord r = gles;
    r.target = 48;
    // Into a texture: the projection flipped (second row) and depth 0..w (third row: half itself plus
    // half the fourth); the winding turns with the flip.
    r.frontCounterClockwise = !gles.frontCounterClockwise;
    r.constants["glstate_matrix_mvp"] = {1, 0, 0, 0, 0, -2, 0, 0, 0, 0, -1.25f, -1, 0, 0, -1, 0};
    r.constants["_ProjectionParams"][0] = -1.0f;
    // Clip to world reads the flipped clip y: its second column turns.
    r.constants["_CameraClipToWorld"] = {1, 0, 0, 0, -0.5f, -2, 0, 0, 0, 0, 3, -1, 0, 0, -2, 1};
    // What Metal reads besides is its own affair.
    r.constants["vexel_MetalOnly"] = {2.0f};
    // A depth-stencil state that leaves the stencil alone.
    r.stencilTarget = true;
    r.stencil = true;
    return r;
}

TEST(MetalDrawRecords, TheDocumentedDifferencesAreUndone)
{
    const DrawRecord gles = GLESDraw();
    TexturePairing textures;
    EXPECT_EQ("", Compare(gles, ToGLConventions(MetalDraw(gles)), textures));
    // The screen: no flip, and Metal's viewport and scissor start at the top.
    DrawRecord screen = gles;
    screen.target = 0;
    screen.constants["glstate_matrix_mvp"] = {1, 0, 0, 0, 0, 2, 0, 0, 0, 0, -1.5f, -1, 0, 0, -2, 0};
    DrawRecord metal = MetalDraw(screen);
    metal.target = 0;
    metal.constants["glstate_matrix_mvp"] = {1, 0, 0, 0, 0, 2, 0, 0, 0, 0, -1.25f, -1, 0, 0, -1, 0};
    metal.constants["_ProjectionParams"][0] = 1.0f;
    metal.constants["_CameraClipToWorld"] = screen.constants["_CameraClipToWorld"];
    metal.viewport[1] = 32 - 8 - 16;
    metal.scissor[1] = 0;
    metal.frontCounterClockwise = screen.frontCounterClockwise;
    EXPECT_EQ("", Compare(screen, ToGLConventions(metal), textures));
    // No colour written: Metal's attachment blends one by zero to carry the mask.
    DrawRecord masked = gles;
    masked.blend = false;
    masked.blendRGB[0] = masked.blendAlpha[0] = "one";
    masked.blendRGB[1] = masked.blendAlpha[1] = "zero";
    masked.colorMask = 0;
    DrawRecord maskedMetal = MetalDraw(masked);
    maskedMetal.blend = true;
    EXPECT_EQ("", Compare(masked, ToGLConventions(maskedMetal), textures));
}

TEST(MetalDrawRecords, EachDifferenceIsReported)
{
    struct Case
    {
        const char* what;
        void (*change)(DrawRecord&);
    };
    const Case cases[] = {
        {"target size", [](DrawRecord& r) { r.targetWidth = 32; }},
        {"primitive", [](DrawRecord& r) { r.count = 3; }},
        {"viewport", [](DrawRecord& r) { r.viewport[1] = 0; }},
        {"scissor", [](DrawRecord& r) { r.scissor[2] = 63; }},
        {"cull", [](DrawRecord& r) { r.frontCounterClockwise = !r.frontCounterClockwise; }},
        {"blend", [](DrawRecord& r) { r.blendAlpha[1] = "one"; }},
        {"colour mask", [](DrawRecord& r) { r.colorMask = 7; }},
        {"depth", [](DrawRecord& r) { r.depthWrite = false; }},
        {"stencil", [](DrawRecord& r) { r.front.pass = "replace"; }},
        {"depth bias", [](DrawRecord& r) { r.slopeDepthBias = 1.0f; }},
        // Metal's 48 is the target, paired with OpenGL ES's 41 already.
        {"texture _MainTex", [](DrawRecord& r) { r.textures["_MainTex"] = 48; }},
        {"texture _Other", [](DrawRecord& r) { r.textures["_Other"] = 48; }},
        {"constant _Color element 1", [](DrawRecord& r) { r.constants["_Color"][1] = 0.51f; }},
        {"constant _Color: read by OpenGL ES", [](DrawRecord& r) { r.constants.erase("_Color"); }},
        {"constant _CameraClipToWorld element 4",
         [](DrawRecord& r) { r.constants["_CameraClipToWorld"][4] = 0.5f; }},
        {"attribute vertex of drawn vertex 2",
         [](DrawRecord& r) { r.attributes["vertex"].values[7] = 0.6f; }},
        {"attribute vertex: read by OpenGL ES", [](DrawRecord& r) { r.attributes.erase("vertex"); }},
    };
    const DrawRecord gles = GLESDraw();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        DrawRecord metal = MetalDraw(gles);
        c.change(metal);
        TexturePairing textures;
        EXPECT_EQ(0u, Compare(gles, ToGLConventions(metal), textures).find(c.what));
    }
    // One OpenGL ES texture is one Metal texture throughout.
    TexturePairing textures;
    DrawRecord other = gles;
    other.textures["_MainTex"] = 52;
    EXPECT_EQ("", Compare(gles, ToGLConventions(MetalDraw(gles)), textures));
    EXPECT_NE("", Compare(other, ToGLConventions(MetalDraw(gles)), textures));
}

// What one device's recorder writes, the comparison reads back as it was.
TEST(MetalDrawRecords, AWrittenRecordIsReadBackWhole)
{
    TempFolder temp;
    DrawRecordSettings settings;
    settings.path = temp.Join("draws.txt");
    SetDrawRecordSettings(settings);
    DrawRecord written = GLESDraw();
    written.stencil = true;
    written.front.pass = "replace";
    written.back.readMask = 3;
    written.depthBias = 1.5f;
    written.constants["_Tiny"] = {1.17549435e-38f, -3.40282347e+38f, -INFINITY, NAN};
    ASSERT_TRUE(WriteDrawRecord("gles", written));
    ASSERT_TRUE(WriteDrawRecord("gles", written));
    FlushDrawRecords();
    std::string backend, error;
    std::vector<DrawRecord> read;
    ASSERT_TRUE(ParseDrawRecords(GamePlayerRun::ReadFile(settings.path), backend, read, error)) << error;
    SetDrawRecordSettings(DrawRecordSettings());
    EXPECT_EQ("gles", backend);
    ASSERT_EQ(2u, read.size());
    TexturePairing textures;
    EXPECT_EQ("", Compare(written, read[1], textures));
    EXPECT_EQ(written.constants["_Color"], read[1].constants["_Color"]);
    EXPECT_EQ(-INFINITY, read[1].constants["_Tiny"][2]);
    EXPECT_TRUE(std::isnan(read[1].constants["_Tiny"][3]));
    EXPECT_EQ(written.frame, read[1].frame);
    // A file cut short or holding a stray line is refused, with its line.
    for (const char* bad : {"backend gles\ndraw 60\ntarget 0 1 1\n", "backend gles\nend\n",
                            "backend gles\ndraw 60\nconstant _C 3 1 2\nend\n", "draw 60\nend\n",
                            "backend gles\ndraw 60\nattribute vertex 3 4 1 2 3 4\nend\n"})
    {
        std::vector<DrawRecord> records;
        EXPECT_FALSE(ParseDrawRecords(bad, backend, records, error)) << bad;
        EXPECT_EQ(0u, error.find("line ")) << error;
    }
}

// The window is a quarter of the 1280 x 720 screen, as in the pixel comparison of the same run.
constexpr int32_t kScale = 4;
constexpr int32_t kFrames = 361;
constexpr int32_t kEvery = 60;

struct Recorded
{
    GamePlayerRun::Run run;
    std::string backend;
    std::vector<DrawRecord> draws;
};

Recorded RecordRun(const TempFolder& temp, const std::string& name, const std::vector<std::string>& extra)
{
    const std::string persistent = temp.Join(name + "-persistent");
    EXPECT_EQ(system(("mkdir -p '" + persistent + "'").c_str()), 0);
    std::ofstream(temp.Join("run.input"), std::ios::binary) << GamePlayerRun::MenuToPlayInput(kScale);
    std::vector<std::string> options = {"-frames",        std::to_string(kFrames),
                                        "-window",        "320x180",
                                        "-persistent",    persistent,
                                        "-input",         temp.Join("run.input"),
                                        "-capture-every", std::to_string(kEvery),
                                        "-record-draws",  temp.Join(name + ".draws")};
    options.insert(options.end(), extra.begin(), extra.end());
    Recorded r;
    r.run = GamePlayerRun::Play(temp.Join(name + "-out.txt"), options, "", BuildPaths::kTestPlayer);
    std::string error;
    EXPECT_TRUE(
        ParseDrawRecords(GamePlayerRun::ReadFile(temp.Join(name + ".draws")), r.backend, r.draws, error))
        << name << ": " << error;
    return r;
}

TEST(MetalDrawRecords, TheGameDrawsTheSameUnderBothDevices)
{
    TempFolder temp;
    const Recorded gles = RecordRun(temp, "gles", {});
    const Recorded metal = RecordRun(temp, "metal", {"-metal"});
    ASSERT_EQ(gles.run.status, 0) << gles.run.log.substr(0, 4000);
    ASSERT_EQ(metal.run.status, 0) << metal.run.log.substr(0, 4000);
    EXPECT_EQ(metal.run.log.find("Metal validation"), std::string::npos) << metal.run.log.substr(0, 4000);
    EXPECT_EQ("gles", gles.backend);
    EXPECT_EQ("metal", metal.backend);
    // Every recorded frame has draws on both sides, the same number.
    std::map<long, int32_t> framesGLES, framesMetal;
    for (const DrawRecord& d : gles.draws)
        ++framesGLES[d.frame];
    for (const DrawRecord& d : metal.draws)
        ++framesMetal[d.frame];
    for (long frame = kEvery; frame < kFrames; frame += kEvery)
        EXPECT_GT(framesGLES[frame], 0) << "frame " << frame;
    EXPECT_EQ(framesGLES, framesMetal);
    ASSERT_EQ(gles.draws.size(), metal.draws.size());
    TexturePairing textures;
    int32_t differing = 0;
    for (size_t i = 0; i < gles.draws.size(); ++i)
    {
        const std::string difference = Compare(gles.draws[i], ToGLConventions(metal.draws[i]), textures);
        if (!difference.empty() && ++differing <= 5)
            ADD_FAILURE() << "frame " << gles.draws[i].frame << ", draw " << i << ": " << difference;
    }
    EXPECT_EQ(0, differing) << "of " << gles.draws.size() << " draws";
    std::printf("%zu draws in %zu frames compared; %zu textures paired\n", gles.draws.size(),
                framesGLES.size(), textures.toMetal.size());
}
} // namespace MetalDrawRecord
