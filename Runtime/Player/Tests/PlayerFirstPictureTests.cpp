// The first picture end to end: the data builder writes a small scene of its own (an orthographic
// camera clearing to a solid colour, an opaque textured quad and a transparent vertex-coloured quad
// over it), the player renders it headless on the machine's OpenGL ES and captures the frame; the
// same data started in-process gives the frame statistics.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <png.h>
#include <spawn.h>
#include <sys/wait.h>

#include "Runtime/Camera/CameraManager.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Lighting/QualitySettings.h"
#include "Runtime/Objects/PlayerLoop/PlayerLoop.h"
#include "Runtime/Objects/Screen/ScreenManager.h"
#include "Runtime/Objects/Time/TimeManager.h"
#include "Runtime/Player/Tests/PlayerEngineFixture.h"
#include "Tests/Support/BuildPaths.h"
#include "Tests/Support/PictureScene.h"
#include "Tests/Support/RecordingGfxDevice.h"
#include "Tests/Support/TestSceneRun.h"

extern char** environ;

using PlayerTests::BuildDataFolder;
using PlayerTests::Folders;
using PlayerTests::PlayerEngineFixture;
using PlayerTests::ReadText;
using PlayerTests::WriteText;
namespace fs = std::filesystem;

namespace
{
constexpr int kSide = 64;

struct RGB
{
    float r, g, b;
};

// Bytes exactly representable as n / 255, so the expected values need no rounding of their own.
constexpr RGB kClear = {51 / 255.0f, 102 / 255.0f, 153 / 255.0f};
// The texture: 4 x 4 texels in 2 x 2 blocks, rows from the top of the picture.
constexpr uint8_t kBlocks[2][2][3] = {{{200, 30, 30}, {30, 200, 30}}, {{30, 30, 200}, {220, 200, 40}}};
// The transparent quad's vertex colour and alpha.
constexpr RGB kOver = {51 / 255.0f, 153 / 255.0f, 255 / 255.0f};
constexpr float kOverAlpha = 102 / 255.0f;

// World units to pixels: the camera's orthographic size is 1, so 64 pixels span 2 units.
constexpr float kPixelsPerUnit = kSide / 2.0f;
constexpr float ToPixel(float world)
{
    return (world + 1.0f) * kPixelsPerUnit;
}
// The opaque quad spans -0.5 .. 0.5 on both axes; the transparent one x 0 .. 0.75, y -0.25 .. 0.25.
constexpr float kOpaqueMin = ToPixel(-0.5f), kOpaqueMax = ToPixel(0.5f), kOpaqueMid = ToPixel(0.0f);
constexpr float kOverMinX = ToPixel(0.0f), kOverMaxX = ToPixel(0.75f);
constexpr float kOverMinY = ToPixel(-0.25f), kOverMaxY = ToPixel(0.25f);

// Both shaders in the one-text form: each GLES variant's vertex block holds the whole program, the
// fragment block only the marker.
const std::string kOpaqueShader = std::string(R"(Shader "Tests/UnlitTexture" {
Properties {
  _MainTex ("Texture", 2D) = "white" {}
}
SubShader {
  Tags { "Queue"="Geometry" "RenderType"="Opaque" }
  Pass {
    Cull Off
    Lighting Off
    Program "vp" {
)") + PictureScene::kUnlitTextureGLES +
                                  PictureScene::kUnlitTextureGLES3 + R"(    }
    Program "fp" {
)" + PictureScene::kFragmentMarkers +
                                  R"(    }
  }
}
  Fallback Off
}
)";

// The vertex colour alone: the pass has no texture and no material value.
const std::string kTransparentShader = std::string(R"(Shader "Tests/UnlitVertexColor" {
SubShader {
  Tags { "Queue"="Transparent" "RenderType"="Transparent" }
  Pass {
    Cull Off
    Lighting Off
    ZWrite Off
    Blend SrcAlpha OneMinusSrcAlpha
    Program "vp" {
)") + PictureScene::kVertexColourGLES + PictureScene::kVertexColourGLES3 +
                                       R"(    }
    Program "fp" {
)" + PictureScene::kFragmentMarkers + R"(    }
  }
}
  Fallback Off
}
)";

