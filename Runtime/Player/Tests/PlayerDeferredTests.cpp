// The light pre-pass (rendering path 2, the shipping player) and deferred shading (path 3, the test
// player, which turns deferred shading on) against the forward picture of the same data-builder
// scene: boxes on a plane lit by the ambient light, a directional light and two point lights, drawn
// on llvmpipe and captured.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "Runtime/Lighting/Tests/LightTestScenes.h"
#include "Tests/Support/BuildPaths.h"
#include "Tests/Support/Picture.h"
#include "Tests/Support/TempFolder.h"
#include "Tests/Support/TestSceneRun.h"

namespace PlayerDeferredTesting
{
constexpr int kSize = 128;

std::string Box(int id, const std::string& name, double x, double y, double z, double size, int layer = 0,
                const std::string& shader = "Legacy Shaders/Diffuse")
{
    const std::string go = std::to_string(id);
    auto ref = [id](int offset) { return "&" + std::to_string(id + offset); };
    const std::string s = std::to_string(size);
    return "\nobject GameObject " + go + "\nm_Name = \"" + name +
           "\"\nm_IsActive = true\nm_Layer = " + std::to_string(layer) +
           "\nm_Component[0].first = 4\nm_Component[0].second = " + ref(1) +
           "\nm_Component[1].first = 33\nm_Component[1].second = " + ref(2) +
           "\nm_Component[2].first = 23\nm_Component[2].second = " + ref(3) + "\n\nobject Transform " +
           std::to_string(id + 1) + "\nm_GameObject = &" + go + "\nm_LocalPosition.x = " + std::to_string(x) +
           "\nm_LocalPosition.y = " + std::to_string(y) + "\nm_LocalPosition.z = " + std::to_string(z) +
           "\nm_LocalRotation.x = 0.2\nm_LocalRotation.y = 0.3\nm_LocalRotation.w = "
           "0.9327379\nm_LocalScale.x = " +
           s + "\nm_LocalScale.y = " + s + "\nm_LocalScale.z = " + s + "\n\nobject MeshFilter " +
           std::to_string(id + 2) + "\nm_GameObject = &" + go + "\nm_Mesh = " + ref(5) +
           "\n\nobject MeshRenderer " + std::to_string(id + 3) + "\nm_GameObject = &" + go +
           "\nm_Materials[0] = " + ref(6) + "\n\nobject Mesh " + std::to_string(id + 5) + "\nm_Name = \"" +
           name + "\"\ngenerate = \"box\"\n\nobject Material " + std::to_string(id + 6) + "\nm_Name = \"" +
           name + "\"\nshader = \"" + shader + "\"\nproperty _Color = (0.9, 0.8, 0.7, 1)\n";
}

struct DeferredScene
{
    int renderingPath = 1;
    bool hdr = false;
    bool directional = true;
    bool points = true;
    // Fields added to every light (a culling mask).
    std::string lightFields;
    int secondBoxLayer = 0;
    std::string firstBoxShader = "Legacy Shaders/Diffuse";
    // Further lights, as the scene text gives them.
    std::string extraLights;
    // A further change to the copied assets.
    std::function<bool(const std::string& assets)> editAssets;
    // The whole scene text instead of the boxes and lights above.
    std::string objects;
    // Further camera fields (a viewport).
    std::string cameraFields;
    // A test script class on the camera, with its fields.
    std::string cameraScript;
    std::string cameraScriptFields;
};

std::string SceneText(const DeferredScene& s)
{
    std::string camera = "m_RenderingPath = " + std::to_string(s.renderingPath) + "\n" + s.cameraFields;
    if (s.hdr)
        camera += "m_HDR = true\n";
    std::string text =
        LightTestScenes::MeshObject("plane 8", "Legacy Shaders/Diffuse", LightTestScenes::kPlaneTransform) +
        Box(100, "BoxA", -0.55, -0.35, -0.45, 0.5, 0, s.firstBoxShader) +
        Box(110, "BoxB", 0.6, 0.3, -0.3, 0.45, s.secondBoxLayer);
    if (s.cameraScript.empty())
        text += LightTestScenes::Camera(camera);
    else
        text += LightTestScenes::Camera(camera, {SceneText::Behaviour(63, 45, s.cameraScriptFields)}) +
                SceneText::Script(45, s.cameraScript);
    if (s.directional)
        // Travelling right and into the picture, 45 degrees about y.
        text += LightTestScenes::LightObject(
            90, "m_LocalRotation.y = 0.38268343\nm_LocalRotation.w = 0.92387953\n",
            "m_Type = 1\nm_Intensity = 0.5\n" + s.lightFields);
    if (s.points)
    {
        text += LightTestScenes::LightObject(
            70, "m_LocalPosition.x = -0.9\nm_LocalPosition.y = 0.3\nm_LocalPosition.z = -0.6\n",
            "m_Type = 2\nm_Range = 2\nm_Intensity = 1.2\nm_Color.b = 0.3\n" + s.lightFields);
        text += LightTestScenes::LightObject(
            80, "m_LocalPosition.x = 0.9\nm_LocalPosition.y = -0.4\nm_LocalPosition.z = -0.7\n",
            "m_Type = 2\nm_Range = 2\nm_Intensity = 1.2\nm_Color.r = 0.3\n" + s.lightFields);
    }
    return text + s.extraLights;
}

class PlayerDeferredTest : public ::testing::Test
{
protected:
    // The scene built and played by the player; the last capture. With runs 2 the second run must
    // give the same picture.
    static void Play(const DeferredScene& scene, Picture& picture, const char* player, int runs = 1,
                     std::string* output = nullptr)
    {
        TempFolder temp;
        TestSceneRun::Scene built;
        built.objects = scene.objects.empty() ? SceneText(scene) : scene.objects;
        if (!scene.cameraScript.empty())
            built.codeManagerLines = "m_Scripts[0] = &45\n";
        built.editAssets = [&scene](const std::string& assets)
        {
            // HDR cameras need render textures in the build settings.
            return LightTestScenes::EditAssets(assets, 4) &&
                   TestSceneRun::ReplaceInFile(assets + "/Data/mainData.txt", "object BuildSettings 3\n",
                                               "object BuildSettings 3\nhasRenderTexture = true\n") &&
                   (!scene.editAssets || scene.editAssets(assets));
        };
        std::string failure;
        ASSERT_TRUE(TestSceneRun::Build(temp.Path(), built, failure)) << failure;
        const std::string size = std::to_string(kSize) + "x" + std::to_string(kSize);
        for (int run = 0; run < runs; ++run)
        {
            const std::string captures = temp.Join("captures" + std::to_string(run));
            const TestSceneRun::Run result = TestSceneRun::Play(
                temp.Path(), {"-frames", "3", "-window", size, "-capture", captures}, {}, player);
            ASSERT_EQ(result.status, 0) << TestSceneRun::Output(result);
            if (output != nullptr)
                *output = result.out + result.err;
            Picture current;
            ASSERT_TRUE(ReadPNG(TestSceneRun::CapturePath(captures, 3), current))
                << TestSceneRun::Output(result);
            ASSERT_EQ(current.width, kSize);
            if (run == 0)
                picture = current;
            else
                EXPECT_EQ(current.rgb, picture.rgb) << "run " << run << " differs from the first";
        }
    }

