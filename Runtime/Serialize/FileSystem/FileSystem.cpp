/*
 * Keeps the process-wide registry that decides which handler serves a path. Mounted handlers are
 * asked first, the latest before the earlier ones, and the local file system takes what they
 * decline. CreateFileSystem publishes the registry and then installs the handler-backed file
 * operations for the core path utilities; DestroyFileSystem undoes both. m_Mutex guards the mount
 * list and the count of memory file system users, while the current directory is separate state
 * under its own mutex.
 */
#include "Runtime/Serialize/FileSystem/FileSystem.h"

#include <atomic>
#include <cstring>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Utilities/FileOperations.h"
#include "Runtime/Core/Utilities/PathNameUtility.h"
#include "Runtime/Serialize/FileSystem/FileCopyMove.h"
#include "Runtime/Serialize/FileSystem/FileSystemFunctions.h"
#include "Runtime/Serialize/FileSystem/LocalFileSystemLinux.h"
#include "Runtime/Serialize/FileSystem/MemoryFileSystem.h"

namespace
{
std::atomic<FileSystem*> gFileSystem{nullptr};

struct CurrentDirectory
{
    Mutex mutex;
    char path[kFileEntryPathSize] = {};
};

// Built on first use and independent of the registry, so the directory text outlives
// DestroyFileSystem.
CurrentDirectory& GetCurrentDirectoryState()
{
    static CurrentDirectory state;
    return state;
}

// The core path utilities, answered by the handlers.
bool HandlerDirectoryExists(const char* path)
{
    return DirectoryExists(path);
}

bool HandlerFileExists(const char* path)
{
    return FileExists(path);
}

bool HandlerCreateDirectory(const char* path)
{
    return CreateDirectory(path);
}

bool HandlerMoveWithBackup(const char* source, const char* destination)
{
    FileEntry from(source);
    FileEntry to(destination);
    return MoveEntry(from, to, kMoveBackupDestination);
}

// The initialisers are positional, so their order has to follow the fields of FileOperations.
const FileOperations kHandlerFileOperations = {&HandlerDirectoryExists, &HandlerFileExists,
                                               &HandlerCreateDirectory, &HandlerMoveWithBackup};
} // namespace

FileSystem::FileSystem() : m_Local(nullptr), m_Memory(nullptr), m_Mounted(kMemFile), m_MemoryUsers(0)
{
    m_Local = VexelNew<LocalFileSystemLinux>(kMemFile);
    m_Memory = VexelNew<MemoryFileSystem>(kMemFile, "mem:/");
}

// Deletes just the two handlers made in the constructor; mounting passes no ownership to the
// registry. The cast gives VexelDelete the concrete type that was created.
FileSystem::~FileSystem()
{
    VexelDelete(m_Memory, kMemFile);
    VexelDelete(static_cast<LocalFileSystemLinux*>(m_Local), kMemFile);
}

void FileSystem::Mount(FileSystemHandler* handler)
{
    if (handler == nullptr)
        return;
    ScopedMutexLock lock(m_Mutex);
    m_Mounted.push_back(handler);
}

// Packs the handlers that stay to the front, keeping their order, then cuts the tail. A handler
// mounted twice goes completely: 1, 2, 1 without 1 becomes 2.
void FileSystem::Unmount(FileSystemHandler* handler)
{
    ScopedMutexLock lock(m_Mutex);
    size_t kept = 0;
    for (size_t i = 0; i < m_Mounted.size(); ++i)
    {
        if (m_Mounted[i] != handler)
            m_Mounted[kept++] = m_Mounted[i];
    }
    m_Mounted.resize_uninitialized(kept);
}

MemoryFileSystem* FileSystem::AcquireMemoryFileSystem()
{
    // Mount takes m_Mutex again while it is held here, which relies on the mutex letting its owner
    // lock it repeatedly.
    ScopedMutexLock lock(m_Mutex);
    if (m_MemoryUsers == 0)
        Mount(m_Memory);
    ++m_MemoryUsers;
    return m_Memory;
}

void FileSystem::ReleaseMemoryFileSystem()
{
    ScopedMutexLock lock(m_Mutex);
    if (m_MemoryUsers <= 0)
    {
        ErrorString("The memory file system was released more often than it was acquired");
        return;
    }
    if (m_MemoryUsers == 1)
        Unmount(m_Memory);
    --m_MemoryUsers;
}

