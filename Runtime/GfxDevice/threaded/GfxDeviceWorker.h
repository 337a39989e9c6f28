#pragma once
// The reading side of the threaded device: owns the real device and, on its own thread
// "VexelGfxDeviceWorker", executes the commands the device client writes, one at a time and in order,
// each by its handler (WorkerCommands.h).
#include <atomic>
#include <cstdint>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Threads/Mutex.h"
#include "Runtime/Core/Threads/Semaphore.h"
#include "Runtime/GfxDevice/DynamicVBO.h"
#include "Runtime/GfxDevice/GfxDeviceStats.h"

class CrossThreadStreamBuffer;
class GfxDevice;
class Thread;
class ThreadedDisplayList;

class GfxDeviceWorker
{
public:
    GfxDeviceWorker(int32_t maxCallDepth, CrossThreadStreamBuffer* mainStream);
    virtual ~GfxDeviceWorker();
    GfxDeviceWorker(const GfxDeviceWorker&) = delete;
    GfxDeviceWorker& operator=(const GfxDeviceWorker&) = delete;

    static GfxDeviceWorker* Create(int32_t maxCallDepth, CrossThreadStreamBuffer* mainStream);

    virtual void ReportUnhandledCommand(int32_t lastCommand, int32_t command,
                                        CrossThreadStreamBuffer& stream);
    virtual int32_t GetThreadProcessor() const { return -1; }
    virtual int32_t GetThreadPriority() const { return 2; }
    virtual void Run();

    // Makes the real device on the calling thread and registers it; null (nothing else changed) when it
    // cannot be made.
    GfxDevice* Startup(int32_t renderer);
    // Hands the real device to a new thread that runs the commands; false (no thread) when it cannot
    // start.
    bool StartThread();
    bool HasThread() const { return m_Thread != nullptr; }
    // The CPU time the worker's thread has used so far, in seconds; -1 without a thread.
    double GetThreadCPUSeconds() const;
    // Whether the worker made the real device (and destroys it).
    bool OwnsRealDevice() const { return m_OwnsDevice; }
    // Without a thread: the device display lists are replayed on (not owned).
    void SetReplayDevice(GfxDevice* device)
    {
        m_RealDevice = device;
        m_OwnsDevice = false;
    }
    // Replays a list on the calling thread; its commands have run when this returns.
    void RunDisplayList(ThreadedDisplayList* list);
    int32_t GetCallDepth() const { return m_CallDepth; }
    GfxDevice* GetRealDevice() const { return m_RealDevice; }

    // Reads and executes exactly one command.
    void RunCommands(CrossThreadStreamBuffer& stream);

    void WaitForSignal() { m_ReplySemaphore.WaitForSignal(); }
    void WaitForEvent(uint32_t event);
    void WaitOnCPUFence(uint32_t fence);
    // Tests only, while no fence is in flight.
    void SetPassedCPUFencesForTests(uint32_t count)
    {
        m_CompletedFences.store((int32_t)count, std::memory_order_release);
    }
    void GetLastFrameStats(GfxDeviceStats& stats);

    // The data block of the command being executed: in the caller's memory (pointer mode), in the
    // temporary buffer (streamed) or in place in the stream.
    const void* ReadBufferData(CrossThreadStreamBuffer& stream, uint32_t size, bool pointerMode);

    // The id of the command executed or refused last (process-wide).
    static int32_t GetLastCommand();

private:
    friend class GfxWorkerCommand;
    static void* ThreadEntry(void* worker);
    // Makes the list's bytes the current stream; false (an error, nothing replayed) past the deepest level.
    bool PushDisplayList(ThreadedDisplayList* list);
    void PopDisplayList();
    bool CheckOwned(uint32_t id);

    dynamic_array<uint8_t> m_TempBuffer;
    Semaphore m_Events[3];
    Semaphore m_ReplySemaphore;
    Mutex m_StatsMutex;
    GfxDeviceStats m_StatsSnapshot;
    GfxDevice* m_RealDevice = nullptr;
    bool m_OwnsDevice = false;
    Thread* m_Thread = nullptr;
    CrossThreadStreamBuffer* m_CurrentStream;
    CrossThreadStreamBuffer* m_MainStream;
    int32_t m_MaxCallDepth;
    CrossThreadStreamBuffer* m_StreamStack = nullptr;
    ThreadedDisplayList** m_ListStack = nullptr;
    int32_t m_CallDepth = 0;
    std::atomic<int32_t> m_CompletedFences{0};
    bool m_Quit = false;
    // While the main thread drives the real device, device commands must not arrive here.
    bool m_Lent = false;
    // The real buffer's chunk behind the last chunk the client sent.
    DynamicVBOChunk m_VBOChunk;
    bool m_VBOChunkDrawable = false;
};
