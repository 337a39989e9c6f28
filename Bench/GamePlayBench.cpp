// The whole game as the player runs it, frame by frame, against raw OpenGL ES drawing what each frame
// drew. The real player loop turns in this process: the platform layer's application delegate on the
// host's headless SDL window of 1280 x 720, the game's data folder, the virtual 60 Hz clock, and
// Tests/Game/FullGame.input fed before each frame through the host's scripted-input path (its points
// scaled from the window it was written for). After each engine frame the vertex and index bytes of
// the game's two mesh layers are read back, outside the measured time, and drawn at once with raw
// OpenGL ES into a framebuffer of the same size, in the same context: engine frame, raw frame, in turn.
#include <benchmark/benchmark.h>

#include <GLES3/gl3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Bench/BenchGameLayers.h"
#include "Bench/BenchRatio.h"
#include "Bench/QuadDrawBenchCommon.h"
#include "Bench/RawSpriteDraw.h"
#include "Classes/GameCenter.h"
#include "Classes/PlatformLayer.h"
#include "Classes/VexelAppController.h"
#include "Game/Core/GameCore.h"
#include "Game/Core/GameHost.h"
#include "Platform/AudioKit/AudioKitHost.h"
#include "Platform/Host/Host.h"
#include "Platform/Host/HostScriptedInput.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Core/Threads/TimeBase.h"
#include "Runtime/Core/Utilities/PlatformFolders.h"
#include "Runtime/GfxDevice/GLES/GLESDeviceTextures.h"
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/GLES/GfxDeviceGLESRegistration.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Mesh/Mesh.h"
#include "Runtime/Mesh/MeshRenderer.h"
#include "Runtime/Objects/BaseClasses/ClassRegistry.h"
#include "Runtime/Objects/GameObject/GameObject.h"
#include "Runtime/Objects/PlayerLoop/PlayerLoop.h"
#include "Runtime/Objects/Screen/ScreenManager.h"
#include "Runtime/Objects/Transform/Transform.h"
#include "Runtime/Scripting/CodeBehaviour.h"
#include "Runtime/Scripting/ScriptingTypes.h"
#include "Runtime/Textures/Texture2D.h"
#include "Tests/Support/BuildPaths.h"

namespace
{
constexpr int kViewWidth = 1280;
constexpr int kViewHeight = 720;
// The full-game test's length: from the main menu to the game-over screen.
constexpr long kFullGameFrames = 3800;

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The script's points scaled from the window its "# window WxH" line names to the bench's view; other
// lines as they are. False when the line is missing.
bool ScaleInputScript(const std::string& text, std::string& scaled)
{
    int fromWidth = 0, fromHeight = 0;
    const size_t at = text.find("# window ");
    if (at == std::string::npos ||
        sscanf(text.c_str() + at, "# window %dx%d", &fromWidth, &fromHeight) != 2 || fromWidth < 1 ||
        fromHeight < 1)
        return false;
    const double sx = (double)kViewWidth / fromWidth, sy = (double)kViewHeight / fromHeight;
    std::istringstream lines(text);
    std::string line;
    scaled.clear();
    while (std::getline(lines, line))
    {
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word;)
            w.push_back(word);
        // The point is the last two values of mouse and finger events.
        const bool pointer = w.size() >= 4 && w[0][0] != '#' &&
                             (w[1].rfind("mouse-", 0) == 0 || w[1].rfind("finger-", 0) == 0);
        if (pointer)
        {
            char buffer[64];
            const size_t n = w.size();
            snprintf(buffer, sizeof(buffer), "%g", std::atof(w[n - 2].c_str()) * sx);
            w[n - 2] = buffer;
            snprintf(buffer, sizeof(buffer), "%g", std::atof(w[n - 1].c_str()) * sy);
            w[n - 1] = buffer;
            line.clear();
            for (const std::string& word : w)
                line += (line.empty() ? "" : " ") + word;
        }
        scaled += line + "\n";
    }
    return true;
}

// What one engine frame drew, as the raw side replays it: the sheet both layers' material samples and
// the blend state the frame left (the layers' one material sets it).
struct FrameRecord
{
    GLuint texture = 0;
    GLboolean blend = GL_TRUE;
    GLint blendSource = GL_SRC_ALPHA, blendDestination = GL_ONE_MINUS_SRC_ALPHA;
};

