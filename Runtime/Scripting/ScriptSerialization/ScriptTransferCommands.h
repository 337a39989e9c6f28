#pragma once
// Script field serialization: for each managed class and transfer kind one list of commands, built
// once from the class's fields, and run on every transfer of an instance. A command is a fixed record
// of an executor and the data it needs; nested serializable classes are flattened into the same list
// behind the command that owns them.
#include <atomic>
#include <cstdint>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Objects/BaseClasses/TransferFunctionsFwd.h"
#include "Runtime/Scripting/ScriptingTypes.h"
#include "Runtime/Scripting/WellKnownManagedClasses.h"

struct ScriptTransferRunContext;
struct ScriptCommandData;

// A field that holds an array or list: the array and the number of elements in use (a list's
// count); -1 when the field holds no array.
struct ManagedArrayRef
{
    ScriptingArrayPtr array = nullptr;
    int32_t count = -1;
};

using ScriptCommandExecutor = void (*)(const ScriptCommandData& data, ScriptTransferRunContext& context);
using ScriptElementExecutor = void (*)(const ScriptCommandData& data, ScriptTransferRunContext& context,
                                       ManagedArrayRef& handle);

// Meta flags that script fields carry.
constexpr int32_t kScriptFieldMetaFlag = 0x800;
constexpr int32_t kScriptBooleanMetaFlag = 0x100;
constexpr int32_t kScriptCharMetaFlag = 0x2000000;

// Key bit: the list holds only the commands that can reach object references.
constexpr uint16_t kScriptKeyReferencesOnly = 0x100;

// Deeper nested classes keep only their fields that are neither classes nor arrays.
constexpr int32_t kScriptMaxSerializationDepth = 8;

struct ScriptCommandData
{
    ScriptingFieldPtr field;
    const char* fieldName;
    // The class name of the field's type; the type tree uses it for a nested class.
    const char* typeName;
    ScriptingClassPtr fieldClass;
    int32_t typeCode;
    // From the start of a managed object, its 16-byte header included.
    int32_t fieldOffset;
    int32_t metaFlags;
    int32_t reserved0;
    // The field's class for a single field, the element class for an array field.
    ScriptingClassPtr targetClass;
    int32_t targetTypeCode;
    int32_t reserved1;
    // Arrays of a serializable class only.
    const char* elementClassName;
    ScriptElementExecutor elementExecutor;
    // Commands right after this one that belong to it (nested classes and arrays of them).
    int32_t followingCount;
    int32_t reserved2;
    // Callback commands only.
    ScriptingMethodHandle callback;
    uint8_t isBefore;
    uint8_t isAfter;
    uint8_t reserved3[6];
};

struct ScriptTransferCommand
{
    ScriptCommandExecutor executor;
    ScriptCommandData data;
};
static_assert(sizeof(ScriptTransferCommand) == 120, "a command is a fixed 120-byte record");

struct ScriptTransferCommandList
{
    explicit ScriptTransferCommandList(MemoryLabel label = kMemDynamicArray) : commands(label) {}
    dynamic_array<ScriptTransferCommand> commands;
    bool depthErrorReported = false;
};

struct ScriptCommandCursor
{
    const ScriptTransferCommand* first;
    const ScriptTransferCommand* next;
    const ScriptTransferCommand* end;
    int32_t remaining;
    int32_t total;
};

// What every executor gets. Without an object header the instance address points at the bare data of
// a value type held inside another object or array.
struct ScriptTransferRunContext
{
    bool hasObjectHeader;
    void* instance;
    ScriptingClassPtr klass;
    ScriptCommandCursor* cursor;
    void* transfer;
    // The managed object whose memory holds the instance's fields (the instance itself, or the
    // object or array a value lies in); null when there is none.
    ScriptingObjectPtr owner;
};

struct ScriptCommandBuildContext
{
    ScriptingClassPtr klass;
    ScriptingClassPtr rootClass;
    const CommonScriptingClasses* common;
    int32_t depth;
    uint16_t key;
};

