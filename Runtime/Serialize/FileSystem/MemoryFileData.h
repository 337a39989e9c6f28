#pragma once
// The shared contents of one memory file. The count is held by the file system's record and by
// every open file on it; each data object serializes its own operations.
#include <cstdint>

#include "Runtime/Core/Threads/Mutex.h"
#include "Runtime/Core/Utilities/ThreadSharedObject.h"

class MemoryFileData : public ThreadSharedObject
{
public:
    explicit MemoryFileData(MemoryLabel label) : ThreadSharedObject(label) {}

    // The contents as one block (null when empty). Keeps the data locked until Unlock.
    virtual bool Lock(void** data) = 0;
    virtual void Unlock(void* data) = 0;
    // Bytes copied; 0 at or past the end.
    virtual uint64_t Read(uint64_t offset, uint64_t size, void* destination) = 0;
    // Bytes written.
    virtual uint64_t Write(uint64_t offset, uint64_t size, const void* source) = 0;
    // Bytes added by a longer length read as zeros. False (nothing changed) for a length the data
    // cannot hold.
    virtual bool SetLength(uint64_t length) = 0;
    virtual uint64_t Size() = 0;

protected:
    Mutex m_Mutex;
};
