#pragma once
// A scope's own way into its thread's temporary stack (label TempAlloc), for code that makes many
// temporary allocations in one scope. While the cursor is open it holds the stack's top in locals (in
// a loop the next allocation never waits on the previous one's stores) and keeps the used, peak and
// count figures to itself; it hands both back to the stack when it ends.
//
// Its blocks are ordinary stack blocks (the same 16-byte header): they may be released through the
// cursor or with FreeWithLabel(block, kMemTempAlloc), in any order, during the scope or after it, and
// a second release is refused as the stack refuses it. What the cursor does not serve in place
// (alignment above 16, size 0, a block that does not fit) goes through the label's entry points.
//
// While it is open the stack is the cursor's: other temporary allocations of the thread are served by
// the job allocator, as a full stack would serve them, and releases of blocks in the buffer only mark
// them (the cursor pops them in passing). So keep a cursor around the code that makes the scope's many
// allocations, not around unrelated work. A cursor opened while another is open on the thread, or on a
// thread without a stack, serves everything through the entry points. The stack's figures lag behind
// what the cursor did until it ends (a cursor's block released through the label before then lowers
// them first), and the peak it hands back may read high when blocks were released through the label
// meanwhile. A cursor belongs to its thread and its scope: it is neither copied nor moved, and the
// thread keeps its stack until the cursor ends.
#include <cstdint>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Allocator/StackAllocator.h"

class TempAllocCursor
{
public:
    [[gnu::always_inline]] TempAllocCursor()
    {
        // The entry points' test: the thread's cache names the process manager's temporary allocator
        // only while it holds this thread's stack.
        const TLSAllocatorCache& cache = gTLSAllocatorCache;
        StackAllocator* stack =
            cache.allocatorIdentifier == gProcessThreadTempAllocatorIdentifier.load(std::memory_order_relaxed)
                ? static_cast<StackAllocator*>(cache.threadAllocator)
                : FindThreadStack();
        // One cursor per stack at a time, and only a stack small enough for the packed figures.
        if (stack != nullptr &&
            (stack->m_Cursor || stack->m_Buffer == nullptr || stack->m_BufferSize >= kMaxBufferSize))
            stack = nullptr;
        m_Stack = stack;
        m_Figures = 0;
        m_PeakFigures = 0;
        if (stack == nullptr)
        {
            // Nothing fits and nothing is the top: every request takes the entry points.
            m_Top = nullptr;
            m_TopEnd = 0;
            m_BufferEnd = 0;
            m_UsedAtStart = 0;
            return;
        }
        m_Top = stack->m_Top;
        m_TopEnd = AlignTo16((uintptr_t)stack->m_TopEnd);
        m_BufferEnd = (uintptr_t)stack->m_BufferEnd;
        m_UsedAtStart = stack->m_UsedBytes.load(std::memory_order_relaxed);
        stack->ClaimForCursor();
    }
    ~TempAllocCursor()
    {
        if (m_Stack != nullptr)
        {
            const int64_t peak = m_Figures > m_PeakFigures ? m_Figures : m_PeakFigures;
            m_Stack->ReturnFromCursor(m_Top, (uint64_t)BytesOf(m_Figures),
                                      m_UsedAtStart + (uint64_t)BytesOf(peak), CountOf(m_Figures));
        }
    }
    TempAllocCursor(const TempAllocCursor&) = delete;
    TempAllocCursor& operator=(const TempAllocCursor&) = delete;

    // As AllocateWithLabel(size, align, kMemTempAlloc, options): null only where that gives null.
    [[gnu::always_inline]] void* Allocate(uint64_t size, int32_t align = 16, int32_t options = 0)
    {
        // The entry points serve alignments up to 16 as 16: 16 bytes of header, the data rounded up
        // to 16. The top end is kept rounded up to 16 and lies in the buffer (0 without a stack), and
        // the size is below 2^31, so the sum cannot wrap.
        bool served = false;
        if (align <= 16 && size - 1 < StackAllocator::kMaxBlockSize)
        {
            served = true;
            const uintptr_t start = m_TopEnd;
            const uintptr_t end = start + ((size + 15 + StackAllocator::kHeaderSize) & ~(uint64_t)15);
            if (end <= m_BufferEnd)
            {
                char* user = reinterpret_cast<char*>(start + StackAllocator::kHeaderSize);
                StackAllocator::Header* header = StackAllocator::HeaderOf(user);
                header->previousTop = m_Top;
                header->sizeWord = (uint32_t)(size << 1);
                m_Top = user;
                m_TopEnd = end;
                m_Figures += (int64_t)(size << kCountBits) + 1;
                return user;
            }
        }
        // The claimed stack has no room for the entry points: the block spills. Only a block that
        // the cursor would have served, had there been room, tells the stack it is too small.
        return AllocateElsewhere(served ? m_Stack : nullptr, size, align, options);
    }

