/*
 * Keeps downloaded items in folders on disk and holds an in-memory index of them, ordered by last
 * use, that decides what to evict. Free functions at the top resolve the root, read and write the
 * info files and take staging locks; DiskCache builds the index, byte total and in-use set on
 * them, and DiskCacheManager owns the active cache. At start-up the index thread walks the cache
 * folder and feeds each item folder to AddItem, while other threads may already use the cache, so
 * index, byte total and in-use set change under m_Mutex. Start has to come before the other cache
 * calls, because paths are built from the name it stores.
 */
#include "Runtime/Serialize/FileSystem/DiskCache.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Misc/StaticInitCleanupRegistry.h"
#include "Runtime/Core/Utilities/GUID.h"
#include "Runtime/Core/Utilities/PathNameUtility.h"
#include "Runtime/Core/Utilities/PlatformFolders.h"
#include "Runtime/Core/Utilities/RegularFile.h"
#include "Runtime/Serialize/FileSystem/File.h"
#include "Runtime/Serialize/FileSystem/FileEntry.h"
#include "Runtime/Serialize/FileSystem/FileSystemFunctions.h"
#include "Runtime/Serialize/FileSystem/FileSystemHandler.h"
#include "Runtime/Serialize/WebStream/Sha1HexDigest.h"

