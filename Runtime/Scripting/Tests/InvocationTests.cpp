// Call records: checks, boolean results, argument conversion, logging and the fatal option.
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Objects/GameObject/ComponentScriptingHooks.h"
#include "Runtime/Scripting/ScriptingExceptions.h"
#include "Runtime/Scripting/Tests/ScriptingFixture.h"

namespace
{
// Drives ScriptingInvocation through whole calls: arguments are added, the call is checked against
// the method and made, and its result or exception is read back. Script supplies the managed
// methods, and SetUp registers them and creates the target object. Make builds a fresh invocation
// for a named method, which the test then fills and invokes. What a method does not return is seen
// through gCalls, gReceived and m_Last. The later tests follow an exception into the out
// parameter, m_Exception, the log and, with the fatal option, the end of the process.
int32_t gCalls = 0;
zeptoc::Object* gReceived = nullptr;
ScriptingObjectPtr gWrapper = nullptr;

struct Script : zeptoc::Object
{
    int32_t m_Last;

    void TakesInt(int32_t value)
    {
        ++gCalls;
        m_Last = value;
    }
    static void TakesWrapper(zeptoc::Ref<zeptoc::Object> wrapper) { gReceived = wrapper.Get(); }
    bool ReturnsFalse() { return false; }
    bool Echo(bool value) { return value; }
    bool Throws() { zeptoc::RaiseException(zeptoc::GetCoreClasses().invalidOperationException, "not now"); }
    void Dereference() { Scripting::RaiseNullReferenceException("missing %s", "target"); }
    // Gives each argument its own share of the sum, so that a lost or garbled one shows in the
    // result; the string and the array count by their length, and g is read through as an int32_t.
    int64_t Ten(int32_t a, float b, bool c, int64_t d, zeptoc::Ref<zeptoc::String> e,
                zeptoc::Ref<zeptoc::Object> f, void* g, zeptoc::Ref<zeptoc::Array> h, int32_t i, int32_t j)
    {
        int64_t sum = a + (int64_t)b + (c ? 100 : 0) + d + (e ? e->GetLength() * 1000 : 0) + (f ? 10000 : 0) +
                      *static_cast<int32_t*>(g) + (h ? (int64_t)h->GetLength() * 100000 : 0) + i + j;
        return sum;
    }
};
} // namespace

class InvocationTests : public ScriptingFixture
{
protected:
    void SetUp() override
    {
        ScriptingFixture::SetUp();
        zeptoc::ClassBuilder<Script> script(m_Engine, "Game", "Script");
        script.Method<&Script::TakesInt>("TakesInt")
            .Method<&Script::TakesWrapper>("TakesWrapper")
            .Method<&Script::ReturnsFalse>("ReturnsFalse")
            .Method<&Script::Echo>("Echo")
            .Method<&Script::Throws>("Throws")
            .Method<&Script::Dereference>("Dereference")
            .Method<&Script::Ten>("Ten");
        m_Script = script.Get();
        m_Target = Scripting::NewObject(m_Script);
        gCalls = 0;
    }

    // The fixture owns the invocation and the next Make destroys it, so a pointer from an earlier
    // call must not be used afterwards.
    ScriptingInvocation* Make(const char* method)
    {
        m_Invocation = std::make_unique<ScriptingInvocation>(m_Script, method);
        m_Invocation->m_Object = m_Target;
        return m_Invocation.get();
    }

    ScriptingClassPtr m_Script = nullptr;
    ScriptingObjectPtr m_Target = nullptr;
    std::unique_ptr<ScriptingInvocation> m_Invocation;
};

TEST_F(InvocationTests, CheckedInvocationSkipsAMethodThatTakesParameters)
{
    ScriptingInvocation* invocation = Make("TakesInt");
    EXPECT_FALSE(invocation->Check());
    EXPECT_EQ(invocation->InvokeChecked(), nullptr);
    // The null result alone would not prove the skip, since TakesInt returns nothing; the count
    // staying at 0 does.
    EXPECT_EQ(gCalls, 0);
    invocation->Arguments().AddInt(5);
    EXPECT_TRUE(invocation->Check());
    invocation->InvokeChecked();
    EXPECT_EQ(gCalls, 1);
    EXPECT_EQ(static_cast<Script*>(ToManaged(m_Target))->m_Last, 5);

    invocation->Arguments().AddInt(6);
    invocation->AdjustArgumentCountToMethod();
    EXPECT_EQ(invocation->Arguments().GetCount(), 1);
}

TEST_F(InvocationTests, BooleanResultsAndExceptions)
{
    ScriptingExceptionPtr exception = nullptr;
    EXPECT_FALSE(Make("ReturnsFalse")->InvokeReturningBool(&exception));
    EXPECT_EQ(exception, nullptr);

    LogCapture log;
    ScriptingInvocation* throws = Make("Throws");
    throws->m_LogContext = 42;
    // False is also the result of a method that throws, so only the exception pointer tells this
    // apart from ReturnsFalse.
    EXPECT_FALSE(throws->InvokeReturningBool(&exception));
    ASSERT_NE(exception, nullptr);
    EXPECT_EQ(throws->m_Exception, exception);
    EXPECT_TRUE(log.Contains("InvalidOperationException: not now")) << log.Text();
}

