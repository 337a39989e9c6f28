#pragma once
// The "AsyncReadManager" thread: performs the block reads of the file read caches so that reading
// overlaps parsing. Issuers queue a request, go on, and when they need its bytes either serve it
// themselves (the thread has not taken it yet) or sleep on the request's own semaphore. The thread keeps up to five files open so that consecutive blocks of
// one file do not reopen it.
#include <atomic>
#include <cstdint>

#include "Runtime/Core/Containers/String.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Threads/Mutex.h"
#include "Runtime/Core/Threads/Semaphore.h"
#include "Runtime/Core/Threads/Thread.h"
#include "Runtime/Serialize/FileSystem/File.h"

enum AsyncReadStatus : int32_t
{
    kAsyncReadDone = 0,
    kAsyncReadQueued = 1, // queued or being served
    kAsyncReadFailed = 2,
    kAsyncReadIdle = 3, // as constructed
};

enum AsyncReadKind : int32_t
{
    kAsyncReadFile = 0,
    kAsyncReadCloseFile = 1, // closes the open file of the request's path
    kAsyncReadCloseAllFiles = 2,
};

// Owned by whoever issues it; it must not be changed or freed while its status is queued.
struct AsyncReadRequest
{
    AsyncReadRequest();
    AsyncReadRequest(const AsyncReadRequest&) = delete;
    AsyncReadRequest& operator=(const AsyncReadRequest&) = delete;

    void SetRead(const core::string& path, void* buffer, uint64_t size, uint64_t offset)
    {
        m_Path = path;
        m_Buffer = buffer;
        m_Size = size;
        m_Offset = offset;
        m_Kind = kAsyncReadFile;
    }
    int32_t GetStatus() const { return m_Status.load(std::memory_order_acquire); }
    bool IsInFlight() const { return GetStatus() == kAsyncReadQueued; }

    core::string m_Path;
    void* m_Buffer;
    uint64_t m_Size;
    uint64_t m_Offset;
    // Written under the manager's mutex; readable without it.
    std::atomic<int32_t> m_Status;
    int32_t m_Kind;
    // Set while the issuer sleeps on the semaphore (guarded by the manager's mutex).
    bool m_Waiting;
    Semaphore m_Semaphore;
};

class AsyncReadManager
{
public:
    enum
    {
        kOpenFileCount = 5
    };

    // Starts the thread.
    AsyncReadManager();
    // Stops the thread; requests still queued then fail, so nobody waits for ever.
    ~AsyncReadManager();
    AsyncReadManager(const AsyncReadManager&) = delete;
    AsyncReadManager& operator=(const AsyncReadManager&) = delete;

    void Request(AsyncReadRequest& request);
    // Returns once the request is no longer queued.
    void WaitForRequest(AsyncReadRequest& request);
    // Closes the thread's open file of the path and waits for it.
    void CloseFile(const core::string& path);

    // For tests: the paths the open-file cache holds (empty when a slot is closed), and how many
    // files it has opened in all. Read only while no request is in flight.
    core::string GetOpenFilePath(int32_t slot) const;
    uint32_t GetOpenCount() const { return m_OpenCount.load(std::memory_order_relaxed); }

private:
    static void* ThreadEntry(void* self);
    void ThreadMain();
    void Serve(AsyncReadRequest& request);
    void Complete(AsyncReadRequest& request, int32_t status);
    // The cached open file for the path, opened in the least recently used slot when needed; null
    // when it cannot be opened.
    File* FindOrOpenFile(const core::string& path);
    void CloseCachedFile(int32_t slot);

    dynamic_array<AsyncReadRequest*> m_Queue;
    Mutex m_Mutex;
    // Held while a request is served (by the thread, or by an issuer that took its own request
    // back from the queue): the open files are used by one at a time.
    Mutex m_FileMutex;
    Thread m_Thread;
    Semaphore m_WakeUp;
    File m_Files[kOpenFileCount];
    core::string m_FilePaths[kOpenFileCount];
    uint32_t m_FileStamps[kOpenFileCount];
    uint32_t m_UseCounter;
    std::atomic<uint32_t> m_OpenCount;
    bool m_Started;
};

// The process-wide manager, made during engine start-up and deleted at shutdown. Creating it a
// second time keeps the one that exists.
void CreateAsyncReadManager();
void DestroyAsyncReadManager();
// Null while there is none.
AsyncReadManager* GetAsyncReadManager();
