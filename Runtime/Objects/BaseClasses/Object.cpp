/*
 * Keeps the process-wide map from instance ID to live object and takes objects from creation to
 * release. ProduceObject gets an object from its class's factory, stores the instance ID and class
 * ID in it and, depending on the mode, enters it in the map. Deletion runs CleanupBeforeDelete
 * first and DestroyAndFree second. The map and the ID counter are shared, and changes to them need
 * the object lock; running event walks are tracked per thread. Transfers look up their routine by
 * class ID, going up the base chain until an entry is found.
 */
#include "Runtime/Objects/BaseClasses/Object.h"

#include <algorithm>
#include <atomic>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Misc/StaticInitCleanupRegistry.h"
#include "Runtime/Core/Threads/Mutex.h"
#include "Runtime/Objects/BaseClasses/EventManager.h"
#include "Runtime/Objects/BaseClasses/InstanceIDMap.h"
#include "Runtime/Objects/BaseClasses/ObjectLock.h"
#include "Runtime/Objects/Serialize/PersistentManagerInterface.h"

namespace
{
// The counter is lowered before it is used, so the first runtime ID handed out is -12.
constexpr int32_t kFirstRuntimeInstanceIDCounter = -10;
constexpr int32_t kReservedLowInstanceIDCounter = -10000;

// Guarded by the object lock.
// Written under the object lock; read without it by the main thread's look-ups.
std::atomic<InstanceIDMap*> gInstanceIDMap{nullptr};
int32_t gLowestInstanceID = kFirstRuntimeInstanceIDCounter;

std::atomic<bool> gDestroyImmediateForbidden{false};

// The caller holds the object lock; otherwise two threads could each see null and create a map.
// The release store pairs with the acquire load in GetInstanceIDMap, so a thread that sees the
// pointer also sees a fully constructed map.
InstanceIDMap& GetOrCreateInstanceIDMap()
{
    InstanceIDMap* map = gInstanceIDMap.load(std::memory_order_acquire);
    if (map == nullptr)
    {
        map = VexelNew<InstanceIDMap>(kMemBaseObject);
        gInstanceIDMap.store(map, std::memory_order_release);
    }
    return *map;
}

// Counts down in steps of two: -12, -14, -16. The update is not atomic, so the caller must hold
// the object lock or two objects could receive the same ID.
int32_t NextRuntimeInstanceID()
{
    gLowestInstanceID -= 2;
    return gLowestInstanceID;
}

// The block address and the label are both taken before the destructor runs: dynamic_cast needs a
// live object, and the label is stored in the object's own header. The destructor is virtual, so
// the derived parts are destroyed too.
void DestroyAndFree(Object* object)
{
    // The block starts at the most derived object; free it with the label it was made with.
    void* block = dynamic_cast<void*>(object);
    const MemoryLabel label = object->GetMemoryLabel();
    object->~Object();
    DeleteWithLabel(block, label, true);
}

void InitializeObjectUnit(void*)
{
    InitializeObjectSystem();
}
void CleanupObjectUnit(void*)
{
    CleanupObjectSystem();
}

// The constructor of the global below runs during static initialisation. It only hands the
// start-up and shutdown functions to the registry; the map and class tables are not created at
// that point.
struct ObjectUnitRegistration
{
    ObjectUnitRegistration()
    {
        // Constructed here so that it exists before any other unit can take it.
        GetObjectLock();
        RegisterStaticInitCleanup(&InitializeObjectUnit, &CleanupObjectUnit, 0, nullptr);
    }
} gObjectUnitRegistration;
} // namespace

Mutex& GetObjectLock()
{
    // A function-local static is built on the first call, so the lock is usable even from code
    // that runs during static initialisation.
    static Mutex lock;
    return lock;
}

// ---------------------------------------------------------------------------------------------
// Object

Object::Object(MemoryLabel label)
    : m_InstanceID(0), m_Header(0), m_EventCallbacks(nullptr), m_GCHandle(0), m_CachedScriptingObject(nullptr)
{
    // The label field has 12 bits, so 4095 is the largest label that fits. ProduceObject turns
    // larger ones away before calling a factory, which leaves this message to directly constructed
    // objects.
    if ((uint32_t)label > kMemoryLabelMask)
        ErrorString(FormatString("Memory label %d does not fit into the object header", label).c_str());
    // Hide flags, persistent bit and class ID start at zero. The class ID has to be written after
    // construction, because a virtual GetClassID call made here would not reach the derived class.
    m_Header = (uint32_t)label & kMemoryLabelMask;
}

