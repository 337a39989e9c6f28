#include "Runtime/Objects/Misc/BatchDelete.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Threads/CrossThreadStreamBuffer.h"
#include "Runtime/Core/Threads/Mutex.h"
#include "Runtime/Core/Threads/Semaphore.h"
#include "Runtime/Core/Threads/Thread.h"
#include "Runtime/Objects/BaseClasses/Object.h"
#include "Runtime/Objects/BaseClasses/ObjectLock.h"
#include "Runtime/Objects/Serialize/PersistentManagerInterface.h"

namespace
{
constexpr uint32_t kStreamSize = 1048576;
constexpr int32_t kThreadPriority = 1;

struct BatchDeleteThread
{
    Thread thread;
    CrossThreadStreamBuffer stream;
    // Batches published by the main thread and batches the thread has freed; a flush waits on
    // `freedSignal` until the two meet.
    uint64_t submitted = 0;
    std::atomic<uint64_t> freed{0};
    std::atomic<bool> flushWaiting{false};
    // Set when the thread leaves its loop, so that no flush waits for batches it will never read.
    std::atomic<bool> ended{false};
    Semaphore freedSignal;
};

BatchDeleteThread* gDeleteThread = nullptr;
std::atomic<DeletionBatchObserver> gObserver{nullptr};

// Slots of batches built while the thread is not running; the batch is freed on submit.
dynamic_array<Object*>& FallbackSlots()
{
    static dynamic_array<Object*> slots(kMemGarbageCollector);
    return slots;
}

dynamic_array<int32_t>& MainThreadClasses()
{
    static dynamic_array<int32_t> classes(kMemGarbageCollector);
    return classes;
}

Mutex& MainThreadQueueLock()
{
    static Mutex lock;
    return lock;
}

dynamic_array<Object*>& MainThreadQueue()
{
    static dynamic_array<Object*> queue(kMemGarbageCollector);
    return queue;
}

void NotifyObserver(int32_t slots, int32_t used)
{
    if (DeletionBatchObserver observer = gObserver.load())
        observer(slots, used);
}

void FreeSlots(Object* const* slots, int32_t count)
{
    int32_t used = 0;
    for (int32_t i = 0; i < count; ++i)
    {
        if (slots[i] != nullptr)
        {
            DeleteObjectMemory(slots[i]);
            ++used;
        }
    }
    NotifyObserver(count, used);
}

void* BatchDeleteThreadMain(void*)
{
    CrossThreadStreamBuffer& stream = gDeleteThread->stream;
    for (;;)
    {
        int32_t count = 0;
        if (!stream.ReadValue(count, 4) || count <= 0)
            break;
        const void* data = stream.ReserveRead((uint32_t)count * 8u, 8);
        if (data == nullptr)
            break;
        FreeSlots(static_cast<Object* const*>(data), count);
        stream.ReleaseRead();
        // Both sides use sequentially consistent order: either the thread sees the waiting flag or
        // the flush sees the new count, so a flush never sleeps through the last batch.
        gDeleteThread->freed.fetch_add(1, std::memory_order_seq_cst);
        if (gDeleteThread->flushWaiting.load(std::memory_order_seq_cst))
            gDeleteThread->freedSignal.Signal();
    }
    stream.ReleaseRead();
    gDeleteThread->ended.store(true, std::memory_order_seq_cst);
    gDeleteThread->freedSignal.Signal();
    return nullptr;
}
} // namespace

void BeginDeletionBatch(DeletionBatch& batch, int32_t n)
{
    const int32_t capacity = std::clamp(n, 1, kDeletionBatchSize);
    batch.capacity = capacity;
    batch.count = 0;
    batch.objects = nullptr;
    if (gDeleteThread != nullptr)
    {
        CrossThreadStreamBuffer& stream = gDeleteThread->stream;
        if (stream.WriteValue(capacity, 4))
            batch.objects = static_cast<Object**>(stream.ReserveWrite((uint32_t)capacity * 8u, 8));
        if (batch.objects != nullptr)
            return;
    }
    // No thread (or no room could be reserved): the batch is freed on the main thread at submit.
    dynamic_array<Object*>& slots = FallbackSlots();
    slots.resize_uninitialized(capacity);
    batch.objects = slots.data();
}

void AddToDeletionBatch(Object* object, DeletionBatch& batch)
{
    if (object->IsPersistent())
    {
        if (PersistentManagerInterface* manager = GetPersistentManagerPtr())
            manager->MakeObjectUnpersistent(object->GetInstanceID(),
                                            PersistentManagerInterface::kDestroyFromFile);
    }
    if (batch.count >= batch.capacity)
    {
        SubmitDeletionBatch(batch);
        BeginDeletionBatch(batch, kDeletionBatchSize);
    }
    batch.objects[batch.count++] = object;
}

