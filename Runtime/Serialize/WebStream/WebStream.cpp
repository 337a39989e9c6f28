/*
 * Takes a download in pieces from the feeding thread, packs them into a bounded queue of pooled
 * buffers, and unpacks them on the stream's own thread through a FileStream chosen from the header
 * and the cache address. Each update publishes the newly completed entries as archive paths, then
 * moves the level count and the ready flag forward. Failures go through SetError, which also stops
 * the thread. Where the locks nest, the process mutex is taken before the live-stream lock. The
 * live-stream lock is entered again on the same thread, so it must be recursive.
 */
#include "Runtime/Serialize/WebStream/WebStream.h"

#include <cstring>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Misc/RuntimeStatic.h"
#include "Runtime/Core/Misc/StaticInitCleanupRegistry.h"
#include "Runtime/Core/Utilities/PathNameUtility.h"
#include "Runtime/Serialize/FileSystem/AssetBundleFileSystem.h"
#include "Runtime/Serialize/Loading/ArchiveFileNames.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/WebStream/FileStream.h"

namespace
{
// The longest single wait: a waiting loop looks at its flags again even when no signal comes.
constexpr double kWaitSeconds = 0.05;
const char kCantParseHeader[] = "Invalid Vexel Web File (Can't parse header).";
const char kBadFileLength[] = "Bad file length.";

// The live streams, their reference counts and file-stream replacement share this lock.
struct LiveStreams
{
    Mutex mutex;
    dynamic_array<WebStream*> streams{kMemFile};
};

LiveStreams& GetLiveStreams()
{
    static LiveStreams live;
    return live;
}

struct DownloadBufferPool
{
    Mutex mutex;
    dynamic_array<uint8_t*> free{kMemManager};

    // Frees the idle buffers. One still held by a stream goes to the heap later, when
    // ReturnPooledBuffer finds no pool.
    ~DownloadBufferPool()
    {
        for (uint8_t* buffer : free)
            VEXEL_FREE(kMemFile, buffer);
    }
};

constinit RuntimeStatic<DownloadBufferPool> gDownloadBufferPool(kMemManager);
// Initialize is called for its side effect; the comma expression gives the pointer a value, so the
// call runs during static initialisation.
[[maybe_unused]] void* gDownloadBufferPoolRegistration =
    (gDownloadBufferPool.Initialize("WebStream", "CacheDownloadBuffer", kRuntimeStaticCreateInStartupPass, 0),
     nullptr);

// Shutdown: the live streams stop, then the shared dictionary goes.
void StopWebStreams(void*)
{
    // In this order because a stopping thread aborts its unfinished file stream, and the
    // dictionary must not be in use when it is freed.
    WebStream::StopAll();
    FreeSharedLzmaDictionary();
}
[[maybe_unused]] void* gWebStreamShutdownRegistration = RegisterStaticInitCleanupFromInitializer(
    &gWebStreamShutdownRegistration, nullptr, &StopWebStreams, 0, nullptr);

// The pool is optional: before it is created, after it is destroyed and while it is empty, the
// buffer comes from the heap with the same label and size. Null when that allocation fails.
uint8_t* TakePooledBuffer()
{
    if (DownloadBufferPool* pool = gDownloadBufferPool.Get())
    {
        ScopedMutexLock lock(pool->mutex);
        if (!pool->free.empty())
        {
            uint8_t* buffer = pool->free.back();
            pool->free.pop_back();
            return buffer;
        }
    }
    return static_cast<uint8_t*>(VEXEL_MALLOC_NULL(kMemFile, kDownloadBufferSize));
}

// Keeps up to kMaximumFreeDownloadBuffers idle buffers and frees the rest, so the pool does not
// hold on to the peak of a busy moment.
void ReturnPooledBuffer(uint8_t* buffer)
{
    if (buffer == nullptr)
        return;
    if (DownloadBufferPool* pool = gDownloadBufferPool.Get())
    {
        ScopedMutexLock lock(pool->mutex);
        if (pool->free.size() < (size_t)kMaximumFreeDownloadBuffers)
        {
            pool->free.push_back(buffer);
            return;
        }
    }
    VEXEL_FREE(kMemFile, buffer);
}
} // namespace

