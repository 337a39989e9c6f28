/*
 * Turns instance IDs into live objects and converts them to and from the identifiers stored in
 * serialized data. Dereference reads the instance-ID map without a lock and, on a miss, asks the
 * persistent manager to load. The threaded variants use the manager's thread-safe entry or read
 * the map under the object lock. ID 0 means no object on each path, and without a manager nothing
 * is loaded.
 */
#include "Runtime/Objects/BaseClasses/PPtr.h"

#include "Runtime/Objects/BaseClasses/InstanceIDMap.h"
#include "Runtime/Objects/BaseClasses/ObjectLock.h"

Object* LoadPersistentObject(int32_t instanceID)
{
    // Runtime objects (negative IDs) cannot be loaded.
    if (instanceID <= 0)
        return nullptr;
    PersistentManagerInterface* manager = GetPersistentManagerPtr();
    return manager != nullptr ? manager->FindOrLoadObject(instanceID) : nullptr;
}

Object* InstanceIDToObjectThreadSafe(int32_t instanceID, bool threaded)
{
    if (!threaded)
        return PPtrDetail::Dereference(&instanceID);
    if (instanceID == 0)
        return nullptr;
    PersistentManagerInterface* manager = GetPersistentManagerPtr();
    if (manager != nullptr)
        return manager->FindOrLoadObjectThreadSafe(instanceID);
    // With no manager the map alone can answer, and a caller off the main thread may read it only
    // under the lock.
    ObjectLockScope lock;
    return Object::IDToPointer(instanceID);
}

Object* FindOrLoadObjectLocked(int32_t instanceID, int32_t flags)
{
    if ((flags & 1) == 0)
        return PPtrDetail::Dereference(&instanceID);
    if (instanceID == 0)
        return nullptr;
    {
        // The inner block gives this hold on the lock back before the persistent manager is
        // called.
        ObjectLockScope lock;
        if (Object* object = Object::IDToPointer(instanceID))
            return object;
    }
    PersistentManagerInterface* manager = GetPersistentManagerPtr();
    return manager != nullptr ? manager->FindLoadedObjectNotIntegrated(instanceID) : nullptr;
}

void InstanceIDToLocalSerializedIdentifier(int32_t instanceID, LocalSerializedObjectIdentifier& out)
{
    // Reset first, so a zero ID or an absent manager leaves a default identifier and no stale
    // values.
    out = LocalSerializedObjectIdentifier{};
    PersistentManagerInterface* manager = GetPersistentManagerPtr();
    if (instanceID != 0 && manager != nullptr)
        manager->InstanceIDToLocalIdentifier(instanceID, out);
}

void LocalSerializedIdentifierToInstanceID(const LocalSerializedObjectIdentifier& identifier,
                                           int32_t& outInstanceID)
{
    outInstanceID = 0;
    PersistentManagerInterface* manager = GetPersistentManagerPtr();
    if (identifier.pathID != 0 && manager != nullptr)
        manager->LocalIdentifierToInstanceID(identifier, outInstanceID);
}

namespace PPtrDetail
{
Object* Dereference(const int32_t* instanceID)
{
    const int32_t id = *instanceID;
    if (id == 0)
        return nullptr;
    if (InstanceIDMap* map = Object::GetInstanceIDMap())
    {
        if (Object* object = map->FindObject(id))
            return object;
    }
    return LoadPersistentObject(id);
}

Object* DereferenceAs(const int32_t* instanceID, int32_t classID)
{
    Object* object = Dereference(instanceID);
    // This test makes the static_cast in PPtr<T>::Get valid: an object of an unrelated class reads
    // as null.
    return object != nullptr && object->IsDerivedFromClassID(classID) ? object : nullptr;
}
} // namespace PPtrDetail
