#pragma once
// The pixels of a packing area the glyph cells cover, one bit each, so that the packer's free test and
// slides look at the cells' own pixels instead of every cell placed so far. Cells of no area or lying
// outside the grid are kept in a list the queries also walk; the queries take cells in the grid, so
// the answers are those of the plain rectangle tests.
#include <algorithm>
#include <cstdint>

#include "Runtime/Core/Containers/dynamic_array.h"

struct GlyphCellRect
{
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};

inline bool GlyphCellsOverlap(const GlyphCellRect& used, const GlyphCellRect& cell)
{
    return (int64_t)used.x + used.width > cell.x && (int64_t)used.y + used.height > cell.y &&
           used.x < (int64_t)cell.x + cell.width && used.y < (int64_t)cell.y + cell.height;
}

class GlyphOccupancy
{
public:
    static constexpr uint32_t kMaxSide = 4096;

    // Empties the grid for an area of the given side; the storage is kept for the next fill.
    void Reset(uint32_t side)
    {
        // Larger areas than the font texture's limit have no grid: every cell is then loose.
        m_AreaSide = side;
        m_Side = side <= kMaxSide ? side : 0;
        m_WordsPerRow = (side + 63) / 64;
        const size_t words = (size_t)m_WordsPerRow * side;
        if (m_Bits.size() < words)
            m_Bits.resize_uninitialized(words);
        std::fill(m_Bits.begin(), m_Bits.begin() + (ptrdiff_t)words, 0);
        m_Loose.clear();
        m_Count = 0;
        m_Stale = false;
    }

    // The rectangles were changed behind the grid's back: the next sync rebuilds it.
    void Invalidate() { m_Stale = true; }
    bool IsStale() const { return m_Stale; }

    // The area side of the last reset.
    uint32_t GetSide() const { return m_AreaSide; }
    size_t GetCount() const { return m_Count; }

    void Add(const GlyphCellRect& cell)
    {
        ++m_Count;
        if (!InGrid(cell))
        {
            m_Loose.push_back(cell);
            return;
        }
        const ColumnSpan span = SpanOf(cell.x, cell.width);
        uint64_t* line = m_Bits.data() + (size_t)cell.y * m_WordsPerRow;
        for (int32_t row = 0; row < cell.height; ++row, line += m_WordsPerRow)
        {
            line[span.first] |= span.firstMask;
            if (span.first == span.last)
                continue;
            for (uint32_t word = span.first + 1; word < span.last; ++word)
                line[word] = ~0ull;
            line[span.last] |= span.lastMask;
        }
    }

    // Whether any cell added overlaps the given one, a cell in the grid.
    bool Overlaps(const GlyphCellRect& cell) const
    {
        for (const GlyphCellRect& used : m_Loose)
            if (GlyphCellsOverlap(used, cell))
                return true;
        return AnyInRows(cell.y, cell.height, SpanOf(cell.x, cell.width));
    }

    // For a cell in the grid that overlaps nothing: the largest right edge (x + width) of the added
    // cells to its left sharing one of its rows, and the largest bottom edge of those above sharing one
    // of its columns; `floor` when there is none. Loose cells count by the slide's own rule.
    int64_t RightmostEdgeLeftOf(const GlyphCellRect& cell, int64_t floor) const
    {
        int64_t stop = floor;
        for (const GlyphCellRect& used : m_Loose)
        {
            const int64_t right = (int64_t)used.x + used.width;
            if ((int64_t)used.y + used.height > cell.y && used.y < (int64_t)cell.y + cell.height &&
                right <= cell.x && (int64_t)used.width + cell.width >= 2)
                stop = std::max(stop, right);
        }
        if (cell.x <= 0)
            return stop;
        // The highest covered column left of the cell in any of its rows: the rows' words merged,
        // from the cell's own word leftwards.
        const uint32_t last = (uint32_t)cell.x - 1;
        const uint64_t* rows = m_Bits.data() + (size_t)cell.y * m_WordsPerRow;
        for (int64_t word = last / 64; word >= 0; --word)
        {
            uint64_t bits = 0;
            const uint64_t* line = rows + word;
            for (int32_t row = 0; row < cell.height; ++row, line += m_WordsPerRow)
                bits |= *line;
            if (word == last / 64 && last % 64 != 63)
                bits &= (1ull << (last % 64 + 1)) - 1;
            if (bits != 0)
                return std::max(stop, word * 64 + 64 - __builtin_clzll(bits));
        }
        return stop;
    }

    int64_t LowestEdgeAbove(const GlyphCellRect& cell, int64_t floor) const
    {
        int64_t stop = floor;
        for (const GlyphCellRect& used : m_Loose)
        {
            const int64_t bottom = (int64_t)used.y + used.height;
            if ((int64_t)used.x + used.width > cell.x && used.x < (int64_t)cell.x + cell.width &&
                bottom <= cell.y && (int64_t)used.height + cell.height >= 2)
                stop = std::max(stop, bottom);
        }
        // The first row above the cell with a covered pixel in its columns.
        const ColumnSpan span = SpanOf(cell.x, cell.width);
        for (int32_t row = cell.y - 1; row >= 0 && row + 1 > stop; --row)
            if (AnyInRows(row, 1, span))
                return std::max(stop, (int64_t)row + 1);
        return stop;
    }

    bool InGrid(const GlyphCellRect& cell) const
    {
        return cell.width > 0 && cell.height > 0 && cell.x >= 0 && cell.y >= 0 &&
               (int64_t)cell.x + cell.width <= (int64_t)m_Side &&
               (int64_t)cell.y + cell.height <= (int64_t)m_Side;
    }

private:
    // The words a run of columns covers and the masks of its first and last word (one word: the
    // first mask holds the whole run).
    struct ColumnSpan
    {
        uint32_t first;
        uint32_t last;
        uint64_t firstMask;
        uint64_t lastMask;
    };

    static ColumnSpan SpanOf(int32_t x, int32_t width)
    {
        const uint32_t from = (uint32_t)x, to = (uint32_t)(x + width - 1);
        ColumnSpan span{from / 64, to / 64, ~0ull << (from % 64), ~0ull >> (63 - to % 64)};
        if (span.first == span.last)
            span.firstMask &= span.lastMask;
        return span;
    }

    bool AnyInRows(int32_t y, int32_t height, const ColumnSpan& span) const
    {
        const uint64_t* line = m_Bits.data() + (size_t)y * m_WordsPerRow;
        for (int32_t row = 0; row < height; ++row, line += m_WordsPerRow)
        {
            if ((line[span.first] & span.firstMask) != 0)
                return true;
            if (span.first == span.last)
                continue;
            for (uint32_t word = span.first + 1; word < span.last; ++word)
                if (line[word] != 0)
                    return true;
            if ((line[span.last] & span.lastMask) != 0)
                return true;
        }
        return false;
    }

    uint32_t m_AreaSide = 0;
    uint32_t m_Side = 0;
    uint32_t m_WordsPerRow = 0;
    size_t m_Count = 0;
    bool m_Stale = true;
    dynamic_array<uint64_t> m_Bits{kMemFont};
    dynamic_array<GlyphCellRect> m_Loose{kMemFont};
};
