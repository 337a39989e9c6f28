#pragma once
// Deletion in batches: the main thread removes the objects from the object system, a thread named
// "BatchDeleteObjects" runs their destructors and frees their memory. Objects of classes bound to
// the main thread (GPU or other thread-bound resources) are handed back to a main-thread queue.
#include <cstdint>

class Object;

struct DeletionBatch
{
    int32_t capacity;
    int32_t count;
    Object** objects;
};

static constexpr int32_t kDeletionBatchSize = 256;

void BeginDeletionBatch(DeletionBatch& batch, int32_t n);
void AddToDeletionBatch(Object* object, DeletionBatch& batch);
void SubmitDeletionBatch(DeletionBatch& batch);

// Instance IDs that resolve to no object are skipped. The persistent manager is not told.
void BatchDeleteObjectsByID(const int32_t* instanceIDs, int32_t count);

// False when the thread could not start; deletion then runs on the main thread.
bool StartBatchDeleteThread();
void StopBatchDeleteThread();
// Returns once the thread has freed every batch submitted so far; it keeps running. Shutdown calls
// it before kits and classes are torn down, since destructors on the thread may still reach them.
void FlushBatchDeleteThread();
bool IsBatchDeleteThreadRunning();

// Objects of this class (or a derived one) are deleted on the main thread, from
// ProcessMainThreadDeletions, never on the delete thread. Main thread only.
void SetClassDeletesOnMainThread(int32_t classID, bool onMainThread);
bool DeletesOnMainThread(const Object* object);
// Runs the destructors of the objects handed back by submitted batches; called once per frame.
void ProcessMainThreadDeletions();
int32_t GetPendingMainThreadDeletionCount();

// Test observation: called on the thread that frees a batch, with its slot count and used slots.
typedef void (*DeletionBatchObserver)(int32_t slots, int32_t used);
void SetDeletionBatchObserver(DeletionBatchObserver observer);
