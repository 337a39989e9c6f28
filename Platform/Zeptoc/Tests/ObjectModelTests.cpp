// Virtual dispatch, managed semantics, class constructors, finalisers and lifetime.
#include <atomic>
#include <climits>
#include <cmath>
#include <thread>

#include "Platform/Zeptoc/Managed.h"
#include "Platform/Zeptoc/Runtime.h"
#include "Platform/Zeptoc/Tests/TestClasses.h"
#include "Platform/Zeptoc/Tests/ZeptocFixture.h"
#include "Platform/Zeptoc/TransientRoots.h"

namespace zeptoc::ObjectModelTesting
{
namespace
{
// A three-level tree: Animal.Speak and Animal.Legs are virtual; Dog overrides both, Puppy
// overrides Speak again and adds an overload Speak(int) that overrides nothing.
struct Animal : Object
{
    int32_t m_Weight;
    // Speak and Legs are the entry points: CallVirtual takes the Impl function as the name of the
    // slot and runs the body registered for the object's class. Calling SpeakImpl directly would
    // run Animal's body even on a Dog, since none of these functions is virtual in C++.
    Ref<String> Speak() { return CallVirtual<&Animal::SpeakImpl>(this); }
    int32_t Legs(int32_t extra) { return CallVirtual<&Animal::LegsImpl>(this, extra); }
    Ref<String> SpeakImpl() { return NewStringFromUtf8("..."); }
    int32_t LegsImpl(int32_t extra) { return 4 + extra; }
    Ref<String> ToStringImpl() { return NewStringFromUtf8("an animal"); }
};
// The Impl functions here only hide Animal's as far as C++ knows. They become overrides through
// the Override calls in SetUp, so a new one has no effect on dispatch until it is registered
// there.
struct Dog : Animal
{
    Ref<String> SpeakImpl() { return NewStringFromUtf8("woof"); }
    int32_t LegsImpl(int32_t extra) { return 40 + extra; }
    // Equality goes by exact class: two Dogs are equal whatever their weight, while a Puppy and a
    // Dog are not. The constant hash code agrees with that, since equal objects must hash alike.
    bool EqualsImpl(Object* other) { return other != nullptr && other->m_Class == m_Class; }
    int32_t GetHashCodeImpl() { return 7; }
};
struct Puppy : Dog
{
    Ref<String> SpeakImpl() { return NewStringFromUtf8("yip"); }
    Ref<String> SpeakTimes(int32_t times) { return NewStringFromUtf8(times > 1 ? "yip yip" : "yip"); }
};

// A class with the same method names as IEnumerator that does not implement it.
struct Impostor : Object
{
    bool MoveNext() { return true; }
};

// Every freed Node adds to this, so a test sets it to zero just before the release it measures.
int32_t gNodesFinalized = 0;
struct Node : Object
{
    Ref<Node> m_Next;
    void Finalize() { ++gNodesFinalized; }
};

std::atomic<int32_t> gFinalized{0};
// Each finaliser appends its own tag, so the string read from left to right gives the order they
// ran in.
std::string gFinalizeOrder;
struct Resource : Object
{
    int32_t m_Id;
    void Finalize()
    {
        ++gFinalized;
        gFinalizeOrder += "resource;";
    }
};
struct FileResource : Resource
{
    // The base finaliser is not called from here. The runtime runs the one registered for Resource
    // as well, and a call here would make it run twice.
    void Finalize() { gFinalizeOrder += "file;"; }
};
struct BadResource : Object
{
    void Finalize() { RaiseArgumentException("finaliser failed"); }
};

std::atomic<int32_t> gStaticRuns{0};
int32_t gStaticValue = 0;
struct Config : Object
{
    static void StaticConstructor()
    {
        // Counted before the wait, while the value is stored after it. A thread let through too
        // early would read 0 instead of 42, and a second run would show in the count.
        ++gStaticRuns;
        // Slow enough that a second thread arrives while it runs.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        gStaticValue = 42;
    }
    static int32_t Value()
    {
        // This must come before the read: it runs the static constructor if needed and holds a
        // second thread until the first has finished it.
        EnsureInitialized<Config>();
        return gStaticValue;
    }
};
struct Broken : Object
{
    static void StaticConstructor() { RaiseArgumentException("cannot start"); }
};

struct Holder : Object
{
    static int32_t CollectAndCount()
    {
        // A collection inside a call must not free what the caller's frame holds.
        CollectGarbage();
        return 1;
    }
};
} // namespace

class ObjectModelTests : public ZeptocFixture
{
protected:
    // The fixture's own set-up comes first, as everything below is registered in its image. Each
    // base class is registered ahead of the classes derived from it: Animal, Dog, then Puppy, and
    // Resource before FileResource.
    void SetUp() override
    {
        ZeptocFixture::SetUp();
        m_Classes = ztest::RegisterTestClasses(m_Image);
        ClassBuilder<Animal> animal(m_Image, "Game", "Animal");
        animal.Field("m_Weight", &Animal::m_Weight)
            .Virtual<&Animal::SpeakImpl>("Speak")
            .Virtual<&Animal::LegsImpl>("Legs")
            .Override<&Animal::ToStringImpl>("ToString");
        ClassBuilder<Dog, Animal> dog(m_Image, "Game", "Dog");
        dog.Override<&Dog::SpeakImpl>("Speak")
            .Override<&Dog::LegsImpl>("Legs")
            .Override<&Dog::EqualsImpl>("Equals")
            .Override<&Dog::GetHashCodeImpl>("GetHashCode");
        ClassBuilder<Puppy, Dog> puppy(m_Image, "Game", "Puppy");
        // Two methods named Speak: Override puts a new body in the slot Animal introduced, while
        // Virtual adds a further slot for the one with a parameter. Registering SpeakTimes with
        // Override would tie it to a method of another signature.
        puppy.Override<&Puppy::SpeakImpl>("Speak").Virtual<&Puppy::SpeakTimes>("Speak");
        m_Animal = animal.Get();
        m_Dog = dog.Get();
        m_Puppy = puppy.Get();

        // MoveNext is registered as an ordinary method and no interface is named, so only the name
        // matches that of the IStepper interface registered next.
        ClassBuilder<Impostor>(m_Image, "Game", "Impostor").Method<&Impostor::MoveNext>("MoveNext");
        m_Enumerator = RegisterInterface(m_Image, "Game", "IStepper");
        AddInterfaceMethod(m_Enumerator, "MoveNext", TypeOf<bool>(), dynamic_array<const Type*>(kMemManaged));
        ClassBuilder<Node>(m_Image, "Game", "Node")
            .Field("m_Next", &Node::m_Next)
            .Finalizer<&Node::Finalize>();
        ClassBuilder<Resource>(m_Image, "Game", "Resource").Finalizer<&Resource::Finalize>();
        ClassBuilder<FileResource, Resource>(m_Image, "Game", "FileResource")
            .Finalizer<&FileResource::Finalize>();
        ClassBuilder<BadResource>(m_Image, "Game", "BadResource").Finalizer<&BadResource::Finalize>();
        ClassBuilder<Config>(m_Image, "Game", "Config")
            .StaticConstructor<&Config::StaticConstructor>()
            .Method<&Config::Value>("Value");
        ClassBuilder<Broken>(m_Image, "Game", "Broken").StaticConstructor<&Broken::StaticConstructor>();
        ClassBuilder<Holder>(m_Image, "Game", "Holder").Method<&Holder::CollectAndCount>("CollectAndCount");
    }

