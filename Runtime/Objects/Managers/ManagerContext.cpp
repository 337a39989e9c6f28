/*
 * Keeps the manager slots: each pairs a class ID with a pointer to the manager that currently
 * fills it. InitializeManagerContext resolves the class IDs and has to run before any loading.
 * Global managers come from a file by way of a table sorted by class ID, either as a small preload
 * set that must be complete or as a masked set whose gaps are filled from code. After a load,
 * BindGameManagersAfterLoad fills the slots again from the live objects. The slots do not own the
 * managers, so clearing a slot destroys nothing.
 */
#include "Runtime/Objects/Managers/ManagerContext.h"

#include <algorithm>

#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Objects/BaseClasses/ClassRegistry.h"
#include "Runtime/Objects/BaseClasses/Object.h"
#include "Runtime/Objects/GameObject/PostLoadQueue.h"
#include "Runtime/Objects/Misc/ObjectDestruction.h"
#include "Runtime/Objects/Serialize/PersistentManagerInterface.h"

namespace
{
ManagerContext gManagerContext = {};
// While this is null no file can be listed and both file-based loads report failure. Only the
// pointer is kept, so the structure must outlive its use here.
const GlobalManagerFileAccess* gFileAccess = nullptr;

// Null names are reserved slots: their place is fixed but no class is looked up for them.
const char* const kSlotClassNames[kManagerContextSlotCount] = {
    "PlayerSettings",
    "InputManager",
    "TagManager",
    "AudioManager",
    "ScriptMapper",
    "CodeManager",
    "GraphicsSettings",
    "TimeManager",
    "DelayedCallManager",
    "PhysicsManager",
    "BuildSettings",
    "QualitySettings",
    "ResourceManager",
    "NetworkManager",
    "MasterServerInterface",
    "NavMeshAreas",
    "Physics2DSettings",
    nullptr,
    "RuntimeInitializeOnLoadManager",
    nullptr,
    nullptr,
    "SceneSettings",
    "RenderSettings",
    "LightmapSettings",
    "NavMeshSettings",
};

// The order matters: preloading stops at the first slot that fails, and the position in this list
// is the "i" in the failure text.
const int32_t kPreloadSlots[] = {kManagerPlayerSettings,  kManagerInputManager,
                                 kManagerBuildSettings,   kManagerGraphicsSettings,
                                 kManagerQualitySettings, kManagerRuntimeInitializeOnLoadManager};

bool IsValidSlot(int32_t index)
{
    return index >= 0 && index < kManagerContextSlotCount;
}

GameManager* ContextGetSlot(int32_t index)
{
    return GetManagerFromContext(index);
}
void ContextSetSlot(int32_t index, GameManager* manager)
{
    SetManagerInContext(index, manager);
}
// Hands out slot access through function pointers. It is installed by InitializeManagerContext and
// withdrawn by CleanupManagerContext.
const ManagerContextAccess kContextAccess = {&ContextGetSlot, &ContextSetSlot};

// Dereferences an instance ID the way a PPtr does: a live object, else a load from its file.
Object* DereferenceInstanceID(int32_t instanceID)
{
    // 0 is also what FindInLoadedManagerTable returns for a class it does not have, so an absent
    // manager turns into null here without a load attempt.
    if (instanceID == 0)
        return nullptr;
    if (Object* object = Object::IDToPointer(instanceID))
        return object;
    if (PersistentManagerInterface* persistent = GetPersistentManagerPtr())
        return persistent->FindOrLoadObject(instanceID);
    return nullptr;
}

// Both class checks come before the cast: an instance ID may lead to an object of some other
// class, and that must count as no manager.
GameManager* AsGameManager(Object* object, int32_t classID)
{
    if (object == nullptr || !object->IsDerivedFromClassID(classID) ||
        !object->IsDerivedFromClassID(ClassID::GameManager))
        return nullptr;
    return static_cast<GameManager*>(object);
}

core::string PreloadFailure(int32_t slot, int32_t position)
{
    return FormatString("Could..... not preload global game manager #%i   i=%i", slot, position);
}

core::string FileNotListed(const char* path)
{
    return FormatString("Could not list the global game managers of '%s'", path != nullptr ? path : "");
}
} // namespace

