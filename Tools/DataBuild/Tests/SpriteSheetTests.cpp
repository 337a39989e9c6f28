// The game's generated sheet, its texture in the built data and the tables and texts beside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Assets/Generators/SpriteSheet.h"
#include "Game/Core/AtlasLayout.h"
#include "Game/Core/FontLayout.h"
#include "Runtime/Scripting/TextAsset.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Textures/Image/ImageFileLoading.h"
#include "Runtime/Textures/Texture2D.h"
#include "Tests/Support/BuildPaths.h"
#include "Tests/Support/LogCapture.h"
#include "Tools/DataBuild/DataBuilder.h"
#include "Tools/DataBuild/Tests/DataBuildFixture.h"

namespace fs = std::filesystem;
using AtlasLayout::kSheetHeight;
using AtlasLayout::kSheetWidth;
using AtlasLayout::kSprites;

namespace
{
// Tests what the sprite sheet generator draws, where its sprites and glyphs lie, and what the data
// builder makes of the sheet and the text tables. The layout tests read only the constant
// rectangles, while the pixel tests share one sheet that is generated on first use and measured
// through the helpers here. The fixture tests build a data folder inside a temporary directory,
// then load objects back by file and local ID to compare them with the generated pixels or the
// source texts. The last two feed the builder small broken inputs and check the first error and
// that no output file appears.
const std::vector<uint8_t>& Sheet()
{
    // A function-local static runs the generator once, on the first call, and later callers share
    // the result. The lambda returns a value, so it can use EXPECT but not ASSERT: after a failure
    // the caller still gets whatever the vector holds.
    static const std::vector<uint8_t> sheet = []
    {
        std::vector<uint8_t> pixels;
        std::string error;
        EXPECT_TRUE(SpriteSheet::Generate(pixels, error)) << error;
        return pixels;
    }();
    return sheet;
}

// Rows run from the top, four bytes a pixel with alpha last. With a width of 1024, the pixel at x
// = 2, y = 1 has its alpha at (1024 + 2) * 4 + 3 = 4107. There is no range check, so callers must
// stay inside the sheet.
uint8_t AlphaAt(const std::vector<uint8_t>& sheet, int x, int y)
{
    return sheet[((size_t)y * kSheetWidth + x) * 4 + 3];
}

// Boxes are half open, so boxes that only touch do not overlap: one at x = 0 of width 10 and one
// at x = 10 fail the test 10 < 10.
bool Overlap(int ax, int ay, int aw, int ah, int bx, int by, int bw, int bh)
{
    return ax < bx + bw && bx < ax + aw && ay < by + bh && by < ay + ah;
}

// The write callback handed to EncodePNG, whose opaque pointer is the open FILE. A short write
// returns false.
bool WriteBytes(void* file, const void* bytes, size_t count)
{
    return std::fwrite(bytes, 1, count, (FILE*)file) == count;
}

// Binary mode keeps line ends as they are, so comparisons are byte for byte. A file that cannot be
// opened reads as an empty string.
std::string ReadFile(const fs::path& path)
{
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
}

} // namespace

namespace SpriteSheetTesting
{
// Creates the parent folders first, since an ofstream does not, and replaces earlier contents, so
// a loop can rewrite the same file for each case.
void WriteText(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}
} // namespace SpriteSheetTesting

namespace
{

// The tables' grammar: "name = value, value, ..." a line, '#' comments, texts in double quotes.
std::map<std::string, std::vector<std::string>> ParseTable(const std::string& text)
{
    std::map<std::string, std::vector<std::string>> table;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
    {
        if (line.empty() || line[0] == '#')
            continue;
        // The first " = " splits the line, so a value may contain another one. A line without it
        // fails the test but parsing goes on with the next.
        const size_t eq = line.find(" = ");
        EXPECT_NE(eq, std::string::npos) << line;
        if (eq == std::string::npos)
            continue;
        // A name that appears twice adds to the same list, which then shows up as a wrong count in
        // the caller.
        std::vector<std::string>& values = table[line.substr(0, eq)];
        std::string rest = line.substr(eq + 3), value;
        bool quoted = false;
        // The added comma closes the last value, so no separate step is needed after the loop. An
        // empty right side therefore gives one empty value.
        for (char c : rest + ",")
        {
            // Quotes are dropped and only switch the mode, so commas between them stay in the
            // text: "A, B", C gives the two values A, B and C.
            if (c == '"')
                quoted = !quoted;
            else if (c == ',' && !quoted)
            {
                // Leading spaces go, even those inside the quotes, while trailing ones stay. A
                // value of nothing but spaces becomes empty.
                const size_t first = value.find_first_not_of(' ');
                values.push_back(first == std::string::npos ? "" : value.substr(first));
                value.clear();
            }
            else
                value += c;
        }
        // With a quote left open, the added comma counts as text and the last value is never
        // stored.
        EXPECT_FALSE(quoted) << line;
    }
    return table;
}
} // namespace

