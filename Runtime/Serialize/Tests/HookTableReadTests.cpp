// The serialization floor's hook tables through their real readers: a read of one never installed
// logs once with its name.
#include <gtest/gtest.h>

#include <string>

#include "Runtime/Core/Misc/HookTables.h"
#include "Runtime/Serialize/Loading/LoadOperation.h"
#include "Runtime/Serialize/Loading/SceneManager.h"
#include "Runtime/Serialize/SerializeScriptHooks.h"
#include "Tests/Support/LogCapture.h"

namespace HookTableReadTesting
{
// A case pairs a table's registered name with a call of its public getter. The lambdas capture
// nothing, so they convert to plain function pointers.
struct TableCase
{
    const char* name;
    void (*read)();
};

const TableCase kTables[] = {
    {"SceneLoadingHooks", [] { (void)GetSceneLoadingHooks(); }},
    {"ProceduralMaterialLoadHooks", [] { (void)GetProceduralMaterialLoadHooks(); }},
    {"SerializeScriptHooks", [] { (void)GetSerializeScriptHooks(); }},
};

TEST(HookTableReadTest, ReadingATableNeverInstalledLogsOnceWithItsName)
{
    const bool wereEnabled = GetHookTableReportsEnabled();
    SetHookTableReportsEnabled(true);
    for (const TableCase& c : kTables)
    {
        SCOPED_TRACE(c.name);
        // The lookup goes by name, so the string in the case must match the name the table was
        // registered under.
        HookTableState* table = FindHookTable(c.name);
        ASSERT_NE(table, nullptr);
        const bool wasInstalled = table->IsInstalled();
        // An earlier test in the same process may have installed the table, so its state is reset
        // here after being remembered.
        table->ResetForTests();
        LogCapture capture;
        c.read();
        // The second read must add no line, so the captured count stays at 1 rather than 2.
        c.read();
        EXPECT_EQ(capture.Lines().size(), 1u);
        EXPECT_EQ(CountOccurrences(capture.Text(), std::string("The hook table ") + c.name + " was read"),
                  1u);
        if (wasInstalled)
            table->MarkInstalled();
    }
    SetHookTableReportsEnabled(wereEnabled);
}
} // namespace HookTableReadTesting
