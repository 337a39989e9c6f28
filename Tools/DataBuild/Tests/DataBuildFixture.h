#pragma once
// The builder's world for tests that load what they build: the managed runtime (a loaded code
// manager opens its assemblies there), the builder's classes, the file system and the persistent
// manager, all torn down in reverse.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Game/GameAssembly.h"
#include "ManagedAPI/VexelEngineAssembly.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/IMGUI/IMGUIBindings.h"
#include "Runtime/Objects/BaseClasses/ClassRegistry.h"
#include "Runtime/Objects/BaseClasses/Object.h"
#include "Runtime/Scripting/InternalCalls.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/WellKnownManagedClasses.h"
#include "Runtime/Serialize/AsyncReadManager.h"
#include "Runtime/Serialize/FileSystem/FileSystem.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Tests/Support/TempFolder.h"
#include "Tools/DataBuild/DataBuildClasses.h"

// The game's scene names the game's scripts, so its fields build only against the engine's and the
// game's classes: every runtime these tests start registers both, as the tool's does, and the GUI
// natives the built-in skin's styles need.
inline void UseGameAssemblies()
{
    // The built-in skin's styles keep their values in the GUI module's records.
    AddInternalCallRegistration(&RegisterIMGUIBindings);
    static const zeptoc::AssemblyRegistration kAssemblies[] = {
        {"VexelEngine.dll", &VexelEngine::RegisterVexelEngineAssembly},
        {"Game.dll", &Game::RegisterGameAssembly}};
    Scripting::SetManagedAssemblies(kAssemblies, 2);
}

// A runtime with the game's classes for the lifetime of the scope, for tests without one of their own.
class GameScriptRuntime
{
public:
    explicit GameScriptRuntime(const std::string& managed)
    {
        std::filesystem::create_directories(managed);
        UseGameAssemblies();
        m_Started = Scripting::StartRuntime(managed.c_str(), managed.c_str(), 0, nullptr);
        EXPECT_TRUE(m_Started);
    }
    ~GameScriptRuntime()
    {
        if (m_Started)
            Scripting::StopRuntime();
    }
    GameScriptRuntime(const GameScriptRuntime&) = delete;
    GameScriptRuntime& operator=(const GameScriptRuntime&) = delete;

private:
    bool m_Started = false;
};

class ManagedDataBuildTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Managed = m_Temp.Join("Managed");
        std::filesystem::create_directories(m_Managed);
        UseGameAssemblies();
        ASSERT_TRUE(Scripting::StartRuntime(m_Managed.c_str(), m_Managed.c_str(), 0, nullptr));
        InitializeDataBuildClasses();
        CreateFileSystem();
        CreateAsyncReadManager();
        CreatePersistentManager();
    }

    void TearDown() override
    {
        // Loaded objects go while the persistent manager still knows them. The audio manager goes
        // first: its clean-up walks the scene's listeners and sources, which must still be there.
        dynamic_array<Object*> audioManagers(kMemTempAlloc);
        FindObjectsOfType(ClassID::AudioManager, audioManagers, false);
        for (Object* manager : audioManagers)
            DeleteObject(manager);
        DeleteAllLiveObjects();
        CleanupPersistentManager();
        DestroyFileSystem();
        CleanupDataBuildClasses();
        SetCommonScriptingClasses(nullptr);
        SetScriptingManagerHooks(nullptr);
        Scripting::StopRuntime();
    }

    TempFolder m_Temp;
    std::string m_Managed;
};