// The camera: objects 40-42, clearing to kClear.
std::string ClearingCamera()
{
    const auto value = [](float v)
    {
        char text[32];
        std::snprintf(text, sizeof(text), "%.9g", v);
        return std::string(text);
    };
    return SceneText::OrthographicCamera(40, value(kClear.r), value(kClear.g), value(kClear.b), "1");
}

// The scene: appended to the game's global managers, which it overrides where the picture needs it.
std::string SceneObjects()
{
    return ClearingCamera() +
           PictureScene::MeshRendererObject(50, "Opaque", "&3@sharedassets0.assets",
                                            "&2@sharedassets0.assets") +
           PictureScene::MeshRendererObject(60, "Transparent", "&5@sharedassets0.assets",
                                            "&4@sharedassets0.assets", "m_LocalPosition.z = -1\n");
}

std::string SharedAssets()
{
    char over[160];
    std::snprintf(over, sizeof(over), "%.9g %.9g %.9g %.9g", kOver.r, kOver.g, kOver.b, kOverAlpha);
    const std::string c = over;
    return std::string(R"(file sharedassets0.assets

object PreloadData 1

object Material 2
m_Name = "Blocks"
shader = "Tests/UnlitTexture"
property _MainTex = &6

object Mesh 3
m_Name = "OpaqueQuad"
vertices = -0.5 -0.5 0, 0.5 -0.5 0, 0.5 0.5 0, -0.5 0.5 0
uv = 0 0, 1 0, 1 1, 0 1
triangles = 0 1 2, 0 2 3

object Material 4
m_Name = "Over"
shader = "Tests/UnlitVertexColor"

object Mesh 5
m_Name = "TransparentQuad"
vertices = 0 -0.25 0, 0.75 -0.25 0, 0.75 0.25 0, 0 0.25 0
colors = )") +
           c + ", " + c + ", " + c + ", " + c + R"(
triangles = 0 1 2, 0 2 3

object Texture2D 6
m_Name = "Blocks"
image = "Art/blocks.png"
m_TextureSettings.m_FilterMode = 0
m_TextureSettings.m_WrapMode = 1
)";
}

// Two small quads of one mesh and one material, left and right of the centre: the draw batch queue
// hands them to the mesh renderers' batched draw, which batches them dynamically.
std::string BatchedSceneObjects()
{
    std::string scene = ClearingCamera();
    for (const int id : {50, 60})
        scene += PictureScene::MeshRendererObject(
            id, "Quad " + std::to_string(id), "&3@sharedassets0.assets", "&2@sharedassets0.assets",
            std::string("m_LocalPosition.x = ") + (id == 50 ? "-0.5" : "0.5") + "\n");
    return scene;
}

std::string BatchedSharedAssets()
{
    return R"(file sharedassets0.assets

object PreloadData 1

object Material 2
m_Name = "Blocks"
shader = "Tests/UnlitTexture"
property _MainTex = &6

object Mesh 3
m_Name = "SmallQuad"
vertices = -0.25 -0.25 0, 0.25 -0.25 0, 0.25 0.25 0, -0.25 0.25 0
uv = 0 0, 1 0, 1 1, 0 1
triangles = 0 1 2, 0 2 3

object Texture2D 6
m_Name = "Blocks"
image = "Art/blocks.png"
m_TextureSettings.m_FilterMode = 0
m_TextureSettings.m_WrapMode = 1
)";
}

// Plain 8-bit RGB rows without gamma or colour-space chunks: the texels are the bytes as given.
bool WritePNG(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    bool written = false;
    if (info != nullptr && setjmp(png_jmpbuf(png)) == 0)
    {
        png_init_io(png, file);
        png_set_IHDR(png, info, (png_uint_32)width, (png_uint_32)height, 8, PNG_COLOR_TYPE_RGB,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < height; ++y)
            png_write_row(png, rgb.data() + (size_t)y * (size_t)width * 3);
        png_write_end(png, nullptr);
        written = true;
    }
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return written;
}

