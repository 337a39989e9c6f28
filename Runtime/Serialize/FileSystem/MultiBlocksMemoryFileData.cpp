/*
 * Stores a file's bytes in a table of equal-sized blocks, each allocated only when it is first
 * written or when Lock needs a pointer to it. GrowTable adds table entries, AllocateBlock makes
 * zeroed storage, and Read and Write split a byte range at block borders. These calls share
 * m_Mutex, and Lock calls Read while holding it, so one thread must be able to take it twice.
 * Bytes past m_Length in a block must stay zero, because raising the length does not clear them.
 */
#include "Runtime/Serialize/FileSystem/MultiBlocksMemoryFileData.h"

#include <cstring>

#include "Runtime/Core/Allocator/MemoryMacros.h"

namespace
{
const size_t kReservedBlocks = 64;
// Blocks of more than this are refused: the file's longest length must fit in 64 bits.
const uint64_t kMaxBlockSize = 1ull << 32;
} // namespace

MultiBlocksMemoryFileData::MultiBlocksMemoryFileData(MemoryLabel label, uint64_t blockSize)
    : MemoryFileData(label),
      m_BlockSize(blockSize != 0 && blockSize <= kMaxBlockSize ? blockSize : kDefaultBlockSize),
      m_Blocks(nullptr), m_BlockCount(0), m_TableCapacity(0), m_Length(0)
{
    // Reserves the 64-entry table up front. The result can be ignored because GrowTable tries
    // again while m_Blocks is null.
    GrowTable(0);
}

MultiBlocksMemoryFileData::~MultiBlocksMemoryFileData()
{
    for (size_t i = 0; i < m_BlockCount; ++i)
    {
        if (m_Blocks[i] != nullptr)
            VEXEL_FREE(GetMemoryLabel(), m_Blocks[i]);
    }
    if (m_Blocks != nullptr)
        VEXEL_FREE(GetMemoryLabel(), m_Blocks);
}

bool MultiBlocksMemoryFileData::GrowTable(size_t count)
{
    if (count > kMaxBlockCount)
        return false;
    // The capacity doubles from 64, so a count of 200 gives 256 entries. The new table is filled
    // before the old one is freed, and a failed allocation leaves the old one in use.
    if (count > m_TableCapacity || m_Blocks == nullptr)
    {
        size_t capacity = m_TableCapacity > 0 ? m_TableCapacity : kReservedBlocks;
        while (capacity < count)
            capacity *= 2;
        if (capacity > kMaxBlockCount)
            capacity = kMaxBlockCount;
        uint8_t** table =
            static_cast<uint8_t**>(VEXEL_MALLOC_NULL(GetMemoryLabel(), capacity * sizeof(uint8_t*)));
        if (table == nullptr)
            return false;
        if (m_BlockCount > 0)
            memcpy(table, m_Blocks, m_BlockCount * sizeof(uint8_t*));
        if (m_Blocks != nullptr)
            VEXEL_FREE(GetMemoryLabel(), m_Blocks);
        m_Blocks = table;
        m_TableCapacity = capacity;
    }
    for (size_t i = m_BlockCount; i < count; ++i)
        m_Blocks[i] = nullptr;
    if (count > m_BlockCount)
        m_BlockCount = count;
    return true;
}

uint8_t* MultiBlocksMemoryFileData::AllocateBlock()
{
    uint8_t* block = static_cast<uint8_t*>(VEXEL_MALLOC_NULL(GetMemoryLabel(), m_BlockSize));
    if (block != nullptr)
        memset(block, 0, (size_t)m_BlockSize);
    return block;
}

bool MultiBlocksMemoryFileData::Lock(void** data)
{
    m_Mutex.Lock();
    *data = nullptr;
    if (m_Length == 0)
        return true;
    // A file longer than one block has no contiguous storage, so the caller gets a flat copy, and
    // changes made to it do not reach the file. A shorter file hands out its only block, where
    // changes are direct.
    if (m_Length > m_BlockSize)
    {
        void* copy = VEXEL_MALLOC_NULL(GetMemoryLabel(), m_Length);
        if (copy != nullptr)
            Read(0, m_Length, copy);
        *data = copy;
    }
    else if (GrowTable(1))
    {
        if (m_Blocks[0] == nullptr)
            m_Blocks[0] = AllocateBlock();
        *data = m_Blocks[0];
    }
    // Still locked: the caller unlocks as after every Lock.
    return *data != nullptr;
}

