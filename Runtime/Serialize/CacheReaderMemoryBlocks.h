#pragma once
// Reads content that lies in separately allocated blocks of equal size (written by a
// BlockMemoryCacheWriter) in place: the blocks are neither copied nor owned.
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Serialize/CacheReaderBase.h"

class MemoryCacherReadBlocks : public CacheReaderBase
{
public:
    // blocks must outlive the reader and hold at least length bytes in blocks of blockSize.
    MemoryCacherReadBlocks(const dynamic_array<uint8_t*>& blocks, uint64_t length, int32_t blockSize);
    ~MemoryCacherReadBlocks() override {}

    bool DirectRead(void* destination, uint64_t position, uint64_t size) override;
    bool LockCacheBlock(int32_t block, const uint8_t*& begin, const uint8_t*& end) override;
    void UnlockCacheBlock(int32_t) override {}
    // Unlocking does nothing here.
    CacheBlockRange LockNextCacheBlock(int32_t block) override
    {
        CacheBlockRange range;
        if (!LockCacheBlock(block + 1, range.begin, range.end))
            return CacheBlockRange{nullptr, nullptr};
        return range;
    }
    int32_t GetCacheSize() const override { return m_BlockSize; }
    const char* GetPathName() const override { return "none"; }
    uint64_t GetFileLength() const override { return m_Length; }
    const void* GetAddressOfMemory() const override;

private:
    const dynamic_array<uint8_t*>& m_Blocks;
    uint64_t m_Length;
    int32_t m_BlockSize;
};
