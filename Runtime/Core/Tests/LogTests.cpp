/*
 * Drives the logging calls and compares the kind and text that reach the console with exact
 * expected values. Output is observed in three ways: a LogCapture collects lines, a printer hook
 * records or swallows them, or gtest captures standard output. The stack trace type, the
 * preprocess callback and the printer hook are shared settings, so the fixtures reset them around
 * each test that changes them. Later tests cover logging from inside a hook, splitting of long
 * text, formatting limits and messages that log once. The hooks are plain functions, so they pass
 * results back through globals that a test must reset before use.
 */
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Logging/LogOnce.h"
#include "Tests/Support/LogCapture.h"

namespace
{
// Text beyond 4095 characters is cut here, so hooks that use this helper suit short messages. The
// call consumes args, so a caller must not read the same va_list again afterwards.
std::string Vformat(const char* format, va_list args)
{
    char buffer[4096];
    vsnprintf(buffer, sizeof(buffer), format, args);
    return buffer;
}

class LogSinkTest : public testing::Test
{
protected:
    void SetUp() override
    {
        SetStackTraceLogType(kStackTraceLogScriptOnly);
        SetLogPreprocessCallback(nullptr);
    }
    void TearDown() override
    {
        SetStackTraceLogType(kStackTraceLogScriptOnly);
        SetLogPreprocessCallback(nullptr);
        // SetUp does not clear the printer hook, so this call is what keeps a hook from leaking
        // into the next test when a body ends early.
        SetConsolePrinterHook(nullptr);
    }
};

// One row of the format table: the first three fields are the input, the last two are the expected
// console kind and exact text.
struct ConsoleFormatCase
{
    uint32_t mode;
    int32_t stackTraceLogType;
    int32_t errorNumber;
    int32_t kind;
    const char* text;
};

// Pins when the location block is added. With type 0 a plain error or log prints bare, while a
// warning, or an error number other than 0, still brings the location: kLogModeError with type 0
// gives "msg\n", but with error number 5 it gives the long form.
TEST_F(LogSinkTest, ConsoleTextByModeStackTraceTypeAndErrorNumber)
{
    // The line holding a single space comes from the layout message, line break, trace, space,
    // line break, location. With an empty trace only the space is left between the two breaks.
    const char* located = "msg\n \n(Filename: File.cpp Line: 12)\n\n";
    const char* bare = "msg\n";
    const ConsoleFormatCase cases[] = {
        {kLogModeError, 1, 0, kConsoleError, located},
        {kLogModeError, 0, 0, kConsoleError, bare},
        {kLogModeError, 2, 0, kConsoleError, located},
        {kLogModeLog, 0, 0, kConsoleLog, bare},
        {kLogModeLog, 1, 0, kConsoleLog, located},
        {kLogModeWarning, 0, 0, kConsoleWarning, located},
        {kLogModeErrorWithLocation, 0, 0, kConsoleError, located},
        {kLogModeAssert, 0, 0, kConsoleAssert, bare},
        {0x80, 0, 0, kConsoleWarning, bare},
        {0x400, 0, 0, kConsoleLog, bare},
        {kLogModeErrorLimit, 0, 0, kConsoleError, bare},
        {kLogModeGraveError, 1, 0, kConsoleError, located},
        {kLogModeErrorNoStackTrace, 0, 0, kConsoleError, bare},
        {kLogModeScriptCompileError, 0, 0, kConsoleLog, bare},
        {kLogModeScriptLog, 0, 0, kConsoleLog, bare},
        {kLogModeScriptWarning, 0, 0, kConsoleWarning, located},
        {kLogModeScriptError, 0, 0, kConsoleError, located},
        {kLogModeScriptOther, 0, 0, kConsoleAssert, bare},
        {kLogModeManagedException, 0, 0, kConsoleLog, located},
        // A log bit wins over warning and assert bits.
        {0x404 | 0x280 | 0x200002, 0, 0, kConsoleLog, located},
        {kLogModeError, 0, 5, kConsoleError, "msg\n \n(Error: 5 Filename: File.cpp Line: 12)\n\n"},
        {kLogModeLog, 1, -3, kConsoleLog, "msg\n \n(Error: -3 Filename: File.cpp Line: 12)\n\n"},
        {kLogModeWarning, 2, 7, kConsoleWarning, "msg\n \n(Error: 7 Filename: File.cpp Line: 12)\n\n"},
    };
    for (const ConsoleFormatCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "mode 0x" << std::hex << c.mode << std::dec << " type "
                                        << c.stackTraceLogType << " error " << c.errorNumber);
        // Must be set before the report, because the type left by SetUp or by the previous row
        // would otherwise decide the format.
        SetStackTraceLogType(c.stackTraceLogType);
        LogCapture capture;
        ReportLogMessage("msg", c.errorNumber, "File.cpp", 12, c.mode, 0, 0, nullptr);
        // Stops the test before Lines()[0] is read, since indexing an empty capture would be
        // undefined behaviour.
        ASSERT_EQ(capture.Lines().size(), 1u);
        EXPECT_EQ(capture.Lines()[0].kind, c.kind);
        EXPECT_EQ(capture.Lines()[0].text, c.text);
    }
}

