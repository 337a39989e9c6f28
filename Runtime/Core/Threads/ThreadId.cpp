#include "Runtime/Core/Threads/ThreadId.h"

namespace
{
// Recorded when the program loads, and again by runtime and engine start-up on the main thread.
ThreadId gMainThreadId = pthread_self();
} // namespace

ThreadId CurrentThreadId()
{
    return pthread_self();
}

void RecordMainThread()
{
    gMainThreadId = pthread_self();
}

bool CurrentThreadIsMainThread()
{
    return pthread_equal(gMainThreadId, pthread_self()) != 0;
}
