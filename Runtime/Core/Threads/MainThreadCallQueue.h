#pragma once
// Calls queued from any thread and run on the main thread once per frame.

// A queued call; created with new, the queue runs it once and deletes it.
class MainThreadCall
{
public:
    virtual ~MainThreadCall() {}
    virtual void Execute() = 0;
};

// Takes ownership of the call. Safe from any thread.
void QueueMainThreadCall(MainThreadCall* call);
// Runs the calls queued so far, in order; calls queued meanwhile wait for the next frame.
void ExecuteMainThreadCalls();
