#pragma once
// Object: the root of every engine object. It carries the instance ID, a packed header word
// (memory label, hide flags, persistent bit, class ID), the event-callback list and the cached
// managed wrapper. Objects are owned by the object system: they are made by ProduceObject (or a
// constructor followed by ID registration) and released only by the deletion primitives here.
#include <cstdint>

#include "Runtime/Core/Allocator/MemoryLabels.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Objects/BaseClasses/ClassRegistry.h"
#include "Runtime/Objects/BaseClasses/ObjectDefines.h"
#include "Runtime/Objects/BaseClasses/TransferFunctionsFwd.h"
#include "Runtime/Objects/Scripting/ScriptingHooks.h"

class InstanceIDMap;

typedef void (*ObjectEventCallback)(void* userData, Object* sender, int32_t eventKind);

struct EventCallbackNode
{
    void* userData;
    EventCallbackNode* next;
    ObjectEventCallback callback;
};

class Object
{
public:
    static constexpr int32_t kClassID = ClassID::Object;

    // Header word layout, from the least significant bit.
    static constexpr uint32_t kMemoryLabelBits = 12;
    static constexpr uint32_t kMemoryLabelMask = (1u << kMemoryLabelBits) - 1;
    static constexpr uint32_t kHideFlagsShift = 14;
    static constexpr uint32_t kHideFlagsFieldMask = 0x3fu << kHideFlagsShift;
    static constexpr uint32_t kPersistentShift = 20;
    static constexpr uint32_t kPersistentBit = 1u << kPersistentShift;
    static constexpr uint32_t kClassIDShift = 21;
    static constexpr uint32_t kClassIDFieldMask = 0x7ffu << kClassIDShift;

    explicit Object(MemoryLabel label);
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    // Virtual interface, in slot order.
    virtual ~Object();
    // Last step before destruction, after the object left the instance-ID map.
    virtual void CleanupBeforeDestroy();
    virtual void PostLoadAwake(int32_t awakeMode);
    virtual void PostLoadOnLoadingThread();
    virtual void CheckConsistency();
    virtual void Reset();
    virtual void ResetFromContext();
    virtual const char* GetName() const;
    virtual void SetName(const char* name);
    // A constant of the class; nothing in the engine asks for it.
    virtual bool HasClassProperty() const;
    virtual void SetHideFlags(int32_t flags);
    virtual int32_t GetMemoryFootprint() const;
    virtual int32_t GetClassID() const;
    virtual void SetCachedScriptingObject(ScriptingObjectPtr object);
    virtual bool IsScriptBacked() const;
    virtual void TransferWrite(SequentialBinaryWriter& transfer);
    virtual void TransferRead(SequentialBinaryReader& transfer);
    virtual void TransferRemapReferences(PPtrRemapper& transfer);
    virtual void TransferBuildTypeTree(TypeTreeBuilder& transfer);
    virtual void TransferReadSwapped(SwappedBinaryReader& transfer);
    virtual void TransferReadConverted(TypeTreeMatchingReader& transfer);
    virtual void ReservedVirtual();

    // Object has no serialized fields. The six transfer operations above run the routine installed
    // for the object's class (ObjectTransferRoutines); they do nothing when none is installed.
    template <class TransferFunction> void Transfer(TransferFunction&) {}

    static void RegisterClass();

    // Accessors.
    int32_t GetInstanceID() const { return m_InstanceID; }
    MemoryLabel GetMemoryLabel() const { return (MemoryLabel)(m_Header & kMemoryLabelMask); }
    int32_t GetHideFlags() const { return (int32_t)((m_Header & kHideFlagsFieldMask) >> kHideFlagsShift); }
    bool IsPersistent() const { return (m_Header & kPersistentBit) != 0; }
    void SetIsPersistent(bool persistent);
    // The class ID stored in the header at registration; type tests use it, not the vtable.
    int32_t GetCachedClassID() const { return (int32_t)((m_Header & kClassIDFieldMask) >> kClassIDShift); }
    uint32_t GetHeaderWord() const { return m_Header; }
    // Registered name of the class in the header; "" when the class is not registered.
    const char* GetClassName() const;

    bool IsDerivedFromClassID(int32_t classID) const
    {
        return ::IsDerivedFromClassID(GetCachedClassID(), classID);
    }
    template <class T> bool IsDerivedFrom() const { return IsDerivedFromClassID(T::kClassID); }

    ScriptingObjectPtr GetCachedScriptingObject() const { return m_CachedScriptingObject; }
    ScriptingGCHandle GetScriptingGCHandle() const { return m_GCHandle; }

    // Event callbacks; main thread (and deletion under the object lock).
    void AddEventCallback(ObjectEventCallback callback, void* userData);
    void RemoveEventCallback(ObjectEventCallback callback, void* userData);
    bool HasEventCallback(ObjectEventCallback callback, void* userData) const;
    void InvokeEventCallbacks(int32_t eventKind);

