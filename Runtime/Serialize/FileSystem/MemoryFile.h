#pragma once
// One open memory file: its own counted reference to the shared data, its mode and position.
#include "Runtime/Core/Allocator/MemoryLabels.h"
#include "Runtime/Serialize/FileSystem/IFile.h"

class MemoryFileData;

class MemoryFile : public IFile
{
public:
    // With data, adds a reference to it; without, makes fresh private multi-block data.
    MemoryFile(MemoryFileData* data, int32_t mode, MemoryLabel label);
    ~MemoryFile() override;
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    bool IsOpen() const override { return m_Data != nullptr; }
    bool Close() override;
    bool ReadAt(uint64_t position, uint64_t size, void* buffer, uint64_t* bytesRead) override;
    bool Read(uint64_t size, void* buffer, uint64_t* bytesRead) override;
    bool WriteAt(uint64_t position, uint64_t size, const void* data, uint64_t* bytesWritten) override;
    bool Write(uint64_t size, const void* data, uint64_t* bytesWritten) override;
    // The end-relative form adds the offset to the size, like the local file system; a target before
    // the start or past the end fails.
    bool Seek(int64_t offset, int32_t origin) override;
    uint64_t Position() override { return m_Position; }
    bool SetLength(uint64_t length) override;
    uint64_t Size() override;
    bool Flush() override { return true; }

private:
    MemoryFileData* m_Data;
    int32_t m_Mode;
    MemoryLabel m_Label;
    uint64_t m_Position;
};
