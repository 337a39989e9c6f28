/*
 * Cuts an archive, fed in as consecutive pieces of bytes, into one file per entry below a staging
 * folder. ProcessArchivePiece collects bytes until ScanDirectory finds the directory's end.
 * ReadDirectory then parses and checks it, a folder is prepared, and WriteEntries sends each byte
 * range to its file. m_EntriesMutex guards the entry list and the completed list against other
 * threads, while the writing thread reads them without it. A process-wide budget limits the memory
 * streams may reserve. CompleteDiskCache moves a staged download into the disk cache, and
 * RemoveFolder gives back whatever the stream still holds.
 */
#include "Runtime/Serialize/WebStream/FileStream.h"

#include <algorithm>
#include <cstring>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Hash/CRC32.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Utilities/PathNameUtility.h"
#include "Runtime/Core/Utilities/PlatformFolders.h"
#include "Runtime/Core/Utilities/Word.h"
#include "Runtime/Serialize/FileSystem/DiskCache.h"
#include "Runtime/Serialize/FileSystem/FileSystem.h"
#include "Runtime/Serialize/FileSystem/FileSystemFunctions.h"
#include "Runtime/Serialize/FileSystem/MemoryFileSystem.h"

namespace
{
const char kLockFileName[] = "__lock";
const char kInfoFileName[] = "__info";
const char kCantReadDirectory[] = "Invalid Vexel Web File (Can't read Directory).";

// Null once the runtime has shut the download cache down (a stream that finishes as the player quits).
DiskCache* ActiveDiskCache()
{
    DiskCacheManager* manager = GetDiskCacheManager();
    return manager != nullptr ? manager->GetActiveCache() : nullptr;
}

// One budget for all streams of the process. ReserveMemory adds to inUse; ReturnDictionaryMemory
// and RemoveFolder subtract from it. Both numbers are read and changed only under the mutex, so
// that two streams cannot both claim the same free bytes.
struct MemoryBudget
{
    Mutex mutex;
    uint64_t limit = kDefaultWebStreamMemoryLimit;
    uint64_t inUse = 0;
};

MemoryBudget& GetMemoryBudget()
{
    // A local static is built on the first call, and the language makes that safe when several
    // threads arrive at once.
    static MemoryBudget budget;
    return budget;
}

char LowerAscii(char c)
{
    // Bytes outside A to Z pass unchanged whatever the locale, so the bytes of multi-byte
    // characters are never altered.
    return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c;
}

// Names compare as the destination's file system compares them: the memory file system ignores
// ASCII letter case.
int CompareNames(const core::string& a, const core::string& b, bool ignoreCase)
{
    // Returns below zero, zero or above zero like compare, and must stay a consistent order
    // because CheckEntries sorts with it. Ignoring case, "Data" and "data" give 0, and "ab" comes
    // before "abc" because the common part is equal and the shorter name goes first.
    if (!ignoreCase)
        return a.compare(b);
    const size_t common = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < common; ++i)
    {
        const char x = LowerAscii(a[i]);
        const char y = LowerAscii(b[i]);
        if (x != y)
            return (unsigned char)x < (unsigned char)y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// A name as error texts show it: a line break would split the text.
core::string Printable(const core::string& name)
{
    core::string text;
    for (char c : name)
    {
        if (c == '\n')
            text += "\\n";
        else
            text += c;
    }
    return text;
}

// A name too long for a path, as an error text shows it: its start and its length.
core::string Shortened(const core::string& name)
{
    const size_t shown = 48;
    if (name.size() <= shown)
        return Printable(name);
    return Printable(name.substr(0, shown)) + "...";
}

// room is what the name was measured against: the general name limit in CheckEntryName, or what
// the chosen folder leaves of a path in CheckEntryPaths.
core::string TooLongName(const core::string& name, size_t room)
{
    return FormatString("Invalid Vexel Web File (Entry name '%s' is %zu characters long, more than the %zu a "
                        "path leaves for it).",
                        Shortened(name).c_str(), name.size(), room);
}

uint32_t ReadBigEndian32(const uint8_t* at)
{
    // Each byte is widened before the shift; a plain uint8_t would be promoted to signed int, and
    // a first byte of 0x80 or more shifted by 24 would reach the sign bit. The bytes 00 00 01 02
    // give 258.
    return ((uint32_t)at[0] << 24) | ((uint32_t)at[1] << 16) | ((uint32_t)at[2] << 8) | at[3];
}

bool PathExists(const core::string& path)
{
    return FileExists(path.c_str()) || DirectoryExists(path.c_str());
}
} // namespace

uint64_t GetWebStreamMemoryLimit()
{
    MemoryBudget& budget = GetMemoryBudget();
    ScopedMutexLock lock(budget.mutex);
    return budget.limit;
}

// Takes effect at the next ReserveMemory. Memory already reserved stays reserved, so the amount in
// use can be above a limit that was lowered.
void SetWebStreamMemoryLimit(uint64_t bytes)
{
    MemoryBudget& budget = GetMemoryBudget();
    ScopedMutexLock lock(budget.mutex);
    budget.limit = bytes;
}

uint64_t GetWebStreamMemoryInUse()
{
    MemoryBudget& budget = GetMemoryBudget();
    ScopedMutexLock lock(budget.mutex);
    return budget.inUse;
}

// ---------------------------------------------------------------------------------------------
// FileStream

FileStream::FileStream()
    : m_Entries(kMemFile), m_ExpectedCrc(0), m_Crc(0), m_WrittenBytes(0), m_ArchivePosition(0),
      m_DirectoryBuffer(kMemFile), m_DirectoryRead(false), m_MemoryFileSystem(nullptr), m_StagingLock(-1),
      m_ReservedMemory(0), m_ReservedDictionary(0), m_WriteOrder(kMemFile), m_NextToWrite(0),
      m_Completed(kMemFile), m_DirectoryCount(-1), m_DirectoryEntriesFound(0), m_DirectoryScanAt(0),
      m_DirectorySearchFrom(0), m_DirectoryParses(0)
{
    m_DirectoryBuffer.reserve(1024);
}

FileStream::~FileStream()
{
    // Files still below m_Folder last only as long as the stream. Those moved by CompleteDiskCache
    // survive, because it clears m_Folder.
    RemoveFolder();
}

// Keeps one text only: a later error replaces an earlier one. It takes no lock, and some callers
// hold m_EntriesMutex while calling it.
void FileStream::SetError(const core::string& error)
{
    m_Error = error;
}

// Takes no lock itself; ReadDirectory holds m_EntriesMutex around the whole parse. end is
// exclusive, so an entry with start equal to end has no bytes.
void FileStream::AddEntry(const core::string& name, uint64_t start, uint64_t end)
{
    FileStreamEntry entry;
    entry.m_Name = name;
    entry.m_Start = start;
    entry.m_End = end;
    m_Entries.push_back(entry);
}

void FileStream::GetEntries(dynamic_array<FileStreamEntry>& entries) const
{
    ScopedMutexLock lock(m_EntriesMutex);
    entries.assign(m_Entries.begin(), m_Entries.end());
}

// Lets a reader fetch finished entries step by step: it appends those from position from onwards
// and returns the value to pass next time. If two are complete, a call with 0 appends both and
// returns 2, and a call with 2 then appends only newer ones. The order is that of completion, not
// of the directory. Copies taken before CompleteDiskCache keep their staging paths.
size_t FileStream::CopyCompletedEntries(size_t from, dynamic_array<FileStreamEntry>& entries) const
{
    ScopedMutexLock lock(m_EntriesMutex);
    for (size_t i = from; i < m_Completed.size(); ++i)
        entries.push_back(m_Entries[m_Completed[i]]);
    return m_Completed.size();
}

size_t FileStream::GetEntryCount() const
{
    ScopedMutexLock lock(m_EntriesMutex);
    return m_Entries.size();
}

bool FileStream::CheckEntryCount(uint32_t count)
{
    if (count > kMaximumArchiveEntryCount)
    {
        SetError(FormatString("Invalid Vexel Web File (Directory of %u entries, more than the %u allowed).",
                              count, kMaximumArchiveEntryCount));
        return false;
    }
    // Each entry takes at least a zero byte and two numbers.
    const uint64_t limit = GetArchiveLimit();
    // The fixed cost per entry is 1 + 4 + 4 = 9 bytes, plus 4 for the count itself. With an
    // archive limit of 40 bytes, 4 entries just pass (4 * 9 + 4 = 40) and 5 are refused (49). The
    // products are formed in 64 bits so that they cannot wrap.
    if ((uint64_t)count * 9 > kMaximumArchiveDirectorySize || (uint64_t)count * 9 + 4 > limit)
    {
        SetError(FormatString("Invalid Vexel Web File (Directory of %u entries does not fit the archive).",
                              count));
        return false;
    }
    return true;
}

// storedName is the name as the archive holds it, name the result of NormalizePath. The separator,
// colon and line break tests use the stored form, so they don't depend on what normalizing
// changes; length and reserved names are tested on the form that becomes the path.
bool FileStream::CheckEntryName(const core::string& storedName, const core::string& name)
{
    // Refused here, once: every path made from it would be refused, and logged, one by one.
    if (name.size() > kMaximumArchiveEntryNameLength)
    {
        SetError(TooLongName(name, kMaximumArchiveEntryNameLength));
        return false;
    }
    // The name is joined to the destination folder: it must stay inside it.
    if (storedName.find('\\') != core::string::npos || storedName.find(':') != core::string::npos ||
        !IsSafeRelativeName(name))
    {
        SetError(FormatString("Invalid Vexel Web File (Entry name '%s' leaves the archive folder).",
                              Printable(storedName).c_str()));
        return false;
    }
    // Item info files list the names one per line.
    if (storedName.find('\n') != core::string::npos)
    {
        SetError(FormatString("Invalid Vexel Web File (Entry name '%s' holds a line break).",
                              Printable(storedName).c_str()));
        return false;
    }
    if (name.back() == '/')
    {
        SetError(FormatString("Invalid Vexel Web File (Entry name '%s' names a folder).", name.c_str()));
        return false;
    }
    const bool ignoreCase = KeepsFilesInMemory();
    // An entry with one of these names would share its path with the lock file or the item info
    // file in the same folder. The whole name is compared, so "a/__info" is allowed. In memory
    // "__INFO" is refused as well, since case is ignored there.
    if (CompareNames(name, kInfoFileName, ignoreCase) == 0 ||
        CompareNames(name, kLockFileName, ignoreCase) == 0)
    {
        SetError(FormatString(
            "Invalid Vexel Web File (Entry name '%s' is reserved for the cache's own files).", name.c_str()));
        return false;
    }
    return true;
}

size_t FileStream::GetLongestEntryName() const
{
    size_t longest = 0;
    for (const FileStreamEntry& entry : m_Entries)
        longest = entry.m_Name.size() > longest ? entry.m_Name.size() : longest;
    return longest;
}

bool FileStream::CheckEntryPaths(const core::string& folder)
{
    // The 1 is the separator between folder and name. If paths could have 100 characters, a folder
    // of 30 would leave 69. A folder that already fills the path leaves 0 instead of letting the
    // unsigned subtraction wrap.
    const size_t room = folder.size() + 1 < (size_t)kFileEntryMaxPathLength
                            ? (size_t)kFileEntryMaxPathLength - folder.size() - 1
                            : 0;
    for (const FileStreamEntry& entry : m_Entries)
    {
        if (entry.m_Name.size() > room)
        {
            SetError(TooLongName(entry.m_Name, room));
            return false;
        }
    }
    return true;
}

// Checks what can only be judged across entries, names used twice and shared bytes, and builds
// m_WriteOrder, on which WriteEntries depends. It sorts indices rather than entries, because
// m_Completed and CompleteEntry refer to entries by their position in m_Entries.
bool FileStream::CheckEntries()
{
    const size_t count = m_Entries.size();
    dynamic_array<uint32_t> byName(kMemFile);
    byName.resize_uninitialized(count);
    for (size_t i = 0; i < count; ++i)
        byName[i] = (uint32_t)i;
    // Two entries under one path would leave only the last one's bytes.
    const bool ignoreCase = KeepsFilesInMemory();
    std::sort(byName.begin(), byName.end(),
              [&](uint32_t a, uint32_t b)
              { return CompareNames(m_Entries[a].m_Name, m_Entries[b].m_Name, ignoreCase) < 0; });
    // Sorting has put equal names next to each other, so comparing neighbours finds every
    // duplicate.
    for (size_t i = 1; i < count; ++i)
    {
        if (CompareNames(m_Entries[byName[i - 1]].m_Name, m_Entries[byName[i]].m_Name, ignoreCase) == 0)
        {
            SetError(FormatString("Invalid Vexel Web File (Entry name '%s' appears twice in the directory).",
                                  m_Entries[byName[i]].m_Name.c_str()));
            return false;
        }
    }

    // One file is written at a time, in archive order: bytes shared by two entries would be lost to
    // one of them.
    m_WriteOrder.clear();
    for (size_t i = 0; i < count; ++i)
    {
        // Empty entries stay out of the write order. They may therefore lie anywhere, even inside
        // another entry's range, without counting as an overlap.
        if (m_Entries[i].m_End > m_Entries[i].m_Start)
            m_WriteOrder.push_back((uint32_t)i);
    }
    std::stable_sort(m_WriteOrder.begin(), m_WriteOrder.end(),
                     [&](uint32_t a, uint32_t b) { return m_Entries[a].m_Start < m_Entries[b].m_Start; });
    for (size_t i = 1; i < m_WriteOrder.size(); ++i)
    {
        const FileStreamEntry& before = m_Entries[m_WriteOrder[i - 1]];
        const FileStreamEntry& entry = m_Entries[m_WriteOrder[i]];
        // Ends are exclusive: 0 to 10 followed by 10 to 20 passes, 0 to 10 followed by 9 to 20 is
        // refused. Checking neighbours is enough, because with sorted starts and no neighbour
        // overlapping, the ends rise too.
        if (entry.m_Start < before.m_End)
        {
            SetError(FormatString("Invalid Vexel Web File (Entry '%s' overlaps entry '%s').",
                                  entry.m_Name.c_str(), before.m_Name.c_str()));
            return false;
        }
    }
    m_NextToWrite = 0;
    return true;
}

// Expects a big-endian count, then per entry a zero-terminated name, a 4-byte offset and a 4-byte
// size; an entry named "a" takes 10 bytes. Offsets count from the start of the archive, not from
// the end of the directory. Bytes behind the last entry are ignored, which lets the caller pass a
// buffer that already holds entry data. An invalid result comes with an error text, an incomplete
// one does not.
FileStream::DirectoryResult FileStream::ParseDirectory(const uint8_t* data, size_t size)
{
    m_Entries.clear();
    m_WriteOrder.clear();
    m_Completed.clear();
    const uint8_t* at = data;
    const uint8_t* end = data + size;
    if (end - at < 4)
        return kDirectoryIncomplete;
    const uint32_t count = ReadBigEndian32(at);
    at += 4;
    if (!CheckEntryCount(count))
        return kDirectoryInvalid;
    // Sized by the bytes present, not by the count alone.
    const size_t fitting = (size - 4) / 9;
    // The count comes from the data and may be far larger than what follows. With a count of 1000
    // and 94 bytes present, room is made for (94 - 4) / 9 = 10 entries. The size test above keeps
    // size - 4 from wrapping.
    m_Entries.reserve(count < fitting ? count : fitting);
    for (uint32_t i = 0; i < count; ++i)
    {
        const void* zero = at < end ? memchr(at, 0, (size_t)(end - at)) : nullptr;
        if (zero == nullptr)
            return kDirectoryIncomplete;
        const core::string storedName(reinterpret_cast<const char*>(at),
                                      (size_t)(static_cast<const uint8_t*>(zero) - at));
        at = static_cast<const uint8_t*>(zero) + 1;
        if (end - at < 8)
            return kDirectoryIncomplete;
        const uint64_t offset = ReadBigEndian32(at);
        const uint64_t entrySize = ReadBigEndian32(at + 4);
        at += 8;

        const core::string name = NormalizePath(storedName, 0);
        if (!CheckEntryName(storedName, name))
            return kDirectoryInvalid;
        const uint64_t limit = GetArchiveLimit();
        // Both values were read from 32 bits into 64, so the sum cannot wrap. An entry may end
        // exactly at the limit.
        if (offset + entrySize > limit)
        {
            SetError(FormatString(
                "Invalid Vexel Web File (Entry '%s' ends at %llu, after the archive's %llu bytes).",
                name.c_str(), (unsigned long long)(offset + entrySize), (unsigned long long)limit));
            return kDirectoryInvalid;
        }
        AddEntry(name, offset, offset + entrySize);
    }
    return CheckEntries() ? kDirectoryComplete : kDirectoryInvalid;
}

// Finds out whether the buffer holds the whole directory without building entries. The count, the
// number of entries passed and the search position are kept between calls, so each new piece
// continues where the last one stopped instead of walking the buffer again.
FileStream::DirectoryResult FileStream::ScanDirectory()
{
    const uint8_t* data = m_DirectoryBuffer.data();
    const size_t size = m_DirectoryBuffer.size();
    // A negative count means it has not been read yet. Zero cannot serve for that, as it is a
    // valid count: such a directory is complete after its 4 bytes.
    if (m_DirectoryCount < 0)
    {
        if (size < 4)
            return kDirectoryIncomplete;
        const uint32_t count = ReadBigEndian32(data);
        // Refused as soon as the count is known.
        if (!CheckEntryCount(count))
            return kDirectoryInvalid;
        m_DirectoryCount = count;
        m_DirectoryScanAt = 4;
        m_DirectorySearchFrom = 4;
    }
    while ((int64_t)m_DirectoryEntriesFound < m_DirectoryCount)
    {
        if (m_DirectorySearchFrom >= size)
            return kDirectoryIncomplete;
        const void* zero = memchr(data + m_DirectorySearchFrom, 0, size - m_DirectorySearchFrom);
        if (zero == nullptr)
        {
            // The bytes so far hold no terminator, so the next call searches only the new ones.
            m_DirectorySearchFrom = size;
            return kDirectoryIncomplete;
        }
        const size_t nameEnd = (size_t)(static_cast<const uint8_t*>(zero) - data);
        if (size - nameEnd - 1 < 8)
        {
            // The name has ended but its two numbers are not all here. The next call starts at the
            // zero byte and finds it again at once.
            m_DirectorySearchFrom = nameEnd;
            return kDirectoryIncomplete;
        }
        // Steps over the zero byte and the 8 bytes of numbers. The numbers can contain zero bytes
        // themselves, so searching inside them would take one for the end of a name. With the zero
        // at 5, the next name starts at 14, which needs a buffer of at least 14 bytes.
        m_DirectoryScanAt = nameEnd + 9;
        m_DirectorySearchFrom = m_DirectoryScanAt;
        ++m_DirectoryEntriesFound;
    }
    return kDirectoryComplete;
}

bool FileStream::ReadDirectory(const uint8_t* data, size_t size)
{
    // Held for the whole parse, so other threads see either the list from before, a fully checked
    // list or, after a failure, an empty one, never a half-built one.
    ScopedMutexLock lock(m_EntriesMutex);
    const DirectoryResult result = ParseDirectory(data, size);
    if (result == kDirectoryComplete)
        return true;
    m_Entries.clear();
    m_WriteOrder.clear();
    // An invalid directory has already set a more exact error, which must not be overwritten.
    if (result == kDirectoryIncomplete)
        SetError(kCantReadDirectory);
    return false;
}

// Creates the folder and returns its path, or an empty string if none could be made. An archive
// whose first entry carries one of the known bundle prefixes gets a folder of that name; if that
// is too long, taken or cannot be created, the numbered names are tried.
core::string FileStream::ChooseArchiveFolder(const core::string& base)
{
    FileSystem* fileSystem = GetFileSystem();
    if (fileSystem == nullptr)
        return core::string();
    if (!m_Entries.empty())
    {
        const core::string name = GetLastPathComponent(m_Entries[0].m_Name);
        if (name.find("CAB-") != core::string::npos || name.find("BuildPlayer-") != core::string::npos ||
            name.find("CustomAssetBundle-") != core::string::npos)
        {
            // Joined without a separator, so base has to end with one, as "mem:/" does.
            const core::string candidate = base + name;
            // Only when every entry still fits below it; the numbered folders are short.
            const bool fits = candidate.size() + 1 + GetLongestEntryName() <= (size_t)kFileEntryMaxPathLength;
            if (fits && !PathExists(candidate) && fileSystem->CreateDirectoryRecursive(candidate.c_str()))
                return candidate;
        }
    }
    for (int32_t j = 1; j <= 9999; ++j)
    {
        const core::string candidate = JoinPath(base, "VexelWebStream-") + IntToString(j);
        if (!PathExists(candidate))
        {
            if (fileSystem->CreateDirectoryRecursive(candidate.c_str()))
                return candidate;
            // A failed creation ends the search; only names already taken lead on to the next
            // number.
            return core::string();
        }
    }
    return core::string();
}

void FileStream::BeginCrc()
{
    if (m_ExpectedCrc != 0)
        m_Crc = Crc32Begin();
}

// Covers the written bytes of the entries in archive order. The directory and gaps between entries
// are not part of it, and an expected value of 0 switches the check off in all three CRC methods.
void FileStream::UpdateCrc(const void* data, size_t size)
{
    if (m_ExpectedCrc != 0)
        m_Crc = Crc32Update(m_Crc, data, size);
}

bool FileStream::CheckCrc()
{
    if (m_ExpectedCrc == 0)
        return true;
    const uint32_t calculated = Crc32End(m_Crc);
    if (calculated == m_ExpectedCrc)
        return true;
    SetError(FormatString(
        "CRC Mismatch. Provided %x, calculated %x from downloaded data. Will not load AssetBundle",
        m_ExpectedCrc, calculated));
    return false;
}

// Accepts every entry and creates nothing. Callers pass the path and the final size before they
// open the file; a false result makes them set an error and go on to the next entry.
bool FileStream::CreateEntryFile(const core::string&, uint64_t)
{
    return true;
}

// Pieces must come in archive order and without gaps, since the position of each is only the sum
// of the sizes before it.
void FileStream::ProcessArchivePiece(const uint8_t* data, size_t size)
{
    const uint64_t position = m_ArchivePosition;
    m_ArchivePosition += size;
    if (m_DirectoryRead)
    {
        WriteEntries(data, size, position);
        return;
    }
    if (HasError())
        return;

    // The piece that completes the directory can also bring entry data, so the buffer may exceed
    // the directory limit by one stream buffer.
    const size_t maximum = kMaximumArchiveDirectorySize + (size_t)kFileStreamBufferSize;
    const size_t needed = m_DirectoryBuffer.size() + size;
    if (needed > maximum)
    {
        SetError(kCantReadDirectory);
        return;
    }
    // Grown by doubling, but never beyond what the limit lets it hold.
    if (needed > m_DirectoryBuffer.capacity())
    {
        const size_t doubled = 2 * m_DirectoryBuffer.capacity();
        // Doubling keeps many small pieces from copying the buffer each time. With a capacity of
        // 1024, 1000 bytes held and 100 arriving, it grows to 2048 rather than 1100, unless the
        // maximum is lower.
        m_DirectoryBuffer.reserve(std::min(std::max(needed, doubled), maximum));
    }
    m_DirectoryBuffer.insert(m_DirectoryBuffer.end(), data, data + size);
    // Parsed once, when the scan has found its end; until then the piece is only kept.
    if (ScanDirectory() != kDirectoryComplete)
        return;
    ++m_DirectoryParses;
    if (!ReadDirectory(m_DirectoryBuffer.data(), m_DirectoryBuffer.size()))
        return;

    m_DirectoryRead = true;
    // PrepareCache has to set m_Folder: the length check, the lock file and every entry path are
    // built from it. It runs after the parse because the folder and the space needed can depend on
    // the entries.
    if (!PrepareCache() || !CheckEntryPaths(m_Folder))
        return;
    SetFileFlags(m_Folder.c_str(), 3, 3);
    const core::string lockPath = JoinPath(m_Folder, kLockFileName);
    m_LockFile.Open(lockPath.c_str(), kFileModeWrite);
    if (IsDiskCache())
        m_StagingLock = LockStagingFile(lockPath);
    BeginCrc();
    CreateEmptyEntries();
    // Every byte received so far is in the directory buffer, so entries whose data arrived in the
    // same pieces as the directory keep it.
    dynamic_array<uint8_t> received(kMemFile);
    // The swap hands the bytes to a local array, so their memory is freed when this call ends
    // rather than with the stream.
    received.swap(m_DirectoryBuffer);
    WriteEntries(received.data(), received.size(), 0);
}

void FileStream::CompleteEntry(uint32_t index, const core::string& path)
{
    ScopedMutexLock lock(m_EntriesMutex);
    // Path and index are set under one lock, so a reader that finds an index in m_Completed also
    // finds the path. A path that stays empty marks an entry as not written, which
    // CheckAllEntriesWritten relies on.
    m_Entries[index].m_Path = path;
    m_Completed.push_back(index);
}

// Entries without bytes need no piece: they are made at once, wherever they lie.
void FileStream::CreateEmptyEntries()
{
    for (size_t i = 0; i < m_Entries.size(); ++i)
    {
        const FileStreamEntry& entry = m_Entries[i];
        if (entry.m_End != entry.m_Start)
            continue;
        const core::string path = JoinPath(m_Folder, entry.m_Name);
        // Entry names may contain folders, so the parent of "a/b" must exist before the file is
        // opened.
        CreateDirectoryRecursive(RemoveLastPathComponent(path));
        if (!CreateEntryFile(path, 0))
        {
            SetError("Couldn't create cache file in memory!");
            continue;
        }
        File file;
        if (!file.Open(path.c_str(), kFileModeWrite))
        {
            SetError("Couldn't open the cache file!");
            continue;
        }
        file.Close();
        CompleteEntry((uint32_t)i, path);
    }
}

// The entries with bytes do not overlap and are written in archive order, one open file at a
// time; each piece touches only the entries it holds bytes of.
void FileStream::WriteEntries(const uint8_t* data, size_t size, uint64_t position)
{
    const uint64_t pieceEnd = position + size;
    // m_NextToWrite persists between pieces. The loop moves it past each finished or failed entry
    // and stops at the first entry that needs later bytes. A failure does not stop the entries
    // after it.
    while (m_NextToWrite < m_WriteOrder.size())
    {
        // Only this thread changes the entries, so reading them needs no lock.
        const uint32_t index = m_WriteOrder[m_NextToWrite];
        const FileStreamEntry& entry = m_Entries[index];
        if (entry.m_Start >= pieceEnd)
            break;
        if (entry.m_End <= position)
        {
            ++m_NextToWrite; // its bytes came before; it failed then
            continue;
        }
        // An open file means an earlier piece began this entry; the new bytes then continue it.
        if (!m_EntryFile.IsOpen())
        {
            const core::string path = JoinPath(m_Folder, entry.m_Name);
            CreateDirectoryRecursive(RemoveLastPathComponent(path));
            if (!CreateEntryFile(path, entry.m_End - entry.m_Start))
            {
                SetError("Couldn't create cache file in memory!");
                ++m_NextToWrite;
                continue;
            }
            if (!m_EntryFile.Open(path.c_str(), kFileModeWrite))
            {
                SetError("Couldn't open the cache file!");
                ++m_NextToWrite;
                continue;
            }
            m_OpenEntryName = entry.m_Name;
            m_OpenEntryPath = path;
        }
        const uint64_t entrySize = entry.m_End - entry.m_Start;
        // One of these two offsets is always 0. Take an entry from 120 to 200 and a piece of 100
        // bytes at 50: inPiece is 70, so 30 bytes go to file offset 0 and the file stays open. For
        // the next 100 bytes at 150, inEntry is 30, the remaining 50 bytes finish the file, and
        // the loop offers the rest of the piece to the next entry.
        const uint64_t inEntry = position > entry.m_Start ? position - entry.m_Start : 0;
        const uint64_t inPiece = entry.m_Start > position ? entry.m_Start - position : 0;
        const uint64_t leftInEntry = entrySize - inEntry;
        const uint64_t leftInPiece = size - inPiece;
        const uint64_t length = leftInEntry < leftInPiece ? leftInEntry : leftInPiece;
        if (!m_EntryFile.WriteAt(inEntry, data + inPiece, length))
        {
            SetError("Couldn't write to the cache file!");
            m_EntryFile.Close();
            m_OpenEntryName.clear();
            ++m_NextToWrite;
            continue;
        }
        m_WrittenBytes += length;
        UpdateCrc(data + inPiece, (size_t)length);
        if (inEntry + length < entrySize)
            break; // the piece ends inside the entry
        m_EntryFile.Close();
        m_OpenEntryName.clear();
        CompleteEntry(index, m_OpenEntryPath);
        ++m_NextToWrite;
    }
}

// Each entry enters m_Completed at most once, so equal counts settle it. Otherwise the first entry
// in directory order without a path is named.
bool FileStream::CheckAllEntriesWritten()
{
    ScopedMutexLock lock(m_EntriesMutex);
    if (m_Completed.size() == m_Entries.size())
        return true;
    for (const FileStreamEntry& entry : m_Entries)
    {
        if (entry.m_Path.empty())
        {
            SetError(
                FormatString("Invalid Vexel Web File (Entry '%s' was not written).", entry.m_Name.c_str()));
            return false;
        }
    }
    return true;
}

// bytes is the whole need, with the dictionary as a part of it. A stream reserves once: while it
// holds a reservation, further calls succeed without adding anything.
bool FileStream::ReserveMemory(uint64_t bytes, uint64_t dictionary)
{
    if (m_ReservedMemory != 0 || bytes == 0)
        return true;
    MemoryBudget& budget = GetMemoryBudget();
    ScopedMutexLock lock(budget.mutex);
    // With a limit of 100 and 70 in use, 30 bytes fit and 31 do not. If the limit was lowered
    // below the amount in use, nothing is free, where a plain subtraction would wrap to a huge
    // number.
    const uint64_t left = budget.limit > budget.inUse ? budget.limit - budget.inUse : 0;
    if (bytes > left)
    {
        SetError(
            FormatString("Not enough memory for the web stream: its files%s take %llu bytes, %llu of the "
                         "%llu-byte web stream memory limit are free.",
                         dictionary != 0 ? " and LZMA dictionary" : "", (unsigned long long)bytes,
                         (unsigned long long)left, (unsigned long long)budget.limit));
        return false;
    }
    budget.inUse += bytes;
    m_ReservedMemory = bytes;
    // Capped at the total, so that ReturnDictionaryMemory cannot subtract more than was reserved.
    m_ReservedDictionary = dictionary < bytes ? dictionary : bytes;
    return true;
}

// Gives back the dictionary's share early and keeps the files' share. Of 100 bytes reserved with a
// dictionary of 16, 84 remain for RemoveFolder to return. Clearing the share makes a second call
// do nothing.
void FileStream::ReturnDictionaryMemory()
{
    if (m_ReservedDictionary == 0)
        return;
    MemoryBudget& budget = GetMemoryBudget();
    ScopedMutexLock lock(budget.mutex);
    budget.inUse = budget.inUse > m_ReservedDictionary ? budget.inUse - m_ReservedDictionary : 0;
    m_ReservedMemory -= m_ReservedDictionary;
    m_ReservedDictionary = 0;
}

bool FileStream::PrepareMemoryFolder()
{
    FileSystem* fileSystem = GetFileSystem();
    // Acquired at most once per stream, because RemoveFolder releases it once.
    if (fileSystem != nullptr && m_MemoryFileSystem == nullptr)
        m_MemoryFileSystem = fileSystem->AcquireMemoryFileSystem();
    m_Folder = m_MemoryFileSystem != nullptr ? ChooseArchiveFolder("mem:/") : core::string();
    if (m_Folder.empty())
    {
        SetError("Couldn't create cache directory!");
        return false;
    }
    return true;
}

// A false result sets no error; it only says that nothing was claimed. The item's path is
// remembered so that RemoveFolder can end the claim.
bool FileStream::ClaimDiskCacheItem(const core::string& address, const Hash128& hash)
{
    DiskCache* cache = ActiveDiskCache();
    const core::string cacheFolder =
        cache != nullptr ? cache->GetPath(core::string(), false) : core::string();
    if (cacheFolder.empty())
        return false;
    const core::string item = JoinPath(cacheFolder, cache->GetItemFolderName(address, hash));
    if (!cache->MarkInUse(item))
        return false;
    m_ClaimedItem = item;
    return true;
}

bool FileStream::PrepareDiskCacheFolder(const core::string& address, const Hash128& hash,
                                        uint64_t bytesToCome)
{
    DiskCache* cache = ActiveDiskCache();
    // Made now rather than when the item moves in: a cache that cannot take the item fails here,
    // while the web stream can still keep the download in memory.
    const core::string cacheFolder = cache != nullptr ? cache->GetPath(core::string(), true) : core::string();
    // Without an active cache the folder is empty, so this return also keeps the code below from
    // using a null cache.
    if (cacheFolder.empty() || !CanWriteIntoFolder(cacheFolder))
    {
        SetError("Couldn't create cache directory!");
        return false;
    }
    const core::string finalFolder = JoinPath(cacheFolder, cache->GetItemFolderName(address, hash));
    if (PathExists(finalFolder) && !cache->RemoveItem(finalFolder))
    {
        SetError("Couldn't remove existing cached file.");
        return false;
    }
    // Eviction refuses more than the cache's maximum before it deletes anything; the disk must
    // have the room too.
    if (!cache->ReserveSpace(bytesToCome) || GetFreeDiskSpace(cacheFolder) < bytesToCome)
    {
        SetError("Not enough space in cache to write file.");
        return false;
    }
    // The download is staged here and moves to its final folder only in CompleteDiskCache. That
    // method works the final path out again, so it needs the same address and hash as this one.
    m_Folder = CreateTemporaryCacheFolder();
    if (m_Folder.empty() || !CreateDirectory(m_Folder.c_str()))
    {
        SetError("Couldn't create cache directory!");
        return false;
    }
    return true;
}

// Expects the entries to be written already. On failure m_Folder stays set, so RemoveFolder still
// clears the staged files away.
bool FileStream::CompleteDiskCache(const core::string& address, const Hash128& hash)
{
    dynamic_array<core::string> names(kMemTempAlloc);
    {
        ScopedMutexLock lock(m_EntriesMutex);
        for (const FileStreamEntry& entry : m_Entries)
            names.push_back(entry.m_Name);
    }
    // The names were copied so that the info file is written without holding the lock that readers
    // need.
    const uint64_t infoSize = WriteItemInfo(m_Folder, names);
    if (infoSize == 0)
    {
        SetError("Couldn't write cache header file.");
        return false;
    }
    m_WrittenBytes += infoSize;
    // The lock file must be closed and gone before the move, or it would end up inside the cached
    // item.
    m_LockFile.Close();
    DeleteFileOrDirectory(JoinPath(m_Folder, kLockFileName).c_str());
    UnlockStagingFile(m_StagingLock);
    m_StagingLock = -1;

    DiskCache* cache = ActiveDiskCache();
    // The cache's own folder is made with its first item.
    const core::string finalFolder = cache != nullptr ? JoinPath(cache->GetPath(core::string(), true),
                                                                 cache->GetItemFolderName(address, hash))
                                                      : core::string();
    if (finalFolder.empty() || !MoveIntoCache(m_Folder, finalFolder))
    {
        SetError("Couldn't move cache data into place.");
        return false;
    }
    {
        // The files now live in the final folder.
        ScopedMutexLock lock(m_EntriesMutex);
        for (FileStreamEntry& entry : m_Entries)
        {
            entry.m_Path = JoinPath(finalFolder, entry.m_Name);
            SetFileNoBackupFlag(entry.m_Path.c_str(), true);
        }
    }
    // From here on m_Path names the cached files, and RemoveFolder deletes every m_Path while
    // m_Folder is set and exists. An empty m_Folder keeps it away from them.
    m_Folder.clear();
    PrintToConsole("%s cached to %s\n", address.c_str(), finalFolder.c_str());
    // A non-empty final folder implies a cache, so the pointer is valid here. The size counts the
    // entry bytes and the info file.
    cache->AddItem(finalFolder, m_WrittenBytes);
    return true;
}

// Each resource is reset once it is given up, so a repeated call, such as the one from the
// destructor, finds nothing left to release. Files are closed before they are deleted because some
// platforms refuse to delete open ones.
void FileStream::RemoveFolder()
{
    if (m_EntryFile.IsOpen())
        m_EntryFile.Close();
    if (m_LockFile.IsOpen())
        m_LockFile.Close();
    UnlockStagingFile(m_StagingLock);
    m_StagingLock = -1;
    if (!m_Folder.empty() && DirectoryExists(m_Folder.c_str()))
    {
        DeleteFileOrDirectory(JoinPath(m_Folder, kLockFileName).c_str());
        for (const FileStreamEntry& entry : m_Entries)
        {
            if (!entry.m_Path.empty())
                DeleteFileOrDirectory(entry.m_Path.c_str());
        }
        // Also removes entries written only in part and the folders made for entry names.
        if (FileSystem* fileSystem = GetFileSystem())
            fileSystem->Delete(m_Folder.c_str(), true);
    }
    m_Folder.clear();
    // Released only after the files in it were deleted; the delete above still needs the memory
    // file system.
    if (m_MemoryFileSystem != nullptr)
    {
        if (FileSystem* fileSystem = GetFileSystem())
            fileSystem->ReleaseMemoryFileSystem();
        m_MemoryFileSystem = nullptr;
    }
    if (m_ReservedMemory != 0)
    {
        MemoryBudget& budget = GetMemoryBudget();
        ScopedMutexLock lock(budget.mutex);
        // Returned after the files are gone, so another stream is not granted memory these files
        // still occupy. If the dictionary's share went back earlier, m_ReservedMemory is already
        // smaller by it.
        budget.inUse = budget.inUse > m_ReservedMemory ? budget.inUse - m_ReservedMemory : 0;
        m_ReservedMemory = 0;
        m_ReservedDictionary = 0;
    }
    if (!m_ClaimedItem.empty())
    {
        // A cache made again since (tests) never had the claim.
        DiskCacheManager* manager = GetDiskCacheManagerIfExists();
        if (DiskCache* cache = manager != nullptr ? manager->GetActiveCache() : nullptr)
            cache->ClearInUse(m_ClaimedItem);
        m_ClaimedItem.clear();
    }
}
