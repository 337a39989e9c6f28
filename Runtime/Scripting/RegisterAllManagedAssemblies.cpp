// The start-up list of the managed assemblies: "VexelEngine.dll" first, then the game's, each
// with the function that registers its classes. The runtime registers them in this order at
// every start. No managed assembly exists yet, so the list is empty.
#include <array>

#include "Runtime/Scripting/CodeManager.h"
#include "Runtime/Scripting/ScriptingApi.h"

namespace
{
const std::array<zeptoc::AssemblyRegistration, 0> kAssemblies = {};
} // namespace

void RegisterAllManagedAssemblies()
{
    Scripting::SetManagedAssemblies(kAssemblies.data(), (int32_t)kAssemblies.size());
}
