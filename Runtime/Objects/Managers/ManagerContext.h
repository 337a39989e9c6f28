#pragma once
// The table of well-known managers: global settings objects from the main data file (slots 0-20)
// and per-scene settings objects (slots 21-24). Installed behind ManagerContextAccess so the
// manager base and GetGameManagerFromContext see the same slots.
#include <cstdint>

#include "Runtime/Core/Containers/String.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Objects/BaseClasses/GameManager.h"

class PostLoadQueue;

enum ManagerContextSlot : int32_t
{
    kManagerPlayerSettings = 0,
    kManagerInputManager = 1,
    kManagerTagManager = 2,
    kManagerAudioManager = 3,
    kManagerScriptMapper = 4,
    kManagerCodeManager = 5,
    kManagerGraphicsSettings = 6,
    kManagerTimeManager = 7,
    kManagerDelayedCallManager = 8,
    kManagerPhysicsManager = 9,
    kManagerBuildSettings = 10,
    kManagerQualitySettings = 11,
    kManagerResourceManager = 12,
    kManagerNetworkManager = 13,
    kManagerMasterServerInterface = 14,
    kManagerNavMeshAreas = 15,
    kManagerPhysics2DSettings = 16,
    kManagerRuntimeInitializeOnLoadManager = 18,
    kManagerGlobalCount = 21,
    kManagerSceneSettings = 21,
    kManagerRenderSettings = 22,
    kManagerLightmapSettings = 23,
    kManagerNavMeshSettings = 24,
};

struct ManagerContext
{
    GameManager* managers[kManagerContextSlotCount];
    // -1 when no class of the slot's name is registered.
    int32_t classIDs[kManagerContextSlotCount];
};

// Pairs (class ID, instance ID) of the global managers found in a file, sorted by class ID.
struct LoadedManagerEntry
{
    int32_t classID;
    int32_t instanceID;
};
typedef dynamic_array<LoadedManagerEntry> LoadedManagerTable;

// What the loads need of the persistent manager's file index: the objects of a file and the
// instance ID of each, under the manager's lock. The serialization layer installs it.
struct FileObjectEntry
{
    int64_t localIdentifier;
    int32_t classID;
};
struct GlobalManagerFileAccess
{
    void (*lock)();
    void (*unlock)();
    // False when the file is unknown.
    bool (*listObjects)(const char* path, dynamic_array<FileObjectEntry>& out);
    int32_t (*instanceIDFor)(const char* path, int64_t localIdentifier);
    // The global managers are in: local identifiers move up to 10000 at least.
    void (*globalManagersLoaded)();
};
void SetGlobalManagerFileAccess(const GlobalManagerFileAccess* access);

// Resolves the slot class IDs by name and installs the slot accessors for the manager base.
void InitializeManagerContext();
// Clears every slot and class ID and removes the slot accessors.
void CleanupManagerContext();

GameManager* GetManagerFromContext(int32_t index);
GameManager* GetManagerPtrFromContext(int32_t index);
bool IsManagerInContext(int32_t index);
void SetManagerInContext(int32_t index, GameManager* manager);
ManagerContext& GetManagerContext();
// The class name looked up for a slot; "" for reserved slots.
const char* GetManagerContextSlotName(int32_t index);

// Sorts the table by class ID and answers the instance ID of a class (0 when absent).
void SortLoadedManagerTable(LoadedManagerTable& table);
int32_t FindInLoadedManagerTable(const LoadedManagerTable& table, int32_t classID);

// Lists the global managers of the file into the table, sorted; false without file access or
// when the file is unknown.
bool LoadGlobalManagersFromFile(const char* path, LoadedManagerTable& table);
// The two start-up loads from a file ("mainData"); both return an error text, empty on success.
core::string PreloadGlobalManagers(const char* path);
core::string PlayerLoadGlobalManagers(const char* path, uint32_t mask);

// The load steps after the file listing: the table comes from the persistent manager's listing
// of the file. Both return an error text, empty on success.
core::string PreloadGlobalManagersFromTable(const LoadedManagerTable& table);
core::string PlayerLoadGlobalManagersFromTable(const LoadedManagerTable& table, uint32_t mask);
// Binds every masked slot to the one live object of its class; returns the problems found.
core::string ValidateGlobalManagers(uint32_t mask);

// After a scene load: wakes the managers of the queue's first bucket (PostLoadAwake with mode 3, in
// instance-ID order) and empties that bucket, then rebinds all slots to the live managers,
// creating missing ones from code.
void BindGameManagersAfterLoad(PostLoadQueue& queue);

// Appends the instance IDs of context managers derived from LevelGameManager.
void CollectContextLevelManagerIDs(dynamic_array<int32_t>& out, bool onlyFlagged);

// Destroys every context manager derived from LevelGameManager, before a level replaces the scene.
void DestroyLevelManagers();

// Makes a manager of the class from code with its defaults; null when the class cannot be made.
GameManager* CreateGameManagerFromCode(int32_t classID);
