// The dynamic font texture: the packer (turned glyphs, candidate order, slides, areas), growth, the
// size limit, rebuilds with this frame's glyphs, and the texture's pixels.
#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Runtime/GfxTypes/ImageView.h"
#include "Runtime/Text/RichText.h"
#include "Runtime/Text/Tests/TextTestFixture.h"
#include "Tests/Support/LogCapture.h"

namespace
{
constexpr const char* kLimitMessage =
    "all the needed characters do not fit onto a single texture (max size 4096)";

// The helpers shared by these tests. They go through the font's public calls, while FontTestAccess
// reads or replaces the packer's used cells and candidates where a test needs a layout that real
// glyphs would not give directly.
class FontTextureTest : public TextTest
{
protected:
    // A size of 0 asks for the font's own size. The tag list is empty, so all of the text is asked
    // in the one size and style given here.
    bool Request(Font& font, const char* utf8, int32_t size = 0, int32_t style = 0)
    {
        const UTF16String text = Utf16(utf8);
        const dynamic_array<RichTextTag> noTags(kMemTempAlloc);
        return font.CacheFontForText(text.GetData(), text.GetLength(), size, 1, style, noTags);
    }

    // Finds a record by code alone and returns the first match, so it suits tests that ask for a
    // code in a single size and style. The pointer goes into the font's own records: look it up
    // again after a request that may add one.
    static const CharacterInfo* Record(Font& font, uint32_t code)
    {
        // Records hold the code minus the font's start offset, so the offset is taken off before
        // comparing.
        for (const CharacterInfo& record : font.GetCharacterRects())
            if (record.index == (int32_t)code - font.GetAsciiStartOffset())
                return &record;
        return nullptr;
    }

