/*
 * Serves a file as equally sized blocks through two buffers filled by asynchronous reads. Locking
 * a block finds its buffer or issues its read, starts reading the following block into the other
 * buffer when that one is idle, and only then waits for the first. A lock count keeps a buffer
 * from being read over while a cursor points into it, so a successful lock must be matched by an
 * unlock. Direct reads bypass the buffers and use a request of their own.
 */
#include "Runtime/Serialize/CacheReaderFile.h"

#include <cstring>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Serialize/FileSystem/FileSystemFunctions.h"

namespace
{
// Gives empty ranges a non-null address, because a null begin from LockNextCacheBlock means that
// the lock failed.
const uint8_t kNoBytes[1] = {};
} // namespace

FileCacherRead::FileCacherRead(const char* path, int32_t cacheSize)
    : m_CacheSize(cacheSize), m_FileSize(0), m_Path(ResolveFilePath(path)), m_IssuedReads(0),
      m_ReportedNoManager(false)
{
    // The length is taken once; block ends and range checks keep using it even if the file changes
    // later.
    m_FileSize = ::GetFileLength(m_Path.c_str());
    for (Slot& slot : m_Slots)
    {
        slot.m_Buffer = nullptr;
        slot.m_Block = -1;
        slot.m_Locked = 0;
        if (cacheSize > 0)
            slot.m_Buffer = static_cast<uint8_t*>(VEXEL_MALLOC_NULL(kMemFile, (uint64_t)cacheSize));
    }
    if (cacheSize <= 0)
        ErrorString(FormatString("File cache for '%s' needs a positive block size, not %d", m_Path.c_str(),
                                 (int)cacheSize)
                        .c_str());
}

FileCacherRead::~FileCacherRead()
{
    for (Slot& slot : m_Slots)
    {
        // The read writes into this buffer, so it must have ended before the buffer is freed.
        Wait(slot.m_Request);
        if (slot.m_Buffer != nullptr)
            VEXEL_FREE(kMemFile, slot.m_Buffer);
    }
    if (AsyncReadManager* manager = GetAsyncReadManager())
        manager->CloseFile(m_Path);
}

void FileCacherRead::Queue(AsyncReadRequest& request)
{
    AsyncReadManager* manager = GetAsyncReadManager();
    if (manager == nullptr)
    {
        if (!m_ReportedNoManager)
            ErrorString(FormatString("No AsyncReadManager is running to read '%s'", m_Path.c_str()).c_str());
        m_ReportedNoManager = true;
        // Callers learn of the missing manager as an ordinary failed read, on every request,
        // though the error is logged once.
        request.m_Status.store(kAsyncReadFailed, std::memory_order_release);
        return;
    }
    ++m_IssuedReads;
    manager->Request(request);
}

void FileCacherRead::Wait(AsyncReadRequest& request)
{
    if (!request.IsInFlight())
        return;
    if (AsyncReadManager* manager = GetAsyncReadManager())
        manager->WaitForRequest(request);
}

bool FileCacherRead::IssueBlockRead(int32_t block, int32_t slot)
{
    const uint64_t position = (uint64_t)block * (uint64_t)m_CacheSize;
    // Read-ahead from the last block asks for one past the end; refusing it here leaves the slot
    // as it was.
    if (block < 0 || position >= m_FileSize)
        return false;
    Slot& target = m_Slots[slot];
    const uint64_t rest = m_FileSize - position;
    // The last block is cut to what remains: with 600 bytes and blocks of 256, block 2 starts at
    // 512 and reads 88.
    target.m_Request.SetRead(m_Path, target.m_Buffer, rest < (uint64_t)m_CacheSize ? rest : m_CacheSize,
                             position);
    target.m_Block = block;
    Queue(target.m_Request);
    return true;
}

int32_t FileCacherRead::FindSlot(int32_t block)
{
    // A slot whose read failed is read again rather than trusted.
    for (int32_t i = 0; i < kSlotCount; ++i)
    {
        if (m_Slots[i].m_Block == block && m_Slots[i].m_Request.GetStatus() != kAsyncReadFailed)
            return i;
    }

    // The last free slot; a locked slot belongs to a cursor and is never read over.
    int32_t candidate = -1;
    for (int32_t i = 0; i < kSlotCount; ++i)
    {
        if (!m_Slots[i].m_Request.IsInFlight() && m_Slots[i].m_Locked == 0)
            candidate = i;
    }
    if (candidate < 0)
    {
        // No slot is idle, so an unlocked one still being filled is waited for; reissuing its
        // request earlier would have two reads writing one buffer.
        for (int32_t i = 0; i < kSlotCount && candidate < 0; ++i)
        {
            if (m_Slots[i].m_Locked == 0)
            {
                Wait(m_Slots[i].m_Request);
                candidate = i;
            }
        }
    }
    if (candidate < 0)
    {
        ErrorString(FormatString("Every block of the file cache for '%s' is locked; block %d cannot be read",
                                 m_Path.c_str(), (int)block)
                        .c_str());
        return -1;
    }
    IssueBlockRead(block, candidate);
    return candidate;
}

bool FileCacherRead::LockCacheBlock(int32_t block, const uint8_t*& begin, const uint8_t*& end)
{
    begin = end = kNoBytes;
    if (m_Slots[0].m_Buffer == nullptr || m_Slots[1].m_Buffer == nullptr)
        return false;
    // Nothing lies at or past the end: an empty block, and no read is issued for it.
    if (block < 0 || (uint64_t)block * (uint64_t)m_CacheSize >= m_FileSize)
        return true;

    const int32_t index = FindSlot(block);
    if (index < 0)
        return false;
    Slot& slot = m_Slots[index];
    Slot& other = m_Slots[1 - index];
    // Issued before the wait below, so both reads can run together and a sequential reader finds
    // its next block already on the way.
    if (!other.m_Request.IsInFlight() && other.m_Locked == 0 && other.m_Block != block + 1)
        IssueBlockRead(block + 1, 1 - index);

    Wait(slot.m_Request);
    if (slot.m_Request.GetStatus() != kAsyncReadDone)
    {
        // The buffer holds whatever the failed read left, or an older block: hand out none of it.
        slot.m_Block = -1;
        memset(slot.m_Buffer, 0, (size_t)m_CacheSize);
        begin = end = slot.m_Buffer;
        return false;
    }
    // Counted only on success, so a failed lock needs no unlock.
    ++slot.m_Locked;
    begin = slot.m_Buffer;
    end = slot.m_Buffer + slot.m_Request.m_Size;
    return true;
}

void FileCacherRead::UnlockCacheBlock(int32_t block)
{
    for (Slot& slot : m_Slots)
    {
        // Empty blocks past the end never occupy a slot, so unlocking one changes nothing.
        if (slot.m_Block == block && slot.m_Locked > 0)
            --slot.m_Locked;
    }
}

bool FileCacherRead::DirectRead(void* destination, uint64_t position, uint64_t size)
{
    // The first test keeps the subtraction from wrapping, and subtracting avoids the overflow that
    // position + size could have.
    if (position > m_FileSize || m_FileSize - position < size)
    {
        VEXEL_LOG_MODE(kLogModeGraveError, "m_FileSize - position < size", 0);
        return false;
    }
    m_DirectRequest.SetRead(m_Path, destination, size, position);
    Queue(m_DirectRequest);
    Wait(m_DirectRequest);
    return m_DirectRequest.GetStatus() == kAsyncReadDone;
}

const void* FileCacherRead::GetAddressOfMemory() const
{
    ErrorString("GetAddressOfMemory called on CacheReaderBase which does not support it");
    return nullptr;
}
