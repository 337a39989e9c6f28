/*
 * Gives each test a new object system whose time moves only when the test moves it. SetUp runs the
 * base set-up, pins the clock and files the class callbacks before it calls InitializeClasses,
 * because Make can only produce classes that are registered by then. TearDown lets the base
 * fixture finish while the context and the clock source are still in place, then removes both.
 */
#pragma once
// A fresh object system with the real time and delayed-call managers, stand-ins for the other
// classes the manager tests touch, the manager context installed and a virtual clock.
#include <gtest/gtest.h>

#include "Runtime/Objects/Managers/ManagerContext.h"
#include "Runtime/Objects/Misc/DelayedCallManager.h"
#include "Runtime/Objects/Tests/ObjectTestClasses.h"
#include "Runtime/Objects/Time/TimeManager.h"

namespace ManagerTests
{
// One variable shared by all files that include this header. A test advances time by assigning to
// it, and the next read through VirtualClock sees the new value.
inline double gVirtualNow = 0.0;
inline double VirtualClock()
{
    return gVirtualNow;
}

class ManagerSystemFixture : public ObjectTests::ObjectSystemFixture
{
protected:
    bool RegistersTestClasses() const override { return false; }
    void SetUp() override
    {
        ObjectTests::ObjectSystemFixture::SetUp();
        // Reset before any manager is made, so time left over from an earlier test cannot leak
        // into this one.
        gVirtualNow = 100.0;
        SetTimeManagerClockSource(&VirtualClock);
        RegisterClassCallbacks(ClassID::EditorExtension, &EditorExtension::RegisterClass, nullptr, nullptr,
                               nullptr);
        RegisterClassCallbacks(ClassID::GameManager, &GameManager::RegisterClass, nullptr, nullptr, nullptr);
        RegisterClassCallbacks(ClassID::GlobalGameManager, &GlobalGameManager::RegisterClass, nullptr,
                               nullptr, nullptr);
        RegisterClassCallbacks(ClassID::LevelGameManager, &LevelGameManager::RegisterClass, nullptr, nullptr,
                               nullptr);
        RegisterClassCallbacks(ClassID::GameObject, &ObjectTests::RegisterTestClass<ClassID::GameObject>,
                               nullptr, nullptr, nullptr);
        RegisterClassCallbacks(ClassID::RenderSettings,
                               &ObjectTests::RegisterTestClass<ClassID::RenderSettings>, nullptr, nullptr,
                               nullptr);
        RegisterClassCallbacks(ClassID::TimeManager, &TimeManager::RegisterClass, nullptr, nullptr, nullptr);
        RegisterClassCallbacks(ClassID::DelayedCallManager, &DelayedCallManager::RegisterClass, nullptr,
                               nullptr, nullptr);
        InitializeClasses();
        InitializeManagerContext();
    }
    void TearDown() override
    {
        ObjectTests::ObjectSystemFixture::TearDown();
        CleanupManagerContext();
        SetTimeManagerClockSource(nullptr);
    }
    // The cast is unchecked, so T must be the class that is registered under T::kClassID.
    template <class T> T* Make()
    {
        return static_cast<T*>(ProduceObject(T::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    }
    // Puts the new manager in its slot explicitly, so lookups through the context find this
    // instance.
    TimeManager* MakeTimeManagerInContext()
    {
        TimeManager* time = Make<TimeManager>();
        SetManagerInContext(kManagerTimeManager, time);
        return time;
    }
};
} // namespace ManagerTests
