/*
 * Holds UTF-16 text that is either its own allocation or borrowed from elsewhere. m_Owns tells the
 * two apart, and Release frees the buffer on that basis before any new content is set.
 */
#include "Runtime/Core/Utilities/UTF16String.h"

#include <cstring>

#include "Runtime/Core/Allocator/MemoryMacros.h"

UTF16String::UTF16String(const char* utf8) : m_Data(nullptr), m_Length(0), m_Owns(false)
{
    const size_t byteCount = utf8 != nullptr ? strlen(utf8) : 0;
    if (byteCount == 0)
        return;
    // One code unit never takes more than one input byte.
    m_Data = static_cast<UTF16Char*>(AllocateWithLabel((uint64_t)byteCount * sizeof(UTF16Char),
                                                       (int32_t)alignof(UTF16Char), kMemUTF16String));
    m_Owns = true;
    int32_t count = 0;
    // If the conversion fails, the length stays 0, while the buffer remains owned and is freed by
    // Release.
    if (m_Data != nullptr && ConvertUTF8ToUTF16(utf8, byteCount, m_Data, count))
        m_Length = count;
}

UTF16String::~UTF16String()
{
    Release();
}

void UTF16String::Release()
{
    if (m_Owns && m_Data != nullptr)
        FreeWithLabel(m_Data, kMemUTF16String);
    m_Data = nullptr;
    m_Length = 0;
    m_Owns = false;
}

// Ends with an owned copy, even of borrowed characters, or empty when other is empty or the
// allocation fails.
void UTF16String::CopyFrom(const UTF16String& other)
{
    if (&other == this)
        return;
    if (other.m_Length <= 0 || other.m_Data == nullptr)
    {
        Release();
        return;
    }
    const uint64_t bytes = (uint64_t)other.m_Length * sizeof(UTF16Char);
    UTF16Char* data =
        static_cast<UTF16Char*>(AllocateWithLabel(bytes, (int32_t)alignof(UTF16Char), kMemUTF16String));
    if (data == nullptr)
    {
        Release();
        return;
    }
    // Copy before releasing: other may reference the characters this one owns.
    memcpy(data, other.m_Data, bytes);
    Release();
    m_Data = data;
    m_Length = other.m_Length;
    m_Owns = true;
}

// Borrows the characters without copying, so they must outlive this use. With m_Owns false,
// Release will not free them.
void UTF16String::AssignFromScriptingString(const UTF16Char* characters, int32_t length)
{
    Release();
    if (characters == nullptr || length <= 0)
        return;
    m_Data = const_cast<UTF16Char*>(characters);
    m_Length = length;
    m_Owns = false;
}
