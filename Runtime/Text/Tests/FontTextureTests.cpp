// The dynamic font texture: the packer (turned glyphs, candidate order, slides, areas), growth, the
// size limit, rebuilds with this frame's glyphs, and the texture's pixels.
#include <algorithm>

#include "Runtime/Text/RichText.h"
#include "Runtime/Text/Tests/TextTestFixture.h"
#include "Runtime/Textures/Image/ImageView.h"
#include "Tests/Support/LogCapture.h"

namespace
{
constexpr const char* kLimitMessage =
    "all the needed characters do not fit onto a single texture (max size 4096)";

class FontTextureTest : public TextTest
{
protected:
    bool Request(Font& font, const char* utf8, int32_t size = 0, int32_t style = 0)
    {
        const UTF16String text = Utf16(utf8);
        const dynamic_array<RichTextTag> noTags(kMemTempAlloc);
        return font.CacheFontForText(text.GetData(), text.GetLength(), size, 1, style, noTags);
    }

    static const CharacterInfo* Record(Font& font, uint32_t code)
    {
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
        ASSERT_TRUE(texture->GetWritableImage(image, 0, 0));
        const int32_t x0 = (int32_t)std::lround(record.uv.x * image.GetWidth());
        const int32_t x1 = (int32_t)std::lround((record.uv.x + record.uv.width) * image.GetWidth());
        const int32_t y1 = (int32_t)std::lround(record.uv.y * image.GetHeight());
        const int32_t y0 = (int32_t)std::lround((record.uv.y + record.uv.height) * image.GetHeight());
        inside = outside = 0;
        for (int32_t y = 0; y < image.GetHeight(); ++y)
            for (int32_t x = 0; x < image.GetWidth(); ++x)
            {
                const uint8_t value = image.GetRowPtr(y)[x];
                (x >= x0 && x < x1 && y >= y0 && y < y1 ? inside : outside) += value;
            }
    }
};

TEST_F(FontTextureTest, CodesBelowBlankAreSkipped)
{
    Font* font = MakeDynamicFont({"DejaVu Sans"}, 16);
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
    EXPECT_GT(inside, 255u * 20u);
    EXPECT_EQ(outside, 0u);
    EXPECT_EQ(record->lastUsedFrame, m_Time->GetFrameCount());
    EXPECT_GT(record->width, 0.0f);
}

TEST_F(FontTextureTest, WideGlyphsAreStoredTurned)
{
    Font* font = MakeDynamicFont({"DejaVu Sans"}, 16);
    font->SetCharacterPadding(1);
    ASSERT_TRUE(font->ResetCachedTexture());
    // An em dash is much wider than high.
    ASSERT_TRUE(Request(*font, "\xE2\x80\x94"));
    const CharacterInfo* record = Record(*font, 0x2014);
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(record->flipped);
    const GlyphCellRect& cell = FontTestAccess::UsedRects(*font).back();
    // The cell is as wide as the glyph is high (plus spacing and padding); the quad keeps the width.
    EXPECT_LT(cell.width, cell.height);
    EXPECT_EQ(record->vert.width, (float)(cell.height - font->GetCharacterSpacing()));
    EXPECT_EQ(-record->uv.height * 256.0f, (float)(cell.height - font->GetCharacterSpacing()));
    EXPECT_FALSE(Record(*font, 0x2014) == nullptr);
    ASSERT_TRUE(Request(*font, "l"));
    EXPECT_FALSE(Record(*font, 'l')->flipped);
}

TEST_F(FontTextureTest, FirstCellAtTheOriginThenTheLowerCandidate)
{
    Font* font = MakeDynamicFont({"DejaVu Sans"}, 16);
    ASSERT_TRUE(Request(*font, "o"));
    const GlyphCellRect first = FontTestAccess::UsedRects(*font)[0];
    EXPECT_EQ(first.x, 0);
    EXPECT_EQ(first.y, 0);
    // A square cell leaves two candidates of equal sum: the smaller x goes first.
    FontTestAccess::UsedRects(*font).clear();
    FontTestAccess::UsedRects(*font).push_back(GlyphCellRect{0, 0, 5, 5});
    FontTestAccess::SetCandidates(*font, {{5, 0}, {0, 5}});
    ASSERT_EQ(FontTestAccess::Candidates(*font).front(), std::make_pair(0, 5));
    ASSERT_TRUE(Request(*font, "i"));
    const GlyphCellRect second = FontTestAccess::UsedRects(*font).back();
    EXPECT_EQ(second.x, 0);
    EXPECT_EQ(second.y, 5);
}

// The slide in one pass ends where stepping one column, then one row, at a time would end, also
// among empty cells and cells of width or height 0.
TEST_F(FontTextureTest, ASlideInOnePassEndsWhereSteppingWould)
{
    Font* font = MakeDynamicFont({"DejaVu Sans"}, 16);
    FontTestAccess::SetAreaSide(*font, 64);
    uint32_t seed = 12345;
    auto next = [&seed](int32_t range)
    {
        seed = seed * 1664525u + 1013904223u;
        return (int32_t)((seed >> 8) % (uint32_t)range);
    };
    auto stepped = [font](GlyphCellRect cell)
    {
        for (GlyphCellRect left = cell; cell.x - 1 > 0; cell = left)
        {
            left.x = cell.x - 1;
            if (!font->IsRectFree(left))
                break;
        }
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
        const int32_t count = 1 + next(12);
        for (int32_t i = 0; i < count; ++i)
            used.push_back(GlyphCellRect{next(60), next(60), next(14), next(14)});
        for (int32_t probe = 0; probe < 20; ++probe)
        {
            const GlyphCellRect cell{next(60), next(60), next(8), next(8)};
            if (!font->IsRectFree(cell))
                continue;
            const GlyphCellRect expected = stepped(cell), got = font->SlideCell(cell);
            ASSERT_EQ(got.x, expected.x) << round << "/" << probe;
            ASSERT_EQ(got.y, expected.y) << round << "/" << probe;
            ++compared;
            moved += expected.x != cell.x || expected.y != cell.y ? 1 : 0;
        }
    }
    EXPECT_GT(compared, 500);
    EXPECT_GT(moved, 200);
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
    ASSERT_TRUE(Request(*font, "j"));
    cell = FontTestAccess::UsedRects(*font).back();
    EXPECT_EQ(cell.x, 1);
    EXPECT_EQ(cell.y, 1);
    const std::vector<std::pair<int32_t, int32_t>> candidates = FontTestAccess::Candidates(*font);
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
    const char glyphs[] = {'a', 'b', 'c'};
    const float left[] = {0.5f, 0.0f, 0.5f};
    const float top[] = {0.0f, 0.5f, 0.5f};
    for (int32_t area = 0; area < 3; ++area)
    {
        FontTestAccess::UsedRects(*font).clear();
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
    EXPECT_FALSE(font->AddCharacterToTexture('d', 0, 1, 0));
}

TEST_F(FontTextureTest, TheTextureGrowsOneSideAtATime)
{
    Font* font = MakeDynamicFont({"DejaVu Sans"}, 16);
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
    font->GrowTexture(500);
    EXPECT_EQ(font->GetAreaSide(), 2048u);
}

TEST_F(FontTextureTest, ATextureAboveTheLimitFailsWithTheMessage)
{
    Font* font = MakeDynamicFont({"DejaVu Sans"}, 16);
    GetGraphicsCaps().maxTextureSize = 8192;
    EXPECT_EQ(TextRenderingPrivate::GetFontTextureSizeLimit(), 4096);
    font->SetTexSize(4096, 8192);
    LogCapture log;
    EXPECT_FALSE(font->ResetCachedTexture());
    EXPECT_TRUE(log.Contains(kLimitMessage)) << log.Text();
    EXPECT_TRUE(log.Contains("Failed to update dynamic font (DejaVu Sans) texture"));
    EXPECT_EQ(font->GetTexWidth(), 4096u);
    EXPECT_EQ(font->GetTexHeight(), 4096u);
    EXPECT_TRUE(font->ResetCachedTexture());
}

TEST_F(FontTextureTest, ASizeZeroFontGetsAreasItsCellsFit)
{
    Font* font = MakeDynamicFont({"DejaVu Sans"}, 0);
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
    ASSERT_TRUE(Request(*font, "\xC2\x81"));
    ASSERT_EQ(font->GetCharacterRects().size(), 1u);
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
    SetFontTextureRebuiltCallback([](Font&) { ++*counter; });
    Font* font = MakeDynamicFont({"DejaVu Sans"}, 16);
    NextFrame();
    ASSERT_TRUE(Request(*font, "XY", 16));
    const UTF16String label = Utf16("kept?");
    TextMeshGenerator::Get(label, font, 0, 0, false, true, PackedColorRGBA(255, 255, 255, 255), 0.0f, 4.0f,
                           1.0f, 1.0f, 0, 0);
    ASSERT_EQ(TextMeshGenerator::GetCount(), 1u);
    NextFrame();
    ASSERT_TRUE(Request(*font, "AB", 16));
    // Large glyphs of this frame fill the texture: it grows, is rebuilt and the labels go.
    const char* big = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    ASSERT_TRUE(Request(*font, big, 120));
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
    TextRenderingPrivate::ResetAllFontTextures();
    EXPECT_FALSE(first->IsCharacterInTexture('a', 0, 0));
    EXPECT_FALSE(second->IsCharacterInTexture('b', 0, 0));
    EXPECT_EQ(TextMeshGenerator::GetCount(), 0u);
}
} // namespace