// Pins some sprites to exact rectangles, then checks every sprite for bounds, spacing and the
// overall mix of sizes.
TEST(SpriteSheetLayout, RectanglesKeepTheirRowsSizesAndGaps)
{
    // Fixed rows the game's drawing code relies on.
    const struct
    {
        int index, x, y, w, h;
    } fixed[] = {{0, 971, 391, 32, 32},  {9, 971, 1, 32, 128},     {10, 971, 131, 32, 128},
                 {24, 1, 1, 384, 384},   {51, 343, 585, 128, 128}, {58, 473, 585, 128, 128},
                 {65, 947, 945, 64, 16}, {78, 67, 663, 128, 96}};
    for (const auto& f : fixed)
    {
        const AtlasLayout::Rect& r = kSprites[f.index];
        EXPECT_EQ(r.x, f.x) << f.index;
        EXPECT_EQ(r.y, f.y) << f.index;
        EXPECT_EQ(r.width, f.w) << f.index;
        EXPECT_EQ(r.height, f.h) << f.index;
    }
    // Tally of sprites by width and height. The expected counts add up to 79, so comparing the two
    // maps also fixes the number of sprites.
    std::map<std::pair<int, int>, int> sizes;
    for (int i = 0; i < AtlasLayout::kSpriteCount; ++i)
    {
        const AtlasLayout::Rect& a = kSprites[i];
        ++sizes[{a.width, a.height}];
        EXPECT_TRUE(a.x >= 0 && a.y >= 0 && a.x + a.width <= kSheetWidth && a.y + a.height <= kSheetHeight)
            << i;
        // Two blank pixels between neighbours: bilinear sampling never reaches the next sprite.
        for (int j = i + 1; j < AtlasLayout::kSpriteCount; ++j)
        {
            const AtlasLayout::Rect& b = kSprites[j];
            // Only the first rectangle grows, by two pixels on each side, so a gap of exactly two
            // passes. Sprite 51 starts at x = 343 and is 128 wide; grown, it ends at 341 + 132 =
            // 473, just where sprite 58 begins.
            EXPECT_FALSE(Overlap(a.x - 2, a.y - 2, a.width + 4, a.height + 4, b.x, b.y, b.width, b.height))
                << i << " and " << j;
        }
    }
    const std::map<std::pair<int, int>, int> mix = {
        {{144, 144}, 19}, {{80, 80}, 13}, {{32, 32}, 11},  {{128, 128}, 5}, {{96, 96}, 4},
        {{64, 64}, 4},    {{32, 128}, 4}, {{256, 64}, 3},  {{48, 48}, 2},   {{16, 16}, 2},
        {{16, 128}, 2},   {{128, 96}, 2}, {{384, 384}, 1}, {{176, 64}, 1},  {{144, 128}, 1},
        {{144, 48}, 1},   {{128, 64}, 1}, {{128, 32}, 1},  {{64, 144}, 1},  {{64, 16}, 1}};
    EXPECT_EQ(sizes, mix);
}

// Unlike sprites, glyph boxes may touch, so no margin is added here; the clear ring inside each
// box is checked on the pixels in a later test.
TEST(SpriteSheetLayout, GlyphBoxesLieOnThePageApart)
{
    std::set<int> codes;
    for (int i = 0; i < FontLayout::kGlyphCount; ++i)
    {
        const FontLayout::Glyph& a = FontLayout::kGlyphs[i];
        // The insert reports false for a code already in the set, so this catches two glyphs with
        // the same code.
        EXPECT_TRUE(codes.insert(a.code).second) << a.code;
        EXPECT_TRUE(a.x >= 0 && a.y >= 0 && a.x + a.width <= FontLayout::kPageSide &&
                    a.y + a.height <= FontLayout::kPageSide)
            << a.code;
        for (int j = i + 1; j < FontLayout::kGlyphCount; ++j)
        {
            const FontLayout::Glyph& b = FontLayout::kGlyphs[j];
            EXPECT_FALSE(Overlap(a.x, a.y, a.width, a.height, b.x, b.y, b.width, b.height))
                << a.code << " " << b.code;
        }
    }
    // No lower case: the font holds capitals, digits and punctuation.
    EXPECT_EQ(codes.count('a'), 0u);
    // A set counts each code as 0 or 1, so the sum is 4 only if all four are present.
    EXPECT_EQ(codes.count('A') + codes.count('Z') + codes.count('0') + codes.count('9'), 4u);
}