    std::string Text(const Ref<String>& text) { return StringToUtf8(text.Get()).c_str(); }
    // Calls a method by reflection and turns the outcome into text: "exception " and the message
    // if it raised, the decimal number for a boxed int32, and otherwise the result taken as a
    // string. Use it only for methods that return one of those two. The method must be declared by
    // klass itself, as only its own list is searched.
    std::string Invoked(const Class* klass, const char* name, Object* target, int32_t parameterCount,
                        void** arguments)
    {
        const Method* method = nullptr;
        for (const Method* candidate : klass->m_Methods)
        {
            // The parameter count is part of the match because Puppy has two methods called Speak,
            // told apart only by their parameters.
            if (candidate->m_Name == name && candidate->GetParameterCount() == parameterCount)
                method = candidate;
        }
        Ref<Exception> error;
        // A managed exception does not leave Invoke as a C++ exception here; it arrives in error,
        // which is looked at before the result is.
        Ref<Object> result = Invoke(method, target, arguments, parameterCount, error);
        if (error)
            return "exception " + Text(error->m_Message);
        if (result && result->m_Class == GetCoreClasses().int32)
            return std::to_string(*static_cast<int32_t*>(UnboxAddress(result.Get())));
        return Text(StaticRefCast<String>(result));
    }

    ztest::TestClasses m_Classes;
    Class* m_Animal = nullptr;
    Class* m_Dog = nullptr;
    Class* m_Puppy = nullptr;
    // The IStepper interface, whose one method Impostor matches by name alone.
    Class* m_Enumerator = nullptr;
};

TEST_F(ObjectModelTests, VirtualCallsFromCppAndReflectionAgree)
{
    struct Case
    {
        const Class* klass;
        const char* speak;
        int32_t legs;
        const char* text;
    };
    // Legs is called with 1, so Animal gives 4 + 1 = 5 and Dog gives 40 + 1 = 41. Puppy has no
    // Legs of its own and takes Dog's 41, and all three inherit ToString from Animal.
    const Case cases[] = {
        {m_Animal, "...", 5, "an animal"},
        {m_Dog, "woof", 41, "an animal"},
        {m_Puppy, "yip", 41, "an animal"},
    };
    for (const Case& c : cases)
    {
        Ref<Animal> animal = StaticRefCast<Animal>(NewObject(c.klass));
        EXPECT_EQ(Text(animal->Speak()), c.speak) << c.klass->m_Name.c_str();
        EXPECT_EQ(animal->Legs(1), c.legs);
        EXPECT_EQ(Text(animal->ToString()), c.text);
        // The reflective call of the base declaration dispatches through the same table.
        int32_t one = 1;
        // Invoke takes the address of a plain value for a value-type parameter, not a boxed
        // object.
        void* arguments[] = {&one};
        EXPECT_EQ(Invoked(m_Animal, "Speak", animal.Get(), 0, nullptr), c.speak);
        EXPECT_EQ(Invoked(m_Animal, "Legs", animal.Get(), 1, arguments), std::to_string(c.legs));
        EXPECT_EQ(Invoked(GetCoreClasses().object, "ToString", animal.Get(), 0, nullptr), c.text);
    }
    // The overload with a parameter overrides nothing: a slot of its own.
    const Method* overload = MethodOf<&Puppy::SpeakTimes>();
    ASSERT_NE(overload, nullptr);
    // The overload was registered last, so its slot is the final one in Puppy's table.
    EXPECT_EQ(overload->m_Slot, (int32_t)m_Puppy->m_VTable.size() - 1);
    EXPECT_NE(overload->m_Slot, MethodOf<&Animal::SpeakImpl>()->m_Slot);
    Ref<Animal> null;
    // Calling through an empty reference raises a managed exception that can be caught, where a
    // plain C++ null pointer would be undefined behaviour.
    EXPECT_THROW(null->Speak(), ManagedException);
}

TEST_F(ObjectModelTests, ObjectMethodsHaveDefaultsAndOverrides)
{
    Ref<Object> plain = NewObject(m_Classes.shape);
    // Without overrides, ToString gives the full class name, Equals compares identity, so a second
    // shape is not equal, and the hash code stays the same between calls.
    EXPECT_EQ(Text(plain->ToString()), "Game.Shape");
    EXPECT_TRUE(plain->Equals(plain.Get()));
    EXPECT_FALSE(plain->Equals(NewObject(m_Classes.shape).Get()));
    EXPECT_EQ(plain->GetHashCode(), plain->GetHashCode());
    Ref<Object> dog = NewObject(m_Dog);
    // Two separate objects are equal here through Dog's override, called by way of Object.
    EXPECT_TRUE(dog->Equals(NewObject(m_Dog).Get()));
    EXPECT_EQ(dog->GetHashCode(), 7);

    Ref<Exception> inner = NewException(GetCoreClasses().argumentException, "bad value");
    Ref<Exception> outer = NewException(GetCoreClasses().invalidOperationException, "failed", inner);
    // The text runs from the outer exception to the inner one: class and message, the arrow, the
    // inner class and message, then the closing line.
    EXPECT_EQ(Text(outer->ToString()),
              "System.InvalidOperationException: failed ---> System.ArgumentException: "
              "bad value\n  --- End of inner exception stack trace ---");
}

TEST_F(ObjectModelTests, ManagedSemanticsRaiseManagedExceptions)
{
    // Runs the body and gives the class name of what it raised, without the namespace, or "none"
    // if it returned normally.
    auto classOf = [](auto&& body) -> std::string
    {
        try
        {
            body();
        }
        catch (ManagedException& raised)
        {
            return raised.Get()->m_Class->m_Name.c_str();
        }
        return "none";
    };
    Ref<Array> ints = NewArray(GetCoreClasses().int32, 2);
    auto* typed = static_cast<TypedArray<int32_t>*>(ints.Get());
    Ref<Array> shapes = NewArray(m_Classes.square, 1);
    int32_t zero = 0;
    EXPECT_EQ(classOf(
                  []
                  {
                      Ref<ztest::Shape> none;
                      return none->m_Sides;
                  }),
              "NullReferenceException");
    EXPECT_EQ(classOf([&] { return typed->At(2); }), "IndexOutOfRangeException");
    EXPECT_EQ(classOf([&] { return typed->At(-1); }), "IndexOutOfRangeException");
    // The bounds check on its own: a null array first, then every index outside [0, length).
    EXPECT_EQ(classOf([] { CheckArrayIndex(nullptr, 0); }), "NullReferenceException");
    // The index is 64 bits wide and must be checked at that width. Cut down to 32 bits, 1 << 32
    // and INT64_MIN would both become 0 and pass as the first element.
    for (const int64_t index : {int64_t{-1}, int64_t{2}, INT64_MIN, INT64_MAX, int64_t{1} << 32})
        EXPECT_EQ(classOf([&] { CheckArrayIndex(ints.Get(), index); }), "IndexOutOfRangeException") << index;
    EXPECT_EQ(classOf([&] { CheckArrayIndex(ints.Get(), 1); }), "none");
    // The array holds squares and a shape need not be one, so the store is refused at run time;
    // the static types alone would not catch it. The store of a square into the same element then
    // goes through.
    EXPECT_EQ(classOf([&] { StoreArrayReference(shapes.Get(), 0, NewObject(m_Classes.shape).Get()); }),
              "ArrayTypeMismatchException");
    EXPECT_EQ(classOf([&] { StoreArrayReference(shapes.Get(), 0, NewObject(m_Classes.square).Get()); }),
              "none");
    EXPECT_EQ(classOf([&] { return Divide(7, zero); }), "DivideByZeroException");
    EXPECT_EQ(classOf([&] { return Remainder<int64_t>(7, zero); }), "DivideByZeroException");
    // The quotient would be 2147483648, one more than an int32 can hold, so this raises instead of
    // wrapping.
    EXPECT_EQ(classOf([&] { return Divide(INT32_MIN, -1); }), "OverflowException");
    // Unboxing needs the exact type: a boxed int32 3 is not converted to 3.0f.
    EXPECT_EQ(classOf([&] { return Unbox<float>(Box<int32_t>(3).Get()); }), "InvalidCastException");
    EXPECT_EQ(classOf([&] { return Unbox<int32_t>(nullptr); }), "NullReferenceException");
    EXPECT_EQ(Unbox<int32_t>(Box<int32_t>(3).Get()), 3);

    // Wrapping arithmetic (compiled with -fwrapv, and the explicit helpers).
    volatile int32_t big = INT32_MAX;
    // The operand is volatile, so the compiler cannot assume its value and work out the sum
    // beforehand; the addition itself has to wrap.
    EXPECT_EQ(big + 1, INT32_MIN);
    volatile int64_t bigger = INT64_MAX;
    EXPECT_EQ(bigger + 1, INT64_MIN);
    // The product is 2 to the power 32, whose low 32 bits are all zero.
    EXPECT_EQ(WrapMultiply<int32_t>(65536, 65536), 0);
    // The positive counterpart, 2147483648, does not fit, so the negation wraps round to the value
    // it started from.
    EXPECT_EQ(WrapNegate<int32_t>(INT32_MIN), INT32_MIN);
    EXPECT_EQ(WrapSubtract<int64_t>(INT64_MIN, 1), INT64_MAX);
}

TEST_F(ObjectModelTests, FloatToIntegerIsDefinedForEveryInput)
{
    // One input with the result expected for each target type. The fraction is dropped towards
    // zero, values out of range stop at the nearest limit, and NaN gives 0.
    struct Case
    {
        double value;
        int32_t asInt32;
        int64_t asInt64;
        uint8_t asByte;
    };
    // For example, 3e9 is above INT32_MAX and stops there, fits in an int64 unchanged, and stops
    // at 255 as a byte. The value 9.3e18 is past even INT64_MAX, about 9.22e18. Negative inputs
    // give 0 as a byte.
    const Case cases[] = {
        {2.9, 2, 2, 2},
        {-2.9, -2, -2, 0},
        {NAN, 0, 0, 0},
        {INFINITY, INT32_MAX, INT64_MAX, 255},
        {-INFINITY, INT32_MIN, INT64_MIN, 0},
        {3e9, INT32_MAX, 3000000000LL, 255},
        {-3e9, INT32_MIN, -3000000000LL, 0},
        {9.3e18, INT32_MAX, INT64_MAX, 255},
        {2147483647.5, INT32_MAX, 2147483647, 255},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(FloatToInteger<int32_t>(c.value), c.asInt32) << c.value;
        EXPECT_EQ(FloatToInteger<int64_t>(c.value), c.asInt64) << c.value;
        EXPECT_EQ(FloatToInteger<uint8_t>(c.value), c.asByte) << c.value;
    }
    // A float argument, where the other cases pass doubles; dropping the fraction leaves 0.
    EXPECT_EQ(FloatToInteger<int32_t>(-0.5f), 0);
}

TEST_F(ObjectModelTests, TryCatchByClassAndFinally)
{
    std::string trace;
    // The handler asks for ArgumentException and is given ArgumentNullException, so a derived
    // class matches too. The finally block belongs to the inner call and must run before the
    // handler, which the order of the trace shows.
    TryCatch(
        GetCoreClasses().argumentException,
        [&]
        {
            TryFinally([&] { RaiseException(GetCoreClasses().argumentNullException, "no value"); },
                       [&] { trace += "finally;"; });
        },
        [&](Exception* caught) { trace += "caught " + Text(caught->m_Message) + ";"; });
    EXPECT_EQ(trace, "finally;caught no value;");
    // Another class passes the handler by.
    EXPECT_THROW(TryCatch(
                     GetCoreClasses().argumentException, [] { RaiseIndexOutOfRangeException(); },
                     [&](Exception*) { trace += "wrong"; }),
                 ManagedException);
    // The trace is unchanged, so the handler that did not match never ran.
    EXPECT_EQ(trace, "finally;caught no value;");
}

TEST_F(ObjectModelTests, CheckedCastsNameBothTypes)
{
    Ref<Object> shape = NewObject(m_Classes.shape);
    // The object keeps its own class after a cast to its base: only the static type changes.
    EXPECT_EQ(CastChecked<ztest::Shape>(NewObject(m_Classes.square).Get())->m_Class, m_Classes.square);
    // Null passes a checked cast to any class. CastAs, in turn, answers null for an object of the
    // wrong class where CastChecked raises.
    EXPECT_EQ(CastChecked<ztest::Square>((Object*)nullptr), nullptr);
    EXPECT_EQ(CastAs<ztest::Square>(shape.Get()), nullptr);
    try
    {
        CastChecked<ztest::Square>(shape.Get());
        // Reached only if the cast raised nothing, which would otherwise let the test pass without
        // a check.
        FAIL();
    }
    catch (ManagedException& raised)
    {
        EXPECT_EQ(raised.Get()->m_Class, GetCoreClasses().invalidCastException);
        EXPECT_EQ(Text(raised.Get()->m_Message),
                  "Unable to cast object of type 'Game.Shape' to type 'Game.Square'.");
    }
}

TEST_F(ObjectModelTests, StaticConstructorRunsOnceUnderTwoThreads)
{
    gStaticRuns = 0;
    gStaticValue = 0;
    int32_t seen[2] = {};
    std::thread first(
        [&]
        {
            // A thread attaches itself before it touches anything managed and detaches itself
            // before it ends. Each writes its own element of seen, and both are joined before the
            // elements are read, so no lock is needed.
            AttachThread(GetRootDomain());
            seen[0] = Config::Value();
            DetachThread(GetCurrentThread());
        });
    std::thread second(
        [&]
        {
            AttachThread(GetRootDomain());
            seen[1] = Config::Value();
            DetachThread(GetCurrentThread());
        });
    first.join();
    second.join();
    EXPECT_EQ(seen[0], 42);
    EXPECT_EQ(seen[1], 42);
    // Creating an object is another use of the class and must not start the constructor again: the
    // count is still 1 after it.
    NewObject(ClassFromName(m_Image, "Game", "Config"));
    EXPECT_EQ(gStaticRuns.load(), 1);

    // A failing constructor raises TypeInitializationException, and again at the next use.
    const Class* broken = ClassFromName(m_Image, "Game", "Broken");
    // The constructor fails on the first round. The second round shows that the failure is
    // remembered and that the class does not count as ready afterwards.
    for (int i = 0; i < 2; ++i)
    {
        try
        {
            // Creating an object is enough to set off the static constructor; no static member has
            // to be read.
            NewObject(broken);
            FAIL();
        }
        catch (ManagedException& raised)
        {
            EXPECT_EQ(raised.Get()->m_Class, GetCoreClasses().typeInitializationException);
        }
    }
}

TEST_F(ObjectModelTests, FinalisersRunOnceMostDerivedFirst)
{
    gFinalized = 0;
    gFinalizeOrder.clear();
    {
        Ref<Object> resource = NewObject(ClassFromName(m_Image, "Game", "FileResource"));
        Ref<Object> copy = resource;
        // The copy still holds the object, so giving up the first reference must not finalise it.
        // That happens when copy goes out of scope.
        resource = nullptr;
        EXPECT_EQ(gFinalized.load(), 0);
    }
    // Only Resource's finaliser adds to this count, so 1 means the base ran exactly once. The
    // string shows that the derived one ran before it.
    EXPECT_EQ(gFinalized.load(), 1);
    EXPECT_EQ(gFinalizeOrder, "file;resource;");
}

TEST_F(ObjectModelTests, FinaliserExceptionGoesToTheUnhandledPath)
{
    // The statement runs in a child process, so neither the handler it adds nor the exit reaches
    // the other tests. The reference NewObject returns is dropped at once, which runs the failing
    // finaliser; the process must then print the message and end with code 1.
    EXPECT_EXIT(
        {
            AddUnhandledExceptionHandler(
                [](Exception* exception)
                { fprintf(stderr, "unhandled: %s\n", StringToUtf8(exception->m_Message.Get()).c_str()); });
            NewObject(ClassFromName(m_Image, "Game", "BadResource"));
        },
        testing::ExitedWithCode(1), "unhandled: finaliser failed");
}

TEST_F(ObjectModelTests, LongChainsAreReleasedWithoutRecursion)
{
    const Class* node = ClassFromName(m_Image, "Game", "Node");
    Ref<Node> head = StaticRefCast<Node>(NewObject(node));
    // An uncounted pointer to the last node. Each node is held only by the m_Next of the one
    // before, so head alone keeps the whole chain alive.
    Node* tail = head.Get();
    for (int i = 0; i < 300000; ++i)
    {
        tail->m_Next = StaticRefCast<Node>(NewObject(node));
        tail = tail->m_Next.Get();
    }
    gNodesFinalized = 0;
    head = nullptr; // would overflow the stack if each release recursed
    // The 300000 nodes added in the loop and the head itself.
    EXPECT_EQ(gNodesFinalized, 300001);
}

// The player frees the main thread's runtime storage before the allocators' thread cleanup; the
// thread-local destructors that would free it later find nothing left.
TEST_F(ObjectModelTests, ThreadStorageIsFreedByItsOwner)
{
    const Class* node = ClassFromName(m_Image, "Game", "Node");
    // A chain whose release queues destructions of its own, held by the transient list alone.
    Ref<Node> chain = StaticRefCast<Node>(NewObject(node));
    chain->m_Next = StaticRefCast<Node>(NewObject(node));
    chain->m_Next->m_Next = StaticRefCast<Node>(NewObject(node));
    // Moving hands over the test's only reference. A copy left here would keep all three nodes
    // alive through the release below.
    KeepTransientAs(std::move(chain));
    // Makes sure the list has storage to begin with; otherwise finding it null afterwards would
    // prove nothing.
    ASSERT_NE(detail::tTransients.m_Objects, nullptr);
    gNodesFinalized = 0;
    ReleaseThreadStorage();
    // The transient list held only the first node; the other two went as their owners were
    // released.
    EXPECT_EQ(gNodesFinalized, 3);
    EXPECT_EQ(GetTransientCount(), 0);
    EXPECT_EQ(detail::tTransients.m_Objects, nullptr);
    EXPECT_EQ(detail::tTransients.m_Capacity, 0u);
    // Made again on the next use.
    Object* again = KeepTransient(NewObject(node));
    EXPECT_EQ(GetTransientCount(), 1);
    EXPECT_EQ(again->m_RefCount.load(), 1u);
    ReleaseAllTransients();
    // Three nodes from the chain and this one, as the counter was not reset in between.
    EXPECT_EQ(gNodesFinalized, 4);
}

// The faults mended in invocation, handles, transient references and interface dispatch.
TEST_F(ObjectModelTests, ConvertingInvocationWithoutCountUsesTheMethodsOwn)
{
    const Method* negate = ztest::FindOwnMethod(m_Classes.calculator, "Negate");
    Ref<Object> calculator = NewObject(m_Classes.calculator);
    bool value = false;
    Ref<Object> box = BoxValue(GetCoreClasses().boolean, &value);
    Object* arguments[] = {box.Get()};
    Ref<Exception> error;
    // A count of -1 means the number of parameters the method declares. The arguments are boxed
    // objects here, unlike the raw addresses Invoke takes, and the boxed false comes back as true.
    Ref<Object> result = InvokeConverting(negate, calculator.Get(), arguments, -1, error);
    ASSERT_FALSE(error);
    EXPECT_TRUE(*static_cast<bool*>(UnboxAddress(result.Get())));
    // No argument list for a method that takes one: a managed exception, not a crash.
    InvokeConverting(negate, calculator.Get(), nullptr, -1, error);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->m_Class, GetCoreClasses().targetParameterCountException);
    Invoke(negate, calculator.Get(), nullptr, -1, error);
    ASSERT_TRUE(error);
}

