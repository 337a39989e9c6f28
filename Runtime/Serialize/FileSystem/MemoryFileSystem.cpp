/*
 * Keeps a tree of files and directories in memory as one sorted map from normalized path to
 * record. A record with data is a file and one without is a directory; nesting exists only in the
 * key text, so listing and deleting walk a range of keys. Open attaches a MemoryFile to the entry,
 * and the transfer calls go straight to it without the map's mutex. The record and each open file
 * hold their own reference to the data, so contents outlive a deleted or replaced record until the
 * last file closes. The mutex guards the map and the record states.
 */
#include "Runtime/Serialize/FileSystem/MemoryFileSystem.h"

#include <cstring>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Utilities/PathNameUtility.h"
#include "Runtime/Core/Utilities/Word.h"
#include "Runtime/Serialize/FileSystem/MemoryFile.h"
#include "Runtime/Serialize/FileSystem/MultiBlocksMemoryFileData.h"
#include "Runtime/Serialize/FileSystem/SingleBlockMemoryFileData.h"

namespace
{
MemoryFile* GetMemoryFile(FileEntry& entry)
{
    // The cast relies on the entry's open file having been set by this class's Open.
    return static_cast<MemoryFile*>(entry.GetOpenFile());
}

template <class Text> bool HasPrefix(const Text& text, const Text& prefix)
{
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}
} // namespace

MemoryFileSystem::MemoryFileSystem(const char* prefix) : m_Prefix(prefix != nullptr ? prefix : "")
{
    // Dropping the trailing slash lets Enumerate put exactly one between prefix and name.
    if (!m_Prefix.empty() && m_Prefix.back() == '/')
        m_Prefix.pop_back();
    // The empty key is the root directory. Having a record for it lets Exists, IsDirectory and
    // GetParentDirectory treat the root like other directories, and makes CreateFile and
    // CreateDirectory refuse it as already present.
    FindOrCreate(Key(), true);
}

MemoryFileSystem::~MemoryFileSystem()
{
    for (EntryMap::value_type& item : m_Entries)
        FreeRecord(item.second);
    m_Entries.clear();
}

// Turns a path into its map key: the prefix is skipped, one trailing slash dropped and ASCII
// capitals lowered, so "Data/Level1/" and "data/level1" both name the record "data/level1". Other
// bytes stay as they are. A null path gives the root's key. Every lookup must go through here, or
// it misses records stored under the normalized form.
MemoryFileSystem::Key MemoryFileSystem::MakeKey(const char* path) const
{
    if (path == nullptr)
        return Key();
    Key key(SkipPathPrefix(path, m_Prefix.c_str(), m_Prefix.size(), kSkipPrefixAnywhere));
    if (!key.empty() && key.back() == '/')
        key.pop_back();
    for (char& c : key)
    {
        if (c >= 'A' && c <= 'Z')
            c = (char)(c - 'A' + 'a');
    }
    return key;
}

MemoryFileSystem::Record* MemoryFileSystem::Find(const Key& key)
{
    EntryMap::iterator found = m_Entries.find(key);
    return found != m_Entries.end() ? found->second : nullptr;
}

// Returns the record under the key, making it if needed; asDirectory matters only for a new one,
// so an existing record may be of the other kind and callers have to check m_Data. Apart from the
// constructor, callers hold m_Mutex.
MemoryFileSystem::Record* MemoryFileSystem::FindOrCreate(const Key& key, bool asDirectory)
{
    // operator[] inserts a null pointer for a new key, and the reference lets the code below fill
    // that slot without a second lookup.
    Record*& record = m_Entries[key];
    if (record == nullptr)
    {
        record = VexelNew<Record>(kMemFile);
        record->m_Data = asDirectory ? nullptr
                                     : VexelNew<MultiBlocksMemoryFileData>(
                                           kMemFile, kMemFile, MultiBlocksMemoryFileData::kDefaultBlockSize);
        record->m_ModificationTime = DateTime();
        record->m_State = kEntryClosed;
    }
    return record;
}

