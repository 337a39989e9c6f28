#include "Runtime/Scripting/CodeBehaviour.h"

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Objects/BaseClasses/ClassRegistry.h"
#include "Runtime/Objects/Serialize/PersistentManagerInterface.h"
#include "Runtime/Scripting/ScriptingStackTrace.h"
#include "Runtime/Scripting/WellKnownManagedClasses.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransfer.h"

namespace
{
// The wrapper layout (instance ID, cached native pointer) is only there in engine-object classes.
bool IsEngineObjectClass(ScriptingClassPtr klass)
{
    const WellKnownManagedClasses* common = GetCommonScriptingClasses();
    return klass != nullptr && common != nullptr && common->m_Object != nullptr &&
           Scripting::IsSubclassOf(klass, common->m_Object);
}

} // namespace

bool CodeBehaviour::IsScriptClass(ScriptingClassPtr klass)
{
    const WellKnownManagedClasses* common = GetCommonScriptingClasses();
    if (common == nullptr || (common->m_CodeBehaviour == nullptr && common->m_ScriptableObject == nullptr))
        return true;
    return (common->m_CodeBehaviour != nullptr && Scripting::IsSubclassOf(klass, common->m_CodeBehaviour)) ||
           (common->m_ScriptableObject != nullptr &&
            Scripting::IsSubclassOf(klass, common->m_ScriptableObject));
}

CodeBehaviour::CodeBehaviour(MemoryLabel label) : Behaviour(label) {}

CodeBehaviour::~CodeBehaviour()
{
    if (m_Instance != 0)
        Scripting::FreeGCHandle(m_Instance);
}

void CodeBehaviour::SetInstance(ScriptingObjectPtr instance)
{
    ScriptingObjectPtr previous = GetInstance();
    if (previous != nullptr && previous == GetCachedScriptingObject())
        SetCachedScriptingObject(nullptr);
    if (m_Instance != 0)
        Scripting::FreeGCHandle(m_Instance);
    m_Instance = instance != nullptr ? Scripting::NewGCHandle(instance) : 0;
    if (instance != nullptr && IsEngineObjectClass(Scripting::GetObjectClass(instance)))
    {
        // Other scripts' references to this component read the same object back.
        SetCachedScriptingObject(instance);
        Scripting::SetCachedNativePointer(instance, this);
        Scripting::SetInstanceIDOfManagedObject(instance, GetInstanceID());
    }
}

ScriptingObjectPtr CodeBehaviour::GetInstance() const
{
    return m_Instance != 0 ? Scripting::GetGCHandleTarget(m_Instance) : nullptr;
}

CodeScript* CodeBehaviour::FindScriptWithoutLoading() const
{
    const int32_t id = m_Script.GetInstanceID();
    if (id == 0)
        return nullptr;
    Object::LockInstanceIDMap();
    Object* object = Object::IDToPointer(id);
    Object::UnlockInstanceIDMap();
    if (object == nullptr)
    {
        if (PersistentManagerInterface* manager = GetPersistentManagerPtr())
            object = manager->FindLoadedObjectNotIntegrated(id);
    }
    if (object == nullptr || !object->IsDerivedFromClassID(CodeScript::kClassID))
        return nullptr;
    return static_cast<CodeScript*>(object);
}

void CodeBehaviour::ReportMissingScript(const core::string& message) const
{
    ReportLogMessage(message.c_str(), 0, "", __LINE__, kLogModeWarning, GetInstanceID(), 0, nullptr);
}

void CodeBehaviour::BindScriptForRead()
{
    CodeScript* script = FindScriptWithoutLoading();
    ScriptingClassPtr klass = script != nullptr ? script->GetScriptingClass() : nullptr;
    if (klass == nullptr)
    {
        SetInstance(nullptr);
        ReportMissingScript("The referenced script on this Behaviour is missing!");
        return;
    }
    if (!IsScriptClass(klass))
    {
        SetInstance(nullptr);
        core::string name = script->GetFullClassName();
        if (name.empty())
            name = Scripting::GetClassName(klass);
        ReportMissingScript(FormatString("The class named '%s' is not derived from CodeBehaviour or "
                                         "ScriptableObject!",
                                         name.empty() ? "Unknown" : name.c_str()));
        return;
    }
    ScriptingObjectPtr current = GetInstance();
    if (current != nullptr && Scripting::GetObjectClass(current) == klass)
        return;
    ScriptingObjectPtr instance = Scripting::NewObject(klass);
    if (instance == nullptr)
    {
        SetInstance(nullptr);
        ReportMissingScript(FormatString("The script behaviour '%s' could not be instantiated!",
                                         script->GetFullClassName().c_str()));
        return;
    }
    // Bound before its constructor runs, as a script expects of its component.
    SetInstance(instance);
    ScriptingExceptionPtr exception = nullptr;
    Scripting::ConstructObjectWithException(instance, &exception);
    if (exception != nullptr)
        LogScriptingException(exception, GetInstanceID(), core::string());
}

void CodeBehaviour::RegisterClass()
{
    if (GetClassRTTI(Behaviour::kClassID) == nullptr)
        Behaviour::RegisterClass();
    RegisterClassRTTI(kClassID, Behaviour::kClassID, "CodeBehaviour", (int32_t)sizeof(CodeBehaviour),
                      &CodeBehaviour::Produce, false);
}

Object* CodeBehaviour::Produce(MemoryLabel label, ObjectCreationMode)
{
    return VexelNew<CodeBehaviour>(label, label);
}

IMPLEMENT_OBJECT_TRANSFERS(CodeBehaviour)