TEST(SpriteSheet, SameBytesEveryRunAndADrawingInEveryRectangle)
{
    const std::vector<uint8_t>& sheet = Sheet();
    // Must stop the test on failure, because the loops below index the sheet without checks.
    ASSERT_EQ(sheet.size(), (size_t)kSheetWidth * kSheetHeight * 4);
    // A fresh run is needed here, since Sheet() would only hand back its stored result.
    std::vector<uint8_t> again;
    std::string error;
    ASSERT_TRUE(SpriteSheet::Generate(again, error)) << error;
    EXPECT_TRUE(again == sheet);

    // Every sprite shows something and no two show the same picture.
    std::vector<std::vector<uint8_t>> pictures(AtlasLayout::kSpriteCount);
    // One flag per sheet pixel, set while walking the rectangles and read afterwards to find ink
    // that belongs to no sprite.
    std::vector<bool> covered((size_t)kSheetWidth * kSheetHeight, false);
    for (int i = 0; i < AtlasLayout::kSpriteCount; ++i)
    {
        const AtlasLayout::Rect& r = kSprites[i];
        int drawn = 0;
        for (int y = r.y; y < r.y + r.height; ++y)
            for (int x = r.x; x < r.x + r.width; ++x)
            {
                covered[(size_t)y * kSheetWidth + x] = true;
                drawn += AlphaAt(sheet, x, y) != 0;
                // The end is formed by adding 4 to the pointer, since for the sheet's last pixel
                // an index of that size would lie past the vector's end.
                pictures[i].insert(pictures[i].end(), &sheet[((size_t)y * kSheetWidth + x) * 4],
                                   &sheet[((size_t)y * kSheetWidth + x) * 4] + 4);
            }
        // More than a twentieth of the area must be drawn: a 32 by 32 sprite has 1024 / 20 = 51,
        // so it needs at least 52 pixels with some alpha.
        EXPECT_GT(drawn, r.width * r.height / 20) << "sprite " << i;
        // Only earlier sprites are compared, as their pictures are already complete, and so each
        // pair is checked once.
        for (int j = 0; j < i; ++j)
            EXPECT_FALSE(pictures[i] == pictures[j]) << "sprites " << j << " and " << i;
    }
    // Nothing outside the rectangles; sprites that are stretched or glow fade to nothing at
    // their edge so a neighbour's sampling never picks them up.
    int stray = 0;
    // Strays are counted and checked once, so a bad sheet gives one message and not one per pixel.
    for (int y = 0; y < kSheetHeight; ++y)
        for (int x = 0; x < kSheetWidth; ++x)
            stray += !covered[(size_t)y * kSheetWidth + x] && AlphaAt(sheet, x, y) != 0;
    EXPECT_EQ(stray, 0);

    // Pictures to look at: the sheet, and the sheet over the playfield's dark blue. The encoder
    // takes rows bottom first, as the texture holds them.
    std::vector<uint8_t> flipped(sheet.size());
    // Row 0 of the copy is the sheet's last row, and so on upwards.
    for (int y = 0; y < kSheetHeight; ++y)
        std::copy_n(&sheet[(size_t)(kSheetHeight - 1 - y) * kSheetWidth * 4], kSheetWidth * 4,
                    &flipped[(size_t)y * kSheetWidth * 4]);
    std::vector<uint8_t> onDark(flipped);
    for (size_t i = 0; i < onDark.size(); i += 4)
    {
        // Alpha is read before the pixel is made opaque below. The mix is done in whole numbers: a
        // colour of 255 at alpha 128 over 16 gives (255 * 128 + 16 * 127) / 255 = 135, and alpha 0
        // gives exactly the background.
        const int a = onDark[i + 3];
        const int background[3] = {16, 20, 40};
        for (int c = 0; c < 3; ++c)
            onDark[i + c] = (uint8_t)((onDark[i + c] * a + background[c] * (255 - a)) / 255);
        onDark[i + 3] = 255;
    }
    // The casts give both pairs the same type, which the braced list needs for its own type to be
    // deduced. A path that cannot be opened is skipped without failing the test.
    for (const auto& [path, pixels] :
         {std::pair{"/tmp/vexel-sprite-sheet.png", (const std::vector<uint8_t>*)&flipped},
          std::pair{"/tmp/vexel-sprite-sheet-on-dark.png", (const std::vector<uint8_t>*)&onDark}})
        if (FILE* file = std::fopen(path, "wb"))
        {
            EXPECT_TRUE(EncodePNG(pixels->data(), kSheetWidth, kSheetHeight, kSheetWidth * 4,
                                  kTexFormatRGBA32, file, &WriteBytes));
            std::fclose(file);
        }
}