// Gives up only the record's own reference; open files on the same data keep it alive. The map
// slot is left dangling, so callers erase it right after.
void MemoryFileSystem::FreeRecord(Record* record)
{
    if (record == nullptr)
        return;
    if (record->m_Data != nullptr)
        record->m_Data->Release();
    VexelDelete(record, kMemFile);
}

bool MemoryFileSystem::SetFileData(const char* path, void* data, uint64_t size, bool takeOwnership)
{
    const size_t length = path != nullptr ? strlen(path) : 0;
    if (path == nullptr || length > (size_t)kFileEntryMaxPathLength)
    {
        ErrorString(
            FormatString("Cannot set memory file data: the path is missing or longer than %d characters",
                         kFileEntryMaxPathLength)
                .c_str());
        // Ownership passes to this call even when it fails, so the buffer is freed here and the
        // caller must not free it again.
        if (takeOwnership && data != nullptr)
            VEXEL_FREE(kMemFile, data);
        return false;
    }

    // The block is built before the mutex is taken, so other threads wait only for the swap into
    // the map.
    SingleBlockMemoryFileData* block = VexelNew<SingleBlockMemoryFileData>(kMemFile, kMemFile);
    if (data != nullptr && size != 0)
        block->Adopt(data, size, takeOwnership);
    else
    {
        // An owned buffer with nothing in it would be lost otherwise.
        if (takeOwnership && data != nullptr)
            VEXEL_FREE(kMemFile, data);
        // Reached with a size but no buffer: space is reserved and nothing is adopted.
        if (size != 0)
            block->Reserve(size);
    }

    ScopedMutexLock lock(m_Mutex);
    // Asking for a directory record avoids allocating multi-block data that would be replaced at
    // once; storing the block below makes it a file.
    Record* record = FindOrCreate(MakeKey(path), true);
    // Files already open keep their reference and go on using the old contents; only later opens
    // see the new block.
    if (record->m_Data != nullptr)
        record->m_Data->Release();
    record->m_Data = block;
    return true;
}

// Opens the entry's path in the given mode. Reading needs an existing record, while the other
// modes create a missing file without checking for its parent directory. One writer shuts out
// further opens of either kind, but existing readers do not stop a writer from opening. The
// options argument is ignored.
bool MemoryFileSystem::Open(FileEntry& entry, int32_t mode, int32_t)
{
    // Close takes m_Mutex itself, so it has to run before the lock below.
    if (entry.GetOpenFile() != nullptr)
        Close(entry);
    const Key key = MakeKey(entry.GetPath());
    MemoryFile* file = nullptr;
    {
        ScopedMutexLock lock(m_Mutex);
        Record* record = nullptr;
        if (mode == kFileModeRead)
        {
            record = Find(key);
            if (record == nullptr)
            {
                entry.SetError(kFileErrorNotFound);
                return false;
            }
        }
        else if (mode >= kFileModeWrite && mode <= kFileModeAppend)
            record = FindOrCreate(key, false);
        else
        {
            entry.SetError(kFileErrorOther);
            return false;
        }

        // A directory has no contents to open.
        if (record->m_Data == nullptr)
        {
            entry.SetError(kFileErrorOther);
            return false;
        }
        if (record->m_State == kEntryOpenForWriting)
        {
            entry.SetError(kFileErrorAccessDenied);
            return false;
        }

        // The file takes its reference while the mutex is held, so a concurrent Delete cannot
        // release the data first.
        file = VexelNew<MemoryFile>(kMemFile, record->m_Data, mode, kMemFile);
        // Truncation acts on the shared data, so files already open for reading see it become
        // empty too.
        if (mode == kFileModeWrite)
            file->SetLength(0);
        else if (mode == kFileModeAppend && !file->Seek(0, kFileSeekEnd))
            file->Close();
        // The state changes only after a successful open; otherwise a failed one would leave the
        // record marked as in use.
        if (file->IsOpen())
            record->m_State = mode == kFileModeRead ? kEntryOpenForReading : kEntryOpenForWriting;
    }

    if (!file->IsOpen())
    {
        VexelDelete(file, kMemFile);
        entry.SetError(kFileErrorOther);
        return false;
    }
    entry.SetHandlerAndTarget(this, this);
    entry.SetOpenFile(file);
    entry.SetError(kFileErrorNone);
    return true;
}

