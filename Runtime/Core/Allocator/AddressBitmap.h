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
// Two forms share the tables: AddressBitmap, guarded by its caller's lock, and ShardedAddressBitmap,
// which many threads use at once.
#include <atomic>
#include <cstdint>
#include <cstring>

#include "Runtime/Core/Allocator/AllocatorUtility.h"

class AddressBitmapTables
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

    static bool InRange(const void* block) { return ((uint64_t)(uintptr_t)block >> 48) == 0; }

protected:
    struct Leaf
    {
        uint32_t words[16];
        uint32_t live;
    };

    static uint64_t AddressOf(const void* block) { return (uint64_t)(uintptr_t)block; }
    static uint64_t DirectoryIndex(uint64_t a) { return (a >> 40) & 0xFF; }
    static uint64_t RegionIndex(uint64_t a) { return (a >> 32) & 0xFF; }
    static uint64_t Level1Index(uint64_t a) { return (a >> 25) & 0x7F; }
    static uint64_t Level2Index(uint64_t a) { return (a >> 18) & 0x7F; }
    static uint64_t Level3Index(uint64_t a) { return (a >> 13) & 0x1F; }
    static uint32_t& WordOf(Leaf* leaf, uint64_t a) { return leaf->words[(a >> 9) & 0xF]; }
    static uint32_t WordOf(const Leaf* leaf, uint64_t a) { return leaf->words[(a >> 9) & 0xF]; }
    static uint32_t BitOf(uint64_t a) { return 1u << ((a >> 4) & 0x1F); }

    // Each table is `entries` pointers followed by a word counting the entries in use.
    static uint64_t& CountOf(void** table, int entries)
    {
        return *reinterpret_cast<uint64_t*>(table + entries);
    }

    // Frees every table below the directory and empties it; returns the bytes given back. Only for
    // destruction, when no other thread uses the tables.
    template <class LLAlloc> static uint64_t FreeTables(void* (&directory)[256])
    {
        uint64_t freed = 0;
        for (void*& regionSlot : directory)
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
                                freed += kLeafBytes;
                            }
                        }
                        LLAlloc::Free(level3);
                        freed += kLevel3Bytes;
                    }
                    LLAlloc::Free(level2);
                    freed += kLevel2Bytes;
                }
                LLAlloc::Free(level1);
                freed += kLevel1Bytes;
            }
            LLAlloc::Free(region);
            freed += kRegionTableBytes;
            regionSlot = nullptr;
        }
        return freed;
    }
};

