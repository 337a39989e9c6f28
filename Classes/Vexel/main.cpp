// Process entry of the player.
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include <strings.h>

#include "Classes/GameCenter.h"
#include "Classes/PlatformLayer.h"
#include "Classes/Vexel/MetalHelper.h"
#include "Classes/VexelAppController.h"
#include "Platform/AudioKit/AudioKitHost.h"
#include "Platform/Host/Host.h"
#include "Platform/Host/HostOptions.h"
#include "Platform/Host/HostScriptedInput.h"
#include "Platform/Metal/Metal.h"
#include "Runtime/Core/Threads/TimeBase.h"
#include "Runtime/Core/Utilities/CommandLine.h"
#include "Runtime/Core/Utilities/PlatformFolders.h"
#include "Runtime/GfxDevice/GLES/GfxDeviceGLESRegistration.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/Metal/GfxDeviceMetal.h"
#include "Runtime/GfxTypes/GraphicsCaps.h"
#include "Runtime/Objects/PlayerLoop/PlayerLoop.h"
#include "Runtime/Objects/Screen/ScreenManager.h"
#include "Runtime/Player/PlayerStartup.h"
#ifdef VEXEL_TEST_PLAYER
#include <chrono>
#include <thread>

#include "Runtime/Core/Allocator/MemoryManager.h"
#include "Runtime/GfxDevice/DrawRecords.h"
#include "Runtime/GfxTypes/GraphicsCaps.h"
#include "Tests/Scripts/TestScripts.h"
#endif

