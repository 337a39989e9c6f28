#pragma once
// Reads a file through the asynchronous read thread in blocks of a given size (7168 bytes for
// serialized object files). Two slots hold the last blocks read; locking a block also requests the
// next one, so a sequential pass finds each block already on its way.
#include "Runtime/Core/Containers/String.h"
#include "Runtime/Serialize/AsyncReadManager.h"
#include "Runtime/Serialize/CacheReaderBase.h"

// The block size of serialized object files.
constexpr int32_t kFileCacheBlockSize = 7168;

class FileCacherRead : public CacheReaderBase
{
public:
    enum
    {
        kSlotCount = 2
    };

    // The file's length is taken now; a file that cannot be found reads as empty.
    FileCacherRead(const char* path, int32_t cacheSize);
    ~FileCacherRead() override;
    FileCacherRead(const FileCacherRead&) = delete;
    FileCacherRead& operator=(const FileCacherRead&) = delete;

    // Refuses a range past the end of the file instead of issuing it.
    bool DirectRead(void* destination, uint64_t position, uint64_t size) override;
    bool LockCacheBlock(int32_t block, const uint8_t*& begin, const uint8_t*& end) override;
    void UnlockCacheBlock(int32_t block) override;
    int32_t GetCacheSize() const override { return m_CacheSize; }
    const char* GetPathName() const override { return m_Path.c_str(); }
    uint64_t GetFileLength() const override { return m_FileSize; }
    const void* GetAddressOfMemory() const override;

    // For tests: the block a slot holds or is reading (-1 when none) and the size last requested.
    int32_t GetSlotBlock(int32_t slot) const { return m_Slots[slot].m_Block; }
    uint64_t GetSlotRequestSize(int32_t slot) const { return m_Slots[slot].m_Request.m_Size; }
    bool IsSlotInFlight(int32_t slot) const { return m_Slots[slot].m_Request.IsInFlight(); }
    // Reads handed to the read thread so far.
    uint32_t GetIssuedReadCount() const { return m_IssuedReads; }

private:
    struct Slot
    {
        uint8_t* m_Buffer;
        int32_t m_Block;
        // A count rather than a flag, so a second cursor on the same block keeps it locked.
        int32_t m_Locked;
        AsyncReadRequest m_Request;
    };

    bool IssueBlockRead(int32_t block, int32_t slot);
    // The slot holding or now reading the block; -1 when no slot can take it.
    int32_t FindSlot(int32_t block);
    void Queue(AsyncReadRequest& request);
    void Wait(AsyncReadRequest& request);

    int32_t m_CacheSize;
    uint64_t m_FileSize;
    core::string m_Path;
    Slot m_Slots[kSlotCount];
    AsyncReadRequest m_DirectRequest;
    uint32_t m_IssuedReads;
    bool m_ReportedNoManager;
};
