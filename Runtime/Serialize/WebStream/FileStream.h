#pragma once
// File streams take the archive body of a web stream, raw or decompressed, in order, piece by
// piece, on the web stream's thread. They read the entry directory from the first bytes, then
// write every entry into a file of its own: a fresh folder of the memory file system, or a staging
// folder that is moved into the download cache when the download completes. The entry bytes are
// covered by a CRC-32 in the order they are written.
//
// Entry names and ranges are outside input. The directory is invalid when a name would leave the
// destination folder, holds a newline (it would split the item info line) or ends in "/", names the
// cache's own "__info" or "__lock", or names an entry twice (after normalisation; in letter case
// too where the files go to the memory file system, whose names ignore it), and when an entry ends
// beyond the archive's declared size or overlaps another entry's bytes.
//
// Memory streams keep their files in memory: all of them together, with the LZMA dictionaries of all
// compressed streams (disk-cached ones too), may declare at most the web stream memory limit,
// checked before anything is allocated for the files or the decoder.
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "Runtime/Core/Containers/String.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Hash/Hash128.h"
#include "Runtime/Core/Threads/Mutex.h"
#include "Runtime/Serialize/FileSystem/File.h"
#include "Runtime/Serialize/FileSystem/FileEntry.h"

class MemoryFileSystem;
class DiskCache;

// The archive directory never needs more than this; a longer one, or one of more entries, is
// refused.
constexpr size_t kMaximumArchiveDirectorySize = 16u << 20;
constexpr uint32_t kMaximumArchiveEntryCount = 65536;
// A longer entry name would not fit a path below a memory stream's folder ("mem:/VexelWebStream-N/")
// or "archive:/"; the folder chosen for the files is checked against the names too.
constexpr size_t kMaximumArchiveEntryNameLength = (size_t)kFileEntryMaxPathLength - 64;
constexpr size_t kFileStreamBufferSize = 262144;

// The bytes that the memory streams' files may declare in all.
constexpr uint64_t kDefaultWebStreamMemoryLimit = 512ull << 20;
uint64_t GetWebStreamMemoryLimit();
void SetWebStreamMemoryLimit(uint64_t bytes);
// The bytes the live memory streams have declared.
uint64_t GetWebStreamMemoryInUse();

struct FileStreamEntry
{
    core::string m_Name; // normalised
    core::string m_Path; // set once the entry's last byte has been written
    uint64_t m_End;
    uint64_t m_Start;
};

class FileStream
{
public:
    enum Kind : int32_t
    {
        kCompressedMemory = 0,
        kCompressedDiskCache = 1,
        kUncompressedMemory = 2,
        kUncompressedDiskCache = 3,
    };

    FileStream();
    virtual ~FileStream();
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    // The next piece of the body (compressed streams: the compressed body).
    virtual void FeedData(const uint8_t* data, size_t size) = 0;
    virtual void Finish() = 0;
    // Later calls do nothing.
    virtual void Abort() = 0;
    virtual int32_t GetKind() const = 0;
    virtual uint64_t GetExpectedSize() const = 0;
    // Safe to read from another thread while the stream is fed.
    virtual uint64_t GetProcessedSize() const = 0;
    // False while the expected size is still to be read (the LZMA header).
    virtual bool IsExpectedSizeKnown() const { return true; }
    virtual void AddEntry(const core::string& name, uint64_t start, uint64_t end);
    // Disk-cache streams take their item in the download cache's in-use set, so that a second
    // download of the same address neither deletes nor replaces it while this one is alive; false
    // when another stream has it.
    virtual bool ClaimCacheItem() { return true; }

    // True when the directory was read. False with the error text set when it is invalid, and
    // false with the error text empty when it is only incomplete.
    bool ReadDirectory(const uint8_t* data, size_t size);
    core::string ChooseArchiveFolder(const core::string& base);
    void BeginCrc();
    void UpdateCrc(const void* data, size_t size);
    bool CheckCrc();
    void SetExpectedCrc(uint32_t crc) { m_ExpectedCrc = crc; }

