// Counted attachment of foreign threads.
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "Runtime/Scripting/ScriptThreadAttach.h"
#include "Runtime/Scripting/Tests/ScriptingFixture.h"

class ThreadAttachTests : public ScriptingFixture
{
};

TEST_F(ThreadAttachTests, ATwiceAttachedThreadDetachesOnItsSecondDetach)
{
    // A new thread starts without an attachment, so the counts below begin at zero.
    std::thread worker(
        []
        {
            ScriptingDomainPtr domain = Scripting::GetRootDomain();
            void* first = AttachThreadCounted(domain);
            void* second = AttachThreadCounted(domain);
            EXPECT_NE(first, nullptr);
            // The second call attaches nothing new: it returns the same thread and raises the
            // count to two.
            EXPECT_EQ(first, second);
            EXPECT_NE(Scripting::GetCurrentThread(), nullptr);
            // The count falls from two to one, so the thread stays attached. The next detach
            // brings it to zero and really detaches, and a third has nothing to undo and returns
            // false.
            EXPECT_TRUE(DetachThreadCounted());
            EXPECT_NE(Scripting::GetCurrentThread(), nullptr);
            EXPECT_TRUE(DetachThreadCounted());
            EXPECT_EQ(Scripting::GetCurrentThread(), nullptr);
            EXPECT_FALSE(DetachThreadCounted());
        });
    worker.join();
}

TEST_F(ThreadAttachTests, CountedDetachLeavesAnEarlierOwnAttachment)
{
    std::thread worker(
        []
        {
            ScriptingThreadPtr own = Scripting::AttachThread(Scripting::GetRootDomain());
            ASSERT_NE(own, nullptr);
            {
                ScopedScriptingThreadAttach scope(Scripting::GetRootDomain());
                EXPECT_TRUE(scope.IsAttached());
            }
            // The thread attached itself first: the counted detach must not detach it.
            EXPECT_EQ(Scripting::GetCurrentThread(), own);
            // The thread's own attachment is ended by its own detach, after the scope has gone.
            Scripting::DetachThread(own);
            EXPECT_EQ(Scripting::GetCurrentThread(), nullptr);
        });
    worker.join();
}

TEST_F(ThreadAttachTests, AFifthThreadIsNotAttachedWhileFourHoldEntries)
{
    std::mutex mutex;
    std::condition_variable changed;
    int attached = 0;
    bool release = false;
    std::vector<std::thread> holders;
    for (int i = 0; i < kScriptThreadAttachSlots; ++i)
    {
        holders.emplace_back(
            [&]
            {
                // Declared before the lock, so it is destroyed after it: the thread detaches
                // without holding the mutex.
                ScopedScriptingThreadAttach scope(Scripting::GetRootDomain());
                EXPECT_TRUE(scope.IsAttached());
                std::unique_lock<std::mutex> lock(mutex);
                ++attached;
                changed.notify_all();
                // Waiting gives up the mutex, which lets the other holders count themselves. The
                // predicate covers a release that was set before the wait began.
                changed.wait(lock, [&] { return release; });
            });
    }
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The extra thread may start only when all entries are taken, or it could get one itself.
        changed.wait(lock, [&] { return attached == kScriptThreadAttachSlots; });
    }
    std::thread fifth(
        []
        {
            ScopedScriptingThreadAttach scope(Scripting::GetRootDomain());
            EXPECT_FALSE(scope.IsAttached());
            EXPECT_EQ(Scripting::GetCurrentThread(), nullptr);
        });
    // Joined while the holders still wait, so no entry can come free during the attempt.
    fifth.join();
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Set under the mutex, so a holder can't miss it between testing the predicate and going
        // to sleep.
        release = true;
    }
    changed.notify_all();
    for (std::thread& holder : holders)
        holder.join();

    // The entries are free again; the main thread never takes one.
    ScopedScriptingThreadAttach onMain(Scripting::GetRootDomain());
    EXPECT_TRUE(onMain.IsAttached());
    std::thread later(
        []
        {
            // The holders have been joined and their scopes have ended, so a new thread gets an
            // entry again.
            EXPECT_NE(AttachThreadCounted(Scripting::GetRootDomain()), nullptr);
            DetachThreadCounted();
        });
    later.join();
}
