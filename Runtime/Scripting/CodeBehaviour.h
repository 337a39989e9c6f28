#pragma once
// CodeBehaviour: the component through which a managed script class takes part in a scene. It binds
// to a script asset, to the class's shared method cache and to one managed instance (the object's
// managed wrapper), and turns the engine's events into calls of the script's methods: Awake,
// OnEnable and OnDisable, the first Main and Start, the per-frame updates, OnDestroy, the render and
// GUI hooks and the registered messages. It also owns the script's running coroutines. A read binds
// the script it just read, so the instance exists before the stored fields are read into it.
//
// Every sequence of script calls holds the managed instance and checks after each call that its
// native pointer is still set: a script that destroys its own behaviour ends the sequence cleanly.
#include <cstdint>
#include <type_traits>

#include "Runtime/Core/Containers/String.h"
#include "Runtime/Core/Misc/ObjectGUIState.h"
#include "Runtime/Objects/BaseClasses/PPtr.h"
#include "Runtime/Objects/Behaviours/Behaviour.h"
#include "Runtime/Objects/Behaviours/BehaviourListNode.h"
#include "Runtime/Objects/GameObject/GameObject.h"
#include "Runtime/Objects/Messages/MessageData.h"
#include "Runtime/Objects/Scripting/ScriptingHooks.h"
#include "Runtime/Scripting/CodeScript.h"
#include "Runtime/Scripting/CodeScriptCache.h"
#include "Runtime/Scripting/ScriptSerialization/ScriptTransferCommands.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransferOverrides.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeBuilder.h"

class ScriptCoroutine;
class AudioCustomFilter;
namespace AudioKit
{
class DSP;
}

// The intrusive list of a behaviour's running coroutines; the head links to itself when empty.
struct ScriptCoroutineLinks
{
    ScriptCoroutineLinks* m_Prev = this;
    ScriptCoroutineLinks* m_Next = this;

    ScriptCoroutineLinks() = default;
    ScriptCoroutineLinks(const ScriptCoroutineLinks&) = delete;
    ScriptCoroutineLinks& operator=(const ScriptCoroutineLinks&) = delete;

    bool IsLinked() const { return m_Next != this; }
    void Unlink()
    {
        m_Prev->m_Next = m_Next;
        m_Next->m_Prev = m_Prev;
        m_Prev = this;
        m_Next = this;
    }
    void InsertAfter(ScriptCoroutineLinks& head)
    {
        m_Next = head.m_Next;
        m_Prev = &head;
        head.m_Next->m_Prev = this;
        head.m_Next = this;
    }
};

class CodeBehaviour : public Behaviour
{
public:
    static constexpr int32_t kClassID = ClassID::CodeBehaviour;

    explicit CodeBehaviour(MemoryLabel label);
    ~CodeBehaviour() override;
    int32_t GetClassID() const override { return kClassID; }

    // Object, Component and Behaviour operations.
    void CleanupBeforeDestroy() override;
    void PostLoadAwake(int32_t awakeMode) override;
    // The game is always running in the player: nothing to reset from.
    void ResetFromContext() override {}
    const char* GetName() const override;
    void SetName(const char* name) override;
    bool IsScriptBacked() const override { return true; }
    int32_t GetSupportedMessageMask() override;
    void WillDestroyComponent() override;
    void Deactivate(int32_t operation) override;
    void Update() override;
    void FixedUpdate() override;
    void LateUpdate() override;
    void AddToManager() override;
    void RemoveFromManager() override;
    // The GUI module's call of OnGUI; true when the current event ended used. False without an
    // OnGUI, without the module, or when starting the behaviour destroyed it.
    virtual bool DoGUI(int32_t layoutMode, int32_t skinMode);

    // Binding (main thread). An unchanged script only runs the missing-script check.
    void SetScript(const PPtr<CodeScript>& script, ScriptingObjectPtr instance = nullptr);
    void SetScriptClass(ScriptingClassPtr klass, ScriptingObjectPtr instance = nullptr);
    // For a clone: the other's script when it resolves, else its class.
    void CopyScriptFrom(const CodeBehaviour& other);
    // Binds the script that m_Script names without loading anything: the script must be live or
    // already read into the load queue. Keeps an instance of the script's class. Safe on the loading
    // thread (its lookups take their locks).
    void BindScriptForRead();
    const PPtr<CodeScript>& GetScript() const { return m_Script; }
    // The script that m_Script names when it is live or in the load queue; null otherwise.
    CodeScript* FindScriptWithoutLoading() const;
    // Whether instances of the class may carry a script component's fields: it derives from the
    // managed CodeBehaviour or ScriptableObject. Any class while those are not known.
    static bool IsScriptClass(ScriptingClassPtr klass);

