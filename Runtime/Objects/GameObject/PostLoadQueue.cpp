/*
 * Sorts objects into buckets by class and runs load passes over them, from bucket 0 up to 10.
 * After Add, RegisterObjects has to come first for newly read objects, since the check and awake
 * passes find each object by instance ID and skip what they can't find. CheckConsistency then
 * repairs the data that the PostLoadAwake calls of RunPostLoadCalls work on. No pass empties a
 * bucket, so entries stay until Clear or ClearBucket and would be awoken again by a second run.
 */
#include "Runtime/Objects/GameObject/PostLoadQueue.h"

#include <algorithm>

#include "Runtime/Objects/BaseClasses/Object.h"
#include "Runtime/Objects/BaseClasses/ObjectLock.h"
#include "Runtime/Objects/Transform/Transform.h"

namespace
{
ScriptExecutionOrderFunction gScriptExecutionOrder = nullptr;

// Class IDs that have no class in this engine but keep their place in the order.
constexpr int32_t kBucketClass95 = 95;
constexpr int32_t kBucketClass156 = 156;
constexpr int32_t kBucketClass50 = 50;
constexpr int32_t kBucketClass54 = 54;
constexpr int32_t kBucketClass53 = 53;
constexpr int32_t kBucketClass223 = 223;

void AwakeEntries(const dynamic_array<PostLoadQueue::Entry>& bucket, int32_t mode)
{
    for (size_t i = 0; i < bucket.size(); ++i)
    {
        // Looked up again: an earlier awake call may have destroyed it.
        if (Object* object = Object::IDToPointer(bucket[i].instanceID))
            object->PostLoadAwake(mode);
    }
}
} // namespace

PostLoadQueue::PostLoadQueue(MemoryLabel label)
{
    for (dynamic_array<Entry>& bucket : m_Buckets)
        bucket.set_memory_label(label);
}

void PostLoadQueue::Reserve(Object* const* objects, int32_t count)
{
    if (objects == nullptr || count <= 0)
        return;
    // Counts per bucket first, so that each bucket grows at most once here, on top of what it
    // already holds. Null objects are left out of the count.
    size_t needed[kBucketCount] = {};
    for (int32_t i = 0; i < count; ++i)
    {
        if (objects[i] != nullptr)
            ++needed[ChooseBucket(*objects[i])];
    }
    for (int32_t bucket = 0; bucket < kBucketCount; ++bucket)
    {
        if (needed[bucket] > 0)
            m_Buckets[bucket].reserve(m_Buckets[bucket].size() + needed[bucket]);
    }
}

// The first matching test wins, so the narrow classes must stay above the wider ones they derive
// from. The numbers returned are also the running order of the passes.
int32_t PostLoadQueue::ChooseBucket(const Object& object)
{
    const int32_t classID = object.GetCachedClassID();
    if (classID == kBucketClass95)
        return 8;
    if (classID == ClassID::CodeBehaviour)
        return 10;
    if (classID == kBucketClass156)
        return 9;
    if (classID == kBucketClass50 || classID == kBucketClass54)
        return 4;
    if (IsDerivedFromClassID(classID, kBucketClass53))
        return 5;
    if (classID == kBucketClass223)
        return 2;
    // Tested before the root check below, so a RectTransform without a father still goes to bucket
    // 3 and not to 7.
    if (classID == ClassID::RectTransform)
        return 3;
    // Must precede the Component test, which would also accept a transform. A plain Transform
    // without a father gets 7; one with a father falls through to 6 and so awakes before the
    // roots. The father is read when the object is added; a later change doesn't move the entry.
    if (IsDerivedFromClassID(classID, ClassID::Transform) &&
        static_cast<const Transform&>(object).GetParent() == nullptr)
        return 7;
    if (classID == ClassID::GameObject || IsDerivedFromClassID(classID, ClassID::Component))
        return 6;
    if (IsDerivedFromClassID(classID, ClassID::GameManager))
        return 0;
    return 1;
}

void PostLoadQueue::Add(Object& object)
{
    m_Buckets[ChooseBucket(object)].push_back(
        Entry{&object, object.GetInstanceID(), object.GetCachedClassID()});
}