void CreateDownloadBufferPool()
{
    gDownloadBufferPool.Create();
}

void DestroyDownloadBufferPool()
{
    gDownloadBufferPool.Destroy();
}

size_t GetFreeDownloadBufferCount()
{
    DownloadBufferPool* pool = gDownloadBufferPool.Get();
    if (pool == nullptr)
        return 0;
    ScopedMutexLock lock(pool->mutex);
    return pool->free.size();
}

// ---------------------------------------------------------------------------------------------

WebStream::WebStream(const core::string& cacheAddress, const Hash128& cacheHash, uint32_t expectedCrc)
    : m_BuffersInFlight(0), m_Stop(false), m_CacheAddress(cacheAddress), m_CacheHash(cacheHash),
      m_LevelsAvailable(0), m_ProcessedBytes(0), m_ExpectedCrc(expectedCrc), m_HeaderParsed(false),
      m_Ready(false), m_AllDataFed(false), m_Finished(false), m_Error(false), m_FileStream(nullptr),
      m_Queue(kMemFile), m_RefCount(0), m_FinishStarted(false), m_FedBytes(0), m_InLiveList(false),
      m_PublishedCount(0), m_LevelsChecked(false), m_SignalCount(0)
{
    {
        LiveStreams& live = GetLiveStreams();
        ScopedMutexLock lock(live.mutex);
        live.streams.push_back(this);
        m_InLiveList = true;
    }
    m_Thread.SetName("WebStreamDecompression");
    // A failed start is reported like other failures: the stream counts as ready, with an error,
    // and its next Update takes it off the live list.
    if (!m_Thread.Start(&WebStream::ThreadEntry, this))
        SetError("Couldn't start the web stream's decompression thread.");
}

WebStream::~WebStream()
{
    // Set before the signal, so the woken thread sees it. The join comes before anything is torn
    // down, because the thread uses the file stream and the queue until it ends.
    m_Stop.store(true, std::memory_order_release);
    Signal();
    m_Thread.Join(true);
    // Before the file stream is deleted: an UpdateAll in progress holds the same lock, so this
    // waits for it, and a later one no longer finds the stream.
    RemoveFromLiveList();
    if (m_FileStream != nullptr)
    {
        // Not finished: everything it wrote goes.
        if (!m_Finished.load(std::memory_order_acquire))
            m_FileStream->Abort();
        VexelDelete(m_FileStream, kMemFile);
        m_FileStream = nullptr;
    }
    ScopedMutexLock lock(m_QueueMutex);
    // Left over after a stop or a failure, when the thread does not drain the queue.
    for (DownloadBuffer& buffer : m_Queue)
        ReleaseDownloadBuffer(buffer);
    m_Queue.clear();
}

void WebStream::AddRef()
{
    // The count starts at 0, so whoever creates the stream needs an AddRef of their own before a
    // Release.
    ScopedMutexLock lock(GetLiveStreams().mutex);
    ++m_RefCount;
}

void WebStream::Release()
{
    {
        ScopedMutexLock lock(GetLiveStreams().mutex);
        if (--m_RefCount > 0)
            return;
    }
    // Destroyed outside the lock: the thread may need it before it can be joined.
    VexelDelete(this, kMemFile);
}

void WebStream::RemoveFromLiveList()
{
    LiveStreams& live = GetLiveStreams();
    ScopedMutexLock lock(live.mutex);
    // StopAll or an earlier Update may have taken the stream off already.
    if (!m_InLiveList)
        return;
    m_InLiveList = false;
    for (size_t i = 0; i < live.streams.size(); ++i)
    {
        if (live.streams[i] == this)
        {
            live.streams.erase(live.streams.begin() + i);
            break;
        }
    }
}

bool WebStream::IsLive() const
{
    ScopedMutexLock lock(GetLiveStreams().mutex);
    return m_InLiveList;
}

