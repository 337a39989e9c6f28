/*
 * Counts signals in a process-private POSIX semaphore, so a signal sent before the wait is kept;
 * when sem_init fails, m_Valid turns signals and waits into immediate returns.
 */
#include "Runtime/Core/Threads/Semaphore.h"

#include <cerrno>
#include <ctime>

Semaphore::Semaphore() : m_Valid(sem_init(&m_Semaphore, 0, 0) == 0) {}

Semaphore::~Semaphore()
{
    if (m_Valid)
        sem_destroy(&m_Semaphore);
    m_Valid = false;
}

void Semaphore::Signal()
{
    if (m_Valid)
        sem_post(&m_Semaphore);
}

void Semaphore::WaitForSignal()
{
    if (!m_Valid)
        return;
    // A signal handler interrupting the wait is not a signal of ours.
    while (sem_wait(&m_Semaphore) != 0 && errno == EINTR)
    {
    }
}

bool Semaphore::WaitForSignal(double seconds)
{
    if (!m_Valid)
        return false;
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    // Zero, negative and NaN timeouts give 0: a pending signal is still taken, but nothing blocks.
    const long long nanoseconds = seconds > 0 ? (long long)(seconds * 1e9) : 0;
    deadline.tv_sec += (time_t)(nanoseconds / 1000000000);
    deadline.tv_nsec += (long)(nanoseconds % 1000000000);
    // Both addends are below one second, so one carry is enough: 700000000 + 500000000 becomes one
    // more second and 200000000.
    if (deadline.tv_nsec >= 1000000000)
    {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000;
    }
    // The deadline is absolute, so retrying after an interruption does not lengthen the wait.
    for (;;)
    {
        if (sem_clockwait(&m_Semaphore, CLOCK_MONOTONIC, &deadline) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

void Semaphore::Reset()
{
    if (m_Valid)
        sem_destroy(&m_Semaphore);
    m_Valid = sem_init(&m_Semaphore, 0, 0) == 0;
}
