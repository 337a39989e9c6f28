#pragma once
// A running managed runtime with the engine library and the game for each test of game code that
// makes managed objects outside a scene, with the engine's log, debug flag and persistent folder
// answered by the test. The engine's call stubs keep the first function they resolve, so every
// test binary answers them through these same functions.
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "Game/GameAssembly.h"
#include "Game/Tests/ManagedLogSink.h"
#include "ManagedAPI/VexelEngineAssembly.h"
#include "Platform/Zeptoc/Zeptoc.h"
#include "Runtime/Scripting/InternalCalls.h"
#include "Tests/Support/TempFolder.h"

class ManagedFixture : public testing::Test
{
public:
    // Level (0 log, 1 warning, 2 error) and text of each line logged.
    static inline std::vector<std::pair<int32_t, std::string>> s_Log;
    static inline std::string s_Persistent;

    static void CaptureLog(int32_t level, zeptoc::Object* message, zeptoc::Object*)
    {
        s_Log.emplace_back(level, zeptoc::StringToUtf8(static_cast<zeptoc::String*>(message)).c_str());
    }
    static zeptoc::Object* PersistentPath()
    {
        zeptoc::Ref<zeptoc::String> path = zeptoc::NewStringFromUtf8(s_Persistent.c_str());
        zeptoc::Retain(path.Get()); // the caller takes the reference
        return path.Get();
    }
    static int32_t Lines(int32_t level)
    {
        int32_t count = 0;
        for (const auto& entry : s_Log)
            count += entry.first == level;
        return count;
    }

protected:
    void SetUp() override
    {
        const std::string managed = m_Folder.Join("Managed");
        mkdir(managed.c_str(), 0755);
        static const zeptoc::AssemblyRegistration kAssemblies[] = {
            {"VexelEngine.dll", &VexelEngine::RegisterVexelEngineAssembly},
            {"Game.dll", &Game::RegisterGameAssembly}};
        zeptoc::RuntimeOptions options;
        options.managedFolder = managed.c_str();
        options.assemblies = kAssemblies;
        options.assemblyCount = 2;
        ASSERT_TRUE(zeptoc::Initialize(options));
        ManagedLogSink::Use(&CaptureLog);
        ManagedLogSink::UseDebugBuild(true);
        RegisterInternalCall("VexelEngine.Application::get_persistentDataPath", &PersistentPath);
        s_Log.clear();
        s_Persistent = m_Folder.Join("persistent");
        mkdir(s_Persistent.c_str(), 0755);
    }
    void TearDown() override { zeptoc::Shutdown(); }

    TempFolder m_Folder;
};