// The list key of a transfer kind.
template <class TransferFunction> constexpr uint16_t ScriptTransferKey();
template <> constexpr uint16_t ScriptTransferKey<SequentialBinaryReader>()
{
    return 1;
}
template <> constexpr uint16_t ScriptTransferKey<SwappedBinaryReader>()
{
    return 2;
}
template <> constexpr uint16_t ScriptTransferKey<SequentialBinaryWriter>()
{
    return 3;
}
template <> constexpr uint16_t ScriptTransferKey<TypeTreeMatchingReader>()
{
    return 5;
}
template <> constexpr uint16_t ScriptTransferKey<TypeTreeBuilder>()
{
    return 6;
}
template <> constexpr uint16_t ScriptTransferKey<PPtrRemapper>()
{
    return 7 | kScriptKeyReferencesOnly;
}

// One managed class's six lists, built on first use. Lists are published with one compare-and-swap;
// the loser of a race frees its own. Published lists are never changed, so any number of threads may
// run them; the cache itself must outlive every run.
class ScriptClassCache
{
public:
    explicit ScriptClassCache(ScriptingClassPtr klass) : m_Class(klass) {}
    ~ScriptClassCache();
    ScriptClassCache(const ScriptClassCache&) = delete;
    ScriptClassCache& operator=(const ScriptClassCache&) = delete;

    ScriptingClassPtr GetClass() const { return m_Class; }
    // The list of that kind, built now when it is missing; null without a common classes table.
    template <class TransferFunction> const ScriptTransferCommandList* GetCommands();

private:
    static int32_t SlotOfKey(uint16_t key) { return (key & 0xff) - 1; }

    ScriptingClassPtr m_Class;
    std::atomic<ScriptTransferCommandList*> m_Lists[7] = {};
    // The depth message appears once per cache, across its kinds.
    std::atomic<bool> m_DepthErrorReported{false};
};

// Transfers the fields of a managed instance of klass: from the cache's list, or from a list built for
// this one transfer when there is no cache. A null instance transfers nothing.
template <class TransferFunction>
void TransferScriptFields(TransferFunction& transfer, ScriptingObjectPtr instance, ScriptingClassPtr klass,
                          ScriptClassCache* cache);

template <class TransferFunction>
void BuildScriptTransferCommands(const ScriptCommandBuildContext& context, ScriptTransferCommandList& list,
                                 void* ignored, bool isBaseClass);

template <class TransferFunction>
void RunScriptTransferCommands(const ScriptTransferCommandList& list, TransferFunction& transfer,
                               bool hasObjectHeader, void* instance, ScriptingClassPtr klass);

bool IsSerializableScriptClass(ScriptingClassPtr klass);

// Enters the older names that former-name attributes (attributeClass, its first string field the
// old name) give the fields of the images' classes into the matching reader's renamed-field
// table, under every class that stores the field (the declaring class and those deriving from it).
// Main thread, before the loads that read those classes.
void RegisterScriptFieldRenames(const dynamic_array<ScriptingImagePtr>& images,
                                ScriptingClassPtr attributeClass);
bool IsArrayOrListClass(ScriptingClassPtr klass);

// The managed object for an engine object's instance ID (its wrapper, made on first use); null for 0,
// a missing object, or an object whose managed object is not of expectedClass (when given). With
// transfer flag 0x800000 only a live, queued or new unread object is taken, under the instance-ID
// map's lock. A script component whose instance is not made yet (it is read later in the same load)
// gives null, and its managed object is not made here: it will be the script's instance.
ScriptingObjectPtr InstanceIDToScriptingObject(int32_t instanceID, ScriptingClassPtr expectedClass,
                                               void* ignored, uint32_t transferFlags);
// Stores the managed object for the instance ID into a reference slot that lies in owner's memory.
// A script component that is not read yet is remembered for the slot: when its instance is made on
// this thread (its fields are read), the slot receives it, unless the slot holds something else
// by then. Owner is kept alive until then.
void StoreScriptReference(void* slot, ScriptingObjectPtr owner, int32_t instanceID,
                          ScriptingClassPtr expectedClass, uint32_t transferFlags);
// Binds the slots remembered for the component instanceID (on this thread) to its instance.
void BindPendingScriptReferences(int32_t instanceID, ScriptingObjectPtr instance);
// Forgets the calling thread's remembered slots (a load ended: components that did not come will
// not come).
void DropPendingScriptReferences();
// The managed wrapper of a native object, made on first use; null when its class has no managed class.
ScriptingObjectPtr GetManagedWrapper(Object* object);
