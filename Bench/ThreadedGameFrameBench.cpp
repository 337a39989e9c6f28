// The whole game frame with every pool full (as GameFrameBench runs it) through the threaded device
// client, whose worker thread drives the OpenGL ES device, against the same client with the device lent
// to the main thread (every operation straight to the device, as the direct client does). The batches
// interleave on one device and one context; each batch ends when the device has finished its frames.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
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
    world.client->EndFrame();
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

constexpr int kFramesPerBatch = 8;

// A batch of frames, timed until the device has finished them.
double RunBatch(World& world)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kFramesPerBatch; ++i)
        GameFrame(world);
    world.client->FinishRendering();
    return BenchSecondsSince(start);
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
    double directSeconds = 0.0, threadedSeconds = 0.0;
    for (auto _ : state)
    {
        world.client->AcquireThreadOwnership();
        directSeconds += RunBatch(world);
        world.client->ReleaseThreadOwnership();
        const double seconds = RunBatch(world);
        threadedSeconds += seconds;
        state.SetIterationTime(seconds);
    }
    const double frames = (double)state.iterations() * kFramesPerBatch;
    state.counters["direct_ms"] = benchmark::Counter(directSeconds * 1000.0 / frames);
    state.counters["threaded_ms"] = benchmark::Counter(threadedSeconds * 1000.0 / frames);
    if (directSeconds > 0.0)
        RecordBenchRatio("game frame: threaded client / device on the main thread",
                         threadedSeconds / directSeconds, BenchRatioGoal{0.8, true});
}
BENCHMARK(BM_ThreadedGameFrame)->UseManualTime()->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintBenchRatios();
    std::_Exit(0);
}
