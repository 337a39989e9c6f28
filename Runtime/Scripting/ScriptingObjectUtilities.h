#pragma once
// Between native engine objects and the managed objects scripts see: the one managed wrapper of a
// native object (made on first use, bound under the instance-ID map's lock), destruction requested
// by scripts (never inside the call), and scriptable objects made by class, by name and from the
// managed constructor. Main thread, except that binding may run on a loading thread.
#include <cstdint>

#include "Runtime/Core/Containers/String.h"
#include "Runtime/Scripting/ScriptingTypes.h"

class Object;

namespace Scripting
{
// Null for null and for a script component (whose instance is made when it binds).
ScriptingObjectPtr GetManagedWrapper(Object* object);
// The first binding wins: an object that already has a wrapper keeps it, and that one is returned.
ScriptingObjectPtr BindManagedWrapper(ScriptingObjectPtr wrapper, Object* object);
// 0 gives null; the object is loaded on demand.
ScriptingObjectPtr GetManagedWrapperForInstanceID(int32_t instanceID);
// A delay that is not above 0 (NaN included) disables the behaviours now; the destruction itself
// runs in a later delayed-call pass.
void DestroyFromScript(int32_t instanceID, float delay);
ScriptingObjectPtr CreateScriptableObjectOfClass(ScriptingObjectPtr systemType);
ScriptingObjectPtr CreateScriptableObjectByName(const core::string& className);
// From the managed ScriptableObject constructor: the instance ID of the object's native part.
int32_t AdoptConstructedScriptableObject(ScriptingObjectPtr object);
} // namespace Scripting