// An empty file name does not suppress the location block. The name is just left out, which leaves
// two spaces before "Line:".
TEST_F(LogSinkTest, DefaultErrorWithEmptyFileName)
{
    LogCapture capture;
    ReportLogMessage("Something failed", 0, "", 12, kLogModeError, 0, 0, nullptr);
    ASSERT_EQ(capture.Lines().size(), 1u);
    EXPECT_EQ(capture.Lines()[0].kind, kConsoleError);
    EXPECT_EQ(capture.Lines()[0].text, "Something failed\n \n(Filename:  Line: 12)\n\n");
}

// The trace and the location appear or vanish together. Type 0 without an error number drops both,
// and error number 9 brings both back under the same type. The "stripped" argument shows up in
// none of the expected texts.
TEST_F(LogSinkTest, DispatchAppendsTheTraceOnlyToTheLocatedForms)
{
    struct Case
    {
        int32_t type;
        int32_t errorNumber;
        const char* text;
    };
    const Case cases[] = {
        {1, 0, "msg\nat A()\nat B() \n(Filename: f.cs Line: 3)\n\n"},
        {0, 0, "msg\n"},
        {0, 9, "msg\nat A()\nat B() \n(Error: 9 Filename: f.cs Line: 3)\n\n"},
    };
    for (const Case& c : cases)
    {
        SetStackTraceLogType(c.type);
        LogCapture capture;
        ReportLogMessageDispatch("msg", "stripped", "at A()\nat B()", c.errorNumber, "f.cs", 3, kLogModeError,
                                 0, 0, nullptr);
        ASSERT_EQ(capture.Lines().size(), 1u);
        EXPECT_EQ(capture.Lines()[0].text, c.text);
    }
}

// The expected text is 12025 characters: 5000 of message, a line break, 7000 of trace and a 24
// character location tail. That is more than FormatString can return, so a sink that built the
// text through it would fail here.
TEST_F(LogSinkTest, LongMessageAndTraceReachTheConsoleWhole)
{
    const std::string message(5000, 'm');
    const std::string trace(7000, 't');
    LogCapture capture;
    ReportLogMessageDispatch(message.c_str(), "", trace.c_str(), 0, "", 1, kLogModeError, 0, 0, nullptr);
    ASSERT_EQ(capture.Lines().size(), 1u);
    EXPECT_EQ(capture.Lines()[0].text, message + "\n" + trace + " \n(Filename:  Line: 1)\n\n");
}

// A null message still yields its line break, so the output starts with "\n", and a null file
// prints like an empty name.
TEST_F(LogSinkTest, NullTextsAreTreatedAsEmpty)
{
    LogCapture capture;
    ReportLogMessage(nullptr, 0, nullptr, 4, kLogModeError, 0, 0, nullptr);
    ASSERT_EQ(capture.Lines().size(), 1u);
    EXPECT_EQ(capture.Lines()[0].text, "\n \n(Filename:  Line: 4)\n\n");
}

