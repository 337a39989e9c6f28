#pragma once
// The system allocator itself, for label NewDelete. The C library cannot say whether a pointer is one
// of its blocks (asking it about a foreign pointer is undefined), so this allocator records its own
// block starts in an address bitmap and answers ownership from that alone. Its counters stay 0.
// Every plain `new` of the program comes here from any thread, so the bitmap is the sharded form of the
// default heap: no process-wide lock, only a short per-shard lock around the bit itself.
#include "Runtime/Core/Allocator/AddressBitmap.h"
#include "Runtime/Core/Allocator/BaseAllocator.h"
#include "Runtime/Core/Allocator/LowLevelAllocator.h"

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
    uint64_t GetPtrSize(const void* block) const override;

private:
    bool Register(void* block);

    struct NoUsage
    {
    };
    ShardedAddressBitmap<LowLevelAllocator, NoUsage> m_Bitmap;
};