namespace
{
// One file name serves two formats. In a cache folder the lines are expiration time, 1 and oldest
// last use; in an item folder they are -1, last use, name count and then the names. The sign of
// the first line tells them apart.
const char kInfoFileName[] = "__info";
const char kLockFileName[] = "__lock";
const char kTempFolderName[] = "Temp";
const char kSharedCacheName[] = "Shared";
// Info files are a few lines; anything larger is not one.
constexpr uint64_t kMaximumInfoFileSize = 1 << 20;
// Item folders hold the files of one archive; deeper trees are not walked.
constexpr int32_t kMaximumFolderDepth = 64;

// time() reports failure as -1, which becomes 0 here instead of a huge unsigned value.
uint64_t SystemUnixTime()
{
    const time_t now = time(nullptr);
    return now > 0 ? (uint64_t)now : 0;
}

// Never null: SetUnixTimeSource puts the system clock back when given null, so GetUnixTime calls
// through it without a check.
uint64_t (*gUnixTimeSource)() = &SystemUnixTime;

// A function-local static is built on first use, so the mutex exists even when another file's
// static initialiser asks for the cache root.
Mutex& GetRootMutex()
{
    static Mutex mutex;
    return mutex;
}
// Guarded by GetRootMutex; empty means that no override is set.
core::string gRootOverride;

// A whole decimal number that fits 64 bits; false for anything else.
bool ParseInteger(const core::string& text, int64_t& value)
{
    if (text.empty())
        return false;
    // strtoll reports overflow only through errno and never clears it, so a stale error would
    // reject a good number. The end pointer catches the rest: "12x" stops at the x and is refused,
    // as is "x", where nothing was read.
    errno = 0;
    char* end = nullptr;
    const long long parsed = strtoll(text.c_str(), &end, 10);
    if (errno != 0 || end == text.c_str() || *end != '\0')
        return false;
    value = parsed;
    return true;
}

// Splits at '\n' and drops empty lines, so "a\n\nb\n" gives two lines, a and b. A last line
// without a newline still counts. Lines are appended; the caller passes an empty array.
void SplitLines(const core::string& text, dynamic_array<core::string>& lines)
{
    size_t start = 0;
    while (start < text.size())
    {
        size_t end = text.find('\n', start);
        if (end == core::string::npos)
            end = text.size();
        if (end > start)
            lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

// The cache lives on the local disk. Its info files are used only when they are regular files
// (opened without blocking): a named pipe in their place would otherwise hold the indexing thread (and
// the shutdown that joins it) for ever.
int OpenCacheFile(const core::string& path, int flags)
{
    int failure = 0;
    return OpenRegularFile(path.c_str(), flags, failure);
}

// Reads the whole file or nothing: on failure text is empty. An empty file is a success with empty
// text, so callers still have to check how many lines they got.
bool ReadInfoText(const core::string& path, core::string& text)
{
    text.clear();
    const int descriptor = OpenCacheFile(path, O_RDONLY);
    if (descriptor < 0)
        return false;
    struct stat info;
    // The size is taken from the open descriptor, so it belongs to the very file that is read, and
    // the limit is applied before any memory is sized by it.
    bool read = fstat(descriptor, &info) == 0 && (uint64_t)info.st_size <= kMaximumInfoFileSize;
    if (read)
    {
        text.resize((size_t)info.st_size);
        size_t done = 0;
        while (done < text.size())
        {
            const ssize_t count = ::read(descriptor, text.data() + done, text.size() - done);
            if (count < 0 && errno == EINTR)
                continue;
            // Ends the loop on an error or when the file turned out shorter than fstat said; done
            // then stays below the size and the read counts as failed.
            if (count <= 0)
                break;
            done += (size_t)count;
        }
        read = done == text.size();
    }
    close(descriptor);
    if (!read)
        text.clear();
    return read;
}

bool WriteInfoText(const core::string& path, const core::string& text)
{
    // Not truncated at the open: only once it is known to be a regular file.
    const int descriptor = OpenCacheFile(path, O_WRONLY | O_CREAT);
    if (descriptor < 0)
        return false;
    SetFileFlags(path.c_str(), 10, 10);
    // Emptying the file first keeps the tail of a longer old text from surviving behind a shorter
    // new one.
    bool written = ftruncate(descriptor, 0) == 0;
    size_t done = 0;
    while (written && done < text.size())
    {
        const ssize_t count = write(descriptor, text.data() + done, text.size() - done);
        if (count < 0 && errno == EINTR)
            continue;
        // A write of zero bytes counts as failure too, otherwise the loop could spin without
        // progress.
        if (count <= 0)
            written = false;
        else
            done += (size_t)count;
    }
    // close stands first in the condition so that the descriptor is closed even after a failed
    // write. Its result counts because some file systems report a write error only then.
    return close(descriptor) == 0 && written;
}

bool IsSymbolicLink(const char* path)
{
    FileEntry entry(path);
    return entry.GetHandler() != nullptr && entry.GetHandler()->IsSymbolicLink(entry);
}

// Adds up file lengths recursively, starting at depth 0. A folder that cannot be listed or lies
// deeper than the limit adds 0, so the result can be lower than the real size but the walk ends.
uint64_t DirectorySize(const core::string& folder, int32_t depth)
{
    if (depth > kMaximumFolderDepth)
        return 0;
    FilePathSet contents;
    if (!GetFolderContentsAtPath(folder.c_str(), contents))
        return 0;
    uint64_t size = 0;
    for (const core::string& path : contents)
    {
        if (IsSymbolicLink(path.c_str()))
            continue; // a link may lead out of the item or back up the tree
        if (DirectoryExists(path.c_str()))
            size += DirectorySize(path, depth + 1);
        else
            size += GetFileLength(path.c_str());
    }
    return size;
}

// The number behind the last '@' of the folder name: "a@b@3" gives 3. A name without '@', with
// other text behind it, or with a number outside 32 bits gives 0.
int32_t VersionOfFolder(const core::string& folder)
{
    const core::string name = GetLastPathComponent(folder);
    const size_t at = name.rfind('@');
    int64_t version = 0;
    if (at == core::string::npos || !ParseInteger(name.substr(at + 1), version) || version < INT32_MIN ||
        version > INT32_MAX)
        return 0;
    return (int32_t)version;
}

// True when path names something strictly below folder.
bool IsBelow(const core::string& path, const core::string& folder)
{
    if (folder.empty())
        return false;
    const core::string normalPath = NormalizePath(path, 0);
    core::string normalFolder = NormalizePath(folder, 0);
    if (normalFolder.empty())
        return false;
    // The closing slash makes the comparison stop at a component boundary: without it
    // "/x/cache2/a" would pass as lying below "/x/cache".
    if (normalFolder.back() != '/')
        normalFolder += '/';
    // The strict size test excludes the folder itself, so the cache root can never be the thing
    // that is deleted.
    return normalPath.size() > normalFolder.size() &&
           normalPath.compare(0, normalFolder.size(), normalFolder) == 0;
}
} // namespace

uint64_t GetUnixTime()
{
    return gUnixTimeSource();
}

void SetUnixTimeSource(uint64_t (*source)())
{
    gUnixTimeSource = source != nullptr ? source : &SystemUnixTime;
}

// The override wins over the library folder. The inner scope releases the lock before the library
// folder is looked up. An empty result means that there is no cache location, and callers have to
// handle it.
core::string GetDiskCacheRoot()
{
    {
        ScopedMutexLock lock(GetRootMutex());
        if (!gRootOverride.empty())
            return gRootOverride;
    }
    const core::string library = GetLibraryDirectory();
    if (library.empty())
        return core::string();
    return JoinPath(library, "VexelCache");
}

void SetDiskCacheRootOverride(const char* path)
{
    ScopedMutexLock lock(GetRootMutex());
    gRootOverride = path != nullptr ? path : "";
}

// With create, the path itself is made as a folder, so file paths such as the info file are asked
// for with create false. An empty relative path without create returns the root unchanged, even
// when it is empty.
core::string GetDiskCachePath(const core::string& relative, bool create)
{
    const core::string root = GetDiskCacheRoot();
    if (!relative.empty() || create)
    {
        if (root.empty())
            return core::string(); // no root: nothing may be made relative to the working folder
        const core::string path = JoinPath(root, relative);
        if (create && !CreateDirectoryRecursive(path))
            return core::string();
        return path;
    }
    return root;
}

namespace
{
uint64_t FileSystemFreeSpace(const core::string& folder)
{
    struct statvfs info;
    if (folder.empty() || statvfs(folder.c_str(), &info) != 0)
        return 0;
    // f_bavail counts blocks open to unprivileged processes, in units of f_frsize: 1000 blocks of
    // 4096 bytes give 4096000. Widening both factors first keeps the product from overflowing
    // where the fields are 32 bits wide.
    return (uint64_t)info.f_bavail * (uint64_t)info.f_frsize;
}

// Like the clock source, never null: a null argument to the setter restores FileSystemFreeSpace.
uint64_t (*gFreeDiskSpaceSource)(const core::string&) = &FileSystemFreeSpace;
} // namespace

uint64_t GetFreeDiskSpace(const core::string& folder)
{
    return gFreeDiskSpaceSource(folder);
}

void SetFreeDiskSpaceSource(uint64_t (*source)(const core::string& folder))
{
    gFreeDiskSpaceSource = source != nullptr ? source : &FileSystemFreeSpace;
}

bool CanWriteIntoFolder(const core::string& folder)
{
    // Adding an entry to a folder needs write permission on it, and reaching entries inside needs
    // search permission, hence both bits.
    return !folder.empty() && access(folder.c_str(), W_OK | X_OK) == 0;
}

core::string CreateTemporaryCacheFolder()
{
    const GUID guid = GUID::Generate();
    // A GUID equal to a default-made one is taken as a failed generation; going on would give
    // different writers the same staging folder.
    if (guid == GUID())
        return core::string();
    return GetDiskCachePath(JoinPath(kTempFolderName, GUIDToString(guid)), true);
}

bool MoveIntoCache(const core::string& from, const core::string& to)
{
    if (!MoveFileOrDirectoryChecked(from, to))
        return false;
    SetFileFlags(to.c_str(), 1, 0);
    return true;
}

uint64_t GetDirectorySize(const core::string& folder)
{
    return DirectorySize(folder, 0);
}

// "a/b.txt" passes; "/a", "c:a", "a\\b" and "a/../b" do not. Names are checked before they are
// joined to a folder, since a join alone would not keep them inside it.
bool IsSafeRelativeName(const core::string& name)
{
    if (name.empty() || name[0] == '/' || name.find('\\') != core::string::npos ||
        name.find(':') != core::string::npos)
        return false;
    return !HasParentDirectoryPart(std::string_view(name.c_str(), name.size()));
}

uint64_t WriteItemInfo(const core::string& folder, const dynamic_array<core::string>& names)
{
    return WriteItemInfoAt(folder, names, GetUnixTime());
}

// Writes marker, time, count and then one name per line. Names "a" and "b" at time 1000 give
// "-1\n1000\n2\na\nb\n", 14 bytes. The format has no escaping, so a name must not contain a
// newline.
uint64_t WriteItemInfoAt(const core::string& folder, const dynamic_array<core::string>& names, uint64_t time)
{
    core::string text = FormatString("%i\n%i\n%i\n", -1, (int32_t)time, (int32_t)names.size());
    for (const core::string& name : names)
    {
        text += name;
        text += '\n';
    }
    if (!WriteInfoText(JoinPath(folder, kInfoFileName), text))
        return 0;
    return text.size();
}

// Either output pointer may be null. Without names the check ends once three lines are present and
// the count itself is not parsed, so a file listing no names succeeds here but fails when the
// names are asked for.
bool ReadItemInfo(const core::string& folder, uint64_t* lastUseTime, dynamic_array<core::string>* names)
{
    core::string text;
    if (!ReadInfoText(JoinPath(folder, kInfoFileName), text))
        return false;
    dynamic_array<core::string> lines(kMemTempAlloc);
    SplitLines(text, lines);
    int64_t marker = 0;
    if (lines.empty() || !ParseInteger(lines[0], marker) || marker >= 0)
        return false;
    if (lines.size() >= 2)
    {
        int64_t time = 0;
        if (!ParseInteger(lines[1], time) || time < INT32_MIN || time > INT32_MAX)
            return false;
        // Stored before the remaining checks, so a false result can still come with a time.
        // AddItem ignores the result and relies on its own starting value of 0 when nothing was
        // stored.
        if (lastUseTime != nullptr)
            *lastUseTime = time > 0 ? (uint64_t)time : 0;
    }
    if (lines.size() < 3)
        return false;
    if (names == nullptr)
        return true;
    int64_t count = 0;
    // The count is checked against the lines present before anything is sized by it.
    if (!ParseInteger(lines[2], count) || count < 0 || (uint64_t)count > lines.size() - 3)
        return false;
    if (count == 0)
        return false; // nothing follows the count
    // Earlier contents are replaced only once the header has passed. With five lines a count of 2
    // fits the two names present, while 3 has already been refused; lines beyond the count are
    // ignored.
    names->clear();
    names->reserve((size_t)count);
    for (int64_t i = 0; i < count; ++i)
    {
        const core::string& name = lines[3 + (size_t)i];
        if (!IsSafeRelativeName(name))
        {
            ErrorString(FormatString("Cache item info in '%s' names a file outside the item: '%s'",
                                     folder.c_str(), name.c_str())
                            .c_str());
            // Names accepted before the bad one are dropped too, so the caller never works with
            // part of a list.
            names->clear();
            return false;
        }
        names->push_back(name);
    }
    return true;
}

// Does not wait: when someone else holds the lock the call fails at once. On success the caller
// owns the descriptor and has to keep it open for as long as the folder is staged, because closing
// it gives up the lock.
int32_t LockStagingFile(const core::string& lockPath)
{
    const int descriptor = OpenCacheFile(lockPath, O_RDWR | O_CREAT);
    if (descriptor < 0)
        return -1;
    if (flock(descriptor, LOCK_EX | LOCK_NB) != 0)
    {
        close(descriptor);
        return -1;
    }
    return descriptor;
}

void UnlockStagingFile(int32_t descriptor)
{
    if (descriptor < 0)
        return;
    // An explicit unlock releases the lock even if a forked child still holds a copy of the
    // descriptor; close alone would leave it held there. The lock file itself stays on disk.
    flock(descriptor, LOCK_UN);
    close(descriptor);
}

// ---------------------------------------------------------------------------------------------
// DiskCache

DiskCache::DiskCache()
    : m_PerApplication(false), m_ExpirationTime(2147483647), m_BytesUsed(0),
      m_MaximumBytes(kDiskCacheNoLimit), m_MaximumBytesCopy(kDiskCacheNoLimit),
      m_ExpirationDelay(kDiskCacheExpirationDelay), m_IndexReady(true)
{
    m_IndexThread.SetName("ReadCacheIndex");
}

DiskCache::~DiskCache()
{
    // The thread stops after its current item.
    m_IndexReady = true;
    m_IndexThread.Join(true);
}

// Stores the name, loads the expiration time and optionally begins a new index. Setup calls it
// twice: first without indexing, so that WriteInfo can find its folder, then with it.
void DiskCache::Start(const core::string& name, bool startIndexing)
{
    m_Name = name;
    // The default holds when the info file is missing or its first line is unusable.
    m_ExpirationTime = GetUnixTime() + (uint64_t)m_ExpirationDelay;
    core::string text;
    if (ReadInfoText(GetPath(kInfoFileName, false), text))
    {
        dynamic_array<core::string> lines(kMemTempAlloc);
        SplitLines(text, lines);
        int64_t expiration = 0;
        // Line 1 is kept as a 32-bit signed number; a line that does not parse keeps the default.
        if (!lines.empty() && ParseInteger(lines[0], expiration) && expiration >= INT32_MIN &&
            expiration <= INT32_MAX)
            m_ExpirationTime = (uint64_t)(int64_t)(int32_t)expiration;
    }
    if (!startIndexing)
    {
        m_IndexReady = true;
        return;
    }
    // Has to be cleared before the thread starts, since RunIndexing takes a true flag as the
    // signal to stop and would otherwise leave after no items.
    m_IndexReady = false;
    {
        ScopedMutexLock lock(m_Mutex);
        m_BytesUsed = 0;
        m_Index.clear();
        m_IndexedPaths.clear();
    }
    // If no thread could be started, nothing will ever set the flag, so it is set here and the
    // cache goes on with an empty index.
    if (!m_IndexThread.Start(&DiskCache::IndexThreadEntry, this))
        m_IndexReady = true;
}

void* DiskCache::IndexThreadEntry(void* self)
{
    static_cast<DiskCache*>(self)->RunIndexing();
    return nullptr;
}

// Sizes and adds one folder at a time without holding the mutex over the loop, so the slow disk
// walk does not block other threads. Plain files such as the info file, and links, are not items
// and are passed over.
void DiskCache::RunIndexing()
{
    const core::string folder = GetPath(core::string(), false);
    FilePathSet contents;
    GetFolderContentsAtPath(folder.c_str(), contents);
    for (const core::string& path : contents)
    {
        if (m_IndexReady || m_IndexThread.IsQuitRequested())
            break;
        if (DirectoryExists(path.c_str()) && !IsSymbolicLink(path.c_str()))
            AddItem(path, GetDirectorySize(path));
    }
    // WriteInfo takes the same mutex again, so it has to be one that its owner may lock twice.
    // Holding it here makes the written info and the ready flag change together for threads that
    // use the lock.
    ScopedMutexLock lock(m_Mutex);
    WriteInfo(false);
    m_IndexReady = true;
}

// True means that no indexing pass is under way, not that the index is complete: it also holds
// before Start, after a failed thread start and once the destructor has asked for a stop.
bool DiskCache::IsIndexReady() const
{
    return m_IndexReady;
}

void DiskCache::WaitForIndex()
{
    // Unlike the destructor this leaves m_IndexReady alone, so the loop is not cut short by that
    // flag.
    m_IndexThread.Join(false);
}

core::string DiskCache::GetPath(const core::string& relative, bool create) const
{
    return GetDiskCachePath(JoinPath(m_Name, relative), create);
}

// Only the last path component without its query takes part, followed by the version hash when one
// is set: "x/a.bundle?v=1" hashes "a.bundle". Digesting it gives a name of fixed length without
// separators, fit for a single folder.
core::string DiskCache::GetItemFolderName(const core::string& sourceURL, const Hash128& versionHash) const
{
    core::string name = GetLastPathComponent(sourceURL);
    const size_t query = name.find('?');
    if (query != core::string::npos)
        name.resize(query);
    // A per-application cache would add a player-settings text here; the shared cache never does.
    if (versionHash != Hash128())
        name += Hash128ToString(versionHash);
    return Sha1HexDigest(name.data(), name.size());
}

// Item folders are deleted through here, so the containment check covers expiry, removal and
// eviction alike. An empty root refuses everything.
bool DiskCache::DeleteItemFolder(const core::string& folder)
{
    if (!IsBelow(folder, GetDiskCacheRoot()))
    {
        ErrorString(
            FormatString("The download cache refuses to delete '%s': it lies outside the cache folder",
                         folder.c_str())
                .c_str());
        return false;
    }
    return DeleteFileOrDirectory(folder.c_str());
}

void DiskCache::AddItem(const core::string& folder, uint64_t size)
{
    uint64_t lastUse = 0;
    // A missing or malformed info file counts as never used: the item is indexed with time 0.
    ReadItemInfo(folder, &lastUse, nullptr);
    // Signed arithmetic lets the limit go below zero for an early clock, where nothing expires. At
    // time 100000000 the limit is 87040000: an item used at that second is kept, one used a second
    // earlier is deleted. Time 0 means unknown and never expires.
    const int64_t oldestKept = (int64_t)GetUnixTime() - (int64_t)m_ExpirationDelay;
    if (lastUse > 0 && (int64_t)lastUse < oldestKept)
    {
        DeleteItemFolder(folder);
        return;
    }
    Item item;
    item.m_Path = folder;
    item.m_Size = size;
    item.m_Version = VersionOfFolder(folder);
    item.m_LastUseTime = lastUse;
    ScopedMutexLock lock(m_Mutex);
    // One record per folder: a folder written again replaces its record, so its bytes count once
    // and eviction never takes the new item for the old one.
    ForgetItem(folder);
    m_BytesUsed += size;
    m_Index.insert(Index::value_type(lastUse, item));
    m_IndexedPaths.insert(folder);
}

// The caller holds m_Mutex. The set answers the common case of an unknown folder without a walk;
// otherwise the index is searched linearly, as its key is the time and not the path.
void DiskCache::ForgetItem(const core::string& folder)
{
    // The index is ordered by time: only a folder known to be in it is looked for.
    if (m_IndexedPaths.erase(folder) == 0)
        return;
    for (Index::iterator it = m_Index.begin(); it != m_Index.end(); ++it)
    {
        if (it->second.m_Path == folder)
        {
            // Clamped at zero, because an unsigned total that wrapped round would make the cache
            // look full.
            m_BytesUsed = m_BytesUsed >= it->second.m_Size ? m_BytesUsed - it->second.m_Size : 0;
            m_Index.erase(it);
            return;
        }
    }
}

bool DiskCache::RemoveItem(const core::string& folder)
{
    ScopedMutexLock lock(m_Mutex);
    // The record goes only after the folder is gone, so bytes that are still on disk stay counted.
    if (!DeleteItemFolder(folder))
        return false;
    ForgetItem(folder);
    return true;
}

bool DiskCache::MarkInUse(const core::string& folder)
{
    ScopedMutexLock lock(m_Mutex);
    // Testing and marking are one step under the lock, so of two writers asking for the same
    // folder exactly one gets true.
    return m_InUse.insert(folder).second;
}

void DiskCache::ClearInUse(const core::string& folder)
{
    ScopedMutexLock lock(m_Mutex);
    m_InUse.erase(folder);
}

bool DiskCache::IsInUse(const core::string& folder)
{
    ScopedMutexLock lock(m_Mutex);
    return m_InUse.count(folder) != 0;
}

// Updates the index only, not the item's info file. A folder that is not indexed is left out
// without a message.
void DiskCache::TouchItem(const core::string& folder, uint64_t time)
{
    ScopedMutexLock lock(m_Mutex);
    for (Index::iterator it = m_Index.begin(); it != m_Index.end(); ++it)
    {
        if (it->second.m_Path == folder)
        {
            // The time is the key, so the record cannot be changed in place: it is copied before
            // the erase destroys it and inserted again at its new position. Path set and byte
            // total stay valid.
            Item item = it->second;
            item.m_LastUseTime = time;
            m_Index.erase(it);
            m_Index.insert(Index::value_type(time, item));
            return;
        }
    }
}

bool DiskCache::ReserveSpace(uint64_t bytes)
{
    ScopedMutexLock lock(m_Mutex);
    // Comparing used with maximum first keeps the subtraction from wrapping, and subtracting
    // avoids the overflow that used plus bytes could have. With maximum 100 and 90 used, 10 bytes
    // fit and 11 do not.
    const auto hasRoom = [&]
    { return m_BytesUsed <= m_MaximumBytes && m_MaximumBytes - m_BytesUsed >= bytes; };
    if (hasRoom())
        return true;
    // More than the whole cache: nothing is evicted for a write that can never fit.
    if (bytes > m_MaximumBytes)
        return false;
    // Stops as soon as there is room. With maximum 100, 90 used and an oldest item of 30, a
    // request for 35 evicts that one item: 60 used leaves 40. Items already evicted stay gone even
    // if the request fails in the end.
    for (Index::iterator it = m_Index.begin(); it != m_Index.end() && !hasRoom();)
    {
        const core::string& path = it->second.m_Path;
        if (m_InUse.count(path) == 0 && DirectoryExists(path.c_str()) && !IsFileLocked(path.c_str()) &&
            DeleteItemFolder(path))
        {
            m_BytesUsed = m_BytesUsed >= it->second.m_Size ? m_BytesUsed - it->second.m_Size : 0;
            // path refers into the index record, so this has to happen before the record is
            // erased.
            m_IndexedPaths.erase(path);
            it = m_Index.erase(it);
        }
        else
            ++it;
    }
    return hasRoom();
}

// Never creates the cache folder: without one there is nothing to describe. The refreshed
// expiration is set only after that check.
void DiskCache::WriteInfo(bool refreshExpiration)
{
    ScopedMutexLock lock(m_Mutex);
    const core::string folder = GetPath(core::string(), false);
    if (folder.empty() || !DirectoryExists(folder.c_str()))
        return;
    if (refreshExpiration)
        m_ExpirationTime = GetUnixTime() + (uint64_t)m_ExpirationDelay;
    // The index is ordered by time, so its first key is the oldest use.
    const uint64_t oldest = m_Index.empty() ? 0 : m_Index.begin()->first;
    const core::string text =
        FormatString("%llu\n%d\n%llu\n", (unsigned long long)m_ExpirationTime, 1, (unsigned long long)oldest);
    // An info file that cannot be written is skipped: it only carries the expiration time.
    WriteInfoText(JoinPath(folder, kInfoFileName), text);
}

uint64_t DiskCache::GetBytesUsed()
{
    ScopedMutexLock lock(m_Mutex);
    return m_BytesUsed;
}

uint64_t DiskCache::GetMaximumBytes() const
{
    ScopedMutexLock lock(m_Mutex);
    return m_MaximumBytes;
}

// Lowering the limit evicts nothing by itself; the next ReserveSpace finds the total too high and
// brings it down.
void DiskCache::SetMaximumBytes(uint64_t bytes)
{
    ScopedMutexLock lock(m_Mutex);
    m_MaximumBytes = bytes;
    m_MaximumBytesCopy = bytes;
}

DiskCache::Index DiskCache::GetIndex()
{
    ScopedMutexLock lock(m_Mutex);
    return m_Index;
}

// ---------------------------------------------------------------------------------------------
// DiskCacheManager

DiskCacheManager::DiskCacheManager() : m_State(0), m_ActiveCache(nullptr), m_Ready(false) {}

DiskCacheManager::~DiskCacheManager()
{
    delete m_ActiveCache;
}

void DiskCacheManager::Setup()
{
    // Deleting the old cache joins its index thread, so two threads never index the folder for
    // this manager.
    delete m_ActiveCache;
    m_ActiveCache = nullptr;

    DiskCache* cache = new DiskCache();
    cache->SetMaximumBytes(kDiskCacheNoLimit);
    m_ActiveCache = cache;
    // The refreshed info file goes into the cache's own folder, where it is read back.
    const core::string sharedFolder = GetDiskCachePath(kSharedCacheName, false);
    cache->Start(kSharedCacheName, false);
    if (!sharedFolder.empty() && DirectoryExists(sharedFolder.c_str()))
        cache->WriteInfo(true);
    cache->Start(kSharedCacheName, true);

    const core::string temp = GetDiskCachePath(kTempFolderName, false);
    if (!temp.empty() && DirectoryExists(temp.c_str()))
    {
        FilePathSet staging;
        GetFolderContentsAtPath(temp.c_str(), staging);
        for (const core::string& path : staging)
        {
            const core::string lock = JoinPath(path, kLockFileName);
            // A staging folder is kept only if it has a lock file and is reported as locked. The
            // rest are leftovers of writers that no longer hold them.
            if (!FileExists(lock.c_str()) || !IsFileLocked(path.c_str()))
                DeleteFileOrDirectory(path.c_str());
        }
    }
    m_Ready = true;
    m_State = 1;
}

namespace
{
DiskCacheManager* gDiskCacheManager = nullptr;
Mutex& GetManagerMutex()
{
    static Mutex mutex;
    return mutex;
}

// From the runtime's shutdown to its next start-up no manager is made: a late caller (a download
// that finishes as the player quits) would make one whose index thread nothing joins.
bool gClosedByShutdown = false;

void StartDiskCacheManager(void*)
{
    StartDiskCacheForRuntime();
}

void ShutdownDiskCacheManager(void*)
{
    ShutDownDiskCacheForRuntime();
}
[[maybe_unused]] void* gDiskCacheManagerRegistration = RegisterStaticInitCleanupFromInitializer(
    &gDiskCacheManagerRegistration, &StartDiskCacheManager, &ShutdownDiskCacheManager, 0, nullptr);
} // namespace

// Setup runs under the lock, so a second caller waits and never sees a manager that is only half
// set up. The result is null after shutdown and has to be checked.
DiskCacheManager* GetDiskCacheManager()
{
    ScopedMutexLock lock(GetManagerMutex());
    if (gDiskCacheManager == nullptr && !gClosedByShutdown)
    {
        gDiskCacheManager = new DiskCacheManager();
        gDiskCacheManager->Setup();
    }
    return gDiskCacheManager;
}

DiskCacheManager* GetDiskCacheManagerIfExists()
{
    ScopedMutexLock lock(GetManagerMutex());
    return gDiskCacheManager;
}

void StartDiskCacheForRuntime()
{
    {
        ScopedMutexLock lock(GetManagerMutex());
        gClosedByShutdown = false;
    }
    GetDiskCacheManager();
}

void ShutDownDiskCacheForRuntime()
{
    // The lock is held while the index thread is joined, so code on that thread must not ask for
    // the manager: each would wait for the other.
    ScopedMutexLock lock(GetManagerMutex());
    gClosedByShutdown = true;
    // The cache's destructor joins the index thread.
    delete gDiskCacheManager;
    gDiskCacheManager = nullptr;
}

// Leaves the shutdown flag as it is, so outside a shutdown the next GetDiskCacheManager builds a
// new manager on the current root.
void DestroyDiskCacheManager()
{
    ScopedMutexLock lock(GetManagerMutex());
    delete gDiskCacheManager;
    gDiskCacheManager = nullptr;
}
