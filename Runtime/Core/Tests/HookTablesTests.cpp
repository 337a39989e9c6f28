// The hook tables' installed state: a read of a table never installed logs once, naming the table;
// an installed table (even emptied) stays quiet; start-up's report lists what is left.
#include <gtest/gtest.h>

#include <string>

#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Misc/HookTables.h"
#include "Tests/Support/LogCapture.h"

namespace HookTablesTesting
{
// The test binaries turn the reports off; these tests turn them on for their own run.
class HookTablesTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_WereEnabled = GetHookTableReportsEnabled();
        SetHookTableReportsEnabled(true);
    }
    void TearDown() override { SetHookTableReportsEnabled(m_WereEnabled); }

    static bool ListsUninstalled(const char* name)
    {
        const char* names[256];
        const int32_t count = GetUninstalledHookTableNames(names, 256);
        for (int32_t i = 0; i < count && i < 256; ++i)
        {
            if (std::string(names[i]) == name)
                return true;
        }
        return false;
    }

    bool m_WereEnabled = false;
};

TEST_F(HookTablesTest, AReadOfATableNeverInstalledLogsOnceWithItsName)
{
    HookTableState table("HookTablesTestingReadTable");
    EXPECT_EQ(FindHookTable("HookTablesTestingReadTable"), &table);
    EXPECT_TRUE(ListsUninstalled("HookTablesTestingReadTable"));
    LogCapture capture;
    table.CheckInstalled();
    table.CheckInstalled();
    ASSERT_EQ(capture.Lines().size(), 1u);
    EXPECT_EQ(capture.Lines()[0].kind, kConsoleError);
    EXPECT_EQ(CountOccurrences(capture.Text(), "The hook table HookTablesTestingReadTable was read before "
                                               "start-up installed it"),
              1u);

    // Installed (here emptied on purpose), it is quiet and no longer listed.
    capture.Clear();
    table.ResetForTests();
    table.MarkInstalled();
    table.CheckInstalled();
    EXPECT_TRUE(capture.Lines().empty());
    EXPECT_FALSE(ListsUninstalled("HookTablesTestingReadTable"));
}

TEST_F(HookTablesTest, StartupReportNamesEachTableLeftUninstalledOnce)
{
    HookTableState left("HookTablesTestingLeftTable");
    HookTableState installed("HookTablesTestingInstalledTable");
    installed.MarkInstalled();
    LogCapture capture;
    EXPECT_GE(ReportUninstalledHookTables(), 1);
    const std::string text = capture.Text();
    EXPECT_EQ(CountOccurrences(text, "Start-up left the hook table HookTablesTestingLeftTable uninstalled"),
              1u);
    EXPECT_EQ(text.find("HookTablesTestingInstalledTable"), std::string::npos);
    // Reported once: a later read stays quiet.
    capture.Clear();
    left.CheckInstalled();
    EXPECT_TRUE(capture.Lines().empty());
}

TEST_F(HookTablesTest, ReportsOffLeaveTheTableQuietAndUnreported)
{
    HookTableState table("HookTablesTestingQuietTable");
    SetHookTableReportsEnabled(false);
    LogCapture capture;
    table.CheckInstalled();
    EXPECT_TRUE(capture.Lines().empty());
    // Not counted as reported: with the reports back on, the next read logs.
    SetHookTableReportsEnabled(true);
    table.CheckInstalled();
    EXPECT_EQ(CountOccurrences(capture.Text(), "HookTablesTestingQuietTable"), 1u);
}

TEST_F(HookTablesTest, ATableGoneLeavesTheList)
{
    {
        HookTableState table("HookTablesTestingGoneTable");
        EXPECT_NE(FindHookTable("HookTablesTestingGoneTable"), nullptr);
    }
    EXPECT_EQ(FindHookTable("HookTablesTestingGoneTable"), nullptr);
}
} // namespace HookTablesTesting
