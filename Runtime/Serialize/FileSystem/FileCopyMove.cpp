/*
 * Copies and moves files and directory trees between entries, letting the handler copy a file when
 * both sides share one file system and streaming its bytes otherwise. CopyEntry and CopyDirectory
 * call each other to walk a tree. MoveEntry tries the handler's Move first where it can and falls
 * back to MoveEntryByCopy, which touches the source only after the copy has succeeded. When a
 * later step fails, the earlier ones are undone where possible, and an undo that fails is logged.
 */
#include "Runtime/Serialize/FileSystem/FileCopyMove.h"

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Utilities/PathNameUtility.h"
#include "Runtime/Serialize/FileSystem/FileAccessor.h"
#include "Runtime/Serialize/FileSystem/FileEntry.h"
#include "Runtime/Serialize/FileSystem/FileSystemHandler.h"

namespace
{
const uint64_t kCopyBufferSize = 65536;

// Two entries with null handlers compare as equal, so callers have to rule out a null handler
// first.
bool SameFileSystem(const FileEntry& a, const FileEntry& b)
{
    return a.GetHandler() == b.GetHandler() && a.GetTarget() == b.GetTarget();
}

void LogCleanupFailure(const FileEntry& source, const FileEntry& destination)
{
    ErrorString(
        FormatString("Unable to cleanup copied data after failed file move operation from '%s' to '%s'.",
                     source.GetPath(), destination.GetPath())
            .c_str());
}

void LogRollbackFailure(const FileEntry& source, const FileEntry& destination, const char* backupPath)
{
    VEXEL_LOG_MODE(
        kLogModeErrorLimit,
        FormatString("Error while rolling data back after failed file move operation from '%s' to '%s'. "
                     "Backup is located at '%s'",
                     source.GetPath(), destination.GetPath(), backupPath)
            .c_str(),
        0);
}

bool CopyDirectory(FileEntry& source, FileEntry& destination)
{
    destination.CreateDirectory();
    dynamic_array<FileEntryInfo> children(kMemDynamicArray);
    // A listing that fails would copy only part of the tree.
    if (!source.GetHandler()->Enumerate(source, children, false, nullptr, 0))
        return false;
    for (const FileEntryInfo& info : children)
    {
        FileEntry child(info.m_Path);
        const core::string target = core::string(destination.GetPath()) + "/" + child.GetFileName();
        FileEntry destinationChild(target.c_str());
        // Each child gets this flag whatever options the caller gave CopyEntry. A child directory
        // comes back here through CopyEntry, which is why the listing above is not recursive.
        if (!CopyEntry(child, destinationChild, kCopyDeleteDestination))
            return false;
    }
    return true;
}
} // namespace

bool CopyFileContents(const FileEntry& source, const FileEntry& destination)
{
    FileAccessor input;
    FileAccessor output;
    if (!input.Open(source, kFileModeRead) || !output.Open(destination, kFileModeWrite))
        return false;
    // The size is read once, so bytes added to the source during the copy are left out. With full
    // reads, 150000 bytes go in chunks of 65536, 65536 and 18928; for 1000 bytes the buffer itself
    // is only 1000.
    const uint64_t size = input.Size();
    // Opening for writing has already created or truncated the destination, so an empty source
    // needs only the close.
    if (size == 0)
        return output.Close();

    const uint64_t bufferSize = size < kCopyBufferSize ? size : kCopyBufferSize;
    void* buffer = VEXEL_MALLOC(kMemTempAlloc, bufferSize);
    if (buffer == nullptr)
        return false;
    bool ok = true;
    uint64_t copied = 0;
    while (ok && copied < size)
    {
        const uint64_t remaining = size - copied;
        const uint64_t chunk = remaining < bufferSize ? remaining : bufferSize;
        uint64_t bytesRead = 0;
        uint64_t bytesWritten = 0;
        // A source that shrank under us reads nothing: stop instead of looping.
        ok = input.Read(chunk, buffer, &bytesRead) && bytesRead > 0 &&
             output.Write(bytesRead, buffer, &bytesWritten) && bytesWritten == bytesRead;
        copied += bytesWritten;
    }
    VEXEL_FREE(kMemTempAlloc, buffer);
    return ok && output.Close();
}

