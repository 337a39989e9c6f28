#pragma once
// Copy and move between any two entries, also of different handlers. A move inside one file system
// is one Move of its handler; across file systems it copies and deletes the source. With a backup,
// an existing destination is moved aside to its path with ".bak" added, deleted after a successful
// move and put back after a failed one.
#include <cstdint>

class FileEntry;

enum FileCopyOptions : int32_t
{
    kCopyDeleteDestination = 1,       // delete the destination (recursively) first
    kMoveBackupDestination = 2,       // (options & 3) == 2: back an existing destination up
    kCopyKeepExistingDestination = 4, // an existing destination is kept and the copy succeeds
};

bool CopyEntry(FileEntry& source, FileEntry& destination, int32_t options);
bool MoveEntry(FileEntry& source, FileEntry& destination, int32_t options);
// The copy-and-delete half of MoveEntry.
bool MoveEntryByCopy(FileEntry& source, FileEntry& destination, int32_t options);

// Streams the bytes of source into destination (created or truncated) through one buffer of at
// most 65536 bytes.
bool CopyFileContents(const FileEntry& source, const FileEntry& destination);