    ScriptingClassPtr GetManagedClass() const;
    core::string GetScriptFullName() const;
    core::string GetScriptClassName() const;
    CodeScriptCache* GetScriptCache() const { return m_ScriptCache; }
    // The cache's kind; -1 when unbound.
    int32_t GetScriptKind() const;
    // The managed instance: the object's wrapper, or for a class outside the engine library (no
    // wrapper layout; tools and tests) the object held by a handle. Null when unbound.
    ScriptingObjectPtr GetInstance() const;
    // Makes the object the instance without running anything; null lets the instance go.
    void SetInstance(ScriptingObjectPtr instance);
    bool IsInstanceAlive() const;
    // Persistent state-machine behaviours of a class not shared between animators receive nothing.
    bool IsTemplate() const;
    bool HasMethod(int32_t entry) const
    {
        return m_ScriptCache != nullptr && m_Methods != nullptr && m_ScriptCache->HasMethod(entry);
    }
    ScriptingMethodHandle GetMethod(int32_t entry) const
    {
        return m_Methods != nullptr ? m_ScriptCache->GetMethod(entry) : ScriptingMethodHandle();
    }

    // Calls a parameterless method; false only when it raised.
    bool CallMethod(ScriptingMethodHandle method);
    // A parameterless method of that name in the class or its bases; false when there is none.
    bool CallMethodByName(const char* name);
    // The instance method of that name; none without an instance.
    ScriptingMethodHandle FindMethodByName(const char* name) const;
    // Calls with zero or one argument; a returned enumerator of a method declared to return one
    // starts as a coroutine. Exceptions are logged with the instance's ID.
    void InvokeMethodOrCoroutine(ScriptingMethodHandle method, ScriptingObjectPtr argument);
    // The call itself; the exception is returned, not logged. Null result when nothing was called.
    ScriptingObjectPtr CallMethodWithArgument(ScriptingMethodHandle method, ScriptingObjectPtr argument,
                                              ScriptingExceptionPtr* exception);

    // The message registry's handler and predicate of this class.
    static void HandleMessage(Object* receiver, int32_t messageIndex, MessageData& data);
    static bool CanHandleMessage(Object* receiver, int32_t messageIndex, MessageData& data);
    void HandleMessage(int32_t messageIndex, MessageData& data);
    bool CanHandleMessage(int32_t messageIndex) const;

    void CallRenderObject();
    bool CallDisableBeforeUnload();
    ObjectGUIState& GetGUIState();
    bool GetUseGUILayout() const { return m_UseGUILayout; }
    void SetUseGUILayout(bool use) { m_UseGUILayout = use; }
    // The kit DSP of the audio module's custom filter for a script with OnAudioFilterRead, the filter
    // made on first use while the game object is active; null without the module or such a method.
    AudioKit::DSP* GetAudioFilterDSP();
    AudioKit::DSP* GetAudioFilterDSPIfCreated() const;
    void SetAudioFilterBypass(bool bypass);

    // Coroutines (ScriptCoroutine.cpp).
    ScriptCoroutine* StartCoroutineIfEnumerator(ScriptingMethodHandle method, ScriptingObjectPtr result);
    ScriptCoroutine* CreateCoroutine(ScriptingObjectPtr enumerator, ScriptingMethodHandle method);
    void StopAllCoroutines();
    ScriptCoroutineLinks& GetCoroutineList() { return m_Coroutines; }
    int32_t GetCoroutineCount() const;

    bool HasAwakeBeenCalled() const { return m_AwakeCalled; }
    bool HasStartBeenCalled() const { return m_StartCalled; }
    bool IsDestroying() const { return m_Destroying; }

    DECLARE_OBJECT_TRANSFERS()
    // Behaviour's fields, m_Script, m_Name, then the instance's fields. Without a live script,
    // class or instance only the native fields are transferred.
    template <class TransferFunction> void Transfer(TransferFunction& transfer);

    static void RegisterClass();
    static void InitializeClass();
    static Object* Produce(MemoryLabel label, ObjectCreationMode mode);

