#pragma once
// The script class registry's lookups: managed class to native class ID, the method searches
// along class chains, the script set's searches, and messages sent by name to a game object's
// scripts.
#include <cstdint>

#include "Runtime/Core/Containers/String.h"
#include "Runtime/Scripting/ScriptingTypes.h"

class CodeScript;
class GameObject;
class ScriptingManager;

namespace Scripting
{
// The native class the class or its nearest engine base stands for; -1 for none. A script class
// named like an engine class does not take that class's ID.
int32_t NativeClassIDForManagedClass(ScriptingClassPtr klass);

// Filter flags are those of ScriptingMethodFilter.
bool HasMethodFilter(int32_t filter);
bool MethodPassesFilter(int32_t filter, bool isInstanceMethod, int32_t parameterCount);
// The first method of the name that passes the filter, in the class and then (unless filter 8)
// its bases. None for a null class.
ScriptingMethodHandle FindMethodInClassChain(ScriptingClassPtr klass, const char* name, int32_t filter);
// The class, then each base, stopping before the stop class or the root.
ScriptingMethodHandle FindMethodBelowClass(const char* name, ScriptingClassPtr klass, ScriptingClassPtr stop);

// Calls the method of that name on every script of an active game object (disabled ones
// included); true when some script had it. Stops when a receiver destroyed the game object.
bool SendMessageToScripts(GameObject& gameObject, const char* methodName, ScriptingObjectPtr argument);
} // namespace Scripting

// The script set of the registry: the first script, in instance-ID order, whose class is the
// class / whose class name is the name. IDs that no longer resolve are dropped on the way.
CodeScript* FindCodeScriptForClass(ScriptingManager& manager, ScriptingClassPtr klass);
CodeScript* FindCodeScriptByClassName(ScriptingManager& manager, const core::string& name);
// Through the loaded manager; null without one.
CodeScript* FindCodeScriptForClass(ScriptingClassPtr klass);
CodeScript* FindCodeScriptByClassName(const core::string& name);
