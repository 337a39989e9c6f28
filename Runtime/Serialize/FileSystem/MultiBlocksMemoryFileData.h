#pragma once
// Memory-file contents in fixed-size blocks, so that a growing file never moves the bytes it has.
// A block never written reads as zeros; bytes past the length inside a block are kept zero, so a
// file that grows again never shows old contents.
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Serialize/FileSystem/MemoryFileData.h"

class MultiBlocksMemoryFileData : public MemoryFileData
{
public:
    static constexpr uint64_t kDefaultBlockSize = 8192;

    explicit MultiBlocksMemoryFileData(MemoryLabel label, uint64_t blockSize = kDefaultBlockSize);
    ~MultiBlocksMemoryFileData() override;

    bool Lock(void** data) override;
    void Unlock(void* data) override;
    uint64_t Read(uint64_t offset, uint64_t size, void* destination) override;
    uint64_t Write(uint64_t offset, uint64_t size, const void* source) override;
    void SetLength(uint64_t length) override;
    uint64_t Size() override;

    // Blocks that hold storage (never-written ones hold none).
    uint64_t GetAllocatedBlockCount();

private:
    uint8_t* AllocateBlock();

    uint64_t m_BlockSize;
    dynamic_array<uint8_t*> m_Blocks;
    uint64_t m_Length;
};
