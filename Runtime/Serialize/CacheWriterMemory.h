#pragma once
// Writes into a growable contiguous byte array (not owned). Locking a later block may move the
// array; the write cursor re-reads its range after every lock.
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Serialize/CacheReaderBase.h"
#include "Runtime/Serialize/CacheWriterBase.h"

class MemoryCacheWriter : public CacheWriterBase
{
public:
    explicit MemoryCacheWriter(dynamic_array<uint8_t>& data);
    ~MemoryCacheWriter() override {}

    // The array takes exactly size bytes.
    bool CompleteWriting(uint64_t size) override;
    int32_t ReservedQuery() const override { return 0; }
    bool LockCacheBlock(int32_t block, uint8_t*& begin, uint8_t*& end) override;
    void UnlockCacheBlock(int32_t) override { --m_LockCount; }
    int32_t GetCacheSize() const override { return kMemoryCacheBlockSize; }
    const char* GetPathName() const override { return "MemoryStream"; }
    uint64_t GetFileLength() const override { return m_Data.size(); }
    void* GetAddressOfMemory() override;

    int32_t GetLockCount() const { return m_LockCount; }

private:
    dynamic_array<uint8_t>& m_Data;
    int32_t m_LockCount;
};
