#pragma once
// What adding, removing and naming components needs from the scripting bridge: script assets,
// the managed classes of components and the two attribute queries. The bridge installs its
// functions when the managed runtime starts; until then (and in tests) every entry answers "no
// script, no class", so script components are added without script rules.
#include <cstdint>

#include "Runtime/Core/Containers/String.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Objects/Scripting/ScriptingHooks.h"

class Component;
class Object;
// The script asset (class 115) of a managed behaviour class; owned by the scripting bridge.
class CodeScript;


// What CanAddComponent reads of a script asset.
struct CodeScriptInfo
{
    // 0 usable; -1 no class information yet; -3 file and class name differ; -4 abstract; -5
    // interface; -6 generic; anything else: not a behaviour class.
    int32_t scriptTypeStatus = -1;
    bool isEditorScript = false;
    // The asset's name (its Object::GetName) and its m_ClassName field.
    const char* name = "";
    const char* className = "";
};

struct ComponentScriptingHooks
{
    CodeScript* (*findCodeScriptForClass)(ScriptingClassPtr klass);
    CodeScript* (*findCodeScriptByClassName)(const char* className);
    // Registers a new script asset for a behaviour class that has none yet.
    CodeScript* (*createCodeScriptForClass)(ScriptingClassPtr klass);
    void (*getCodeScriptInfo)(CodeScript* script, CodeScriptInfo& out);
    ScriptingClassPtr (*getCodeScriptClass)(CodeScript* script);
    // The class carrying the single-instance attribute for klass, or null.
    ScriptingClassPtr (*getParentTypeDisallowingMultiple)(ScriptingClassPtr klass);
    // The required types of the script's class (null elements allowed).
    void (*getRequiredComponents)(ScriptingClassPtr klass, dynamic_array<ScriptingClassPtr>& out);
    // The script class of a script component, else the managed class registered for its class.
    ScriptingClassPtr (*getComponentManagedClass)(Component* component);
    ScriptingClassPtr (*getManagedClassForClassID)(int32_t classID);
    // True also when klass is parent.
    bool (*isSubclassOf)(ScriptingClassPtr klass, ScriptingClassPtr parent);
    const char* (*getClassName)(ScriptingClassPtr klass);
    const char* (*getClassNamespace)(ScriptingClassPtr klass);
    // Derives from the managed CodeBehaviour class.
    bool (*isCodeBehaviourClass)(ScriptingClassPtr klass);
    ScriptingClassPtr (*classFromSystemType)(ScriptingObjectPtr systemType);
    // Binds the script of a new script component: by the asset when given, else by the class. The
    // script's code may run and may destroy the component.
    void (*bindScript)(Component* component, CodeScript* script, ScriptingClassPtr klass);
    // The class name of a script component's script asset ("" without one).
    const char* (*getScriptClassName)(const Component* component);
    ScriptingObjectPtr (*getManagedWrapper)(Object* object);
};

// Null restores the do-nothing defaults; any entry may be null.
void SetComponentScriptingHooks(const ComponentScriptingHooks* hooks);
const ComponentScriptingHooks& GetComponentScriptingHooks();
