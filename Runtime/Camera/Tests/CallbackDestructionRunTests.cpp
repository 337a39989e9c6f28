// Objects destroyed by a command buffer's callback in the middle of a camera render, through the test
// player: at every camera event of each loop (forward, per-vertex, light pre-pass, deferred, the depth
// textures) and at the light's events around its shadow map, the callback destroys the camera's game
// object, a visible renderer's game object or that renderer's material (and around the sky, which the
// camera then clears with). The render stops or leaves out
// what is gone and the player goes on to its last frame. Meant for the asan preset, where a read of
// what was freed stops the player; the dev build runs it too.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "Runtime/Lighting/Tests/LightTestScenes.h"
#include "Runtime/Lighting/Tests/SkyTestScenes.h"
#include "Tests/Support/Picture.h"
#include "Tests/Support/TempFolder.h"
#include "Tests/Support/TestSceneRun.h"

namespace CallbackDestructionRunTesting
{
namespace
{

// A diffuse object on game object id (ids id to id + 6).
std::string Mesh(int id, const std::string& name, const std::string& generate, const std::string& transform,
                 const std::string& shader = "Legacy Shaders/Diffuse")
{
    return SceneText::Object(
               id, name,
               {SceneText::Transform(id + 1, transform),
                {33, "MeshFilter", id + 2, "m_Mesh = &" + std::to_string(id + 5) + "\n"},
                {23, "MeshRenderer", id + 3, "m_Materials[0] = &" + std::to_string(id + 6) + "\n"}}) +
           "\nobject Mesh " + std::to_string(id + 5) + "\nm_Name = \"" + name + "\"\ngenerate = \"" +
           generate + "\"\n\nobject Material " + std::to_string(id + 6) + "\nm_Name = \"" + name +
           "\"\nshader = \"" + shader + "\"\nproperty _Color = (1, 1, 1, 1)\n";
}

struct Case
{
    // The camera's rendering path (0 per-vertex, 1 forward, 2 light pre-pass, 3 deferred).
    int path;
    int event;
    // The event is the light's (around its shadow map), not the camera's.
    bool onLight;
    // The camera clears with a sky (material 130).
    bool sky = false;
};

// The ground, a box that shadows it, a transparent quad, a shadowed directional light and the camera
// with its destroyer (and both depth textures asked for); target 60 is the camera, 110 the box.
std::string Scene(const Case& c, int target, int kind)
{
    const std::string shader = c.path == 0 ? "Legacy Shaders/VertexLit" : "Legacy Shaders/Diffuse";
    return Mesh(100, "Ground", "plane 8", LightTestScenes::kPlaneTransform, shader) +
           Mesh(110, "Box", "box",
                "m_LocalPosition.x = -0.5\nm_LocalPosition.z = -0.5\nm_LocalScale.x = 0.5\n"
                "m_LocalScale.y = 0.5\nm_LocalScale.z = 0.5\n",
                shader) +
           Mesh(120, "Glass", "plane 1",
                "m_LocalPosition.x = 1\nm_LocalPosition.y = 1\nm_LocalPosition.z = -1\n"
                "m_LocalScale.x = 0.5\nm_LocalScale.y = 0.5\n",
                "Sprites/Default") +
           (c.sky ? SkyTestScenes::MaterialObject(130, "Test/OpaqueColor", "property _Color = (0, 0, 1, 1)\n")
                  : "") +
           SceneText::Object(
               60, "Camera",
               {SceneText::Transform(61, "m_LocalPosition.z = -2\n"),
                SceneText::Camera(62, std::string(c.sky ? "m_ClearFlags = 1\n" : SceneText::kBlackClear) +
                                          "near clip plane = 0.1\nfar clip plane = 100\nfield of view = 90\n"
                                          "m_CullingMask.m_Bits = 0xFFFFFFFF\nm_RenderingPath = " +
                                          std::to_string(c.path) + "\n"),
                SceneText::Behaviour(63, 45,
                                     "m_Target = &" + std::to_string(target) + "\nm_Light = &70\nm_Kind = " +
                                         std::to_string(kind) + "\nm_Event = " + std::to_string(c.event) +
                                         "\nm_OnLight = " + (c.onLight ? "1" : "0") + "\n"),
                SceneText::Behaviour(64, 46, "m_Mode = 3\n")}) +
           SceneText::Script(45, "EventDestroyer") + SceneText::Script(46, "DepthTextureMode") +
           LightTestScenes::LightObject(70,
                                        "m_LocalRotation.x = 0.2160748\nm_LocalRotation.y = 0.3241121\n"
                                        "m_LocalRotation.w = 0.921012\n",
                                        "m_Type = 1\nm_Intensity = 1\nm_HasShadows = 1\n");
}

bool ShadowAssets(const std::string& assets)
{
    const std::string main = assets + "/Data/mainData.txt";
    return LightTestScenes::EditAssets(assets, 2) &&
           TestSceneRun::ReplaceInFile(main, "m_QualitySettings[0].shadows = 0\n",
                                       "m_QualitySettings[0].shadows = 2\n"
                                       "m_QualitySettings[0].shadowDistance = 20\n") &&
           TestSceneRun::ReplaceInFile(main, "object BuildSettings 3\n",
                                       "object BuildSettings 3\nhasShadows = true\nhasSoftShadows = true\n");
}

// What a failed run says, kept short: the script lines, the lines that name a crash and the first
// lines of a sanitizer report.
std::string Summary(const TestSceneRun::Run& run)
{
    std::string summary;
    for (const std::string& line : run.scriptLines)
        summary += "script: " + line + "\n";
    std::istringstream text(TestSceneRun::Output(run));
    int reportLines = 0;
    for (std::string line; std::getline(text, line) && summary.size() < 6000;)
    {
        if (line.find("ERROR: AddressSanitizer") != std::string::npos ||
            line.find("runtime error") != std::string::npos)
            reportLines = 30;
        const bool crash = line.find("pure virtual") != std::string::npos ||
                           line.find("Segmentation") != std::string::npos ||
                           line.find("Aborted") != std::string::npos ||
                           line.find("exception") != std::string::npos;
        if (crash || reportLines > 0)
            summary += line + "\n";
        reportLines = std::max(0, reportLines - 1);
    }
    return summary;
}

// Empty when the player drew its three frames after saying it destroyed the target; else what went
// wrong.
std::string Run(const Case& c, int target, int kind)
{
    TempFolder temp;
    TestSceneRun::Scene scene;
    scene.objects = Scene(c, target, kind);
    scene.codeManagerLines = "m_Scripts[0] = &45\nm_Scripts[1] = &46\n";
    scene.editAssets = [&c](const std::string& assets)
    {
        return ShadowAssets(assets) &&
               (!c.sky ||
                (SkyTestScenes::AddShader(assets, "TestSky.shader", SkyTestScenes::OpaqueColorShader()) &&
                 SkyTestScenes::SetSkyboxMaterial(assets, 130)));
    };
    std::string failure;
    if (!TestSceneRun::Build(temp.Path(), scene, failure))
        return failure;
    const std::string captures = temp.Join("captures");
    const TestSceneRun::Run run =
        TestSceneRun::Play(temp.Path(), {"-frames", "3", "-window", "64x64", "-capture", captures});
    const std::string output = TestSceneRun::Output(run);
    if (run.status != 0)
        return "the test player failed:\n" + Summary(run);
    bool said = false;
    for (const std::string& line : run.scriptLines)
        said = said || line.rfind("destroys ", 0) == 0;
    if (!said)
        return "nothing was destroyed:\n" + Summary(run);
    for (const char* bad : {"pure virtual", "AddressSanitizer", "runtime error", "belongs to no allocator"})
        if (output.find(bad) != std::string::npos)
            return std::string(bad) + ":\n" + Summary(run);
    Picture last;
    if (!ReadPNG(TestSceneRun::CapturePath(captures, 3), last) || last.width != 64)
        return "no capture of the last frame:\n" + Summary(run);
    return "";
}

void RunEvents(const std::vector<Case>& cases)
{
    for (const Case& c : cases)
        for (const auto& [target, kind, what] :
             {std::tuple(60, 0, "the camera"), std::tuple(110, 0, "the box"),
              std::tuple(110, 1, "the box's material")})
        {
            SCOPED_TRACE(std::string(what) + " at " + (c.onLight ? "light" : "camera") + " event " +
                         std::to_string(c.event) + " on path " + std::to_string(c.path));
            EXPECT_EQ("", Run(c, target, kind));
        }
}

TEST(CallbackDestructionRun, ForwardLoop)
{
    std::vector<Case> cases;
    for (int event : {0, 1, 2, 3, 10, 11, 12, 13, 16, 17, 18, 19, 20})
        cases.push_back({1, event, false});
    RunEvents(cases);
}

TEST(CallbackDestructionRun, PerVertexLoop)
{
    std::vector<Case> cases;
    for (int event : {10, 11, 16, 17})
        cases.push_back({0, event, false});
    RunEvents(cases);
}

TEST(CallbackDestructionRun, LightPrePassLoop)
{
    std::vector<Case> cases;
    for (int event : {4, 5, 6, 7, 8, 9, 16, 17})
        cases.push_back({2, event, false});
    RunEvents(cases);
}

TEST(CallbackDestructionRun, DeferredLoop)
{
    std::vector<Case> cases;
    for (int event : {4, 5, 6, 7, 8, 9, 16, 17, 21, 22})
        cases.push_back({3, event, false});
    RunEvents(cases);
}

TEST(CallbackDestructionRun, AroundTheSky)
{
    std::vector<Case> cases;
    for (int path : {0, 1, 2, 3})
        for (int event : {14, 15})
            cases.push_back({path, event, false, true});
    RunEvents(cases);
}

TEST(CallbackDestructionRun, ShadowMaps)
{
    std::vector<Case> cases;
    // 0 and 1 around the map; 2 and 3 around the directional light's screen-space collection, which
    // the deferred lights make (the forward loop collects only where the device has screen-space
    // shadows).
    for (int path : {1, 2, 3})
        for (int event : {0, 1, 2, 3})
            if (event < 2 || path != 1)
                cases.push_back({path, event, true});
    RunEvents(cases);
}
} // namespace
} // namespace CallbackDestructionRunTesting