    bool HasError() const { return !m_Error.empty(); }
    const core::string& GetError() const { return m_Error; }
    bool IsDirectoryRead() const { return m_DirectoryRead; }
    const core::string& GetFolder() const { return m_Folder; }
    // A copy, under the entries' mutex (the main thread reads them while the stream is fed).
    void GetEntries(dynamic_array<FileStreamEntry>& entries) const;
    // Appends copies of the entries completed after the first `from` of them, in the order they were
    // completed, and answers how many are complete: the per-frame update copies only what is new.
    size_t CopyCompletedEntries(size_t from, dynamic_array<FileStreamEntry>& entries) const;
    size_t GetEntryCount() const;
    // How many times the whole directory was parsed: once, when it is complete.
    int32_t GetDirectoryParseCount() const { return m_DirectoryParses; }
    bool IsDiskCache() const
    {
        return GetKind() == kCompressedDiskCache || GetKind() == kUncompressedDiskCache;
    }
    bool KeepsFilesInMemory() const { return !IsDiskCache(); }

protected:
    // The directory phase, then the entry phase, for a piece whose first byte lies at the given
    // position of the archive.
    void ProcessArchivePiece(const uint8_t* data, size_t size);
    virtual bool PrepareCache() = 0;
    virtual bool CompleteCache() = 0;
    // Raw memory streams make each entry file at its final size before writing.
    virtual bool CreateEntryFile(const core::string& path, uint64_t size);
    // The bytes the archive declares (the uncompressed size, the raw body length): the directory
    // and every entry must end within them.
    virtual uint64_t GetArchiveLimit() const = 0;
    void SetError(const core::string& error);

    // The declared bytes (the files of the memory classes, the LZMA dictionary of the compressed
    // ones) are taken from the web stream memory limit, once; `dictionary` of them go back when the
    // decoder is freed, the rest with the folder.
    bool ReserveMemory(uint64_t bytes, uint64_t dictionary = 0);
    void ReturnDictionaryMemory();
    bool PrepareMemoryFolder();
    // Memory classes: the files stay where they are.
    bool CompleteMemoryCache() { return true; }
    bool ClaimDiskCacheItem(const core::string& address, const Hash128& hash);
    bool PrepareDiskCacheFolder(const core::string& address, const Hash128& hash, uint64_t bytesToCome);
    bool CompleteDiskCache(const core::string& address, const Hash128& hash);
    // Every entry has been written whole; else the error names the first that was not.
    bool CheckAllEntriesWritten();
    // Closes the files and removes the folder with everything written (unless it was moved into
    // the cache); releases the memory file system, the reserved memory and the claimed cache item.
    void RemoveFolder();

    dynamic_array<FileStreamEntry> m_Entries;
    mutable Mutex m_EntriesMutex;
    core::string m_Error;
    uint32_t m_ExpectedCrc;
    uint32_t m_Crc;

    core::string m_Folder;
    File m_LockFile;
    File m_EntryFile;
    core::string m_OpenEntryName;
    core::string m_OpenEntryPath;
    uint64_t m_WrittenBytes;
    uint64_t m_ArchivePosition;
    dynamic_array<uint8_t> m_DirectoryBuffer;
    bool m_DirectoryRead;
    MemoryFileSystem* m_MemoryFileSystem;
    int32_t m_StagingLock;
    uint64_t m_ReservedMemory;
    uint64_t m_ReservedDictionary;
    core::string m_ClaimedItem;

private:
    enum DirectoryResult
    {
        kDirectoryComplete,
        kDirectoryIncomplete,
        kDirectoryInvalid,
    };
    DirectoryResult ParseDirectory(const uint8_t* data, size_t size);
    bool CheckEntryCount(uint32_t count);
    bool CheckEntryName(const core::string& storedName, const core::string& name);
    // False, with the error naming the entry, when a name does not fit below the folder.
    bool CheckEntryPaths(const core::string& folder);
    size_t GetLongestEntryName() const;
    // Duplicate names and overlapping ranges over the whole directory; fills the write order.
    bool CheckEntries();
    // Finds the end of the directory in the buffer without parsing it, resuming where the last
    // piece left off, so that a long directory is parsed only once it is complete.
    DirectoryResult ScanDirectory();
    void CreateEmptyEntries();
    void WriteEntries(const uint8_t* data, size_t size, uint64_t position);
    void CompleteEntry(uint32_t index, const core::string& path);

    // The entries with bytes, by start offset (they do not overlap), and the next to be written.
    dynamic_array<uint32_t> m_WriteOrder;
    size_t m_NextToWrite;
    // The entries written whole, in that order; under the entries' mutex.
    dynamic_array<uint32_t> m_Completed;
    // Directory scan: the entry count (-1 until read), entries found, where the next one starts
    // and how far the search for its name's end has got.
    int64_t m_DirectoryCount;
    uint32_t m_DirectoryEntriesFound;
    size_t m_DirectoryScanAt;
    size_t m_DirectorySearchFrom;
    int32_t m_DirectoryParses;
};

