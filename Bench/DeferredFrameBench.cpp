// A camera frame of 100 diffuse boxes before a plane, lit by 16 point lights, into a 256 x 256
// target on the real OpenGL ES device: the light pre-pass frame and the deferred frame against the
// forward frame (16 pixel lights, so every light is drawn per pixel on each path), the three
// interleaved in one run. The player starts on a data folder the data builder writes, with deferred
// shading turned on before any shader is parsed, as the test player does. Each frame includes its
// culling and finishes the GPU work.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "Bench/BenchDataBuild.h"
#include "Bench/BenchPlayerGLES.h"
#include "Bench/BenchRatio.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraManager.h"
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES.h"
#include "Runtime/Lighting/Renderer.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Tests/Support/BuildPaths.h"
#include "Tests/Support/GameScene.h"

namespace fs = std::filesystem;

namespace
{
constexpr int kBoxes = 100;
constexpr int kLights = 16;
constexpr int kTargetSize = 256;

void WriteText(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

void Replace(std::string& text, const std::string& from, const std::string& to)
{
    const size_t at = text.find(from);
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
}

std::string Scene()
{
    std::string scene = R"(
object GameObject 40
m_Name = "Camera"
m_IsActive = true
m_Component[0].first = 4
m_Component[0].second = &41
m_Component[1].first = 20
m_Component[1].second = &42

object Transform 41
m_GameObject = &40
m_LocalPosition.z = -8

object Camera 42
m_GameObject = &40
m_ClearFlags = 2
m_BackGroundColor.a = 1
near clip plane = 0.3
far clip plane = 50
field of view = 60
m_CullingMask.m_Bits = 0xFFFFFFFF

object GameObject 50
m_Name = "Plane"
m_IsActive = true
m_Component[0].first = 4
m_Component[0].second = &51
m_Component[1].first = 33
m_Component[1].second = &52
m_Component[2].first = 23
m_Component[2].second = &53

object Transform 51
m_GameObject = &50
m_LocalPosition.z = 1
m_LocalScale.x = 12
m_LocalScale.y = 12

object MeshFilter 52
m_GameObject = &50
m_Mesh = &4@sharedassets0.assets

object MeshRenderer 53
m_GameObject = &50
m_Materials[0] = &10@sharedassets0.assets
)";
    char text[768];
    for (int i = 0; i < kBoxes; ++i)
    {
        const int id = 1000 + i * 4;
        // A 10 x 10 grid over the view, turned a little so that three faces show.
        const float x = -4.5f + (float)(i % 10);
        const float y = -4.5f + (float)(i / 10);
        std::snprintf(
            text, sizeof(text),
            "\nobject GameObject %d\nm_Name = \"Box\"\nm_IsActive = true\n"
            "m_Component[0].first = 4\nm_Component[0].second = &%d\n"
            "m_Component[1].first = 33\nm_Component[1].second = &%d\n"
            "m_Component[2].first = 23\nm_Component[2].second = &%d\n\n"
            "object Transform %d\nm_GameObject = &%d\nm_LocalPosition.x = %g\nm_LocalPosition.y = %g\n"
            "m_LocalRotation.x = 0.2\nm_LocalRotation.y = 0.3\nm_LocalRotation.w = 0.9327379\n"
            "m_LocalScale.x = 0.6\nm_LocalScale.y = 0.6\nm_LocalScale.z = 0.6\n\n"
            "object MeshFilter %d\nm_GameObject = &%d\nm_Mesh = &3@sharedassets0.assets\n\n"
            "object MeshRenderer %d\nm_GameObject = &%d\nm_Materials[0] = &%d@sharedassets0.assets\n",
            id, id + 1, id + 2, id + 3, id + 1, id, x, y, id + 2, id, id + 3, id, 11 + i % 4);
        scene += text;
    }
    for (int i = 0; i < kLights; ++i)
    {
        const int id = 900 + i * 3;
        // A 4 x 4 grid just in front of the boxes, ranges overlapping their neighbours'.
        const float x = -4.2f + 2.8f * (float)(i % 4);
        const float y = -4.2f + 2.8f * (float)(i / 4);
        std::snprintf(
            text, sizeof(text),
            "\nobject GameObject %d\nm_Name = \"Light\"\nm_IsActive = true\n"
            "m_Component[0].first = 4\nm_Component[0].second = &%d\n"
            "m_Component[1].first = 108\nm_Component[1].second = &%d\n\n"
            "object Transform %d\nm_GameObject = &%d\nm_LocalPosition.x = %g\nm_LocalPosition.y = %g\n"
            "m_LocalPosition.z = -1\n\nobject Light %d\nm_GameObject = &%d\nm_Type = 2\nm_Range = 3\n"
            "m_Intensity = 1\nm_Color.r = %g\nm_Color.b = %g\n",
            id, id + 1, id + 2, id + 1, id, x, y, id + 2, id, (float)(i % 4) / 3.0f, (float)(i / 4) / 3.0f);
        scene += text;
    }
    return scene;
}

std::string SharedAssets()
{
    std::string shared =
        "file sharedassets0.assets\n\nobject PreloadData 1\n\nobject Mesh 3\nm_Name = \"Box\"\n"
        "generate = \"box\"\n\nobject Mesh 4\nm_Name = \"Plane\"\ngenerate = \"plane 8\"\n";
    char text[256];
    for (int m = 0; m < 5; ++m)
    {
        std::snprintf(text, sizeof(text),
                      "\nobject Material %d\nm_Name = \"M%d\"\nshader = \"Legacy Shaders/Diffuse\"\n"
                      "property _Color = (0.9, %g, 0.7, 1)\n",
                      10 + m, m, 0.5f + 0.1f * (float)m);
        shared += text;
    }
    return shared;
}

std::string BuildBenchData(const fs::path& root)
{
    const fs::path source = fs::path(BuildPaths::kSourceDir) / "Assets";
    const fs::path assets = root / "Assets";
    fs::create_directories(assets / "Data");
    fs::copy(source / "Shaders", assets / "Shaders", fs::copy_options::recursive);
    std::string mainData = WithoutGameScene(ReadBenchMainData(source));
    // Every light per pixel on the forward path too; render textures for the camera's target.
    Replace(mainData, "m_QualitySettings[0].pixelLightCount = 1\n",
            "m_QualitySettings[0].pixelLightCount = " + std::to_string(kLights) + "\n");
    Replace(mainData, "object BuildSettings 3\n", "object BuildSettings 3\nhasRenderTexture = true\n");
    WriteText(assets / "Data" / "mainData.txt", mainData + Scene());
    WriteText(assets / "Data" / "sharedassets0.txt", SharedAssets());
    WriteText(assets / "Data" / "defaultresources.txt",
              ReadBenchText(source / "Data" / "defaultresources.txt"));
    const fs::path data = root / "App" / "Data";
    if (!BuildBenchDataFolder(assets, data))
        return "";
    return data.string();
}

struct World
{
    bool ready = false;
    GfxDeviceGLES* device = nullptr;
    Camera* camera = nullptr;
};

World& GetWorld()
{
    static World world;
    static bool tried = false;
    if (tried)
        return world;
    tried = true;
    char folder[] = "/tmp/vexel-deferredbench-XXXXXX";
    if (mkdtemp(folder) == nullptr)
        return world;
    PlayerRuntimeInit();
    const std::string data = BuildBenchData(folder);
    // The shipping player keeps deferred shading off on OpenGL ES; the "Deferred" passes stay only
    // when it is on before the shaders are parsed.
    SetGraphicsCapsTestHook([](GraphicsCaps& caps) { caps.hasDeferredShading = true; });
    if (data.empty() || !StartBenchPlayerOnGLES(data, std::string(folder) + "/App"))
        return world;
    LoadFirstScene();
    world.device = static_cast<GfxDeviceGLES*>(GetGfxDevicePtr());
    const dynamic_array<int32_t>& cameras = GetCameraManager().GetOnscreenCameras();
    world.camera = cameras.size() == 1 ? dynamic_cast<Camera*>(Object::IDToPointer(cameras[0])) : nullptr;
    if (world.device == nullptr || world.camera == nullptr)
        return world;
    RenderTexture* target = static_cast<RenderTexture*>(
        ProduceObject(ClassID::RenderTexture, 0, kMemTexture, kCreateObjectDefault));
    target->PostLoadAwake(4);
    target->SetWidth(kTargetSize);
    target->SetHeight(kTargetSize);
    if (!target->Create())
        return world;
    world.camera->SetTargetTexture(target->GetInstanceID());
    world.ready = true;
    // Each path once, so that every program and pool texture exists before the timing.
    for (const int path : {1, 2, 3})
    {
        world.camera->SetRenderingPath(path);
        FlushPendingRendererUpdates();
        GetCameraManager().RenderOffscreenCameras();
        world.device->EndFrame();
        world.device->FinishRendering();
    }
    return world;
}

double RenderFrame(World& world, int path)
{
    world.camera->SetRenderingPath(path);
    world.device->FinishRendering();
    const auto start = std::chrono::steady_clock::now();
    GetCameraManager().RenderOffscreenCameras();
    world.device->FinishRendering();
    const double seconds = BenchSecondsSince(start);
    world.device->EndFrame();
    return seconds;
}

// One function a path, so that an instruction count can be taken of each alone
// (valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*RenderDeferredFrame*', with
// LP_NUM_THREADS=0 so that llvmpipe draws on the calling thread).
[[gnu::noinline]] double RenderForwardFrame(World& world)
{
    return RenderFrame(world, 1);
}
[[gnu::noinline]] double RenderPrePassFrame(World& world)
{
    return RenderFrame(world, 2);
}
[[gnu::noinline]] double RenderDeferredFrame(World& world)
{
    return RenderFrame(world, 3);
}

void BM_PrePassAndDeferredAgainstForwardFrame(benchmark::State& state)
{
    World& world = GetWorld();
    if (!world.ready)
    {
        state.SkipWithError("the player could not start");
        return;
    }
    double seconds[4] = {0.0, 0.0, 0.0, 0.0};
    uint32_t turn = 0;
    for (auto _ : state)
    {
        // The three take turns going first, so none gains from what another leaves warm.
        const int order[3][3] = {{1, 2, 3}, {2, 3, 1}, {3, 1, 2}};
        double frame = 0.0;
        for (const int path : order[turn++ % 3])
        {
            const double s = path == 1   ? RenderForwardFrame(world)
                             : path == 2 ? RenderPrePassFrame(world)
                                         : RenderDeferredFrame(world);
            seconds[path] += s;
            frame += s;
        }
        state.SetIterationTime(frame);
    }
    const double n = (double)state.iterations();
    state.counters["forward_ms"] = benchmark::Counter(seconds[1] * 1000.0 / n);
    state.counters["prepass_ms"] = benchmark::Counter(seconds[2] * 1000.0 / n);
    state.counters["deferred_ms"] = benchmark::Counter(seconds[3] * 1000.0 / n);
    if (seconds[1] > 0.0)
    {
        RecordBenchRatio("pre-pass frame / forward frame, 100 boxes, 16 lights", seconds[2] / seconds[1],
                         BenchRatioGoal{0.8, true});
        RecordBenchRatio("deferred frame / forward frame, 100 boxes, 16 lights", seconds[3] / seconds[1],
                         BenchRatioGoal{0.8, true});
    }
}
BENCHMARK(BM_PrePassAndDeferredAgainstForwardFrame)->UseManualTime()->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    RunPlayerBenchmarks(argc, argv);
}
