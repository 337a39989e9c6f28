#pragma once
// Texts the game's files make and log as its managed code does: through the runtime's strings.
#include <cstdint>
#include <string>

#include "Game/Core/ManagedHelpers.h"
#include "ManagedAPI/Application/ApplicationClasses.h"

namespace Game
{
inline void LogLine(const std::string& text)
{
    VexelEngine::Debug::LogObject(Ref<zeptoc::Object>(NewText(text.c_str())));
}

// A whole number in decimal digits, without separators.
inline Ref<zeptoc::String> Decimal(int64_t value)
{
    return NewText(std::to_string(value).c_str());
}
} // namespace Game
