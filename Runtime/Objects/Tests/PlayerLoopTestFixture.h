#pragma once
// A player ready to run frames: the real object model with a test behaviour, the time, delayed-call,
// input and build-settings managers in the manager context, the screen manager, a recording graphics
// device and a virtual time base. Every hook, service, the device and the behaviours' calls write
// into one ordered log, so a test can read a whole frame as a list of names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Runtime/Core/Misc/ModuleInterfaces.h"
#include "Runtime/Core/Threads/TimeBase.h"
#include "Runtime/Objects/Input/InputManager.h"
#include "Runtime/Objects/Managers/ManagerContext.h"
#include "Runtime/Objects/Misc/DelayedCallManager.h"
#include "Runtime/Objects/PlayerLoop/PlayerLoop.h"
#include "Runtime/Objects/PlayerLoop/PlayerPause.h"
#include "Runtime/Objects/Screen/ScreenManager.h"
#include "Runtime/Objects/Settings/BuildSettings.h"
#include "Runtime/Objects/Tests/GameObjectTestClasses.h"
#include "Runtime/Objects/Tests/UpdatingBehaviour.h"
#include "Runtime/Objects/Time/TimeManager.h"
#include "Tests/Support/RecordingGfxDevice.h"

namespace PlayerLoopTests
{
using Strings = std::vector<std::string>;

inline Strings& Log()
{
    static Strings log;
    return log;
}

inline int32_t Count(const Strings& log, const std::string& name)
{
    int32_t n = 0;
    for (const std::string& entry : log)
        n += entry == name ? 1 : 0;
    return n;
}

// The virtual time base: only advanced by the tests, never goes back.
inline uint64_t& VirtualTicks()
{
    static uint64_t ticks = 0;
    return ticks;
}
inline uint64_t ReadVirtualTicks()
{
    return VirtualTicks();
}
inline void AdvanceSeconds(double seconds)
{
    VirtualTicks() += (uint64_t)std::llround(seconds * 1000000000.0);
}

// Logs its calls.
class LoopBehaviour : public GameObjectTests::UpdatingBehaviour
{
public:
    static constexpr int32_t kClassID = 291;

    explicit LoopBehaviour(MemoryLabel label) : UpdatingBehaviour(label) {}
    int32_t GetClassID() const override { return kClassID; }
    void Update() override
    {
        ++updates;
        Log().push_back("Update");
    }
    void FixedUpdate() override
    {
        ++fixedUpdates;
        Log().push_back("FixedUpdate");
    }
    void LateUpdate() override
    {
        ++lateUpdates;
        Log().push_back("LateUpdate");
    }
    static Object* Produce(MemoryLabel label, ObjectCreationMode)
    {
        return VexelNew<LoopBehaviour>(label, label);
    }
    static void RegisterClass()
    {
        RegisterClassRTTI(kClassID, Behaviour::kClassID, "LoopBehaviour", (int32_t)sizeof(LoopBehaviour),
                          &Produce, false);
    }

    int32_t updates = 0;
    int32_t fixedUpdates = 0;
    int32_t lateUpdates = 0;
    // The values of the focus messages received, in order.
    std::vector<bool> focus;
};

inline void RecordFocus(Object* receiver, int32_t, MessageData& data)
{
    static_cast<LoopBehaviour*>(receiver)->focus.push_back(data.GetData<bool>());
    Log().push_back(data.GetData<bool>() ? "OnApplicationFocus(true)" : "OnApplicationFocus(false)");
}

class RecordingAudio : public IAudio
{
public:
    void SetApplicationPaused(bool paused) override
    {
        Log().push_back(paused ? "Audio.SetApplicationPaused(true)" : "Audio.SetApplicationPaused(false)");
    }
    void FixedUpdate() override { Log().push_back("Audio.FixedUpdate"); }
    void Update() override { Log().push_back("Audio.Update"); }
    void ApplicationQuit() override { Log().push_back("Audio.ApplicationQuit"); }
    void PostLateUpdate() override { Log().push_back("Audio.PostLateUpdate"); }
};

class PlayerLoopFixture : public GameObjectTests::GameObjectFixture
{
protected:
    static constexpr double kFrame60Hz = 1.0 / 60.0;

