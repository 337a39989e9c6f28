// Script behaviours in a started player, one test scene object at a time: message arguments, the
// method cache's table and its sharing, coroutine waits that must not go wrong, queued message
// arguments, and instantiation of scripted objects.
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "ManagedAPI/Core/CoreObjects.h"
#include "Platform/Zeptoc/Zeptoc.h"
#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Threads/Mutex.h"
#include "Runtime/Objects/GameObject/GameObject.h"
#include "Runtime/Objects/GameObject/GameObjectUtility.h"
#include "Runtime/Objects/Messages/MessageHandlerRegistry.h"
#include "Runtime/Objects/Misc/ObjectDestruction.h"
#include "Runtime/Objects/PlayerLoop/PlayerLoop.h"
#include "Runtime/Objects/Time/TimeManager.h"
#include "Runtime/Objects/Transform/Transform.h"
#include "Runtime/Player/Tests/PlayerEngineFixture.h"
#include "Runtime/Scripting/CodeBehaviour.h"
#include "Runtime/Scripting/CodeManager.h"
#include "Runtime/Scripting/CodeScriptCache.h"
#include "Runtime/Scripting/QueuedScriptMessages.h"
#include "Runtime/Scripting/ScriptCoroutine.h"
#include "Runtime/Scripting/ScriptingClassRegistry.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingObjectUtilities.h"
#include "Runtime/Serialize/Instantiate.h"
#include "Tests/Support/RecordingGfxDevice.h"
#include "Tests/Support/Watchdog.h"

// White-box access to a coroutine record, for the states no script can reach.
struct ScriptCoroutineTestAccess
{
    // Builds a state made by hand: the record sits in the behaviour's list, so GetCoroutineCount
    // sees it, and claims a managed wrapper, yet its reference count is already zero. The caller
    // must pass it to ReleaseFromManaged and not use it afterwards.
    static ScriptCoroutine* LinkReleasedRecord(CodeBehaviour& behaviour)
    {
        ScriptCoroutine* record = VexelNew<ScriptCoroutine>(kMemScriptingNativeRuntime);
        record->m_Links.InsertAfter(behaviour.GetCoroutineList());
        record->m_HasManagedWrapper = true;
        record->m_RefCount = 0;
        return record;
    }
};

using PlayerTests::Folders;
using PlayerTests::PlayerEngineFixture;
using VexelEngine::Ref;

namespace
{
// Time in seconds as the player sees it. SetUp starts it at 1000 and Frames moves it on, so engine
// time does not depend on how fast the machine runs the test.
double gClock = 0.0;
double ReadClock()
{
    return gClock;
}

// One list for the whole process, made at first use. SetUp empties it for each test, and a test
// that runs several cases on it must empty it between them.
std::vector<std::string>& Events()
{
    static std::vector<std::string> events;
    return events;
}

int32_t Frame()
{
    return GetTimeManager().GetFrameCount();
}

// A managed enumerator whose body is a C++ callable. The engine calls MoveNext, which runs m_Step,
// and then reads the yielded object through get_Current, so a step sets m_Current before it
// returns true. m_State belongs to the step alone. Make does not set it, so the steps count on a
// new object starting at zero.
struct Routine : zeptoc::Object
{
    std::function<bool(Routine&)> m_Step;
    Ref<zeptoc::Object> m_Current;
    int32_t m_State;
    bool MoveNext() { return m_Step(*this); }
    Ref<zeptoc::Object> get_Current() { return m_Current; }
    static Ref<zeptoc::IEnumerator> Make(std::function<bool(Routine&)> step)
    {
        // Needs RegisterBridgeClasses to have run, as the object is made from the registered
        // class.
        Ref<Routine> routine =
            zeptoc::StaticRefCast<Routine>(zeptoc::NewObject(zeptoc::ClassOf<Routine>::s_Class));
        routine->m_Step = std::move(step);
        // The cast goes through Object because Routine does not derive from IEnumerator in C++.
        // The interface is declared only to the class builder.
        return zeptoc::StaticRefCast<zeptoc::IEnumerator>(Ref<zeptoc::Object>(std::move(routine)));
    }
};

// Keeps the last value received and the number of calls, so a test can tell a call with the value
// 0 from no call at all.
struct Recorder : VexelEngine::CodeBehaviour
{
    int32_t m_Int;
    float m_Float;
    int32_t m_Calls;
    void TakeInt(int32_t value)
    {
        m_Int = value;
        ++m_Calls;
    }
    void TakeFloat(float value)
    {
        m_Float = value;
        ++m_Calls;
    }
    // The first call queues the second from inside the delivery.
    void Chain(int32_t value)
    {
        // Adds instead of assigning, so both deliveries show in the result: 1 and then 2 leave 3.
        // The second call carries 2, fails the test below and so ends the chain.
        m_Int += value;
        if (value == 1)
        {
            SendMessageArgument next;
            next.type = kSendMessageArgumentInt;
            next.intValue = 2;
            QueueScriptMessage("Host", "Chain", next);
        }
    }
};

// Yields what its test asks for, once, and records the frames it runs in.
struct Waiter : VexelEngine::CodeBehaviour
{
    // Set when StartCoroutine returns, which is after the first step has already run. A step that
    // yields this handle can therefore do so from the second step on, not in the first.
    Ref<VexelEngine::Coroutine> m_Self;
    int32_t m_Steps;

    // Three steps at most. The first sees state 0 and yields null, the second raises the state
    // from 1 to 2 and yields what the test asked for, and the third raises it to 3 and ends the
    // routine. Each logs the state it found and its frame, as in "step 1 frame 7".
    void Begin(std::function<Ref<zeptoc::Object>(Waiter&)> yield)
    {
        // The callable holds a counted reference, so the script outlives every step that uses it,
        // whatever happens to its game object.
        Ref<Waiter> self(this);
        m_Self = StartCoroutine(Routine::Make(
            [self, yield](Routine& routine)
            {
                ++self->m_Steps;
                Events().push_back("step " + std::to_string(routine.m_State) + " frame " +
                                   std::to_string(Frame()));
                if (routine.m_State++ == 0)
                {
                    routine.m_Current = nullptr;
                    return true;
                }
                if (routine.m_State == 2)
                {
                    routine.m_Current = yield(*self);
                    return true;
                }
                return false;
            }));
    }
};

// Its constructor needs the instance-ID map from another thread.
struct LockProbe : VexelEngine::CodeBehaviour
{
    int32_t m_Updates;
    // Registered as ".ctor", so it runs while the engine makes the managed instance. The join lets
    // it finish only after the other thread has had the map lock; with that lock held by the
    // constructing thread, neither could go on.
    void Construct()
    {
        std::thread other(
            []
            {
                ::Object::LockInstanceIDMap();
                ::Object::UnlockInstanceIDMap();
            });
        other.join();
    }
    void Update() { ++m_Updates; }
};

// The ways the engine enters a script that the gate test drives.
enum EntryWay : int32_t
{
    // The values are compared with SelfDestroyer::m_Way. This one is zero, so a script that must
    // not act yet needs a value outside the list, for which the test uses -1.
    kEntryStart,
    kEntryUpdate,
    kEntryLateUpdate,
    kEntryMessage,
    kEntryCoroutine,
};

// Raised by SelfDestroyer's destructor. The test zeroes it just before the call it examines, and
// Act reads it while that call is still running.
int32_t gScriptsFreed = 0;
// What one call into a script saw after its collection and its own object's destruction.
struct EntryRecord
{
    std::string innermostFrame;
    // Starts at -1 so that a call that never got as far as the destruction differs from one that
    // saw nothing freed, which records 0.
    int32_t freedAfterDestroy = -1;
    uint32_t referencesAfterDestroy = 0;
    int32_t calls = 0;
};
EntryRecord gEntry;

// Runs a collection, then destroys its own game object, from the call its test picks; then goes on
// using itself.
struct SelfDestroyer : VexelEngine::CodeBehaviour
{
    // The entry in which Act does its work. The other callbacks still run but return at once, so
    // one class serves for each way in.
    int32_t m_Way;
    int32_t m_Written;
    ~SelfDestroyer() { ++gScriptsFreed; }

