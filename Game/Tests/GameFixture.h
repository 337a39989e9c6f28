#pragma once
// A started runtime with the engine library and the game registered, the game's own tables and
// texts as the host would read them, and a host with an audio behaviour that are not in a scene;
// and the driver of the screen tests over it or over GameCoreFixture.
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <initializer_list>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "Game/Core/GameCore.h"
#include "Game/Core/GameData.h"
#include "Game/Core/GameHost.h"
#include "Game/Core/Widget.h"
#include "Game/Core/WidgetLayer.h"
#include "Game/Flow/Flow.h"
#include "Game/Flow/SaveStore.h"
#include "Game/GameAssembly.h"
#include "Game/Tests/FakeGameService.h"
#include "Game/Tests/TestPersistentFolder.h"
#include "Game/Tests/WaveLayoutAssetStub.h"
#include "ManagedAPI/VexelEngineAssembly.h"
#include "Platform/Zeptoc/Zeptoc.h"
#include "Runtime/Scripting/CodeManager.h"
#include "Runtime/Scripting/InternalCalls.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Tests/Support/BuildPaths.h"
#include "Tests/Support/TempFolder.h"

inline std::string ReadAssetFile(const char* relative)
{
    std::ifstream file(std::string(BuildPaths::kAssetsDir) + "/" + relative, std::ios::binary);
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
        TestEngineHooks::Use(&CaptureLog, false);
        TestPersistentFolder::Use(m_Folder.Join("persistent"));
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
        // Each core starts as a new process does: the save store loads again.
        Game::SaveStore::ResetForTesting();
        Game::Ref<Game::GameCore> core = Game::NewInstance<Game::GameCore>();
        core->Construct(host);
        return core;
    }

    TempFolder m_Folder;
    std::string m_Managed;
};

// Screens run on a constructed core frame by frame, as Update would run them: the pointer, taps and
// Escape are set directly. The call stubs keep the first function they resolve, so the key's stub
// (and any other a fixture answers) resolves afresh for each test.
namespace ScreenInput
{
inline bool escapeDown = false;

inline bool KeyDown(int32_t key)
{
    return key == 27 && escapeDown;
}

// Forgets what the stubs of the named methods ("Namespace.Class::Method", any overload) resolved.
inline void ForgetResolved(std::initializer_list<const char*> names)
{
    for (InternalCallStub* stub = GetFirstInternalCallStub(); stub != nullptr; stub = stub->m_Next)
        for (const char* name : names)
        {
            const size_t length = strlen(name);
            if (strncmp(stub->m_Signature, name, length) == 0 &&
                (stub->m_Signature[length] == '\0' || stub->m_Signature[length] == '('))
                stub->m_Function = nullptr;
        }
}
} // namespace ScreenInput

// `Base` starts the runtime; `CoreHandle` holds the core the fixture builds in its SetUp.
template <class Base, class CoreHandle = Game::Ref<Game::GameCore>> class ScreenFixture : public Base
{
protected:
    void SetUp() override
    {
        Base::SetUp();
        if (this->HasFatalFailure())
            return;
        ScreenInput::escapeDown = false;
        RegisterInternalCall("VexelEngine.Input::GetKeyDownInt", &ScreenInput::KeyDown);
        ScreenInput::ForgetResolved({"VexelEngine.Input::GetKeyDownInt"});
    }
    void TearDown() override
    {
        core = CoreHandle();
        Base::TearDown();
        ScreenInput::ForgetResolved({"VexelEngine.Input::GetKeyDownInt"});
    }

    // One frame of the screen under test.
    virtual void Frame() = 0;
    void Frames(int32_t count)
    {
        for (int32_t i = 0; i < count; i++)
            Frame();
    }
    // Enters `screen` as the state machine does, then runs `frames` frames of it.
    void Open(int32_t screen, int32_t frames)
    {
        core->nextState = screen;
        Restart(frames);
    }
    // Builds the current screen again (step and its timer from zero) and runs `frames` frames.
    void Restart(int32_t frames)
    {
        core->subState = 0;
        core->stepTimer = 0.0f;
        Frames(frames);
    }
    // A tap on one frame at a playfield point.
    void TapAt(float x, float y)
    {
        core->pointerX = x;
        core->pointerY = y;
        core->pointer.tapped = true;
        Frame();
        core->pointer.tapped = false;
    }
    // A tap on the middle of a row's rectangle, `shift` units to the right.
    void TapRow(int32_t row, float shift = 0.0f)
    {
        const VexelEngine::Rect r = core->rowRects->At(row);
        TapAt(r.x + 0.5f * r.width + shift, r.y + 0.5f * r.height);
    }
    // Escape held down for one frame.
    void Escape()
    {
        ScreenInput::escapeDown = true;
        Frame();
        ScreenInput::escapeDown = false;
    }

    Game::WidgetLayer& Layer(int32_t index) { return *core->widgetLayers->At(index); }
    // The widget of a row, or null where the row has none.
    Game::Widget* Row(int32_t layer, int32_t row)
    {
        return core->LayerWidget(layer, core->rowWidgets->At(row));
    }
    // Open widgets of a kind in a layer, in slot order.
    std::vector<Game::Widget*> Shown(int32_t layer, int32_t kind)
    {
        std::vector<Game::Widget*> found;
        for (int32_t i = 0; i < Game::WidgetLayer::kCapacity; i++)
        {
            Game::Widget& w = *Layer(layer).widgets->At(i);
            if (w.active && !w.closing && w.kind == kind)
                found.push_back(&w);
        }
        return found;
    }

    CoreHandle core{};
};
