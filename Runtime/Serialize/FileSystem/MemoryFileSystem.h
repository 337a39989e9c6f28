#pragma once
// Files and directories kept in memory under a prefix ("mem:/"), so that data that never touched
// the disk can be opened, read and listed like files. Paths name entries case-insensitively by
// what follows the prefix; no entry needs its parent directory to exist.
#include "Runtime/Core/Containers/LabelledContainers.h"
#include "Runtime/Core/Containers/String.h"
#include "Runtime/Core/Threads/Mutex.h"
#include "Runtime/Serialize/FileSystem/FileSystemHandler.h"

class MemoryFileData;

class MemoryFileSystem : public FileSystemHandler
{
public:
    enum EntryState : int32_t
    {
        kEntryOpenForReading = 1,
        kEntryOpenForWriting = 2,
        kEntryClosed = 8,
    };

    // One trailing "/" of the prefix is dropped: "mem:/" gives "mem:".
    explicit MemoryFileSystem(const char* prefix);
    ~MemoryFileSystem() override;
    MemoryFileSystem(const MemoryFileSystem&) = delete;
    MemoryFileSystem& operator=(const MemoryFileSystem&) = delete;

    // Makes the path a file of one block. With data and a size the block wraps the buffer without
    // copying: with takeOwnership it is freed later with label File (so it must be allocated with
    // it), otherwise it stays the caller's and must outlive the file. Without data, an empty file
    // with room for size bytes.
    bool SetFileData(const char* path, void* data, uint64_t size, bool takeOwnership);

    const core::string& GetPrefix() const { return m_Prefix; }

    bool Open(FileEntry& entry, int32_t mode, int32_t options) override;
    bool ReadAt(FileEntry& entry, uint64_t position, uint64_t size, void* buffer,
                uint64_t* bytesRead) override;
    bool Read(FileEntry& entry, uint64_t size, void* buffer, uint64_t* bytesRead) override;
    bool WriteAt(FileEntry& entry, uint64_t position, uint64_t size, const void* data,
                 uint64_t* bytesWritten) override;
    bool Write(FileEntry& entry, uint64_t size, const void* data, uint64_t* bytesWritten) override;
    bool Close(FileEntry& entry) override;
    bool Seek(FileEntry& entry, int64_t offset, int32_t origin) override;
    uint64_t Position(FileEntry& entry) override;
    bool SetLength(FileEntry& entry, uint64_t length) override;
    uint64_t Size(FileEntry& entry) override;

    bool CanHandlePath(const char* path) override;
    bool IsAbsolutePath(const char* path) override;
    core::string ToAbsolutePath(const char* path) override;
    void BindEntry(FileEntry& entry) override;
    void ReleaseEntry(FileEntry& entry) override;
    const char* Name() override;
    bool GetParentDirectory(const char* path, core::string& parent) override;
    const char* GetFileName(const char* path) override;
    bool IsDirectory(FileEntry& entry) override;
    DateTime GetModificationTime(FileEntry& entry) override;
    bool IsLocked(FileEntry& entry) override;
    bool CreateFile(FileEntry& entry) override;
    bool CreateDirectory(FileEntry& entry) override;
    bool Delete(FileEntry& entry, bool recursive) override;
    // Not supported: nothing is deleted.
    bool DeleteTree(FileEntry& entry) override;
    bool Move(FileEntry& source, FileEntry& destination) override;
    bool Enumerate(FileEntry& entry, dynamic_array<FileEntryInfo>& entries, bool recursive, void* context,
                   uint32_t filter) override;
    bool Exists(FileEntry& entry) override;

private:
    typedef core::basic_labelled_string<kMemFile> Key;

    struct Record
    {
        MemoryFileData* m_Data; // null for a directory
        DateTime m_ModificationTime;
        int32_t m_State;
    };

    typedef core::map<Key, Record*, kMemFile> EntryMap;

    Key MakeKey(const char* path) const;
    Record* Find(const Key& key);
    Record* FindOrCreate(const Key& key, bool asDirectory);
    void FreeRecord(Record* record);

    EntryMap m_Entries;
    Mutex m_Mutex;
    core::string m_Prefix;
};
