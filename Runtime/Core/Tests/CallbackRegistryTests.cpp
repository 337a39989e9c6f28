/*
 * Checks lists of function pointers that run in registration order, the process-wide set of such
 * lists, and a start-up pass that may run only once. The callbacks leave their mark in global
 * strings or a global sum, so comparing one value shows which entries ran, how often and in what
 * order. RunAll clears its string before each run, so results never carry over from an earlier
 * one. Callbacks that edit a list while it runs reach it through a global pointer, which the test
 * sets before the run and sets back to null at its end.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Misc/EngineCallbackRegistry.h"
#include "Runtime/Core/Misc/ModuleInitCallbacks.h"
#include "Runtime/Core/Misc/StaticInitCleanupRegistry.h"
#include "Tests/Support/LogCapture.h"

namespace
{
std::string gCalls;

void F()
{
    gCalls += 'f';
}
void G()
{
    gCalls += 'g';
}
void H()
{
    gCalls += 'h';
}

std::string RunAll(const CallbackArray& array)
{
    gCalls.clear();
    array.Invoke();
    return gCalls;
}

TEST(CallbackArray, UnregisterKeepsTheOrderOfTheOthers)
{
    CallbackArray array;
    array.Register(&F);
    array.Register(&G);
    array.Register(&H);
    array.Unregister(&G);
    EXPECT_EQ(array.GetCount(), 2u);
    EXPECT_EQ(RunAll(array), "fh");

    // G is already gone, so removing it again must change neither the count nor the order.
    array.Unregister(&G);
    EXPECT_EQ(array.GetCount(), 2u);
    EXPECT_EQ(RunAll(array), "fh");
}

TEST(CallbackArray, DuplicatesRunTwiceAndUnregisterRemovesOnlyTheFirst)
{
    CallbackArray array;
    array.Register(&F);
    array.Register(&G);
    array.Register(&F);
    EXPECT_EQ(RunAll(array), "fgf");
    // From f, g, f the first f goes and "gf" is left; taking the last one instead would leave
    // "fg".
    array.Unregister(&F);
    EXPECT_EQ(array.GetCount(), 2u);
    EXPECT_EQ(RunAll(array), "gf");
}

// Each N makes a separate function with its own address, so a list can be filled with distinct
// entries whose order shows in the output.
template <int N> void Numbered()
{
    gCalls += std::to_string(N) + ",";
}

// The fold over the comma operator runs left to right, so slot i ends up holding Numbered<i>.
template <int... N> void RegisterNumbered(CallbackArray& array, std::integer_sequence<int, N...>)
{
    (array.Register(&Numbered<N>), ...);
}

TEST(CallbackArray, TheThirtyThirdRegistrationIsRefusedWithAnError)
{
    CallbackArray array;
    RegisterNumbered(array, std::make_integer_sequence<int, 32>());
    ASSERT_EQ(array.GetCount(), kMaxCallback);
    const std::string before = RunAll(array);

    // The captured text is compared whole below, so stack traces are off for this one call. The
    // setting outlives the test, hence the call right after that sets it to script-only.
    SetStackTraceLogType(kStackTraceLogNone);
    LogCapture capture;
    array.Register(&F);
    SetStackTraceLogType(kStackTraceLogScriptOnly);

    ASSERT_EQ(capture.Lines().size(), 1u);
    EXPECT_EQ(capture.Lines()[0].kind, kConsoleError);
    EXPECT_EQ(capture.Lines()[0].text, "Callback registration failed. Increase kMaxCallback.\n");
    EXPECT_EQ(array.GetCount(), kMaxCallback);
    EXPECT_EQ(RunAll(array), before);
    // The last slot still holds the thirty-second callback: the refused one overwrote nothing.
    EXPECT_EQ(array[31], &Numbered<31>);
}

CallbackArray* gSelfEditing = nullptr;
void UnregistersItself()
{
    gCalls += 'u';
    gSelfEditing->Unregister(&UnregistersItself);
}
void RegistersH()
{
    gCalls += 'r';
    gSelfEditing->Register(&H);
}

TEST(CallbackArray, RunningRereadsTheCountAfterEachCall)
{
    CallbackArray array;
    gSelfEditing = &array;
    array.Register(&RegistersH);
    // The list starts with one entry. That entry appends H while running, the count becomes 2, and
    // the same run goes on to slot 1.
    EXPECT_EQ(RunAll(array), "rh");

    CallbackArray second;
    gSelfEditing = &second;
    second.Register(&UnregistersItself);
    second.Register(&G);
    second.Register(&F);
    // G moved into the slot just run and is passed over in this run.
    EXPECT_EQ(RunAll(second), "uf");
    // The removal made during the first run lasts, and G, now in slot 0, gets its turn.
    EXPECT_EQ(RunAll(second), "gf");
    gSelfEditing = nullptr;
}

int gSum = 0;
void AddValue(int32_t value)
{
    gSum += value;
}
void AddTwice(int32_t value)
{
    gSum += 2 * value;
}

TEST(CallbackArray, ArgumentsReachEveryEntry)
{
    CallbackArrayOf<int32_t> array;
    array.Register(&AddValue);
    array.Register(&AddTwice);
    gSum = 0;
    array.Invoke(5);
    EXPECT_EQ(gSum, 15);
}

TEST(EngineCallbackRegistry, IsOneProcessWideSetOfEmptyArrays)
{
    // This is the shared instance, so the checks hold only while nothing else in the test program
    // leaves a callback registered in these lists.
    EngineCallbackRegistry& registry = EngineCallbackRegistry::Get();
    EXPECT_EQ(&registry, &EngineCallbackRegistry::Get());
    EXPECT_TRUE(registry.m_Shutdown.IsEmpty());
    EXPECT_TRUE(registry.m_CameraRenderOutsideLoop.IsEmpty());
    for (const auto& perType : registry.m_RendererTypeVisible)
        EXPECT_TRUE(perType.IsEmpty());
}

// A local set of lists and start-up table, so the process-wide ones stay untouched.
std::string gEarlySequence;
ModuleInitCallbacks* gLocalModules = nullptr;
void EarlyListEntry()
{
    gEarlySequence += "early;";
}
// Adds to the early list from inside the pass, so "early;" can appear only if that list runs after
// this callback.
void RegistrationList()
{
    gEarlySequence += "registration;";
    gLocalModules->GetEarlyList().Register(&EarlyListEntry);
}
void StartupEntry(void*)
{
    gEarlySequence += "startup;";
}

TEST(ModuleInitCallbacks, EarlyPassRunsOnceInItsOrder)
{
    ModuleInitCallbacks modules;
    StaticInitCleanupTable table;
    table.Register(&StartupEntry, nullptr, 0, nullptr);
    gLocalModules = &modules;
    gEarlySequence.clear();

    EXPECT_FALSE(modules.IsEarlyPassDone());
    modules.RunEarlyPass(&RegistrationList, table);
    EXPECT_TRUE(modules.IsEarlyPassDone());
    // A second pass that did any work would lengthen the sequence and register EarlyListEntry
    // again, making the count 2.
    modules.RunEarlyPass(&RegistrationList, table);
    EXPECT_EQ(gEarlySequence, "registration;startup;early;");
    EXPECT_EQ(modules.GetEarlyList().GetCount(), 1u);
    gLocalModules = nullptr;
}

TEST(ModuleInitCallbacks, ProcessWideListsAreCreatedOnFirstUse)
{
    ModuleInitCallbacks& modules = ModuleInitCallbacks::Get();
    EXPECT_EQ(&modules, &ModuleInitCallbacks::Get());
    EXPECT_EQ(&modules.GetInitializeList(), &modules.GetList(ModuleInitCallbacks::kModuleInitialize));
}
} // namespace