TEST(SpriteSheet, EveryGlyphBoxHoldsItsGlyphAndNothingElseIsInk)
{
    const std::vector<uint8_t>& sheet = Sheet();
    // Glyph boxes are given relative to this sprite, so its x and y are added whenever a glyph
    // pixel is read from the sheet.
    const AtlasLayout::Rect page = kSprites[AtlasLayout::kFontPageSprite];
    std::vector<bool> inBox((size_t)page.width * page.height, false);
    // Alpha patterns seen so far. They carry no width or height, only the values row by row.
    std::set<std::vector<uint8_t>> shapes;
    for (const FontLayout::Glyph& g : FontLayout::kGlyphs)
    {
        int ink = 0, border = 0;
        std::vector<uint8_t> shape;
        for (int y = 0; y < g.height; ++y)
            for (int x = 0; x < g.width; ++x)
            {
                inBox[(size_t)(g.y + y) * page.width + g.x + x] = true;
                const uint8_t a = AlphaAt(sheet, page.x + g.x + x, page.y + g.y + y);
                shape.push_back(a);
                // Ink and border use different limits: a pixel counts as ink only above half
                // alpha, but any alpha at all on the outer ring is a failure.
                ink += a > 128;
                // The box's outer ring stays clear so neighbouring glyphs never blend in.
                border += a != 0 && (x == 0 || y == 0 || x == g.width - 1 || y == g.height - 1);
            }
        // The space must be blank, and it stays out of the set of shapes.
        if (g.code == ' ')
            EXPECT_EQ(ink, 0);
        else
        {
            EXPECT_GT(ink, g.width * g.height / 12) << (char)g.code;
            // Fails when another glyph has already given the same alpha pattern, as when two codes
            // are drawn with one picture.
            EXPECT_TRUE(shapes.insert(shape).second) << (char)g.code;
        }
        EXPECT_EQ(border, 0) << (char)g.code;
    }
    // Looks for alpha on the font page outside every glyph box. The sheet-wide check cannot see
    // it, because the whole page counts as covered there.
    int stray = 0;
    for (int y = 0; y < page.height; ++y)
        for (int x = 0; x < page.width; ++x)
            stray += !inBox[(size_t)y * page.width + x] && AlphaAt(sheet, page.x + x, page.y + y) != 0;
    EXPECT_EQ(stray, 0);
    // Glyphs are white: the text colour comes from the vertices alone.
    const FontLayout::Glyph& zero = FontLayout::kGlyphs['0' - '0' + 9];
    ASSERT_EQ(zero.code, '0');
    // Byte offset of a point four pixels in from the left of the box and half way down, moved from
    // box to page to sheet.
    const size_t at = ((size_t)(page.y + zero.y + zero.height / 2) * kSheetWidth + page.x + zero.x + 4) * 4;
    // Each byte is at most 255, so the sum reaches 765 only when red, green and blue are all full.
    EXPECT_EQ(sheet[at] + sheet[at + 1] + sheet[at + 2], 3 * 255);
}

// A glyph's stem width: the median length of its horizontal runs of ink, leaving out bars wider
// than half the box unless the glyph has nothing narrower.
float StemWidth(const std::vector<uint8_t>& sheet, const FontLayout::Glyph& g)
{
    const AtlasLayout::Rect page = kSprites[AtlasLayout::kFontPageSprite];
    std::vector<int> stems, all;
    for (int y = 0; y < g.height; ++y)
    {
        int run = 0;
        // Runs one step past the box so that ink touching the right edge still ends its run. The
        // width test comes first in the condition, so that extra column is never read.
        for (int x = 0; x <= g.width; ++x)
        {
            if (x < g.width && AlphaAt(sheet, page.x + g.x + x, page.y + g.y + y) > 128)
                ++run;
            else if (run > 0)
            {
                all.push_back(run);
                // In a box 40 wide a run of 20 still counts as a stem and one of 21 does not.
                if (2 * run <= g.width)
                    stems.push_back(run);
                run = 0;
            }
        }
    }
    // Falls back to all runs for a glyph made only of wide bars.
    std::vector<int>& runs = stems.empty() ? all : stems;
    // A glyph without ink gives zero, and the median below needs at least one run.
    if (runs.empty())
        return 0.0f;
    // Only the middle element has to be in place, so a full sort is not needed. With an even
    // number of runs it is the upper of the two middle ones: 4, 5, 6, 7 gives 6.
    std::nth_element(runs.begin(), runs.begin() + runs.size() / 2, runs.end());
    return (float)runs[runs.size() / 2];
}

