/*
 * Collects heap-allocated calls in one mutex-guarded list and runs them later, in queueing order,
 * on whichever thread drains it; a call still queued at program exit is deleted without being run.
 */
#include "Runtime/Core/Threads/MainThreadCallQueue.h"

#include "Runtime/Core/Containers/LabelledContainers.h"
#include "Runtime/Core/Threads/Mutex.h"

namespace
{
typedef core::deque<MainThreadCall*, kMemThread> CallList;

struct MainThreadCallQueue
{
    Mutex mutex;
    CallList calls;

    ~MainThreadCallQueue()
    {
        for (MainThreadCall* call : calls)
            delete call;
    }
};

MainThreadCallQueue& GetQueue()
{
    static MainThreadCallQueue queue;
    return queue;
}
} // namespace

void QueueMainThreadCall(MainThreadCall* call)
{
    if (call == nullptr)
        return;
    MainThreadCallQueue& queue = GetQueue();
    ScopedMutexLock lock(queue.mutex);
    queue.calls.push_back(call);
}

void ExecuteMainThreadCalls()
{
    MainThreadCallQueue& queue = GetQueue();
    CallList pending;
    {
        ScopedMutexLock lock(queue.mutex);
        // Since pending starts empty, the swap also empties the shared list, so a second drain
        // cannot pick up the same batch.
        pending.swap(queue.calls);
    }
    // Outside the lock: a call may queue further calls.
    for (MainThreadCall* call : pending)
    {
        call->Execute();
        delete call;
    }
}
