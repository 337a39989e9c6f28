// Lit scenes end to end: the test data builder writes a scene of lights, meshes and a camera, the
// test player draws three frames headless at 64 x 64 and the capture is read back. Every scene runs
// twice and must give the same picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "Runtime/Lighting/Tests/LightTestScenes.h"
#include "Tests/Support/BuildPaths.h"
#include "Tests/Support/Picture.h"
#include "Tests/Support/PictureScene.h"
#include "Tests/Support/TempFolder.h"
#include "Tests/Support/TestSceneRun.h"

namespace LightSceneRunTesting
{
namespace
{
using LightTestScenes::Camera;
using LightTestScenes::EditAssets;
using LightTestScenes::kFromTheLeft;
using LightTestScenes::kPlaneTransform;
using LightTestScenes::kSphereTransform;
using LightTestScenes::LightObject;
using LightTestScenes::MeshObject;
using LightTestScenes::TwoPointLightPlane;
using LightTestScenes::TwoPointLights;

constexpr int kSize = 64;

struct SceneOptions
{
    std::string objects;
    std::string codeManagerLines;
    int pixelLightCount = 1;
    // Also keep the capture of the frame before the last.
    bool keepEarlierFrame = false;
    // Changes to the built data folder before the run; a failure is returned.
    std::function<std::string(const std::string& data)> editData;
    // Further changes to the assets folder before the build.
    std::function<bool(const std::string& assets)> editAssets;
};

using Result = PictureScene::Result;

// Runs twice; the pictures must be the same.
Result RunTwice(const SceneOptions& options)
{
    PictureScene::Options run;
    run.scene.objects = options.objects;
    run.scene.codeManagerLines = options.codeManagerLines;
    const int count = options.pixelLightCount;
    const auto more = options.editAssets;
    run.scene.editAssets = [count, more](const std::string& assets)
    { return EditAssets(assets, count) && (!more || more(assets)); };
    run.keepEarlierFrame = options.keepEarlierFrame;
    run.editData = options.editData;
    run.keepVariable = "LIGHT_SCENE_CAPTURES";
    return PictureScene::RunTwice(run);
}

// The mean of a channel over a 3 x 3 block around (x, y), 0 to 1.
float Block(const Picture& picture, int x, int y, int channel)
{
    float sum = 0.0f;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            sum += picture.At(x + dx, y + dy)[channel];
    return sum / (9.0f * 255.0f);
}

TEST(LightSceneRun, DirectionalLightLightsTheSphereFromTheLeft)
{
    SceneOptions lit;
    lit.objects = MeshObject("sphere 32 16", "Legacy Shaders/Diffuse", kSphereTransform) + Camera() +
                  LightObject(70, kFromTheLeft, "m_Type = 1\nm_Intensity = 1\n");
    const Result on = RunTwice(lit);
    ASSERT_EQ("", on.failure);
    // The sphere fills the middle half of the picture; the limbs are 24 pixels apart.
    const int left = 32 - 12, right = 32 + 11, row = 32;
    for (int c = 0; c < 3; ++c)
    {
        EXPECT_GE(Block(on.picture, left, row, c) - Block(on.picture, right, row, c), 0.25f)
            << "channel " << c;
        // Ambient 0.2 on a white surface.
        EXPECT_NEAR(Block(on.picture, right, row, c), 0.2f, 3.0f / 255.0f) << "channel " << c;
    }

    SceneOptions dark = lit;
    dark.objects = MeshObject("sphere 32 16", "Legacy Shaders/Diffuse", kSphereTransform) + Camera() +
                   LightObject(70, kFromTheLeft, "m_Enabled = 0\nm_Type = 1\nm_Intensity = 1\n");
    const Result off = RunTwice(dark);
    ASSERT_EQ("", off.failure);
    for (int y = 8; y < 56; ++y)
        for (int x = 8; x < 32; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_NEAR(off.picture.At(x, y)[c], off.picture.At(63 - x, y)[c], 2) << x << ", " << y;
    EXPECT_NEAR(Block(off.picture, left, row, 0), 0.2f, 3.0f / 255.0f);
}

TEST(LightSceneRun, TwoPointLightsLightTheirHalvesOfThePlane)
{
    SceneOptions options;
    // The same scene runs in-process on its built folder in the player's lit scene test, which counts
    // its base and additive draws.
    options.objects = TwoPointLightPlane();
    options.pixelLightCount = 2;
    const Result lit = RunTwice(options);
    ASSERT_EQ("", lit.failure);
    // The plane's x from -2 to 2 spans the picture: the lights sit over pixels 16 and 48.
    const float redUnderRed = Block(lit.picture, 16, 32, 0), blueUnderRed = Block(lit.picture, 16, 32, 2);
    const float redUnderBlue = Block(lit.picture, 48, 32, 0), blueUnderBlue = Block(lit.picture, 48, 32, 2);
    EXPECT_GE(redUnderRed - std::max(Block(lit.picture, 16, 32, 1), blueUnderRed), 0.3f);
    EXPECT_GE(blueUnderBlue - std::max(Block(lit.picture, 48, 32, 1), redUnderBlue), 0.3f);
    // The top row lies beyond both ranges: the base pass's ambient alone.
    for (int x = 2; x < 62; ++x)
        for (int c = 0; c < 3; ++c)
            ASSERT_NEAR(lit.picture.At(x, 1)[c], 51, 2) << x;

    options.pixelLightCount = 0;
    const Result vertex = RunTwice(options);
    ASSERT_EQ("", vertex.failure);
    EXPECT_GT(Block(vertex.picture, 16, 32, 0), Block(vertex.picture, 48, 32, 0) + 0.1f);
    EXPECT_GT(Block(vertex.picture, 48, 32, 2), Block(vertex.picture, 16, 32, 2) + 0.1f);
}

TEST(LightSceneRun, SpotLightLightsInsideItsConeOnly)
{
    SceneOptions options;
    options.objects = MeshObject("plane 8", "Legacy Shaders/Diffuse", kPlaneTransform) + Camera() +
                      LightObject(70, "m_LocalPosition.z = -1\n",
                                  "m_Type = 0\nm_Range = 3\nm_SpotAngle = 60\nm_Intensity = 2\n");
    const Result result = RunTwice(options);
    ASSERT_EQ("", result.failure);
    // The cone meets the plane in a circle of radius 0.58: 9 pixels.
    EXPECT_GE(Block(result.picture, 32, 32, 0) - 0.2f, 0.3f);
    for (int x : {2, 16, 48, 61})
        EXPECT_NEAR(result.picture.At(x, 32)[0], 51, 2) << x;
    EXPECT_NEAR(result.picture.At(32, 14)[1], 51, 2);
}

TEST(LightSceneRun, LightLeavesOutLayersOfItsCullingMask)
{
    SceneOptions options;
    options.objects = MeshObject("plane 8", "Legacy Shaders/Diffuse", kPlaneTransform, 8) + Camera() +
                      LightObject(70, "m_LocalPosition.z = -1\n",
                                  "m_Type = 2\nm_Range = 4\nm_Intensity = 2\nm_CullingMask = 0xFFFFFEFF\n");
    const Result result = RunTwice(options);
    ASSERT_EQ("", result.failure);
    for (int x = 4; x < 60; x += 8)
        EXPECT_NEAR(result.picture.At(x, 32)[0], 51, 2) << x;
}

TEST(LightSceneRun, VertexLitPathLightsTheSphereFromTheLeft)
{
    SceneOptions options;
    options.objects = MeshObject("sphere 32 16", "Legacy Shaders/VertexLit", kSphereTransform) +
                      Camera("m_RenderingPath = 0\n") +
                      LightObject(70, kFromTheLeft, "m_Type = 1\nm_Intensity = 1\n");
    const Result result = RunTwice(options);
    ASSERT_EQ("", result.failure);
    EXPECT_GE(Block(result.picture, 20, 32, 0) - Block(result.picture, 43, 32, 0), 0.25f);
    EXPECT_EQ(std::string::npos, result.output.find("drawing with the forward loop")) << result.output;
}
// The camera's "OnPreRender" destroys the red light's game object on the third frame, after that
// frame's cull listed the light: the frame draws without it and the player goes on.
TEST(LightSceneRun, LightDestroyedFromPreRenderIsLeftOutOfThatFrame)
{
    const std::string plane = MeshObject("plane 8", "Legacy Shaders/Diffuse", kPlaneTransform);
    SceneOptions options;
    options.pixelLightCount = 2;
    options.keepEarlierFrame = true;
    options.objects = plane + Camera("", {SceneText::Behaviour(63, 45, "m_Target = &70\nm_OnCall = 3\n")}) +
                      TwoPointLights() + SceneText::Script(45, "PreRenderDestroyer");
    options.codeManagerLines = "m_Scripts[0] = &45\n";
    const Result destroyed = RunTwice(options);
    ASSERT_EQ("", destroyed.failure);
    EXPECT_NE(std::string::npos, destroyed.output.find("Camera destroys Light70 in OnPreRender 3"))
        << destroyed.output;
    EXPECT_NE(std::string::npos, destroyed.output.find("Camera target gone: yes")) << destroyed.output;
    // Frame 2 still had the red light.
    EXPECT_GE(Block(destroyed.earlier, 16, 32, 0) - Block(destroyed.earlier, 16, 32, 2), 0.3f);

    // The same scene with the blue light alone.
    SceneOptions blueOnly;
    blueOnly.pixelLightCount = 2;
    blueOnly.objects =
        plane + Camera() +
        LightObject(80, "m_LocalPosition.x = 1\nm_LocalPosition.z = -0.5\n",
                    "m_Type = 2\nm_Range = 1.5\nm_Intensity = 2\nm_Color.r = 0\nm_Color.g = 0\n");
    const Result expected = RunTwice(blueOnly);
    ASSERT_EQ("", expected.failure);
    EXPECT_EQ(expected.picture.rgb, destroyed.picture.rgb);
    EXPECT_NEAR(destroyed.picture.At(16, 32)[0], 51, 2);
}

// Faint directional lights straight onto the plane: past the main and the pixel light each adds
// through the spherical harmonics, the 200th as much as the 2nd.
TEST(LightSceneRun, EveryOneOfManyFaintDirectionalLightsAdds)
{
    auto centre = [](int lights)
    {
        SceneOptions options;
        options.objects = MeshObject("plane 8", "Legacy Shaders/Diffuse", kPlaneTransform) + Camera();
        for (int i = 0; i < lights; ++i)
            options.objects += LightObject(1000 + 3 * i, "", "m_Type = 1\nm_Intensity = 0.0025\n");
        const Result result = RunTwice(options);
        EXPECT_EQ("", result.failure);
        return result.failure.empty() ? Block(result.picture, 32, 32, 0) : 0.0f;
    };
    const float ambient = centre(0), at64 = centre(64), at200 = centre(200);
    EXPECT_NEAR(ambient, 0.2f, 3.0f / 255.0f);
    ASSERT_GT(at64 - ambient, 0.1f);
    // Linear in the count, to a few levels of rounding.
    EXPECT_NEAR((at200 - ambient) / (at64 - ambient), 200.0 / 64.0, 0.15) << at64 << " " << at200;
}

// A spot light's cookie shapes its circle on the plane on the forward, light pre-pass and deferred
// paths: the frame cookie (alpha 1 inside a 2-texel edge of 0, of 8) keeps the inner half of the
// circle lit and darkens its outer ring. The render settings' spot cookie, used by a spot without
// one, does the same.
TEST(LightSceneRun, SpotCookieShapesTheLitCircleOnEveryPath)
{
    const std::string frame = "generate = \"frame 8 8 ffffffff ffffff00 2\"\n";
    for (const int path : {1, 2, 3})
    {
        SCOPED_TRACE("rendering path " + std::to_string(path));
        auto scene = [&](const std::string& cookie)
        {
            return MeshObject("plane 8", "Legacy Shaders/Diffuse", kPlaneTransform) +
                   Camera("m_RenderingPath = " + std::to_string(path) + "\n") +
                   "\nobject Texture2D 95\nm_Name = \"Cookie\"\n" + frame +
                   LightObject(70, "m_LocalPosition.z = -1\n",
                               "m_Type = 0\nm_Range = 3\nm_SpotAngle = 60\nm_Intensity = 2\n" + cookie);
        };
        SceneOptions plain;
        plain.objects = scene("");
        const Result uncookied = RunTwice(plain);
        ASSERT_EQ("", uncookied.failure);
        SceneOptions cookied;
        cookied.objects = scene("m_Cookie = &95\n");
        const Result shaped = RunTwice(cookied);
        ASSERT_EQ("", shaped.failure);
        SceneOptions byDefault = plain;
        byDefault.editAssets = [&frame](const std::string& assets)
        {
            const std::string main = assets + "/Data/mainData.txt";
            return TestSceneRun::ReplaceInFile(main, "object RenderSettings 17\n",
                                               "object Texture2D 900\nm_Name = \"SpotCookie\"\n" + frame +
                                                   "\nobject RenderSettings 17\nm_SpotCookie = &900\n");
        };
        const Result defaulted = RunTwice(byDefault);
        ASSERT_EQ("", defaulted.failure);
        // The circle's radius is 9 pixels; the cookie's edge lies at half of it.
        for (const Result* r : {&uncookied, &shaped, &defaulted})
            EXPECT_GT(Block(r->picture, 32, 32, 0), 0.2f + 0.3f);
        for (const auto& [x, y] :
             {std::pair(39, 32), std::pair(24, 32), std::pair(32, 39), std::pair(32, 24)})
        {
            EXPECT_GT(Block(uncookied.picture, x, y, 0), 0.2f + 0.2f) << x << ", " << y;
            EXPECT_NEAR(Block(shaped.picture, x, y, 0), 0.2f, 4.0f / 255.0f) << x << ", " << y;
            EXPECT_NEAR(Block(defaulted.picture, x, y, 0), 0.2f, 4.0f / 255.0f) << x << ", " << y;
        }
    }
}

// A directional cookie tile of size 0 draws as the default size 10, and a 2D cookie on a point light
// is not used (one warning naming the light). The cookie's alpha is 1 inside a 2-texel edge of 0.
TEST(LightSceneRun, CookieOfSizeZeroAndCookieOfTheWrongKind)
{
    auto scene = [](const std::string& size, const std::string& pointCookie)
    {
        return MeshObject("plane 8", "Legacy Shaders/Diffuse", kPlaneTransform) + Camera() +
               "\nobject Texture2D 95\nm_Name = \"Cookie\"\ngenerate = \"frame 8 8 ffffffff ffffff00 2\"\n" +
               LightObject(70, "",
                           "m_Type = 1\nm_Intensity = 0.5\nm_Cookie = &95\nm_CookieSize = " + size + "\n") +
               LightObject(80, "m_LocalPosition.x = 1\nm_LocalPosition.z = -0.5\n",
                           "m_Type = 2\nm_Range = 1.5\nm_Intensity = 2\nm_Color.r = 0\nm_Color.g = 0\n" +
                               pointCookie);
    };
    SceneOptions bad;
    bad.pixelLightCount = 2;
    bad.objects = scene("0", "m_Cookie = &95\n");
    const Result loaded = RunTwice(bad);
    ASSERT_EQ("", loaded.failure);
    const std::string warning =
        "Light Light80: its cookie is a 2D texture, which a point light cannot use; the light has no cookie";
    const size_t first = loaded.output.find(warning);
    ASSERT_NE(std::string::npos, first) << loaded.output;
    EXPECT_EQ(std::string::npos, loaded.output.find(warning, first + 1)) << "warned more than once";

    SceneOptions repaired = bad;
    repaired.objects = scene("10", "");
    const Result expected = RunTwice(repaired);
    ASSERT_EQ("", expected.failure);
    EXPECT_EQ(expected.picture.rgb, loaded.picture.rgb);

    // The cookie is drawn: tiles of size 1 show its dark edges where the size-10 tile is lit.
    SceneOptions small = bad;
    small.objects = scene("1", "");
    const Result tiled = RunTwice(small);
    ASSERT_EQ("", tiled.failure);
    int darker = 0;
    for (int x = 0; x < 64; ++x)
        if (tiled.picture.At(x, 32)[0] + 40 < loaded.picture.At(x, 32)[0])
            ++darker;
    EXPECT_GE(darker, 8);
    // The directional light reaches the left half, where the point light does not.
    EXPECT_GT(loaded.picture.At(8, 32)[0], 51 + 40);
}

// The stored bytes of `from` become those of `to` in the built data: the one place they occur in all
// its files, in either byte order. The text data builder refuses non-finite numbers; the player must
// still cope with them in a file.
std::string ReplaceStoredFloat(const std::string& data, float from, float to)
{
    std::string pattern(4, '\0'), replacement(4, '\0');
    std::memcpy(pattern.data(), &from, 4);
    std::memcpy(replacement.data(), &to, 4);
    std::string swapped(pattern.rbegin(), pattern.rend()),
        swappedReplacement(replacement.rbegin(), replacement.rend());
    int found = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(data))
    {
        if (!entry.is_regular_file())
            continue;
        std::string bytes = TestSceneRun::ReadFile(entry.path().string());
        bool changed = false;
        for (const auto& [what, with] :
             {std::pair(pattern, replacement), std::pair(swapped, swappedReplacement)})
            for (size_t at = bytes.find(what); at != std::string::npos; at = bytes.find(what, at + 4))
            {
                bytes.replace(at, 4, with);
                changed = true;
                ++found;
            }
        if (changed)
            std::ofstream(entry.path(), std::ios::binary | std::ios::trunc) << bytes;
    }
    return found == 1 ? "" : "the stored value occurs " + std::to_string(found) + " times in the built data";
}

// A NaN intensity in the built data loads as the default intensity 1, with the warning naming the
// light, and draws as that light.
TEST(LightSceneRun, NaNIntensityInTheDataDrawsAsTheDefault)
{
    auto scene = [](const std::string& intensity)
    {
        return MeshObject("plane 8", "Legacy Shaders/Diffuse", kPlaneTransform) + Camera() +
               LightObject(80, "m_LocalPosition.z = -0.5\n",
                           "m_Type = 2\nm_Range = 2\nm_Intensity = " + intensity + "\n");
    };
    SceneOptions bad;
    bad.objects = scene("1234.5678");
    bad.editData = [](const std::string& data)
    { return ReplaceStoredFloat(data, 1234.5678f, std::numeric_limits<float>::quiet_NaN()); };
    const Result loaded = RunTwice(bad);
    ASSERT_EQ("", loaded.failure) << loaded.output;
    EXPECT_NE(std::string::npos, loaded.output.find("Light80: its intensity is not a finite number"))
        << loaded.output;

    SceneOptions repaired;
    repaired.objects = scene("1");
    const Result expected = RunTwice(repaired);
    ASSERT_EQ("", expected.failure);
    EXPECT_EQ(expected.picture.rgb, loaded.picture.rgb);
    // Lit in the middle, ambient in the corner.
    EXPECT_GT(Block(loaded.picture, 32, 32, 0), 0.2f + 0.3f);
    EXPECT_NEAR(loaded.picture.At(1, 1)[0], 51, 2);
}

// Bad light data loads: each light is repaired or left out with its message, and the picture is the
// one of the same scene with the repaired values written in.
TEST(LightSceneRun, BadLightDataLoadsAsItsRepairedValues)
{
    // The data builder's cube map: a spot light cannot sample it.
    const std::string plane =
        MeshObject("plane 8", "Legacy Shaders/Diffuse", kPlaneTransform) + Camera() +
        "\nobject Cubemap 96\nm_Name = \"CubeCookie\"\n"
        "generate = \"frame 8 8 ffffffff ffffff00 2\"\n"
        "\nobject Texture2D 97\nm_Name = \"OpaqueCookie\"\ngenerate = \"gradient 8 8\"\n";
    auto scene = [&](const std::string& type, const std::string& angle, const std::string& range,
                     const std::string& spotCookie)
    {
        return plane +
               LightObject(70, "m_LocalPosition.x = 1\n", "m_Type = " + type + "\nm_Intensity = 2\n") +
               LightObject(80, "m_LocalPosition.z = -1\n",
                           "m_Type = 0\nm_Range = 3\nm_Intensity = 2\nm_SpotAngle = " + angle +
                               "\nm_Cookie = &97\n") +
               LightObject(110, "m_LocalPosition.x = 1\nm_LocalPosition.y = 1\nm_LocalPosition.z = -1\n",
                           "m_Type = 0\nm_Range = 3\nm_Intensity = 2\nm_SpotAngle = 60\n" + spotCookie) +
               LightObject(90, kFromTheLeft, "m_Type = 1\nm_CookieSize = 0\nm_Intensity = 0.5\n") +
               LightObject(100, "m_LocalPosition.x = -1\nm_LocalPosition.z = -0.5\n",
                           "m_Type = 2\nm_Intensity = 2\nm_Range = " + range + "\n");
    };
    // The render settings' spot cookie is a frame, so that the spot left without its cube cookie
    // shows it: had the cube stayed, the picture would differ from the repaired one (the other spot's
    // cookie is opaque, and nothing else binds the frame). Every light is drawn per pixel (a per-vertex
    // spot has no cookie).
    auto frameSpotCookie = [](const std::string& assets)
    {
        return TestSceneRun::ReplaceInFile(assets + "/Data/mainData.txt", "object RenderSettings 17\n",
                                           "object Texture2D 900\nm_Name = \"SpotCookie\"\n"
                                           "generate = \"frame 8 8 ffffffff ffffff00 2\"\n"
                                           "\nobject RenderSettings 17\nm_SpotCookie = &900\n");
    };
    SceneOptions bad;
    bad.pixelLightCount = 4;
    bad.editAssets = frameSpotCookie;
    bad.objects = scene("7", "200", "-3", "m_Cookie = &96\n");
    const Result loaded = RunTwice(bad);
    ASSERT_EQ("", loaded.failure);
    EXPECT_NE(std::string::npos, loaded.output.find("Unsupported light type")) << loaded.output;
    EXPECT_NE(std::string::npos, loaded.output.find("its range -3 is negative and is set to 0"))
        << loaded.output;
    const std::string cubeWarning = "Light Light110: its cookie is a cube texture, which a spot light cannot "
                                    "use; the light has no cookie";
    const size_t first = loaded.output.find(cubeWarning);
    ASSERT_NE(std::string::npos, first) << loaded.output;
    EXPECT_EQ(std::string::npos, loaded.output.find(cubeWarning, first + 1)) << "warned more than once";

    SceneOptions repaired;
    repaired.pixelLightCount = 4;
    repaired.editAssets = frameSpotCookie;
    // The unsupported light draws nothing, as a disabled one.
    repaired.objects = scene("1\nm_Enabled = 0", "179", "0", "");
    const Result expected = RunTwice(repaired);
    ASSERT_EQ("", expected.failure);
    EXPECT_EQ(expected.picture.rgb, loaded.picture.rgb);
    // The spot lit its cone: the picture is not the ambient one; the second spot shows the frame's dark
    // ring around its lit middle.
    EXPECT_GT(Block(loaded.picture, 32, 32, 0), 0.5f);
    EXPECT_GT(Block(loaded.picture, 48, 16, 0), Block(loaded.picture, 55, 16, 0) + 0.2f);
}
} // namespace
} // namespace LightSceneRunTesting
