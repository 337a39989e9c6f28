#pragma once
// Allocators for the memory tests: a recording allocator to sit in a custom label slot, and low-level
// allocators that fail or shift their results so that the heaps' edge paths can be reached.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "Runtime/Core/Allocator/BaseAllocator.h"

// Remembers the last request; serves it from the C library and knows its blocks exactly.
class RecordingAllocator : public BaseAllocator
{
public:
    RecordingAllocator() : BaseAllocator("RECORDING") {}
    ~RecordingAllocator() override
    {
        for (void* block : m_Blocks)
            free(block);
    }

    void* Allocate(uint64_t size, int32_t align) override
    {
        m_LastSize = size;
        m_LastAlign = align;
        if (m_Fail)
            return nullptr;
        void* block = nullptr;
        if (posix_memalign(&block, (size_t)align, (size_t)size) != 0)
            return nullptr;
        m_Blocks.insert(block);
        return block;
    }
    void* Reallocate(void* block, uint64_t size, int32_t align) override
    {
        void* moved = Allocate(size, align);
        if (moved && block)
        {
            memcpy(moved, block, 1);
            Deallocate(block);
        }
        return moved;
    }
    void Deallocate(void* block) override
    {
        if (m_Blocks.erase(block))
            free(block);
    }
    bool Contains(const void* block) const override { return m_Blocks.count(const_cast<void*>(block)) != 0; }
    uint64_t GetPtrSize(const void*) const override { return 1; }

    uint64_t m_LastSize = 0;
    int32_t m_LastAlign = 0;
    bool m_Fail = false;
    std::set<void*> m_Blocks;
};

// Fails every request of at least `failFrom` bytes and records what was asked.
struct FailingLowLevelAllocator
{
    static inline uint64_t failFrom = UINT64_MAX;
    static inline std::vector<uint64_t> requests;
    static void* Malloc(size_t size)
    {
        requests.push_back(size);
        return size >= failFrom ? nullptr : malloc(size);
    }
    static void* Realloc(void* block, size_t size) { return size >= failFrom ? nullptr : realloc(block, size); }
    static void Free(void* block) { free(block); }
    static void* Calloc(size_t count, size_t size) { return calloc(count, size); }
};

// Returns blocks at 16 * k + shift, so a test can choose whether a result is 16-aligned. The raw
// pointer and the size are kept in the 16 bytes in front of the result.
struct ShiftingLowLevelAllocator
{
    static inline uint64_t shift = 0;
    static void* Malloc(size_t size)
    {
        char* raw = static_cast<char*>(malloc(size + 32));
        if (raw == nullptr)
            return nullptr;
        char* user = raw + 16 + shift;
        memcpy(user - 8, &raw, sizeof(raw));
        memcpy(user - 16, &size, sizeof(size));
        return user;
    }
    static void* Realloc(void* block, size_t size)
    {
        void* moved = Malloc(size);
        if (moved && block)
        {
            size_t oldSize;
            memcpy(&oldSize, static_cast<char*>(block) - 16, sizeof(oldSize));
            memcpy(moved, block, oldSize < size ? oldSize : size);
            Free(block);
        }
        return moved;
    }
    static void Free(void* block)
    {
        if (block == nullptr)
            return;
        char* raw;
        memcpy(&raw, static_cast<char*>(block) - 8, sizeof(raw));
        free(raw);
    }
    static void* Calloc(size_t count, size_t size) { return calloc(count, size); }
};
