// The call gate: every way into managed code from C++ keeps the caller's transient references
// through a collection, leaves a stack-trace frame, stops unbounded recursion with a managed
// exception, and refuses a virtual call on an object of an unrelated class.
#include <pthread.h>

#include <functional>
#include <string>

#include "Platform/Zeptoc/Managed.h"
#include "Platform/Zeptoc/Tests/ZeptocFixture.h"

namespace zeptoc::CallGateTesting
{
namespace
{
struct GateIntFunction : DelegateOf<int32_t(int32_t)>
{
};

std::string gTrace;

struct Worker : Object
{
    int32_t m_Depth;
    Ref<GateIntFunction> m_Self;
    const Method* m_Reflective;

    // Each way in runs Work, which collects and records the stack.
    int32_t Work(int32_t value)
    {
        CollectGarbage();
        gTrace = CaptureStackTrace().c_str();
        return value + 1;
    }
    static int32_t StaticWork(int32_t value)
    {
        CollectGarbage();
        gTrace = CaptureStackTrace().c_str();
        return value + 2;
    }
    int32_t Virtual(int32_t value) { return CallVirtual<&Worker::WorkVirtual>(this, value); }
    int32_t WorkVirtual(int32_t value) { return Work(value); }

    // Unbounded recursion, one form for each way in.
    int32_t RecurseVirtual(int32_t n) { return CallVirtual<&Worker::RecurseVirtualImpl>(this, n); }
    int32_t RecurseVirtualImpl(int32_t n)
    {
        ++m_Depth;
        return RecurseVirtual(n + 1) + 1;
    }
    int32_t RecurseDirect(int32_t n)
    {
        ++m_Depth;
        return CallDirect<&Worker::RecurseDirect>(this, n + 1) + 1;
    }
    int32_t RecurseDelegate(int32_t n)
    {
        ++m_Depth;
        return m_Self->Invoke(n + 1) + 1;
    }
    int32_t RecurseReflective(int32_t n)
    {
        ++m_Depth;
        int32_t next = n + 1;
        void* arguments[] = {&next};
        Ref<Exception> raised;
        Ref<Object> result = Invoke(m_Reflective, this, arguments, 1, raised);
        if (raised)
            Raise(raised);
        return *static_cast<int32_t*>(UnboxAddress(result.Get())) + 1;
    }
};

int32_t gKeepersFreed = 0;
struct Keeper : Object
{
    int32_t m_Value;
    ~Keeper() { ++gKeepersFreed; }
};

// Another class with a virtual method in the same table slot as Worker's.
struct Stranger : Object
{
    int32_t m_Value;
    Ref<String> Name() { return NewStringFromUtf8("stranger"); }
};
} // namespace

class CallGateTests : public ZeptocFixture
{
protected:
    void SetUp() override
    {
        ZeptocFixture::SetUp();
        RegisterDelegateType<GateIntFunction>(m_Image, "Game", "IntFunction");
        ClassBuilder<Worker> worker(m_Image, "Game", "Worker");
        worker.Virtual<&Worker::WorkVirtual>("Virtual")
            .Virtual<&Worker::RecurseVirtualImpl>("RecurseVirtual")
            .Method<&Worker::Work>("Work")
            .Method<&Worker::StaticWork>("StaticWork")
            .Method<&Worker::RecurseDirect>("RecurseDirect")
            .Method<&Worker::RecurseDelegate>("RecurseDelegate")
            .Method<&Worker::RecurseReflective>("RecurseReflective");
        m_Worker = worker.Get();
        ClassBuilder<Keeper>(m_Image, "Game", "Keeper");
        ClassBuilder<Stranger> stranger(m_Image, "Game", "Stranger");
        stranger.Virtual<&Stranger::Name>("Name");

        m_Interface = RegisterInterface(m_Image, "Game", "IWorker");
        dynamic_array<const Type*> parameters(kMemManaged);
        parameters.push_back(TypeOf<int32_t>());
        AddInterfaceMethod(m_Interface, "Work", TypeOf<int32_t>(), parameters);
        worker.Interface(m_Interface);

        m_Target = StaticRefCast<Worker>(NewObject(m_Worker));
        m_Target->m_Reflective = MethodOf<&Worker::RecurseReflective>();
        gTrace.clear();
    }
    void TearDown() override
    {
        if (m_Target)
            m_Target->m_Self = nullptr;
        m_Target = nullptr;
        ZeptocFixture::TearDown();
    }