    // Coverage summed inside and outside the record's texture rectangle.
    static void SumCoverage(Font& font, const CharacterInfo& record, uint64_t& inside, uint64_t& outside)
    {
        Texture2D* texture = dynamic_pptr_cast<Texture2D>(font.GetTexture().Get());
        ImageView image;
        // A failed ASSERT leaves only this helper, which must return void for it; that is why the
        // sums come back through references and the caller sets them to 0 beforehand.
        ASSERT_TRUE(texture->GetWritableImage(image, 0, 0));
        // The coordinates are pixels divided by the texture size. Rounding the product gives the
        // whole pixel back where a plain cast could land one too low.
        const int32_t x0 = (int32_t)std::lround(record.uv.x * image.GetWidth());
        const int32_t x1 = (int32_t)std::lround((record.uv.x + record.uv.width) * image.GetWidth());
        // The height in uv is negative: uv.y is the lower edge of the cell and uv.y + uv.height
        // the upper one. In a 256 texture, uv.y = 20/256 with a height of -20/256 gives y1 = 20
        // and y0 = 0.
        const int32_t y1 = (int32_t)std::lround(record.uv.y * image.GetHeight());
        const int32_t y0 = (int32_t)std::lround((record.uv.y + record.uv.height) * image.GetHeight());
        inside = outside = 0;
        for (int32_t y = 0; y < image.GetHeight(); ++y)
            for (int32_t x = 0; x < image.GetWidth(); ++x)
            {
                // The texture has one byte for each pixel, so x indexes the row directly. The
                // conditional below yields a reference and so picks the sum that is added to.
                const uint8_t value = image.GetRowPtr(y)[x];
                (x >= x0 && x < x1 && y >= y0 && y < y1 ? inside : outside) += value;
            }
    }
};

TEST_F(FontTextureTest, CodesBelowBlankAreSkipped)
{
    Font* font = MakeDynamicFont({"DejaVu Sans"}, 16);
    // Three control codes, then a blank and an 'A'. The space also ends the \x1f escape; without
    // it the 'A' would be read as another hex digit. The blank is not skipped: it gets a record
    // and a cell like the letter.
    ASSERT_TRUE(Request(*font, "\x01\x09\x1f A"));
    EXPECT_EQ(font->GetCharacterRects().size(), 2u);
    EXPECT_EQ(FontTestAccess::UsedRects(*font).size(), 2u);
}

TEST_F(FontTextureTest, GlyphsArePaintedIntoTheirCells)
{
    Font* font = MakeDynamicFont({"DejaVu Sans"}, 24);
    ASSERT_TRUE(Request(*font, "W"));
    const CharacterInfo* record = Record(*font, 'W');
    ASSERT_NE(record, nullptr);
    uint64_t inside = 0, outside = 0;
    SumCoverage(*font, *record, inside, outside);
    // The sum of at least twenty fully covered pixels, 5100, so a few stray faint pixels would not
    // pass for a painted glyph.
    EXPECT_GT(inside, 255u * 20u);
    EXPECT_EQ(outside, 0u);
    EXPECT_EQ(record->lastUsedFrame, m_Time->GetFrameCount());
    EXPECT_GT(record->width, 0.0f);
}

TEST_F(FontTextureTest, WideGlyphsAreStoredTurned)
{
    Font* font = MakeDynamicFont({"DejaVu Sans"}, 16);
    font->SetCharacterPadding(1);
    // The reset comes after the padding is set and before the first request, so that every cell in
    // the texture is measured with the same padding.
    ASSERT_TRUE(font->ResetCachedTexture());
    // An em dash is much wider than high.
    ASSERT_TRUE(Request(*font, "\xE2\x80\x94"));
    const CharacterInfo* record = Record(*font, 0x2014);
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(record->flipped);
    // This reference points into the font's used cells, so it is read only before the next
    // request, which may add a cell and move the array.
    const GlyphCellRect& cell = FontTestAccess::UsedRects(*font).back();
    // The cell is as wide as the glyph is high (plus spacing and padding); the quad keeps the width.
    EXPECT_LT(cell.width, cell.height);
    // Only the spacing is taken off, so the quad keeps the padding on both sides. In a turned cell
    // the glyph's width runs along the cell's height, hence cell.height on the right.
    EXPECT_EQ(record->vert.width, (float)(cell.height - font->GetCharacterSpacing()));
    // The texture still has its first height of 256. The turned glyph's width is measured down the
    // texture here, and the sign is negative because uv runs from the lower edge to the upper.
    EXPECT_EQ(-record->uv.height * 256.0f, (float)(cell.height - font->GetCharacterSpacing()));
    EXPECT_FALSE(Record(*font, 0x2014) == nullptr);
    ASSERT_TRUE(Request(*font, "l"));
    EXPECT_FALSE(Record(*font, 'l')->flipped);
}

TEST_F(FontTextureTest, FirstCellAtTheOriginThenTheLowerCandidate)
{
    Font* font = MakeDynamicFont({"DejaVu Sans"}, 16);
    // A new area has (0, 0) as its only candidate, so the first glyph must land there.
    ASSERT_TRUE(Request(*font, "o"));
    const GlyphCellRect first = FontTestAccess::UsedRects(*font)[0];
    EXPECT_EQ(first.x, 0);
    EXPECT_EQ(first.y, 0);
    // A square cell leaves two candidates of equal sum: the smaller x goes first.
    FontTestAccess::UsedRects(*font).clear();
    // The layout is set by hand: a 5 x 5 cell at the origin, whose corners (5, 0) and (0, 5) both
    // have the sum 5. The next glyph is an 'i' because the 'o' is already filed and would not be
    // packed again.
    FontTestAccess::UsedRects(*font).push_back(GlyphCellRect{0, 0, 5, 5});
    FontTestAccess::SetCandidates(*font, {{5, 0}, {0, 5}});
    ASSERT_EQ(FontTestAccess::Candidates(*font).front(), std::make_pair(0, 5));
    ASSERT_TRUE(Request(*font, "i"));
    const GlyphCellRect second = FontTestAccess::UsedRects(*font).back();
    EXPECT_EQ(second.x, 0);
    // The cell stays at row 5: one row up it would overlap the square, and at column 0 there is
    // nothing to its left.
    EXPECT_EQ(second.y, 5);
}

// The slide in one pass ends where stepping one column, then one row, at a time would end, also
// among empty cells and cells of width or height 0.
TEST_F(FontTextureTest, ASlideInOnePassEndsWhereSteppingWould)
{
    Font* font = MakeDynamicFont({"DejaVu Sans"}, 16);
    FontTestAccess::SetAreaSide(*font, 64);
    uint32_t seed = 12345;
    // A small generator with a fixed seed, so each run tests the same layouts. Unsigned overflow
    // wraps by definition, and the shift drops the low bits, which repeat after short periods. The
    // range must be above 0.
    auto next = [&seed](int32_t range)
    {
        seed = seed * 1664525u + 1013904223u;
        return (int32_t)((seed >> 8) % (uint32_t)range);
    };
    // The slow reference slide. It tries one column at a time and keeps the last free place. The
    // loop condition ends it at column 1, so a cell from column 3 can reach 1 but never 0; a cell
    // already at 0 stays.
    auto stepped = [font](GlyphCellRect cell)
    {
        for (GlyphCellRect left = cell; cell.x - 1 > 0; cell = left)
        {
            left.x = cell.x - 1;
            if (!font->IsRectFree(left))
                break;
        }
        // Rows are tried only after the columns are settled. The order matters, since moving left
        // can open or close the way up.
        for (GlyphCellRect up = cell; cell.y - 1 > 0; cell = up)
        {
            up = cell;
            up.y = cell.y - 1;
            if (!font->IsRectFree(up))
                break;
        }
        return cell;
    };
    int32_t compared = 0, moved = 0;
    for (int32_t round = 0; round < 200; ++round)
    {
        dynamic_array<GlyphCellRect>& used = FontTestAccess::UsedRects(*font);
        used.clear();
        // Between 1 and 12 used cells, which may overlap each other. Their sides run from 0 to 13,
        // so empty cells come up too; the braces evaluate the calls from left to right, which
        // keeps the sequence fixed.
        const int32_t count = 1 + next(12);
        for (int32_t i = 0; i < count; ++i)
            used.push_back(GlyphCellRect{next(60), next(60), next(14), next(14)});
        for (int32_t probe = 0; probe < 20; ++probe)
        {
            const GlyphCellRect cell{next(60), next(60), next(8), next(8)};
            // A slide starts from a place the cell already fits, as it does in the packer, so
            // taken places are not compared.
            if (!font->IsRectFree(cell))
                continue;
            const GlyphCellRect expected = stepped(cell), got = font->SlideCell(cell);
            ASSERT_EQ(got.x, expected.x) << round << "/" << probe;
            ASSERT_EQ(got.y, expected.y) << round << "/" << probe;
            ++compared;
            moved += expected.x != cell.x || expected.y != cell.y ? 1 : 0;
        }
    }
    // Of the 4000 probes enough must have been free and must really have moved, or the comparison
    // would pass without testing a slide.
    EXPECT_GT(compared, 500);
    EXPECT_GT(moved, 200);
}

// The packer as its rule reads, step by step and rectangle by rectangle: ordered candidates, the
// scan from the last winner's successor, one wrap, areas, one-column and one-row slides.
class RulePacker
{
public:
    // Orders candidates by x + y and breaks ties by the smaller x: (0, 5) comes before (5, 0), and
    // both before (3, 3). Two points are equivalent only when they are the same, so the set drops
    // only true duplicates.
    struct Less
    {
        bool operator()(const std::pair<int32_t, int32_t>& a, const std::pair<int32_t, int32_t>& b) const
        {
            const int64_t sa = (int64_t)a.first + a.second, sb = (int64_t)b.first + b.second;
            return sa != sb ? sa < sb : a.first < b.first;
        }
    };

