#pragma once
// The data builder as the player's benchmarks need it: the descriptions under assets built into data,
// the scene's scripts resolved against the player's assembly list in a runtime of the build's own (as
// the tool's build does), an empty managed folder beside. Errors go to stderr.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

#include "Runtime/Player/PlayerStartupLists.h"
#include "Runtime/Scripting/CodeManager.h"
#include "Tests/Support/BuildPaths.h"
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

inline std::string ReadBenchText(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The game's "mainData" description at source, for a screen of the benchmarks' 64 x 64 target (both
// sides of a ratio fill the same small target, so it measures the work before the pixels).
inline std::string ReadBenchMainData(const std::filesystem::path& source)
{
    std::string mainData = ReadBenchText(source / "Data" / "mainData.txt");
    for (const auto& [from, to] :
         {std::pair<std::string, std::string>{"defaultScreenWidth = 1280\n", "defaultScreenWidth = 64\n"},
          {"defaultScreenHeight = 720\n", "defaultScreenHeight = 64\n"}})
    {
        const size_t at = mainData.find(from);
        if (at != std::string::npos)
            mainData.replace(at, from.size(), to);
    }
    return mainData;
}

// The game's whole data, with the benchmarks' screen size, built under root; empty on failure.
inline std::string BuildBenchGameData(const std::filesystem::path& root, const std::filesystem::path& source)
{
    const std::filesystem::path assets = root / "Assets";
    std::filesystem::copy(source, assets, std::filesystem::copy_options::recursive);
    std::ofstream(assets / "Data" / "mainData.txt") << ReadBenchMainData(source);
    const std::filesystem::path data = root / "App" / "Data";
    if (!BuildBenchDataFolder(assets, data))
        return "";
    return data.string();
}

// A scene's data under root: the engine's shaders and default resources, the main data given (the
// game's scene already cut out) and the shared assets given, built into <root>/App/Data; empty on
// failure.
inline std::string BuildBenchSceneData(const std::filesystem::path& root, const std::string& mainData,
                                       const std::string& sharedAssets)
{
    const std::filesystem::path source = std::filesystem::path(BuildPaths::kSourceDir) / "Assets";
    const std::filesystem::path assets = root / "Assets";
    std::filesystem::create_directories(assets / "Data");
    std::filesystem::copy(source / "Shaders", assets / "Shaders", std::filesystem::copy_options::recursive);
    std::ofstream(assets / "Data" / "mainData.txt") << mainData;
    std::ofstream(assets / "Data" / "sharedassets0.txt") << sharedAssets;
    std::ofstream(assets / "Data" / "defaultresources.txt")
        << ReadBenchText(source / "Data" / "defaultresources.txt");
    const std::filesystem::path data = root / "App" / "Data";
    if (!BuildBenchDataFolder(assets, data))
        return "";
    return data.string();
}