    const Class* m_Worker = nullptr;
    Class* m_Interface = nullptr;
    Ref<Worker> m_Target;
};

TEST_F(CallGateTests, EveryWayInKeepsTheCallersTransientsAndLeavesAFrame)
{
    struct Way
    {
        const char* name;
        std::function<int32_t(Worker*)> call;
        int32_t expected;
        const char* frame; // the callee's line in the stack trace
    };
    const Method* work = MethodOf<&Worker::Work>();
    const Way ways[] = {
        {"virtual", [](Worker* w) { return w->Virtual(1); }, 2, "Game.Worker:Virtual (System.Int32)"},
        {"direct", [](Worker* w) { return CallDirect<&Worker::Work>(w, 1); }, 2,
         "Game.Worker:Work (System.Int32)"},
        {"static direct", [](Worker*) { return CallDirect<&Worker::StaticWork>(1); }, 3,
         "Game.Worker:StaticWork (System.Int32)"},
        {"delegate", [](Worker* w) { return NewDelegate<GateIntFunction, &Worker::Work>(w)->Invoke(1); }, 2,
         "Game.Worker:Work (System.Int32)"},
        {"multicast delegate",
         [](Worker* w)
         {
             Ref<GateIntFunction> event;
             AddEventHandler(event, NewDelegate<GateIntFunction, &Worker::StaticWork>().Get());
             AddEventHandler(event, NewDelegate<GateIntFunction, &Worker::Work>(w).Get());
             return event->Invoke(1);
         },
         2, "Game.Worker:Work (System.Int32)"},
        {"interface",
         [this](Worker* w) { return CallInterface<int32_t>(w, GetInterfaceMethod(m_Interface, "Work"), 1); },
         2, "Game.Worker:Work (System.Int32)"},
        {"reflective",
         [work](Worker* w)
         {
             int32_t value = 1;
             void* arguments[] = {&value};
             Ref<Exception> raised;
             Ref<Object> result = Invoke(work, w, arguments, 1, raised);
             return raised ? -1 : *static_cast<int32_t*>(UnboxAddress(result.Get()));
         },
         2, "Game.Worker:Work (System.Int32)"},
    };
    for (const Way& way : ways)
    {
        SCOPED_TRACE(way.name);
        Object* held = KeepTransient(NewStringFromUtf8("held by the caller"));
        Retain(held);
        const int32_t depth = GetShadowStackDepth();
        EXPECT_EQ(way.call(m_Target.Get()), way.expected);
        // The collection inside the call left the caller's transient reference alone.
        EXPECT_EQ(held->m_RefCount.load(), 2u);
        EXPECT_EQ(gTrace.rfind(way.frame, 0), 0u) << gTrace;
        EXPECT_EQ(GetShadowStackDepth(), depth);
        CollectGarbage();
        EXPECT_EQ(held->m_RefCount.load(), 1u);
        Release(held);
    }
}

TEST_F(CallGateTests, UnboundedRecursionRaisesStackOverflowAndTheThreadGoesOn)
{
    struct Way
    {
        const char* name;
        const Method* method;
    };
    m_Target->m_Self = NewDelegate<GateIntFunction, &Worker::RecurseDelegate>(m_Target.Get());
    const Way ways[] = {
        {"virtual", MethodOf<&Worker::RecurseVirtualImpl>()},
        {"direct", MethodOf<&Worker::RecurseDirect>()},
        {"delegate", MethodOf<&Worker::RecurseDelegate>()},
        {"reflective", MethodOf<&Worker::RecurseReflective>()},
    };
    // On the main thread's stack and on a small one of 256 KiB.
    for (const size_t stackSize : {(size_t)0, (size_t)256 * 1024})
    {
        for (const Way& way : ways)
        {
            SCOPED_TRACE(std::string(way.name) + (stackSize != 0 ? " on a small stack" : ""));
            struct Run
            {
                Worker* target;
                const Method* method;
                std::string raised;
                int32_t depth;
                int32_t shadowAfter;
                int32_t transientsAfter;
                bool again;
            } run = {m_Target.Get(), way.method, "", 0, -1, -1, false};
            auto body = [](void* data) -> void*
            {
                Run& r = *static_cast<Run*>(data);
                r.target->m_Depth = 0;
                const int32_t transients = GetTransientCount();
                int32_t start = 0;
                void* arguments[] = {&start};
                Ref<Exception> raised;
                Invoke(r.method, r.target, arguments, 1, raised);
                r.depth = r.target->m_Depth;
                r.raised = raised ? raised->m_Class->GetFullName().c_str() : "nothing";
                raised = nullptr;
                r.shadowAfter = GetShadowStackDepth();
                r.transientsAfter = GetTransientCount() - transients;
                // The thread goes on: a plain call works afterwards.
                r.again = CallDirect<&Worker::StaticWork>(1) == 3;
                return nullptr;
            };
            if (stackSize == 0)
            {
                body(&run);
            }
            else
            {
                pthread_attr_t attributes;
                pthread_attr_init(&attributes);
                pthread_attr_setstacksize(&attributes, stackSize);
                pthread_t thread;
                ASSERT_EQ(pthread_create(&thread, &attributes, body, &run), 0);
                pthread_join(thread, nullptr);
                pthread_attr_destroy(&attributes);
            }
            EXPECT_EQ(run.raised, "System.StackOverflowException");
            EXPECT_GT(run.depth, 100);
            EXPECT_EQ(run.shadowAfter, 0);
            EXPECT_EQ(run.transientsAfter, 0);
            EXPECT_TRUE(run.again);
        }
    }
    m_Target->m_Self = nullptr;
}

TEST_F(CallGateTests, VirtualCallOnAnUnrelatedClassRaisesInvalidCast)
{
    Ref<Object> stranger = NewObject(ClassFromName(m_Image, "Game", "Stranger"));
    ASSERT_EQ(MethodOf<&Stranger::Name>()->m_Slot, MethodOf<&Worker::WorkVirtual>()->m_Slot);
    Worker* wrong = static_cast<Worker*>(stranger.Get());
    try
    {
        wrong->Virtual(1);
        ADD_FAILURE() << "no exception";
    }
    catch (ManagedException& raised)
    {
        EXPECT_TRUE(raised.Is(GetCoreClasses().invalidCastException));
        EXPECT_EQ(StringToUtf8(raised.Get()->m_Message.Get()),
                  "Unable to cast object of type 'Game.Stranger' to type 'Game.Worker'.");
    }
    // A null target of a direct instance call is a null reference, not a crash.
    EXPECT_THROW(CallDirect<&Worker::Work>(static_cast<Worker*>(nullptr), 1), ManagedException);
}

// A gate given its call's target keeps it alive without a counted reference: a last release inside
// the call waits for the call to end (returned or unwound), and for the outermost of several frames
// on the same target. A frame pushed later at the same depth without a target keeps nothing.
TEST_F(CallGateTests, AGateGivenItsTargetKeepsItUntilTheOutermostCallOnItEnds)
{
    const Class* keeper = ClassFromName(m_Image, "Game", "Keeper");
    const Method* work = MethodOf<&Worker::Work>();
    auto make = [&]()
    {
        Object* object = NewObject(keeper).Detach();
        static_cast<Keeper*>(object)->m_Value = 7;
        return object;
    };
    gKeepersFreed = 0;
    {
        Object* target = make();
        ASSERT_TRUE(ScopedManagedCall::CanKeepTarget());
        {
            ScopedManagedCall gate(work, target);
            Release(target);
            EXPECT_EQ(gKeepersFreed, 0);
            EXPECT_EQ(static_cast<Keeper*>(target)->m_Value, 7);
        }
        EXPECT_EQ(gKeepersFreed, 1);
    }
    {
        gKeepersFreed = 0;
        Object* target = make();
        {
            ScopedManagedCall outer(work, target);
            {
                ScopedManagedCall inner(work, target);
                Release(target);
            }
            EXPECT_EQ(gKeepersFreed, 0);
        }
        EXPECT_EQ(gKeepersFreed, 1);
    }
    {
        gKeepersFreed = 0;
        Object* target = make();
        try
        {
            ScopedManagedCall gate(work, target);
            Release(target);
            RaiseException(GetCoreClasses().exception, nullptr);
        }
        catch (ManagedException&)
        {
            EXPECT_EQ(gKeepersFreed, 1);
        }
        EXPECT_EQ(gKeepersFreed, 1);
    }
    {
        gKeepersFreed = 0;
        Object* target = make();
        {
            ScopedManagedCall gate(work, target);
        }
        // The same depth again, without a target: the old slot must not keep it.
        ScopedManagedCall plain(work);
        ScopedShadowFrame translated(work);
        Release(target);
        EXPECT_EQ(gKeepersFreed, 1);
    }
    EXPECT_EQ(GetShadowStackDepth(), 0);
}

// The recorded gate keeps its transient base in its frame rather than in the list: a collection
// inside it drops only what came after it opened, whatever frames (translated frames, transient
// frames, other gates) sit between; what it added lives on once it closes; and a drain of
// everything inside it leaves it a base no higher than what is left.
TEST_F(CallGateTests, ARecordedGateDropsOnlyWhatItsCallAdded)
{
    const Class* keeper = ClassFromName(m_Image, "Game", "Keeper");
    const Method* work = MethodOf<&Worker::Work>();
    // A transient that we also hold: its count says whether the list still has it.
    auto keep = [&]()
    {
        Object* object = KeepTransient(NewObject(keeper));
        Retain(object);
        return object;
    };
    auto listed = [](Object* object) { return object->m_RefCount.load() == 2u; };
    ASSERT_TRUE(ScopedManagedCall::CanKeepTarget());
    ScopedTransientFrame test;
    Object* caller = keep();
    Object* result = nullptr;
    {
        ScopedRecordedCall gate(work, nullptr);
        Object* added = keep();
        ScopedShadowFrame translated(work);
        ReleaseTransients();
        EXPECT_TRUE(listed(caller));
        EXPECT_FALSE(listed(added));
        {
            Object* before = keep();
            ScopedTransientFrame inner;
            Object* inside = keep();
            ReleaseTransients();
            EXPECT_TRUE(listed(before));
            EXPECT_FALSE(listed(inside));
            Release(inside);
            // A gate of the other kind inside keeps its own base the same way.
            ScopedManagedCall other(work);
            Object* deeper = keep();
            ReleaseTransients();
            EXPECT_TRUE(listed(before));
            EXPECT_FALSE(listed(deeper));
            Release(deeper);
            Release(before);
        }
        Release(added);
        result = keep();
    }
    EXPECT_TRUE(listed(result));
    ReleaseTransients();
    EXPECT_FALSE(listed(caller));
    EXPECT_FALSE(listed(result));
    Release(result);
    Release(caller);

    // As many after the drain as before the gate: a base left at the old count would keep them all.
    Object* outer[3] = {keep(), keep(), keep()};
    {
        ScopedRecordedCall gate(work, nullptr);
        ReleaseAllTransients();
        EXPECT_FALSE(listed(outer[0]));
        Object* after[3] = {keep(), keep(), keep()};
        ReleaseTransients();
        for (Object* object : after)
        {
            EXPECT_FALSE(listed(object));
            Release(object);
        }
    }
    for (Object* object : outer)
        Release(object);
    EXPECT_EQ(GetShadowStackDepth(), 0);
}
} // namespace zeptoc::CallGateTesting