TEST_F(ObjectModelTests, ByReferenceArgumentsOfConvertingInvocationWriteThePayload)
{
    const Method* describe = ztest::FindOwnMethod(m_Classes.calculator, "Describe");
    int32_t value = 21, doubled = 0;
    Ref<Object> valueBox = BoxValue(GetCoreClasses().int32, &value);
    Ref<Object> doubledBox = BoxValue(GetCoreClasses().int32, &doubled);
    // The last parameter is passed by reference, so the method's output, 21 * 2 = 42, must land
    // inside doubledBox itself. There is no target object in the call below.
    Object* arguments[] = {valueBox.Get(), nullptr, doubledBox.Get()};
    Ref<Exception> error;
    InvokeConverting(describe, nullptr, arguments, 3, error);
    ASSERT_FALSE(error) << StringToUtf8(error->m_Message.Get()).c_str();
    EXPECT_EQ(doubledBox->m_Class, GetCoreClasses().int32);
    // Still the test's own reference and no other: the call neither kept the box nor left an extra
    // count on it.
    EXPECT_EQ(doubledBox->m_RefCount.load(), 1u);
    EXPECT_EQ(*static_cast<int32_t*>(UnboxAddress(doubledBox.Get())), 42);
}

TEST_F(ObjectModelTests, HandleSlotsRetireInsteadOfWrappingTheirGeneration)
{
    Ref<Object> first = NewObject(m_Classes.shape);
    const uint32_t stale = NewStrongHandle(first.Get());
    FreeHandle(stale);
    uint32_t latest = 0;
    // Each handle is freed before the next is made, so slots come up for reuse again and again.
    // None of the new handles may equal the stale one, or its holder would reach someone else's
    // object.
    for (int i = 0; i < 300; ++i)
    {
        latest = NewStrongHandle(first.Get());
        EXPECT_NE(latest, stale);
        FreeHandle(latest);
    }
    // Any number of reuses later, the stale handle finds nothing and frees nothing.
    Ref<Object> other = NewObject(m_Classes.shape);
    const uint32_t live = NewStrongHandle(other.Get());
    EXPECT_EQ(GetHandleTarget(stale), nullptr);
    // Freeing the stale handle again must leave the live one alone, which the next line checks.
    FreeHandle(stale);
    EXPECT_EQ(GetHandleTarget(live), other.Get());
    Ref<Object> retained = GetHandleTargetRetained(live);
    // Three holders: the local reference, the strong handle and the retained reference just
    // fetched.
    EXPECT_EQ(other->m_RefCount.load(), 3u);
    FreeHandle(live);
}

