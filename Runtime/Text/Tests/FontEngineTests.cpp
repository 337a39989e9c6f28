// The font engine with DejaVu Sans: face lookups through the installed-font map and the platform
// lookup, style-word stripping, synthetic styles, rendering modes, metrics and embedded font data.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MODULE_H

#include <algorithm>
#include <cstring>
#include <tuple>

#include "Runtime/Text/Tests/TextTestFixture.h"
#include "Tests/Support/LogCapture.h"

namespace
{
using Request = std::tuple<std::string, bool, bool>;

// Shared by all tests of the process, because a plain function pointer like RecordingFind has no
// fixture to write to; SetUp empties it.
std::vector<Request>& Requests()
{
    static std::vector<Request> requests;
    return requests;
}

// Records every platform request; "Alias Sans" is served by DejaVu Sans, nothing else exists.
FontFaceInfo RecordingFind(const char* family, bool bold, bool italic)
{
    Requests().emplace_back(family, bold, italic);
    FontFaceInfo info;
    if (std::strcmp(family, "Alias Sans") == 0)
    {
        info.familyName = "DejaVu Sans";
        info.path = kDejaVuSans;
    }
    return info;
}

// Lists two faces of one family that differ only in their traits. The second push reuses the
// struct, so the bold flag has to be cleared before italic is set.
void RecordingList(dynamic_array<FontFaceInfo>& out)
{
    FontFaceInfo info;
    info.familyName = "Listed Sans";
    info.path = kDejaVuSans;
    info.bold = 1;
    out.push_back(info);
    info.familyName = "Listed Sans";
    info.bold = 0;
    info.italic = 1;
    out.push_back(info);
}

// Has static storage because SetOSFontLookup keeps only the pointer.
const OSFontLookup kRecordingLookup = {&RecordingFind, &RecordingList};

class FontEngineTest : public TextTest
{
protected:
    void SetUp() override
    {
        TextTest::SetUp();
        // Cleared after the base set-up, so that requests recorded earlier do not count in the
        // test.
        Requests().clear();
    }

    // Every output starts at -7, a value no real glyph size would have, so a test can tell a field
    // that was left alone from one set to zero.
    struct Glyph
    {
        const uint8_t* bytes = nullptr;
        int32_t width = -7, rows = -7, pitch = -7;
        Rectf vert{-7, -7, -7, -7};
        float advance = -7.0f;
        std::vector<uint8_t> copy;
    };