bool MemoryFileSystem::ReadAt(FileEntry& entry, uint64_t position, uint64_t size, void* buffer,
                              uint64_t* bytesRead)
{
    MemoryFile* file = GetMemoryFile(entry);
    return file != nullptr && file->ReadAt(position, size, buffer, bytesRead);
}

bool MemoryFileSystem::Read(FileEntry& entry, uint64_t size, void* buffer, uint64_t* bytesRead)
{
    MemoryFile* file = GetMemoryFile(entry);
    return file != nullptr && file->Read(size, buffer, bytesRead);
}

bool MemoryFileSystem::WriteAt(FileEntry& entry, uint64_t position, uint64_t size, const void* data,
                               uint64_t* bytesWritten)
{
    MemoryFile* file = GetMemoryFile(entry);
    return file != nullptr && file->WriteAt(position, size, data, bytesWritten);
}

bool MemoryFileSystem::Write(FileEntry& entry, uint64_t size, const void* data, uint64_t* bytesWritten)
{
    MemoryFile* file = GetMemoryFile(entry);
    return file != nullptr && file->Write(size, data, bytesWritten);
}

bool MemoryFileSystem::Close(FileEntry& entry)
{
    MemoryFile* file = GetMemoryFile(entry);
    if (file == nullptr)
        return false;
    // The file must go before the count is checked below, because its destructor releases the
    // reference that would otherwise keep the count above 1.
    VexelDelete(file, kMemFile);
    entry.SetError(kFileErrorNone);
    entry.SetOpenFile(nullptr);

    ScopedMutexLock lock(m_Mutex);
    Record* record = Find(MakeKey(entry.GetPath()));
    // A count of 1 means only the record still holds the data. With two readers, the first Close
    // leaves 2 and the state stays; the second leaves 1 and resets it. The record may also be
    // gone, if the path was deleted while open.
    if (record != nullptr && (record->m_Data == nullptr || record->m_Data->GetRefCount() == 1))
        record->m_State = kEntryClosed;
    return true;
}

bool MemoryFileSystem::Seek(FileEntry& entry, int64_t offset, int32_t origin)
{
    MemoryFile* file = GetMemoryFile(entry);
    return file != nullptr && file->Seek(offset, origin);
}

uint64_t MemoryFileSystem::Position(FileEntry& entry)
{
    MemoryFile* file = GetMemoryFile(entry);
    return file != nullptr ? file->Position() : 0;
}

bool MemoryFileSystem::SetLength(FileEntry& entry, uint64_t length)
{
    MemoryFile* file = GetMemoryFile(entry);
    return file != nullptr && file->SetLength(length);
}

uint64_t MemoryFileSystem::Size(FileEntry& entry)
{
    // An open file answers from its own data, which may no longer be what the map holds for this
    // path; without one, the record is consulted. Directories and missing paths give 0.
    MemoryFile* file = GetMemoryFile(entry);
    if (file != nullptr)
        return file->Size();
    ScopedMutexLock lock(m_Mutex);
    Record* record = Find(MakeKey(entry.GetPath()));
    return record != nullptr && record->m_Data != nullptr ? record->m_Data->Size() : 0;
}

bool MemoryFileSystem::CanHandlePath(const char* path)
{
    // The prefix may occur anywhere in the path, whereas IsAbsolutePath wants it at the start. An
    // empty prefix claims no path.
    return path != nullptr && !m_Prefix.empty() && strstr(path, m_Prefix.c_str()) != nullptr;
}

bool MemoryFileSystem::IsAbsolutePath(const char* path)
{
    return path != nullptr && !m_Prefix.empty() && strncmp(path, m_Prefix.c_str(), m_Prefix.size()) == 0;
}

