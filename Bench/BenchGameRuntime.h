#pragma once
// The managed runtime with the engine's and the game's assemblies, for the game's benchmarks: the log
// dropped, not a debug build, and a persistent folder of the run's own (the game loads and saves its
// progress there), removed again when the runtime stops.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "Game/GameAssembly.h"
#include "Game/Tests/TestPersistentFolder.h"
#include "ManagedAPI/VexelEngineAssembly.h"
#include "Runtime/Scripting/CodeManager.h"
#include "Runtime/Scripting/InternalCalls.h"
#include "Runtime/Scripting/ScriptingApi.h"

struct BenchGameRuntime
{
    std::string folder;

    bool Start()
    {
        RegisterAllInternalCalls();
        TestEngineHooks::Use(nullptr, false);
        char path[] = "/tmp/vexel-game-bench-XXXXXX";
        if (mkdtemp(path) == nullptr)
            return false;
        folder = path;
        TestPersistentFolder::Use(folder + "/Persistent");
        static const zeptoc::AssemblyRegistration kAssemblies[] = {
            {"VexelEngine.dll", &VexelEngine::RegisterVexelEngineAssembly},
            {"Game.dll", &Game::RegisterGameAssembly}};
        Scripting::SetManagedAssemblies(kAssemblies, 2);
        return Scripting::StartRuntime(folder.c_str(), folder.c_str(), 0, nullptr);
    }

    void Stop()
    {
        Scripting::StopRuntime();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};
