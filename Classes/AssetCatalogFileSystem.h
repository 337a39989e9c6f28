#pragma once
// The read-only "res:" file system: a path under the prefix names a data asset, a file of the data
// folder's asset catalog that the data builder writes. Opening an asset reads all its bytes into
// memory, as the catalog of a phone hands them out; reads and seeks work on that copy.
#include "Runtime/Core/Containers/String.h"
#include "Runtime/Serialize/FileSystem/FileSystemHandler.h"

// The catalog's folder below the data folder.
constexpr const char* kAssetCatalogFolderName = "DataAssets";
// Assets larger than this are not opened (they would be held in memory whole).
constexpr uint64_t kAssetCatalogMaxAssetSize = uint64_t(1) << 30;

class AssetCatalogFileSystemHandler : public FileSystemHandler
{
public:
    // catalogFolder: where the assets lie on disk.
    AssetCatalogFileSystemHandler(const char* prefix, const char* catalogFolder);
    ~AssetCatalogFileSystemHandler() override;
    AssetCatalogFileSystemHandler(const AssetCatalogFileSystemHandler&) = delete;
    AssetCatalogFileSystemHandler& operator=(const AssetCatalogFileSystemHandler&) = delete;

    // The asset a path names: the path less the characters it shares with the prefix, less the
    // slashes that follow. Empty when the name could leave the catalog (an absolute name, a ".." part).
    core::string AssetNameOfPath(const char* path) const;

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
    bool GetParentDirectory(const char* path, core::string& parent) override;
    const char* GetFileName(const char* path) override;
    bool IsDirectory(FileEntry& entry) override;
    bool CreateDirectory(FileEntry& entry) override;
    bool Delete(FileEntry& entry, bool recursive) override;
    bool DeleteTree(FileEntry& entry) override;
    bool ReadLink(FileEntry& entry, FileEntry& target) override;
    bool Enumerate(FileEntry& entry, dynamic_array<FileEntryInfo>& entries, bool recursive, void* context,
                   uint32_t filter) override;
    bool Exists(FileEntry& entry) override;

private:
    // The asset's file on disk and its size; false when there is no such asset with data.
    bool LookUp(const char* path, core::string& file, uint64_t& size) const;

    core::string m_Prefix;
    core::string m_CatalogFolder;
};

// Creates the "res:" handler over <dataFolder>/DataAssets and mounts it in the engine's file system;
// a second call before the unmount does nothing. The player unmounts it at shutdown, before the file
// system goes. Entries still open then must not be used again.
void MountAssetCatalogFileSystem(const core::string& dataFolder);
void UnmountAssetCatalogFileSystem();
