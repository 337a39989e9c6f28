#pragma once
// Text as UTF-16 code units, as text rendering wants it: owned (label UTF16String) or referencing
// characters of a managed string in place.
#include <cstdint>

#include "Runtime/Core/Utilities/UTF8.h"

class UTF16String
{
public:
    UTF16String() : m_Data(nullptr), m_Length(0), m_Owns(false) {}
    // Malformed UTF-8 gives an empty text.
    explicit UTF16String(const char* utf8);
    ~UTF16String();
    // Ownership is explicit: copy with CopyFrom.
    UTF16String(const UTF16String&) = delete;
    UTF16String& operator=(const UTF16String&) = delete;

    void CopyFrom(const UTF16String& other);
    // References the managed string's characters in place (not owned); null or empty gives an
    // empty text. The bridge passes the string's characters and length.
    void AssignFromScriptingString(const UTF16Char* characters, int32_t length);

    const UTF16Char* GetData() const { return m_Data; }
    int32_t GetLength() const { return m_Length; }
    bool IsOwned() const { return m_Owns; }

private:
    void Release();

    UTF16Char* m_Data;
    int32_t m_Length;
    bool m_Owns;
};