    // Renders one glyph and copies its pixels row by row without the padding between width and
    // pitch. Two copies can then be compared directly, even after further glyphs have been
    // rendered.
    static Glyph Render(Font& font, uint32_t character, int32_t size, int32_t style)
    {
        Glyph glyph;
        glyph.bytes = font.RenderGlyph(glyph.width, glyph.rows, glyph.pitch, glyph.vert, glyph.advance,
                                       character, size, style);
        // With no bitmap the copy stays empty, while the other fields still show what RenderGlyph
        // wrote.
        if (glyph.bytes != nullptr)
            for (int32_t row = 0; row < glyph.rows; ++row)
                glyph.copy.insert(glyph.copy.end(), glyph.bytes + (size_t)row * glyph.pitch,
                                  glyph.bytes + (size_t)row * glyph.pitch + glyph.width);
        return glyph;
    }
};

TEST_F(FontEngineTest, FreeTypeStartsWithTheClassAndEndsWithIt)
{
    ASSERT_NE(GetFreeTypeLibrary(), nullptr);
    FT_Library second = nullptr;
    // A second library next to the shared one shows that the engine's memory hooks serve more than
    // one instance.
    EXPECT_EQ(InitFreeTypeWithEngineMemory(&second), 0);
    ASSERT_NE(second, nullptr);
    FT_Face face = nullptr;
    EXPECT_EQ(FT_New_Face(second, kDejaVuSans, 0, &face), 0);
    // The face goes before its library, since closing the library also frees the faces it still
    // owns.
    FT_Done_Face(face);
    FT_Done_Library(second);
    const dynamic_array<core::string>& fallback = GetFallbackFontNames();
    // The fixed positions pin down how the list is put together: entry 6 is the first name of the
    // platform's own fallback list.
    ASSERT_EQ(fallback.size(), 16u);
    EXPECT_EQ(fallback[0], "Arial");
    EXPECT_EQ(fallback[5], "MS Gothic");
    EXPECT_EQ(fallback[6], "Hiragino Kaku Gothic ProN");
    EXPECT_EQ(fallback[15], "LastResort");
}

TEST_F(FontEngineTest, InstalledFontsComeFromTheFontFolders)
{
    Font* font = MakeDynamicFont({"DejaVu Sans"}, 16);
    const Glyph glyph = Render(*font, 'A', 16, 0);
    ASSERT_NE(glyph.bytes, nullptr);
    // The reference is loaded without hinting like the glyph itself; hinting can change an
    // advance.
    EXPECT_EQ(glyph.advance, ReferenceAdvance(kDejaVuSans, 'A', 16, FT_LOAD_NO_HINTING));
    FontFileEntry entry;
    // The style in a key is a set of bits, 0 for regular, 1 for bold and 2 for italic. This entry
    // exists because the rendering above looked the face up.
    ASSERT_TRUE(FindInstalledFontEntry(FontKey{"DejaVu Sans", 0}, entry));
    EXPECT_EQ(entry.path, kDejaVuSans);
    EXPECT_EQ(entry.faceIndex, 0);
    // The scan registered the other faces of that file only.
    EXPECT_FALSE(FindInstalledFontEntry(FontKey{"DejaVu Sans", 1}, entry));
    // A bold request gets the bold file, not the regular one stretched.
    const Glyph bold = Render(*font, 'A', 16, kFontStyleBold);
    // The key that was absent before the bold rendering is there now, so the order of these checks
    // and renderings matters.
    ASSERT_TRUE(FindInstalledFontEntry(FontKey{"DejaVu Sans", 1}, entry));
    EXPECT_EQ(entry.path, kDejaVuSansBold);
    EXPECT_EQ(bold.advance, ReferenceAdvance(kDejaVuSansBold, 'A', 16, FT_LOAD_NO_HINTING));
}

TEST_F(FontEngineTest, StyleWordsAreStrippedInOrder)
{
    // The recording lookup knows none of the names below, so each search has to run through its
    // candidates instead of stopping at a match.
    SetOSFontLookup(&kRecordingLookup);
    struct Case
    {
        const char* name;
        // Keys the search asked the platform for (each then remembered as not found), and keys it
        // must not have made.
        std::vector<FontKey> asked;
        std::vector<FontKey> notAsked;
    };
    // The words removed from a name turn into style bits: "Helvetica Bold Italic" ends as
    // "Helvetica" with 1 | 2 = 3.
    const Case cases[] = {
        {"Arial Bold", {{"Arial Bold", 0}, {"Arial", 1}}, {{"Arial", 3}}},
        {"Helvetica Bold Italic",
         {{"Helvetica Bold Italic", 0}, {"Helvetica", 3}},
         {{"Helvetica Italic", 1}}},
        // Too short to lose " Bold" (4 characters) or " Italic" (6 characters).
        {" Bol", {{" Bol", 0}}, {{"", 1}, {" Bol", 1}}},
        {"X Italic", {{"X Italic", 0}, {"X", 2}}, {{"X", 1}}},
    };
    for (const Case& test : cases)
    {
        Font* font = MakeDynamicFont({test.name}, 16);
        // The search is run for its side effect: each key that fails is left in the map as a
        // not-found entry.
        EXPECT_EQ(font->FindFaceForCharacter(0, 'A'), nullptr);
        FontFileEntry entry;
        // True here means that the key was asked for, not that a font exists, because not-found
        // entries are returned as well.
        for (const FontKey& key : test.asked)
            EXPECT_TRUE(FindInstalledFontEntry(key, entry))
                << test.name << ": " << key.family << " " << key.style;
        for (const FontKey& key : test.notAsked)
            EXPECT_FALSE(FindInstalledFontEntry(key, entry))
                << test.name << ": " << key.family << " " << key.style;
    }
    // The stripped name right after the full one (whose regular face the metrics already asked for),
    // the regular face of each style after its styled one.
    Font* font = MakeDynamicFont({"Times Bold"}, 16);
    // Making the font already sent requests; clearing them lets index 0 be the first request of
    // the search itself.
    Requests().clear();
    font->FindFaceForCharacter(kFontStyleItalic, 'A');
    // Only a lower bound, since the search may go on to other families after these three; it also
    // protects the indexing below.
    ASSERT_GE(Requests().size(), 3u);
    EXPECT_EQ(Requests()[0], Request("Times Bold", false, true));
    // Bold comes from the word taken off the name and italic from the requested style, so the
    // stripped family is asked for both.
    EXPECT_EQ(Requests()[1], Request("Times", true, true));
    EXPECT_EQ(Requests()[2], Request("Times", false, false));
}

TEST_F(FontEngineTest, PlatformMatchesAreRememberedAndAliased)
{
    SetOSFontLookup(&kRecordingLookup);
    Font* font = MakeDynamicFont({"Alias Sans"}, 16);
    // The file's own family is DejaVu Sans, so this finds a face only if the match is also stored
    // under the name that was asked for.
    ASSERT_NE(font->FindFace(FontKey{"Alias Sans", 0}), nullptr);
    FontFileEntry entry;
    ASSERT_TRUE(FindInstalledFontEntry(FontKey{"Alias Sans", 0}, entry));
    EXPECT_EQ(entry.path, kDejaVuSans);
    // Leaves only the requests for the unknown family to be counted.
    Requests().clear();
    EXPECT_EQ(font->FindFace(FontKey{"Nothing Sans", 0}), nullptr);
    EXPECT_EQ(font->FindFace(FontKey{"Nothing Sans", 0}), nullptr);
    // Asked once: the not-found entry answers the second time.
    EXPECT_EQ(Requests().size(), 1u);
    // A remembered failure is an entry with an empty path and face index 0, so callers have to
    // look at the path and not just at the return value.
    ASSERT_TRUE(FindInstalledFontEntry(FontKey{"Nothing Sans", 0}, entry));
    EXPECT_TRUE(entry.path.empty());
    EXPECT_EQ(entry.faceIndex, 0);
}

TEST_F(FontEngineTest, ListingWithoutAMapAsksThePlatformForEveryFont)
{
    SetOSFontLookup(&kRecordingLookup);
    dynamic_array<core::string> names(kMemTempAlloc);
    // No font is made first, because a lookup would create the map and the listing would then come
    // from it, as the next test shows.
    CollectInstalledFontNames(names);
    ASSERT_EQ(names.size(), 2u);
    // The style word is added from the listed traits: bold = 1 gives "Listed Sans Bold", italic =
    // 1 gives "Listed Sans Italic".
    EXPECT_EQ(names[0], "Listed Sans Bold");
    EXPECT_EQ(names[1], "Listed Sans Italic");
}

TEST_F(FontEngineTest, ListingAfterALookupHoldsOnlyScannedFamilies)
{
    SetOSFontLookup(&kRecordingLookup);
    Font* font = MakeDynamicFont({"Alias Sans"}, 16);
    // Called only to fill the map; the face itself is not needed.
    font->FindFace(FontKey{"Alias Sans", 0});
    dynamic_array<core::string> names(kMemTempAlloc);
    CollectInstalledFontNames(names);
    // The platform's list was not consulted this time. The names are the family read from the
    // scanned file and the alias it was asked for by.
    EXPECT_EQ(std::find(names.begin(), names.end(), core::string("Listed Sans Bold")), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), core::string("DejaVu Sans")), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), core::string("Alias Sans")), names.end());
}