size_t WebStream::GetLiveStreamCount()
{
    LiveStreams& live = GetLiveStreams();
    ScopedMutexLock lock(live.mutex);
    return live.streams.size();
}

uint64_t WebStream::GetSignalCount()
{
    std::lock_guard<std::mutex> lock(m_SignalMutex);
    return m_SignalCount;
}

void WebStream::Signal()
{
    {
        std::lock_guard<std::mutex> lock(m_SignalMutex);
        // Waiters compare this count, so a signal sent while nobody waits is not lost.
        ++m_SignalCount;
    }
    m_SignalCondition.notify_all();
}

// The caller must read `seen` before it tests its own condition. If the count was 7 then and a
// signal makes it 8 before the wait begins, the predicate is already true and the call returns at
// once.
void WebStream::WaitForSignal(uint64_t seen)
{
    std::unique_lock<std::mutex> lock(m_SignalMutex);
    m_SignalCondition.wait_for(lock, std::chrono::duration<double>(kWaitSeconds),
                               [&] { return m_SignalCount != seen; });
}

// The text is stored before the flag, so a thread that sees the flag finds the text. Setting
// m_Stop as well ends the thread's loop, and the signal wakes a feeder that waits for a buffer.
void WebStream::SetError(const core::string& error)
{
    {
        ScopedMutexLock lock(m_ErrorMutex);
        m_ErrorText = error;
    }
    m_Error.store(true, std::memory_order_release);
    m_Stop.store(true, std::memory_order_release);
    Signal();
}

core::string WebStream::GetError() const
{
    ScopedMutexLock lock(m_ErrorMutex);
    return m_ErrorText;
}

bool WebStream::IsReady() const
{
    if (HasError())
        return true;
    // A mismatch shows only once all the bytes are in, so with an expected CRC the stream is not
    // ready before FinishStream has run. 0 means that no CRC is expected.
    const bool crcSettled = m_ExpectedCrc == 0 || m_Finished.load(std::memory_order_acquire);
    return crcSettled && m_Ready.load(std::memory_order_acquire);
}

DownloadBuffer WebStream::AcquireDownloadBuffer()
{
    DownloadBuffer buffer = {0, nullptr};
    for (;;)
    {
        const uint64_t seen = GetSignalCount();
        // Takes a slot first and gives it back if that went over the limit, so the count needs no
        // lock.
        if (m_BuffersInFlight.fetch_add(1) + 1 <= kMaximumDownloadBuffersInFlight)
            break;
        m_BuffersInFlight.fetch_sub(1);
        // Nobody will take buffers off the queue any more.
        if (HasError() || m_Stop.load(std::memory_order_acquire) || !m_Thread.IsRunning())
            return buffer;
        WaitForSignal(seen);
    }
    buffer.m_Data = TakePooledBuffer();
    // Given back here because ReleaseDownloadBuffer ignores a null buffer.
    if (buffer.m_Data == nullptr)
        m_BuffersInFlight.fetch_sub(1);
    return buffer;
}

void WebStream::ReleaseDownloadBuffer(DownloadBuffer& buffer)
{
    if (buffer.m_Data == nullptr)
        return;
    // The slot is free before the signal goes out, so a feeder woken by it can take it.
    m_BuffersInFlight.fetch_sub(1);
    ReturnPooledBuffer(buffer.m_Data);
    buffer.m_Data = nullptr;
    buffer.m_Fill = 0;
    Signal();
}

