/*
 * Lets a write cursor fill a byte array that grows by whole blocks and is trimmed to the real
 * length at the end. Until CompleteWriting, the array's size, and so GetFileLength, counts whole
 * blocks.
 */
#include "Runtime/Serialize/CacheWriterMemory.h"

#include "Runtime/Core/Logging/LogAssert.h"

MemoryCacheWriter::MemoryCacheWriter(dynamic_array<uint8_t>& data) : m_Data(data), m_LockCount(0) {}

bool MemoryCacheWriter::CompleteWriting(uint64_t size)
{
    m_Data.resize_uninitialized((size_t)size);
    // shrink_to_fit leaves storage the array does not own alone.
    m_Data.shrink_to_fit();
    return true;
}

bool MemoryCacheWriter::LockCacheBlock(int32_t block, uint8_t*& begin, uint8_t*& end)
{
    begin = end = nullptr;
    if (block < 0)
        return false;
    // Block 2 needs 768 bytes with 256-byte blocks. The array never shrinks here, so locking an
    // earlier block again keeps later data.
    const size_t needed = ((size_t)block + 1) * kMemoryCacheBlockSize;
    if (m_Data.size() < needed)
        m_Data.resize_uninitialized(needed, true);
    if (m_Data.data() == nullptr)
        return false;
    ++m_LockCount;
    begin = m_Data.data() + (size_t)block * kMemoryCacheBlockSize;
    end = begin + kMemoryCacheBlockSize;
    return true;
}

void* MemoryCacheWriter::GetAddressOfMemory()
{
    ErrorString("GetAddressOfMemory called on CacheWriterBase which does not support it");
    return nullptr;
}
