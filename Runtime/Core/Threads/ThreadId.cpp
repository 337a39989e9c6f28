#include "Runtime/Core/Threads/ThreadId.h"

#include <atomic>

namespace
{
// Recorded when the program loads, and again by runtime and engine start-up on the main thread,
// while other threads may ask (a thread's cleanup does): atomic, never read half-written.
std::atomic<ThreadId> gMainThreadId{pthread_self()};
} // namespace

ThreadId CurrentThreadId()
{
    return pthread_self();
}

void RecordMainThread()
{
    gMainThreadId.store(pthread_self(), std::memory_order_relaxed);
}

bool CurrentThreadIsMainThread()
{
    return pthread_equal(gMainThreadId.load(std::memory_order_relaxed), pthread_self()) != 0;
}