TEST_F(ObjectModelTests, CollectionInsideACallKeepsTheCallersTransients)
{
    Object* held = KeepTransient(NewObject(m_Classes.shape));
    // The test's own count beside the transient one. It keeps the object readable after the outer
    // collection has dropped the transient reference, and it has to be given back with Release at
    // the end.
    Retain(held);
    const Method* collect = ztest::FindOwnMethod(ClassFromName(m_Image, "Game", "Holder"), "CollectAndCount");
    Ref<Exception> error;
    Invoke(collect, nullptr, nullptr, 0, error);
    ASSERT_FALSE(error);
    // Still the transient reference and ours.
    EXPECT_EQ(held->m_RefCount.load(), 2u);
    CollectGarbage();
    // Outside any call the collection does drop the transient reference, leaving only the count
    // taken above.
    EXPECT_EQ(held->m_RefCount.load(), 1u);
    Release(held);
}

TEST_F(ObjectModelTests, InterfaceDispatchNeedsTheInterface)
{
    Ref<Object> impostor = NewObject(ClassFromName(m_Image, "Game", "Impostor"));
    const Method* moveNext = m_Enumerator->m_Methods[0];
    // When the class does not implement the interface, the lookup gives back the interface method
    // itself, which has no body to run. Invoke then reports an InvalidCastException rather than
    // calling the MoveNext that shares the name.
    EXPECT_EQ(ResolveVirtualMethod(impostor->m_Class, moveNext), moveNext);
    Ref<Exception> error;
    Invoke(moveNext, impostor.Get(), nullptr, 0, error);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->m_Class, GetCoreClasses().invalidCastException);
}

