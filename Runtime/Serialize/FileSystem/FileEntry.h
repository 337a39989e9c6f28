#pragma once
// A resolved path: the path text, the handler that owns it, the handler that performs its I/O
// (usually the same one), the open file while open and the last error. Entries are plain values,
// made freely on the stack; copying one binds the copy again and never shares the open file.
#include <cstdint>

#include "Runtime/Core/Utilities/DateTime.h"

class FileSystemHandler;
class FileAccessorHandler;

// Room for the path text, its terminating NUL included.
constexpr int32_t kFileEntryPathSize = 1040;
constexpr int32_t kFileEntryMaxPathLength = kFileEntryPathSize - 1;

enum FileError : int32_t
{
    kFileErrorNone = 0,
    kFileErrorNotFound = 1,
    kFileErrorAccessDenied = 9,
    kFileErrorDifferentFileSystem = 10,
    kFileErrorOther = 14,
};

enum FileOpenMode : int32_t
{
    kFileModeRead = 0,
    kFileModeWrite = 1, // truncates
    kFileModeReadWrite = 2,
    kFileModeAppend = 3,
};

enum FileOpenOptions : int32_t
{
    kFileOpenRetry = 2, // File::OpenEntry tries again for about a second
};

enum FileSeekOrigin : int32_t
{
    kFileSeekBegin = 1,
    kFileSeekCurrent = 2,
    kFileSeekEnd = 3, // the offset is added to the size, as fseek does
};

// Bits of the directory-listing filter: a listed entry matching a set bit is left out.
enum FileEnumerateFilter : uint32_t
{
    kEnumerateSkipHiddenFiles = 2,
    kEnumerateSkipHiddenDirectories = 4,
    kEnumerateSkipFiles = 8,          // files that are not hidden
    kEnumerateSkipDirectories = 0x10, // directories that are not hidden
    kEnumerateSkipDotNames = 0x20,
};

// One result of a directory listing.
struct FileEntryInfo
{
    char m_Path[kFileEntryPathSize]; // the full path of the listed entry
    DateTime m_ModificationTime;
    bool m_IsDirectory;
    bool m_IsSymbolicLink;
    bool m_IsHidden; // the name begins with "."
};

// Copies text into a FileEntryInfo path; false (nothing copied) when it does not fit.
bool SetFileEntryInfoPath(FileEntryInfo& info, const char* text, uint64_t length);

// The text after the last "/", else after the last backslash, else the whole path.
const char* GetFileNameOfPath(const char* path);

class FileEntry
{
public:
    FileEntry();
    explicit FileEntry(const char* path);
    FileEntry(const FileEntry& other);
    FileEntry& operator=(const FileEntry& other);
    ~FileEntry();

    // Clears the entry, then takes the path (backslashes become "/") and binds the handler that
    // owns it. A path that does not fit the entry is refused with an error: the entry stays empty
    // (no handler) with error kFileErrorOther, so every operation on it fails.
    void SetPath(const char* path);

    const char* GetPath() const { return m_Path; }
    const char* GetFileName() const { return GetFileNameOfPath(m_Path); }
    FileSystemHandler* GetHandler() const { return m_Handler; }
    FileAccessorHandler* GetTarget() const { return m_Target; }
    void SetHandlerAndTarget(FileSystemHandler* handler, FileAccessorHandler* target)
    {
        m_Handler = handler;
        m_Target = target;
    }

    // Owned by the target while the entry is open.
    void* GetOpenFile() const { return m_OpenFile; }
    void SetOpenFile(void* file) { m_OpenFile = file; }

    int32_t GetError() const { return m_Error; }
    void SetError(int32_t error) { m_Error = error; }

    // Forwarders to the handler (or, for Size, the target); false or 0 without one.
    bool IsDirectory();
    bool Exists();
    bool CreateDirectory();
    bool Delete(bool recursive);
    bool IsLocked();
    bool SetFileFlags(uint32_t mask, uint32_t flags);
    uint64_t Size();

private:
    void Clear();
    void ConvertBackslashes();
    void CopyFrom(const FileEntry& other);

    char m_Path[kFileEntryPathSize];
    FileSystemHandler* m_Handler;
    FileAccessorHandler* m_Target;
    void* m_OpenFile;
    int32_t m_Error;
};
