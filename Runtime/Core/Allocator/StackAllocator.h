#pragma once
// A thread's temporary memory: a pointer-bump stack in one buffer, each block behind a 16-byte header
// {previous top; size << 1 | released}. A full stack spills into the job allocator (label
// TempJobAlloc); a stack that spilled grows at the next frame maintenance. Used by its own thread only.
#include <atomic>

#include "Runtime/Core/Allocator/AllocatorUtility.h"
#include "Runtime/Core/Allocator/BaseAllocator.h"

class MemoryManager;
class TempAllocCursor;

class StackAllocator : public BaseAllocator
{
public:
    static constexpr uint64_t kHeaderSize = 16;
    // Stack blocks keep their size in 31 bits.
    static constexpr uint64_t kMaxBlockSize = ((uint64_t)1 << 31) - 1;

    // `manager` provides the overflow allocator; null means the process's manager.
    StackAllocator(uint64_t bufferSize, const char* name, MemoryManager* manager = nullptr);
    ~StackAllocator() override;

    // The in-buffer paths are here so that the thread temporary allocator's callers inline them
    // (the compiler's size limit would otherwise keep this one a call).
    [[gnu::always_inline]] void* Allocate(uint64_t size, int32_t align) override
    {
        return AllocateWithOptions(size, align, 0);
    }
    [[gnu::always_inline]] void* AllocateWithOptions(uint64_t size, int32_t align, int32_t options) override
    {
        if (align <= 0)
            return nullptr;
        if (void* user = AllocateInBuffer(size, (uint64_t)align))
            return user;
        return AllocateInOverflow(size, align, options);
    }
    // The in-buffer part of Allocate alone: null when the block does not fit (nothing spills).
    [[gnu::always_inline]] void* AllocateInBuffer(uint64_t size, uint64_t a)
    {
        if (size > kMaxBlockSize)
            return nullptr;
        // The top end lies in the buffer (it is the buffer start, null without a buffer, when the
        // stack is empty), the size is below 2^31 and alignments are int32, so start + need
        // cannot wrap.
        uintptr_t start = (uintptr_t)AlignUp((uintptr_t)m_TopEnd, a);
        uint64_t headerRoom = AlignUp(kHeaderSize, a);
        uint64_t need = AlignDown(size + a - 1 + headerRoom, a);
        if (start + need > (uintptr_t)m_BufferEnd)
            return nullptr;
        char* user = reinterpret_cast<char*>(start + headerRoom);
        Header* header = HeaderOf(user);
        header->previousTop = m_Top;
        header->sizeWord = (uint32_t)(size << 1);
        m_Top = user;
        m_TopEnd = user + size;
        AddUsed(size);
        AddCount(1);
        return user;
    }
    // Releases the block when it is the top (the scoped, last-in-first-out case); false, with
    // nothing changed, for any other block.
    [[gnu::always_inline]] bool TryReleaseTop(void* block)
    {
        if (block != m_Top || block == nullptr)
            return false;
        ReleaseInBuffer(block);
        PopTo(HeaderOf(block)->previousTop);
        return true;
    }
    void* Reallocate(void* block, uint64_t size, int32_t align) override;
    void Deallocate(void* block) override { TryDeallocate(block); }
    bool TryDeallocate(void* block) override
    {
        if (block == nullptr)
            return true;
        if (!InBuffer(block))
            return TryDeallocateOutside(block);
        // A block above the top or already released is a stale pointer: its space belongs to others now.
        if (m_Top == nullptr || block > m_Top || IsReleased(block))
            return true;
        ReleaseInBuffer(block);
        if (block == m_Top)
            PopTo(HeaderOf(block)->previousTop);
        return true;
    }
    bool Contains(const void* block) const override;
    uint64_t GetPtrSize(const void* block) const override;
    // Every block in the buffer carries one header and nothing else, so the overhead follows the
    // count; the base's overhead counter is not kept.
    uint64_t GetOverheadBytes() const override { return kHeaderSize * (uint64_t)GetAllocationCount(); }
    void FrameMaintenance(bool cleanup) override;

