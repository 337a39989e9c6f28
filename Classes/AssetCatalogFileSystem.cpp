/*
 * Serves read-only files whose bytes are held whole in memory. A path becomes a name, is joined to
 * a folder and is checked on disk; Open then copies the file into a heap block and hangs a small
 * record on the FileEntry, and reads and seeks work on that record without touching the disk
 * again. On an entry without a record reads and seeks fail, while Size and Exists ask the disk.
 * The calls that would change or list files report failure. The functions at the end create, mount
 * and destroy the single shared handler.
 */
#include "Classes/AssetCatalogFileSystem.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Utilities/PathNameUtility.h"
#include "Runtime/Core/Utilities/RegularFile.h"
#include "Runtime/Serialize/FileSystem/FileSystem.h"

namespace
{
// One open asset: its bytes in memory and the read position.
struct AssetCatalogEntryData
{
    uint8_t* bytes;
    uint64_t length;
    uint64_t position;
};

// The entry's open-file slot doubles as the open flag: null means not open, and the callers test
// for it before using the record.
AssetCatalogEntryData* OpenData(FileEntry& entry)
{
    return static_cast<AssetCatalogEntryData*>(entry.GetOpenFile());
}

// Reads the whole file; false (nothing allocated) when it cannot be read or changed size meanwhile.
bool ReadWholeFile(const core::string& file, uint64_t expectedSize, uint8_t*& bytes)
{
    // Checked on the descriptor: what the look-up found regular may have been swapped for a named pipe.
    int failure = 0;
    const int fd = OpenRegularFile(file.c_str(), O_RDONLY, failure);
    if (fd < 0)
        return false;
    // Never a zero-byte block: an empty asset is open and reads nothing.
    uint8_t* block = static_cast<uint8_t*>(VEXEL_MALLOC_NULL(kMemFile, expectedSize > 0 ? expectedSize : 1));
    // A failed allocation skips the loop and the check after it but still reaches the close below,
    // so the descriptor is not leaked.
    bool ok = block != nullptr;
    uint64_t done = 0;
    // One read may return less than asked. With 100 bytes expected and 60 returned first, the next
    // round asks for 40 at block + 60.
    while (ok && done < expectedSize)
    {
        const ssize_t got = read(fd, block + done, expectedSize - done);
        // A signal interrupted the call before any data came; nothing is lost by asking again.
        if (got < 0 && errno == EINTR)
            continue;
        // Zero is the end of the file before expectedSize was reached, so the file has shrunk; a
        // negative result is a real read error.
        if (got <= 0)
            ok = false;
        else
            done += uint64_t(got);
    }
    // A file that grew since its size was taken is not the asset that was looked up either.
    uint8_t extra;
    if (ok && read(fd, &extra, 1) != 0)
        ok = false;
    close(fd);
    if (!ok)
    {
        if (block != nullptr)
            VEXEL_FREE(kMemFile, block);
        return false;
    }
    // The output is set only on success. The caller then owns the block and must free it under
    // kMemFile.
    bytes = block;
    return true;
}
} // namespace

AssetCatalogFileSystemHandler::AssetCatalogFileSystemHandler(const char* prefix, const char* catalogFolder)
    : m_Prefix(prefix != nullptr ? prefix : ""), m_CatalogFolder(catalogFolder != nullptr ? catalogFolder : "")
{
}

AssetCatalogFileSystemHandler::~AssetCatalogFileSystemHandler() = default;

core::string AssetCatalogFileSystemHandler::AssetNameOfPath(const char* path) const
{
    if (path == nullptr)
        return core::string();
    const char* prefix = m_Prefix.c_str();
    while (*path != '\0' && *prefix != '\0' && *path == *prefix)
    {
        ++path;
        ++prefix;
    }
    while (*path == '/')
        ++path;
    core::string name(path);
    // The catalog is a folder on disk here: a name must not step out of it.
    if (HasParentDirectoryPart(std::string_view(name.c_str(), name.size())))
        return core::string();
    return name;
}