    // Pixels 2 px or more from an edge of the forward picture (a step of more than 24/255 to a
    // neighbour) differ by at most 4/255 in every channel.
    static void ExpectMatches(const Picture& forward, const Picture& other, const char* what)
    {
        ASSERT_EQ(forward.rgb.size(), other.rgb.size());
        auto at = [&](const Picture& p, int x, int y, int c)
        { return (int)p.rgb[((size_t)y * kSize + x) * 3 + c]; };
        std::vector<uint8_t> edge(kSize * kSize, 0);
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
                for (int c = 0; c < 3; ++c)
                {
                    if (x + 1 < kSize && std::abs(at(forward, x, y, c) - at(forward, x + 1, y, c)) > 24)
                        edge[y * kSize + x] = edge[y * kSize + x + 1] = 1;
                    if (y + 1 < kSize && std::abs(at(forward, x, y, c) - at(forward, x, y + 1, c)) > 24)
                        edge[y * kSize + x] = edge[(y + 1) * kSize + x] = 1;
                }
        int compared = 0, differing = 0, worst = 0, worstX = 0, worstY = 0;
        for (int y = 2; y < kSize - 2; ++y)
            for (int x = 2; x < kSize - 2; ++x)
            {
                bool nearEdge = false;
                for (int dy = -2; dy <= 2 && !nearEdge; ++dy)
                    for (int dx = -2; dx <= 2 && !nearEdge; ++dx)
                        nearEdge = edge[(y + dy) * kSize + x + dx] != 0;
                if (nearEdge)
                    continue;
                ++compared;
                for (int c = 0; c < 3; ++c)
                {
                    const int d = std::abs(at(forward, x, y, c) - at(other, x, y, c));
                    if (d > worst)
                    {
                        worst = d;
                        worstX = x;
                        worstY = y;
                    }
                    if (d > 4)
                    {
                        ++differing;
                        break;
                    }
                }
            }
        EXPECT_GT(compared, kSize * kSize / 2) << what;
        EXPECT_EQ(differing, 0) << what << ": worst " << worst << "/255 at " << worstX << ", " << worstY;
    }

