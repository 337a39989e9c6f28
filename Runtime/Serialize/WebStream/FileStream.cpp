#include "Runtime/Serialize/WebStream/FileStream.h"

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
const char kCantReadDirectory[] = "Invalid Vexel Web File (Can't read Directory).";

uint32_t ReadBigEndian32(const uint8_t* at)
{
    return ((uint32_t)at[0] << 24) | ((uint32_t)at[1] << 16) | ((uint32_t)at[2] << 8) | at[3];
}

bool PathExists(const core::string& path)
{
    return FileExists(path.c_str()) || DirectoryExists(path.c_str());
}
} // namespace

// ---------------------------------------------------------------------------------------------
// FileStream

FileStream::FileStream()
    : m_Entries(kMemFile), m_ExpectedCrc(0), m_Crc(0), m_WrittenBytes(0), m_ArchivePosition(0),
      m_DirectoryBuffer(kMemFile), m_DirectoryRead(false), m_MemoryFileSystem(nullptr), m_StagingLock(-1)
{
    m_DirectoryBuffer.reserve(1024);
}

FileStream::~FileStream()
{
    RemoveFolder();
}

void FileStream::SetError(const core::string& error)
{
    m_Error = error;
}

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

FileStream::DirectoryResult FileStream::ParseDirectory(const uint8_t* data, size_t size)
{
    m_Entries.clear();
    const uint8_t* at = data;
    const uint8_t* end = data + size;
    if (end - at < 4)
        return kDirectoryIncomplete;
    const uint32_t count = ReadBigEndian32(at);
    at += 4;
    const uint64_t limit = GetArchiveLimit();
    // Each entry takes at least a zero byte and two numbers.
    if ((uint64_t)count * 9 > kMaximumArchiveDirectorySize || (uint64_t)count * 9 + 4 > limit)
    {
        SetError(FormatString("Invalid Vexel Web File (Directory of %u entries does not fit the archive).",
                              count));
        return kDirectoryInvalid;
    }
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

        // The name is joined to the destination folder: it must stay inside it.
        const core::string name = NormalizePath(storedName, 0);
        if (storedName.find('\\') != core::string::npos || storedName.find(':') != core::string::npos ||
            !IsSafeRelativeName(name))
        {
            SetError(FormatString("Invalid Vexel Web File (Entry name '%s' leaves the archive folder).",
                                  storedName.c_str()));
            return kDirectoryInvalid;
        }
        if (offset + entrySize > limit)
        {
            SetError(FormatString(
                "Invalid Vexel Web File (Entry '%s' ends at %llu, after the archive's %llu bytes).",
                name.c_str(), (unsigned long long)(offset + entrySize), (unsigned long long)limit));
            return kDirectoryInvalid;
        }
        AddEntry(name, offset, offset + entrySize);
    }
    return kDirectoryComplete;
}

bool FileStream::ReadDirectory(const uint8_t* data, size_t size)
{
    ScopedMutexLock lock(m_EntriesMutex);
    const DirectoryResult result = ParseDirectory(data, size);
    if (result == kDirectoryComplete)
        return true;
    m_Entries.clear();
    if (result == kDirectoryIncomplete)
        SetError(kCantReadDirectory);
    return false;
}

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
            const core::string candidate = base + name;
            if (!PathExists(candidate) && fileSystem->CreateDirectoryRecursive(candidate.c_str()))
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

bool FileStream::CreateEntryFile(const core::string&, uint64_t)
{
    return true;
}

void FileStream::ProcessArchivePiece(const uint8_t* data, size_t size)
{
    const uint64_t position = m_ArchivePosition;
    m_ArchivePosition += size;
    if (m_DirectoryRead)
    {
        WriteEntries(data, size, position);
        return;
    }

    if (m_DirectoryBuffer.size() + size > kMaximumArchiveDirectorySize + (size_t)kFileStreamBufferSize)
    {
        SetError(kCantReadDirectory);
        return;
    }
    m_DirectoryBuffer.insert(m_DirectoryBuffer.end(), data, data + size);
    const bool hadError = HasError();
    if (!ReadDirectory(m_DirectoryBuffer.data(), m_DirectoryBuffer.size()))
    {
        // Only incomplete: wait for more.
        if (!hadError && m_Error == kCantReadDirectory)
            m_Error.clear();
        return;
    }

    m_DirectoryRead = true;
    if (!PrepareCache())
        return;
    SetFileFlags(m_Folder.c_str(), 3, 3);
    const core::string lockPath = JoinPath(m_Folder, kLockFileName);
    m_LockFile.Open(lockPath.c_str(), kFileModeWrite);
    if (IsDiskCache())
        m_StagingLock = LockStagingFile(lockPath);
    BeginCrc();
    // Every byte received so far is in the directory buffer, so entries whose data arrived in the
    // same pieces as the directory keep it.
    dynamic_array<uint8_t> received(kMemFile);
    received.swap(m_DirectoryBuffer);
    WriteEntries(received.data(), received.size(), 0);
}

