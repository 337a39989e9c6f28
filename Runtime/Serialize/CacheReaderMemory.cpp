/*
 * Serves reads straight out of a caller's byte array, either as ranges of kMemoryCacheBlockSize
 * bytes or as a bounds-checked copy. Locking pins nothing: the count only lets the destructor
 * report locks that were not paired with unlocks.
 */
#include "Runtime/Serialize/CacheReaderMemory.h"

#include <cstring>

#include "Runtime/Core/Logging/LogAssert.h"

namespace
{
// The empty range handed out for blocks of an array without storage.
const uint8_t kNoMemoryBytes[1] = {};
} // namespace

MemoryCacheReader::MemoryCacheReader(const dynamic_array<uint8_t>& data) : m_Data(data), m_LockCount(0) {}

MemoryCacheReader::~MemoryCacheReader()
{
    if (m_LockCount != 0)
        ErrorString(FormatString("MemoryCacheReader destroyed with %d blocks still locked", (int)m_LockCount)
                        .c_str());
}

bool MemoryCacheReader::DirectRead(void* destination, uint64_t position, uint64_t size)
{
    const uint64_t length = m_Data.size();
    // Comparing against length - position avoids the overflow that position + size could have. A
    // zero-size read at exactly the end succeeds.
    if (position > length || size > length - position)
        return false;
    if (size > 0)
        memcpy(destination, m_Data.data() + position, (size_t)size);
    return true;
}

inline void MemoryCacheReader::RangeOf(int32_t block, const uint8_t*& begin, const uint8_t*& end) const
{
    const uint64_t length = m_Data.size();
    const uint64_t start = (uint64_t)block * kMemoryCacheBlockSize;
    if (block < 0 || m_Data.data() == nullptr || start >= length)
    {
        // Past the end there is nothing to read; an empty range, never a pointer outside the array.
        begin = end = m_Data.data() != nullptr ? m_Data.data() + length : kNoMemoryBytes;
        return;
    }
    // The last block is cut at the array's end: with 256-byte blocks and 600 bytes, block 2 starts
    // at 512 and spans 88 bytes, while block 3 gets the empty range above.
    const uint64_t count =
        length - start < (uint64_t)kMemoryCacheBlockSize ? length - start : kMemoryCacheBlockSize;
    begin = m_Data.data() + start;
    end = begin + count;
}

bool MemoryCacheReader::LockCacheBlock(int32_t block, const uint8_t*& begin, const uint8_t*& end)
{
    ++m_LockCount;
    RangeOf(block, begin, end);
    return true;
}

void MemoryCacheReader::UnlockCacheBlock(int32_t)
{
    --m_LockCount;
}
