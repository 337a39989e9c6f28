// The preload manager with fake operations: one at a time on the "VexelPreload" thread by priority,
// integration in order within the per-frame budget (on a virtual clock), waiting for all, stopping
// (also while an operation never ends) and failing operations.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <pthread.h>
#include <stdexcept>
#include <string>
#include <vector>

#include "Runtime/Core/Threads/TimeBase.h"
#include "Runtime/Objects/Tests/ObjectTestClasses.h"
#include "Runtime/Serialize/Loading/PreloadManager.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/Watchdog.h"

// A namespace of its own keeps this file's helpers apart from those of the files batched with it.
namespace PreloadManagerTesting
{
namespace
{
// The test clock, with 1,000,000 ticks to the millisecond. It is atomic because the time source
// can be asked from more than one thread.
std::atomic<uint64_t> gVirtualTicks{0};

// Installed as the tick source in SetUp. Time stands still unless an operation's integration
// advances it, which makes the frame budgets exact instead of dependent on the machine's speed.
uint64_t VirtualTicks()
{
    return gVirtualTicks.load();
}

void AdvanceVirtualMs(int32_t ms)
{
    gVirtualTicks.fetch_add((uint64_t)ms * 1000000ull);
}

std::string CurrentThreadName()
{
    // Linux limits thread names to 15 characters and a terminator, so 16 bytes are enough. The
    // zero fill yields an empty string if the call fails.
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof(name));
    return name;
}

// What the fake operations did, in order, from both threads.
struct Journal
{
    // Taken by Add. The tests read the lists without it, at points where the thread has finished
    // the operations they check.
    std::mutex mutex;
    std::vector<std::string> performed;
    std::vector<std::string> integrated;
    std::vector<std::string> performThreadNames;
    // The number of operations inside Perform at this moment; mostAtOnce keeps the highest value
    // it reached, which must be 1 if operations run one at a time.
    std::atomic<int32_t> performing{0};
    std::atomic<int32_t> mostAtOnce{0};

    void Add(std::vector<std::string>& list, const std::string& entry)
    {
        std::lock_guard<std::mutex> lock(mutex);
        list.push_back(entry);
    }
};

// A scripted operation: the public fields decide how long Perform lasts, whether it fails, and
// what the manager hears when it asks about integration. What happened goes into the shared
// journal, which must outlive the operation because it is held by reference.
class FakeOperation : public PreloadManagerOperation
{
public:
    FakeOperation(Journal& journal, const char* name, int32_t priority = 0) : m_Journal(journal), m_Name(name)
    {
        SetPriority(priority);
    }

    // Runs on the preload thread. The entry is journaled before any holding or failing, so failed
    // and stuck operations also count as performed.
    void Perform() override
    {
        const int32_t now = m_Journal.performing.fetch_add(1) + 1;
        int32_t most = m_Journal.mostAtOnce.load();
        // Raises the maximum without a lock. A failed exchange loads the current value into most,
        // so the loop ends as soon as the stored maximum is at least now.
        while (now > most && !m_Journal.mostAtOnce.compare_exchange_weak(most, now))
        {
        }
        m_Journal.Add(m_Journal.performed, m_Name);
        m_Journal.Add(m_Journal.performThreadNames, CurrentThreadName());
        entered.store(true);
        // A held operation stays here until a test sets release or the 30.0 limit passes. The
        // others sleep briefly, so that two operations running together would have time to overlap
        // and show in mostAtOnce.
        if (holdInPerform)
            WaitUntil([this] { return release.load(); }, 30.0, 0.001);
        else
            Thread::SleepSeconds(0.001);
        // Halfway, so a test can tell a performed operation (0.5) from an integrated one (1.0).
        SetProgress(0.5f);
        // Must come before the throw, which would otherwise leave the count raised and spoil
        // mostAtOnce for later operations.
        m_Journal.performing.fetch_sub(1);
        if (throwInPerform)
            throw std::runtime_error("no such file");
        if (failInPerform)
            SetFailed(core::string("could not read the scene file"));
    }
    bool IntegrateTimeSliced(int32_t timeSliceMs) override
    {
        // Recording the slice shows both how much budget the manager offered and whether it asked
        // at all. Answering false keeps this operation, and those queued behind it, from being
        // integrated.
        timeSlices.push_back(timeSliceMs);
        return readyToIntegrate;
    }
    void IntegrateMainThread() override
    {
        m_Journal.Add(m_Journal.integrated, m_Name);
        ++integrations;
        // Pretends that integration took this long by moving the virtual clock, which is how a
        // test uses up part of the frame budget.
        AdvanceVirtualMs(integrationCostMs);
        if (onIntegrate)
            onIntegrate();
        SetProgress(1.0f);
    }
    bool MustCompleteNextFrame() override { return mustCompleteNextFrame; }
    bool CanContinueBeforeIntegration() override { return canContinueBeforeIntegration; }
    bool GetAllowSceneActivation() const override { return allowSceneActivation; }

