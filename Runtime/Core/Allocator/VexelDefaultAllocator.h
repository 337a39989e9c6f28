#pragma once
// The general heap: blocks come from the C library with a heap block header in front, and an address
// bitmap remembers which block starts are this allocator's own, so ownership is answered exactly.
// Many threads use it at once, so it has no lock of its own: the bitmap is sharded by address, the
// usage counters live in the same shards under the same locks, and the counter getters sum them.
//
// Used bytes and their peak are kept without one counter that every thread writes: each shard holds
// slack, bytes released there that lie below the peak. An allocation spends its own shard's slack
// first, then what it still needs from a shared pool and the other shards, and only what it finds
// nowhere raises the peak. So used = peak - all slack, and both are the serial values whenever the
// threads take turns; while they overlap, the peak may also count slack that was on its way from one
// shard to another.
#include <cstring>

#include "Runtime/Core/Allocator/AddressBitmap.h"
#include "Runtime/Core/Allocator/AllocatorUtility.h"
#include "Runtime/Core/Allocator/BaseAllocator.h"
#include "Runtime/Core/Allocator/HeapBlockHeader.h"
#include "Runtime/Core/Allocator/LowLevelAllocator.h"
#include "Runtime/Core/Logging/LogAssert.h"

template <class LLAlloc> class VexelDefaultAllocator : public BaseAllocator
{
public:
    // Bookkeeping charged per block: the header word and the worst alignment gap at 16.
    static constexpr uint64_t kBlockOverhead = 23;

    explicit VexelDefaultAllocator(const char* name) : BaseAllocator(name) {}
    ~VexelDefaultAllocator() override { m_Bitmap.ReleaseAll(); }

    void* Allocate(uint64_t size, int32_t align) override
    {
        uint64_t rawSize = HeapBlockHeader::RawSize(size, (uint64_t)align);
        if (rawSize == 0 || align <= 0)
            return nullptr;
        void* raw = LLAlloc::Malloc(rawSize);
        if (raw == nullptr)
            return nullptr;
        void* user = HeapBlockHeader::Write(raw, size, (uint64_t)align);
        uint64_t missing = 0;
        typename AddressBitmapTables::SetResult result =
            m_Bitmap.Set(user, [&](ShardUsage& usage) { missing = Spend(usage, size); });
        if (result == AddressBitmapTables::kSetDone)
        {
            CoverFromOtherShards(user, missing);
            return user;
        }
        // A block this allocator cannot record is never handed out: it could not be released again.
        LLAlloc::Free(raw);
        if (result == AddressBitmapTables::kSetOutOfRange)
            ReportOutOfRange();
        return nullptr;
    }

    void* Reallocate(void* block, uint64_t size, int32_t align) override
    {
        if (block == nullptr)
            return Allocate(size, align);
        uint64_t rawSize = HeapBlockHeader::RawSize(size, (uint64_t)align);
        if (rawSize == 0 || align <= 0)
            return nullptr;
        // The old address stops being ours before the C library may give it to someone else; its
        // leaf is held so that a failed move can take it back without needing memory.
        uint64_t oldSize = 0;
        if (!m_Bitmap.Detach(block, [&](ShardUsage& usage)
                             { Refund(usage, oldSize = HeapBlockHeader::GetSize(block)); }))
            return nullptr;
        uint64_t oldGap = HeapBlockHeader::GetGap(block);
        uint64_t kept = oldSize < size ? oldSize : size;
        // A block moving to a smaller alignment may have its data further in than the new size
        // reaches; the raw block keeps that much until the data has moved.
        uint64_t dataEnd = HeapBlockHeader::kHeaderSize + oldGap + kept;
        void* newRaw =
            LLAlloc::Realloc(HeapBlockHeader::GetRaw(block), rawSize > dataEnd ? rawSize : dataEnd);
        if (newRaw == nullptr)
        {
            uint64_t missing = 0;
            m_Bitmap.Reattach(block, [&](ShardUsage& usage) { missing = Spend(usage, oldSize); });
            CoverFromOtherShards(block, missing);
            return nullptr;
        }
        uint64_t newGap = HeapBlockHeader::GapFor(newRaw, (uint64_t)align);
        uint8_t* bytes = static_cast<uint8_t*>(newRaw);
        if (newGap != oldGap)
            memmove(bytes + HeapBlockHeader::kHeaderSize + newGap,
                    bytes + HeapBlockHeader::kHeaderSize + oldGap, kept);
        void* user = HeapBlockHeader::Write(newRaw, size, (uint64_t)align);
        uint64_t missing = 0;
        typename AddressBitmapTables::SetResult set =
            m_Bitmap.Set(user, [&](ShardUsage& usage) { missing = Spend(usage, size); });
        m_Bitmap.DropDetached(block);
        if (set == AddressBitmapTables::kSetDone)
        {
            CoverFromOtherShards(user, missing);
            return user;
        }
        // The tables for the new address could not be had: the block cannot be kept.
        LLAlloc::Free(newRaw);
        if (set == AddressBitmapTables::kSetOutOfRange)
            ReportOutOfRange();
        return nullptr;
    }

    void Deallocate(void* block) override { TryDeallocate(block); }

    // Ownership and release in one walk of the bitmap: a block that is not ours is left alone.
    bool TryDeallocate(void* block) override
    {
        if (block == nullptr)
            return true;
        // The header is read only once the bit shows that the block is ours.
        if (!m_Bitmap.Clear(block,
                            [&](ShardUsage& usage) { Refund(usage, HeapBlockHeader::GetSize(block)); }))
            return false;
        LLAlloc::Free(HeapBlockHeader::GetRaw(block));
        return true;
    }

    bool Contains(const void* block) const override { return m_Bitmap.Test(block); }

    uint64_t GetPtrSize(const void* block) const override { return HeapBlockHeader::GetSize(block); }

    // Derived from the shards: used is the peak less all slack, reserved is used plus the per-block
    // charge, overhead the per-block charge plus the bitmap's tables. The peak is the base field.
    uint64_t GetUsedBytes() const override
    {
        int64_t used = (int64_t)m_PeakBytes.load(std::memory_order_relaxed) -
                       (int64_t)m_PooledSlack.load(std::memory_order_relaxed) -
                       m_Bitmap.SumExtra([](const ShardUsage& usage)
                                         { return (int64_t)usage.slack.load(std::memory_order_relaxed); });
        // Only a read that overlaps an allocation's search for slack can see less than nothing.
        return used > 0 ? (uint64_t)used : 0;
    }
    uint64_t GetReservedBytes() const override
    {
        return GetUsedBytes() + kBlockOverhead * (uint64_t)m_Bitmap.GetBlockCount();
    }
    uint64_t GetOverheadBytes() const override
    {
        return kBlockOverhead * (uint64_t)m_Bitmap.GetBlockCount() + m_Bitmap.GetTableBytes();
    }
    int32_t GetAllocationCount() const override { return (int32_t)m_Bitmap.GetBlockCount(); }

private:
    struct ShardUsage
    {
        // Changed under the shard's lock only; atomic so that the sums from other threads are defined.
        std::atomic<uint64_t> slack{0};
    };

    // Under the shard's lock: spends the shard's slack on `bytes`; returns what it could not cover.
    static uint64_t Spend(ShardUsage& usage, uint64_t bytes)
    {
        uint64_t have = usage.slack.load(std::memory_order_relaxed);
        uint64_t spent = have < bytes ? have : bytes;
        usage.slack.store(have - spent, std::memory_order_relaxed);
        return bytes - spent;
    }
    static void Refund(ShardUsage& usage, uint64_t bytes)
    {
        usage.slack.store(usage.slack.load(std::memory_order_relaxed) + bytes, std::memory_order_relaxed);
    }

    // The rest of an allocation that its own shard's slack did not cover; what no shard has is new peak.
    void CoverFromOtherShards(const void* block, uint64_t missing)
    {
        if (missing == 0)
            return;
        uint64_t pooled = m_PooledSlack.load(std::memory_order_relaxed);
        while (pooled != 0)
        {
            uint64_t take = pooled < missing ? pooled : missing;
            if (m_PooledSlack.compare_exchange_weak(pooled, pooled - take, std::memory_order_relaxed))
            {
                missing -= take;
                break;
            }
        }
        if (missing == 0)
            return;
        // Half of what another shard holds comes along (when that is more than is missing) into the
        // pool, so the next allocations that run short take it from there instead of searching.
        uint64_t surplus = 0;
        m_Bitmap.VisitOtherShards(
            block, [](const ShardUsage& usage) { return usage.slack.load(std::memory_order_relaxed) != 0; },
            [&](ShardUsage& usage)
            {
                uint64_t half = usage.slack.load(std::memory_order_relaxed) / 2;
                uint64_t want = missing > half ? missing : half;
                uint64_t got = want - Spend(usage, want);
                surplus = got > missing ? got - missing : 0;
                missing = got < missing ? missing - got : 0;
                return missing != 0;
            });
        if (surplus != 0)
            m_PooledSlack.fetch_add(surplus, std::memory_order_relaxed);
        if (missing != 0)
            m_PeakBytes.fetch_add(missing, std::memory_order_relaxed);
    }

    static void ReportOutOfRange()
    {
        ReportLogMessage("Using memoryadresses from more that 16GB of memory", 0, "", __LINE__, kLogModeError,
                         0, 0, nullptr);
    }

    ShardedAddressBitmap<LLAlloc, ShardUsage> m_Bitmap;
    // Slack that no shard holds, moved here by the search above.
    alignas(64) std::atomic<uint64_t> m_PooledSlack{0};
};

extern template class VexelDefaultAllocator<LowLevelAllocator>;