Object::~Object() {}

void Object::CleanupBeforeDestroy() {}
void Object::PostLoadAwake(int32_t) {}
void Object::PostLoadOnLoadingThread() {}
void Object::CheckConsistency() {}
void Object::Reset() {}
void Object::ResetFromContext() {}
const char* Object::GetName() const
{
    return "";
}
void Object::SetName(const char*) {}
bool Object::HasClassProperty() const
{
    return false;
}
void Object::SetHideFlags(int32_t flags)
{
    StoreHideFlags(flags);
}
int32_t Object::GetMemoryFootprint() const
{
    return 0;
}
int32_t Object::GetClassID() const
{
    return kClassID;
}
bool Object::IsScriptBacked() const
{
    return false;
}
namespace
{
// Written by the serialization library's start-up, read by every transfer afterwards.
const ObjectTransferRoutines* s_TransferRoutines[kClassIDCount] = {};
} // namespace

// IDs outside the table are ignored. Only the pointer is stored, so the routines must stay alive
// as long as transfers can use them.
void SetObjectTransferRoutines(int32_t classID, const ObjectTransferRoutines* routines)
{
    if (classID >= 0 && classID < kClassIDCount)
        s_TransferRoutines[classID] = routines;
}

// Tests the class itself, then each base in turn. If a class has no entry but its direct base
// does, the first step misses, GetBaseClassID moves up, and the second step returns the base's
// entry. Object's own entry is tested before the walk gives up there.
const ObjectTransferRoutines* FindObjectTransferRoutines(int32_t classID)
{
    // Bounded: a base chain can never be longer than the class table.
    for (int32_t step = 0; step < kClassIDCount; ++step)
    {
        if (classID >= 0 && classID < kClassIDCount && s_TransferRoutines[classID] != nullptr)
            return s_TransferRoutines[classID];
        if (classID == ClassID::Object)
            return nullptr;
        classID = GetBaseClassID(classID);
    }
    return nullptr;
}

namespace
{
// Runs the routine installed for the object's class (or its nearest base) for one transfer kind.
template <class Routine, class TransferFunction>
void RunTransferRoutine(Object& object, Routine ObjectTransferRoutines::*member, TransferFunction& transfer)
{
    // The class ID comes from the header, so it must have been written before any transfer. When
    // the entry found has a null routine for this kind, nothing runs; the search does not go on to
    // a higher base.
    const ObjectTransferRoutines* routines = FindObjectTransferRoutines(object.GetCachedClassID());
    if (routines != nullptr && routines->*member != nullptr)
        (routines->*member)(object, transfer);
}
} // namespace

void Object::TransferWrite(SequentialBinaryWriter& transfer)
{
    RunTransferRoutine(*this, &ObjectTransferRoutines::write, transfer);
}
void Object::TransferRead(SequentialBinaryReader& transfer)
{
    RunTransferRoutine(*this, &ObjectTransferRoutines::read, transfer);
}
void Object::TransferRemapReferences(PPtrRemapper& transfer)
{
    RunTransferRoutine(*this, &ObjectTransferRoutines::remapReferences, transfer);
}
void Object::TransferBuildTypeTree(TypeTreeBuilder& transfer)
{
    RunTransferRoutine(*this, &ObjectTransferRoutines::buildTypeTree, transfer);
}
void Object::TransferReadSwapped(SwappedBinaryReader& transfer)
{
    RunTransferRoutine(*this, &ObjectTransferRoutines::readSwapped, transfer);
}
void Object::TransferReadConverted(TypeTreeMatchingReader& transfer)
{
    RunTransferRoutine(*this, &ObjectTransferRoutines::readConverted, transfer);
}
void Object::ReservedVirtual() {}

void Object::RegisterClass()
{
    // The null factory makes ProduceObject return null for this class, and -1 is passed as the
    // base because Object is the root.
    RegisterClassRTTI(kClassID, -1, "Object", (int32_t)sizeof(Object), nullptr, true);
}

void Object::StoreHideFlags(int32_t flags)
{
    // Clears the old field, then keeps the low six bits of the new flags, leaving the rest of the
    // header alone. Flags of 3 become 0xC000 in the header; a flag at bit 6 or above is dropped by
    // the mask.
    m_Header =
        (m_Header & ~kHideFlagsFieldMask) | (((uint32_t)flags << kHideFlagsShift) & kHideFlagsFieldMask);
}

