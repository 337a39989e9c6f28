#pragma once
// The registry of file-system handlers: the local handler owns every path that no mounted handler
// claims; handlers mounted later are asked first. One registry per process, made by
// CreateFileSystem and deleted by DestroyFileSystem. Lookups and mounts are safe from any thread.
#include <cstdint>

#include "Runtime/Core/Containers/String.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Threads/Mutex.h"
#include "Runtime/Serialize/FileSystem/FileEntry.h"

class FileSystemHandler;
class LocalFileSystemPosix;
class MemoryFileSystem;

class FileSystem
{
public:
    FileSystem();
    ~FileSystem();
    FileSystem(const FileSystem&) = delete;
    FileSystem& operator=(const FileSystem&) = delete;

    // Mounted handlers belong to whoever mounted them. Null is ignored; there is no duplicate check.
    void Mount(FileSystemHandler* handler);
    // Removes every occurrence.
    void Unmount(FileSystemHandler* handler);

    // The "mem:/" file system, mounted while at least one user holds it.
    MemoryFileSystem* AcquireMemoryFileSystem();
    void ReleaseMemoryFileSystem();

    // The last mounted handler that claims the path, else the local handler.
    FileSystemHandler* HandlerForPath(const char* path);
    core::string ToAbsolutePath(const char* path);
    bool IsAbsolutePath(const char* path);

    // Creates the directory and every missing parent; true when the directory exists afterwards.
    bool CreateDirectoryRecursive(const char* path);
    bool Enumerate(const char* path, dynamic_array<FileEntryInfo>& entries, bool recursive, uint32_t filter);
    bool Delete(const char* path, bool recursive);

    LocalFileSystemPosix* GetLocalFileSystem() { return m_Local; }
    core::string GetLastErrorText();

    // The folder that relative paths are resolved against (empty at start). A path that does not
    // fit an entry is refused with an error. Returns the previous text.
    static core::string GetCurrentDirectory();
    static core::string SetCurrentDirectory(const char* path);

private:
    LocalFileSystemPosix* m_Local;
    MemoryFileSystem* m_Memory;
    dynamic_array<FileSystemHandler*> m_Mounted;
    Mutex m_Mutex;
    int32_t m_MemoryUsers;
};

// Null before CreateFileSystem and after DestroyFileSystem.
FileSystem* GetFileSystem();
// Also routes the core path utilities (CreateDirectoryRecursive, MoveFileOrDirectoryChecked)
// through the handlers. A second call keeps the registry that exists.
void CreateFileSystem();
void DestroyFileSystem();
