// Placeholder until the real thread primitives land.
#include "Runtime/Core/Threads/Mutex.h"
#include "Runtime/Core/Threads/ThreadId.h"

Mutex::Mutex()
{
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    // Recursive, so the owning thread can lock again without deadlock; it must unlock as many
    // times as it locked before another thread gets in.
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&m_Mutex, &attr);
    pthread_mutexattr_destroy(&attr);
}
Mutex::~Mutex() { pthread_mutex_destroy(&m_Mutex); }
void Mutex::Lock() { pthread_mutex_lock(&m_Mutex); }
void Mutex::Unlock() { pthread_mutex_unlock(&m_Mutex); }
// Never blocks. Success on a mutex the caller already owns adds a level that needs its own Unlock.
bool Mutex::TryLock() { return pthread_mutex_trylock(&m_Mutex) == 0; }

namespace
{
// Until RecordMainThread is called, the thread that ran this static initialiser counts as the main
// thread.
ThreadId gMainThread = pthread_self();
}
ThreadId CurrentThreadId() { return pthread_self(); }
void RecordMainThread() { gMainThread = pthread_self(); }
bool CurrentThreadIsMainThread() { return pthread_equal(gMainThread, pthread_self()) != 0; }

#include <time.h>

#include "Runtime/Core/Allocator/MemoryManager.h"
#include "Runtime/Core/Threads/Semaphore.h"
#include "Runtime/Core/Threads/Thread.h"

Thread::Thread()
    : m_Thread(), m_HasThread(false), m_CreationPriority(0), m_Processor(-1), m_UserData(nullptr), m_Entry(nullptr),
      m_Running(false), m_QuitRequested(false), m_Priority(2), m_Name(nullptr)
{
}
Thread::~Thread() {}
// Initialisation and cleanup of the memory manager run on the new thread itself, around the entry,
// so the entry can allocate from start to end.
void* Thread::ThreadBody(void* self)
{
    Thread* t = static_cast<Thread*>(self);
    MemoryManager::Get().ThreadInitialize();
    void* r = t->m_Entry(t->m_UserData);
    __atomic_store_n(&t->m_Running, false, __ATOMIC_SEQ_CST);
    MemoryManager::Get().ThreadCleanup();
    return r;
}
// The stack size is ignored, as null attributes select the platform's default, and the processor
// is only stored.
bool Thread::Start(EntryFunction entry, void* userData, uint32_t, int32_t processor)
{
    m_QuitRequested = false;
    m_UserData = userData;
    m_Entry = entry;
    // Set before creation: a short entry may finish before pthread_create returns, and setting it
    // afterwards would overwrite the false stored by ThreadBody.
    m_Running = true;
    m_Processor = processor;
    m_HasThread = pthread_create(&m_Thread, nullptr, &Thread::ThreadBody, this) == 0;
    if (!m_HasThread)
        m_Running = false;
    return m_HasThread;
}
void Thread::Join(bool requestQuit)
{
    // The request only raises a flag; the join below blocks until the entry notices it and
    // returns.
    if (m_Running && requestQuit)
        RequestQuit();
    if (m_HasThread)
        pthread_join(m_Thread, nullptr);
    // With the handle flag cleared, a second Join skips pthread_join, which must not be called
    // twice for one thread.
    m_HasThread = false;
    m_Running = false;
}
void Thread::RequestQuit() { __atomic_store_n(&m_QuitRequested, true, __ATOMIC_SEQ_CST); }
bool Thread::IsQuitRequested() const { return __atomic_load_n(&m_QuitRequested, __ATOMIC_SEQ_CST); }
bool Thread::IsRunning() const { return __atomic_load_n(&m_Running, __ATOMIC_SEQ_CST); }
// Only stored and returned by GetPriority; the platform's scheduling is not touched.
void Thread::SetPriority(int32_t priority) { m_Priority = priority; }
int32_t Thread::GetPriority() const { return m_Priority; }
void Thread::SetName(const char* name) { m_Name = name; }
const char* Thread::GetName() const { return m_Name; }
void Thread::SleepSeconds(double seconds)
{
    // The cast drops the fraction, which becomes nanoseconds: 2.5 gives 2 seconds and 500000000
    // nanoseconds.
    timespec ts{(time_t)seconds, (long)((seconds - (double)(time_t)seconds) * 1e9)};
    nanosleep(&ts, nullptr);
}
pthread_t Thread::CurrentThreadId() { return pthread_self(); }

Semaphore::Semaphore() : m_Valid(sem_init(&m_Semaphore, 0, 0) == 0) {}
Semaphore::~Semaphore()
{
    if (m_Valid)
        sem_destroy(&m_Semaphore);
}
void Semaphore::Signal() { sem_post(&m_Semaphore); }
void Semaphore::WaitForSignal()
{
    while (sem_wait(&m_Semaphore) != 0)
    {
    }
}
void Semaphore::Reset()
{
    sem_destroy(&m_Semaphore);
    m_Valid = sem_init(&m_Semaphore, 0, 0) == 0;
}
