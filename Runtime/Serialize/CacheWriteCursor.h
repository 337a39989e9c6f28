#pragma once
// Writes a stream into a write cache one block at a time. A write that fits the locked block is a
// comparison and a copy; one that reaches the block end moves to the next block.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Runtime/Serialize/CacheWriterBase.h"

class CacheWriteCursor
{
public:
    CacheWriteCursor();

    // Locks block 0 and starts writing at its start.
    void InitWrite(CacheWriterBase& cache);
    // Unlocks the block and completes the cache with the position reached. False when a block could
    // not be made while writing (the bytes after it were dropped) or the cache refused.
    bool CompleteWriting();

    void Write(const void* source, size_t size)
    {
        // Strictly below the end: a write that fills the block moves on to the next one.
        if (size < (size_t)(m_BlockEnd - m_Current))
        {
            // An empty container may hand over a null pointer with its zero size.
            if (size != 0)
                memcpy(m_Current, source, size);
            m_Current += size;
            return;
        }
        WriteSlow(source, size);
    }
    void Write8(uint8_t value)
    {
        if (m_Current + 1 < m_BlockEnd)
        {
            *m_Current++ = value;
            return;
        }
        WriteAcrossBlocks(&value, 1);
    }
    template <class T> void WriteValue(const T& value) { Write(&value, sizeof(T)); }

    // At most one block; larger writes are dropped (Write splits them).
    void WriteAcrossBlocks(const void* source, size_t size);
    // Zero bytes up to a multiple of 4 counted from the block start.
    void Align();

    uint64_t GetPosition() const
    {
        return (uint64_t)(m_Current - m_BlockStart) + (uint64_t)m_Block * (uint64_t)m_BlockSize;
    }
    bool HasFailed() const { return m_Failed; }
    CacheWriterBase* GetCache() const { return m_Cache; }

private:
    void WriteSlow(const void* source, size_t size);
    bool LockBlock(int32_t block);

    uint8_t* m_Current;
    uint8_t* m_BlockStart;
    uint8_t* m_BlockEnd;
    int32_t m_Block;
    CacheWriterBase* m_Cache;
    int32_t m_BlockSize;
    bool m_Failed;
};
