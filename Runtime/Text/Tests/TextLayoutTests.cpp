// The layout and the text generator with DejaVu Sans: glyph positions from FreeType's rounded
// advances and the font's kerning pairs, alignment, wrapping, rich-text tags, quads, best fit, and
// the inputs that must never give NaN vertices or unbounded memory.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

#include "Runtime/Text/RichText.h"
#include "Runtime/Text/Tests/TextTestFixture.h"
#include "Runtime/Text/TextGenerator.h"
#include "Runtime/Text/TextLayout.h"
#include "Tests/Support/LogCapture.h"

namespace
{
// gtest builds a new fixture object for each test, so the font and the generator are not shared
// between tests. Inside one test m_Generator is populated again and again, so results are fetched
// anew after each Populate.
class TextLayoutTest : public TextTest
{
protected:
    void SetUp() override
    {
        // The base set-up has to come first: it registers the font class and names the folder in
        // which MakeDynamicFont finds DejaVu Sans.
        TextTest::SetUp();
        m_Font = MakeDynamicFont({"DejaVu Sans"}, 16);
    }

    // The pivot (0, 1) puts the left edge of the box at x = 0. Expected carets can then be written
    // without an offset, such as 400 - width for right-aligned text in a box 400 wide.
    TextGenerationSettings Settings(int32_t size, Vector2f extents, int32_t anchor = 0) const
    {
        TextGenerationSettings settings;
        settings.fontSize = size;
        settings.extents = extents;
        settings.anchor = anchor;
        settings.pivot = Vector2f(0.0f, 1.0f);
        return settings;
    }

    // The expected widths come from FreeType directly and not from the font under test, so an
    // error in the font's own metrics cannot confirm itself.
    static float Advance(uint32_t character, int32_t size)
    {
        return ReferenceAdvance(kDejaVuSans, character, size);
    }

    // Adds advances that are already rounded, as the pen does glyph by glyph; rounding the sum
    // instead could differ by whole pixels. One byte is taken as one character, so the text must
    // be ASCII.
    static float SumAdvances(const char* text, int32_t size)
    {
        float sum = 0.0f;
        for (const char* c = text; *c; ++c)
            sum += Advance((uint32_t)(uint8_t)*c, size);
        return sum;
    }

    // Looks at the x and y of positions, the first UV set, the cursors and the widths. It also
    // returns true when there are no vertices and no characters, so callers assert that Populate
    // succeeded first.
    static bool AllFinite(const TextGenerator& generator)
    {
        for (const UIVertex& vertex : generator.GetVertices())
            if (!std::isfinite(vertex.position.x) || !std::isfinite(vertex.position.y) ||
                !std::isfinite(vertex.uv0.x) || !std::isfinite(vertex.uv0.y))
                return false;
        for (const UICharInfo& info : generator.GetCharacters())
            if (!std::isfinite(info.cursorPos.x) || !std::isfinite(info.cursorPos.y) ||
                !std::isfinite(info.charWidth))
                return false;
        return true;
    }

