#pragma once
// The script asset as far as the scripting manager needs it today: the managed class it names and
// its execution order. The manager keeps persistent references to these objects.
#include <cstdint>

#include "Runtime/Core/Containers/String.h"
#include "Runtime/Objects/BaseClasses/NamedObject.h"
#include "Runtime/Objects/Scripting/ScriptingHooks.h"

class ScriptClassCache;

class CodeScript : public NamedObject
{
public:
    static constexpr int32_t kClassID = ClassID::CodeScript;

    explicit CodeScript(MemoryLabel label);
    ~CodeScript() override;
    int32_t GetClassID() const override { return kClassID; }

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
