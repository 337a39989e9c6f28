// Fonts: character tables and queries, size and style rules, names, dynamic fonts made from code,
// and the stored form in every transfer kind with the conversions of older files.
#include <algorithm>
#include <cmath>
#include <limits>

#include "Runtime/Serialize/Tests/TransferTestSupport.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Text/FontTransfer.h"
#include "Runtime/Text/RichText.h"
#include "Runtime/Text/Tests/TextTestFixture.h"
#include "Tests/Support/LogCapture.h"

using TransferTest::BuildObjectTypeTree;
using TransferTest::Bytes;
using TransferTest::ReadObject;
using TransferTest::ReadObjectMatching;
using TransferTest::ReadResult;
using TransferTest::StoreLayout;
using TransferTest::SwapStream;
using TransferTest::WriteObject;

namespace
{
// Tests search the captured log for this text, so it must match the font's message word for word.
// With a different text the count of two in the override test fails, while its later check for
// absence passes without proving anything.
constexpr const char* kOverrideMessage =
    "Font size and style overrides are only supported for dynamic fonts.";

// The stored layout of a font, as written by an older version (the grid fields up to version 3) or
// the current one with a chosen m_FontSize value.
struct StoredFont
{
    // Selects the layout: 4 is the current one, and up to 3 the grid block is written too. Tests
    // for older files lower it and read with matching set.
    int32_t version = 4;
    std::string name = "stored";
    int32_t asciiStartOffset = 0;
    float kerning = 1.0f;
    float lineSpacing = 15.0f;
    int32_t characterSpacing = 1;
    int32_t characterPadding = 0;
    int32_t convertCase = 0;
    dynamic_array<CharacterInfo> rects{kMemTempAlloc};
    float pixelScale = 0.1f;
    bool gridFont = false;
    int32_t countX = 0, countY = 0;
    // Pairs of character code and width in cell units. The code is the one before the start offset
    // is taken off: with asciiStartOffset 32, a pair for code 65 lands on record 65 - 32 = 33.
    dynamic_array<std::pair<int32_t, float>> perCharacterKerning{kMemTempAlloc};
    // Kept as a float, unlike the int32_t the font reports, so that a test can store fractions,
    // NaN, infinities and values beyond the int32_t range.
    float fontSize = 16.0f;

