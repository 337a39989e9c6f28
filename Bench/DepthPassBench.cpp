// The camera's depth pass (shadow-caster passes, packed-key sort, batched) against the opaque
// forward loop drawing the same visible objects, on the real OpenGL ES device, interleaved in one
// run. The player starts on a data folder the data builder writes: a perspective camera over 10,000
// quads of 50 diffuse materials; each size takes the first N visible objects of one cull. Both sides
// include their collection and sort, and finish the GPU work.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "Bench/BenchDataBuild.h"
#include "Bench/BenchPlayerGLES.h"
#include "Bench/BenchRatio.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraCullResults.h"
#include "Runtime/Camera/CameraManager.h"
#include "Runtime/Camera/RenderLoops/CameraRenderLoop.h"
#include "Runtime/Camera/RenderLoops/DepthPass.h"
#include "Runtime/Camera/RenderLoops/ForwardRenderLoop.h"
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES.h"
#include "Runtime/Lighting/Renderer.h"
#include "Runtime/Shaders/ShaderDesc/PropertySheet.h"
#include "Tests/Support/BuildPaths.h"
#include "Tests/Support/GameScene.h"

namespace fs = std::filesystem;

namespace
{
constexpr int kObjects = 10000;
constexpr int kMaterials = 50;

// Writes the scene as text. The camera takes ids 40 to 42; each quad takes four ids in a row from
// 1000 for its game object, transform, mesh filter and renderer, so the last quad uses 40996 to
// 40999.
std::string Scene()
{
    // With a 90 degree field of view and the camera 10 units back, the view reaches 10 units from
    // its centre at depth 0, so quads placed within 8 units fit.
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
m_LocalPosition.z = -10

object Camera 42
m_GameObject = &40
m_ClearFlags = 2
m_BackGroundColor.a = 1
near clip plane = 0.3
far clip plane = 100
field of view = 90
m_CullingMask.m_Bits = 0xFFFFFFFF
)";
    // Must hold one quad's whole text, because snprintf cuts off what does not fit without
    // stopping the build.
    char text[768];
    for (int i = 0; i < kObjects; ++i)
    {
        const int id = 1000 + i * 4;
        // A 100 x 100 grid over the view, at depths 0 to 5.
        const float x = -8.0f + 16.0f * (float)(i % 100) / 99.0f;
        // Integer division gives the row and the remainder above gives the column. Object 250 is
        // column 50, row 2, so x is about 0.08 and y about -7.68. The row stays below 100 only
        // while kObjects is at most 10,000.
        const float y = -8.0f + 16.0f * (float)(i / 100) / 99.0f;
        // Steps of 0.1 from 0 to 4.9: object 1 is at 3.7, object 2 at 2.4. Depth and material both
        // follow from i % 50, so the 200 quads of one material share one depth.
        const float z = (float)((i * 37) % 50) / 10.0f;
        std::snprintf(
            text, sizeof(text),
            "\nobject GameObject %d\nm_Name = \"Q\"\nm_IsActive = true\n"
            "m_Component[0].first = 4\nm_Component[0].second = &%d\n"
            "m_Component[1].first = 33\nm_Component[1].second = &%d\n"
            "m_Component[2].first = 23\nm_Component[2].second = &%d\n\n"
            "object Transform %d\nm_GameObject = &%d\nm_LocalPosition.x = %g\nm_LocalPosition.y = %g\n"
            "m_LocalPosition.z = %g\nm_LocalScale.x = 0.1\nm_LocalScale.y = 0.1\n\n"
            "object MeshFilter %d\nm_GameObject = &%d\nm_Mesh = &3@sharedassets0.assets\n\n"
            "object MeshRenderer %d\nm_GameObject = &%d\nm_Materials[0] = &%d@sharedassets0.assets\n",
            id, id + 1, id + 2, id + 3, id + 1, id, x, y, z, id + 2, id, id + 3, id, 10 + i % kMaterials);
        scene += text;
    }
    return scene;
}

// The ids here must match the references in Scene: mesh 3 and materials 10 to 59. Only the red
// part of the colour differs, from 0 to 0.98 in steps of 0.02.
std::string SharedAssets()
{
    std::string shared =
        "file sharedassets0.assets\n\nobject PreloadData 1\n\nobject Mesh 3\nm_Name = \"Quad\"\n"
        "generate = \"plane 1\"\n";
    char text[256];
    for (int m = 0; m < kMaterials; ++m)
    {
        std::snprintf(text, sizeof(text),
                      "\nobject Material %d\nm_Name = \"M%d\"\nshader = \"Legacy Shaders/Diffuse\"\n"
                      "property _Color = (%g, 0.5, 0.5, 1)\n",
                      10 + m, m, (float)m / kMaterials);
        shared += text;
    }
    return shared;
}

struct World
{
    bool ready = false;
    GfxDeviceGLES* device = nullptr;
    Camera* camera = nullptr;
};

