#pragma once
// The general heap. Small blocks (see ThreadPageHeap) come from size-class pages that threads own;
// every other block comes from the C library with a heap block header in front, and an address bitmap
// remembers which of those block starts are this allocator's own. Both answer ownership exactly, so a
// block of another allocator, or one released already, is never taken for one of ours.
//
// Both kinds share the page heap's accounting: used bytes = peak - headroom, the count is the page
// heap's count plus the bitmap's; see ThreadPageHeap for what is exact when.
#include <cstring>

#include "Runtime/Core/Allocator/AddressBitmap.h"
#include "Runtime/Core/Allocator/AllocatorUtility.h"
#include "Runtime/Core/Allocator/BaseAllocator.h"
#include "Runtime/Core/Allocator/HeapBlockHeader.h"
#include "Runtime/Core/Allocator/LowLevelAllocator.h"
#include "Runtime/Core/Allocator/ThreadPageHeap.h"
#include "Runtime/Core/Logging/LogAssert.h"

template <class LLAlloc> class VexelDefaultAllocator : public BaseAllocator
{
public:
    // Bookkeeping charged per block: the header word and the worst alignment gap at 16.
    static constexpr uint64_t kBlockOverhead = 23;
    static constexpr uint64_t kMaxPageBlockSize = ThreadPageHeap<LLAlloc>::kMaxSize;

    explicit VexelDefaultAllocator(const char* name) : BaseAllocator(name), m_Pages(m_PeakBytes) {}
    ~VexelDefaultAllocator() override { m_Bitmap.ReleaseAll(); }

    // Whether a request is served from the thread-owned pages (when the calling thread has a record).
    static bool ServedFromPages(uint64_t size, int32_t align) { return ThreadPageHeap<LLAlloc>::Serves(size, align); }

    void* Allocate(uint64_t size, int32_t align) override
    {
        if (ServedFromPages(size, align)) [[likely]]
        {
            if (void* block = m_Pages.Allocate(size))
                return block;
        }
        return AllocateFromBelow(size, align);
    }

    // The common small-block cases alone, with no call, for the memory manager: a block of 1 to
    // kMaxPageBlockSize bytes at alignment 16 (null: ask Allocate), and the release of a page block
    // (false: ask TryDeallocate).
    [[gnu::always_inline]] void* AllocateInPages(uint64_t size) { return m_Pages.AllocateCommon(size); }
    [[gnu::always_inline]] bool ReleaseInPages(void* block) { return m_Pages.ReleaseCommon(block); }
    // The pages themselves, for the manager's page paths.
    ThreadPageHeap<LLAlloc>& PageHeap() { return m_Pages; }

    void* Reallocate(void* block, uint64_t size, int32_t align) override
    {
        if (block == nullptr)
            return Allocate(size, align);
        typename Pages::Answer live = m_Pages.IsLive(block);
        if (live != Pages::kNotInPages)
            return live == Pages::kYes ? ReallocateInPages(block, size, align) : nullptr;
        uint64_t rawSize = HeapBlockHeader::RawSize(size, (uint64_t)align);
        if (rawSize == 0 || align <= 0)
            return nullptr;
        // The old address stops being ours before the C library may give it to someone else; its
        // leaf is held so that a failed move can take it back without needing memory.
        if (!m_Bitmap.Detach(block, [](NoUsage&) {}))
            return nullptr;
        uint64_t oldSize = HeapBlockHeader::GetSize(block);
        m_Pages.RefundCurrentThread(oldSize);
        uint64_t oldGap = HeapBlockHeader::GetGap(block);
        uint64_t kept = oldSize < size ? oldSize : size;
        // A block moving to a smaller alignment may have its data further in than the new size
        // reaches; the raw block keeps that much until the data has moved.
        uint64_t dataEnd = HeapBlockHeader::kHeaderSize + oldGap + kept;
        void* newRaw =
            LLAlloc::Realloc(HeapBlockHeader::GetRaw(block), rawSize > dataEnd ? rawSize : dataEnd);
        if (newRaw == nullptr)
        {
            m_Bitmap.Reattach(block, [](NoUsage&) {});
            m_Pages.ChargeCurrentThread(oldSize);
            return nullptr;
        }
        uint64_t newGap = HeapBlockHeader::GapFor(newRaw, (uint64_t)align);
        uint8_t* bytes = static_cast<uint8_t*>(newRaw);
        if (newGap != oldGap)
            memmove(bytes + HeapBlockHeader::kHeaderSize + newGap,
                    bytes + HeapBlockHeader::kHeaderSize + oldGap, kept);
        void* user = HeapBlockHeader::Write(newRaw, size, (uint64_t)align);
        typename AddressBitmapTables::SetResult set = m_Bitmap.Set(user, [](NoUsage&) {});
        m_Bitmap.DropDetached(block);
        if (set == AddressBitmapTables::kSetDone)
        {
            m_Pages.ChargeCurrentThread(size);
            return user;
        }
        // The tables for the new address could not be had: the block cannot be kept.
        LLAlloc::Free(newRaw);
        if (set == AddressBitmapTables::kSetOutOfRange)
            ReportOutOfRange();
        return nullptr;
    }

    void Deallocate(void* block) override { TryDeallocate(block); }

    // Ownership and release in one step: a block that is not ours (or not live) is left alone.
    bool TryDeallocate(void* block) override
    {
        if (block == nullptr)
            return true;
        typename Pages::Answer released = m_Pages.Release(block);
        if (released != Pages::kNotInPages) [[likely]]
            return released == Pages::kYes;
        // The header is read only once the bit shows that the block is ours.
        uint64_t size = 0;
        if (!m_Bitmap.Clear(block, [&](NoUsage&) { size = HeapBlockHeader::GetSize(block); }))
            return false;
        LLAlloc::Free(HeapBlockHeader::GetRaw(block));
        m_Pages.RefundCurrentThread(size);
        return true;
    }

    bool Contains(const void* block) const override
    {
        typename Pages::Answer live = m_Pages.IsLive(block);
        if (live != Pages::kNotInPages)
            return live == Pages::kYes;
        return m_Bitmap.Test(block);
    }

    uint64_t GetPtrSize(const void* block) const override { return HeapBlockHeader::GetSize(block); }

    // Used is the peak less all headroom, reserved is used plus the per-block charge, overhead the
    // per-block charge plus the tables of the bitmap and of the pages. The peak is the base field.
    uint64_t GetUsedBytes() const override
    {
        int64_t used = (int64_t)m_PeakBytes.load(std::memory_order_relaxed) - (int64_t)m_Pages.GetHeadroom();
        // Only a read that overlaps an allocation's search for headroom can see less than nothing.
        return used > 0 ? (uint64_t)used : 0;
    }
    uint64_t GetReservedBytes() const override { return GetUsedBytes() + kBlockOverhead * BlockCount(); }
    uint64_t GetOverheadBytes() const override
    {
        return kBlockOverhead * BlockCount() + m_Bitmap.GetTableBytes() + m_Pages.GetTableBytes();
    }
    int32_t GetAllocationCount() const override { return (int32_t)BlockCount(); }

private:
    using Pages = ThreadPageHeap<LLAlloc>;
    struct NoUsage
    {
    };

    uint64_t BlockCount() const
    {
        int64_t count = m_Bitmap.GetBlockCount() + m_Pages.GetBlockCount();
        return count > 0 ? (uint64_t)count : 0;
    }

    // A block from the C library, recorded in the bitmap.
    void* AllocateFromBelow(uint64_t size, int32_t align)
    {
        uint64_t rawSize = HeapBlockHeader::RawSize(size, (uint64_t)align);
        if (rawSize == 0 || align <= 0)
            return nullptr;
        void* raw = LLAlloc::Malloc(rawSize);
        if (raw == nullptr)
            return nullptr;
        void* user = HeapBlockHeader::Write(raw, size, (uint64_t)align);
        typename AddressBitmapTables::SetResult result = m_Bitmap.Set(user, [](NoUsage&) {});
        if (result == AddressBitmapTables::kSetDone)
        {
            m_Pages.ChargeCurrentThread(size);
            return user;
        }
        // A block this allocator cannot record is never handed out: it could not be released again.
        LLAlloc::Free(raw);
        if (result == AddressBitmapTables::kSetOutOfRange)
            ReportOutOfRange();
        return nullptr;
    }

    // A live page block stays in its slot when the new size fits there; otherwise it moves (to a page
    // or below) and the old block is released only once the new one is had.
    void* ReallocateInPages(void* block, uint64_t size, int32_t align)
    {
        if (HeapBlockHeader::RawSize(size, (uint64_t)align) == 0 || align <= 0)
            return nullptr;
        if (m_Pages.Resize(block, size, align))
            return block;
        // Counted as one change from the old size to the new one, as a move in place would be.
        uint64_t oldSize = HeapBlockHeader::GetSize(block);
        m_Pages.RefundCurrentThread(oldSize);
        void* moved = Allocate(size, align);
        if (moved == nullptr)
        {
            m_Pages.ChargeCurrentThread(oldSize);
            return nullptr;
        }
        memcpy(moved, block, (size_t)(oldSize < size ? oldSize : size));
        m_Pages.Release(block, false);
        return moved;
    }

    static void ReportOutOfRange()
    {
        ReportLogMessage("Using memoryadresses from more that 16GB of memory", 0, "", __LINE__, kLogModeError,
                         0, 0, nullptr);
    }

    ShardedAddressBitmap<LLAlloc, NoUsage> m_Bitmap;
    Pages m_Pages;
};

extern template class VexelDefaultAllocator<LowLevelAllocator>;