    // Main-thread settings (the thread reads only its own ones before it is started).
    bool readyToIntegrate = true;
    bool allowSceneActivation = true;
    bool mustCompleteNextFrame = false;
    // When false, the preload thread waits for this operation to be integrated before it takes the
    // next one, which lets a test keep later operations in the queue.
    bool canContinueBeforeIntegration = true;
    bool holdInPerform = false;
    bool failInPerform = false;
    bool throwInPerform = false;
    int32_t integrationCostMs = 0;
    std::function<void()> onIntegrate;
    // Handshake between the threads: Perform sets entered once it has started, and a test sets
    // release to let a held operation go on.
    std::atomic<bool> entered{false};
    std::atomic<bool> release{false};
    // Main thread only.
    std::vector<int32_t> timeSlices;
    int32_t integrations = 0;

private:
    Journal& m_Journal;
    std::string m_Name;
};

// The user data behind both callbacks. Completions and cleanups are counted apart because a
// cancelled operation gets its cleanup without a completion. The operation pointer must be set
// before the callback can run, since OnComplete reads through it.
struct Completion
{
    FakeOperation* operation = nullptr;
    int completions = 0;
    int cleanups = 0;
    bool sawDone = false;
    bool sawFailure = false;
    std::string failure;
};

void OnComplete(Object*, void* userData)
{
    Completion* completion = static_cast<Completion*>(userData);
    ++completion->completions;
    // The state is sampled inside the callback, which proves that the operation was already marked
    // done, and its failure recorded, when the callback ran.
    completion->sawDone = completion->operation->IsDone();
    completion->sawFailure = completion->operation->HasFailed();
    completion->failure = completion->operation->GetFailureMessage().c_str();
}

void OnCleanup(void* userData)
{
    ++static_cast<Completion*>(userData)->cleanups;
}

class PreloadManagerTest : public ObjectTests::ObjectSystemFixture
{
protected:
    void SetUp() override
    {
        ObjectTests::ObjectSystemFixture::SetUp();
        // One second on the virtual clock, set again for each test so that time advanced by an
        // earlier one does not carry over.
        gVirtualTicks.store(1000000000ull);
        SetTimeBaseTickSource(&VirtualTicks);
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse: the tick source is reset, then the creators' references are
        // dropped while the object system still exists.
        SetTimeBaseTickSource(nullptr);
        for (FakeOperation* operation : m_Operations)
            operation->Release();
        ObjectTests::ObjectSystemFixture::TearDown();
    }

    // The test keeps its creator's reference until the end.
    FakeOperation* Make(const char* name, int32_t priority = 0)
    {
        // Starts with one reference, which TearDown releases. Queueing adds a second, so a count
        // back at 1 means that the manager has let go.
        FakeOperation* operation = new FakeOperation(m_Journal, name, priority);
        m_Operations.push_back(operation);
        return operation;
    }

