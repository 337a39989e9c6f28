#pragma once
// The registration lists of the classes and modules compiled into this player.

// RegisterClassCallbacks for every engine class, in a fixed order; run just before
// InitializeClasses.
void RegisterAllClasses();
// Each module's registration function; run once, by the first run of the module callback lists.
void RegisterAllModules();
// Hands the managed runtime its assemblies: "VexelEngine.dll", then those added below.
void RegisterAllManagedAssemblies();
// Another assembly after the engine library's (a player built with test scripts); once per function.
namespace zeptoc
{
struct AssemblyRegistration;
}
void AddManagedAssembly(const zeptoc::AssemblyRegistration& assembly);