TEST(SpriteSheet, EveryGlyphKeepsTheStrokeWeightOfH)
{
    const std::vector<uint8_t>& sheet = Sheet();
    float h = 0.0f;
    for (const FontLayout::Glyph& g : FontLayout::kGlyphs)
        if (g.code == 'H')
            h = StemWidth(sheet, g);
    // Also stops the test if the table has no H, since the width then stays zero and the limits
    // below would mean nothing.
    ASSERT_GT(h, 4.0f);
    // Letters and digits: the punctuation has no stems, and its strokes are the font's own weight.
    for (const FontLayout::Glyph& g : FontLayout::kGlyphs)
    {
        if (!std::isalnum(g.code))
            continue;
        const float w = StemWidth(sheet, g);
        // The band is a fifth either way: if H measures 10, widths from 8 to 12 pass.
        EXPECT_GE(w, 0.8f * h) << (char)g.code << " against H's " << h;
        EXPECT_LE(w, 1.2f * h) << (char)g.code << " against H's " << h;
    }
}

TEST(SpriteSheet, AMissingFontIsAnErrorAndLeavesTheOutputAlone)
{
    // Three bytes of 7 serve as a marker: any clearing, resizing or writing before the font is
    // found would show in the last check.
    std::vector<uint8_t> pixels(3, 7);
    std::string error;
    EXPECT_FALSE(SpriteSheet::Generate(pixels, error, "/nonexistent/font.ttf"));
    EXPECT_NE(error.find("/nonexistent/font.ttf"), std::string::npos) << error;
    EXPECT_EQ(pixels, std::vector<uint8_t>(3, 7));
}

// Adds loading from a built file to the base fixture, whose temporary folder the tests below write
// into.
class GameDataTest : public ManagedDataBuildTest
{
protected:
    // Turns path and local ID into an instance ID, then loads that object. An ID of zero gives
    // null, and the result is the base type, so callers cast it and must check for null.
    Object* Load(const fs::path& file, int64_t localID)
    {
        const int32_t id = GetPersistentManager().GetInstanceIDFromPathAndFileID(file.c_str(), localID);
        return id != 0 ? GetPersistentManager().LoadObject(id) : nullptr;
    }
};

TEST_F(GameDataTest, BuiltSheetIsTheGeneratedOneWhereTheAtlasLooks)
{
    const fs::path assets = fs::path(BuildPaths::kSourceDir) / "Assets";
    // Two builds of the same assets go to separate folders, so any output that varies from run to
    // run shows up in the byte comparison.
    const fs::path first = fs::path(m_Temp.Path()) / "First", second = fs::path(m_Temp.Path()) / "Second";
    ASSERT_TRUE(BuildDataFolder(assets.string(), first.string()).succeeded);
    ASSERT_TRUE(BuildDataFolder(assets.string(), second.string()).succeeded);
    for (const char* name : {"mainData", "sharedassets0.assets", "gamedata.assets"})
        EXPECT_TRUE(ReadFile(first / name) == ReadFile(second / name)) << name;

    LogCapture quiet;
    // The sheet has local ID 1 in this file; the tables and the texts, loaded in the next test,
    // have 2 and 3.
    Texture2D* texture = dynamic_pptr_cast<Texture2D>(Load(first / "gamedata.assets", 1));
    ASSERT_NE(texture, nullptr);
    EXPECT_STREQ(texture->GetName(), "SpriteSheet");
    EXPECT_EQ(texture->GetDataWidth(), 1024);
    EXPECT_EQ(texture->GetDataHeight(), 1024);
    EXPECT_EQ(texture->GetTextureFormat(), kTexFormatRGBA32);
    EXPECT_EQ(texture->GetSettings().m_FilterMode, 1);
    EXPECT_EQ(texture->CountMipmaps(), 1);

    // Each sprite's texels, found the way the game's texture coordinates find them (v = 1 - y / H
    // at the top edge), are the generated sprite's pixels.
    const std::vector<uint8_t>& sheet = Sheet();
    for (int i = 0; i < AtlasLayout::kSpriteCount; ++i)
    {
        const AtlasLayout::Rect& r = kSprites[i];
        const float vTop = 1.0f - (float)r.y / (float)kSheetHeight;
        // Texture rows count from the bottom. For y = 391 in a sheet 1024 high the edge is at 633,
        // so the sprite's top row is 632.
        const int topRow = (int)(vTop * kSheetHeight) - 1; // texel row just below that edge
        std::vector<PackedColorRGBA> texels((size_t)r.width * r.height);
        // The block is named by its lowest row: 32 pixels high with its top at 632, it starts at
        // 601.
        ASSERT_TRUE(texture->GetPixels32(r.x, topRow - r.height + 1, r.width, r.height, 0, texels.data()));
        int mismatches = 0;
        for (int y = 0; y < r.height; ++y)
            for (int x = 0; x < r.width; ++x)
            {
                const uint8_t* p = &sheet[((size_t)(r.y + y) * kSheetWidth + r.x + x) * 4];
                // The texels arrive bottom row first and the sheet is top row first, so y is
                // turned round: y = 0 of a 32 pixel sprite is row 31 here.
                mismatches += !(texels[(size_t)(r.height - 1 - y) * r.width + x] ==
                                PackedColorRGBA(p[0], p[1], p[2], p[3]));
            }
        EXPECT_EQ(mismatches, 0) << "sprite " << i;
    }
}

