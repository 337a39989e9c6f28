/*
 * Implements files on C streams and folders on POSIX calls. Open stores a heap-allocated
 * LocalOpenFile in the entry; reads, writes and seeks fetch it from there and fail without it,
 * while Size and SetLength fall back to the entry's path. Close takes the record out of the entry
 * and frees it. Failures that come with an errno value become the entry's error code through
 * SetErrorFromErrno. Deleting and listing work on paths and recurse into subfolders.
 */
#include "Runtime/Serialize/FileSystem/LocalFileSystemPosix.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Utilities/PathNameUtility.h"
#include "Runtime/Core/Utilities/RegularFile.h"
#include "Runtime/Serialize/FileSystem/FileCopyMove.h"
#include "Runtime/Serialize/FileSystem/FileSystem.h"
#include "Runtime/Serialize/FileSystem/FileSystemFunctions.h"

namespace
{
enum StreamOperation : int32_t
{
    // The stream was just opened or positioned, so a read or a write may follow without another
    // positioning call.
    kStreamNone = 0,
    kStreamRead = 1,
    kStreamWrite = 2,
};

// The entry's open file: the stream and the direction it was used in last.
struct LocalOpenFile
{
    FILE* stream;
    int32_t lastOperation;
};

// Null when the entry is not open. The cast relies on the pointer having been stored by this
// handler's Open.
LocalOpenFile* GetLocalFile(FileEntry& entry)
{
    return static_cast<LocalOpenFile*>(entry.GetOpenFile());
}

// A C stream needs a positioning call between a write and a read (in either order); without one
// the bytes read or written are undefined.
void PrepareStream(LocalOpenFile* file, int32_t operation)
{
    // Seeking by 0 keeps the position. A Read after a Write finds lastOperation 2 against
    // operation 1 and seeks; two Reads in a row do not.
    if (file->lastOperation != kStreamNone && file->lastOperation != operation)
        fseeko(file->stream, 0, SEEK_CUR);
    file->lastOperation = operation;
}

// The stream's error indicator as the entry's error; cleared so that the next call starts afresh.
bool RecordStreamError(FileEntry& entry, FILE* stream)
{
    // fread returns a short count both at the end of the file and on an error, and only the
    // indicator tells them apart. Reaching the end therefore leaves the entry without an error.
    if (ferror(stream) != 0)
    {
        clearerr(stream);
        entry.SetError(kFileErrorAccessDenied);
        return true;
    }
    entry.SetError(kFileErrorNone);
    return false;
}

// Returns true for 0, so a caller can pass the outcome of a system call and return the result
// directly.
bool SetErrorFromErrno(FileEntry& entry, int error)
{
    entry.SetError(LocalFileSystemPosix::ErrorFromErrno(error));
    return error == 0;
}

bool IsDirectoryPath(const char* path)
{
    struct stat info;
    // stat follows links, so a link to a folder counts as a folder here. IsSymbolicLinkPath uses
    // lstat and looks at the link itself; for such a link both are true, which Delete and IsLocked
    // use to recognise it.
    return stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsSymbolicLinkPath(const char* path)
{
    struct stat info;
    return lstat(path, &info) == 0 && S_ISLNK(info.st_mode);
}

bool IsFiltered(const FileEntryInfo& info, const char* name, uint32_t filter)
{
    const bool hidden = info.m_IsHidden;
    if (info.m_IsDirectory)
    {
        // Hidden and visible items have separate filter constants: a hidden folder is tested here
        // with kEnumerateSkipHiddenDirectories, a visible one with kEnumerateSkipDirectories.
        if ((filter & (hidden ? kEnumerateSkipHiddenDirectories : kEnumerateSkipDirectories)) != 0)
            return true;
    }
    else if ((filter & (hidden ? kEnumerateSkipHiddenFiles : kEnumerateSkipFiles)) != 0)
        return true;
    return (filter & kEnumerateSkipDotNames) != 0 && name[0] == '.';
}
} // namespace

// The directories being listed, innermost first: a symbolic link back to one of them is listed
// but not entered again.
struct LocalFileSystemPosix::DirectoryChain
{
    // Device and inode are compared together, because an inode number can occur again on another
    // device.
    dev_t device;
    ino_t inode;
    // Points into the stack frame of the outer listing, which stays alive until the inner one
    // returns. Null for the outermost directory.
    const DirectoryChain* parent;