TEST_F(FontEngineTest, RegisteredEntriesKeepTheirScannedFace)
{
    // Index -1 leaves an entry open to replacement: b.ttf takes over from a.ttf, and c.ttf with
    // index 2 from b.ttf. Once an index of 0 or more is stored, d.ttf no longer replaces it.
    RegisterInstalledFont(FontKey{"Kept", 0}, FontFileEntry{"a.ttf", -1});
    RegisterInstalledFont(FontKey{"Kept", 0}, FontFileEntry{"b.ttf", -1});
    FontFileEntry entry;
    ASSERT_TRUE(FindInstalledFontEntry(FontKey{"Kept", 0}, entry));
    EXPECT_EQ(entry.path, "b.ttf");
    RegisterInstalledFont(FontKey{"Kept", 0}, FontFileEntry{"c.ttf", 2});
    RegisterInstalledFont(FontKey{"Kept", 0}, FontFileEntry{"d.ttf", 3});
    ASSERT_TRUE(FindInstalledFontEntry(FontKey{"Kept", 0}, entry));
    EXPECT_EQ(entry.path, "c.ttf");
    EXPECT_EQ(entry.faceIndex, 2);
}

TEST_F(FontEngineTest, SyntheticStylesStretchAndSlantOnlyWhatTheFaceLacks)
{
    // Only the regular face is embedded, so every style is made from it.
    SetOSFontLookup(&kRecordingLookup);
    // The lookup does not know this family name, so the embedded regular data has to serve every
    // style.
    Font* font = MakeDynamicFont({"Only Regular"}, 32, kDejaVuSans);
    const Glyph regular = Render(*font, 'H', 32, 0);
    const Glyph bold = Render(*font, 'H', 32, kFontStyleBold);
    const Glyph italic = Render(*font, 'H', 32, kFontStyleItalic);
    ASSERT_NE(regular.bytes, nullptr);
    // The stretched advance is rounded to whole pixels: a regular advance of 25 gives 31.25 and
    // ends as 31.
    EXPECT_EQ(bold.advance, std::floor(regular.advance * 1.25f + 0.5f));
    EXPECT_GT(bold.width, regular.width);
    // Slanting widens the bitmap but must not move the next character.
    EXPECT_EQ(italic.advance, regular.advance);
    EXPECT_GT(italic.width, regular.width);
    // An embedded bold face asked for bold is not stretched.
    Font* boldFont = MakeDynamicFont({"Only Bold"}, 32, kDejaVuSansBold);
    // The comparison is with the bold file's own advance; stretching it once more would make it
    // about a quarter larger.
    EXPECT_EQ(Render(*boldFont, 'H', 32, kFontStyleBold).advance,
              ReferenceAdvance(kDejaVuSansBold, 'H', 32, FT_LOAD_NO_HINTING));
}

