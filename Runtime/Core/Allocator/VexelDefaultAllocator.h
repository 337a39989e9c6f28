#pragma once
// The general heap: blocks come from the C library with a heap block header in front, and an address
// bitmap remembers which block starts are this allocator's own, so ownership is answered exactly.
#include <cstring>

#include "Runtime/Core/Allocator/AddressBitmap.h"
#include "Runtime/Core/Allocator/BaseAllocator.h"
#include "Runtime/Core/Allocator/HeapBlockHeader.h"
#include "Runtime/Core/Allocator/LowLevelAllocator.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Threads/Mutex.h"

template <class LLAlloc> class VexelDefaultAllocator : public BaseAllocator
{
public:
    // Bookkeeping charged per block: the header word and the worst alignment gap at 16.
    static constexpr uint64_t kBlockOverhead = 23;

    explicit VexelDefaultAllocator(const char* name) : BaseAllocator(name) {}
    ~VexelDefaultAllocator() override
    {
        ScopedMutexLock lock(m_Mutex);
        int64_t delta = 0;
        m_Bitmap.ReleaseAll(delta);
        ApplyOverhead(delta);
    }

    void* Allocate(uint64_t size, int32_t align) override
    {
        uint64_t rawSize = HeapBlockHeader::RawSize(size, (uint64_t)align);
        if (rawSize == 0 || align <= 0)
            return nullptr;
        void* raw = LLAlloc::Malloc(rawSize);
        if (raw == nullptr)
            return nullptr;
        void* user = HeapBlockHeader::Write(raw, size, (uint64_t)align);
        typename AddressBitmap<LLAlloc>::SetResult result;
        {
            ScopedMutexLock lock(m_Mutex);
            result = Register(user, size);
        }
        if (result == AddressBitmap<LLAlloc>::kSetDone)
            return user;
        // A block this allocator cannot record is never handed out: it could not be released again.
        LLAlloc::Free(raw);
        if (result == AddressBitmap<LLAlloc>::kSetOutOfRange)
            ReportLogMessage("Using memoryadresses from more that 16GB of memory", 0, "", __LINE__, kLogModeError, 0,
                             0, nullptr);
        return nullptr;
    }

    void* Reallocate(void* block, uint64_t size, int32_t align) override
    {
        if (block == nullptr)
            return Allocate(size, align);
        uint64_t rawSize = HeapBlockHeader::RawSize(size, (uint64_t)align);
        if (rawSize == 0 || align <= 0)
            return nullptr;
        bool outOfRange = false;
        void* result = nullptr;
        {
            // Held across the realloc so that no other thread sees the old address as ours once the C
            // library may have given it to someone else.
            ScopedMutexLock lock(m_Mutex);
            if (!m_Bitmap.Test(block))
                return nullptr;
            uint64_t oldSize = HeapBlockHeader::GetSize(block);
            uint64_t oldGap = HeapBlockHeader::GetGap(block);
            void* oldRaw = HeapBlockHeader::GetRaw(block);
            void* newRaw = LLAlloc::Realloc(oldRaw, rawSize);
            if (newRaw == nullptr)
                return nullptr;
            uint64_t newGap = HeapBlockHeader::GapFor(newRaw, (uint64_t)align);
            uint8_t* bytes = static_cast<uint8_t*>(newRaw);
            if (newGap != oldGap)
                memmove(bytes + HeapBlockHeader::kHeaderSize + newGap, bytes + HeapBlockHeader::kHeaderSize + oldGap,
                        oldSize < size ? oldSize : size);
            void* user = HeapBlockHeader::Write(newRaw, size, (uint64_t)align);
            int64_t delta = 0;
            typename AddressBitmap<LLAlloc>::SetResult set = AddressBitmap<LLAlloc>::kSetDone;
            if (user != block)
                set = m_Bitmap.Set(user, delta);
            if (set == AddressBitmap<LLAlloc>::kSetDone)
            {
                if (user != block)
                    m_Bitmap.Clear(block, delta);
                ApplyOverhead(delta);
                SubtractFrom(m_UsedBytes, oldSize);
                SubtractFrom(m_ReservedBytes, oldSize);
                AddUsed(size);
                AddTo(m_ReservedBytes, size);
                result = user;
            }
            else
            {
                // The tables for the new address could not be had: the block cannot be kept.
                m_Bitmap.Clear(block, delta);
                ApplyOverhead(delta);
                UnregisterCounters(oldSize);
                LLAlloc::Free(newRaw);
                outOfRange = set == AddressBitmap<LLAlloc>::kSetOutOfRange;
            }
        }
        if (outOfRange)
            ReportLogMessage("Using memoryadresses from more that 16GB of memory", 0, "", __LINE__, kLogModeError, 0,
                             0, nullptr);
        return result;
    }

    void Deallocate(void* block) override { TryDeallocate(block); }

    // Ownership and release in one walk of the bitmap: a block that is not ours is left alone.
    bool TryDeallocate(void* block) override
    {
        if (block == nullptr)
            return true;
        void* raw;
        {
            ScopedMutexLock lock(m_Mutex);
            int64_t delta = 0;
            if (!m_Bitmap.Clear(block, delta))
                return false;
            ApplyOverhead(delta);
            UnregisterCounters(HeapBlockHeader::GetSize(block));
            raw = HeapBlockHeader::GetRaw(block);
        }
        LLAlloc::Free(raw);
        return true;
    }

    bool Contains(const void* block) const override
    {
        ScopedMutexLock lock(m_Mutex);
        return m_Bitmap.Test(block);
    }

    uint64_t GetPtrSize(const void* block) const override { return HeapBlockHeader::GetSize(block); }

private:
    typename AddressBitmap<LLAlloc>::SetResult Register(void* user, uint64_t size)
    {
        int64_t delta = 0;
        typename AddressBitmap<LLAlloc>::SetResult result = m_Bitmap.Set(user, delta);
        ApplyOverhead(delta);
        if (result != AddressBitmap<LLAlloc>::kSetDone)
            return result;
        AddUsed(size);
        AddTo(m_OverheadBytes, kBlockOverhead);
        AddCount(1);
        AddTo(m_ReservedBytes, size + kBlockOverhead);
        return result;
    }

    void UnregisterCounters(uint64_t size)
    {
        SubtractFrom(m_UsedBytes, size);
        SubtractFrom(m_OverheadBytes, kBlockOverhead);
        AddCount(-1);
        SubtractFrom(m_ReservedBytes, size + kBlockOverhead);
    }

    void ApplyOverhead(int64_t delta)
    {
        if (delta > 0)
            AddTo(m_OverheadBytes, (uint64_t)delta);
        else if (delta < 0)
            SubtractFrom(m_OverheadBytes, (uint64_t)-delta);
    }

    mutable Mutex m_Mutex;
    AddressBitmap<LLAlloc> m_Bitmap;
};

extern template class VexelDefaultAllocator<LowLevelAllocator>;
