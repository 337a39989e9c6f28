#pragma once
// A downloaded archive unpacked while it downloads. The web request feeds each new piece of the
// download through FeedData; the stream's "WebStreamDecompression" thread parses the header,
// decompresses LZMA bodies and hands the archive to a file stream that writes every entry to the
// memory file system or the download cache. The main thread updates every live stream once per
// frame (UpdateAll), marking how many levels are available and publishing each entry once it is
// complete, whether or not levels remain (an entry of a disk-cached stream once the stream finished):
// serialized files to the persistent manager's path table and the other files as "archive:/"
// redirects, both under "archive:/" + entry name.
//
// Failures are kept as the stream's error text for the web request to report; a stream in error
// counts as ready so that its request completes, and leaves the live list at the next update. The
// level table is checked against the archive's size as soon as that is known: a level that could
// never come free fails the stream instead of leaving it unfinished for ever.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "Runtime/Core/Containers/String.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Hash/Hash128.h"
#include "Runtime/Core/Threads/Mutex.h"
#include "Runtime/Core/Threads/Thread.h"
#include "Runtime/Serialize/WebStream/WebStreamHeader.h"

class FileStream;

constexpr size_t kDownloadBufferSize = 131072;
constexpr int32_t kMaximumDownloadBuffersInFlight = 9;
constexpr int32_t kMaximumFreeDownloadBuffers = 4;

struct DownloadBuffer
{
    size_t m_Fill;
    uint8_t* m_Data; // kDownloadBufferSize bytes, label File
};

class WebStream
{
public:
    // An empty cache address keeps the files in memory. The thread starts at once.
    WebStream(const core::string& cacheAddress, const Hash128& cacheHash, uint32_t expectedCrc);
    WebStream(const WebStream&) = delete;
    WebStream& operator=(const WebStream&) = delete;

    // The creator holds no reference until it calls AddRef; the last Release destroys the stream.
    void AddRef();
    void Release();

    // The bytes not fed before; finished with the last piece. May wait while nine buffers are in
    // flight. Data after the last piece, or after the stream has failed, is dropped.
    void FeedData(const void* data, size_t size, bool finished);
    bool IsReady() const;

    // Main thread, once per frame.
    static void UpdateAll();
    void Update();
    // No more data will come: waits for the thread to finish (a download cut short ends with
    // "Bad file length."), then updates once more.
    void JoinThread();
    // Shutdown: stops every live stream's thread and empties the list.
    static void StopAll();
    static size_t GetLiveStreamCount();
    // Still updated by UpdateAll: until it has failed, or finished with every level available.
    bool IsLive() const;

    Thread& GetThread() { return m_Thread; }
    int32_t GetLevelsAvailable() const { return m_LevelsAvailable.load(std::memory_order_acquire); }
    uint64_t GetProcessedBytes() const { return m_ProcessedBytes.load(std::memory_order_acquire); }
    int32_t GetBuffersInFlight() const { return m_BuffersInFlight.load(std::memory_order_acquire); }
    bool IsHeaderParsed() const { return m_HeaderParsed.load(std::memory_order_acquire); }
    bool IsFinished() const { return m_Finished.load(std::memory_order_acquire); }
    bool HasError() const { return m_Error.load(std::memory_order_acquire); }
    core::string GetError() const;
    bool IsThreadRunning() const { return m_Thread.IsRunning(); }
    const WebStreamHeader& GetHeader() const { return m_Header; }
    // Main thread; valid until the next Update or Release.
    FileStream* GetFileStream() const { return m_FileStream; }
    const core::string& GetCacheAddress() const { return m_CacheAddress; }

    // Through Release only.
    ~WebStream();

private:
    static void* ThreadEntry(void* self);
    void RunThread();
    bool ProcessChunk(const uint8_t* data, size_t size);
    FileStream* CreateFileStream();
    void FinishStream();
    void SetError(const core::string& error);
    DownloadBuffer AcquireDownloadBuffer();
    void ReleaseDownloadBuffer(DownloadBuffer& buffer);
    void PublishEntries();
    // False (the stream failed) when a level lies beyond the archive's bytes.
    bool CheckLevels();
    // The feeding thread and the decompression thread wake each other when a buffer fills or is
    // released, instead of waiting out their 0.05 s polls.
    uint64_t GetSignalCount();
    void Signal();
    void WaitForSignal(uint64_t seen);
    void RemoveFromLiveList();

    std::atomic<int32_t> m_BuffersInFlight;
    std::atomic<bool> m_Stop;
    core::string m_CacheAddress;
    Hash128 m_CacheHash;
    std::atomic<int32_t> m_LevelsAvailable;
    std::atomic<uint64_t> m_ProcessedBytes;
    uint32_t m_ExpectedCrc;
    std::atomic<bool> m_HeaderParsed;
    std::atomic<bool> m_Ready;
    std::atomic<bool> m_AllDataFed;
    std::atomic<bool> m_Finished;
    std::atomic<bool> m_Error;
    core::string m_ErrorText;
    mutable Mutex m_ErrorMutex;
    WebStreamHeader m_Header;
    Thread m_Thread;
    FileStream* m_FileStream;
    dynamic_array<DownloadBuffer> m_Queue;
    Mutex m_QueueMutex;
    int32_t m_RefCount;
    // Feeding, finishing and aborting the file stream: the decompression thread and a whole
    // download unpacked by the feeding thread both reach them, so they run one at a time.
    Mutex m_ProcessMutex;
    // Finishing runs once, on whichever thread gets there first.
    Mutex m_FinishMutex;
    bool m_FinishStarted;
    uint64_t m_FedBytes;
    bool m_InLiveList;
    // Completed entries already published, in the file stream's order of completion.
    size_t m_PublishedCount;
    bool m_LevelsChecked;
    std::mutex m_SignalMutex;
    std::condition_variable m_SignalCondition;
    uint64_t m_SignalCount;
};

// The process-wide pool of free download buffers ("CacheDownloadBuffer"), made by the start-up
// pass; without it every buffer is allocated and freed. Exposed for tests.
void CreateDownloadBufferPool();
void DestroyDownloadBufferPool();
size_t GetFreeDownloadBufferCount();