TEST_F(GameDataTest, TablesAndTextsAreCopiedAndParseWithTheirCounts)
{
    const fs::path assets = fs::path(BuildPaths::kSourceDir) / "Assets";
    const fs::path out = fs::path(m_Temp.Path()) / "Out";
    ASSERT_TRUE(BuildDataFolder(assets.string(), out.string()).succeeded);
    LogCapture quiet;
    TextAsset* tables = dynamic_pptr_cast<TextAsset>(Load(out / "gamedata.assets", 2));
    TextAsset* texts = dynamic_pptr_cast<TextAsset>(Load(out / "gamedata.assets", 3));
    ASSERT_NE(tables, nullptr);
    ASSERT_NE(texts, nullptr);
    // The length is passed along so that a zero byte inside the text would not cut it short before
    // the comparison.
    const std::string tableText(tables->GetScriptText().c_str(), tables->GetScriptText().size());
    const std::string textText(texts->GetScriptText().c_str(), texts->GetScriptText().size());
    EXPECT_EQ(tableText, ReadFile(assets / "Tables" / "GameTables.txt"));
    EXPECT_EQ(textText, ReadFile(assets / "Tables" / "GameTexts.txt"));

    const auto t = ParseTable(tableText);
    // Number of values expected for each name. Adding a list to the table file, or changing its
    // length, needs the same change here.
    const std::map<std::string, size_t> counts = {
        {"laneShades", 8},
        {"zoneStartWaves", 6},
        {"zoneFactorNormal", 6},
        {"zoneFactorHard", 6},
        {"rowWidgets", 17},
        {"palette", 21},
        {"achievementPoints", 19},
        {"envelopes", 45},
        {"enemyColumnList", 12},
        // Ship, upgrades and weapons.
        {"speedTable", 5},
        {"dragSpeedTable", 5},
        {"switchSpeedTable", 5},
        {"dragBoostTable", 5},
        {"magnetTable", 5},
        {"landingMagnetTable", 5},
        {"upgradeValues", 40},
        {"bombDrainTable", 5},

        // Shots and pickups.
        {"shotSpeedTable", 5},
        {"lengthTable", 5},
        {"damageTable", 5},
        {"bombDamageTable", 5},

        // Play screen, upgrade screen, pause and game over.

        // Main menu, options and music player.

        // Zone and checkpoint select, intro, ending and extra stages.
        {"extraStageLevels0", 10},
        {"extraStageLevels1", 10},
        {"extraStageLevels2", 10},
        {"zoneGridX", 6},
        {"zoneGridY", 6},

        // Store, achievement list and links.
    };
    // Equal sizes, together with finding every expected name below, mean that the file holds no
    // other list.
    EXPECT_EQ(t.size(), counts.size());
    for (const auto& [name, count] : counts)
    {
        ASSERT_EQ(t.count(name), 1u) << name;
        EXPECT_EQ(t.at(name).size(), count) << name;
        for (const std::string& v : t.at(name))
        {
            char* end = nullptr;
            std::strtod(v.c_str(), &end);
            // The whole value must be read as a number: for 1x the end pointer stops at the x. The
            // empty case is tested separately, because there the pointer already stands on the
            // closing zero.
            EXPECT_TRUE(!v.empty() && *end == 0) << name << ": " << v;
        }
    }
    // Values are compared as text and in file order, so 1.0 in place of 1 would fail.
    EXPECT_EQ(t.at("zoneStartWaves"), (std::vector<std::string>{"1", "101", "31", "131", "61", "91"}));

    const auto s = ParseTable(textText);
    const std::map<std::string, size_t> textCounts = {
        {"modeNames", 3},
        {"zoneTitles", 6},
        {"zoneTitleHardPrefix", 1},
        {"extraStageTitles", 3},
        {"textFallback", 1},

        {"zoneLine1", 6},
        {"zoneLine2", 6},
        {"zoneLine3", 6},
        {"zoneLine4", 6},
        {"zoneLine1Hard", 6},
        {"zoneLine2Hard", 6},
        {"zoneLine3Hard", 6},
        {"zoneLine4Hard", 6},
        {"endingLines", 5},
        {"endingLinesHard", 5},
        {"leaderboardIds", 7},
        {"leaderboardTitles", 7},
        {"logLabels", 6},
        {"debugLogPrefix", 1},
        {"objectNames", 5},
        {"hostLogLabels", 6},
        {"coreLogLabels", 4},
        {"achievementNames", 19},
        {"widgetTexts", 37},
        {"servicePlatformTexts", 3},
        {"serviceLinks", 5},
        {"serviceLogTexts", 4},
        {"serviceRefusalTexts", 2},
        {"serviceCatalogueTexts", 2},
        {"serviceStartLine", 1},
        {"saveFormat", 20},
        {"progressWrongKind", 2},
        {"trackTitles", 9},
        {"trackTitleFallback", 1},
        {"oneShotObjectName", 1},
        {"progressKeys", 32},
        {"progressCorrected", 2},
        {"steerAxisName", 1},
        {"controlTexts", 17},
        {"storeItemNames", 10},
        {"storeItemDescriptions", 10},
        {"checkpointTexts", 3},
        {"negativeScoreWarning", 1},
        {"promoFormat", 9},
        {"promoEndpoints", 3},
        {"promoDefaults", 3},
        {"promoPromptPages", 4},
        {"promoLogTexts", 39},
        // Ship, upgrades and weapons.
        {"upgradeTitles", 10},

        // Shots and pickups.

        // Play screen, upgrade screen, pause and game over.
        {"playTexts", 24},
        {"playLogTexts", 2},
        {"hintTexts", 5},
        {"upgradeScreenTexts", 24},
        {"pauseTexts", 18},

        // Main menu, options and music player.
        {"menuLogTexts", 2},
        {"menuScreenTexts", 52},

        // Zone and checkpoint select, intro, ending and extra stages.
        {"zoneSelectTexts", 11},
        {"checkpointSelectTexts", 8},
        {"multiplierLabels", 5},
        {"zoneIntroTexts", 2},
        {"endingTexts", 3},
        {"closingTexts", 10},
        {"extraStageTexts", 17},

        // Store, achievement list and links.
        {"storeTexts", 6},
        {"listScreenTexts", 3},
    };
    // The lists the game draws with the bitmap font.
    const std::set<std::string> drawn = {
        "modeNames",
        "zoneTitles",
        "zoneTitleHardPrefix",
        "extraStageTitles",
        "textFallback",

        "zoneLine1",
        "zoneLine2",
        "zoneLine3",
        "zoneLine4",
        "zoneLine1Hard",
        "zoneLine2Hard",
        "zoneLine3Hard",
        "zoneLine4Hard",
        "endingLines",
        "endingLinesHard",
        "achievementNames",
        "widgetTexts",
        "servicePlatformTexts",
        "trackTitles",
        "trackTitleFallback",
        "controlTexts",
        "storeItemNames",
        "storeItemDescriptions",
        "checkpointTexts",
        // Ship, upgrades and weapons.
        "upgradeTitles",

        // Shots and pickups.

        // Play screen, upgrade screen, pause and game over.
        "playTexts",
        "hintTexts",
        "upgradeScreenTexts",
        "pauseTexts",

        // Main menu, options and music player.
        "menuScreenTexts",

        // Zone and checkpoint select, intro, ending and extra stages.
        "zoneSelectTexts",
        "checkpointSelectTexts",
        "multiplierLabels",
        "zoneIntroTexts",
        "endingTexts",
        "closingTexts",
        "extraStageTexts",

        // Store, achievement list and links.
        "storeTexts",
        "listScreenTexts",
    };
    EXPECT_EQ(s.size(), textCounts.size());
    // Codes the font can draw, gathered once for the character check below.
    std::set<int> glyphs;
    for (const FontLayout::Glyph& g : FontLayout::kGlyphs)
        glyphs.insert(g.code);
    for (const auto& [name, count] : textCounts)
    {
        ASSERT_EQ(s.count(name), 1u) << name;
        EXPECT_EQ(s.at(name).size(), count) << name;
        // What the game draws with the bitmap font must have a glyph for every character.
        if (drawn.count(name) == 0)
            continue;
        // Every character is looked up, spaces and punctuation included. A lower case a in a drawn
        // list fails, as the font has no such glyph.
        for (const std::string& text : s.at(name))
            for (char c : text)
                EXPECT_EQ(glyphs.count(c), 1u) << name << ": '" << text << "'";
    }
}