void MultiBlocksMemoryFileData::Unlock(void* data)
{
    // A pointer other than the first block is a flat copy made by Lock, and only that may be freed
    // here.
    if (data != nullptr && (m_BlockCount == 0 || data != m_Blocks[0]))
        VEXEL_FREE(GetMemoryLabel(), data);
    m_Mutex.Unlock();
}

uint64_t MultiBlocksMemoryFileData::Read(uint64_t offset, uint64_t size, void* destination)
{
    ScopedMutexLock lock(m_Mutex);
    if (offset >= m_Length)
        return 0;
    if (size > m_Length - offset)
        size = m_Length - offset;

    uint8_t* out = static_cast<uint8_t*>(destination);
    uint64_t copied = 0;
    uint64_t blockIndex = offset / m_BlockSize;
    uint64_t inBlock = offset % m_BlockSize;
    while (copied < size && blockIndex < m_BlockCount)
    {
        uint64_t chunk = m_BlockSize - inBlock;
        if (chunk > size - copied)
            chunk = size - copied;
        const uint8_t* block = m_Blocks[(size_t)blockIndex];
        if (block != nullptr)
            memcpy(out + copied, block + inBlock, (size_t)chunk);
        else
            memset(out + copied, 0, (size_t)chunk);
        copied += chunk;
        inBlock = 0;
        ++blockIndex;
    }
    return copied;
}

uint64_t MultiBlocksMemoryFileData::Write(uint64_t offset, uint64_t size, const void* source)
{
    ScopedMutexLock lock(m_Mutex);
    if (size == 0 || offset >= GetMaxLength() || size > GetMaxLength() - offset)
        return 0;
    const uint64_t end = offset + size;
    // Rounds up: with 8192-byte blocks, 1000 bytes at offset 8000 end at 9000 and need two blocks,
    // with 192 bytes going into the first and 808 into the second.
    const uint64_t blocksNeeded = (end + m_BlockSize - 1) / m_BlockSize;
    if (!GrowTable((size_t)blocksNeeded))
        return 0;

    const uint8_t* in = static_cast<const uint8_t*>(source);
    uint64_t written = 0;
    uint64_t blockIndex = offset / m_BlockSize;
    uint64_t inBlock = offset % m_BlockSize;
    while (written < size)
    {
        uint8_t*& block = m_Blocks[(size_t)blockIndex];
        if (block == nullptr)
        {
            block = AllocateBlock();
            // Stops at the first block that cannot be allocated, so the returned count can be
            // smaller than size.
            if (block == nullptr)
                break;
        }
        uint64_t chunk = m_BlockSize - inBlock;
        if (chunk > size - written)
            chunk = size - written;
        memcpy(block + inBlock, in + written, (size_t)chunk);
        written += chunk;
        inBlock = 0;
        ++blockIndex;
    }
    if (offset + written > m_Length)
        m_Length = offset + written;
    return written;
}

bool MultiBlocksMemoryFileData::SetLength(uint64_t length)
{
    ScopedMutexLock lock(m_Mutex);
    if (length > GetMaxLength())
        return false;
    const uint64_t keep = length / m_BlockSize + (length % m_BlockSize != 0 ? 1 : 0);
    // Runs before any block is freed, so a refused length leaves the contents as they were.
    // Growing adds null entries but no storage.
    if (!GrowTable((size_t)keep))
        return false;
    for (size_t i = (size_t)keep; i < m_BlockCount; ++i)
    {
        if (m_Blocks[i] != nullptr)
            VEXEL_FREE(GetMemoryLabel(), m_Blocks[i]);
        m_Blocks[i] = nullptr;
    }
    m_BlockCount = (size_t)keep;
    // The cut-off bytes of the last block must read as zeros if the file grows again.
    const uint64_t inBlock = length % m_BlockSize;
    // Shrinking from 10000 to 9000 with 8192-byte blocks keeps two blocks and clears the second
    // from byte 808 on. The test on inBlock also keeps the index keep - 1 from being used when
    // keep is 0.
    if (length < m_Length && inBlock != 0 && m_Blocks[(size_t)keep - 1] != nullptr)
        memset(m_Blocks[(size_t)keep - 1] + inBlock, 0, (size_t)(m_BlockSize - inBlock));
    m_Length = length;
    return true;
}

uint64_t MultiBlocksMemoryFileData::Size()
{
    ScopedMutexLock lock(m_Mutex);
    return m_Length;
}

uint64_t MultiBlocksMemoryFileData::GetAllocatedBlockCount()
{
    ScopedMutexLock lock(m_Mutex);
    uint64_t count = 0;
    for (size_t i = 0; i < m_BlockCount; ++i)
        count += m_Blocks[i] != nullptr ? 1 : 0;
    return count;
}