    // The order of the calls is the byte layout, because a sequential reader finds fields by
    // position alone. A field added, moved or left out here shifts what follows it. Fields that no
    // test varies are written from locals holding empty or zero values.
    template <class T> void Transfer(T& transfer)
    {
        transfer.SetVersion(version);
        transfer.Transfer(name, "m_Name");
        // A string can end at a byte that is no multiple of four, so padding follows it. The Align
        // calls belong to the layout as much as the fields do.
        transfer.Align();
        transfer.Transfer(asciiStartOffset, "m_AsciiStartOffset");
        transfer.Transfer(kerning, "m_Kerning");
        transfer.Transfer(lineSpacing, "m_LineSpacing");
        transfer.Transfer(characterSpacing, "m_CharacterSpacing");
        transfer.Transfer(characterPadding, "m_CharacterPadding");
        transfer.Transfer(convertCase, "m_ConvertCase");
        PPtr<Vexel::Material> material;
        transfer.Transfer(material, "m_DefaultMaterial");
        transfer.Transfer(rects, "m_CharacterRects");
        PPtr<Texture> texture;
        transfer.Transfer(texture, "m_Texture");
        KerningTable kerningValues;
        transfer.Transfer(kerningValues, "m_KerningValues");
        transfer.Transfer(pixelScale, "m_PixelScale");
        transfer.Align();
        // The grid block lies between the pixel scale and the font data. The flag is written for
        // every layout up to version 3, but counts and kerning pairs follow only when it is set.
        if (version <= 3)
        {
            transfer.Transfer(gridFont, "m_GridFont");
            if (gridFont)
            {
                transfer.Transfer(countX, "m_FontCountX");
                transfer.Transfer(countY, "m_FontCountY");
                transfer.Transfer(perCharacterKerning, "m_PerCharacterKerning");
            }
        }
        dynamic_array<char> data(kMemTempAlloc);
        transfer.Transfer(data, "m_FontData");
        transfer.Align();
        transfer.Transfer(fontSize, "m_FontSize");
        float ascent = 0.0f;
        transfer.Transfer(ascent, "m_Ascent");
        uint32_t defaultStyle = 0;
        transfer.Transfer(defaultStyle, "m_DefaultStyle");
        dynamic_array<core::string> names(kMemTempAlloc);
        // Only a layout marked as dynamic gets a font name; the list of a static font stays empty.
        if (convertCase == kDynamicFontMarker)
            names.push_back(core::string("DejaVu Sans"));
        transfer.Transfer(names, "m_FontNames");
        dynamic_array<PPtr<Font>> fallback(kMemTempAlloc);
        transfer.Transfer(fallback, "m_FallbackFonts");
        transfer.Align();
        int32_t renderingMode = 0;
        transfer.Transfer(renderingMode, "m_FontRenderingMode");
    }
};

// Adds two ways to get a font to the base fixture: one fills it through its setters, the other
// loads it from bytes laid out by StoredFont.
class FontTest : public TextTest
{
protected:
    // Builds a font of size 16 with records for codes 0 to 127. Queries for higher codes therefore
    // find nothing unless a start offset or a case conversion brings them into this range.
    Font* MakeStaticFont()
    {
        Font* font =
            static_cast<Font*>(ProduceObject(ClassID::Font, 0, kMemBaseObject, kCreateObjectDefault));
        // Reset comes before the setters, so that the defaults it puts in place cannot overwrite
        // the values set below.
        font->Reset();
        font->SetFontSize(16);
        dynamic_array<CharacterInfo> rects(kMemTempAlloc);
        for (int32_t i = 0; i < 128; ++i)
        {
            CharacterInfo record;
            // Each character gets a strip 1/128 wide. As 128 is a power of two, i / 128 is exact
            // in a float, and tests can compare uv values with EXPECT_EQ: 'B' is 66 and starts at
            // 0.515625.
            record.uv = Rectf((float)i / 128.0f, 0.0f, 1.0f / 128.0f, 1.0f);
            record.vert = Rectf(0.0f, 0.0f, 8.0f, -10.0f);
            // Widths run 8, 9, 10 and start again, so a lookup that is off by one gives a
            // different width. 'A' is 65, and 65 % 3 = 2 makes it 10.
            record.width = 8.0f + (float)(i % 3);
            rects.push_back(record);
        }
        font->SetCharacterRects(rects);
        return font;
    }

