/*
 * Implements the abstract manager bases, their access to the manager-context slots and the default
 * cursor record. Slots are reached through a pair of installed function pointers, and a manager
 * uses the same pair to take itself out of the context before it is destroyed. Registration runs
 * from base to derived, with a factory that returns null. The cursor record is separate state,
 * created on demand and freed by ReleaseCursorDefaults.
 */
#include "Runtime/Objects/BaseClasses/GameManager.h"

#include "Runtime/Core/Allocator/MemoryMacros.h"

namespace
{
// The manager bases are abstract: their factories make nothing.
Object* ProduceAbstractManager(MemoryLabel, ObjectCreationMode)
{
    return nullptr;
}

ManagerContextAccess gManagerContextAccess = {};
CursorDefaults* gCursorDefaults = nullptr;

CursorDefaults& GetOrCreateCursorDefaults()
{
    if (gCursorDefaults == nullptr)
        gCursorDefaults = VexelNew<CursorDefaults>(kMemNewDelete, CursorDefaults{});
    return *gCursorDefaults;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// GameManager

GameManager::GameManager(MemoryLabel label) : Object(label) {}

GameManager::~GameManager() {}

void GameManager::CleanupBeforeDestroy()
{
    // Clearing needs both accessors, one to compare and one to write; without them there is no
    // slot to clear.
    if (gManagerContextAccess.getSlot == nullptr || gManagerContextAccess.setSlot == nullptr)
        return;
    // The loop does not stop at the first match, since one manager may sit in several slots and
    // each would be left dangling.
    for (int32_t index = 0; index < kManagerContextSlotCount; ++index)
    {
        if (gManagerContextAccess.getSlot(index) == this)
            gManagerContextAccess.setSlot(index, nullptr);
    }
}

bool GameManager::IsManagerFlagged() const
{
    return true;
}
void GameManager::NetworkOnApplicationQuit() {}
void GameManager::NetworkUpdate() {}

void GameManager::RegisterClass()
{
    if (GetClassRTTI(Object::kClassID) == nullptr)
        Object::RegisterClass();
    RegisterClassRTTI(kClassID, Object::kClassID, "GameManager", (int32_t)sizeof(GameManager),
                      &ProduceAbstractManager, true);
}

// ---------------------------------------------------------------------------------------------
// GlobalGameManager and LevelGameManager

GlobalGameManager::GlobalGameManager(MemoryLabel label) : GameManager(label) {}

GlobalGameManager::~GlobalGameManager() {}

const char* GlobalGameManager::GetName() const
{
    // GetClassID is virtual, so a derived manager that overrides it gets its own registered name,
    // or "" if its class is not registered.
    return ClassIDToString(GetClassID());
}

void GlobalGameManager::RegisterClass()
{
    // Bases are pulled in recursively: on an empty registry this enters Object, then GameManager,
    // then GlobalGameManager, so each base link can be resolved.
    if (GetClassRTTI(GameManager::kClassID) == nullptr)
        GameManager::RegisterClass();
    RegisterClassRTTI(kClassID, GameManager::kClassID, "GlobalGameManager",
                      (int32_t)sizeof(GlobalGameManager), &ProduceAbstractManager, true);
}

LevelGameManager::LevelGameManager(MemoryLabel label) : GameManager(label) {}

LevelGameManager::~LevelGameManager() {}

const char* LevelGameManager::GetName() const
{
    return ClassIDToString(GetClassID());
}

void LevelGameManager::RegisterClass()
{
    if (GetClassRTTI(GameManager::kClassID) == nullptr)
        GameManager::RegisterClass();
    RegisterClassRTTI(kClassID, GameManager::kClassID, "LevelGameManager", (int32_t)sizeof(LevelGameManager),
                      &ProduceAbstractManager, true);
}

// ---------------------------------------------------------------------------------------------
// Manager context and cursor defaults

void SetManagerContextAccess(const ManagerContextAccess* access)
{
    // The struct is copied, so the caller's need not outlive the call; null resets both accessors,
    // after which look-ups return null.
    gManagerContextAccess = access != nullptr ? *access : ManagerContextAccess{};
}

GameManager* GetGameManagerFromContext(int32_t index)
{
    if (index < 0 || index >= kManagerContextSlotCount || gManagerContextAccess.getSlot == nullptr)
        return nullptr;
    return gManagerContextAccess.getSlot(index);
}

void SetDefaultCursor(Object* texture, float hotspotX, float hotspotY)
{
    // The record is made before the texture check, so a null texture still leaves a record: a new
    // one with isSet false, or the earlier values untouched.
    CursorDefaults& defaults = GetOrCreateCursorDefaults();
    if (texture == nullptr)
        return;
    // Keeps the instance ID, not the pointer: texture 120 with hotspot (4, 8) puts {0, 120, 4, 8}
    // in both copies.
    const CursorDefaultsCopy copy{0, texture->GetInstanceID(), hotspotX, hotspotY};
    defaults.copies[0] = copy;
    defaults.copies[1] = copy;
    defaults.isSet = true;
}

void ReleaseCursorDefaults()
{
    GetOrCreateCursorDefaults();
    VexelDelete(gCursorDefaults, kMemNewDelete);
    gCursorDefaults = nullptr;
}

const CursorDefaults* GetCursorDefaults()
{
    return gCursorDefaults;
}
