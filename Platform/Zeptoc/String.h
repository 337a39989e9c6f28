#pragma once
// Managed strings: immutable UTF-16 text with a 32-bit length at byte 16 and the code units
// from byte 20. A null string (no object) is distinct from the empty string (length 0).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Platform/Zeptoc/Ref.h"
#include "Runtime/Core/Containers/String.h"

namespace zeptoc
{
struct String : Object
{
    int32_t m_Length;

    int32_t GetLength() const { return m_Length; }
    // The managed indexer: an index outside the text raises IndexOutOfRangeException.
    char16_t get_Chars(int32_t index) const
    {
        if ((uint32_t)index >= (uint32_t)m_Length) [[unlikely]]
            RaiseStringIndexException();
        return GetChars()[index];
    }
    const char16_t* GetChars() const
    {
        return reinterpret_cast<const char16_t*>(reinterpret_cast<const char*>(this) + kCharsOffset);
    }
    char16_t* GetChars() { return reinterpret_cast<char16_t*>(reinterpret_cast<char*>(this) + kCharsOffset); }

    // System.String's overrides of System.Object: ordinal text equality and hash, itself.
    bool EqualsImpl(Object* other);
    int32_t GetHashCodeImpl();
    Ref<String> ToStringImpl();

    static constexpr int32_t kLengthOffset = 16;
    static constexpr int32_t kCharsOffset = 20;

private:
    [[noreturn]] static void RaiseStringIndexException();
};

// The code units are copied; length must not be negative.
Ref<String> NewString(const char16_t* units, int32_t length);
// Null text gives the empty string.
Ref<String> NewStringFromUtf8(const char* text);
Ref<String> NewStringFromUtf8(const char* text, size_t byteCount);
// Null gives the empty text.
core::string StringToUtf8(const String* string);
core::string Utf16ToUtf8(const char16_t* units, int32_t length);
// The code units (empty for null).
inline std::u16string_view View(const String* string)
{
    return string != nullptr ? std::u16string_view(string->GetChars(), (size_t)string->GetLength())
                             : std::u16string_view();
}
// Longer than INT32_MAX units raises OutOfMemoryException.
Ref<String> NewString(std::u16string_view units);
bool StringEquals(const String* a, const String* b);
// The ordinal hash of the code units (the same text gives the same hash in every run).
int32_t StringHash(const String* string);
} // namespace zeptoc
