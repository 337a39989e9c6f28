/*
 * Frees loaded objects that nothing in use refers to, by mark and sweep over a snapshot of the
 * instance ID map. UnloadUnusedAssets lists the live objects, chooses roots, indexes the other
 * objects by instance ID, marks what roots and managers reach, and deletes what stayed unmarked.
 * The stages share one CollectionState and name objects by their index in its table, so they must
 * run in this order and the table must not be reordered once the roots are chosen. The queued
 * operation releases streams in its first step and runs the collection in its main-thread step.
 */
#include "Runtime/Serialize/Loading/UnloadUnusedAssets.h"

#include <atomic>

#include "Runtime/Core/Allocator/MemoryManager.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Misc/HookTables.h"
#include "Runtime/Core/Threads/TimeBase.h"
#include "Runtime/Objects/BaseClasses/InstanceIDMap.h"
#include "Runtime/Objects/BaseClasses/Object.h"
#include "Runtime/Objects/GameObject/Component.h"
#include "Runtime/Objects/GameObject/GameObject.h"
#include "Runtime/Objects/Managers/ManagerContext.h"
#include "Runtime/Objects/Misc/BatchDelete.h"
#include "Runtime/Objects/Transform/Transform.h"
#include "Runtime/Serialize/Loading/PreloadManager.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/TransferFunctions/PPtrRemapper.h"

namespace
{
const UnloadUnusedAssetsScriptHooks kNoScriptHooks = {};
// Never null: it falls back to the empty table, so readers test single hooks and not the pointer.
const UnloadUnusedAssetsScriptHooks* gScriptHooks = &kNoScriptHooks;
HookTableState gUnloadScriptHooksTable("UnloadUnusedAssetsScriptHooks");

const UnloadUnusedAssetsScriptHooks& UnloadScriptHooks()
{
    gUnloadScriptHooksTable.CheckInstalled();
    return *gScriptHooks;
}
// While this is null, materials are scanned through their transfer routine like other classes.
MaterialDependenciesFunction gMaterialDependencies = nullptr;

// Object-table word: class ID, marked, persistent, and the never-unload hide flag.
constexpr uint32_t kClassIDMask = (1u << 29) - 1;
constexpr uint32_t kMarkedBit = 1u << 29;
constexpr uint32_t kPersistentBit = 1u << 30;
constexpr uint32_t kDontUnloadBit = 1u << 31;

// The flags the collector's remapper runs with (no write-back).
constexpr uint32_t kCollectorTransferFlags = 0x2002000;

// Class IDs with no class in this engine that the collection still treats specially.
constexpr int32_t kUnregisteredLeafClassA = 142;
constexpr int32_t kUnregisteredLeafClassB = 158;
constexpr int32_t kUnregisteredLeafClassC = 171;

// One row of the snapshot. Class and flags are packed into the word so that later stages can test
// them without reading the object: a persistent object of class 158 has the word 0x4000009E, and
// marking it gives 0x6000009E.
struct LiveObject
{
    Object* object;
    uint32_t word;

    int32_t ClassID() const { return (int32_t)(word & kClassIDMask); }
    bool IsMarked() const { return (word & kMarkedBit) != 0; }
    bool IsPersistent() const { return (word & kPersistentBit) != 0; }
};

// Marked but never scanned: these hold no references worth following.
bool IsLeafClass(int32_t classID)
{
    switch (classID)
    {
    case ClassID::Texture:
    case ClassID::Texture2D:
    case ClassID::Mesh:
    case ClassID::TagManager:
    case ClassID::RenderTexture:
    case ClassID::Cubemap:
    case ClassID::CodeScript:
    case ClassID::Texture3D:
    case ClassID::ResourceManager:
    case ClassID::NetworkManager:
    case ClassID::PreloadData:
    case kUnregisteredLeafClassA:
    case kUnregisteredLeafClassB:
    case kUnregisteredLeafClassC:
        return true;
    default:
        return false;
    }
}

// Instance ID -> object-table index, built once: open addressing with triangular probing over a
// power-of-two bucket count, storage from temporary memory.
class ObjectMapping
{
public:
    static constexpr int32_t kEmptyKey = InstanceIDMap::kEmptyKey;
    static constexpr int32_t kDeletedKey = InstanceIDMap::kDeletedKey;
    static constexpr uint32_t kMinBuckets = 32;