void Object::SetIsPersistent(bool persistent)
{
    if (persistent)
        m_Header |= kPersistentBit;
    else
        m_Header &= ~kPersistentBit;
}

const char* Object::GetClassName() const
{
    return ClassIDToString(GetCachedClassID());
}

// Calls the virtual GetClassID, so it must run on a fully constructed object. Class ID 5, for
// example, is stored as 5 << 21, which is 0x00A00000. Type tests and transfers depend on this
// field.
void Object::WriteClassIDIntoHeader()
{
    const int32_t classID = GetClassID();
    if (classID < 0 || classID >= kClassIDCount)
        ErrorString(FormatString("Class ID %d does not fit into the object header", classID).c_str());
    m_Header = (m_Header & ~kClassIDFieldMask) | (((uint32_t)classID << kClassIDShift) & kClassIDFieldMask);
}

void Object::SetInstanceIDAndClassID(int32_t instanceID)
{
    m_InstanceID = instanceID;
    WriteClassIDIntoHeader();
}

// Passing the wrapper that is already held returns early, so no second handle is made for it.
// Passing null just drops the current wrapper.
void Object::SetCachedScriptingObject(ScriptingObjectPtr object)
{
    if (object == m_CachedScriptingObject)
        return;
    // A wrapper replaced by another is let go like one cleared, so its handle is not leaked.
    if (m_CachedScriptingObject != nullptr)
    {
        // The link back to this object is cut before the handle is freed, so a wrapper that
        // scripts still hold no longer points here.
        Scripting::SetCachedNativePointer(m_CachedScriptingObject, nullptr);
        Scripting::FreeGCHandle(m_GCHandle);
        m_GCHandle = 0;
        m_CachedScriptingObject = nullptr;
    }
    if (object != nullptr)
    {
        m_GCHandle = Scripting::NewGCHandle(object);
        m_CachedScriptingObject = object;
    }
}

// ---------------------------------------------------------------------------------------------
// Event callbacks

namespace
{
// One record per running InvokeEventCallbacks on this thread (nested calls stack up). A removal
// moves the iteration past the node it frees, so a callback may remove any node, its own included;
// deleting the object ends every walk over its list. Callbacks are added and removed on the thread
// that invokes them.
struct EventIteration
{
    // Node to call next; null ends the walk.
    EventCallbackNode* next;
    // The walk that was running when this one began, or null for the outermost.
    EventIteration* outer;
    // Used only for comparison, to find the walks of an object being deleted; it is not
    // dereferenced.
    const Object* owner;
};
thread_local EventIteration* tEventIterations = nullptr;
} // namespace

// New nodes go to the front, so the callback added last is called first. Adding the same pair
// twice makes two nodes, and each RemoveEventCallback takes away one of them.
void Object::AddEventCallback(ObjectEventCallback callback, void* userData)
{
    EventCallbackNode* node = EventManager::GetOrCreate().AllocateNode();
    if (node == nullptr)
    {
        ErrorStringObject("Could not add an event callback: out of callback nodes", m_InstanceID);
        return;
    }
    node->userData = userData;
    node->callback = callback;
    node->next = m_EventCallbacks;
    m_EventCallbacks = node;
}

void Object::RemoveEventCallback(ObjectEventCallback callback, void* userData)
{
    // link is the address of the pointer that leads to the current node, so the head and a middle
    // node are unlinked in the same way.
    for (EventCallbackNode** link = &m_EventCallbacks; *link != nullptr; link = &(*link)->next)
    {
        EventCallbackNode* node = *link;
        if (node->callback == callback && node->userData == userData)
        {
            *link = node->next;
            // Each walk on this thread that was about to visit the node is moved on before the
            // node is freed. With a list A, B, C, if A's callback removes B, next changes from B
            // to C.
            for (EventIteration* it = tEventIterations; it != nullptr; it = it->outer)
            {
                if (it->next == node)
                    it->next = node->next;
            }
            EventManager::GetOrCreate().FreeNode(node);
            return;
        }
    }
}

bool Object::HasEventCallback(ObjectEventCallback callback, void* userData) const
{
    for (const EventCallbackNode* node = m_EventCallbacks; node != nullptr; node = node->next)
    {
        if (node->callback == callback && node->userData == userData)
            return true;
    }
    return false;
}