    // Returns the font as the reader left it, without PostLoadAwake, so a test can look at the
    // state before loading is finished. Callers that need the finished state must call
    // PostLoadAwake themselves, after setting a texture if the font came from a grid.
    Font* ReadStored(StoredFont& stored, bool matching)
    {
        TypeTree tree;
        const Bytes bytes = StoreLayout(stored, tree, "Font");
        Font* font =
            static_cast<Font*>(ProduceObject(ClassID::Font, 0, kMemBaseObject, kCreateObjectDefault));
        font->Reset();
        // The matching reader gets the tree and can convert older layouts; the plain one gets only
        // the bytes, so it fits just the current layout. A failed read is reported, but the font
        // is still returned.
        const ReadResult result = matching ? ReadObjectMatching(*font, bytes, tree)
                                           : ReadObject<SequentialBinaryReader>(*font, bytes);
        EXPECT_FALSE(result.failed);
        return font;
    }
};

// A size equal to the font's own is stored as 0, and a size above the cap is stored as the cap.
// Queries must apply the same two rules, or they would miss records that were cached under the
// other number.
TEST_F(FontTest, OwnSizeAndTheCapAddressTheSameRecords)
{
    Font* font = MakeDynamicFont({"DejaVu Sans"}, 16);
    const UTF16String text = Utf16("A");
    const dynamic_array<RichTextTag> noTags(kMemTempAlloc);
    ASSERT_TRUE(font->CacheFontForText(text.GetData(), 1, 16, 1, 0, noTags));
    EXPECT_TRUE(font->IsCharacterInTexture('A', 0, 0));
    EXPECT_TRUE(font->IsCharacterInTexture('A', 16, 0));
    // The text was cached at 16, the font's own size, yet the record holds 0. This is why the
    // queries with 0 and with 16 both find it.
    EXPECT_EQ(font->GetCharacterRects().back().size, 0);
    ASSERT_TRUE(font->CacheFontForText(text.GetData(), 1, 600, 1, 0, noTags));
    const dynamic_array<CharacterInfo>& records = font->GetCharacterRects();
    EXPECT_TRUE(
        std::any_of(records.begin(), records.end(), [](const CharacterInfo& r) { return r.size == 500; }));
    EXPECT_FALSE(
        std::any_of(records.begin(), records.end(), [](const CharacterInfo& r) { return r.size == 600; }));
    EXPECT_TRUE(font->IsCharacterInTexture('A', 500, 0));
    EXPECT_TRUE(font->IsCharacterInTexture('A', 600, 0));
    EXPECT_EQ(font->GetCharacterWidth('A', 600, 0), font->GetCharacterWidth('A', 500, 0));
    // 500 / 16 is 31.25, so a factor of 20 leaves ample room for rounding of the glyph widths and
    // still shows that the large glyph was really measured at its size.
    EXPECT_GT(font->GetCharacterWidth('A', 500, 0), font->GetCharacterWidth('A', 16, 0) * 20.0f);
}

TEST_F(FontTest, StaticFontsAnswerOverridesWithTheirDefaults)
{
    Font* font = MakeStaticFont();
    LogCapture log;
    EXPECT_EQ(font->GetCharacterWidth('A', 20, 0), font->GetCharacterWidth('A', 0, 0));
    EXPECT_EQ(font->GetCharacterWidth('A', 0, kFontStyleBold), font->GetCharacterWidth('A', 0, 0));
    // One message for the size 20 query and one for the bold query. The comparison queries with
    // size 0 and style 0 add none.
    EXPECT_EQ(CountOccurrences(log.Text(), kOverrideMessage), 2u);
    // Drops the two messages from above, which would otherwise make the check for absence fail.
    log.Clear();
    // The own size is no override.
    EXPECT_TRUE(font->IsCharacterInTexture('A', 16, 0));
    EXPECT_FALSE(log.Contains(kOverrideMessage));
}

TEST_F(FontTest, CharacterQueries)
{
    Font* font = MakeStaticFont();
    EXPECT_EQ(font->GetCharacterWidth('A', 0, 0), 8.0f + (float)('A' % 3));
    font->SetKerning(0.5f);
    // Kerning multiplies the width of the record: 10 * 0.5 = 5 for 'A'.
    EXPECT_EQ(font->GetCharacterWidth('A', 0, 0), (8.0f + (float)('A' % 3)) * 0.5f);
    // Beyond the table: no record.
    EXPECT_EQ(font->GetCharacterWidth(200, 0, 0), 0.0f);
    EXPECT_FALSE(font->HasCharacter(200, 0, 0));
    EXPECT_TRUE(font->HasCharacter('A', 0, 0));
    // A found record is stamped with the current frame.
    NextFrame();
    // Moving the frame count on separates the expected stamp from one left by earlier work. The
    // query that follows sets the stamp itself, so merely asking for a character counts as use.
    NextFrame();
    EXPECT_TRUE(font->IsCharacterInTexture('B', 0, 0));
    EXPECT_EQ(FontTestAccess::Direct(*font, 'B').lastUsedFrame, m_Time->GetFrameCount());
    Rectf vert, uv;
    // Starts as true so that the later check shows the call wrote false, rather than leaving the
    // variable alone.
    bool flipped = true;
    font->GetCharacterRenderInfo('B', 0, 0, vert, uv, flipped);
    EXPECT_EQ(vert, Rectf(0.0f, 0.0f, 8.0f, -10.0f));
    EXPECT_EQ(uv.x, (float)'B' / 128.0f);
    EXPECT_FALSE(flipped);
    font->GetCharacterRenderInfo(300, 0, 0, vert, uv, flipped);
    // vert still held the rectangle of 'B', so an empty one proves that a missing character clears
    // the output.
    EXPECT_EQ(vert, Rectf());
}

TEST_F(FontTest, CaseConversionAndStartOffset)
{
    Font* font = MakeStaticFont();
    font->SetConvertCase(2);
    EXPECT_EQ(font->ToCharacterIndex('A'), 'a');
    // Conversion works on a signed byte: 0xC4 is 196, and 196 - 256 = -60. The negative index has
    // no record, so the query below must answer false without reaching in front of the table.
    EXPECT_EQ(font->ToCharacterIndex(0xC4), -60);
    EXPECT_FALSE(font->IsCharacterInTexture(0xC4, 0, 0));
    font->SetConvertCase(1);
    EXPECT_EQ(font->ToCharacterIndex('a'), 'A');
    // Only the low byte of 0x141 takes part in the conversion. It is 0x41, which is 'A' already.
    EXPECT_EQ(font->ToCharacterIndex(0x141), 'A');
    font->SetConvertCase(0);
    font->SetAsciiStartOffset(32);
    // Without conversion the full code is kept and only the offset is taken off: 4660 - 32 = 4628.
    EXPECT_EQ(font->ToCharacterIndex(0x1234), 0x1234 - 32);
    // The offset moves 'A' to record 65 - 32 = 33, and 33 % 3 = 0 gives width 8. Record 65 would
    // have given 10, so the two cannot be confused.
    EXPECT_EQ(font->GetCharacterWidth('A', 0, 0), 8.0f + (float)(('A' - 32) % 3));
}

// The answer follows from the code's range, with 32 as the lowest accepted code. Even 0xFFFF,
// which Unicode assigns to no character, gives true.
TEST_F(FontTest, DynamicFontsHaveEveryCharacterFromBlankUp)
{
    Font* font = MakeDynamicFont({"DejaVu Sans"}, 16);
    const struct
    {
        uint32_t code;
        bool has;
    } cases[] = {{0, false},  {10, false},    {31, false},   {32, true},
                 {'A', true}, {0x4E00, true}, {0xFFFF, true}};
    for (const auto& test : cases)
        EXPECT_EQ(font->HasCharacter(test.code, 0, 0), test.has) << test.code;
    // Asking whether a character exists must not create glyph records; that is left to caching
    // text.
    EXPECT_TRUE(font->GetCharacterRects().empty());
}

// Setting an empty list must also clear what the 128 earlier records left in the lookup: 'A' had
// width 10 before. Code 255 had no record at all and must look the same.
TEST_F(FontTest, EmptyCharacterRectsLeaveDefaultRecords)
{
    Font* font = MakeStaticFont();
    font->SetCharacterRects(dynamic_array<CharacterInfo>(kMemTempAlloc));
    EXPECT_TRUE(font->GetCharacterRects().empty());
    for (int32_t i : {0, (int32_t)'A', 255})
    {
        EXPECT_EQ(FontTestAccess::Direct(*font, i).index, -1);
        EXPECT_EQ(FontTestAccess::Direct(*font, i).width, 0.0f);
    }
    EXPECT_EQ(FontTestAccess::OverflowCount(*font), 0u);
}

TEST_F(FontTest, NamesOfDynamicFontsOnly)
{
    Font* font = MakeDynamicFont({"DejaVu Sans"}, 16);
    const UTF16String text = Utf16("Q");
    const dynamic_array<RichTextTag> noTags(kMemTempAlloc);
    ASSERT_TRUE(font->CacheFontForText(text.GetData(), 1, 0, 1, 0, noTags));
    // A separate copy, so the push_back below leaves the font's own list alone until SetFontNames
    // compares the two.
    dynamic_array<core::string> names(font->GetFontNames());
    font->SetFontNames(names);
    EXPECT_TRUE(font->IsCharacterInTexture('Q', 0, 0)) << "the same names keep the texture";
    names.push_back(core::string("Another"));
    font->SetFontNames(names);
    // Glyphs already drawn may come from a face that the new list would not choose, so changed
    // names drop them and text has to be cached again.
    EXPECT_FALSE(font->IsCharacterInTexture('Q', 0, 0)) << "new names clear it";
    EXPECT_EQ(font->GetFontNames().size(), 2u);

    Font* fixed = MakeStaticFont();
    LogCapture log;
    fixed->SetFontNames(names);
    EXPECT_TRUE(log.Contains("Font.names can only be set for dynamic fonts."));
    EXPECT_TRUE(fixed->GetFontNames().empty());
}

// The requested size 900 is held to the cap, and the first name in the list also names the font,
// its texture and its material.
TEST_F(FontTest, CreateDynamicFontMakesItsTextureAndMaterial)
{
    Font* font = MakeDynamicFont({"DejaVu Sans", "Other"}, 900);
    EXPECT_TRUE(font->IsDynamic());
    EXPECT_EQ(font->GetFontSize(), kMaxFontSize);
    EXPECT_STREQ(font->GetName(), "DejaVu Sans");
    Texture2D* texture = dynamic_pptr_cast<Texture2D>(font->GetTexture().Get());
    Vexel::Material* material = font->GetMaterial();
    ASSERT_NE(texture, nullptr);
    ASSERT_NE(material, nullptr);
    EXPECT_STREQ(texture->GetName(), "DejaVu Sans");
    EXPECT_STREQ(material->GetName(), "DejaVu Sans");
    EXPECT_EQ(texture->GetDataWidth(), 256);
    EXPECT_EQ(texture->GetTextureFormat(), kTexFormatAlpha8);
    EXPECT_EQ(font->GetTextureInstanceID(), texture->GetInstanceID());
    // Without its own texture the material's names it.
    material->SetShader(LoadFontShader());
    material->SetTexture(FastPropertyName("_MainTex"), texture);
    // Confirms that the material really holds the texture. Otherwise a failure below could come
    // from the shader setup instead of the font's fallback to the material.
    ASSERT_EQ(material->GetTexture(FastPropertyName("_MainTex")), texture);
    font->SetTexture(PPtr<Texture>());
    EXPECT_EQ(font->GetTextureInstanceID(), texture->GetInstanceID());
    font->SetMaterial(PPtr<Vexel::Material>());
    // With neither a texture nor a material left, the ID is 0.
    EXPECT_EQ(font->GetTextureInstanceID(), 0);
}

// One font is written once and read back by three readers: in the same byte order, in the swapped
// one, and by matching against the type tree. The values are set apart from each other, so a field
// read from the wrong place shows up.
TEST_F(FontTest, StoredFormRoundTripsInEveryReader)
{
    Font* font = MakeStaticFont();
    font->SetName("round trip");
    font->SetAsciiStartOffset(3);
    font->SetLineSpacing(17.5f);
    font->SetCharacterPadding(2);
    font->SetAscent(12.25f);
    font->SetDefaultStyle(2);
    font->SetFontRenderingMode(1);
    font->GetKerningValuesForWrite().entries.push_back({{'A', 'V'}, -1.5f});
    font->GetKerningValuesForWrite().entries.push_back({{'T', 'o'}, -2.0f});
    // Five bytes are no multiple of four, so the fields after the data are read correctly only if
    // writer and reader agree on the padding.
    const char data[5] = {1, 2, 3, 4, 5};
    font->SetFontData(data, sizeof(data));
    // The font lists itself as fallback, which gives a reference with a known instance ID to
    // compare after reading.
    font->GetFallbackFonts().push_back(PPtr<Font>(font));
    const Bytes bytes = WriteObject(*font);
    TypeTree tree;
    BuildObjectTypeTree(*font, tree);

    // Finishes loading before it compares. An ASSERT inside the lambda leaves only the lambda, so
    // the remaining readers are still tried, and kind tells which one failed.
    auto check = [&](Font& read, const char* kind)
    {
        read.PostLoadAwake(kDefaultAwakeFromLoad);
        EXPECT_STREQ(read.GetName(), "round trip") << kind;
        EXPECT_EQ(read.GetAsciiStartOffset(), 3) << kind;
        EXPECT_EQ(read.GetLineSpacing(), 17.5f) << kind;
        EXPECT_EQ(read.GetCharacterPadding(), 2) << kind;
        EXPECT_EQ(read.GetFontSize(), 16) << kind;
        EXPECT_EQ(read.GetAscent(), 12.25f) << kind;
        EXPECT_EQ(read.GetDefaultStyle(), 2u) << kind;
        EXPECT_EQ(read.GetFontRenderingMode(), 1) << kind;
        ASSERT_EQ(read.GetKerningValues().entries.size(), 2u) << kind;
        // Looking at the second pair shows that the number of entries, their size and their order
        // all survived.
        EXPECT_EQ(read.GetKerningValues().entries[1].first.first, 'T') << kind;
        EXPECT_EQ(read.GetKerningValues().entries[1].second, -2.0f) << kind;
        ASSERT_EQ(read.GetFontData().size(), 5u) << kind;
        EXPECT_EQ(read.GetFontData()[4], 5) << kind;
        ASSERT_EQ(read.GetCharacterRects().size(), 128u) << kind;
        EXPECT_EQ(read.GetCharacterRects()[7].width, font->GetCharacterRects()[7].width) << kind;
        EXPECT_EQ(read.GetCharacterWidth('A', 0, 0), font->GetCharacterWidth('A', 0, 0)) << kind;
        ASSERT_EQ(read.GetFallbackFonts().size(), 1u) << kind;
        EXPECT_EQ(read.GetFallbackFonts()[0].GetInstanceID(), font->GetInstanceID()) << kind;
    };
    Font* plain = static_cast<Font*>(ProduceObject(ClassID::Font, 0, kMemBaseObject, kCreateObjectDefault));
    ASSERT_FALSE(ReadObject<SequentialBinaryReader>(*plain, bytes).failed);
    check(*plain, "plain");
    Font* swapped = static_cast<Font*>(ProduceObject(ClassID::Font, 0, kMemBaseObject, kCreateObjectDefault));
    // The tree is needed to swap the stream, since the bytes alone do not tell where a value
    // starts or how wide it is.
    ASSERT_FALSE(ReadObject<SwappedBinaryReader>(*swapped, SwapStream(bytes, tree)).failed);
    check(*swapped, "swapped");
    Font* matched = static_cast<Font*>(ProduceObject(ClassID::Font, 0, kMemBaseObject, kCreateObjectDefault));
    ASSERT_FALSE(ReadObjectMatching(*matched, bytes, tree).failed);
    check(*matched, "matched");
}

TEST_F(FontTest, DynamicFontsStoreNoGlyphRecords)
{
    Font* font = MakeDynamicFont({"DejaVu Sans"}, 16);
    const UTF16String text = Utf16("Hello");
    const dynamic_array<RichTextTag> noTags(kMemTempAlloc);
    ASSERT_TRUE(font->CacheFontForText(text.GetData(), text.GetLength(), 0, 1, 0, noTags));
    // Makes sure there were records to leave out; without it the empty list after reading would
    // prove nothing.
    ASSERT_FALSE(font->GetCharacterRects().empty());
    Font* read = static_cast<Font*>(ProduceObject(ClassID::Font, 0, kMemBaseObject, kCreateObjectDefault));
    ASSERT_FALSE(ReadObject<SequentialBinaryReader>(*read, WriteObject(*font)).failed);
    EXPECT_TRUE(read->IsDynamic());
    EXPECT_TRUE(read->GetCharacterRects().empty());
    EXPECT_EQ(read->GetFontNames().size(), font->GetFontNames().size());
    // A stored dynamic font with records drops them.
    StoredFont stored;
    stored.convertCase = kDynamicFontMarker;
    stored.rects.push_back(CharacterInfo());
    // Covers the reading side by itself, as here the records are present in the bytes. The font is
    // not awakened, so they are dropped during the read.
    Font* dropped = ReadStored(stored, false);
    EXPECT_TRUE(dropped->GetCharacterRects().empty());
}

// Fractions are cut toward zero, and values that do not fit an int32_t give 0, because converting
// such a float is undefined in C++. The range check comes before the cap: 2.5e9 on a dynamic font
// gives 0, not kMaxFontSize. The cap holds for dynamic fonts only, so a static font keeps 600.
TEST_F(FontTest, StoredSizesThatAreNoNumberReadAsZero)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct
    {
        float stored;
        int32_t convertCase;
        int32_t expected;
    } cases[] = {{12.9f, 0, 12},
                 {-3.5f, 0, -3},
                 {nan, 0, 0},
                 {inf, 0, 0},
                 {-inf, 0, 0},
                 {1e20f, 0, 0},
                 {-1e20f, 0, 0},
                 {600.0f, 0, 600},
                 {600.0f, kDynamicFontMarker, kMaxFontSize},
                 {2.5e9f, kDynamicFontMarker, 0}};
    // Both readers must apply the same rules, so each case runs through the two of them.
    for (bool matching : {false, true})
    {
        for (const auto& test : cases)
        {
            StoredFont stored;
            stored.fontSize = test.stored;
            stored.convertCase = test.convertCase;
            Font* font = ReadStored(stored, matching);
            EXPECT_EQ(font->GetFontSize(), test.expected)
                << test.stored << (matching ? " matching" : " plain");
        }
    }
}

