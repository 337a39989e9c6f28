// Delegates and events: create, invoke from C++ and reflectively, combine, remove, compare.
#include <string>

#include "Platform/Zeptoc/Managed.h"
#include "Platform/Zeptoc/Tests/ZeptocFixture.h"

namespace zeptoc::DelegateTesting
{
namespace
{
// Shared log of handler calls. Each handler appends a token ending in a semicolon, so tests can
// check which handlers ran and in what order. SetUp clears it, because it outlives each test.
std::string gCalls;

struct BoolCallback : DelegateOf<void(bool)>
{
};
// Has the same signature as BoolCallback but is a separate managed type, so a test can show that
// delegates are matched by type and not by signature.
struct OtherBoolCallback : DelegateOf<void(bool)>
{
};
struct ArrayCallback : DelegateOf<void(Ref<Array>)>
{
};
// Returns a value, which lets a test see whose result a combined call hands back.
struct IntFunction : DelegateOf<int32_t(int32_t)>
{
};

// Supplies handlers of each shape the tests need. The instance methods use m_Id, so the log or the
// result tells which target was called.
struct Listener : Object
{
    int32_t m_Id;
    // Null while there are no handlers, so it must be checked or filled before Invoke is called on
    // it.
    Ref<BoolCallback> m_OnChanged; // an event

    void Changed(bool value) { gCalls += std::to_string(m_Id) + (value ? "T;" : "F;"); }
    int32_t Add(int32_t value) { return value + m_Id; }
    static void StaticChanged(bool value) { gCalls += value ? "sT;" : "sF;"; }
    static void StaticNew(bool) { gCalls += "new;"; }
    static void Received(Ref<Array> array) { gCalls += "array " + std::to_string(array->GetLength()) + ";"; }
    static int32_t Twice(int32_t value) { return value * 2; }
    static void Throws(bool) { RaiseArgumentException("handler failed"); }
};
// Lets a running Survivor reach the event that is calling it. It points into the test's owner
// object and is valid only while that object lives.
Ref<BoolCallback>* gEditedEvent = nullptr;
// Raised by the test for each closure it creates and lowered by Finalize, so 0 means that all of
// them were destroyed.
int32_t gSurvivorsAlive = 0;
// Stays empty unless a closure is finalized after running some number of times other than once.
std::string gSurvivorLog;

// A handler's closure object: only its delegate holds it.
struct Survivor : Object
{
    int32_t m_Id;
    bool m_ClearsEvent;
    // Raised only after the event has been cleared, so a closure destroyed too early would be
    // finalized with 0 runs.
    int32_t m_Runs;

    // The closure with m_ClearsEvent set drops the event that holds it and subscribes a new
    // handler, then uses its own fields. This works only if the running Invoke keeps the delegate,
    // and through it the closure, alive.
    void Run(bool)
    {
        if (m_ClearsEvent)
        {
            *gEditedEvent = nullptr;
            AddEventHandler(*gEditedEvent, NewDelegate<BoolCallback, &Listener::StaticNew>().Get());
        }
        // Still alive: its fields are its own.
        ++m_Runs;
        gCalls += "c" + std::to_string(m_Id) + ";";
    }
    // Runs when the last reference goes. It records a closure that was destroyed before its run
    // finished or that ran twice.
    void Finalize()
    {
        if (m_Runs != 1)
            gSurvivorLog += "closure " + std::to_string(m_Id) + " ran " + std::to_string(m_Runs) + " times;";
        --gSurvivorsAlive;
    }
};
} // namespace

class DelegateTests : public ZeptocFixture
{
protected:
    // Registers the delegate types before Listener, which has a field of type BoolCallback, and
    // starts each test with an empty log.
    void SetUp() override
    {
        ZeptocFixture::SetUp();
        gCalls.clear();
        RegisterDelegateType<BoolCallback>(m_Image, "Game", "BoolCallback");
        RegisterDelegateType<OtherBoolCallback>(m_Image, "Game", "OtherBoolCallback");
        RegisterDelegateType<ArrayCallback>(m_Image, "Game", "ArrayCallback");
        RegisterDelegateType<IntFunction>(m_Image, "Game", "IntFunction");
        ClassBuilder<Listener> listener(m_Image, "Game", "Listener");
        listener.Field("m_Id", &Listener::m_Id)
            .Field("m_OnChanged", &Listener::m_OnChanged)
            .Method<&Listener::Changed>("Changed")
            .Method<&Listener::Add>("Add")
            .Method<&Listener::StaticChanged>("StaticChanged")
            .Method<&Listener::Received>("Received")
            .Method<&Listener::Twice>("Twice")
            .Method<&Listener::Throws>("Throws")
            .Method<&Listener::StaticNew>("StaticNew");
        ClassBuilder<Survivor>(m_Image, "Game", "Survivor")
            .Field("m_Id", &Survivor::m_Id)
            .Method<&Survivor::Run>("Run")
            .Finalizer<&Survivor::Finalize>();
        m_Listener = listener.Get();
    }

