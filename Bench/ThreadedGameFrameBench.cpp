// The whole game frame with every pool full (as GameFrameBench runs it) through the threaded device
// client, whose worker thread drives the OpenGL ES device, against the same client with the device lent
// to the main thread (every operation straight to the device, as the direct client does). Both present
// as the headless player presents: a flush, with the frames in flight each side allows (the threaded
// client runs at most one present ahead of its worker; the direct device leaves it to the driver), not
// a finish every frame. The batches interleave on one device and one context; each batch ends when the
// device has finished its frames. Beside the wall time it reports, per frame, the CPU time of the main
// thread, of the worker and of the whole process (the driver's own threads included).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "Bench/BenchAudioClock.h"
#include "Bench/BenchDataBuild.h"
#include "Bench/BenchGameLayers.h"
#include "Bench/BenchRatio.h"
#include "Classes/GameCenter.h"
#include "Game/Core/GameCore.h"
#include "Game/Core/GameHost.h"
#include "Game/Tests/FullPlayfield.h"
#include "Runtime/GfxDevice/GLES/GfxDeviceGLESRegistration.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceWorker.h"
#include "Runtime/Objects/PlayerLoop/PlayerLoop.h"
#include "Runtime/Objects/Screen/ScreenManager.h"
#include "Runtime/Player/PlayerStartup.h"
#include "Runtime/Scripting/CodeManager.h"
#include "Runtime/Scripting/InternalCalls.h"
#include "Tests/Support/BuildPaths.h"
#include "Tests/Support/GLContext/TestGLContext.h"

namespace fs = std::filesystem;

namespace
{
struct World
{
    bool ready = false;
    GfxDeviceClient* client = nullptr;
    Game::GameCore* core = nullptr;
};

// One frame as the bench of the game frame runs it, over full pools.
void GameFrame(World& world)
{
    FillFullPlayfield(*world.core);
    world.core->nextState = world.core->state;
    world.client->InvalidateState();
    AdvanceBenchAudioClock();
    PlayerLoop();
}

World& GetWorld()
{
    static World world;
    static bool tried = false;
    if (tried)
        return world;
    tried = true;
    char folder[] = "/tmp/vexel-bench-XXXXXX";
    if (mkdtemp(folder) == nullptr)
        return world;
    PlayerRuntimeInit();
    const std::string data = BuildBenchGameData(folder, fs::path(BuildPaths::kSourceDir) / "Assets");
    if (data.empty())
        return world;
    AddInternalCallRegistration(&RegisterBenchPlatformAnswers);
    AddInternalCallRegistration(&RegisterGameCenterBindings);
    UseBenchAudioClock();
    const std::string managed = data + "/Managed";
    if (!InitializeScriptingRuntime(managed.c_str(), managed.c_str(), 0, nullptr))
        return world;
    SetHostScreenSize(kTestGLSize, kTestGLSize);
    const std::string application = std::string(folder) + "/App";
    if (!PlayerInitEngineNoGraphics(data.c_str(), application.c_str()))
        return world;
    if (!EnsureTestGLContext())
    {
        fprintf(stderr, "no OpenGL ES context: %s\n", GetTestGLContextError());
        return world;
    }
    SetTestPresentFlushOnly(true);
    RegisterGfxDeviceGLES();
    SetGfxClientRequest((int32_t)kGfxCreateThreaded);
    if (!InitializeGfxDevice())
        return world;
    world.client = GetThreadedGfxDeviceClient();
    if (world.client == nullptr)
        return world;
    // Start-up's own GL work runs with the device on this thread, as the player runs it.
    world.client->AcquireThreadOwnership();
    const bool graphics = PlayerInitEngineGraphics();
    world.client->ReleaseThreadOwnership();
    if (!graphics)
        return world;
    LoadFirstScene();
    for (int i = 0; i < 3; ++i)
    {
        AdvanceBenchAudioClock();
        PlayerLoop();
        world.client->EndFrame();
        world.client->FinishRendering();
    }
    world.core = FindGameCore();
    world.ready = world.core != nullptr;
    if (!world.ready)
        fprintf(stderr, "the game did not start\n");
    return world;
}

constexpr int kFramesPerBatch = 16;
char gCPULine[256] = "";

double ClockSeconds(clockid_t clock)
{
    timespec time;
    return clock_gettime(clock, &time) == 0 ? (double)time.tv_sec + (double)time.tv_nsec * 1e-9 : 0.0;
}

// Wall and CPU seconds a side spent on its batches.
struct Spent
{
    double wall = 0.0, main = 0.0, worker = 0.0, process = 0.0;
};

// A batch of frames, timed until the device has finished them; returns its wall time.
double RunBatch(World& world, Spent& spent)
{
    GfxDeviceWorker* worker = world.client->GetWorker();
    const double main = ClockSeconds(CLOCK_THREAD_CPUTIME_ID),
                 process = ClockSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const double work = worker != nullptr ? worker->GetThreadCPUSeconds() : -1.0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kFramesPerBatch; ++i)
        GameFrame(world);
    world.client->FinishRendering();
    const double wall = BenchSecondsSince(start);
    spent.wall += wall;
    spent.main += ClockSeconds(CLOCK_THREAD_CPUTIME_ID) - main;
    spent.process += ClockSeconds(CLOCK_PROCESS_CPUTIME_ID) - process;
    if (work >= 0.0)
        spent.worker += worker->GetThreadCPUSeconds() - work;
    return wall;
}

