/*
 * Forwards operations on managed wrappers to a table of functions, doing nothing where an entry is
 * null. Each forwarded call fetches the table through ObjectModelHooks, which checks its
 * installation state first.
 */
#include "Runtime/Objects/Scripting/ScriptingHooks.h"

#include "Runtime/Core/Misc/HookTables.h"

namespace
{
ScriptingHooks gScriptingHooks = {};
HookTableState gScriptingHooksTable("ScriptingHooks");

const ScriptingHooks& ObjectModelHooks()
{
    gScriptingHooksTable.CheckInstalled();
    return gScriptingHooks;
}
} // namespace

void SetScriptingHooks(const ScriptingHooks* hooks)
{
    // Passing null counts as an installation too.
    gScriptingHooksTable.MarkInstalled();
    // The struct is copied, so the caller need not keep it alive; null sets every entry back to
    // null.
    gScriptingHooks = hooks != nullptr ? *hooks : ScriptingHooks{};
}

namespace Scripting
{
ScriptingGCHandle NewGCHandle(ScriptingObjectPtr object)
{
    return ObjectModelHooks().newGCHandle != nullptr ? ObjectModelHooks().newGCHandle(object) : 0;
}

void FreeGCHandle(ScriptingGCHandle handle)
{
    if (ObjectModelHooks().freeGCHandle != nullptr)
        ObjectModelHooks().freeGCHandle(handle);
}

void SetCachedNativePointer(ScriptingObjectPtr object, Object* native)
{
    if (ObjectModelHooks().setCachedNativePointer != nullptr)
        ObjectModelHooks().setCachedNativePointer(object, native);
}

void SetInstanceIDOfManagedObject(ScriptingObjectPtr object, int32_t instanceID)
{
    if (ObjectModelHooks().setInstanceIDOfManagedObject != nullptr)
        ObjectModelHooks().setInstanceIDOfManagedObject(object, instanceID);
}
} // namespace Scripting