// An empty name is refused, as the joined path would be the folder itself. On failure file may
// already have been written, but size is set only on success.
bool AssetCatalogFileSystemHandler::LookUp(const char* path, core::string& file, uint64_t& size) const
{
    const core::string name = AssetNameOfPath(path);
    if (name.empty() || m_CatalogFolder.empty())
        return false;
    file = JoinPath(m_CatalogFolder, name);
    struct stat info;
    if (stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    size = uint64_t(info.st_size);
    return true;
}

bool AssetCatalogFileSystemHandler::Open(FileEntry& entry, int32_t mode, int32_t)
{
    // An entry that is already open is refused, because replacing its record would lose the only
    // pointer to the earlier block.
    if (mode != kFileModeRead || OpenData(entry) != nullptr)
        return false;
    core::string file;
    uint64_t size = 0;
    if (!LookUp(entry.GetPath(), file, size))
        return false;
    // Checked before anything is allocated. An asset of exactly 1073741824 bytes still opens.
    if (size > kAssetCatalogMaxAssetSize)
    {
        ErrorString(FormatString("The data asset %s is larger than %llu bytes and is not opened", entry.GetPath(),
                           static_cast<unsigned long long>(kAssetCatalogMaxAssetSize))
                        .c_str());
        return false;
    }
    uint8_t* bytes = nullptr;
    if (!ReadWholeFile(file, size, bytes))
        return false;
    AssetCatalogEntryData* data = VexelNew<AssetCatalogEntryData>(kMemFile);
    data->bytes = bytes;
    data->length = size;
    data->position = 0;
    // The entry is changed only after every step that can fail, so a refused Open leaves it as it
    // was.
    entry.SetHandlerAndTarget(this, this);
    entry.SetOpenFile(data);
    return true;
}

// Reading at or past the end succeeds with a count of 0, so a short count is the only sign of the
// end. With a length of 100, position 90 and size 20, ten bytes are copied and the position
// becomes 100.
bool AssetCatalogFileSystemHandler::ReadAt(FileEntry& entry, uint64_t position, uint64_t size, void* buffer,
                                           uint64_t* bytesRead)
{
    AssetCatalogEntryData* data = OpenData(entry);
    if (data == nullptr || data->bytes == nullptr)
        return false;
    uint64_t copied = 0;
    if (position < data->length)
    {
        // Compared with what remains rather than by adding position and size, a sum that could
        // overflow for a huge size.
        copied = size < data->length - position ? size : data->length - position;
        if (copied > 0)
            memcpy(buffer, data->bytes + position, copied);
    }
    if (bytesRead != nullptr)
        *bytesRead = copied;
    // A positioned read moves the shared position too, so a following Read carries on after it.
    data->position = position + copied;
    return true;
}

bool AssetCatalogFileSystemHandler::Read(FileEntry& entry, uint64_t size, void* buffer, uint64_t* bytesRead)
{
    AssetCatalogEntryData* data = OpenData(entry);
    if (data == nullptr)
        return false;
    return ReadAt(entry, data->position, size, buffer, bytesRead);
}

bool AssetCatalogFileSystemHandler::WriteAt(FileEntry&, uint64_t, uint64_t, const void*, uint64_t*)
{
    return false;
}

bool AssetCatalogFileSystemHandler::Write(FileEntry&, uint64_t, const void*, uint64_t*)
{
    return false;
}

// Frees the bytes before the record that points to them. Clearing the slot makes a second Close
// return false and lets the entry be opened again.
bool AssetCatalogFileSystemHandler::Close(FileEntry& entry)
{
    AssetCatalogEntryData* data = OpenData(entry);
    if (data == nullptr)
        return false;
    VEXEL_FREE(kMemFile, data->bytes);
    VexelDelete(data, kMemFile);
    entry.SetOpenFile(nullptr);
    return true;
}

// The sums are done in unsigned arithmetic, so a single check against the length covers both ends.
// From position 30, a current-relative offset of -10 wraps round to 20; an offset of -40 wraps to
// a huge value and is refused. Seeking exactly to the length is allowed, and a refused seek keeps
// the old position.
bool AssetCatalogFileSystemHandler::Seek(FileEntry& entry, int64_t offset, int32_t origin)
{
    AssetCatalogEntryData* data = OpenData(entry);
    if (data == nullptr || data->bytes == nullptr)
        return false;
    uint64_t target;
    switch (origin)
    {
        case kFileSeekBegin:
            target = uint64_t(offset);
            break;
        case kFileSeekCurrent:
            target = data->position + uint64_t(offset);
            break;
        case kFileSeekEnd:
            // Counted back from the end: offset 10 is 10 bytes before it.
            target = data->length - uint64_t(offset);
            break;
        // An unknown origin ignores the offset, rewinds to the start and counts as success.
        default:
            data->position = 0;
            return true;
    }
    // Wrapped targets (before the start) are above the length as well.
    if (target > data->length)
        return false;
    data->position = target;
    return true;
}

uint64_t AssetCatalogFileSystemHandler::Position(FileEntry& entry)
{
    AssetCatalogEntryData* data = OpenData(entry);
    return data != nullptr ? data->position : 0;
}

bool AssetCatalogFileSystemHandler::SetLength(FileEntry&, uint64_t)
{
    return false;
}

// An open entry reports the size taken when it was opened, even if the file on disk has changed
// since. For a closed one, 0 can mean an empty asset or none at all; Exists tells them apart.
uint64_t AssetCatalogFileSystemHandler::Size(FileEntry& entry)
{
    if (AssetCatalogEntryData* data = OpenData(entry))
        return data->length;
    core::string file;
    uint64_t size = 0;
    return LookUp(entry.GetPath(), file, size) ? size : 0;
}

bool AssetCatalogFileSystemHandler::CanHandlePath(const char* path)
{
    return IsAbsolutePath(path);
}

bool AssetCatalogFileSystemHandler::IsAbsolutePath(const char* path)
{
    // The test for an empty prefix matters: comparing zero characters would match every path.
    return path != nullptr && !m_Prefix.empty() && strncmp(path, m_Prefix.c_str(), m_Prefix.size()) == 0;
}

core::string AssetCatalogFileSystemHandler::ToAbsolutePath(const char* path)
{
    return JoinPath(m_Prefix, path != nullptr ? path : "");
}

void AssetCatalogFileSystemHandler::BindEntry(FileEntry& entry)
{
    entry.SetHandlerAndTarget(this, this);
}

// Binding allocates nothing, so there is nothing to undo; an open entry's memory is given back by
// Close.
void AssetCatalogFileSystemHandler::ReleaseEntry(FileEntry&) {}

const char* AssetCatalogFileSystemHandler::Name()
{
    return "AssetCatalog";
}

bool AssetCatalogFileSystemHandler::GetParentDirectory(const char*, core::string& parent)
{
    parent.clear();
    return false;
}

const char* AssetCatalogFileSystemHandler::GetFileName(const char*)
{
    return "";
}

bool AssetCatalogFileSystemHandler::IsDirectory(FileEntry&)
{
    return false;
}

bool AssetCatalogFileSystemHandler::CreateDirectory(FileEntry&)
{
    return false;
}

bool AssetCatalogFileSystemHandler::Delete(FileEntry&, bool)
{
    return false;
}

bool AssetCatalogFileSystemHandler::DeleteTree(FileEntry&)
{
    return false;
}

bool AssetCatalogFileSystemHandler::ReadLink(FileEntry&, FileEntry&)
{
    return false;
}

bool AssetCatalogFileSystemHandler::Enumerate(FileEntry&, dynamic_array<FileEntryInfo>&, bool, void*, uint32_t)
{
    return false;
}

// Looks only at the disk, so it is also true for an asset above the size limit, which Open
// refuses.
bool AssetCatalogFileSystemHandler::Exists(FileEntry& entry)
{
    core::string file;
    uint64_t size = 0;
    return LookUp(entry.GetPath(), file, size);
}

namespace
{
// Non-null exactly while a handler exists; it keeps a second mount from making another.
AssetCatalogFileSystemHandler* gAssetCatalog = nullptr;
}

void MountAssetCatalogFileSystem(const core::string& dataFolder)
{
    FileSystem* fileSystem = GetFileSystem();
    if (fileSystem == nullptr || gAssetCatalog != nullptr)
        return;
    gAssetCatalog = VexelNew<AssetCatalogFileSystemHandler>(kMemPermanent, "res:",
                                                            JoinPath(dataFolder, kAssetCatalogFolderName).c_str());
    fileSystem->Mount(gAssetCatalog);
}

void UnmountAssetCatalogFileSystem()
{
    if (gAssetCatalog == nullptr)
        return;
    // Unmounted before the delete, so the file system is not left with a pointer to a destroyed
    // handler. Without a file system the handler is still freed.
    if (FileSystem* fileSystem = GetFileSystem())
        fileSystem->Unmount(gAssetCatalog);
    VexelDelete(gAssetCatalog, kMemPermanent);
    gAssetCatalog = nullptr;
}
