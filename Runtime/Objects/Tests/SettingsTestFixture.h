/*
 * Gives settings tests a newly initialised object system in which global managers are looked up in
 * a static array of slots. ContextAccess wraps that array for the engine, while tests write a slot
 * directly through ContextSlot after the fixture's SetUp has emptied it. The slots hold plain
 * pointers and own nothing.
 */
#pragma once
// A fresh object system with the settings classes registered, and a manager context of plain slots.
#include "Runtime/Objects/Settings/BuildSettings.h"
#include "Runtime/Objects/Settings/PlayerSettings.h"
#include "Runtime/Objects/Tests/ObjectTestClasses.h"

namespace SettingsTests
{
// The index is not checked here; callers must stay within 0..kManagerContextSlotCount - 1.
// ContextAccess checks before it calls.
inline GameManager*& ContextSlot(int32_t index)
{
    static GameManager* slots[kManagerContextSlotCount] = {};
    return slots[index];
}

inline const ManagerContextAccess& ContextAccess()
{
    static const ManagerContextAccess access{
        [](int32_t index) -> GameManager*
        { return index >= 0 && index < kManagerContextSlotCount ? ContextSlot(index) : nullptr; },
        [](int32_t index, GameManager* manager)
        {
            if (index >= 0 && index < kManagerContextSlotCount)
                ContextSlot(index) = manager;
        }};
    return access;
}

class SettingsFixture : public ObjectTests::ObjectSystemFixture
{
protected:
    void SetUp() override
    {
        CleanupObjectSystem();
        InitializeObjectSystem();
        // The class callbacks have to be in place before InitializeClasses runs them.
        ObjectTests::RegisterAllTestClassCallbacks();
        PlayerSettings::RegisterClassCallbacks();
        BuildSettings::RegisterClassCallbacks();
        InitializeClasses();
        for (int32_t i = 0; i < kManagerContextSlotCount; ++i)
            ContextSlot(i) = nullptr;
        SetManagerContextAccess(&ContextAccess());
    }

    void TearDown() override
    {
        // The slots stay readable while the base fixture tears the objects down, and are emptied
        // only afterwards.
        ObjectTests::ObjectSystemFixture::TearDown();
        SetManagerContextAccess(nullptr);
        for (int32_t i = 0; i < kManagerContextSlotCount; ++i)
            ContextSlot(i) = nullptr;
    }
};
} // namespace SettingsTests