TEST_F(FontEngineTest, RenderingModes)
{
    Font* font = MakeDynamicFont({"DejaVu Sans"}, 20);
    font->SetFontRenderingMode(0);
    const Glyph mode0 = Render(*font, 'g', 20, 0);
    // Mode 3 has to give the same pixels as mode 0.
    font->SetFontRenderingMode(3);
    const Glyph mode3 = Render(*font, 'g', 20, 0);
    EXPECT_EQ(mode3.copy, mode0.copy);
    font->SetFontRenderingMode(5);
    // Capturing starts right before the rendering, so the one expected message belongs to it. The
    // glyph is still made, with the pixels of mode 0.
    LogCapture log;
    const Glyph mode5 = Render(*font, 'g', 20, 0);
    EXPECT_EQ(CountOccurrences(log.Text(), "Unknown font rendering mode."), 1u);
    EXPECT_EQ(mode5.copy, mode0.copy);
    font->SetFontRenderingMode(2);
    const Glyph mono = Render(*font, 'g', 20, 0);
    // Needed before all_of, which is true for an empty range.
    ASSERT_FALSE(mono.copy.empty());
    EXPECT_TRUE(
        std::all_of(mono.copy.begin(), mono.copy.end(), [](uint8_t v) { return v == 0 || v == 255; }));
    // Rules out a bitmap that passes the two-value check by being blank throughout.
    EXPECT_NE(std::count(mono.copy.begin(), mono.copy.end(), 255), 0);
    font->SetFontRenderingMode(1);
    // Mode 1 is the hinted one here, hence the reference with FreeType's default load flags.
    EXPECT_EQ(Render(*font, 'g', 20, 0).advance, ReferenceAdvance(kDejaVuSans, 'g', 20, FT_LOAD_DEFAULT));
}