    // Starts the rule on an empty texture. Call it before the first Add and after each reset of
    // the font's texture, with the sizes the font has then.
    void Reset(uint32_t side, uint32_t texWidth, uint32_t texHeight)
    {
        m_Side = side;
        m_TexWidth = texWidth;
        m_TexHeight = texHeight;
        m_Area = 0;
        ResetAreas();
    }

    // The cell's place, or false when no area has room.
    bool Add(int32_t width, int32_t height, GlyphCellRect& placed)
    {
        // An empty first area adopts the power-of-two side a larger cell needs.
        uint32_t need = 1;
        // Finds the smallest power of two that holds the longer side: a 9 x 17 cell needs 32.
        while (need < (uint32_t)std::max(width, height))
            need *= 2;
        // The side may change only while nothing is placed and the first area is current, because
        // area numbers and used cells are counted in the present side. The texture width caps it.
        if (need > m_Side && m_Area == 0 && m_Used.empty())
            m_Side = std::min(m_TexWidth, need);
        GlyphCellRect cell{0, 0, width, height};
        // The scan goes on where the last cell left off. Starting at the first candidate already
        // covers them all, so fromFirst then rules out a second round.
        auto scan = m_Scan;
        bool fromFirst = scan == m_Candidates.begin();
        for (;;)
        {
            for (; scan != m_Candidates.end(); ++scan)
            {
                cell.x = scan->first;
                cell.y = scan->second;
                if (Free(cell))
                    break;
            }
            if (scan != m_Candidates.end())
                break;
            if (!fromFirst)
            {
                // One more round from the start reaches the candidates that sort before the
                // starting point. The flag keeps this to a single wrap, which is what ends the
                // loop in a full area.
                scan = m_Candidates.begin();
                fromFirst = true;
                continue;
            }
            // A 256 x 256 texture with a side of 128 has 2 x 2 = 4 areas, so area 3 is the last. A
            // cell larger than the side fails in each area in turn and ends here as well.
            if (m_Area + 1 >= (m_TexWidth / m_Side) * (m_TexHeight / m_Side))
                return false;
            // Moving on is final: the used cells and candidates of the area left behind are
            // forgotten, and smaller glyphs that would still fit there do not go back.
            ++m_Area;
            ResetAreas();
            scan = m_Candidates.begin();
        }
        // The same slide as in the test above, left to column 1 at most and then up to row 1 at
        // most.
        for (GlyphCellRect left = cell; cell.x - 1 > 0; cell = left)
        {
            left.x = cell.x - 1;
            if (!Free(left))
                break;
        }
        for (GlyphCellRect up = cell; cell.y - 1 > 0; cell = up)
        {
            up.y = cell.y - 1;
            if (!Free(up))
                break;
        }
        m_Used.push_back(cell);
        // The successor is taken before the erase, which invalidates scan. New corners that sort
        // before it wait for the wrap: after a 3 x 3 cell at (0, 5), with (20, 0) next, the
        // corners (3, 5) and (0, 8) are passed over at first.
        m_Scan = std::next(scan);
        m_Candidates.erase(scan);
        // The corners come from the place after the slide, not from the candidate. They are
        // inserted after the erase because a cell of width or height 0 can put back the very point
        // it used.
        m_Candidates.insert(std::make_pair(cell.x + cell.width, cell.y));
        m_Candidates.insert(std::make_pair(cell.x, cell.y + cell.height));
        placed = cell;
        return true;
    }

