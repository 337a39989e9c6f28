#include "Runtime/Core/Jobs/WorkerSemaphore.h"

void WorkerSemaphore::EndSpinning()
{
    m_Spinners.fetch_sub(1, std::memory_order_seq_cst);
}

void WorkerSemaphore::PrepareWait()
{
    // Counted as a sleeper before no longer as a spinner, so that a Wake always finds it in one.
    m_Sleepers.fetch_add(1, std::memory_order_seq_cst);
    m_Spinners.fetch_sub(1, std::memory_order_seq_cst);
}

void WorkerSemaphore::CommitWait()
{
    m_Semaphore.WaitForSignal();
    m_Spinners.fetch_add(1, std::memory_order_relaxed);
}

void WorkerSemaphore::CancelWait()
{
    int32_t sleepers = m_Sleepers.load(std::memory_order_relaxed);
    while (sleepers > 0)
    {
        if (m_Sleepers.compare_exchange_weak(sleepers, sleepers - 1, std::memory_order_seq_cst,
                                             std::memory_order_relaxed))
        {
            m_Spinners.fetch_add(1, std::memory_order_relaxed);
            return;
        }
    }
    // Every counted sleeper, this one included, was picked: a signal is on its way for it. Until it
    // arrives this worker is not counted as a spinner: another sleeper may take that signal, and
    // this one, counted as a sleeper again, must then be woken like one.
    m_Semaphore.WaitForSignal();
    m_Spinners.fetch_add(1, std::memory_order_relaxed);
}

void WorkerSemaphore::Wake(int32_t count)
{
    if (m_Sleepers.load(std::memory_order_seq_cst) <= 0)
        return;
    WakeSleepers(count - m_Spinners.load(std::memory_order_seq_cst));
}

void WorkerSemaphore::WakeAll()
{
    WakeSleepers(0x7FFFFFFF);
}

int32_t WorkerSemaphore::WakeSleepers(int32_t count)
{
    int32_t woken = 0;
    int32_t sleepers = m_Sleepers.load(std::memory_order_seq_cst);
    while (woken < count && sleepers > 0)
    {
        if (m_Sleepers.compare_exchange_weak(sleepers, sleepers - 1, std::memory_order_acq_rel,
                                             std::memory_order_relaxed))
        {
            m_Semaphore.Signal();
            ++woken;
            sleepers = m_Sleepers.load(std::memory_order_seq_cst);
        }
    }
    return woken;
}
