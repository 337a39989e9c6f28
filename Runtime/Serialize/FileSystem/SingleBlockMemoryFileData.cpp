/*
 * Keeps a file in one buffer that is either owned, and may be reallocated and freed, or borrowed
 * from a caller. Write enlarges only an owned buffer, while Reserve and SetLength can also outgrow
 * a borrowed one, in which case Grow replaces it with an owned copy. The public calls share
 * m_Mutex, and Lock holds it until Unlock.
 */
#include "Runtime/Serialize/FileSystem/SingleBlockMemoryFileData.h"

#include <cstring>

#include "Runtime/Core/Allocator/MemoryMacros.h"

SingleBlockMemoryFileData::SingleBlockMemoryFileData(MemoryLabel label)
    : MemoryFileData(label), m_Data(nullptr), m_Length(0), m_Capacity(0), m_Owned(true)
{
}

SingleBlockMemoryFileData::~SingleBlockMemoryFileData()
{
    FreeBuffer();
}

void SingleBlockMemoryFileData::FreeBuffer()
{
    if (m_Owned && m_Data != nullptr)
        VEXEL_FREE(GetMemoryLabel(), m_Data);
    m_Data = nullptr;
    m_Length = 0;
    m_Capacity = 0;
    // The empty state counts as owned, so the next Grow takes the reallocation path.
    m_Owned = true;
}

void SingleBlockMemoryFileData::Adopt(void* data, uint64_t size, bool takeOwnership)
{
    ScopedMutexLock lock(m_Mutex);
    FreeBuffer();
    m_Data = static_cast<uint8_t*>(data);
    m_Length = data != nullptr ? size : 0;
    m_Capacity = m_Length;
    m_Owned = takeOwnership;
}

bool SingleBlockMemoryFileData::Grow(uint64_t capacity)
{
    // Callers ask for more than m_Capacity, so the m_Length bytes copied out of a borrowed buffer
    // fit the new block.
    if (capacity <= m_Capacity && m_Owned)
        return true;
    uint8_t* block;
    if (m_Owned)
        block = static_cast<uint8_t*>(ReallocateWithLabel(
            m_Data, capacity, 16, GetMemoryLabel(), kAllocateOptionReturnNullIfOutOfMemory, "", __LINE__));
    else
    {
        // Someone else's buffer is copied, never touched.
        block = static_cast<uint8_t*>(VEXEL_MALLOC_NULL(GetMemoryLabel(), capacity));
        if (block != nullptr && m_Length > 0)
            memcpy(block, m_Data, (size_t)m_Length);
    }
    if (block == nullptr)
        return false;
    m_Data = block;
    m_Capacity = capacity;
    m_Owned = true;
    return true;
}

bool SingleBlockMemoryFileData::Reserve(uint64_t capacity)
{
    ScopedMutexLock lock(m_Mutex);
    return capacity <= m_Capacity || Grow(capacity);
}

bool SingleBlockMemoryFileData::Lock(void** data)
{
    // Stays held on return, so no other thread's Grow can move the buffer under the caller before
    // Unlock.
    m_Mutex.Lock();
    *data = m_Length != 0 ? m_Data : nullptr;
    return true;
}

void SingleBlockMemoryFileData::Unlock(void*)
{
    m_Mutex.Unlock();
}

uint64_t SingleBlockMemoryFileData::Read(uint64_t offset, uint64_t size, void* destination)
{
    ScopedMutexLock lock(m_Mutex);
    if (offset >= m_Length)
        return 0;
    const uint64_t count = size < m_Length - offset ? size : m_Length - offset;
    memcpy(destination, m_Data + offset, (size_t)count);
    return count;
}

uint64_t SingleBlockMemoryFileData::Write(uint64_t offset, uint64_t size, const void* source)
{
    ScopedMutexLock lock(m_Mutex);
    if (size == 0 || offset + size < offset)
        return 0;
    if (!m_Owned)
    {
        // A borrowed buffer takes only what fits: with a capacity of 100, 20 bytes at offset 90
        // are cut to 10, and a write at offset 100 is refused.
        if (offset >= m_Capacity)
            return 0;
        if (offset + size > m_Capacity)
            size = m_Capacity - offset;
    }
    const uint64_t end = offset + size;
    if (end > m_Capacity)
    {
        // Doubling saves a run of small appends from reallocating each time: from 100 bytes, an
        // end of 101 gives 200, and an end of 500 gives 500.
        const uint64_t doubled = 2 * m_Capacity;
        if (!Grow(doubled > end ? doubled : end))
            return 0;
    }
    // A gap before the written bytes reads as zeros, not as whatever the buffer held.
    if (offset > m_Length)
        memset(m_Data + m_Length, 0, (size_t)(offset - m_Length));
    memcpy(m_Data + offset, source, (size_t)size);
    if (end > m_Length)
        m_Length = end;
    return size;
}

bool SingleBlockMemoryFileData::SetLength(uint64_t length)
{
    ScopedMutexLock lock(m_Mutex);
    if (length > m_Capacity && !Grow(length))
        return false;
    // Shrinking leaves the old bytes in the buffer, so growing again has to clear them here.
    if (length > m_Length)
        memset(m_Data + m_Length, 0, (size_t)(length - m_Length));
    m_Length = length;
    return true;
}

uint64_t SingleBlockMemoryFileData::Size()
{
    ScopedMutexLock lock(m_Mutex);
    return m_Length;
}

bool SingleBlockMemoryFileData::OwnsBuffer()
{
    ScopedMutexLock lock(m_Mutex);
    return m_Owned;
}