// The preprocess hook's view of the call, and what it hands back.
struct PreprocessRecord
{
    int calls = 0;
    std::string message;
    int32_t errorNumber = 0;
    uint32_t mode = 0;
    int32_t instanceID = 0;
};
// Global because the callback receives no context argument. Tests assign a fresh record first, or
// the call count would carry over.
PreprocessRecord gPreprocess;

// Records the inputs, then overwrites the reference parameters. The sink formats its output from
// these after the call, so Script.cs and 77 replace the location given by the caller.
void AttachTrace(const core::string& message, core::string& strippedTrace, core::string& trace,
                 int32_t errorNumber, core::string& file, int32_t& line, uint32_t mode, int32_t instanceID)
{
    ++gPreprocess.calls;
    gPreprocess.message = message.c_str();
    gPreprocess.errorNumber = errorNumber;
    gPreprocess.mode = mode;
    gPreprocess.instanceID = instanceID;
    strippedTrace = "Stripped()";
    trace = "Script.Update()";
    file = "Script.cs";
    line = 77;
}

TEST_F(LogSinkTest, PreprocessHookAttachesTraceAndReplacesLocation)
{
    gPreprocess = PreprocessRecord();
    SetLogPreprocessCallback(&AttachTrace);
    LogCapture capture;
    ReportLogMessage("hello", 0, "Engine.cpp", 5, kLogModeLog, 42, 0, nullptr);
    EXPECT_EQ(gPreprocess.calls, 1);
    EXPECT_EQ(gPreprocess.message, "hello");
    EXPECT_EQ(gPreprocess.mode, (uint32_t)kLogModeLog);
    EXPECT_EQ(gPreprocess.instanceID, 42);
    ASSERT_EQ(capture.Lines().size(), 1u);
    EXPECT_EQ(capture.Lines()[0].text, "hello\nScript.Update() \n(Filename: Script.cs Line: 77)\n\n");
}

// The callback is installed but must stay unused with this type, so the caller's file and line
// survive and the trace part stays empty.
TEST_F(LogSinkTest, FullStackTraceTypeNeverCallsThePreprocessHook)
{
    gPreprocess = PreprocessRecord();
    SetLogPreprocessCallback(&AttachTrace);
    SetStackTraceLogType(kStackTraceLogFull);
    LogCapture capture;
    ReportLogMessage("hello", 0, "Engine.cpp", 5, kLogModeLog, 0, 0, nullptr);
    EXPECT_EQ(gPreprocess.calls, 0);
    ASSERT_EQ(capture.Lines().size(), 1u);
    EXPECT_EQ(capture.Lines()[0].text, "hello\n \n(Filename: Engine.cpp Line: 5)\n\n");
}

int gReentrantHookCalls = 0;
std::vector<std::string> gReentrantTexts;

// Logs through both entry points while the sink is still busy with the outer message. If either
// call were not dropped, it would reach this hook again and recurse without end.
int32_t LoggingPrinterHook(int32_t, const char* format, va_list args)
{
    ++gReentrantHookCalls;
    gReentrantTexts.push_back(Vformat(format, args));
    ReportLogMessage("from inside the hook", 0, "", 1, kLogModeError, 0, 0, nullptr);
    ReportLogMessageDispatch("dispatched inside the hook", "", "", 0, "", 1, kLogModeError, 0, 0, nullptr);
    // Zero tells the console writer that the text has been handled, so it does not go on to
    // standard output.
    return 0;
}

TEST_F(LogSinkTest, LoggingFromInsideThePrinterHookIsDropped)
{
    gReentrantHookCalls = 0;
    gReentrantTexts.clear();
    SetConsolePrinterHook(&LoggingPrinterHook);
    // Capturing standard output shows that the inner messages are dropped altogether, not merely
    // diverted past the hook.
    testing::internal::CaptureStdout();
    ReportLogMessage("outer", 0, "", 1, kLogModeError, 0, 0, nullptr);
    const std::string written = testing::internal::GetCapturedStdout();
    SetConsolePrinterHook(nullptr);
    EXPECT_EQ(gReentrantHookCalls, 1);
    ASSERT_EQ(gReentrantTexts.size(), 1u);
    EXPECT_EQ(gReentrantTexts[0], "outer\n \n(Filename:  Line: 1)\n\n");
    EXPECT_EQ(written, "");

    // The guard is released afterwards: the next message is printed again.
    LogCapture capture;
    ReportLogMessage("after", 0, "", 2, kLogModeError, 0, 0, nullptr);
    EXPECT_EQ(capture.Lines().size(), 1u);
}