// The caller holds the lock that guards the bitmap.
template <class LLAlloc> class AddressBitmap : public AddressBitmapTables
{
public:
    AddressBitmap() : m_SpareLeaf(nullptr)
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

    SetResult Set(const void* block, int64_t& overheadDelta)
    {
        uint64_t a = AddressOf(block);
        if (!InRange(block))
            return kSetOutOfRange;
        void*& regionSlot = m_Directory[DirectoryIndex(a)];
        if (regionSlot == nullptr)
        {
            regionSlot = LLAlloc::Calloc(1, kRegionTableBytes);
            if (regionSlot == nullptr)
                return kSetNoMemory;
            overheadDelta += (int64_t)kRegionTableBytes;
        }
        void** level1 =
            Child(static_cast<void**>(regionSlot), 256, RegionIndex(a), kLevel1Bytes, overheadDelta);
        if (level1 == nullptr)
            return kSetNoMemory;
        void** level2 = Child(level1, 128, Level1Index(a), kLevel2Bytes, overheadDelta);
        if (level2 == nullptr)
            return kSetNoMemory;
        void** level3 = Child(level2, 128, Level2Index(a), kLevel3Bytes, overheadDelta);
        if (level3 == nullptr)
            return kSetNoMemory;
        void*& leafSlot = level3[Level3Index(a)];
        if (leafSlot == nullptr && m_SpareLeaf != nullptr)
        {
            leafSlot = m_SpareLeaf;
            m_SpareLeaf = nullptr;
            overheadDelta += (int64_t)kLeafBytes;
            CountOf(level3, 32)++;
        }
        Leaf* leaf = reinterpret_cast<Leaf*>(Child(level3, 32, Level3Index(a), kLeafBytes, overheadDelta));
        if (leaf == nullptr)
            return kSetNoMemory;
        uint32_t& word = WordOf(leaf, a);
        uint32_t bit = BitOf(a);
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
        uint64_t a = AddressOf(block);
        void*& leafSlot = level3[Level3Index(a)];
        Leaf* leaf = static_cast<Leaf*>(leafSlot);
        if (leaf == nullptr)
            return false;
        uint32_t& word = WordOf(leaf, a);
        uint32_t bit = BitOf(a);
        if ((word & bit) == 0)
            return false;
        word &= ~bit;
        if (--leaf->live == 0)
        {
            // One emptied leaf (all zero again) is kept for the next table that needs one, so a
            // block that comes and goes does not cost a calloc and a free each time.
            if (m_SpareLeaf == nullptr)
                m_SpareLeaf = leaf;
            else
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
        uint64_t a = AddressOf(block);
        const Leaf* leaf = static_cast<const Leaf*>(level3[Level3Index(a)]);
        if (leaf == nullptr)
            return false;
        return (WordOf(leaf, a) & BitOf(a)) != 0;
    }

    void ReleaseAll(int64_t& overheadDelta)
    {
        LLAlloc::Free(m_SpareLeaf);
        m_SpareLeaf = nullptr;
        overheadDelta -= (int64_t)FreeTables<LLAlloc>(m_Directory);
    }

private:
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
        uint64_t a = AddressOf(block);
        void** region = static_cast<void**>(m_Directory[DirectoryIndex(a)]);
        if (region == nullptr)
            return nullptr;
        void** level1 = static_cast<void**>(region[RegionIndex(a)]);
        if (level1 == nullptr)
            return nullptr;
        void** level2 = static_cast<void**>(level1[Level1Index(a)]);
        if (level2 == nullptr)
            return nullptr;
        return static_cast<void**>(level2[Level2Index(a)]);
    }

    void* m_Directory[256];
    void* m_SpareLeaf;
};