core::string MemoryFileSystem::ToAbsolutePath(const char* path)
{
    return JoinPath(m_Prefix, path != nullptr ? path : "");
}

void MemoryFileSystem::BindEntry(FileEntry& entry)
{
    entry.SetHandlerAndTarget(this, this);
}

void MemoryFileSystem::ReleaseEntry(FileEntry&) {}

const char* MemoryFileSystem::Name()
{
    return "Memory";
}

bool MemoryFileSystem::GetParentDirectory(const char* path, core::string& parent)
{
    if (path == nullptr)
        return false;
    // The parent text is filled in even when no such directory is recorded and the result is
    // false.
    parent = RemoveLastPathComponent(path);
    ScopedMutexLock lock(m_Mutex);
    return Find(MakeKey(parent.c_str())) != nullptr;
}

const char* MemoryFileSystem::GetFileName(const char* path)
{
    return GetFileNameOfPath(path);
}

bool MemoryFileSystem::IsDirectory(FileEntry& entry)
{
    ScopedMutexLock lock(m_Mutex);
    Record* record = Find(MakeKey(entry.GetPath()));
    return record != nullptr && record->m_Data == nullptr;
}

DateTime MemoryFileSystem::GetModificationTime(FileEntry& entry)
{
    ScopedMutexLock lock(m_Mutex);
    Record* record = Find(MakeKey(entry.GetPath()));
    return record != nullptr ? record->m_ModificationTime : DateTime();
}

bool MemoryFileSystem::IsLocked(FileEntry& entry)
{
    ScopedMutexLock lock(m_Mutex);
    Record* record = Find(MakeKey(entry.GetPath()));
    return record != nullptr && record->m_Data != nullptr && record->m_State == kEntryOpenForWriting;
}

bool MemoryFileSystem::CreateFile(FileEntry& entry)
{
    const Key key = MakeKey(entry.GetPath());
    ScopedMutexLock lock(m_Mutex);
    // A file and a directory share one key space, so either kind blocks the name.
    if (Find(key) != nullptr)
        return false;
    FindOrCreate(key, false);
    return true;
}

bool MemoryFileSystem::CreateDirectory(FileEntry& entry)
{
    const Key key = MakeKey(entry.GetPath());
    ScopedMutexLock lock(m_Mutex);
    if (Find(key) != nullptr)
        return false;
    FindOrCreate(key, true);
    return true;
}

bool MemoryFileSystem::Delete(FileEntry& entry, bool recursive)
{
    const Key key = MakeKey(entry.GetPath());
    // The root's record must stay, since other calls look it up.
    if (key.empty())
        return false;
    ScopedMutexLock lock(m_Mutex);
    EntryMap::iterator found = m_Entries.find(key);
    if (found == m_Entries.end())
    {
        entry.SetError(kFileErrorNotFound);
        return false;
    }
    if (found->second->m_Data == nullptr)
    {
        // The slash keeps siblings out: deleting "data" takes "data/a" but not "database". The
        // directory's own key lacks the slash, so it is outside the range and is erased separately
        // at the end.
        const Key inside = key + "/";
        EntryMap::iterator first = m_Entries.lower_bound(inside);
        EntryMap::iterator last = first;
        while (last != m_Entries.end() && HasPrefix(last->first, inside))
            ++last;
        // Checked before anything is freed, so a refused delete leaves the tree unchanged.
        if (first != last && !recursive)
            return false;
        for (EntryMap::iterator it = first; it != last; ++it)
            FreeRecord(it->second);
        m_Entries.erase(first, last);
    }
    FreeRecord(found->second);
    m_Entries.erase(found);
    return true;
}

bool MemoryFileSystem::DeleteTree(FileEntry&)
{
    return false;
}

