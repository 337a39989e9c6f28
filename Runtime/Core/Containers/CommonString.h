#pragma once
// The common-string block: one fixed, read-only run of NUL-terminated type and field names that every
// part of the engine may point into. Serialized type trees store names as offsets into it (bit 31 set),
// so its content and order never change. The last byte is the empty string.
#include <cstddef>
#include <cstdint>

#include "Runtime/Core/Containers/dynamic_array.h"

constexpr size_t kCommonStringBlockSize = 1043;
extern const char kCommonStringBlock[kCommonStringBlockSize];

// The empty string at the end of the block: the text of every empty SharedString.
inline const char* CommonStringEmpty()
{
    return kCommonStringBlock + kCommonStringBlockSize - 1;
}

inline bool IsInCommonStringBlock(const char* text)
{
    const uintptr_t p = (uintptr_t)text;
    const uintptr_t begin = (uintptr_t)kCommonStringBlock;
    return p >= begin && p < begin + kCommonStringBlockSize;
}

// Hash lookup from a text to the block's copy of it: 19 buckets of {hash, text}.
class CommonStringTable
{
public:
    static constexpr uint32_t kBucketCount = 19;

    struct Entry
    {
        uint32_t hash;
        const char* text;
    };

    // The table, or null outside the window between the start-up pass and the clean-up pass.
    static CommonStringTable* Get();

    // Creates and destroys the table (label String). The start-up and shut-down passes do this through
    // a RuntimeStatic record; tests may call them directly.
    static void Initialize();
    static void Cleanup();

    // The block's copy of text, or null. Null gives null; a pointer already inside the block (even into
    // the middle of one of its strings) comes back unchanged. Works, more slowly, without the table.
    static const char* Find(const char* text);

    // The classic ELF string hash over the bytes taken as signed characters.
    static uint32_t Hash(const char* text);

    CommonStringTable();
    CommonStringTable(const CommonStringTable&) = delete;
    CommonStringTable& operator=(const CommonStringTable&) = delete;

    const char* Lookup(const char* text) const;
    const dynamic_array<Entry>& GetBucket(uint32_t index) const { return m_Buckets[index]; }

private:
    dynamic_array<Entry> m_Buckets[kBucketCount];
};
