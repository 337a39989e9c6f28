#pragma once
// The scene manager: one record per scene (its file, the assets file holding its PreloadData, its
// build index, whether it is loaded and its root transforms) and the loads that create them. A
// load is a LoadSceneOperation on the preload manager; the first scene loads synchronously at
// start-up from "mainData" with "sharedassets0.assets".
#include <cstdint>

#include "Runtime/Core/Containers/LabelledContainers.h"
#include "Runtime/Core/Containers/String.h"
#include "Runtime/Core/Containers/dynamic_array.h"

class LoadSceneOperation;

enum SceneLoadMode : int32_t
{
    kSceneLoadSingle = 0,
    kSceneLoadAdditive = 1,
    kSceneLoadFirstScene = 2,
    kSceneLoadSingleAsync = 3,
    kSceneLoadAdditiveAsync = 5,
};

struct SceneRecord
{
    int32_t m_Handle = 0;
    core::string m_Path;
    // Empty when the scene has no PreloadData.
    core::string m_AssetsPath;
    int32_t m_BuildIndex = 0;
    bool m_IsLoaded = false;
    // Instance IDs of the scene's root transforms, filled at integration.
    dynamic_array<int32_t> m_Roots{kMemDynamicArray};

    // Destroys the game object of every root transform that still exists.
    void DestroyRoots();
};

// What engine start-up supplies to scene loading; the loader sits below it. Unset hooks do nothing.
struct SceneLoadingHooks
{
    // Unloads the previous scene before a single-mode load (removes the loaded records, destroys the
    // scene's game objects and per-scene managers).
    void (*unloadCurrentScene)() = nullptr;
    // The engine's refresh after a single-mode load.
    void (*finishSceneLoad)() = nullptr;
    // Steps of the first-scene integration that belong to modules not in this library.
    void (*applyQualitySettings)() = nullptr;
    void (*flushPendingRendererUpdates)() = nullptr;
};
// Null restores the hooks that do nothing.
void SetSceneLoadingHooks(const SceneLoadingHooks* hooks);
const SceneLoadingHooks& GetSceneLoadingHooks();

class SceneManager
{
public:
    static constexpr int32_t kFirstHandle = 100;
    static constexpr const char* kFirstScenePath = "mainData";
    static constexpr const char* kFirstSceneAssetsPath = "sharedassets0.assets";

    SceneManager();
    ~SceneManager();
    SceneManager(const SceneManager&) = delete;
    SceneManager& operator=(const SceneManager&) = delete;

    // Synchronous: queues the load, waits for every preload operation and returns the new record.
    SceneRecord* LoadScene(const char* path, const char* assetsPath, int32_t buildIndex, int32_t mode);
    // The caller holds one reference to the returned operation.
    LoadSceneOperation* LoadSceneAsync(const char* path, const char* assetsPath, int32_t buildIndex,
                                       int32_t mode, bool mustCompleteNextFrame, SceneRecord** outRecord);

    SceneRecord* FindScene(int32_t handle);
    void PushLoadingScene(SceneRecord* record);
    // Marks the top record loaded.
    void PopLoadingScene();
    // Frees every loaded record after running the scene-unloaded callbacks with its handle.
    void RemoveLoadedScenes();
    void CollectKeptObjects(core::set<int32_t>& out);
    // Before the first scene: empties the keep list and resets the level fields.
    void ResetForFirstScene(int32_t levelIndex);
    // A single-mode load records its build index (and, loaded by path, the pending name).
    void SetLoadedLevel(int32_t buildIndex);

    const dynamic_array<SceneRecord*>& GetScenes() const { return m_Scenes; }
    const dynamic_array<SceneRecord*>& GetLoadingScenes() const { return m_LoadingScenes; }
    dynamic_array<int32_t>& GetKeepAcrossLoads() { return m_KeepAcrossLoads; }
    int32_t GetNextHandle() const { return m_NextHandle; }
    int32_t GetLoadedLevelIndex() const { return m_LoadedLevelIndex; }
    bool IsLoadedFromPath() const { return m_LoadedFromPath; }
    const core::string& GetLoadedLevelName() const { return m_LoadedLevelName; }
    const core::string& GetPendingLevelName() const { return m_PendingLevelName; }
    void SetPendingLevelName(const char* name) { m_PendingLevelName = name != nullptr ? name : ""; }

private:
    dynamic_array<SceneRecord*> m_Scenes;
    int32_t m_NextHandle;
    dynamic_array<SceneRecord*> m_LoadingScenes;
    dynamic_array<int32_t> m_KeepAcrossLoads;
    int32_t m_LoadedLevelIndex;
    bool m_LoadedFromPath;
    core::string m_LoadedLevelName;
    core::string m_PendingLevelName;
};

// Created on first use when start-up has not made it yet.
SceneManager& GetSceneManager();
SceneManager* GetSceneManagerIfExists();
// Start-up and shutdown (registered with the start-up registry; also called by tests).
void CreateSceneManager();
void DestroySceneManager();

// The player's first-scene load: resets the scene manager and the time manager, then loads
// "mainData" with "sharedassets0.assets" synchronously.
SceneRecord* LoadFirstSceneSynchronously();
// The same load without waiting: the frames integrate it. The caller holds one reference.
LoadSceneOperation* LoadFirstSceneAsynchronously(SceneRecord** outRecord);
