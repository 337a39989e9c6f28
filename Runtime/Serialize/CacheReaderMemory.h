#pragma once
// Reads one contiguous byte array in place (it is not copied and not owned).
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Serialize/CacheReaderBase.h"

class MemoryCacheReader : public CacheReaderBase
{
public:
    // The array must outlive the reader and must not change while a cursor is bound to it: a cursor
    // reads it whole (see GetContiguousContent), up to its length at binding.
    explicit MemoryCacheReader(const dynamic_array<uint8_t>& data);
    ~MemoryCacheReader() override;

    bool DirectRead(void* destination, uint64_t position, uint64_t size) override;
    bool LockCacheBlock(int32_t block, const uint8_t*& begin, const uint8_t*& end) override;
    void UnlockCacheBlock(int32_t block) override;
    int32_t GetCacheSize() const override { return kMemoryCacheBlockSize; }
    const char* GetPathName() const override { return "MemoryStream"; }
    uint64_t GetFileLength() const override { return m_Data.size(); }
    const void* GetAddressOfMemory() const override { return m_Data.data(); }
    // Locking only counts here: every byte of the array can be read while any block is locked.
    const uint8_t* GetContiguousContent() const override { return m_Data.data(); }

    int32_t GetLockCount() const { return m_LockCount; }

private:
    void RangeOf(int32_t block, const uint8_t*& begin, const uint8_t*& end) const;

    const dynamic_array<uint8_t>& m_Data;
    int32_t m_LockCount;
};
