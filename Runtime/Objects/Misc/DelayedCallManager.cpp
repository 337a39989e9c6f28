/*
 * Keeps pending callbacks in a queue sorted by due time and runs those that have come due.
 * Schedule stamps each accepted call with the run counter; Update raises the counter, walks the
 * queue from the front and skips calls of another phase, a later frame or the present run.
 * Callbacks may schedule or cancel during that walk, so single removals go through Remove, which
 * keeps the shared position m_Next valid. Cleanups release the user data when a call finishes, is
 * cancelled or loses its object, and ClearAll does so for whatever remains at teardown.
 */
#include "Runtime/Objects/Misc/DelayedCallManager.h"

#include <cmath>
#include <limits>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Objects/BaseClasses/Object.h"
#include "Runtime/Objects/Managers/ManagerContext.h"
#include "Runtime/Objects/Time/TimeManager.h"

namespace
{
double CurrentClock()
{
    const TimeManager* time = GetTimeManagerPtr();
    return time != nullptr ? time->GetCurTime() : 0.0;
}

double ClockForFlags(int32_t flags)
{
    const TimeManager* time = GetTimeManagerPtr();
    if (time == nullptr)
        return 0.0;
    // A call that may run in either phase counts from the smaller clock, so its time is no later
    // than either clock would give. With fixed time 4.98, dynamic time 5.00 and a delay of 1 it is
    // due at 5.98.
    if ((flags & (DelayedCallFixedStep | DelayedCallFrame)) == 0)
        return time->GetCurTime();
    double clock = std::numeric_limits<double>::max();
    if ((flags & DelayedCallFixedStep) != 0)
        clock = time->GetFixedTime();
    if ((flags & DelayedCallFrame) != 0 && time->GetDynamicTime() < clock)
        clock = time->GetDynamicTime();
    return clock;
}

void RunCleanups(const dynamic_array<DelayedCall>& calls)
{
    for (const DelayedCall& call : calls)
    {
        if (call.cleanup != nullptr)
            call.cleanup(call.userData);
    }
}

int32_t CurrentFrameCount()
{
    const TimeManager* time = GetTimeManagerPtr();
    return time != nullptr ? time->GetFrameCount() : 0;
}
} // namespace

DelayedCallManager::DelayedCallManager(MemoryLabel label) : GlobalGameManager(label), m_RunCounter(0)
{
    m_Next = m_Queue.end();
}

DelayedCallManager::~DelayedCallManager() {}

void DelayedCallManager::CleanupBeforeDestroy()
{
    ClearAll();
    GlobalGameManager::CleanupBeforeDestroy();
}

void DelayedCallManager::Schedule(DelayedCallback callback, int32_t objectInstanceID, void* userData,
                                  DelayedCallCleanup cleanup, int32_t flags, float delay, float repeatRate)
{
    // A NaN time would sit at the front of the queue (it compares false with everything) and keep
    // every later call from running; a NaN rate would do the same after the first run.
    if (!std::isfinite(delay) || !std::isfinite(repeatRate))
    {
        ErrorStringObject(
            FormatString("A delayed call was refused: its delay (%g) and repeat rate (%g) must be "
                         "finite numbers",
                         (double)delay, (double)repeatRate)
                .c_str(),
            objectInstanceID);
        // Nothing is lost: the caller's data is released as if the call had been cancelled.
        if (cleanup != nullptr)
            cleanup(userData);
        return;
    }
    DelayedCall call;
    call.time = ClockForFlags(flags) + (double)delay;
    // -1 passes the frame test in Update at any frame count; with the flag set, a call made in
    // frame 10 waits for frame 11.
    call.frame = (flags & DelayedCallNotThisFrame) != 0 ? CurrentFrameCount() + 1 : -1;
    call.repeatRate = repeatRate;
    call.repeat = repeatRate != 0.0f;
    call.userData = userData;
    call.callback = callback;
    call.cleanup = cleanup;
    call.objectInstanceID = objectInstanceID;
    call.flags = flags;
    // Between runs this is the number of the last run, so the next Update accepts the call. Inside
    // a callback it is the current number, so a call added with no delay waits for a later run
    // instead of extending this one.
    call.stamp = m_RunCounter;
    m_Queue.insert(call);
}

void DelayedCallManager::Remove(Queue::iterator it)
{
    // Erasing the element m_Next points at would leave Update with a dead iterator when a callback
    // cancels the very call that was to run next.
    if (it == m_Next)
        ++m_Next;
    m_Queue.erase(it);
}