void WebStream::FeedData(const void* data, size_t size, bool finished)
{
    // Nothing will read it: after the last piece, or once the stream has failed.
    if (m_AllDataFed.load(std::memory_order_acquire) || HasError())
    {
        if (finished)
            m_AllDataFed.store(true, std::memory_order_release);
        return;
    }
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    if (bytes == nullptr)
        size = 0;

    // A whole raw download in one call is unpacked here, without queuing.
    if (finished && m_FedBytes == 0 && size > 0)
    {
        // A trial parse: ProcessChunk parses again and fills m_Header. Compressed or unparsable
        // downloads go through the queue.
        WebStreamHeader header;
        if (ParseWebStreamHeader(header, bytes, bytes + size) == kWebStreamHeaderParsed &&
            !header.m_Compressed)
        {
            m_FedBytes = size;
            // Held through unpacking and finishing, so the stream's thread cannot abort the file
            // stream meanwhile. When that thread then finds all data fed and the queue empty, its
            // own FinishStream call does nothing.
            ScopedMutexLock process(m_ProcessMutex);
            ProcessChunk(bytes, size);
            m_AllDataFed.store(true, std::memory_order_release);
            FinishStream();
            return;
        }
    }

    m_FedBytes += size;
    while (size > 0)
    {
        DownloadBuffer buffer = {0, nullptr};
        {
            ScopedMutexLock lock(m_QueueMutex);
            // Only the last buffer can be part-filled, and the thread leaves it alone until all
            // data is fed. It can therefore be taken off, topped up and put back without losing
            // its place.
            if (!m_Queue.empty() && m_Queue.back().m_Fill < kDownloadBufferSize)
            {
                buffer = m_Queue.back();
                m_Queue.pop_back();
            }
        }
        if (buffer.m_Data == nullptr)
        {
            buffer = AcquireDownloadBuffer();
            if (buffer.m_Data == nullptr)
                break;
        }
        const size_t room = kDownloadBufferSize - buffer.m_Fill;
        const size_t count = size < room ? size : room;
        memcpy(buffer.m_Data + buffer.m_Fill, bytes, count);
        buffer.m_Fill += count;
        bytes += count;
        size -= count;
        {
            ScopedMutexLock lock(m_QueueMutex);
            m_Queue.push_back(buffer);
        }
        // The thread would not take a part-filled buffer yet, so it is not woken for one.
        if (buffer.m_Fill == kDownloadBufferSize)
            Signal();
    }
    if (finished)
    {
        m_AllDataFed.store(true, std::memory_order_release);
        Signal();
    }
}

void* WebStream::ThreadEntry(void* self)
{
    static_cast<WebStream*>(self)->RunThread();
    return nullptr;
}

void WebStream::RunThread()
{
    while (!m_Stop.load(std::memory_order_acquire))
    {
        // Both are read before the queue is looked at. If allFed is true, the last piece was
        // queued by then and an empty queue is the end; if it turns true later, the next round
        // picks it up.
        const uint64_t seen = GetSignalCount();
        const bool allFed = m_AllDataFed.load(std::memory_order_acquire);
        bool failed = false;
        bool processedAny = false;
        for (;;)
        {
            DownloadBuffer buffer = {0, nullptr};
            {
                ScopedMutexLock lock(m_QueueMutex);
                // Waiting for a full buffer also keeps the header in one piece: ProcessChunk
                // parses it from the first buffer alone and refuses an incomplete one.
                if (m_Queue.empty() || (m_Queue.front().m_Fill < kDownloadBufferSize && !allFed))
                    break;
                buffer = m_Queue.front();
                m_Queue.erase(m_Queue.begin());
            }
            bool processed;
            {
                ScopedMutexLock process(m_ProcessMutex);
                processed = ProcessChunk(buffer.m_Data, buffer.m_Fill);
            }
            // Released for a failed piece too, so that the slot count stays right.
            ReleaseDownloadBuffer(buffer);
            processedAny = true;
            if (!processed)
            {
                failed = true;
                break;
            }
            if (m_Stop.load(std::memory_order_acquire))
                break;
        }
        // ProcessChunk has already set the error and aborted the file stream, if there was one.
        if (failed)
            return;
        if (m_Stop.load(std::memory_order_acquire))
            break;
        bool queueEmpty;
        {
            ScopedMutexLock lock(m_QueueMutex);
            queueEmpty = m_Queue.empty();
        }
        if (queueEmpty && allFed)
        {
            ScopedMutexLock process(m_ProcessMutex);
            FinishStream();
            return;
        }
        // After progress the queue is looked at again at once; only a round that found nothing
        // waits.
        if (!processedAny)
            WaitForSignal(seen);
    }
    // Stopped from outside before the end. The feeding thread may have made the file stream, and
    // may still be unpacking or finishing a whole download: not aborted under it.
    ScopedMutexLock process(m_ProcessMutex);
    // Update uses the file stream under this lock, so the abort cannot fall into the middle of
    // publishing.
    ScopedMutexLock lock(GetLiveStreams().mutex);
    if (m_FileStream != nullptr && !m_Finished.load(std::memory_order_acquire))
        m_FileStream->Abort();
}