// The LZMA stage: the body is 5 property bytes, the uncompressed size (8 bytes, little-endian, of
// which the low 4 are used) and the compressed data.
class CompressedFileStream : public FileStream
{
public:
    CompressedFileStream();
    ~CompressedFileStream() override;

    void FeedData(const uint8_t* data, size_t size) override;
    void Finish() override;
    void Abort() override;
    uint64_t GetExpectedSize() const override { return m_UncompressedSize; }
    uint64_t GetProcessedSize() const override { return m_Produced.load(std::memory_order_acquire); }
    bool IsExpectedSizeKnown() const override { return m_DecoderInitialized; }

protected:
    virtual void ProcessDecompressed(size_t count) = 0;
    uint64_t GetArchiveLimit() const override { return m_UncompressedSize; }
    void FreeDecoder();

    bool m_DecoderInitialized;
    bool m_Aborted;
    void* m_Decoder; // lzma_stream, label File
    uint64_t m_UncompressedSize;
    std::atomic<uint64_t> m_Produced;
    uint8_t* m_Output;
};

class CompressedFileStreamMemory : public CompressedFileStream
{
public:
    CompressedFileStreamMemory();
    ~CompressedFileStreamMemory() override;
    int32_t GetKind() const override { return kCompressedMemory; }

protected:
    void ProcessDecompressed(size_t count) override;
    bool PrepareCache() override { return PrepareMemoryFolder(); }
    bool CompleteCache() override { return CompleteMemoryCache(); }
};

class CompressedFileStreamDiskCache : public CompressedFileStreamMemory
{
public:
    CompressedFileStreamDiskCache(const core::string& address, const Hash128& hash);
    int32_t GetKind() const override { return kCompressedDiskCache; }
    bool ClaimCacheItem() override { return ClaimDiskCacheItem(m_Address, m_Hash); }

protected:
    bool PrepareCache() override { return PrepareDiskCacheFolder(m_Address, m_Hash, m_UncompressedSize); }
    bool CompleteCache() override { return CompleteDiskCache(m_Address, m_Hash); }

private:
    core::string m_Address;
    Hash128 m_Hash;
};

class UncompressedFileStream : public FileStream
{
public:
    UncompressedFileStream();
    ~UncompressedFileStream() override;

    void FeedData(const uint8_t* data, size_t size) override;
    void Finish() override;
    void Abort() override;
    int32_t GetKind() const override { return kUncompressedMemory; }
    uint64_t GetExpectedSize() const override { return m_ExpectedLength; }
    uint64_t GetProcessedSize() const override { return m_Processed.load(std::memory_order_acquire); }
    void SetExpectedLength(uint64_t length) { m_ExpectedLength = length; }

protected:
    bool PrepareCache() override { return PrepareMemoryFolder(); }
    bool CompleteCache() override { return CompleteMemoryCache(); }
    virtual void ProcessData(const uint8_t* data, size_t size);
    bool CreateEntryFile(const core::string& path, uint64_t size) override;
    uint64_t GetArchiveLimit() const override { return m_ExpectedLength; }

    uint8_t* m_Staging;
    uint64_t m_ExpectedLength;
    std::atomic<uint64_t> m_Processed;
    bool m_Aborted;
};

class UncompressedFileStreamDiskCache : public UncompressedFileStream
{
public:
    UncompressedFileStreamDiskCache(const core::string& address, const Hash128& hash);
    int32_t GetKind() const override { return kUncompressedDiskCache; }
    bool ClaimCacheItem() override { return ClaimDiskCacheItem(m_Address, m_Hash); }

protected:
    bool PrepareCache() override { return PrepareDiskCacheFolder(m_Address, m_Hash, m_ExpectedLength); }
    bool CompleteCache() override { return CompleteDiskCache(m_Address, m_Hash); }
    bool CreateEntryFile(const core::string&, uint64_t) override { return true; }

private:
    core::string m_Address;
    Hash128 m_Hash;
};

// The LZMA decoder's allocator: an allocation of exactly the shared dictionary's size gets the
// one shared 8 MiB dictionary while it is free.
constexpr size_t kSharedLzmaDictionarySize = 0x800000;
bool IsSharedLzmaDictionaryInUse();
// Shutdown: frees the shared dictionary (it must not be in use).
void FreeSharedLzmaDictionary();
