/*
 * Serves requests by raising an offset in a shared current block, and falls back to the manager's
 * overflow label. Each block counts its live allocations; raising that count before taking bytes
 * keeps another thread from resetting the block underneath. When a request does not fit, a thread
 * takes m_Mutex and SelectBlock resets an idle block or adds a new one; if neither works, the
 * current index becomes -1 and requests overflow. A release reads the header before the pointer to
 * find where the memory belongs, and may put an emptied block back in use.
 */
#include "Runtime/Core/Allocator/ThreadsafeLinearAllocator.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "Runtime/Core/Allocator/AllocatorUtility.h"
#include "Runtime/Core/Allocator/MemoryManager.h"

namespace
{
// A live count below zero marks a block that is being reset; allocations that see it step back.
constexpr int32_t kRecycling = -(1 << 30);
// The header keeps the user offset in the upper 23 bits of its info word.
constexpr uint64_t kMaxAlign = (uint64_t)1 << 22;
} // namespace

ThreadsafeLinearAllocator::ThreadsafeLinearAllocator(int32_t blockSize, int32_t maxBlocks, const char* name,
                                                     MemoryManager* manager)
    : BaseAllocator(name), m_Blocks(nullptr), m_CurrentBlock(-1), m_BlockCount(0), m_OverflowCount(0),
      m_BlockSize(blockSize > 0 ? blockSize : 0), m_MaxBlocks(maxBlocks), m_Manager(manager)
{
    if (m_MaxBlocks < 0)
        m_MaxBlocks = 0;
    if (m_MaxBlocks > kMaxBlockLimit)
        m_MaxBlocks = kMaxBlockLimit;
    // At least one element is requested, since malloc(0) may return null and look like a failure.
    m_Blocks = static_cast<Block*>(malloc(sizeof(Block) * (size_t)(m_MaxBlocks > 0 ? m_MaxBlocks : 1)));
    if (m_Blocks == nullptr)
    {
        m_MaxBlocks = 0;
        return;
    }
    for (int32_t i = 0; i < m_MaxBlocks; ++i)
        new (&m_Blocks[i]) Block{nullptr, {0}, {0}};
    ScopedMutexLock lock(m_Mutex);
    SelectBlock();
}

ThreadsafeLinearAllocator::~ThreadsafeLinearAllocator()
{
    ScopedMutexLock lock(m_Mutex);
    int32_t count = m_BlockCount.load();
    for (int32_t i = 0; i < count; ++i)
        free(m_Blocks[i].memory);
    for (int32_t i = 0; i < m_MaxBlocks; ++i)
        m_Blocks[i].~Block();
    free(m_Blocks);
}

MemoryManager& ThreadsafeLinearAllocator::Manager() const
{
    return m_Manager ? *m_Manager : MemoryManager::Get();
}

bool ThreadsafeLinearAllocator::Recycle(int32_t index)
{
    Block& block = m_Blocks[index];
    int32_t expected = 0;
    if (!block.live.compare_exchange_strong(expected, kRecycling))
        return false;
    block.used.store(0);
    // Subtracting instead of storing 0 keeps the increments of threads that arrived during the
    // reset: with one such thread, live goes from -2^30 + 1 to 1, and its own decrement brings it
    // to 0.
    block.live.fetch_sub(kRecycling);
    return true;
}

bool ThreadsafeLinearAllocator::SelectBlock()
{
    int32_t current = m_CurrentBlock.load();
    int32_t count = m_BlockCount.load();
    for (int32_t i = 0; i < count; ++i)
    {
        if (i == current || m_Blocks[i].live.load() != 0)
            continue;
        if (!Recycle(i))
            continue;
        while (!m_CurrentBlock.compare_exchange_weak(current, i))
        {
        }
        return true;
    }
    if (count >= m_MaxBlocks || m_BlockSize == 0)
        return false;
    char* memory = static_cast<char*>(malloc((size_t)m_BlockSize));
    if (memory == nullptr)
        return false;
    m_Blocks[count].memory = memory;
    m_Blocks[count].used.store(0);
    m_Blocks[count].live.store(0);
    // Raised after memory is set, so readers without the mutex, such as InBlocks, find a valid
    // pointer under each index.
    m_BlockCount.fetch_add(1);
    while (!m_CurrentBlock.compare_exchange_weak(current, count))
    {
    }
    return true;
}

