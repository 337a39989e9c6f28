/*
 * Puts the common operations on one path into single calls. Questions about a path go through a
 * short-lived FileEntry, file contents through a FileAccessor opened on that entry, and listing
 * and deleting go straight to the registry. Atomic writing is built from the other functions:
 * TemporaryPathFor gives the name, WriteBytesToFile fills that file, and ReplaceFileWith moves it
 * into place or deletes it.
 */
#include "Runtime/Serialize/FileSystem/FileSystemFunctions.h"

#include <cerrno>
#include <cstring>

#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Serialize/FileSystem/FileAccessor.h"
#include "Runtime/Serialize/FileSystem/FileCopyMove.h"
#include "Runtime/Serialize/FileSystem/FileEntry.h"
#include "Runtime/Serialize/FileSystem/FileSystem.h"
#include "Runtime/Serialize/FileSystem/FileSystemHandler.h"
#include "Runtime/Serialize/FileSystem/LocalFileSystemPosix.h"

bool IsAbsoluteFilePath(const char* path)
{
    FileSystem* fileSystem = GetFileSystem();
    return fileSystem != nullptr && fileSystem->IsAbsolutePath(path);
}

core::string ResolveFilePath(const char* path)
{
    FileSystem* fileSystem = GetFileSystem();
    // Without a registry there is no current folder to resolve against, so the text comes back as
    // given, and null as an empty string.
    if (fileSystem == nullptr)
        return core::string(path != nullptr ? path : "");
    return fileSystem->ToAbsolutePath(path);
}

bool FileExists(const char* path)
{
    FileEntry entry(ResolveFilePath(path).c_str());
    return !entry.IsDirectory() && entry.Exists();
}

bool DirectoryEntryExists(FileEntry& entry)
{
    return entry.IsDirectory() && entry.Exists();
}

bool DirectoryExists(const char* path)
{
    FileEntry entry(ResolveFilePath(path).c_str());
    return DirectoryEntryExists(entry);
}

bool CreateDirectory(const char* path)
{
    const core::string absolute = ResolveFilePath(path);
    FileEntry entry(absolute.c_str());
    // Whatever already stands at the path decides the result: a folder gives true, a file gives
    // false with no message, and nothing is created.
    if (entry.Exists())
        return entry.IsDirectory();
    // The local file system's mkdir leaves the system's reason in errno; other handlers have only
    // the entry's error code.
    errno = 0;
    if (entry.CreateDirectory())
        return true;
    // Saved at once, because the calls below may change errno.
    const int error = errno;
    FileSystem* fileSystem = GetFileSystem();
    const bool local =
        fileSystem != nullptr && entry.GetHandler() == (FileSystemHandler*)fileSystem->GetLocalFileSystem();
    const core::string reason = local && error != 0 ? core::string(strerror(error))
                                                    : FormatString("file error %d", (int)entry.GetError());
    PrintToConsole("CreateDirectory '%s' failed: %s\n", absolute.c_str(), reason.c_str());
    return false;
}

bool DeleteFileOrDirectory(const char* path)
{
    FileSystem* fileSystem = GetFileSystem();
    return fileSystem != nullptr && fileSystem->Delete(path, true);
}

uint64_t GetFileLength(const char* path)
{
    FileEntry entry(path);
    return entry.Size();
}

bool SetFileFlags(const char* path, uint32_t mask, uint32_t flags)
{
    FileEntry entry(path);
    return entry.SetFileFlags(mask, flags);
}

bool IsFileLocked(const char* path)
{
    FileEntry entry(path);
    return entry.IsLocked();
}

bool GetFolderContentsAtPath(const char* path, FilePathSet& paths)
{
    FileSystem* fileSystem = GetFileSystem();
    if (fileSystem == nullptr)
        return false;
    dynamic_array<FileEntryInfo> entries(kMemDynamicArray);
    const bool listed = fileSystem->Enumerate(path, entries, false, 0);
    // Runs even when the listing failed, so entries appended before the failure still reach paths.
    // A path already in the set is not added twice.
    for (const FileEntryInfo& info : entries)
        paths.insert(core::string(info.m_Path));
    return listed;
}

bool ReadStringFromFile(core::string* text, const char* path)
{
    if (text == nullptr)
        return false;
    text->clear();
    FileEntry entry(path);
    FileAccessor file;
    if (!file.Open(entry, kFileModeRead))
        return false;
    const uint64_t size = file.Size();
    // An empty file is a success with an empty text. No read is tried, since the local handler's
    // Read returns false when it gets no bytes.
    if (size == 0)
        return true;
    text->resize((size_t)size);
    uint64_t bytesRead = 0;
    // A short read is a failure too: if 60 of 100 bytes arrive, the text is cleared instead of
    // ending in unfilled characters.
    if (!file.Read(size, text->data(), &bytesRead) || bytesRead != size)
    {
        text->clear();
        return false;
    }
    return true;
}

bool WriteBytesToFile(const void* data, uint64_t length, const char* path)
{
    FileEntry entry(path);
    FileAccessor file;
    if (!file.Open(entry, kFileModeWrite))
        return false;
    uint64_t written = 0;
    // With a length of 0 nothing is written, so data may be null; the open alone leaves an empty
    // file.
    const bool ok = length == 0 || (file.Write(length, data, &written) && written == length);
    // Close comes first in the expression so that it also runs after a failed write. Its result
    // counts because buffered bytes may reach the disk only then.
    return file.Close() && ok;
}

core::string TemporaryPathFor(const char* path)
{
    return core::string(path != nullptr ? path : "") + ".tmp";
}

bool ReplaceFileWith(const char* temporaryPath, const char* path)
{
    FileEntry source(temporaryPath);
    FileEntry destination(path);
    if (MoveEntry(source, destination, 0))
        return true;
    DeleteFileOrDirectory(temporaryPath);
    return false;
}

bool WriteBytesToFileAtomically(const void* data, uint64_t length, const char* path)
{
    if (path == nullptr)
        return false;
    const core::string temporary = TemporaryPathFor(path);
    if (!WriteBytesToFile(data, length, temporary.c_str()))
    {
        // A partly written temporary is removed here; path itself has not been touched yet.
        DeleteFileOrDirectory(temporary.c_str());
        return false;
    }
    return ReplaceFileWith(temporary.c_str(), path);
}

bool ReadFromFile(const char* path, void* buffer, uint64_t position, uint64_t length)
{
    FileEntry entry(path);
    FileAccessor file;
    if (!file.Open(entry, kFileModeRead))
        return false;
    uint64_t bytesRead = 0;
    return file.ReadAt(position, length, buffer, &bytesRead);
}
