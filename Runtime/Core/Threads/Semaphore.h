#pragma once
// Counting semaphore, created with count 0.
#include <semaphore.h>

class Semaphore
{
public:
    Semaphore();
    ~Semaphore();
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    void Signal();
    void WaitForSignal();
    // Waits at most `seconds` (on the monotonic clock); true when a signal was taken.
    bool WaitForSignal(double seconds);
    // Drops pending signals; only valid while no thread waits.
    void Reset();

private:
    sem_t m_Semaphore;
    bool m_Valid;
};