void FileStream::WriteEntries(const uint8_t* data, size_t size, uint64_t position)
{
    const uint64_t pieceEnd = position + size;
    for (;;)
    {
        bool skipped = false;
        bool closed = false;
        const bool hadError = HasError();
        for (size_t i = 0; i < m_Entries.size(); ++i)
        {
            // A copy: the main thread reads the entries under the lock meanwhile.
            FileStreamEntry entry;
            {
                ScopedMutexLock lock(m_EntriesMutex);
                entry = m_Entries[i];
            }
            if (!entry.m_Path.empty())
                continue; // written whole already
            const uint64_t entrySize = entry.m_End - entry.m_Start;
            const bool meets = entrySize == 0 ? entry.m_Start >= position && entry.m_Start <= pieceEnd
                                              : entry.m_Start < pieceEnd && entry.m_End > position;
            if (!meets)
                continue;
            if (!m_OpenEntryName.empty() && m_OpenEntryName != entry.m_Name)
            {
                skipped = true;
                continue;
            }
            if (m_OpenEntryName.empty())
            {
                const core::string path = JoinPath(m_Folder, entry.m_Name);
                CreateDirectoryRecursive(RemoveLastPathComponent(path));
                if (!CreateEntryFile(path, entrySize))
                {
                    SetError("Couldn't create cache file in memory!");
                    continue;
                }
                if (!m_EntryFile.Open(path.c_str(), kFileModeWrite))
                {
                    SetError("Couldn't open the cache file!");
                    continue;
                }
                m_OpenEntryName = entry.m_Name;
                m_OpenEntryPath = path;
            }
            const uint64_t inEntry = position > entry.m_Start ? position - entry.m_Start : 0;
            const uint64_t inPiece = entry.m_Start > position ? entry.m_Start - position : 0;
            const uint64_t leftInEntry = entrySize - inEntry;
            const uint64_t leftInPiece = size - inPiece;
            const uint64_t length = leftInEntry < leftInPiece ? leftInEntry : leftInPiece;
            if (length > 0 && !m_EntryFile.WriteAt(inEntry, data + inPiece, length))
            {
                SetError("Couldn't write to the cache file!");
                continue;
            }
            m_WrittenBytes += length;
            UpdateCrc(data + inPiece, (size_t)length);
            if (inEntry + length == entrySize)
            {
                m_EntryFile.Close();
                m_OpenEntryName.clear();
                ScopedMutexLock lock(m_EntriesMutex);
                m_Entries[i].m_Path = m_OpenEntryPath;
                closed = true;
            }
        }
        // Another pass only helps when an entry was skipped for one that has now been closed.
        if (!skipped || !closed || (HasError() && !hadError))
            break;
    }
}

bool FileStream::PrepareMemoryFolder()
{
    FileSystem* fileSystem = GetFileSystem();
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

bool FileStream::PrepareDiskCacheFolder(const core::string& address, const Hash128& hash,
                                        uint64_t bytesToCome)
{
    DiskCache* cache = GetDiskCacheManager()->GetActiveCache();
    const core::string cacheFolder =
        cache != nullptr ? cache->GetPath(core::string(), false) : core::string();
    if (cacheFolder.empty())
    {
        SetError("Couldn't create cache directory!");
        return false;
    }
    const core::string finalFolder = JoinPath(cacheFolder, cache->GetItemFolderName(address, hash));
    if (PathExists(finalFolder) && !DeleteFileOrDirectory(finalFolder.c_str()))
    {
        SetError("Couldn't remove existing cached file.");
        return false;
    }
    m_Folder = CreateTemporaryCacheFolder();
    const uint64_t used = cache->GetBytesUsed();
    const uint64_t maximum = cache->GetMaximumBytes();
    const uint64_t freeBytes = maximum > used ? maximum - used : 0;
    if (freeBytes < bytesToCome && !cache->ReserveSpace(bytesToCome))
    {
        SetError("Not enough space in cache to write file.");
        return false;
    }
    if (m_Folder.empty() || !CreateDirectory(m_Folder.c_str()))
    {
        SetError("Couldn't create cache directory!");
        return false;
    }
    return true;
}

bool FileStream::CompleteDiskCache(const core::string& address, const Hash128& hash)
{
    dynamic_array<core::string> names(kMemTempAlloc);
    {
        ScopedMutexLock lock(m_EntriesMutex);
        for (const FileStreamEntry& entry : m_Entries)
            names.push_back(entry.m_Name);
    }
    const uint64_t infoSize = WriteItemInfo(m_Folder, names);
    if (infoSize == 0)
    {
        SetError("Couldn't write cache header file.");
        return false;
    }
    m_WrittenBytes += infoSize;
    m_LockFile.Close();
    DeleteFileOrDirectory(JoinPath(m_Folder, kLockFileName).c_str());
    UnlockStagingFile(m_StagingLock);
    m_StagingLock = -1;

    DiskCache* cache = GetDiskCacheManager()->GetActiveCache();
    // The cache's own folder is made with its first item.
    const core::string finalFolder =
        JoinPath(cache->GetPath(core::string(), true), cache->GetItemFolderName(address, hash));
    if (!MoveIntoCache(m_Folder, finalFolder))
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
    m_Folder.clear();
    PrintToConsole("%s cached to %s\n", address.c_str(), finalFolder.c_str());
    cache->AddItem(finalFolder, m_WrittenBytes);
    return true;
}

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
    if (m_MemoryFileSystem != nullptr)
    {
        if (FileSystem* fileSystem = GetFileSystem())
            fileSystem->ReleaseMemoryFileSystem();
        m_MemoryFileSystem = nullptr;
    }
}
