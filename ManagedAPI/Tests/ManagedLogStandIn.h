#pragma once
// The managed log's native as the GUI tests register it: it keeps "<level> <text>" lines. One
// function for every test file, because a resolved internal-call stub keeps its target for the run.
#include <string>

#include "Platform/Zeptoc/String.h"
#include "Runtime/Scripting/InternalCalls.h"

inline std::string gManagedLog;

inline void RecordManagedLog(int32_t level, zeptoc::Object* message, zeptoc::Object*)
{
    gManagedLog += std::to_string(level) + " " +
                   std::string(zeptoc::StringToUtf8(static_cast<zeptoc::String*>(message)).c_str()) + "\n";
}

inline void RegisterManagedLogStandIn()
{
    static const InternalCallEntry kEntries[] = {
        MakeInternalCallEntry("VexelEngine.Debug::Internal_Log", &RecordManagedLog)};
    RegisterInternalCalls(kEntries);
}
