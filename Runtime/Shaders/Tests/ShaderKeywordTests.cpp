/*
 * Checks the registry that turns shader keyword names into bit indices and the 128-bit sets built
 * from those indices. Looking up an unknown name registers it under the next index until the limit
 * is reached. The registry is shared between tests, so the fixture rebuilds it before and after
 * each of its own; the last test works on a set alone and needs no registry.
 */
#include <gtest/gtest.h>

#include <string>

#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Tests/Support/LogCapture.h"

namespace
{
// A registry of the built-in keywords alone, restored afterwards for the other tests.
class ShaderKeywordRegistryTest : public testing::Test
{
protected:
    void SetUp() override
    {
        DestroyShaderKeywordRegistry();
        CreateShaderKeywordRegistry();
        // The overflow message is logged once, so an earlier occurrence in the same process would
        // otherwise keep it out of the capture.
        ClearLogOnceSet();
    }
    void TearDown() override
    {
        DestroyShaderKeywordRegistry();
        CreateShaderKeywordRegistry();
    }
};
} // namespace

TEST_F(ShaderKeywordRegistryTest, BuiltinKeywordsHaveFixedIndices)
{
    EXPECT_EQ(0, GetShaderKeywordIndex("SPOT"));
    EXPECT_EQ(7, GetShaderKeywordIndex("SHADOWS_SCREEN"));
    EXPECT_EQ(22, GetShaderKeywordIndex("FOG_EXP2"));
    EXPECT_EQ(30, GetShaderKeywordIndex("LOD_FADE_CROSSFADE"));
    EXPECT_EQ(31, GetShaderKeywordCount());
    // Built-ins fill 0 to 30, so the first new name gets 31; the repeated lookup finds it and adds
    // nothing.
    EXPECT_EQ(31, GetShaderKeywordIndex("MY_FIRST_KEYWORD"));
    EXPECT_EQ(31, GetShaderKeywordIndex("MY_FIRST_KEYWORD"));
    EXPECT_EQ(32, GetShaderKeywordCount());
    EXPECT_STREQ("MY_FIRST_KEYWORD", GetShaderKeywordName(31));
}

TEST_F(ShaderKeywordRegistryTest, TheKeywordAfterTheLimitIsIgnoredAndLoggedOnce)
{
    // Adds the 97 names KW_31 to KW_127, which take the remaining indices up to the limit of 128.
    for (int i = GetShaderKeywordCount(); i < kMaxShaderKeywords; ++i)
        EXPECT_EQ(i, GetShaderKeywordIndex(("KW_" + std::to_string(i)).c_str()));
    EXPECT_EQ(128, GetShaderKeywordCount());

    LogCapture capture;
    // 127 is also the index of KW_127, so the returned value does not tell a refused keyword from
    // the last one; the unchanged count does.
    EXPECT_EQ(127, GetShaderKeywordIndex("ONE_TOO_MANY"));
    EXPECT_EQ(127, GetShaderKeywordIndex("ONE_TOO_MANY"));
    EXPECT_EQ(128, GetShaderKeywordCount());
    std::string text = capture.Text();
    EXPECT_EQ(1u, CountOccurrences(text, "Maximum number (128) of shader keywords exceeded, keyword ONE_TOO_MANY "
                                         "will be ignored.\nYou will have to delete some shaders or make them use "
                                         "less keywords.\nKeywords used in project now:"));
    // Byte-wise order: "DIRECTIONAL" before "DIRECTIONAL_COOKIE", upper-case before "_EMISSION".
    EXPECT_NE(std::string::npos, text.find("now: DIRECTIONAL DIRECTIONAL_COOKIE DIRLIGHTMAP_COMBINED"));
    EXPECT_NE(std::string::npos, text.find(" VERTEXLIGHT_ON VEXEL_HDR_ON _EMISSION"));
    EXPECT_NE(std::string::npos, text.find(" KW_127 "));
    EXPECT_EQ(127, GetShaderKeywordIndex("ANOTHER_ONE"));
}

TEST_F(ShaderKeywordRegistryTest, ParseKeywordSetSkipsEmptyPieces)
{
    ShaderKeywordSet set = ParseShaderKeywordSet("  FOG_EXP2   SHADOWS_SOFT ");
    EXPECT_EQ(2, set.Count());
    EXPECT_TRUE(set.IsEnabled(22));
    EXPECT_TRUE(set.IsEnabled(9));
    EXPECT_TRUE(ParseShaderKeywordSet("").IsEmpty());
    EXPECT_TRUE(ParseShaderKeywordSet("     ").IsEmpty());
    // Longer than the on-stack scratch buffer.
    std::string longText(300, ' ');
    longText += "POINT";
    longText += std::string(300, ' ');
    ShaderKeywordSet point = ParseShaderKeywordSet(longText.c_str());
    EXPECT_EQ(1, point.Count());
    EXPECT_TRUE(point.IsEnabled(3));
}

TEST(ShaderKeywordSet, BitsOverBothWords)
{
    ShaderKeywordSet set;
    for (int i : {0, 63, 64, 127})
        set.Enable(i);
    EXPECT_EQ(4, set.Count());
    // Bits 0 and 63 are set in both words: index 64 is bit 0 of the second word and 127 is its bit
    // 63.
    EXPECT_EQ(0x8000000000000001ull, set.words[0]);
    EXPECT_EQ(0x8000000000000001ull, set.words[1]);
    set.Disable(63);
    EXPECT_FALSE(set.IsEnabled(63));
    EXPECT_EQ(3, set.Count());
    // Out-of-range indices change nothing.
    set.Enable(-1);
    set.Enable(128);
    EXPECT_EQ(3, set.Count());
    EXPECT_FALSE(set.IsEnabled(128));
    ShaderKeywordSet other = set;
    EXPECT_TRUE(other == set);
    other.Disable(0);
    EXPECT_TRUE(other != set);
    // Here set holds 0, 64 and 127 and other holds 64 and 127: they share two, and 0 is left once
    // other is masked out.
    EXPECT_EQ(2, (set & other).Count());
    EXPECT_EQ(1, (set & ~other).Count());
}
