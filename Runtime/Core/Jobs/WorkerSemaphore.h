#pragma once
// Puts idle job workers to sleep and wakes them. Sleeping workers, and workers that poll for work
// (spinners), are counted apart from the platform semaphore, so that a submitter pays a load or two
// while workers are awake, and enters the kernel only to wake a worker that actually sleeps and is
// actually needed.
//
// A worker that runs out of work counts itself as a spinner (BeginSpinning) and polls. When it finds
// work it stops (EndSpinning) and, when it still sees work left, calls Wake(1) for it. When it gives
// up it sleeps in three steps: PrepareWait (from spinner to sleeper), a fresh look for work and for
// the quit request, then CommitWait (sleeps) or CancelWait (found something). A submitter first
// publishes its work, then calls Wake, which wakes sleepers only for the part of the work that no
// spinner will look at.
//
// No wake-up is lost. The counts change, and are read, with sequentially consistent operations, and
// callers publish work and look for it likewise; then of a count change followed by a look for work
// (PrepareWait, EndSpinning) and a publication followed by a read of the counts (Wake), at least one
// side sees the other's write. So when Wake reads the counts before a worker's PrepareWait or
// EndSpinning changed them, that worker's following look finds the work: a spinner that Wake counted
// on either sleeps only after seeing no work, or stops, sees the work and passes it on with Wake(1).
// And a sleeper that Wake did not see yet saw the work itself. Sleepers are interchangeable: a
// cancelling worker that finds every sleeper picked waits for the signal sent for it. Meanwhile it
// counts as neither sleeper nor spinner: when a sleeping worker takes that signal first, the sleeper
// count left over stands for the cancelling one, which the next Wake then wakes like a sleeper.
#include <atomic>
#include <cstdint>

#include "Runtime/Core/Threads/Semaphore.h"

class WorkerSemaphore
{
public:
    WorkerSemaphore() : m_Sleepers(0), m_Spinners(0) {}
    WorkerSemaphore(const WorkerSemaphore&) = delete;
    WorkerSemaphore& operator=(const WorkerSemaphore&) = delete;

    void BeginSpinning() { m_Spinners.fetch_add(1, std::memory_order_relaxed); }
    // The caller looks for work left after this and passes it on with Wake(1).
    void EndSpinning();

    // From spinner to sleeper; the caller looks for work after this.
    void PrepareWait();
    // Sleeps until a Wake picks this worker (or another counted sleeper, which is as good).
    void CommitWait();
    // Back from sleeper to spinner; when a Wake already picked this worker, takes its signal so that
    // none is left over to wake a later sleeper for nothing.
    void CancelWait();

    // After the caller published work for count workers: wakes sleepers for what the spinners will
    // not take.
    void Wake(int32_t count);
    // Wakes every sleeper, spinners or not (shutting down).
    void WakeAll();

    int32_t GetSleeperCount() const { return m_Sleepers.load(std::memory_order_acquire); }
    int32_t GetSpinnerCount() const { return m_Spinners.load(std::memory_order_acquire); }

private:
    int32_t WakeSleepers(int32_t count);

    alignas(64) std::atomic<int32_t> m_Sleepers;
    alignas(64) std::atomic<int32_t> m_Spinners;
    Semaphore m_Semaphore;
};