void* ThreadsafeLinearAllocator::AllocateOverflow(uint64_t size, uint64_t align, uint64_t need, int32_t options)
{
    // Counted before the address is recorded, and uncounted after it is cleared, because
    // IsOverflowBlock skips the bitmap while the count is 0.
    m_OverflowCount.fetch_add(1);
    char* raw = static_cast<char*>(Manager().Allocate(need, 16, kMemTempOverflow, options));
    if (raw == nullptr)
    {
        m_OverflowCount.fetch_sub(1);
        return nullptr;
    }
    char* user = reinterpret_cast<char*>(AlignDown((uintptr_t)raw + align + 15, align));
    {
        ScopedMutexLock lock(m_OverflowMutex);
        int64_t ignored = 0;
        if (m_OverflowBlocks.Set(user, ignored) != AddressBitmap<LowLevelAllocator>::kSetDone)
        {
            Manager().Deallocate(raw, kMemTempOverflow);
            m_OverflowCount.fetch_sub(1);
            return nullptr;
        }
    }
    Header* header = HeaderOf(user);
    header->size = size;
    header->info = (uint32_t)((uint64_t)(user - raw) << 9) | 1;
    header->magic = kLiveMagic;
    return user;
}

void* ThreadsafeLinearAllocator::AllocateWithOptions(uint64_t size, int32_t align, int32_t options)
{
    if (align <= 0 || (uint64_t)align > kMaxAlign || (size >> 62) != 0)
        return nullptr;
    uint64_t a = (uint64_t)align;
    // Room for the 16-byte header plus at most align - 1 bytes of padding. With align 16 and a raw
    // address ending in 0x08, adding 31 gives 0x27, rounded down to 0x20: the data starts 24 bytes
    // in, with the header right before it.
    uint64_t need = size + a + 15;
    if (need >= (uint64_t)m_BlockSize)
        return AllocateOverflow(size, a, need, options);
    for (;;)
    {
        int32_t index = m_CurrentBlock.load();
        if (index < 0)
            return AllocateOverflow(size, a, need, options);
        Block& block = m_Blocks[index];
        if (block.live.fetch_add(1) < 0)
        {
            // Being reset by another thread: step back and read the current block again.
            block.live.fetch_sub(1);
            continue;
        }
        // A request that does not fit leaves used raised, possibly past the block size, until the
        // block is reset.
        int32_t offset = block.used.fetch_add((int32_t)need) + (int32_t)need;
        if (offset >= 0 && offset <= m_BlockSize)
        {
            char* raw = block.memory + offset - need;
            char* user = reinterpret_cast<char*>(AlignDown((uintptr_t)raw + a + 15, a));
            Header* header = HeaderOf(user);
            header->size = size;
            // Offset 24 in block 3 gives 24 << 9 | 3 << 1 = 0x3006; Deallocate reads the 3 back
            // from bits 1 to 8.
            header->info = (uint32_t)((uint64_t)(user - raw) << 9) | (((uint32_t)index << 1) & 0x1FE);
            header->magic = kLiveMagic;
            return user;
        }
        block.live.fetch_sub(1);
        ScopedMutexLock lock(m_Mutex);
        // Another thread may have switched blocks while this one waited for the mutex; then the
        // loop just tries again.
        if (m_CurrentBlock.load() == index && !SelectBlock())
        {
            int32_t expected = index;
            if (m_CurrentBlock.compare_exchange_strong(expected, -1))
                return AllocateOverflow(size, a, need, options);
        }
    }
}

