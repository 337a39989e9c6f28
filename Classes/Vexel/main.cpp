// Process entry of the player.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include <strings.h>

#include "Classes/Vexel/ConsolePrinter.h"
#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Utilities/CommandLine.h"
#include "Runtime/Core/Utilities/PathNameUtility.h"
#include "Runtime/Core/Utilities/PlatformFolders.h"
#include "Runtime/GfxDevice/GLES/GfxDeviceGLESRegistration.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Objects/Input/InputManager.h"
#include "Runtime/Objects/PlayerLoop/PlayerLoop.h"
#include "Runtime/Objects/PlayerLoop/PlayerPause.h"
#include "Runtime/Player/PlayerStartup.h"
#include "Runtime/Scripting/CodeManager.h"
#include "Runtime/Serialize/FileSystem/FileSystemFunctions.h"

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
    {"frames", "<count>",
     "stop after that many frames (no graphics device can be created\n"
     "                                 yet, so the player stops before its first frame)"},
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
        if (argument[0] != '-' || argument[1] == '\0')
            continue;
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
        if (i + 1 >= argc || argv[i + 1][0] == '-')
        {
            fprintf(stderr, "vexel-player: -%s needs a value %s\n", option->name, option->value);
            PrintUsage(stderr);
            return 1;
        }
        ++i;
    }
    return 0;
}

void LogUncaughtException()
{
    const char* what = "unknown exception";
    try
    {
        std::exception_ptr current = std::current_exception();
        if (current)
            std::rethrow_exception(current);
    }
    catch (const std::exception& e)
    {
        what = e.what();
    }
    catch (...)
    {
    }
    core::string text = FormatString("Uncaught exception: %s", what);
    ReportLogMessage(text.c_str(), 0, "", __LINE__, kLogModeError, 0, 0, nullptr);
    std::abort();
}

// -1 without the option; -2 when its value is not a whole number of frames.
long ParseFrameCount()
{
    if (!HasCommandLineArgument("frames"))
        return -1;
    const core::string text = GetFirstCommandLineValue("frames");
    char* end = nullptr;
    errno = 0;
    const long count = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno != 0 || count < 0)
        return -2;
    return count;
}

// The graphics backends register their device factories here, before the device is created (a
// static library would drop self-registering objects).
void RegisterGraphicsBackends()
{
    RegisterGfxDeviceGLES();
}

void DestroyPlayerGfxDevice()
{
    GfxDevice* device = GetGfxDevicePtr();
    SetGfxDevice(nullptr);
    VexelDelete(device, kMemGfxDevice);
}

// What the player stops with: the failure text (none for a normal end) and everything the engine
// started taken down again.
int StopPlayer(const char* failure, bool engineStarted)
{
    if (failure != nullptr)
        PrintToConsole("   %s\n", failure);
    if (engineStarted)
    {
        PlayerShutdown();
        DestroyPlayerGfxDevice();
    }
    else
    {
        CleanupScriptingRuntime();
    }
    return failure != nullptr ? 1 : 0;
}

// Frames until the count is reached or a quit is requested; a negative count runs until the quit.
// A paused player runs no frame: the refresh passes without the engine.
void RunFrames(long frameCount)
{
    for (long frame = 0; frameCount < 0 || frame < frameCount; ++frame)
    {
        if (GetPlayerPause() != kPlayerPaused)
            PlayerLoop();
        const InputManager* input = GetInputManager();
        if (input != nullptr && input->GetQuitRequested())
            break;
    }
}

// Everything between the runtime's set-up and its clean-up; what it allocates is gone when it returns,
// before the allocators are torn down.
int RunPlayer(int argc, char** argv)
{
    const int options = CheckHostOptions(argc, argv);
    if (options == 2)
    {
        PrintUsage(stdout);
        return 0;
    }
    if (options != 0)
        return 1;

    const core::string dataOption = GetFirstCommandLineValue("data");
    if (!dataOption.empty())
        SetDataFolder(dataOption.c_str());
    const core::string persistentFolder = GetFirstCommandLineValue("persistent");
    if (!persistentFolder.empty())
        SetDocumentsDirectoryOverride(persistentFolder.c_str());
    const long frameCount = ParseFrameCount();
    if (frameCount == -2)
    {
        fputs("vexel-player: -frames needs a whole number of frames\n", stderr);
        return 1;
    }

    const core::string dataFolder = GetDataFolder();
    // A folder without main data has nothing to run at all; that is what the player reports then,
    // rather than the managed folder that is missing with it.
    const bool hasMainData = FileExists(JoinPath(dataFolder, "mainData").c_str());
    if (hasMainData)
        InitializeScriptingRuntimeOrExit(JoinPath(dataFolder, "Managed").c_str());

    if (!PlayerInitEngineNoGraphics(dataFolder, GetBundlePath()))
        return StopPlayer("engine intialization failed", hasMainData);

    RegisterGraphicsBackends();
    if (!InitializeGfxDevice())
        return StopPlayer("gfx device intialization failed", true);
    if (!PlayerInitEngineGraphics())
        return StopPlayer("gfx intialization failed", true);

    LoadFirstScene();
    RunFrames(frameCount);
    return StopPlayer(nullptr, true);
}
} // namespace

int main(int argc, char** argv)
{
    std::set_terminate(&LogUncaughtException);
    PlayerRuntimeInit();
    ParseCommandLine(argc, argv);
    signal(SIGPIPE, SIG_IGN);
    InstallPlatformConsolePrinter();

    const int status = RunPlayer(argc, argv);
    PlayerRuntimeCleanup();
    return status;
}