int gPrintingHookCalls = 0;

// Unlike the report functions, a direct print from inside the hook is not dropped. It goes to
// standard output without calling the hook again.
int32_t PrintingPrinterHook(int32_t, const char*, va_list)
{
    ++gPrintingHookCalls;
    PrintToConsole("hook says %d\n", 7);
    return 0;
}

// The outer "plain\n" is swallowed by the hook's zero return, so the hook's own line is all that
// is written, and the call count stays at 1.
TEST_F(LogSinkTest, ConsoleOutputOfThePrinterHookBypassesTheHook)
{
    gPrintingHookCalls = 0;
    SetConsolePrinterHook(&PrintingPrinterHook);
    testing::internal::CaptureStdout();
    PrintToConsole("plain\n");
    const std::string written = testing::internal::GetCapturedStdout();
    SetConsolePrinterHook(nullptr);
    EXPECT_EQ(gPrintingHookCalls, 1);
    EXPECT_EQ(written, "hook says 7\n");
}

// The hook runs on two threads in this test, so this mutex guards the text list and the spawn flag
// below.
std::mutex gThreadHookMutex;
std::vector<std::string> gThreadHookTexts;
bool gThreadHookSpawned = false;

// The first call starts a second thread that logs in turn. That thread enters this same hook,
// finds the flag set and returns without starting another.
int32_t SpawningPrinterHook(int32_t, const char* format, va_list args)
{
    const std::string text = Vformat(format, args);
    bool spawn = false;
    {
        // The lock must end with this block. Holding it across the join would deadlock, because
        // the other thread needs it to record its text.
        std::lock_guard<std::mutex> lock(gThreadHookMutex);
        gThreadHookTexts.push_back(text);
        spawn = !gThreadHookSpawned;
        gThreadHookSpawned = true;
    }
    if (spawn)
    {
        // This thread is inside the sink; another thread is not and must still be heard.
        std::thread other([] { ReportLogMessage("other thread", 0, "", 2, kLogModeLog, 0, 0, nullptr); });
        // Joining before the return fixes the order of the texts and ensures the other thread is
        // finished before the test removes the hook.
        other.join();
    }
    return 0;
}

// With a guard shared by all threads the second message would be dropped and the list would hold
// one text. The list is read without the lock because the other thread has been joined by then.
TEST_F(LogSinkTest, ReentryGuardIsPerThread)
{
    gThreadHookTexts.clear();
    gThreadHookSpawned = false;
    SetConsolePrinterHook(&SpawningPrinterHook);
    ReportLogMessage("main thread", 0, "", 1, kLogModeLog, 0, 0, nullptr);
    SetConsolePrinterHook(nullptr);
    ASSERT_EQ(gThreadHookTexts.size(), 2u);
    EXPECT_EQ(gThreadHookTexts[0], "main thread\n \n(Filename:  Line: 1)\n\n");
    EXPECT_EQ(gThreadHookTexts[1], "other thread\n \n(Filename:  Line: 2)\n\n");
}

int32_t ThrowingPrinterHook(int32_t, const char*, va_list)
{
    throw std::runtime_error("printer failed");
}

