#pragma once
// One bit per 16-byte granule of every block start that an allocator has handed out, so that
// "is this block mine?" is answered exactly, in a fixed number of table lookups, without walking a
// list and without reading the block's memory. The tables are obtained zero-filled from below when
// first needed; leaves go back when their last bit is cleared.
//
// The upper 32 bits of an address select a region (two directory levels over bits 40-47 and 32-39,
// which covers every user address of a 48-bit address space: the heap near 0x55... as well as mmap
// near 0x7f...). Each region then has the tables below it:
//   level 1: 128 pointers by bits 25-31, level 2: 128 pointers by bits 18-24,
//   level 3: 32 pointers by bits 13-17, leaf: 16 words of 32 bits by bits 9-12, bit by bits 4-8.
// The caller holds the lock that guards the bitmap.
#include <cstdint>

template <class LLAlloc> class AddressBitmap
{
public:
    enum SetResult
    {
        kSetDone,
        kSetOutOfRange, // the address lies above the space the region directory covers
        kSetNoMemory,
    };

    // Sizes obtained for each table, counted as overhead by the owning allocator.
    static constexpr uint64_t kRegionTableBytes = 256 * 8 + 8;
    static constexpr uint64_t kLevel1Bytes = 128 * 8 + 8;
    static constexpr uint64_t kLevel2Bytes = 128 * 8 + 8;
    static constexpr uint64_t kLevel3Bytes = 32 * 8 + 8;
    static constexpr uint64_t kLeafBytes = 136;

    AddressBitmap()
    {
        for (void*& entry : m_Directory)
            entry = nullptr;
    }
    ~AddressBitmap()
    {
        int64_t ignored = 0;
        ReleaseAll(ignored);
    }
    AddressBitmap(const AddressBitmap&) = delete;
    AddressBitmap& operator=(const AddressBitmap&) = delete;

    static bool InRange(const void* block) { return ((uint64_t)(uintptr_t)block >> 48) == 0; }

    SetResult Set(const void* block, int64_t& overheadDelta)
    {
        uint64_t a = (uint64_t)(uintptr_t)block;
        if (!InRange(block))
            return kSetOutOfRange;
        void*& regionSlot = m_Directory[(a >> 40) & 0xFF];
        if (regionSlot == nullptr)
        {
            regionSlot = LLAlloc::Calloc(1, kRegionTableBytes);
            if (regionSlot == nullptr)
                return kSetNoMemory;
            overheadDelta += (int64_t)kRegionTableBytes;
        }
        void** level1 = Child(static_cast<void**>(regionSlot), 256, (a >> 32) & 0xFF, kLevel1Bytes, overheadDelta);
        if (level1 == nullptr)
            return kSetNoMemory;
        void** level2 = Child(level1, 128, (a >> 25) & 0x7F, kLevel2Bytes, overheadDelta);
        if (level2 == nullptr)
            return kSetNoMemory;
        void** level3 = Child(level2, 128, (a >> 18) & 0x7F, kLevel3Bytes, overheadDelta);
        if (level3 == nullptr)
            return kSetNoMemory;
        Leaf* leaf = reinterpret_cast<Leaf*>(Child(level3, 32, (a >> 13) & 0x1F, kLeafBytes, overheadDelta));
        if (leaf == nullptr)
            return kSetNoMemory;
        uint32_t& word = leaf->words[(a >> 9) & 0xF];
        uint32_t bit = 1u << ((a >> 4) & 0x1F);
        if ((word & bit) == 0)
        {
            word |= bit;
            leaf->live++;
        }
        return kSetDone;
    }

    // Clears the block's bit; false (and nothing changed) when it was not set.
    bool Clear(const void* block, int64_t& overheadDelta)
    {
        void** level3 = FindLevel3(block);
        if (level3 == nullptr)
            return false;
        uint64_t a = (uint64_t)(uintptr_t)block;
        void*& leafSlot = level3[(a >> 13) & 0x1F];
        Leaf* leaf = static_cast<Leaf*>(leafSlot);
        if (leaf == nullptr)
            return false;
        uint32_t& word = leaf->words[(a >> 9) & 0xF];
        uint32_t bit = 1u << ((a >> 4) & 0x1F);
        if ((word & bit) == 0)
            return false;
        word &= ~bit;
        if (--leaf->live == 0)
        {
            LLAlloc::Free(leaf);
            leafSlot = nullptr;
            CountOf(level3, 32)--;
            overheadDelta -= (int64_t)kLeafBytes;
        }
        return true;
    }

    bool Test(const void* block) const
    {
        void** level3 = FindLevel3(block);
        if (level3 == nullptr)
            return false;
        uint64_t a = (uint64_t)(uintptr_t)block;
        const Leaf* leaf = static_cast<const Leaf*>(level3[(a >> 13) & 0x1F]);
        if (leaf == nullptr)
            return false;
        return (leaf->words[(a >> 9) & 0xF] & (1u << ((a >> 4) & 0x1F))) != 0;
    }

    void ReleaseAll(int64_t& overheadDelta)
    {
        for (void*& regionSlot : m_Directory)
        {
            if (regionSlot == nullptr)
                continue;
            void** region = static_cast<void**>(regionSlot);
            for (int i1 = 0; i1 < 256; ++i1)
            {
                void** level1 = static_cast<void**>(region[i1]);
                if (level1 == nullptr)
                    continue;
                for (int i2 = 0; i2 < 128; ++i2)
                {
                    void** level2 = static_cast<void**>(level1[i2]);
                    if (level2 == nullptr)
                        continue;
                    for (int i3 = 0; i3 < 128; ++i3)
                    {
                        void** level3 = static_cast<void**>(level2[i3]);
                        if (level3 == nullptr)
                            continue;
                        for (int i4 = 0; i4 < 32; ++i4)
                        {
                            if (level3[i4] != nullptr)
                            {
                                LLAlloc::Free(level3[i4]);
                                overheadDelta -= (int64_t)kLeafBytes;
                            }
                        }
                        LLAlloc::Free(level3);
                        overheadDelta -= (int64_t)kLevel3Bytes;
                    }
                    LLAlloc::Free(level2);
                    overheadDelta -= (int64_t)kLevel2Bytes;
                }
                LLAlloc::Free(level1);
                overheadDelta -= (int64_t)kLevel1Bytes;
            }
            LLAlloc::Free(region);
            overheadDelta -= (int64_t)kRegionTableBytes;
            regionSlot = nullptr;
        }
    }

private:
    struct Leaf
    {
        uint32_t words[16];
        uint32_t live;
    };

    // Each table is `entries` pointers followed by a word counting the entries in use.
    static uint64_t& CountOf(void** table, int entries) { return *reinterpret_cast<uint64_t*>(table + entries); }

    static void** Child(void** parent, int entries, uint64_t index, uint64_t bytes, int64_t& overheadDelta)
    {
        void*& slot = parent[index];
        if (slot == nullptr)
        {
            slot = LLAlloc::Calloc(1, bytes);
            if (slot == nullptr)
                return nullptr;
            overheadDelta += (int64_t)bytes;
            CountOf(parent, entries)++;
        }
        return static_cast<void**>(slot);
    }

    void** FindLevel3(const void* block) const
    {
        if (!InRange(block))
            return nullptr;
        uint64_t a = (uint64_t)(uintptr_t)block;
        void** region = static_cast<void**>(m_Directory[(a >> 40) & 0xFF]);
        if (region == nullptr)
            return nullptr;
        void** level1 = static_cast<void**>(region[(a >> 32) & 0xFF]);
        if (level1 == nullptr)
            return nullptr;
        void** level2 = static_cast<void**>(level1[(a >> 25) & 0x7F]);
        if (level2 == nullptr)
            return nullptr;
        return static_cast<void**>(level2[(a >> 18) & 0x7F]);
    }

    void* m_Directory[256];
};
