// A camera frame of 100 diffuse boxes before a plane, lit by 16 point lights, into a 256 x 256
// target on the real OpenGL ES device: the light pre-pass frame and the deferred frame against the
// forward frame (16 pixel lights, so every light is drawn per pixel on each path), the three
// interleaved in one run, each path's median frame of 30 read against the forward one. The player
// starts on a data folder the data builder writes, with deferred shading turned on before any shader
// is parsed, as the test player does. Each frame includes its culling and finishes the GPU work.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Bench/BenchDataBuild.h"
#include "Bench/BenchPlayerGLES.h"
#include "Bench/BenchRatio.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraManager.h"
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES.h"
#include "Runtime/GfxTypes/GraphicsCaps.h"
#include "Runtime/Lighting/Renderer.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Tests/Support/BuildPaths.h"
#include "Tests/Support/GameScene.h"
#include "Tests/Support/TestSceneRun.h"

namespace fs = std::filesystem;

namespace
{
constexpr int kBoxes = 100;
constexpr int kLights = 16;
constexpr int kTargetSize = 256;

void Replace(std::string& text, const std::string& from, const std::string& to)
{
    const size_t at = text.find(from);
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
}

std::string Format(const char* format, float a, float b)
{
    char text[128];
    std::snprintf(text, sizeof(text), format, a, b);
    return text;
}

// A mesh object of shared mesh `mesh` and material `material` (game object id, parts id + 1 to id + 3).
std::string MeshObject(int id, const std::string& transform, int mesh, int material)
{
    const std::string shared = "@sharedassets0.assets\n";
    return SceneText::Object(
        id, "Mesh",
        {SceneText::Transform(id + 1, transform),
         {33, "MeshFilter", id + 2, "m_Mesh = &" + std::to_string(mesh) + shared},
         {23, "MeshRenderer", id + 3, "m_Materials[0] = &" + std::to_string(material) + shared}});
}

std::string Scene()
{
    std::string scene = SceneText::Object(
        40, "Camera",
        {SceneText::Transform(41, "m_LocalPosition.z = -8\n"),
         SceneText::Camera(42, std::string(SceneText::kBlackClear) +
                                   "near clip plane = 0.3\nfar clip plane = 50\nfield of view = 60\n"
                                   "m_CullingMask.m_Bits = 0xFFFFFFFF\n")});
    scene += MeshObject(50, "m_LocalPosition.z = 1\nm_LocalScale.x = 12\nm_LocalScale.y = 12\n", 4, 10);
    for (int i = 0; i < kBoxes; ++i)
    {
        // A 10 x 10 grid over the view, turned a little so that three faces show.
        const std::string place = Format("m_LocalPosition.x = %g\nm_LocalPosition.y = %g\n",
                                         -4.5f + (float)(i % 10), -4.5f + (float)(i / 10));
        scene += MeshObject(
            1000 + i * 4,
            place + "m_LocalRotation.x = 0.2\nm_LocalRotation.y = 0.3\nm_LocalRotation.w = 0.9327379\n"
                    "m_LocalScale.x = 0.6\nm_LocalScale.y = 0.6\nm_LocalScale.z = 0.6\n",
            3, 11 + i % 4);
    }
    for (int i = 0; i < kLights; ++i)
    {
        // A 4 x 4 grid just in front of the boxes, ranges overlapping their neighbours'.
        const int id = 900 + i * 3;
        const std::string place =
            Format("m_LocalPosition.x = %g\nm_LocalPosition.y = %g\nm_LocalPosition.z = -1\n",
                   -4.2f + 2.8f * (float)(i % 4), -4.2f + 2.8f * (float)(i / 4));
        const std::string colour =
            Format("m_Color.r = %g\nm_Color.b = %g\n", (float)(i % 4) / 3.0f, (float)(i / 4) / 3.0f);
        scene += SceneText::Object(
            id, "Light",
            {SceneText::Transform(id + 1, place),
             {108, "Light", id + 2, "m_Type = 2\nm_Range = 3\nm_Intensity = 1\n" + colour}});
    }
    return scene;
}

// The box and plane meshes and five diffuse materials, 10 to 14, green rising from 0.5 to 0.9.
std::string SharedAssets()
{
    std::string shared =
        "file sharedassets0.assets\n\nobject PreloadData 1\n\nobject Mesh 3\nm_Name = \"Box\"\n"
        "generate = \"box\"\n\nobject Mesh 4\nm_Name = \"Plane\"\ngenerate = \"plane 8\"\n";
    const char* const greens[5] = {"0.5", "0.6", "0.7", "0.8", "0.9"};
    for (int m = 0; m < 5; ++m)
        shared += "\nobject Material " + std::to_string(10 + m) + "\nm_Name = \"M" + std::to_string(m) +
                  "\"\nshader = \"Legacy Shaders/Diffuse\"\nproperty _Color = (0.9, " + greens[m] +
                  ", 0.7, 1)\n";
    return shared;
}

std::string BuildBenchData(const fs::path& root)
{
    const fs::path source = fs::path(BuildPaths::kSourceDir) / "Assets";
    std::string mainData = WithoutGameScene(ReadBenchMainData(source));
    // Every light per pixel on the forward path too; render textures for the camera's target.
    Replace(mainData, "m_QualitySettings[0].pixelLightCount = 1\n",
            "m_QualitySettings[0].pixelLightCount = " + std::to_string(kLights) + "\n");
    Replace(mainData, "object BuildSettings 3\n", "object BuildSettings 3\nhasRenderTexture = true\n");
    return BuildBenchSceneData(root, mainData + Scene(), SharedAssets());
}

struct World : BenchPlayerScene
{
    bool ready = false;
};

// Started once, on first use.
World StartWorld()
{
    // The shipping player keeps deferred shading off on OpenGL ES; the "Deferred" passes stay only
    // when it is on before the shaders are parsed.
    SetGraphicsCapsTestHook([](GraphicsCaps& caps) { caps.hasDeferredShading = true; });
    World world;
    static_cast<BenchPlayerScene&>(world) =
        StartBenchPlayerScene("/tmp/vexel-deferredbench-XXXXXX", &BuildBenchData);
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

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const size_t half = values.size() / 2;
    return values.size() % 2 == 1 ? values[half] : 0.5 * (values[half - 1] + values[half]);
}

// Frames a path at the least: the medians are read over them.
constexpr int kIterations = 30;

void BM_PrePassAndDeferredAgainstForwardFrame(benchmark::State& state)
{
    static World world = StartWorld();
    if (!world.ready)
    {
        state.SkipWithError("the player could not start");
        return;
    }
    std::vector<double> seconds[4];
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
            seconds[path].push_back(s);
            frame += s;
        }
        state.SetIterationTime(frame);
    }
    // Medians of every frame of each path: one slow frame of a loaded machine moves none of them.
    const double forward = Median(seconds[1]), prePass = Median(seconds[2]), deferred = Median(seconds[3]);
    state.counters["frames_per_path"] = benchmark::Counter((double)seconds[1].size());
    state.counters["forward_median_ms"] = benchmark::Counter(forward * 1000.0);
    state.counters["prepass_median_ms"] = benchmark::Counter(prePass * 1000.0);
    state.counters["deferred_median_ms"] = benchmark::Counter(deferred * 1000.0);
    if (forward > 0.0 && seconds[1].size() >= (size_t)kIterations)
    {
        RecordBenchRatio("pre-pass frame / forward frame, 100 boxes, 16 lights (medians)", prePass / forward,
                         BenchRatioGoal{0.8, true});
        RecordBenchRatio("deferred frame / forward frame, 100 boxes, 16 lights (medians)", deferred / forward,
                         BenchRatioGoal{0.8, true});
    }
}
BENCHMARK(BM_PrePassAndDeferredAgainstForwardFrame)
    ->UseManualTime()
    ->Iterations(kIterations)
    ->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    RunPlayerBenchmarks(argc, argv);
}
