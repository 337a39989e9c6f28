/*
 * Holds the answers a handler inherits for operations it does not override: false, zero, a null
 * name or a default DateTime. These defaults leave their arguments alone, so the entry's error
 * code and the caller's byte counts keep their old values and only the return value tells the
 * outcome. DeleteTree differs in that it forwards to Delete.
 */
#include "Runtime/Serialize/FileSystem/FileSystemHandler.h"

FileAccessorHandler::~FileAccessorHandler() = default;

bool FileAccessorHandler::Open(FileEntry&, int32_t, int32_t)
{
    return false;
}

bool FileAccessorHandler::ReadAt(FileEntry&, uint64_t, uint64_t, void*, uint64_t*)
{
    return false;
}

bool FileAccessorHandler::Read(FileEntry&, uint64_t, void*, uint64_t*)
{
    return false;
}

bool FileAccessorHandler::WriteAt(FileEntry&, uint64_t, uint64_t, const void*, uint64_t*)
{
    return false;
}

bool FileAccessorHandler::Write(FileEntry&, uint64_t, const void*, uint64_t*)
{
    return false;
}

bool FileAccessorHandler::Close(FileEntry&)
{
    return false;
}

bool FileAccessorHandler::Seek(FileEntry&, int64_t, int32_t)
{
    return false;
}

uint64_t FileAccessorHandler::Position(FileEntry&)
{
    return 0;
}

bool FileAccessorHandler::SetLength(FileEntry&, uint64_t)
{
    return false;
}

uint64_t FileAccessorHandler::Size(FileEntry&)
{
    return 0;
}

bool FileSystemHandler::GetParentDirectory(const char*, core::string&)
{
    return false;
}

const char* FileSystemHandler::GetFileName(const char*)
{
    // Null and not an empty string, so a caller has to test the result before using it as text.
    return nullptr;
}

bool FileSystemHandler::IsSymbolicLink(FileEntry&)
{
    return false;
}

DateTime FileSystemHandler::GetModificationTime(FileEntry&)
{
    return DateTime();
}

bool FileSystemHandler::IsLocked(FileEntry&)
{
    return false;
}

bool FileSystemHandler::SetFileFlags(FileEntry&, uint32_t, uint32_t)
{
    return false;
}

bool FileSystemHandler::CreateFile(FileEntry&)
{
    return false;
}

bool FileSystemHandler::DeleteTree(FileEntry& entry)
{
    // Delete is virtual, so the derived handler's version runs and a handler that overrides only
    // Delete supports this call as well.
    return Delete(entry, true);
}

bool FileSystemHandler::ReadLink(FileEntry&, FileEntry&)
{
    return false;
}

bool FileSystemHandler::Copy(FileEntry&, FileEntry&)
{
    return false;
}

bool FileSystemHandler::Move(FileEntry&, FileEntry&)
{
    return false;
}
