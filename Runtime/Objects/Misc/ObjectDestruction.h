#pragma once
// Checked, ordered destruction of engine objects: refusals are logged and destroy nothing; a
// GameObject takes its whole hierarchy with it, freed in batches on the delete thread.
#include <cstdint>

class Component;
class Object;
class GameObject;
struct DeletionBatch;

// Installed by the scripting bridge: whether a script component's destruction callbacks have
// started. Null (the default) answers no.
typedef bool (*ScriptDestructionStartedQuery)(const Component* component);
void SetScriptDestructionStartedQuery(ScriptDestructionStartedQuery query);

void DestroyObjectChecked(Object* object, bool skipDependencyCheck);
// Runs DestroyObjectChecked(object, false) later through the DelayedCallManager, unless the object is
// gone by then. Without that manager (before the global managers exist) it destroys at once.
void DestroyObjectDelayed(Object* object, float delay);
void DestroyGameObjectHierarchy(GameObject* go);
void WillDestroyGameObjectHierarchy(GameObject* go, int32_t& counter);
void CollectHierarchyForDeletion(GameObject* go, DeletionBatch& batch);