    ObjectMapping() : m_Slots(kMemTempAlloc), m_Used(0) {}

    // Rounds up to a power of two, starting from 32, because the probing masks positions instead
    // of dividing: a count of 40 gives 64 buckets.
    void Reserve(uint32_t count)
    {
        uint32_t buckets = kMinBuckets;
        while (buckets < count)
            buckets *= 2;
        Rehash(buckets);
    }

    void Insert(int32_t key, int32_t value)
    {
        // These two values denote free slots, so they can't be stored as keys.
        if (key == kEmptyKey || key == kDeletedKey)
            return;
        // At most half of the buckets in use.
        if ((m_Used + 1) * 2 > (uint32_t)m_Slots.size())
            Rehash((uint32_t)m_Slots.size() * 2);
        const uint32_t mask = (uint32_t)m_Slots.size() - 1;
        uint32_t position = InstanceIDMap::Hash(key) & mask;
        // The step grows by one each time: with 32 buckets and a start at 30, the probe visits 30,
        // 31, 1, 4. Over a power-of-two size this reaches every bucket, and as half of them stay
        // free, the loop ends.
        for (uint32_t step = 1;; ++step)
        {
            Slot& slot = m_Slots[position];
            if (slot.key == key)
            {
                // A repeated key replaces the value and leaves the count alone.
                slot.value = value;
                return;
            }
            if (slot.key == kEmptyKey || slot.key == kDeletedKey)
            {
                slot.key = key;
                slot.value = value;
                ++m_Used;
                return;
            }
            position = (position + step) & mask;
        }
    }

    // -1 when the key is not present.
    int32_t Find(int32_t key) const
    {
        if (key == kEmptyKey || key == kDeletedKey || m_Slots.empty())
            return -1;
        const uint32_t mask = (uint32_t)m_Slots.size() - 1;
        uint32_t position = InstanceIDMap::Hash(key) & mask;
        for (uint32_t step = 1; step <= mask + 1; ++step)
        {
            const Slot& slot = m_Slots[position];
            if (slot.key == key)
                return slot.value;
            // Insert would have taken this free slot, so the key can't lie further along the
            // probe.
            if (slot.key == kEmptyKey)
                return -1;
            position = (position + step) & mask;
        }
        return -1;
    }

private:
    struct Slot
    {
        int32_t key;
        int32_t value;
    };

    void Rehash(uint32_t buckets)
    {
        // An Insert into a table without buckets asks for twice zero; the minimum turns that into
        // 32.
        if (buckets < kMinBuckets)
            buckets = kMinBuckets;
        dynamic_array<Slot> old(kMemTempAlloc);
        old.swap(m_Slots);
        m_Slots.resize_initialized(buckets, Slot{kEmptyKey, 0});
        // Insert counts the entries again as they are moved over.
        m_Used = 0;
        for (const Slot& slot : old)
        {
            if (slot.key != kEmptyKey && slot.key != kDeletedKey)
                Insert(slot.key, slot.value);
        }
    }