// Generic instances and value types holding references.
namespace
{
// Two references side by side, so that scanning only the first field would miss the second.
struct Pair
{
    Ref<Object> m_First;
    Ref<Object> m_Second;
};
struct Named
{
    int32_t m_Id;
    Ref<String> m_Name;
};
// The storage behind the two static fields registered in the test below. As globals they outlive
// the test, which has to clear them itself.
Ref<TypedArray<Pair>> gPairs;
Named gNamed;
} // namespace

TEST_F(ObjectModelTests, ListsOfIntAndStringAreTwoInstancesOfOneDefinition)
{
    Ref<List<int32_t>> ints = List<int32_t>::New();
    Ref<List<Ref<String>>> strings = List<Ref<String>>::New();
    const Class* intList = ints->m_Class;
    const Class* stringList = strings->m_Class;
    EXPECT_NE(intList, stringList);
    // Each argument type gets a class of its own, but both lead back to the one definition, the
    // class that is found by name in the core library image.
    EXPECT_EQ(intList->m_GenericDefinition, stringList->m_GenericDefinition);
    EXPECT_EQ(intList, List<int32_t>::GetManagedClass());
    EXPECT_EQ(intList->m_Name, "List`1");
    EXPECT_EQ(intList->GetFullName(), "System.Collections.Generic.List`1");
    // The name of the type lists its arguments, while the full name of the class above stops at
    // List`1.
    EXPECT_EQ(GetTypeFullName(&stringList->m_Type), "System.Collections.Generic.List`1[System.String]");
    EXPECT_EQ(intList->m_Type.m_Code, kTypeGenericInstance);
    EXPECT_EQ(ClassFromName(GetCorlibImage(), "System.Collections.Generic", "List`1"),
              intList->m_GenericDefinition);
    // The items array is the second field, then the size and the version.
    ASSERT_GE(intList->m_Fields.size(), 4u);
    EXPECT_EQ(intList->m_Fields[1]->m_Name, "_items");
    EXPECT_EQ(intList->m_Fields[1]->m_Type->m_Class, GetArrayClass(GetCoreClasses().int32, 1));
    EXPECT_EQ(intList->m_Fields[2]->m_Type->m_Class, GetCoreClasses().int32);
    EXPECT_EQ(intList->m_Fields[3]->m_Name, "_version");

    // The squares 0 to 81 go in, -1 goes in front, and RemoveAt(1) takes out the 0. That leaves
    // -1, 1, 4, 9 and so on up to 81: ten items, with 9 at index 3, 81 at index 9 and nothing at
    // index 10.
    for (int32_t i = 0; i < 10; ++i)
        ints->Add(i * i);
    ints->Insert(0, -1);
    ints->RemoveAt(1);
    EXPECT_EQ(ints->get_Count(), 10);
    EXPECT_EQ(ints->get_Item(3), 9);
    EXPECT_EQ(ints->IndexOf(81), 9);
    EXPECT_THROW(ints->get_Item(10), ManagedException);
    strings->Add(NewStringFromUtf8("a"));
    strings->Add(NewStringFromUtf8("b"));
    // The string searched for is a new object, so the list must compare the text and not the
    // address.
    EXPECT_TRUE(strings->Contains(NewStringFromUtf8("b")));
    EXPECT_TRUE(strings->Remove(NewStringFromUtf8("a")));
    EXPECT_EQ(strings->get_Count(), 1);
    const int32_t version = strings->m_Version;
    strings->Clear();
    // Clear has to move the version on, as any change to the contents does.
    EXPECT_GT(strings->m_Version, version);

    // Reflective calls on the instance.
    const Method* add = nullptr;
    for (const Method* method : intList->m_Methods)
        if (method->m_Name == "Add")
            add = method;
    int32_t value = 5;
    void* arguments[] = {&value};
    Ref<Exception> error;
    // The reflective call works on the same list: index 10, which raised an exception above, now
    // holds the 5.
    Invoke(add, ints.Get(), arguments, 1, error);
    ASSERT_FALSE(error);
    EXPECT_EQ(ints->get_Item(10), 5);
}

