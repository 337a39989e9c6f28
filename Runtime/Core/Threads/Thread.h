#pragma once
// Named engine thread with a priority scale of its own (0, 1, 2 default, 4).
#include <cstdint>
#include <pthread.h>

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

private:
    static void* ThreadBody(void* self);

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
};