    dynamic_array<Slot> m_Slots;
    uint32_t m_Used;
};

// Shared by the stages of one collection and dropped with it, apart from nothing else holding its
// indices.
struct CollectionState
{
    dynamic_array<LiveObject> objects{kMemTempAlloc};
    // Indices into objects, not instance IDs, and without the leaf classes, which need no scan.
    dynamic_array<int32_t> roots{kMemTempAlloc};
    std::atomic<int32_t> rootCount{0};
    uint32_t objectCountAtStart = 0;
    bool scanManagedMemory = false;
    // Holds only the objects that were not roots, so a reference to a root ends at the lookup.
    ObjectMapping mapping;
    // The running managed scan, or null.
    void* liveness = nullptr;
};

// Marks the object of the ID and queues it on the stack for scanning unless its class is a leaf.
// IDs that are not in the mapping (0, roots, unloaded objects) do nothing.
void MarkOnto(CollectionState& state, int32_t instanceID, dynamic_array<int32_t>& stack)
{
    const int32_t index = state.mapping.Find(instanceID);
    if (index < 0)
        return;
    LiveObject& entry = state.objects[index];
    // Stops cycles and repeats: an object is queued at most once however many references lead to
    // it.
    if (entry.IsMarked())
        return;
    // Marked when queued, not when scanned, so a second reference met in between does not queue it
    // again.
    entry.word |= kMarkedBit;
    if (!IsLeafClass(entry.ClassID()))
        stack.push_back(index);
}

void MarkRootObject(int32_t instanceID, CollectionState& state)
{
    MarkOnto(state, instanceID, state.roots);
}

// Turns reported references into marks. It passes as the remapper's ID functor and also receives
// direct calls from the class-specific scans. The stack holds indices of objects that are marked
// but not yet scanned.
class GenericSlowGarbageCollector : public GenerateIDFunctor
{
public:
    explicit GenericSlowGarbageCollector(CollectionState& state) : m_State(state), m_Stack(kMemTempAlloc) {}

    int32_t GenerateInstanceID(int32_t instanceID, uint32_t) override
    {
        MarkObjectReachable(instanceID);
        // Handing back the same ID leaves the reference as it was; the remapper is used here only
        // to visit references.
        return instanceID;
    }

    void MarkObjectReachable(int32_t instanceID) { MarkOnto(m_State, instanceID, m_Stack); }
    void MarkObjectReachable(const Object* object)
    {
        if (object != nullptr)
            MarkObjectReachable(object->GetInstanceID());
    }

