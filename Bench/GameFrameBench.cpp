// The whole game frame with every pool full (the game's update, its render pass into the two
// meshes, the engine's culling, sorting and OpenGL ES drawing) against raw OpenGL ES drawing the same
// vertex bytes with the same texture and blend, in one process and context. The player starts on the
// game's own data, as it does for real; before each frame the pools are filled again outside the
// measured time, so every measured frame runs over full pools.
#include <benchmark/benchmark.h>

#include <GLES3/gl3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Bench/BenchAudioClock.h"
#include "Bench/BenchDataBuild.h"
#include "Bench/BenchGameLayers.h"
#include "Bench/BenchPlayerGLES.h"
#include "Bench/BenchRatio.h"
#include "Bench/QuadDrawBenchCommon.h"
#include "Bench/RawSpriteDraw.h"
#include "Classes/GameCenter.h"
#include "Game/Core/GameCore.h"
#include "Game/Core/GameHost.h"
#include "Game/Tests/FullPlayfield.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraManager.h"
#include "Runtime/GfxDevice/GLES/GLESDeviceTextures.h"
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/GLES/GfxDeviceGLESRegistration.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Mesh/Mesh.h"
#include "Runtime/Mesh/MeshRenderer.h"
#include "Runtime/Objects/BaseClasses/ClassRegistry.h"
#include "Runtime/Objects/GameObject/GameObject.h"
#include "Runtime/Objects/PlayerLoop/PlayerLoop.h"
#include "Runtime/Objects/Screen/ScreenManager.h"
#include "Runtime/Objects/Transform/Transform.h"
#include "Runtime/Player/PlayerStartup.h"
#include "Runtime/Player/PlayerStartupLists.h"
#include "Runtime/Scripting/CodeBehaviour.h"
#include "Runtime/Scripting/CodeManager.h"
#include "Runtime/Scripting/InternalCalls.h"
#include "Runtime/Scripting/ScriptingTypes.h"
#include "Runtime/Textures/Texture2D.h"
#include "Tests/Support/BuildPaths.h"
#include "Tests/Support/GLContext/TestGLContext.h"
#include "Tools/DataBuild/DataBuildClasses.h"
#include "Tools/DataBuild/DataBuilder.h"

namespace fs = std::filesystem;

namespace
{
struct GameWorld
{
    bool ready = false;
    GfxDeviceGLES* device = nullptr;
    Game::GameCore* core = nullptr;
    Camera* camera = nullptr;
    GLuint sheet = 0;
    LayerMesh layers[2];
};

void EngineFrame(GameWorld& world)
{
    AdvanceBenchAudioClock();
    PlayerLoop();
    world.device->EndFrame();
    world.device->FinishRendering();
}

// The measured frames, one function a side, so that an instruction count can be taken of each alone
// (valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*MeasuredEngineFrame*'
// --toggle-collect='*MeasuredRawFrame*', with LP_NUM_THREADS=0 so that llvmpipe draws on the calling
// thread); the start-up frames are left out.
[[gnu::noinline]] void MeasuredEngineFrame(GameWorld& world)
{
    EngineFrame(world);
}

GameWorld& World()
{
    static GameWorld world;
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
    // What the platform layer would answer the game: a capable device with no touches.
    AddInternalCallRegistration(&RegisterBenchPlatformAnswers);
    AddInternalCallRegistration(&RegisterGameCenterBindings);
    UseBenchAudioClock();
    if (!StartBenchPlayerOnGLES(data, std::string(folder) + "/App"))
        return world;
    LoadFirstScene();
    world.device = static_cast<GfxDeviceGLES*>(GetGfxDevicePtr());
    // The host builds the game and its meshes in its first frames.
    for (int i = 0; i < 3 && world.device != nullptr; ++i)
        EngineFrame(world);
    world.core = FindGameCore();
    GameObject* cameraObject = FindNamed<GameObject>(ClassID::GameObject, "Main Camera");
    world.camera = cameraObject != nullptr ? cameraObject->QueryComponent<Camera>() : nullptr;
    world.layers[0].object = FindNamed<GameObject>(ClassID::GameObject, "Sprite Layer");
    world.layers[1].object = FindNamed<GameObject>(ClassID::GameObject, "HUD Layer");
    Texture2D* sheet = FindNamed<Texture2D>(ClassID::Texture2D, "SpriteSheet");
    const TextureGLES* record = sheet != nullptr ? FindTextureGLES(sheet->GetTextureID()) : nullptr;
    world.sheet = record != nullptr ? record->name : 0;
    world.ready = world.device != nullptr && world.core != nullptr && world.camera != nullptr &&
                  world.layers[0].CurrentMesh() != nullptr && world.layers[1].CurrentMesh() != nullptr &&
                  world.sheet != 0;
    if (!world.ready)
        fprintf(stderr, "the game did not start: device %d, core %d, camera %d, meshes %d %d, sheet %u\n",
                world.device != nullptr, world.core != nullptr, world.camera != nullptr,
                world.layers[0].CurrentMesh() != nullptr, world.layers[1].CurrentMesh() != nullptr,
                world.sheet);
    return world;
}

// The raw path: the sprite pass's state once, then each mesh's bytes in one indexed draw.
struct RawGLES
{
    RawSpriteDraw draw;
    GLuint vertexBuffers[2] = {}, indexBuffers[2] = {};
    std::vector<uint16_t> uploadedIndices[2];

