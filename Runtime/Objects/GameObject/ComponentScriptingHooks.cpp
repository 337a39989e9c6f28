/*
 * Holds one shared copy of the bridge's function table; the setter copies the caller's struct,
 * which need not outlive the call, and null clears all entries.
 */
#include "Runtime/Objects/GameObject/ComponentScriptingHooks.h"

#include "Runtime/Core/Misc/HookTables.h"

namespace
{
ComponentScriptingHooks gHooks = {};
HookTableState gComponentScriptingHooksTable("ComponentScriptingHooks");
} // namespace

void SetComponentScriptingHooks(const ComponentScriptingHooks* hooks)
{
    gComponentScriptingHooksTable.MarkInstalled();
    gHooks = hooks != nullptr ? *hooks : ComponentScriptingHooks{};
}

const ComponentScriptingHooks& GetComponentScriptingHooks()
{
    gComponentScriptingHooksTable.CheckInstalled();
    return gHooks;
}