// The result is used after the lock is released, so a handler must outlive the entries bound to
// it, even once it is unmounted.
FileSystemHandler* FileSystem::HandlerForPath(const char* path)
{
    if (path != nullptr)
    {
        ScopedMutexLock lock(m_Mutex);
        for (size_t i = m_Mounted.size(); i > 0; --i)
        {
            if (m_Mounted[i - 1]->CanHandlePath(path))
                return m_Mounted[i - 1];
        }
    }
    return m_Local;
}

core::string FileSystem::ToAbsolutePath(const char* path)
{
    if (path == nullptr)
        return core::string();
    {
        ScopedMutexLock lock(m_Mutex);
        for (size_t i = m_Mounted.size(); i > 0; --i)
        {
            if (m_Mounted[i - 1]->IsAbsolutePath(path))
                return core::string(path);
        }
    }
    return m_Local->ToAbsolutePath(path);
}

bool FileSystem::IsAbsolutePath(const char* path)
{
    if (path == nullptr)
        return false;
    {
        ScopedMutexLock lock(m_Mutex);
        for (size_t i = m_Mounted.size(); i > 0; --i)
        {
            if (m_Mounted[i - 1]->IsAbsolutePath(path))
                return true;
        }
    }
    return m_Local->IsAbsolutePath(path);
}

// The body calls the global function of the same name; without the leading "::" the method would
// call itself endlessly.
bool FileSystem::CreateDirectoryRecursive(const char* path)
{
    if (path == nullptr)
        return false;
    // The core utility walks the parents through the handlers once the registry exists.
    return ::CreateDirectoryRecursive(path);
}

bool FileSystem::Enumerate(const char* path, dynamic_array<FileEntryInfo>& entries, bool recursive,
                           uint32_t filter)
{
    // The entry is bound through GetFileSystem(), not through this object, and a null or overlong
    // path leaves it without a handler, hence the check.
    FileEntry entry(path);
    FileSystemHandler* handler = entry.GetHandler();
    return handler != nullptr && handler->Enumerate(entry, entries, recursive, nullptr, filter);
}

bool FileSystem::Delete(const char* path, bool recursive)
{
    FileEntry entry(path);
    FileSystemHandler* handler = entry.GetHandler();
    return handler != nullptr && handler->Delete(entry, recursive);
}

core::string FileSystem::GetLastErrorText()
{
    return m_Local->GetLastErrorText();
}

core::string FileSystem::GetCurrentDirectory()
{
    CurrentDirectory& state = GetCurrentDirectoryState();
    ScopedMutexLock lock(state.mutex);
    return core::string(state.path);
}

core::string FileSystem::SetCurrentDirectory(const char* path)
{
    CurrentDirectory& state = GetCurrentDirectoryState();
    ScopedMutexLock lock(state.mutex);
    core::string previous(state.path);
    const size_t length = path != nullptr ? strlen(path) : 0;
    if (length > (size_t)kFileEntryMaxPathLength)
    {
        ErrorString(
            FormatString("Current directory path is too long (%zu characters, at most %d): '%.80s...'",
                         length, kFileEntryMaxPathLength, path)
                .c_str());
        return previous;
    }
    // A null or empty path clears the directory; the test keeps a null pointer out of memcpy.
    if (length > 0)
        memcpy(state.path, path, length);
    state.path[length] = '\0';
    return previous;
}

FileSystem* GetFileSystem()
{
    return gFileSystem.load(std::memory_order_acquire);
}

void CreateFileSystem()
{
    if (GetFileSystem() != nullptr)
        return;
    // Published before the file operations are installed, because HandlerMoveWithBackup builds
    // entries that look the registry up. The release store pairs with the acquire load in
    // GetFileSystem, so a reader sees a fully constructed object.
    gFileSystem.store(VexelNew<FileSystem>(kMemFile), std::memory_order_release);
    SetFileOperations(&kHandlerFileOperations);
}

void DestroyFileSystem()
{
    // The exchange hands the pointer to one caller, so a second call finds null and returns.
    // Entries bound to the local or memory handler must be gone by now, since their destructors
    // call into it.
    FileSystem* fileSystem = gFileSystem.exchange(nullptr, std::memory_order_acq_rel);
    if (fileSystem == nullptr)
        return;
    SetFileOperations(nullptr);
    VexelDelete(fileSystem, kMemFile);
}