    static int Brightness(const Picture& p, int x, int y)
    {
        const uint8_t* c = p.At(x, y);
        return c[0] + c[1] + c[2];
    }
};

TEST_F(PlayerDeferredTest, LightPrePassInTheShippingPlayerMatchesForward)
{
    for (const bool hdr : {false, true})
    {
        DeferredScene scene;
        scene.hdr = hdr;
        Picture forward, prePass;
        Play(scene, forward, BuildPaths::kPlayer);
        scene.renderingPath = 2;
        Play(scene, prePass, BuildPaths::kPlayer, 2);
        // The scene is lit: a blank picture would match a blank one.
        EXPECT_GT(Brightness(forward, kSize / 2, kSize / 2), 60) << hdr;
        ExpectMatches(forward, prePass, hdr ? "pre-pass, HDR" : "pre-pass, LDR");
    }
}
TEST_F(PlayerDeferredTest, DeferredShadingInTheTestPlayerMatchesForward)
{
    for (const bool hdr : {false, true})
    {
        DeferredScene scene;
        scene.hdr = hdr;
        Picture forward, deferred;
        Play(scene, forward, BuildPaths::kTestPlayer);
        scene.renderingPath = 3;
        Play(scene, deferred, BuildPaths::kTestPlayer, 2);
        EXPECT_GT(Brightness(forward, kSize / 2, kSize / 2), 60) << hdr;
        ExpectMatches(forward, deferred, hdr ? "deferred, HDR" : "deferred, LDR");
    }
}

// A camera whose viewport starts away from the window's origin: the final pass of the pre-pass reads
// its light buffer (the camera's size) at the pixel's place in the viewport.
TEST_F(PlayerDeferredTest, BothPathsMatchForwardInAViewportAwayFromTheOrigin)
{
    for (const bool hdr : {false, true})
    {
        SCOPED_TRACE(hdr ? "HDR" : "LDR");
        DeferredScene scene;
        scene.hdr = hdr;
        scene.cameraFields = "m_NormalizedViewPortRect.x = 0.1\nm_NormalizedViewPortRect.y = 0.2\n"
                             "m_NormalizedViewPortRect.width = 0.63\nm_NormalizedViewPortRect.height = 0.57\n";
        Picture forward, prePass, deferred;
        Play(scene, forward, BuildPaths::kTestPlayer);
        // The viewport's middle is lit.
        EXPECT_GT(Brightness(forward, (int)(kSize * 0.415), (int)(kSize * (1.0 - 0.485))), 60);
        scene.renderingPath = 2;
        Play(scene, prePass, BuildPaths::kTestPlayer);
        ExpectMatches(forward, prePass, "pre-pass");
        scene.renderingPath = 3;
        Play(scene, deferred, BuildPaths::kTestPlayer);
        ExpectMatches(forward, deferred, "deferred");
    }
}

TEST_F(PlayerDeferredTest, CameraEventBuffersRunOncePerRenderInTheLoopsOrder)
{
    // Three frames, one camera: each event's buffer once per render, G-buffer, reflections, lights,
    // then the final pass. In HDR nothing is composited, so nothing is drawn between 8 and 9.
    for (const bool hdr : {false, true})
    {
        SCOPED_TRACE(hdr ? "HDR" : "LDR");
        DeferredScene scene;
        scene.renderingPath = 3;
        scene.hdr = hdr;
        scene.cameraScript = "DeferredEventLog";
        Picture picture;
        std::string output;
        Play(scene, picture, BuildPaths::kTestPlayer, 1, &output);
        std::vector<int> events, work;
        for (size_t at = output.find("script: "); at != std::string::npos;
             at = output.find("script: ", at + 1))
        {
            int event = -1, count = -1;
            ASSERT_EQ(2, sscanf(output.c_str() + at, "script: event %d work %d", &event, &count))
                << output.substr(at, output.find('\n', at) - at);
            events.push_back(event);
            work.push_back(count);
        }
        const std::vector<int> order = {4, 5, 21, 22, 6, 7, 8, 9};
        std::vector<int> expected;
        for (int frame = 0; frame < 3; ++frame)
            expected.insert(expected.end(), order.begin(), order.end());
        ASSERT_EQ(events, expected) << output;
        for (size_t i = 0; i < events.size(); i += order.size())
        {
            // The G-buffer and the lights draw; the final pass composites only in LDR.
            EXPECT_GT(work[i + 1], work[i]);
            EXPECT_GT(work[i + 5], work[i + 4]);
            if (hdr)
                EXPECT_EQ(work[i + 7], work[i + 6]);
            else
                EXPECT_GT(work[i + 7], work[i + 6]);
        }
    }
}

// A quad over the whole view, drawn after the opaque objects, that shows the camera's depth-normals
// texture: the view normal's x and y in red and green, 20 times the decoded depth in blue.
const char* const kShowDepthNormals = R"(Shader "Tests/ShowDepthNormals" {
SubShader {
  Tags { "Queue"="Transparent" }
  Pass {
    ZTest Always ZWrite Off Cull Off
    Program "vp" {
     SubProgram "gles3 " {
      Bind "vertex" Vertex
      "!!GLES3
#ifdef VERTEX
#version 300 es
in vec4 _glesVertex;
uniform highp mat4 glstate_matrix_mvp;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision highp float;
uniform highp sampler2D _CameraDepthNormalsTexture;
uniform highp vec4 _ScreenParams;
out mediump vec4 _glesFragData;
void main() {
  highp vec4 t = texture(_CameraDepthNormalsTexture, gl_FragCoord.xy / _ScreenParams.xy);
  _glesFragData = vec4(t.xy, (t.z + t.w / 255.0) * 20.0, 1.0);
}
#endif
"
     }
    }
    Program "fp" {
     SubProgram "gles3 " {
      "!!GLES3"
     }
    }
  }
}
Fallback Off
}
)";

