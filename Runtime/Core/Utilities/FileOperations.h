#pragma once
// The few file operations the path utilities need. Core sits below the file-system registry, so
// they go through a replaceable table: the local POSIX file system by default, the registry's
// handlers once it installs its own.

struct FileOperations
{
    // Exists and is a directory.
    bool (*directoryExists)(const char* path);
    // Exists and is not a directory.
    bool (*fileExists)(const char* path);
    // One directory whose parent exists; true when it exists as a directory afterwards.
    bool (*createDirectory)(const char* path);
    // Moves, replacing an existing destination: it is moved aside to its name with ".bak" added,
    // put back when the move fails and deleted when it succeeds.
    bool (*moveWithBackup)(const char* source, const char* destination);
};

const FileOperations& GetFileOperations();
// Null restores the local file system. The table must outlive its use.
void SetFileOperations(const FileOperations* operations);

// The local POSIX file system.
const FileOperations& GetLocalFileOperations();