    uint32_t Area() const { return m_Area; }
    uint32_t Side() const { return m_Side; }
    const std::vector<GlyphCellRect>& Used() const { return m_Used; }
    // The points come out in the set's order, so comparing them with the font's list checks the
    // order as well as the contents.
    std::vector<std::pair<int32_t, int32_t>> Candidates() const
    {
        return std::vector<std::pair<int32_t, int32_t>>(m_Candidates.begin(), m_Candidates.end());
    }

private:
    // Cells that only touch are free: next to a used cell 5 wide at x = 0, x = 5 fits and x = 4
    // does not. An empty cell strictly inside a used one still counts as taken. The sums are made
    // in 64 bits so they cannot overflow.
    bool Free(const GlyphCellRect& cell) const
    {
        if (cell.x < 0 || cell.y < 0 || (int64_t)cell.x + cell.width > m_Side ||
            (int64_t)cell.y + cell.height > m_Side)
            return false;
        for (const GlyphCellRect& u : m_Used)
            if ((int64_t)u.x + u.width > cell.x && (int64_t)u.y + u.height > cell.y &&
                u.x < (int64_t)cell.x + cell.width && u.y < (int64_t)cell.y + cell.height)
                return false;
        return true;
    }

    // Empties the current area and leaves its origin as the only candidate. Clearing the set
    // invalidates m_Scan, so it is set again after the insert. The area number and the side are
    // left to the callers.
    void ResetAreas()
    {
        m_Candidates.clear();
        m_Used.clear();
        m_Candidates.insert(std::make_pair(0, 0));
        m_Scan = m_Candidates.begin();
    }