TEST_F(GameDataTest, EnvelopeRowsThatBreakTheirShapeStopTheBuildWithFileAndLine)
{
    const fs::path assets = fs::path(m_Temp.Path()) / "Assets";
    const fs::path out = fs::path(m_Temp.Path()) / "Out";
    // The description stays the same for all cases; only the table file it points to is rewritten.
    SpriteSheetTesting::WriteText(assets / "Data" / "t.txt",
                                  "file t.assets\nobject TextAsset 1\ntextFile = \"Tables/g.txt\"\n");
    // Nine numbers make a row: pairs of time and value, closed by a negative time. Here there are
    // two points, at 0 and 0.1, then -1, and zeros fill the rest.
    const std::string good = "0, 0, 0.1, 1, -1, 0, 0, 0, 0";
    // The longest row: four points take eight numbers, which leaves the ninth for the negative end
    // time.
    const std::string four = "0, 1, 0.1, 2, 0.2, 3, 0.3, 4, -1";
    const struct
    {
        std::string row0;
        const char* message; // null: the build succeeds
    } cases[] = {
        {good, nullptr},
        {four, nullptr},
        {"0, 5, -1, 0, 0, 0, 0, 0, 0", nullptr},
        {"0.1, 0, 0.2, 1, -1, 0, 0, 0, 0", "g.txt:2: envelopes row 0 starts at time"},
        {"0, 0, 0.2, 1, 0.2, 0, -1, 0, 0", "g.txt:2: envelopes row 0 point 2 does not come after"},
        {"0, 0, 0.3, 1, 0.2, 0, -1, 0, 0", "g.txt:2: envelopes row 0 point 2 does not come after"},
        {"0, 1, 0.1, 2, 0.2, 3, 0.3, 4, 0.4", "g.txt:2: envelopes row 0 has no negative end time"},
        {"0, 0, 0.1, 1, -1, 0, 0, 0", "g.txt:2: envelopes holds 45 numbers"},
        {"0, 0, 0.1, x, -1, 0, 0, 0, 0", "g.txt:2: envelopes holds 45 numbers"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.row0);
        std::string line = "envelopes = " + c.row0;
        // Only row 0 varies. The other four are valid, row 3 being the full one, so a good row 0
        // gives 5 * 9 = 45 numbers and one that is a number short gives 44.
        for (int row = 1; row < 5; row++)
            line += ", " + (row == 3 ? four : good);
        SpriteSheetTesting::WriteText(assets / "Tables" / "g.txt", "# shakes\n" + line + "\n");
        // Clears what an earlier successful case built; otherwise its t.assets would still be
        // there when a failing case checks that none exists.
        fs::remove_all(out);
        LogCapture quiet;
        const DataBuildResult result = BuildDataFolder(assets.string(), out.string());
        EXPECT_EQ(result.succeeded, c.message == nullptr);
        if (c.message == nullptr)
            continue;
        ASSERT_FALSE(result.errors.empty());
        // Only the first error is compared, and only by a part of its text.
        EXPECT_NE(result.errors.front().find(c.message), std::string::npos) << result.errors.front();
        EXPECT_FALSE(fs::exists(out / "t.assets"));
    }
}

