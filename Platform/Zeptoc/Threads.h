#pragma once
// Application domain and runtime threads. A thread must be attached before it runs managed
// code; the thread that starts the runtime is attached by the start.
#include <pthread.h>

#include "Runtime/Core/Containers/String.h"

namespace zeptoc
{
struct Domain
{
    core::string m_Name;
};

struct RuntimeThread
{
    pthread_t m_ThreadId;
    Domain* m_Domain;
};

// The root domain; made on first use.
Domain* GetRootDomain();
// Null when the calling thread is not attached.
RuntimeThread* GetCurrentThread();
// An attached thread gets its existing record.
RuntimeThread* AttachThread(Domain* domain);
// A thread detaches itself; the record of another thread is refused (logged, false), since that
// thread would keep using it. Detaching drops the thread's transient references.
bool DetachThread(RuntimeThread* thread);
int32_t GetAttachedThreadCount();
// Runtime shutdown: forgets every record (the calling thread's included).
void DetachAllThreads();
void SetRootDomainName(const char* name);
} // namespace zeptoc