    // The own part of Contains: the top, or a block inside the buffer while the stack is not empty.
    bool ContainsInStack(const void* block) const
    {
        return block == m_Top || (m_Top != nullptr && InBuffer(block));
    }
    // Whether the block lies in the buffer, asked from any thread (the owner search); the buffer
    // only changes on the owning thread, between its own allocations.
    bool BufferHolds(const void* block) const
    {
        const char* p = static_cast<const char*>(block);
        const char* buffer =
            std::atomic_ref<char*>(const_cast<char*&>(m_Buffer)).load(std::memory_order_relaxed);
        uint64_t size =
            std::atomic_ref<uint64_t>(const_cast<uint64_t&>(m_BufferSize)).load(std::memory_order_relaxed);
        return buffer != nullptr && p >= buffer && p < buffer + size;
    }
    // Replaces the buffer by one of `size` bytes; refused (false) while blocks are live.
    bool SetBufferSize(uint64_t size);

    uint64_t GetBufferSize() const { return m_BufferSize; }
    const void* GetBuffer() const { return m_Buffer; }
    const void* GetTop() const { return m_Top; }
    uint64_t GetOverflowBytes() const { return m_OverflowBytes; }
    uint64_t GetPeakOverflowBytes() const { return m_PeakOverflowBytes; }
    bool IsEmpty() const { return m_Top == nullptr; }

private:
    // A scope's cursor (TempAllocCursor) takes the top over while it is open. Meanwhile the stack
    // answers as a full one whose top nobody may pop: the top is the buffer's end, so allocations
    // spill and releases only mark; the cursor hands back its top and figures when it ends.
    friend class TempAllocCursor;
    void ClaimForCursor()
    {
        m_Cursor = true;
        m_Top = m_BufferEnd;
        m_TopEnd = m_BufferEnd;
    }
    void ReturnFromCursor(void* top, uint64_t usedDelta, uint64_t peakUsed, int32_t countDelta);
    // A block of the cursor's that did not fit has just spilled: the stack's own shortfall.
    void NoteCursorShortfall()
    {
        if (m_OverflowBytes > m_PeakOverflowBytes)
            m_PeakOverflowBytes = m_OverflowBytes;
    }
    // `block`, or the first block under it that is not released; null when none is.
    static void* FirstLiveAtOrBelow(void* block);

    struct Header
    {
        void* previousTop;
        uint32_t sizeWord;
        uint32_t unused;
    };
    static Header* HeaderOf(const void* block)
    {
        return reinterpret_cast<Header*>(const_cast<char*>(static_cast<const char*>(block)) - kHeaderSize);
    }
    static uint64_t SizeOf(const void* block) { return HeaderOf(block)->sizeWord >> 1; }
    static bool IsReleased(const void* block) { return (HeaderOf(block)->sizeWord & 1) != 0; }

    bool InBuffer(const void* block) const
    {
        const char* p = static_cast<const char*>(block);
        return m_Buffer != nullptr && p >= m_Buffer && p < m_Buffer + m_BufferSize;
    }
    // Makes `top` (a block below the released top, or null) the top, skipping blocks released under it.
    [[gnu::always_inline]] void PopTo(void* top)
    {
        if (top == nullptr)
        {
            m_Top = nullptr;
            m_TopEnd = m_Buffer;
            return;
        }
        uint32_t sizeWord = HeaderOf(top)->sizeWord;
        if ((sizeWord & 1) != 0)
        {
            PopReleased(top);
            return;
        }
        m_Top = top;
        m_TopEnd = static_cast<char*>(top) + (sizeWord >> 1);
    }
    void PopReleased(void* top);
    BaseAllocator* OverflowAllocator() const;
    void* AllocateInOverflow(uint64_t size, int32_t align, int32_t options);
    // Written atomically: other threads' owner searches read it (BufferHolds).
    void SetBuffer(char* buffer, uint64_t size);
    bool TryDeallocateOutside(void* block);
    void ReleaseInBuffer(void* block)
    {
        uint64_t size = SizeOf(block);
        SubtractFrom(m_UsedBytes, size);
        AddCount(-1);
        HeaderOf(block)->sizeWord |= 1;
    }

    char* m_Buffer;
    uint64_t m_BufferSize;
    void* m_Top;
    // The end of the top block's bytes (the buffer start when empty) and of the buffer, kept so
    // that an allocation reads no header.
    char* m_TopEnd;
    char* m_BufferEnd;
    uint64_t m_OverflowBytes;
    uint64_t m_PeakOverflowBytes;
    MemoryManager* m_Manager;
    bool m_Cursor = false;
};
