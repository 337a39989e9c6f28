// Real-time shadows through the test player: data-builder scenes of a box above a lit ground plane,
// drawn on llvmpipe and captured. The shadow's footprint is computed from the scene's geometry (a ray
// per pixel, then a ray towards the light), and the pictures are compared with the same scene with
// shadows off in the quality level.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Runtime/Camera/CommandBuffers/RenderingCommandBuffer.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Lighting/Light.h"
#include "Runtime/Lighting/QualitySettings.h"
#include "Runtime/Lighting/Tests/LightTestScenes.h"
#include "Runtime/Objects/PlayerLoop/PlayerLoop.h"
#include "Runtime/Objects/Screen/ScreenManager.h"
#include "Runtime/Objects/Time/TimeManager.h"
#include "Runtime/Player/Tests/PlayerEngineFixture.h"
#include "Tests/Support/Picture.h"
#include "Tests/Support/RecordingGfxDevice.h"
#include "Tests/Support/TempFolder.h"
#include "Tests/Support/TestSceneRun.h"

namespace
{
constexpr int kSize = 128;

struct Vec
{
    double x, y, z;
};
Vec operator+(Vec a, Vec b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
Vec operator*(Vec a, double s)
{
    return {a.x * s, a.y * s, a.z * s};
}

// A mesh object on game object id (ids id to id + 6).
std::string MeshAt(int id, const std::string& name, const std::string& generate, const std::string& transform,
                   const std::string& rendererLines = "",
                   const std::string& shader = "Legacy Shaders/Diffuse")
{
    const std::string go = std::to_string(id);
    auto ref = [id](int offset) { return "&" + std::to_string(id + offset); };
    return "\nobject GameObject " + go + "\nm_Name = \"" + name +
           "\"\nm_IsActive = true\nm_Component[0].first = 4\nm_Component[0].second = " + ref(1) +
           "\nm_Component[1].first = 33\nm_Component[1].second = " + ref(2) +
           "\nm_Component[2].first = 23\nm_Component[2].second = " + ref(3) + "\n\nobject Transform " +
           std::to_string(id + 1) + "\nm_GameObject = &" + go + "\n" + transform + "\nobject MeshFilter " +
           std::to_string(id + 2) + "\nm_GameObject = &" + go + "\nm_Mesh = " + ref(5) +
           "\n\nobject MeshRenderer " + std::to_string(id + 3) + "\nm_GameObject = &" + go +
           "\nm_Materials[0] = " + ref(6) + "\n" + rendererLines + "\nobject Mesh " + std::to_string(id + 5) +
           "\nm_Name = \"" + name + "\"\ngenerate = \"" + generate + "\"\n\nobject Material " +
           std::to_string(id + 6) + "\nm_Name = \"" + name + "\"\nshader = \"" + shader +
           "\"\nproperty _Color = (1, 1, 1, 1)\n";
}

std::string Position(double x, double y, double z)
{
    return "m_LocalPosition.x = " + std::to_string(x) + "\nm_LocalPosition.y = " + std::to_string(y) +
           "\nm_LocalPosition.z = " + std::to_string(z) + "\n";
}

// What a scene is made of, for the picture and for the expected footprint.
struct ShadowScene
{
    Vec boxCenter{-0.5, 0.0, -0.5};
    double boxHalf = 0.25;
    // 1 directional (travelling along lightDirection), 0 spot (at lightPosition, along +z), 2 point.
    int lightType = 1;
    Vec lightDirection{0.70710678, 0.0, 0.70710678};
    Vec lightPosition{-0.9, 0.0, -1.4};
    int lightShadows = 1;
    // Further boxes (centre, half size); their shadows are classes 3, 4, ...
    std::vector<std::pair<Vec, double>> moreBoxes;
    // A ramp rising away from the camera (the plane turned 60 degrees about x around (0, -1, 10),
    // 8 x 40) instead of the wall at z = 0.
    bool floor = false;
    // A transparent quad in view, drawn by the camera's second (transparent) loop.
    bool transparentQuad = false;
    std::vector<std::string> playerOptions;
    // 1 forward, 2 light pre-pass, 3 deferred shading (the test player draws it).
    int renderingPath = 1;
    std::string boxRenderer;
    std::string groundRenderer;
    // A test script class on the camera, given the light's game object as m_Light.
    std::string cameraScript;
    // Files of the assets folder (relative paths) left out of the build.
    std::vector<std::string> removedAssets;
    std::string quality =
        "m_QualitySettings[0].shadows = 2\nm_QualitySettings[0].shadowResolution = 3\n"
        "m_QualitySettings[0].shadowProjection = 0\nm_QualitySettings[0].shadowDistance = 20\n";
};

std::string SceneText(const ShadowScene& s)
{
    std::string transform, fields;
    const std::string shadows = "m_HasShadows = " + std::to_string(s.lightShadows) + "\n";
    if (s.lightType == 1)
    {
        // The rotation from +z to lightDirection.
        const Vec d = s.lightDirection;
        const double n = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        const Vec u{d.x / n, d.y / n, d.z / n};
        double q[4] = {-u.y, u.x, 0.0, 1.0 + u.z};
        const double qn = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
        transform = "m_LocalRotation.x = " + std::to_string(q[0] / qn) +
                    "\nm_LocalRotation.y = " + std::to_string(q[1] / qn) +
                    "\nm_LocalRotation.z = " + std::to_string(q[2] / qn) +
                    "\nm_LocalRotation.w = " + std::to_string(q[3] / qn) + "\n";
        fields = "m_Type = 1\nm_Intensity = 1\n" + shadows;
    }
    else
    {
        transform = Position(s.lightPosition.x, s.lightPosition.y, s.lightPosition.z);
        fields = "m_Type = " + std::to_string(s.lightType) +
                 "\nm_Range = 6\nm_SpotAngle = 120\nm_Intensity = 6\n" + shadows;
    }
    const std::string scale = "m_LocalScale.x = " + std::to_string(2 * s.boxHalf) +
                              "\nm_LocalScale.y = " + std::to_string(2 * s.boxHalf) +
                              "\nm_LocalScale.z = " + std::to_string(2 * s.boxHalf) + "\n";
    const std::string ground =
        s.floor ? "m_LocalPosition.y = -1\nm_LocalPosition.z = 10\nm_LocalRotation.x = 0.5\n"
                  "m_LocalRotation.w = 0.8660254\nm_LocalScale.x = 8\nm_LocalScale.y = 40\n"
                : LightTestScenes::kPlaneTransform;
    std::string text = MeshAt(100, "Ground", "plane 8", ground, s.groundRenderer) +
                       MeshAt(110, "Box", "box",
                              Position(s.boxCenter.x, s.boxCenter.y, s.boxCenter.z) + scale, s.boxRenderer);
    for (size_t i = 0; i < s.moreBoxes.size(); ++i)
    {
        const auto& [c, half] = s.moreBoxes[i];
        const std::string size = std::to_string(2 * half);
        text += MeshAt(120 + 10 * (int)i, "Box" + std::to_string(i + 2), "box",
                       Position(c.x, c.y, c.z) + "m_LocalScale.x = " + size + "\nm_LocalScale.y = " + size +
                           "\nm_LocalScale.z = " + size + "\n");
    }
    if (s.transparentQuad)
        text += MeshAt(140, "Glass", "plane 1",
                       Position(1.0, 1.0, -1.0) + "m_LocalScale.x = 0.5\nm_LocalScale.y = 0.5\n", "",
                       "Sprites/Default");
    const std::string camera =
        s.renderingPath != 1 ? "m_RenderingPath = " + std::to_string(s.renderingPath) + "\n" : "";
    if (!s.cameraScript.empty())
        text += LightTestScenes::Camera(camera, {SceneText::Behaviour(63, 45, "m_Light = &70\n")}) +
                SceneText::Script(45, s.cameraScript);
    else
        text += LightTestScenes::Camera(camera);
    return text + LightTestScenes::LightObject(70, transform, fields);
}

bool HitsOneBox(Vec center, double half, Vec origin, Vec direction, double& tHit)
{
    double t0 = -1e30, t1 = 1e30;
    const double o[3] = {origin.x, origin.y, origin.z}, d[3] = {direction.x, direction.y, direction.z};
    const double c[3] = {center.x, center.y, center.z};
    for (int k = 0; k < 3; ++k)
    {
        if (std::fabs(d[k]) < 1e-12)
        {
            if (std::fabs(o[k] - c[k]) > half)
                return false;
            continue;
        }
        double a = (c[k] - half - o[k]) / d[k], b = (c[k] + half - o[k]) / d[k];
        if (a > b)
            std::swap(a, b);
        t0 = std::max(t0, a);
        t1 = std::min(t1, b);
    }
    tHit = t0;
    return t0 <= t1 && t1 > 0.0;
}

// The box the ray meets (0 the first, 1... the further ones), or -1.
int HitsBox(const ShadowScene& s, Vec origin, Vec direction, double& tHit)
{
    if (HitsOneBox(s.boxCenter, s.boxHalf, origin, direction, tHit))
        return 0;
    for (size_t i = 0; i < s.moreBoxes.size(); ++i)
        if (HitsOneBox(s.moreBoxes[i].first, s.moreBoxes[i].second, origin, direction, tHit))
            return 1 + (int)i;
    return -1;
}

// 0 background or box, 1 lit ground, 2 ground in the box's shadow; pixel centres, y down.
std::vector<int> Classify(const ShadowScene& s)
{
    std::vector<int> classes(kSize * kSize, 0);
    const Vec camera{0.0, 0.0, -2.0};
    for (int py = 0; py < kSize; ++py)
        for (int px = 0; px < kSize; ++px)
        {
            // A 90-degree square view along +z.
            const Vec ray{(px + 0.5) / (kSize / 2.0) - 1.0, 1.0 - (py + 0.5) / (kSize / 2.0), 1.0};
            double t = 0.0;
            if (HitsBox(s, camera, ray, t) >= 0)
                continue;
            Vec ground;
            if (s.floor)
            {
                const Vec center{0.0, -1.0, 10.0}, normal{0.0, 0.8660254, -0.5}, along{0.0, 0.5, 0.8660254};
                const auto dot = [](Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
                const double facing = dot(ray, normal);
                if (facing >= 0.0)
                    continue;
                ground = camera + ray * (dot(center + camera * -1.0, normal) / facing);
                const Vec offset = ground + center * -1.0;
                if (std::fabs(offset.x) > 4.0 || std::fabs(dot(offset, along)) > 20.0)
                    continue;
            }
            else
            {
                ground = camera + ray * 2.0;
                if (std::fabs(ground.x) > 2.0 || std::fabs(ground.y) > 2.0)
                    continue;
            }
            // Towards the light: for a local light the box must lie before it.
            const Vec toLight = s.lightType == 1 ? s.lightDirection * -1.0 : s.lightPosition + ground * -1.0;
            const int box = HitsBox(s, ground, toLight, t);
            const bool hidden = box >= 0 && (s.lightType == 1 || t < 1.0);
            classes[py * kSize + px] = hidden ? 2 + box : 1;
        }
    return classes;
}

// Pixels whose whole neighbourhood of the radius has the class.
std::vector<std::pair<int, int>> Inside(const std::vector<int>& classes, int wanted, int radius)
{
    std::vector<std::pair<int, int>> out;
    for (int y = radius; y < kSize - radius; ++y)
        for (int x = radius; x < kSize - radius; ++x)
        {
            bool all = true;
            for (int dy = -radius; dy <= radius && all; ++dy)
                for (int dx = -radius; dx <= radius && all; ++dx)
                    all = classes[(y + dy) * kSize + x + dx] == wanted;
            if (all)
                out.emplace_back(x, y);
        }
    return out;
}

int Red(const Picture& p, int x, int y)
{
    return p.At(x, y)[0];
}

class PlayerShadowTest : public ::testing::Test
{
protected:
    // The scene built and played; the last capture. With runs 2 the second run must match the first.
    void Play(const ShadowScene& scene, Picture& picture, int runs = 1,
              std::vector<std::string>* scriptLines = nullptr)
    {
        TempFolder temp;
        TestSceneRun::Scene built;
        built.objects = SceneText(scene);
        if (!scene.cameraScript.empty())
            built.codeManagerLines = "m_Scripts[0] = &45\n";
        const std::string quality = scene.quality;
        const std::vector<std::string> removed = scene.removedAssets;
        built.editAssets = [quality, removed](const std::string& assets)
        {
            const std::string main = assets + "/Data/mainData.txt";
            for (const std::string& file : removed)
                if (!std::filesystem::remove(assets + "/" + file))
                    return false;
            return LightTestScenes::EditAssets(assets, 2) &&
                   TestSceneRun::ReplaceInFile(main, "m_QualitySettings[0].shadows = 0\n", quality) &&
                   TestSceneRun::ReplaceInFile(
                       main, "object BuildSettings 3\n",
                       "object BuildSettings 3\nhasShadows = true\nhasSoftShadows = true\n");
        };
        std::string failure;
        ASSERT_TRUE(TestSceneRun::Build(temp.Path(), built, failure)) << failure;
        const std::string size = std::to_string(kSize) + "x" + std::to_string(kSize);
        for (int run = 0; run < runs; ++run)
        {
            const std::string captures = temp.Join("captures" + std::to_string(run));
            std::vector<std::string> options = {"-frames", "3", "-window", size, "-capture", captures};
            options.insert(options.end(), scene.playerOptions.begin(), scene.playerOptions.end());
            const TestSceneRun::Run result = TestSceneRun::Play(temp.Path(), options);
            ASSERT_EQ(result.status, 0) << TestSceneRun::Output(result);
            if (scriptLines != nullptr)
                *scriptLines = result.scriptLines;
            Picture current;
            ASSERT_TRUE(ReadPNG(TestSceneRun::CapturePath(captures, 3), current));
            ASSERT_EQ(current.width, kSize);
            if (run == 0)
                picture = current;
            else
                EXPECT_EQ(current.rgb, picture.rgb) << "run " << run << " differs from the first";
        }
    }

    // The same scene with a light that casts no shadows.
    static ShadowScene Unshadowed(ShadowScene scene)
    {
        scene.lightShadows = 0;
        return scene;
    }

    static void ExpectSamePicture(const Picture& a, const Picture& b)
    {
        ASSERT_EQ(a.rgb.size(), b.rgb.size());
        int differing = 0;
        for (size_t i = 0; i < a.rgb.size(); ++i)
            if (std::abs((int)a.rgb[i] - (int)b.rgb[i]) > 2)
                ++differing;
        EXPECT_EQ(differing, 0) << "the picture is not the unshadowed one";
    }

    // Ground pixels within 6 px of the footprint's edge whose value lies between the shadow's and the lit
    // ground's, more than 10/255 from both.
    static int IntermediatePixels(const ShadowScene& scene, const Picture& shadowed, const Picture& plain)
    {
        const std::vector<int> classes = Classify(scene);
        const auto inside = Inside(classes, 2, 2);
        if (inside.empty())
            return -1;
        const int shadowLevel = Red(shadowed, inside[0].first, inside[0].second);
        std::vector<uint8_t> core(kSize * kSize, 0);
        for (const auto& [x, y] : inside)
            core[y * kSize + x] = 1;
        for (const auto& [x, y] : Inside(classes, 1, 3))
            core[y * kSize + x] = 1;
        int count = 0;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
            {
                if (classes[y * kSize + x] == 0 || core[y * kSize + x] != 0)
                    continue;
                bool nearEdge = false;
                for (int dy = -6; dy <= 6 && !nearEdge; ++dy)
                    for (int dx = -6; dx <= 6 && !nearEdge; ++dx)
                    {
                        const int sx = x + dx, sy = y + dy;
                        nearEdge =
                            sx >= 0 && sy >= 0 && sx < kSize && sy < kSize && classes[sy * kSize + sx] == 2;
                    }
                if (!nearEdge)
                    continue;
                const int value = Red(shadowed, x, y), lit = Red(plain, x, y);
                if (value > shadowLevel + 10 && value < lit - 10)
                    ++count;
            }
        return count;
    }

    // The scene played with its shadows (runs as in Play) and without, and its footprint checked.
    void ExpectShadowFootprintAgainstPlain(const ShadowScene& scene, int runs = 1)
    {
        Picture shadowed, plain;
        Play(scene, shadowed, runs);
        if (HasFatalFailure())
            return;
        Play(Unshadowed(scene), plain);
        if (HasFatalFailure())
            return;
        ExpectShadowFootprint(scene, shadowed, plain);
    }

    // The footprint 2 px inside is darker by 40/255 or more, 3 px outside within 2/255.
    void ExpectShadowFootprint(const ShadowScene& scene, const Picture& shadowed, const Picture& plain)
    {
        const std::vector<int> classes = Classify(scene);
        const auto inside = Inside(classes, 2, 2);
        const auto outside = Inside(classes, 1, 3);
        ASSERT_GT(inside.size(), 40u);
        ASSERT_GT(outside.size(), 200u);
        int darkEnough = 0;
        for (const auto& [x, y] : inside)
            if (Red(plain, x, y) - Red(shadowed, x, y) >= 40)
                ++darkEnough;
        EXPECT_EQ(darkEnough, (int)inside.size()) << "footprint pixels not darkened enough";
        int unchanged = 0;
        for (const auto& [x, y] : outside)
            if (std::abs(Red(plain, x, y) - Red(shadowed, x, y)) <= 2)
                ++unchanged;
        EXPECT_EQ(unchanged, (int)outside.size()) << "pixels outside the footprint changed";
    }
};
} // namespace

TEST_F(PlayerShadowTest, TheMainDirectionalLightShadowsTheGroundUnderTheBoxAndTwoRunsMatch)
{
    const ShadowScene scene;
    ExpectShadowFootprintAgainstPlain(scene, 2);
}

TEST_F(PlayerShadowTest, SpotAndPointLightsShadowTheGroundInTheAdditionalPasses)
{
    for (const int type : {0, 2})
    {
        SCOPED_TRACE(type == 0 ? "spot light" : "point light");
        ShadowScene scene;
        scene.lightType = type;
        ExpectShadowFootprintAgainstPlain(scene, 2);
    }
}

// The same scenes on the light pre-pass and deferred paths: the lights' shapes sample the maps (a
// directional light through its screen-space mask) as the forward passes do.
class PlayerDeferredShadowTest : public PlayerShadowTest, public ::testing::WithParamInterface<int>
{
};

TEST_P(PlayerDeferredShadowTest, DirectionalSpotAndPointLightsShadowTheGround)
{
    for (const int type : {1, 0, 2})
    {
        SCOPED_TRACE("light type " + std::to_string(type));
        ShadowScene scene;
        scene.renderingPath = GetParam();
        scene.lightType = type;
        ExpectShadowFootprintAgainstPlain(scene, type == 1 ? 2 : 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, PlayerDeferredShadowTest, ::testing::Values(2, 3),
                         [](const ::testing::TestParamInfo<int>& info)
                         { return info.param == 2 ? std::string("LightPrePass") : std::string("Deferred"); });

TEST_P(PlayerDeferredShadowTest, TheSpotCookieIsDrawnWithMipBiasMinusEightAndGetsItsBiasBack)
{
    // The light's buffers around its shadow map run while the light is drawn; the camera's around
    // the lights before and after.
    ShadowScene scene;
    scene.renderingPath = GetParam();
    scene.lightType = 0;
    scene.cameraScript = "CookieBiasLog";
    Picture picture;
    std::vector<std::string> lines;
    Play(scene, picture, 1, &lines);
    std::vector<std::string> expected;
    for (int frame = 0; frame < 3; ++frame)
        expected.insert(expected.end(),
                        {"camera 6 bias 0", "light 0 bias -8", "light 1 bias -8", "camera 7 bias 0"});
    EXPECT_EQ(expected, lines);
}

// Without its light shader the deferred path draws every object forward, with the lights it would
// have drawn them with (their light lists are built then): the forward path's picture.
TEST_F(PlayerShadowTest, DeferredWithoutItsLightShaderDrawsTheForwardPicture)
{
    // A point light: the main directional light would light the objects without a list.
    ShadowScene scene;
    scene.lightType = 2;
    scene.lightShadows = 0;
    Picture forward, fallback;
    Play(scene, forward);
    scene.renderingPath = 3;
    scene.removedAssets = {"Shaders/Internal-DeferredShading.shader"};
    Play(scene, fallback);
    ASSERT_EQ(forward.rgb.size(), fallback.rgb.size());
    int differ = 0;
    for (size_t i = 0; i < forward.rgb.size(); ++i)
        differ += std::abs(forward.rgb[i] - fallback.rgb[i]) > 2 ? 1 : 0;
    EXPECT_EQ(0, differ);
    // The lit ground is brighter than the ambient.
    int lit = 0;
    for (int x = 0; x < kSize; ++x)
        lit += Red(fallback, x, kSize / 2) > 51 + 40 ? 1 : 0;
    EXPECT_GT(lit, kSize / 4);
}

// The opaque ground and box are lit by the path itself and get no light list; the transparent quad,
// which the forward loop draws, gets its light.
TEST_P(PlayerDeferredShadowTest, OnlyWhatTheForwardLoopDrawsGetsALightList)
{
    ShadowScene scene;
    scene.renderingPath = GetParam();
    scene.transparentQuad = true;
    scene.cameraScript = "LightListLog";
    Picture picture;
    std::vector<std::string> lines;
    Play(scene, picture, 1, &lines);
    std::vector<std::string> sorted = lines;
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::string> expected;
    for (const char* line : {"lights Box 0", "lights Glass 1", "lights Ground 0"})
        expected.insert(expected.end(), 3, line);
    EXPECT_EQ(expected, sorted);
}

TEST_F(PlayerShadowTest, WhatTurnsShadowsOffGivesTheUnshadowedPicture)
{
    const ShadowScene scene;
    Picture plain;
    Play(Unshadowed(scene), plain);
    if (HasFatalFailure())
        return;
    struct Case
    {
        const char* name;
        ShadowScene scene;
    };
    std::vector<Case> cases(4, Case{"", scene});
    cases[0].name = "ground receives no shadows";
    cases[0].scene.groundRenderer = "m_ReceiveShadows = false\n";
    cases[1].name = "box casts no shadows";
    cases[1].scene.boxRenderer = "m_CastShadows = 0\n";
    cases[2].name = "quality level without shadows";
    cases[2].scene.quality = "m_QualitySettings[0].shadows = 0\n";
    cases[3].name = "ground beyond the shadow distance";
    cases[3].scene.quality =
        "m_QualitySettings[0].shadows = 2\nm_QualitySettings[0].shadowResolution = 3\n"
        "m_QualitySettings[0].shadowProjection = 0\nm_QualitySettings[0].shadowDistance = 1.5\n";
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Picture picture;
        Play(c.scene, picture);
        if (HasFatalFailure())
            return;
        ExpectSamePicture(picture, plain);
    }
}

TEST_F(PlayerShadowTest, ABoxOutsideTheViewStillShadowsIntoIt)
{
    ShadowScene scene;
    scene.boxCenter = Vec{-1.9, 0.0, -0.9};
    ExpectShadowFootprintAgainstPlain(scene);
}

TEST_F(PlayerShadowTest, SoftShadowsGiveAWideEdgeWhereHardOnesGiveNone)
{
    // A coarse map (64 texels), so that the filtered edge spans whole pixels.
    ShadowScene hard;
    hard.quality = "m_QualitySettings[0].shadows = 2\nm_QualitySettings[0].shadowResolution = 0\n"
                   "m_QualitySettings[0].shadowProjection = 0\nm_QualitySettings[0].shadowDistance = 20\n";
    ShadowScene soft = hard;
    soft.lightShadows = 2;
    Picture plain, hardPicture, softPicture;
    Play(Unshadowed(hard), plain);
    Play(hard, hardPicture);
    Play(soft, softPicture);
    if (HasFatalFailure())
        return;
    EXPECT_EQ(IntermediatePixels(hard, hardPicture, plain), 0);
    // A soft map is filtered, so one compared tap alone already gives an edge of about one texel
    // (112 pixels here); the four offset taps widen it to about two (218).
    EXPECT_GT(IntermediatePixels(soft, softPicture, plain), 160);
}

TEST_F(PlayerShadowTest, ForcedCascadesShadowANearAndAFarBoxThroughTheScreenSpaceMask)
{
    struct Case
    {
        int cascades;
        int projection;
    };
    for (const Case c : {Case{2, 0}, Case{2, 1}, Case{4, 0}, Case{4, 1}})
    {
        SCOPED_TRACE(std::to_string(c.cascades) + " cascades, " + (c.projection == 0 ? "close" : "stable") +
                     " fit");
        ShadowScene scene;
        scene.floor = true;
        // Boxes floating above the ramp, lit from almost straight above it.
        scene.lightDirection = Vec{1.0, -0.8660254, 0.5};
        scene.boxCenter = Vec{-1.5, -2.7, 4.05};
        scene.boxHalf = 0.5;
        scene.moreBoxes = {{Vec{-2.5, 4.5, 13.7}, 1.5}};
        scene.playerOptions = {"-force-shadow-cascades"};
        scene.quality = "m_QualitySettings[0].shadows = 2\nm_QualitySettings[0].shadowResolution = 3\n"
                        "m_QualitySettings[0].shadowProjection = " +
                        std::to_string(c.projection) +
                        "\nm_QualitySettings[0].shadowDistance = 30\nm_QualitySettings[0].shadowCascades = " +
                        std::to_string(c.cascades) + "\n";
        Picture shadowed, plain;
        Play(scene, shadowed, 2);
        if (HasFatalFailure())
            return;
        Play(Unshadowed(scene), plain);
        if (HasFatalFailure())
            return;
        // Each box's footprint, 2 px inside, is darker; the lit floor 3 px away stays.
        const std::vector<int> classes = Classify(scene);
        for (int box = 2; box <= 3; ++box)
        {
            SCOPED_TRACE(box == 2 ? "near box" : "far box");
            const auto inside = Inside(classes, box, 2);
            ASSERT_GT(inside.size(), 8u);
            int dark = 0;
            for (const auto& [x, y] : inside)
                dark += Red(plain, x, y) - Red(shadowed, x, y) >= 40 ? 1 : 0;
            EXPECT_GE(dark, (int)inside.size() * 9 / 10);
        }
        const auto outside = Inside(classes, 1, 3);
        int unchanged = 0;
        for (const auto& [x, y] : outside)
            unchanged += std::abs(Red(plain, x, y) - Red(shadowed, x, y)) <= 2 ? 1 : 0;
        EXPECT_GE(unchanged, (int)outside.size() * 98 / 100);
    }
}

namespace
{
double gShadowSeconds = 0.0;
double ReadShadowSeconds()
{
    return gShadowSeconds;
}

int gLightEventCalls[2] = {0, 0};
void CountLightEvent(int32_t event)
{
    if (event >= 0 && event < 2)
        ++gLightEventCalls[event];
}

// The same built folders in-process on the recording device: the shadow-caster counter of a frame,
// and how often the light's command buffers around its map ran in it.
class PlayerShadowCountTest : public PlayerTests::PlayerEngineFixture
{
protected:
    struct Frame
    {
        int casters = -1;
        int beforeMap = 0;
        int afterMap = 0;
    };

    // The third frame's counts; casters -1 when the engine did not start.
    Frame LastFrame(const ShadowScene& scene)
    {
        TempFolder temp;
        TestSceneRun::Scene built;
        built.objects = SceneText(scene);
        const std::string quality = scene.quality;
        built.editAssets = [quality](const std::string& assets)
        {
            const std::string main = assets + "/Data/mainData.txt";
            return LightTestScenes::EditAssets(assets, 2) &&
                   TestSceneRun::ReplaceInFile(main, "m_QualitySettings[0].shadows = 0\n", quality) &&
                   TestSceneRun::ReplaceInFile(
                       main, "object BuildSettings 3\n",
                       "object BuildSettings 3\nhasShadows = true\nhasSoftShadows = true\n");
        };
        std::string failure;
        EXPECT_TRUE(TestSceneRun::Build(temp.Path(), built, failure)) << failure;
        Frame counts;
        gShadowSeconds = 100.0;
        SetTimeManagerClockSource(&ReadShadowSeconds);
        QualitySettings::UserDefaultQuery() = nullptr;
        SetHostScreenSize(kSize, kSize);
        EXPECT_TRUE(StartEngine(temp.Join("Data")));
        RecordingGfxDevice device;
        device.SetFrameStatsResetTiming(0);
        SetGfxDevice(&device);
        if (m_EngineStarted && PlayerInitEngineGraphics())
        {
            // What the device needs for shadows, as the OpenGL ES device reports it.
            GraphicsCaps& caps = GetGraphicsCaps();
            caps.hasRenderTextures = caps.hasRenderToCubemap = caps.hasShadowMaps = caps.hasNativeShadowMaps =
                true;
            caps.npotSupport = 2;
            caps.renderTextureFormatSupported[1] = caps.renderTextureFormatSupported[3] = true;
            caps.renderTextureFormatSupported[14] = true;
            LoadFirstScene();
            // Buffers on the light's events 0 and 1 (before and after its shadow map).
            dynamic_array<Object*> lights(kMemTempAlloc);
            FindObjectsOfType(Light::kClassID, lights, false);
            EXPECT_EQ(lights.size(), 1u);
            for (int32_t event = 0; event < 2 && lights.size() == 1; ++event)
            {
                RenderingCommandBuffer* buffer = RenderingCommandBuffer::Create("count");
                CommandBufferRecorder(*buffer).IssuePluginEvent(&CountLightEvent, event);
                static_cast<Light*>(lights[0])->GetCommandBuffers().Add(event, buffer);
                buffer->Release();
            }
            for (int frame = 0; frame < 3; ++frame)
            {
                gLightEventCalls[0] = gLightEventCalls[1] = 0;
                gShadowSeconds += 1.0 / 60.0;
                PlayerLoop();
            }
            counts.casters = device.GetFrameStats().GetShadowCasters();
            counts.beforeMap = gLightEventCalls[0];
            counts.afterMap = gLightEventCalls[1];
        }
        else
            ADD_FAILURE() << "the engine did not start";
        if (m_EngineStarted)
            ShutDown();
        SetGfxDevice(nullptr);
        SetTimeManagerClockSource(nullptr);
        SetHostScreenSize(1280, 720);
        return counts;
    }
};
} // namespace

TEST_F(PlayerShadowCountTest, WithATransparentObjectInViewTheMapIsRenderedOncePerCameraRender)
{
    ShadowScene scene;
    const Frame opaqueOnly = LastFrame(scene);
    scene.transparentQuad = true;
    const Frame withTransparent = LastFrame(scene);
    // The ground and the box, one pass each, into one map: the transparent loop reuses it.
    EXPECT_EQ(opaqueOnly.casters, 2);
    EXPECT_EQ(withTransparent.casters, 2);
    EXPECT_EQ(withTransparent.beforeMap, 1);
    EXPECT_EQ(withTransparent.afterMap, 1);
}

TEST_F(PlayerShadowCountTest, ALightsBuffersAroundItsMapRunOncePerMap)
{
    // A point light draws six faces: the buffers before the map run with the first, the ones after
    // it once.
    for (const int type : {1, 0, 2})
    {
        SCOPED_TRACE("light type " + std::to_string(type));
        ShadowScene scene;
        scene.lightType = type;
        const Frame frame = LastFrame(scene);
        EXPECT_GT(frame.casters, 0);
        EXPECT_EQ(frame.beforeMap, 1);
        EXPECT_EQ(frame.afterMap, 1);
    }
}
