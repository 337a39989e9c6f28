#pragma once
// Named engine thread with a priority scale of its own (0, 1, 2 default, 4).
#include <atomic>
#include <cstdint>
#include <pthread.h>
#include <time.h>

class Thread
{
public:
    typedef void* (*EntryFunction)(void* userData);

    Thread();
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Returns false (and logs) when the platform thread could not be created.
    bool Start(EntryFunction entry, void* userData, uint32_t stackSize = 0, int32_t processor = -1);
    void Join(bool requestQuit = true);
    void RequestQuit();
    bool IsQuitRequested() const;
    bool IsRunning() const;
    void SetPriority(int32_t priority);
    int32_t GetPriority() const;
    void SetName(const char* name);
    const char* GetName() const;

    static void SleepSeconds(double seconds);
    static pthread_t CurrentThreadId();
    // The CPU time the running thread has used so far, in seconds; -1 without a thread.
    double GetCPUSeconds() const;

    // The interval SleepSeconds sleeps: single-precision whole seconds rounded toward minus
    // infinity, the rest at microsecond resolution. A negative result means no sleep.
    static timespec SleepInterval(double seconds);
    // The platform priority for an engine priority within the policy's limits [minimum, maximum].
    static int32_t MapPriority(int32_t priority, int32_t creationPriority, int32_t minimum, int32_t maximum);

private:
    static void* ThreadBody(void* self);
    void ApplyPriority(int32_t priority);

    pthread_t m_Thread;
    bool m_HasThread;
    int32_t m_CreationPriority;
    int32_t m_Processor;
    void* m_UserData;
    EntryFunction m_Entry;
    volatile bool m_Running;
    volatile bool m_QuitRequested;
    int32_t m_Priority;
    const char* m_Name;
    // Set once Start has written the handle and creation priority: the new thread waits for it
    // before its entry runs, so an entry may use its own Thread at once.
    std::atomic<bool> m_Started;
};
