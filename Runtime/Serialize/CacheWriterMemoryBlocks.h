/*
 * Declares a write cache whose content stays in the blocks it was written to, so that a reader can
 * use them in place. The order is: write through a cursor, complete, then read with
 * GetCacheBlocks, GetFileLength and GetCacheSize as the reader's arguments.
 */
#pragma once
// Writes into separately allocated 256-byte blocks that it owns; a MemoryCacherReadBlocks over
// GetCacheBlocks reads them back without copying (object cloning).
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Serialize/CacheReaderBase.h"
#include "Runtime/Serialize/CacheWriterBase.h"

class BlockMemoryCacheWriter : public CacheWriterBase
{
public:
    explicit BlockMemoryCacheWriter(MemoryLabel label);
    ~BlockMemoryCacheWriter() override;
    // The destructor frees the blocks, so a copy sharing the pointers would free them twice.
    BlockMemoryCacheWriter(const BlockMemoryCacheWriter&) = delete;
    BlockMemoryCacheWriter& operator=(const BlockMemoryCacheWriter&) = delete;

    // Keeps exactly size / 256 + 1 blocks.
    bool CompleteWriting(uint64_t size) override;
    int32_t ReservedQuery() const override { return 0; }
    bool LockCacheBlock(int32_t block, uint8_t*& begin, uint8_t*& end) override;
    void UnlockCacheBlock(int32_t) override { --m_LockCount; }
    int32_t GetCacheSize() const override { return kMemoryCacheBlockSize; }
    const char* GetPathName() const override { return "MemoryStream"; }
    // Stays 0 until CompleteWriting sets it.
    uint64_t GetFileLength() const override { return m_Size; }
    void* GetAddressOfMemory() override;

    // The writer must outlive any reader of this list, since the blocks are freed with it.
    const dynamic_array<uint8_t*>& GetCacheBlocks() const { return m_Blocks; }
    int32_t GetLockCount() const { return m_LockCount; }

private:
    bool ResizeBlocks(size_t count);

    MemoryLabel m_Label;
    uint64_t m_Size;
    int32_t m_LockCount;
    dynamic_array<uint8_t*> m_Blocks;
};