void PostLoadQueue::RunPostLoadCalls(int32_t mode, bool)
{
    for (int32_t index = 0; index < kBucketCount; ++index)
    {
        dynamic_array<Entry>& bucket = m_Buckets[index];
        // The last bucket is the one ChooseBucket gives to CodeBehaviour. With order 0 for IDs 12
        // and 40 and order -5 for ID 7, the calls run 7, 40, 12.
        if (index == kBucketCount - 1 && bucket.size() > 1)
        {
            // Script behaviours: by execution order, then the higher instance ID first.
            std::stable_sort(bucket.begin(), bucket.end(),
                             [](const Entry& a, const Entry& b)
                             {
                                 const int32_t orderA = GetScriptExecutionOrder(a.instanceID);
                                 const int32_t orderB = GetScriptExecutionOrder(b.instanceID);
                                 if (orderA != orderB)
                                     return orderA < orderB;
                                 return a.instanceID > b.instanceID;
                             });
        }
        AwakeEntries(bucket, mode);
    }
}

void PostLoadQueue::RegisterObjects()
{
    ObjectLockScope lock;
    for (dynamic_array<Entry>& bucket : m_Buckets)
    {
        // Takes the stored pointer, because an ID look-up can't find an object before it is
        // registered. The queued objects must therefore still exist at this point.
        for (const Entry& entry : bucket)
            Object::RegisterLoadedObject(entry.object);
    }
}

void PostLoadQueue::CheckConsistency()
{
    // Rings in the father chains are found for the whole queue in one pass: each transform's own
    // check would walk its chain to the root, and a deep hierarchy would load in quadratic time.
    dynamic_array<Transform*> transforms(kMemTempAlloc);
    for (const dynamic_array<Entry>& bucket : m_Buckets)
    {
        for (const Entry& entry : bucket)
        {
            // The class ID kept in the entry is enough to pass over other kinds without a look-up,
            // and it makes the cast below valid.
            if (!IsDerivedFromClassID(entry.classID, ClassID::Transform))
                continue;
            if (Object* object = Object::IDToPointer(entry.instanceID))
                transforms.push_back(static_cast<Transform*>(object));
        }
    }
    Transform::DetachFatherRings(transforms);
    // Stays in force until the function returns, so it covers every check in the loop below. It
    // belongs after the ring pass, whose result it stands for.
    Transform::FatherRingsCheckedScope ringsChecked;
    for (const dynamic_array<Entry>& bucket : m_Buckets)
    {
        for (size_t i = 0; i < bucket.size(); ++i)
        {
            // Looked up again: a repair may delete an object (a merged duplicate transform).
            if (Object* object = Object::IDToPointer(bucket[i].instanceID))
                object->CheckConsistency();
        }
    }
}

void PostLoadQueue::AwakeBucketInIDOrder(int32_t bucket, int32_t mode)
{
    if (bucket < 0 || bucket >= kBucketCount)
        return;
    dynamic_array<Entry>& entries = m_Buckets[bucket];
    // Sorts the stored entries themselves, so the order of adding is lost for later passes over
    // this bucket.
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.instanceID < b.instanceID; });
    AwakeEntries(entries, mode);
}

void PostLoadQueue::AwakeAllInIDOrder()
{
    constexpr int32_t kAwakeFromLoad = 3;
    for (int32_t index = 0; index < kBucketCount; ++index)
        AwakeBucketInIDOrder(index, kAwakeFromLoad);
}

void PostLoadQueue::ClearBucket(int32_t bucket)
{
    if (bucket >= 0 && bucket < kBucketCount)
        m_Buckets[bucket].clear_dealloc();
}

void PostLoadQueue::Clear()
{
    for (dynamic_array<Entry>& bucket : m_Buckets)
        bucket.clear_dealloc();
}

int32_t PostLoadQueue::GetSize() const
{
    size_t count = 0;
    for (const dynamic_array<Entry>& bucket : m_Buckets)
        count += bucket.size();
    return (int32_t)count;
}

void SetScriptExecutionOrderFunction(ScriptExecutionOrderFunction function)
{
    gScriptExecutionOrder = function;
}

int32_t GetScriptExecutionOrder(int32_t instanceID)
{
    return gScriptExecutionOrder != nullptr ? gScriptExecutionOrder(instanceID) : 0;
}
