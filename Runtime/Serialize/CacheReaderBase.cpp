/*
 * Crosses to the next block by unlocking first, so a cache can reuse that buffer.
 */
#include "Runtime/Serialize/CacheReaderBase.h"

CacheBlockRange CacheReaderBase::LockNextCacheBlock(int32_t block)
{
    UnlockCacheBlock(block);
    CacheBlockRange range{nullptr, nullptr};
    if (!LockCacheBlock(block + 1, range.begin, range.end))
        return CacheBlockRange{nullptr, nullptr};
    return range;
}
