#pragma once
// The interface every file system implements. FileAccessorHandler is the I/O half (an entry's
// target); FileSystemHandler adds the path half (an entry's handler). The defaults are the
// answers of a handler that does not support an operation.
#include <cstdint>

#include "Runtime/Core/Containers/String.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Utilities/DateTime.h"
#include "Runtime/Serialize/FileSystem/FileEntry.h"

class FileAccessorHandler
{
public:
    virtual ~FileAccessorHandler();

    // mode: FileOpenMode; options are passed through.
    virtual bool Open(FileEntry& entry, int32_t mode, int32_t options);
    virtual bool ReadAt(FileEntry& entry, uint64_t position, uint64_t size, void* buffer,
                        uint64_t* bytesRead);
    // At the current position.
    virtual bool Read(FileEntry& entry, uint64_t size, void* buffer, uint64_t* bytesRead);
    virtual bool WriteAt(FileEntry& entry, uint64_t position, uint64_t size, const void* data,
                         uint64_t* bytesWritten);
    virtual bool Write(FileEntry& entry, uint64_t size, const void* data, uint64_t* bytesWritten);
    virtual bool Close(FileEntry& entry);
    // origin: FileSeekOrigin.
    virtual bool Seek(FileEntry& entry, int64_t offset, int32_t origin);
    virtual uint64_t Position(FileEntry& entry);
    virtual bool SetLength(FileEntry& entry, uint64_t length);
    virtual uint64_t Size(FileEntry& entry);
};

class FileSystemHandler : public FileAccessorHandler
{
public:
    // Lookups of the registry call these while it holds its lock: they must not take locks.
    virtual bool CanHandlePath(const char* path) = 0;
    virtual bool IsAbsolutePath(const char* path) = 0;
    virtual core::string ToAbsolutePath(const char* path) = 0;

    // Called whenever an entry is made or copied for this handler: sets its handler and target.
    virtual void BindEntry(FileEntry& entry) = 0;
    virtual void ReleaseEntry(FileEntry& entry) = 0;
    virtual const char* Name() = 0;

    virtual bool GetParentDirectory(const char* path, core::string& parent);
    // A pointer into path after its last separator.
    virtual const char* GetFileName(const char* path);

    virtual bool IsDirectory(FileEntry& entry) = 0;
    virtual bool IsSymbolicLink(FileEntry& entry);
    virtual DateTime GetModificationTime(FileEntry& entry);
    // Another process holds a lock on the file, or on any file below the directory.
    virtual bool IsLocked(FileEntry& entry);
    // Platform file attributes.
    virtual bool SetFileFlags(FileEntry& entry, uint32_t mask, uint32_t flags);
    // An empty file.
    virtual bool CreateFile(FileEntry& entry);
    // One directory; its parent must exist where the file system has parents.
    virtual bool CreateDirectory(FileEntry& entry) = 0;
    virtual bool Delete(FileEntry& entry, bool recursive) = 0;
    // Delete (entry, recursive) and its result.
    virtual bool DeleteTree(FileEntry& entry);
    // target becomes the link's target, or the entry's own path when it is no link.
    virtual bool ReadLink(FileEntry& entry, FileEntry& target);
    // Both entries of this handler.
    virtual bool Copy(FileEntry& source, FileEntry& destination);
    virtual bool Move(FileEntry& source, FileEntry& destination);
    // Appends the directory's entries; filter: FileEnumerateFilter bits. context is the caller's and
    // only passed on to recursive calls.
    virtual bool Enumerate(FileEntry& entry, dynamic_array<FileEntryInfo>& entries, bool recursive,
                           void* context, uint32_t filter) = 0;
    virtual bool Exists(FileEntry& entry) = 0;
};
