#pragma once
// The persistent folder of in-process game tests: a folder of the test's own, so that loading and
// saving progress never touch the user's files. Internal calls keep the first function they
// resolve, so every fixture registers this one and only the folder changes.
#include <string>
#include <sys/stat.h>

#include "Platform/Zeptoc/Zeptoc.h"
#include "Runtime/Scripting/InternalCalls.h"

struct TestPersistentFolder
{
    static inline std::string s_Path;

    static zeptoc::Object* Path()
    {
        zeptoc::Ref<zeptoc::String> path = zeptoc::NewStringFromUtf8(s_Path.c_str());
        zeptoc::Retain(path.Get()); // the caller takes the reference
        return path.Get();
    }
    static void Use(const std::string& folder)
    {
        s_Path = folder;
        mkdir(folder.c_str(), 0755);
        RegisterInternalCall("VexelEngine.Application::get_persistentDataPath", &Path);
    }
};

// The engine's log and debug flag as the game tests see them. A managed stub keeps the function it
// resolved first for the whole process, so every fixture registers these two and sets its own
// sink and flag in SetUp.
struct TestEngineHooks
{
    using Sink = void (*)(int32_t level, zeptoc::Object* message, zeptoc::Object* context);
    static inline Sink s_Sink = nullptr;
    static inline bool s_DebugBuild = false;

    static void Log(int32_t level, zeptoc::Object* message, zeptoc::Object* context)
    {
        if (s_Sink != nullptr)
            s_Sink(level, message, context);
    }
    static bool DebugBuild() { return s_DebugBuild; }
    static void Use(Sink sink, bool debugBuild)
    {
        s_Sink = sink;
        s_DebugBuild = debugBuild;
        RegisterInternalCall("VexelEngine.Debug::Internal_Log", &Log);
        RegisterInternalCall("VexelEngine.Debug::get_isDebugBuild", &DebugBuild);
    }
};