bool ReadPNG(const std::string& path, int& width, int& height, std::vector<uint8_t>& rgb)
{
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    image.format = PNG_FORMAT_RGB;
    width = (int)image.width;
    height = (int)image.height;
    rgb.resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) != 0;
}

// A test's own Assets folder built into <name>App/Data: the game's global managers and built-in
// shaders, the scene, two shaders of ours and the texture.
std::string BuildPictureDataFolder(const std::string& name, const std::string& scene,
                                   const std::string& shared)
{
    const fs::path source = fs::path(BuildPaths::kSourceDir) / "Assets";
    const fs::path assets = fs::path(Folders().root.Join(name + "Assets"));
    fs::create_directories(assets / "Data");
    fs::create_directories(assets / "Art");
    fs::copy(source / "Shaders", assets / "Shaders", fs::copy_options::recursive);
    WriteText((assets / "Shaders" / "Tests-UnlitTexture.shader").string(), kOpaqueShader);
    WriteText((assets / "Shaders" / "Tests-UnlitVertexColor.shader").string(), kTransparentShader);

    std::string mainData = ReadText((source / "Data" / "mainData.txt").string());
    // A small screen, gamma colour space and a quality level without anti-aliasing.
    auto replace = [&mainData](const std::string& from, const std::string& to)
    {
        const size_t at = mainData.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos)
            mainData.replace(at, from.size(), to);
    };
    replace("defaultScreenWidth = 1280\n", "defaultScreenWidth = 64\nm_ActiveColorSpace = 0\n");
    replace("defaultScreenHeight = 720\n", "defaultScreenHeight = 64\n");
    replace("m_QualitySettings[0].name = \"Simple\"\n",
            "m_QualitySettings[0].name = \"Simple\"\nm_QualitySettings[0].antiAliasing = 0\n");
    WriteText((assets / "Data" / "mainData.txt").string(), WithoutGameScene(mainData) + scene);
    WriteText((assets / "Data" / "sharedassets0.txt").string(), shared);
    WriteText((assets / "Data" / "defaultresources.txt").string(),
              ReadText((source / "Data" / "defaultresources.txt").string()));

    std::vector<uint8_t> texels(4 * 4 * 3);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            for (int c = 0; c < 3; ++c)
                texels[(size_t)((y * 4 + x) * 3 + c)] = kBlocks[y / 2][x / 2][c];
    EXPECT_TRUE(WritePNG((assets / "Art" / "blocks.png").string(), 4, 4, texels));

    const std::string folder = Folders().root.Join(name + "App/Data");
    std::string errors;
    EXPECT_TRUE(BuildDataFolder(assets.string(), folder, errors)) << errors;
    return folder;
}

const std::string& PictureDataFolder()
{
    static const std::string folder = BuildPictureDataFolder("Picture", SceneObjects(), SharedAssets());
    return folder;
}

const std::string& BatchedDataFolder()
{
    static const std::string folder =
        BuildPictureDataFolder("Batched", BatchedSceneObjects(), BatchedSharedAssets());
    return folder;
}

