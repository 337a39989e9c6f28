/*
 * Feeds small text tables to the layout parser and checks the parsed slots or the exact error
 * text. Each case starts from the fixture's valid table of 200 lines and usually swaps one line,
 * so a result can be traced to that line. ParseText bundles the table, error and success flag of
 * one run. The accepting cases pin slot order, marks, row copies and float values, while the
 * refusing ones pin messages with their file and line. The last case parses twice into one table
 * to show that a failed parse changes nothing.
 */
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "Game/Tests/WaveLayoutFixture.h"
#include "Game/Waves/WaveLayoutTable.h"

namespace
{
using Game::WaveLayouts::EntryOfSpare;
using Game::WaveLayouts::EntryOfWave;
using Game::WaveLayouts::Layout;
using Game::WaveLayouts::LayoutSlot;
using Game::WaveLayouts::Parse;
using Game::WaveLayouts::Table;

// The result of one parse. The table is allocated up front, so Parse has an object to fill, and
// the unique_ptr makes this type movable but not copyable. References into the table last only as
// long as this object.
struct ParsedTable
{
    std::unique_ptr<Table> table = std::make_unique<Table>();
    std::string error;
    bool ok = false;
};

// The file name given here is the prefix of each expected message that starts with
// "WaveLayouts.txt:", so the two must change together.
ParsedTable ParseText(const std::string& text)
{
    ParsedTable parsed;
    parsed.ok = Parse(text, "WaveLayouts.txt", *parsed.table, parsed.error);
    return parsed;
}

TEST(WaveLayoutTable, ReadsWaveOneRowByRowInColumnOrder)
{
    const ParsedTable parsed = ParseText(WaveLayoutFixture::SmallTable());
    ASSERT_TRUE(parsed.ok) << parsed.error;
    const Layout& wave1 = parsed.table->entries[EntryOfWave(1)];
    EXPECT_EQ(wave1.speed, 1.0f);
    EXPECT_EQ(wave1.gain, 1.5f);
    // The flags text is "100000": its first digit is flags[0], and the five zeros are the flags
    // checked below.
    EXPECT_TRUE(wave1.flags[0]);
    for (int32_t i = 1; i < 6; ++i)
        EXPECT_FALSE(wave1.flags[i]);
    // Rows 0 to 5 hold 4 + 8 + 8 + 8 + 8 + 4 = 40 slots. This is an ASSERT because the code below
    // indexes slots on the strength of that count.
    ASSERT_EQ(wave1.slotCount, 40);
    int32_t hardOnly = 0;
    int32_t flippedRight = 0;
    for (int32_t i = 0; i < wave1.slotCount; ++i)
    {
        const LayoutSlot& slot = wave1.slots[i];
        hardOnly += slot.hardOnly;
        flippedRight += slot.flipped && slot.column >= 6;
        EXPECT_FALSE(slot.flipped && slot.column < 6);
        if (i > 0)
        {
            const LayoutSlot& before = wave1.slots[i - 1];
            // Strict order by row, then column, also rules out two slots on the same cell.
            EXPECT_TRUE(before.row < slot.row || (before.row == slot.row && before.column < slot.column))
                << i;
        }
    }
    // Each of the six rows has four hard-only slots, in rows 0 and 5 all of them, which gives 24.
    EXPECT_EQ(hardOnly, 24);
    // Rows 1 and 4 flip columns 7 and 10, rows 2 and 3 flip 7 to 10: 2 + 4 + 4 + 2 = 12.
    EXPECT_EQ(flippedRight, 12);
    // Row 1: 3:1,4 0o:2-3,8-9 3f:7,10 merges to columns 1, 2, 3, 4, 7, 8, 9, 10.
    const LayoutSlot* row1 = &wave1.slots[4];
    // Row 0 fills slots 0 to 3, so row 1 starts at 4. Its text names column 4 before 2, so slots
    // kept in text order would fail here.
    const int32_t columns[8] = {1, 2, 3, 4, 7, 8, 9, 10};
    const int32_t kinds[8] = {3, 0, 0, 3, 3, 0, 0, 3};
    for (int32_t i = 0; i < 8; ++i)
    {
        EXPECT_EQ(row1[i].row, 1);
        EXPECT_EQ(row1[i].column, columns[i]);
        EXPECT_EQ(row1[i].kind, kinds[i]);
        EXPECT_EQ(row1[i].hardOnly, kinds[i] == 0);
        EXPECT_EQ(row1[i].flipped, columns[i] == 7 || columns[i] == 10);
    }
    // r3 =r2 copies kinds and marks.
    EXPECT_EQ(wave1.slots[20].row, 3);
    // Row 2 starts at 4 + 8 = 12 and row 3 at 12 + 8 = 20, so these two are the first slots of the
    // source row and its copy.
    EXPECT_EQ(wave1.slots[20].column, wave1.slots[12].column);
    EXPECT_EQ(wave1.slots[20].hardOnly, wave1.slots[12].hardOnly);
    const Layout& spare1 = parsed.table->entries[EntryOfSpare(1)];
    EXPECT_EQ(spare1.slotCount, 8);
    EXPECT_EQ(parsed.table->entries[EntryOfSpare(2)].slotCount, 0);
}

TEST(WaveLayoutTable, FloatsRoundToTheNearestFloat)
{
    const ParsedTable parsed =
        ParseText(WaveLayoutFixture::WithLine(WaveLayoutFixture::SmallTable(), 2, "2 1.65 2.2 100100 0"));
    ASSERT_TRUE(parsed.ok) << parsed.error;
    // The comparison is exact on purpose. Neither 1.65 nor 2.2 has an exact binary form, so a
    // parse that lands one float away fails.
    EXPECT_EQ(parsed.table->entries[EntryOfWave(2)].speed, 1.65f);
    EXPECT_EQ(parsed.table->entries[EntryOfWave(2)].gain, 2.2f);
}

TEST(WaveLayoutTable, BigKindsAndHardMarkSpellings)
{
    // 'h' is the same mark as 'o'; a big kind at (0, 0) leaves (0, 1), (1, 0), (1, 1) free.
    const ParsedTable parsed = ParseText(WaveLayoutFixture::WithLine(
        WaveLayoutFixture::SmallTable(), 2, "2 1.0 1.5 000000 4 r0 9:0 3fh:2 3o:3; r1 4:2"));
    ASSERT_TRUE(parsed.ok) << parsed.error;
    const Layout& wave2 = parsed.table->entries[EntryOfWave(2)];
    // The order is (0, 0), (0, 2), (0, 3), (1, 2), so slots 1 and 2 are the "3fh" and "3o" cells.
    ASSERT_EQ(wave2.slotCount, 4);
    EXPECT_TRUE(wave2.slots[1].hardOnly && wave2.slots[1].flipped);
    EXPECT_TRUE(wave2.slots[2].hardOnly && !wave2.slots[2].flipped);
}

// Each refusal: the line that replaces line 2 (wave 2's) of the small table, and the message.
struct Refusal
{
    // Written without a newline, since WithLine keeps the one that ended the replaced line.
    const char* line;
    const char* message;
};

const Refusal kRefusals[] = {
    {"1 1.0 1.5 000000 0", "WaveLayouts.txt:2: wave 1 is given twice"},
    {"191 1.0 1.5 000000 0", "WaveLayouts.txt:2: '191' is no wave 1..190 or S1..S10"},
    {"S11 1.0 1.5 000000 0", "WaveLayouts.txt:2: 'S11' is no wave 1..190 or S1..S10"},
    {"02 1.0 1.5 000000 0", "WaveLayouts.txt:2: '02' is no wave 1..190 or S1..S10"},
    {"2 fast 1.5 000000 0", "WaveLayouts.txt:2: bad speed 'fast'"},
    {"2 nan 1.5 000000 0", "WaveLayouts.txt:2: bad speed 'nan'"},
    {"2 1e39 1.5 000000 0", "WaveLayouts.txt:2: bad speed '1e39'"},
    {"2 0 1.5 000000 0", "WaveLayouts.txt:2: bad speed '0'"},
    {"2 1.0 -1 000000 0", "WaveLayouts.txt:2: bad gain '-1'"},
    {"2 1.0 1.5x 000000 0", "WaveLayouts.txt:2: bad gain '1.5x'"},
    {"2 1.0 1.5 00000 0", "WaveLayouts.txt:2: bad flags '00000' (six digits 0 or 1)"},
    {"2 1.0 1.5 000200 0", "WaveLayouts.txt:2: bad flags '000200' (six digits 0 or 1)"},
    {"2 1.0 1.5 000000 -1", "WaveLayouts.txt:2: bad slot count '-1'"},
    {"2 1.0 1.5 000000", "WaveLayouts.txt:2: bad slot count ''"},
    {"2 1.0 1.5 000000 1 r0 17:3", "WaveLayouts.txt:2: kind 17 is outside 0..16"},
    {"2 1.0 1.5 000000 1 r0 x:3", "WaveLayouts.txt:2: bad kind in 'x:3'"},
    {"2 1.0 1.5 000000 1 r6 1:3", "WaveLayouts.txt:2: row 6 is outside 0..5"},
    {"2 1.0 1.5 000000 2 r2 1:3; r1 1:3", "WaveLayouts.txt:2: row 1 is out of order"},
    {"2 1.0 1.5 000000 2 r2 1:3; r2 1:4", "WaveLayouts.txt:2: row 2 is out of order"},
    {"2 1.0 1.5 000000 1 r0 1:12", "WaveLayouts.txt:2: column 12 is outside 0..11"},
    {"2 1.0 1.5 000000 1 r0 1:3,", "WaveLayouts.txt:2: bad column in '1:3,'"},
    {"2 1.0 1.5 000000 2 r0 1:4-3", "WaveLayouts.txt:2: range 4-3 runs backwards"},
    {"2 1.0 1.5 000000 2 r1 =r2; r2 1:3", "WaveLayouts.txt:2: '=r2' names no row given before row 1"},
    {"2 1.0 1.5 000000 2 r0 1:3; r2 =r1", "WaveLayouts.txt:2: '=r1' names no row given before row 2"},
    {"2 1.0 1.5 000000 2 r0 1:3 2f:3", "WaveLayouts.txt:2: cell (0, 3) is named twice"},
    {"2 1.0 1.5 000000 2 r0 1:3; r1 =r0 2:3", "WaveLayouts.txt:2: cell (1, 3) is named twice"},
    {"2 1.0 1.5 000000 1 r5 9:3", "WaveLayouts.txt:2: big kind 9 at (5, 3) reaches outside the grid"},
    {"2 1.0 1.5 000000 1 r0 15:11", "WaveLayouts.txt:2: big kind 15 at (0, 11) reaches outside the grid"},
    {"2 1.0 1.5 000000 2 r0 8:3; r1 1:4",
     "WaveLayouts.txt:2: big kind 8 at (0, 3) covers the named cell (1, 4)"},
    {"2 1.0 1.5 000000 2 r0 8:3-4", "WaveLayouts.txt:2: big kind 8 at (0, 3) covers the named cell (0, 4)"},
    {"2 1.0 1.5 000000 73 r0 1:0-11; r1 =r0; r2 =r0; r3 =r0; r4 =r0; r5 =r0 2:0",
     "WaveLayouts.txt:2: cell (5, 0) is named twice"},
    {"2 1.0 1.5 000000 3 r0 1:3", "WaveLayouts.txt:2: the cells name 1 slots, not 3"},
    {"2 1.0 1.5 000000 1 r0", "WaveLayouts.txt:2: row 0 names no slot"},
    {"2 1.0 1.5 000000 1 0:3", "WaveLayouts.txt:2: expected a row 'rN', found '0:3'"},
    {"2 1.0 1.5 000000 1 r0 3", "WaveLayouts.txt:2: expected a group 'K:columns', found '3'"},
};

TEST(WaveLayoutTable, RefusesEachBadLineWithItsFileAndLine)
{
    for (const Refusal& refusal : kRefusals)
    {
        const ParsedTable parsed =
            ParseText(WaveLayoutFixture::WithLine(WaveLayoutFixture::SmallTable(), 2, refusal.line));
        // EXPECT lets the loop go on after a failure, and the streamed line tells which entry
        // failed.
        EXPECT_FALSE(parsed.ok) << refusal.line;
        EXPECT_EQ(parsed.error, refusal.message) << refusal.line;
    }
}

TEST(WaveLayoutTable, FillsTheWholeGridAndRefusesMissingEntries)
{
    std::string table = WaveLayoutFixture::SmallTable();
    // Twelve columns in each of six rows make 72 slots, the most the grid can hold with one slot a
    // cell.
    ParsedTable full = ParseText(WaveLayoutFixture::WithLine(
        table, 2, "2 1.0 1.5 000000 72 r0 1:0-11; r1 =r0; r2 =r0; r3 =r0; r4 =r0; r5 =r0"));
    ASSERT_TRUE(full.ok) << full.error;
    EXPECT_EQ(full.table->entries[EntryOfWave(2)].slotCount, 72);

    const ParsedTable missing = ParseText(WaveLayoutFixture::WithLine(table, 2, "# wave 2 left out"));
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.error, "WaveLayouts.txt:" + std::to_string(WaveLayoutFixture::kSmallTableLines) +
                                 ": wave 2 is missing");
    const ParsedTable empty = ParseText("");
    EXPECT_EQ(empty.error, "WaveLayouts.txt:1: wave 1 is missing");
}

TEST(WaveLayoutTable, ARefusedTableLeavesTheOldOne)
{
    ParsedTable parsed = ParseText(WaveLayoutFixture::SmallTable());
    ASSERT_TRUE(parsed.ok);
    std::string error;
    EXPECT_FALSE(Parse(WaveLayoutFixture::WithLine(WaveLayoutFixture::SmallTable(), 1, "1 2.0 1.5 000000 9"),
                       "x", *parsed.table, error));
    EXPECT_EQ(parsed.table->entries[0].speed, 1.0f);
    EXPECT_EQ(parsed.table->entries[0].slotCount, 40);
}
} // namespace
