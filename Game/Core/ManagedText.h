#pragma once
// Texts the game's files make and log as its managed code does: through the runtime's strings.
#include <cstdint>
#include <initializer_list>
#include <string>

#include "Game/Core/ManagedHelpers.h"
#include "ManagedAPI/Application/ApplicationClasses.h"

namespace Game
{
inline void LogLine(const std::string& text)
{
    VexelEngine::Debug::LogObject(Ref<zeptoc::Object>(NewText(text.c_str())));
}

// A managed text as UTF-8, every character kept; a null text is empty.
inline std::string Utf8(const zeptoc::String* text)
{
    if (text == nullptr)
        return std::string();
    const core::string utf8 = zeptoc::StringToUtf8(text);
    return std::string(utf8.c_str(), utf8.size());
}

inline std::string Utf8(const Ref<zeptoc::String>& text)
{
    return Utf8(text.Get());
}

// The texts one after another as one new text.
inline Ref<zeptoc::String> Join(std::initializer_list<const zeptoc::String*> parts)
{
    return zeptoc::Concat(parts);
}

inline Ref<zeptoc::String> Join(const Ref<zeptoc::String>& a, const Ref<zeptoc::String>& b)
{
    return zeptoc::Concat(a.Get(), b.Get());
}

// A whole number in decimal digits, without separators.
inline Ref<zeptoc::String> Decimal(int64_t value)
{
    return NewText(std::to_string(value).c_str());
}
} // namespace Game
