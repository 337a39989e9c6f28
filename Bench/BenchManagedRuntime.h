#pragma once
// Starts the managed runtime for a benchmark on the main thread. The runtime only checks its
// assembly folder at start, so a temporary one is made and removed again; any failure aborts.
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "Runtime/Core/Allocator/MemoryManager.h"
#include "Runtime/Core/Threads/ThreadId.h"
#include "Runtime/Scripting/ScriptingApi.h"

inline void StartBenchManagedRuntime()
{
    RecordMainThread();
    MemoryManager::Get().ThreadInitialize();
    char folder[] = "/tmp/vexel-bench-XXXXXX";
    if (mkdtemp(folder) == nullptr)
        abort();
    const std::string managed = std::string(folder) + "/Managed";
    mkdir(managed.c_str(), 0755);
    if (!Scripting::StartRuntime(managed.c_str(), managed.c_str(), 0, nullptr))
        abort();
    rmdir(managed.c_str());
    rmdir(folder);
}
