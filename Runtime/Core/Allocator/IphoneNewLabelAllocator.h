#pragma once
// The allocator of label NewDelete: every plain `new` of the program comes here from any thread. Small
// blocks (up to ThreadPageHeap's limit, alignments up to 16) come from thread-owned size-class pages,
// like the general heap's, so that the common new and delete take no lock; the others come from the
// system allocator itself. The C library cannot say whether a pointer is one of its blocks (asking it
// about a foreign pointer is undefined), so those block starts are recorded in the sharded address
// bitmap and ownership is answered from that alone. Its counters stay 0.
#include <atomic>

#include "Runtime/Core/Allocator/AddressBitmap.h"
#include "Runtime/Core/Allocator/BaseAllocator.h"
#include "Runtime/Core/Allocator/LowLevelAllocator.h"
#include "Runtime/Core/Allocator/ThreadPageHeap.h"

class IphoneNewLabelAllocator : public BaseAllocator
{
public:
    explicit IphoneNewLabelAllocator(const char* name = "IOS new_delete");
    ~IphoneNewLabelAllocator() override;

    void* Allocate(uint64_t size, int32_t align) override;
    void* Reallocate(void* block, uint64_t size, int32_t align) override;
    void Deallocate(void* block) override;
    bool TryDeallocate(void* block) override;
    bool Contains(const void* block) const override;
    // The requested size for a page block, the C library's usable size for the others.
    uint64_t GetPtrSize(const void* block) const override;

    // The common small-block cases alone, with no call, for the memory manager: a block of 1 to
    // kMaxSize bytes at alignment 16 (null: ask Allocate), and the release of a page block (false: ask
    // TryDeallocate).
    [[gnu::always_inline]] void* AllocateInPages(uint64_t size) { return m_Pages.AllocateCommon(size); }
    [[gnu::always_inline]] bool ReleaseInPages(void* block) { return m_Pages.ReleaseCommon(block); }
    // The pages themselves, for the manager's page paths.
    ThreadPageHeap<LowLevelAllocator>& PageHeap() { return m_Pages; }

private:
    using Pages = ThreadPageHeap<LowLevelAllocator>;
    bool Register(void* block);

    struct NoUsage
    {
    };
    ShardedAddressBitmap<LowLevelAllocator, NoUsage> m_Bitmap;
    // The pages keep their own byte counts; this allocator reports none.
    std::atomic<uint64_t> m_PagePeak{0};
    Pages m_Pages{m_PagePeak};
};