// The player as its process entry starts it, without the command line's checks: headless, virtual
// clock, the game's data, a fresh save folder, the scripted input.
struct PlayerRun
{
    bool ready = false;
    VexelAppController* controller = nullptr;
    std::string error;

    bool Start(const std::string& persistent)
    {
        std::string scaled;
        const std::string inputPath = std::string(BuildPaths::kSourceDir) + "/Tests/Game/FullGame.input";
        if (!ScaleInputScript(ReadText(inputPath), scaled))
            return Fail("no \"# window WxH\" line in " + inputPath);
        std::vector<ScriptedInputEvent> events;
        if (!ParseInputScriptText(inputPath, scaled, kViewWidth, kViewHeight, events, error))
            return false;
        InitializePlatformLayer();
        static std::string data = BuildPaths::kDataDir, folder = persistent;
        static char arguments[][16] = {"vexel-player", "-batchmode", "-data", "-persistent"};
        static char* argv[] = {arguments[0], arguments[1], arguments[2],
                               data.data(),  arguments[3], folder.data()};
        IOSPlayerParseCommandLine(6, argv);
        RegisterManagedModules();
        RegisterPlatformFeatures();
        HostSetInputScript(events);
        SetDataFolder(data.c_str());
        SetDocumentsDirectoryOverride(folder.c_str());
        HostConfig config;
        config.windowWidth = kViewWidth;
        config.windowHeight = kViewHeight;
        config.batchmode = true;
        if (!HostInitialize(config))
            return Fail("the host did not start");
        SetHostScreenSize(kViewWidth, kViewHeight);
        if (!HostIsHeadless())
            return Fail("the host is not headless");
        HostUseVirtualClock();
        AudioKit::HostOutputConfig audio;
        audio.headless = true;
        audio.clock = [] { return TicksToNanoseconds(GetTimeBaseTicks()); };
        AudioKit::SetHostOutputConfig(audio);
        PlayerLoopServices& services = GetPlayerLoopServices();
        services.dispatchPendingEvents = &IOSPlayerDispatchPendingEvents;
        services.framerateChanged = &IOSAppFramerateChanged;
        services.deliverGameCenterCallbacks = &DeliverGameCenterCallbacks;
        RegisterGfxDeviceGLES();
        SetHostRunSettings(HostRunSettings());
        // What the host's run loop does before its first turn (headless: launched, then active).
        controller = new VexelAppController();
        controller->applicationDidFinishLaunching();
        HostPostNotification(kHostDidFinishLaunchingNotification, nullptr);
        controller->applicationDidBecomeActive();
        HostPostNotification(kHostDidBecomeActiveNotification, nullptr);
        ready = true;
        return true;
    }

    bool Fail(const std::string& what)
    {
        error = what;
        return false;
    }
};

// The raw side: its own framebuffer of the view's size, the sprite pass's state, the two layers.
struct RawGLES
{
    RawSpriteDraw draw;
    GLuint framebuffer = 0, renderbuffers[2] = {};
    GLuint vertexBuffers[2] = {}, indexBuffers[2] = {};
    std::vector<uint16_t> uploadedIndices[2];

    bool Init()
    {
        if (!draw.Init())
            return false;
        glGenRenderbuffers(2, renderbuffers);
        glBindRenderbuffer(GL_RENDERBUFFER, renderbuffers[0]);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, kViewWidth, kViewHeight);
        glBindRenderbuffer(GL_RENDERBUFFER, renderbuffers[1]);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, kViewWidth, kViewHeight);
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffers[0]);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                  renderbuffers[1]);
        const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        glGenBuffers(2, vertexBuffers);
        glGenBuffers(2, indexBuffers);
        return complete && glGetError() == GL_NO_ERROR;
    }

    void Frame(const FrameRecord& record, const LayerMesh* layers)
    {
        draw.Begin(record.texture, framebuffer, kViewWidth, kViewHeight);
        if (record.blend)
            glBlendFunc((GLenum)record.blendSource, (GLenum)record.blendDestination);
        else
            glDisable(GL_BLEND);
        for (int m = 0; m < 2; ++m)
        {
            if (!layers[m].indices.empty())
                draw.Draw(layers[m].mvp.GetPtr(), vertexBuffers[m], indexBuffers[m], layers[m].vertices,
                          layers[m].indices, uploadedIndices[m]);
        }
        draw.End();
    }
};

