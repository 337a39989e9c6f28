#include "Runtime/Objects/GameObject/ComponentScriptingHooks.h"

namespace
{
ComponentScriptingHooks gHooks = {};
} // namespace

void SetComponentScriptingHooks(const ComponentScriptingHooks* hooks)
{
    gHooks = hooks != nullptr ? *hooks : ComponentScriptingHooks{};
}

const ComponentScriptingHooks& GetComponentScriptingHooks()
{
    return gHooks;
}