    // One behaviour, made on first use, serves all watched operations of a test. The completion is
    // passed by address and must stay alive until its cleanup has run.
    void Watch(FakeOperation* operation, Completion& completion)
    {
        if (m_Behaviour == nullptr)
            m_Behaviour = Produce<ObjectTests::CodeBehaviour>();
        completion.operation = operation;
        operation->SetCompletionCallback(&OnComplete, m_Behaviour, &completion, &OnCleanup);
    }

    // Starts the thread and waits until it has performed every listed operation, integrating
    // nothing meanwhile (the head refuses its time-sliced step).
    static void PerformWithoutIntegrating(PreloadManager& manager,
                                          const std::vector<FakeOperation*>& operations)
    {
        // The list must not be empty, and its first entry must be the one the manager integrates
        // first. Holding back any other would let the real head through.
        FakeOperation* head = operations.front();
        const bool ready = head->readyToIntegrate;
        head->readyToIntegrate = false;
        // A single update is enough: it starts the thread, which then works through the queue
        // without further frames.
        manager.UpdateOnMainThread();
        ASSERT_TRUE(WaitUntil(
            [&]
            {
                for (FakeOperation* operation : operations)
                {
                    if (operation->GetStatus() != kPreloadOperationPerformed)
                        return false;
                }
                return true;
            }));
        head->readyToIntegrate = ready;
        // The update above may have offered the head a slice that it refused. Clearing the lists
        // leaves the tests with just the slices of their own frames.
        for (FakeOperation* operation : operations)
            operation->timeSlices.clear();
    }