    bool Contains(dev_t otherDevice, ino_t otherInode) const
    {
        for (const DirectoryChain* link = this; link != nullptr; link = link->parent)
        {
            if (link->device == otherDevice && link->inode == otherInode)
                return true;
        }
        return false;
    }
};

LocalFileSystemPosix::LocalFileSystemPosix() = default;
LocalFileSystemPosix::~LocalFileSystemPosix() = default;

int32_t LocalFileSystemPosix::ErrorFromErrno(int error)
{
    switch (error)
    {
    case 0:
        return kFileErrorNone;
    case EPERM:
    case EACCES:
        return kFileErrorAccessDenied;
    case ENOENT:
        return kFileErrorNotFound;
    case EXDEV:
        // rename reports EXDEV when the two paths lie on different file systems. A code of its own
        // lets a caller tell that from other failures.
        return kFileErrorDifferentFileSystem;
    default:
        return kFileErrorOther;
    }
}

bool LocalFileSystemPosix::Open(FileEntry& entry, int32_t mode, int32_t)
{
    // Indexed by mode, so the order must match FileOpenMode. The range test below has to come
    // before the lookup.
    static const char* const kModeTexts[] = {"rb", "wb", "r+b", "ab"};
    // Opening an entry that is still open closes the earlier stream first; overwriting the pointer
    // would lose both the stream and its record.
    if (entry.GetOpenFile() != nullptr)
        Close(entry);
    entry.SetHandlerAndTarget(this, this);
    entry.SetOpenFile(nullptr);
    if (mode < kFileModeRead || mode > kFileModeAppend)
    {
        entry.SetError(kFileErrorOther);
        return false;
    }

    // Only regular files: a named pipe or a device in a data, persistent or cache folder would hold
    // the open or the first read for ever, and a directory reads nothing.
    const char* path = entry.GetPath();
    int failure = 0;
    FILE* stream = OpenRegularStream(path, kModeTexts[mode], failure);
    // "r+b" keeps the contents but fails when the file is missing, while "w+b" creates the file
    // but empties an existing one. So the second is tried only after ENOENT.
    if (stream == nullptr && mode == kFileModeReadWrite && failure == ENOENT)
        stream = OpenRegularStream(path, "w+b", failure);
    if (stream == nullptr)
    {
        // Both cases end as kFileErrorOther, but only kNotARegularFile is written to the log.
        if (failure == kNotARegularFile || failure == EISDIR)
        {
            if (failure == kNotARegularFile)
                ErrorString(FormatString("'%s' is not a regular file: it is not opened", path).c_str());
            entry.SetError(kFileErrorOther);
            return false;
        }
        return SetErrorFromErrno(entry, failure);
    }
    // Appended bytes go to the end in any case; the seek makes Position report the end before the
    // first write.
    if (mode == kFileModeAppend)
        fseeko(stream, 0, SEEK_END);

    LocalOpenFile* file = VexelNew<LocalOpenFile>(kMemFile);
    if (file == nullptr)
    {
        // No entry owns the stream yet, so it has to be closed here.
        fclose(stream);
        entry.SetError(kFileErrorOther);
        return false;
    }
    file->stream = stream;
    file->lastOperation = kStreamNone;
    entry.SetOpenFile(file);
    entry.SetError(kFileErrorNone);
    return true;
}

bool LocalFileSystemPosix::ReadAt(FileEntry& entry, uint64_t position, uint64_t size, void* buffer,
                                  uint64_t* bytesRead)
{
    LocalOpenFile* file = GetLocalFile(entry);
    if (file == nullptr)
        return false;
    // off_t is signed: a larger position would turn negative in the cast below.
    if (position > (uint64_t)INT64_MAX)
    {
        entry.SetError(kFileErrorOther);
        return false;
    }
    if (fseeko(file->stream, (off_t)position, SEEK_SET) != 0)
        return SetErrorFromErrno(entry, errno);
    // The seek above already is the positioning call the stream needs, so only the direction is
    // recorded.
    file->lastOperation = kStreamRead;
    const size_t count = fread(buffer, 1, (size_t)size, file->stream);
    if (bytesRead != nullptr)
        *bytesRead = count;
    // A read that meets the end of the file is a success with a smaller count, even a count of 0;
    // Read differs in this.
    return !RecordStreamError(entry, file->stream);
}

bool LocalFileSystemPosix::Read(FileEntry& entry, uint64_t size, void* buffer, uint64_t* bytesRead)
{
    LocalOpenFile* file = GetLocalFile(entry);
    if (file == nullptr)
        return false;
    PrepareStream(file, kStreamRead);
    const size_t count = fread(buffer, 1, (size_t)size, file->stream);
    if (bytesRead != nullptr)
        *bytesRead = count;
    if (RecordStreamError(entry, file->stream))
        return false;
    // No bytes gives false, so a loop over Read stops at the end of the file. The entry's error is
    // then kFileErrorNone, which tells the end from a failure. A request for 0 bytes also gives
    // false.
    return count > 0;
}

bool LocalFileSystemPosix::WriteAt(FileEntry& entry, uint64_t position, uint64_t size, const void* data,
                                   uint64_t* bytesWritten)
{
    LocalOpenFile* file = GetLocalFile(entry);
    if (file == nullptr)
        return false;
    if (position > (uint64_t)INT64_MAX)
    {
        entry.SetError(kFileErrorOther);
        return false;
    }
    if (fseeko(file->stream, (off_t)position, SEEK_SET) != 0)
        return SetErrorFromErrno(entry, errno);
    // Set before Write is called, so that PrepareStream finds the same direction and does not seek
    // a second time.
    file->lastOperation = kStreamWrite;
    return Write(entry, size, data, bytesWritten);
}

bool LocalFileSystemPosix::Write(FileEntry& entry, uint64_t size, const void* data, uint64_t* bytesWritten)
{
    LocalOpenFile* file = GetLocalFile(entry);
    if (file == nullptr)
        return false;
    PrepareStream(file, kStreamWrite);
    const size_t count = fwrite(data, 1, (size_t)size, file->stream);
    if (bytesWritten != nullptr)
        *bytesWritten = count;
    // True means that the stream accepted the bytes. They may still be in its buffer, so a full
    // disk may show only in Close.
    return !RecordStreamError(entry, file->stream);
}

bool LocalFileSystemPosix::Close(FileEntry& entry)
{
    LocalOpenFile* file = GetLocalFile(entry);
    // Closing an entry that is not open is a success and leaves its error as it was.
    if (file == nullptr)
        return true;
    entry.SetError(kFileErrorNone);
    // Cleared before fclose, which ends the stream even when it fails, so the entry does not keep
    // a pointer to a dead stream.
    entry.SetOpenFile(nullptr);
    const int result = fclose(file->stream);
    // Read before the record is freed, since freeing may change errno.
    const int error = errno;
    VexelDelete(file, kMemFile);
    // SetErrorFromErrno takes 0 as success, so a failed fclose that left errno at 0 is reported as
    // EIO.
    if (result != 0)
        return SetErrorFromErrno(entry, error != 0 ? error : EIO);
    return true;
}

bool LocalFileSystemPosix::Seek(FileEntry& entry, int64_t offset, int32_t origin)
{
    LocalOpenFile* file = GetLocalFile(entry);
    if (file == nullptr)
        return false;
    // An origin that is neither current nor end counts as the start of the file.
    const int whence = origin == kFileSeekCurrent ? SEEK_CUR : origin == kFileSeekEnd ? SEEK_END : SEEK_SET;
    if (fseeko(file->stream, (off_t)offset, whence) != 0)
        return SetErrorFromErrno(entry, errno);
    // The seek is itself a positioning call, so the next read or write needs no other.
    file->lastOperation = kStreamNone;
    return true;
}

uint64_t LocalFileSystemPosix::Position(FileEntry& entry)
{
    LocalOpenFile* file = GetLocalFile(entry);
    if (file == nullptr)
        return 0;
    const off_t position = ftello(file->stream);
    // ftello returns -1 on failure, which is reported as position 0.
    return position < 0 ? 0 : (uint64_t)position;
}

bool LocalFileSystemPosix::SetLength(FileEntry& entry, uint64_t length)
{
    if (length > (uint64_t)INT64_MAX)
    {
        entry.SetError(kFileErrorOther);
        return false;
    }
    LocalOpenFile* file = GetLocalFile(entry);
    int result;
    if (file != nullptr)
    {
        // Buffered bytes written after the cut would grow the file again.
        fflush(file->stream);
        // The stream's position does not move, so after a cut it can lie beyond the new end.
        result = ftruncate(fileno(file->stream), (off_t)length);
    }
    else
        result = truncate(entry.GetPath(), (off_t)length);
    return SetErrorFromErrno(entry, result == 0 ? 0 : errno);
}

uint64_t LocalFileSystemPosix::Size(FileEntry& entry)
{
    struct stat info;
    LocalOpenFile* file = GetLocalFile(entry);
    if (file != nullptr)
    {
        // Bytes still in the stream's buffer belong to the size.
        if (file->lastOperation == kStreamWrite)
            fflush(file->stream);
        return fstat(fileno(file->stream), &info) == 0 ? (uint64_t)info.st_size : 0;
    }
    return stat(entry.GetPath(), &info) == 0 ? (uint64_t)info.st_size : 0;
}

bool LocalFileSystemPosix::CanHandlePath(const char*)
{
    return true;
}

bool LocalFileSystemPosix::IsAbsolutePath(const char* path)
{
    return path != nullptr && path[0] == '/';
}

core::string LocalFileSystemPosix::ToAbsolutePath(const char* path)
{
    if (path == nullptr)
        return core::string();
    if (IsAbsolutePath(path))
        return core::string(path);
    // The rest of the text is added to the home folder: with "/home/u", "~/a" becomes "/home/u/a".
    if (path[0] == '~')
        return GetHomeFolder() + (path + 1);
    return JoinPath(FileSystem::GetCurrentDirectory(), path);
}

void LocalFileSystemPosix::BindEntry(FileEntry& entry)
{
    // One object serves as both the path handler and the I/O target.
    entry.SetHandlerAndTarget(this, this);
}

void LocalFileSystemPosix::ReleaseEntry(FileEntry&) {}

const char* LocalFileSystemPosix::Name()
{
    return "Local";
}

bool LocalFileSystemPosix::GetParentDirectory(const char* path, core::string& parent)
{
    if (path == nullptr)
        return false;
    core::string text(path);
    for (char& c : text)
    {
        if (c == '\\')
            c = '/';
    }
    // Trailing separators go first, otherwise "a/b/" would give "a/b" as its own parent; this way
    // it gives "a".
    while (!text.empty() && text.back() == '/')
        text.pop_back();
    const size_t slash = text.rfind('/');
    // A single name such as "a", or a path made of separators alone, has no parent here, and
    // parent is left unchanged.
    if (slash == core::string::npos)
        return false;
    parent = text.substr(0, slash);
    return true;
}

const char* LocalFileSystemPosix::GetFileName(const char* path)
{
    return GetFileNameOfPath(path);
}

bool LocalFileSystemPosix::IsDirectory(FileEntry& entry)
{
    return IsDirectoryPath(entry.GetPath());
}

bool LocalFileSystemPosix::IsSymbolicLink(FileEntry& entry)
{
    return IsSymbolicLinkPath(entry.GetPath());
}

DateTime LocalFileSystemPosix::GetModificationTime(FileEntry& entry)
{
    struct stat info;
    if (stat(entry.GetPath(), &info) != 0)
        return DateTime();
    // The time has whole seconds, and for a link it is that of the target.
    return DateTime((uint64_t)info.st_mtime);
}

bool LocalFileSystemPosix::IsLocked(FileEntry& entry)
{
    const char* path = entry.GetPath();
    if (DirectoryExists(path))
    {
        FilePathSet contents;
        GetFolderContentsAtPath(path, contents);
        for (const core::string& child : contents)
        {
            // A linked folder may lead back up the tree; its files are checked where they live.
            if (IsSymbolicLinkPath(child.c_str()) && IsDirectoryPath(child.c_str()))
                continue;
            // Builds a new entry for the child, and for a local child its handler leads back into
            // this method. That is how whole trees are checked; the first locked file ends the
            // search.
            if (IsFileLocked(child.c_str()))
                return true;
        }
        return false;
    }
    // Only a regular file can hold the lock; opening anything else (a named pipe) may block.
    struct stat info;
    if (stat(path, &info) != 0 || !S_ISREG(info.st_mode))
        return false;

    // A copy, so that the stream and error code of this test are not stored in the caller's entry.
    FileEntry probe(entry);
    // A file that cannot be opened for reading counts as locked.
    if (!Open(probe, kFileModeRead, 0))
        return true;
    const int descriptor = fileno(GetLocalFile(probe)->stream);
    // LOCK_EX is refused while another holder has a shared or an exclusive lock, and LOCK_NB makes
    // the call return at once instead of waiting. When it succeeds, the lock is given back right
    // away.
    const bool locked = flock(descriptor, LOCK_EX | LOCK_NB) != 0;
    if (!locked)
        flock(descriptor, LOCK_UN | LOCK_NB);
    Close(probe);
    return locked;
}

bool LocalFileSystemPosix::SetFileFlags(FileEntry&, uint32_t, uint32_t)
{
    // Accepts any mask without doing anything; LocalFileSystemLinux overrides it.
    return true;
}

bool LocalFileSystemPosix::CreateFile(FileEntry& entry)
{
    int failure = 0;
    // "wb" empties a file that already exists, so its contents are lost.
    FILE* stream = OpenRegularStream(entry.GetPath(), "wb", failure);
    if (stream == nullptr)
    {
        if (failure == kNotARegularFile)
        {
            entry.SetError(kFileErrorOther);
            return false;
        }
        return SetErrorFromErrno(entry, failure);
    }
    fclose(stream);
    entry.SetError(kFileErrorNone);
    return true;
}

bool LocalFileSystemPosix::CreateDirectory(FileEntry& entry)
{
    // mkdir fails with EEXIST when the path is taken, even by a folder, and that becomes
    // kFileErrorOther. The path-level CreateDirectory therefore asks for existence first.
    return SetErrorFromErrno(entry, mkdir(entry.GetPath(), 0755) == 0 ? 0 : errno);
}

bool LocalFileSystemPosix::Delete(FileEntry& entry, bool recursive)
{
    const char* path = entry.GetPath();
    if (IsDirectoryPath(path))
    {
        // A link to a folder is removed itself; what it points at stays.
        const bool link = IsSymbolicLinkPath(path);
        if (recursive && !link)
        {
            dynamic_array<FileEntryInfo> children(kMemDynamicArray);
            // Lists one level completely before anything is removed, so the folder does not change
            // while it is being read. Deeper levels are listed by the recursive Delete.
            Enumerate(entry, children, false, nullptr, 0);
            for (const FileEntryInfo& info : children)
            {
                FileEntry child(info.m_Path);
                // The result is not tested: a child that stays makes the rmdir below fail, and
                // that failure becomes the result for the whole folder.
                Delete(child, true);
            }
        }
        if (!link)
            return SetErrorFromErrno(entry, rmdir(path) == 0 ? 0 : errno);
    }
    // Reached by files and by links, including links to folders, which rmdir would refuse.
    return SetErrorFromErrno(entry, unlink(path) == 0 ? 0 : errno);
}

bool LocalFileSystemPosix::ReadLink(FileEntry& entry, FileEntry& target)
{
    if (!IsSymbolicLinkPath(entry.GetPath()))
    {
        target.SetPath(entry.GetPath());
        return true;
    }
    char text[1024];
    const ssize_t length = readlink(entry.GetPath(), text, sizeof(text));
    if (length < 0)
        return SetErrorFromErrno(entry, errno);
    // readlink adds no terminator and cuts long text without telling. A length of 1023 still
    // leaves room for the terminator at index 1023; 1024 may be a cut text and is refused.
    if (length >= (ssize_t)sizeof(text))
        return false;
    text[length] = '\0';
    target.SetPath(text);
    return true;
}

bool LocalFileSystemPosix::Copy(FileEntry& source, FileEntry& destination)
{
    return CopyFileContents(source, destination);
}

bool LocalFileSystemPosix::Move(FileEntry& source, FileEntry& destination)
{
    // rename would resolve a relative path against the working directory of the process, not
    // against the registry's current directory, so both paths are made absolute first.
    const core::string from = ToAbsolutePath(source.GetPath());
    const core::string to = ToAbsolutePath(destination.GetPath());
    // rename replaces an existing destination file in one step. The error is recorded on source
    // only.
    return SetErrorFromErrno(source, rename(from.c_str(), to.c_str()) == 0 ? 0 : errno);
}

bool LocalFileSystemPosix::Enumerate(FileEntry& entry, dynamic_array<FileEntryInfo>& entries, bool recursive,
                                     void*, uint32_t filter)
{
    // The null chain marks this as the outermost directory.
    return EnumerateDirectory(entry.GetPath(), entries, recursive, filter, nullptr);
}

bool LocalFileSystemPosix::EnumerateDirectory(const char* path, dynamic_array<FileEntryInfo>& entries,
                                              bool recursive, uint32_t filter, const DirectoryChain* parents)
{
    DIR* directory = opendir(path);
    if (directory == nullptr)
        return false;

    DirectoryChain self = {0, 0, parents};
    struct stat selfInfo;
    // Asks the open directory and not the path, so the identity is that of the folder actually
    // being read.
    if (fstat(dirfd(directory), &selfInfo) == 0)
    {
        self.device = selfInfo.st_dev;
        self.inode = selfInfo.st_ino;
    }

    core::string base(path);
    // Adds a separator only where one is missing: "/a" leads to "/a/x" and "/" to "/x".
    if (base.empty() || base.back() != '/')
        base += '/';

    bool ok = true;
    while (ok)
    {
        const struct dirent* item = readdir(directory);
        if (item == nullptr)
            break;
        const char* name = item->d_name;
        // Entering these would list the folder itself or its parent again.
        if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
            continue;

        const core::string full = base + name;
        // A path that does not fit an entry ends the listing at every level, because ok is passed
        // up as the result. Entries collected so far stay in the array.
        if (full.size() > (size_t)kFileEntryMaxPathLength)
        {
            ErrorString(FormatString("Cannot list '%s' in '%s': the path is longer than %d characters", name,
                                     path, kFileEntryMaxPathLength)
                            .c_str());
            ok = false;
            break;
        }

        FileEntryInfo& info = entries.push_back_slot();
        SetFileEntryInfoPath(info, full.c_str(), full.size());
        // An entry that vanished since readdir lists as a plain file of unknown time.
        struct stat itemInfo;
        const bool found = stat(full.c_str(), &itemInfo) == 0;
        // stat followed the link, so a link to a folder is listed as a directory and also has
        // m_IsSymbolicLink set.
        info.m_IsDirectory = found && S_ISDIR(itemInfo.st_mode);
        info.m_ModificationTime = found ? DateTime((uint64_t)itemInfo.st_mtime) : DateTime();
        info.m_IsSymbolicLink = IsSymbolicLinkPath(full.c_str());
        info.m_IsHidden = name[0] == '.';

        if (filter != 0 && IsFiltered(info, name, filter))
        {
            // Takes back the slot just filled. The continue also skips the recursion, so nothing
            // below a filtered folder is listed.
            entries.pop_back();
            continue;
        }
        // m_IsDirectory implies that stat succeeded, so itemInfo is filled in. With a link in
        // "/a/b" that leads to "/a", the chain holds b and a, and the link is listed but not
        // entered. The recursion may grow the array and move its storage, so info must not be used
        // after it.
        if (recursive && info.m_IsDirectory && !self.Contains(itemInfo.st_dev, itemInfo.st_ino))
            ok = EnumerateDirectory(full.c_str(), entries, recursive, filter, &self);
    }
    // Failures leave the loop instead of returning, so that the directory is closed on those paths
    // too.
    closedir(directory);
    return ok;
}

bool LocalFileSystemPosix::Exists(FileEntry& entry)
{
    // access follows links, so a link whose target is missing does not exist by this test.
    return access(entry.GetPath(), F_OK) == 0;
}

core::string LocalFileSystemPosix::GetApplicationPath()
{
    // Empty at this level; a derived handler supplies the folder, and the contents and data paths
    // below build on it through virtual calls.
    return core::string();
}

core::string LocalFileSystemPosix::GetApplicationContentsPath()
{
    return RemoveLastPathComponent(GetApplicationPath());
}

core::string LocalFileSystemPosix::GetManagedPath()
{
    return JoinPath(GetDataPath(), "Managed");
}

core::string LocalFileSystemPosix::GetDataPath()
{
    return JoinPath(GetApplicationContentsPath(), "Data");
}

core::string LocalFileSystemPosix::GetTemporaryCachePath()
{
    const core::string userData = GetUserDataPath();
    if (userData.empty())
        return core::string();
    // The creation below is written with :: because the member CreateDirectory takes an entry and
    // would hide the function that takes a path.
    const core::string caches = JoinPath(userData, "Caches");
    ::CreateDirectory(caches.c_str());
    return caches;
}

core::string LocalFileSystemPosix::GetUserDataPath()
{
    return GetUserConfigPath();
}

core::string LocalFileSystemPosix::GetUserConfigPath()
{
    const char* home = getenv("HOME");
    // An unset or empty HOME gives an empty path, which GetTemporaryCachePath checks before it
    // adds its own folder.
    if (home == nullptr || home[0] == '\0')
        return core::string();
    const core::string folder = JoinPath(home, ".config/vexel3d");
    if (!IsDirectoryPath(folder.c_str()))
    {
        PrintToConsole("Creating user config folder: %s\n", folder.c_str());
        // 0700 gives access to the owner alone.
        mkdir(folder.c_str(), 0700);
    }
    return folder;
}

core::string LocalFileSystemPosix::GetLastErrorText()
{
    return core::string();
}

core::string LocalFileSystemPosix::GetHomeFolder()
{
    ScopedMutexLock lock(m_HomeMutex);
    // Looked up once and then kept, so a later change of HOME is not seen. A lookup that found
    // nothing is tried again at the next call.
    if (m_HomeFolder.empty())
    {
        const char* home = getenv("HOME");
        if (home != nullptr)
            m_HomeFolder = home;
        else
        {
            struct passwd record;
            struct passwd* found = nullptr;
            char buffer[4096];
            // The strings of the record lie in buffer, so the folder is copied into m_HomeFolder
            // before buffer goes out of scope.
            if (getpwuid_r(getuid(), &record, buffer, sizeof(buffer), &found) == 0 && found != nullptr &&
                found->pw_dir != nullptr)
                m_HomeFolder = found->pw_dir;
        }
    }
    return m_HomeFolder;
}