    CollectionState& GetState() { return m_State; }
    dynamic_array<int32_t>& GetStack() { return m_Stack; }

private:
    CollectionState& m_State;
    dynamic_array<int32_t> m_Stack;
};

// Plain function for hooks that take a callback and a user pointer. The pointer must be the
// collector itself, as the cast is unchecked.
void ReportManagedObject(int32_t instanceID, void* userData)
{
    static_cast<GenericSlowGarbageCollector*>(userData)->MarkObjectReachable(instanceID);
}

// Fallback for any class: its transfer routine passes the object's references through the
// collector, which marks them.
void ScanGenerically(GenericSlowGarbageCollector& collector, Object& object)
{
    PPtrRemapper remapper(kCollectorTransferFlags, false);
    remapper.SetGenerateIDFunctor(&collector);
    object.TransferRemapReferences(remapper);
}

// The common classes are followed directly instead of through their transfer routine.
void ScanObjectReferences(GenericSlowGarbageCollector& collector, int32_t index)
{
    CollectionState& state = collector.GetState();
    const LiveObject entry = state.objects[index];
    Object& object = *entry.object;
    const bool persistent = entry.IsPersistent();
    switch (entry.ClassID())
    {
    case ClassID::GameObject:
    {
        // Runtime game objects were dropped from the table by ChooseRoots, and their components
        // are judged there on their own. Only persistent ones have to keep their components alive
        // from here.
        if (!persistent)
            return;
        const GameObject& go = static_cast<const GameObject&>(object);
        for (int32_t i = 0; i < go.GetComponentCount(); ++i)
            collector.MarkObjectReachable(go.GetComponentAtIndex(i));
        return;
    }
    case ClassID::Transform:
    {
        const Transform& transform = static_cast<const Transform&>(object);
        if (persistent)
            collector.MarkObjectReachable(transform.GetGameObject());
        // Following both children and parent means that reaching one persistent transform keeps
        // its whole hierarchy, and through the game objects their components too.
        for (Transform* child : transform.GetChildren())
            collector.MarkObjectReachable(child);
        collector.MarkObjectReachable(transform.GetParent());
        return;
    }
    case ClassID::CodeBehaviour:
    {
        if (persistent)
            collector.MarkObjectReachable(static_cast<const Component&>(object).GetGameObject());
        const UnloadUnusedAssetsScriptHooks& hooks = UnloadScriptHooks();
        // Only a running managed scan replaces the field walk; without one the script's
        // references would otherwise be lost.
        if (state.liveness != nullptr && hooks.livenessFromBehaviour != nullptr)
        {
            // The managed scan takes the place of the field walk, so the script object is marked
            // separately here.
            if (hooks.getBehaviourScript != nullptr)
                collector.MarkObjectReachable(hooks.getBehaviourScript(object));
            hooks.livenessFromBehaviour(object, state.liveness);
            return;
        }
        ScanGenerically(collector, object);
        return;
    }
    case ClassID::Material:
        if (gMaterialDependencies != nullptr)
        {
            // The function reports the material's dependencies through the callback, which puts
            // them on the same stack as other references.
            gMaterialDependencies(object, &ReportManagedObject, &collector);
            return;
        }
        ScanGenerically(collector, object);
        return;
    default:
        ScanGenerically(collector, object);
        return;
    }
}

// An explicit stack replaces recursion, so long reference chains don't deepen the call stack. The
// index is copied and popped before the scan, since the scan pushes onto the same stack.
void DrainLocalStack(GenericSlowGarbageCollector& collector)
{
    dynamic_array<int32_t>& stack = collector.GetStack();
    while (!stack.empty())
    {
        const int32_t index = stack.back();
        stack.pop_back();
        ScanObjectReferences(collector, index);
    }
}

void FindLiveObjects(CollectionState& state)
{
    const InstanceIDMap* map = Object::GetInstanceIDMap();
    // Without a map the table stays empty and the later stages find nothing to mark or delete.
    if (map == nullptr)
        return;
    state.objects.reserve(map->size());
    for (InstanceIDMap::const_iterator it = map->begin(); it != map->end(); ++it)
    {
        Object* object = it->second;
        // The persistent flag in the object's header is translated into the table's own bit, as
        // the word has its own layout.
        const uint32_t header = object->GetHeaderWord();
        uint32_t word = (uint32_t)object->GetCachedClassID() & kClassIDMask;
        if ((header & Object::kPersistentBit) != 0)
            word |= kPersistentBit;
        if ((object->GetHideFlags() & kHideFlagsDontUnloadUnusedAsset) != 0)
            word |= kDontUnloadBit;
        state.objects.push_back(LiveObject{object, word});
    }
}

void ChooseRoots(CollectionState& state)
{
    dynamic_array<LiveObject>& objects = state.objects;
    for (size_t i = 0; i < objects.size();)
    {
        LiveObject& entry = objects[i];
        const int32_t classID = entry.ClassID();
        const bool persistent = entry.IsPersistent();
        // Runtime game objects and transforms belong to the scene: never roots, never deleted here.
        if ((!persistent && (classID == ClassID::GameObject || classID == ClassID::Transform)) ||
            classID == kUnregisteredLeafClassA)
        {
            // The last row fills the gap and is examined next, as the index does not advance: A,
            // B, C without B becomes A, C, with C at index 1. Rows before this one never move, so
            // indices already in the root list stay valid.
            entry = objects.back();
            objects.pop_back();
            continue;
        }
        // A runtime behaviour attached to a game object is a root, and so is any other runtime
        // component. Everything else, including persistent components and behaviours without a
        // game object, is a root only with the don't-unload flag and otherwise has to be reached
        // by a reference.
        bool root;
        if (!persistent && classID == ClassID::CodeBehaviour &&
            static_cast<const Component*>(entry.object)->GetGameObject() != nullptr)
            root = true;
        else if (!persistent && classID != ClassID::CodeBehaviour &&
                 IsDerivedFromClassID(classID, ClassID::Component))
            root = true;
        else
            root = (entry.word & kDontUnloadBit) != 0;
        if (root)
        {
            // Leaf roots get the mark as well, which keeps them from deletion, but they are not
            // listed for scanning.
            entry.word |= kMarkedBit;
            if (!IsLeafClass(classID))
                state.roots.push_back((int32_t)i);
        }
        ++i;
    }
}

// Has to follow ChooseRoots: that stage moves rows, which would make stored indices wrong, and it
// sets the marks that decide which objects are left out here.
void CreateObjectMapping(CollectionState& state)
{
    // Twice the object count keeps the table at most half full, so the inserts below cause no
    // rehash: 20 objects ask for 40 and get 64 buckets.
    state.mapping.Reserve((uint32_t)state.objects.size() * 2);
    for (size_t i = 0; i < state.objects.size(); ++i)
    {
        const LiveObject& entry = state.objects[i];
        if (!entry.IsMarked())
            state.mapping.Insert(entry.object->GetInstanceID(), (int32_t)i);
    }
}

void MarkObjects(CollectionState& state)
{
    // Managers become roots here because they are found through their context slots, not by class.
    // This needs the finished mapping and must come before the root count is taken.
    for (int32_t slot = 0; slot < kManagerContextSlotCount; ++slot)
    {
        if (GameManager* manager = GetManagerPtrFromContext(slot))
            MarkRootObject(manager->GetInstanceID(), state);
    }

    GenericSlowGarbageCollector collector(state);
    // An object enters the stack at most once, so this capacity is enough for the whole marking.
    collector.GetStack().reserve(state.objects.size());

    const UnloadUnusedAssetsScriptHooks& hooks = UnloadScriptHooks();
    // If no scan is wanted, or the hook returns null, liveness stays null and behaviours are
    // walked field by field.
    if (state.scanManagedMemory && hooks.beginLiveness != nullptr)
        state.liveness = hooks.beginLiveness((int32_t)state.objects.size(), &ReportManagedObject, &collector);

    state.rootCount.store((int32_t)state.roots.size());
    if (state.liveness != nullptr)
    {
        MemoryManager::Get().OnCollectorPauseBegin();
        // Objects held by statics go on the collector's stack before any root is scanned; the
        // drains below pick them up.
        if (hooks.livenessFromStatics != nullptr)
            hooks.livenessFromStatics(state.liveness);
    }

    for (;;)
    {
        // fetch_sub returns the old value, so a count of 3 hands out indices 2, 1, 0 and then -1,
        // which ends the loop.
        const int32_t index = state.rootCount.fetch_sub(1) - 1;
        if (index < 0)
            break;
        ScanObjectReferences(collector, state.roots[index]);
        DrainLocalStack(collector);
    }
    // Needed when there are no roots: the loop then never drains, and what the statics reported
    // would stay unscanned.
    DrainLocalStack(collector);

    if (state.liveness != nullptr)
    {
        // Pairs with the begin call above; liveness does not change in between, so both run or
        // neither does.
        MemoryManager::Get().OnCollectorPauseEnd();
        if (hooks.endLiveness != nullptr)
            hooks.endLiveness(state.liveness);
        state.liveness = nullptr;
    }
}

void DeleteUnmarkedObjects(CollectionState& state)
{
    // IDs are gathered before any script runs, because a disable method can leave the table's
    // object pointers stale. Behaviours go into both lists: first they are disabled, then deleted
    // with the rest.
    dynamic_array<int32_t> unused(kMemTempAlloc);
    dynamic_array<int32_t> behaviours(kMemTempAlloc);
    for (const LiveObject& entry : state.objects)
    {
        if (entry.IsMarked())
            continue;
        const int32_t instanceID = entry.object->GetInstanceID();
        unused.push_back(instanceID);
        if (entry.ClassID() == ClassID::CodeBehaviour)
            behaviours.push_back(instanceID);
    }
    // A disable method may destroy other objects: each behaviour is looked up again.
    if (UnloadScriptHooks().callDisableBeforeUnload != nullptr)
    {
        for (int32_t instanceID : behaviours)
        {
            if (Object* behaviour = Object::IDToPointer(instanceID))
                UnloadScriptHooks().callDisableBeforeUnload(*behaviour);
        }
    }
    BatchDeleteObjectsByID(unused.data(), (int32_t)unused.size());
}

// Goes through seconds: 2,500,000 ns becomes 0.0025 s and then 2.5 ms.
float TicksToMilliseconds(uint64_t ticks)
{
    return (float)TicksToNanoseconds(ticks) * 1e-9f * 1000.0f;
}

uint32_t LiveObjectCount()
{
    const InstanceIDMap* map = Object::GetInstanceIDMap();
    return map != nullptr ? map->size() : 0;
}
} // namespace

