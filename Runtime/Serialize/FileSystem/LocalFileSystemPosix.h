#pragma once
// The local file system over POSIX calls and C streams. Operations use the entry's path as it
// stands (a relative path is the C library's, relative to the working directory); only
// ToAbsolutePath and Move resolve relative paths against the registry's current directory and a
// leading tilde against the home folder.
#include "Runtime/Core/Threads/Mutex.h"
#include "Runtime/Serialize/FileSystem/LocalFileSystemHandler.h"

class LocalFileSystemPosix : public LocalFileSystemHandler
{
public:
    LocalFileSystemPosix();
    ~LocalFileSystemPosix() override;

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
    bool IsSymbolicLink(FileEntry& entry) override;
    DateTime GetModificationTime(FileEntry& entry) override;
    bool IsLocked(FileEntry& entry) override;
    bool SetFileFlags(FileEntry& entry, uint32_t mask, uint32_t flags) override;
    bool CreateFile(FileEntry& entry) override;
    bool CreateDirectory(FileEntry& entry) override;
    bool Delete(FileEntry& entry, bool recursive) override;
    bool ReadLink(FileEntry& entry, FileEntry& target) override;
    bool Copy(FileEntry& source, FileEntry& destination) override;
    bool Move(FileEntry& source, FileEntry& destination) override;
    bool Enumerate(FileEntry& entry, dynamic_array<FileEntryInfo>& entries, bool recursive, void* context,
                   uint32_t filter) override;
    bool Exists(FileEntry& entry) override;

    // Application folders.
    virtual core::string GetApplicationPath();
    virtual core::string GetApplicationContentsPath();
    core::string GetManagedPath();
    virtual core::string GetDataPath();
    virtual core::string GetTemporaryCachePath();
    core::string GetUserDataPath();
    // "$HOME/.config/vexel3d", created when missing; empty without HOME.
    core::string GetUserConfigPath();
    core::string GetLastErrorText();

    // errno as a FileError.
    static int32_t ErrorFromErrno(int error);

private:
    struct DirectoryChain;
    bool EnumerateDirectory(const char* path, dynamic_array<FileEntryInfo>& entries, bool recursive,
                            uint32_t filter, const DirectoryChain* parents);
    core::string GetHomeFolder();

    Mutex m_HomeMutex;
    core::string m_HomeFolder;
};
