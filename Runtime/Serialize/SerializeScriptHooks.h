#pragma once
// What the serialization layer needs from the scripting bridge (script behaviours and script
// assets) without linking it: a plain table of function pointers that the bridge fills when it
// starts. Every entry may be null; a null entry gives the default answer noted beside it.
#include <cstdint>

class Object;

struct SerializeScriptHooks
{
    // The full class name of the script the behaviour's script reference resolves to, when that
    // script is loaded; null otherwise (default). Used in the layout-mismatch message.
    const char* (*getScriptClassNameOfBehaviour)(Object& behaviour);
    // Sets the behaviour's script reference and gives it the script (null when not produced yet) and
    // its managed class, before the behaviour's fields are read. Nothing happens by default.
    void (*setBehaviourScript)(Object& behaviour, int32_t scriptInstanceID, Object* script);
    // A script behaviour's copy takes over the source's script (its instance made) before its fields
    // are copied. Nothing happens by default.
    void (*copyBehaviourScript)(Object& copy, Object& source);
};

// Installs the table (copied); null restores the defaults. Main thread, at runtime start and
// shutdown.
void SetSerializeScriptHooks(const SerializeScriptHooks* hooks);
// The table in force; entries may be null.
const SerializeScriptHooks& GetSerializeScriptHooks();

namespace SerializeScripting
{
// Null when no hook is installed or the script is not loaded.
const char* GetScriptClassNameOfBehaviour(Object& behaviour);
void SetBehaviourScript(Object& behaviour, int32_t scriptInstanceID, Object* script);
void CopyBehaviourScript(Object& copy, Object& source);
} // namespace SerializeScripting
