/*
 * Parses the wave layout text into a table with one entry for each wave and spare, and refuses the
 * whole text at the first error. Parse splits it into lines and reads the name, speed, gain, flags
 * and slot count; a LineParser made for that line then reads the cells, row by row and group by
 * group. Words are views into the caller's text, so nothing is copied until a message is built.
 * Errors carry the file name and line, and the caller's table is written at the very end, once
 * every entry has been seen.
 */
#include "Game/Waves/WaveLayoutTable.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>

namespace Game
{
namespace WaveLayouts
{
namespace
{
bool IsSpace(char c)
{
    // The carriage return counts as space, so lines that end in CR LF lose it when trimmed. The
    // line feed is absent because Parse has already split on it.
    return c == ' ' || c == '\t' || c == '\r';
}

std::string_view Trim(std::string_view text)
{
    while (!text.empty() && IsSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

// The next space-separated word of `text`, removed from it.
std::string_view NextWord(std::string_view& text)
{
    // At the end of the text this yields an empty word, which the callers report as a bad or
    // missing field.
    text = Trim(text);
    size_t end = 0;
    while (end < text.size() && !IsSpace(text[end]))
        ++end;
    const std::string_view word = text.substr(0, end);
    text.remove_prefix(end);
    return word;
}

// A plain decimal integer (digits only) that fits in 0..max.
bool ParseCount(std::string_view word, int32_t max, int32_t& out)
{
    // Nine digits give at most 999999999, which fits in int32_t, so the sum below cannot overflow.
    // Signs are refused as non-digits, while leading zeros pass.
    if (word.empty() || word.size() > 9)
        return false;
    int32_t value = 0;
    for (char c : word)
    {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    if (value > max)
        return false;
    out = value;
    return true;
}

// A decimal number, rounded to the nearest float; finite only.
bool ParseFloat(std::string_view word, float& out)
{
    if (word.empty())
        return false;
    float value = 0.0f;
    // The fixed format takes no exponent: for 1e3 the parse stops at the e, and the pointer test
    // then refuses the word. from_chars also ignores the locale, so the decimal point is a dot on
    // every machine. It does accept inf and nan, hence the finite test.
    const auto result =
        std::from_chars(word.data(), word.data() + word.size(), value, std::chars_format::fixed);
    if (result.ec != std::errc() || result.ptr != word.data() + word.size() || !std::isfinite(value))
        return false;
    out = value;
    return true;
}

// One named cell of the row being read, held back until its groups can be put in column order.
struct RowGroup
{
    int32_t kind;
    bool flipped;
    bool hardOnly;
    int32_t column;
};

// Lives for one line and keeps a reference to the caller's error string. The row records start
// empty with each parser, so a row copy can reach back within its own line but not into another
// wave.
class LineParser
{
public:
    LineParser(std::string_view fileName, int32_t line, std::string& error)
        : m_FileName(fileName), m_Line(line), m_Error(error)
    {
    }

    // Returns false in every case, so a caller can report and leave in one statement.
    bool Fail(const std::string& message)
    {
        m_Error = std::string(m_FileName) + ":" + std::to_string(m_Line) + ": " + message;
        return false;
    }

    // The cells part of a line into `layout` (slots in row-major order).
    bool ParseCells(std::string_view cells, Layout& layout)
    {
        int32_t lastRow = -1;
        layout.slotCount = 0;
        m_Layout = &layout;
        cells = Trim(cells);
        // No cells at all is valid and gives zero slots; Parse then expects a declared count of 0.
        if (cells.empty())
            return true;
        while (true)
        {
            const size_t end = cells.find(';');
            // After the last separator find gives npos, and substr takes all that remains. A
            // trailing semicolon leaves an empty part, which ParseRow refuses.
            std::string_view part = Trim(cells.substr(0, end));
            if (!ParseRow(part, lastRow, layout))
                return false;
            if (end == std::string_view::npos)
                break;
            cells.remove_prefix(end + 1);
        }
        // This waits until all rows are in, because a big enemy also covers cells of the row
        // below.
        return CheckBigKinds(layout);
    }

private:
    bool ParseRow(std::string_view part, int32_t& lastRow, Layout& layout)
    {
        const std::string_view head = NextWord(part);
        int32_t row = 0;
        // The limit of 1000 is wider than the grid so that r9 gets the message about the range and
        // not the one about the form.
        if (head.size() < 2 || head[0] != 'r' || !ParseCount(head.substr(1), 1000, row))
            return Fail("expected a row 'rN', found '" + std::string(head) + "'");
        if (row >= kRows)
            return Fail("row " + std::to_string(row) + " is outside 0..5");
        // Rows must rise strictly, which also rules out a repeated row. lastRow starts at -1, so
        // row 0 may come first.
        if (row <= lastRow)
            return Fail("row " + std::to_string(row) + " is out of order");
        lastRow = row;
        bool named[kColumns] = {};
        // One place per column is enough, since AddCell refuses a column that is already named.
        RowGroup cells[kColumns];
        int32_t count = 0;
        if (Trim(part).empty())
            return Fail("row " + std::to_string(row) + " names no slot");
        while (!Trim(part).empty())
        {
            const std::string_view group = NextWord(part);
            if (group[0] == '=')
            {
                if (!CopyRow(group, row, named, cells, count))
                    return false;
                continue;
            }
            if (!ParseGroup(group, row, named, cells, count))
                return false;
        }
        // Slots of a row go in ascending column order across its groups.
        int32_t firstOfRow = layout.slotCount;
        // The groups 3:5-6 2:0 come out as columns 0, 5 and 6 with kinds 2, 3 and 3.
        for (int32_t column = 0; column < kColumns; ++column)
        {
            if (!named[column])
                continue;
            const RowGroup* cell = nullptr;
            for (int32_t i = 0; i < count; ++i)
                if (cells[i].column == column)
                    cell = &cells[i];
            if (layout.slotCount >= kMaxSlots)
                return Fail("more than 72 slots");
            LayoutSlot& slot = layout.slots[layout.slotCount++];
            slot.kind = (int8_t)cell->kind;
            slot.row = (int8_t)row;
            slot.column = (int8_t)column;
            slot.flipped = cell->flipped;
            slot.hardOnly = cell->hardOnly;
        }
        // Recorded once the row's slots are written, so that a later =rM can find them in the
        // layout.
        m_RowStart[row] = firstOfRow;
        m_RowCount[row] = layout.slotCount - firstOfRow;
        m_RowGiven[row] = true;
        return true;
    }

    // The row number serves the message alone; the caller's arrays belong to a single row.
    bool AddCell(int32_t row, const RowGroup& cell, bool* named, RowGroup* cells, int32_t& count)
    {
        if (named[cell.column])
            return Fail("cell (" + std::to_string(row) + ", " + std::to_string(cell.column) +
                        ") is named twice");
        named[cell.column] = true;
        cells[count++] = cell;
        return true;
    }

    // Copies kinds, both flags and columns of an earlier row. Other groups may stand beside the
    // copy, as in r2 =r0 4:3, as long as no column is named twice.
    bool CopyRow(std::string_view group, int32_t row, bool* named, RowGroup* cells, int32_t& count)
    {
        int32_t from = 0;
        if (group.size() < 3 || group[1] != 'r' || !ParseCount(group.substr(2), 1000, from))
            return Fail("expected '=rM', found '" + std::string(group) + "'");
        if (from >= row || !m_RowGiven[from])
            return Fail("'" + std::string(group) + "' names no row given before row " + std::to_string(row));
        for (int32_t i = 0; i < m_RowCount[from]; ++i)
        {
            const LayoutSlot& slot = m_Layout->slots[m_RowStart[from] + i];
            if (!AddCell(row, RowGroup{slot.kind, slot.flipped, slot.hardOnly, slot.column}, named, cells,
                         count))
                return false;
        }
        return true;
    }

    // The group 4fh:0-2,7 puts kind 4, flipped and hard-only, in columns 0, 1, 2 and 7.
    bool ParseGroup(std::string_view group, int32_t row, bool* named, RowGroup* cells, int32_t& count)
    {
        const size_t colon = group.find(':');
        if (colon == std::string_view::npos)
            return Fail("expected a group 'K:columns', found '" + std::string(group) + "'");
        std::string_view head = group.substr(0, colon);
        RowGroup cell{0, false, false, 0};
        // Suffixes are taken from the end, so f must stand before o or h: 3fh is read in full,
        // while 3hf leaves 3h and fails as a bad kind. The letters o and h mean the same here.
        if (!head.empty() && (head.back() == 'o' || head.back() == 'h'))
        {
            cell.hardOnly = true;
            head.remove_suffix(1);
        }
        if (!head.empty() && head.back() == 'f')
        {
            cell.flipped = true;
            head.remove_suffix(1);
        }
        if (!ParseCount(head, 1000, cell.kind))
            return Fail("bad kind in '" + std::string(group) + "'");
        if (cell.kind >= kKindCount)
            return Fail("kind " + std::to_string(cell.kind) + " is outside 0..16");
        std::string_view columns = group.substr(colon + 1);
        while (true)
        {
            const size_t comma = columns.find(',');
            const std::string_view item = columns.substr(0, comma);
            const size_t dash = item.find('-');
            int32_t first = 0;
            int32_t last = 0;
            // The test for a dash must come before the second substr: npos + 1 wraps to 0 and
            // would read the whole item again.
            if (!ParseCount(item.substr(0, dash), 1000, first) ||
                (dash != std::string_view::npos && !ParseCount(item.substr(dash + 1), 1000, last)))
                return Fail("bad column in '" + std::string(group) + "'");
            if (dash == std::string_view::npos)
                last = first;
            if (first >= kColumns || last >= kColumns)
                return Fail("column " + std::to_string(first >= kColumns ? first : last) +
                            " is outside 0..11");
            if (first > last)
                return Fail("range " + std::to_string(first) + "-" + std::to_string(last) +
                            " runs backwards");
            for (int32_t column = first; column <= last; ++column)
            {
                cell.column = column;
                if (!AddCell(row, cell, named, cells, count))
                    return false;
            }
            if (comma == std::string_view::npos)
                break;
            columns.remove_prefix(comma + 1);
        }
        return true;
    }

    // A big enemy covers its cell, the one right of it and the two below: all inside the grid and
    // named by no other slot.
    bool CheckBigKinds(const Layout& layout)
    {
        int32_t owner[kRows][kColumns];
        for (auto& row : owner)
            for (int32_t& cell : row)
                cell = -1;
        // All named cells are entered before any big enemy is checked, so a clash is found
        // whichever slot comes first.
        for (int32_t i = 0; i < layout.slotCount; ++i)
            owner[layout.slots[i].row][layout.slots[i].column] = i;
        for (int32_t i = 0; i < layout.slotCount; ++i)
        {
            const LayoutSlot& slot = layout.slots[i];
            if (!IsBigKind(slot.kind))
                continue;
            const std::string at = "(" + std::to_string(slot.row) + ", " + std::to_string(slot.column) + ")";
            // A big enemy needs a row and a column beyond its own, so row 5 and column 11 are too
            // far. One at (2, 3) takes (2, 3), (2, 4), (3, 3) and (3, 4).
            if (slot.row >= kRows - 1 || slot.column >= kColumns - 1)
                return Fail("big kind " + std::to_string(slot.kind) + " at " + at +
                            " reaches outside the grid");
            for (int32_t r = slot.row; r <= slot.row + 1; ++r)
                for (int32_t c = slot.column; c <= slot.column + 1; ++c)
                    if (owner[r][c] != i)
                    {
                        if (owner[r][c] >= 0)
                            return Fail("big kind " + std::to_string(slot.kind) + " at " + at +
                                        " covers the named cell (" + std::to_string(r) + ", " +
                                        std::to_string(c) + ")");
                        // Claiming the free cell lets a later big enemy that overlaps this one be
                        // caught too.
                        owner[r][c] = i;
                    }
        }
        return true;
    }

    std::string_view m_FileName;
    int32_t m_Line;
    std::string& m_Error;
    const Layout* m_Layout = nullptr;
    // Start and count index the slots of m_Layout and hold for a row once its m_RowGiven is set.
    int32_t m_RowStart[kRows] = {};
    int32_t m_RowCount[kRows] = {};
    bool m_RowGiven[kRows] = {};
};

// "1".."190" or "S1".."S10" to an entry index; -1 otherwise.
int32_t ParseEntryName(std::string_view word)
{
    int32_t number = 0;
    if (!word.empty() && word[0] == 'S')
        return word.size() > 1 && word[1] != '0' && ParseCount(word.substr(1), kSpareCount, number)
                   ? EntryOfSpare(number)
                   : -1;
    if (word.empty() || word[0] == '0' || !ParseCount(word, kWaveCount, number))
        return -1;
    return EntryOfWave(number);
}

// Turns an index back into the name used in messages: entry 0 is wave 1, and the first index past
// the waves is S1.
std::string EntryName(int32_t entry)
{
    return entry < kWaveCount ? "wave " + std::to_string(entry + 1)
                              : "S" + std::to_string(entry - kWaveCount + 1);
}
} // namespace

// A line such as 7 120 2.5 000000 3 r0 3:5-6 2:0 gives wave 7 speed 120, gain 2.5, no flags and
// three slots.
bool Parse(std::string_view text, std::string_view fileName, Table& out, std::string& error)
{
    // Parsed aside, so a refused table leaves `out` untouched.
    std::unique_ptr<Table> table(new Table());
    bool seen[kEntryCount] = {};
    int32_t line = 0;
    size_t at = 0;
    while (at < text.size())
    {
        // A last line without a line feed ends at text.size(), which puts the next start past the
        // end and stops the loop.
        const size_t end = std::min(text.find('\n', at), text.size());
        std::string_view rest = Trim(text.substr(at, end - at));
        at = end + 1;
        ++line;
        // Skipped lines were counted above, so the numbers in messages match the text.
        if (rest.empty() || rest[0] == '#')
            continue;
        LineParser parser(fileName, line, error);
        const std::string_view name = NextWord(rest);
        const int32_t entry = ParseEntryName(name);
        if (entry < 0)
            return parser.Fail("'" + std::string(name) + "' is no wave 1..190 or S1..S10");
        if (seen[entry])
            return parser.Fail(EntryName(entry) + " is given twice");
        seen[entry] = true;
        Layout& layout = table->entries[entry];
        const std::string_view speed = NextWord(rest);
        // A speed of zero is refused, whereas the gain may be zero.
        if (!ParseFloat(speed, layout.speed) || !(layout.speed > 0.0f))
            return parser.Fail("bad speed '" + std::string(speed) + "'");
        const std::string_view gain = NextWord(rest);
        if (!ParseFloat(gain, layout.gain) || layout.gain < 0.0f)
            return parser.Fail("bad gain '" + std::string(gain) + "'");
        const std::string_view flags = NextWord(rest);
        if (flags.size() != 6)
            return parser.Fail("bad flags '" + std::string(flags) + "' (six digits 0 or 1)");
        for (int32_t i = 0; i < 6; ++i)
        {
            if (flags[i] != '0' && flags[i] != '1')
                return parser.Fail("bad flags '" + std::string(flags) + "' (six digits 0 or 1)");
            layout.flags[i] = flags[i] == '1';
        }
        const std::string_view slots = NextWord(rest);
        int32_t declared = 0;
        if (!ParseCount(slots, 100000, declared))
            return parser.Fail("bad slot count '" + std::string(slots) + "'");
        if (!parser.ParseCells(rest, layout))
            return false;
        // The declared count is a cross-check on the cells: a mistyped range that still parses
        // shows up here. Hard-only slots count as well.
        if (declared != layout.slotCount)
            return parser.Fail("the cells name " + std::to_string(layout.slotCount) + " slots, not " +
                               std::to_string(declared));
    }
    for (int32_t entry = 0; entry < kEntryCount; ++entry)
        if (!seen[entry])
        {
            error = std::string(fileName) + ":" + std::to_string(std::max(line, 1)) + ": " +
                    EntryName(entry) + " is missing";
            return false;
        }
    out = *table;
    return true;
}
} // namespace WaveLayouts
} // namespace Game