TEST_F(InvocationTests, IntegersPassedForBooleansAreConvertedNotReinterpreted)
{
    struct Case
    {
        int32_t given;
        bool expected;
    };
    // 256 and 0x100000 have a zero low byte: read as a one-byte bool they would be false, while
    // comparing the whole integer with zero gives true.
    const Case cases[] = {{0, false}, {1, true}, {256, true}, {0x100000, true}, {-1, true}};
    for (const Case& c : cases)
    {
        ScriptingInvocation* echo = Make("Echo");
        echo->Arguments().AddInt(c.given);
        EXPECT_EQ(echo->InvokeReturningBool(nullptr), c.expected) << c.given;
    }
    // Converting form: an Int32 box for a Boolean parameter.
    ScriptingInvocation* echo = Make("Echo");
    // 512 is 0x200, again with a zero low byte, so taking just that byte of the boxed value would
    // give false.
    const int32_t value = 512;
    echo->Arguments().AddObject(
        ToScripting(zeptoc::KeepTransient(zeptoc::BoxValue(zeptoc::GetCoreClasses().int32, &value))));
    EXPECT_TRUE(echo->InvokeReturningBool(nullptr, kScriptingInvokeConvertArguments));
}

TEST_F(InvocationTests, TenArgumentsOfEveryKind)
{
    ScriptingInvocation* ten = Make("Ten");
    int32_t pointed = 7;
    ten->Arguments().AddInt(1);
    ten->Arguments().AddFloat(2.0f);
    ten->Arguments().AddBoolean(true);
    ten->Arguments().AddInt64(3);
    ten->Arguments().AddString("abcd");
    ten->Arguments().AddObject(Scripting::NewObject(zeptoc::GetCoreClasses().object));
    ten->Arguments().AddPointer(&pointed);
    ten->Arguments().AddArray(Scripting::NewArray(zeptoc::GetCoreClasses().int32, 4, 2));
    ten->Arguments().AddInt(5);
    ten->Arguments().AddInt(6);
    {
        LogCapture log;
        // The eleventh argument is refused with a log message and the ten already stored stay,
        // which is why 99 is missing from the sum below.
        ten->Arguments().AddInt(99);
        EXPECT_TRUE(log.Contains("at most 10 arguments"));
    }
    EXPECT_EQ(ten->Arguments().GetCount(), 10);
    ASSERT_TRUE(ten->Check());
    ScriptingObjectPtr result = ten->InvokeChecked();
    ASSERT_NE(result, nullptr);
    // The terms add up to 214124: 4000 stands for the four characters, 7 is read through the
    // pointer, and 200000 comes from the array length of 2.
    EXPECT_EQ(*static_cast<int64_t*>(zeptoc::UnboxChecked(ToManaged(result), zeptoc::GetCoreClasses().int64)),
              1 + 2 + 100 + 3 + 4000 + 10000 + 7 + 200000 + 5 + 6);
}

TEST_F(InvocationTests, StaticCallWithAnEngineObjectPassesItsWrapper)
{
    const ScriptingMethodHandle method = Scripting::FindMethod(m_Script, "TakesWrapper", 1);
    ASSERT_TRUE(method.IsValid());
    ComponentScriptingHooks hooks{};
    // Answers with gWrapper whatever object it is given and does not look at it, so the address of
    // a plain integer can stand in for an engine object.
    hooks.getManagedWrapper = [](Object*) { return gWrapper; };
    SetComponentScriptingHooks(&hooks);
    gWrapper = m_Target;
    int32_t native = 0;
    for (Object* object : {reinterpret_cast<Object*>(&native), static_cast<Object*>(nullptr)})
    {
        // Starts from a non-null value, so that the null expected in the second round must have
        // been passed by the call.
        gReceived = reinterpret_cast<zeptoc::Object*>(&native);
        InvokeStaticWithObjectArgument(method, object);
        EXPECT_EQ(gReceived, object != nullptr ? ToManaged(m_Target) : nullptr);
    }
    SetComponentScriptingHooks(nullptr);
}

TEST_F(InvocationTests, LoggingSwitchedOffLeavesTheExceptionToTheCaller)
{
    LogCapture log;
    ScriptingInvocation* throws = Make("Dereference");
    throws->m_LogException = false;
    ScriptingExceptionPtr exception = nullptr;
    EXPECT_EQ(throws->Invoke(&exception), nullptr);
    ASSERT_NE(exception, nullptr);
    EXPECT_EQ(zeptoc::StringToUtf8(exception->m_Message.Get()), "missing target");
    EXPECT_TRUE(log.Lines().empty()) << log.Text();
}

TEST_F(InvocationTests, UncaughtNullReferenceIsLoggedAsAManagedException)
{
    LogCapture log;
    ScriptingInvocation* throws = Make("Dereference");
    throws->InvokeDiscardingException();
    // Message, stack line and location are parts of this one entry, not entries of their own.
    ASSERT_EQ(log.Lines().size(), 1u) << log.Text();
    // Mode 0x20104: the log console kind, with the location line.
    EXPECT_EQ(log.Lines()[0].kind, kConsoleLog);
    EXPECT_TRUE(log.Contains("NullReferenceException: missing target")) << log.Text();
    EXPECT_TRUE(log.Contains("Game.Script:Dereference ()"));
    EXPECT_TRUE(log.Contains("(Filename: currently not available on zeptoc Line: -1)"));
    EXPECT_NE(throws->m_Exception, nullptr);
}

using InvocationDeathTests = InvocationTests;

TEST_F(InvocationDeathTests, FatalScriptExceptionsEndTheProcessAfterTheLog)
{
    // The threadsafe style starts the test program anew for the child, which runs this test from
    // SetUp up to the statement below.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The handler's text must appear and the process must end with code 1; if the call returned,
    // exit(0) would make the test fail.
    EXPECT_EXIT(
        {
            SetScriptExceptionsFatal(true);
            zeptoc::AddUnhandledExceptionHandler([](zeptoc::Exception*)
                                                 { fprintf(stderr, "unhandled event\n"); });
            Make("Dereference")->InvokeDiscardingException();
            fprintf(stderr, "still running\n");
            exit(0);
        },
        testing::ExitedWithCode(1), "unhandled event");
}
