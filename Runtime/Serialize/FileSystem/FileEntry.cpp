/*
 * Ties a path to the handler that serves it and forwards file queries to that handler. SetPath
 * stores the text with forward slashes, asks the registry for a handler and lets it bind the
 * entry. When the path is replaced or the entry is destroyed, a handler still set gets
 * ReleaseEntry. Entries given a path while no registry exists keep the text but have no handler,
 * so their operations give false or 0.
 */
#include "Runtime/Serialize/FileSystem/FileEntry.h"

#include <cstring>

#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Serialize/FileSystem/FileSystem.h"
#include "Runtime/Serialize/FileSystem/FileSystemHandler.h"

// The length leaves out the terminating NUL, so 1039 is the longest that fits, with the NUL at
// index 1039; the text itself need not end in one.
bool SetFileEntryInfoPath(FileEntryInfo& info, const char* text, uint64_t length)
{
    if (length > (uint64_t)kFileEntryMaxPathLength)
        return false;
    memcpy(info.m_Path, text, (size_t)length);
    info.m_Path[length] = '\0';
    return true;
}

// A slash wins over a later backslash: "a/b\c" gives "b\c", and "dir/" gives an empty name.
const char* GetFileNameOfPath(const char* path)
{
    if (path == nullptr)
        return nullptr;
    const char* slash = strrchr(path, '/');
    if (slash != nullptr)
        return slash + 1;
    const char* backslash = strrchr(path, '\\');
    if (backslash != nullptr)
        return backslash + 1;
    return path;
}

FileEntry::FileEntry()
{
    m_Path[0] = '\0';
    Clear();
}

// Delegating to the default constructor sets m_Handler to null, which SetPath reads before
// anything else.
FileEntry::FileEntry(const char* path) : FileEntry()
{
    SetPath(path);
}

FileEntry::FileEntry(const FileEntry& other) : FileEntry()
{
    CopyFrom(other);
}

FileEntry& FileEntry::operator=(const FileEntry& other)
{
    // Self-assignment is skipped because CopyFrom would memcpy the path onto itself, which is
    // undefined for overlapping memory.
    if (this != &other)
    {
        if (m_Handler != nullptr)
            m_Handler->ReleaseEntry(*this);
        CopyFrom(other);
    }
    return *this;
}

FileEntry::~FileEntry()
{
    if (m_Handler != nullptr)
        m_Handler->ReleaseEntry(*this);
}

void FileEntry::Clear()
{
    m_Handler = nullptr;
    m_Target = nullptr;
    m_OpenFile = nullptr;
    m_Error = kFileErrorNone;
}

void FileEntry::CopyFrom(const FileEntry& other)
{
    memcpy(m_Path, other.m_Path, strlen(other.m_Path) + 1);
    m_Handler = other.m_Handler;
    m_Target = other.m_Target;
    m_OpenFile = nullptr;
    // A copy starts without an error, even when the source has one.
    m_Error = kFileErrorNone;
    if (m_Handler != nullptr)
        m_Handler->BindEntry(*this);
}

void FileEntry::SetPath(const char* path)
{
    // The old handler is released while the entry still has its old path; Clear then drops the
    // pointer.
    if (m_Handler != nullptr)
        m_Handler->ReleaseEntry(*this);
    Clear();
    if (path == nullptr)
    {
        m_Path[0] = '\0';
        return;
    }

    const size_t length = strlen(path);
    if (length > (size_t)kFileEntryMaxPathLength)
    {
        // A cut path would name some other file: refuse it instead.
        m_Path[0] = '\0';
        m_Error = kFileErrorOther;
        ErrorString(FormatString("File path is too long (%zu characters, at most %d): '%.80s...'", length,
                                 kFileEntryMaxPathLength, path)
                        .c_str());
        return;
    }
    memmove(m_Path, path, length + 1); // the path may be this entry's own
    ConvertBackslashes();

    FileSystem* fileSystem = GetFileSystem();
    if (fileSystem == nullptr)
        return;
    // The handler is chosen by the path as given, before the backslashes were turned.
    FileSystemHandler* handler = fileSystem->HandlerForPath(path);
    if (handler != nullptr)
        handler->BindEntry(*this);
}

void FileEntry::ConvertBackslashes()
{
    for (char* c = m_Path; *c != '\0'; ++c)
    {
        if (*c == '\\')
            *c = '/';
    }
}

bool FileEntry::IsDirectory()
{
    return m_Handler != nullptr && m_Handler->IsDirectory(*this);
}

bool FileEntry::Exists()
{
    return m_Handler != nullptr && m_Handler->Exists(*this);
}

bool FileEntry::CreateDirectory()
{
    return m_Handler != nullptr && m_Handler->CreateDirectory(*this);
}

bool FileEntry::Delete(bool recursive)
{
    return m_Handler != nullptr && m_Handler->Delete(*this, recursive);
}

bool FileEntry::IsLocked()
{
    return m_Handler != nullptr && m_Handler->IsLocked(*this);
}

bool FileEntry::SetFileFlags(uint32_t mask, uint32_t flags)
{
    return m_Handler != nullptr && m_Handler->SetFileFlags(*this, mask, flags);
}

uint64_t FileEntry::Size()
{
    return m_Target != nullptr ? m_Target->Size(*this) : 0;
}