// The same tables for an allocator that many threads use at once, without one lock around them.
// Tables above the leaves are published with compare-and-swap and stay until destruction, so the walk
// down to a leaf takes no lock. Leaves, their slots and their bits are guarded by one of kShardCount
// spin locks, one per level-3 table (256 KiB of addresses) and chosen when the table is made, so
// threads working in their own memory (each C-library arena) do not meet; the lock also makes
// releasing an emptied leaf safe against a thread that is about to set a bit in it or test one.
// Each shard counts the blocks whose start it holds and the bytes of its leaves, keeps a few emptied
// leaves for reuse, and carries the owner's `Extra` record, which the owner changes under the same
// lock through the callbacks.
template <class LLAlloc, class Extra> class ShardedAddressBitmap : public AddressBitmapTables
{
public:
    static constexpr int kShardBits = 5;
    static constexpr int kShardCount = 1 << kShardBits;
    static constexpr uint32_t kSparesPerShard = 8;

    ShardedAddressBitmap() : m_Identity(NewIdentity()), m_UpperTableBytes(0)
    {
        for (void*& entry : m_Directory)
            entry = nullptr;
    }
    ~ShardedAddressBitmap() { ReleaseAll(); }
    ShardedAddressBitmap(const ShardedAddressBitmap&) = delete;
    ShardedAddressBitmap& operator=(const ShardedAddressBitmap&) = delete;

    // Sets the block's bit, counts the block and calls `update` (Extra&) under the shard's lock.
    template <class Update> SetResult Set(const void* block, Update&& update)
    {
        if (!InRange(block))
            return kSetOutOfRange;
        uint64_t a = AddressOf(block);
        void** level3 = FindOrCreateLevel3(a);
        if (level3 == nullptr)
            return kSetNoMemory;
        Shard& shard = ShardOf(level3);
        AllocatorSpinLockScope lock(shard.lock);
        void*& leafSlot = level3[Level3Index(a)];
        Leaf* leaf = static_cast<Leaf*>(leafSlot);
        if (leaf == nullptr)
        {
            leaf = TakeSpare(shard);
            if (leaf == nullptr && (leaf = static_cast<Leaf*>(LLAlloc::Calloc(1, kLeafBytes))) == nullptr)
                return kSetNoMemory;
            leafSlot = leaf;
            AddUnderLock(shard.leafBytes, (int64_t)kLeafBytes);
            AddLeafCount(level3, 1);
        }
        uint32_t& word = WordOf(leaf, a);
        uint32_t bit = BitOf(a);
        if ((word & bit) == 0)
        {
            word |= bit;
            leaf->live++;
        }
        AddUnderLock(shard.blocks, 1);
        update(shard.extra);
        return kSetDone;
    }

    // Clears the block's bit, uncounts it and calls `update` under the lock; false (and nothing
    // changed) when the bit was not set.
    template <class Update> bool Clear(const void* block, Update&& update)
    {
        return ClearBit(block, true, update);
    }

    // Moving a block: Detach is Clear but keeps the block's leaf, so that Reattach (the move failed)
    // can set the bit again without needing memory; otherwise DropDetached lets the leaf go.
    template <class Update> bool Detach(const void* block, Update&& update)
    {
        return ClearBit(block, false, update);
    }
    template <class Update> void Reattach(const void* block, Update&& update)
    {
        uint64_t a = AddressOf(block);
        void** level3 = FindLevel3(block);
        Shard& shard = ShardOf(level3);
        AllocatorSpinLockScope lock(shard.lock);
        WordOf(static_cast<Leaf*>(level3[Level3Index(a)]), a) |= BitOf(a);
        AddUnderLock(shard.blocks, 1);
        update(shard.extra);
    }
    void DropDetached(const void* block)
    {
        uint64_t a = AddressOf(block);
        void** level3 = FindLevel3(block);
        Shard& shard = ShardOf(level3);
        AllocatorSpinLockScope lock(shard.lock);
        void*& leafSlot = level3[Level3Index(a)];
        if (--static_cast<Leaf*>(leafSlot)->live == 0)
            ReleaseLeaf(shard, level3, leafSlot);
    }

    bool Test(const void* block) const
    {
        void** level3 = FindLevel3(block);
        if (level3 == nullptr)
            return false;
        uint64_t a = AddressOf(block);
        Shard& shard = ShardOf(level3);
        AllocatorSpinLockScope lock(shard.lock);
        const Leaf* leaf = static_cast<const Leaf*>(level3[Level3Index(a)]);
        return leaf != nullptr && (WordOf(leaf, a) & BitOf(a)) != 0;
    }

    // Calls `update` (Extra&) under the lock of each shard other than the one of `block` (a block
    // that is set) for which `wanted` (const Extra&, read without the lock) answers true, until
    // `update` answers false.
    template <class Wanted, class Update>
    void VisitOtherShards(const void* block, Wanted&& wanted, Update&& update)
    {
        const Shard* own = &ShardOf(FindLevel3(block));
        for (Shard& shard : m_Shards)
        {
            if (&shard == own || !wanted(static_cast<const Extra&>(shard.extra)))
                continue;
            AllocatorSpinLockScope lock(shard.lock);
            if (!update(shard.extra))
                return;
        }
    }

    // Sums over the shards, read without their locks: exact when no thread is changing them.
    template <class Read> int64_t SumExtra(Read&& read) const
    {
        int64_t total = 0;
        for (const Shard& shard : m_Shards)
            total += read(static_cast<const Extra&>(shard.extra));
        return total;
    }
    int64_t GetBlockCount() const
    {
        int64_t total = 0;
        for (const Shard& shard : m_Shards)
            total += shard.blocks.load(std::memory_order_relaxed);
        return total;
    }
    uint64_t GetTableBytes() const
    {
        int64_t total = (int64_t)m_UpperTableBytes.load(std::memory_order_relaxed);
        for (const Shard& shard : m_Shards)
            total += shard.leafBytes.load(std::memory_order_relaxed);
        return (uint64_t)total;
    }

    // Only for destruction, when no other thread uses the bitmap.
    void ReleaseAll()
    {
        for (Shard& shard : m_Shards)
        {
            while (Leaf* spare = TakeSpare(shard))
                LLAlloc::Free(spare);
            shard.leafBytes.store(0, std::memory_order_relaxed);
        }
        FreeTables<LLAlloc>(m_Directory);
        m_UpperTableBytes.store(0, std::memory_order_relaxed);
        m_Identity = NewIdentity(); // no thread's cached table may match any more
    }

private:
    // The level-3 table that the calling thread found last, by bitmap identity (never reused, unlike
    // an address) and level-3 key: a thread's blocks mostly follow each other in memory, and the
    // tables stay as long as the identity does, so a hit skips four dependent loads.
    struct Level3Cache
    {
        uint64_t identity;
        uint64_t key;
        void** level3;
    };
    static inline constinit thread_local Level3Cache t_Level3Cache = {0, 0, nullptr};

    static uint64_t NewIdentity()
    {
        static constinit std::atomic<uint64_t> next{1};
        return next.fetch_add(1, std::memory_order_relaxed);
    }
    static uint64_t Level3Key(uint64_t a) { return a >> 18; }

    struct alignas(64) Shard
    {
        AllocatorSpinLock lock;
        // Written under the lock only; atomic so that the sums from other threads are defined.
        std::atomic<int64_t> blocks{0};
        std::atomic<int64_t> leafBytes{0};
        Leaf* spares = nullptr; // emptied leaves kept for reuse, linked through their first word
        uint32_t spareCount = 0;
        Extra extra;
    };

    static void AddUnderLock(std::atomic<int64_t>& counter, int64_t value)
    {
        counter.store(counter.load(std::memory_order_relaxed) + value, std::memory_order_relaxed);
    }

    // A level-3 table's counter word holds its leaf count in the low half and, from its creation
    // on, its shard in the high half.
    Shard& ShardOf(void** level3) const
    {
        return m_Shards[std::atomic_ref<uint64_t>(CountOf(level3, 32)).load(std::memory_order_relaxed) >> 32];
    }
    // Under the table's shard lock; atomic because the shard is read without it.
    static void AddLeafCount(void** level3, int64_t delta)
    {
        std::atomic_ref<uint64_t> word(CountOf(level3, 32));
        word.store(word.load(std::memory_order_relaxed) + (uint64_t)delta, std::memory_order_relaxed);
    }

    static void* LoadSlot(void* const& slot)
    {
        return std::atomic_ref<void*>(const_cast<void*&>(slot)).load(std::memory_order_acquire);
    }

    // The table in `slot`, created zero-filled (its counter word, the last, set to `counterWord`)
    // when missing; a thread that loses the race to publish its table gives it back and uses the
    // winner's.
    void** Child(void*& slot, uint64_t bytes, void** parent, int entries, uint64_t counterWord = 0)
    {
        void* table = LoadSlot(slot);
        if (table != nullptr)
            return static_cast<void**>(table);
        void* fresh = LLAlloc::Calloc(1, bytes);
        if (fresh == nullptr)
            return nullptr;
        if (counterWord != 0)
            *reinterpret_cast<uint64_t*>(static_cast<char*>(fresh) + bytes - 8) = counterWord;
        if (!std::atomic_ref<void*>(slot).compare_exchange_strong(table, fresh, std::memory_order_acq_rel,
                                                                  std::memory_order_acquire))
        {
            LLAlloc::Free(fresh);
            return static_cast<void**>(table);
        }
        m_UpperTableBytes.fetch_add(bytes, std::memory_order_relaxed);
        if (parent != nullptr)
            std::atomic_ref<uint64_t>(CountOf(parent, entries)).fetch_add(1, std::memory_order_relaxed);
        return static_cast<void**>(fresh);
    }

    void** FindOrCreateLevel3(uint64_t a)
    {
        Level3Cache& cache = t_Level3Cache;
        if (cache.identity == m_Identity && cache.key == Level3Key(a))
            return cache.level3;
        void** level3 = WalkCreating(a);
        if (level3 != nullptr)
            cache = {m_Identity, Level3Key(a), level3};
        return level3;
    }

    void** WalkCreating(uint64_t a)
    {
        void** region = Child(m_Directory[DirectoryIndex(a)], kRegionTableBytes, nullptr, 0);
        if (region == nullptr)
            return nullptr;
        void** level1 = Child(region[RegionIndex(a)], kLevel1Bytes, region, 256);
        if (level1 == nullptr)
            return nullptr;
        void** level2 = Child(level1[Level1Index(a)], kLevel2Bytes, level1, 128);
        if (level2 == nullptr)
            return nullptr;
        // The thread that first allocates in 256 KiB of addresses gives them its shard: that memory
        // is mostly its C-library arena's, so threads keep to their own shards.
        uint64_t shard = AllocatorThreadNumber() % kShardCount;
        return Child(level2[Level2Index(a)], kLevel3Bytes, level2, 128, shard << 32);
    }

    void** FindLevel3(const void* block) const
    {
        if (!InRange(block))
            return nullptr;
        uint64_t a = AddressOf(block);
        Level3Cache& cache = t_Level3Cache;
        if (cache.identity == m_Identity && cache.key == Level3Key(a))
            return cache.level3;
        void** level3 = Walk(a);
        if (level3 != nullptr)
            cache = {m_Identity, Level3Key(a), level3};
        return level3;
    }

    void** Walk(uint64_t a) const
    {
        void** region = static_cast<void**>(LoadSlot(m_Directory[DirectoryIndex(a)]));
        if (region == nullptr)
            return nullptr;
        void** level1 = static_cast<void**>(LoadSlot(region[RegionIndex(a)]));
        if (level1 == nullptr)
            return nullptr;
        void** level2 = static_cast<void**>(LoadSlot(level1[Level1Index(a)]));
        if (level2 == nullptr)
            return nullptr;
        return static_cast<void**>(LoadSlot(level2[Level2Index(a)]));
    }

    template <class Update> bool ClearBit(const void* block, bool releaseEmptyLeaf, Update& update)
    {
        void** level3 = FindLevel3(block);
        if (level3 == nullptr)
            return false;
        uint64_t a = AddressOf(block);
        Shard& shard = ShardOf(level3);
        AllocatorSpinLockScope lock(shard.lock);
        void*& leafSlot = level3[Level3Index(a)];
        Leaf* leaf = static_cast<Leaf*>(leafSlot);
        if (leaf == nullptr)
            return false;
        uint32_t& word = WordOf(leaf, a);
        uint32_t bit = BitOf(a);
        if ((word & bit) == 0)
            return false;
        word &= ~bit;
        AddUnderLock(shard.blocks, -1);
        update(shard.extra);
        // A detached block keeps its share of the live count until it is dropped.
        if (releaseEmptyLeaf && --leaf->live == 0)
            ReleaseLeaf(shard, level3, leafSlot);
        return true;
    }

    // Called under the shard's lock with an emptied (all zero) leaf.
    static void ReleaseLeaf(Shard& shard, void** level3, void*& leafSlot)
    {
        Leaf* leaf = static_cast<Leaf*>(leafSlot);
        leafSlot = nullptr;
        AddLeafCount(level3, -1);
        AddUnderLock(shard.leafBytes, -(int64_t)kLeafBytes);
        // A few emptied leaves per shard are kept for the next leaves the shard needs: the C library
        // scatters a thread's blocks over many leaves, so a block that comes and goes would otherwise
        // often cost a calloc and a free.
        if (shard.spareCount == kSparesPerShard)
        {
            LLAlloc::Free(leaf);
            return;
        }
        memcpy(leaf->words, &shard.spares, sizeof(Leaf*));
        shard.spares = leaf;
        shard.spareCount++;
    }

    // Under the shard's lock: a kept leaf, all zero again, or null.
    static Leaf* TakeSpare(Shard& shard)
    {
        Leaf* leaf = shard.spares;
        if (leaf == nullptr)
            return nullptr;
        memcpy(&shard.spares, leaf->words, sizeof(Leaf*));
        memset(leaf->words, 0, sizeof(Leaf*));
        shard.spareCount--;
        return leaf;
    }

    uint64_t m_Identity;
    void* m_Directory[256];
    alignas(64) std::atomic<uint64_t> m_UpperTableBytes;
    mutable Shard m_Shards[kShardCount];
};