    // The order matters: the frame name is read first, then the collection runs, then the game
    // object is destroyed. What follows still uses this object, so it works only if whoever made
    // the call holds a reference to the script until the call returns.
    void Act(int32_t way)
    {
        if (way != m_Way)
            return;
        ++gEntry.calls;
        const zeptoc::Method* innermost = nullptr;
        // Asks for one frame with none skipped, which is the innermost. Its name shows whether the
        // engine entered the script through a recorded managed call or jumped straight into the
        // function.
        if (zeptoc::CopyShadowFrames(&innermost, 1, 0) == 1 && innermost != nullptr)
            gEntry.innermostFrame = innermost->m_Name.c_str();
        zeptoc::CollectGarbage();
        DestroyObjectChecked(static_cast<::CodeBehaviour*>(m_CachedPtr)->GetGameObject(), false);
        gEntry.freedAfterDestroy = gScriptsFreed;
        // Reading the count already touches the object after its game object is gone, and the
        // write below does so again.
        gEntry.referencesAfterDestroy = m_RefCount.load();
        m_Written = 1;
    }
    void Start() { Act(kEntryStart); }
    void Update() { Act(kEntryUpdate); }
    void LateUpdate() { Act(kEntryLateUpdate); }
    void Blow(int32_t) { Act(kEntryMessage); }
    void Begin()
    {
        // The first step only yields. StartCoroutine runs that step at once, so acting in it would
        // happen inside Begin and not in a step made by the player loop.
        Ref<SelfDestroyer> self(this);
        StartCoroutine(Routine::Make(
            [self](Routine& routine)
            {
                if (routine.m_State++ == 0)
                    return true;
                self->Act(kEntryCoroutine);
                // True asks for a further step, so a call count that stays at 1 in the next frame
                // shows that the destruction ended the coroutine, not the routine itself.
                return true;
            }));
    }
};

// Re-enters its own per-frame dispatch without end, once.
struct Recurser : VexelEngine::CodeBehaviour
{
    // The number of nested calls entered before the descent was stopped. m_Updates counts the
    // later, plain calls too.
    int32_t m_Depth;
    int32_t m_Updates;
    bool m_Done;
    void Update()
    {
        ++m_Updates;
        if (m_Done)
            return;
        ++m_Depth;
        // Goes through the native behaviour, so each level passes the engine's own dispatch as
        // well as this method. m_Done is set only when a nested call returns, which leaves the
        // engine's stack guard as the one thing that can end the descent.
        static_cast<::CodeBehaviour*>(m_CachedPtr)->Update();
        m_Done = true;
    }
};

// Throws from a message and from the steps of its coroutines.
struct Thrower : VexelEngine::CodeBehaviour
{
    int32_t m_Failures;
    int32_t m_Steps;
    void Fail()
    {
        // Counted before the raise, since nothing after the raise runs.
        ++m_Failures;
        zeptoc::RaiseException(zeptoc::GetCoreClasses().invalidOperationException, "thrown by a message");
    }
    // Four steps, each sending the message that throws.
    void SendFromSteps()
    {
        Ref<Thrower> self(this);
        StartCoroutine(Routine::Make(
            [self](Routine& routine)
            {
                ++self->m_Steps;
                self->get_gameObject()->SendMessage(zeptoc::NewStringFromUtf8("Fail"), nullptr,
                                                    VexelEngine::SendMessageOptions::DontRequireReceiver);
                // The steps find states 0, 1, 2 and 3, and the last returns false, which makes
                // four messages. That total is reached only if the exception of a message ends at
                // SendMessage and the step goes on behind it.
                return routine.m_State++ < 3;
            }));
    }
    void ThrowAtFirstStep()
    {
        Ref<Thrower> self(this);
        // The return type is written out because the body has no return statement. It would be
        // deduced as void, which does not fit the bool callable that Make takes.
        StartCoroutine(Routine::Make(
            [self](Routine&) -> bool
            {
                ++self->m_Steps;
                zeptoc::RaiseException(zeptoc::GetCoreClasses().invalidOperationException,
                                       "thrown by the first step");
            }));
    }
};

// Sends itself the message it receives, without end.
struct MessageRecurser : VexelEngine::CodeBehaviour
{
    int32_t m_Depth;
    // Has no end condition of its own. Counting comes before sending, so m_Depth is the number of
    // levels entered even though the deepest send fails.
    void Dive()
    {
        ++m_Depth;
        get_gameObject()->SendMessage(zeptoc::NewStringFromUtf8("Dive"), nullptr,
                                      VexelEngine::SendMessageOptions::DontRequireReceiver);
    }
};

// Takes a queued list and keeps the texts it holds.
std::vector<std::string> gListTexts;
struct ListTaker : VexelEngine::CodeBehaviour
{
    void TakeList(zeptoc::Object* list)
    {
        // Emptied before the cast, so an argument that is not an array leaves an empty list and
        // not the texts of an earlier delivery.
        gListTexts.clear();
        zeptoc::Array* array = zeptoc::CastChecked<zeptoc::Array>(list);
        if (array == nullptr)
            return;
        for (uint32_t i = 0; i < array->GetLength(); ++i)
        {
            zeptoc::Object* element = static_cast<Ref<zeptoc::Object>*>(array->GetElements())[i].Get();
            // The class is compared before the cast to String. A null or an element of another
            // class still adds an entry, so the texts keep the positions they had in the array.
            gListTexts.push_back(element != nullptr && element->m_Class == zeptoc::GetCoreClasses().string
                                     ? zeptoc::StringToUtf8(static_cast<zeptoc::String*>(element)).c_str()
                                     : "<not a text>");
        }
    }
};

// Destroys its own game object from the callback its test picks, while AddComponent binds it.
int32_t gDestroyIn = 0;
struct EarlyDestroyer : VexelEngine::CodeBehaviour
{
    // The numbers are 1 for Awake and 2 for OnEnable. With gDestroyIn at 0 neither matches and the
    // script binds like any other.
    void Act(int32_t way)
    {
        if (way == gDestroyIn)
            DestroyObjectChecked(static_cast<::CodeBehaviour*>(m_CachedPtr)->GetGameObject(), false);
    }
    void Awake() { Act(1); }
    void OnEnable() { Act(2); }
};

// Gives the C++ structs their managed classes, which Routine::Make and AddScript then look up
// through ClassOf. The engine finds a callback or message by the text name given here, so a method
// left out, such as SelfDestroyer::Begin, can only be called directly from C++. The texts are also
// what the gate test compares with the innermost frame.
void RegisterBridgeClasses()
{
    zeptoc::Image* image = zeptoc::CreateImage("BridgeTests.dll");
    zeptoc::ClassBuilder<Routine>(image, "BridgeTests", "Routine")
        .Interface(zeptoc::ClassOf<zeptoc::IEnumerator>::s_Class)
        .Method<&Routine::MoveNext>("MoveNext")
        .Method<&Routine::get_Current>("get_Current");
    zeptoc::ClassBuilder<Recorder, VexelEngine::CodeBehaviour>(image, "BridgeTests", "Recorder")
        .Method<&Recorder::TakeInt>("TakeInt")
        .Method<&Recorder::TakeFloat>("TakeFloat")
        .Method<&Recorder::Chain>("Chain");
    zeptoc::ClassBuilder<Waiter, VexelEngine::CodeBehaviour>(image, "BridgeTests", "Waiter");
    zeptoc::ClassBuilder<LockProbe, VexelEngine::CodeBehaviour>(image, "BridgeTests", "LockProbe")
        .Method<&LockProbe::Construct>(".ctor")
        .Method<&LockProbe::Update>("Update");
    zeptoc::ClassBuilder<SelfDestroyer, VexelEngine::CodeBehaviour>(image, "BridgeTests", "SelfDestroyer")
        .Method<&SelfDestroyer::Start>("Start")
        .Method<&SelfDestroyer::Update>("Update")
        .Method<&SelfDestroyer::LateUpdate>("LateUpdate")
        .Method<&SelfDestroyer::Blow>("Blow");
    zeptoc::ClassBuilder<Recurser, VexelEngine::CodeBehaviour>(image, "BridgeTests", "Recurser")
        .Method<&Recurser::Update>("Update");
    zeptoc::ClassBuilder<Thrower, VexelEngine::CodeBehaviour>(image, "BridgeTests", "Thrower")
        .Method<&Thrower::Fail>("Fail");
    zeptoc::ClassBuilder<MessageRecurser, VexelEngine::CodeBehaviour>(image, "BridgeTests", "MessageRecurser")
        .Method<&MessageRecurser::Dive>("Dive");
    zeptoc::ClassBuilder<ListTaker, VexelEngine::CodeBehaviour>(image, "BridgeTests", "ListTaker")
        .Method<&ListTaker::TakeList>("TakeList");
    zeptoc::ClassBuilder<EarlyDestroyer, VexelEngine::CodeBehaviour>(image, "BridgeTests", "EarlyDestroyer")
        .Method<&EarlyDestroyer::Awake>("Awake")
        .Method<&EarlyDestroyer::OnEnable>("OnEnable");
}

// Starts the whole player for each test and ends with its first scene loaded and the test classes
// registered. The tests call ShutDown themselves, and TearDown then puts the process-wide settings
// back.
class PlayerScriptBridgeTest : public PlayerEngineFixture
{
protected:
    void SetUp() override
    {
        PlayerEngineFixture::SetUp();
        Events().clear();
        gClock = 1000.0;
        SetTimeManagerClockSource(&ReadClock);
        // Several tests raise exceptions on purpose and read them from the log, so they must not
        // stop the process. TearDown sets the flag again for the tests that follow.
        SetScriptExceptionsFatal(false);
        ASSERT_TRUE(StartEngine(Folders().game));
        SetGfxDevice(&m_Device);
        ASSERT_TRUE(PlayerInitEngineGraphics());
        LoadFirstScene();
        // Comes after the engine's start because the builders refer to classes of the running
        // runtime: IEnumerator as an interface and CodeBehaviour as a base.
        RegisterBridgeClasses();
    }
    void TearDown() override
    {
        // The engine goes first, while the device it may still use exists. Only then is the device
        // pointer cleared, since m_Device dies with this fixture.
        PlayerEngineFixture::TearDown();
        SetGfxDevice(nullptr);
        SetTimeManagerClockSource(nullptr);
        SetScriptExceptionsFatal(true);
    }

