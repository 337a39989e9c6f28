#pragma once
// The preload manager: performs loading operations one at a time on the "VexelPreload" thread and
// integrates the performed ones on the main thread within a per-frame budget that follows the
// thread's priority. Every scene load and unloading of unused assets passes through it.
#include <atomic>
#include <cstdint>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Threads/Mutex.h"
#include "Runtime/Core/Threads/Semaphore.h"
#include "Runtime/Core/Threads/Thread.h"
#include "Runtime/Serialize/Loading/PreloadManagerOperation.h"

// The managed runtime sits above this library, so it attaches the preload thread through these
// hooks (installed by the scripting layer); unset ones do nothing.
struct PreloadThreadScriptingHooks
{
    // Main thread, just before the thread starts: the domain the thread attaches to.
    void* (*getRootDomain)() = nullptr;
    // On the preload thread, once when it starts and once when it ends.
    void (*attachThread)(void* domain) = nullptr;
    void (*detachCurrentThread)() = nullptr;
    // On the preload thread after each operation has been performed: what the load made lives on in
    // the objects that hold it, so the thread's own references to managed objects are dropped.
    void (*operationPerformed)() = nullptr;
};
// Null restores the hooks that do nothing. Set while no preload thread runs.
void SetPreloadThreadScriptingHooks(const PreloadThreadScriptingHooks* hooks);

// The texture library sits above this one: it installs the upload of the textures that loading
// threads queued, run on the main thread at every integration step. Null removes it.
typedef void (*PendingTextureUploadHook)();
void SetPendingTextureUploadHook(PendingTextureUploadHook hook);

class PreloadManager
{
public:
    enum IntegrateFlags : int32_t
    {
        kIntegrateStopping = 1 << 0,
        kIntegrateWaitingForAll = 1 << 1,
    };
    static constexpr int32_t kUnlimitedTimeSliceMs = 0x7fffffff;
    // How long Stop waits for the operation in progress before it gives up on the thread.
    static constexpr double kStopTimeoutSeconds = 10.0;

    // Idle: the thread starts with the first integration step that finds queued work.
    PreloadManager();
    // Stops first. A thread that Stop had to leave behind is waited for here, since it still uses
    // this object; DestroyPreloadManager avoids that by keeping such a manager alive.
    ~PreloadManager();
    PreloadManager(const PreloadManager&) = delete;
    PreloadManager& operator=(const PreloadManager&) = delete;

    // Main thread. The manager holds a reference until the operation is integrated or cancelled.
    void AddToQueue(PreloadManagerOperation* operation);
    // Main thread, once per frame.
    void UpdateOnMainThread();
    // Main thread; returns when nothing is queued or active.
    void WaitForAllOperations();
    bool HasPendingOperations();
    // One integration step; true when an operation was integrated.
    bool IntegrateNext(int32_t flags, int32_t timeSliceMs);
    // Operations already taken by the thread are finished and integrated, queued ones cancelled.
    // False when the thread did not end within the timeout: it is then left running (with its
    // operation, reported by name) and the manager must not be deleted until it ends.
    bool Stop(double timeoutSeconds = kStopTimeoutSeconds);
    // The last stop timed out and the thread still runs.
    bool HasGivenUpOnThread() const { return m_StopTimedOut && m_Thread.IsRunning(); }
    // The operations the thread holds, by debug name, comma-separated; "" when none.
    core::string DescribeActiveOperations();

    bool IsThreadRunning() const { return m_Thread.IsRunning(); }
    int32_t GetThreadPriority() const { return m_Thread.GetPriority(); }
    void SetThreadPriority(int32_t priority) { m_Thread.SetPriority(priority); }

    // The per-frame integration budget for a preload-thread priority.
    static int32_t GetIntegrationBudgetMs(int32_t threadPriority);

private:
    static void* ThreadEntry(void* self);
    void Run();
    PreloadManagerOperation* TakeNextOperation();
    void PerformNextOperation();
    void StartThreadIfNeeded();
    void CancelQueuedOperations();

    Thread m_Thread;
    Semaphore m_QueueSemaphore;
    Semaphore m_IntegratedSemaphore;
    // Signalled each time the thread has performed an operation, so that a main thread waiting for
    // all of them integrates it at once instead of at its next check.
    Semaphore m_PerformedSemaphore;
    Mutex m_QueueMutex;
    dynamic_array<PreloadManagerOperation*> m_QueuedOperations;
    dynamic_array<PreloadManagerOperation*> m_ActiveOperations;
    std::atomic<void*> m_Domain;
    // The last start attempt failed: queued work cannot run, so waiting for it would never end.
    bool m_StartFailed;
    // A stop gave up on the thread.
    bool m_StopTimedOut;
};

// Constructed on first use (its thread not yet started).
PreloadManager& GetPreloadManager();
// From the player's quit request: stops the manager when it exists.
void StopPreloadManager();
// From player shutdown. False when the thread is still running: the manager is then kept (it stays
// the instance) and what the thread uses must not be torn down. A thread that an earlier stop gave
// up on is not waited for again.
bool DestroyPreloadManager();
// How long a stop waits for the thread; kStopTimeoutSeconds unless an embedder sets another.
void SetPreloadStopTimeoutSeconds(double seconds);