TEST_F(ObjectModelTests, ValueTypesHoldingReferencesAreCountedAndScanned)
{
    ClassBuilder<Pair> pair(m_Image, "Game", "Pair");
    pair.Field("m_First", &Pair::m_First).Field("m_Second", &Pair::m_Second);
    ClassBuilder<Named> named(m_Image, "Game", "Named");
    named.Field("m_Id", &Named::m_Id).Field("m_Name", &Named::m_Name);
    // The trait follows from the two reference fields registered just above. Without it a Pair
    // would be treated as plain data, and what it holds would be neither counted nor scanned.
    EXPECT_NE(pair.Get()->m_Traits & kClassHasReferences, 0u);
    Class* statics = NewClass(m_Image, "Game", "PairStatics");
    // The runtime is given the address of the C++ global, so an assignment to gPairs is at once a
    // change to the managed static field.
    AddStaticField(statics, "s_Pairs", &GetArrayClass(pair.Get(), 1)->m_Type, &gPairs, kFieldStatic);
    AddStaticField(statics, "s_Named", &named.Get()->m_Type, &gNamed, kFieldStatic);

    // A wrapper reachable only through a static array of a two-reference value type.
    Ref<Object> wrapper = NewObject(m_Classes.square);
    // An uncounted pointer, kept to read the count once the test's own reference is gone. It is
    // valid only while the array element holds the object.
    Object* raw = wrapper.Get();
    gPairs = StaticRefCast<TypedArray<Pair>>(NewArray(pair.Get(), 2));
    // The second field of the second element: a scan that stopped at the first value, or at the
    // first field, would not find it.
    gPairs->At(1).m_Second = wrapper;
    wrapper = nullptr;
    EXPECT_EQ(raw->m_RefCount.load(), 1u);
    // A string held by a static value is kept alive and found.
    gNamed.m_Name = NewStringFromUtf8("kept");

    // Boxing copies count the references.
    Ref<Object> box = BoxValue(pair.Get(), &gPairs->At(1));
    // The box holds its own copy of the Pair, so the object now has two owners. Dropping the box
    // takes the count back to 1.
    EXPECT_EQ(raw->m_RefCount.load(), 2u);
    box = nullptr;
    EXPECT_EQ(raw->m_RefCount.load(), 1u);

    struct Seen
    {
        std::vector<Object*> objects;
    } seen;
    // The first pass has no class to filter by and a callback that does nothing: only the marks
    // left on the objects matter, and they are read before the pass is ended.
    LivenessState* state = BeginLiveness(
        nullptr, 0, [](Object**, int32_t, void*) {}, nullptr, nullptr, nullptr);
    MarkLivenessFromStatics(state);
    EXPECT_NE(raw->m_Flags & kObjectFlagMarked, 0u);
    EXPECT_NE(gNamed.m_Name->m_Flags & kObjectFlagMarked, 0u);
    EndLiveness(state);
    // The second pass asks for squares alone, so the arrays and the string are passed over and
    // only the wrapper is reported. The callback receives a run of objects and appends it, so it
    // does not depend on getting them all in one call.
    state = BeginLiveness(
        m_Classes.square, 0,
        [](Object** objects, int32_t count, void* user)
        {
            static_cast<Seen*>(user)->objects.insert(static_cast<Seen*>(user)->objects.end(), objects,
                                                     objects + count);
        },
        &seen, nullptr, nullptr);
    MarkLivenessFromStatics(state);
    EndLiveness(state);
    EXPECT_EQ(seen.objects, std::vector<Object*>{raw});

    // The array releases what its values hold.
    gPairs = nullptr;
    // Assigning an empty value drops the reference to the string as well.
    gNamed = Named{};
}

