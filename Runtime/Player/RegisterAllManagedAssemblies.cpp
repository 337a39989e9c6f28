// The start-up list of the managed assemblies: "VexelEngine.dll" first, then the game's, each with
// the function that registers its classes. The runtime registers them in this order at every start.
// A player built with more (the test player's scripts) adds them with AddManagedAssembly before the
// runtime starts. The engine library's natives that need the rendering and player layers join the
// internal-call registrations here too.
#include <vector>

#include "Game/GameAssembly.h"
#include "ManagedAPI/VexelEngineAssembly.h"
#include "Runtime/IMGUI/IMGUIBindings.h"
#include "Runtime/Player/ApplicationBindings.h"
#include "Runtime/Player/AssetBundleRequests.h"
#include "Runtime/Player/PlayerStartupLists.h"
#include "Runtime/Player/RenderingBindings.h"
#include "Runtime/Player/TextBindings.h"
#include "Runtime/Player/WebRequest.h"
#include "Runtime/Scripting/CodeManager.h"
#include "Runtime/Scripting/InternalCalls.h"
#include "Runtime/Scripting/ScriptingApi.h"

namespace
{
std::vector<zeptoc::AssemblyRegistration>& Assemblies()
{
    static std::vector<zeptoc::AssemblyRegistration>* assemblies =
        new std::vector<zeptoc::AssemblyRegistration>{
            {"VexelEngine.dll", &VexelEngine::RegisterVexelEngineAssembly},
            {"Game.dll", &Game::RegisterGameAssembly}};
    return *assemblies;
}
} // namespace

void AddManagedAssembly(const zeptoc::AssemblyRegistration& assembly)
{
    for (const zeptoc::AssemblyRegistration& known : Assemblies())
    {
        if (known.registerClasses == assembly.registerClasses)
            return;
    }
    Assemblies().push_back(assembly);
}

void RegisterAllManagedAssemblies()
{
    // The engine library's natives that need the layers above scripting.
    AddInternalCallRegistration(&RegisterApplicationBindings);
    AddInternalCallRegistration(&RegisterRenderingBindings);
    AddInternalCallRegistration(&RegisterWebRequestBindings);
    AddInternalCallRegistration(&RegisterAssetBundleRequestBindings);
    AddInternalCallRegistration(&RegisterTextBindings);
    AddInternalCallRegistration(&RegisterIMGUIBindings);
    Scripting::SetManagedAssemblies(Assemblies().data(), (int32_t)Assemblies().size());
}
