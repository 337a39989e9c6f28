#pragma once
// What both stream readers share: the check before they allocate for a stored count, and the read
// of a string's characters (single bytes, the same in either byte order).
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "Runtime/Core/Allocator/TempAllocCursor.h"
#include "Runtime/Core/Containers/SharedString.h"
#include "Runtime/Core/Containers/String.h"
#include "Runtime/Serialize/CacheReadCursor.h"

// Logs (mode 0x8011) that the file of the cursor is corrupted, with detail in brackets after it.
void ReportCorruptedFile(const CacheReadCursor& cursor, const char* detail);
// The report for a stored count that cannot fit in the bytes that remain after position.
void ReportStoredCountDoesNotFit(const CacheReadCursor& cursor, const char* what, int64_t count,
                                 uint64_t position, uint64_t remaining);

// True when count values of at least minSize stored bytes each fit in what remains of the cursor's
// range. Otherwise logs the damaged data (mode 0x8011) unless the reader already failed, and moves
// the cursor to the end of its range so that every later field reads as zero.
bool CheckStoredCountFits(CacheReadCursor& cursor, int64_t count, uint64_t minSize, const char* what,
                          bool alreadyFailed);

// length characters into data; the length has been checked against what remains. Characters not read
// (a damaged range) stay 0x01. A shared string's text passes through a temporary buffer, taken from
// `texts` when the caller reads many of them in one scope.
template <class T>
void ReadStoredCharacters(CacheReadCursor& cursor, T& data, int32_t length, MemoryLabel label,
                          TempAllocCursor* texts = nullptr)
{
    if constexpr (std::is_same_v<T, SharedString>)
    {
        if (texts != nullptr)
        {
            if (char* text = static_cast<char*>(texts->Allocate((uint64_t)length + 1)))
            {
                memset(text, '\1', (size_t)length);
                text[length] = '\0';
                cursor.Read(text, (size_t)length);
                data.AssignWithLabel(text, label);
                texts->Release(text);
                return;
            }
        }
        core::temp_string text((size_t)length, '\1');
        cursor.Read(text.data(), (size_t)length);
        data.AssignWithLabel(text.c_str(), label);
    }
    else
    {
        data.resize((size_t)length, '\1');
        cursor.Read(data.data(), (size_t)length);
    }
}