void SetMaterialDependenciesFunction(MaterialDependenciesFunction function)
{
    gMaterialDependencies = function;
}

void SetUnloadUnusedAssetsScriptHooks(const UnloadUnusedAssetsScriptHooks* hooks)
{
    gUnloadScriptHooksTable.MarkInstalled();
    // Keeps the pointer, not a copy, so the table must outlive its use here. Null selects the
    // empty table.
    gScriptHooks = hooks != nullptr ? hooks : &kNoScriptHooks;
}

// Runs one whole collection and returns how far the number of loaded objects fell.
int32_t UnloadUnusedAssets(bool scanManagedMemory)
{
    const uint64_t start = GetTimeBaseTicks();
    CollectionState state;
    state.scanManagedMemory = scanManagedMemory;
    state.objectCountAtStart = LiveObjectCount();

    FindLiveObjects(state);
    ChooseRoots(state);
    const uint64_t liveObjectsFound = GetTimeBaseTicks();

    CreateObjectMapping(state);
    const uint64_t mappingCreated = GetTimeBaseTicks();

    MarkObjects(state);
    const uint64_t marked = GetTimeBaseTicks();

    // Marking should only read. An object loaded meanwhile would be missing from the snapshot, so
    // its references would go unseen. The test must precede the deletion, which changes the count
    // itself; a mismatch is logged and the collection goes on.
    if (LiveObjectCount() != state.objectCountAtStart)
        ErrorString(
            "UnloadUnusedAssets incorrect caused some assets to load. This can easily cause deadlocks or "
            "crashes.");

    // The deletion is timed on its own, without the check above.
    const uint64_t deleteStart = GetTimeBaseTicks();
    DeleteUnmarkedObjects(state);
    const uint64_t end = GetTimeBaseTicks();

    const uint32_t objectsNow = LiveObjectCount();
    // A difference of totals, not a tally of deletions, so objects that disable methods create or
    // destroy count too. The signed casts let it go below zero; 500 before and 380 after gives
    // 120.
    const int32_t unloaded = (int32_t)state.objectCountAtStart - (int32_t)objectsNow;
    PrintToConsole("\nUnloading %d unused Assets to reduce memory usage. Loaded Objects now: %d.\n", unloaded,
                   (int32_t)objectsNow);
    PrintToConsole(
        "Total: %f ms (FindLiveObjects: %f ms CreateObjectMapping: %f ms MarkObjects: %f ms  "
        "DeleteObjects: %f ms)\n\n",
        (double)TicksToMilliseconds(end - start), (double)TicksToMilliseconds(liveObjectsFound - start),
        (double)TicksToMilliseconds(mappingCreated - liveObjectsFound),
        (double)TicksToMilliseconds(marked - mappingCreated), (double)TicksToMilliseconds(end - deleteStart));
    return unloaded;
}

UnloadUnusedAssetsOperation::UnloadUnusedAssetsOperation(bool scanManagedMemory)
    : m_ScanManagedMemory(scanManagedMemory)
{
}

// The caller receives a reference and has to release it, even when it does not wait for the
// result.
UnloadUnusedAssetsOperation* UnloadUnusedAssetsOperation::Queue(bool scanManagedMemory)
{
    UnloadUnusedAssetsOperation* operation = new UnloadUnusedAssetsOperation(scanManagedMemory);
    GetPreloadManager().AddToQueue(operation);
    return operation;
}

void UnloadUnusedAssetsOperation::Perform()
{
    // Does not create a persistent manager just to release streams; without one this step is
    // empty.
    if (PersistentManager* manager = GetPersistentManagerIfExists())
        manager->UnloadNonDirtyStreams();
}

void UnloadUnusedAssetsOperation::IntegrateMainThread()
{
    // Belongs in the main-thread step because it destroys objects and may call script disable
    // methods. Progress reaches 1 only after it returns, and the count of unloaded objects is not
    // passed on.
    UnloadUnusedAssets(m_ScanManagedMemory);
    SetProgress(1.0f);
}
