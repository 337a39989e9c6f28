#include "Runtime/Serialize/SerializeScriptHooks.h"

namespace
{
SerializeScriptHooks gHooks = {};
} // namespace

void SetSerializeScriptHooks(const SerializeScriptHooks* hooks)
{
    gHooks = hooks != nullptr ? *hooks : SerializeScriptHooks{};
}

const SerializeScriptHooks& GetSerializeScriptHooks()
{
    return gHooks;
}

namespace SerializeScripting
{
const char* GetScriptClassNameOfBehaviour(Object& behaviour)
{
    return gHooks.getScriptClassNameOfBehaviour != nullptr ? gHooks.getScriptClassNameOfBehaviour(behaviour)
                                                           : nullptr;
}

void SetBehaviourScript(Object& behaviour, int32_t scriptInstanceID, Object* script)
{
    if (gHooks.setBehaviourScript != nullptr)
        gHooks.setBehaviourScript(behaviour, scriptInstanceID, script);
}
void CopyBehaviourScript(Object& copy, Object& source)
{
    if (GetSerializeScriptHooks().copyBehaviourScript != nullptr)
        GetSerializeScriptHooks().copyBehaviourScript(copy, source);
}
} // namespace SerializeScripting