FileStream* WebStream::CreateFileStream()
{
    FileStream* stream = nullptr;
    const bool cached = !m_CacheAddress.empty();
    if (m_Header.m_Compressed)
    {
        if (cached)
            stream = VexelNew<CompressedFileStreamDiskCache>(kMemFile, m_CacheAddress, m_CacheHash);
        else
            stream = VexelNew<CompressedFileStreamMemory>(kMemFile);
    }
    else
    {
        UncompressedFileStream* raw =
            cached ? VexelNew<UncompressedFileStreamDiskCache>(kMemFile, m_CacheAddress, m_CacheHash)
                   : VexelNew<UncompressedFileStream>(kMemFile);
        // ProcessChunk has refused a complete size below the header size, so this cannot wrap:
        // 1000 bytes with a 60-byte header leave a body of 940.
        raw->SetExpectedLength((uint64_t)m_Header.m_CompleteSize - m_Header.m_HeaderSize);
        stream = raw;
    }
    if (cached && !stream->ClaimCacheItem())
    {
        // Another live stream is writing (or holds) the same cache item: this download stays in
        // memory, so both succeed and neither deletes the other's files.
        VexelDelete(stream, kMemFile);
        {
            ScopedMutexLock lock(GetLiveStreams().mutex);
            m_CacheAddress.clear();
        }
        // Goes one level deep: the address is empty now, so the second call makes a memory stream
        // and claims nothing.
        return CreateFileStream();
    }
    stream->SetExpectedCrc(m_ExpectedCrc);
    return stream;
}

bool WebStream::ProcessChunk(const uint8_t* data, size_t size)
{
    if (!m_HeaderParsed.load(std::memory_order_acquire))
    {
        const int32_t result = ParseWebStreamHeader(m_Header, data, data + size);
        // A raw body's length is the complete size less the header: without it nothing can be
        // checked, so such a stream is refused.
        if (result != kWebStreamHeaderParsed ||
            (!m_Header.m_Compressed && m_Header.m_CompleteSize < m_Header.m_HeaderSize))
        {
            SetError(kCantParseHeader);
            return false;
        }
        data += m_Header.m_HeaderSize;
        size -= m_Header.m_HeaderSize;
        m_HeaderParsed.store(true, std::memory_order_release);
    }

    // More than the header declared for the whole download.
    const uint64_t total = (uint64_t)m_Header.m_HeaderSize + GetProcessedBytes() + size;
    // A complete size of 0 switches the check off. With 1000 declared, a 60-byte header and 500
    // body bytes done, a piece of 440 gives 1000 and passes, while 441 gives 1001 and fails.
    if (m_Header.m_CompleteSize != 0 && total > m_Header.m_CompleteSize)
    {
        SetError(kBadFileLength);
        if (m_FileStream != nullptr)
            m_FileStream->Abort();
        return false;
    }

    bool createdNow = false;
    if (m_FileStream == nullptr)
    {
        FileStream* stream = CreateFileStream();
        // The stream is built outside the lock but put in place under it, since Update tests the
        // pointer on another thread.
        ScopedMutexLock lock(GetLiveStreams().mutex);
        m_FileStream = stream;
        createdNow = true;
    }
    // A raw stream knows its size from the header, before anything is written.
    if (!CheckLevels())
        return false;
    m_FileStream->FeedData(data, size);

    if (m_FileStream->HasError())
    {
        // createdNow limits the retry to the first piece, when `data` still holds the body from
        // its start and can be fed again. Nothing is published from an unfinished disk-cached
        // stream, so m_PublishedCount is still 0.
        if (createdNow && !m_CacheAddress.empty())
        {
            // The download cache failed at once: keep the download in memory instead.
            FileStream* memory = nullptr;
            {
                // One lock around the whole exchange, so Update finds the old stream or the new
                // one, never a deleted one.
                ScopedMutexLock lock(GetLiveStreams().mutex);
                m_FileStream->Abort();
                VexelDelete(m_FileStream, kMemFile);
                // An empty address is what makes CreateFileStream choose a memory class.
                m_CacheAddress.clear();
                m_FileStream = nullptr;
                memory = CreateFileStream();
                m_FileStream = memory;
            }
            memory->FeedData(data, size);
        }
        if (m_FileStream->HasError())
        {
            SetError(m_FileStream->GetError());
            m_FileStream->Abort();
            return false;
        }
    }
    // A compressed stream knows its size once the LZMA header has been read.
    if (!CheckLevels())
        return false;
    // Counts body bytes as downloaded, without the header. The file stream's processed size counts
    // archive bytes, which differ when the body is compressed.
    m_ProcessedBytes.fetch_add(size, std::memory_order_acq_rel);
    return true;
}

