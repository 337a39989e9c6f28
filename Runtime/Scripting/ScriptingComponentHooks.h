#pragma once
// Installs the bridge's answers to the object model's component questions (script assets, managed
// classes, attribute rules, binding, wrappers); the scripting manager does so while it is loaded.
void InstallScriptingComponentHooks();
void RemoveScriptingComponentHooks();