void Object::InvokeEventCallbacks(int32_t eventKind)
{
    // The next node is read before the call and kept up to date by RemoveEventCallback, so a
    // callback may remove its own node or any other. Nodes added during the walk go to the front
    // and are not called this time.
    // A callback that deletes the object ends the walk (CleanupBeforeDelete clears next), and
    // nothing of the object is touched after the last call.
    EventIteration iteration{m_EventCallbacks, tEventIterations, this};
    // The record lives in this call's stack frame, so it must be taken off the list again before
    // the function returns.
    tEventIterations = &iteration;
    while (EventCallbackNode* node = iteration.next)
    {
        iteration.next = node->next;
        node->callback(node->userData, this, eventKind);
    }
    tEventIterations = iteration.outer;
}

// ---------------------------------------------------------------------------------------------
// Registration

void Object::LockInstanceIDMap()
{
    GetObjectLock().Lock();
}
void Object::UnlockInstanceIDMap()
{
    GetObjectLock().Unlock();
}

InstanceIDMap* Object::GetInstanceIDMap()
{
    return gInstanceIDMap.load(std::memory_order_acquire);
}

// Zero stands for no object and is answered without a search.
Object* Object::IDToPointer(int32_t instanceID)
{
    InstanceIDMap* map = GetInstanceIDMap();
    if (instanceID == 0 || map == nullptr)
        return nullptr;
    return map->FindObject(instanceID);
}

void Object::InsertIntoIDMap(Object* object)
{
    if (object == nullptr)
        return;
    const int32_t instanceID = object->m_InstanceID;
    // The map keeps kEmptyKey and kDeletedKey for itself, and zero means that no ID was assigned,
    // so none of the three may be used as a key.
    if (instanceID == 0 || instanceID == InstanceIDMap::kEmptyKey || instanceID == InstanceIDMap::kDeletedKey)
    {
        ErrorString(FormatString("Object of class %s has no valid instance ID (%d) and is not registered",
                                 ClassIDToString(object->GetClassID()), instanceID)
                        .c_str());
        return;
    }
    InstanceIDMap& map = GetOrCreateInstanceIDMap();
    // Inserting the same object again is accepted silently. A different object with the same ID is
    // reported and stays out of the map while still carrying the ID, which is why
    // CleanupBeforeDelete checks whose entry it erases.
    if (!map.insert(instanceID, object))
    {
        // The first object keeps the ID.
        if (map.FindObject(instanceID) != object)
            ErrorStringObject(
                FormatString("Instance ID %d is already in use by another object", instanceID).c_str(),
                instanceID);
    }
}

void Object::LockAndInsertIntoIDMap(Object* object)
{
    ObjectLockScope lock;
    InsertIntoIDMap(object);
}

void Object::RegisterLoadedObject(Object* object)
{
    if (object == nullptr)
        return;
    // Written before the insert because FindObjectsOfType reads the class ID from the header of
    // each object in the map.
    object->WriteClassIDIntoHeader();
    InsertIntoIDMap(object);
}

Object* Object::AllocateAndRegisterInstanceID(Object* object)
{
    if (object == nullptr)
        return nullptr;
    // One lock covers both taking the ID and inserting, so the number cannot go to another object
    // in between.
    ObjectLockScope lock;
    object->SetInstanceIDAndClassID(NextRuntimeInstanceID());
    InsertIntoIDMap(object);
    return object;
}

// Must run while the object is still fully constructed, since CleanupBeforeDestroy and
// SetCachedScriptingObject are virtual and have to reach the derived class. The memory is left
// alone; DestroyAndFree comes afterwards.
void Object::CleanupBeforeDelete(Object* object)
{
    if (object == nullptr)
        return;
    if (object->m_EventCallbacks != nullptr)
    {
        // The object is still in the map and still has its ID here, so callbacks can look it up.
        object->InvokeEventCallbacks(kObjectWillBeDestroyed);
        // Walks over the list that are still running (the object deleted from one of its own
        // callbacks) end instead of reading freed nodes.
        for (EventIteration* it = tEventIterations; it != nullptr; it = it->outer)
        {
            if (it->owner == object)
                it->next = nullptr;
        }
        EventManager::GetOrCreate().FreeList(object->m_EventCallbacks);
        object->m_EventCallbacks = nullptr;
    }
    // Only this object's own entry: another object may hold the ID when this one never got in.
    InstanceIDMap* map = GetInstanceIDMap();
    if (map != nullptr && object->m_InstanceID != 0 && map->FindObject(object->m_InstanceID) == object)
        map->erase(object->m_InstanceID);
    // During this call the object can still read its own ID, though the map no longer leads to it.
    // The ID is zeroed right afterwards.
    object->CleanupBeforeDestroy();
    object->m_InstanceID = 0;
    if (object->m_CachedScriptingObject != nullptr)
    {
        // The wrapper's ID is cleared first, because the next call drops the pointer to the
        // wrapper.
        Scripting::SetInstanceIDOfManagedObject(object->m_CachedScriptingObject, 0);
        object->SetCachedScriptingObject(nullptr);
    }
}

