#pragma once
// What the object model needs from the scripting bridge: strong handles on managed wrappers and
// two writes into a wrapper. The bridge installs its functions when the managed runtime starts;
// until then (and in tests) every call does nothing and handles are 0.
#include <cstdint>

class Object;

// Opaque managed object; only the scripting bridge knows its layout.
struct ScriptingObject;
using ScriptingObjectPtr = ScriptingObject*;
// A managed class: the runtime's own class record, opaque below the scripting bridge.
namespace zeptoc
{
class Class;
}
using ScriptingClassPtr = const zeptoc::Class*;
// Strong garbage-collector handle; 0 = none.
using ScriptingGCHandle = uintptr_t;

struct ScriptingHooks
{
    ScriptingGCHandle (*newGCHandle)(ScriptingObjectPtr object);
    void (*freeGCHandle)(ScriptingGCHandle handle);
    void (*setCachedNativePointer)(ScriptingObjectPtr object, Object* native);
    void (*setInstanceIDOfManagedObject)(ScriptingObjectPtr object, int32_t instanceID);
};

// Installs the bridge's functions (null restores the do-nothing defaults). Not thread-safe:
// called on the main thread at runtime start and shutdown. Any entry may be null.
void SetScriptingHooks(const ScriptingHooks* hooks);

namespace Scripting
{
ScriptingGCHandle NewGCHandle(ScriptingObjectPtr object);
void FreeGCHandle(ScriptingGCHandle handle);
void SetCachedNativePointer(ScriptingObjectPtr object, Object* native);
void SetInstanceIDOfManagedObject(ScriptingObjectPtr object, int32_t instanceID);
} // namespace Scripting
