#pragma once
// Wakes sleeping job workers. The value counts pending wake-ups when above 0 and sleeping workers
// when below 0, so the platform semaphore is touched only when someone actually sleeps.
#include <atomic>
#include <cstdint>

#include "Runtime/Core/Threads/Semaphore.h"

class WorkerSemaphore
{
public:
    // A value that makes every wait return at once.
    static constexpr int32_t kReleasedValue = -2147483647;

    explicit WorkerSemaphore(int32_t maximum) : m_Value(0), m_Maximum(maximum) {}
    WorkerSemaphore(const WorkerSemaphore&) = delete;
    WorkerSemaphore& operator=(const WorkerSemaphore&) = delete;

    void Signal();
    void Wait();
    int32_t GetValue() const { return m_Value.load(std::memory_order_acquire); }

private:
    std::atomic<int32_t> m_Value;
    int32_t m_Maximum;
    Semaphore m_Semaphore;
};
