#include "Runtime/Core/Jobs/WorkerSemaphore.h"

void WorkerSemaphore::Signal()
{
    // Sequentially consistent, so that what the caller published before signalling is seen by a
    // worker that finds the wake-up.
    int32_t value = m_Value.load(std::memory_order_seq_cst);
    for (;;)
    {
        // Enough wake-ups are pending for every worker.
        if (value >= m_Maximum)
            return;
        if (m_Value.compare_exchange_weak(value, value + 1, std::memory_order_seq_cst))
        {
            if (value < 0)
                m_Semaphore.Signal();
            return;
        }
    }
}

void WorkerSemaphore::Wait()
{
    int32_t value = m_Value.load(std::memory_order_seq_cst);
    for (;;)
    {
        if (value == kReleasedValue)
            return;
        if (m_Value.compare_exchange_weak(value, value - 1, std::memory_order_seq_cst))
        {
            if (value <= 0)
                m_Semaphore.WaitForSignal();
            return;
        }
    }
}
