/*
 * Presents separately allocated blocks as one stream of m_Length bytes. LockCacheBlock does the
 * bounds work and returns pointers into the blocks themselves; DirectRead is built on it and
 * stitches a range together block by block.
 */
#include "Runtime/Serialize/CacheReaderMemoryBlocks.h"

#include <climits>
#include <cstring>

#include "Runtime/Core/Logging/LogAssert.h"

namespace
{
const uint8_t kNoBlockBytes[1] = {};
} // namespace

MemoryCacherReadBlocks::MemoryCacherReadBlocks(const dynamic_array<uint8_t*>& blocks, uint64_t length,
                                               int32_t blockSize)
    : m_Blocks(blocks), m_Length(length), m_BlockSize(blockSize)
{
}

bool MemoryCacherReadBlocks::LockCacheBlock(int32_t block, const uint8_t*& begin, const uint8_t*& end)
{
    // Set before the checks, so that a refused lock also leaves a valid empty range.
    begin = end = kNoBlockBytes;
    if (m_BlockSize <= 0 || block < 0)
        return false;
    const uint64_t start = (uint64_t)block * (uint64_t)m_BlockSize;
    // Tested before the block table is consulted: a block past the length is an empty success and
    // needs no entry there.
    if (start >= m_Length)
        return true;
    // A length that claims more blocks than there are is refused, not followed.
    if ((uint64_t)block >= m_Blocks.size() || m_Blocks[block] == nullptr)
        return false;
    const uint64_t rest = m_Length - start;
    begin = m_Blocks[block];
    end = begin + (rest < (uint64_t)m_BlockSize ? rest : (uint64_t)m_BlockSize);
    return true;
}

// Copies block by block: with 256-byte blocks, 10 bytes at position 250 take 6 from block 0 and 4
// from block 1. When a later block is refused, the bytes already copied stay in destination.
bool MemoryCacherReadBlocks::DirectRead(void* destination, uint64_t position, uint64_t size)
{
    if (m_BlockSize <= 0 || position > m_Length || size > m_Length - position)
        return false;
    uint8_t* out = static_cast<uint8_t*>(destination);
    while (size > 0)
    {
        const uint64_t block = position / (uint64_t)m_BlockSize;
        const uint8_t* begin;
        const uint8_t* end;
        if (block > (uint64_t)INT32_MAX || !LockCacheBlock((int32_t)block, begin, end))
            return false;
        const uint64_t offset = position - block * (uint64_t)m_BlockSize;
        const uint64_t available = (uint64_t)(end - begin);
        if (offset >= available)
            return false;
        const uint64_t count = available - offset < size ? available - offset : size;
        memcpy(out, begin + offset, (size_t)count);
        UnlockCacheBlock((int32_t)block);
        out += count;
        position += count;
        size -= count;
    }
    return true;
}

const void* MemoryCacherReadBlocks::GetAddressOfMemory() const
{
    // Only the first block's address; the following blocks need not lie behind it in memory.
    return m_Blocks.empty() ? nullptr : m_Blocks[0];
}