// A plain range test: it also holds for released blocks and for addresses inside one, so
// TryDeallocate checks the magic as well.
bool ThreadsafeLinearAllocator::InBlocks(const void* block) const
{
    const char* p = static_cast<const char*>(block);
    int32_t count = m_BlockCount.load();
    for (int32_t i = 0; i < count; ++i)
    {
        const char* memory = m_Blocks[i].memory;
        if (p >= memory && p < memory + m_BlockSize)
            return true;
    }
    return false;
}

bool ThreadsafeLinearAllocator::IsOverflowBlock(const void* block) const
{
    if (m_OverflowCount.load() < 1)
        return false;
    ScopedMutexLock lock(m_OverflowMutex);
    return m_OverflowBlocks.Test(block);
}

void ThreadsafeLinearAllocator::Deallocate(void* block)
{
    if (block == nullptr)
        return;
    Header* header = HeaderOf(block);
    uint32_t info = header->info;
    header->magic = kReleasedMagic;
    if (info & 1)
    {
        {
            // The record goes before the memory does: once the manager has it back, the address
            // may belong to someone else.
            ScopedMutexLock lock(m_OverflowMutex);
            int64_t ignored = 0;
            m_OverflowBlocks.Clear(block, ignored);
        }
        Manager().Deallocate(static_cast<char*>(block) - (info >> 9), kMemTempOverflow);
        m_OverflowCount.fetch_sub(1);
        return;
    }
    int32_t index = (int32_t)((info >> 1) & 0xFF);
    if (index >= m_BlockCount.load())
        return;
    // While some block is current, an emptied one waits for SelectBlock; at -1 it is reset here
    // and made current. The index is tested again under the mutex because another thread may have
    // installed a block first.
    if (m_Blocks[index].live.fetch_sub(1) - 1 == 0 && m_CurrentBlock.load() == -1)
    {
        ScopedMutexLock lock(m_Mutex);
        if (m_CurrentBlock.load() == -1 && Recycle(index))
            m_CurrentBlock.store(index);
    }
}

// Ownership first: a block of another allocator would otherwise be read as one of ours.
bool ThreadsafeLinearAllocator::TryDeallocate(void* block)
{
    if (block == nullptr)
        return true;
    if (!Contains(block) || HeaderOf(block)->magic != kLiveMagic)
        return false;
    Deallocate(block);
    return true;
}

void* ThreadsafeLinearAllocator::Reallocate(void* block, uint64_t size, int32_t align)
{
    if (block == nullptr)
        return Allocate(size, align);
    if (align <= 0 || !Contains(block))
        return nullptr;
    uint64_t oldSize = HeaderOf(block)->size;
    // Shrinking leaves the header as it is: after going from 100 to 40 bytes in place, GetPtrSize
    // still returns 100.
    if (oldSize >= size && IsAligned((uintptr_t)block, (uint64_t)align))
        return block;
    void* moved = Allocate(size, align);
    if (moved == nullptr)
        return nullptr;
    memcpy(moved, block, oldSize < size ? oldSize : size);
    Deallocate(block);
    return moved;
}

bool ThreadsafeLinearAllocator::Contains(const void* block) const
{
    return InBlocks(block) || IsOverflowBlock(block);
}

uint64_t ThreadsafeLinearAllocator::GetPtrSize(const void* block) const
{
    return HeaderOf(block)->size;
}

uint64_t ThreadsafeLinearAllocator::GetUsedBytes() const
{
    uint64_t total = 0;
    int32_t count = m_BlockCount.load();
    for (int32_t i = 0; i < count; ++i)
    {
        // A block without live allocations counts as empty even before its reset. Headers and
        // padding are included, overflow blocks are not, and used is capped because failed
        // requests push it past the end.
        if (m_Blocks[i].live.load() >= 1)
        {
            int32_t used = m_Blocks[i].used.load();
            total += (uint64_t)(used < m_BlockSize ? used : m_BlockSize);
        }
    }
    return total;
}

uint64_t ThreadsafeLinearAllocator::GetReservedBytes() const
{
    return (uint64_t)m_BlockSize * (uint64_t)m_BlockCount.load();
}