TEST_F(GameDataTest, TextFilesAndTheSheetSourceRefuseWhatTheyCannotUse)
{
    const fs::path assets = fs::path(m_Temp.Path()) / "Assets";
    const fs::path out = fs::path(m_Temp.Path()) / "Out";
    // A readable text file, so the case that gives both textFile and m_Script is refused for
    // having two sources and not for a missing file.
    SpriteSheetTesting::WriteText(assets / "Tables" / "t.txt", "x = 1\n");
    const struct
    {
        // Class of the object, the statements under it, and text the first error must contain.
        const char* object;
        const char* statements;
        const char* message;
    } cases[] = {
        {"TextAsset", "textFile = \"../t.txt\"",
         "t.txt:3: textFile is a quoted path inside the Assets folder"},
        {"TextAsset", "textFile = \"/etc/hostname\"",
         "t.txt:3: textFile is a quoted path inside the Assets folder"},
        {"TextAsset", "textFile = \"Tables/none.txt\"", "t.txt:3: cannot read 'Tables/none.txt'"},
        {"TextAsset", "textFile = \"Tables\"", "t.txt:3: cannot read 'Tables'"},
        {"TextAsset", "textFile = \"Tables/t.txt\"\nm_Script = \"x\"", "t.txt:3: a text asset takes either"},
        {"Texture2D", "generate = \"spritesheet\"\nmipMaps = true",
         "t.txt:3: the sprite sheet has no mip maps"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.statements);
        SpriteSheetTesting::WriteText(assets / "Data" / "t.txt", std::string("file t.assets\nobject ") +
                                                                     c.object + " 1\n" + c.statements + "\n");
        LogCapture quiet;
        const DataBuildResult result = BuildDataFolder(assets.string(), out.string());
        EXPECT_FALSE(result.succeeded);
        ASSERT_FALSE(result.errors.empty());
        EXPECT_NE(result.errors.front().find(c.message), std::string::npos) << result.errors.front();
        // The output folder needs no clearing between cases, since every case here must fail and
        // so none should leave this file.
        EXPECT_FALSE(fs::exists(out / "t.assets"));
    }
}
