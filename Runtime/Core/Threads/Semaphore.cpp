#include "Runtime/Core/Threads/Semaphore.h"

#include <cerrno>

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

void Semaphore::Reset()
{
    if (m_Valid)
        sem_destroy(&m_Semaphore);
    m_Valid = sem_init(&m_Semaphore, 0, 0) == 0;
}
