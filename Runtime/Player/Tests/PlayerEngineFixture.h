#pragma once
// An engine started the way the player starts it, on data folders the data builder writes from the
// game's own descriptions. One folder is the game's data as it is; the other adds run-on-load
// methods of a test class to the run-on-load manager.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Runtime/Objects/BaseClasses/InstanceIDMap.h"
#include "Runtime/Objects/BaseClasses/Object.h"
#include "Runtime/Objects/PlayerLoop/PlayerPause.h"
#include "Runtime/Player/PlayerStartup.h"
#include "Runtime/Player/PlayerStartupLists.h"
#include "Runtime/Scripting/CodeManager.h"
#include "Runtime/Serialize/FileSystem/DiskCache.h"
#include "Runtime/Serialize/FileSystem/FileSystem.h"
#include "Runtime/Serialize/Loading/SceneManager.h"
#include "Tests/Support/BuildPaths.h"
#include "Tests/Support/GameScene.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/TempFolder.h"
#include "Tools/DataBuild/DataBuildClasses.h"
#include "Tools/DataBuild/DataBuilder.h"

namespace PlayerTests
{
// What the run-on-load test class saw: the method and the number of scenes loaded at the time.
inline std::vector<std::string>& BootCalls()
{
    static std::vector<std::string> calls;
    return calls;
}

// The scripting runtime over the folder's managed folder, with the run-on-load test class "Boot"
// of "PlayerTests.dll" registered; and its stop. Apart, in PlayerEngineFixture.cpp: the scripting
// headers and the object model's component helpers do not go together in one unit.
bool StartScripting(const std::string& dataFolder);
void StopScripting();

// The lines that give the run-on-load manager (the last object of "mainData") its two methods.
inline const char* RunOnLoadFields()
{
    return "m_AssemblyNames[0] = \"PlayerTests.dll\"\n"
           "m_NamespaceNames[0] = \"PlayerTests\"\n"
           "m_ClassInfos[0].m_ClassName = \"Boot\"\n"
           "m_ClassInfos[0].m_NumOfMethods = 2\n"
           "m_ClassMethodInfos[0].m_MethodName = \"Before\"\n"
           "m_ClassMethodInfos[1].m_MethodName = \"After\"\n"
           "m_ClassMethodInfos[1].m_OrderNumber = 1\n"
           "m_BeforeMethodExecutionOrders[0] = 0\n"
           "m_AfterMethodExecutionOrders[0] = 1\n";
}

inline std::string ReadText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream out(path);
    out << text;
}

// Builds the descriptions below <assets>/Data into <data>, with an empty managed folder beside.
inline bool BuildDataFolder(const std::string& assets, const std::string& data, std::string& errors)
{
    // The game's scene names the game's scripts: their fields build against the player's own
    // assembly list in a runtime of the build's own, as the tool's build does.
    const std::string managed = data + "/Managed";
    std::filesystem::create_directories(managed);
    SetManagedAssemblyListFunction(&RegisterAllManagedAssemblies);
    const bool runtime = InitializeScriptingRuntime(managed.c_str(), managed.c_str(), 0, nullptr);
    InitializeDataBuildClasses();
    const DataBuildResult result = ::BuildDataFolder(assets, data);
    CleanupDataBuildClasses();
    if (runtime)
        CleanupScriptingRuntime();
    for (const std::string& error : result.errors)
        errors += error + "\n";
    mkdir((data + "/Managed").c_str(), 0755);
    return result.succeeded;
}

// A data folder built from the game's descriptions with their mainData.txt replaced by mainData
// (the game's scene cut out):
// the descriptions are written to <root>/<assetsName>/Data, the folder to <root>/<appName>/Data.
inline std::string BuildVariantDataFolder(const TempFolder& root, const std::string& assetsName,
                                          const std::string& appName, const std::string& mainData)
{
    const std::string source = std::string(BuildPaths::kSourceDir) + "/Assets";
    const std::string assets = root.Join(assetsName);
    mkdir(assets.c_str(), 0755);
    mkdir((assets + "/Data").c_str(), 0755);
    WriteText(assets + "/Data/mainData.txt", WithoutGameScene(mainData));
    WriteText(assets + "/Data/sharedassets0.txt", ReadText(source + "/Data/sharedassets0.txt"));
    WriteText(assets + "/Data/defaultresources.txt", ReadText(source + "/Data/defaultresources.txt"));
    // The built-in resources draw with the built-in shaders (the default font's material).
    std::filesystem::copy(source + "/Shaders", assets + "/Shaders", std::filesystem::copy_options::recursive);
    const std::string folder = root.Join(appName + "/Data");
    std::string errors;
    EXPECT_TRUE(BuildDataFolder(assets, folder, errors)) << errors;
    return folder;
}

