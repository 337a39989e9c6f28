#pragma once
// CodeBehaviour: the component that runs a managed script. It names its script asset, holds the
// managed instance through a GC handle, and stores that instance's fields after its own through
// the script's class cache. A read binds the script it just read: the instance is made for the
// script's class before the stored fields are read into it.
#include <cstdint>
#include <type_traits>

#include "Runtime/Objects/BaseClasses/PPtr.h"
#include "Runtime/Objects/Behaviours/Behaviour.h"
#include "Runtime/Objects/GameObject/GameObject.h"
#include "Runtime/Objects/Scripting/ScriptingHooks.h"
#include "Runtime/Scripting/CodeScript.h"
#include "Runtime/Scripting/ScriptSerialization/ScriptTransferCommands.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransferOverrides.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeBuilder.h"

class CodeBehaviour : public Behaviour
{
public:
    static constexpr int32_t kClassID = ClassID::CodeBehaviour;

    explicit CodeBehaviour(MemoryLabel label);
    ~CodeBehaviour() override;
    int32_t GetClassID() const override { return kClassID; }

    // Joins no per-frame manager yet: the managed calls are not dispatched from here.
    void AddToManager() override {}
    void RemoveFromManager() override {}

    void SetScript(const PPtr<CodeScript>& script) { m_Script = script; }
    const PPtr<CodeScript>& GetScript() const { return m_Script; }
    // The managed instance, kept alive by a GC handle; a new one releases the old handle. An
    // instance of an engine-object class also becomes the behaviour's managed wrapper.
    void SetInstance(ScriptingObjectPtr instance);
    ScriptingObjectPtr GetInstance() const;
    // Binds the script that m_Script names without loading anything: the script must be live or
    // already read into the load queue. Keeps an instance of the script's class; otherwise makes a
    // new one (fields zeroed, then its constructor). A missing script or class, or a class that is
    // no behaviour, is logged as a warning with this behaviour's ID and leaves no instance, so only
    // the native fields are read. Safe on the loading thread (its lookups take their locks).
    void BindScriptForRead();
    // Whether instances of the class may carry a script component's fields: it derives from the
    // managed CodeBehaviour or ScriptableObject. Any class while those are not known.
    static bool IsScriptClass(ScriptingClassPtr klass);
    // The script that m_Script names when it is live or in the load queue; null otherwise.
    CodeScript* FindScriptWithoutLoading() const;

    DECLARE_OBJECT_TRANSFERS()
    // Behaviour's fields, m_Script, then the instance's fields. Without a live script, class or
    // instance only the native fields are transferred.
    template <class TransferFunction> void Transfer(TransferFunction& transfer);

    static void RegisterClass();
    static Object* Produce(MemoryLabel label, ObjectCreationMode mode);

private:
    template <class TransferFunction> void TransferInstanceFields(TransferFunction& transfer);
    // The warning of a behaviour without a usable script, once per read.
    void ReportMissingScript(const core::string& message) const;

    PPtr<CodeScript> m_Script;
    ScriptingGCHandle m_Instance = 0;
};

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
    // An instance set by hand for another class would be walked with the wrong field offsets; a
    // class that is no script has no fields here in any kind, as the reader does not bind it.
    if (instance == nullptr || !Scripting::IsSubclassOf(Scripting::GetObjectClass(instance), klass) ||
        !IsScriptClass(klass))
        return;
    // The stored tree records the managed fields as offsets into the instance.
    if constexpr (std::is_same_v<TransferFunction, TypeTreeBuilder>)
        transfer.SetScriptRange(instance, Scripting::GetClassInstanceSize(klass));
    TransferScriptFields(transfer, instance, klass, script->GetClassCache());
}