TEST_F(ObjectModelTests, MultiDimensionalArraysCheckEveryIndex)
{
    Ref<MultiArray<int32_t, 2>> grid = MultiArray<int32_t, 2>::New(6, 12);
    EXPECT_EQ(GetTypeFullName(&grid->m_Class->m_Type), "System.Int32[,]");
    EXPECT_EQ(grid->m_Class, (MultiArray<int32_t, 2>::GetManagedClass()));
    EXPECT_EQ(GetArrayRank(grid.Get()), 2);
    EXPECT_EQ(grid->GetLength(0), 6);
    EXPECT_EQ(grid->GetLength(1), 12);
    EXPECT_EQ(grid->GetLength(), 72u);
    for (int32_t row = 0; row < 6; ++row)
        for (int32_t column = 0; column < 12; ++column)
            grid->At(row, column) = row * 100 + column;
    // Row 5, column 11 holds 5 * 100 + 11. Element 12 of the flat data is the first of row 1,
    // hence 100 below.
    EXPECT_EQ(grid->At(5, 11), 511);
    EXPECT_EQ(grid->Data()[12], 100); // row-major
    struct Bad
    {
        int32_t row;
        int32_t column;
    };
    // (0, 12) would be element 12 of the whole array: each index is checked on its own.
    for (const Bad& bad : {Bad{0, 12}, Bad{6, 0}, Bad{-1, 0}, Bad{0, -1}})
        EXPECT_THROW(grid->At(bad.row, bad.column), ManagedException) << bad.row << "," << bad.column;
    // The grid has dimensions 0 and 1 only, so asking for a third raises.
    EXPECT_THROW(grid->GetLength(2), ManagedException);
    const int32_t negative[] = {2, -1};
    EXPECT_THROW(NewMultiDimensionalArray(GetCoreClasses().int32, negative, 2), ManagedException);
    // The product is 4900000000, more than 32 bits can hold. Multiplied in 32 bits it would wrap
    // to 605032704 and pass for a reasonable size, so the overflow itself must be noticed.
    const int32_t huge[] = {70000, 70000};
    EXPECT_THROW(NewMultiDimensionalArray(GetCoreClasses().int32, huge, 2), ManagedException);

    // Reference elements are owned by the array.
    Ref<String> text = NewStringFromUtf8("cell");
    {
        Ref<MultiArray<Ref<String>, 3>> cube = MultiArray<Ref<String>, 3>::New(2, 3, 4);
        cube->At(1, 2, 3) = text;
        // One reference from the test and one from the array. The count falls back to 1 when the
        // array goes out of scope.
        EXPECT_EQ(text->m_RefCount.load(), 2u);
        // In a 2 by 3 by 4 array, (1, 2, 3) is 1 * 12 + 2 * 4 + 3 = 23, the last of the 24
        // elements.
        EXPECT_EQ(cube->Data()[23].Get(), text.Get());
    }
    EXPECT_EQ(text->m_RefCount.load(), 1u);
}

