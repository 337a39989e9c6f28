// The lit, vertex-lit, Standard, depth-normals, flare, light pre-pass and deferred paths through the Metal
// device (-metal) against the OpenGL ES device: the same built scene, one test-player process each, captures
// compared by their pixels off triangle edges.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "Runtime/GI/Tests/GITestScenes.h"
#include "Runtime/GfxDevice/DrawRecords.h"
#include "Runtime/Lighting/Tests/LightTestScenes.h"
#include "Runtime/Lighting/Tests/ProbeTestScenes.h"
#include "Runtime/Lighting/Tests/SkyTestScenes.h"
#include "Tests/Support/DrawRecordComparison.h"
#include "Tests/Support/Picture.h"
#include "Tests/Support/PictureDifference.h"
#include "Tests/Support/TempFolder.h"
#include "Tests/Support/TestSceneRun.h"

namespace MetalSceneRunTesting
{
namespace
{
using LightTestScenes::Camera;
using LightTestScenes::EditAssets;
using LightTestScenes::kFromTheLeft;
using LightTestScenes::kPlaneTransform;
using LightTestScenes::kSphereTransform;
using LightTestScenes::LightmappedQuad;
using LightTestScenes::LightObject;
using LightTestScenes::MeshObject;
using LightTestScenes::TwoPointLightPlane;
using LightTestScenes::TwoPointLights;

constexpr int kSize = 64;

// The camera's depth-normals texture at each pixel: _Mode 0 its xyz, 1 its zw.
const char* const kShowDepthNormalsShader = R"(Shader "Tests/ShowDepthNormals" {
Properties {
  _Mode ("Mode", Float) = 0
}
SubShader {
  Tags { "Queue"="Overlay" }
  Pass {
    ZWrite Off ZTest Always Cull Off
    Program "vp" {
     SubProgram "gles3 " {
      Bind "vertex" Vertex
      SetTexture 0 [_CameraDepthNormalsTexture] 2D 0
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
uniform highp float _Mode;
out mediump vec4 _glesFragData;
void main() {
  highp vec4 v = texture(_CameraDepthNormalsTexture, gl_FragCoord.xy / _ScreenParams.xy);
  _glesFragData = _Mode < 0.5 ? vec4(v.xyz, 1.0) : vec4(v.zw, 0.0, 1.0);
}
#endif
"
     }
     SubProgram "metal " {
      Bind "vertex" ATTR0
      ConstBuffer "VGlobals" 64
      Matrix 0 [glstate_matrix_mvp]
      BindCB "VGlobals" 0
      "metal_vs
#include <metal_stdlib>
using namespace metal;
struct VGlobals
{
    float4x4 glstate_matrix_mvp;
};
struct Input
{
    float4 vertex [[attribute(0)]];
};
struct Output
{
    float4 position [[position]];
};
vertex Output xlatMtlMain(Input input [[stage_in]], constant VGlobals& globals [[buffer(0)]])
{
    Output out = { globals.glstate_matrix_mvp * input.vertex };
    return out;
}
"
     }
    }
    Program "fp" {
     SubProgram "gles3 " {
      "!!GLES3"
     }
     SubProgram "metal " {
      ConstBuffer "FGlobals" 32
      Vector 0 [_ScreenParams]
      Vector 16 [_Mode] 1
      BindCB "FGlobals" 0
      SetTexture 0 [_CameraDepthNormalsTexture] 2D 0
      "metal_fs
#include <metal_stdlib>
using namespace metal;
struct FGlobals
{
    float4 _ScreenParams;
    float _Mode;
};
struct Input
{
    float4 position [[position]];
};
struct Output
{
    float4 color [[color(0)]];
};
fragment Output xlatMtlMain(Input input [[stage_in]], constant FGlobals& globals [[buffer(0)]],
                            texture2d<float> _CameraDepthNormalsTexture [[texture(0)]],
                            sampler _CameraDepthNormalsTextureSampler [[sampler(0)]])
{
    float4 v = _CameraDepthNormalsTexture.sample(_CameraDepthNormalsTextureSampler,
                                                 input.position.xy / globals._ScreenParams.xy);
    Output out = { float4(v.xyz, 1.0) };
    if (globals._Mode >= 0.5)
        out.color = float4(v.zw, 0.0, 1.0);
    return out;
}
"
     }
    }
  }
}
  Fallback Off
}
)";