    bool Init()
    {
        if (!draw.Init())
            return false;
        glGenBuffers(2, vertexBuffers);
        glGenBuffers(2, indexBuffers);
        return true;
    }

    void Frame(const GameWorld& world)
    {
        draw.Begin(world.sheet);
        for (int m = 0; m < 2; ++m)
        {
            const LayerMesh& layer = world.layers[m];
            if (!layer.indices.empty())
                draw.Draw(layer.mvp.GetPtr(), vertexBuffers[m], indexBuffers[m], layer.vertices,
                          layer.indices, uploadedIndices[m]);
        }
        draw.End();
    }
};

[[gnu::noinline]] void MeasuredRawFrame(RawGLES& raw, const GameWorld& world)
{
    raw.Frame(world);
}

// Each iteration: pools filled again, one engine frame (measured), the bytes it drew captured, one
// raw frame of those bytes (measured); the ratio compares the two sums.
void BM_GameFrameFullPools(benchmark::State& state)
{
    GameWorld& world = World();
    static RawGLES raw;
    static const bool rawReady = world.ready && raw.Init();
    if (!world.ready || !rawReady)
    {
        state.SkipWithError("the game or the raw GLES path could not start");
        return;
    }
    double rawSeconds = 0.0, engineSeconds = 0.0;
    size_t quads = 0;
    for (auto _ : state)
    {
        FillFullPlayfield(*world.core);
        // The frame starts by taking the next state: keep it in play.
        world.core->nextState = world.core->state;
        world.device->InvalidateState();
        auto start = std::chrono::steady_clock::now();
        MeasuredEngineFrame(world);
        const double seconds = BenchSecondsSince(start);
        engineSeconds += seconds;
        state.SetIterationTime(seconds);
        quads = 0;
        for (LayerMesh& layer : world.layers)
        {
            layer.Capture(world.camera);
            quads += layer.indices.size() / 6;
        }
        start = std::chrono::steady_clock::now();
        MeasuredRawFrame(raw, world);
        rawSeconds += BenchSecondsSince(start);
    }
    state.counters["quads"] = benchmark::Counter((double)quads);
    state.counters["raw_ms"] = benchmark::Counter(rawSeconds * 1000.0 / (double)state.iterations());
    state.counters["engine_ms"] = benchmark::Counter(engineSeconds * 1000.0 / (double)state.iterations());
    if (rawSeconds > 0.0)
        RecordBenchRatio("game frame (full pools) / raw GLES drawing its bytes", engineSeconds / rawSeconds,
                         BenchRatioGoal{1.10, true});
}
BENCHMARK(BM_GameFrameFullPools)->UseManualTime()->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    RunPlayerBenchmarks(argc, argv);
}