// Runs once, as soon as the archive size is known; until then it answers true and is asked again.
// In an archive of 5000 bytes a level available after 5000 passes and one after 5001 is refused:
// Update could never reach it, and the stream would stay on the live list.
bool WebStream::CheckLevels()
{
    if (m_LevelsChecked || !m_FileStream->IsExpectedSizeKnown())
        return true;
    m_LevelsChecked = true;
    const uint64_t size = m_FileStream->GetExpectedSize();
    for (size_t i = 0; i < m_Header.m_Levels.size(); ++i)
    {
        if (m_Header.m_Levels[i].m_AvailableAfter > size)
        {
            SetError(FormatString("Invalid Vexel Web File (Level %d is available after %u bytes, beyond the "
                                  "archive's %llu).",
                                  (int)i, m_Header.m_Levels[i].m_AvailableAfter, (unsigned long long)size));
            m_FileStream->Abort();
            return false;
        }
    }
    return true;
}

void WebStream::FinishStream()
{
    ScopedMutexLock lock(m_FinishMutex);
    // The feeding thread and the stream's thread may both get here; the first settles the result.
    if (m_FinishStarted)
        return;
    m_FinishStarted = true;
    if (HasError())
        return;
    if (m_FileStream == nullptr)
    {
        // Nothing but (part of) a header arrived.
        SetError(kCantParseHeader);
        return;
    }
    // Catches a download that was cut short. For a compressed stream this compares the bytes
    // decompressed with the size from the LZMA header.
    if (m_FileStream->GetProcessedSize() != m_FileStream->GetExpectedSize())
    {
        SetError(kBadFileLength);
        m_FileStream->Abort();
        m_Finished.store(true, std::memory_order_release);
        return;
    }
    m_FileStream->Finish();
    if (m_FileStream->HasError())
    {
        SetError(m_FileStream->GetError());
        // What it wrote is of no use; the memory and the staging folder go now.
        m_FileStream->Abort();
    }
    // Stored after the work, so a thread that sees it also sees what Finish left: the entries'
    // final paths or the error.
    m_Finished.store(true, std::memory_order_release);
}

