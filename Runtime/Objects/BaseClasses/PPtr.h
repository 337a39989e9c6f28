#pragma once
// PPtr<T>: a persistent reference to an engine object, held as the target's instance ID.
// Dereferencing returns the live object, or asks the persistent manager to load it. A PPtr does
// not keep its target alive.
#include <cstdint>
#include <type_traits>

#include "Runtime/Objects/BaseClasses/Object.h"
#include "Runtime/Objects/Serialize/PersistentManagerInterface.h"

// Null for IDs <= 0; otherwise the persistent manager's find-or-load.
Object* LoadPersistentObject(int32_t instanceID);
// threaded: through the persistent manager's thread-safe find-or-load; else as PPtr does.
Object* InstanceIDToObjectThreadSafe(int32_t instanceID, bool threaded);
// flags bit 0 clear: as PPtr does. Set: the map under the object lock, then the objects loaded
// but not yet integrated. Never loads.
Object* FindOrLoadObjectLocked(int32_t instanceID, int32_t flags);
void InstanceIDToLocalSerializedIdentifier(int32_t instanceID, LocalSerializedObjectIdentifier& out);
void LocalSerializedIdentifierToInstanceID(const LocalSerializedObjectIdentifier& identifier,
                                           int32_t& outInstanceID);

namespace PPtrDetail
{
// Main thread: unlocked map look-up, then LoadPersistentObject.
Object* Dereference(const int32_t* instanceID);
// Dereference, then the class test; null when the object does not derive from classID.
Object* DereferenceAs(const int32_t* instanceID, int32_t classID);
} // namespace PPtrDetail

template <class T> class PPtr
{
public:
    PPtr() = default;
    explicit PPtr(int32_t instanceID) : m_InstanceID(instanceID) {}
    PPtr(const T* object) : m_InstanceID(object != nullptr ? object->GetInstanceID() : 0) {}
    template <class U> PPtr(const PPtr<U>& other) : m_InstanceID(other.GetInstanceID())
    {
        static_assert(std::is_base_of_v<T, U>, "a PPtr converts only to a base class");
    }

    PPtr& operator=(const T* object)
    {
        m_InstanceID = object != nullptr ? object->GetInstanceID() : 0;
        return *this;
    }

    int32_t GetInstanceID() const { return m_InstanceID; }
    void SetInstanceID(int32_t instanceID) { m_InstanceID = instanceID; }
    bool IsNull() const { return m_InstanceID == 0; }

    T* Get() const
    {
        if constexpr (std::is_same_v<T, Object>)
            return PPtrDetail::Dereference(&m_InstanceID);
        else
            return static_cast<T*>(PPtrDetail::DereferenceAs(&m_InstanceID, T::kClassID));
    }
    operator T*() const { return Get(); }
    T* operator->() const { return Get(); }
    T& operator*() const { return *Get(); }

    bool operator==(const PPtr& other) const { return m_InstanceID == other.m_InstanceID; }
    bool operator!=(const PPtr& other) const { return m_InstanceID != other.m_InstanceID; }
    bool operator<(const PPtr& other) const { return m_InstanceID < other.m_InstanceID; }

    // Each transfer kind gives a PPtr its stored form: a node "PPtr<" + the target class's
    // registered name + ">" holding m_FileID and m_PathID.
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.TransferPPtr(m_InstanceID, T::kClassID);
    }

private:
    int32_t m_InstanceID = 0;
};
