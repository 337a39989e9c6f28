// Stack traces of log messages and the texts of managed exceptions.
#include <thread>

#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Scripting/ScriptingStackTrace.h"
#include "Runtime/Scripting/Tests/ScriptingFixture.h"

class StackTraceTests : public ScriptingFixture
{
protected:
    void SetUp() override
    {
        ScriptingFixture::SetUp();
        InstallStackTraceUtility();
        // Installed last, when the runtime is up and the table with the trace methods is
        // published.
        SetLogPreprocessCallback(&ExtractLogMessageStackTrace);
    }
    void TearDown() override
    {
        // Removed first, so that a message logged while the runtime stops no longer reaches the
        // hook.
        SetLogPreprocessCallback(nullptr);
        ScriptingFixture::TearDown();
    }

    // What the preprocess hook makes of a message logged with these mode bits.
    std::string TraceFor(uint32_t mode)
    {
        core::string stripped, trace, file("Player.cs");
        int32_t line = 12;
        ExtractLogMessageStackTrace(core::string("message"), stripped, trace, 0, file, line, mode, 0);
        return std::string(trace.c_str());
    }

    // Makes an exception that looks thrown. It never is, so its stack trace is written by hand.
    // The local reference is moved into KeepTransientAs, and the returned pointer relies on that
    // call to keep the object.
    ScriptingExceptionPtr NewRaisedException(const zeptoc::Class* klass, const char* message)
    {
        zeptoc::Ref<zeptoc::Exception> exception = zeptoc::NewException(klass, message);
        exception->m_StackTrace = zeptoc::NewStringFromUtf8("Game.Enemy:Hit ()\n");
        return zeptoc::KeepTransientAs(std::move(exception));
    }
};

TEST_F(StackTraceTests, ScriptLogsGetTheTraceAsIsOthersGetTheirLocation)
{
    EXPECT_EQ(TraceFor(kLogModeScriptLog), "Game.Player:Update ()\n");
    // The trace already ends in a newline, so the one put before the location leaves an empty line
    // between them.
    EXPECT_EQ(TraceFor(kLogModeError), "Game.Player:Update ()\n\n[Player.cs line 12]");
    EXPECT_EQ(TraceFor(kLogModeErrorNoStackTrace), "");

    core::string stripped, trace, file("x");
    int32_t line = 1;
    ExtractLogMessageStackTrace(core::string("m"), stripped, trace, 0, file, line, kLogModeScriptLog, 0);
    // The stripped text is the post-processed trace, while the trace itself stays raw.
    EXPECT_EQ(stripped, "processed:Game.Player:Update ()\n");

    stest::gUtility.logTrace = "";
    EXPECT_EQ(TraceFor(kLogModeError), "");
}

TEST_F(StackTraceTests, WorkerThreadMessagesGetNoManagedTrace)
{
    // A value the hook would not produce, so a worker that never got to the call fails the test.
    std::string fromWorker = "unset";
    std::thread worker(
        [&]
        {
            // The worker is attached to the runtime, so a missing attachment can't be the reason
            // for the empty trace.
            zeptoc::AttachThread(zeptoc::GetRootDomain());
            fromWorker = TraceFor(kLogModeError);
            zeptoc::DetachThread(zeptoc::GetCurrentThread());
        });
    // The join must come before the read of fromWorker, which the worker writes without a lock.
    worker.join();
    EXPECT_EQ(fromWorker, "");
}

TEST_F(StackTraceTests, LoggedMessagesCarryTheTraceToTheConsole)
{
    LogCapture log;
    ReportLogMessage("hello", 0, "Game.cs", 3, kLogModeError, 0, 0, nullptr);
    // The console entry is the message, a newline, the trace, an empty line and the location
    // passed to ReportLogMessage.
    EXPECT_TRUE(log.Contains("hello\nGame.Player:Update ()\n\n[Game.cs line 3]")) << log.Text();
}

TEST_F(StackTraceTests, ExtractionFailureNamesTheSecondExceptionsClass)
{
    // The helper now raises an InvalidOperationException while it handles the ArgumentException.
    // The log must name the second class, and the output texts stay empty.
    stest::gUtility.extractThrows = true;
    LogCapture log;
    ExceptionStrings strings;
    ExtractExceptionStrings(NewRaisedException(zeptoc::GetCoreClasses().argumentException, "first"), strings);
    EXPECT_TRUE(log.Contains("Couldn't extract exception string from exception (another exception of class "
                             "'InvalidOperationException' was thrown while processing the stack trace)"))
        << log.Text();
    EXPECT_EQ(strings.message, "");
    EXPECT_EQ(strings.stackTrace, "");
}

TEST_F(StackTraceTests, ExceptionStringsAndTheLoggedEntry)
{
    ExceptionStrings strings;
    ExtractExceptionStrings(NewRaisedException(zeptoc::GetCoreClasses().argumentException, "bad"), strings);
    EXPECT_EQ(strings.message, "ArgumentException: bad");
    EXPECT_EQ(strings.stackTrace, "Game.Enemy:Hit ()\n");
    EXPECT_EQ(strings.strippedStackTrace, "processed:Game.Enemy:Hit ()\n");
    EXPECT_EQ(strings.errorNumber, 0);
    // An exception brings no source position here, so the file is a fixed text and the line is -1.
    EXPECT_EQ(strings.file, "currently not available on zeptoc");
    EXPECT_EQ(strings.line, -1);

    LogCapture log;
    LogScriptingException(NewRaisedException(zeptoc::GetCoreClasses().argumentException, "bad"), 0,
                          core::string("In Update: "));
    // The caller's prefix goes directly before the message, and the trace starts on the next line.
    EXPECT_TRUE(log.Contains("In Update: ArgumentException: bad\nGame.Enemy:Hit ()")) << log.Text();
}

TEST_F(StackTraceTests, ProjectFolderIsSetOnceInEachRuntime)
{
    LogCapture log;
    LogScriptingException(NewRaisedException(zeptoc::GetCoreClasses().exception, "one"), 0, core::string());
    // SetUp zeroed the counter, so the value 1 comes from this first exception alone; the second
    // must leave it unchanged.
    const int afterFirst = stest::gUtility.setProjectFolderCalls;
    LogScriptingException(NewRaisedException(zeptoc::GetCoreClasses().exception, "two"), 0, core::string());
    // Each runtime sets it on its first post-processing (the fixture starts a fresh one).
    EXPECT_EQ(afterFirst, 1);
    EXPECT_EQ(stest::gUtility.setProjectFolderCalls, afterFirst);
}

// Does not call InstallStackTraceUtility, so no common classes table is published and the managed
// helper can't be used.
class ExceptionStringsWithoutHelperTests : public ScriptingFixture
{
};

TEST_F(ExceptionStringsWithoutHelperTests, TheExceptionsOwnTextsAreUsed)
{
    // A null message makes the exception report the default text of its class, which the expected
    // string below shows.
    zeptoc::Ref<zeptoc::Exception> exception =
        zeptoc::NewException(zeptoc::GetCoreClasses().nullReferenceException, nullptr);
    exception->m_StackTrace = zeptoc::NewStringFromUtf8("Game.A:B ()\n");
    ExceptionStrings strings;
    ExtractExceptionStrings(exception.Get(), strings);
    EXPECT_EQ(strings.message,
              "NullReferenceException: Object reference not set to an instance of an object.");
    EXPECT_EQ(strings.stackTrace, "Game.A:B ()\n");
}
