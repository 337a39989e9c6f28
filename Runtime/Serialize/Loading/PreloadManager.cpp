#include "Runtime/Serialize/Loading/PreloadManager.h"

#include <chrono>
#include <exception>
#include <initializer_list>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Allocator/MemoryManager.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Misc/EngineCallbackRegistry.h"
#include "Runtime/Core/Misc/HookTables.h"
#include "Runtime/Core/Threads/TimeBase.h"
#include "Runtime/Serialize/Loading/LoadOperation.h"

namespace
{
PreloadManager* gPreloadManager = nullptr;
double gStopTimeoutSeconds = PreloadManager::kStopTimeoutSeconds;
PreloadThreadScriptingHooks gScriptingHooks;
HookTableState gPreloadScriptingHooksTable("PreloadThreadScriptingHooks");

const PreloadThreadScriptingHooks& PreloadScriptingHooks()
{
    gPreloadScriptingHooksTable.CheckInstalled();
    return gScriptingHooks;
}

const int32_t kPreloadThreadPriority = 1;
const int32_t kWaitingThreadPriority = 4;
const uint32_t kPreloadThreadStackSize = 0x20000;
const int32_t kPreloadThreadProcessor = 1;
const uint64_t kPreloadTempAllocatorSize = 0x40000;
} // namespace

namespace
{
PendingTextureUploadHook gPendingTextureUploads = nullptr;
}

void SetPendingTextureUploadHook(PendingTextureUploadHook hook)
{
    gPendingTextureUploads = hook;
}

void SetPreloadThreadScriptingHooks(const PreloadThreadScriptingHooks* hooks)
{
    gPreloadScriptingHooksTable.MarkInstalled();
    gScriptingHooks = hooks != nullptr ? *hooks : PreloadThreadScriptingHooks();
}

PreloadManager::PreloadManager()
    : m_QueuedOperations(kMemDynamicArray), m_ActiveOperations(kMemDynamicArray), m_Domain(nullptr),
      m_StartFailed(false), m_StopTimedOut(false)
{
    m_Thread.SetName("VexelPreload");
    m_Thread.SetPriority(kPreloadThreadPriority);
}

PreloadManager::~PreloadManager()
{
    if (!Stop())
    {
        ErrorString("Waiting for the VexelPreload thread before its manager is destroyed");
        m_Thread.Join(true);
    }
}

int32_t PreloadManager::GetIntegrationBudgetMs(int32_t threadPriority)
{
    switch (threadPriority)
    {
    case 0:
        return 2;
    case 1:
        return 4;
    case 2:
        return 10;
    case 3:
        return 4;
    case 4:
        return 50;
    default:
        return 4;
    }
}

void PreloadManager::AddToQueue(PreloadManagerOperation* operation)
{
    if (operation == nullptr)
        return;
    ScopedMutexLock lock(m_QueueMutex);
    // Queued twice it would be performed twice and released once too often.
    for (const dynamic_array<PreloadManagerOperation*>* list : {&m_QueuedOperations, &m_ActiveOperations})
    {
        for (PreloadManagerOperation* pending : *list)
        {
            if (pending == operation)
            {
                ErrorString("The loading operation is already queued");
                return;
            }
        }
    }
    operation->Retain();
    m_QueuedOperations.push_back(operation);
    m_QueueSemaphore.Signal();
}

bool PreloadManager::HasPendingOperations()
{
    ScopedMutexLock lock(m_QueueMutex);
    return !m_QueuedOperations.empty() || !m_ActiveOperations.empty();
}

void* PreloadManager::ThreadEntry(void* self)
{
    static_cast<PreloadManager*>(self)->Run();
    return nullptr;
}

void PreloadManager::Run()
{
    MemoryManager::Get().SetThreadTempAllocatorSize(kPreloadTempAllocatorSize);
    void* domain = m_Domain.exchange(nullptr);
    if (PreloadScriptingHooks().attachThread != nullptr)
        PreloadScriptingHooks().attachThread(domain);

    for (;;)
    {
        m_QueueSemaphore.WaitForSignal();
        EngineCallbackRegistry::Get().m_PreloadThreadIteration.Invoke();
        if (m_Thread.IsQuitRequested())
            break;
        PerformNextOperation();
        MemoryManager::Get().ThreadTempAllocatorFrameMaintenance();
    }

    if (PreloadScriptingHooks().detachCurrentThread != nullptr)
        PreloadScriptingHooks().detachCurrentThread();
}

PreloadManagerOperation* PreloadManager::TakeNextOperation()
{
    ScopedMutexLock lock(m_QueueMutex);
    if (m_QueuedOperations.empty())
        return nullptr;
    // Highest priority first; among equals the one queued first.
    size_t pick = 0;
    int32_t pickPriority = m_QueuedOperations[0]->GetPriority();
    for (size_t i = 1; i < m_QueuedOperations.size(); ++i)
    {
        const int32_t priority = m_QueuedOperations[i]->GetPriority();
        if (priority > pickPriority)
        {
            pick = i;
            pickPriority = priority;
        }
    }
    PreloadManagerOperation* operation = m_QueuedOperations[pick];
    m_QueuedOperations.erase(m_QueuedOperations.begin() + pick);
    m_ActiveOperations.push_back(operation);
    return operation;
}

