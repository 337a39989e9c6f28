#pragma once
// Checked adding of components (requirement, conflict and single-instance rules, script
// attributes), creation of new GameObjects with components, and the removal check. Refusals are
// returned as text; the callers decide how to log them.
#include <cstdint>

#include "Runtime/Core/Containers/String.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Objects/GameObject/ComponentScriptingHooks.h"

class Component;
class GameObject;
class Object;

struct ComponentAddEntry
{
    int32_t classID;
    ScriptingClassPtr script;
};
using ComponentAddList = dynamic_array<ComponentAddEntry>;

// Checks b (with its requirements, depth first) against go. toAdd receives what would be attached,
// requirements first and b last; pending every class accepted so far. Never logs.
bool CanAddComponent(GameObject* go, int32_t classID, ScriptingClassPtr script, ComponentAddList& toAdd,
                     ComponentAddList& pending, core::string* error);
bool CheckRequiredClassIsAddable(GameObject* go, int32_t classID, core::string* error);
bool CanAddWithoutDuplicate(GameObject* go, int32_t classID);

// One component, no requirement rules.
Component* AddComponentUnchecked(GameObject* go, int32_t classID, ScriptingClassPtr scriptClass,
                                 CodeScript* script, core::string* error);
Component* AddComponentUncheckedWithScript(GameObject* go, int32_t classID, ScriptingClassPtr scriptClass,
                                           core::string* error);
// The checked add; returns the requested component (the last one attached) or null.
Component* AddComponentWithRequirements(GameObject* go, int32_t classID, ScriptingClassPtr scriptClass,
                                        core::string* error);
// A leading "VexelEngine." is dropped; engine classes first, then script classes.
Component* AddComponentByName(GameObject* go, const char* name, core::string* error);
// Names end with null; each failure is logged as an error.
void AddComponentsByName(GameObject* go, const char* firstName, ...);
// The native part of the managed AddComponent(Type): the new component's managed wrapper or null.
ScriptingObjectPtr AddComponentByManagedType(GameObject* go, ScriptingObjectPtr systemType);

// Component names end with null.
GameObject* CreateGameObjectWithComponents(const char* name, const char* firstComponentName, ...);
GameObject* CreateGameObjectWithComponentsEx(const char* name, bool activate, int32_t hideFlags,
                                             const char* firstComponentName, ...);
// Null becomes "New Game Object"; the GameObject gets a Transform.
GameObject* CreateGameObjectWithName(const char* name);
void InitNewGameObject(GameObject* go, const char* name);
void InitNewGameObjectInactive(GameObject* go, const char* name);

// Reset, ResetFromContext, PostLoadAwake(0): objects made by scripts outside a GameObject.
void ResetAndAwakeObject(Object* object);

// False for a Transform, and for a component others depend on while it is the only one of its kind.
bool CanRemoveComponent(Component* component, core::string* error);
