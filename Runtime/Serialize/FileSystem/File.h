#pragma once
// The engine's open-file object, used by the caches, the persistent manager and the streamed
// resources. It owns an entry and an accessor and keeps the offset of the next sequential read.
#include <cstdint>

#include "Runtime/Core/Containers/String.h"

class FileEntry;
class FileAccessor;

class File
{
public:
    File();
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // mode: FileOpenMode; options kFileOpenRetry tries 5 times, 0.2 s apart.
    bool Open(const char* path, int32_t mode, int32_t options = 0);
    bool OpenEntry(const FileEntry& entry, int32_t mode, int32_t options = 0);
    // False (and logged) when the file could not be closed cleanly; the file is released anyway.
    bool Close();
    bool IsOpen() const { return m_Accessor != nullptr; }

    // Bytes read.
    uint64_t Read(void* buffer, uint64_t size);
    uint64_t ReadAt(uint64_t position, void* buffer, uint64_t size);
    // True only when every byte was written.
    bool Write(const void* data, uint64_t size);
    bool WriteAt(uint64_t position, const void* data, uint64_t size);

    uint64_t GetPosition() const { return m_Position; }
    const core::string& GetPath() const { return m_Path; }
    // A word for the file's users; File only clears it.
    uint32_t GetState() const { return m_State; }
    void SetState(uint32_t state) { m_State = state; }

private:
    void Release();

    FileEntry* m_Entry;
    FileAccessor* m_Accessor;
    uint64_t m_Position;
    core::string m_Path;
    uint32_t m_State;
};