// ---------------------------------------------------------------------------------------------
// Production and IDs

Object* ProduceObject(int32_t classID, int32_t instanceID, MemoryLabel label, ObjectCreationMode mode)
{
    // An unregistered class and a class registered without a factory both give null here.
    const ClassRTTI* rtti = GetClassRTTI(classID);
    if (rtti == nullptr || rtti->factory == nullptr)
        return nullptr;
    // Checked before the factory is called, so no object has to be destroyed again when the label
    // is too large.
    if ((uint32_t)label > Object::kMemoryLabelMask)
    {
        ErrorString(FormatString("Cannot create %s: memory label %d does not fit into the object header",
                                 rtti->name, label)
                        .c_str());
        return nullptr;
    }
    Object* object = rtti->factory(label, mode);
    if (object == nullptr)
        return nullptr;

    // A preassigned ID is stored in every mode, but only two modes register the object here: one
    // takes the lock itself, the other expects the caller to hold it.
    if (instanceID != 0)
    {
        object->SetInstanceIDAndClassID(instanceID);
        if (mode == kCreateObjectDefault)
            Object::LockAndInsertIntoIDMap(object);
        else if (mode == kCreateObjectDefaultNoLock)
            Object::InsertIntoIDMap(object);
        // Otherwise the caller registers it later.
    }
    else if (mode == kCreateObjectDefaultNoLock)
    {
        // The caller already holds the object lock in this mode, so the ID is taken directly
        // instead of through AllocateAndRegisterInstanceID, which locks.
        object->SetInstanceIDAndClassID(NextRuntimeInstanceID());
        Object::InsertIntoIDMap(object);
    }
    else
    {
        // Without a preassigned ID, the remaining modes register the object at once, including
        // those that would leave a preassigned one for later.
        Object::AllocateAndRegisterInstanceID(object);
    }
    return object;
}

void ReserveLowInstanceIDs()
{
    ObjectLockScope lock;
    // The counter is only ever lowered here, so IDs already handed out are not repeated. From -14
    // it moves to -10000 and the next ID is -10002; from -10040 it stays where it is.
    if (gLowestInstanceID > kReservedLowInstanceIDCounter)
        gLowestInstanceID = kReservedLowInstanceIDCounter;
}

bool IsObjectAvailable(int32_t instanceID)
{
    if (instanceID == 0)
        return false;
    // A live object settles the answer without asking the persistent manager. When there is no
    // manager, only live objects count as available.
    if (Object::IDToPointer(instanceID) != nullptr)
        return true;
    PersistentManagerInterface* manager = GetPersistentManagerPtr();
    return manager != nullptr && manager->HasLoadableObject(instanceID);
}

void ClearInstanceIDsOfLiveObjects(int32_t* ids, int32_t count)
{
    InstanceIDMap* map = Object::GetInstanceIDMap();
    if (ids == nullptr || count <= 0 || map == nullptr)
        return;
    // With -12 live and 40 not, the list -12, 0, 40 becomes 0, 0, 40. Entries keep their
    // positions.
    for (int32_t i = 0; i < count; ++i)
    {
        if (ids[i] != 0 && map->find(ids[i]) != map->end())
            ids[i] = 0;
    }
}

void FindObjectsOfType(int32_t classID, dynamic_array<Object*>& out, bool sorted)
{
    const InstanceIDMap* map = Object::GetInstanceIDMap();
    if (map == nullptr)
        return;
    // Results are appended, so the caller's earlier entries stay in front and are left out of the
    // sort. If out already holds three entries, sorting starts at index 3.
    const size_t first = out.size();
    for (InstanceIDMap::const_iterator it = map->begin(); it != map->end(); ++it)
    {
        // Only registered objects are seen, and they are matched by the class ID in their header.
        // The lambda below puts lower IDs first, so -14 comes before -12.
        Object* object = it->second;
        if (object != nullptr && IsDerivedFromClassID(object->GetCachedClassID(), classID))
            out.push_back(object);
    }
    if (sorted)
        std::sort(out.begin() + first, out.end(),
                  [](const Object* a, const Object* b) { return a->GetInstanceID() < b->GetInstanceID(); });
}