    // Moves the clock before each loop, so every frame sees a sixtieth of a second pass. Frames(4)
    // takes the clock from 1000 to about 1000.067.
    void Frames(int32_t count)
    {
        for (int32_t i = 0; i < count; ++i)
        {
            gClock += 1.0 / 60.0;
            PlayerLoop();
        }
    }

    // A new game object with a script component of class T; the script's managed instance.
    template <class T> T* AddScript(const char* name = "Host")
    {
        GameObject* host = CreateGameObjectWithName(name);
        ScriptingObjectPtr wrapper = AddComponentByManagedType(
            host, ToScripting(zeptoc::GetSystemTypeObject(zeptoc::ClassOf<T>::s_Class)));
        // An ASSERT cannot be used in a function that returns a value, so a failure is noted here
        // and the null goes back to the caller, which must check it.
        EXPECT_NE(wrapper, nullptr);
        // A plain pointer without a reference of its own. It stays usable only while something
        // else, normally the native behaviour, keeps the script.
        return reinterpret_cast<T*>(wrapper);
    }
    // Follows the link from the managed object to its native one without a check, so it is for
    // scripts whose native behaviour still exists. After the destruction of the game object the
    // result must not be used.
    static CodeBehaviour& NativeOf(VexelEngine::Object* script)
    {
        return *static_cast<CodeBehaviour*>(script->m_CachedPtr);
    }

