#include "Runtime/Serialize/AsyncReadManager.h"

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Serialize/FileSystem/FileEntry.h"

namespace
{
std::atomic<AsyncReadManager*> gAsyncReadManager{nullptr};
} // namespace

AsyncReadRequest::AsyncReadRequest()
    : m_Buffer(nullptr), m_Size(0), m_Offset(0), m_Status(kAsyncReadIdle), m_Kind(kAsyncReadFile),
      m_Waiting(false)
{
}

AsyncReadManager::AsyncReadManager()
    : m_Queue(kMemDynamicArray), m_UseCounter(0), m_OpenCount(0), m_Started(false)
{
    m_Queue.reserve(16);
    for (int32_t i = 0; i < kOpenFileCount; ++i)
        m_FileStamps[i] = 0;
    m_Thread.SetName("AsyncReadManager");
    m_Started = m_Thread.Start(&AsyncReadManager::ThreadEntry, this);
    if (!m_Started)
        ErrorString("Could not start the AsyncReadManager thread; file reads will fail");
}

AsyncReadManager::~AsyncReadManager()
{
    if (m_Started)
    {
        m_Thread.RequestQuit();
        m_WakeUp.Signal();
        m_Thread.Join();
    }
    // Whatever was queued too late is never served: fail it so that its issuer does not wait for ever.
    {
        ScopedMutexLock lock(m_Mutex);
        for (AsyncReadRequest* request : m_Queue)
            Complete(*request, kAsyncReadFailed);
        m_Queue.clear();
    }
    for (int32_t i = 0; i < kOpenFileCount; ++i)
        CloseCachedFile(i);
}

void AsyncReadManager::Request(AsyncReadRequest& request)
{
    {
        ScopedMutexLock lock(m_Mutex);
        if (request.m_Status.load(std::memory_order_relaxed) == kAsyncReadQueued)
        {
            // Queuing it twice would complete it twice, the second time after its issuer let it go.
            ErrorString(
                FormatString("Read request for '%s' is already queued", request.m_Path.c_str()).c_str());
            return;
        }
        if (!m_Started)
        {
            request.m_Status.store(kAsyncReadFailed, std::memory_order_release);
            return;
        }
        request.m_Status.store(kAsyncReadQueued, std::memory_order_release);
        m_Queue.push_back(&request);
    }
    m_WakeUp.Signal();
}

void AsyncReadManager::WaitForRequest(AsyncReadRequest& request)
{
    if (request.GetStatus() != kAsyncReadQueued)
        return;
    m_Mutex.Lock();
    if (request.m_Status.load(std::memory_order_relaxed) != kAsyncReadQueued)
    {
        m_Mutex.Unlock();
        return;
    }
    // A request the thread has not taken yet is served here instead: waking the thread and then
    // being woken by it cost more than the read itself (on a busy machine, milliseconds per block).
    for (size_t i = 0; i < m_Queue.size(); ++i)
    {
        if (m_Queue[i] != &request)
            continue;
        m_Queue.erase(m_Queue.begin() + i);
        m_Mutex.Unlock();
        ScopedMutexLock files(m_FileMutex);
        Serve(request);
        return;
    }
    request.m_Waiting = true;
    m_Mutex.Unlock();
    request.m_Semaphore.WaitForSignal();
    // Taking the mutex also waits until the read thread has let go of the request, so the issuer
    // may free it as soon as this returns.
    ScopedMutexLock lock(m_Mutex);
    request.m_Waiting = false;
}

void AsyncReadManager::CloseFile(const core::string& path)
{
    AsyncReadRequest request;
    request.m_Path = path;
    request.m_Kind = kAsyncReadCloseFile;
    Request(request);
    WaitForRequest(request);
}

core::string AsyncReadManager::GetOpenFilePath(int32_t slot) const
{
    if (slot < 0 || slot >= kOpenFileCount)
        return core::string();
    return m_FilePaths[slot];
}

