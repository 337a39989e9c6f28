#include "Runtime/Serialize/FileSystem/MultiBlocksMemoryFileData.h"

#include <cstring>

#include "Runtime/Core/Allocator/MemoryMacros.h"

namespace
{
const size_t kReservedBlocks = 64;
}

MultiBlocksMemoryFileData::MultiBlocksMemoryFileData(MemoryLabel label, uint64_t blockSize)
    : MemoryFileData(label), m_BlockSize(blockSize != 0 ? blockSize : kDefaultBlockSize), m_Blocks(label),
      m_Length(0)
{
    m_Blocks.reserve(kReservedBlocks);
}

MultiBlocksMemoryFileData::~MultiBlocksMemoryFileData()
{
    for (uint8_t* block : m_Blocks)
    {
        if (block != nullptr)
            VEXEL_FREE(GetMemoryLabel(), block);
    }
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
    if (m_Length == 0)
        *data = nullptr;
    else if (m_Length > m_BlockSize)
    {
        void* copy = VEXEL_MALLOC_NULL(GetMemoryLabel(), m_Length);
        if (copy != nullptr)
            Read(0, m_Length, copy);
        *data = copy;
    }
    else
    {
        if (m_Blocks.empty())
            m_Blocks.push_back(nullptr);
        if (m_Blocks[0] == nullptr)
            m_Blocks[0] = AllocateBlock();
        *data = m_Blocks[0];
    }
    return true;
}

void MultiBlocksMemoryFileData::Unlock(void* data)
{
    if (data != nullptr && (m_Blocks.empty() || data != m_Blocks[0]))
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
    while (copied < size && blockIndex < m_Blocks.size())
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
    if (size == 0 || offset + size < offset)
        return 0;
    const uint64_t end = offset + size;
    const uint64_t blocksNeeded = end / m_BlockSize + 1;
    if (m_Blocks.size() < blocksNeeded)
        m_Blocks.resize_initialized((size_t)blocksNeeded, nullptr);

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

void MultiBlocksMemoryFileData::SetLength(uint64_t length)
{
    ScopedMutexLock lock(m_Mutex);
    const uint64_t keep = length / m_BlockSize + (length % m_BlockSize != 0 ? 1 : 0);
    for (size_t i = (size_t)keep; i < m_Blocks.size(); ++i)
    {
        if (m_Blocks[i] != nullptr)
            VEXEL_FREE(GetMemoryLabel(), m_Blocks[i]);
    }
    m_Blocks.resize_initialized((size_t)keep, nullptr);
    // The cut-off bytes of the last block must read as zeros if the file grows again.
    const uint64_t inBlock = length % m_BlockSize;
    if (length < m_Length && inBlock != 0 && m_Blocks[(size_t)keep - 1] != nullptr)
        memset(m_Blocks[(size_t)keep - 1] + inBlock, 0, (size_t)(m_BlockSize - inBlock));
    m_Length = length;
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
    for (const uint8_t* block : m_Blocks)
        count += block != nullptr ? 1 : 0;
    return count;
}
