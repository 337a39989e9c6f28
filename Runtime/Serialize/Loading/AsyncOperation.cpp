/*
 * Keeps the reference count, callback pair and failure state of a background operation, and works
 * out the order in which a load reads its objects. A non-null completion callback marks the pair
 * as pending; invoking or cancelling consumes it. The sorting half turns instance IDs into records
 * of sort keys obtained from the load-order source, sorts them and writes the IDs back into the
 * caller's list.
 */
#include "Runtime/Serialize/Loading/AsyncOperation.h"

#include <algorithm>
#include <set>

#include "Runtime/Objects/BaseClasses/ObjectDefines.h"
#include "Runtime/Objects/BaseClasses/PPtr.h"
#include "Runtime/Serialize/Loading/AssetBundleManager.h"

AsyncOperation::AsyncOperation()
    : m_RefCount(1), m_CompletionCallback(nullptr), m_CleanupCallback(nullptr), m_UserData(nullptr),
      m_BehaviourInstanceID(0), m_Failed(false)
{
}

// Runs neither callback, so a pending pair has to be invoked or cancelled before the last
// reference goes.
AsyncOperation::~AsyncOperation() {}

void AsyncOperation::Retain()
{
    m_RefCount.fetch_add(1, std::memory_order_seq_cst);
}

void AsyncOperation::Release()
{
    // fetch_sub returns the count before the subtraction: two threads releasing from 2 get 2 and
    // 1, so just one of them deletes.
    if (m_RefCount.fetch_sub(1, std::memory_order_seq_cst) == 1)
        delete this;
}

void AsyncOperation::SetCompletionCallback(CompletionCallback completion, Object* behaviour, void* userData,
                                           CleanupCallback cleanup)
{
    // The ID is kept instead of the pointer, so that a behaviour destroyed in the meantime is
    // noticed at completion.
    m_BehaviourInstanceID = behaviour != nullptr ? behaviour->GetInstanceID() : 0;
    m_CompletionCallback = completion;
    m_UserData = userData;
    m_CleanupCallback = cleanup;
}

void AsyncOperation::InvokeCompletionCallback()
{
    if (m_CompletionCallback == nullptr)
        return;
    // Cleared before the calls, so a callback that re-enters cannot run the pair twice.
    const CompletionCallback completion = m_CompletionCallback;
    // Copied too, because the completion callback may install a new pair, and the clean-up below
    // must still get the old user data.
    const CleanupCallback cleanup = m_CleanupCallback;
    void* userData = m_UserData;
    m_CompletionCallback = nullptr;

    // The behaviour may have been destroyed while the operation ran.
    if (Object* behaviour = PPtr<Object>(m_BehaviourInstanceID).Get())
        completion(behaviour, userData);
    if (cleanup != nullptr)
        cleanup(userData);
}

void AsyncOperation::CancelCompletionCallback()
{
    if (m_CompletionCallback == nullptr)
        return;
    m_CompletionCallback = nullptr;
    if (m_CleanupCallback != nullptr)
        m_CleanupCallback(m_UserData);
}

void AsyncOperation::SetFailed(const core::string& message)
{
    // Written before the release store, so a thread that sees HasFailed return true also sees the
    // whole message.
    m_FailureMessage = message;
    m_Failed.store(true, std::memory_order_release);
}

namespace
{
struct LoadRecord
{
    int32_t instanceID;
    int32_t fileIndex;
    int64_t pathID;
    int32_t scriptKey;
};

// Keys compare as script, file, path: a script in file 7 (-1, 7, x) precedes (0, 2, 50), which
// precedes (0, 2, 90). Records with equal keys end up in no particular order.
bool LoadsBefore(const LoadRecord& a, const LoadRecord& b)
{
    if (a.scriptKey != b.scriptKey)
        return a.scriptKey < b.scriptKey;
    if (a.fileIndex != b.fileIndex)
        return a.fileIndex < b.fileIndex;
    return a.pathID < b.pathID;
}

// False when scripts only are wanted and the object is no script.
bool MakeLoadRecord(ObjectLoadOrderSource& manager, int32_t instanceID, bool scriptsOnly, LoadRecord& record)
{
    const bool isScript = manager.GetSerializedClassID(instanceID) == ClassID::CodeScript;
    if (scriptsOnly && !isScript)
        return false;
    record.instanceID = instanceID;
    record.fileIndex = 0;
    record.pathID = 0;
    if (!manager.InstanceIDToSerializedObjectIdentifier(instanceID, record.fileIndex, record.pathID))
    {
        // A failed lookup may have written to its outputs; unmapped objects sort as file 0, path
        // 0.
        record.fileIndex = 0;
        record.pathID = 0;
    }
    record.scriptKey = isScript ? -1 : 0;
    return true;
}
} // namespace

void CollectAndSortObjectsToLoad(ObjectLoadOrderSource& manager,
                                 const dynamic_array<core::string>& dependencyNames, bool scriptsOnly,
                                 dynamic_array<int32_t>& instanceIDs)
{
    if (instanceIDs.empty())
        return;

    dynamic_array<LoadRecord> records(kMemTempAlloc);
    LoadRecord record;
    if (dependencyNames.empty())
    {
        records.reserve(instanceIDs.size());
        for (int32_t instanceID : instanceIDs)
        {
            if (MakeLoadRecord(manager, instanceID, scriptsOnly, record))
                records.push_back(record);
        }
    }
    else
    {
        // The dependency walk adds the preload tables of the loaded bundles that hold these objects.
        std::set<int32_t> visited;
        if (AssetBundleManager* bundles = GetAssetBundleManager())
            bundles->CollectDependencies(dependencyNames, instanceIDs, visited);
        else
            visited.insert(instanceIDs.begin(), instanceIDs.end());
        records.reserve(visited.size());
        for (int32_t instanceID : visited)
        {
            if (MakeLoadRecord(manager, instanceID, scriptsOnly, record))
                records.push_back(record);
        }
    }

    std::sort(records.begin(), records.end(), LoadsBefore);
    // The list may shrink (scripts only) or grow (dependencies); the loop then fills every slot.
    instanceIDs.resize_uninitialized(records.size());
    for (size_t i = 0; i < records.size(); ++i)
        instanceIDs[i] = records[i].instanceID;
}
