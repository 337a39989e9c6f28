#pragma once
// Thread identity: the calling thread's ID and the recorded main thread.
#include <pthread.h>

using ThreadId = pthread_t;

ThreadId CurrentThreadId();
void RecordMainThread();
bool CurrentThreadIsMainThread();