void FindObjectIDsOfType(int32_t classID, dynamic_array<int32_t>& out, bool sorted)
{
    const InstanceIDMap* map = Object::GetInstanceIDMap();
    if (map == nullptr)
        return;
    const size_t first = out.size();
    for (InstanceIDMap::const_iterator it = map->begin(); it != map->end(); ++it)
    {
        // Selects the same objects as FindObjectsOfType but returns the map key, so the caller is
        // not left holding pointers that a later deletion would invalidate.
        Object* object = it->second;
        if (object != nullptr && IsDerivedFromClassID(object->GetCachedClassID(), classID))
            out.push_back(it->first);
    }
    if (sorted)
        std::sort(out.begin() + first, out.end());
}

// ---------------------------------------------------------------------------------------------
// Deletion

void DeleteObject(Object* object)
{
    if (object == nullptr)
        return;
    // This has to come before CleanupBeforeDelete, which zeroes the instance ID that the manager
    // is given here.
    if (object->IsPersistent())
    {
        if (PersistentManagerInterface* manager = GetPersistentManagerPtr())
            manager->MakeObjectUnpersistent(object->GetInstanceID(), PersistentManagerInterface::kDestroyFromFile);
    }
    // Held from leaving the map until the memory is freed, so another thread that takes the lock
    // finds either the whole object or none. Event callbacks and CleanupBeforeDestroy therefore
    // run with the lock held.
    ObjectLockScope lock;
    Object::CleanupBeforeDelete(object);
    DestroyAndFree(object);
}

void DeleteAllLiveObjects()
{
    // From a copy: every deletion changes the map.
    dynamic_array<Object*> live(kMemDynamicArray);
    if (const InstanceIDMap* map = Object::GetInstanceIDMap())
    {
        for (InstanceIDMap::const_iterator it = map->begin(); it != map->end(); ++it)
            live.push_back(it->second);
    }
    for (Object* object : live)
        DeleteObject(object);
}

void DeleteObjectByInstanceID(int32_t instanceID)
{
    if (instanceID == 0)
        return;
    // Done even when no live object has this ID. Unlike DeleteObject, it passes
    // kDontDestroyFromFile.
    if (PersistentManagerInterface* manager = GetPersistentManagerPtr())
        manager->MakeObjectUnpersistent(instanceID, PersistentManagerInterface::kDontDestroyFromFile);
    ObjectLockScope lock;
    // Looked up only after the manager call and under the lock, so the pointer reflects the map as
    // it is now.
    Object* object = Object::IDToPointer(instanceID);
    if (object == nullptr)
        return;
    Object::CleanupBeforeDelete(object);
    DestroyAndFree(object);
}

// Takes no lock and does not touch the map. The object must already have left it, or the map would
// keep a pointer to freed memory.
void DeleteObjectMemory(Object* object)
{
    if (object != nullptr)
        DestroyAndFree(object);
}

// Only records the state. The deletion functions here do not consult it, so code that must refuse
// immediate destruction has to ask IsDestroyImmediateForbidden.
void SetDestroyImmediateForbidden(bool forbidden)
{
    gDestroyImmediateForbidden.store(forbidden);
}
bool IsDestroyImmediateForbidden()
{
    return gDestroyImmediateForbidden.load();
}

// ---------------------------------------------------------------------------------------------
// Start-up and shutdown

void InitializeObjectSystem()
{
    // The class tables are created before the map and released after it, so they are there for the
    // whole time the map exists.
    CreateClassRegistryTables();
    ObjectLockScope lock;
    GetOrCreateInstanceIDMap();
}

void CleanupObjectSystem()
{
    {
        ObjectLockScope lock;
        // exchange sets the shared pointer to null before the map is deleted, so later look-ups
        // through GetInstanceIDMap find no map and IDToPointer returns null.
        VexelDelete(gInstanceIDMap.exchange(nullptr), kMemBaseObject);
        // A fresh start hands out the first runtime IDs again.
        gLowestInstanceID = kFirstRuntimeInstanceIDCounter;
    }
    ReleaseClassRegistryTables();
}