    // Registration. Under the object lock: next runtime ID, class ID into the header, insert.
    static Object* AllocateAndRegisterInstanceID(Object* object);
    // For an object whose ID is already set; the caller holds the lock.
    static void RegisterLoadedObject(Object* object);
    // The caller holds the lock.
    static void InsertIntoIDMap(Object* object);
    static void LockAndInsertIntoIDMap(Object* object);
    static void LockInstanceIDMap();
    static void UnlockInstanceIDMap();

    // Leaves the map, runs CleanupBeforeDestroy and drops the managed wrapper. The caller
    // holds the object lock.
    static void CleanupBeforeDelete(Object* object);

    // The process-wide map (null before start-up and after shutdown).
    static InstanceIDMap* GetInstanceIDMap();
    // Live object of that ID from the map only (never loads); null when absent. Unlocked.
    static Object* IDToPointer(int32_t instanceID);

    // Used by ProduceObject and the persistent manager: store a preassigned ID and the class
    // ID into the header. Does not register.
    void SetInstanceIDAndClassID(int32_t instanceID);

protected:
    // The header's hide-flag field, for overrides of SetHideFlags.
    void StoreHideFlags(int32_t flags);

private:
    void WriteClassIDIntoHeader();

    int32_t m_InstanceID;
    uint32_t m_Header;
    EventCallbackNode* m_EventCallbacks;
    ScriptingGCHandle m_GCHandle;
    ScriptingObjectPtr m_CachedScriptingObject;
};

// The transfer routines of the classes of this library. The transfer kinds live in the serialization
// library, which links above this one, so that library installs these routines by class ID, and the
// default transfer operations of Object run the routine of the object's class or of its nearest base
// that has one. Classes of higher libraries override the six operations instead.
struct ObjectTransferRoutines
{
    void (*write)(Object& object, SequentialBinaryWriter& transfer);
    void (*read)(Object& object, SequentialBinaryReader& transfer);
    void (*remapReferences)(Object& object, PPtrRemapper& transfer);
    void (*buildTypeTree)(Object& object, TypeTreeBuilder& transfer);
    void (*readSwapped)(Object& object, SwappedBinaryReader& transfer);
    void (*readConverted)(Object& object, TypeTreeMatchingReader& transfer);
};
// Null routines remove the entry. Installed before objects are transferred; not synchronised.
void SetObjectTransferRoutines(int32_t classID, const ObjectTransferRoutines* routines);
// The routines of the class or of its nearest base that has some; null when none has.
const ObjectTransferRoutines* FindObjectTransferRoutines(int32_t classID);

// Type test and downcast through the class ID in the header: T must have kClassID.
template <class T> T* dynamic_pptr_cast(Object* object)
{
    if (object != nullptr && object->IsDerivedFromClassID(T::kClassID))
        return static_cast<T*>(object);
    return nullptr;
}
template <class T> const T* dynamic_pptr_cast(const Object* object)
{
    if (object != nullptr && object->IsDerivedFromClassID(T::kClassID))
        return static_cast<const T*>(object);
    return nullptr;
}

// The only general way to create an object of a class given by ID. Null when the class is not
// registered, abstract, or its factory fails. PostLoadAwake is left to the caller.
Object* ProduceObject(int32_t classID, int32_t instanceID, MemoryLabel label, ObjectCreationMode mode);

// Moves the runtime ID counter to -10000 unless it is already below -9999.
void ReserveLowInstanceIDs();

// True when the ID maps to a live object or to a loadable object of a serialized file.
bool IsObjectAvailable(int32_t instanceID);
// Zeroes every ID of the list that names a live object. Does not lock.
void ClearInstanceIDsOfLiveObjects(int32_t* ids, int32_t count);
// Append every live object (or ID) whose class derives from classID; sorted: by ascending ID.
// Main thread; does not lock.
void FindObjectsOfType(int32_t classID, dynamic_array<Object*>& out, bool sorted);
void FindObjectIDsOfType(int32_t classID, dynamic_array<int32_t>& out, bool sorted);

// Deletion primitives.
void DeleteObject(Object* object);
void DeleteObjectByInstanceID(int32_t instanceID);
// Deletes every object in the instance-ID map, as a shutdown or a test's clean slate does. Main thread.
void DeleteAllLiveObjects();
// Destructor and freeing only, for an object whose cleanup already ran.
void DeleteObjectMemory(Object* object);

// Set around script callbacks during which immediate destruction is refused.
void SetDestroyImmediateForbidden(bool forbidden);
bool IsDestroyImmediateForbidden();

// Object unit start-up and shutdown (registered with the start-up registry; also called
// directly by tests). Start-up creates the class tables and the instance-ID map; shutdown
// releases the map, then the class tables.
void InitializeObjectSystem();
void CleanupObjectSystem();