TEST_F(PlayerDeferredTest, TheDepthNormalsTextureOfBothPathsMatchesTheForwardOne)
{
    // Forward renders the texture from the scene; paths 2 and 3 combine it from their normals and
    // depth buffers.
    DeferredScene scene;
    scene.cameraScript = "DepthTextureMode";
    scene.cameraScriptFields = "m_Mode = 2\n";
    scene.extraLights = TestSceneRun::QuadObject(
        130, "Show", "m_LocalPosition.z = -1.5\nm_LocalScale.x = 1.5\nm_LocalScale.y = 1.5\n",
        "shader = \"Tests/ShowDepthNormals\"\n");
    scene.editAssets = [](const std::string& assets)
    {
        std::ofstream(assets + "/Shaders/Tests-ShowDepthNormals.shader", std::ios::binary)
            << kShowDepthNormals;
        return true;
    };
    Picture forward;
    Play(scene, forward, BuildPaths::kTestPlayer);
    // The boxes and the plane face the camera from about 1.5 to 2 units away: blue near 0.3 to 0.4.
    const uint8_t* centre = forward.At(kSize / 2, kSize / 2);
    EXPECT_GT(centre[2], 40) << "no depth in the forward texture";
    EXPECT_LT(centre[2], 200);
    for (const int path : {2, 3})
    {
        SCOPED_TRACE(path);
        scene.renderingPath = path;
        Picture other;
        Play(scene, other, BuildPaths::kTestPlayer, 2);
        ExpectMatches(forward, other, path == 2 ? "pre-pass depth-normals" : "deferred depth-normals");
    }
}

size_t Count(const std::string& text, const std::string& part);

TEST_F(PlayerDeferredTest, AMissingLightMeshLeavesOnlyItsLightsUndrawn)
{
    // The built-in resources hold no mesh under the spot pyramid's ID (another object takes it): the
    // spot light goes undrawn with a message once, and the other lights are drawn as before.
    const std::string spot = LightTestScenes::LightObject(
        130, "m_LocalPosition.x = 0.3\nm_LocalPosition.y = 0.2\nm_LocalPosition.z = -1.2\n",
        "m_Type = 0\nm_Range = 3\nm_SpotAngle = 50\nm_Intensity = 1.2\n");
    DeferredScene scene;
    Picture withoutSpot, withSpot;
    Play(scene, withoutSpot, BuildPaths::kTestPlayer);
    scene.extraLights = spot;
    Play(scene, withSpot, BuildPaths::kTestPlayer);
    int spotPixels = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            spotPixels += Brightness(withSpot, x, y) > Brightness(withoutSpot, x, y) + 30 ? 1 : 0;
    ASSERT_GT(spotPixels, kSize * kSize / 40) << "the spot light lights too little to be missed";
    scene.editAssets = [](const std::string& assets)
    {
        std::ofstream(assets + "/Data/defaultresources.txt", std::ios::app)
            << "\nobject CodeScript 10213\nm_Name = \"pyramid.fbx\"\n";
        return true;
    };
    for (const int path : {2, 3})
    {
        SCOPED_TRACE(path);
        scene.renderingPath = path;
        Picture missing;
        std::string output;
        Play(scene, missing, BuildPaths::kTestPlayer, 1, &output);
        ExpectMatches(withoutSpot, missing, "no pyramid");
        EXPECT_EQ(1u, Count(output, "The built-in light mesh \"pyramid.fbx\" is missing")) << output;
        // The point lights' stencil marking draws with the shader-less scratch material: no user's
        // shader is missing.
        EXPECT_EQ(0u, Count(output, "shader is missing")) << output;
    }
}