    void RegisterExtraClassCallbacks() override
    {
        RegisterClassCallbacks(ClassID::GameManager, &GameManager::RegisterClass, nullptr, nullptr, nullptr);
        RegisterClassCallbacks(ClassID::GlobalGameManager, &GlobalGameManager::RegisterClass, nullptr,
                               nullptr, nullptr);
        RegisterClassCallbacks(ClassID::LevelGameManager, &LevelGameManager::RegisterClass, nullptr, nullptr,
                               nullptr);
        RegisterClassCallbacks(ClassID::TimeManager, &TimeManager::RegisterClass, nullptr, nullptr, nullptr);
        RegisterClassCallbacks(ClassID::DelayedCallManager, &DelayedCallManager::RegisterClass, nullptr,
                               nullptr, nullptr);
        RegisterClassCallbacks(ClassID::InputManager, &InputManager::RegisterClass,
                               &InputManager::InitializeClass, nullptr, &InputManager::CleanupClass);
        BuildSettings::RegisterClassCallbacks();
        RegisterClassCallbacks(LoopBehaviour::kClassID, &LoopBehaviour::RegisterClass, nullptr, nullptr,
                               nullptr);
    }
    void RegisterHandlers() override
    {
        RegisterMessageHandler(LoopBehaviour::kClassID, kOnApplicationFocus, &RecordFocus, 0);
    }

    void SetUp() override
    {
        Log().clear();
        // Start the virtual clock past the real one: the time base's users may have read it already.
        SetTimeBaseTickSource(nullptr);
        SetTimeManagerClockSource(nullptr);
        // The time manager's clock keeps its first reading as its origin: let that be a real one.
        (void)GetTimeManagerClockSeconds();
        VirtualTicks() = std::max(VirtualTicks(), GetTimeBaseTicks()) + 1000000000ull;
        SetTimeBaseTickSource(&ReadVirtualTicks);

        GameObjectTests::GameObjectFixture::SetUp();
        InitializeManagerContext();
        m_Time = MakeManager<TimeManager>(kManagerTimeManager);
        MakeManager<DelayedCallManager>(kManagerDelayedCallManager);
        m_Input = MakeManager<InputManager>(kManagerInputManager);
        m_BuildSettings = MakeManager<BuildSettings>(kManagerBuildSettings);
        m_BuildSettings->m_Version = "5.0.0f1";
        CreateScreenManager();
        ResetPlayerPause();

        m_Device.SetCallLog(&Log());
        SetGfxDevice(&m_Device);
        m_Behaviour = MakeBehaviour("Ship");
    }

    void TearDown() override
    {
        GetPlayerLoopHooks() = PlayerLoopHooks{};
        GetPlayerLoopServices() = PlayerLoopServices{};
        GetPlayerLoopTimings() = PlayerLoopTimings{};
        SetTargetFrameRate(-1);
        ResetPlayerPause();
        SetIAudio(nullptr);
        SetGfxDevice(nullptr);
        DeleteScreenManager();
        for (int32_t i = 0; i < kManagerContextSlotCount; ++i)
            SetManagerInContext(i, nullptr);
        CleanupManagerContext();
        GameObjectTests::GameObjectFixture::TearDown();
        SetTimeBaseTickSource(nullptr);
    }

    template <class T> T* MakeManager(int32_t slot)
    {
        T* manager = static_cast<T*>(ProduceObject(T::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        EXPECT_NE(manager, nullptr);
        SetManagerInContext(slot, manager);
        return manager;
    }

    static LoopBehaviour* MakeBehaviour(const char* name)
    {
        GameObject* go = MakeGameObject(name);
        return Add<LoopBehaviour>(go);
    }

    // One display refresh: the clock moves on, then the platform runs a frame unless paused.
    void Refresh(double seconds = kFrame60Hz)
    {
        AdvanceSeconds(seconds);
        if (GetPlayerPause() != kPlayerPaused)
            PlayerLoop();
    }

    RecordingGfxDevice m_Device;
    TimeManager* m_Time = nullptr;
    InputManager* m_Input = nullptr;
    BuildSettings* m_BuildSettings = nullptr;
    LoopBehaviour* m_Behaviour = nullptr;
};
} // namespace PlayerLoopTests