// A side's frame on two clocks: the wall clock, and the CPU time of every thread of the process (the
// rasteriser's threads as well as the main thread's). Other processes on a loaded machine stretch
// the first, not the second.
struct FrameClock
{
    std::chrono::steady_clock::time_point wall;
    double cpu = 0.0;

    static double ProcessCPUSeconds()
    {
        timespec now{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
        return (double)now.tv_sec + (double)now.tv_nsec * 1e-9;
    }
    void Start()
    {
        cpu = ProcessCPUSeconds();
        wall = std::chrono::steady_clock::now();
    }
    void Stop(double& wallSeconds, double& cpuSeconds) const
    {
        wallSeconds = BenchSecondsSince(wall);
        cpuSeconds = ProcessCPUSeconds() - cpu;
    }
};

// Per-frame figures of one clock: both sides' times and their ratios.
struct FrameSeries
{
    std::vector<double> engine, raw, ratios;

    void Reserve(size_t frames)
    {
        engine.reserve(frames);
        raw.reserve(frames);
        ratios.reserve(frames);
    }
    void Add(double engineSeconds, double rawSeconds)
    {
        engine.push_back(engineSeconds);
        raw.push_back(rawSeconds);
        ratios.push_back(rawSeconds > 0.0 ? engineSeconds / rawSeconds : 0.0);
    }
};

double Percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    size_t at = (size_t)std::ceil(fraction * (double)values.size());
    at = at == 0 ? 0 : at - 1;
    return values[std::min(at, values.size() - 1)];
}

// The device's draw calls of a frame, split where the GUI pass starts: its counters restart after each
// frame, so they are read inside it, around the GUI manager's own repaint.
PlayerLoopHooks::Hook gGUIRepaint = nullptr;
int32_t gSceneDraws = 0, gGUIDraws = 0;

void CountingGUIRepaint()
{
    const GfxDeviceStats& stats = GetRealGfxDevice().GetFrameStats();
    gSceneDraws = stats.GetDrawStats().calls;
    if (gGUIRepaint != nullptr)
        gGUIRepaint();
    gGUIDraws = stats.GetDrawStats().calls - gSceneDraws;
}

void WrapGUIRepaint()
{
    PlayerLoopHooks& hooks = GetPlayerLoopHooks();
    if (hooks.GUIRepaintHook != &CountingGUIRepaint)
    {
        gGUIRepaint = hooks.GUIRepaintHook;
        hooks.GUIRepaintHook = &CountingGUIRepaint;
    }
}

long FramesToRun()
{
    // The tests' start check runs a short part of the game.
    const char* text = std::getenv("VEXEL_GAMEPLAY_FRAMES");
    const long frames = text != nullptr ? std::atol(text) : kFullGameFrames;
    return frames > 0 && frames <= kFullGameFrames ? frames : kFullGameFrames;
}

// The figures of one clock, by stretches of 400 frames and over the run.
void PrintFrameTable(const char* clock, const FrameSeries& series)
{
    printf("GamePlay %s  frames        engine ms (median / p99 / max)    raw ms (median / p99 / max)   ratio "
           "(median / p99 / max)   [ms: this machine's figures]\n",
           clock);
    const auto line = [&](const char* label, size_t from, size_t to)
    {
        const std::vector<double> e(series.engine.begin() + (long)from, series.engine.begin() + (long)to),
            r(series.raw.begin() + (long)from, series.raw.begin() + (long)to),
            q(series.ratios.begin() + (long)from, series.ratios.begin() + (long)to);
        printf("GamePlay %s  %-12s  %7.2f %7.2f %7.2f          %7.2f %7.2f %7.2f        %6.3f %6.3f %6.3f\n",
               clock, label, Percentile(e, 0.5) * 1e3, Percentile(e, 0.99) * 1e3, Percentile(e, 1.0) * 1e3,
               Percentile(r, 0.5) * 1e3, Percentile(r, 0.99) * 1e3, Percentile(r, 1.0) * 1e3,
               Percentile(q, 0.5), Percentile(q, 0.99), Percentile(q, 1.0));
    };
    constexpr size_t kStretch = 400;
    const size_t count = series.engine.size();
    for (size_t from = 0; from < count; from += kStretch)
    {
        const size_t to = std::min(count, from + kStretch);
        char label[32];
        snprintf(label, sizeof(label), "%zu-%zu", from + 1, to);
        line(label, from, to);
    }
    line("whole run", 0, count);
}

