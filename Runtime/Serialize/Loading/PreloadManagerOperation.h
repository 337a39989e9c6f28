#pragma once
// PreloadManagerOperation: an operation of the preload manager, split into its loading-thread half
// (Perform, on the "VexelPreload" thread) and its main-thread half (IntegrateTimeSliced, then
// IntegrateMainThread once it is performed).
#include <atomic>
#include <cstdint>

#include "Runtime/Core/Containers/String.h"
#include "Runtime/Serialize/Loading/AsyncOperation.h"

enum PreloadOperationStatus : int32_t
{
    kPreloadOperationQueued = 0, // queued or being performed
    kPreloadOperationPerformed = 1,
    kPreloadOperationIntegrated = 2,
};

class PreloadManagerOperation : public AsyncOperation
{
public:
    PreloadManagerOperation();

    bool IsDone() const override { return GetStatus() == kPreloadOperationIntegrated; }
    float GetProgress() const override { return m_Progress.load(std::memory_order_acquire); }
    int32_t GetPriority() const override { return m_Priority.load(std::memory_order_acquire); }
    void SetPriority(int32_t priority) override { m_Priority.store(priority, std::memory_order_release); }

    // "VexelPreload" thread. A failure is recorded with SetFailed; the main-thread half then does
    // not run.
    virtual void Perform() = 0;
    // Main thread; may run while Perform still runs. True when ready for IntegrateMainThread.
    virtual bool IntegrateTimeSliced(int32_t timeSliceMs);
    virtual void IntegrateMainThread() {}
    // True makes the next frame wait for every operation.
    virtual bool MustCompleteNextFrame() { return false; }
    // False makes the thread wait for this operation's integration before it takes the next one.
    virtual bool CanContinueBeforeIntegration() { return true; }
    // What the operation works on, for the report of one that never finishes.
    virtual core::string GetDebugName() const { return core::string("PreloadManagerOperation"); }

    int32_t GetStatus() const { return m_Status.load(std::memory_order_seq_cst); }

protected:
    void SetProgress(float progress) { m_Progress.store(progress, std::memory_order_release); }

private:
    friend class PreloadManager;

    std::atomic<int32_t> m_Status;
    std::atomic<int32_t> m_Priority;
    std::atomic<float> m_Progress;
    // The thread's answer of CanContinueBeforeIntegration: the main thread signals the thread back
    // exactly when the thread waits, even if the operation would answer differently later.
    std::atomic<bool> m_ThreadWaitsForIntegration;
};
