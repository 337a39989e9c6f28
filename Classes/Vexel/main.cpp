// Process entry of the player.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "Classes/Vexel/ConsolePrinter.h"
#include "Runtime/Core/Allocator/MemoryManager.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Misc/StaticInitCleanupRegistry.h"
#include "Runtime/Core/Threads/ThreadId.h"
#include "Runtime/Core/Utilities/CommandLine.h"
#include "Runtime/Core/Utilities/PlatformFolders.h"
#include "Runtime/Serialize/FileSystem/FileSystem.h"

namespace
{
const char kUsage[] = "Usage: vexel-player [options]\n"
                      "  -help                          print this text and exit\n"
                      "  -batchmode                     run without an interactive session\n"
                      "  -automated                     run as an automated (non-interactive) session\n"
                      "  -runUnitTests                  set the unit-test switch\n"
                      "  -stackTraceLogType <type>      None, ScriptOnly (default) or Full\n"
                      "  -data <folder>                 the data folder (default: Data beside the executable)\n"
                      "  -persistent <folder>           the folder for the save file and other persistent data\n";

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

// The runtime's own set-up: main-thread identity, the main thread's allocators, the file-system
// registry, the start-up pass.
void RuntimeInit()
{
    RecordMainThread();
    MemoryManager::Get().ThreadInitialize();
    CreateFileSystem();
    StaticInitCleanupRegistry::RunInitialize();
}

void RuntimeCleanup()
{
    StaticInitCleanupRegistry::RunCleanup();
    DestroyFileSystem();
    CleanupLogging();
    MemoryManager::Get().ThreadCleanup();
}
} // namespace

int main(int argc, char** argv)
{
    std::set_terminate(&LogUncaughtException);
    RuntimeInit();
    ParseCommandLine(argc, argv);
    signal(SIGPIPE, SIG_IGN);
    InstallPlatformConsolePrinter();

    if (HasCommandLineArgument("help"))
    {
        fputs(kUsage, stdout);
        RuntimeCleanup();
        return 0;
    }

    const core::string dataFolder = GetFirstCommandLineValue("data");
    if (!dataFolder.empty())
        SetDataFolder(dataFolder.c_str());
    const core::string persistentFolder = GetFirstCommandLineValue("persistent");
    if (!persistentFolder.empty())
        SetDocumentsDirectoryOverride(persistentFolder.c_str());

    LogString("vexel-player: the engine is not yet part of the build; exiting.");
    RuntimeCleanup();
    return 0;
}
