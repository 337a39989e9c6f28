#include "Runtime/Objects/Scripting/ScriptingHooks.h"

namespace
{
ScriptingHooks gScriptingHooks = {};
} // namespace

void SetScriptingHooks(const ScriptingHooks* hooks)
{
    gScriptingHooks = hooks != nullptr ? *hooks : ScriptingHooks{};
}

namespace Scripting
{
ScriptingGCHandle NewGCHandle(ScriptingObjectPtr object)
{
    return gScriptingHooks.newGCHandle != nullptr ? gScriptingHooks.newGCHandle(object) : 0;
}

void FreeGCHandle(ScriptingGCHandle handle)
{
    if (gScriptingHooks.freeGCHandle != nullptr)
        gScriptingHooks.freeGCHandle(handle);
}

void SetCachedNativePointer(ScriptingObjectPtr object, Object* native)
{
    if (gScriptingHooks.setCachedNativePointer != nullptr)
        gScriptingHooks.setCachedNativePointer(object, native);
}

void SetInstanceIDOfManagedObject(ScriptingObjectPtr object, int32_t instanceID)
{
    if (gScriptingHooks.setInstanceIDOfManagedObject != nullptr)
        gScriptingHooks.setInstanceIDOfManagedObject(object, instanceID);
}
} // namespace Scripting