// One iteration is the whole run: every rendered frame of the player (measured, with the GPU's work of
// it), then the bytes it drew read back and drawn raw (measured).
void BM_GamePlay(benchmark::State& state)
{
    char folder[] = "/tmp/vexel-gameplay-XXXXXX";
    static PlayerRun player;
    static bool started = false;
    if (!started)
    {
        started = true;
        if (mkdtemp(folder) == nullptr || !player.Start(folder))
            fprintf(stderr, "the player did not start: %s\n", player.error.c_str());
    }
    if (!player.ready)
    {
        state.SkipWithError("the player could not start");
        return;
    }
    static bool ran = false;
    if (ran)
    {
        state.SkipWithError("the game runs once a process");
        return;
    }
    ran = true;
    const long frames = FramesToRun();
    FrameSeries wall, cpu;
    wall.Reserve((size_t)frames);
    cpu.Reserve((size_t)frames);
    const std::vector<double>& engine = wall.engine;
    LayerMesh layers[2];
    layers[0].name = "Sprite Layer";
    layers[1].name = "HUD Layer";
    RawGLES rawDraw;
    bool rawReady = false;
    Camera* camera = nullptr;
    GLuint sheet = 0;
    size_t maxQuads = 0;
    int32_t minDraws = 1 << 30, maxDraws = 0;
    long idleTurns = 0, startupFrames = 0, guiFrames = 0;
    for (auto _ : state)
    {
        while (GetRenderedMainDisplayFrames() < frames && idleTurns < 10000)
        {
            GfxDevice* device = GetGfxDevicePtr();
            // The raw side's calls leave the context's state unknown to the engine's cache.
            if (device != nullptr)
                device->InvalidateState();
            WrapGUIRepaint();
            gSceneDraws = gGUIDraws = 0;
            const long before = GetRenderedMainDisplayFrames();
            FrameClock clock;
            clock.Start();
            HostRunLoopOnce(*player.controller);
            if (GetGfxDevicePtr() != nullptr)
                glFinish();
            double seconds = 0.0, cpuSeconds = 0.0;
            clock.Stop(seconds, cpuSeconds);
            if (GetRenderedMainDisplayFrames() == before)
            {
                ++idleTurns;
                continue;
            }
            // The start-up renders its first frames inside the turn that loads the game: not a frame
            // of play, so it is left out of the figures.
            if (GetRenderedMainDisplayFrames() != before + 1)
            {
                startupFrames += GetRenderedMainDisplayFrames() - before;
                continue;
            }
            minDraws = std::min(minDraws, gSceneDraws);
            maxDraws = std::max(maxDraws, gSceneDraws);
            if (gGUIDraws > 0)
                ++guiFrames;
            if (!rawReady)
            {
                rawReady = rawDraw.Init();
                if (!rawReady)
                    break;
            }
            if (camera == nullptr)
            {
                GameObject* cameraObject = FindNamed<GameObject>(ClassID::GameObject, "Main Camera");
                camera = cameraObject != nullptr ? cameraObject->QueryComponent<Camera>() : nullptr;
            }
            if (sheet == 0)
            {
                Texture2D* texture = FindNamed<Texture2D>(ClassID::Texture2D, "SpriteSheet");
                const TextureGLES* record =
                    texture != nullptr ? FindTextureGLES(texture->GetTextureID()) : nullptr;
                sheet = record != nullptr ? record->name : 0;
            }
            FrameRecord record;
            record.texture = sheet;
            record.blend = glIsEnabled(GL_BLEND);
            glGetIntegerv(GL_BLEND_SRC_RGB, &record.blendSource);
            glGetIntegerv(GL_BLEND_DST_RGB, &record.blendDestination);
            size_t quads = 0;
            for (LayerMesh& layer : layers)
            {
                layer.Capture(camera);
                quads += layer.indices.size() / 6;
            }
            maxQuads = std::max(maxQuads, quads);
            clock.Start();
            rawDraw.Frame(record, layers);
            double rawSeconds = 0.0, rawCPUSeconds = 0.0;
            clock.Stop(rawSeconds, rawCPUSeconds);
            wall.Add(seconds, rawSeconds);
            cpu.Add(cpuSeconds, rawCPUSeconds);
        }
        double total = 0.0;
        for (double s : engine)
            total += s;
        state.SetIterationTime(total);
    }
    if ((long)engine.size() + startupFrames < frames || !rawReady)
    {
        fprintf(stderr, "the run stopped after %zu + %ld of %ld frames (raw path %s)\n", engine.size(),
                startupFrames, frames, rawReady ? "ready" : "could not start");
        state.SkipWithError("the run could not start or finish");
        return;
    }
    Game::GameCore* core = FindGameCore();
    // The per-frame table, by stretches of the game (menus, waves, the checkpoint, game over).
    printf(
        "GamePlay %ld frames at %dx%d (%ld of them in the start-up's turn, left out); game state at the end "
        "%d.%d; quads per frame up to %zu; scene draw calls per frame %d to %d; frames with GUI draws %ld "
        "(not drawn raw)\n",
        frames, kViewWidth, kViewHeight, startupFrames, core != nullptr ? core->state : -1,
        core != nullptr ? core->subState : -1, maxQuads, minDraws, maxDraws, guiFrames);
    PrintFrameTable("wall", wall);
    PrintFrameTable("cpu ", cpu);
    fflush(stdout);
    if (const char* csv = std::getenv("VEXEL_GAMEPLAY_CSV"); csv != nullptr && *csv != '\0')
    {
        std::ofstream out(csv);
        out << "frame,engine_ms,raw_ms,ratio,engine_cpu_ms,raw_cpu_ms,cpu_ratio\n";
        for (size_t i = 0; i < engine.size(); ++i)
            out << i + 1 << "," << wall.engine[i] * 1e3 << "," << wall.raw[i] * 1e3 << "," << wall.ratios[i]
                << "," << cpu.engine[i] * 1e3 << "," << cpu.raw[i] * 1e3 << "," << cpu.ratios[i] << "\n";
    }
    state.counters["frames"] = benchmark::Counter((double)engine.size());
    state.counters["engine_ms_median"] = benchmark::Counter(Percentile(wall.engine, 0.5) * 1e3);
    state.counters["raw_ms_median"] = benchmark::Counter(Percentile(wall.raw, 0.5) * 1e3);
    RecordBenchRatio("whole game / raw GLES, median frame", Percentile(wall.ratios, 0.5),
                     BenchRatioGoal{1.05, true});
    // On a loaded machine a frame's wall time swings with the other processes, the raw side's as much
    // as the engine's; the CPU time of the same frames does not, so the tail is judged on it.
    RecordBenchRatio("whole game / raw GLES, 99th percentile frame", Percentile(wall.ratios, 0.99),
                     BenchRatioGoal{0.0, true, true});
    RecordBenchRatio("whole game / raw GLES, worst frame", Percentile(wall.ratios, 1.0),
                     BenchRatioGoal{0.0, true, true});
    RecordBenchRatio("whole game / raw GLES, median frame, CPU time", Percentile(cpu.ratios, 0.5),
                     BenchRatioGoal{1.05, true});
    RecordBenchRatio("whole game / raw GLES, 99th percentile frame, CPU time", Percentile(cpu.ratios, 0.99),
                     BenchRatioGoal{1.3, true});
    RecordBenchRatio("whole game / raw GLES, worst frame, CPU time", Percentile(cpu.ratios, 1.0),
                     BenchRatioGoal{0.0, true, true});
}
BENCHMARK(BM_GamePlay)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
} // namespace

// The player stays up to the end: the process exits without its shutdown, as the other player
// benchmarks do.
int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintBenchRatios();
    std::_Exit(0);
}