    std::set<std::pair<int32_t, int32_t>, Less> m_Candidates;
    // Points into m_Candidates, or to its end when the last cell used the last candidate. A copied
    // RulePacker would still point into the set it was copied from.
    std::set<std::pair<int32_t, int32_t>, Less>::iterator m_Scan;
    std::vector<GlyphCellRect> m_Used;
    uint32_t m_Side = 1, m_TexWidth = 0, m_TexHeight = 0, m_Area = 0;
};

// Random glyph sequences (sizes, styles, repeats, blank and turned glyphs) through the font's packer
// and through the rule: every cell in the same place and area, the same candidates left over, the
// texture grown and the atlas full at the same glyphs.
TEST_F(FontTextureTest, RandomGlyphSequencesArePlacedAsTheRuleReads)
{
    // In the size lists 0 stands for the font's own size, and a repeated entry is drawn more
    // often.
    const struct
    {
        uint32_t seed;
        int32_t fontSize, padding, spacing, glyphs, limit;
        int32_t sizes[4];
    } cases[] = {
        {1, 16, 0, 1, 500, 4096, {0, 0, 0, 0}},    // one size, as the text benchmark asks
        {2, 16, 0, 1, 700, 4096, {0, 12, 24, 9}},  // mixed sizes, areas fill and the texture grows
        {3, 8, 1, 0, 400, 4096, {0, 40, 6, 13}},   // cells larger than the first areas
        {4, 12, 2, 2, 1500, 512, {0, 36, 48, 60}}, // the atlas reaches its limit and is full
        {5, 10, 0, 0, 600, 4096, {0, 7, 11, 0}},   // no spacing: blanks are cells of no area
        {6, 0, 0, 1, 300, 4096, {0, 14, 5, 22}},   // a size 0 font: areas learn the cell size
        {7, 24, 1, 1, 800, 1024, {0, 0, 16, 60}},  // few distinct glyphs: many repeats
    };
    std::vector<uint32_t> pool;
    for (uint32_t code = 32; code < 127; ++code)
        pool.push_back(code);
    for (uint32_t code : {0x2014u, 0x2026u, 0x3A9u, 0x416u, 0x152u, 0x1EBu, 0x3B2u, 0x44Fu})
        pool.push_back(code);
    for (const auto& test : cases)
    {
        SCOPED_TRACE(::testing::Message() << "seed " << test.seed);
        // Set before the font is made, so the whole case runs under its own limit.
        GetGraphicsCaps().maxTextureSize = test.limit;
        Font* font = MakeDynamicFont({"DejaVu Sans"}, test.fontSize);
        font->SetCharacterPadding(test.padding);
        font->SetCharacterSpacing(test.spacing);
        ASSERT_TRUE(font->ResetCachedTexture());
        RulePacker rule;
        // The rule takes its sizes from the font here and after each growth. This test therefore
        // checks placement; how far the texture grows is left to the growth test.
        rule.Reset(font->GetAreaSide(), font->GetTexWidth(), font->GetTexHeight());
        uint32_t seed = test.seed;
        auto next = [&seed](uint32_t range)
        {
            seed = seed * 1664525u + 1013904223u;
            return (seed >> 8) % range;
        };
        // Case 7 draws from the first 12 codes only. With three sizes and four styles that makes
        // 144 different glyphs for 800 draws, so many are repeats.
        const uint32_t distinct = test.seed == 7 ? 12u : (uint32_t)pool.size();
        int32_t placed = 0, grown = 0, areas = 0;
        bool full = false;
        // The glyphs filed since the last reset, each found again at the end.
        std::vector<std::array<int32_t, 3>> filed;
        for (int32_t i = 0; i < test.glyphs && !full; ++i)
        {
            const uint32_t code = pool[next(distinct)];
            int32_t size = test.sizes[next(4)];
            // The font's own size is written as 0, so one glyph does not go by two keys.
            size = size == font->GetFontSize() ? 0 : size;
            const int32_t style = (int32_t)next(4);
            // A glyph already stored takes no new cell, so the rule must not be asked for one
            // either.
            if (font->IsCharacterInTexture(code, size, style))
                continue;
            // The cell the rule asks for: the glyph's box, turned when wider than high.
            int32_t width = 0, rows = 0, pitch = 0;
            Rectf vert;
            float advance = 0.0f;
            // A glyph without a bitmap, such as a blank, is not turned. Only a glyph strictly
            // wider than high is: 10 x 4 with spacing 1 and padding 1 becomes 4 x 10 and asks for
            // a 7 x 13 cell.
            if (font->RenderGlyph(width, rows, pitch, vert, advance, code, size, style) != nullptr &&
                width > rows)
                std::swap(width, rows);
            const int32_t cellWidth = width + test.spacing + 2 * test.padding;
            const int32_t cellHeight = rows + test.spacing + 2 * test.padding;
            // Tries the same glyph again after each growth, since one growth may not make enough
            // room. The bound turns an endless retry into a failure.
            for (int32_t attempt = 0;; ++attempt)
            {
                ASSERT_LT(attempt, 8) << "glyph " << i;
                GlyphCellRect expected;
                const bool fits = rule.Add(cellWidth, cellHeight, expected);
                // Both must agree on a refusal too, so the texture is found full at the same
                // glyph. The rule is asked first because expected is needed below.
                ASSERT_EQ(font->AddCharacterToTexture(code, size, 1, style), fits) << "glyph " << i;
                if (fits)
                {
                    const GlyphCellRect got = FontTestAccess::UsedRects(*font).back();
                    ASSERT_EQ(got.x, expected.x) << "glyph " << i;
                    ASSERT_EQ(got.y, expected.y) << "glyph " << i;
                    ASSERT_EQ(got.width, expected.width) << "glyph " << i;
                    ASSERT_EQ(got.height, expected.height) << "glyph " << i;
                    ASSERT_EQ(font->GetAreaIndex(), rule.Area()) << "glyph " << i;
                    ASSERT_EQ(font->GetAreaSide(), rule.Side()) << "glyph " << i;
                    areas = std::max(areas, (int32_t)rule.Area());
                    filed.push_back({(int32_t)code, size, style});
                    ++placed;
                    break;
                }
                // No room: grown and cleared as a full request does; the rule starts over with it.
                font->GrowTexture(std::max(size, test.fontSize));
                // A refused reset means that the texture would pass the size limit, which ends the
                // case. The rule is then not reset either, so the comparisons after the loop
                // expect the font to have kept its cells and candidates.
                if (!font->ResetCachedTexture())
                {
                    full = true;
                    break;
                }
                ++grown;
                // The reset emptied the texture, so earlier keys must no longer be looked for at
                // the end.
                filed.clear();
                rule.Reset(font->GetAreaSide(), font->GetTexWidth(), font->GetTexHeight());
            }
        }
        EXPECT_EQ(FontTestAccess::Candidates(*font), rule.Candidates());
        const dynamic_array<GlyphCellRect>& used = FontTestAccess::UsedRects(*font);
        ASSERT_EQ(used.size(), rule.Used().size());
        if (!full)
        {
            for (const auto& key : filed)
                EXPECT_TRUE(font->IsCharacterInTexture((uint32_t)key[0], key[1], key[2])) << key[0];
            // As many records as glyphs filed: none was lost and none was stored twice.
            EXPECT_EQ(font->GetCharacterRects().size(), filed.size());
        }
        // These checks make sure that the case did what it is there for: enough cells, more than
        // one area used, and a full atlas only under the limit of 512.
        EXPECT_GT(placed, 100);
        EXPECT_GT(areas, 0);
        EXPECT_EQ(full, test.limit == 512);
        if (test.seed == 2 || test.seed == 4)
        {
            EXPECT_GT(grown, 0);
        }
    }
}

// The whole path of a request: a text of 300 characters laid into the texture in one call gives the
// cells the rule gives the same glyphs in the same order.
TEST_F(FontTextureTest, ARequestPlacesItsGlyphsAsTheRuleReads)
{
    Font* font = MakeDynamicFont({"DejaVu Sans"}, 16);
    // Large enough for all 300 glyphs. A growth in the middle of the request would rebuild the
    // texture and place the glyphs anew, which the rule below does not follow.
    font->SetTexSize(1024, 1024);
    ASSERT_TRUE(font->ResetCachedTexture());
    std::string text;
    for (uint32_t code = 0x391, count = 0; count < 300; ++code)
    {
        // Codes that no face has are passed over, so the text holds exactly 300 characters with a
        // glyph to render.
        if (font->FindFaceForCharacter(0, code) == nullptr)
            continue;
        char bytes[4];
        // Two bytes of UTF-8 below 0x800 and three above; the codes start at 0x391, so one byte is
        // never enough. 0x391 becomes 0xCE 0x91.
        const int32_t length = code < 0x800 ? 2 : 3;
        if (length == 2)
        {
            bytes[0] = (char)(0xC0 | (code >> 6));
            bytes[1] = (char)(0x80 | (code & 0x3F));
        }
        else
        {
            bytes[0] = (char)(0xE0 | (code >> 12));
            bytes[1] = (char)(0x80 | ((code >> 6) & 0x3F));
            bytes[2] = (char)(0x80 | (code & 0x3F));
        }
        text.append(bytes, (size_t)length);
        ++count;
    }
    RulePacker rule;
    rule.Reset(font->GetAreaSide(), font->GetTexWidth(), font->GetTexHeight());
    const UTF16String characters = Utf16(text.c_str());
    // Each code fits one UTF-16 unit, so the length equals the number of characters and the loop
    // below can take unit by unit.
    ASSERT_EQ(characters.GetLength(), 300);
    std::vector<GlyphCellRect> expected;
    uint32_t lastArea = 0;
    for (int32_t i = 0; i < characters.GetLength(); ++i)
    {
        int32_t width = 0, rows = 0, pitch = 0;
        Rectf vert;
        float advance = 0.0f;
        if (font->RenderGlyph(width, rows, pitch, vert, advance, characters.GetData()[i], 0, 0) != nullptr &&
            width > rows)
            std::swap(width, rows);
        GlyphCellRect cell;
        // The font keeps its default spacing of 1 and no padding, so 1 is all that is added to
        // each side length.
        ASSERT_TRUE(rule.Add(width + 1, rows + 1, cell));
        // The font keeps the used cells of the current area only, so the list starts again when
        // the rule moves on. The check for an area above 0 further down makes sure this happens.
        if (rule.Area() != lastArea)
            expected.clear();
        lastArea = rule.Area();
        expected.push_back(cell);
    }
    ASSERT_TRUE(Request(*font, text.c_str()));
    ASSERT_GT(rule.Area(), 0u);
    EXPECT_EQ(font->GetAreaIndex(), rule.Area());
    const dynamic_array<GlyphCellRect>& used = FontTestAccess::UsedRects(*font);
    ASSERT_EQ(used.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ(used[i].x, expected[i].x) << i;
        EXPECT_EQ(used[i].y, expected[i].y) << i;
    }
    EXPECT_EQ(FontTestAccess::Candidates(*font), rule.Candidates());
}

// Records outside the direct table stay sorted whatever was asked before they were filed: a glyph
// added after a miss for another one, and tables rebuilt from records in reverse order.
TEST_F(FontTextureTest, RecordsFiledAfterAnotherMissAreFoundAgain)
{
    Font* font = MakeDynamicFont({"DejaVu Sans"}, 16);
    // Size 20 differs from the font's 16, which sends these records to the sorted overflow instead
    // of the direct table.
    for (const char* text : {"a", "c", "e"})
        ASSERT_TRUE(Request(*font, text, 20));
    // The miss for 'z' points behind the last record, while the 'b' filed next belongs between 'a'
    // and 'c'. Filing it at the place found for 'z' would break the order and lose it to later
    // searches.
    EXPECT_FALSE(font->IsCharacterInTexture('z', 20, 0));
    ASSERT_TRUE(font->AddCharacterToTexture('b', 20, 1, 0));
    EXPECT_FALSE(font->IsCharacterInTexture('d', 20, 1));
    ASSERT_TRUE(font->AddCharacterToTexture('f', 20, 1, 0));
    for (const uint32_t code : {'a', 'b', 'c', 'e', 'f'})
        EXPECT_TRUE(font->IsCharacterInTexture(code, 20, 0)) << (char)code;
    EXPECT_EQ(FontTestAccess::OverflowCount(*font), 5u);
    dynamic_array<CharacterInfo> reversed(kMemTempAlloc);
    // Testing before the decrement lets the unsigned index run down to 0 without wrapping round.
    // The records are copied first because SetCharacterRects replaces them.
    for (size_t i = font->GetCharacterRects().size(); i-- > 0;)
        reversed.push_back(font->GetCharacterRects()[i]);
    EXPECT_FALSE(font->IsCharacterInTexture('y', 20, 0));
    font->SetCharacterRects(reversed);
    for (const uint32_t code : {'a', 'b', 'c', 'e', 'f'})
        EXPECT_TRUE(font->IsCharacterInTexture(code, 20, 0)) << (char)code;
    // Still five: rebuilding the tables replaces the old entries and does not add to them.
    EXPECT_EQ(FontTestAccess::OverflowCount(*font), 5u);
}

TEST_F(FontTextureTest, CellsSlideLeftAndUpButNeverOntoTheEdge)
{
    Font* font = MakeDynamicFont({"DejaVu Sans"}, 16);
    // Column 0 is taken; the candidate at (3, 0) slides over the free columns 2 and 1.
    FontTestAccess::UsedRects(*font).push_back(GlyphCellRect{0, 0, 1, 64});
    FontTestAccess::SetCandidates(*font, {{3, 0}});
    ASSERT_TRUE(Request(*font, "i"));
    GlyphCellRect cell = FontTestAccess::UsedRects(*font).back();
    EXPECT_EQ(cell.x, 1);
    EXPECT_EQ(cell.y, 0);
    // The same upwards: row 0 is never reached by a slide.
    FontTestAccess::UsedRects(*font).clear();
    FontTestAccess::UsedRects(*font).push_back(GlyphCellRect{0, 0, 64, 1});
    FontTestAccess::SetCandidates(*font, {{40, 6}});
    // From (40, 6) the cell first goes left along row 6 to column 1, then up to row 1. It is a 'j'
    // because the 'i' is already filed and would not be placed again.
    ASSERT_TRUE(Request(*font, "j"));
    cell = FontTestAccess::UsedRects(*font).back();
    EXPECT_EQ(cell.x, 1);
    EXPECT_EQ(cell.y, 1);
    const std::vector<std::pair<int32_t, int32_t>> candidates = FontTestAccess::Candidates(*font);
    // The new corners must start from the final place (1, 1), not from the candidate (40, 6).
    EXPECT_NE(std::find(candidates.begin(), candidates.end(), std::make_pair(1 + cell.width, 1)),
              candidates.end());
    EXPECT_NE(std::find(candidates.begin(), candidates.end(), std::make_pair(1, 1 + cell.height)),
              candidates.end());
}

TEST_F(FontTextureTest, AreasFillRowByRow)
{
    const struct
    {
        int32_t size;
        uint32_t side;
    } sides[] = {{16, 128}, {40, 256}, {8, 64}};
    for (const auto& test : sides)
    {
        Font* font = MakeDynamicFont({"DejaVu Sans"}, test.size);
        EXPECT_EQ(font->GetAreaSide(), test.side) << test.size;
    }
    // Four areas of 128 in the 256 texture: each full area hands over to the next, top row first.
    Font* font = MakeDynamicFont({"DejaVu Sans"}, 16);
    // A different glyph for each area, since one that is already filed would be found and not
    // packed.
    const char glyphs[] = {'a', 'b', 'c'};
    // Areas 1 to 3 in order: right half of the top row, then left and right half of the bottom
    // row. An offset of 128 pixels in 256 is 0.5.
    const float left[] = {0.5f, 0.0f, 0.5f};
    const float top[] = {0.0f, 0.5f, 0.5f};
    for (int32_t area = 0; area < 3; ++area)
    {
        FontTestAccess::UsedRects(*font).clear();
        // One cell covers the whole area and the only candidate lies below its last row, so no
        // glyph fits and the packer must move on.
        FontTestAccess::UsedRects(*font).push_back(GlyphCellRect{0, 0, 128, 128});
        FontTestAccess::SetCandidates(*font, {{0, 128}});
        const char text[2] = {glyphs[area], 0};
        ASSERT_TRUE(Request(*font, text)) << area;
        EXPECT_EQ(font->GetAreaIndex(), (uint32_t)area + 1);
        const CharacterInfo* record = Record(*font, (uint32_t)glyphs[area]);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->uv.x, left[area]) << area;
        EXPECT_FLOAT_EQ(record->uv.y + record->uv.height, top[area]) << area;
    }
    // The last area full: no room anywhere, so the texture is rebuilt.
    FontTestAccess::UsedRects(*font).clear();
    FontTestAccess::UsedRects(*font).push_back(GlyphCellRect{0, 0, 128, 128});
    FontTestAccess::SetCandidates(*font, {{0, 128}});
    // Area 3 is the last, so the glyph is refused. It is added directly because a request would
    // grow the texture and try again.
    EXPECT_FALSE(font->AddCharacterToTexture('d', 0, 1, 0));
}