void WebStream::PublishEntries()
{
    // The files of a disk-cached stream are usable only once they are in their final folder.
    if (m_FileStream->IsDiskCache() && !m_Finished.load(std::memory_order_acquire))
        return;
    // Only the entries completed since the last update are copied.
    dynamic_array<FileStreamEntry> entries(kMemFile);
    // The count is also the place to resume: with 3 published and 5 complete, two entries are
    // copied and it becomes 5.
    m_PublishedCount = m_FileStream->CopyCompletedEntries(m_PublishedCount, entries);
    PersistentManager* persistent = GetPersistentManagerIfExists();
    for (const FileStreamEntry& entry : entries)
    {
        const core::string name = JoinPath("archive:/", entry.m_Name);
        // Each entry is mapped in one of two places: serialized files in the persistent manager,
        // the others in the asset bundle file system.
        if (IsSerializedFileName(entry.m_Name))
        {
            if (persistent != nullptr)
                persistent->SetPathRemap(name.c_str(), entry.m_Path.c_str());
        }
        else
            GetAssetBundleFileSystem()->AddRedirect(name.c_str(), entry.m_Path.c_str());
    }
}

void WebStream::Update()
{
    // Keeps the stream's thread from replacing or deleting the file stream while it is used here.
    ScopedMutexLock lock(GetLiveStreams().mutex);
    // Nothing more comes of a failed stream (it counts as ready).
    if (HasError())
    {
        RemoveFromLiveList();
        return;
    }
    if (m_FileStream == nullptr)
        return;
    // Both read before the entries: every entry within the bytes processed is complete by then, so
    // a level is never announced before its files are published; once finished, every entry is.
    const bool finished = m_Finished.load(std::memory_order_acquire);
    const uint64_t processed = m_FileStream->GetProcessedSize();
    PublishEntries();
    const int32_t levelCount = (int32_t)m_Header.m_Levels.size();
    int32_t available = m_LevelsAvailable.load(std::memory_order_acquire);
    if (available < levelCount)
    {
        // Resumes at the levels already announced and stops at the first one not reached. With
        // levels after 100, 300 and 900 bytes and 500 processed, a count of 0 becomes 2.
        int32_t count = available;
        while (count < levelCount && processed >= m_Header.m_Levels[count].m_AvailableAfter)
            ++count;
        if (count > available && (!m_FileStream->IsDiskCache() || m_Finished.load(std::memory_order_acquire)))
        {
            available = count;
            m_LevelsAvailable.store(count, std::memory_order_release);
        }
    }
    // With no levels needed, the stream is ready at the first update that finds a file stream.
    m_Ready.store(available >= (int32_t)m_Header.m_LevelsNeeded, std::memory_order_release);
    // Entries may complete after the last level (every entry of a stream without levels does): the
    // stream is updated until it has finished and its last entries are published.
    if (available >= levelCount && finished)
        RemoveFromLiveList();
}

void WebStream::UpdateAll()
{
    dynamic_array<WebStream*> streams(kMemTempAlloc);
    LiveStreams& live = GetLiveStreams();
    ScopedMutexLock lock(live.mutex);
    // A copy, since Update may take streams off the list. The lock stays held, so none is
    // destroyed before its turn: the destructor has to get through RemoveFromLiveList first.
    streams.assign(live.streams.begin(), live.streams.end());
    for (WebStream* stream : streams)
        stream->Update();
}

// Blocks until the thread has worked off the queue and ended, then publishes at once instead of at
// the next UpdateAll. Data fed afterwards is ignored.
void WebStream::JoinThread()
{
    m_AllDataFed.store(true, std::memory_order_release);
    Signal();
    m_Thread.Join(false);
    Update();
}

void WebStream::StopAll()
{
    LiveStreams& live = GetLiveStreams();
    dynamic_array<WebStream*> streams(kMemTempAlloc);
    {
        ScopedMutexLock lock(live.mutex);
        streams.assign(live.streams.begin(), live.streams.end());
        // Cleared with the list, so the destructors that run later do not search it.
        for (WebStream* stream : streams)
            stream->m_InLiveList = false;
        live.streams.clear();
    }
    for (WebStream* stream : streams)
    {
        stream->m_Stop.store(true, std::memory_order_release);
        stream->Signal();
        // Joined without the lock, which the thread takes on its way out to abort its file stream;
        // holding it here would block both. The streams are not deleted: their references still
        // own them.
        stream->m_Thread.Join(true);
    }
}
