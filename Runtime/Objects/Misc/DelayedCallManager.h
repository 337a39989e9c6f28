#pragma once
// Runs callbacks later: at a time, not before a frame, in given phases of the frame, once or
// repeatedly. Every call belongs to an object and is dropped unrun when the object is gone.
#include <cstdint>

#include "Runtime/Core/Containers/LabelledContainers.h"
#include "Runtime/Objects/BaseClasses/GameManager.h"

typedef void (*DelayedCallback)(Object* object, void* userData);
typedef void (*DelayedCallCleanup)(void* userData);
typedef bool (*DelayedCallPredicate)(void* callUserData, void* userData);

enum DelayedCallFlags : int32_t
{
    DelayedCallFixedStep = 1,
    DelayedCallFrame = 2,
    DelayedCallBeforeFixedSteps = 4,
    DelayedCallNotThisFrame = 8,
    DelayedCallAfterSceneLoad = 16,
    DelayedCallEndOfFrame = 32,
    DelayedCallAtTeardown = 64,
};

struct DelayedCall
{
    double time;
    int32_t frame;
    float repeatRate;
    bool repeat;
    void* userData;
    DelayedCallback callback;
    DelayedCallCleanup cleanup;
    int32_t objectInstanceID;
    int32_t flags;
    int32_t stamp;

    bool operator<(const DelayedCall& other) const { return time < other.time; }
};

class DelayedCallManager : public GlobalGameManager
{
public:
    static constexpr int32_t kClassID = ClassID::DelayedCallManager;
    typedef core::multiset<DelayedCall, kMemManager> Queue;

    explicit DelayedCallManager(MemoryLabel label);
    // Frees the queue without running anything.
    ~DelayedCallManager() override;
    int32_t GetClassID() const override { return kClassID; }
    // Teardown: runs the calls marked for it, then every cleanup.
    void CleanupBeforeDestroy() override;

    void Schedule(DelayedCallback callback, int32_t objectInstanceID, void* userData,
                  DelayedCallCleanup cleanup, int32_t flags, float delay, float repeatRate);
    void Update(int32_t mode);
    void CancelCalls(int32_t objectInstanceID, DelayedCallback callback, DelayedCallPredicate predicate,
                     void* userData);
    void CancelCallsByCallback(int32_t objectInstanceID, DelayedCallback callbackA,
                               DelayedCallback callbackB);
    void ClearAll();

    size_t GetCallCount() const { return m_Queue.size(); }
    int32_t GetRunCounter() const { return m_RunCounter; }

    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        GlobalGameManager::Transfer(transfer);
    }

    static void RegisterClass();
    static Object* Produce(MemoryLabel label, ObjectCreationMode mode);

private:
    // Removes the call, moving the run position past it first.
    void Remove(Queue::iterator it);

    Queue m_Queue;
    Queue::iterator m_Next;
    int32_t m_RunCounter;
};

// The manager in context slot 8; null before the global managers are loaded.
DelayedCallManager* GetDelayedCallManagerPtr();
DelayedCallManager& GetDelayedCallManager();
