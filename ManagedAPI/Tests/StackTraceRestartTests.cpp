// The engine library's stack-trace post-processing through the bridge, in a runtime started twice in
// one process (as the player tests and tools do): each runtime's first exception sets the project
// folder again, and the post-processing of every logged exception succeeds.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

#include "ManagedAPI/VexelEngineAssembly.h"
#include "Platform/Zeptoc/Exception.h"
#include "Platform/Zeptoc/Runtime.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingStackTrace.h"
#include "Runtime/Scripting/WellKnownManagedClasses.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/TempFolder.h"

namespace StackTraceRestartTesting
{
const zeptoc::AssemblyRegistration kEngineOnly[] = {
    {"VexelEngine.dll", &VexelEngine::RegisterVexelEngineAssembly}};

// One runtime's life: the well-known classes filled from the engine library, an exception logged.
std::string LogOneExceptionInAFreshRuntime(const std::string& managed)
{
    Scripting::SetManagedAssemblies(kEngineOnly, 1);
    EXPECT_TRUE(Scripting::StartRuntime(managed.c_str(), managed.c_str(), 0, nullptr));
    WellKnownManagedClasses common;
    FillWellKnownManagedClasses(common);
    SetCommonScriptingClasses(&common);
    std::string text;
    {
        LogCapture log;
        zeptoc::Ref<zeptoc::Exception> exception =
            zeptoc::NewException(zeptoc::GetCoreClasses().argumentException, "bad wave");
        exception->m_StackTrace = zeptoc::NewStringFromUtf8("at Game.Wave:Spawn ()\n");
        LogScriptingException(exception.Get(), 0, core::string());
        text = log.Text();
    }
    SetCommonScriptingClasses(nullptr);
    Scripting::StopRuntime();
    Scripting::SetManagedAssemblies(nullptr, 0);
    return text;
}
} // namespace StackTraceRestartTesting

TEST(StackTraceRestart, EveryRuntimePostprocessesTheTracesOfItsExceptions)
{
    TempFolder folder;
    const std::string managed = folder.Join("Managed");
    mkdir(managed.c_str(), 0755);
    for (int run = 0; run < 2; ++run)
    {
        SCOPED_TRACE(testing::Message() << "runtime " << run + 1);
        const std::string text = StackTraceRestartTesting::LogOneExceptionInAFreshRuntime(managed);
        EXPECT_EQ(text.find("Failed to postprocess stacktrace"), std::string::npos) << text;
        EXPECT_NE(text.find("ArgumentException: bad wave"), std::string::npos) << text;
        EXPECT_NE(text.find("Game.Wave:Spawn ()"), std::string::npos) << text;
    }
}
