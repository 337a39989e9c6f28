#pragma once
// AsyncOperation: a background operation that the engine and scripts hold at the same time. The
// reference count is shared by the engine and the managed wrapper; a coroutine that yields the
// operation installs one completion callback pair, which the engine runs once when it is done.
// Operations are made with plain new: the last Release deletes them.
#include <atomic>
#include <cstdint>

#include "Runtime/Core/Containers/String.h"
#include "Runtime/Core/Containers/dynamic_array.h"

class Object;

class AsyncOperation
{
public:
    typedef void (*CompletionCallback)(Object* behaviour, void* userData);
    typedef void (*CleanupCallback)(void* userData);

    AsyncOperation();
    AsyncOperation(const AsyncOperation&) = delete;
    AsyncOperation& operator=(const AsyncOperation&) = delete;

    void Retain();
    // Deletes the operation when this was the last reference.
    void Release();
    int32_t GetRetainCount() const { return m_RefCount.load(std::memory_order_acquire); }

    virtual ~AsyncOperation();
    virtual bool IsDone() const = 0;
    virtual float GetProgress() const = 0;
    virtual int32_t GetPriority() const { return 0; }
    virtual void SetPriority(int32_t) {}
    virtual bool GetAllowSceneActivation() const { return true; }
    virtual void SetAllowSceneActivation(bool) {}

    // Main thread. Replaces any earlier pair; all null clears it.
    void SetCompletionCallback(CompletionCallback completion, Object* behaviour, void* userData,
                               CleanupCallback cleanup);
    // Main thread. Calls the completion callback when its behaviour still exists, then the clean-up
    // callback either way; the pair runs at most once.
    void InvokeCompletionCallback();
    // Main thread. Only the clean-up callback runs, for an operation that will never complete.
    void CancelCompletionCallback();
    bool HasCompletionCallback() const { return m_CompletionCallback != nullptr; }
    int32_t GetBehaviourInstanceID() const { return m_BehaviourInstanceID; }

    // A loading-thread half that fails records why; the completion callback can read it (the
    // operation still completes, so nobody waits for it for ever).
    bool HasFailed() const { return m_Failed.load(std::memory_order_acquire); }
    const core::string& GetFailureMessage() const { return m_FailureMessage; }
    // Called by the loading-thread half before it returns (or by its runner when it threw).
    void SetFailed(const core::string& message);

private:
    std::atomic<int32_t> m_RefCount;
    CompletionCallback m_CompletionCallback;
    CleanupCallback m_CleanupCallback;
    void* m_UserData;
    int32_t m_BehaviourInstanceID;
    core::string m_FailureMessage;
    std::atomic<bool> m_Failed;
};

// What the persistent manager tells about one object to load; the scene load hands the persistent
// manager to CollectAndSortObjectsToLoad through this.
class ObjectLoadOrderSource
{
public:
    virtual ~ObjectLoadOrderSource() = default;
    // False for an ID that the persistent manager does not map to a file.
    virtual bool InstanceIDToSerializedObjectIdentifier(int32_t instanceID, int32_t& fileIndex,
                                                        int64_t& pathID) = 0;
    // The class ID stored for the object, -1 when unknown.
    virtual int32_t GetSerializedClassID(int32_t instanceID) = 0;
};

// Orders the instance IDs of a load: scripts first, then file by file, front to back in each
// file. With dependency names the IDs are collected as a set (each once, ascending) before the
// sort; with scriptsOnly only the scripts stay in the list.
void CollectAndSortObjectsToLoad(ObjectLoadOrderSource& manager,
                                 const dynamic_array<core::string>& dependencyNames, bool scriptsOnly,
                                 dynamic_array<int32_t>& instanceIDs);
