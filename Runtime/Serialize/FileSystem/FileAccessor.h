#pragma once
// An open file through its entry's target. The accessor keeps its own copy of the entry; the
// destructor closes what is still open.
#include <cstdint>

#include "Runtime/Serialize/FileSystem/FileEntry.h"

class FileAccessor
{
public:
    FileAccessor();
    virtual ~FileAccessor();
    FileAccessor(const FileAccessor&) = delete;
    FileAccessor& operator=(const FileAccessor&) = delete;

    // mode: FileOpenMode. A file this accessor still has open is closed first.
    bool Open(const FileEntry& entry, int32_t mode, int32_t options = 0);
    // True when nothing is open.
    bool Close();

    bool Read(uint64_t size, void* buffer, uint64_t* bytesRead);
    bool ReadAt(uint64_t position, uint64_t size, void* buffer, uint64_t* bytesRead);
    bool Write(uint64_t size, const void* data, uint64_t* bytesWritten);
    bool WriteAt(uint64_t position, uint64_t size, const void* data, uint64_t* bytesWritten);
    // origin: FileSeekOrigin.
    bool Seek(int64_t offset, int32_t origin);
    uint64_t Position();
    uint64_t Size();

    // The accessor's entry: its error says why the last operation failed.
    FileEntry& GetEntry() { return m_Entry; }
    bool IsOpen() const { return m_IsOpen; }

private:
    FileEntry m_Entry;
    bool m_IsOpen;
};
