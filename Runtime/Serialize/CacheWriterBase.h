#pragma once
// Write side of the block caches: a growing sequence of equally sized blocks that a write cursor
// fills one at a time.
#include <cstdint>

class CacheWriterBase
{
public:
    virtual ~CacheWriterBase() {}

    // Ends writing with the number of bytes the cursor wrote.
    virtual bool CompleteWriting(uint64_t size) = 0;
    // Kept for the interface's layout; every writer here answers 0.
    virtual int32_t ReservedQuery() const = 0;
    // Makes the block writable as [begin, end), creating it when needed. False when it could not be
    // made (out of memory); the range is then empty.
    virtual bool LockCacheBlock(int32_t block, uint8_t*& begin, uint8_t*& end) = 0;
    virtual void UnlockCacheBlock(int32_t block) = 0;
    virtual int32_t GetCacheSize() const = 0;
    virtual const char* GetPathName() const = 0;
    // Bytes written so far.
    virtual uint64_t GetFileLength() const = 0;
    // Writers keep no single piece to hand out: they log an error and return null.
    virtual void* GetAddressOfMemory() = 0;
};