// The exception reaches the caller from both a report and a direct print. The reentry guard must
// be released while it unwinds, or "heard" would be dropped as a nested message.
TEST_F(LogSinkTest, AThrowingPrinterHookDoesNotSilenceTheThread)
{
    SetConsolePrinterHook(&ThrowingPrinterHook);
    EXPECT_THROW(ReportLogMessage("lost", 0, "", 1, kLogModeError, 0, 0, nullptr), std::runtime_error);
    EXPECT_THROW(PrintToConsole("lost too"), std::runtime_error);
    SetConsolePrinterHook(nullptr);

    LogCapture capture;
    ReportLogMessage("heard", 0, "", 2, kLogModeError, 0, 0, nullptr);
    ASSERT_EQ(capture.Lines().size(), 1u);
    EXPECT_EQ(capture.Lines()[0].text, "heard\n \n(Filename:  Line: 2)\n\n");
}

// A nonzero return lets the console writer carry on to standard output, the opposite of the hooks
// that return 0.
int32_t PassOnHook(int32_t, const char*, va_list)
{
    return 1;
}

TEST_F(LogSinkTest, ConsoleWriterReachesStandardOutputUnlessTheHookSwallows)
{
    testing::internal::CaptureStdout();
    PrintToConsole("no hook %d\n", 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "no hook 1\n");

    SetConsolePrinterHook(&PassOnHook);
    testing::internal::CaptureStdout();
    PrintConsoleWarning("passed on %s\n", "too");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "passed on too\n");
    SetConsolePrinterHook(nullptr);

    // From here the capture takes the line, so the same kind of print that reached standard output
    // above must now leave it empty.
    LogCapture capture;
    testing::internal::CaptureStdout();
    PrintConsoleError("swallowed\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_EQ(capture.Lines().size(), 1u);
    EXPECT_EQ(capture.Lines()[0].kind, kConsoleError);
}

// The printers add no line break of their own, so the five texts join directly into "abcde1".
TEST_F(LogSinkTest, PrintersUseTheirConsoleKinds)
{
    LogCapture capture;
    PrintToConsole("a");
    PrintConsoleLog("b");
    PrintConsoleWarning("c");
    PrintConsoleAssert("d");
    PrintConsoleError("e%d", 1);
    const int32_t kinds[] = {kConsolePlain, kConsoleLog, kConsoleWarning, kConsoleAssert, kConsoleError};
    ASSERT_EQ(capture.Lines().size(), 5u);
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(capture.Lines()[i].kind, kinds[i]);
    EXPECT_EQ(capture.Text(), "abcde1");
}