    Watchdog m_Watchdog{60.0};
    Journal m_Journal;
    std::vector<FakeOperation*> m_Operations;
    ObjectTests::CodeBehaviour* m_Behaviour = nullptr;
};

TEST_F(PreloadManagerTest, NothingQueuedStartsNoThreadAndIntegratesNothing)
{
    PreloadManager manager;
    manager.UpdateOnMainThread();
    EXPECT_FALSE(manager.IsThreadRunning());
    EXPECT_FALSE(manager.HasPendingOperations());
    EXPECT_EQ(manager.GetThreadPriority(), 1);
}

TEST_F(PreloadManagerTest, OneAtATimeOnTheVexelPreloadThreadHighestPriorityFirst)
{
    PreloadManager manager;
    FakeOperation* low = Make("low", 0);
    FakeOperation* first = Make("first5", 5);
    FakeOperation* second = Make("second5", 5);
    FakeOperation* middle = Make("middle", 3);
    // Queued in an order that differs from the expected one. The two operations of priority 5
    // check that equal priorities keep their queueing order.
    for (FakeOperation* operation : {low, first, second, middle})
        manager.AddToQueue(operation);
    EXPECT_EQ(low->GetRetainCount(), 2);
    {
        LogCapture log;
        // A second add of the same operation is logged and ignored, and takes no further
        // reference, so the count stays at 2.
        manager.AddToQueue(low);
        EXPECT_TRUE(log.Contains("already queued"));
    }
    EXPECT_EQ(low->GetRetainCount(), 2);
    // Queueing alone does not start the thread. All four are therefore waiting before the first is
    // picked; otherwise low could be taken before the others arrive.
    EXPECT_FALSE(manager.IsThreadRunning());

    manager.WaitForAllOperations();
    const std::vector<std::string> order = {"first5", "second5", "middle", "low"};
    EXPECT_EQ(m_Journal.performed, order);
    EXPECT_EQ(m_Journal.integrated, order);
    EXPECT_EQ(m_Journal.mostAtOnce.load(), 1);
    for (const std::string& name : m_Journal.performThreadNames)
        EXPECT_EQ(name, "VexelPreload");
    for (FakeOperation* operation : {low, first, second, middle})
    {
        EXPECT_TRUE(operation->IsDone());
        EXPECT_EQ(operation->GetRetainCount(), 1);
    }
    EXPECT_FALSE(manager.HasPendingOperations());
    EXPECT_TRUE(manager.Stop());
}

TEST_F(PreloadManagerTest, ProgressGoesFromZeroToOneAndTheCallbackRunsOnce)
{
    PreloadManager manager;
    FakeOperation* operation = Make("scene");
    Completion completion;
    Watch(operation, completion);
    EXPECT_EQ(operation->GetProgress(), 0.0f);
    manager.AddToQueue(operation);

    PerformWithoutIntegrating(manager, {operation});
    EXPECT_EQ(operation->GetProgress(), 0.5f);
    EXPECT_FALSE(operation->IsDone());
    // The helper has put readiness back to true, so it is refused again here to show that a frame
    // without consent neither integrates nor calls back.
    operation->readyToIntegrate = false;
    manager.UpdateOnMainThread();
    EXPECT_EQ(operation->integrations, 0);
    EXPECT_EQ(completion.completions, 0);

    operation->readyToIntegrate = true;
    manager.UpdateOnMainThread();
    EXPECT_TRUE(operation->IsDone());
    EXPECT_EQ(operation->GetProgress(), 1.0f);
    EXPECT_EQ(completion.completions, 1);
    EXPECT_EQ(completion.cleanups, 1);
    EXPECT_TRUE(completion.sawDone);
    EXPECT_FALSE(completion.sawFailure);

    manager.UpdateOnMainThread();
    // Invoking the callback directly after completion must have no effect either, as both counts
    // stay at 1.
    operation->InvokeCompletionCallback();
    EXPECT_EQ(completion.completions, 1);
    EXPECT_EQ(completion.cleanups, 1);
    EXPECT_EQ(operation->integrations, 1);
    EXPECT_EQ(operation->GetRetainCount(), 1);
    EXPECT_TRUE(manager.Stop());
}

TEST_F(PreloadManagerTest, FrameBudgetFollowsTheThreadPriority)
{
    struct Case
    {
        int32_t priority;
        int32_t budgetMs;
    };
    // Priorities 0, 1, 2 and 4 have budgets of 2, 4, 10 and 50 ms. The values 3, 5 and -1 get 4
    // ms, the same as priority 1.
    const Case cases[] = {{0, 2}, {1, 4}, {2, 10}, {3, 4}, {4, 50}, {5, 4}, {-1, 4}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.priority);
        EXPECT_EQ(PreloadManager::GetIntegrationBudgetMs(c.priority), c.budgetMs);
        PreloadManager manager;
        manager.SetThreadPriority(c.priority);
        FakeOperation* operation = Make("budget");
        manager.AddToQueue(operation);
        PerformWithoutIntegrating(manager, {operation});
        manager.UpdateOnMainThread();
        EXPECT_TRUE(operation->IsDone());
        // One slice holding the whole budget: the virtual clock has not moved, and nothing was
        // integrated earlier in the frame.
        EXPECT_EQ(operation->timeSlices, std::vector<int32_t>{c.budgetMs});
        EXPECT_TRUE(manager.Stop());
    }
}

TEST_F(PreloadManagerTest, LaterOperationsOfAFrameGetWhatIsLeftOfTheBudget)
{
    PreloadManager manager;
    manager.SetThreadPriority(2);
    std::vector<FakeOperation*> operations;
    for (const char* name : {"a", "b", "c", "d", "e"})
    {
        FakeOperation* operation = Make(name);
        operation->integrationCostMs = 3;
        operations.push_back(operation);
        manager.AddToQueue(operation);
    }
    PerformWithoutIntegrating(manager, operations);

    // 10 ms: 3 ms each leaves 7, 4, 1, then -2 ends the frame.
    manager.UpdateOnMainThread();
    EXPECT_EQ(m_Journal.integrated, (std::vector<std::string>{"a", "b", "c", "d"}));
    // The budget decides whether an operation may start, not whether it may finish: d begins with
    // 1 ms left and takes 3. The empty last entry shows that e was not even asked.
    const std::vector<int32_t> expected[] = {{10}, {7}, {4}, {1}, {}};
    for (size_t i = 0; i < operations.size(); ++i)
        EXPECT_EQ(operations[i]->timeSlices, expected[i]) << i;
    EXPECT_FALSE(operations[4]->IsDone());

    // The overrun of 2 ms is not carried over; the new frame starts again with the full 10.
    manager.UpdateOnMainThread();
    EXPECT_TRUE(operations[4]->IsDone());
    EXPECT_EQ(operations[4]->timeSlices, std::vector<int32_t>{10});
    EXPECT_TRUE(manager.Stop());
}

