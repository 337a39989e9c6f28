/*
 * Walks the object graph by borrowing the reference remapping pass: every reference an object
 * reports goes through GenerateInstanceID, which records it and returns it unchanged. New objects
 * go onto a pending list that VisitPending empties, and visiting one may add more.
 */
#include "Runtime/Serialize/CollectReferencedObjects.h"

#include "Runtime/Objects/BaseClasses/PPtr.h"
#include "Runtime/Serialize/TransferFunctions/PPtrRemapper.h"

IDCollectorFunctor::IDCollectorFunctor(InstanceIDSet* ids) : m_IDs(ids) {}

IDCollectorFunctor::~IDCollectorFunctor() = default;

int32_t IDCollectorFunctor::GenerateInstanceID(int32_t instanceID, uint32_t metaFlags)
{
    if ((metaFlags & kCollectedMetaFlag) == 0 || m_IDs == nullptr)
        return instanceID;
    Object* object = PPtr<Object>(instanceID).Get();
    if (object == nullptr)
        return instanceID;
    // Only a first insertion queues the object, so cycles end. An ID already in the caller's set
    // is not visited either.
    if (m_IDs->insert(instanceID).second)
        m_Pending.push_back(instanceID);
    return instanceID;
}

void IDCollectorFunctor::VisitPending()
{
    while (!m_Pending.empty())
    {
        const int32_t instanceID = m_Pending.back();
        m_Pending.pop_back();
        // Looked up again: loading a later object may have destroyed an earlier one.
        Object* object = PPtr<Object>(instanceID).Get();
        // Its ID stays in the set; only the visit is skipped.
        if (object == nullptr)
            continue;
        PPtrRemapper remapper(0, false);
        remapper.SetGenerateIDFunctor(this);
        object->TransferRemapReferences(remapper);
    }
}

void CollectReferencedObjects(Object& object, InstanceIDSet& ids)
{
    IDCollectorFunctor collector(&ids);
    // The root enters by the same path as any reference, with the flag set so that it is not
    // filtered out.
    collector.GenerateInstanceID(object.GetInstanceID(), IDCollectorFunctor::kCollectedMetaFlag);
    collector.VisitPending();
}