TEST_F(ObjectModelTests, ManagedAllocationTotalCountsEveryKindOnce)
{
    const uint64_t before = GetManagedAllocationTotal();
    Ref<Object> plain = NewObject(m_Classes.shape);
    Ref<Array> numbers = NewArray(GetCoreClasses().int32, 8);
    Ref<String> text = NewStringFromUtf8("twelve");
    // One each for the object, the array and the string. The total is compared with its earlier
    // value because set-up and other tests add to it too.
    EXPECT_EQ(GetManagedAllocationTotal(), before + 3);
    // Reading and writing what exists allocates nothing.
    const uint64_t settled = GetManagedAllocationTotal();
    EXPECT_EQ(Text(text), "twelve");
    EXPECT_TRUE(plain->Equals(plain.Get()));
    EXPECT_EQ(GetManagedAllocationTotal(), settled);
}

#if ZEPTOC_POISON_RELEASED
// A released object is poisoned and held back from the allocator, so that whatever touches it
// afterwards is caught where it happens, not where the block's next owner finds it corrupted.
TEST_F(ObjectModelTests, TouchingAReleasedObjectStopsTheProcess)
{
    // Empties the hold first, so that the three objects released below are the only ones counted.
    FlushReleasedObjects();
    Ref<Object> shape = NewObject(m_Classes.shape);
    Ref<String> text = NewStringFromUtf8("released");
    Ref<Array> numbers = NewArray(GetCoreClasses().int32, 5);
    // Uncounted pointers, taken while the references are still there, so the blocks can be looked
    // at after release.
    Object* const released[] = {shape.Get(), text.Get(), numbers.Get()};
    shape = nullptr;
    text = nullptr;
    numbers = nullptr;
    EXPECT_EQ(GetHeldBackReleasedObjectCount(), 3);
    for (Object* object : released)
    {
        // These reads are possible only because the blocks are held back and not yet returned to
        // the allocator.
        EXPECT_EQ(object->m_RefCount.load(), kReleasedObjectCount);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(object->m_Class), kReleasedObjectClass);
    }
    // The whole block: the eight characters and the terminating zero of the string too.
    const unsigned char* chars = reinterpret_cast<const unsigned char*>(released[1]) + String::kCharsOffset;
    // Eight characters and the zero at two bytes each make 18 bytes to look at.
    for (size_t i = 0; i < 9 * sizeof(char16_t); ++i)
        EXPECT_EQ(chars[i], kReleasedObjectByte) << i;

    // Each death check runs in a child process, so the test's own copy of the blocks stays as it
    // was for the next check and for the flush at the end.
    EXPECT_DEATH(Release(released[0]), "released managed object .* was released again");
    EXPECT_DEATH(Retain(released[1]), "released managed object .* was retained");
    // Building a Ref from a plain pointer retains the object, so it stops in the same way as the
    // explicit Retain.
    EXPECT_DEATH(Ref<Object> again(released[2]), "was retained");
    // A plain write is found when the block leaves the hold.
    EXPECT_DEATH(
        {
            static_cast<int32_t*>(static_cast<Array*>(released[2])->GetElements())[4] = 1;
            FlushReleasedObjects();
        },
        "released managed object .* was written to");
    // Untouched, they go back to the allocator.
    FlushReleasedObjects();
    EXPECT_EQ(GetHeldBackReleasedObjectCount(), 0);
}
#endif
} // namespace zeptoc::ObjectModelTesting
