/*
 * Keeps one process-wide copy of the scripting bridge's function table and passes the
 * serialization layer's script requests through it. Each wrapper fetches the table, tests its own
 * entry and falls back to null or to doing nothing.
 */
#include "Runtime/Serialize/SerializeScriptHooks.h"

#include "Runtime/Core/Misc/HookTables.h"

namespace
{
SerializeScriptHooks gHooks = {};
HookTableState gSerializeScriptHooksTable("SerializeScriptHooks");
} // namespace

void SetSerializeScriptHooks(const SerializeScriptHooks* hooks)
{
    // The mark is set before the pointer is looked at, so passing null to go back to the defaults
    // counts as an installation too.
    gSerializeScriptHooksTable.MarkInstalled();
    gHooks = hooks != nullptr ? *hooks : SerializeScriptHooks{};
}

const SerializeScriptHooks& GetSerializeScriptHooks()
{
    gSerializeScriptHooksTable.CheckInstalled();
    return gHooks;
}

namespace SerializeScripting
{
const char* GetScriptClassNameOfBehaviour(Object& behaviour)
{
    return GetSerializeScriptHooks().getScriptClassNameOfBehaviour != nullptr
               ? GetSerializeScriptHooks().getScriptClassNameOfBehaviour(behaviour)
               : nullptr;
}

void SetBehaviourScript(Object& behaviour, int32_t scriptInstanceID, Object* script)
{
    if (GetSerializeScriptHooks().setBehaviourScript != nullptr)
        GetSerializeScriptHooks().setBehaviourScript(behaviour, scriptInstanceID, script);
}
void CopyBehaviourScript(Object& copy, Object& source)
{
    if (GetSerializeScriptHooks().copyBehaviourScript != nullptr)
        GetSerializeScriptHooks().copyBehaviourScript(copy, source);
}
} // namespace SerializeScripting
