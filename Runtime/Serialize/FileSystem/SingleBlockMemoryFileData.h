#pragma once
// Memory-file contents in one contiguous buffer, usually a buffer handed over by its producer. A
// buffer the data does not own is never grown, freed or written past its end.
#include "Runtime/Serialize/FileSystem/MemoryFileData.h"

class SingleBlockMemoryFileData : public MemoryFileData
{
public:
    explicit SingleBlockMemoryFileData(MemoryLabel label);
    ~SingleBlockMemoryFileData() override;

    // Wraps size bytes at data as the contents. With takeOwnership the buffer becomes the data's and
    // is freed with its label (it must have been allocated with that label); otherwise it stays the
    // caller's and must outlive the data.
    void Adopt(void* data, uint64_t size, bool takeOwnership);
    // Owned room for capacity bytes; the length stays 0.
    bool Reserve(uint64_t capacity);

    bool Lock(void** data) override;
    void Unlock(void* data) override;
    uint64_t Read(uint64_t offset, uint64_t size, void* destination) override;
    uint64_t Write(uint64_t offset, uint64_t size, const void* source) override;
    bool SetLength(uint64_t length) override;
    uint64_t Size() override;

    bool OwnsBuffer();

private:
    void FreeBuffer();
    // Owned storage of at least capacity bytes, keeping the contents.
    bool Grow(uint64_t capacity);

    uint8_t* m_Data;
    uint64_t m_Length;
    uint64_t m_Capacity;
    bool m_Owned;
};