// Moves one file by handing its data to the destination record, without copying bytes. An existing
// file there is replaced unless it is open for writing.
bool MemoryFileSystem::Move(FileEntry& source, FileEntry& destination)
{
    const Key from = MakeKey(source.GetPath());
    const Key to = MakeKey(destination.GetPath());
    if (from.empty() || from == to)
        return false;
    ScopedMutexLock lock(m_Mutex);
    EntryMap::iterator found = m_Entries.find(from);
    if (found == m_Entries.end())
    {
        source.SetError(kFileErrorNotFound);
        return false;
    }
    Record* moving = found->second;
    // Directories are refused: their children carry the full path in their own keys and would stay
    // behind under the old name.
    if (moving->m_Data == nullptr)
        return false;

    Record* target = Find(to);
    if (target != nullptr)
    {
        if (target->m_Data == nullptr || target->m_State == kEntryOpenForWriting)
            return false;
        target->m_Data->Release();
    }
    else
        target = FindOrCreate(to, true);

    target->m_Data = moving->m_Data;
    // The reference now belongs to the target. Without this reset, FreeRecord would release it and
    // leave the target with data it does not own.
    moving->m_Data = nullptr;
    FreeRecord(moving);
    m_Entries.erase(found);
    return true;
}

// Appends the contents of a directory to entries, in key order. Names are built from the keys, so
// they come out in lower case and run from the root, not from the listed directory. They carry the
// prefix only if the requested path began with it.
bool MemoryFileSystem::Enumerate(FileEntry& entry, dynamic_array<FileEntryInfo>& entries, bool recursive,
                                 void*, uint32_t filter)
{
    const char* path = entry.GetPath();
    const bool prefixed = IsAbsolutePath(path);
    Key key = MakeKey(path);
    if (!key.empty() && key.back() == '/')
        key.pop_back();

    ScopedMutexLock lock(m_Mutex);
    if (!key.empty())
    {
        Record* directory = Find(key);
        // Like the local file system: only a directory can be listed.
        if (directory == nullptr || directory->m_Data != nullptr)
            return false;
    }

    const Key inside = key.empty() ? Key() : key + "/";
    // Sorted keys put a directory's contents side by side. For "data" the walk starts at "data/",
    // after "data-old", and stops at the first key without that start, such as "data0".
    for (EntryMap::iterator it = m_Entries.lower_bound(inside); it != m_Entries.end(); ++it)
    {
        const Key& name = it->first;
        if (!HasPrefix(name, inside))
            break;
        if (name.empty())
            continue; // the root lists its contents, not itself
        // A further slash means a deeper level: for "data/" the search starts at index 5, so
        // "data/a" is listed and "data/b/c" is skipped.
        if (!recursive && name.find('/', inside.size()) != Key::npos)
            continue;

        const Record* record = it->second;
        const bool isDirectory = record->m_Data == nullptr;
        if (filter != 0)
        {
            const size_t slash = name.rfind('/');
            // For "data/.cache" the slash is at 4, so the dot test sees ".cache"; a name without a
            // slash is tested whole.
            const char* lastComponent = name.c_str() + (slash == Key::npos ? 0 : slash + 1);
            if ((isDirectory && (filter & kEnumerateSkipDirectories) != 0) ||
                (!isDirectory && (filter & kEnumerateSkipFiles) != 0) ||
                ((filter & kEnumerateSkipDotNames) != 0 && lastComponent[0] == '.'))
                continue;
        }

        const core::string listed = prefixed ? m_Prefix + "/" + name.c_str() : core::string(name.c_str());
        FileEntryInfo& info = entries.push_back_slot();
        if (!SetFileEntryInfoPath(info, listed.c_str(), listed.size()))
        {
            // Removes the slot that was just added but not filled; entries listed before it remain
            // although the call fails.
            entries.pop_back();
            ErrorString(FormatString("Cannot list '%s': the path is longer than %d characters", name.c_str(),
                                     kFileEntryMaxPathLength)
                            .c_str());
            return false;
        }
        info.m_ModificationTime = record->m_ModificationTime;
        info.m_IsDirectory = isDirectory;
        info.m_IsSymbolicLink = false;
        info.m_IsHidden = false;
    }
    return true;
}

bool MemoryFileSystem::Exists(FileEntry& entry)
{
    ScopedMutexLock lock(m_Mutex);
    return Find(MakeKey(entry.GetPath())) != nullptr;
}