// Runs of carriage returns and line feeds count as one break, empty pieces are dropped and each
// piece ends in a single "\n". A break right after a full piece adds nothing: "abcd\nef" with
// maximum 4 gives "abcd" and "ef".
TEST(PrintLinesToConsole, SplitsAtLineBreaksAndCutsLongLines)
{
    struct Case
    {
        std::string text;
        int32_t maxLength;
        std::vector<std::string> pieces;
    };
    // With -1 the default limit of 1023 characters applies, so 2500 splits into 1023, 1023 and the
    // remaining 454.
    const std::string longLine(2500, 'x');
    const Case cases[] = {
        {"\r\nab\n\n\ncd", -1, {"ab\n", "cd\n"}},
        {longLine,
         -1,
         {std::string(1023, 'x') + "\n", std::string(1023, 'x') + "\n", std::string(454, 'x') + "\n"}},
        {"abcdef", 4, {"abcd\n", "ef\n"}},
        {"abcd\nef", 4, {"abcd\n", "ef\n"}},
        {"abcdefgh\nij", 4, {"abcd\n", "efgh\n", "ij\n"}},
        {"ab\r\n\r\ncd\n\r", -1, {"ab\n", "cd\n"}},
        {"", -1, {}},
        {"\n\r\n", -1, {}},
        // A length that could never advance falls back to the default instead of looping.
        {"abc", 0, {"abc\n"}},
        {"abc", -7, {"abc\n"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "text of " << c.text.size() << " chars, max " << c.maxLength);
        LogCapture capture;
        PrintLinesToConsole(c.text.c_str(), c.maxLength);
        ASSERT_EQ(capture.Lines().size(), c.pieces.size());
        for (size_t i = 0; i < c.pieces.size(); ++i)
        {
            EXPECT_EQ(capture.Lines()[i].kind, kConsolePlain);
            EXPECT_EQ(capture.Lines()[i].text, c.pieces[i]);
        }
    }
    LogCapture capture;
    PrintLinesToConsole(nullptr);
    EXPECT_TRUE(capture.Lines().empty());
}

// Results hold at most 10239 characters. A source of 10239 survives whole, while 10240 loses its
// last character.
TEST(FormatString, FormatsAndTruncatesToTheBuffer)
{
    EXPECT_EQ(FormatString("%s %d %.2f", "a", 12, 1.5), "a 12 1.50");

    const struct
    {
        size_t length;
        size_t expected;
    } cases[] = {{0, 0}, {10239, 10239}, {10240, 10239}, {20000, 10239}};
    for (const auto& c : cases)
    {
        std::string source(c.length, 'q');
        // A repeating alphabet makes characters copied from the wrong position visible, which a
        // uniform fill would hide.
        for (size_t i = 0; i < source.size(); ++i)
            source[i] = (char)('a' + i % 26);
        const core::string result = FormatString("%s", source.c_str());
        EXPECT_EQ(result.size(), c.expected);
        EXPECT_EQ(std::string(result.c_str()), source.substr(0, c.expected));
    }
}

// The once-set exists only between the start-up passes; these tests create it for themselves.
class LogOnceTest : public LogSinkTest
{
protected:
    void SetUp() override
    {
        LogSinkTest::SetUp();
        // Must be read before Create, otherwise it would report the set as existing every time and
        // TearDown could not restore the earlier state.
        m_Existed = GetLogMessagesStatic().IsCreated();
        GetLogMessagesStatic().Create();
        ClearLogOnceSet();
    }
    void TearDown() override
    {
        ClearLogOnceSet();
        if (!m_Existed)
            GetLogMessagesStatic().Destroy();
        else
            GetLogMessagesStatic().Create();
        LogSinkTest::TearDown();
    }
    bool m_Existed = false;
};

// Text, mode and instance together form the key, and the whole text counts, so "onc" and "once "
// are new messages. The steps share one set, so their order matters: the second step is silent
// because the first logged the same key, yet instance 7 logs.
TEST_F(LogOnceTest, LogsEachMessageModeAndInstanceOnceUntilCleared)
{
    struct Step
    {
        const char* text;
        uint32_t mode;
        int32_t instanceID;
        bool logs;
    };
    const Step steps[] = {
        {"once", kLogModeErrorWithLocation, 0, true}, {"once", kLogModeErrorWithLocation, 0, false},
        {"once", kLogModeErrorWithLocation, 7, true}, {"once", kLogModeWarning, 0, true},
        {"onc", kLogModeErrorWithLocation, 0, true},  {"once ", kLogModeErrorWithLocation, 0, true},
        {"onc", kLogModeErrorWithLocation, 0, false}, {"once", kLogModeErrorWithLocation, 7, false},
    };
    for (const Step& step : steps)
    {
        SCOPED_TRACE(testing::Message() << step.text << " " << step.mode << " " << step.instanceID);
        LogCapture capture;
        ReportLogMessageOnce(core::string(step.text), step.mode, step.instanceID);
        EXPECT_EQ(capture.Lines().size(), step.logs ? 1u : 0u);
    }

    ClearLogOnceSet();
    LogCapture capture;
    ReportLogMessageOnce(core::string("once"), kLogModeErrorWithLocation, 0);
    ASSERT_EQ(capture.Lines().size(), 1u);
    EXPECT_EQ(capture.Lines()[0].text, "once\n \n(Filename:  Line: 0)\n\n");
}

// With no set there is nowhere to remember a message, so repeats are printed rather than lost.
// Clearing while the set is absent is exercised here too.
TEST_F(LogOnceTest, WithoutTheSetEveryCallLogs)
{
    GetLogMessagesStatic().Destroy();
    ClearLogOnceSet();
    LogCapture capture;
    ReportLogMessageOnce(core::string("again"), kLogModeError, 0);
    ReportLogMessageOnce(core::string("again"), kLogModeError, 0);
    EXPECT_EQ(capture.Lines().size(), 2u);
}
} // namespace
