#include "Runtime/Scripting/CodeScript.h"

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Objects/BaseClasses/ClassRegistry.h"
#include "Runtime/Scripting/ScriptSerialization/ScriptTransferCommands.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransfer.h"

IMPLEMENT_OBJECT_TRANSFERS(CodeScript)

CodeScript::CodeScript(MemoryLabel label) : NamedObject(label) {}

CodeScript::~CodeScript()
{
    VexelDelete(m_Cache, GetMemoryLabel());
}

void CodeScript::SetScriptingClass(ScriptingClassPtr klass)
{
    if (klass == m_Class)
        return;
    VexelDelete(m_Cache, GetMemoryLabel());
    m_Cache = klass != nullptr ? VexelNew<ScriptClassCache>(GetMemoryLabel(), klass) : nullptr;
    m_Class = klass;
}

void CodeScript::RebuildScriptCache()
{
    // A script made for a class at run time may carry no names; it keeps the class it was given.
    if (m_ClassName.empty())
        return;
    SetScriptingClass(Scripting::GetClass(m_AssemblyName.c_str(), m_Namespace.c_str(), m_ClassName.c_str()));
}

void CodeScript::PostLoadOnLoadingThread()
{
    NamedObject::PostLoadOnLoadingThread();
    RebuildScriptCache();
}

void CodeScript::PostLoadAwake(int32_t awakeMode)
{
    NamedObject::PostLoadAwake(awakeMode);
    RebuildScriptCache();
}

void CodeScript::SetClass(const core::string& assemblyName, const core::string& nameSpace,
                          const core::string& className)
{
    m_AssemblyName = assemblyName;
    m_Namespace = nameSpace;
    m_ClassName = className;
}

core::string CodeScript::GetFullClassName() const
{
    if (m_Namespace.empty())
        return m_ClassName;
    return m_Namespace + "." + m_ClassName;
}

void CodeScript::RegisterClass()
{
    if (GetClassRTTI(NamedObject::kClassID) == nullptr)
        NamedObject::RegisterClass();
    RegisterClassRTTI(kClassID, NamedObject::kClassID, "CodeScript", (int32_t)sizeof(CodeScript),
                      &CodeScript::Produce, false);
}

Object* CodeScript::Produce(MemoryLabel label, ObjectCreationMode)
{
    return VexelNew<CodeScript>(label, label);
}