    // The pending start call; exposed for the delayed-call cancels.
    static void StartCallback(Object* object, void* userData);

private:
    template <class TransferFunction> void TransferInstanceFields(TransferFunction& transfer);
    void Rebind(ScriptingClassPtr klass, ScriptingObjectPtr instance, CodeScript* script);
    void ReleaseBinding();
    void ReportMissingScript() const;
    void CallAwake();
    void EnsureStarted();
    template <int32_t Entry> void DispatchPerFrameMethod();
    [[gnu::noinline]] void DispatchPerFrameMethodInFull(int32_t entry);
    void UnlinkAllNodes();
    void ReleaseAudioFilter();
    // Calls a parameterless method of the table on the instance, logging its exception.
    bool CallEntry(int32_t entry);

    // What the per-frame dispatch reads lies together, next to the object header, and so does the
    // update list's node that the update pass walks: one behaviour's update touches few cache lines.
    PPtr<CodeScript> m_Script;
    CodeScriptCache* m_ScriptCache = nullptr;
    const ScriptingMethodHandle* m_Methods = nullptr;
    bool m_AwakeCalled = false;
    bool m_StartCalled = false;
    bool m_UseGUILayout = true;
    bool m_Destroying = false;
    BehaviourListNode m_UpdateNode;
    BehaviourListNode m_LateUpdateNode;
    BehaviourListNode m_FixedUpdateNode;
    ScriptCoroutineLinks m_Coroutines;
    BehaviourListNode m_GUINode;
    BehaviourListNode m_RenderObjectNode;
    core::string m_Name;
    ObjectGUIState* m_GUIState = nullptr;
    AudioCustomFilter* m_AudioFilter = nullptr;
    // Only for instances without the wrapper layout.
    ScriptingGCHandle m_PlainInstance = 0;
};

// The managed object of an instance ID; with transfer flag 0x800000 (a loading thread) only the map
// and the persistent manager's thread-safe lookup are used.
ScriptingObjectPtr InstanceIDToManagedWrapper(int32_t instanceID, uint32_t transferFlags);
// The required component types of a script class (AttributeHelperEngine); null when none.
ScriptingArrayPtr GetRequiredComponentTypes(ScriptingClassPtr klass);
// Reset, ResetFromContext, then PostLoadAwake with mode 4.
void ResetAndAwakeNewObject(Object& object);
// The object when it derives from the script asset class, else null.
CodeScript* ToCodeScript(Object* object);
// The running game's list of behaviours that define OnRenderObject, called by the cameras.
BehaviourList& GetRenderObjectBehaviours();

namespace CodeBehaviourDetail
{
template <class T>
constexpr bool kIsScriptReader =
    std::is_same_v<T, SequentialBinaryReader> || std::is_same_v<T, SwappedBinaryReader> ||
    std::is_same_v<T, TypeTreeMatchingReader>;
// The kinds that have script-field commands; others (the data builder's) see the native fields only.
template <class T>
constexpr bool kHasScriptCommands = kIsScriptReader<T> || std::is_same_v<T, SequentialBinaryWriter> ||
                                    std::is_same_v<T, TypeTreeBuilder> || std::is_same_v<T, PPtrRemapper>;
} // namespace CodeBehaviourDetail

template <class TransferFunction> void CodeBehaviour::Transfer(TransferFunction& transfer)
{
    Behaviour::Transfer(transfer);
    transfer.Transfer(m_Script, "m_Script");
    transfer.Transfer(m_Name, "m_Name", 1);
    transfer.Align();
    if constexpr (!CodeBehaviourDetail::kHasScriptCommands<TransferFunction>)
        return;
    else
        TransferInstanceFields(transfer);
}

template <class TransferFunction> void CodeBehaviour::TransferInstanceFields(TransferFunction& transfer)
{
    if constexpr (CodeBehaviourDetail::kIsScriptReader<TransferFunction>)
        BindScriptForRead();
    CodeScript* script = FindScriptWithoutLoading();
    if (script == nullptr || script->GetScriptingClass() == nullptr)
        return;
    ScriptingObjectPtr instance = GetInstance();
    ScriptingClassPtr klass = script->GetScriptingClass();
    // An instance of another class would be walked with the wrong field offsets.
    if (instance == nullptr || !Scripting::IsSubclassOf(Scripting::GetObjectClass(instance), klass) ||
        !IsScriptClass(klass))
        return;
    // The stored tree records the managed fields as offsets into the instance.
    if constexpr (std::is_same_v<TransferFunction, TypeTreeBuilder>)
        transfer.SetScriptRange(instance, Scripting::GetClassInstanceSize(klass));
    TransferScriptFields(transfer, instance, klass, script->GetClassCache());
}
