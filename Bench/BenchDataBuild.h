#pragma once
// The data builder as the player's benchmarks need it: the descriptions under assets built into data,
// the scene's scripts resolved against the player's assembly list in a runtime of the build's own (as
// the tool's build does), an empty managed folder beside. Errors go to stderr.
#include <cstdio>
#include <filesystem>
#include <string>

#include "Runtime/Player/PlayerStartupLists.h"
#include "Runtime/Scripting/CodeManager.h"
#include "Tools/DataBuild/DataBuildClasses.h"
#include "Tools/DataBuild/DataBuilder.h"

inline bool BuildBenchDataFolder(const std::filesystem::path& assets, const std::filesystem::path& data)
{
    const std::string managed = (data / "Managed").string();
    std::filesystem::create_directories(managed);
    SetManagedAssemblyListFunction(&RegisterAllManagedAssemblies);
    const bool runtime = InitializeScriptingRuntime(managed.c_str(), managed.c_str(), 0, nullptr);
    InitializeDataBuildClasses();
    const DataBuildResult result = BuildDataFolder(assets.string(), data.string());
    CleanupDataBuildClasses();
    if (runtime)
        CleanupScriptingRuntime();
    for (const std::string& error : result.errors)
        fprintf(stderr, "%s\n", error.c_str());
    std::filesystem::create_directories(managed);
    return result.succeeded;
}
