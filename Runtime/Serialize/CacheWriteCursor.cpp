/*
 * Moves a write position through the blocks of a CacheWriterBase, holding one block locked at a
 * time. Small writes are handled inline in the header; those that reach the block end arrive here,
 * are split into pieces of at most one block, and may lock the next block. InitWrite must come
 * first and CompleteWriting last, since only the latter tells the cache the final length. After a
 * failed lock m_Failed stays set and later bytes are dropped until the next InitWrite.
 */
#include "Runtime/Serialize/CacheWriteCursor.h"

#include <climits>

#include "Runtime/Core/Logging/LogAssert.h"

namespace
{
// Where the pointers rest while no block is writable: an empty range, never written to.
uint8_t gNoBlock[1];
} // namespace

CacheWriteCursor::CacheWriteCursor()
    : m_Current(gNoBlock), m_BlockStart(gNoBlock), m_BlockEnd(gNoBlock), m_Block(0), m_Cache(nullptr),
      m_BlockSize(0), m_Failed(false)
{
}

void CacheWriteCursor::InitWrite(CacheWriterBase& cache)
{
    m_Cache = &cache;
    m_BlockSize = cache.GetCacheSize();
    m_Failed = false;
    m_Block = 0;
    m_Current = m_BlockStart = m_BlockEnd = gNoBlock;
    if (m_BlockSize <= 0)
    {
        ErrorString(FormatString("The write cache '%s' has no usable block size (%d)", cache.GetPathName(),
                                 (int)m_BlockSize)
                        .c_str());
        m_Failed = true;
        return;
    }
    LockBlock(0);
}

bool CacheWriteCursor::LockBlock(int32_t block)
{
    uint8_t* begin = nullptr;
    uint8_t* end = nullptr;
    // The cursor's members change only after this check, so a refused lock leaves them as they
    // were for the caller to settle.
    if (!m_Cache->LockCacheBlock(block, begin, end) || begin == nullptr || end < begin)
    {
        ErrorString(FormatString("Could not write block %d of '%s'; the rest of the data is dropped",
                                 (int)block, m_Cache->GetPathName())
                        .c_str());
        m_Failed = true;
        return false;
    }
    m_Block = block;
    m_BlockStart = begin;
    m_Current = begin;
    m_BlockEnd = end;
    return true;
}

void CacheWriteCursor::WriteAcrossBlocks(const void* source, size_t size)
{
    if (m_Cache == nullptr || m_Failed || size > (size_t)m_BlockSize)
        return;
    const uint8_t* in = static_cast<const uint8_t*>(source);
    const uint64_t position = GetPosition();
    const size_t room = (size_t)(m_BlockEnd - m_Current);
    const size_t first = size < room ? size : room;
    if (first > 0)
        memcpy(m_Current, in, first);

    // With 256-byte blocks, 10 bytes at position 250 put 6 here, target is 260, and the other 4
    // start block 1. A write ending exactly at 256 also moves on, with nothing left to copy.
    const uint64_t target = position + size;
    const uint64_t targetBlock = target / (uint64_t)m_BlockSize;
    if (targetBlock == (uint64_t)m_Block)
    {
        m_Current += size;
        return;
    }
    if (targetBlock != (uint64_t)m_Block + 1 || targetBlock > (uint64_t)INT32_MAX)
        return;

    // The old block is released before the next is locked, so its pointers must not be used past
    // this point; a cache may move its storage while locking.
    m_Cache->UnlockCacheBlock(m_Block);
    if (!LockBlock((int32_t)targetBlock))
    {
        // The position stays at the end of the block that was written.
        m_Block = (int32_t)targetBlock;
        m_Current = m_BlockStart = m_BlockEnd = gNoBlock;
        return;
    }
    m_Current = m_BlockStart + (target - targetBlock * (uint64_t)m_BlockSize);
    if (size > first)
        memcpy(m_BlockStart, in + first, size - first);
}

void CacheWriteCursor::WriteSlow(const void* source, size_t size)
{
    const uint8_t* in = static_cast<const uint8_t*>(source);
    // WriteAcrossBlocks drops anything larger than a block, hence the split.
    const size_t piece = m_BlockSize > 0 ? (size_t)m_BlockSize : 1;
    while (size > 0 && !m_Failed && m_Cache != nullptr)
    {
        const size_t count = size < piece ? size : piece;
        WriteAcrossBlocks(in, count);
        in += count;
        size -= count;
    }
}

// At offset 5 this writes three zeros and stops at 8. At offset 253 of a 256-byte block the third
// zero moves the cursor to the next block, whose offset 0 is aligned.
void CacheWriteCursor::Align()
{
    // Block sizes are multiples of 4, so at most three bytes; the bound keeps a failed cursor from
    // looping.
    for (int i = 0; i < 3 && ((size_t)(m_Current - m_BlockStart) & 3) != 0; ++i)
        Write8(0);
}

bool CacheWriteCursor::CompleteWriting()
{
    if (m_Cache == nullptr)
        return false;
    // Taken before the pointers are reset, because the position is computed from them.
    const uint64_t position = GetPosition();
    if (m_BlockStart != gNoBlock)
        m_Cache->UnlockCacheBlock(m_Block);
    const bool completed = m_Cache->CompleteWriting(position);
    m_Current = m_BlockStart = m_BlockEnd = gNoBlock;
    return completed && !m_Failed;
}
