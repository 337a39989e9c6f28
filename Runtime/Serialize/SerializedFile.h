#pragma once
// One open serialized object file: the 20-byte big-endian header, the metadata (version text, build
// target, types with their stored trees, the object table sorted by path ID, script types,
// externals), and the objects' data, each object read in the transfer kind the file calls for.
// Every offset, size and count is checked against the bytes that remain before it is used: a damaged
// or truncated file is refused as a whole.
#include <atomic>
#include <cstdint>

#include "Runtime/Core/Allocator/MemoryLabels.h"
#include "Runtime/Core/Containers/LabelledContainers.h"
#include "Runtime/Core/Containers/String.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Utilities/GUID.h"
#include "Runtime/Serialize/CacheReadCursor.h"

class Object;
class TypeTree;
class FileCacherRead;

// The identity of a file a serialized file refers to.
struct FileIdentifier
{
    core::string pathName;
    int32_t type = 0;
    GUID guid;
};

// A script class a serialized file refers to: file index 0 = this file, n = the n-th external.
struct ScriptTypeReference
{
    int32_t fileIndex = -1;
    int64_t pathID = 0;
};

struct SerializedObjectEntry
{
    int64_t pathID;
    // Absolute within the underlying file, the data offset already added (not the start offset).
    uint32_t byteStart;
    uint32_t byteSize;
    int32_t typeID;
    int16_t classID;
    int16_t scriptTypeIndex;
    uint8_t flag;
};

struct SerializedTypeRecord
{
    enum
    {
        kNotCompared = -1,
        kEqual = 0,
        kDifferent = 1,
    };
    uint32_t scriptID[4] = {0, 0, 0, 0};
    uint32_t typeHash[4] = {0, 0, 0, 0};
    // Owned by the record; null when the file stores no tree for the type.
    TypeTree* tree = nullptr;
    int32_t compareState = kNotCompared;
};

// A side file of a serialized file: the file's path with "." and the suffix appended.
class ResourceImage
{
public:
    // Slot 0 "resG", 1 "res": read whole into memory (label Resource); slot 2 "resS": the path only.
    enum
    {
        kGPUData = 0,
        kResourceData = 1,
        kStreamingData = 2,
        kSlotCount = 3,
    };
    static const char* GetSuffix(int32_t slot);

    ResourceImage(const char* path, bool readIntoMemory);
    ~ResourceImage();
    ResourceImage(const ResourceImage&) = delete;
    ResourceImage& operator=(const ResourceImage&) = delete;

    bool IsLoaded() const { return m_Image.m_Data != nullptr; }
    const core::string& GetPath() const { return m_Path; }
    CacheResourceImage& GetCacheImage() { return m_Image; }

private:
    core::string m_Path;
    CacheResourceImage m_Image;
};

// The three slots; any may be null. The serialized file takes ownership of what it is given (made
// with VexelNew<ResourceImage>(kMemResource, ...)) and clears the group's slots.
struct ResourceImageGroup
{
    ResourceImage* images[ResourceImage::kSlotCount] = {nullptr, nullptr, nullptr};
};

// Fills every empty slot whose side file (path + "." + suffix) exists.
void OpenResourceImages(const char* path, ResourceImageGroup& group);

class SerializedFile
{
public:
    enum OpenResult
    {
        kOpened = 0,
        kDamaged = -1,
        kVersionTooNew = 1,
    };
    static constexpr uint32_t kHeaderSize = 20;
    static constexpr int32_t kNewestFormatVersion = 15;
    static constexpr int32_t kBuildTarget = 9;
    static constexpr const char* kVersionText = "5.2.5z1";
    // Read-options bit: a built-in resource file.
    static constexpr uint32_t kReadBuiltinResource = 0x1000000;

    SerializedFile();
    // A new file record with the label the last Release frees it with.
    static SerializedFile* Create();

    // result 0 opened, -1 damaged or unsupported, 1 format version too new. length: the readable length
    // of the underlying file, counted from its start like startOffset (startOffset + the serialized
    // file's size must fit in it); -1 takes the file's length, and a longer one is cut to it. The read
    // cache always keeps two blocks of cacheSize bytes.
    int32_t InitializeRead(const char* path, ResourceImageGroup& resourceImages, int32_t cacheSize,
                           uint32_t options, uint64_t startOffset, int64_t length);

