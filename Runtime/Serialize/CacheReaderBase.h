#pragma once
// Read side of the block caches: content presented as equally sized blocks that a read cursor
// locks one at a time.
#include <cstdint>

// Block size of the memory caches, read and write alike: a multiple of 4, as alignment requires.
constexpr int32_t kMemoryCacheBlockSize = 256;

struct CacheBlockRange
{
    const uint8_t* begin;
    const uint8_t* end;
};

class CacheReaderBase
{
public:
    virtual ~CacheReaderBase() {}

    // Copies size bytes from an absolute position straight into destination, bypassing the blocks.
    // False when the range lies outside the content or could not be read; the destination then
    // holds nothing that may be used.
    virtual bool DirectRead(void* destination, uint64_t position, uint64_t size) = 0;
    // Makes a block available as [begin, end): the block size, less for the last block, empty for a
    // block at or past the end. False when its bytes could not be read; the range is then empty.
    virtual bool LockCacheBlock(int32_t block, const uint8_t*& begin, const uint8_t*& end) = 0;
    virtual void UnlockCacheBlock(int32_t block) = 0;
    virtual int32_t GetCacheSize() const = 0;
    // Names the content in messages.
    virtual const char* GetPathName() const = 0;
    virtual uint64_t GetFileLength() const = 0;
    // The content when it lies in one piece; caches that cannot answer log an error and return null.
    virtual const void* GetAddressOfMemory() const = 0;
    // The content as one array in memory, every byte of which may be read while any block is
    // locked and which does not change while one is, or null; asking logs nothing. A read cursor then
    // reads the whole array through the one block it locks.
    virtual const uint8_t* GetContiguousContent() const { return nullptr; }
    // Moves the lock from `block` to the block after it and answers that block's range as
    // LockCacheBlock does, with a null begin when the lock failed: a sequential reader's block
    // crossing in one call, the range coming back in registers. Caches whose locks are cheap override it.
    // (Out of line: a reader that saw this body would inline it as a guess and take the range through
    // memory.)
    virtual CacheBlockRange LockNextCacheBlock(int32_t block);
};
