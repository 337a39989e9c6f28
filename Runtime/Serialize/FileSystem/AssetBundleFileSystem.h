#pragma once
// "archive:/" paths: the files of a downloaded archive that are not serialized object files, named
// by the archive's entry names while their bytes live in the memory file system or the download
// cache. The file system has no storage of its own: binding an entry rewrites its path to the
// redirect's target and hands it to the handler that owns the target. It is mounted as soon as it
// exists, and an archive path without a redirect reads nothing (it is never a local path).
#include <cstdint>

#include "Runtime/Core/Containers/String.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Threads/Mutex.h"
#include "Runtime/Serialize/FileSystem/FileSystemHandler.h"

class FileSystem;

// Open addressing with quadratic probing over djb2 (xor form) hashes. The empty key marks a free
// slot and "<>" a deleted one, so neither can be a key.
class RedirectMap
{
public:
    RedirectMap();

    void Set(const core::string& key, const core::string& target);
    // False (target unchanged) when the key has no redirect.
    bool Find(const core::string& key, core::string& target) const;
    bool Erase(const core::string& key);
    size_t Size() const { return m_Used; }
    size_t SlotCount() const { return m_Slots.size(); }

    static uint32_t Hash(const core::string& key);

private:
    struct Slot
    {
        core::string key;
        core::string target;
    };

    // The slot holding the key, else the first free or deleted slot on its probe path.
    size_t Probe(const core::string& key, bool& found) const;
    void Rehash(size_t slotCount);

    dynamic_array<Slot> m_Slots;
    size_t m_Used;
    size_t m_Deleted;
};

class AssetBundleFileSystem : public FileSystemHandler
{
public:
    explicit AssetBundleFileSystem(const char* prefix);
    ~AssetBundleFileSystem() override;
    AssetBundleFileSystem(const AssetBundleFileSystem&) = delete;
    AssetBundleFileSystem& operator=(const AssetBundleFileSystem&) = delete;

    // A later redirect for the same name replaces the target. Names with or without the prefix give
    // the same key (letter case matters). Safe from any thread.
    void AddRedirect(const char* name, const char* targetPath);
    // Mounts in the registry that exists now, unless mounted there already.
    void MountInCurrentRegistry();
    // False when the name has no redirect.
    bool GetRedirect(const char* name, core::string& targetPath);
    bool IsMounted() const { return m_MountedIn != nullptr; }
    const core::string& GetPrefix() const { return m_Prefix; }
    // The key of a path: the prefix and the leading "/" skipped.
    core::string KeyOf(const char* path) const;

    bool Open(FileEntry& entry, int32_t mode, int32_t options) override;
    bool ReadAt(FileEntry& entry, uint64_t position, uint64_t size, void* buffer,
                uint64_t* bytesRead) override;
    bool Read(FileEntry& entry, uint64_t size, void* buffer, uint64_t* bytesRead) override;
    bool WriteAt(FileEntry& entry, uint64_t position, uint64_t size, const void* data,
                 uint64_t* bytesWritten) override;
    bool Write(FileEntry& entry, uint64_t size, const void* data, uint64_t* bytesWritten) override;
    bool Close(FileEntry& entry) override;
    bool Seek(FileEntry& entry, int64_t offset, int32_t origin) override;
    uint64_t Position(FileEntry& entry) override;
    bool SetLength(FileEntry& entry, uint64_t length) override;
    uint64_t Size(FileEntry& entry) override;

    bool CanHandlePath(const char* path) override;
    bool IsAbsolutePath(const char* path) override;
    core::string ToAbsolutePath(const char* path) override;
    void BindEntry(FileEntry& entry) override;
    void ReleaseEntry(FileEntry& entry) override;
    const char* Name() override;
    bool IsDirectory(FileEntry& entry) override;
    bool CreateDirectory(FileEntry& entry) override;
    bool Delete(FileEntry& entry, bool recursive) override;
    bool Enumerate(FileEntry& entry, dynamic_array<FileEntryInfo>& entries, bool recursive, void* context,
                   uint32_t filter) override;
    bool Exists(FileEntry& entry) override;

    // Unmounts from the registry it was mounted in, when that registry still exists.
    void Unmount();

private:
    bool HasPrefix(const char* path) const;

    RedirectMap m_Redirects;
    // Readers (every thread that makes entries) and the thread adding redirects share the map.
    Mutex m_Mutex;
    FileSystemHandler* m_Fallback;
    core::string m_Prefix;
    // The registry it is mounted in; a registry made again later (tests) is mounted in afresh.
    FileSystem* m_MountedIn;
};

// Made on first call (label File) and mounted in the current registry; deleted at shutdown, after
// it is unmounted.
AssetBundleFileSystem* GetAssetBundleFileSystem();
void DestroyAssetBundleFileSystem();