void SetGlobalManagerFileAccess(const GlobalManagerFileAccess* access)
{
    gFileAccess = access;
}

// Appends the file's global managers to the table. Returns false when there is no file access, no
// path or no listing. The early return comes before the lock, so lock and unlock stay paired.
bool LoadGlobalManagersFromFile(const char* path, LoadedManagerTable& table)
{
    if (gFileAccess == nullptr || path == nullptr)
        return false;
    gFileAccess->lock();
    dynamic_array<FileObjectEntry> objects(kMemManager);
    const bool listed = gFileAccess->listObjects(path, objects);
    if (listed)
    {
        for (const FileObjectEntry& entry : objects)
        {
            // Managers that are not global, such as those of a level, are left out along with
            // ordinary objects.
            if (!IsDerivedFromClassID(entry.classID, ClassID::GlobalGameManager))
                continue;
            table.push_back(
                LoadedManagerEntry{entry.classID, gFileAccess->instanceIDFor(path, entry.localIdentifier)});
        }
    }
    // FindInLoadedManagerTable uses a binary search and relies on this order.
    SortLoadedManagerTable(table);
    gFileAccess->unlock();
    return listed;
}

// An empty result means success, as it does for the other loading functions that return text.
core::string PreloadGlobalManagers(const char* path)
{
    // A file that cannot be listed holds no manager: the first slot fails with the usual text, and
    // the caller gives the reason the file was refused.
    LoadedManagerTable table(kMemManager);
    if (!LoadGlobalManagersFromFile(path, table))
        return PreloadFailure(kPreloadSlots[0], 0);
    return PreloadGlobalManagersFromTable(table);
}

// A file that cannot be listed ends the load here. A manager merely absent from a listed file does
// not: it is created from code further on.
core::string PlayerLoadGlobalManagers(const char* path, uint32_t mask)
{
    LoadedManagerTable table(kMemManager);
    if (!LoadGlobalManagersFromFile(path, table))
        return FileNotListed(path);
    return PlayerLoadGlobalManagersFromTable(table, mask);
}

void InitializeManagerContext()
{
    for (int32_t i = 0; i < kManagerContextSlotCount; ++i)
    {
        // Slots without a class name keep -1, which the loops below take as "no class" and leave
        // empty.
        gManagerContext.classIDs[i] = -1;
        if (kSlotClassNames[i] != nullptr)
            gManagerContext.classIDs[i] = StringToClassID(kSlotClassNames[i]);
    }
    SetManagerContextAccess(&kContextAccess);
}

// Only the pointers are cleared; the managers themselves are not destroyed here.
void CleanupManagerContext()
{
    for (int32_t i = 0; i < kManagerContextSlotCount; ++i)
    {
        gManagerContext.managers[i] = nullptr;
        gManagerContext.classIDs[i] = -1;
    }
    SetManagerContextAccess(nullptr);
}

GameManager* GetManagerFromContext(int32_t index)
{
    return IsValidSlot(index) ? gManagerContext.managers[index] : nullptr;
}

GameManager* GetManagerPtrFromContext(int32_t index)
{
    return GetManagerFromContext(index);
}

bool IsManagerInContext(int32_t index)
{
    return GetManagerFromContext(index) != nullptr;
}

// An index out of range is ignored. The manager's class is not checked against the slot, and
// readers such as GetInputManager cast without a check, so the caller must pass the right class.
void SetManagerInContext(int32_t index, GameManager* manager)
{
    if (IsValidSlot(index))
        gManagerContext.managers[index] = manager;
}

ManagerContext& GetManagerContext()
{
    return gManagerContext;
}

const char* GetManagerContextSlotName(int32_t index)
{
    if (!IsValidSlot(index) || kSlotClassNames[index] == nullptr)
        return "";
    return kSlotClassNames[index];
}

// The sort is stable, so entries of the same class keep the order in which they were listed and
// the search finds the first of them.
void SortLoadedManagerTable(LoadedManagerTable& table)
{
    std::stable_sort(table.begin(), table.end(),
                     [](const LoadedManagerEntry& a, const LoadedManagerEntry& b)
                     { return a.classID < b.classID; });
}