struct SceneCase
{
    const char* name;
    std::string objects;
    int pixelLightCount = 1;
    std::string codeManagerLines;
    // Frames drawn (the capture is of the last), how many pixels must differ from the camera's clear
    // colour, and that colour.
    int frames = 3;
    int minLit = kSize * kSize / 8;
    int clear[3] = {0, 0, 0};
    // Further changes to the copied assets, and player options.
    std::function<bool(const std::string& assets)> editAssets;
    std::vector<std::string> options;
    std::vector<std::pair<std::string, std::string>> environment;
    // False: the scene's own asset changes replace the lit scenes' ambient and light count.
    bool litAssets = true;
};

struct Capture
{
    std::string failure;
    std::string output;
    Picture picture;
    // The frame records of the captured frame.
    std::vector<DrawRecord> draws;
};

Capture RunOnce(const SceneCase& scene, bool metal)
{
    Capture result;
    TempFolder temp;
    TestSceneRun::Scene s;
    s.objects = scene.objects;
    s.codeManagerLines = scene.codeManagerLines;
    const int count = scene.pixelLightCount;
    const auto more = scene.editAssets;
    const bool lit = scene.litAssets;
    s.editAssets = [count, more, lit](const std::string& assets)
    {
        std::ofstream(assets + "/Shaders/Tests-ShowDepthNormals.shader", std::ios::binary)
            << kShowDepthNormalsShader;
        return (!lit || EditAssets(assets, count)) && (!more || more(assets));
    };
    if (!TestSceneRun::Build(temp.Path(), s, result.failure))
        return result;
    const std::string captures = temp.Join("captures");
    const std::string records = temp.Join("draws.txt");
    std::vector<std::string> options = {
        "-frames",        std::to_string(scene.frames), "-window",       "64x64", "-capture", captures,
        "-capture-every", std::to_string(scene.frames), "-record-draws", records};
    options.insert(options.end(), scene.options.begin(), scene.options.end());
    if (metal)
        options.push_back("-metal");
    const TestSceneRun::Run run = TestSceneRun::Play(temp.Path(), options, scene.environment);
    result.output = TestSceneRun::Output(run);
    if (run.status != 0)
        result.failure = "the test player failed:\n" + result.output;
    else if (!ReadPNG(TestSceneRun::CapturePath(captures, scene.frames), result.picture) ||
             result.picture.width != kSize || result.picture.height != kSize)
        result.failure = "no 64 x 64 capture:\n" + result.output;
    else
    {
        std::string backend, error;
        std::ifstream file(records, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        if (!ParseDrawRecords(text, backend, result.draws, error))
            result.failure = "the draw records: " + error;
    }
    // METAL_SCENE_KEEP=<folder> keeps each run's data, output and captures there.
    if (const char* keep = std::getenv("METAL_SCENE_KEEP"))
    {
        const std::string kept = std::string(keep) + "/" + scene.name + (metal ? "-metal" : "-gles");
        std::system(("rm -rf " + TestSceneRun::Quoted(kept) + " && cp -r " +
                     TestSceneRun::Quoted(temp.Path()) + " " + TestSceneRun::Quoted(kept))
                        .c_str());
    }
    if (const char* keep = std::getenv("METAL_SCENE_CAPTURES"))
        std::system(("cp " + TestSceneRun::Quoted(TestSceneRun::CapturePath(captures, scene.frames)) + " " +
                     TestSceneRun::Quoted(std::string(keep) + "/" + scene.name +
                                          (metal ? "-metal" : "-gles") + ".png"))
                        .c_str());
    return result;
}

std::string DepthNormalsScene(int mode)
{
    auto place = [](float x, float z, float scale)
    {
        char text[200];
        std::snprintf(
            text, sizeof(text),
            "m_LocalPosition.x = %g\nm_LocalPosition.z = %g\nm_LocalScale.x = %g\nm_LocalScale.y = %g\n"
            "m_LocalRotation.y = 0.25881905\nm_LocalRotation.w = 0.96592583\n",
            x, z, scale, scale);
        return std::string(text);
    };
    const std::string diffuse = "shader = \"Legacy Shaders/Diffuse\"\nproperty _Color = (1, 1, 1, 1)\n";
    return Camera("", {SceneText::Behaviour(63, 45, "m_Mode = 2\n")}) +
           SceneText::Script(45, "DepthTextureMode") +
           TestSceneRun::QuadObject(100, "Near", place(-0.8f, 1.0f, 1.2f), diffuse) +
           TestSceneRun::QuadObject(110, "Far", place(1.5f, 3.0f, 3.0f), diffuse) +
           TestSceneRun::QuadObject(
               140, "Overlay",
               "m_LocalPosition.z = -1.5\nm_LocalScale.x = 2\n"
               "m_LocalScale.y = 2\n",
               "shader = \"Tests/ShowDepthNormals\"\nproperty _Mode = " + std::to_string(mode) + "\n");
}

// A diffuse object on game object id (ids id to id + 6): its mesh, transform and shader.
std::string Mesh(int id, const std::string& name, const std::string& generate, const std::string& transform,
                 const std::string& materialLines =
                     "shader = \"Legacy Shaders/Diffuse\"\nproperty _Color = (1, 1, 1, 1)\n",
                 const std::string& rendererLines = "")
{
    const std::string go = std::to_string(id);
    auto ref = [id](int offset) { return "&" + std::to_string(id + offset); };
    return SceneText::Object(
               id, name,
               {SceneText::Transform(id + 1, transform),
                {33, "MeshFilter", id + 2, "m_Mesh = " + ref(5) + "\n"},
                {23, "MeshRenderer", id + 3, "m_Materials[0] = " + ref(6) + "\n" + rendererLines}}) +
           "\nobject Mesh " + std::to_string(id + 5) + "\nm_Name = \"" + name + "\"\ngenerate = \"" +
           generate + "\"\n\nobject Material " + std::to_string(id + 6) + "\nm_Name = \"" + name + "\"\n" +
           materialLines;
}

// Real-time shadows: a box before the wall, lit by a directional light from the upper left (type 1), or
// by a spot (0) or point (2) light before it; shadows 1 hard, 2 soft.
SceneCase ShadowScene(const char* name, int lightType, int shadows, int projection = 0,
                      int shadowDistance = 20, const std::string& lightLines = "")
{
    SceneCase scene;
    scene.name = name;
    std::string light;
    if (lightType == 1)
        light = LightObject(70,
                            "m_LocalRotation.x = 0.2160748\nm_LocalRotation.y = 0.3241121\n"
                            "m_LocalRotation.w = 0.921012\n",
                            "m_Type = 1\nm_Intensity = 1\nm_HasShadows = " + std::to_string(shadows) + "\n" +
                                lightLines);
    else
        light =
            LightObject(70, "m_LocalPosition.x = -0.9\nm_LocalPosition.y = 0.4\nm_LocalPosition.z = -1.4\n",
                        "m_Type = " + std::to_string(lightType) +
                            "\nm_Range = 6\nm_SpotAngle = 120\nm_Intensity = 6\nm_HasShadows = " +
                            std::to_string(shadows) + "\n");
    scene.objects = Mesh(100, "Ground", "plane 8", kPlaneTransform) +
                    Mesh(110, "Box", "box",
                         "m_LocalPosition.x = -0.5\nm_LocalPosition.z = -0.5\nm_LocalScale.x = 0.5\n"
                         "m_LocalScale.y = 0.5\nm_LocalScale.z = 0.5\n") +
                    Camera() + light;
    scene.pixelLightCount = 2;
    scene.editAssets = [projection, shadowDistance](const std::string& assets)
    {
        const std::string main = assets + "/Data/mainData.txt";
        return TestSceneRun::ReplaceInFile(
                   main, "m_QualitySettings[0].shadows = 0\n",
                   "m_QualitySettings[0].shadows = 2\nm_QualitySettings[0].shadowResolution = "
                   "3\nm_QualitySettings[0].shadowProjection = " +
                       std::to_string(projection) +
                       "\nm_QualitySettings[0].shadowDistance = " + std::to_string(shadowDistance) + "\n") &&
               TestSceneRun::ReplaceInFile(
                   main, "object BuildSettings 3\n",
                   "object BuildSettings 3\nhasShadows = true\nhasSoftShadows = true\n");
    };
    return scene;
}

// A case of objects alone.
SceneCase Plain(const char* name, const std::string& objects, int pixelLightCount,
                const std::string& codeManagerLines, int frames = 3, int minLit = kSize * kSize / 8)
{
    SceneCase scene;
    scene.name = name;
    scene.objects = objects;
    scene.pixelLightCount = pixelLightCount;
    scene.codeManagerLines = codeManagerLines;
    scene.frames = frames;
    scene.minLit = minLit;
    return scene;
}

// The baked and probe-lit paths: a lightmapped quad, reflective spheres in and outside a baked probe's
// box, a realtime probe (its faces filtered by the cube blur), and realtime GI whose system is fed by
// the surfaces' META passes (albedo from a lit wall, emission from a panel).
void AddBakedCases(std::vector<SceneCase>& cases)
{
    cases.push_back(Plain("lightmap",
                          LightmappedQuad("(0.5, 1, 1, 1)") +
                              "\nobject Texture2D 140\nm_Name = \"Lightmap-0\"\n"
                              "generate = \"gradient 8 8\"\n"
                              "\nobject LightmapSettings 90\nm_Lightmaps[0].m_Lightmap = &140\n",
                          1, ""));
    const std::string shiny =
        "shader = \"Legacy Shaders/Reflective/Probe\"\nproperty _Color = (1, 1, 1, 1)\n";
    SceneCase probe = Plain("reflective-probe",
                            Mesh(100, "Inside", "sphere 32 16",
                                 "m_LocalPosition.x = -0.6\nm_LocalScale.x = 0.8\nm_LocalScale.y = 0.8\n"
                                 "m_LocalScale.z = 0.8\n",
                                 shiny, "m_UseLightProbes = false\n") +
                                Mesh(110, "Outside", "sphere 32 16",
                                     "m_LocalPosition.x = 1.4\nm_LocalScale.x = 0.8\nm_LocalScale.y = 0.8\n"
                                     "m_LocalScale.z = 0.8\n",
                                     shiny, "m_UseLightProbes = false\n") +
                                Camera() + ProbeTestScenes::BakedProbe(),
                            1, "", 3, kSize * kSize / 16);
    probe.editAssets = &ProbeTestScenes::GreyDefaultReflection;
    cases.push_back(probe);
    // The sphere stands at the probe's centre, where its sort distance from the probe's camera is
    // about zero and its order among the walls a matter of rounding: the probe leaves its layer out.
    std::string probeScene = ProbeTestScenes::RealtimeProbeScene(0);
    for (const auto& [from, to] :
         {std::pair<std::string, std::string>{"m_Name = \"Shiny\"\nm_IsActive = true\n",
                                              "m_Name = \"Shiny\"\nm_IsActive = true\nm_Layer = 1\n"},
          {"m_CullingMask = 0xFFFFFFFF\nm_NearClip", "m_CullingMask = 0xFFFFFFFD\nm_NearClip"}})
    {
        const size_t at = probeScene.find(from);
        if (at != std::string::npos)
            probeScene.replace(at, from.size(), to);
    }
    SceneCase realtime = Plain("realtime-probe", probeScene, 1, "", 4);
    realtime.editAssets = &ProbeTestScenes::RealtimeProbeAssets;
    realtime.litAssets = false;
    realtime.clear[2] = 128;
    cases.push_back(realtime);
    // One GI worker, so that the solution is the same in every run.
    const std::string oneWorker = "m_RuntimeCPUUsage = 1\n";
    using namespace GITestScenes;
    for (SceneCase gi :
         {Plain("gi-albedo",
                Floor() + Wall("(0.9, 0.1, 0.1, 1)") + SpotOnTheWall() + Camera() + Settings("&103 &113") +
                    oneWorker,
                1, "", 8),
          Plain("gi-emission",
                Floor() +
                    Panel(110, "Panel",
                          "m_LocalPosition.x = -1\nm_LocalPosition.y = 0.5\nm_LocalPosition.z = 0.5\n"
                          "m_LocalRotation.y = -0.70710678\nm_LocalRotation.w = 0.70710678\n"
                          "m_LocalScale.x = 2\nm_LocalScale.y = 2\n",
                          "property _Color = (0, 0, 0, 1)\nproperty _EmissionColor = (0, 1, 0, 1)\n"
                          "m_LightmapFlags = 1\n") +
                    Camera() + Settings("&103 &113") + oneWorker,
                1, "", 8, kSize * kSize / 32)})
    {
        gi.editAssets = &BlackAmbient;
        gi.litAssets = false;
        cases.push_back(gi);
    }
}

// The scene's camera set to a rendering path (2 the light pre-pass, 3 deferred shading), in HDR when
// asked (HDR cameras need render textures in the build settings).
SceneCase OnPath(SceneCase scene, const char* name, int path, bool hdr = false)
{
    scene.name = name;
    const std::string mask = "m_CullingMask.m_Bits = 0xFFFFFFFF\n";
    const size_t at = scene.objects.find(mask);
    if (at != std::string::npos)
        scene.objects.insert(at + mask.size(), "m_RenderingPath = " + std::to_string(path) + "\n" +
                                                   (hdr ? "m_HDR = true\n" : ""));
    const auto more = scene.editAssets;
    scene.editAssets = [more](const std::string& assets)
    {
        return TestSceneRun::ReplaceInFile(assets + "/Data/mainData.txt", "object BuildSettings 3\n",
                                           "object BuildSettings 3\nhasRenderTexture = true\n") &&
               (!more || more(assets));
    };
    return scene;
}

// The scene's camera drawing into a viewport away from the window's origin: the pre-pass reads its
// buffers (the camera's size) at the pixel's place in that viewport.
SceneCase AtOffsetViewport(SceneCase scene)
{
    const std::string mask = "m_CullingMask.m_Bits = 0xFFFFFFFF\n";
    const size_t at = scene.objects.find(mask);
    if (at != std::string::npos)
        scene.objects.insert(
            at + mask.size(),
            "m_NormalizedViewPortRect.x = 0.1\nm_NormalizedViewPortRect.y = 0.2\n"
            "m_NormalizedViewPortRect.width = 0.63\nm_NormalizedViewPortRect.height = 0.57\n");
    return scene;
}

// The light pre-pass (2) and deferred shading (3, which the test player turns on): their lights in LDR
// and HDR, each shadow kind, the depth-normals texture they combine, and deferred reflections.
void AddDeferredCases(std::vector<SceneCase>& cases)
{
    const SceneCase lights =
        Plain("lights",
              Mesh(100, "Ground", "plane 8", kPlaneTransform) +
                  Mesh(110, "Ball", "sphere 32 16",
                       "m_LocalPosition.x = 0.4\nm_LocalPosition.z = -0.4\nm_LocalScale.x = 0.8\n"
                       "m_LocalScale.y = 0.8\nm_LocalScale.z = 0.8\n") +
                  Camera() + TwoPointLights() +
                  LightObject(90, "m_LocalRotation.y = 0.38268343\nm_LocalRotation.w = 0.92387953\n",
                              "m_Type = 1\nm_Intensity = 0.5\n"),
              4, "");
    const SceneCase spot =
        Plain("spot",
              MeshObject("plane 8", "Legacy Shaders/Diffuse", kPlaneTransform) + Camera() +
                  LightObject(70, "m_LocalPosition.z = -1\n",
                              "m_Type = 0\nm_Range = 3\nm_SpotAngle = 60\nm_Intensity = 2\n"),
              1, "");
    SceneCase directionalShadows = ShadowScene("", 1, 2);
    directionalShadows.options = {"-force-shadow-cascades"};
    // A spot's cookie shapes its light on both paths (a frame: the cone's middle is dark), also shadowed.
    const std::string cookie = "\nobject Texture2D 95\nm_Name = \"Cookie\"\n"
                               "generate = \"frame 8 8 ffffffff ffffff00 2\"\n";
    auto withCookie = [&cookie](SceneCase scene, const std::string& after)
    {
        const size_t at = scene.objects.find(after);
        if (at != std::string::npos)
            scene.objects.insert(at + after.size(), "m_Cookie = &95\n");
        scene.objects += cookie;
        return scene;
    };
    const SceneCase spotCookie = withCookie(spot, "m_Intensity = 2\n");
    const SceneCase shadowedCookie = withCookie(ShadowScene("", 0, 2), "m_HasShadows = 2\n");
    for (int path : {2, 3})
    {
        const std::string p = path == 2 ? "prepass-" : "deferred-";
        // The names live as long as the process.
        static std::deque<std::string> names;
        auto name = [&](const char* what)
        {
            names.push_back(p + what);
            return names.back().c_str();
        };
        cases.push_back(OnPath(lights, name("lights"), path));
        cases.push_back(OnPath(lights, name("lights-hdr"), path, true));
        cases.push_back(OnPath(AtOffsetViewport(lights), name("lights-viewport"), path));
        cases.push_back(OnPath(AtOffsetViewport(lights), name("lights-viewport-hdr"), path, true));
        cases.push_back(OnPath(spot, name("spot"), path));
        cases.push_back(OnPath(spotCookie, name("spot-cookie"), path));
        cases.push_back(OnPath(spotCookie, name("spot-cookie-hdr"), path, true));
        cases.push_back(OnPath(shadowedCookie, name("shadow-spot-cookie-soft"), path, true));
        cases.push_back(OnPath(ShadowScene("", 0, 1), name("shadow-spot"), path));
        cases.push_back(OnPath(ShadowScene("", 0, 2), name("shadow-spot-soft"), path, true));
        cases.push_back(OnPath(ShadowScene("", 2, 1), name("shadow-point"), path));
        cases.push_back(OnPath(ShadowScene("", 2, 2), name("shadow-point-soft"), path, true));
        cases.push_back(OnPath(directionalShadows, name("shadow-directional"), path));
        cases.push_back(OnPath(Plain("", DepthNormalsScene(0), 1, "m_Scripts[0] = &45\n"),
                               name("depth-normals-xyz"), path));
        cases.push_back(OnPath(Plain("", DepthNormalsScene(1), 1, "m_Scripts[0] = &45\n"),
                               name("depth-normals-zw"), path));
    }
    // The probe cases with deferred reflections: the reflective surface's G-buffer pass and the
    // probes' reflections read back from it.
    std::vector<SceneCase> probes;
    for (const SceneCase& c : cases)
        if (std::string(c.name) == "reflective-probe" || std::string(c.name) == "realtime-probe")
            probes.push_back(c);
    for (const SceneCase& c : probes)
    {
        const bool baked = std::string(c.name) == "reflective-probe";
        cases.push_back(OnPath(c, baked ? "deferred-reflective-probe" : "deferred-realtime-probe", 3));
        cases.push_back(
            OnPath(c, baked ? "deferred-reflective-probe-hdr" : "deferred-realtime-probe-hdr", 3, true));
    }
}

std::vector<SceneCase> Cases()
{
    std::vector<SceneCase> cases;
    cases.push_back(Plain("directional",
                          MeshObject("sphere 32 16", "Legacy Shaders/Diffuse", kSphereTransform) + Camera() +
                              LightObject(70, kFromTheLeft, "m_Type = 1\nm_Intensity = 1\n"),
                          1, ""));
    cases.push_back(Plain("point-lights", TwoPointLightPlane(), 2, ""));
    cases.push_back(Plain("vertex-lights", TwoPointLightPlane(), 0, ""));
    cases.push_back(Plain("spot",
                          MeshObject("plane 8", "Legacy Shaders/Diffuse", kPlaneTransform) + Camera() +
                              LightObject(70, "m_LocalPosition.z = -1\n",
                                          "m_Type = 0\nm_Range = 3\nm_SpotAngle = 60\nm_Intensity = 2\n"),
                          1, ""));
    cases.push_back(Plain("spot-cookie",
                          MeshObject("plane 8", "Legacy Shaders/Diffuse", kPlaneTransform) + Camera() +
                              "\nobject Texture2D 95\nm_Name = \"Cookie\"\n"
                              "generate = \"frame 8 8 ffffffff ffffff00 2\"\n" +
                              LightObject(70, "m_LocalPosition.z = -1\n",
                                          "m_Type = 0\nm_Range = 3\nm_SpotAngle = 60\nm_Intensity = 2\n"
                                          "m_Cookie = &95\n"),
                          1, ""));
    cases.push_back(Plain("vertex-lit",
                          MeshObject("sphere 32 16", "Legacy Shaders/VertexLit", kSphereTransform) +
                              Camera("m_RenderingPath = 0\n") +
                              LightObject(70, kFromTheLeft, "m_Type = 1\nm_Intensity = 1\n"),
                          1, ""));
    cases.push_back(Plain("standard",
                          MeshObject("sphere 32 16", "Standard", kSphereTransform) + Camera() +
                              LightObject(70, kFromTheLeft, "m_Type = 1\nm_Intensity = 1\n"),
                          1, ""));
    cases.push_back(Plain("depth-normals-xyz", DepthNormalsScene(0), 1, "m_Scripts[0] = &45\n"));
    cases.push_back(Plain("depth-normals-zw", DepthNormalsScene(1), 1, "m_Scripts[0] = &45\n"));
    // The flare's three elements fade in over the first frames.
    cases.push_back(
        Plain("flare", SkyTestScenes::FlareCamera(true) + SkyTestScenes::FlareLight(), 1, "", 25, 20));
    cases.push_back(ShadowScene("shadow-directional", 1, 1));
    cases.push_back(ShadowScene("shadow-directional-soft", 1, 2));
    cases.push_back(ShadowScene("shadow-spot", 0, 1));
    cases.push_back(ShadowScene("shadow-spot-soft", 0, 2));
    cases.push_back(ShadowScene("shadow-point", 2, 1));
    cases.push_back(ShadowScene("shadow-point-soft", 2, 2));
    // The screen-space mask of forced cascades: hard, soft, and split by spheres. The spheres' wider
    // cascades make a 16-bit map step (Metal's maps are 32-bit float) show as acne and as taps that
    // flip at the box's foot, so those cases keep the shadows within 8 and lift the bias.
    const std::string bias = "m_ShadowBias = 0.15\n";
    for (SceneCase cascades :
         {ShadowScene("shadow-screen-space", 1, 1), ShadowScene("shadow-screen-space-soft", 1, 2),
          ShadowScene("shadow-screen-space-spheres", 1, 1, 1, 8, bias),
          ShadowScene("shadow-screen-space-spheres-soft", 1, 2, 1, 8, bias)})
    {
        cascades.options = {"-force-shadow-cascades"};
        cases.push_back(cascades);
    }
    AddBakedCases(cases);
    AddDeferredCases(cases);
    // METAL_SCENE_CASE=<name> runs that case alone.
    if (const char* only = std::getenv("METAL_SCENE_CASE"))
        cases.erase(std::remove_if(cases.begin(), cases.end(),
                                   [only](const SceneCase& c) { return std::string(c.name) != only; }),
                    cases.end());
    return cases;
}

TEST(MetalSceneRun, EveryBuiltInLightingPathMatchesOpenGLES)
{
    for (const SceneCase& scene : Cases())
    {
        SCOPED_TRACE(scene.name);
        const Capture gles = RunOnce(scene, false);
        ASSERT_EQ("", gles.failure);
        const Capture metal = RunOnce(scene, true);
        ASSERT_EQ("", metal.failure);
        EXPECT_NE(std::string::npos, metal.output.find("Initializing Metal device caps")) << metal.output;
        EXPECT_EQ(std::string::npos, metal.output.find("Metal validation")) << metal.output;
        EXPECT_EQ(std::string::npos, metal.output.find("without a render target")) << metal.output;
        // A pass without its Metal program would fall back to the error shader: every built-in pass
        // has one.
        EXPECT_EQ(std::string::npos, metal.output.find("Shader Unsupported")) << metal.output;
        EXPECT_EQ(std::string::npos, metal.output.find("Metal program")) << metal.output;
        // The scene is not the clear colour alone, on either device (edges are not compared, so a
        // scene drawn on one side only could pass the comparison).
        for (const Picture* picture : {&gles.picture, &metal.picture})
        {
            int lit = 0;
            for (int y = 0; y < kSize; ++y)
                for (int x = 0; x < kSize; ++x)
                {
                    const uint8_t* p = picture->At(x, y);
                    bool differs = false;
                    for (int c = 0; c < 3; ++c)
                        differs = differs || std::abs(p[c] - scene.clear[c]) > 8;
                    lit += differs ? 1 : 0;
                }
            EXPECT_GT(lit, scene.minLit) << (picture == &metal.picture ? "Metal" : "OpenGL ES");
        }
        const PictureDifference::Difference d = PictureDifference::Compare(gles.picture, metal.picture, 2);
        EXPECT_GT(d.flatPixels, kSize * kSize / 2);
        EXPECT_EQ(0, d.over) << "worst difference " << d.worst;
        std::printf("%s: %d flat pixels, worst difference %d\n", scene.name, d.flatPixels, d.worst);
        // And the draws of that frame, one by one.
        ASSERT_EQ(gles.draws.size(), metal.draws.size());
        EXPECT_FALSE(gles.draws.empty());
        DrawRecordComparison::TexturePairing textures;
        for (size_t i = 0; i < gles.draws.size(); ++i)
            EXPECT_EQ("", DrawRecordComparison::Compare(
                              gles.draws[i], DrawRecordComparison::ToGLConventions(metal.draws[i]), textures))
                << "draw " << i;
    }
}

// Shutdown lets the Metal layer's queue thread finish before it tears down the engine's allocators, which
// the thread frees through. The test player makes the thread slow to let go of each job once the
// engine's device is gone, and says so when it lets go of one after the teardown.
TEST(MetalSceneRun, ShutdownLetsTheQueueThreadFinishBeforeTheAllocatorsGo)
{
    SceneCase scene = Plain("vertex-lights", TwoPointLightPlane(), 0, "");
    scene.environment = {{"VEXEL_TEST_SLOW_METAL_QUEUE", "1"}};
    const Capture metal = RunOnce(scene, true);
    ASSERT_EQ("", metal.failure);
    EXPECT_NE(std::string::npos, metal.output.find("Initializing Metal device caps")) << metal.output;
    EXPECT_EQ(std::string::npos, metal.output.find("after the engine's allocators were torn down"))
        << metal.output;
}
} // namespace
} // namespace MetalSceneRunTesting