// Starts the player once for both sizes. The flag is set before the attempt, so a failed start is
// not repeated and later callers get a world that is not ready.
World& GetWorld()
{
    static World world;
    static bool tried = false;
    if (tried)
        return world;
    tried = true;
    const BenchPlayerScene scene = StartBenchPlayerScene(
        "/tmp/vexel-depthbench-XXXXXX",
        [](const fs::path& root)
        {
            const fs::path source = fs::path(BuildPaths::kSourceDir) / "Assets";
            return BuildBenchSceneData(root, WithoutGameScene(ReadBenchMainData(source)) + Scene(),
                                       SharedAssets());
        });
    world.device = scene.device;
    world.camera = scene.camera;
    world.ready = world.device != nullptr && world.camera != nullptr;
    // One whole frame is drawn and finished before any timing, so its first-use work stays out of
    // the figures.
    if (world.ready)
    {
        FlushPendingRendererUpdates();
        GetCameraManager().RenderCameras();
        world.device->EndFrame();
        world.device->FinishRendering();
    }
    return world;
}

void BM_DepthPassAgainstForwardOpaque(benchmark::State& state)
{
    const size_t objects = (size_t)state.range(0);
    World& world = GetWorld();
    if (!world.ready)
    {
        state.SkipWithError("the player could not start");
        return;
    }
    Camera& camera = *world.camera;
    GlobalShaderState* context = GetGlobalShaderStatePtr();
    double depthSeconds = 0.0, forwardSeconds = 0.0;
    size_t visible = 0;
    uint32_t turn = 0;
    for (auto _ : state)
    {
        CameraCullResults results;
        GetCameraManager().SetCurrentCamera(&camera);
        camera.Cull(results);
        // The culling jobs must be done before the visible list is counted and shortened.
        WaitForCullResultsJobs(results);
        // The count can fall short of the requested size when fewer objects are visible; both
        // sides then draw that smaller number.
        visible = std::min(objects, results.visibleRenderers.size());
        // This only ever shortens the list, so the fill value is never used.
        results.visibleRenderers.resize_initialized(visible, VisibleRenderer());
        camera.PrepareForRenderingDefault(context, kRenderFlagSetTargetAndViewport);
        // Drains GPU work left from the setup, which would otherwise be charged to whichever side
        // goes first.
        world.device->FinishRendering();

        // The two sides take turns going first, so neither gains from what the other leaves warm.
        auto forward = [&]
        {
            // The loop is prepared, its lists are built and its queue range is set before drawing,
            // and EndRender closes it so that the next iteration can start afresh.
            CameraRenderLoop& loop = camera.GetRenderLoop();
            const auto start = std::chrono::steady_clock::now();
            loop.PrepareRender(results, true);
            loop.BuildRenderObjectLists(results);
            SetRenderLoopQueueRange(loop, 0, 2501);
            RenderForward(loop, loop.GetOpaqueObjects(), true, false, &results.activeLights, false);
            loop.EndRender();
            world.device->FinishRendering();
            forwardSeconds += BenchSecondsSince(start);
        };
        // Kept outside the lambda because the iteration time is set after both sides have run, in
        // either order.
        double depth = 0.0;
        auto depthPass = [&]
        {
            const auto start = std::chrono::steady_clock::now();
            // Takes the visible renderers straight from the cull, not the forward loop's lists, so
            // it can run before or after the forward side.
            RenderDepthPass(results.visibleRenderers, DepthPassReplacement(), false, context);
            world.device->FinishRendering();
            depth = BenchSecondsSince(start);
            depthSeconds += depth;
        };
        // The counter is raised before the test, so the first iteration is odd and starts with the
        // depth pass, the second with the forward loop.
        if ((++turn & 1) != 0)
        {
            depthPass();
            forward();
        }
        else
        {
            forward();
            depthPass();
        }
        // Only the depth pass counts as the iteration's time; the forward time is reported through
        // a counter and the ratio.
        state.SetIterationTime(depth);
        world.device->EndFrame();
    }
    // This is the count from the last iteration, while the two times below are means: 0.5 seconds
    // over 100 iterations reads as 5 ms.
    state.counters["visible"] = benchmark::Counter((double)visible);
    state.counters["depth_ms"] = benchmark::Counter(depthSeconds * 1000.0 / (double)state.iterations());
    state.counters["forward_ms"] = benchmark::Counter(forwardSeconds * 1000.0 / (double)state.iterations());
    if (forwardSeconds > 0.0)
        RecordBenchRatio("depth pass / forward opaque, " + std::to_string(objects) + " objects",
                         depthSeconds / forwardSeconds, BenchRatioGoal{1.0, true});
}
// Each size is a separate run of the function on the same started player.
BENCHMARK(BM_DepthPassAgainstForwardOpaque)
    ->Arg(2000)
    ->Arg(10000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    RunPlayerBenchmarks(argc, argv);
}