void PreloadManager::PerformNextOperation()
{
    PreloadManagerOperation* operation = TakeNextOperation();
    if (operation == nullptr)
        return;

    // A throwing operation would end the process from this thread; it fails like any other.
    try
    {
        operation->Perform();
    }
    catch (const std::exception& exception)
    {
        operation->SetFailed(FormatString("Loading operation failed: %s", exception.what()));
    }
    catch (...)
    {
        operation->SetFailed(core::string("Loading operation failed with an unknown exception"));
    }
    if (operation->HasFailed())
        ErrorString(operation->GetFailureMessage().c_str());
    if (PreloadScriptingHooks().operationPerformed != nullptr)
        PreloadScriptingHooks().operationPerformed();

    const bool waitForIntegration = !operation->CanContinueBeforeIntegration();
    operation->m_ThreadWaitsForIntegration.store(waitForIntegration, std::memory_order_seq_cst);
    // Sequentially consistent: whoever sees the status also sees everything Perform wrote.
    operation->m_Status.store(kPreloadOperationPerformed, std::memory_order_seq_cst);
    m_PerformedSemaphore.Signal();
    // The operation may be gone once it is integrated; nothing of it is read after this point.
    if (waitForIntegration)
        m_IntegratedSemaphore.WaitForSignal();
}

void PreloadManager::StartThreadIfNeeded()
{
    if (m_Thread.IsRunning())
        return;
    {
        ScopedMutexLock lock(m_QueueMutex);
        if (m_QueuedOperations.empty())
            return;
    }
    // A thread that Stop left behind and that has ended since still holds its handle.
    m_Thread.Join(false);
    m_Domain.store(PreloadScriptingHooks().getRootDomain != nullptr ? PreloadScriptingHooks().getRootDomain()
                                                                    : nullptr);
    m_StartFailed =
        !m_Thread.Start(&PreloadManager::ThreadEntry, this, kPreloadThreadStackSize, kPreloadThreadProcessor);
    if (m_StartFailed)
        m_Domain.store(nullptr);
}

bool PreloadManager::IntegrateNext(int32_t flags, int32_t timeSliceMs)
{
    if ((flags & kIntegrateStopping) == 0)
        StartThreadIfNeeded();

    // Textures the loading thread read wait here for their upload.
    if (gPendingTextureUploads != nullptr)
        gPendingTextureUploads();
    // A busy procedural-material system is driven from here, or its loads could never finish.
    const ProceduralMaterialLoadHooks& procedural = GetProceduralMaterialLoadHooks();
    if (procedural.update != nullptr && procedural.isBusy != nullptr && procedural.isBusy())
        procedural.update((flags & kIntegrateStopping) != 0);

    PreloadManagerOperation* operation = nullptr;
    {
        ScopedMutexLock lock(m_QueueMutex);
        if (m_ActiveOperations.empty())
            return false;
        operation = m_ActiveOperations[0];
    }

    // Read before the time-sliced step: an operation performed only after it must get another
    // time-sliced step before it is integrated.
    const int32_t status = operation->GetStatus();
    // Nothing of a failed operation is integrated; it only completes, so that its waiters learn of
    // the failure and the operations behind it go on.
    const bool failed = status == kPreloadOperationPerformed && operation->HasFailed();
    if (!failed && !operation->IntegrateTimeSliced(timeSliceMs))
        return false;
    const bool allowActivation = operation->GetAllowSceneActivation();
    if (status != kPreloadOperationPerformed)
        return false;
    if (!failed && !allowActivation && (flags & (kIntegrateStopping | kIntegrateWaitingForAll)) == 0)
        return false;

    {
        ScopedMutexLock lock(m_QueueMutex);
        m_ActiveOperations.erase(m_ActiveOperations.begin());
    }
    if (!failed)
        operation->IntegrateMainThread();
    if (operation->m_ThreadWaitsForIntegration.load(std::memory_order_seq_cst))
        m_IntegratedSemaphore.Signal();
    operation->m_Status.store(kPreloadOperationIntegrated, std::memory_order_seq_cst);
    operation->InvokeCompletionCallback();
    operation->Release();
    return true;
}

void PreloadManager::UpdateOnMainThread()
{
    bool mustComplete = false;
    {
        ScopedMutexLock lock(m_QueueMutex);
        for (PreloadManagerOperation* operation : m_QueuedOperations)
            mustComplete = mustComplete || operation->MustCompleteNextFrame();
        for (PreloadManagerOperation* operation : m_ActiveOperations)
            mustComplete = mustComplete || operation->MustCompleteNextFrame();
    }
    if (mustComplete)
    {
        WaitForAllOperations();
        return;
    }

    const int32_t budgetMs = GetIntegrationBudgetMs(m_Thread.GetPriority());
    const uint64_t start = GetTimeBaseTicks();
    int32_t remainingMs = budgetMs;
    while (IntegrateNext(0, remainingMs))
    {
        const uint64_t now = GetTimeBaseTicks();
        const uint64_t elapsedNs = now > start ? TicksToNanoseconds(now - start) : 0;
        const uint64_t wholeMs = elapsedNs / 1000000;
        // Past the budget the exact value no longer matters, and a huge one would not fit.
        const int32_t elapsedMs = wholeMs >= (uint64_t)budgetMs ? budgetMs : (int32_t)(float)wholeMs;
        remainingMs = budgetMs - elapsedMs;
        if (remainingMs < 1)
            break;
    }
}