TEST_F(PreloadManagerTest, AnOperationThatMustCompleteMakesTheFrameWaitAtTopPriority)
{
    PreloadManager manager;
    FakeOperation* urgent = Make("urgent");
    FakeOperation* next = Make("next");
    urgent->mustCompleteNextFrame = true;
    std::vector<int32_t> prioritiesSeen;
    // Samples the priority during integration, the one moment the raise can be seen, since it is
    // back at 1 when the update returns.
    urgent->onIntegrate = [&] { prioritiesSeen.push_back(manager.GetThreadPriority()); };
    next->onIntegrate = urgent->onIntegrate;
    manager.AddToQueue(urgent);
    manager.AddToQueue(next);

    // One call without the waiting helper: the frame itself has to block until the urgent
    // operation is performed and integrated. The operation behind it is finished in the same
    // frame, also at priority 4.
    manager.UpdateOnMainThread();
    EXPECT_TRUE(urgent->IsDone());
    EXPECT_TRUE(next->IsDone());
    EXPECT_EQ(prioritiesSeen, (std::vector<int32_t>{4, 4}));
    EXPECT_EQ(manager.GetThreadPriority(), 1);
    EXPECT_TRUE(manager.Stop());
}

TEST_F(PreloadManagerTest, RefusedActivationBlocksFramesButNotWaitingOrStopping)
{
    for (const bool stop : {false, true})
    {
        SCOPED_TRACE(stop ? "stop" : "wait for all");
        // Both passes share the fixture's journal, so entries of the first would otherwise show up
        // in the second.
        m_Journal.integrated.clear();
        PreloadManager manager;
        FakeOperation* scene = Make("scene");
        FakeOperation* after = Make("after");
        scene->allowSceneActivation = false;
        manager.AddToQueue(scene);
        manager.AddToQueue(after);
        PerformWithoutIntegrating(manager, {scene, after});

        // Repeated frames show that the refusal holds back the operation behind the scene too,
        // although that one is performed and willing.
        for (int frame = 0; frame < 3; ++frame)
            manager.UpdateOnMainThread();
        EXPECT_TRUE(m_Journal.integrated.empty());
        EXPECT_EQ(after->GetStatus(), kPreloadOperationPerformed);

        if (stop)
            EXPECT_TRUE(manager.Stop());
        else
            manager.WaitForAllOperations();
        // Stopping and waiting for all both override the refusal, and still integrate in queue
        // order.
        EXPECT_EQ(m_Journal.integrated, (std::vector<std::string>{"scene", "after"}));
        EXPECT_TRUE(scene->IsDone());
        EXPECT_TRUE(after->IsDone());
    }
}

TEST_F(PreloadManagerTest, StopIntegratesTakenOperationsAndCancelsQueuedOnes)
{
    PreloadManager manager;
    // The thread waits for this one's integration, so the others stay queued.
    FakeOperation* taken = Make("taken");
    taken->canContinueBeforeIntegration = false;
    FakeOperation* queued1 = Make("queued1");
    FakeOperation* queued2 = Make("queued2");
    Completion takenCompletion, completion1, completion2;
    Watch(taken, takenCompletion);
    Watch(queued1, completion1);
    Watch(queued2, completion2);
    for (FakeOperation* operation : {taken, queued1, queued2})
        manager.AddToQueue(operation);
    PerformWithoutIntegrating(manager, {taken});
    EXPECT_TRUE(manager.HasPendingOperations());

    EXPECT_TRUE(manager.Stop());
    EXPECT_FALSE(manager.IsThreadRunning());
    EXPECT_FALSE(manager.HasPendingOperations());
    EXPECT_EQ(m_Journal.performed, std::vector<std::string>{"taken"});
    EXPECT_TRUE(taken->IsDone());
    EXPECT_EQ(takenCompletion.completions, 1);
    for (Completion* completion : {&completion1, &completion2})
    {
        // A cancelled operation gets its cleanup, so its user data can be freed, but no
        // completion. It is not marked done, and the queue's reference is dropped.
        EXPECT_EQ(completion->completions, 0);
        EXPECT_EQ(completion->cleanups, 1);
        EXPECT_FALSE(completion->operation->IsDone());
        EXPECT_EQ(completion->operation->GetRetainCount(), 1);
    }

    // New work after a stop starts the thread again.
    FakeOperation* later = Make("later");
    manager.AddToQueue(later);
    manager.WaitForAllOperations();
    EXPECT_TRUE(later->IsDone());
    EXPECT_EQ(m_Journal.performed, (std::vector<std::string>{"taken", "later"}));
    EXPECT_TRUE(manager.Stop());
}

