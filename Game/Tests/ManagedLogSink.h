#pragma once
// One native for the managed log in every game test: an internal call keeps the first function it
// resolves for the whole binary, so each fixture points this one native at its own capture.
#include <cstdint>

#include "Platform/Zeptoc/Object.h"
#include "Runtime/Scripting/InternalCalls.h"

namespace ManagedLogSink
{
using Capture = void (*)(int32_t level, zeptoc::Object* message, zeptoc::Object* context);

inline Capture& Current()
{
    static Capture capture = nullptr;
    return capture;
}
inline void Forward(int32_t level, zeptoc::Object* message, zeptoc::Object* context)
{
    if (Current() != nullptr)
        Current()(level, message, context);
}
inline void Use(Capture capture)
{
    Current() = capture;
    RegisterInternalCall("VexelEngine.Debug::Internal_Log", &Forward);
}
// The same for the debug-build query the log helpers ask.
inline bool& DebugBuild()
{
    static bool debugBuild = false;
    return debugBuild;
}
inline bool AnswerDebugBuild()
{
    return DebugBuild();
}
inline void UseDebugBuild(bool debugBuild)
{
    DebugBuild() = debugBuild;
    RegisterInternalCall("VexelEngine.Debug::get_isDebugBuild", &AnswerDebugBuild);
}
} // namespace ManagedLogSink