bool CopyEntry(FileEntry& source, FileEntry& destination, int32_t options)
{
    if (source.GetHandler() == nullptr || destination.GetHandler() == nullptr)
        return false;
    // The deletion comes before the test for an existing destination, so with both flags set, a
    // file that could be deleted is copied anew rather than kept.
    if ((options & kCopyDeleteDestination) != 0)
        destination.Delete(true);
    if (source.IsDirectory())
        return CopyDirectory(source, destination);
    if ((options & kCopyKeepExistingDestination) != 0 && destination.Exists())
        return true;
    if (SameFileSystem(source, destination))
        return source.GetHandler()->Copy(source, destination);
    return CopyFileContents(source, destination);
}

bool MoveEntryByCopy(FileEntry& source, FileEntry& destination, int32_t options)
{
    if (!CopyEntry(source, destination, options))
    {
        if (destination.Exists() && !destination.Delete(true))
            LogCleanupFailure(source, destination);
        return false;
    }

    if (source.IsDirectory())
    {
        // Moved aside first, so that a source that cannot be deleted stays whole.
        const core::string asidePath = AddPathExtension(source.GetPath(), "tmp");
        FileEntry aside(asidePath.c_str());
        if (!SameFileSystem(aside, source))
            source.SetError(kFileErrorDifferentFileSystem);
        else if (source.GetHandler()->Move(source, aside))
        {
            if (aside.Delete(true))
                return true;
            // The aside tree may already be partly deleted, so the source is rebuilt from the
            // destination, which holds the copy. The destination stays in place either way and is
            // what the log names as the backup.
            if (!CopyEntry(destination, source, kCopyKeepExistingDestination))
                LogRollbackFailure(source, destination, destination.GetPath());
            return false;
        }
        if (!destination.Delete(true))
            LogCleanupFailure(source, destination);
        return false;
    }

    if (source.Delete(false))
        return true;
    if (!destination.Delete(false))
        LogCleanupFailure(source, destination);
    return false;
}

bool MoveEntry(FileEntry& source, FileEntry& destination, int32_t options)
{
    if (source.GetHandler() == nullptr || destination.GetHandler() == nullptr)
        return false;
    if (SameFileSystem(source, destination))
    {
        if (source.GetHandler()->Move(source, destination))
            return true;
        if (source.GetError() != kFileErrorDifferentFileSystem)
            return false;
    }
    else
    {
        // Nothing to move: leave the destination alone rather than back it up or clean it away.
        if (!source.Exists())
        {
            source.SetError(kFileErrorNotFound);
            return false;
        }
        source.SetError(kFileErrorDifferentFileSystem);
    }

    // Of the two low bits only the backup bit may be set: 2 and 6 ask for a backup, while 3 does
    // not, because there the destination is to be deleted.
    const bool backup = (options & 3) == kMoveBackupDestination && destination.Exists();
    FileEntry backupEntry;
    if (backup)
    {
        const core::string backupPath = AddPathExtension(destination.GetPath(), "bak");
        backupEntry.SetPath(backupPath.c_str());
        // The backup relies on a Move within one file system, both now and when it is put back, so
        // this is checked before the destination is touched.
        if (!SameFileSystem(backupEntry, destination))
        {
            destination.SetError(kFileErrorDifferentFileSystem);
            return false;
        }
        if (!destination.GetHandler()->Move(destination, backupEntry))
            return false;
        // Not worth a device backup.
        backupEntry.SetFileFlags(11, 3);
    }

    if (MoveEntryByCopy(source, destination, options))
    {
        // The data has arrived by now, so a backup that cannot be deleted is logged but does not
        // fail the move.
        if (backup && !backupEntry.Delete(true))
        {
            ErrorString(FormatString("Unable to delete backup after file move operation from '%s' to '%s'.",
                                     source.GetPath(), destination.GetPath())
                            .c_str());
        }
        return true;
    }

    if (backup)
    {
        if (SameFileSystem(backupEntry, destination))
        {
            // Even a restored destination ends in false, since the move itself failed; the log is
            // written only when the backup could not be put back.
            if (backupEntry.GetHandler()->Move(backupEntry, destination))
                return false;
        }
        else
            backupEntry.SetError(kFileErrorDifferentFileSystem);
        LogRollbackFailure(source, destination, backupEntry.GetPath());
    }
    return false;
}