void PreloadManager::WaitForAllOperations()
{
    const int32_t previousPriority = m_Thread.GetPriority();
    m_Thread.SetPriority(kWaitingThreadPriority);
    while (HasPendingOperations())
    {
        IntegrateNext(kIntegrateWaitingForAll, kUnlimitedTimeSliceMs);
        if (m_StartFailed && !m_Thread.IsRunning())
        {
            ErrorString(
                "The VexelPreload thread could not be started; its queued operations cannot be waited for");
            break;
        }
        // The checks stay at most 11 ms apart, but a performed operation ends the wait at once:
        // sleeping the whole interval made a load take up to 11 ms longer than its work.
        if (HasPendingOperations())
            m_PerformedSemaphore.WaitForSignal(0.011);
    }
    m_Thread.SetPriority(previousPriority);
}

void PreloadManager::CancelQueuedOperations()
{
    ScopedMutexLock lock(m_QueueMutex);
    for (PreloadManagerOperation* operation : m_QueuedOperations)
    {
        operation->CancelCompletionCallback();
        operation->Release();
    }
    m_QueuedOperations.clear_dealloc();
}

core::string PreloadManager::DescribeActiveOperations()
{
    ScopedMutexLock lock(m_QueueMutex);
    core::string names;
    for (PreloadManagerOperation* operation : m_ActiveOperations)
    {
        if (!names.empty())
            names += ", ";
        names += operation->GetDebugName();
    }
    return names;
}

bool PreloadManager::Stop(double timeoutSeconds)
{
    m_Thread.RequestQuit();
    m_QueueSemaphore.Signal();

    // An operation that never ends must not hold shutdown for ever: past the deadline the thread
    // is left running with whatever it holds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    bool ended = true;
    for (;;)
    {
        bool activeLeft;
        {
            ScopedMutexLock lock(m_QueueMutex);
            activeLeft = !m_ActiveOperations.empty();
        }
        if (!m_Thread.IsRunning() && !activeLeft)
            break;
        IntegrateNext(kIntegrateStopping, kUnlimitedTimeSliceMs);
        if (std::chrono::steady_clock::now() >= deadline)
        {
            ended = !m_Thread.IsRunning();
            m_StopTimedOut = !ended;
            const core::string stuck = DescribeActiveOperations();
            ErrorString(FormatString("The VexelPreload thread did not finish its operations within %.1f s; "
                                     "stopping without them (still running: %s)",
                                     timeoutSeconds, stuck.empty() ? "none" : stuck.c_str())
                            .c_str());
            break;
        }
        Thread::SleepSeconds(0.01);
    }

    if (ended)
    {
        m_Thread.Join(true);
        m_QueueSemaphore.Reset();
        m_StopTimedOut = false;
        m_PerformedSemaphore.Reset();
    }
    // Taken by nobody: the thread leaves its loop before it takes another operation.
    CancelQueuedOperations();
    m_Domain.store(nullptr);
    return ended;
}

PreloadManager& GetPreloadManager()
{
    if (gPreloadManager == nullptr)
        gPreloadManager = VexelNew<PreloadManager>(kMemManager);
    return *gPreloadManager;
}

void StopPreloadManager()
{
    if (gPreloadManager != nullptr)
        gPreloadManager->Stop(gStopTimeoutSeconds);
}

bool DestroyPreloadManager()
{
    PreloadManager* manager = gPreloadManager;
    if (manager == nullptr)
        return true;
    // The quit request's stop gave the thread its time already: shutdown does not wait twice.
    if (manager->HasGivenUpOnThread())
    {
        const core::string stuck = manager->DescribeActiveOperations();
        ErrorString(FormatString("The VexelPreload thread is still running (%s); its preload manager is kept",
                                 stuck.empty() ? "no operation" : stuck.c_str())
                        .c_str());
        return false;
    }
    if (!manager->Stop(gStopTimeoutSeconds))
    {
        // Its thread still runs on it; keeping it is the only safe choice at shutdown.
        ErrorString("The VexelPreload thread is still running; its preload manager is kept");
        return false;
    }
    gPreloadManager = nullptr;
    VexelDelete(manager, kMemManager);
    return true;
}

void SetPreloadStopTimeoutSeconds(double seconds)
{
    gStopTimeoutSeconds = seconds > 0.0 && seconds == seconds ? seconds : PreloadManager::kStopTimeoutSeconds;
}
