// Installed fonts through fontconfig; the DejaVu families come with the project's packages.
#include <gtest/gtest.h>

#include <string>

#include "Classes/InstalledFonts.h"

namespace
{
// The length check runs first, so the pointer into the text never lands before its start. With an
// 11-character ending and a 20-character text, the tail compared begins at index 9.
bool EndsWith(const core::string& text, const std::string& end)
{
    return text.size() >= end.size() && std::string(text.c_str() + text.size() - end.size()) == end;
}
} // namespace

TEST(InstalledFontsTest, TraitWishes)
{
    // The arguments are bold, then italic. Italic contributes 1 and bold 2, so both wishes
    // together give 3.
    EXPECT_EQ(OSFontSymbolicTraits(true, true), 3u);
    EXPECT_EQ(OSFontSymbolicTraits(false, true), 1u);
    EXPECT_EQ(OSFontSymbolicTraits(true, false), 2u);
    EXPECT_EQ(OSFontSymbolicTraits(false, false), 0u);
}

TEST(InstalledFontsTest, FindsTheFamilyAskedForOrNothing)
{
    // Only the end of the path is compared, so the test does not depend on the directory the fonts
    // are installed in.
    const OSFontInfo regular = FindOSFontByFamily("DejaVu Sans", false, false);
    EXPECT_TRUE(EndsWith(regular.path, "/DejaVuSans.ttf")) << regular.path.c_str();
    EXPECT_EQ(regular.familyName, "DejaVu Sans");
    EXPECT_EQ(regular.name, "DejaVuSans");
    EXPECT_FALSE(regular.bold);
    EXPECT_FALSE(regular.italic);

    const OSFontInfo bold = FindOSFontByFamily("dejavu sans", true, false);
    EXPECT_TRUE(EndsWith(bold.path, "/DejaVuSans-Bold.ttf")) << bold.path.c_str();
    EXPECT_EQ(bold.familyName, "DejaVu Sans") << "the installed spelling";
    EXPECT_TRUE(bold.bold);
    EXPECT_EQ(bold.styleName, "Bold");

    // The traits steer, the family decides: an italic wish still gives a font of the family.
    EXPECT_EQ(FindOSFontByFamily("DejaVu Sans Mono", true, true).familyName, "DejaVu Sans Mono");

    // An unknown family and an empty name must both come back as an empty record, not as a
    // substitute font.
    for (const char* family : {"No Such Family 12345", ""})
    {
        const OSFontInfo none = FindOSFontByFamily(family, false, false);
        EXPECT_TRUE(none.path.empty()) << family;
        EXPECT_TRUE(none.familyName.empty());
        EXPECT_TRUE(none.name.empty());
        EXPECT_FALSE(none.bold);
    }
}

TEST(InstalledFontsTest, ListHoldsEveryFontInFamilyOrder)
{
    const dynamic_array<OSFontInfo> fonts = ListInstalledFonts();
    ASSERT_FALSE(fonts.empty());
    bool sawRegular = false, sawBold = false;
    for (size_t i = 0; i < fonts.size(); ++i)
    {
        if (i > 0)
        {
            const OSFontInfo& a = fonts[i - 1];
            const OSFontInfo& b = fonts[i];
            // Neighbours may tie on both names, so only a step backwards fails: within one family,
            // "DejaVuSans" may precede "DejaVuSans-Bold" but not follow it.
            EXPECT_TRUE(a.familyName < b.familyName || (a.familyName == b.familyName && !(b.name < a.name)));
        }
        // The flags accumulate over the whole list, and a path counts only when its bold flag
        // agrees with the file.
        sawRegular |= EndsWith(fonts[i].path, "/DejaVuSans.ttf") && !fonts[i].bold;
        sawBold |= EndsWith(fonts[i].path, "/DejaVuSans-Bold.ttf") && fonts[i].bold;
    }
    EXPECT_TRUE(sawRegular);
    EXPECT_TRUE(sawBold);
}
