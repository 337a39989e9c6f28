#include "Runtime/Objects/Scripting/ScriptingHooks.h"

namespace
{
ScriptingHooks gHooks = {};
} // namespace

void SetScriptingHooks(const ScriptingHooks* hooks)
{
    gHooks = hooks != nullptr ? *hooks : ScriptingHooks{};
}

namespace Scripting
{
ScriptingGCHandle NewGCHandle(ScriptingObjectPtr object)
{
    return gHooks.newGCHandle != nullptr ? gHooks.newGCHandle(object) : 0;
}

void FreeGCHandle(ScriptingGCHandle handle)
{
    if (gHooks.freeGCHandle != nullptr)
        gHooks.freeGCHandle(handle);
}

void SetCachedNativePointer(ScriptingObjectPtr object, Object* native)
{
    if (gHooks.setCachedNativePointer != nullptr)
        gHooks.setCachedNativePointer(object, native);
}

void SetInstanceIDOfManagedObject(ScriptingObjectPtr object, int32_t instanceID)
{
    if (gHooks.setInstanceIDOfManagedObject != nullptr)
        gHooks.setInstanceIDOfManagedObject(object, instanceID);
}
} // namespace Scripting