// Each iteration: a batch with the device lent to the main thread, then a batch through the worker.
void BM_ThreadedGameFrame(benchmark::State& state)
{
    World& world = GetWorld();
    if (!world.ready)
    {
        state.SkipWithError("the game could not start on the threaded client");
        return;
    }
    Spent direct, threaded;
    for (auto _ : state)
    {
        world.client->AcquireThreadOwnership();
        RunBatch(world, direct);
        world.client->ReleaseThreadOwnership();
        state.SetIterationTime(RunBatch(world, threaded));
    }
    const double perFrame = 1000.0 / ((double)state.iterations() * kFramesPerBatch);
    state.counters["direct_ms"] = benchmark::Counter(direct.wall * perFrame);
    state.counters["direct_main_cpu_ms"] = benchmark::Counter(direct.main * perFrame);
    state.counters["direct_process_cpu_ms"] = benchmark::Counter(direct.process * perFrame);
    state.counters["threaded_ms"] = benchmark::Counter(threaded.wall * perFrame);
    state.counters["threaded_main_cpu_ms"] = benchmark::Counter(threaded.main * perFrame);
    state.counters["threaded_worker_cpu_ms"] = benchmark::Counter(threaded.worker * perFrame);
    state.counters["threaded_process_cpu_ms"] = benchmark::Counter(threaded.process * perFrame);
    if (direct.wall > 0.0)
    {
        const double ratio = threaded.wall / direct.wall;
        RecordBenchRatio("game frame: threaded client / device on the main thread", ratio,
                         BenchRatioGoal{0.9, true});
        RecordBenchRatio("game frame: threaded / main thread, against the old 0.80", ratio,
                         BenchRatioGoal{0.8, true, true});
        RecordBenchRatio("game frame CPU: threaded main thread / direct main thread",
                         direct.main > 0.0 ? threaded.main / direct.main : 0.0,
                         BenchRatioGoal{0.0, true, true});
        RecordBenchRatio("game frame CPU: threaded worker / direct main thread",
                         direct.main > 0.0 ? threaded.worker / direct.main : 0.0,
                         BenchRatioGoal{0.0, true, true});
    }
    // The last run wins, as for the ratios.
    snprintf(
        gCPULine, sizeof(gCPULine),
        "CPU ms per frame: direct: main %.3f, process %.3f (wall %.3f); threaded: main %.3f, worker %.3f, "
        "process %.3f (wall %.3f)\n",
        direct.main * perFrame, direct.process * perFrame, direct.wall * perFrame, threaded.main * perFrame,
        threaded.worker * perFrame, threaded.process * perFrame, threaded.wall * perFrame);
}
BENCHMARK(BM_ThreadedGameFrame)->UseManualTime()->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintBenchRatios();
    fputs(gCPULine, stdout);
    fflush(stdout);
    std::_Exit(0);
}
