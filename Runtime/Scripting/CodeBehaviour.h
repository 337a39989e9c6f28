#pragma once
// CodeBehaviour: the component that runs a managed script. It names its script asset, holds the
// managed instance through a GC handle, and stores that instance's fields after its own through
// the script's class cache.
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
    // The managed instance, kept alive by a GC handle; a new one releases the old handle.
    void SetInstance(ScriptingObjectPtr instance);
    ScriptingObjectPtr GetInstance() const;

    DECLARE_OBJECT_TRANSFERS()
    // Behaviour's fields, m_Script, then the instance's fields. Without a live script, class or
    // instance only the native fields are transferred.
    template <class TransferFunction> void Transfer(TransferFunction& transfer);

    static void RegisterClass();
    static Object* Produce(MemoryLabel label, ObjectCreationMode mode);

private:
    PPtr<CodeScript> m_Script;
    ScriptingGCHandle m_Instance = 0;
};

template <class TransferFunction> void CodeBehaviour::Transfer(TransferFunction& transfer)
{
    Behaviour::Transfer(transfer);
    transfer.Transfer(m_Script, "m_Script");
    CodeScript* script = m_Script;
    if (script == nullptr || script->GetScriptingClass() == nullptr)
        return;
    ScriptingObjectPtr instance = GetInstance();
    if (instance == nullptr)
        return;
    ScriptingClassPtr klass = script->GetScriptingClass();
    // The stored tree records the managed fields as offsets into the instance.
    if constexpr (std::is_same_v<TransferFunction, TypeTreeBuilder>)
        transfer.SetScriptRange(instance, Scripting::GetClassInstanceSize(klass));
    TransferScriptFields(transfer, instance, klass, script->GetClassCache());
}