    // Sets only the id, so the new listener has no handlers yet.
    Ref<Listener> MakeListener(int32_t id)
    {
        Ref<Listener> listener = StaticRefCast<Listener>(NewObject(m_Listener));
        listener->m_Id = id;
        return listener;
    }

    Class* m_Listener = nullptr;
};

TEST_F(DelegateTests, CombinedDelegatesRunInOrderAndRemoveTheLastOccurrence)
{
    Ref<Listener> one = MakeListener(1), two = MakeListener(2);
    Ref<BoolCallback> a = NewDelegate<BoolCallback, &Listener::Changed>(one.Get());
    Ref<BoolCallback> b = NewDelegate<BoolCallback, &Listener::Changed>(two.Get());
    Ref<BoolCallback> s = NewDelegate<BoolCallback, &Listener::StaticChanged>();

    // Builds a, b, s, a. Combining joins the lists into one flat list, so the count is 4 and not 2
    // nested delegates.
    Ref<Delegate> all = CombineDelegates(CombineDelegates(CombineDelegates(a.Get(), b.Get()).Get(), s.Get()).Get(), a.Get());
    EXPECT_EQ(all->GetInvocationCount(), 4);
    StaticRefCast<BoolCallback>(all)->Invoke(true);
    EXPECT_EQ(gCalls, "1T;2T;sT;1T;");

    // Removing takes the last occurrence; equality compares the pairs.
    gCalls.clear();
    // Takes out the second a, leaving a, b, s. Taking the first one would have logged "2F;sF;1F;".
    Ref<Delegate> fewer = RemoveDelegate(all.Get(), a.Get());
    static_cast<BoolCallback*>(fewer.Get())->Invoke(false);
    EXPECT_EQ(gCalls, "1F;2F;sF;");
    // A delegate created separately for the same target and method is equal; with another target
    // it is not.
    EXPECT_TRUE(DelegateEquals(a.Get(), NewDelegate<BoolCallback, &Listener::Changed>(one.Get()).Get()));
    EXPECT_FALSE(DelegateEquals(a.Get(), b.Get()));
    // Removing s leaves a, b, which equals a newly combined pair, so lists are compared by their
    // contents.
    EXPECT_TRUE(DelegateEquals(RemoveDelegate(fewer.Get(), s.Get()).Get(),
                               CombineDelegates(a.Get(), b.Get()).Get()));
    // Removing the last handler gives null; removing what is not there gives the source.
    EXPECT_EQ(RemoveDelegate(a.Get(), a.Get()), nullptr);
    // The source comes back as the same object, not as a copy.
    EXPECT_EQ(RemoveDelegate(a.Get(), b.Get()).Get(), a.Get());
    EXPECT_EQ(CombineDelegates(nullptr, a.Get()).Get(), a.Get());
}

TEST_F(DelegateTests, InvokeTypedAndReflectively)
{
    Ref<Listener> five = MakeListener(5);
    Ref<IntFunction> add = NewDelegate<IntFunction, &Listener::Add>(five.Get());
    Ref<IntFunction> twice = NewDelegate<IntFunction, &Listener::Twice>();
    EXPECT_EQ(add->Invoke(10), 15);
    Ref<IntFunction> both = StaticRefCast<IntFunction>(CombineDelegates(add.Get(), twice.Get()));
    // Each handler gets the original argument: Add gives 15, then Twice gives 10 * 2 = 20. Passing
    // the first result on would have given 30.
    EXPECT_EQ(both->Invoke(10), 20); // the last result

    // The reflective call uses the Invoke method of the delegate's class, with the delegate itself
    // as the target.
    const Method* invoke = GetDelegateInvokeMethod(both->m_Class);
    ASSERT_NE(invoke, nullptr);
    int32_t ten = 10;
    void* arguments[] = {&ten};
    Ref<Exception> error;
    Ref<Object> result = Invoke(invoke, both.Get(), arguments, 1, error);
    ASSERT_FALSE(error);
    EXPECT_EQ(Unbox<int32_t>(result.Get()), 20);

    // Generic callback shapes: callback(bool), callback(array).
    Ref<ArrayCallback> received = NewDelegate<ArrayCallback, &Listener::Received>();
    received->Invoke(NewArray(GetCoreClasses().int32, 3));
    EXPECT_EQ(gCalls, "array 3;");

    // An exception stops the calls and reaches the caller.
    gCalls.clear();
    // Throws comes first, so StaticChanged would leave "sT;" in the log if the calls went on after
    // the exception.
    Ref<Delegate> failing = CombineDelegates(NewDelegate<BoolCallback, &Listener::Throws>().Get(),
                                             NewDelegate<BoolCallback, &Listener::StaticChanged>().Get());
    bool value = true;
    void* boolArguments[] = {&value};
    // Through the reflective call the handler's exception ends up in error rather than being
    // thrown here.
    Invoke(GetDelegateInvokeMethod(failing->m_Class), failing.Get(), boolArguments, 1, error);
    ASSERT_TRUE(error);
    EXPECT_EQ(StringToUtf8(error->m_Message.Get()), "handler failed");
    EXPECT_EQ(gCalls, "");
}

TEST_F(DelegateTests, DelegateTypeErrors)
{
    Ref<Listener> one = MakeListener(1);
    Ref<BoolCallback> a = NewDelegate<BoolCallback, &Listener::Changed>(one.Get());
    // Same target and same method as a, so only the delegate type differs.
    Ref<OtherBoolCallback> other = NewDelegate<OtherBoolCallback, &Listener::Changed>(one.Get());
    try
    {
        CombineDelegates(a.Get(), other.Get());
        FAIL();
    }
    catch (ManagedException& raised)
    {
        EXPECT_EQ(raised.Get()->m_Class, GetCoreClasses().argumentException);
    }
    // An event of one type refuses a combined delegate of another.
    Ref<OtherBoolCallback> event;
    try
    {
        // The event is still null, so this shows that the type is checked for the first handler
        // too. The error is an invalid cast, where combining directly gives an argument exception.
        AddEventHandler(event, a.Get());
        FAIL();
    }
    catch (ManagedException& raised)
    {
        EXPECT_EQ(raised.Get()->m_Class, GetCoreClasses().invalidCastException);
        EXPECT_EQ(StringToUtf8(raised.Get()->m_Message.Get()),
                  "Unable to cast object of type 'Game.BoolCallback' to type 'Game.OtherBoolCallback'.");
    }
    // A method whose signature is not the delegate's is refused.
    EXPECT_THROW((NewDelegate<IntFunction, &Listener::Changed>(one.Get())), ManagedException);
    // An instance method needs a target, while static ones are created without any. The extra
    // parentheses keep the comma in the template arguments from splitting the macro's arguments.
    EXPECT_THROW((NewDelegate<BoolCallback, &Listener::Changed>(nullptr)), ManagedException);
}

TEST_F(DelegateTests, EventsAddAndRemoveHandlers)
{
    Ref<Listener> owner = MakeListener(7);
    Ref<Listener> two = MakeListener(2);
    Ref<BoolCallback> first = NewDelegate<BoolCallback, &Listener::Changed>(owner.Get());
    Ref<BoolCallback> second = NewDelegate<BoolCallback, &Listener::Changed>(two.Get());
    AddEventHandler(owner->m_OnChanged, first.Get());
    AddEventHandler(owner->m_OnChanged, second.Get());
    owner->m_OnChanged->Invoke(true);
    EXPECT_EQ(gCalls, "7T;2T;");
    RemoveEventHandler(owner->m_OnChanged, first.Get());
    RemoveEventHandler(owner->m_OnChanged, second.Get());
    // Removing the last handler leaves null, not an empty delegate.
    EXPECT_EQ(owner->m_OnChanged, nullptr);
    // The event field is a reference field: the owner's cycle through its own handler is
    // accepted, and clearing the event breaks it.
    AddEventHandler(owner->m_OnChanged, first.Get());
    // One reference is the local variable and the other is the event field. The field closes a
    // cycle from the owner through its handler back to the owner, which reference counts alone
    // would not free.
    EXPECT_EQ(first->m_RefCount.load(), 2u);
    owner->m_OnChanged = nullptr;
    EXPECT_EQ(first->m_RefCount.load(), 1u);
}

TEST_F(DelegateTests, AnEventChangedOrClearedByItsOwnHandlerFinishesTheInvokeItBegan)
{
    // Only the event field holds the combined delegate, its list and the handlers' targets.
    Ref<Listener> owner = MakeListener(0);
    gEditedEvent = &owner->m_OnChanged;
    // SetUp does not clear this log, so it is done here.
    gSurvivorLog.clear();
    struct Case
    {
        const char* name;
        int32_t handlers;
        std::string calls; // what the invoke runs
        std::string after; // what a second invoke runs
    };
    const Case cases[] = {
        // The first handler clears the event and subscribes a new one; the old list runs to its end.
        {"multicast", 2, "c1;c2;", "new;"},
        // The only handler clears the event and so drops itself, then goes on using its own fields.
        {"single", 1, "c1;", "new;"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        gCalls.clear();
        gSurvivorsAlive = 0;
        for (int32_t id = 1; id <= c.handlers; ++id)
        {
            // The local reference ends with each pass of the loop, which leaves the delegate in
            // the event as the closure's only holder.
            Ref<Survivor> closure =
                StaticRefCast<Survivor>(NewObject(ClassFromName(m_Image, "Game", "Survivor")));
            closure->m_Id = id;
            // Only the first handler clears the event. In the multicast case the second must still
            // run from the old list.
            closure->m_ClearsEvent = id == 1;
            ++gSurvivorsAlive;
            AddEventHandler(*gEditedEvent, NewDelegate<BoolCallback, &Survivor::Run>(closure.Get()).Get());
        }
        // The field is overwritten during this call, so Invoke cannot rely on it to keep the
        // delegate alive.
        owner->m_OnChanged->Invoke(true);
        EXPECT_EQ(gCalls, c.calls);
        // The dropped handlers were destroyed once the invoke ended, after they had finished.
        EXPECT_EQ(gSurvivorsAlive, 0);
        // An empty log means that each closure was finalized after exactly one complete run.
        EXPECT_EQ(gSurvivorLog, "");
        gCalls.clear();
        // Only the handler subscribed during the first call is left, so the old closures must not
        // run again.
        owner->m_OnChanged->Invoke(true);
        EXPECT_EQ(gCalls, c.after);
        // The next case must start without the handler that is still subscribed.
        owner->m_OnChanged = nullptr;
    }
}

TEST_F(DelegateTests, GenericCallbackDelegatesAreInstancesOfAction)
{
    // SetUp registers no Action types, so their classes come from the template instances
    // themselves.
    Ref<Action<bool>> onBool = NewDelegate<Action<bool>, &Listener::StaticChanged>();
    Ref<Action<Ref<Array>>> onArray = NewDelegate<Action<Ref<Array>>, &Listener::Received>();
    EXPECT_EQ(onBool->m_Class->m_Name, "Action`1");
    EXPECT_NE(onBool->m_Class, onArray->m_Class);
    // The two instances are different classes with one shared generic definition, which is why the
    // short name is the same and only the full name shows the argument.
    EXPECT_EQ(onBool->m_Class->m_GenericDefinition, onArray->m_Class->m_GenericDefinition);
    EXPECT_EQ(GetTypeFullName(&onBool->m_Class->m_Type), "System.Action`1[System.Boolean]");
    EXPECT_TRUE(IsSubclassOf(onBool->m_Class, GetCoreClasses().multicastDelegate));
    onBool->Invoke(true);
    onArray->Invoke(NewArray(GetCoreClasses().byte, 2));
    EXPECT_EQ(gCalls, "sT;array 2;");
    // Not interchangeable with a named delegate type of the same signature.
    Ref<Action<bool>> event;
    EXPECT_THROW(AddEventHandler(event, NewDelegate<BoolCallback, &Listener::StaticChanged>().Get()), ManagedException);
    AddEventHandler(event, onBool.Get());
    // The refused handler left the event null, so onBool is the first one in and is stored as the
    // same object.
    EXPECT_EQ(event.Get(), onBool.Get());
}
} // namespace zeptoc::DelegateTesting
