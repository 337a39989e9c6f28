#pragma once
// PostLoadQueue: objects that were just read, cloned or activated wait here for their
// PostLoadAwake calls, which then run in a fixed order of object kinds: managers, assets, rect
// transforms, game objects and components, root transforms, script behaviours last.
#include <cstdint>

#include "Runtime/Core/Allocator/MemoryLabels.h"
#include "Runtime/Core/Containers/dynamic_array.h"

class Object;

class PostLoadQueue
{
public:
    static constexpr int32_t kBucketCount = 11;

    struct Entry
    {
        Object* object;
        int32_t instanceID;
        int32_t classID;
    };

    explicit PostLoadQueue(MemoryLabel label);

    // Room for these objects, each in the bucket it goes to.
    void Reserve(Object* const* objects, int32_t count);
    void Add(Object& object);
    // PostLoadAwake(mode) bucket by bucket, each in the order added; script behaviours by execution
    // order. Objects that no longer exist are skipped. extraCheck is accepted for the loader and has no
    // effect here.
    void RunPostLoadCalls(int32_t mode, bool extraCheck);
    // Registers every queued object in the instance-ID map, bucket by bucket in entry order, under the
    // map's lock.
    void RegisterObjects();
    // Object::CheckConsistency on every queued object that still exists, bucket by bucket in entry
    // order: the repairs of stored data that the loader runs after registering what it read and
    // before any PostLoadAwake.
    void CheckConsistency();
    // Sorts the bucket by instance ID, ascending, then PostLoadAwake(mode) on each object that still exists.
    void AwakeBucketInIDOrder(int32_t bucket, int32_t mode);
    // AwakeBucketInIDOrder with mode 3 for every bucket in turn.
    void AwakeAllInIDOrder();
    // Empty one bucket or all, freeing their storage.
    void ClearBucket(int32_t bucket);
    void Clear();

    int32_t GetSize() const;
    const dynamic_array<Entry>& GetBucket(int32_t bucket) const { return m_Buckets[bucket]; }
    // The bucket an object of that class goes to.
    static int32_t ChooseBucket(const Object& object);

private:
    dynamic_array<Entry> m_Buckets[kBucketCount];
};

// The execution order of the script of a script behaviour; 0 until the scripting bridge installs
// its look-up, and for every other object.
typedef int32_t (*ScriptExecutionOrderFunction)(int32_t instanceID);
void SetScriptExecutionOrderFunction(ScriptExecutionOrderFunction function);
int32_t GetScriptExecutionOrder(int32_t instanceID);