void DelayedCallManager::Update(int32_t mode)
{
    const double now = CurrentClock();
    const int32_t frameCount = CurrentFrameCount();
    ++m_RunCounter;

    Queue::iterator it = m_Queue.begin();
    while (it != m_Queue.end() && it->time <= now)
    {
        m_Next = it;
        ++m_Next;

        const DelayedCall& call = *it;
        const bool eligible =
            (call.flags & mode) != 0 && call.stamp != m_RunCounter && call.frame <= frameCount;
        if (eligible)
        {
            Object* object = Object::IDToPointer(call.objectInstanceID);
            if (object == nullptr)
            {
                DelayedCallCleanup cleanup = call.cleanup;
                void* userData = call.userData;
                Remove(it);
                if (cleanup != nullptr)
                    cleanup(userData);
            }
            else if (!call.repeat)
            {
                // The reference points into the queue node that Remove frees, so the values are
                // copied out first. With the call already gone, a callback that cancels its own
                // kind cannot trigger the cleanup a second time.
                DelayedCall copy = call;
                Remove(it);
                copy.callback(object, copy.userData);
                if (copy.cleanup != nullptr)
                    copy.cleanup(copy.userData);
            }
            else
            {
                DelayedCall copy = call;
                copy.time += (double)copy.repeatRate;
                if ((copy.flags & DelayedCallNotThisFrame) != 0)
                    copy.frame = frameCount + 1;
                // A repeat that is still due waits for the next run, so a stall (or a rate too
                // small to move the time) cannot make it run without bound in one run.
                if (copy.time <= now)
                    copy.stamp = m_RunCounter;
                Remove(it);
                // Inserted before the callback runs, so the callback can find and cancel its own
                // repeat. With a time of 1.0, a rate of 0.5 and now at 3.0, it goes back at 1.5
                // carrying this run's stamp and becomes eligible again in the next run.
                m_Queue.insert(copy);
                copy.callback(object, copy.userData);
            }
        }
        it = m_Next;
    }
    m_Next = m_Queue.end();
}

void DelayedCallManager::CancelCalls(int32_t objectInstanceID, DelayedCallback callback,
                                     DelayedCallPredicate predicate, void* userData)
{
    // Cleanups run after all removals, so one that cancels further calls cannot break the scan.
    dynamic_array<DelayedCall> removed(kMemManager);
    Queue::iterator it = m_Queue.begin();
    while (it != m_Queue.end())
    {
        // Stepping on before the removal keeps the scan valid, since erasing from a multiset
        // invalidates iterators to the erased element alone.
        Queue::iterator current = it++;
        if (current->objectInstanceID != objectInstanceID || current->callback != callback)
            continue;
        if (predicate != nullptr && !predicate(current->userData, userData))
            continue;
        removed.push_back(*current);
        Remove(current);
    }
    RunCleanups(removed);
}

void DelayedCallManager::CancelCallsByCallback(int32_t objectInstanceID, DelayedCallback callbackA,
                                               DelayedCallback callbackB)
{
    // Cleanups run after all removals, so one that cancels further calls cannot break the scan.
    dynamic_array<DelayedCall> removed(kMemManager);
    Queue::iterator it = m_Queue.begin();
    while (it != m_Queue.end())
    {
        Queue::iterator current = it++;
        if (current->objectInstanceID != objectInstanceID ||
            (current->callback != callbackA && current->callback != callbackB))
            continue;
        removed.push_back(*current);
        Remove(current);
    }
    RunCleanups(removed);
}

void DelayedCallManager::ClearAll()
{
    // Work on a detached queue so callbacks that schedule or cancel cannot disturb the pass.
    Queue pending(std::move(m_Queue));
    m_Queue.clear();
    // The end position is taken afresh after the move. If a callback clears the queue during
    // Update, this also makes Update's loop stop.
    m_Next = m_Queue.end();
    for (const DelayedCall& call : pending)
    {
        if ((call.flags & DelayedCallAtTeardown) == 0)
            continue;
        if (Object* object = Object::IDToPointer(call.objectInstanceID))
            call.callback(object, call.userData);
    }
    // Covers the whole detached queue, including calls that were not marked for teardown or whose
    // object is gone, so their data is released too.
    for (const DelayedCall& call : pending)
    {
        if (call.cleanup != nullptr)
            call.cleanup(call.userData);
    }
    // Calls scheduled during teardown never run; they are only cleaned up.
    Queue late(std::move(m_Queue));
    m_Queue.clear();
    m_Next = m_Queue.end();
    for (const DelayedCall& call : late)
    {
        if (call.cleanup != nullptr)
            call.cleanup(call.userData);
    }
}

void DelayedCallManager::RegisterClass()
{
    if (GetClassRTTI(GlobalGameManager::kClassID) == nullptr)
        GlobalGameManager::RegisterClass();
    RegisterClassRTTI(kClassID, GlobalGameManager::kClassID, "DelayedCallManager",
                      (int32_t)sizeof(DelayedCallManager), &Produce, false);
}

Object* DelayedCallManager::Produce(MemoryLabel label, ObjectCreationMode)
{
    return VexelNew<DelayedCallManager>(label, label);
}

DelayedCallManager* GetDelayedCallManagerPtr()
{
    return static_cast<DelayedCallManager*>(GetManagerFromContext(kManagerDelayedCallManager));
}

// Needs the manager to be loaded; code that may run earlier has to use the pointer form and test
// it.
DelayedCallManager& GetDelayedCallManager()
{
    return *GetDelayedCallManagerPtr();
}