// Needs a table sorted by class ID. With classes 5, 11 and 11, a search for 11 returns the first
// 11, while a search for 7 also stops there, sees a different class and returns 0.
int32_t FindInLoadedManagerTable(const LoadedManagerTable& table, int32_t classID)
{
    const LoadedManagerEntry* found =
        std::lower_bound(table.begin(), table.end(), classID,
                         [](const LoadedManagerEntry& entry, int32_t id) { return entry.classID < id; });
    if (found == table.end() || found->classID != classID)
        return 0;
    return found->instanceID;
}

GameManager* CreateGameManagerFromCode(int32_t classID)
{
    Object* object = ProduceObject(classID, 0, kMemDefault, kCreateObjectDefault);
    if (object == nullptr)
        return nullptr;
    // An object of another kind could not be cast to a manager, so it is deleted and the caller
    // gets null.
    if (!object->IsDerivedFromClassID(ClassID::GameManager))
    {
        DeleteObject(object);
        return nullptr;
    }
    // The defaults are set before the object awakes, so it awakes with complete settings; for the
    // input manager, Reset puts the default axes in place.
    object->Reset();
    object->PostLoadAwake(0);
    object->SetName(ClassIDToString(classID));
    return static_cast<GameManager*>(object);
}

// Fills the preload slots in order. On failure the failing slot is null and the slots after it
// keep what they held. The empty string means that all were filled or have no class.
core::string PreloadGlobalManagersFromTable(const LoadedManagerTable& table)
{
    for (int32_t i = 0; i < (int32_t)(sizeof(kPreloadSlots) / sizeof(kPreloadSlots[0])); ++i)
    {
        const int32_t slot = kPreloadSlots[i];
        const int32_t classID = gManagerContext.classIDs[slot];
        // A manager whose class is not part of this build cannot be in the file: its slot stays empty.
        if (classID == -1)
        {
            gManagerContext.managers[slot] = nullptr;
            continue;
        }
        // An entry missing from the table, a failed load and an object of the wrong class all
        // arrive here as null.
        GameManager* manager =
            AsGameManager(DereferenceInstanceID(FindInLoadedManagerTable(table, classID)), classID);
        gManagerContext.managers[slot] = manager;
        if (manager == nullptr)
            return PreloadFailure(slot, i);
    }
    return core::string();
}

core::string PlayerLoadGlobalManagersFromTable(const LoadedManagerTable& table, uint32_t mask)
{
    for (int32_t i = 0; i < kManagerGlobalCount; ++i)
    {
        // Bit i selects slot i: a mask of 3 loads slots 0 and 1 and leaves the others as they are.
        if ((mask & (1u << i)) == 0)
            continue;
        const int32_t classID = gManagerContext.classIDs[i];
        if (classID == -1)
        {
            gManagerContext.managers[i] = nullptr;
            continue;
        }
        GameManager* manager =
            AsGameManager(DereferenceInstanceID(FindInLoadedManagerTable(table, classID)), classID);
        // Unlike preloading, a manager that cannot be loaded is replaced by one with default
        // settings, and the load goes on.
        if (manager == nullptr)
        {
            PrintToConsole("Loading manager failed, creating from code %d\n", classID);
            manager = CreateGameManagerFromCode(classID);
        }
        gManagerContext.managers[i] = manager;
    }

    // The check goes by the live objects rather than by the slots just filled, so it also notices
    // a second instance of a class.
    core::string errors = ValidateGlobalManagers(mask);
    if (!errors.empty())
        return FormatString("PlayerLoadGlobalManagers: %s\n", errors.c_str());

    // Reached only when validation found no error; the callback is optional.
    if (gFileAccess != nullptr && gFileAccess->globalManagersLoaded != nullptr)
        gFileAccess->globalManagersLoaded();
    ReserveLowInstanceIDs();
    return core::string();
}

