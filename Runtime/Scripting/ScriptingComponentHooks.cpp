// The object model's questions about script components, answered by the bridge while the scripting
// manager is loaded.
#include "Runtime/Scripting/ScriptingComponentHooks.h"

#include "Runtime/Objects/GameObject/ComponentScriptingHooks.h"
#include "Runtime/Objects/Misc/ObjectDestruction.h"
#include "Runtime/Scripting/CodeBehaviour.h"
#include "Runtime/Scripting/CodeManager.h"
#include "Runtime/Scripting/ScriptingClassRegistry.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingObjectUtilities.h"
#include "Runtime/Scripting/WellKnownManagedClasses.h"

namespace
{
CodeScript* HookFindScriptForClass(ScriptingClassPtr klass)
{
    return FindCodeScriptForClass(klass);
}

CodeScript* HookFindScriptByClassName(const char* name)
{
    // A null name is replaced first, so the string is never built from a null pointer.
    return FindCodeScriptByClassName(core::string(name != nullptr ? name : ""));
}

CodeScript* HookCreateScriptForClass(ScriptingClassPtr klass)
{
    return CodeScript::CreateForClass(klass);
}

void HookGetScriptInfo(CodeScript* script, CodeScriptInfo& out)
{
    const int32_t kind = script->GetScriptKind();
    // The object model only tells usable (0) from the reasons; both valid kinds are usable.
    out.scriptTypeStatus = IsValidScriptKind(kind) ? 0 : kind;
    out.isEditorScript = script->IsEditorScript();
    out.name = script->GetName();
    out.className = script->GetScriptClassName().c_str();
}

ScriptingClassPtr HookGetScriptClass(CodeScript* script)
{
    return script->GetManagedClass();
}

// Lets a null type, such as the result of a call that found nothing, come out as a null class.
ScriptingClassPtr SystemTypeToClass(ScriptingObjectPtr type)
{
    return type != nullptr ? Scripting::ClassFromSystemType(type) : nullptr;
}

ScriptingClassPtr HookParentTypeDisallowingMultiple(ScriptingClassPtr klass)
{
    const WellKnownManagedClasses* common = GetCommonScriptingClasses();
    // Without the common classes or the managed helper method the answer is null, which reads the
    // same as no such parent.
    if (common == nullptr ||
        !common->m_AttributeHelperEngine_GetParentTypeDisallowingMultipleInclusion.IsValid())
        return nullptr;
    ScriptingInvocation invocation(common->m_AttributeHelperEngine_GetParentTypeDisallowingMultipleInclusion);
    invocation.Arguments().AddObject(Scripting::GetSystemTypeOfClass(klass));
    // The exception slot is local and is not passed on; a null result simply becomes a null class.
    ScriptingExceptionPtr exception = nullptr;
    return SystemTypeToClass(invocation.Invoke(&exception));
}

void HookRequiredComponents(ScriptingClassPtr klass, dynamic_array<ScriptingClassPtr>& out)
{
    // Results are appended, so entries already in the caller's list stay. A null array adds
    // nothing.
    ScriptingArrayPtr types = GetRequiredComponentTypes(klass);
    if (types == nullptr)
        return;
    // A null element is still appended, as a null class, so callers must expect null entries in
    // the list.
    for (uint32_t i = 0; i < Scripting::GetArrayLength(types); ++i)
        out.push_back(SystemTypeToClass(Scripting::GetArrayElementReference(types, i)));
}

// Script components all share the CodeBehaviour class ID, so the ID cannot tell their classes
// apart and the component is asked itself. For other components the ID is enough to find the
// managed class.
ScriptingClassPtr HookComponentManagedClass(Component* component)
{
    if (component->GetCachedClassID() == ClassID::CodeBehaviour)
        return static_cast<CodeBehaviour*>(component)->GetManagedClass();
    return Scripting::GetManagedClassForClassID(component->GetCachedClassID());
}

bool HookIsSubclassOf(ScriptingClassPtr klass, ScriptingClassPtr parent)
{
    // IsSubclassOf is reached only with two non-null classes; a null on either side answers false.
    return klass != nullptr && parent != nullptr && Scripting::IsSubclassOf(klass, parent);
}

// False until the common classes are loaded. The class asked about is passed on untested, so it
// must not be null.
bool HookIsCodeBehaviourClass(ScriptingClassPtr klass)
{
    const WellKnownManagedClasses* common = GetCommonScriptingClasses();
    return common != nullptr && common->m_CodeBehaviour != nullptr &&
           Scripting::IsSubclassOf(klass, common->m_CodeBehaviour);
}

// The component must be a CodeBehaviour, as the cast is unchecked. A given script wins and the
// class is then ignored; the class is used only when there is no script asset to refer to.
void HookBindScript(Component* component, CodeScript* script, ScriptingClassPtr klass)
{
    CodeBehaviour* behaviour = static_cast<CodeBehaviour*>(component);
    if (script != nullptr)
        behaviour->SetScript(PPtr<CodeScript>(script->GetInstanceID()));
    else
        behaviour->SetScriptClass(klass);
}

const char* HookScriptClassName(const Component* component)
{
    const CodeBehaviour* behaviour = static_cast<const CodeBehaviour*>(component);
    // Asking for a name must not load the script asset. If it is not at hand, the name comes from
    // the managed class, and with neither the result is an empty string rather than null.
    CodeScript* script = behaviour->FindScriptWithoutLoading();
    if (script != nullptr)
        return script->GetScriptClassName().c_str();
    ScriptingClassPtr klass = behaviour->GetManagedClass();
    return klass != nullptr ? Scripting::GetClassName(klass) : "";
}

bool HookDestructionStarted(const Component* component)
{
    // The class ID test has to come first: it makes the cast valid, and other components answer
    // false without it.
    return component->GetCachedClassID() == ClassID::CodeBehaviour &&
           static_cast<const CodeBehaviour*>(component)->IsDestroying();
}

// The table has static storage, so its address stays good for as long as the hooks are installed.
// It starts zeroed, which leaves null any member not set below. Some entries point straight at
// Scripting functions and so add no null checks of their own.
const ComponentScriptingHooks kHooks = []
{
    ComponentScriptingHooks hooks{};
    hooks.findCodeScriptForClass = &HookFindScriptForClass;
    hooks.findCodeScriptByClassName = &HookFindScriptByClassName;
    hooks.createCodeScriptForClass = &HookCreateScriptForClass;
    hooks.getCodeScriptInfo = &HookGetScriptInfo;
    hooks.getCodeScriptClass = &HookGetScriptClass;
    hooks.getParentTypeDisallowingMultiple = &HookParentTypeDisallowingMultiple;
    hooks.getRequiredComponents = &HookRequiredComponents;
    hooks.getComponentManagedClass = &HookComponentManagedClass;
    hooks.getManagedClassForClassID = &Scripting::GetManagedClassForClassID;
    hooks.isSubclassOf = &HookIsSubclassOf;
    hooks.getClassName = &Scripting::GetClassName;
    hooks.getClassNamespace = &Scripting::GetClassNamespace;
    hooks.isCodeBehaviourClass = &HookIsCodeBehaviourClass;
    hooks.classFromSystemType = &SystemTypeToClass;
    hooks.bindScript = &HookBindScript;
    hooks.getScriptClassName = &HookScriptClassName;
    hooks.getManagedWrapper = &Scripting::GetManagedWrapper;
    return hooks;
}();
} // namespace

// The destruction query is registered apart from the table, so it has to be installed and removed
// together with it.
void InstallScriptingComponentHooks()
{
    SetComponentScriptingHooks(&kHooks);
    SetScriptDestructionStartedQuery(&HookDestructionStarted);
}

// Clears both registrations, so the object model no longer calls into the bridge once the
// scripting manager is gone.
void RemoveScriptingComponentHooks()
{
    SetComponentScriptingHooks(nullptr);
    SetScriptDestructionStartedQuery(nullptr);
}