// One face rendered at changing sizes and styles gives, at each plain step, what FreeType gives from a
// face of its own at that size: the size kept between glyphs of one size is never a stale one.
TEST_F(FontEngineTest, ChangingSizesRenderAsAFreshFaceDoes)
{
    Font* font = MakeDynamicFont({"DejaVu Sans"}, 20);
    // Covers a repeated size (33 twice), a return to an earlier one (20), and plain steps straight
    // after a bold and an italic one, where a leftover stretch or slant would show.
    const struct
    {
        int32_t size;
        int32_t style;
    } sequence[] = {{20, 0}, {33, 0}, {33, 0}, {20, 0}, {33, kFontStyleBold}, {33, 0}, {20, kFontStyleItalic},
                    {7, 0}};
    for (const auto& step : sequence)
    {
        SCOPED_TRACE(testing::Message() << "size " << step.size << ", style " << step.style);
        const Glyph glyph = Render(*font, 'g', step.size, step.style);
        ASSERT_NE(glyph.bytes, nullptr);
        // Styled steps are there to disturb the face's state; their pixels have no plain FreeType
        // counterpart to compare with.
        if (step.style != 0)
            continue;
        // A new library and face for each step, so the reference cannot inherit a size from the
        // step before.
        FT_Library library;
        ASSERT_EQ(FT_Init_FreeType(&library), 0);
        FT_Face face;
        ASSERT_EQ(FT_New_Face(library, kDejaVuSans, 0, &face), 0);
        // FreeType takes sizes in 64ths of a point, and at 72 dpi a point is a pixel: 20 becomes
        // 1280. A width of 0 means the same as the height.
        FT_Set_Char_Size(face, 0, step.size * 64, 72, 72);
        ASSERT_EQ(FT_Load_Char(face, 'g', FT_LOAD_NO_HINTING | FT_LOAD_RENDER), 0);
        const FT_Bitmap& bitmap = face->glyph->bitmap;
        std::vector<uint8_t> reference;
        for (unsigned row = 0; row < bitmap.rows; ++row)
            reference.insert(reference.end(), bitmap.buffer + (size_t)row * bitmap.pitch,
                             bitmap.buffer + (size_t)row * bitmap.pitch + bitmap.width);
        EXPECT_EQ(glyph.width, (int32_t)bitmap.width);
        EXPECT_EQ(glyph.rows, (int32_t)bitmap.rows);
        EXPECT_EQ(glyph.copy, reference);
        // The advance is in 64ths of a pixel as well: 813 / 64 is about 12.7 and rounds to 13.
        EXPECT_EQ(glyph.advance, (float)std::floor(face->glyph->advance.x / 64.0 + 0.5));
        FT_Done_Face(face);
        FT_Done_FreeType(library);
    }
}

TEST_F(FontEngineTest, MissingAndBlankGlyphs)
{
    Font* font = MakeDynamicFont({"DejaVu Sans"}, 16);
    // No face has it and there is no built-in font: nothing is touched.
    const Glyph missing = Render(*font, 0xFFFF, 16, 0);
    // All outputs still hold the -7 they started with, so a caller must not read them after a
    // missing glyph.
    EXPECT_EQ(missing.bytes, nullptr);
    EXPECT_EQ(missing.width, -7);
    EXPECT_EQ(missing.advance, -7.0f);
    EXPECT_EQ(missing.vert, Rectf(-7, -7, -7, -7));
    // A blank has no outline but its real advance.
    const Glyph blank = Render(*font, ' ', 16, 0);
    EXPECT_EQ(blank.bytes, nullptr);
    // Zero instead of -7 shows that the outputs were written. A null bitmap alone does not tell a
    // blank from a missing glyph.
    EXPECT_EQ(blank.width, 0);
    EXPECT_EQ(blank.rows, 0);
    EXPECT_EQ(blank.advance, ReferenceAdvance(kDejaVuSans, ' ', 16, FT_LOAD_NO_HINTING));
}