    // Not owned here: the font is a live object, which TextTest::TearDown deletes with the others.
    Font* m_Font = nullptr;
    TextGenerator m_Generator;
};

// The anchors form three columns, anchor % 3: 0 and 3 are left, 1 and 7 centred, 2 and 8 right.
// Only x depends on the column, so each pair shares its expected caret.
TEST_F(TextLayoutTest, GlyphsFollowTheRoundedAdvancesInEachAlignment)
{
    const char* text = "Hello, World";
    const float width = SumAdvances(text, 16);
    const struct
    {
        int32_t anchor;
        // Centring rounds half the width to a whole pixel before subtracting it. A width of 85
        // would give 200 - floor(43.0) = 157, not 157.5.
        float firstCaret;
    } cases[] = {{0, 0.0f}, {1, 200.0f - std::floor(width * 0.5f + 0.5f)}, {2, 400.0f - width},
                 {3, 0.0f}, {7, 200.0f - std::floor(width * 0.5f + 0.5f)}, {8, 400.0f - width}};
    for (const auto& test : cases)
    {
        ASSERT_TRUE(m_Generator.Populate(Utf16(text), m_Font, Settings(16, Vector2f(400, 100), test.anchor)));
        const dynamic_array<UICharInfo>& characters = m_Generator.GetCharacters();
        // Twelve characters and the caret after the last one.
        ASSERT_EQ(characters.size(), 13u);
        EXPECT_EQ(characters[0].cursorPos.x, test.firstCaret) << test.anchor;
        // The pen is walked along independently of the generator. All values are whole pixels, so
        // the floats can be compared exactly.
        float pen = test.firstCaret;
        for (size_t i = 0; text[i]; ++i)
        {
            EXPECT_EQ(characters[i].cursorPos.x, pen) << test.anchor << " at " << i;
            EXPECT_EQ(characters[i].charWidth, Advance((uint8_t)text[i], 16)) << i;
            pen += Advance((uint8_t)text[i], 16);
        }
        EXPECT_EQ(m_Generator.GetLineCount(), 1);
        // The closing caret has a quad of its own, hence 13 quads for 12 characters.
        EXPECT_EQ(m_Generator.GetVertexCount(), 4 * 13);
        // Each glyph quad hangs from its caret by the glyph's own rectangle.
        Rectf vert, uv;
        bool flipped;
        m_Font->GetCharacterRenderInfo('l', 16, 0, vert, uv, flipped);
        // A glyph stored flipped in the texture would have other UVs at this corner, so the
        // comparison below holds only for an upright one.
        ASSERT_FALSE(flipped);
        // Character 2 is the first 'l' of "Hello", and vertex 4 * 2 is the first of its quad, the
        // top left corner.
        const UIVertex& topLeft = m_Generator.GetVertices()[4 * 2];
        EXPECT_EQ(topLeft.position.x, characters[2].cursorPos.x + std::floor(vert.x + 0.5f));
        EXPECT_FLOAT_EQ(topLeft.uv0.y, uv.y + uv.height);
    }
}

// The pen is worked back from the quad of the second glyph of each pair, so the test sees where
// the glyph is really drawn.
TEST_F(TextLayoutTest, KerningPairsMoveTheFollowingGlyphs)
{
    // The first character of an entry is the one on the left; the offset moves the one after it.
    m_Font->GetKerningValuesForWrite().entries.push_back({{'A', 'V'}, -3.0f});
    m_Font->GetKerningValuesForWrite().entries.push_back({{'T', 'o'}, -2.0f});
    // index names the glyph to measure and expected is its pen position from the start of the
    // line. "VA" gets no offset because a pair counts in its written order only. At size 32 the -3
    // becomes -3 * 32 / 16 = -6.
    const struct
    {
        const char* text;
        int32_t size;
        int32_t index;
        float expected;
    } cases[] = {
        {"AV", 16, 1, Advance('A', 16) - 3.0f},
        {"To", 16, 1, Advance('T', 16) - 2.0f},
        {"VA", 16, 1, Advance('V', 16)},
        // The previous glyph survives blanks.
        {"A V", 16, 2, Advance('A', 16) + Advance(' ', 16) - 3.0f},
        // Pairs are given at the font's size and scale with the text's.
        {"AV", 32, 1, Advance('A', 32) - 6.0f},
    };
    for (const auto& test : cases)
    {
        ASSERT_TRUE(m_Generator.Populate(Utf16(test.text), m_Font, Settings(test.size, Vector2f(400, 100))));
        // The pen after kerning: where the glyph's quad starts, less its own offset.
        Rectf vert, uv;
        bool flipped;
        m_Font->GetCharacterRenderInfo((uint8_t)test.text[test.index], test.size, 0, vert, uv, flipped);
        const float quadLeft = m_Generator.GetVertices()[4 * (size_t)test.index].position.x;
        EXPECT_EQ(quadLeft - std::floor(vert.x + 0.5f), test.expected) << test.text;
    }
}

TEST_F(TextLayoutTest, ParagraphsWrapAtBlanksAndLongWordsBreak)
{
    const float word = SumAdvances("aaa", 16);
    const float blank = Advance(' ', 16);
    // Room for two words and a blank, not three.
    const float box = word * 2.0f + blank + 2.0f;
    ASSERT_TRUE(m_Generator.Populate(Utf16("aaa aaa aaa"), m_Font, Settings(16, Vector2f(box, 200))));
    ASSERT_EQ(m_Generator.GetLineCount(), 2);
    EXPECT_EQ(m_Generator.GetLines()[0].startCharIdx, 0);
    // The words take indices 0-2, 4-6 and 8-10. The blank at 7 stays at the end of the first line,
    // so the second begins with a letter at x = 0.
    EXPECT_EQ(m_Generator.GetLines()[1].startCharIdx, 8);
    const dynamic_array<UICharInfo>& characters = m_Generator.GetCharacters();
    EXPECT_EQ(characters[8].cursorPos.x, 0.0f);
    // The generator's y grows upwards, so a later line has the smaller value, and the step down is
    // the height of the line above.
    EXPECT_LT(characters[8].cursorPos.y, characters[0].cursorPos.y);
    EXPECT_EQ(characters[0].cursorPos.y - characters[8].cursorPos.y, (float)m_Generator.GetLines()[0].height);

    // A word wider than the box breaks before the glyph that overflows.
    const float three = SumAdvances("abc", 16);
    // The one spare pixel is less than the advance of 'd', so "abc" fits and index 3 opens the
    // next line. The number of lines is left open because the rest could break again.
    ASSERT_TRUE(m_Generator.Populate(Utf16("abcdef"), m_Font, Settings(16, Vector2f(three + 1.0f, 200))));
    ASSERT_GE(m_Generator.GetLineCount(), 2);
    EXPECT_EQ(m_Generator.GetLines()[1].startCharIdx, 3);
    EXPECT_EQ(m_Generator.GetCharacters()[3].cursorPos.x, 0.0f);
    // A first glyph that does not fit leaves an empty line before it.
    ASSERT_TRUE(m_Generator.Populate(Utf16("W"), m_Font, Settings(16, Vector2f(3, 200))));
    ASSERT_GE(m_Generator.GetLineCount(), 2);
    EXPECT_EQ(m_Generator.GetLines()[0].startCharIdx, 0);
    // Both lines start at index 0, because the first holds no character. Code that takes line
    // starts as strictly increasing would fail here.
    EXPECT_EQ(m_Generator.GetLines()[1].startCharIdx, 0);
}

// Characters keep their index in the source text even when they belong to a tag, so carets and
// vertices can be looked up by position in the string.
TEST_F(TextLayoutTest, SizeAndColourTags)
{
    TextGenerationSettings settings = Settings(16, Vector2f(600, 200));
    settings.richText = true;
    const char* text = "a<size=32>b</size><color=#ff0000ff>c</color>";
    ASSERT_TRUE(m_Generator.Populate(Utf16(text), m_Font, settings));
    const dynamic_array<UICharInfo>& characters = m_Generator.GetCharacters();
    // 'a' is 0, the size tag fills 1-9, 'b' is 10, its closing tag fills 11-17, the colour tag
    // 18-34, and 'c' is 35. These must be counted again if the text changes.
    const size_t b = 10, c = 35;
    EXPECT_EQ(characters[b].charWidth, Advance('b', 32));
    EXPECT_EQ(characters[c].charWidth, Advance('c', 16));
    // The tag's characters get no glyph: four vertices at the cursor each.
    for (size_t i = 1; i < b; ++i)
    {
        EXPECT_EQ(characters[i].charWidth, 0.0f) << i;
        const UIVertex* quad = &m_Generator.GetVertices()[4 * i];
        // Opposite corners that coincide make the quad a single point: it draws nothing but keeps
        // the rule of four vertices per character.
        EXPECT_EQ(quad[0].position.x, quad[2].position.x) << i;
        EXPECT_EQ(quad[0].position.y, quad[2].position.y) << i;
    }
    // The nine tag characters did not move the pen, so 'b' stands directly after 'a'.
    EXPECT_EQ(characters[b].cursorPos.x, Advance('a', 16));
    const UIVertex& red = m_Generator.GetVertices()[4 * c];
    EXPECT_EQ(red.color.r, 255);
    EXPECT_EQ(red.color.g, 0);
    EXPECT_EQ(red.color.a, 255);
    // 'b' comes before the colour tag and keeps the full green of the default colour, so the tag
    // does not reach back.
    EXPECT_EQ(m_Generator.GetVertices()[4 * b].color.g, 255);
    // The line is as high as its largest glyph needs.
    EXPECT_EQ(m_Generator.GetLines()[0].height,
              (int32_t)std::floor(32.0f * m_Font->GetLineSpacing() / 16.0f + 0.5f));
}

// One bad tag turns off all tags of the text. The inputs have an unclosed tag, a wrong closing
// tag, an unknown tag after a balanced pair, and a closing tag before its opening one.
TEST_F(TextLayoutTest, UnbalancedTagsAreLaidOutAsText)
{
    TextGenerationSettings settings = Settings(16, Vector2f(600, 200));
    settings.richText = true;
    for (const char* text : {"<color=red>abc", "a<b>b</i>", "<b>a</b><x=1>", "</b>a<b>"})
    {
        ASSERT_TRUE(m_Generator.Populate(Utf16(text), m_Font, settings));
        // A recognised tag would give its characters width 0, so real glyph widths at the first
        // two indices show that the '<' was laid out as text.
        EXPECT_EQ(m_Generator.GetCharacters()[0].charWidth, Advance((uint8_t)text[0], 16)) << text;
        EXPECT_EQ(m_Generator.GetCharacters()[1].charWidth, Advance((uint8_t)text[1], 16)) << text;
    }
    // With tags off even balanced ones are text.
    settings.richText = false;
    ASSERT_TRUE(m_Generator.Populate(Utf16("<b>a</b>"), m_Font, settings));
    // Index 1 is the 'b' inside the first tag, measured as an ordinary letter.
    EXPECT_EQ(m_Generator.GetCharacters()[1].charWidth, Advance('b', 16));
}

// The layout state is driven directly here, because the test needs the index list of each
// material.
TEST_F(TextLayoutTest, QuadTagsDrawAnImage)
{
    dynamic_array<UIVertex> vertices(kMemTempAlloc);
    const UTF16String text = Utf16("a<quad material=2 size=20 x=0.5 y=0 width=0.5 height=1>b");
    // The layout writes into this array by reference, so it must have its full size before the
    // state is built.
    vertices.resize_initialized(TextVertexCountFor((size_t)text.GetLength()));
    TextLayoutState layout(vertices, text, *m_Font, PackedColorRGBA(10, 20, 30, 255), 16,
                           Vector2f(0, FLT_MAX), true, 0, 1.0f, 1.0f, 1.0f, 0, 4, true, false);
    // Prepare must succeed before Layout may run.
    ASSERT_TRUE(layout.Prepare());
    layout.Layout();
    // Materials are counted up to the highest index used: material 2 gives 3, even though nothing
    // uses material 1.
    EXPECT_EQ(layout.GetMaterialCount(), 3);
    ASSERT_EQ(layout.GetIndices(2).size(), 6u);
    // The text ends in ">b", so length - 2 is the '>' that closes the tag. The image takes the
    // quad of that character.
    const int32_t last = text.GetLength() - 2;
    const UIVertex* quad = &vertices[4 * (size_t)last];
    EXPECT_EQ(layout.GetIndices(2)[2], 4 * last);
    // The tag's rectangle has x 0.5, y 0, width 0.5 and height 1. The top left corner gets (0.5, 0
    // + 1) and the opposite one (0.5 + 0.5, 0).
    EXPECT_EQ(quad[0].uv0.x, 0.5f);
    EXPECT_EQ(quad[0].uv0.y, 1.0f);
    EXPECT_EQ(quad[2].uv0.x, 1.0f);
    EXPECT_EQ(quad[2].uv0.y, 0.0f);
    // The height is the font's ascent scaled from 16 to 20, a factor of 1.25. The width follows
    // from the tag's ratio of width to height, 0.5 / 1.
    const float h = 20.0f / 16.0f * m_Font->GetAscent();
    EXPECT_FLOAT_EQ(quad[1].position.x - quad[0].position.x, h * 0.5f);
    // In the layout state y grows downwards, the reverse of the generator's output, so the bottom
    // corner has the larger y.
    EXPECT_FLOAT_EQ(quad[3].position.y - quad[0].position.y, h);
    EXPECT_EQ(quad[0].color.r, 10);
    // The next glyph follows the image.
    EXPECT_EQ(layout.GetCaretPositions()[(size_t)last + 1].x, Advance('a', 16) + std::floor(h * 0.5f + 0.5f));
}

TEST_F(TextLayoutTest, EmptyTextHasOneLineAndOneCaret)
{
    ASSERT_TRUE(m_Generator.Populate(Utf16(""), m_Font, Settings(16, Vector2f(100, 100))));
    // Even without characters the closing caret has its quad, so callers find at least one caret
    // and one line.
    EXPECT_EQ(m_Generator.GetVertexCount(), 4);
    EXPECT_EQ(m_Generator.GetCharacterCount(), 1);
    EXPECT_EQ(m_Generator.GetLineCount(), 1);
    // A box lower than one line lays nothing out.
    ASSERT_TRUE(m_Generator.Populate(Utf16("abc"), m_Font, Settings(16, Vector2f(100, 2))));
    // Populate still returns true here, so success does not mean that there are vertices.
    EXPECT_EQ(m_Generator.GetVertexCount(), 0);
}

TEST_F(TextLayoutTest, BestFitGrowsToTheLargestSizeThatFits)
{
    // Lays the same text out at one fixed size in a state of its own, so the generator's answer is
    // checked without its search. A false from either call counts as not fitting.
    auto fits = [&](int32_t size, Vector2f box)
    {
        dynamic_array<UIVertex> vertices(kMemTempAlloc);
        const UTF16String text = Utf16("Best fit");
        vertices.resize_initialized(TextVertexCountFor((size_t)text.GetLength()));
        TextLayoutState layout(vertices, text, *m_Font, PackedColorRGBA(255, 255, 255, 255), size,
                               Vector2f(box.x + 0.0001f, box.y + 0.0001f), false, 0, 1.0f, 1.0f, 1.0f, 0, 4,
                               true, false);
        return layout.Prepare() && layout.Layout();
    };
    const Vector2f box(160, 40);
    TextGenerationSettings settings = Settings(12, box);
    settings.bestFit = true;
    settings.minSize = 10;
    settings.maxSize = 60;
    ASSERT_TRUE(m_Generator.Populate(Utf16("Best fit"), m_Font, settings));
    const int32_t best = m_Generator.GetFontSizeUsedForBestFit();
    // Both bounds are strict: 12 would mean that the size never grew, and 60 that the limit
    // stopped it and not the box.
    EXPECT_GT(best, 12);
    EXPECT_LT(best, 60);
    EXPECT_TRUE(fits(best, box));
    // The next size up must fail; otherwise the search stopped too early.
    EXPECT_FALSE(fits(best + 1, box));
    // Nothing fits: laid out at the start size.
    settings.extents = Vector2f(160, 3);
    ASSERT_TRUE(m_Generator.Populate(Utf16("Best fit"), m_Font, settings));
    // The fallback is the start size 12, not minSize 10.
    EXPECT_EQ(m_Generator.GetFontSizeUsedForBestFit(), 12);
}

TEST_F(TextLayoutTest, ZeroDivisorsGiveNoNaN)
{
    TextGenerationSettings settings = Settings(16, Vector2f(300, 300));
    settings.richText = true;
    // The tab, the image of height 0 and the size tag each bring in a scaling or a ratio of their
    // own.
    const char* text = "a\tb<quad width=1 height=0>c<size=24>d</size>";
    // A font without line spacing or size, a layout without line spacing.
    m_Font->SetLineSpacing(0.0f);
    EXPECT_EQ(m_Font->ScaleSizeByLineSpacing(3.0f), 0.0f);
    settings.lineSpacing = 0.0f;
    ASSERT_TRUE(m_Generator.Populate(Utf16(text), m_Font, settings));
    EXPECT_TRUE(AllFinite(m_Generator));
    // A usable line spacing is put back, so that the font size is the only zero in the second
    // round.
    m_Font->SetLineSpacing(19.0f);
    m_Font->SetFontSize(0);
    settings.lineSpacing = 1.0f;
    ASSERT_TRUE(m_Generator.Populate(Utf16(text), m_Font, settings));
    EXPECT_TRUE(AllFinite(m_Generator));
    // With the font size restored, the tab size is the only zero left.
    m_Font->SetFontSize(16);
    // A tab of size 0 does not advance.
    dynamic_array<UIVertex> vertices(kMemTempAlloc);
    const UTF16String tabbed = Utf16("a\tb");
    vertices.resize_initialized(TextVertexCountFor(3));
    TextLayoutState layout(vertices, tabbed, *m_Font, PackedColorRGBA(255, 255, 255, 255), 16,
                           Vector2f(0, FLT_MAX), false, 0, 1.0f, 1.0f, 1.0f, 0, 0, true, false);
    ASSERT_TRUE(layout.Prepare());
    layout.Layout();
    // Caret 1 lies after 'a' and caret 2 after the tab, so equal positions mean a tab of no width.
    EXPECT_EQ(layout.GetCaretPositions()[2].x, layout.GetCaretPositions()[1].x);
    EXPECT_TRUE(std::isfinite(layout.GetCaretPositions()[2].x));
}

TEST_F(TextLayoutTest, TagValuesFromTheTextAreBounded)
{
    // The box is large enough for a glyph at size 500; a box lower than its line would lay nothing
    // out.
    TextGenerationSettings settings = Settings(16, Vector2f(2000, 2000));
    settings.richText = true;
    // Sizes too large end at 500, even the one that does not fit in 32 bits. The negative size is
    // not raised to a minimum but ignored, so 'b' keeps the 16 of the settings.
    const struct
    {
        const char* text;
        float expectedWidth;
    } cases[] = {
        {"<size=2147483647>b</size>", Advance('b', 500)},
        {"<size=99999999999>b</size>", Advance('b', 500)},
        {"<size=-50>b</size>", Advance('b', 16)},
        {"<quad x=nan y=inf width=-inf height=nan>b", Advance('b', 16)},
    };
    for (const auto& test : cases)
    {
        ASSERT_TRUE(m_Generator.Populate(Utf16(test.text), m_Font, settings));
        EXPECT_TRUE(AllFinite(m_Generator)) << test.text;
        const dynamic_array<UICharInfo>& characters = m_Generator.GetCharacters();
        // The offset of the first '>' plus one is the index of 'b'. In "<size=-50>b" the '>' is at
        // 9 and 'b' at 10. This works because the texts are ASCII.
        const float width = characters[(size_t)std::strchr(test.text, '>') - (size_t)test.text + 1].charWidth;
        EXPECT_EQ(width, test.expectedWidth) << test.text;
    }
    // The font's glyph records must keep to the limit too, not just the widths the generator
    // reports.
    for (const CharacterInfo& record : m_Font->GetCharacterRects())
    {
        EXPECT_GE(record.size, 0);
        EXPECT_LE(record.size, kMaxFontSize);
    }
    // The quad's numbers that are not finite keep their defaults.
    dynamic_array<RichTextTag> tags(kMemTempAlloc);
    const UTF16String quad = Utf16("<quad x=nan y=0.25 width=inf height=2>");
    RichText::ScanTags(quad.GetData(), quad.GetLength(), tags);
    // One image tag yields two entries; its values are in the first.
    ASSERT_EQ(tags.size(), 2u);
    EXPECT_EQ(tags[0].x, 0.0f);
    EXPECT_EQ(tags[0].y, 0.25f);
    EXPECT_EQ(tags[0].width, 1.0f);
    EXPECT_EQ(tags[0].height, 2.0f);
}

TEST_F(TextLayoutTest, AHugeTextWithUnpairedSurrogatesCostsBoundedMemory)
{
    std::vector<UTF16Char> units(100000);
    // The first matching rule wins, so unit 77 is 0xD800 and not 0xDFFF. Halves stand alone at 7
    // and 11, while 21 and 22 form a well-formed pair, so both kinds occur.
    for (size_t i = 0; i < units.size(); ++i)
        units[i] = i % 7 == 0 ? 0xD800 : i % 11 == 0 ? 0xDFFF : i % 13 == 0 ? ' ' : (UTF16Char)('a' + i % 26);
    UTF16String text;
    // The units are passed in directly, because UTF-8 text cannot carry half a surrogate pair.
    text.AssignFromScriptingString(units.data(), (int32_t)units.size());
    LogCapture log;
    TextGenerationSettings settings = Settings(16, Vector2f(800, 600));
    // Without this the lines below the height of 600 would be left out, and the character count
    // could not reach the limit.
    settings.verticalOverflow = 1;
    ASSERT_TRUE(m_Generator.Populate(text, m_Font, settings));
    EXPECT_TRUE(log.Contains("String too long for TextMeshGenerator. Cutting off characters."));
    // The limit counts characters; the closing caret comes on top.
    EXPECT_EQ(m_Generator.GetCharacterCount(), kTextMaxCharacters + 1);
    EXPECT_LE(m_Generator.GetVertexCount(), 4 * (kTextMaxCharacters + 1));
    EXPECT_LE(m_Generator.GetVertices().capacity(), TextVertexCountFor(units.size()));
    // 65540 is 4 * 16385. Uncut, 100000 characters and the closing caret would need 400004
    // vertices.
    EXPECT_LE(TextVertexCountFor(units.size()), 65540u);
    EXPECT_TRUE(AllFinite(m_Generator));
}

TEST_F(TextLayoutTest, PopulateRefusesArgumentsThatAreNoNumbers)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    TextGenerationSettings good = Settings(16, Vector2f(100, 100));
    // A valid result is made first, so the first refusal has to clear real vertices and not an
    // empty generator.
    ASSERT_TRUE(m_Generator.Populate(Utf16("ok"), m_Font, good));
    std::vector<TextGenerationSettings> bad;
    for (float scale : {0.0f, -1.0f, nan, inf})
    {
        bad.push_back(good);
        bad.back().scaleFactor = scale;
    }
    // Each vector is used once as extents and once as pivot. With four scales and one line spacing
    // that makes nine settings, each wrong in a single field.
    for (Vector2f v : {Vector2f(nan, 1), Vector2f(1, inf)})
    {
        bad.push_back(good);
        bad.back().extents = v;
        bad.push_back(good);
        bad.back().pivot = v;
    }
    bad.push_back(good);
    bad.back().lineSpacing = nan;
    for (const TextGenerationSettings& settings : bad)
    {
        // A new capture for each setting makes the count of 1 below apply to that refusal alone.
        LogCapture log;
        EXPECT_FALSE(m_Generator.Populate(Utf16("x"), m_Font, settings));
        EXPECT_FALSE(m_Generator.IsValid());
        EXPECT_EQ(m_Generator.GetVertexCount(), 0);
        EXPECT_EQ(CountOccurrences(log.Text(), "the text is not generated"), 1u);
    }
    // Good settings do not help without a font.
    EXPECT_FALSE(m_Generator.Populate(Utf16("x"), nullptr, good));
}
} // namespace