namespace
{
// Every option the player takes: the usage text and the check of the command line come from this
// one table. A value, where an option takes one, is the argument after it.
struct HostOption
{
    const char* name;
    // Null for an option without a value.
    const char* value;
    const char* help;
};
const HostOption kHostOptions[] = {
    {"help", nullptr, "print this text and exit (also -h and --help)"},
    {"batchmode", nullptr, "run without an interactive session"},
    {"automated", nullptr, "run as an automated (non-interactive) session"},
    {"runUnitTests", nullptr, "set the unit-test switch"},
    {"stackTraceLogType", "<type>", "None, ScriptOnly (default) or Full"},
    {"data", "<folder>", "the data folder (default: Data beside the executable)"},
    {"persistent", "<folder>", "the folder for the save file and other persistent data"},
    {"frames", "<count>", "stop after that many rendered frames and exit with status 0"},
    {"capture", "<folder>", "write the screen as frame_NNNNN.png into the folder"},
    {"capture-every", "<count>", "capture every that many frames (default 60) and after the last"},
    {"input", "<file>", "replay the timed input events of the file before each frame"},
    {"audio-out", "<file>", "write the sound as a 16-bit PCM WAV file instead of playing it"},
    {"gameservice", "<mode>", "the local game service: local (default), missing or signin-fails"},
    {"window", "<W>x<H>", "the window size in pixels (default 1280x720, each side 1 to 16384)"},
    {"stats-url", "<url>", "send the once-per-installation hardware report there (default: never sent)"},
    {"gl-debug", nullptr, "log every OpenGL ES error through a synchronous debug callback"},
    {"force-clamped", nullptr, "run the OpenGL ES device with its clamped capability set"},
    {"gfx-client", "<mode>", "draw through the graphics device client: threaded or direct"},
    {"metal", nullptr, "draw through the Metal device (our Metal layer over OpenGL ES)"},
#ifdef VEXEL_TEST_PLAYER
    {"force-shadow-cascades", nullptr, "give the device shadow cascades and screen-space shadows (test player)"},
    {"record-draws", "<file>", "write the draws of every -capture-every'th frame into the file (test player)"},
#endif
};
// Other spellings of -help.
const char* const kHelpAliases[] = {"h", "-help"};

void PrintUsage(FILE* to)
{
    std::string text = "Usage: vexel-player [options]\n";
    for (const HostOption& option : kHostOptions)
    {
        std::string left = std::string("  -") + option.name;
        if (option.value != nullptr)
            left += std::string(" ") + option.value;
        left.resize(left.size() < 33 ? 33 : left.size() + 1, ' ');
        text += left + option.help + "\n";
    }
    fputs(text.c_str(), to);
}

const HostOption* FindHostOption(const char* name)
{
    for (const HostOption& option : kHostOptions)
    {
        if (strcasecmp(option.name, name) == 0)
            return &option;
    }
    return nullptr;
}

bool IsHelpSwitch(const char* name)
{
    if (strcasecmp(name, "help") == 0)
        return true;
    for (const char* alias : kHelpAliases)
    {
        if (strcasecmp(alias, name) == 0)
            return true;
    }
    return false;
}

// 0: run; 1: refused (reported with the usage); 2: the usage was asked for.
int CheckHostOptions(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
    {
        const char* argument = argv[i];
        // The player takes no plain arguments: a stray word is a mistake, not something to skip.
        if (argument[0] != '-' || argument[1] == '\0')
        {
            fprintf(stderr, "vexel-player: unexpected argument '%s'\n", argument);
            PrintUsage(stderr);
            return 1;
        }
        const char* name = argument + 1;
        if (IsHelpSwitch(name))
            return 2;
        const HostOption* option = FindHostOption(name);
        if (option == nullptr)
        {
            fprintf(stderr, "vexel-player: unknown option '%s'\n", argument);
            PrintUsage(stderr);
            return 1;
        }
        if (option->value == nullptr)
            continue;
        // An argument starting with "-" is the next option, unless it is a negative number (which the
        // option's own check then refuses by its range).
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (value == nullptr || (value[0] == '-' && !std::isdigit((unsigned char)value[1])))
        {
            fprintf(stderr, "vexel-player: -%s needs a value %s\n", option->name, option->value);
            PrintUsage(stderr);
            return 1;
        }
        if (value[0] == '\0')
        {
            fprintf(stderr, "vexel-player: -%s needs a value %s, not an empty one\n", option->name,
                    option->value);
            PrintUsage(stderr);
            return 1;
        }
        ++i;
    }
    return 0;
}

// The engine's monotonic clock (the virtual one in headless runs), for the audio output to follow.
uint64_t AudioOutputClock()
{
    return TicksToNanoseconds(GetTimeBaseTicks());
}

// The sound file is made before anything starts, so a path that cannot be written stops the run at once.
bool PrepareAudioOutFile(const std::string& path, std::string& error)
{
    FILE* file = fopen(path.c_str(), "wb");
    if (file == nullptr)
    {
        error = "cannot write the sound file '" + path + "': " + strerror(errno);
        return false;
    }
    fclose(file);
    return true;
}

// The graphics backends register their device factories here, before the device is created (a
// static library would drop self-registering objects).
void RegisterGraphicsBackends()
{
    RegisterGfxDeviceGLES();
    RegisterGfxDeviceMetal();
    InstallMetalPlatformHooks();
#ifdef VEXEL_TEST_PLAYER
    // The test player's failing device: start-up must stop cleanly when no device can be made.
    if (getenv("VEXEL_TEST_FAILING_GFX_FACTORY") != nullptr)
    {
        GfxDeviceFactory failing = [](int32_t) -> GfxDevice* { return nullptr; };
        RegisterGfxDeviceFactory(kGfxRendererOpenGLES20, failing);
        RegisterGfxDeviceFactory(kGfxRendererOpenGLES3x, failing);
    }
    // The Metal layer's queue thread slow to let go of each job once the engine's device is gone: a job
    // still held when shutdown tears the engine's allocators down is then seen, and said.
    if (getenv("VEXEL_TEST_SLOW_METAL_QUEUE") != nullptr)
        mtl::SetQueueThreadJobReleasedHook(
            []
            {
                if (GfxDeviceMetal::Alive() != nullptr)
                    return;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                if (!MemoryManager::Get().IsActive())
                    fprintf(stderr,
                            "Metal layer: the queue thread let go of a job after the engine's allocators "
                            "were torn down\n");
            });
#endif
}

// -metal: the system's Metal device is our Metal layer's (kept for the process).
void* MakeMetalLayerDevice()
{
    return mtl::CreateSystemDefaultDevice().detach();
}

// The platform layer's part in every frame: pending events and target frame-rate changes.
void InstallPlayerLoopServices()
{
    PlayerLoopServices& services = GetPlayerLoopServices();
    services.dispatchPendingEvents = &IOSPlayerDispatchPendingEvents;
    services.framerateChanged = &IOSAppFramerateChanged;
    services.deliverGameCenterCallbacks = &DeliverGameCenterCallbacks;
}

// The start-up line's address: any stable address of the program's constant data.
const char kManagedModulesBlock[] = "managed modules";
} // namespace

