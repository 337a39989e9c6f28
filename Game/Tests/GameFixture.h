#pragma once
// A started runtime with the engine library and the game registered, the game's own tables and
// texts as the host would read them, and a host with an audio behaviour that are not in a scene.
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "Game/Core/GameCore.h"
#include "Game/Core/GameData.h"
#include "Game/Core/GameHost.h"
#include "Game/Flow/Flow.h"
#include "Game/GameAssembly.h"
#include "Game/Tests/FakeGameService.h"
#include "Game/Tests/ManagedLogSink.h"
#include "Game/Tests/WaveLayoutAssetStub.h"
#include "ManagedAPI/VexelEngineAssembly.h"
#include "Platform/Zeptoc/Zeptoc.h"
#include "Runtime/Scripting/CodeManager.h"
#include "Runtime/Scripting/InternalCalls.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Tests/Support/TempFolder.h"

#ifndef VEXEL_ASSETS_DIR
#error "VEXEL_ASSETS_DIR names the Assets folder"
#endif

inline std::string ReadAssetFile(const char* relative)
{
    std::ifstream file(std::string(VEXEL_ASSETS_DIR) + "/" + relative, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

class GameFixture : public testing::Test
{
public:
    // The game's log lines, as the player would print them.
    static inline std::vector<std::string> s_Log;

    static void CaptureLog(int32_t, zeptoc::Object* message, zeptoc::Object*)
    {
        s_Log.push_back(zeptoc::StringToUtf8(static_cast<zeptoc::String*>(message)).c_str());
    }

    static int32_t LogLinesWith(const std::string& part)
    {
        int32_t count = 0;
        for (const std::string& line : s_Log)
            count += line.find(part) != std::string::npos ? 1 : 0;
        return count;
    }

protected:
    void SetUp() override
    {
        s_Log.clear();
        RegisterAllInternalCalls();
        ManagedLogSink::Use(&CaptureLog);
        ManagedLogSink::UseDebugBuild(false);
        FakeGameService::Register();
        WaveLayoutAssetStub::Register();
        static const zeptoc::AssemblyRegistration kAssemblies[] = {
            {"VexelEngine.dll", &VexelEngine::RegisterVexelEngineAssembly},
            {"Game.dll", &Game::RegisterGameAssembly}};
        Scripting::SetManagedAssemblies(kAssemblies, 2);
        m_Managed = m_Folder.Join("Managed");
        mkdir(m_Managed.c_str(), 0755);
        ASSERT_TRUE(Scripting::StartRuntime(m_Managed.c_str(), m_Managed.c_str(), 0, nullptr));
        UseTables(ReadAssetFile("Tables/GameTables.txt"), ReadAssetFile("Tables/GameTexts.txt"));
    }
    void TearDown() override
    {
        WaveLayoutAssetStub::Forget();
        Scripting::StopRuntime();
    }

    static void UseTables(const std::string& tables, const std::string& texts)
    {
        Game::GameData::SetSources(Game::NewText(tables.c_str()), Game::NewText(texts.c_str()));
    }

    // A host as GameHost::Setup leaves it before it builds the core.
    static Game::Ref<Game::GameHost> NewHost(int32_t deviceClass, bool narrow = false)
    {
        Game::Ref<Game::GameHost> host = Game::NewInstance<Game::GameHost>();
        host->Construct();
        host->deviceClass = deviceClass;
        host->narrowScreen = narrow;
        Game::Ref<Game::GameAudio> audio = Game::NewInstance<Game::GameAudio>();
        audio->Construct();
        host->audio = audio;
        return host;
    }

    static Game::Ref<Game::GameCore> NewCore(const Game::Ref<Game::GameHost>& host)
    {
        Game::Ref<Game::GameCore> core = Game::NewInstance<Game::GameCore>();
        core->Construct(host);
        return core;
    }

    TempFolder m_Folder;
    std::string m_Managed;
};
