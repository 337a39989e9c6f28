// Start and stop, handles, threads and the reachability scan.
#include <algorithm>
#include <sys/stat.h>
#include <thread>

#include "Platform/Zeptoc/Tests/TestClasses.h"
#include "Platform/Zeptoc/Tests/ZeptocFixture.h"
#include "Tests/Support/LogCapture.h"

namespace zeptoc::RuntimeTesting
{
// Uses plain TEST without the fixture, because the test has to start and stop the runtime itself,
// including a start that fails.
TEST(RuntimeStartTests, StartFailsWithoutTheManagedFolder)
{
    TempFolder folder;
    const std::string missing = folder.Join("Managed");
    RuntimeOptions options;
    // The options hold a bare pointer into this string, so the string must stay alive and
    // unchanged while the options are in use.
    options.managedFolder = missing.c_str();
    LogCapture log;
    EXPECT_FALSE(Initialize(options));
    EXPECT_FALSE(IsInitialized());
    EXPECT_TRUE(log.Contains("the managed folder '" + missing + "' does not exist")) << log.Text();

    // Creating the folder is the only change before the second attempt. Its success shows that a
    // failed start leaves nothing behind that blocks a later one.
    mkdir(missing.c_str(), 0755);
    ASSERT_TRUE(Initialize(options));
    EXPECT_STREQ(GetManagedFolder(), missing.c_str());
    EXPECT_NE(GetCurrentThread(), nullptr);
    EXPECT_EQ(GetRootDomain()->m_Name, "ZEPTOC Root Domain");
    // Without this, the check below could not tell new messages from those of the earlier
    // attempts.
    log.Clear();
    // The refused second start must not disturb the running instance, which is still stopped by
    // the one Shutdown below.
    EXPECT_FALSE(Initialize(options));
    EXPECT_TRUE(log.Contains("already running"));
    Shutdown();
    EXPECT_EQ(GetCurrentThread(), nullptr);
}

namespace
{
struct StaticHolder : Object
{
    // Plain C++ static storage. The runtime learns of it only through the StaticField registration
    // in the test, which passes its address.
    static inline Ref<Object> s_Held;
};
} // namespace

// A static reference lets its object go when the runtime stops, never at the process's exit.
TEST(RuntimeStartTests, StopReleasesWhatStaticReferenceFieldsHold)
{
    TempFolder folder;
    const std::string managed = folder.Join("Managed");
    mkdir(managed.c_str(), 0755);
    RuntimeOptions options;
    options.managedFolder = managed.c_str();
    ASSERT_TRUE(Initialize(options));
    Image* image = CreateImage("Statics.dll");
    ClassBuilder<StaticHolder>(image, "Tests", "StaticHolder").StaticField("held", &StaticHolder::s_Held);
    Ref<Object> object = NewObject(ClassOf<StaticHolder>::s_Class);
    StaticHolder::s_Held = object;
    // Two owners: the local reference and the static field.
    EXPECT_EQ(object->m_RefCount.load(), 2u);
    Shutdown();
    EXPECT_FALSE(StaticHolder::s_Held);
    // The static field's share is gone and only the local reference is left. That reference also
    // keeps the object readable after the stop.
    EXPECT_EQ(object->m_RefCount.load(), 1u);
}

class RuntimeTests : public ZeptocFixture
{
protected:
    void SetUp() override
    {
        ZeptocFixture::SetUp();
        m_Classes = ztest::RegisterTestClasses(m_Image);
    }
    ztest::TestClasses m_Classes;
};

TEST_F(RuntimeTests, StrongHandlesKeepObjectsAliveAndRefuseStaleUse)
{
    // The transient reference is the first owner and the handle made next is the second, hence the
    // count of 2.
    Object* object = KeepTransient(NewObject(m_Classes.shape));
    const uint32_t handle = NewStrongHandle(object);
    ASSERT_NE(handle, 0u);
    EXPECT_EQ(object->m_RefCount.load(), 2u);
    // The collection drops the transient reference; the handle keeps the object.
    CollectGarbage();
    EXPECT_EQ(GetHandleTarget(handle), object);
    EXPECT_EQ(object->m_RefCount.load(), 1u);

    FreeHandle(handle);
    EXPECT_EQ(GetHandleTarget(handle), nullptr);
    FreeHandle(handle); // twice: ignored

    // The slot is reused under a new generation; the old handle still finds nothing.
    Ref<Object> other = NewObject(m_Classes.shape);
    const uint32_t reused = NewStrongHandle(other.Get());
    EXPECT_NE(reused, handle);
    // The low 24 bits hold the slot and are equal for both handles. Only the bits above them, the
    // generation, differ, which is how a stale handle is told from a live one.
    EXPECT_EQ(reused & 0xFFFFFF, handle & 0xFFFFFF);
    EXPECT_EQ(GetHandleTarget(handle), nullptr);
    EXPECT_EQ(GetHandleTarget(reused), other.Get());

    // Zero is the null handle, the same value that NewStrongHandle returns for a null object. The
    // next value names a slot that was never handed out, and both looking it up and freeing it
    // must do no harm.
    EXPECT_EQ(GetHandleTarget(0), nullptr);
    EXPECT_EQ(GetHandleTarget(0x00FFFFFF), nullptr);
    FreeHandle(0x00FFFFFF);
    EXPECT_EQ(NewStrongHandle(nullptr), 0u);
    FreeHandle(reused);
}

TEST_F(RuntimeTests, ThreadsAttachOnceAndDetachThemselves)
{
    RuntimeThread* mainThread = GetCurrentThread();
    ASSERT_NE(mainThread, nullptr);
    // Attaching a thread that is already attached returns its existing record instead of making a
    // second one.
    EXPECT_EQ(AttachThread(GetRootDomain()), mainThread);

    // Written by the worker and read here only after join, which orders the accesses, so no lock
    // is needed.
    RuntimeThread* workerRecord = nullptr;
    bool refused = false;
    std::thread worker(
        [&]
        {
            EXPECT_EQ(GetCurrentThread(), nullptr);
            workerRecord = AttachThread(GetRootDomain());
            EXPECT_EQ(GetCurrentThread(), workerRecord);
            // Detaching another thread's record is refused.
            LogCapture log;
            refused = !DetachThread(mainThread);
            EXPECT_TRUE(DetachThread(workerRecord));
            EXPECT_EQ(GetCurrentThread(), nullptr);
        });
    worker.join();
    EXPECT_NE(workerRecord, nullptr);
    // Only the addresses are compared. The worker has already detached its record, so it must not
    // be dereferenced here.
    EXPECT_NE(workerRecord, mainThread);
    EXPECT_TRUE(refused);
    EXPECT_EQ(GetCurrentThread(), mainThread);
}

TEST_F(RuntimeTests, NegativeArrayLengthRaisesOverflow)
{
    try
    {
        NewArray(GetCoreClasses().int32, -1);
        FAIL() << "no exception";
    }
    catch (ManagedException& raised)
    {
        EXPECT_EQ(raised.Get()->m_Class, GetCoreClasses().overflowException);
        EXPECT_EQ(StringToUtf8(raised.Get()->m_Message.Get()),
                  "Arithmetic operation resulted in an overflow.");
    }
    Ref<Array> empty = NewArray(GetCoreClasses().int32, 0);
    EXPECT_EQ(empty->GetLength(), 0u);
    // The cast is valid because the array was created with the int32 element class. With a length
    // of 0 even index 0 is out of range and raises.
    TypedArray<int32_t>* typed = static_cast<TypedArray<int32_t>*>(empty.Get());
    EXPECT_THROW(typed->At(0), ManagedException);
    // An element class without size must not divide by zero while the length is checked.
    EXPECT_EQ(NewArray(GetCoreClasses().voidClass, 3)->GetLength(), 3u);
}

namespace
{
// Collects what the scan's callbacks deliver, so the test can check the objects and the number of
// start and end calls.
struct Reported
{
    std::vector<Object*> objects;
    int before = 0;
    int after = 0;
};
// Before and After take no parameters, so they reach the collector through this global. It must be
// set before BeginLiveness. Report gets the same collector through its user data.
Reported* gReported = nullptr;

void Report(Object** objects, int32_t count, void* userData)
{
    Reported* reported = static_cast<Reported*>(userData);
    // Appends instead of assigning, so results delivered in several batches add up.
    reported->objects.insert(reported->objects.end(), objects, objects + count);
}
void Before()
{
    ++gReported->before;
}
void After()
{
    ++gReported->after;
}

// Storage for the static field registered in the liveness test. It outlives the test, so the test
// has to clear it.
Ref<Object> gStaticRoot;
} // namespace

TEST_F(RuntimeTests, LivenessReportsReachableInstancesOfTheFilterClass)
{
    Class* holder = NewClass(m_Image, "Game", "Statics");
    // Passes the address of gStaticRoot, so the scan reads whatever the global holds when it runs.
    AddStaticField(holder, "root", &m_Classes.shape->m_Type, &gStaticRoot, kFieldStatic);

    Ref<Object> fromStatic = NewObject(m_Classes.shape);
    gStaticRoot = fromStatic;
    Ref<Object> root = NewObject(m_Classes.square);
    Ref<Object> child = NewObject(m_Classes.square);
    static_cast<ztest::Square*>(root.Get())->m_Child = child;
    Ref<Array> array = NewArray(m_Classes.shape, 2);
    // Only slot 0 is filled. Slot 1 stays null, so the scan also has to step over an empty
    // element.
    SetArrayReference(array.Get(), 0, root.Get());
    Ref<Object> unreachable = NewObject(m_Classes.square);

    Reported reported;
    gReported = &reported;
    LivenessState* state = BeginLiveness(m_Classes.square, 3, &Report, &reported, &After, &Before);
    EXPECT_EQ(reported.before, 1);
    // This finds fromStatic, a plain Shape, which the Square filter keeps out of the results. The
    // array below leads to root and, through m_Child, to child.
    MarkLivenessFromStatics(state);
    MarkLivenessFromRoot(array.Get(), state);
    EndLiveness(state);
    EXPECT_EQ(reported.after, 1);

    std::vector<Object*> expected = {root.Get(), child.Get()};
    // Reports come in no promised order, so both lists are sorted by address. Comparing whole
    // lists also catches an object reported twice.
    std::sort(reported.objects.begin(), reported.objects.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(reported.objects, expected);
    // Marks must be cleared on reported objects and on visited ones that the filter rejected, or a
    // later scan would take them for already seen.
    EXPECT_EQ(root->m_Flags & kObjectFlagMarked, 0u);
    EXPECT_EQ(fromStatic->m_Flags & kObjectFlagMarked, 0u);
    // Releases the object before the fixture tears down, and drops the pointer to a local that is
    // about to go out of scope.
    gStaticRoot = nullptr;
    gReported = nullptr;
}
} // namespace zeptoc::RuntimeTesting
