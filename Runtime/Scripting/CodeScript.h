#pragma once
// The script asset: the managed class it names (assembly, namespace, class name) and its execution
// order. The manager keeps persistent references to these objects. Once read, the script resolves
// its class in the loaded assemblies, so the behaviours that name it can read their fields.
#include <cstdint>

#include "Runtime/Core/Containers/String.h"
#include "Runtime/Objects/BaseClasses/NamedObject.h"
#include "Runtime/Objects/Scripting/ScriptingHooks.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransferOverrides.h"

class ScriptClassCache;

class CodeScript : public NamedObject
{
public:
    static constexpr int32_t kClassID = ClassID::CodeScript;

    explicit CodeScript(MemoryLabel label);
    ~CodeScript() override;
    int32_t GetClassID() const override { return kClassID; }
    // Both resolve the class by the stored names; the loading thread's read of a behaviour that
    // names this script needs the class before the script is integrated.
    void PostLoadOnLoadingThread() override;
    void PostLoadAwake(int32_t awakeMode) override;

    DECLARE_OBJECT_TRANSFERS()
    template <class TransferFunction> void Transfer(TransferFunction& transfer);

    int32_t GetExecutionOrder() const { return m_ExecutionOrder; }
    void SetExecutionOrder(int32_t order) { m_ExecutionOrder = order; }
    const core::string& GetScriptClassName() const { return m_ClassName; }
    const core::string& GetNamespace() const { return m_Namespace; }
    const core::string& GetAssemblyName() const { return m_AssemblyName; }
    void SetClass(const core::string& assemblyName, const core::string& nameSpace,
                  const core::string& className);
    // "Namespace.Class", or the class name alone without a namespace.
    core::string GetFullClassName() const;
    // The loaded managed class and its transfer cache, which lives as long as the script or until
    // another class is set. Null until a class is set.
    void SetScriptingClass(ScriptingClassPtr klass);
    ScriptingClassPtr GetScriptingClass() const { return m_Class; }
    ScriptClassCache* GetClassCache() const { return m_Cache; }
    // Looks the class up by the stored names and takes it, null included; without a class name the
    // class stays as it is. Silent: the behaviours that need the class report a missing one.
    void RebuildScriptCache();

    static void RegisterClass();
    static Object* Produce(MemoryLabel label, ObjectCreationMode mode);

private:
    int32_t m_ExecutionOrder = 0;
    core::string m_ClassName;
    core::string m_Namespace;
    core::string m_AssemblyName;
    ScriptingClassPtr m_Class = nullptr;
    ScriptClassCache* m_Cache = nullptr;
};

template <class TransferFunction> void CodeScript::Transfer(TransferFunction& transfer)
{
    NamedObject::Transfer(transfer);
    transfer.Transfer(m_ExecutionOrder, "m_ExecutionOrder");
    transfer.Transfer(m_ClassName, "m_ClassName");
    transfer.Transfer(m_Namespace, "m_Namespace");
    transfer.Transfer(m_AssemblyName, "m_AssemblyName");
}