    RecordingGfxDevice m_Device;
};

TEST_F(PlayerScriptBridgeTest, OneArgumentIsConvertedToTheParameterAndNaNNeverReachesARawCast)
{
    Recorder* recorder = AddScript<Recorder>();
    ASSERT_NE(recorder, nullptr);
    CodeBehaviour& behaviour = NativeOf(recorder);
    struct Case
    {
        const char* name;
        Ref<zeptoc::Object> argument;
        const char* method;
        int32_t expectedInt;
        float expectedFloat;
    };
    // In C++ a cast to int of NaN or of a value beyond the range is undefined, so the results are
    // fixed here: NaN gives 0, 1e20 gives the largest int and -1e20 the smallest. The boxed type
    // also differs from the parameter's in each case, so none passes through unconverted.
    const Case cases[] = {
        {"NaN to int", zeptoc::Box(std::numeric_limits<float>::quiet_NaN()), "TakeInt", 0, 0.0f},
        {"too large to int", zeptoc::Box(1e20f), "TakeInt", std::numeric_limits<int32_t>::max(), 0.0f},
        {"double below the range", zeptoc::Box(-1e20), "TakeInt", std::numeric_limits<int32_t>::min(), 0.0f},
        {"truncated toward zero", zeptoc::Box(-3.75f), "TakeInt", -3, 0.0f},
        {"int to float", zeptoc::Box(7), "TakeFloat", 0, 7.0f},
        {"double to float", zeptoc::Box(0.5), "TakeFloat", 0, 0.5f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Both values are cleared and both are checked below, so neither a leftover of the last
        // case nor a call to the wrong method can pass.
        recorder->m_Int = 0;
        recorder->m_Float = 0.0f;
        const int32_t calls = recorder->m_Calls;
        behaviour.InvokeMethodOrCoroutine(behaviour.FindMethodByName(c.method),
                                          ToScripting(c.argument.Get()));
        EXPECT_EQ(recorder->m_Calls, calls + 1);
        EXPECT_EQ(recorder->m_Int, c.expectedInt);
        EXPECT_EQ(recorder->m_Float, c.expectedFloat);
    }
    ShutDown();
}

TEST_F(PlayerScriptBridgeTest, AMessageOutsideTheCachedTableCallsNothing)
{
    Recorder* recorder = AddScript<Recorder>();
    ASSERT_NE(recorder, nullptr);
    CodeBehaviour& behaviour = NativeOf(recorder);
    const int32_t messages = GetMessageHandlerRegistry()->GetMessageCount();
    ASSERT_EQ(behaviour.GetScriptCache()->GetMethodCount(), kScriptMethodFixedCount + messages);
    // The table holds the fixed methods first and message i at kScriptMethodFixedCount + i. The
    // indices are therefore one past the end, far past it, the last fixed slot (-1), and slot -1
    // before the table: with F fixed methods, F - (F + 1) = -1.
    for (int32_t index : {messages, messages + 40, -1, -(kScriptMethodFixedCount + 1)})
    {
        SCOPED_TRACE(index);
        MessageData data;
        data.SetData<int32_t>(5, kMessageParameterInt);
        EXPECT_FALSE(behaviour.CanHandleMessage(index));
        // Called although CanHandleMessage said no, because the handler has to make the same check
        // for itself.
        behaviour.HandleMessage(index, data);
        EXPECT_FALSE(behaviour.GetScriptCache()->GetMethod(kScriptMethodFixedCount + index).IsValid());
    }
    EXPECT_EQ(recorder->m_Calls, 0);
    ShutDown();
}

TEST_F(PlayerScriptBridgeTest, WaitsThatCannotBeKeptNeitherStallTheQueueNorResume)
{
    struct Case
    {
        // One wait and what should come of it: the object to yield, how soon the routine goes on,
        // and the message expected once in the log, or null where none is looked for.
        const char* name;
        std::function<Ref<zeptoc::Object>(Waiter&)> yield;
        // The frame of the last step after the wait's yield, relative to it; -1 for never.
        int32_t resumesAfter;
        const char* message;
    };
    const Case cases[] = {
        {"NaN seconds wait as none",
         [](Waiter&)
         {
             Ref<VexelEngine::WaitForSeconds> wait = zeptoc::StaticRefCast<VexelEngine::WaitForSeconds>(
                 zeptoc::NewObject(zeptoc::ClassOf<VexelEngine::WaitForSeconds>::s_Class));
             // Set on the field directly, as NewObject is given no argument for it. NaN compares
             // false with everything, so a queue ordered by time could neither place such a wait
             // nor find it due.
             wait->m_Seconds = std::numeric_limits<float>::quiet_NaN();
             return Ref<zeptoc::Object>(std::move(wait));
         },
         1, nullptr},
        {"its own coroutine", [](Waiter& self) { return Ref<zeptoc::Object>(self.m_Self); }, -1,
         "Another coroutine is already waiting for this coroutine!"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Events().clear();
        LogCapture log;
        Waiter* waiter = AddScript<Waiter>();
        ASSERT_NE(waiter, nullptr);
        waiter->Begin(c.yield);
        // The longest case needs two frames, one for the yield and one for the resumption. The
        // other two give a wrong, late resumption time to appear.
        Frames(4);
        // Step 0 at once, step 1 (the yield) after a frame, step 2 only when the wait is kept.
        ASSERT_GE(Events().size(), 2u);
        EXPECT_EQ(Events().size(), c.resumesAfter < 0 ? 2u : 3u);
        EXPECT_FALSE(log.Contains("A delayed call was refused")) << log.Text();
        if (c.message != nullptr)
        {
            EXPECT_EQ(CountOccurrences(log.Text(), c.message), 1u) << log.Text();
        }
        if (c.resumesAfter >= 0 && Events().size() == 3u)
        {
            // Takes the number behind the last space, so "step 1 frame 7" gives 7. The size check
            // above guards the third entry, which a wait that never ends does not write.
            const int32_t yielded = std::stoi(Events()[1].substr(Events()[1].rfind(' ') + 1));
            const int32_t resumed = std::stoi(Events()[2].substr(Events()[2].rfind(' ') + 1));
            EXPECT_EQ(resumed - yielded, c.resumesAfter);
        }
    }
    ShutDown();
}

TEST_F(PlayerScriptBridgeTest, AReleasedRecordStillInAListLeavesItBeforeItIsFreed)
{
    Waiter* waiter = AddScript<Waiter>();
    ASSERT_NE(waiter, nullptr);
    CodeBehaviour& behaviour = NativeOf(waiter);
    ScriptCoroutine* record = ScriptCoroutineTestAccess::LinkReleasedRecord(behaviour);
    ASSERT_EQ(behaviour.GetCoroutineCount(), 1);
    LogCapture log;
    // The record is given up here and must not be read again. What follows looks only at the log
    // and at the behaviour's list, which would still count the record if it had been freed while
    // linked.
    ScriptCoroutine::ReleaseFromManaged(record);
    EXPECT_TRUE(log.Contains("coroutine->IsInList()")) << log.Text();
    EXPECT_EQ(behaviour.GetCoroutineCount(), 0);
    ShutDown();
}

TEST_F(PlayerScriptBridgeTest, DeactivatingTheGameObjectStopsItsCoroutines)
{
    Waiter* waiter = AddScript<Waiter>();
    ASSERT_NE(waiter, nullptr);
    CodeBehaviour& behaviour = NativeOf(waiter);
    // Yields null for ever.
    waiter->StartCoroutine(Routine::Make(
        [](Routine& routine)
        {
            ++routine.m_State;
            Events().push_back("forever");
            return true;
        }));
    Frames(2);
    EXPECT_EQ(behaviour.GetCoroutineCount(), 1);
    const size_t steps = Events().size();
    // The count is checked before any frame runs, so the coroutine has to stop inside this call.
    // The three frames afterwards show that no delayed step was left behind.
    behaviour.GetGameObject()->Deactivate(0);
    EXPECT_EQ(behaviour.GetCoroutineCount(), 0);
    Frames(3);
    EXPECT_EQ(Events().size(), steps);
    ShutDown();
}

TEST_F(PlayerScriptBridgeTest, BehavioursOfOneClassShareOneCacheThatGoesWithTheLast)
{
    CodeManager* manager = GetCodeManager();
    ASSERT_NE(manager, nullptr);
    // Taken as a base line, since the loaded scene may already have caches of its own.
    const size_t before = manager->GetScriptCacheCount();
    Recorder* first = AddScript<Recorder>("First");
    Recorder* second = AddScript<Recorder>("Second");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    CodeScriptCache* cache = NativeOf(first).GetScriptCache();
    EXPECT_EQ(cache, NativeOf(second).GetScriptCache());
    EXPECT_EQ(manager->GetScriptCacheCount(), before + 1);
    EXPECT_EQ(manager->FindScriptCache((int32_t)cache->GetKeyHash()), cache);

    // A cache of another class listed under this class's hash (two key texts sharing a hash).
    const ScriptingClassPtr waiterClass = zeptoc::ClassOf<Waiter>::s_Class;
    const core::string waiterKey = CodeScriptCache::MakeKeyText(waiterClass);
    // Acquired and released at once, just to learn the hash of the class.
    CodeScriptCache* acquired = CodeScriptCache::Acquire(waiterClass, 0);
    const uint32_t waiterHash = acquired->GetKeyHash();
    acquired->Release();
    {
        ScopedMutexLock lock(GetScriptCacheTableLock());
        // Frees the place under that hash for the impostor. The caller holds the table lock across
        // both the look-up and the drop, so no other thread can change the entry in between.
        manager->DropUnusedScriptCache((int32_t)waiterHash, manager->FindScriptCache((int32_t)waiterHash));
    }
    // A cache for Recorder that carries Waiter's hash, so a look-up by hash alone would hand
    // Waiter the methods of another class.
    CodeScriptCache* impostor =
        VexelNew<CodeScriptCache>(kMemScriptManager, zeptoc::ClassOf<Recorder>::s_Class, waiterHash);
    {
        ScopedMutexLock lock(GetScriptCacheTableLock());
        manager->RegisterScriptCache(impostor);
    }
    // Acquire has to notice that the listed cache is for another class. It answers with a cache of
    // its own that stays out of the table, and the entry under the shared hash is left alone.
    CodeScriptCache* own = CodeScriptCache::Acquire(waiterClass, 0);
    EXPECT_EQ(own->GetClass(), waiterClass);
    EXPECT_NE(own, impostor);
    EXPECT_FALSE(own->IsListed());
    EXPECT_EQ(manager->FindScriptCache((int32_t)waiterHash), impostor);
    own->Release();
    // The table's only reference goes: the impostor is dropped.
    impostor->Retain();
    impostor->Release();
    EXPECT_EQ(manager->FindScriptCache((int32_t)waiterHash), nullptr);

    // Holders on several threads acquiring and releasing the class's cache at once.
    std::vector<std::thread> threads;
    // Makes 2000 pairs of acquire and release. Any release may be the last one, so making, listing
    // and dropping the cache keep meeting on different threads; at the end no entry may be left.
    for (int32_t t = 0; t < 4; ++t)
        threads.emplace_back(
            [waiterClass]
            {
                for (int32_t i = 0; i < 500; ++i)
                    CodeScriptCache::Acquire(waiterClass, 0)->Release();
            });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(manager->FindScriptCache((int32_t)waiterHash), nullptr);

    DestroyObjectChecked(NativeOf(first).GetGameObject(), false);
    // The second behaviour still holds the cache, so the table must go on listing the same one.
    EXPECT_EQ(manager->FindScriptCache((int32_t)cache->GetKeyHash()), cache);
    DestroyObjectChecked(NativeOf(second).GetGameObject(), false);
    // The runtime script asset made for the class is the last holder beside the table.
    EXPECT_EQ(cache->GetRefCount(), 2);
    CodeScript* script = FindCodeScriptForClass(zeptoc::ClassOf<Recorder>::s_Class);
    ASSERT_NE(script, nullptr);
    // Gives up the last holder outside the table, and the entry goes with it. From here on the
    // cache pointer must not be used; only the number of caches is compared.
    DestroyObjectChecked(script, false);
    EXPECT_EQ(manager->GetScriptCacheCount(), before);
    EXPECT_EQ(manager->GetManagedClassForClassID(-1), nullptr);
    EXPECT_EQ(manager->GetManagedClassForClassID(1 << 20), nullptr);
    ShutDown();
}

TEST_F(PlayerScriptBridgeTest, QueuedArgumentsNeverTrustTheirSizes)
{
    SendMessageArgument text;
    text.type = kSendMessageArgumentText;
    // Claims twelve bytes although no text was ever assigned.
    text.text.length = 12;
    SendMessageArgument negative;
    negative.type = kSendMessageArgumentText;
    negative.text.Assign("abc", 3);
    negative.text.length = -4;
    SendMessageArgument emptyList;
    emptyList.type = kSendMessageArgumentList;
    emptyList.elementCount = -2;
    SendMessageArgument nullElements;
    nullElements.type = kSendMessageArgumentList;
    // Claims three elements although none were allocated, so the count alone must not lead to a
    // read.
    nullElements.elementCount = 3;
    struct Case
    {
        const char* name;
        const SendMessageArgument* argument;
        bool isText;
    };
    const Case cases[] = {{"null bytes", &text, true},
                          {"negative length", &negative, true},
                          {"negative count", &emptyList, false},
                          {"null elements", &nullElements, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        zeptoc::Object* made = ToManaged(MakeScriptArgument(*c.argument));
        // Sizes that make no sense give an empty text or list, not null, so a script still
        // receives an object of the type it expects.
        ASSERT_NE(made, nullptr);
        if (c.isText)
            EXPECT_EQ(static_cast<zeptoc::String*>(made)->GetLength(), 0);
        else
            EXPECT_EQ(static_cast<zeptoc::Array*>(made)->GetLength(), 0u);
    }
    // Puts back the length that Assign stored, so that Release works on a text whose length and
    // bytes agree.
    negative.text.length = 3;
    negative.text.Release();

    // Several entries reach the script whole; a count above what the list holds stops at the list.
    for (const int32_t passed : {4, 6})
    {
        SCOPED_TRACE(passed);
        SendMessageArgument several;
        several.type = kSendMessageArgumentList;
        several.AllocateElements(4);
        for (int32_t i = 0; i < 4; ++i)
        {
            several.elements[i].type = kSendMessageArgumentInt;
            several.elements[i].intValue = 10 + i;
        }
        several.elementCount = passed;
        zeptoc::Object* made = ToManaged(MakeScriptArgument(several));
        ASSERT_NE(made, nullptr);
        zeptoc::Array* array = static_cast<zeptoc::Array*>(made);
        ASSERT_EQ(array->GetLength(), 4u);
        zeptoc::Object* last = static_cast<Ref<zeptoc::Object>*>(array->GetElements())[3].Get();
        ASSERT_NE(last, nullptr);
        // The last of the four entries: 10 + 3 = 13.
        EXPECT_EQ(*static_cast<int32_t*>(zeptoc::UnboxAddress(last)), 13);
        DestroySendMessageArgumentList(several);
    }

    // Eleven levels of lists: the innermost becomes null.
    SendMessageArgument outer;
    outer.type = kSendMessageArgumentList;
    SendMessageArgument* level = &outer;
    // Ten rounds each put one list inside the previous one, which together with the outer list
    // makes eleven.
    for (int32_t i = 1; i < 11; ++i)
    {
        level->AllocateElements(1);
        level = &level->elements[0];
        level->type = kSendMessageArgumentList;
    }
    zeptoc::Object* at = ToManaged(MakeScriptArgument(outer));
    // Nine steps lead from list 1 to list 10. That one still has its element slot, but the slot
    // holds null where list 11 would have been.
    for (int32_t depth = 1; depth < 10; ++depth)
    {
        ASSERT_NE(at, nullptr) << depth;
        at = static_cast<Ref<zeptoc::Object>*>(static_cast<zeptoc::Array*>(at)->GetElements())[0].Get();
    }
    ASSERT_NE(at, nullptr);
    EXPECT_EQ(static_cast<Ref<zeptoc::Object>*>(static_cast<zeptoc::Array*>(at)->GetElements())[0].Get(),
              nullptr);
    DestroySendMessageArgumentList(outer);
    ShutDown();
}

TEST_F(PlayerScriptBridgeTest, AMessageQueuedDuringDeliveryIsDeliveredInTheSamePass)
{
    Recorder* recorder = AddScript<Recorder>("Host");
    ASSERT_NE(recorder, nullptr);
    SendMessageArgument first;
    first.type = kSendMessageArgumentInt;
    first.intValue = 1;
    QueueScriptMessage("Host", "Chain", first);
    DispatchQueuedSendMessages();
    // The value 1 from this test plus the 2 that Chain queued: one dispatch delivered both. The
    // empty queue below shows that nothing was put off to the next pass.
    EXPECT_EQ(recorder->m_Int, 3);
    EXPECT_TRUE(GetSendMessageQueue()->entries.empty());
    ShutDown();
}

TEST_F(PlayerScriptBridgeTest, AnInstantiatedScriptBindsOutsideTheMapLockAndWaitsForItsAwake)
{
    LockProbe* probe = AddScript<LockProbe>("Prototype");
    ASSERT_NE(probe, nullptr);
    GameObject* prototype = NativeOf(probe).GetGameObject();
    // Filled by the instantiation and used again by AwakeClonedObjects, so the same table has to
    // live across both calls.
    InstanceIDRemapTable table(kMemTempAlloc);
    Object* copy = nullptr;
    {
        // A constructor run under the lock would wait for its thread for ever.
        Watchdog watchdog(20.0);
        copy = InstantiateObject(*prototype, Vector3f(0.0f, 0.0f, 0.0f), Quaternionf::identity(), table);
    }
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy->GetName(), "Prototype(Clone)");
    CodeBehaviour* copyBehaviour = static_cast<CodeBehaviour*>(
        static_cast<GameObject*>(copy)->FindComponentOfType(ClassID::CodeBehaviour));
    ASSERT_NE(copyBehaviour, nullptr);
    // The managed instance is already bound here, before the clone is awakened, so its constructor
    // has run. Its updates have not: the two frames that follow must leave the count at 0.
    LockProbe* copyProbe = reinterpret_cast<LockProbe*>(copyBehaviour->GetInstance());
    ASSERT_NE(copyProbe, nullptr);
    Frames(2);
    EXPECT_EQ(copyProbe->m_Updates, 0);
    AwakeClonedObjects(table);
    Frames(2);
    EXPECT_EQ(copyProbe->m_Updates, 2);
    ShutDown();
}
} // namespace

TEST_F(PlayerScriptBridgeTest, ReleasingACoroutineHandleTwiceReleasesItsRecordOnce)
{
    Waiter* waiter = AddScript<Waiter>();
    ASSERT_NE(waiter, nullptr);
    CodeBehaviour& behaviour = NativeOf(waiter);
    Ref<VexelEngine::Coroutine> handle = waiter->StartCoroutine(Routine::Make(
        [](Routine& routine)
        {
            ++routine.m_State;
            Events().push_back("forever");
            return true;
        }));
    ASSERT_TRUE(handle);
    ASSERT_NE(handle->m_Ptr, nullptr);
    // Called by hand in place of the collector. It clears m_Ptr, and that null is how the second
    // call knows that the handle's share has already been given up.
    handle->Finalize();
    EXPECT_EQ(handle->m_Ptr, nullptr);
    // The record is the behaviour's alone now; a second release finds nothing to give up.
    handle->Finalize();
    Frames(2);
    EXPECT_EQ(behaviour.GetCoroutineCount(), 1);
    const size_t steps = Events().size();
    Frames(1);
    // The coroutine still steps, so giving up the handle took away the handle's reference and not
    // the one the behaviour runs on.
    EXPECT_GT(Events().size(), steps);
    ShutDown();
}

// The test calls the engine's side of each entry itself, as the player loop does, holding a
// transient of its own; only the coroutine step runs inside a frame (whose own end-of-frame
// collection may drop the test's transient).
TEST_F(PlayerScriptBridgeTest, EveryWayIntoAScriptPassesTheGateAndOutlivesItsObjectsDestruction)
{
    struct Case
    {
        EntryWay way;
        const char* frame;
    };
    const Case cases[] = {
        {kEntryStart, "Start"},  {kEntryUpdate, "Update"},      {kEntryLateUpdate, "LateUpdate"},
        {kEntryMessage, "Blow"}, {kEntryCoroutine, "MoveNext"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.frame);
        gEntry = EntryRecord();
        SelfDestroyer* script = AddScript<SelfDestroyer>("Host");
        ASSERT_NE(script, nullptr);
        script->m_Way = -1;
        // Lets Start pass while the script is still unarmed. The start case skips this frame, so
        // its Start is still due when the native Update below is called.
        if (c.way != kEntryStart)
            Frames(1);
        if (c.way == kEntryCoroutine)
            script->Begin();
        // Only the behaviour keeps the script now.
        zeptoc::CollectGarbage();
        // Zeroed after the collection, so scripts freed by earlier cases or by that collection are
        // not counted.
        gScriptsFreed = 0;
        zeptoc::Object* held = zeptoc::KeepTransient(zeptoc::NewObject(zeptoc::GetCoreClasses().object));
        // The object now has two references, the runtime's transient one and the test's. A
        // collection that drops transients takes it from 2 to 1, which makes the count a sign of
        // whether transients were dropped.
        zeptoc::Retain(held);
        // Armed last, after all set-up that might itself enter the script.
        script->m_Way = c.way;

        switch (c.way)
        {
        case kEntryStart:
        // Both cases use the native Update, because a script's first one also runs its Start.
        // m_Way decides which of the two callbacks acts.
        case kEntryUpdate:
            NativeOf(script).Update();
            break;
        case kEntryLateUpdate:
            NativeOf(script).LateUpdate();
            break;
        case kEntryMessage:
        {
            SendMessageArgument argument;
            argument.type = kSendMessageArgumentInt;
            QueueScriptMessage("Host", "Blow", argument);
            DispatchQueuedSendMessages();
            break;
        }
        case kEntryCoroutine:
            Frames(1);
            break;
        }
        EXPECT_EQ(gEntry.calls, 1);
        EXPECT_EQ(gEntry.innermostFrame, c.frame);
        // The script was not freed under its running call, and is freed once the call is over.
        EXPECT_EQ(gEntry.freedAfterDestroy, 0);
        EXPECT_GE(gEntry.referencesAfterDestroy, 1u);
        if (c.way != kEntryCoroutine)
        {
            EXPECT_EQ(held->m_RefCount.load(), 2u); // the collection inside the call kept it
        }
        zeptoc::CollectGarbage();
        // With no script call running, the collection does drop the transient, and only the test's
        // own reference is left for the release below.
        EXPECT_EQ(held->m_RefCount.load(), 1u);
        zeptoc::Release(held);
        EXPECT_EQ(gScriptsFreed, 1);
        // A frame after the end: no entry may reach the destroyed script again, so the call count
        // stays at 1.
        Frames(1);
        EXPECT_EQ(gEntry.calls, 1);
    }
    ShutDown();
}

TEST_F(PlayerScriptBridgeTest, AnUpdateRecursingWithoutEndStopsAtTheStackGuardAndTheNextFrameRuns)
{
    Watchdog watchdog(60);
    Recurser* script = AddScript<Recurser>("Host");
    ASSERT_NE(script, nullptr);
    Frames(1);
    EXPECT_TRUE(script->m_Done);
    // Shows that the call really nested deeply and was not turned away at the first repeat.
    EXPECT_GT(script->m_Depth, 100);
    const int32_t updates = script->m_Updates;
    Frames(1);
    // With m_Done set, a normal frame adds exactly one call, so the overflow left the script
    // enabled and its dispatch working.
    EXPECT_EQ(script->m_Updates, updates + 1);
    ShutDown();
}

// A logged exception's texts are the runtime's transient references: released once, by the runtime
// (the poisoned release path of builds with assertions stops the process on a second release).
TEST_F(PlayerScriptBridgeTest, ExceptionsOfCoroutineStepsAreLoggedAndTheFramesGoOn)
{
    struct Case
    {
        const char* name;
        void (Thrower::*start)();
        const char* message;
        size_t logged;
    };
    const Case cases[] = {
        {"a step sends a message to a method that throws", &Thrower::SendFromSteps,
         "InvalidOperationException: thrown by a message", 4},
        {"the first step throws", &Thrower::ThrowAtFirstStep,
         "InvalidOperationException: thrown by the first step", 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LogCapture log;
        Thrower* thrower = AddScript<Thrower>(c.name);
        ASSERT_NE(thrower, nullptr);
        (thrower->*c.start)();
        // Four steps need the start and three frames; the others would show an extra step or a
        // repeated report.
        Frames(6);
        // Drops the runtime's transients now, so a text released once too often shows within its
        // own case.
        zeptoc::CollectGarbage();
        EXPECT_EQ(CountOccurrences(log.Text(), c.message), c.logged) << log.Text();
        EXPECT_FALSE(log.Contains("Couldn't extract")) << log.Text();
        // Takes this case's script out of the scene before the next one starts its own log.
        DestroyObjectChecked(NativeOf(thrower).GetGameObject(), false);
        Frames(2);
    }
    ShutDown();
}

// A list in the store's own layout, a count and a plain new[] array, reaches the script whole.
TEST_F(PlayerScriptBridgeTest, AQueuedListMadeWithThePlainArrayFormReachesTheScriptWhole)
{
    ListTaker* taker = AddScript<ListTaker>("Taker");
    ASSERT_NE(taker, nullptr);
    SendMessageArgument list;
    list.type = kSendMessageArgumentList;
    list.elementCount = 3;
    list.elements = new SendMessageArgument[3];
    for (int32_t i = 0; i < 3; ++i)
    {
        const std::string text = "item " + std::to_string(i);
        list.elements[i].type = kSendMessageArgumentText;
        list.elements[i].text.Assign(text.c_str(), (int32_t)text.size());
    }
    QueueScriptMessage("Taker", "TakeList", list);
    // Destroyed before the delivery, so the texts can only arrive if the queue made a deep copy of
    // the list when the message was queued.
    DestroySendMessageArgumentList(list);
    gListTexts.clear();
    DispatchQueuedSendMessages();
    EXPECT_EQ(gListTexts, (std::vector<std::string>{"item 0", "item 1", "item 2"}));
    ShutDown();
}

TEST_F(PlayerScriptBridgeTest, ARotationFromAScriptIsNormalisedAndWhatCannotBeIsTheIdentity)
{
    Recorder* recorder = AddScript<Recorder>("Turned");
    ASSERT_NE(recorder, nullptr);
    Ref<VexelEngine::Transform> transform = recorder->get_transform();
    ASSERT_TRUE(transform);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        VexelEngine::Quaternion given;
        Quaternionf expected;
    };
    // The values are x, y, z, w. For (0, 3, 0, 4) the length is 5, which gives 0.6 and 0.8. A
    // length near zero has no direction and gives the identity. The square of 1e30 is beyond a
    // float's range, yet four equal parts must still come out as 0.5 each.
    const Case cases[] = {
        {{0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 1.0f}},
        {{0.0f, 0.0f, 0.0f, 2.0f}, {0.0f, 0.0f, 0.0f, 1.0f}},
        {{0.0f, 3.0f, 0.0f, 4.0f}, {0.0f, 0.6f, 0.0f, 0.8f}},
        {{1e-7f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 1.0f}},
        {{1e30f, 1e30f, 1e30f, 1e30f}, {0.5f, 0.5f, 0.5f, 0.5f}},
        {{nan, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f, 1.0f}},
        {{0.0f, inf, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f, 1.0f}},
        {{0.0f, 0.0f, -inf, 0.0f}, {0.0f, 0.0f, 0.0f, 1.0f}},
    };
    Transform& native = *static_cast<Transform*>(transform->m_CachedPtr);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << c.given.x << " " << c.given.y << " " << c.given.z << " " << c.given.w);
        // A different unit rotation before each case (0.36 + 0.64 = 1), so an expected identity
        // must have been written and cannot be what was there before.
        native.SetLocalRotation(Quaternionf(0.6f, 0.0f, 0.0f, 0.8f));
        transform->set_rotation(c.given);
        // The script sets the world rotation and the test reads the local one. The two agree
        // because the object has no parent.
        const Quaternionf local = native.GetLocalRotation();
        EXPECT_FLOAT_EQ(local.x, c.expected.x);
        EXPECT_FLOAT_EQ(local.y, c.expected.y);
        EXPECT_FLOAT_EQ(local.z, c.expected.z);
        EXPECT_FLOAT_EQ(local.w, c.expected.w);
    }
    ShutDown();
}

