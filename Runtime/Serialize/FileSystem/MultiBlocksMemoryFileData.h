#pragma once
// Memory-file contents in fixed-size blocks, so that a growing file never moves the bytes it has.
// A block never written reads as zeros; bytes past the length inside a block are kept zero, so a
// file that grows again never shows old contents. A file holds at most kMaxBlockCount blocks: a write
// or a length past that is refused, as is one whose block table or block cannot be allocated.
#include <cstddef>

#include "Runtime/Serialize/FileSystem/MemoryFileData.h"

class MultiBlocksMemoryFileData : public MemoryFileData
{
public:
    static constexpr uint64_t kDefaultBlockSize = 8192;
    // 8 GiB at the default block size; the table of that many blocks is 8 MiB.
    static constexpr uint64_t kMaxBlockCount = 1u << 20;

    explicit MultiBlocksMemoryFileData(MemoryLabel label, uint64_t blockSize = kDefaultBlockSize);
    ~MultiBlocksMemoryFileData() override;

    bool Lock(void** data) override;
    void Unlock(void* data) override;
    uint64_t Read(uint64_t offset, uint64_t size, void* destination) override;
    uint64_t Write(uint64_t offset, uint64_t size, const void* source) override;
    bool SetLength(uint64_t length) override;
    uint64_t Size() override;

    // Blocks that hold storage (never-written ones hold none).
    uint64_t GetAllocatedBlockCount();
    // The longest length this file can have.
    uint64_t GetMaxLength() const { return m_BlockSize * kMaxBlockCount; }

private:
    uint8_t* AllocateBlock();
    // Makes the table at least count entries long (new entries null); false when it cannot.
    bool GrowTable(size_t count);

    uint64_t m_BlockSize;
    uint8_t** m_Blocks;
    size_t m_BlockCount;
    size_t m_TableCapacity;
    uint64_t m_Length;
};