TEST_F(FontTest, VersionOneFilesGetALineMore)
{
    StoredFont stored;
    stored.version = 1;
    stored.lineSpacing = 15.0f;
    // A version 1 layout has 1 added to its line spacing while it is read, 15 + 1 = 16. The same
    // value in version 4 stays 15.
    EXPECT_EQ(ReadStored(stored, true)->GetLineSpacing(), 16.0f);
    stored.version = 4;
    EXPECT_EQ(ReadStored(stored, true)->GetLineSpacing(), 15.0f);
}

TEST_F(FontTest, OldGridFontsBecomeCharacterRecords)
{
    StoredFont stored;
    stored.version = 3;
    stored.gridFont = true;
    stored.countX = 16;
    stored.countY = 16;
    stored.asciiStartOffset = 32;
    stored.lineSpacing = 1.0f;
    // Code 65 less the start offset 32 is cell 33, the one examined below. Cell 34 has no pair and
    // keeps the full width of 1.
    stored.perCharacterKerning.push_back({32 + 33, 0.5f});
    Font* font = ReadStored(stored, true);
    ASSERT_EQ(font->GetCharacterRects().size(), 256u);
    const CharacterInfo& cell = font->GetCharacterRects()[33];
    EXPECT_FLOAT_EQ(cell.uv.width, 1.0f / 16.0f);
    EXPECT_FLOAT_EQ(cell.uv.x, 1.0f / 16.0f);
    // Cells are counted from the top left while v grows upward. Cell 33 is in column 33 % 16 = 1
    // and row 33 / 16 = 2, so its lower edge lies three rows below the top: 1 - 3/16 = 0.8125.
    EXPECT_FLOAT_EQ(cell.uv.y, 1.0f - 3.0f / 16.0f);
    EXPECT_EQ(cell.width, 0.5f);
    EXPECT_EQ(font->GetCharacterRects()[34].width, 1.0f);
    // After loading the cells are pixels of the 256-wide texture.
    Texture2D* texture =
        static_cast<Texture2D*>(ProduceObject(ClassID::Texture2D, 0, kMemBaseObject, kCreateObjectDefault));
    ASSERT_TRUE(texture->InitTexture(256, 256, kTexFormatAlpha8, 0, 1, -1, 0));
    font->SetTexture(texture);
    // Must follow SetTexture, since the pixel size of a cell comes from the texture: 256 / 16 =
    // 16. Rectangles, widths and line spacing are multiplied by 16, and the pixel scale becomes
    // 1/16.
    font->PostLoadAwake(kDefaultAwakeFromLoad);
    EXPECT_EQ(font->GetCharacterRects()[0].vert, Rectf(0.0f, 0.0f, 16.0f, -16.0f));
    EXPECT_EQ(font->GetCharacterRects()[34].width, 16.0f);
    EXPECT_EQ(font->GetLineSpacing(), 16.0f);
    EXPECT_EQ(font->GetPixelScale(), 1.0f / 16.0f);
}