int RunPlayer(const std::vector<std::string>& options, const std::string& logPath)
{
    std::vector<std::string> arguments = {BuildPaths::kPlayer};
    arguments.insert(arguments.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The distance of a pixel centre from the nearest of the lines.
float DistanceToLines(float centre, std::initializer_list<float> lines)
{
    float nearest = 1e9f;
    for (float line : lines)
        nearest = std::min(nearest, std::fabs(centre - line));
    return nearest;
}

// What the picture must hold at a pixel (x from the left, y from the bottom); false where the pixel
// lies within 2 px of an edge or of a block boundary and is not checked.
bool ExpectedAt(int x, int y, RGB& out)
{
    const float cx = (float)x + 0.5f, cy = (float)y + 0.5f;
    if (DistanceToLines(cx, {0.0f, kOpaqueMin, kOpaqueMid, kOpaqueMax, kOverMinX, kOverMaxX, (float)kSide}) <
            2.0f ||
        DistanceToLines(cy, {0.0f, kOpaqueMin, kOpaqueMid, kOpaqueMax, kOverMinY, kOverMaxY, (float)kSide}) <
            2.0f)
        return false;
    RGB below = kClear;
    if (cx > kOpaqueMin && cx < kOpaqueMax && cy > kOpaqueMin && cy < kOpaqueMax)
    {
        // The picture's top row is at the top of the quad.
        const int row = cy > kOpaqueMid ? 0 : 1;
        const int column = cx > kOpaqueMid ? 1 : 0;
        below = {kBlocks[row][column][0] / 255.0f, kBlocks[row][column][1] / 255.0f,
                 kBlocks[row][column][2] / 255.0f};
    }
    out = below;
    if (cx > kOverMinX && cx < kOverMaxX && cy > kOverMinY && cy < kOverMaxY)
        out = {kOver.r * kOverAlpha + below.r * (1.0f - kOverAlpha),
               kOver.g * kOverAlpha + below.g * (1.0f - kOverAlpha),
               kOver.b * kOverAlpha + below.b * (1.0f - kOverAlpha)};
    return true;
}

class PlayerFirstPictureTest : public PlayerEngineFixture
{
protected:
    void SetUp() override
    {
        PlayerEngineFixture::SetUp();
        PictureDataFolder();
    }
};

TEST_F(PlayerFirstPictureTest, PlayerDrawsTheSceneTheSameWayEveryRun)
{
    const std::string& data = PictureDataFolder();
    TempFolder temp;
    std::string pictures[2];
    for (int run = 0; run < 2; ++run)
    {
        const std::string captures = temp.Join(run == 0 ? "first" : "second");
        const std::string log = temp.Join("log.txt");
        const int status = RunPlayer(
            {"-batchmode", "-data", data, "-window", "64x64", "-frames", "3", "-capture", captures}, log);
        ASSERT_EQ(status, 0) << ReadText(log);
        pictures[run] = ReadText(captures + "/frame_00003.png");
        ASSERT_FALSE(pictures[run].empty()) << "no capture of frame 3:\n" << ReadText(log);
        if (run == 0)
        {
            int width = 0, height = 0;
            std::vector<uint8_t> rgb;
            ASSERT_TRUE(ReadPNG(captures + "/frame_00003.png", width, height, rgb));
            ASSERT_EQ(width, kSide);
            ASSERT_EQ(height, kSide);
            int checked = 0, wrong = 0;
            for (int row = 0; row < kSide; ++row)
                for (int x = 0; x < kSide; ++x)
                {
                    // Row 0 of the file is the top of the screen.
                    RGB expected;
                    if (!ExpectedAt(x, kSide - 1 - row, expected))
                        continue;
                    ++checked;
                    const uint8_t* p = &rgb[(size_t)((row * kSide + x) * 3)];
                    const float want[3] = {expected.r, expected.g, expected.b};
                    for (int c = 0; c < 3; ++c)
                        if (std::fabs(p[c] / 255.0f - want[c]) > 1.0f / 255.0f + 1e-4f && wrong++ < 8)
                            ADD_FAILURE() << "pixel (" << x << ", row " << row << ") channel " << c << " is "
                                          << (int)p[c] << ", expected " << want[c] * 255.0f;
                }
            EXPECT_EQ(wrong, 0) << "of " << checked << " checked pixels";
            EXPECT_GT(checked, 1500);
        }
    }
    EXPECT_EQ(pictures[0], pictures[1]) << "the two runs differ";
}

// The player's third frame on the folder, headless at 64 x 64: RGB rows from the top.
bool CaptureThirdFrame(const std::string& data, std::vector<uint8_t>& rgb)
{
    TempFolder temp;
    const std::string captures = temp.Join("frames");
    const std::string log = temp.Join("log.txt");
    const int status = RunPlayer(
        {"-batchmode", "-data", data, "-window", "64x64", "-frames", "3", "-capture", captures}, log);
    EXPECT_EQ(status, 0) << ReadText(log);
    int width = 0, height = 0;
    const bool read = ReadPNG(captures + "/frame_00003.png", width, height, rgb);
    EXPECT_TRUE(read) << ReadText(log);
    return read && width == kSide && height == kSide;
}

// Two cameras, each with its own background colour: the first clears the whole screen, the second
// (drawn later) only its left half, through the clear shader's quad.
std::string HalfViewportCameras(const uint8_t whole[3], const uint8_t half[3])
{
    auto camera = [](int id, float depth, const char* rect, const uint8_t c[3])
    {
        char text[1024];
        std::snprintf(text, sizeof(text),
                      "\nobject GameObject %d\nm_Name = \"Camera %d\"\nm_IsActive = true\n"
                      "m_Component[0].first = 4\nm_Component[0].second = &%d\n"
                      "m_Component[1].first = 20\nm_Component[1].second = &%d\n\n"
                      "object Transform %d\nm_GameObject = &%d\nm_LocalPosition.z = -10\n\n"
                      "object Camera %d\nm_GameObject = &%d\nm_ClearFlags = 2\nm_Depth = %g\n%s"
                      "m_BackGroundColor.r = %.9g\nm_BackGroundColor.g = %.9g\nm_BackGroundColor.b = %.9g\n"
                      "m_BackGroundColor.a = 1\northographic = true\northographic size = 1\n"
                      "m_CullingMask.m_Bits = 0xFFFFFFFF\n",
                      id, id, id + 1, id + 2, id + 1, id, id + 2, id, depth, rect, c[0] / 255.0, c[1] / 255.0,
                      c[2] / 255.0);
        return std::string(text);
    };
    return camera(40, 0.0f, "", whole) +
           camera(70, 1.0f, "m_NormalizedViewPortRect.width = 0.5\nm_NormalizedViewPortRect.height = 1\n",
                  half);
}

TEST_F(PlayerFirstPictureTest, AHalfViewportCameraClearsItsHalfToItsBackgroundColour)
{
    const uint8_t whole[3] = {153, 51, 204}, half[3] = {51, 204, 102};
    const std::string data = BuildPictureDataFolder("HalfViewport", HalfViewportCameras(whole, half),
                                                    "file sharedassets0.assets\n\n"
                                                    "object PreloadData 1\n");
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(CaptureThirdFrame(data, rgb));
    int wrong = 0;
    for (int row = 0; row < kSide; ++row)
        for (int x = 0; x < kSide; ++x)
        {
            // One pixel either side of the viewport edge is not checked.
            if (x == kSide / 2 - 1 || x == kSide / 2)
                continue;
            const uint8_t* want = x < kSide / 2 ? half : whole;
            const uint8_t* p = &rgb[(size_t)((row * kSide + x) * 3)];
            for (int c = 0; c < 3; ++c)
                if (std::abs((int)p[c] - (int)want[c]) > 1 && wrong++ < 8)
                    ADD_FAILURE() << "pixel (" << x << ", row " << row << ") channel " << c << " is "
                                  << (int)p[c] << ", expected " << (int)want[c];
        }
    EXPECT_EQ(wrong, 0);
}

// The two quads come out as the scene describes them, each with the texture's four blocks.
TEST_F(PlayerFirstPictureTest, TwoBatchedQuadsAreDrawnWhereTheyStand)
{
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(CaptureThirdFrame(BatchedDataFolder(), rgb));
    // Quads of 16 x 16 pixels centred at x 16 and 48, y 32; each block is 8 x 8, the texture's top
    // row at the top.
    struct Probe
    {
        int x, y;
        RGB expected;
    };
    auto block = [](int row, int column)
    {
        return RGB{kBlocks[row][column][0] / 255.0f, kBlocks[row][column][1] / 255.0f,
                   kBlocks[row][column][2] / 255.0f};
    };
    std::vector<Probe> probes;
    for (const int centre : {16, 48})
    {
        probes.push_back({centre - 4, 36, block(0, 0)});
        probes.push_back({centre + 3, 36, block(0, 1)});
        probes.push_back({centre - 4, 27, block(1, 0)});
        probes.push_back({centre + 3, 27, block(1, 1)});
    }
    probes.push_back({32, 32, kClear});
    probes.push_back({4, 32, kClear});
    probes.push_back({16, 50, kClear});
    for (const Probe& p : probes)
    {
        // Rows of the file run from the top.
        const uint8_t* pixel = &rgb[(size_t)(((kSide - 1 - p.y) * kSide + p.x) * 3)];
        const float want[3] = {p.expected.r, p.expected.g, p.expected.b};
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(pixel[c] / 255.0f, want[c], 1.0f / 255.0f + 1e-4f)
                << "pixel (" << p.x << ", " << p.y << ") channel " << c;
    }
}

double gSeconds = 0.0;
double ReadSeconds()
{
    return gSeconds;
}

TEST_F(PlayerFirstPictureTest, FrameStatisticsShowTwoDrawsTwoPassesAndNoBatch)
{
    gSeconds = 100.0;
    SetTimeManagerClockSource(&ReadSeconds);
    QualitySettings::UserDefaultQuery() = nullptr;
    // The screen of the player run: the recording device's 64 x 64 back buffer.
    SetHostScreenSize(kSide, kSide);
    ASSERT_TRUE(StartEngine(PictureDataFolder()));
    RecordingGfxDevice device;
    // The statistics restart before each frame, so that they hold the frame afterwards.
    device.SetFrameStatsResetTiming(0);
    SetGfxDevice(&device);
    ASSERT_TRUE(PlayerInitEngineGraphics());
    LoadFirstScene();
    ASSERT_EQ(GetCameraManager().GetOnscreenCameras().size(), 1u);
    for (int frame = 0; frame < 3; ++frame)
    {
        gSeconds += 1.0 / 60.0;
        PlayerLoop();
        const GfxDeviceStats& stats = device.GetFrameStats();
        EXPECT_EQ(stats.GetDrawStats().calls, 2) << "frame " << frame;
        EXPECT_EQ(stats.GetSetPassCalls(), 2) << "frame " << frame;
        EXPECT_EQ(stats.GetDynamicBatchStats().batches, 0) << "frame " << frame;
    }
    ShutDown();
    SetGfxDevice(nullptr);
    SetTimeManagerClockSource(nullptr);
    SetHostScreenSize(1280, 720);
}

// Two small mesh renderers with one material: one pass, one dynamic batch of both meshes, one draw.
TEST_F(PlayerFirstPictureTest, FrameStatisticsShowTwoMeshRenderersDrawnInOneBatch)
{
    gSeconds = 100.0;
    SetTimeManagerClockSource(&ReadSeconds);
    QualitySettings::UserDefaultQuery() = nullptr;
    SetHostScreenSize(kSide, kSide);
    ASSERT_TRUE(StartEngine(BatchedDataFolder()));
    RecordingGfxDevice device;
    device.SetFrameStatsResetTiming(0);
    SetGfxDevice(&device);
    ASSERT_TRUE(PlayerInitEngineGraphics());
    LoadFirstScene();
    for (int frame = 0; frame < 3; ++frame)
    {
        gSeconds += 1.0 / 60.0;
        PlayerLoop();
        const GfxDeviceStats& stats = device.GetFrameStats();
        EXPECT_EQ(stats.GetSetPassCalls(), 1) << "frame " << frame;
        EXPECT_EQ(stats.GetDynamicBatchStats().batches, 1) << "frame " << frame;
        EXPECT_EQ(stats.GetDynamicBatchStats().calls, 2) << "frame " << frame;
        EXPECT_EQ(stats.GetDrawStats().calls, 1) << "frame " << frame;
    }
    ShutDown();
    SetGfxDevice(nullptr);
    SetTimeManagerClockSource(nullptr);
    SetHostScreenSize(1280, 720);
}
} // namespace