TEST_F(FontTextureTest, TheTextureGrowsOneSideAtATime)
{
    Font* font = MakeDynamicFont({"DejaVu Sans"}, 16);
    // From 256 x 256 the height doubles first, then the width catches up.
    const uint32_t expected[][2] = {{256, 512}, {512, 512}, {512, 1024}, {1024, 1024}};
    for (const auto& size : expected)
    {
        font->GrowTexture(16);
        EXPECT_EQ(font->GetTexWidth(), size[0]);
        EXPECT_EQ(font->GetTexHeight(), size[1]);
    }
    // The areas grow with the largest size asked for, within the width.
    font->GrowTexture(100);
    EXPECT_EQ(font->GetAreaSide(), 512u);
    // Carried on in the same pattern, this growth makes the texture 2048 wide, so the area takes
    // up the full width.
    font->GrowTexture(500);
    EXPECT_EQ(font->GetAreaSide(), 2048u);
}

TEST_F(FontTextureTest, ATextureAboveTheLimitFailsWithTheMessage)
{
    Font* font = MakeDynamicFont({"DejaVu Sans"}, 16);
    GetGraphicsCaps().maxTextureSize = 8192;
    // The device would allow 8192, but the font's own limit stays at 4096.
    EXPECT_EQ(TextRenderingPrivate::GetFontTextureSizeLimit(), 4096);
    font->SetTexSize(4096, 8192);
    LogCapture log;
    EXPECT_FALSE(font->ResetCachedTexture());
    EXPECT_TRUE(log.Contains(kLimitMessage)) << log.Text();
    EXPECT_TRUE(log.Contains("Failed to update dynamic font (DejaVu Sans) texture"));
    // The refused reset also brings the size back to the limit, and that is why the second reset,
    // at 4096 x 4096, succeeds.
    EXPECT_EQ(font->GetTexWidth(), 4096u);
    EXPECT_EQ(font->GetTexHeight(), 4096u);
    EXPECT_TRUE(font->ResetCachedTexture());
}