    bool IsAvailable(int64_t pathID) const;
    // Only for an available path ID.
    int32_t GetClassID(int64_t pathID) const;
    // False for an unknown path ID. No script: file index -1, path ID 0.
    bool GetProduceData(int64_t pathID, int32_t& classID, ScriptTypeReference& script,
                        MemoryLabel& label) const;
    // Path IDs of every object whose class can be produced, in table order.
    void GetAllFileIDs(dynamic_array<int64_t>& out) const;
    // The last entry's path ID; 0 for an empty table.
    int64_t GetHighestID() const;

    SerializedTypeRecord& GetTypeRecord(int32_t typeID);
    void AddExternalRef(const FileIdentifier& external);
    int32_t GetExternalCount() const;
    // index 0 .. count-1 (external n of the file format is index n-1).
    const FileIdentifier& GetExternal(int32_t index) const;

    // Reads one object in the kind the file calls for (matching reader when the stored tree differs,
    // swapped reader, plain reader). mode 1: the object was produced on the loading thread (transfer
    // flag 0x800000). False for a path ID not in the table and when the read failed (a refused count,
    // a read outside the object's bytes, a failed block read; the reader logged it): the object is then
    // half-read and must not be published.
    bool ReadObject(int64_t pathID, int32_t mode, bool persistent, Object& object, TypeTree** outStoredTree,
                    bool* outSafeLoaded);

    // The reference count starts at 1; the last release destroys the file.
    void Retain() { m_RefCount.fetch_add(1, std::memory_order_relaxed); }
    void Release();

    int32_t GetFormatVersion() const { return m_FormatVersion; }
    bool IsSwapped() const { return m_Swapped; }
    bool HasTypeTrees() const { return m_HasTypeTrees; }
    int32_t GetBuildTarget() const { return m_BuildTarget; }
    uint32_t GetReadOptions() const { return m_ReadOptions; }
    const core::string& GetVersionText() const { return m_VersionText; }
    const char* GetPathName() const;
    bool IsStream() const { return m_IsStream; }
    void SetIsStream(bool stream) { m_IsStream = stream; }
    const dynamic_array<SerializedObjectEntry>& GetObjects() const { return m_Objects; }
    const dynamic_array<ScriptTypeReference>& GetScriptTypes() const { return m_ScriptTypes; }
    // The entry of a path ID (binary search), null when absent.
    const SerializedObjectEntry* FindObject(int64_t pathID) const;

private:
    ~SerializedFile();
    SerializedFile(const SerializedFile&) = delete;
    SerializedFile& operator=(const SerializedFile&) = delete;

    int32_t ReadHeader();
    bool ReadMetadata(int32_t version, uint64_t dataOffset, const uint8_t* block, uint64_t blockSize,
                      uint64_t dataEnd);
    bool ReadMetadataSwapped(int32_t version, uint64_t dataOffset, const uint8_t* block, uint64_t blockSize,
                             uint64_t dataEnd);
    template <bool kSwapped>
    bool ParseMetadata(int32_t version, uint64_t dataOffset, const uint8_t* block, uint64_t blockSize,
                       uint64_t dataEnd);
    bool CheckVersionText() const;
    bool ExtractScriptReferences();
    void PatchRemappedClassIDs();
    // Drops everything the metadata registered, so a refused file keeps nothing half-read.
    void ClearMetadata();
    void ReportLayoutMismatch(Object& object, uint64_t readCount, uint64_t expectedCount) const;

    MemoryLabel m_ObjectLabel;

    core::map<int32_t, SerializedTypeRecord, kMemSerialization> m_Types;
    dynamic_array<SerializedObjectEntry> m_Objects;
    dynamic_array<ScriptTypeReference> m_ScriptTypes;
    core::vector<FileIdentifier, kMemSerialization> m_Externals;
    core::string m_VersionText;
    int32_t m_FormatVersion;
    bool m_Swapped;
    bool m_HasTypeTrees;
    bool m_IsStream;
    int32_t m_BuildTarget;
    uint32_t m_ReadOptions;
    uint64_t m_StartOffset;
    uint64_t m_ReadableLength;
    ResourceImageGroup m_ResourceImages;
    FileCacherRead* m_ReadCache;
    std::atomic<int32_t> m_RefCount;
};

// In-memory write and read of one object (native byte order, the plain reader and writer).
void WriteObjectToMemory(Object& object, dynamic_array<uint8_t>& data, uint32_t flags);
void ReadObjectFromMemory(Object& object, const dynamic_array<uint8_t>& data, uint32_t flags);
// Copies the serialized state of source onto destination (same class), then awakes it with mode 4.
void CopySerialized(Object& source, Object& destination);