TEST_F(PreloadManagerTest, StopGivesUpWithinItsBoundOnAnOperationThatNeverEnds)
{
    PreloadManager manager;
    FakeOperation* stuck = Make("stuck");
    stuck->holdInPerform = true;
    FakeOperation* queued = Make("queued");
    Completion completion;
    Watch(queued, completion);
    manager.AddToQueue(stuck);
    manager.AddToQueue(queued);
    manager.UpdateOnMainThread();
    // Without this wait the stop could find the operation still queued and cancel it, and the
    // give-up path would not be tested.
    ASSERT_TRUE(WaitUntil([&] { return stuck->entered.load(); }));

    {
        LogCapture log;
        // The stop returns false after its 0.05 bound and leaves the thread running. The queued
        // operation is cancelled all the same, as the checks below show.
        EXPECT_FALSE(manager.Stop(0.05));
        EXPECT_TRUE(log.Contains("did not finish its operations"));
    }
    EXPECT_TRUE(manager.IsThreadRunning());
    EXPECT_EQ(completion.cleanups, 1);
    EXPECT_EQ(completion.completions, 0);
    EXPECT_EQ(queued->GetRetainCount(), 1);

    // Once the operation ends, a later stop finishes it cleanly.
    stuck->release.store(true);
    EXPECT_TRUE(manager.Stop());
    EXPECT_FALSE(manager.IsThreadRunning());
    EXPECT_TRUE(stuck->IsDone());
    EXPECT_EQ(m_Journal.performed, std::vector<std::string>{"stuck"});
}

