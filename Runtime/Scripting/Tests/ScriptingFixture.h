#pragma once
// A started runtime with an engine assembly holding a stand-in StackTraceUtility, for the
// tests of the scripting interface. Script exceptions are not fatal here.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "Platform/Zeptoc/Zeptoc.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/VexelException.h"
#include "Runtime/Scripting/WellKnownManagedClasses.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/TempFolder.h"

namespace stest
{
// What the stand-in StackTraceUtility did, and how it should misbehave.
struct StackTraceUtilityState
{
    int setProjectFolderCalls = 0;
    bool extractThrows = false;
    const char* logTrace = "Game.Player:Update ()\n";
};
inline StackTraceUtilityState gUtility;

struct StackTraceUtility : zeptoc::Object
{
    static zeptoc::Ref<zeptoc::String> ExtractStackTrace()
    {
        return zeptoc::NewStringFromUtf8(gUtility.logTrace);
    }
    static void ExtractStringFromExceptionInternal(zeptoc::Ref<zeptoc::Exception> exception,
                                                   zeptoc::Ref<zeptoc::String>* message,
                                                   zeptoc::Ref<zeptoc::String>* stackTrace)
    {
        // Raised before either output is written, so the caller gets no half-filled pair of texts.
        if (gUtility.extractThrows)
            zeptoc::RaiseException(zeptoc::GetCoreClasses().invalidOperationException, "broken");
        // An ArgumentException with the message "bad" gives "ArgumentException: bad".
        core::string text =
            exception->m_Class->m_Name + ": " + zeptoc::StringToUtf8(exception->m_Message.Get());
        *message = zeptoc::NewStringFromUtf8(text.c_str());
        *stackTrace = exception->m_StackTrace;
    }
    static zeptoc::Ref<zeptoc::String> PostprocessStacktrace(zeptoc::Ref<zeptoc::String> trace, bool)
    {
        // The prefix lets a test tell a post-processed trace from a raw one.
        core::string text = "processed:" + zeptoc::StringToUtf8(trace.Get());
        return zeptoc::NewStringFromUtf8(text.c_str());
    }
    static void SetProjectFolder(zeptoc::Ref<zeptoc::String>) { ++gUtility.setProjectFolderCalls; }
};
} // namespace stest

class ScriptingFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        SetScriptExceptionsFatal(false);
        m_Managed = m_Folder.Join("Managed");
        mkdir(m_Managed.c_str(), 0755);
        ASSERT_TRUE(Scripting::StartRuntime(m_Managed.c_str(), m_Managed.c_str(), 0, nullptr));
        m_Engine = zeptoc::CreateImage("VexelEngine.dll");
        RegisterVexelExceptionClass(m_Engine);
        // The state is global, so counts and flags left by an earlier test are cleared here.
        stest::gUtility = stest::StackTraceUtilityState{};
    }
    void TearDown() override
    {
        // The table holds pointers into the runtime, so it is withdrawn while they are still
        // valid.
        SetCommonScriptingClasses(nullptr);
        SetScriptingManagerHooks(nullptr);
        Scripting::StopRuntime();
    }

    // Registers the stand-in StackTraceUtility and fills the common classes table with it.
    void InstallStackTraceUtility()
    {
        zeptoc::ClassBuilder<stest::StackTraceUtility> utility(m_Engine, "VexelEngine", "StackTraceUtility");
        utility.Method<&stest::StackTraceUtility::ExtractStackTrace>("ExtractStackTrace")
            .Method<&stest::StackTraceUtility::ExtractStringFromExceptionInternal>(
                "ExtractStringFromExceptionInternal")
            .Method<&stest::StackTraceUtility::PostprocessStacktrace>("PostprocessStacktrace")
            .Method<&stest::StackTraceUtility::SetProjectFolder>("SetProjectFolder");
        // The engine image lacks most checked entries; the capture takes the errors that filling
        // the table logs for them.
        LogCapture quiet;
        FillWellKnownManagedClasses(m_Common);
        SetCommonScriptingClasses(&m_Common);
    }

    TempFolder m_Folder;
    std::string m_Managed;
    zeptoc::Image* m_Engine = nullptr;
    // Published by address, so it must stay in place until TearDown clears the pointer.
    WellKnownManagedClasses m_Common;
};