TEST_F(FontTextureTest, ASizeZeroFontGetsAreasItsCellsFit)
{
    Font* font = MakeDynamicFont({"DejaVu Sans"}, 0);
    // Size 0 gives no hint of the cell size, so the areas start one pixel wide and no real glyph
    // fits until the side has been raised.
    EXPECT_EQ(font->GetAreaSide(), 1u);
    LogCapture log;
    EXPECT_TRUE(Request(*font, "ABC"));
    EXPECT_FALSE(log.Contains("Failed to update dynamic font")) << log.Text();
    // At most one growth while the areas learn the cell size, nothing near the limit.
    EXPECT_LE((uint64_t)font->GetTexWidth() * font->GetTexHeight(), 256u * 512u);
    EXPECT_GE(font->GetAreaSide(), 2u);
    EXPECT_TRUE(font->IsCharacterInTexture('B', 0, 0));
    // Far more glyphs than one tiny area holds: the next areas take them.
    EXPECT_TRUE(Request(*font, "abcdefghijklmnopqrstuvwxyz0123456789"));
    EXPECT_FALSE(log.Contains("Failed to update dynamic font"));
}

TEST_F(FontTextureTest, ALowCodeNoFaceRendersIsFiledOnce)
{
    Font* font = MakeDynamicFont({"DejaVu Sans"}, 16);
    // These two bytes are the code 0x81. It lies above the blank, so it is not skipped like the
    // lower control codes, though it has nothing to draw.
    ASSERT_TRUE(Request(*font, "\xC2\x81"));
    ASSERT_EQ(font->GetCharacterRects().size(), 1u);
    // The record has no width but still exists, and that lets the repeats below find the code
    // instead of filing it again.
    EXPECT_EQ(font->GetCharacterRects()[0].width, 0.0f);
    EXPECT_TRUE(font->IsCharacterInTexture(0x81, 0, 0));
    for (int32_t i = 0; i < 3; ++i)
        ASSERT_TRUE(Request(*font, "\xC2\x81"));
    EXPECT_EQ(font->GetCharacterRects().size(), 1u);
    EXPECT_EQ(FontTestAccess::UsedRects(*font).size(), 1u);
    // Until the next reset.
    ASSERT_TRUE(font->ResetCachedTexture());
    EXPECT_FALSE(font->IsCharacterInTexture(0x81, 0, 0));
}