// The data folders, made once per test program, each in the player's layout: <application>/Data,
// the built-in resources among the data files.
struct DataFolders
{
    TempFolder root;
    std::string game;
    std::string withRunOnLoad;
    std::string empty;
};

inline DataFolders& Folders()
{
    static DataFolders* folders = nullptr;
    if (folders == nullptr)
    {
        folders = new DataFolders();
        // Made once and kept to the end; every test process removes its own folders as it exits.
        std::atexit([] { delete folders; });
        const std::string source = std::string(BuildPaths::kSourceDir) + "/Assets";
        // The player's own start-up, frames and shut-down are under test, not the game: its
        // managers without the game's scene.
        folders->game = BuildVariantDataFolder(folders->root, "GameAssets", "GameApp",
                                               ReadText(source + "/Data/mainData.txt"));

        // The same descriptions, the run-on-load manager given two methods.
        // The scripting manager opens the test assembly after the engine's and the game's.
        std::string mainData = ReadText(source + "/Data/mainData.txt");
        // It goes after the last assembly the game's own description names.
        const std::string gameAssembly = "m_AssemblyNames[1] = \"Game.dll\"\n";
        const size_t at = mainData.find(gameAssembly);
        EXPECT_NE(at, std::string::npos);
        if (at != std::string::npos)
            mainData.insert(at + gameAssembly.size(), "m_AssemblyNames[2] = \"PlayerTests.dll\"\n");
        folders->withRunOnLoad =
            BuildVariantDataFolder(folders->root, "Assets", "RunOnLoadApp", mainData + RunOnLoadFields());

        mkdir(folders->root.Join("EmptyApp").c_str(), 0755);
        folders->empty = folders->root.Join("EmptyApp/Data");
        mkdir(folders->empty.c_str(), 0755);
    }
    return *folders;
}

// The application folder of a data folder in the player's layout.
inline std::string ApplicationFolderOf(const std::string& dataFolder)
{
    const size_t slash = dataFolder.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : dataFolder.substr(0, slash);
}

inline int32_t LiveObjectCount()
{
    const InstanceIDMap* map = Object::GetInstanceIDMap();
    return map != nullptr ? (int32_t)map->size() : 0;
}

class PlayerEngineFixture : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Once per process, as the player does it; the allocators stay for the whole test program.
        PlayerRuntimeInit();
        Folders();
    }
    static void TearDownTestSuite()
    {
        // The runtime stays, but the disk cache's index thread is joined before the program ends; a
        // later suite's first use makes the cache again.
        DestroyDiskCacheManager();
    }

    void SetUp() override
    {
        // Start-up itself leaves nothing of an earlier run (its pause state, its scene list).
        BootCalls().clear();
    }

    void TearDown() override
    {
        if (m_EngineStarted)
            PlayerShutdown();
        else if (m_RuntimeStarted)
            StopScripting();
        FileSystem::SetCurrentDirectory("");
    }

    bool StartEngine(const std::string& dataFolder)
    {
        m_RuntimeStarted = StartScripting(dataFolder);
        EXPECT_TRUE(m_RuntimeStarted);
        m_EngineStarted =
            m_RuntimeStarted &&
            PlayerInitEngineNoGraphics(dataFolder.c_str(), ApplicationFolderOf(dataFolder).c_str());
        return m_EngineStarted;
    }

    // PlayerShutdown now rather than at the end of the test.
    void ShutDown()
    {
        ASSERT_TRUE(m_EngineStarted);
        PlayerShutdown();
        m_EngineStarted = false;
        m_RuntimeStarted = false;
    }

    bool m_RuntimeStarted = false;
    bool m_EngineStarted = false;
};
} // namespace PlayerTests