void* AsyncReadManager::ThreadEntry(void* self)
{
    static_cast<AsyncReadManager*>(self)->ThreadMain();
    return nullptr;
}

void AsyncReadManager::ThreadMain()
{
    dynamic_array<AsyncReadRequest*> batch(kMemFile);
    batch.reserve(16);
    while (!m_Thread.IsQuitRequested())
    {
        m_WakeUp.WaitForSignal();
        {
            ScopedMutexLock lock(m_Mutex);
            batch.assign(m_Queue.begin(), m_Queue.end());
            m_Queue.clear();
        }
        // Reads run unlocked; the mutex is taken again only to complete each request.
        for (AsyncReadRequest* request : batch)
        {
            ScopedMutexLock files(m_FileMutex);
            Serve(*request);
        }
        batch.clear();
    }
}

void AsyncReadManager::Serve(AsyncReadRequest& request)
{
    switch (request.m_Kind)
    {
    case kAsyncReadCloseAllFiles:
        for (int32_t i = 0; i < kOpenFileCount; ++i)
            CloseCachedFile(i);
        Complete(request, kAsyncReadDone);
        return;
    case kAsyncReadCloseFile:
        for (int32_t i = 0; i < kOpenFileCount; ++i)
        {
            if (!m_FilePaths[i].empty() && m_FilePaths[i] == request.m_Path)
                CloseCachedFile(i);
        }
        Complete(request, kAsyncReadDone);
        return;
    case kAsyncReadFile:
    {
        File* file = FindOrOpenFile(request.m_Path);
        if (file == nullptr)
        {
            Complete(request, kAsyncReadFailed);
            return;
        }
        const uint64_t read = file->ReadAt(request.m_Offset, request.m_Buffer, request.m_Size);
        Complete(request, read == request.m_Size ? kAsyncReadDone : kAsyncReadFailed);
        return;
    }
    default:
        Complete(request, kAsyncReadFailed);
        return;
    }
}

void AsyncReadManager::Complete(AsyncReadRequest& request, int32_t status)
{
    ScopedMutexLock lock(m_Mutex);
    // Once the status is stored an issuer that is not asleep may free the request, so nothing of
    // it is read afterwards. One that is asleep stays blocked on the mutex until the signal is out.
    const bool waiting = request.m_Waiting;
    request.m_Status.store(status, std::memory_order_release);
    if (waiting)
        request.m_Semaphore.Signal();
}

File* AsyncReadManager::FindOrOpenFile(const core::string& path)
{
    ++m_UseCounter;
    int32_t oldest = 0;
    for (int32_t i = 0; i < kOpenFileCount; ++i)
    {
        if (!m_FilePaths[i].empty() && m_FilePaths[i] == path)
        {
            m_FileStamps[i] = m_UseCounter;
            return &m_Files[i];
        }
        if (m_FileStamps[i] < m_FileStamps[oldest])
            oldest = i;
    }

    CloseCachedFile(oldest);
    if (!m_Files[oldest].Open(path.c_str(), kFileModeRead))
    {
        ErrorString(FormatString("Could not open file %s for read", path.c_str()).c_str());
        m_FileStamps[oldest] = 0;
        m_FilePaths[oldest].clear();
        return nullptr;
    }
    m_OpenCount.fetch_add(1, std::memory_order_relaxed);
    m_FileStamps[oldest] = m_UseCounter;
    m_FilePaths[oldest] = path;
    return &m_Files[oldest];
}

void AsyncReadManager::CloseCachedFile(int32_t slot)
{
    if (m_Files[slot].IsOpen())
        m_Files[slot].Close();
    m_FilePaths[slot].clear();
}

void CreateAsyncReadManager()
{
    if (gAsyncReadManager.load() != nullptr)
        return;
    gAsyncReadManager.store(new AsyncReadManager());
}

void DestroyAsyncReadManager()
{
    AsyncReadManager* manager = gAsyncReadManager.exchange(nullptr);
    delete manager;
}

AsyncReadManager* GetAsyncReadManager()
{
    return gAsyncReadManager.load();
}
