#pragma once
// CodeScriptCache: one shared record per managed script class. It holds the class's script kind,
// the table of the methods the engine calls (28 fixed names, then one entry per registered
// message), each checked against its expected signature once when the record is built, and the
// class's serialization commands. Script behaviours and script assets hold counted references; the
// scripting manager lists each record under the hash of its key text.
#include <atomic>
#include <cstdint>

#include "Runtime/Core/Containers/String.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingTypes.h"

class ScriptClassCache;
class ScriptingManager;

// The fixed entries of the method table.
enum ScriptMethodEntry : int32_t
{
    kScriptMethodUpdate = 0,
    kScriptMethodLateUpdate = 1,
    kScriptMethodFixedUpdate = 2,
    kScriptMethodAwake = 3,
    kScriptMethodStartPlain = 4,
    kScriptMethodMainPlain = 5,
    kScriptMethodOnRenderObject = 6,
    kScriptMethodOnEnable = 7,
    kScriptMethodOnDisable = 8,
    kScriptMethodOnDisableInternal = 9,
    kScriptMethodStart = 10,
    kScriptMethodMain = 11,
    kScriptMethodOnRenderImage = 12,
    kScriptMethodOnDrawGizmos = 13,
    kScriptMethodOnGUI = 14,
    kScriptMethodOnValidate = 15,
    kScriptMethodOnSerializeNetworkView = 16,
    kScriptMethodOnNetworkInstantiate = 17,
    kScriptMethodOnDestroy = 18,
    kScriptMethodOnAudioFilterRead = 19,
    kScriptMethodOnDidApplyAnimationProperties = 20,
    kScriptMethodFixedCount = 28,
};

enum ScriptKind : int32_t
{
    kScriptKindBehaviour = 0,
    kScriptKindScriptableObject = 1,
    kScriptKindReserved = 2,
    kScriptKindNotBuilt = -1,
    kScriptKindNotDerived = -2,
    kScriptKindMissing = -3,
    kScriptKindAbstract = -4,
    kScriptKindInterface = -5,
    kScriptKindGeneric = -6,
    kScriptKindNoClass = -7,
};

inline bool IsValidScriptKind(int32_t kind)
{
    return kind >= kScriptKindBehaviour && kind <= kScriptKindReserved;
}
// The warning for an invalid kind, with "%s" for the script's name; null for valid kinds.
const char* GetScriptKindMessage(int32_t kind);

class CodeScriptCache
{
public:
    // The listed cache of the class, or a new one built now (and listed when its hash is free). The
    // caller holds one reference on return. Script errors of the build are logged with the
    // requesting object's instance ID. Any thread.
    static CodeScriptCache* Acquire(ScriptingClassPtr klass, int32_t requestingInstanceID);
    // "ClassNotFound" without a class, else "image:namespace:Outer+Inner".
    static core::string MakeKeyText(ScriptingClassPtr klass);

    // Only for a holder that already has a reference.
    void Retain();
    // Frees the cache with its last holder; a cache only the manager's table still holds leaves it.
    void Release();

    ScriptingClassPtr GetClass() const { return m_Class; }
    int32_t GetScriptKind() const { return m_Kind; }
    uint32_t GetKeyHash() const { return m_KeyHash; }
    bool IsStateMachine() const { return m_IsStateMachine; }
    bool IsSharedBetweenAnimators() const { return m_SharedBetweenAnimators; }
    int32_t GetRefCount() const { return m_RefCount.load(std::memory_order_acquire); }
    bool IsListed() const { return m_ListedIn != nullptr; }

    int32_t GetMethodCount() const { return (int32_t)m_Methods.size(); }
    const ScriptingMethodHandle* GetMethods() const { return m_Methods.empty() ? nullptr : m_Methods.data(); }
    // An index outside the table (a message the table was not built for) is no method.
    ScriptingMethodHandle GetMethod(int32_t index) const
    {
        return (uint32_t)index < (uint32_t)m_Methods.size() ? m_Methods[(size_t)index]
                                                            : ScriptingMethodHandle();
    }
    bool HasMethod(int32_t index) const { return GetMethod(index).IsValid(); }
    // The direct native entry of a per-frame method (Update, LateUpdate, FixedUpdate), null when it
    // has none or must go through the invocation.
    ParameterlessEntry GetPerFrameEntry(int32_t index) const
    {
        return (uint32_t)index < 3u ? m_PerFrameEntries[index] : nullptr;
    }

    // The class's serialization command lists, made on first use and published once.
    ScriptClassCache* GetTransferCommands();

    // Made and freed only through Acquire and Release (public for the labelled allocator).
    CodeScriptCache(ScriptingClassPtr klass, uint32_t keyHash);
    ~CodeScriptCache();

private:
    friend class ScriptingManager;
    CodeScriptCache(const CodeScriptCache&) = delete;
    CodeScriptCache& operator=(const CodeScriptCache&) = delete;

    void Build(int32_t requestingInstanceID);

    std::atomic<int32_t> m_RefCount{1};
    ScriptingClassPtr m_Class;
    dynamic_array<ScriptingMethodHandle> m_Methods;
    int32_t m_Kind = kScriptKindNotBuilt;
    uint32_t m_KeyHash;
    bool m_IsStateMachine = false;
    bool m_SharedBetweenAnimators = false;
    ParameterlessEntry m_PerFrameEntries[3] = {};
    std::atomic<ScriptClassCache*> m_TransferCommands{nullptr};
    // The manager whose table holds one reference; guarded by the table lock.
    ScriptingManager* m_ListedIn = nullptr;
};

// The lock of every manager's cache table: acquiring, listing and dropping run under it.
class Mutex;
Mutex& GetScriptCacheTableLock();