TEST_F(PreloadManagerTest, AFailedOperationReportsToItsCallbackAndIsNotIntegrated)
{
    struct Case
    {
        const char* name;
        bool throws;
        bool canContinueBeforeIntegration;
        const char* message;
    };
    // The cases cover a failure recorded through SetFailed, an exception leaving Perform, and a
    // failure while the thread waits for the operation's integration. In the last one the failure
    // must also wake the thread, or the operation behind it would not be performed.
    const Case cases[] = {
        {"recorded failure", false, true, "could not read the scene file"},
        {"thrown", true, true, "no such file"},
        {"thread waits for its integration", false, false, "could not read the scene file"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_Journal.integrated.clear();
        PreloadManager manager;
        FakeOperation* failing = Make("failing");
        failing->failInPerform = !c.throws;
        failing->throwInPerform = c.throws;
        failing->canContinueBeforeIntegration = c.canContinueBeforeIntegration;
        FakeOperation* after = Make("after");
        Completion completion;
        Watch(failing, completion);
        manager.AddToQueue(failing);
        manager.AddToQueue(after);

        LogCapture log;
        // Waits for the failing operation alone. In the third case the thread does not take the
        // next one until this one has been dealt with, so waiting for both would time out.
        PerformWithoutIntegrating(manager, {failing});
        failing->timeSlices.clear();
        manager.WaitForAllOperations();
        EXPECT_TRUE(failing->IsDone());
        EXPECT_TRUE(failing->HasFailed());
        EXPECT_EQ(failing->integrations, 0);
        // A failed operation skips the time-sliced step as well as the final one, even though it
        // answers that it is ready.
        EXPECT_TRUE(failing->timeSlices.empty());
        EXPECT_EQ(completion.completions, 1);
        EXPECT_EQ(completion.cleanups, 1);
        EXPECT_TRUE(completion.sawFailure);
        EXPECT_NE(completion.failure.find(c.message), std::string::npos) << completion.failure;
        EXPECT_TRUE(log.Contains(c.message));
        // The operations behind it go on.
        EXPECT_TRUE(after->IsDone());
        EXPECT_EQ(m_Journal.integrated, std::vector<std::string>{"after"});
        EXPECT_TRUE(manager.Stop());
    }
}

// The hooks are plain functions without user data, so what they see is kept in globals. The
// strings are read after the thread has stopped; gAttached is atomic because the main thread reads
// it while the preload thread is alive.
int32_t gAttachCalls = 0;
std::string gAttachThreadName;
void* gAttachedDomain = nullptr;
std::atomic<bool> gAttached{false};
std::string gDetachThreadName;
// Its address serves as the domain, which is compared and not used as an object.
int gDomainToken = 0;

void* FakeRootDomain()
{
    return &gDomainToken;
}
void FakeAttach(void* domain)
{
    ++gAttachCalls;
    gAttachedDomain = domain;
    gAttachThreadName = CurrentThreadName();
    gAttached.store(true);
}
void FakeDetach()
{
    gDetachThreadName = CurrentThreadName();
    gAttached.store(false);
}

TEST_F(PreloadManagerTest, ThreadIsAttachedToTheManagedRuntimeWhileItRuns)
{
    gAttachCalls = 0;
    gAttachedDomain = nullptr;
    gAttachThreadName.clear();
    gDetachThreadName.clear();
    PreloadThreadScriptingHooks hooks;
    hooks.getRootDomain = &FakeRootDomain;
    hooks.attachThread = &FakeAttach;
    hooks.detachCurrentThread = &FakeDetach;
    SetPreloadThreadScriptingHooks(&hooks);
    {
        PreloadManager manager;
        FakeOperation* operation = Make("scene");
        bool attachedWhileIntegrating = false;
        // Runs on the main thread during integration, when the preload thread has to be attached
        // still.
        operation->onIntegrate = [&] { attachedWhileIntegrating = gAttached.load(); };
        manager.AddToQueue(operation);
        manager.WaitForAllOperations();
        EXPECT_TRUE(attachedWhileIntegrating);
        EXPECT_TRUE(manager.Stop());
    }
    SetPreloadThreadScriptingHooks(nullptr);
    // One attach for the life of the thread, not one for each operation; both hooks must have run
    // on the preload thread itself.
    EXPECT_EQ(gAttachCalls, 1);
    EXPECT_EQ(gAttachedDomain, &gDomainToken);
    EXPECT_EQ(gAttachThreadName, "VexelPreload");
    EXPECT_EQ(gDetachThreadName, "VexelPreload");
    EXPECT_FALSE(gAttached.load());
}

TEST_F(PreloadManagerTest, ProcessManagerIsMadeOnFirstUseAndItsQueueCancelledAtShutdown)
{
    PreloadManager& manager = GetPreloadManager();
    EXPECT_EQ(&GetPreloadManager(), &manager);
    EXPECT_FALSE(manager.IsThreadRunning());
    FakeOperation* operation = Make("never");
    Completion completion;
    Watch(operation, completion);
    // No update follows, so the thread is not started and the operation is still queued when the
    // shutdown cancels it.
    manager.AddToQueue(operation);
    StopPreloadManager();
    EXPECT_EQ(completion.cleanups, 1);
    DestroyPreloadManager();
    EXPECT_EQ(operation->GetRetainCount(), 1);
    EXPECT_TRUE(m_Journal.performed.empty());
    // A repeated call finds no manager and has to be tolerated.
    DestroyPreloadManager();
}
} // namespace
} // namespace PreloadManagerTesting
