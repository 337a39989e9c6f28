/*
 * Builds managed UTF-16 strings and converts, compares and hashes them. Creation ends in
 * AllocateString, whose single reference passes to the caller through Adopt; UTF-8 input is first
 * converted into a temporary buffer and then copied. The overrides at the end route managed
 * equality and hashing to StringEquals and StringHash, so equal text has an equal hash.
 */
#include "Platform/Zeptoc/String.h"

#include <cstring>
#include <new>

#include "Platform/Zeptoc/Exception.h"
#include "Platform/Zeptoc/Runtime.h"
#include "Platform/Zeptoc/Unicode.h"
#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Containers/dynamic_array.h"

namespace zeptoc
{
namespace
{
// Storage for length units and a terminating zero, so the text can be handed out as is.
String* AllocateString(int32_t length)
{
    // Summed in 64 bits, so a length near INT32_MAX cannot wrap. 3 units need 20 + 4 * 2 = 28
    // bytes, the terminator included.
    const uint64_t bytes = (uint64_t)String::kCharsOffset + ((uint64_t)length + 1) * sizeof(char16_t);
    void* memory = AllocateManaged(bytes);
    String* string = new (memory) String();
    string->m_Class = GetCoreClasses().string;
    string->m_RefCount.store(1, std::memory_order_relaxed);
    string->m_Flags = 0;
    string->m_Length = length;
    string->GetChars()[length] = 0;
    return string;
}
} // namespace

Ref<String> NewString(const char16_t* units, int32_t length)
{
    if (length < 0)
        RaiseException(GetCoreClasses().argumentOutOfRangeException, "Length cannot be less than zero.");
    String* string = AllocateString(length);
    if (length > 0)
        memcpy(string->GetChars(), units, (size_t)length * sizeof(char16_t));
    return Ref<String>::Adopt(string);
}

// strlen stops at the first NUL; text that holds one needs the overload with a byte count.
Ref<String> NewStringFromUtf8(const char* text)
{
    return NewStringFromUtf8(text, text != nullptr ? strlen(text) : 0);
}

Ref<String> NewStringFromUtf8(const char* text, size_t byteCount)
{
    if (text == nullptr || byteCount == 0)
        return Ref<String>::Adopt(AllocateString(0));
    // Bounds the unit count too, as a byte yields at most one unit and NewString takes a 32-bit
    // length.
    if (byteCount > (size_t)INT32_MAX)
        RaiseException(GetCoreClasses().outOfMemoryException, nullptr);
    // One unit per byte is always enough; the string is sized to what the text needs.
    dynamic_array<char16_t> units(kMemTempAlloc);
    units.resize_uninitialized(byteCount);
    const int32_t length = ConvertUtf8ToUtf16(text, byteCount, units.data());
    return NewString(units.data(), length);
}

Ref<String> NewString(std::u16string_view units)
{
    if (units.size() > (size_t)INT32_MAX)
        RaiseException(GetCoreClasses().outOfMemoryException, nullptr);
    return NewString(units.data(), (int32_t)units.size());
}

core::string Utf16ToUtf8(const char16_t* units, int32_t length)
{
    core::string result;
    if (units == nullptr || length <= 0)
        return result;
    dynamic_array<char> buffer(kMemTempAlloc);
    // Enough for any text: a unit on its own takes at most 3 bytes, and a surrogate pair 4 for its
    // two units.
    buffer.resize_uninitialized((size_t)length * 4);
    result.assign(buffer.data(), ConvertUtf16ToUtf8(units, (size_t)length, buffer.data()));
    return result;
}

core::string StringToUtf8(const String* string)
{
    core::string result;
    if (string == nullptr || string->GetLength() == 0)
        return result;
    const size_t length = (size_t)string->GetLength();
    // Sized once for the worst case so it never has to grow.
    char* buffer = static_cast<char*>(AllocateWithLabel(4 * length, 16, kMemTempAlloc, 0, "", __LINE__));
    const size_t bytes = ConvertUtf16ToUtf8(string->GetChars(), length, buffer);
    result.assign(buffer, bytes);
    FreeWithLabel(buffer, kMemTempAlloc);
    return result;
}

void String::RaiseStringIndexException()
{
    RaiseIndexOutOfRangeException();
}

bool StringEquals(const String* a, const String* b)
{
    if (a == b)
        return true;
    // The pointers differ here, so a null means that just one side is null: null and the empty
    // string are not equal.
    if (a == nullptr || b == nullptr || a->GetLength() != b->GetLength())
        return false;
    return memcmp(a->GetChars(), b->GetChars(), (size_t)a->GetLength() * sizeof(char16_t)) == 0;
}
} // namespace zeptoc

namespace zeptoc
{
int32_t StringHash(const String* string)
{
    if (string == nullptr)
        return 0;
    // FNV-1a over the code units.
    uint32_t hash = 2166136261u;
    const char16_t* chars = string->GetChars();
    for (int32_t i = 0; i < string->GetLength(); ++i)
    {
        // Each step mixes in a whole 16-bit unit, not its two bytes. "a" gives (2166136261 ^ 97) *
        // 16777619, wrapped to 32 bits: 0xE40C292C. The empty string keeps the start value, so it
        // differs from null's 0.
        hash ^= (uint32_t)chars[i];
        hash *= 16777619u;
    }
    return (int32_t)hash;
}

bool String::EqualsImpl(Object* other)
{
    return other != nullptr && other->m_Class == m_Class && StringEquals(this, static_cast<String*>(other));
}

int32_t String::GetHashCodeImpl()
{
    return StringHash(this);
}

Ref<String> String::ToStringImpl()
{
    return Ref<String>(this);
}
} // namespace zeptoc
