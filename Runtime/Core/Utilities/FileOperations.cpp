/*
 * Implements a small table of file operations on the local file system and lets another table
 * replace it at run time. GetFileOperations picks the installed table, or the local one while none
 * is set. The most involved operation is the move, which parks an existing destination under a
 * backup name until the new content is in place.
 */
#include "Runtime/Core/Utilities/FileOperations.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>

#include "Runtime/Core/Containers/String.h"
#include "Runtime/Core/Logging/LogAssert.h"

namespace
{
bool LocalDirectoryExists(const char* path)
{
    struct stat info;
    return path != nullptr && stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

bool LocalFileExists(const char* path)
{
    struct stat info;
    return path != nullptr && stat(path, &info) == 0 && !S_ISDIR(info.st_mode);
}

bool LocalCreateDirectory(const char* path)
{
    if (path == nullptr)
        return false;
    struct stat info;
    // An existing path settles the result without mkdir: a directory is success, a file in its
    // place is failure.
    if (stat(path, &info) == 0)
        return S_ISDIR(info.st_mode);
    if (mkdir(path, 0755) == 0)
        return true;
    const int error = errno;
    if (error == EEXIST && LocalDirectoryExists(path))
        return true; // made by someone else meanwhile
    PrintToConsole("CreateDirectory '%s' failed: %s\n", path, strerror(error));
    return false;
}

// lstat does not follow links, so a symbolic link with a missing target still counts as existing
// and gets backed up like other destinations.
bool PathExists(const char* path)
{
    struct stat info;
    return lstat(path, &info) == 0;
}

void RemoveEverything(const char* path)
{
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

// rename, or a copy and a delete when the two paths lie on different devices.
bool MoveOnce(const char* source, const char* destination)
{
    if (rename(source, destination) == 0)
        return true;
    // Only a move across devices falls back to copying; other errors leave both paths as they
    // were.
    if (errno != EXDEV)
        return false;
    std::error_code error;
    std::filesystem::copy(
        source, destination,
        std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks, error);
    if (error)
    {
        // Clears away a partial copy, which also leaves the name free for the caller to put its
        // backup back.
        RemoveEverything(destination);
        return false;
    }
    RemoveEverything(source);
    return true;
}

bool LocalMoveWithBackup(const char* source, const char* destination)
{
    if (source == nullptr || destination == nullptr || !PathExists(source))
        return false;
    // Must come before the backup step: with equal paths, that step would rename the source itself
    // away and leave nothing to move.
    if (strcmp(source, destination) == 0)
        return true;
    if (!PathExists(destination))
        return MoveOnce(source, destination);

    core::temp_string backup(destination);
    backup += ".bak";
    // An older backup file of the same name is replaced by this rename. If the rename fails, the
    // destination is still in place and nothing has moved.
    if (rename(destination, backup.c_str()) != 0)
        return false;
    if (!MoveOnce(source, destination))
    {
        rename(backup.c_str(), destination);
        return false;
    }
    RemoveEverything(backup.c_str());
    return true;
}

// Initialised by position, so the order must follow the fields of FileOperations; swapping the two
// existence checks would still compile.
const FileOperations kLocalFileOperations = {&LocalDirectoryExists, &LocalFileExists, &LocalCreateDirectory,
                                             &LocalMoveWithBackup};

std::atomic<const FileOperations*> gFileOperations{nullptr};
} // namespace

const FileOperations& GetLocalFileOperations()
{
    return kLocalFileOperations;
}

const FileOperations& GetFileOperations()
{
    const FileOperations* operations = gFileOperations.load(std::memory_order_acquire);
    return operations != nullptr ? *operations : kLocalFileOperations;
}

void SetFileOperations(const FileOperations* operations)
{
    gFileOperations.store(operations, std::memory_order_release);
}