    // As FreeWithLabel(block, kMemTempAlloc).
    [[gnu::always_inline]] void Release(void* block)
    {
        if (block == m_Top && block != nullptr)
        {
            StackAllocator::Header* header = StackAllocator::HeaderOf(block);
            const uint32_t sizeWord = header->sizeWord;
            // Released through the label already: a second release changes nothing.
            if ((sizeWord & 1) != 0) [[unlikely]]
                return;
            header->sizeWord = sizeWord | 1;
            // The figures only rise through allocations, so their peak is the value some release or
            // the scope's end finds: taken here, the allocation's path keeps one register fewer.
            m_PeakFigures = m_Figures > m_PeakFigures ? m_Figures : m_PeakFigures;
            // The size word is size << 1 with bit 0 clear: shifted once more it is the size's place.
            m_Figures -= (int64_t)((uint64_t)sizeWord << (kCountBits - 1)) + 1;
            void* below = header->previousTop;
            // The block's header starts where the top ended when it was made (its room is 16 bytes
            // at alignments up to 16; more only wastes the difference until the block under it goes).
            m_TopEnd = (uintptr_t)block - StackAllocator::kHeaderSize;
            if (below != nullptr && (StackAllocator::HeaderOf(below)->sizeWord & 1) != 0) [[unlikely]]
            {
                const TopAndEnd popped = PopReleased(below, m_Stack->m_Buffer);
                below = popped.top;
                m_TopEnd = popped.end;
            }
            m_Top = below;
            return;
        }
        // A block below the top, spilled or not the thread's: the stack marks it or hands it on, and
        // refuses a second release.
        ReleaseElsewhere(block);
    }

    // What the cursor has not handed to the stack's figures yet.
    int64_t GetPendingUsedBytes() const { return BytesOf(m_Figures); }
    int32_t GetPendingAllocationCount() const { return CountOf(m_Figures); }

private:
    // The used bytes and the allocation count the cursor adds to the stack's, in one register:
    // bytes << kCountBits plus the count, both signed (releases of blocks older than the cursor take
    // them below zero). Every block takes at least 32 bytes of the buffer, so in a buffer below
    // kMaxBufferSize the count stays within kCountBits - 1 bits and the packing is exact; a larger
    // stack gets no cursor. Of two packed values the larger has the larger byte figure, so the peak
    // of the packed value carries the peak of the bytes.
    static constexpr int kCountBits = 24;
    static constexpr uint64_t kMaxBufferSize = (uint64_t)1 << 28;
    static int32_t CountOf(int64_t figures)
    {
        return (int32_t)((int64_t)((uint64_t)figures << (64 - kCountBits)) >> (64 - kCountBits));
    }
    static int64_t BytesOf(int64_t figures) { return (figures - CountOf(figures)) >> kCountBits; }
    static uintptr_t AlignTo16(uintptr_t value) { return (value + 15) & ~(uintptr_t)15; }

    static StackAllocator* FindThreadStack();
    // The entry points, out of line and cold, so that the scope's loop keeps its registers. A block
    // that did not fit `shortStack` counts as its shortfall (the stack grows for it at frame
    // maintenance, as for a block it spilled itself).
    [[gnu::noinline, gnu::cold]] static void* AllocateElsewhere(StackAllocator* shortStack, uint64_t size,
                                                                int32_t align, int32_t options);
    [[gnu::noinline, gnu::cold]] static void ReleaseElsewhere(void* block);
    // Pops the released `below` and the released blocks under it, as the stack does: the new top
    // and where the next header may start (in the buffer that starts at `buffer` when none is left).
    // By value, so that the cursor's state never leaves its registers.
    struct TopAndEnd
    {
        void* top;
        uintptr_t end;
    };
    [[gnu::noinline]] static TopAndEnd PopReleased(void* below, const char* buffer);

    StackAllocator* m_Stack;
    void* m_Top;
    // Where the next block's header may start: the top's end rounded up to 16 (or a little past it).
    uintptr_t m_TopEnd;
    uintptr_t m_BufferEnd;
    int64_t m_Figures;
    // The highest m_Figures found by a release through the cursor (the scope's end takes the last
    // value into account): its bytes are the scope's peak over the stack's used figure at the start.
    int64_t m_PeakFigures;
    uint64_t m_UsedAtStart;
};