TEST_F(FontTest, GridCountsThatCannotBeRightAreRefused)
{
    const struct
    {
        // Zero, negative and oversized counts. Multiplied in 32 bits, INT32_MAX by INT32_MAX would
        // wrap to 1 and 70000 by 70000 to 605032704, so the size must be judged without wrapping.
        // 65537 by 1 has two positive counts and is refused for its total alone.
        int32_t x, y;
    } cases[] = {{0, 16}, {16, 0}, {-4, 8}, {8, -4}, {70000, 70000}, {65537, 1}, {INT32_MAX, INT32_MAX}};
    for (const auto& test : cases)
    {
        StoredFont stored;
        stored.version = 2;
        stored.gridFont = true;
        stored.countX = test.x;
        stored.countY = test.y;
        LogCapture log;
        Font* font = ReadStored(stored, true);
        EXPECT_TRUE(log.Contains("cannot be used")) << test.x << " x " << test.y;
        EXPECT_TRUE(font->GetCharacterRects().empty());
        // The refused grid leaves the stored scale as it was.
        EXPECT_EQ(font->GetPixelScale(), 0.1f);
        // Awakening must also work after a refusal, when there are no cells to scale.
        font->PostLoadAwake(kDefaultAwakeFromLoad);
    }
    // A grid without a texture width keeps scale 1.
    StoredFont stored;
    stored.version = 3;
    stored.gridFont = true;
    stored.countX = 4;
    stored.countY = 2;
    Font* font = ReadStored(stored, true);
    ASSERT_EQ(font->GetCharacterRects().size(), 8u);
    Texture2D* empty =
        static_cast<Texture2D*>(ProduceObject(ClassID::Texture2D, 0, kMemBaseObject, kCreateObjectDefault));
    // This texture was not given a size through InitTexture, unlike the one in the grid test
    // above.
    font->SetTexture(empty);
    font->PostLoadAwake(kDefaultAwakeFromLoad);
    // A width of 0 over 4 columns would make cells of 0 pixels, and 1 / 0 is no usable scale. With
    // scale 1 the cells stay one unit wide and the line spacing stays finite.
    EXPECT_EQ(font->GetPixelScale(), 1.0f);
    EXPECT_EQ(font->GetCharacterRects()[3].vert, Rectf(0.0f, 0.0f, 1.0f, -1.0f));
    EXPECT_TRUE(std::isfinite(font->GetLineSpacing()));
}
} // namespace