TEST_F(FontEngineTest, GlyphRectangleHangsFromTheAscent)
{
    Font* font = MakeDynamicFont({"DejaVu Sans"}, 16);
    // The bound at the end of the test scales with the ascent and would mean nothing if it were
    // zero.
    ASSERT_GT(font->GetAscent(), 0.0f);
    const Glyph glyph = Render(*font, 'T', 16, 0);
    ASSERT_NE(glyph.bytes, nullptr);
    EXPECT_EQ(glyph.vert.width, (float)glyph.width);
    // The height is negative because the rectangle extends down from its y: 12 rows give a height
    // of -12.
    EXPECT_EQ(glyph.vert.height, -(float)glyph.rows);
    // 'T' reaches the cap height, just below the ascent.
    EXPECT_LT(glyph.vert.y, 0.0f);
    // y counts from the ascent line with down as negative, so the top of the letter lies in the
    // upper half of the ascent.
    EXPECT_GT(glyph.vert.y, -font->GetAscent() * 0.5f);
}

TEST_F(FontEngineTest, EmbeddedFontData)
{
    // Keeps the installed DejaVu files out of reach, so that what is found comes from the embedded
    // data.
    SetOSFontLookup(&kRecordingLookup);
    Font* font = MakeDynamicFont({"Oblique Only"}, 16, kDejaVuSansOblique);
    ASSERT_GE(font->GetFontNames().size(), 2u);
    // The family name read from the data goes ahead of the name the font was made with, hence at
    // least two names.
    EXPECT_EQ(font->GetFontNames()[0], "DejaVu Sans");
    FT_Face italic = nullptr, regular = nullptr;
    // Both styles have to be cached under the file's own family name, each with a face handle of
    // its own.
    EXPECT_TRUE(font->GetFaceCache().Find(FontKey{"DejaVu Sans", kFontStyleItalic}, italic));
    EXPECT_TRUE(font->GetFaceCache().Find(FontKey{"DejaVu Sans", 0}, regular));
    EXPECT_NE(italic, nullptr);
    EXPECT_NE(regular, nullptr);
    EXPECT_NE(italic, regular);
    EXPECT_GT(font->GetAscent(), 0.0f);
    EXPECT_GT(font->GetLineSpacing(), font->GetAscent());

    Font* broken = MakeDynamicFont({"Broken"}, 16);
    // The remaining 61 bytes are zero, which is no font format FreeType can open.
    const char garbage[64] = {1, 2, 3};
    broken->SetFontData(garbage, sizeof(garbage));
    LogCapture log;
    broken->LoadFont();
    EXPECT_TRUE(log.Contains("Failed to load font from memory"));
}

TEST_F(FontEngineTest, MetricsAtSizeZeroUseOnePixel)
{
    Font* font = MakeDynamicFont({"DejaVu Sans"}, 16);
    dynamic_array<core::string> names(kMemTempAlloc);
    names.push_back(core::string("DejaVu Sans"));
    float ascent = -1.0f, spacing = -1.0f;
    ASSERT_TRUE(font->ComputeMetrics(names, 0, ascent, spacing));
    EXPECT_GT(ascent, 0.0f);
    // At one pixel the ascent is around 1, so the upper bound would catch a result computed at
    // some larger default size.
    EXPECT_LT(ascent, 2.0f);
    float sixteen = 0.0f, sixteenSpacing = 0.0f;
    ASSERT_TRUE(font->ComputeMetrics(names, 16, sixteen, sixteenSpacing));
    // Metrics scale linearly with the size: if size 0 gives 0.9, size 16 has to give 14.4.
    EXPECT_FLOAT_EQ(sixteen, ascent * 16.0f);
    names[0] = "No Such Family";
    // Reset to a marker, since a failed call must leave the output as it was.
    ascent = -1.0f;
    SetOSFontLookup(&kRecordingLookup);
    EXPECT_FALSE(font->ComputeMetrics(names, 16, ascent, spacing));
    EXPECT_EQ(ascent, -1.0f);
}
} // namespace