int main(int argc, char** argv)
{
#ifdef VEXEL_TEST_PLAYER
    // The test player: the same program with the test scripts' assembly.
    TestScripts::RegisterTestScripts();
#endif
    InitializePlatformLayer();
    IOSPlayerParseCommandLine(argc, argv);
#ifdef VEXEL_TEST_PLAYER
    // Cascades and deferred shading are off on OpenGL ES; the test player turns deferred shading on
    // (before any shader is parsed, so the "Deferred" passes stay) and, when asked, cascades, to run
    // those paths.
    if (HasCommandLineArgument("force-shadow-cascades"))
        SetGraphicsCapsTestHook([](GraphicsCaps& caps)
                                { caps.hasShadowCascades = caps.hasScreenSpaceShadows = caps.hasDeferredShading = true; });
    else
        SetGraphicsCapsTestHook([](GraphicsCaps& caps) { caps.hasDeferredShading = true; });
#endif
    RegisterManagedModules();
    fprintf(stderr, "-> registered managed modules %p\n", (const void*)kManagedModulesBlock);
    RegisterPlatformFeatures();
    signal(SIGPIPE, SIG_IGN);

    const int options = CheckHostOptions(argc, argv);
    if (options != 0)
    {
        if (options == 2)
            PrintUsage(stdout);
        PlayerRuntimeCleanup();
        return options == 2 ? 0 : 1;
    }
    HostOptions host;
    std::string error;
    if (!ParseHostOptions(argc, argv, host, error))
    {
        fprintf(stderr, "vexel-player: %s\n", error.c_str());
        PrintUsage(stderr);
        PlayerRuntimeCleanup();
        return 1;
    }
    // Nothing is written anywhere before the capture folder is known to be usable.
    if (!host.captureFolder.empty() && !PrepareCaptureFolder(host.captureFolder, error))
    {
        fprintf(stderr, "vexel-player: %s\n", error.c_str());
        PlayerRuntimeCleanup();
        return 1;
    }

    // Resolved once, here: the engine opens its files from other folders than the working one.
    if (!host.persistentFolder.empty() && !PreparePersistentFolder(host.persistentFolder, error))
    {
        fprintf(stderr, "vexel-player: %s\n", error.c_str());
        PlayerRuntimeCleanup();
        return 1;
    }

    std::string audioOut;
    for (int i = 1; i + 1 < argc; ++i)
        if (strcasecmp(argv[i], "-audio-out") == 0)
            audioOut = argv[i + 1];
    if (!audioOut.empty() && !PrepareAudioOutFile(audioOut, error))
    {
        fprintf(stderr, "vexel-player: %s\n", error.c_str());
        PlayerRuntimeCleanup();
        return 1;
    }

    for (int i = 1; i + 1 < argc; ++i)
    {
        if (strcasecmp(argv[i], "-gameservice") != 0)
            continue;
        GameService::ServiceMode mode;
        if (!GameService::ParseServiceMode(argv[i + 1], mode))
        {
            fprintf(stderr, "vexel-player: -gameservice needs local, missing or signin-fails, not '%s'\n",
                    argv[i + 1]);
            PlayerRuntimeCleanup();
            return 1;
        }
        GameService::SetServiceMode(mode);
    }

    for (int i = 1; i + 1 < argc; ++i)
    {
        if (strcasecmp(argv[i], "-gfx-client") != 0)
            continue;
        const char* mode = argv[i + 1];
        if (strcmp(mode, "threaded") != 0 && strcmp(mode, "direct") != 0)
        {
            fprintf(stderr, "vexel-player: -gfx-client needs threaded or direct, not '%s'\n", mode);
            PrintUsage(stderr);
            PlayerRuntimeCleanup();
            return 1;
        }
        SetGfxClientRequest(strcmp(mode, "threaded") == 0 ? (int32_t)kGfxCreateThreaded : 0);
    }

    for (int i = 1; i < argc; ++i)
        if (strcasecmp(argv[i], "-metal") == 0)
            HostSetMetalDeviceMaker(&MakeMetalLayerDevice);

#ifdef VEXEL_TEST_PLAYER
    for (int i = 1; i + 1 < argc; ++i)
    {
        if (strcasecmp(argv[i], "-record-draws") != 0)
            continue;
        // A file that cannot be written stops the run before anything starts.
        FILE* file = fopen(argv[i + 1], "w");
        if (file == nullptr)
        {
            fprintf(stderr, "vexel-player: cannot write the draw records '%s': %s\n", argv[i + 1],
                    strerror(errno));
            PlayerRuntimeCleanup();
            return 1;
        }
        fclose(file);
        DrawRecordSettings records;
        records.path = argv[i + 1];
        records.every = host.captureEvery;
        // The frame being drawn: one more than those finished.
        records.currentFrame = [] { return GetRenderedMainDisplayFrames() + 1; };
        SetDrawRecordSettings(records);
    }
#endif

    // A scripted run refuses a bad input file before anything starts.
    if (!host.inputFile.empty())
    {
        std::vector<ScriptedInputEvent> events;
        if (!ParseInputScript(host.inputFile, host.windowWidth, host.windowHeight, events, error))
        {
            fprintf(stderr, "%s\n", error.c_str());
            PlayerRuntimeCleanup();
            return 1;
        }
        HostSetInputScript(events);
    }

    if (!host.dataFolder.empty())
        SetDataFolder(host.dataFolder.c_str());
    if (!host.persistentFolder.empty())
        SetDocumentsDirectoryOverride(host.persistentFolder.c_str());

    HostConfig config;
    config.windowWidth = host.windowWidth;
    config.windowHeight = host.windowHeight;
    config.batchmode = host.batchmode;
    // Before the window: opening a large one takes long, and a signal meanwhile must end the run
    // cleanly rather than kill it.
    HostInstallQuitSignals();
    if (!HostInitialize(config))
    {
        PlayerRuntimeCleanup();
        return 1;
    }
    SetHostScreenSize(host.windowWidth, host.windowHeight);
    if (HostIsHeadless())
    {
        HostUseVirtualClock();
        GameService::SetDatesFromEngineClock(kHostVirtualClockStartSeconds);
    }
    {
        // Headless the mix follows the virtual clock, one frame's samples per frame.
        AudioKit::HostOutputConfig audio;
        audio.headless = HostIsHeadless();
        audio.wavPath = audioOut.empty() ? nullptr : audioOut.c_str();
        audio.clock = &AudioOutputClock;
        AudioKit::SetHostOutputConfig(audio);
    }
    InstallPlayerLoopServices();
    RegisterGraphicsBackends();

    HostRunSettings run;
    run.frames = host.frames;
    run.captureFolder = host.captureFolder.empty() ? nullptr : host.captureFolder.c_str();
    run.captureEvery = host.captureEvery;
    SetHostRunSettings(run);

    // A run of no frames still starts and stops the application.
    if (host.frames == 0)
        HostRequestQuit();
    VexelAppController controller;
    HostRunApplication(controller);
    // Termination shut the player down; the process ends here, with status 1 when a capture could not
    // be written.
    const int status = GetHostRunExitStatus();
    IOSPlayerShutdown();
    return status;
}