TEST_F(FontTextureTest, AFullTextureIsRebuiltWithThisFramesGlyphs)
{
    int32_t rebuilt = 0;
    static int32_t* counter = nullptr;
    counter = &rebuilt;
    // The lambda captures nothing and reaches the count through the static pointer, which is set
    // to this run's variable first.
    SetFontTextureRebuiltCallback([](Font&) { ++*counter; });
    Font* font = MakeDynamicFont({"DejaVu Sans"}, 16);
    NextFrame();
    ASSERT_TRUE(Request(*font, "XY", 16));
    const UTF16String label = Utf16("kept?");
    // Makes one cached label whose mesh uses the current places of its glyphs. A rebuild moves
    // glyphs, so the label must be gone afterwards.
    TextMeshGenerator::Get(label, font, 0, 0, false, true, PackedColorRGBA(255, 255, 255, 255), 0.0f, 4.0f,
                           1.0f, 1.0f, 0, 0);
    ASSERT_EQ(TextMeshGenerator::GetCount(), 1u);
    // Ends the frame in which 'X' and 'Y' were used; only what is asked from here on counts as
    // this frame's.
    NextFrame();
    ASSERT_TRUE(Request(*font, "AB", 16));
    // Large glyphs of this frame fill the texture: it grows, is rebuilt and the labels go.
    const char* big = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    ASSERT_TRUE(Request(*font, big, 120));
    // Exactly one call for the whole request, however many glyphs it brings.
    EXPECT_EQ(rebuilt, 1);
    EXPECT_EQ(TextMeshGenerator::GetCount(), 0u);
    EXPECT_GT((uint64_t)font->GetTexWidth() * font->GetTexHeight(), 256u * 256u);
    // This frame's glyphs survive the rebuild, the last frame's do not.
    EXPECT_TRUE(font->IsCharacterInTexture('A', 16, 0));
    EXPECT_TRUE(font->IsCharacterInTexture('B', 16, 0));
    EXPECT_FALSE(font->IsCharacterInTexture('X', 16, 0));
    for (const char* c = big; *c; ++c)
        EXPECT_TRUE(font->IsCharacterInTexture((uint32_t)*c, 120, 0)) << *c;
}

TEST_F(FontTextureTest, ResetAllFontTexturesClearsEveryDynamicFont)
{
    Font* first = MakeDynamicFont({"DejaVu Sans"}, 16);
    Font* second = MakeDynamicFont({"DejaVu Sans"}, 20);
    ASSERT_TRUE(Request(*first, "a"));
    ASSERT_TRUE(Request(*second, "b"));
    TextMeshGenerator::Get(Utf16("x"), first, 0, 0, false, true, PackedColorRGBA(255, 255, 255, 255), 0.0f,
                           4.0f, 1.0f, 1.0f, 0, 0);
    // One call must empty both fonts' textures and also drop the label, whose mesh still refers to
    // the old glyph places.
    TextRenderingPrivate::ResetAllFontTextures();
    EXPECT_FALSE(first->IsCharacterInTexture('a', 0, 0));
    EXPECT_FALSE(second->IsCharacterInTexture('b', 0, 0));
    EXPECT_EQ(TextMeshGenerator::GetCount(), 0u);
}
} // namespace
