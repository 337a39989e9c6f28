// vexel-databuild <Assets folder> <output Data folder>: writes the player's data folder.
#include <cstdio>

#include "Runtime/Core/Allocator/MemoryManager.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Misc/StaticInitCleanupRegistry.h"
#include "Runtime/Core/Threads/ThreadId.h"
#include "Runtime/Player/StartupHookTables.h"
#include "Runtime/Serialize/FileSystem/FileSystem.h"
#include "Tools/DataBuild/DataBuildClasses.h"
#include "Tools/DataBuild/DataBuilder.h"
#ifdef VEXEL_TEST_PLAYER
#include "Tests/Scripts/TestScripts.h"
#else
#include <string>

#include <sys/stat.h>

#include "Runtime/Player/PlayerStartupLists.h"
#include "Runtime/Scripting/CodeManager.h"

namespace
{
// The game's classes must be loaded to build its scene scripts' fields.
bool StartScriptRuntimeForBuild(const char* outputFolder)
{
    const std::string managed = std::string(outputFolder) + "/Managed";
    mkdir(outputFolder, 0755);
    mkdir(managed.c_str(), 0755);
    SetManagedAssemblyListFunction(&RegisterAllManagedAssemblies);
    return InitializeScriptingRuntime(managed.c_str(), managed.c_str(), 0, nullptr);
}
} // namespace
#endif

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::fputs("Usage: vexel-databuild <Assets folder> <output Data folder>\n", stderr);
        return 1;
    }
    RecordMainThread();
    MemoryManager::Get().ThreadInitialize();
    // The data files are written through the engine's file system. It is made before the start-up
    // registry runs and destroyed after its cleanup, as in the player: the threads the registry
    // starts (the download cache's index) use it until that cleanup joins them.
    CreateFileSystem();
    StaticInitCleanupRegistry::RunInitialize();
    InitializeDataBuildClasses();
#ifdef VEXEL_TEST_PLAYER
    // The test scripts' classes must be loaded to build their components' fields.
    if (!TestScripts::StartScriptRuntimeForBuild(argv[2]))
        return 1;
#else
    if (!StartScriptRuntimeForBuild(argv[2]))
        return 1;
#endif

    FinishStartupHookTables(StartupProcess::DataBuilder);
    const DataBuildResult result = BuildDataFolder(argv[1], argv[2]);
#ifdef VEXEL_TEST_PLAYER
    TestScripts::StopScriptRuntimeForBuild();
#else
    CleanupScriptingRuntime();
#endif

    CleanupDataBuildClasses();
    StaticInitCleanupRegistry::RunCleanup();
    DestroyFileSystem();
    CleanupLogging();
    MemoryManager::Get().ThreadCleanup();

    for (const std::string& error : result.errors)
        std::fprintf(stderr, "%s\n", error.c_str());
    for (const std::string& name : result.written)
        std::printf("vexel-databuild: wrote %s/%s\n", argv[2], name.c_str());
    if (!result.succeeded)
    {
        if (result.written.empty())
            std::fprintf(stderr, "vexel-databuild: nothing was written\n");
        else
            std::fprintf(stderr, "vexel-databuild: only the files named above were written\n");
        return 1;
    }
    return 0;
}
