#pragma once
// Lock-free linear allocator for job memory that crosses threads: requests bump the used offset of the
// current block; a block is reused as soon as all of its allocations are released. Requests that no
// block can take go to label TempOverflow. Each block is preceded by a 16-byte header
// {requested size; info = offset << 9 | block index << 1 | overflow bit; magic}.
#include <atomic>

#include "Runtime/Core/Allocator/AddressBitmap.h"
#include "Runtime/Core/Allocator/BaseAllocator.h"
#include "Runtime/Core/Allocator/LowLevelAllocator.h"
#include "Runtime/Core/Threads/Mutex.h"

class MemoryManager;

class ThreadsafeLinearAllocator : public BaseAllocator
{
public:
    static constexpr uint32_t kLiveMagic = 0xCACEF00D;
    static constexpr uint32_t kReleasedMagic = 0xCDCDCDCD;
    static constexpr int32_t kMaxBlockLimit = 256; // the header keeps the block index in 8 bits

    // `manager` serves the overflow label; null means the process's manager.
    ThreadsafeLinearAllocator(int32_t blockSize, int32_t maxBlocks, const char* name,
                              MemoryManager* manager = nullptr);
    ~ThreadsafeLinearAllocator() override;

    void* Allocate(uint64_t size, int32_t align) override { return AllocateWithOptions(size, align, 0); }
    void* AllocateWithOptions(uint64_t size, int32_t align, int32_t options) override;
    void* Reallocate(void* block, uint64_t size, int32_t align) override;
    void Deallocate(void* block) override;
    bool TryDeallocate(void* block) override;
    bool Contains(const void* block) const override;
    uint64_t GetPtrSize(const void* block) const override;
    uint64_t GetUsedBytes() const override;
    uint64_t GetReservedBytes() const override;

    int32_t GetCurrentBlock() const { return m_CurrentBlock.load(); }
    int32_t GetBlockCount() const { return m_BlockCount.load(); }
    int32_t GetOverflowCount() const { return m_OverflowCount.load(); }
    int32_t GetBlockUsed(int32_t index) const { return m_Blocks[index].used.load(); }
    int32_t GetBlockLive(int32_t index) const { return m_Blocks[index].live.load(); }

private:
    struct Block
    {
        char* memory;
        std::atomic<int32_t> used;
        std::atomic<int32_t> live;
    };
    struct Header
    {
        uint64_t size;
        uint32_t info;
        uint32_t magic;
    };
    static Header* HeaderOf(const void* block)
    {
        return reinterpret_cast<Header*>(const_cast<char*>(static_cast<const char*>(block)) - sizeof(Header));
    }

    bool InBlocks(const void* block) const;
    bool IsOverflowBlock(const void* block) const;
    // Called with the mutex held.
    bool SelectBlock();
    bool Recycle(int32_t index);
    void* AllocateOverflow(uint64_t size, uint64_t align, uint64_t need, int32_t options);
    MemoryManager& Manager() const;

    Block* m_Blocks;
    std::atomic<int32_t> m_CurrentBlock;
    std::atomic<int32_t> m_BlockCount;
    std::atomic<int32_t> m_OverflowCount;
    int32_t m_BlockSize;
    int32_t m_MaxBlocks;
    mutable Mutex m_Mutex;
    // Exact record of the blocks served by the overflow label, so ownership never reads a header
    // of memory that is not ours.
    mutable Mutex m_OverflowMutex;
    AddressBitmap<LowLevelAllocator> m_OverflowBlocks;
    MemoryManager* m_Manager;
};
