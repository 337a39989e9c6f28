// Raising managed exceptions from native code called by scripts.
#include <string>

#include "Runtime/Scripting/ScriptingExceptions.h"
#include "Runtime/Scripting/Tests/ScriptingFixture.h"

namespace
{
// Checks that exceptions raised by native code reach the caller of a managed method with the right
// class and message. SetUp registers the static functions of Natives as methods of a managed
// class; Run looks one up by name, invokes it and hands back the exception it ended with. The long
// text travels through gLongMessage, because the invoked methods take no arguments, so a test has
// to fill it before calling Run. The enum test stands apart: it only formats a message from a
// registered field and raises nothing.
std::string gLongMessage;

// Internal calls as a script reaches them: the raise unwinds into the managed caller.
struct Natives : zeptoc::Object
{
    static void LongArgument() { Scripting::RaiseArgumentException("%s", gLongMessage.c_str()); }
    static void NullCheck() { Scripting::CheckNotNull(static_cast<void*>(nullptr)); }
    static void GoneObject() { Scripting::RaiseNullExceptionForObject(nullptr); }
    static void Security() { Scripting::RaiseSecurityException("denied %d", 3); }
    static void Engine() { Scripting::RaiseVexelException("engine %s", "trouble"); }
};

enum class Small : int8_t
{
    A,
};
struct WithEnum : zeptoc::Object
{
    Small m_Kind;
};
} // namespace

class ExceptionRaiseTests : public ScriptingFixture
{
protected:
    void SetUp() override
    {
        ScriptingFixture::SetUp();
        zeptoc::ClassBuilder<Natives> natives(m_Engine, "Game", "Natives");
        natives.Method<&Natives::LongArgument>("LongArgument")
            .Method<&Natives::NullCheck>("NullCheck")
            .Method<&Natives::GoneObject>("GoneObject")
            .Method<&Natives::Security>("Security")
            .Method<&Natives::Engine>("Engine");
        m_Natives = natives.Get();
    }

    ScriptingExceptionPtr Run(const char* method)
    {
        ScriptingExceptionPtr exception = nullptr;
        Scripting::InvokeMethod(Scripting::FindMethod(m_Natives, method, 0).method, nullptr, nullptr,
                                &exception, 0);
        return exception;
    }

    ScriptingClassPtr m_Natives = nullptr;
};

TEST_F(ExceptionRaiseTests, LongMessagesAreCutToTheBuffer)
{
    gLongMessage.assign(6000, 'm');
    ScriptingExceptionPtr exception = Run("LongArgument");
    ASSERT_NE(exception, nullptr);
    EXPECT_STREQ(Scripting::GetClassName(exception->m_Class), "ArgumentException");
    // Of 6000 characters 5119 come back, as many as fit a 5120-byte buffer beside the closing
    // zero.
    EXPECT_EQ(std::string(zeptoc::StringToUtf8(exception->m_Message.Get()).c_str()), std::string(5119, 'm'));

    // Exactly at the limit: 5119 characters must come back whole, which shows that the cut is not
    // made one too early.
    gLongMessage.assign(5119, 'k');
    EXPECT_EQ(std::string(zeptoc::StringToUtf8(Run("LongArgument")->m_Message.Get()).c_str()), gLongMessage);
}

TEST_F(ExceptionRaiseTests, EachRaiseGivesItsClassAndMessage)
{
    struct Case
    {
        const char* method;
        const char* nameSpace;
        const char* className;
        const char* message;
    };
    // Both null cases raise the same class but differ in text: the failed check says (null), while
    // the missing object leaves the message empty.
    const Case cases[] = {
        {"NullCheck", "System", "NullReferenceException", "(null)"},
        {"GoneObject", "System", "NullReferenceException", ""},
        {"Security", "System.Security", "SecurityException", "denied 3"},
        {"Engine", "VexelEngine", "VexelException", "engine trouble"},
    };
    for (const Case& c : cases)
    {
        ScriptingExceptionPtr exception = Run(c.method);
        ASSERT_NE(exception, nullptr) << c.method;
        EXPECT_STREQ(Scripting::GetClassNamespace(exception->m_Class), c.nameSpace) << c.method;
        EXPECT_STREQ(Scripting::GetClassName(exception->m_Class), c.className) << c.method;
        EXPECT_EQ(zeptoc::StringToUtf8(exception->m_Message.Get()), c.message) << c.method;
    }
    // The literal is above the largest int32_t, so it is cast to the negative value that the
    // signed m_HResult holds.
    EXPECT_EQ(Run("Engine")->m_HResult, (int32_t)0x80004003);
    int value = 0;
    EXPECT_EQ(Scripting::CheckNotNull(&value), &value);
}

TEST_F(ExceptionRaiseTests, UnsupportedEnumMessageNamesTypeFieldAndClass)
{
    zeptoc::ClassBuilder<Small>(m_Engine, "Game", "Small");
    zeptoc::ClassBuilder<WithEnum> holder(m_Engine, "Game", "Holder");
    holder.Field("m_Kind", &WithEnum::m_Kind);
    // m_Fields[0] is m_Kind, the one field added; the message gives the enum with its namespace
    // but the class without.
    EXPECT_EQ(FormatUnsupportedEnumMessage(holder.Get()->m_Fields[0]),
              "Unsupported enum type 'Game.Small' used for field 'm_Kind' in class 'Holder'");
}