size_t Count(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

TEST_F(PlayerDeferredTest, ADeferredShaderWithOnePassOrNoneDrawsForward)
{
    // The test data builder builds the copied assets: their deferred shader is replaced by one with a
    // single pass, or removed.
    const char* const kOnePass =
        "Shader \"Hidden/Internal-DeferredShading\" {\nSubShader {\n  Pass {\n"
        "    Program \"vp\" {\n     SubProgram \"gles3 \" {\n      Bind \"vertex\" Vertex\n"
        "      \"!!GLES3\n#ifdef VERTEX\n#version 300 es\nin vec4 _glesVertex;\n"
        "uniform highp mat4 glstate_matrix_mvp;\nvoid main() { gl_Position = glstate_matrix_mvp * "
        "_glesVertex; }\n#endif\n#ifdef FRAGMENT\n#version 300 es\nprecision mediump float;\n"
        "out mediump vec4 _glesFragData;\nvoid main() { _glesFragData = vec4(1.0, 0.0, 0.0, "
        "1.0); }\n#endif\n\"\n     }\n     SubProgram \"gles \" {\n      Bind \"vertex\" Vertex\n"
        "      \"!!GLES\n#ifdef VERTEX\nattribute vec4 _glesVertex;\nuniform highp mat4 "
        "glstate_matrix_mvp;\nvoid main() { gl_Position = glstate_matrix_mvp * _glesVertex; }\n"
        "#endif\n#ifdef FRAGMENT\nprecision mediump float;\nvoid main() { gl_FragColor = "
        "vec4(1.0); }\n#endif\n\"\n     }\n    }\n    Program \"fp\" {\n     SubProgram \"gles3 \" {\n"
        "      \"!!GLES3\"\n     }\n     SubProgram \"gles \" {\n      \"!!GLES\"\n     }\n    }\n  "
        "}\n}\n}\n";
    DeferredScene scene;
    Picture forward;
    Play(scene, forward, BuildPaths::kTestPlayer);
    scene.renderingPath = 3;
    const std::string shader = "/Shaders/Internal-DeferredShading.shader";
    scene.editAssets = [&](const std::string& assets)
    {
        std::ofstream(assets + shader, std::ios::trunc) << kOnePass;
        return true;
    };
    Picture onePass;
    std::string output;
    Play(scene, onePass, BuildPaths::kTestPlayer, 1, &output);
    ExpectMatches(forward, onePass, "one pass");
    EXPECT_EQ(1u, Count(output, "This custom render path shader needs to have at least 2 passes.")) << output;

    scene.editAssets = [&](const std::string& assets) { return std::remove((assets + shader).c_str()) == 0; };
    Picture missing;
    Play(scene, missing, BuildPaths::kTestPlayer, 1, &output);
    ExpectMatches(forward, missing, "no shader");
}

TEST_F(PlayerDeferredTest, LightsLayersLeftoverObjectsAndNoLightOnBothPaths)
{
    struct Case
    {
        const char* what;
        DeferredScene scene;
    };
    std::vector<Case> cases(4);
    // Every light excludes layer 9, where the second box lies: it stays ambient-only.
    cases[0].what = "layer 9 excluded";
    cases[0].scene.lightFields = "m_CullingMask = 4294966783\n";
    cases[0].scene.secondBoxLayer = 9;
    // A box whose shader has neither pre-pass nor deferred passes is drawn by the forward loop.
    cases[1].what = "a forward-only box";
    cases[1].scene.firstBoxShader = "Legacy Shaders/Lightmapped/Diffuse";
    // Without lights the pre-pass reads its neutral light buffer: the ambient-only picture.
    cases[2].what = "no light";
    cases[2].scene.directional = cases[2].scene.points = false;
    // A spot light inside the view (its pyramid marked in the stencil) and a point light whose sphere
    // holds the camera (drawn from inside, no marking).
    cases[3].what = "a spot light and a point light around the camera";
    cases[3].scene.directional = cases[3].scene.points = false;
    cases[3].scene.extraLights =
        LightTestScenes::LightObject(
            70, "m_LocalPosition.x = 0.3\nm_LocalPosition.y = 0.2\nm_LocalPosition.z = -1.2\n",
            "m_Type = 0\nm_Range = 3\nm_SpotAngle = 50\nm_Intensity = 1.2\n") +
        LightTestScenes::LightObject(80, "m_LocalPosition.x = -0.2\nm_LocalPosition.z = -1.9\n",
                                     "m_Type = 2\nm_Range = 2.5\nm_Intensity = 0.6\nm_Color.g = 0.5\n");
    std::vector<Picture> forwards;
    for (Case& c : cases)
    {
        Picture forward, prePass, deferred;
        Play(c.scene, forward, BuildPaths::kTestPlayer);
        forwards.push_back(forward);
        c.scene.renderingPath = 2;
        Play(c.scene, prePass, BuildPaths::kTestPlayer);
        ExpectMatches(forward, prePass, c.what);
        c.scene.renderingPath = 3;
        Play(c.scene, deferred, BuildPaths::kTestPlayer);
        ExpectMatches(forward, deferred, c.what);
    }
    // The spot and the inside point light light part of the picture well above the ambient light.
    ASSERT_EQ(4u, forwards.size());
    int lit = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            lit += Brightness(forwards[3], x, y) > Brightness(forwards[2], x, y) + 60 ? 1 : 0;
    EXPECT_GT(lit, kSize * kSize / 40) << lit;
}

// A reflective quad across the whole view, 2 in front of the camera, on deferred shading; the default
// reflection is a grey cube; the probes are one-colour cubes, so that what a pixel shows does not
// depend on the direction it reflects.
struct ReflectionProbeBox
{
    double x, y, z;
    double sizeX, sizeY, sizeZ;
    double blendDistance;
    int importance;
    const char* color;
};

std::string ReflectionScene(int renderingPath, bool hdr, double farPlane,
                            const std::vector<ReflectionProbeBox>& probes)
{
    std::string camera = std::string(SceneText::kBlackClear) +
                         "near clip plane = 0.1\nfar clip plane = " + std::to_string(farPlane) +
                         "\nfield of view = 90\nm_CullingMask.m_Bits = 0xFFFFFFFF\nm_RenderingPath = " +
                         std::to_string(renderingPath) + "\n" + (hdr ? "m_HDR = true\n" : "");
    std::string text = TestSceneRun::QuadObject(
                           100, "Mirror", "m_LocalScale.x = 4.2\nm_LocalScale.y = 4.2\n",
                           "shader = \"Legacy Shaders/Reflective/Probe\"\nproperty _Color = (1, 1, 1, 1)\n") +
                       SceneText::Object(60, "Camera",
                                         {SceneText::Transform(61, "m_LocalPosition.z = -2\n"),
                                          SceneText::Camera(62, camera)}) +
                       "\nobject Cubemap 161\nm_Name = \"Grey\"\ngenerate = \"cubefaces 4 808080ff 808080ff "
                       "808080ff 808080ff "
                       "808080ff 808080ff\"\n";
    for (size_t i = 0; i < probes.size(); ++i)
    {
        const ReflectionProbeBox& p = probes[i];
        const int id = 200 + 10 * (int)i;
        auto number = [](double v) { return std::to_string(v); };
        const std::string c(p.color);
        text += "\nobject GameObject " + std::to_string(id) + "\nm_Name = \"Probe" + std::to_string(i) +
                "\"\nm_IsActive = true\nm_Component[0].first = 4\nm_Component[0].second = &" +
                std::to_string(id + 1) + "\nm_Component[1].first = 215\nm_Component[1].second = &" +
                std::to_string(id + 2) + "\n\nobject Transform " + std::to_string(id + 1) +
                "\nm_GameObject = &" + std::to_string(id) + "\nm_LocalPosition.x = " + number(p.x) +
                "\nm_LocalPosition.y = " + number(p.y) + "\nm_LocalPosition.z = " + number(p.z) +
                "\n\nobject ReflectionProbe " + std::to_string(id + 2) + "\nm_GameObject = &" +
                std::to_string(id) + "\nm_Enabled = 1\nm_BoxSize.x = " + number(p.sizeX) +
                "\nm_BoxSize.y = " + number(p.sizeY) + "\nm_BoxSize.z = " + number(p.sizeZ) +
                "\nm_BlendDistance = " + number(p.blendDistance) +
                "\nm_Importance = " + std::to_string(p.importance) + "\nm_BakedTexture = &" +
                std::to_string(id + 5) + "\n\nobject Cubemap " + std::to_string(id + 5) +
                "\nm_Name = \"Cube" + std::to_string(i) + "\"\ngenerate = \"cubefaces 4 " + c + " " + c +
                " " + c + " " + c + " " + c + " " + c + "\"\n";
    }
    return text;
}

// The grey cube as the render settings' custom reflection (after the ambient edit of every scene here).
bool UseGreyDefaultReflection(const std::string& assets)
{
    return TestSceneRun::ReplaceInFile(assets + "/Data/mainData.txt", "m_AmbientSkyColor.b = 0.2",
                                       "m_AmbientSkyColor.b = 0.2\nm_DefaultReflectionMode = 1\n"
                                       "m_CustomReflection = &161");
}

// The mirror's world point under a pixel centre (y down).
double MirrorX(int px)
{
    return ((px + 0.5) / (kSize / 2.0) - 1.0) * 2.0;
}
double MirrorY(int py)
{
    return (1.0 - (py + 0.5) / (kSize / 2.0)) * 2.0;
}

// A reflective sphere of radius 1 at the origin inside a baked probe of six face colours, whose box
// (4 on a side) is centred on the sphere while the probe itself stands off-centre at (0.6, 0.4, 0.3),
// so that box projection turns most reflected directions; a 60-degree camera 3.2 before it.
std::string SixColourProbeScene(int renderingPath, bool boxProjection)
{
    const std::string camera = std::string(SceneText::kBlackClear) +
                               "near clip plane = 0.1\nfar clip plane = 20\nfield of view = 60\n"
                               "m_CullingMask.m_Bits = 0xFFFFFFFF\nm_RenderingPath = " +
                               std::to_string(renderingPath) + "\n";
    return std::string(
               "\nobject GameObject 100\nm_Name = \"Shiny\"\nm_IsActive = true\n"
               "m_Component[0].first = 4\nm_Component[0].second = &101\n"
               "m_Component[1].first = 33\nm_Component[1].second = &102\n"
               "m_Component[2].first = 23\nm_Component[2].second = &103\n"
               "\nobject Transform 101\nm_GameObject = &100\nm_LocalScale.x = 2\nm_LocalScale.y = 2\n"
               "m_LocalScale.z = 2\n"
               "\nobject MeshFilter 102\nm_GameObject = &100\nm_Mesh = &105\n"
               "\nobject MeshRenderer 103\nm_GameObject = &100\nm_Materials[0] = &106\nm_UseLightProbes = "
               "false\n"
               "\nobject Mesh 105\nm_Name = \"Shiny\"\ngenerate = \"sphere 64 32\"\n"
               "\nobject Material 106\nm_Name = \"Shiny\"\nshader = \"Legacy Shaders/Reflective/Probe\"\n"
               "property _Color = (1, 1, 1, 1)\n"
               "\nobject GameObject 150\nm_Name = \"Probe\"\nm_IsActive = true\n"
               "m_Component[0].first = 4\nm_Component[0].second = &151\n"
               "m_Component[1].first = 215\nm_Component[1].second = &152\n"
               "\nobject Transform 151\nm_GameObject = &150\nm_LocalPosition.x = 0.6\nm_LocalPosition.y = "
               "0.4\n"
               "m_LocalPosition.z = 0.3\n"
               "\nobject ReflectionProbe 152\nm_GameObject = &150\nm_Enabled = 1\nm_BoxSize.x = 4\n"
               "m_BoxSize.y = 4\nm_BoxSize.z = 4\nm_BoxOffset.x = -0.6\nm_BoxOffset.y = -0.4\nm_BoxOffset.z "
               "= "
               "-0.3\n"
               "m_BlendDistance = 0\nm_BoxProjection = ") +
           (boxProjection ? "true" : "false") +
           "\nm_BakedTexture = &160\n"
           "\nobject Cubemap 160\nm_Name = \"Faces\"\n"
           "generate = \"cubefaces 8 ff0000ff 00ff00ff 0000ffff ffff00ff ff00ffff 00ffffff\"\n"
           "\nobject Cubemap 161\nm_Name = \"Grey\"\ngenerate = \"cubefaces 4 808080ff 808080ff 808080ff "
           "808080ff 808080ff 808080ff\"\n" +
           SceneText::Object(
               60, "Camera",
               {SceneText::Transform(61, "m_LocalPosition.z = -3.2\n"), SceneText::Camera(62, camera)});
}

// How many pixels differ by more than 24/255 in some channel.
int CountDiffering(const Picture& a, const Picture& b)
{
    int count = 0;
    for (size_t i = 0; i + 2 < a.rgb.size() && i + 2 < b.rgb.size(); i += 3)
        for (size_t c = 0; c < 3; ++c)
            if (std::abs((int)a.rgb[i + c] - (int)b.rgb[i + c]) > 24)
            {
                ++count;
                break;
            }
    return count;
}

TEST_F(PlayerDeferredTest, ASixColourProbeLooksTheSameForwardAndDeferredWithBoxProjectionOnAndOff)
{
    DeferredScene scene;
    scene.editAssets = &UseGreyDefaultReflection;
    Picture pictures[2][2];
    for (const bool box : {false, true})
        for (const int path : {1, 3})
        {
            SCOPED_TRACE(testing::Message()
                         << "path " << path << (box ? " box projection" : " no box projection"));
            scene.objects = SixColourProbeScene(path, box);
            Play(scene, pictures[box][path == 3], BuildPaths::kTestPlayer);
        }
    ExpectMatches(pictures[0][0], pictures[0][1], "no box projection");
    ExpectMatches(pictures[1][0], pictures[1][1], "box projection");
    // The middle reflects the view ray straight back: the -z face (cyan) without box projection.
    const uint8_t* middle = pictures[0][0].At(kSize / 2, kSize / 2);
    EXPECT_NEAR(middle[0], 0, 4);
    EXPECT_NEAR(middle[1], 255, 4);
    EXPECT_NEAR(middle[2], 255, 4);
    // Box projection moves the faces' borders on both paths.
    EXPECT_GT(CountDiffering(pictures[0][0], pictures[1][0]), kSize * kSize / 50);
    EXPECT_GT(CountDiffering(pictures[0][1], pictures[1][1]), kSize * kSize / 50);
}

TEST_F(PlayerDeferredTest,
       TheDefaultReflectionMatchesForwardAndAProbeShowsInsideItsBoxBlendedAcrossItsDistance)
{
    for (const bool hdr : {false, true})
    {
        SCOPED_TRACE(hdr ? "HDR" : "LDR");
        DeferredScene scene;
        scene.editAssets = &UseGreyDefaultReflection;
        scene.objects = ReflectionScene(1, hdr, 100.0, {});
        Picture forward, deferred;
        Play(scene, forward, BuildPaths::kTestPlayer);
        scene.objects = ReflectionScene(3, hdr, 100.0, {});
        Play(scene, deferred, BuildPaths::kTestPlayer);
        EXPECT_NEAR(forward.At(kSize / 2, kSize / 2)[0], 128, 3);
        ExpectMatches(forward, deferred, "the default reflection");

        // A red probe over the left half (x up to 0), fading out across 0.5 past its box.
        scene.objects = ReflectionScene(3, hdr, 100.0, {{-1.0, 0.0, 0.0, 2.0, 6.0, 6.0, 0.5, 1, "ff0000ff"}});
        Picture probe;
        Play(scene, probe, BuildPaths::kTestPlayer, 2);
        int checked = 0;
        for (int px = 0; px < kSize; ++px)
        {
            const double x = MirrorX(px);
            const double w = std::clamp(1.0 - std::max(x, 0.0) / 0.5, 0.0, 1.0);
            const int red = (int)std::lround(255.0 * w + 128.0 * (1.0 - w)),
                      other = (int)std::lround(128.0 * (1.0 - w));
            const uint8_t* c = probe.At(px, kSize / 2);
            // Pixels whose centre lies on a stretch of the fade are compared more loosely.
            const int tolerance = x > -0.02 && x < 0.52 ? 10 : 4;
            EXPECT_NEAR(c[0], red, tolerance) << "x " << x;
            EXPECT_NEAR(c[1], other, tolerance) << "x " << x;
            EXPECT_NEAR(c[2], other, tolerance) << "x " << x;
            ++checked;
        }
        EXPECT_EQ(checked, kSize);
    }
}

TEST_F(PlayerDeferredTest, ProbesCrossingTheNearPlaneTheFarPlaneOrNeitherEachShowInTheirBoxes)
{
    // The reflections pass's own state says Greater and front faces: every probe volume must set what
    // it draws with. The far plane lies at 3, 1 behind the mirror.
    DeferredScene scene;
    scene.editAssets = [](const std::string& assets)
    {
        return UseGreyDefaultReflection(assets) &&
               TestSceneRun::ReplaceInFile(
                   assets + "/Shaders/Internal-DeferredReflections.shader",
                   "  Pass {\n    ZWrite Off\n    Blend [_SrcBlend] [_DstBlend]",
                   "  Pass {\n    ZWrite On ZTest Greater Cull Front\n    Blend [_SrcBlend] "
                   "[_DstBlend]");
    };
    const std::vector<ReflectionProbeBox> probes = {
        // Blue over x from 0.5, holding the camera: through the near plane; a blend distance of 0.
        {1.25, 0.0, 0.0, 1.5, 6.0, 6.0, 0.0, 1, "0000ffff"},
        // Green in a band about y = 0 left of x = 0, reaching past the far plane only.
        {-1.0, 0.0, 0.5, 2.0, 1.0, 1.2, 0.1, 2, "00ff00ff"},
        // Red in a small box above it, wholly between the planes.
        {-1.0, 1.2, 0.0, 1.2, 0.6, 0.4, 0.1, 2, "ff0000ff"},
    };
    scene.objects = ReflectionScene(3, false, 3.0, probes);
    Picture picture;
    Play(scene, picture, BuildPaths::kTestPlayer);
    // Each pixel's expected colour: the last probe (in drawing order) whose box, grown by 0.12, holds
    // its point decides it; pixels near a box's edge are left out.
    const int grey[3] = {128, 128, 128}, blue[3] = {0, 0, 255}, green[3] = {0, 255, 0}, red[3] = {255, 0, 0};
    const int* colors[3] = {blue, green, red};
    int counts[4] = {0, 0, 0, 0};
    for (int py = 0; py < kSize; ++py)
        for (int px = 0; px < kSize; ++px)
        {
            const double x = MirrorX(px), y = MirrorY(py);
            int inside = -1;
            bool nearEdge = false;
            for (int i = 0; i < 3; ++i)
            {
                const ReflectionProbeBox& p = probes[(size_t)i];
                const double dx = std::fabs(x - p.x) - p.sizeX / 2, dy = std::fabs(y - p.y) - p.sizeY / 2,
                             dz = std::fabs(0.0 - p.z) - p.sizeZ / 2;
                const double outside = std::max({dx, dy, dz});
                if (outside < -0.06)
                    inside = i;
                else if (outside < p.blendDistance + 0.06)
                    nearEdge = true;
            }
            if (nearEdge)
                continue;
            const int* want = inside >= 0 ? colors[inside] : grey;
            ++counts[inside + 1];
            const uint8_t* c = picture.At(px, py);
            for (int ch = 0; ch < 3; ++ch)
                ASSERT_NEAR(c[ch], want[ch], 4) << px << ", " << py << " channel " << ch;
        }
    for (int i = 0; i < 4; ++i)
        EXPECT_GT(counts[i], 50) << i;
}
} // namespace PlayerDeferredTesting