TEST_F(PlayerScriptBridgeTest, SmallBridgeCallsKeepTheirPromises)
{
    Recorder* recorder = AddScript<Recorder>("Quiet");
    ASSERT_NE(recorder, nullptr);
    Ref<VexelEngine::GameObject> gameObject = recorder->get_gameObject();
    GameObject& native = *NativeOf(recorder).GetGameObject();

    // The options have no effect: a message nothing receives is no error, on an active object or an
    // inactive one (which receives nothing at all), and a receiver still gets it.
    for (const bool active : {true, false})
    {
        if (!active)
            native.Deactivate(0);
        for (const auto options : {VexelEngine::SendMessageOptions::RequireReceiver,
                                   VexelEngine::SendMessageOptions::DontRequireReceiver})
        {
            SCOPED_TRACE(testing::Message() << "active " << active << ", options " << (int)options);
            LogCapture log;
            gameObject->SendMessage(zeptoc::NewStringFromUtf8("Missing"), nullptr, options);
            EXPECT_FALSE(log.Contains("has no receiver")) << log.Text();
            EXPECT_EQ(log.Text(), "");
            const int32_t calls = recorder->m_Calls;
            gameObject->SendMessage(zeptoc::NewStringFromUtf8("TakeInt"), zeptoc::Box((int32_t)7), options);
            // The receiver counts one more call while its object is active and none while it is
            // inactive, whichever option was sent.
            EXPECT_EQ(recorder->m_Calls, active ? calls + 1 : calls);
        }
    }
    // The blocks below use the same object and need it active again.
    native.Activate();

    // An endless delay never destroys, and is no error either.
    {
        LogCapture log;
        VexelEngine::Object::Destroy(gameObject.Get(), std::numeric_limits<float>::infinity());
        Frames(3);
        EXPECT_FALSE(log.Contains("refused")) << log.Text();
        // Asks the ID map, since reading through the native reference would be no test for an
        // object that had been destroyed.
        EXPECT_NE(Object::IDToPointer(native.GetInstanceID()), nullptr);
    }

    // A component that lost its game object: the engine's exception, not a null transform.
    {
        Object* loose = ProduceObject(ClassID::Camera, 0, kMemBaseObject, kCreateObjectDefault);
        ASSERT_NE(loose, nullptr);
        // The camera is made on its own and never added to a game object, so it has a managed
        // wrapper but no transform to give.
        loose->Reset();
        Ref<VexelEngine::Component> component(
            reinterpret_cast<VexelEngine::Component*>(Scripting::GetManagedWrapper(loose)));
        ASSERT_TRUE(component);
        // Stays empty when nothing is raised, so the comparison below fails in that case too. The
        // camera is destroyed before that comparison.
        std::string raised;
        try
        {
            component->get_transform();
        }
        catch (zeptoc::ManagedException& exception)
        {
            raised = std::string(exception.Get()->m_Class->m_Name.c_str()) + ": " +
                     zeptoc::StringToUtf8(exception.Get()->m_Message.Get()).c_str();
        }
        DestroyObjectChecked(loose, false);
        EXPECT_EQ(raised, "VexelException: The component is not attached to any game object!");
    }

    // A script that destroys its own game object while AddComponent binds it: null, and no empty line.
    for (int32_t way : {1, 2})
    {
        SCOPED_TRACE(way);
        gDestroyIn = way;
        GameObject* host = CreateGameObjectWithName("Doomed");
        // Read before AddComponent, because the host is already gone when that call returns.
        const int32_t id = host->GetInstanceID();
        LogCapture log;
        ScriptingObjectPtr added = AddComponentByManagedType(
            host, ToScripting(zeptoc::GetSystemTypeObject(zeptoc::ClassOf<EarlyDestroyer>::s_Class)));
        EXPECT_EQ(added, nullptr);
        EXPECT_EQ(Object::IDToPointer(id), nullptr);
        EXPECT_EQ(log.Text(), "");
    }
    // The variable is shared by the whole process, so it is disarmed for any later use of the
    // class.
    gDestroyIn = 0;
    ShutDown();
}

