#pragma once
// 32-bit handles made of a 24-bit index and an 8-bit generation, so that a stale handle can be told
// from a live one. An entry in use holds its own handle; a free entry holds the index of the next free
// entry in bits 0-23 and keeps its last generation. Entry 0 is reserved and never handed out, so 0 is
// never a valid handle. Not locked: one thread uses a pool at a time.
#include <cstdint>

#include "Runtime/Core/Allocator/MemoryLabels.h"
#include "Runtime/Core/Containers/dynamic_array.h"

class HandlePool
{
public:
    static constexpr uint32_t kIndexMask = 0x00FFFFFF;
    static constexpr uint32_t kGenerationShift = 24;
    // Entries, the reserved one included; the index field can name no more.
    static constexpr uint32_t kMaxEntries = 0x00FFFFFF;

    explicit HandlePool(MemoryLabel label);
    ~HandlePool();
    HandlePool(const HandlePool&) = delete;
    HandlePool& operator=(const HandlePool&) = delete;

    // A new handle; the last freed index comes back first, with the next generation. 0 (logged) when
    // every index is in use.
    uint32_t Allocate();
    uint32_t AllocateIndex() { return Allocate() & kIndexMask; }

    // Puts the handle's index back. A handle that is not live (freed already, stale, or never handed
    // out) is refused with an error, leaving the pool unchanged.
    bool Free(uint32_t handle);
    // The same by index: refused unless the index is in use.
    bool FreeIndex(uint32_t index);

    bool IsValid(uint32_t handle) const;

    // Releases every handle in use at once (the graphics device resets).
    void RebuildFreeList();

    uint32_t GetEntryCount() const { return (uint32_t)m_Entries.size(); }

private:
    void Release(uint32_t index);

    dynamic_array<uint32_t> m_Entries;
    uint32_t m_FreeHead;
};
