#pragma once
// The download cache: "VexelCache" below the library folder, with the active "Shared" cache in it.
// Each item is a folder named by a SHA-1 of its source, holding the item's files and an "__info"
// file (last use and file names). Writers stage an item in "Temp/<guid>" (marked by "__lock") and
// move it into place when complete. At start-up the "ReadCacheIndex" thread sizes every item,
// deletes items unused for 150 days and indexes the rest by last use, oldest first; eviction takes
// the oldest first. Every path the cache deletes lies below the cache root. Info files are read and
// written only as regular files and never with an open that can block (a named pipe in their place
// is skipped).
#include <atomic>
#include <cstdint>

#include "Runtime/Core/Containers/LabelledContainers.h"
#include "Runtime/Core/Containers/String.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Hash/Hash128.h"
#include "Runtime/Core/Threads/Mutex.h"
#include "Runtime/Core/Threads/Thread.h"

constexpr int32_t kDiskCacheExpirationDelay = 12960000; // 150 days in seconds
constexpr uint64_t kDiskCacheNoLimit = 0x7fffffffffffffffull;

// The current calendar time in POSIX seconds, from the time source (the system clock by default).
uint64_t GetUnixTime();
// Tests pass a fake clock; null restores the system clock.
void SetUnixTimeSource(uint64_t (*source)());

// The library folder joined with "VexelCache", or the override; empty when unknown.
core::string GetDiskCacheRoot();
// Tests point the cache at a temporary folder; an empty path removes the override.
void SetDiskCacheRootOverride(const char* path);
core::string GetDiskCachePath(const core::string& relative, bool create);

// The bytes the file system holding the folder still has for us; 0 when it cannot be asked.
uint64_t GetFreeDiskSpace(const core::string& folder);
// Tests pass a fake source; null restores the file system's answer.
void SetFreeDiskSpaceSource(uint64_t (*source)(const core::string& folder));
// Entries can be made in the folder and renamed into it (read-only folders, mounts and immutable
// folders refuse).
bool CanWriteIntoFolder(const core::string& folder);

// "Temp/<32 hex digits of a new GUID>" below the root, created; empty when it cannot be made.
core::string CreateTemporaryCacheFolder();
bool MoveIntoCache(const core::string& from, const core::string& to);
uint64_t GetDirectorySize(const core::string& folder);

// The item info file; the result is the bytes written, 0 on failure.
uint64_t WriteItemInfo(const core::string& folder, const dynamic_array<core::string>& names);
uint64_t WriteItemInfoAt(const core::string& folder, const dynamic_array<core::string>& names, uint64_t time);
// False for a missing or malformed file. A file name that would leave the item folder (absolute,
// "..", a drive or handler prefix) makes the file malformed.
bool ReadItemInfo(const core::string& folder, uint64_t* lastUseTime, dynamic_array<core::string>* names);

// A relative name that stays inside the folder it is joined to: not empty, not absolute, no ".."
// component, no backslash, no ":" (handler prefixes and drives). Shared with the web streams, whose
// archive entry names are outside input too.
bool IsSafeRelativeName(const core::string& name);

class DiskCache
{
public:
    struct Item
    {
        core::string m_Path;
        uint64_t m_Size;
        int32_t m_Version;
        uint64_t m_LastUseTime;
    };
    // Oldest first; equal times keep their insertion order.
    typedef core::multimap<uint64_t, Item, kMemFile> Index;

    DiskCache();
    ~DiskCache();
    DiskCache(const DiskCache&) = delete;
    DiskCache& operator=(const DiskCache&) = delete;

    // Reads the cache info file and, with startIndexing, starts the "ReadCacheIndex" thread.
    void Start(const core::string& name, bool startIndexing);

    core::string GetPath(const core::string& relative, bool create) const;
    core::string GetItemFolderName(const core::string& sourceURL, const Hash128& versionHash) const;

    // Indexes the item, or deletes it when its last use is older than the expiration delay. An item
    // indexed before under the same folder is replaced.
    void AddItem(const core::string& folder, uint64_t size);
    // Deletes the item's folder and drops its record; false when the folder could not be deleted.
    bool RemoveItem(const core::string& folder);
    void TouchItem(const core::string& folder, uint64_t time);
    // Evicts unlocked items that are not in use, oldest first, until bytes are free; false when that
    // was not possible. More than the maximum is refused before anything is evicted.
    bool ReserveSpace(uint64_t bytes);
    // The in-use set: folders that eviction skips and that a second writer must not take. False
    // when the folder is in use already.
    bool MarkInUse(const core::string& folder);
    void ClearInUse(const core::string& folder);
    bool IsInUse(const core::string& folder);
    void WriteInfo(bool refreshExpiration);

    bool IsIndexReady() const;
    // Tests and shutdown: waits for the indexing thread.
    void WaitForIndex();
    uint64_t GetBytesUsed();
    uint64_t GetMaximumBytes() const;
    void SetMaximumBytes(uint64_t bytes);
    uint64_t GetExpirationTime() const { return m_ExpirationTime; }
    const core::string& GetName() const { return m_Name; }
    // A copy of the index, under the lock.
    Index GetIndex();

private:
    static void* IndexThreadEntry(void* self);
    void RunIndexing();
    // Deletes a folder that lies below the cache root; anything else is refused with a message.
    bool DeleteItemFolder(const core::string& folder);
    // Under the lock: drops the folder's record and its bytes.
    void ForgetItem(const core::string& folder);

    bool m_PerApplication;
    core::string m_Name;
    uint64_t m_ExpirationTime;
    uint64_t m_BytesUsed;
    uint64_t m_MaximumBytes;
    uint64_t m_MaximumBytesCopy;
    int32_t m_ExpirationDelay;
    Thread m_IndexThread;
    mutable Mutex m_Mutex;
    std::atomic<bool> m_IndexReady;
    Index m_Index;
    // The folders in the index, so that adding an item finds an earlier record of it quickly.
    core::set<core::string, kMemFile> m_IndexedPaths;
    core::set<core::string, kMemFile> m_InUse;
};

class DiskCacheManager
{
public:
    DiskCacheManager();
    ~DiskCacheManager();
    DiskCacheManager(const DiskCacheManager&) = delete;
    DiskCacheManager& operator=(const DiskCacheManager&) = delete;

    void Setup();
    DiskCache* GetActiveCache() { return m_ActiveCache; }
    bool IsReady() const { return m_Ready; }

private:
    int32_t m_State;
    DiskCache* m_ActiveCache;
    bool m_Ready;
};

// Made and set up on first call. Destroyed at the runtime's shutdown (and by tests that change the
// root); null from that shutdown to the next start-up, so that no cache (and no index thread) is made
// after the cleanup that would stop it.
DiskCacheManager* GetDiskCacheManager();
// Null when none has been made (or it was destroyed): for releasing, which must not make one.
DiskCacheManager* GetDiskCacheManagerIfExists();
void DestroyDiskCacheManager();
// The runtime's start-up and shutdown of the cache, which the start-up registry runs: made at start-up
// (so the index is built, and old items expire, in every run, not only in runs that download
// something); destroyed at shutdown, its index thread joined, and none made again before the next
// start-up.
void StartDiskCacheForRuntime();
void ShutDownDiskCacheForRuntime();

// Takes an exclusive advisory lock on a staging folder's "__lock" file, so that the start-up of
// another process sees the folder as in use (the file-lock test). -1 when it cannot be taken.
int32_t LockStagingFile(const core::string& lockPath);
void UnlockStagingFile(int32_t descriptor);