void SubmitDeletionBatch(DeletionBatch& batch)
{
    const bool onFallback = batch.objects == FallbackSlots().data();
    {
        ObjectLockScope lock;
        for (int32_t i = 0; i < batch.count; ++i)
        {
            if (batch.objects[i] != nullptr)
                Object::CleanupBeforeDelete(batch.objects[i]);
        }
        for (int32_t i = batch.count; i < batch.capacity; ++i)
            batch.objects[i] = nullptr;
    }
    // Thread-bound objects go to the main-thread queue instead of the delete thread.
    if (!MainThreadClasses().empty())
    {
        for (int32_t i = 0; i < batch.count; ++i)
        {
            Object* object = batch.objects[i];
            if (object != nullptr && DeletesOnMainThread(object))
            {
                Mutex& queueLock = MainThreadQueueLock();
                queueLock.Lock();
                MainThreadQueue().push_back(object);
                queueLock.Unlock();
                batch.objects[i] = nullptr;
            }
        }
    }
    if (onFallback || gDeleteThread == nullptr)
    {
        FreeSlots(batch.objects, batch.capacity);
        FallbackSlots().clear_dealloc();
    }
    else
    {
        ++gDeleteThread->submitted;
        gDeleteThread->stream.SubmitWrite();
    }
    batch.objects = nullptr;
    batch.count = 0;
    batch.capacity = 0;
}

void BatchDeleteObjectsByID(const int32_t* instanceIDs, int32_t count)
{
    while (count > 0)
    {
        DeletionBatch batch;
        BeginDeletionBatch(batch, count);
        for (int32_t i = 0; i < batch.capacity; ++i)
            batch.objects[i] = Object::IDToPointer(instanceIDs[i]);
        // An ID listed twice in one batch would be cleaned up and freed twice: later slots of the
        // same object stay empty. (A repeat in a later batch no longer resolves: the first batch
        // took it out of the ID map when it was submitted.)
        dynamic_array<std::pair<Object*, int32_t>> order(kMemTempAlloc);
        order.reserve((size_t)batch.capacity);
        for (int32_t i = 0; i < batch.capacity; ++i)
        {
            if (batch.objects[i] != nullptr)
                order.push_back({batch.objects[i], i});
        }
        std::sort(order.begin(), order.end());
        for (size_t i = 1; i < order.size(); ++i)
        {
            if (order[i].first == order[i - 1].first)
                batch.objects[order[i].second] = nullptr;
        }
        batch.count = batch.capacity;
        const int32_t capacity = batch.capacity;
        SubmitDeletionBatch(batch);
        instanceIDs += capacity;
        count -= capacity;
    }
}

bool StartBatchDeleteThread()
{
    if (gDeleteThread != nullptr)
        return true;
    BatchDeleteThread* deleteThread = VexelNew<BatchDeleteThread>(kMemGarbageCollector);
    if (deleteThread == nullptr)
        return false;
    if (!deleteThread->stream.Create(CrossThreadStreamBuffer::kModeThreaded, kStreamSize))
    {
        VexelDelete(deleteThread, kMemGarbageCollector);
        return false;
    }
    deleteThread->thread.SetName("BatchDeleteObjects");
    deleteThread->thread.SetPriority(kThreadPriority);
    gDeleteThread = deleteThread;
    if (!deleteThread->thread.Start(&BatchDeleteThreadMain, nullptr))
    {
        // Without the thread every batch is freed on the main thread.
        gDeleteThread = nullptr;
        VexelDelete(deleteThread, kMemGarbageCollector);
        return false;
    }
    return true;
}

void StopBatchDeleteThread()
{
    BatchDeleteThread* deleteThread = gDeleteThread;
    if (deleteThread == nullptr)
        return;
    deleteThread->stream.WriteValue(int32_t(0), 4);
    deleteThread->stream.SubmitWrite();
    deleteThread->thread.Join(true);
    gDeleteThread = nullptr;
    VexelDelete(deleteThread, kMemGarbageCollector);
}

void FlushBatchDeleteThread()
{
    BatchDeleteThread* deleteThread = gDeleteThread;
    if (deleteThread == nullptr)
        return;
    const uint64_t target = deleteThread->submitted;
    deleteThread->flushWaiting.store(true, std::memory_order_seq_cst);
    while (deleteThread->freed.load(std::memory_order_seq_cst) < target &&
           !deleteThread->ended.load(std::memory_order_seq_cst))
        deleteThread->freedSignal.WaitForSignal();
    // Signals left over from batches freed while the flag was set only cost a later flush one
    // more look at the count.
    deleteThread->flushWaiting.store(false, std::memory_order_seq_cst);
}

bool IsBatchDeleteThreadRunning()
{
    return gDeleteThread != nullptr;
}

void SetClassDeletesOnMainThread(int32_t classID, bool onMainThread)
{
    dynamic_array<int32_t>& classes = MainThreadClasses();
    auto found = std::find(classes.begin(), classes.end(), classID);
    if (onMainThread && found == classes.end())
        classes.push_back(classID);
    else if (!onMainThread && found != classes.end())
        classes.erase(found);
}

bool DeletesOnMainThread(const Object* object)
{
    for (int32_t classID : MainThreadClasses())
    {
        if (object->IsDerivedFromClassID(classID))
            return true;
    }
    return false;
}

void ProcessMainThreadDeletions()
{
    dynamic_array<Object*> pending(kMemTempAlloc);
    {
        Mutex& queueLock = MainThreadQueueLock();
        queueLock.Lock();
        pending.swap(MainThreadQueue());
        queueLock.Unlock();
    }
    for (Object* object : pending)
        DeleteObjectMemory(object);
}

int32_t GetPendingMainThreadDeletionCount()
{
    Mutex& queueLock = MainThreadQueueLock();
    queueLock.Lock();
    const int32_t count = (int32_t)MainThreadQueue().size();
    queueLock.Unlock();
    return count;
}

void SetDeletionBatchObserver(DeletionBatchObserver observer)
{
    gObserver.store(observer);
}