// Rebuilds the selected slots from the live managers and returns the problems as one text, empty
// when there are none.
core::string ValidateGlobalManagers(uint32_t mask)
{
    dynamic_array<Object*> live(kMemManager);
    FindObjectsOfType(ClassID::GameManager, live, true);
    core::string errors;
    for (int32_t i = 0; i < kManagerContextSlotCount; ++i)
    {
        // One bit stands for one slot, so slot numbers must stay below 32.
        if ((mask & (1u << i)) == 0)
            continue;
        const int32_t classID = gManagerContext.classIDs[i];
        if (classID == -1)
        {
            gManagerContext.managers[i] = nullptr;
            continue;
        }
        Object* match = nullptr;
        int32_t count = 0;
        for (Object* object : live)
        {
            // Objects of derived classes count too, whereas BindGameManagersAfterLoad wants the
            // exact class.
            if (object->IsDerivedFromClassID(classID))
            {
                if (count == 0)
                    match = object;
                ++count;
            }
        }
        // Only a single match is accepted; with none or with several the slot becomes null.
        gManagerContext.managers[i] = count == 1 ? static_cast<GameManager*>(match) : nullptr;
        // Only global slots report errors. A level slot without a unique manager is just left
        // null.
        if (i < kManagerGlobalCount && count == 0)
            errors += FormatString(" Missing %s", ClassIDToString(classID)).c_str();
        else if (i < kManagerGlobalCount && count > 1)
            errors += FormatString(" Too many instances of %s", ClassIDToString(classID)).c_str();
    }
    return errors;
}

void BindGameManagersAfterLoad(PostLoadQueue& queue)
{
    // The loaded managers are awake before anything binds to them.
    constexpr int32_t kManagerBucket = 0;
    constexpr int32_t kAwakeFromLoad = 3;
    queue.AwakeBucketInIDOrder(kManagerBucket, kAwakeFromLoad);
    // Emptied so that a later pass over the queue does not meet these managers again.
    queue.ClearBucket(kManagerBucket);

    dynamic_array<Object*> live(kMemManager);
    // Sorted by instance ID, so the first of a group is a stable choice.
    FindObjectsOfType(ClassID::GameManager, live, true);
    for (int32_t i = 0; i < kManagerContextSlotCount; ++i)
    {
        const int32_t classID = gManagerContext.classIDs[i];
        if (classID == -1)
        {
            gManagerContext.managers[i] = nullptr;
            continue;
        }
        Object* first = nullptr;
        int32_t count = 0;
        for (Object* object : live)
        {
            // The exact class is required here, so an object of a derived class does not fill the
            // slot.
            if (object->GetClassID() == classID)
            {
                if (count == 0)
                    first = object;
                ++count;
            }
        }
        // Every slot with a class gets a manager where possible, level slots included; if the
        // creation fails, the slot is null.
        if (count == 0)
        {
            gManagerContext.managers[i] = CreateGameManagerFromCode(classID);
            continue;
        }
        // Duplicates are reported but stay alive; the slot takes the one with the lowest instance
        // ID.
        if (count > 1)
            ErrorString(
                FormatString("Multiple managers are loaded of type: %s", ClassIDToString(classID)).c_str());
        gManagerContext.managers[i] = static_cast<GameManager*>(first);
    }
}

// Adds to the list without clearing it. Empty slots and global managers are passed over, and
// onlyFlagged narrows the result to managers that report themselves as flagged.
void CollectContextLevelManagerIDs(dynamic_array<int32_t>& out, bool onlyFlagged)
{
    for (int32_t i = 0; i < kManagerContextSlotCount; ++i)
    {
        GameManager* manager = gManagerContext.managers[i];
        if (manager == nullptr || !manager->IsDerivedFromClassID(ClassID::LevelGameManager))
            continue;
        if (onlyFlagged && !manager->IsManagerFlagged())
            continue;
        out.push_back(manager->GetInstanceID());
    }
}

void DestroyLevelManagers()
{
    // Collected first: destroying a manager clears its slots.
    dynamic_array<int32_t> ids(kMemManager);
    CollectContextLevelManagerIDs(ids, false);
    for (int32_t id : ids)
    {
        // Each ID is resolved just before use, so a manager that disappeared along with an earlier
        // one is skipped instead of being reached through a stale pointer.
        if (Object* object = Object::IDToPointer(id))
            DestroyObjectChecked(object, false);
    }
}