// The overflow is caught next to the stack's end, where the managed extraction of its texts cannot
// run: it is reported once, whole, after the stack has unwound.
TEST_F(PlayerScriptBridgeTest, AStackOverflowThroughMessagesIsReportedWholeOnceTheStackHasUnwound)
{
    Watchdog watchdog(60);
    MessageRecurser* script = AddScript<MessageRecurser>("Diver");
    ASSERT_NE(script, nullptr);
    LogCapture log;
    // Called straight from C++, so the overflow has to be caught inside the message dispatch and
    // this call has to return normally for the test to go on.
    script->get_gameObject()->SendMessage(zeptoc::NewStringFromUtf8("Dive"), nullptr,
                                          VexelEngine::SendMessageOptions::DontRequireReceiver);
    Frames(1);
    EXPECT_GT(script->m_Depth, 100);
    // The output on failure is cut to 2000 characters, because a log from a deep recursion can be
    // very long.
    EXPECT_FALSE(log.Contains("Couldn't extract exception string")) << log.Text().substr(0, 2000);
    EXPECT_FALSE(log.Contains("Failed to extract")) << log.Text().substr(0, 2000);
    EXPECT_EQ(CountOccurrences(log.Text(), "StackOverflowException"), 1u) << log.Text().substr(0, 2000);
    ShutDown();
}
