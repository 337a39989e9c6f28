/*
 * Redirects names under an archive prefix to paths that other file system handlers own.
 * RedirectMap is an open-addressing hash table from name to target; AssetBundleFileSystem guards
 * it with m_Mutex and consults it in BindEntry, which passes a redirected entry on to the target's
 * handler. Entries that cannot be passed on go to m_Fallback if there is one, or stay bound here,
 * where the file operations fail. A single instance is created on demand, mounted in the current
 * FileSystem registry and destroyed at shutdown.
 */
#include "Runtime/Serialize/FileSystem/AssetBundleFileSystem.h"

#include <cstring>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Misc/StaticInitCleanupRegistry.h"
#include "Runtime/Core/Utilities/PathNameUtility.h"
#include "Runtime/Serialize/FileSystem/FileSystem.h"
#include "Runtime/Serialize/FileSystem/LocalFileSystemPosix.h"

namespace
{
// Slot counts must stay powers of two, because Probe masks the hash instead of dividing. Tables
// start at this size and never shrink below it.
constexpr size_t kInitialSlots = 32;
// Marks an erased slot. An empty key means the slot was not used since the last rehash, which ends
// a probe; this one does not.
const char kDeletedKey[] = "<>";

// True for both marker values, which therefore cannot be stored as real keys: Set, Find and Erase
// turn them away.
bool IsFreeKey(const core::string& key)
{
    return key.empty() || key == kDeletedKey;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// RedirectMap

RedirectMap::RedirectMap() : m_Slots(kMemFile), m_Used(0), m_Deleted(0)
{
    m_Slots.resize_initialized(kInitialSlots);
}

// For the key "a", 5381 * 33 is 177573, and the exclusive or with 97 gives 177604, which is slot 4
// of 32. Reading bytes as unsigned char keeps the result the same whether or not plain char is
// signed.
uint32_t RedirectMap::Hash(const core::string& key)
{
    uint32_t hash = 5381;
    for (unsigned char c : key)
        hash = (hash * 33) ^ c;
    return hash;
}

// Returns the key's slot, or, when it is absent, the slot where it should be inserted. The first
// deleted slot is preferred, but only once an empty slot proves the key is not further along. From
// slot 4 the probe goes to 5, 7 and 10. SIZE_MAX would mean that no slot is free, which the load
// limit in Set prevents.
size_t RedirectMap::Probe(const core::string& key, bool& found) const
{
    found = false;
    const size_t mask = m_Slots.size() - 1;
    size_t index = Hash(key) & mask;
    size_t firstDeleted = SIZE_MAX;
    // Triangular steps visit every slot of a power-of-two table.
    for (size_t step = 1; step <= m_Slots.size(); ++step)
    {
        const core::string& slotKey = m_Slots[index].key;
        if (slotKey.empty())
            return firstDeleted != SIZE_MAX ? firstDeleted : index;
        if (slotKey == kDeletedKey)
        {
            if (firstDeleted == SIZE_MAX)
                firstDeleted = index;
        }
        else if (slotKey == key)
        {
            found = true;
            return index;
        }
        index = (index + step) & mask;
    }
    return firstDeleted;
}

// Reinserts the live entries into a fresh table, which drops the deleted marks. slotCount must be
// a power of two and at least twice the number of live entries, or the Set calls below would start
// another rehash.
void RedirectMap::Rehash(size_t slotCount)
{
    dynamic_array<Slot> old(kMemFile);
    old.swap(m_Slots);
    m_Slots.resize_initialized(slotCount);
    m_Used = 0;
    m_Deleted = 0;
    for (Slot& slot : old)
    {
        if (!IsFreeKey(slot.key))
            Set(slot.key, slot.target);
    }
}

// Inserts or overwrites. With 32 slots, 16 live entries make the next call grow the table to 64,
// since 17 * 2 exceeds 32. With 8 live and 8 deleted it rehashes at 32, only to clear the deleted
// marks.
void RedirectMap::Set(const core::string& key, const core::string& target)
{
    if (IsFreeKey(key))
        return;
    // More than half full, counting deleted slots that still lengthen the probes.
    if ((m_Used + m_Deleted + 1) * 2 > m_Slots.size())
        Rehash((m_Used + 1) * 2 > m_Slots.size() ? m_Slots.size() * 2 : m_Slots.size());
    bool found = false;
    const size_t index = Probe(key, found);
    Slot& slot = m_Slots[index];
    if (!found)
    {
        // A reused slot moves from the deleted count to the used count, so their sum still
        // measures how full the table is.
        if (slot.key == kDeletedKey)
            --m_Deleted;
        slot.key = key;
        ++m_Used;
    }
    slot.target = target;
}

bool RedirectMap::Find(const core::string& key, core::string& target) const
{
    if (IsFreeKey(key))
        return false;
    bool found = false;
    const size_t index = Probe(key, found);
    if (!found)
        return false;
    target = m_Slots[index].target;
    return true;
}

bool RedirectMap::Erase(const core::string& key)
{
    if (IsFreeKey(key))
        return false;
    bool found = false;
    const size_t index = Probe(key, found);
    if (!found)
        return false;
    // Marked as deleted rather than emptied: an empty slot would end the probe for keys stored
    // further along the same path.
    m_Slots[index].key = kDeletedKey;
    m_Slots[index].target.clear();
    --m_Used;
    ++m_Deleted;
    // 64 slots shrink to 32 at 12 live entries (60 < 64) but not at 13. Shrinking below a fifth
    // and growing above a half leaves a gap, so alternating Set and Erase does not rehash every
    // time.
    if (m_Slots.size() > kInitialSlots && m_Used * 5 < m_Slots.size())
        Rehash(m_Slots.size() / 2);
    return true;
}

// ---------------------------------------------------------------------------------------------
// AssetBundleFileSystem

AssetBundleFileSystem::AssetBundleFileSystem(const char* prefix)
    : m_Fallback(nullptr), m_Prefix(prefix != nullptr ? prefix : ""), m_MountedIn(nullptr)
{
}

AssetBundleFileSystem::~AssetBundleFileSystem()
{
    // Leaves the registry before anything is freed, so no new lookup is sent to a handler that is
    // being torn down.
    Unmount();
    if (m_Fallback != nullptr)
        VexelDelete(m_Fallback, kMemFile);
}

void AssetBundleFileSystem::Unmount()
{
    ScopedMutexLock lock(m_Mutex);
    // The stored registry is used only if it is still the current one; a pointer to a replaced
    // registry is just forgotten.
    if (m_MountedIn != nullptr && m_MountedIn == GetFileSystem())
        m_MountedIn->Unmount(this);
    m_MountedIn = nullptr;
}

bool AssetBundleFileSystem::HasPrefix(const char* path) const
{
    return path != nullptr && strncmp(path, m_Prefix.c_str(), m_Prefix.size()) == 0;
}

// AddRedirect and GetRedirect both build their keys here, so the two sides agree. A null path
// becomes the empty key, which the map never finds.
core::string AssetBundleFileSystem::KeyOf(const char* path) const
{
    if (path == nullptr)
        return core::string();
    return core::string(SkipPathPrefix(path, m_Prefix.c_str(), m_Prefix.size(), kSkipPrefixAtStart));
}

// Does nothing when already mounted in the current registry. Without a registry the mount is left
// to a later call, which is why callers invoke this each time.
void AssetBundleFileSystem::MountInCurrentRegistry()
{
    FileSystem* fileSystem = GetFileSystem();
    ScopedMutexLock lock(m_Mutex);
    if (fileSystem != nullptr && m_MountedIn != fileSystem)
    {
        // The registry's lock is never held while it calls into BindEntry, so taking it here
        // under the map's lock cannot deadlock.
        fileSystem->Mount(this);
        m_MountedIn = fileSystem;
    }
}

void AssetBundleFileSystem::AddRedirect(const char* name, const char* targetPath)
{
    if (name == nullptr || targetPath == nullptr)
        return;
    // Takes m_Mutex itself, so it runs before the lock below.
    MountInCurrentRegistry();
    ScopedMutexLock lock(m_Mutex);
    m_Redirects.Set(KeyOf(name), core::string(targetPath));
}

// The target is copied out under the lock, so the caller can use it after a concurrent AddRedirect
// has changed the table.
bool AssetBundleFileSystem::GetRedirect(const char* name, core::string& targetPath)
{
    ScopedMutexLock lock(m_Mutex);
    return m_Redirects.Find(KeyOf(name), targetPath);
}

void AssetBundleFileSystem::BindEntry(FileEntry& entry)
{
    core::string target;
    if (GetRedirect(entry.GetPath(), target))
    {
        // SetPath binds the entry to the handler that owns the target; the lock is released
        // first because that handler's lookup takes the registry's lock.
        if (target.size() > (size_t)kFileEntryMaxPathLength)
            target.resize(kFileEntryMaxPathLength);
        FileSystem* fileSystem = GetFileSystem();
        FileSystemHandler* handler =
            fileSystem != nullptr ? fileSystem->HandlerForPath(target.c_str()) : nullptr;
        // A target that leads back to this handler is not followed, because SetPath would bind the
        // entry here again and could recurse without end.
        if (handler != nullptr && handler != this)
        {
            entry.SetPath(target.c_str());
            return;
        }
    }
    if (m_Fallback != nullptr)
    {
        m_Fallback->BindEntry(entry);
        return;
    }
    // An archive name without a redirect names nothing. Handing it to the local file system would
    // read "archive:/../x" as the relative path "x".
    entry.SetHandlerAndTarget(this, this);
}

void AssetBundleFileSystem::ReleaseEntry(FileEntry&) {}

const char* AssetBundleFileSystem::Name()
{
    return "ArchiveRedirect";
}

bool AssetBundleFileSystem::CanHandlePath(const char* path)
{
    return HasPrefix(path);
}

bool AssetBundleFileSystem::IsAbsolutePath(const char* path)
{
    return HasPrefix(path);
}

// Prefixed paths come back unchanged, others are joined to the prefix, and null gives an empty
// string.
core::string AssetBundleFileSystem::ToAbsolutePath(const char* path)
{
    if (path == nullptr)
        return core::string();
    if (IsAbsolutePath(path))
        return core::string(path);
    return JoinPath(m_Prefix, path);
}

// Only entries of archive names without a redirect stay bound here: there is nothing to open.
bool AssetBundleFileSystem::Open(FileEntry& entry, int32_t, int32_t)
{
    entry.SetError(kFileErrorNotFound);
    return false;
}
// This and the operations below fail, or answer zero, without touching their arguments: byte
// counts and result lists keep what the caller put in them.
bool AssetBundleFileSystem::ReadAt(FileEntry&, uint64_t, uint64_t, void*, uint64_t*)
{
    return false;
}
bool AssetBundleFileSystem::Read(FileEntry&, uint64_t, void*, uint64_t*)
{
    return false;
}
bool AssetBundleFileSystem::WriteAt(FileEntry&, uint64_t, uint64_t, const void*, uint64_t*)
{
    return false;
}
bool AssetBundleFileSystem::Write(FileEntry&, uint64_t, const void*, uint64_t*)
{
    return false;
}
bool AssetBundleFileSystem::Close(FileEntry&)
{
    return false;
}
bool AssetBundleFileSystem::Seek(FileEntry&, int64_t, int32_t)
{
    return false;
}
uint64_t AssetBundleFileSystem::Position(FileEntry&)
{
    return 0;
}
bool AssetBundleFileSystem::SetLength(FileEntry&, uint64_t)
{
    return false;
}
uint64_t AssetBundleFileSystem::Size(FileEntry&)
{
    return 0;
}
bool AssetBundleFileSystem::IsDirectory(FileEntry&)
{
    return false;
}
bool AssetBundleFileSystem::CreateDirectory(FileEntry&)
{
    return false;
}
bool AssetBundleFileSystem::Delete(FileEntry&, bool)
{
    return false;
}
bool AssetBundleFileSystem::Enumerate(FileEntry&, dynamic_array<FileEntryInfo>&, bool, void*, uint32_t)
{
    return false;
}
// Asking about an archive name that has no redirect therefore reports that it does not exist.
bool AssetBundleFileSystem::Exists(FileEntry&)
{
    return false;
}

// ---------------------------------------------------------------------------------------------
// The instance

namespace
{
// Read and written only under GetInstanceMutex.
AssetBundleFileSystem* gAssetBundleFileSystem = nullptr;
Mutex& GetInstanceMutex()
{
    // A function-local static is constructed on first use, so it is ready even when called during
    // another file's static initialization.
    static Mutex mutex;
    return mutex;
}

// Made (and mounted) at start-up, so that "archive:/" paths are never taken for local ones.
void StartAssetBundleFileSystem(void*)
{
    GetAssetBundleFileSystem();
}
void ShutdownAssetBundleFileSystem(void*)
{
    DestroyAssetBundleFileSystem();
}
[[maybe_unused]] void* gAssetBundleFileSystemRegistration =
    RegisterStaticInitCleanupFromInitializer(&gAssetBundleFileSystemRegistration, &StartAssetBundleFileSystem,
                                             &ShutdownAssetBundleFileSystem, 0, nullptr);
} // namespace

// The instance stays owned here, and the pointer is valid until DestroyAssetBundleFileSystem.
AssetBundleFileSystem* GetAssetBundleFileSystem()
{
    AssetBundleFileSystem* instance = nullptr;
    {
        ScopedMutexLock lock(GetInstanceMutex());
        if (gAssetBundleFileSystem == nullptr)
            gAssetBundleFileSystem = VexelNew<AssetBundleFileSystem>(kMemFile, "archive:/");
        instance = gAssetBundleFileSystem;
    }
    // Done on every call, so a registry created or replaced after the instance still gets it
    // mounted. The instance mutex is already released, so it is not held while the registry is
    // called.
    instance->MountInCurrentRegistry();
    return instance;
}

void DestroyAssetBundleFileSystem()
{
    ScopedMutexLock lock(GetInstanceMutex());
    if (gAssetBundleFileSystem == nullptr)
        return;
    // Unmounted first: the registry outlives it and would otherwise keep asking a freed handler.
    VexelDelete(gAssetBundleFileSystem, kMemFile);
    // Cleared so that a second call does nothing and a later GetAssetBundleFileSystem makes a new
    // instance, with no redirects.
    gAssetBundleFileSystem = nullptr;
}
