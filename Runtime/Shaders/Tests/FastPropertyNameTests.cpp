/*
 * Checks how property names become ids and how ids lead back to names. Built-in names get fixed
 * tagged ids, others get the next index in a table that outlives a single test, and a hash lookup
 * finds a name's id from 28 bits. Cases that rely on a new or unique name therefore use names of
 * their own.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "Runtime/Shaders/BuiltinShaderParamNames.h"
#include "Runtime/Shaders/FastPropertyName.h"

extern FastPropertyName gNameDeclaredBeforeStartup;
// Holds the id read before start-up, so the first test can compare it with the object's index
// afterwards.
extern int32_t gNameIdBeforeStartup;

TEST(FastPropertyName, StaticNameIsQueuedUntilTheTableExists)
{
    EXPECT_EQ(-1, gNameIdBeforeStartup);
    ASSERT_NE(-1, gNameDeclaredBeforeStartup.index);
    EXPECT_STREQ("_DeclaredBeforeStartup", gNameDeclaredBeforeStartup.GetName());
    EXPECT_EQ(gNameDeclaredBeforeStartup.index, InternPropertyName("_DeclaredBeforeStartup"));
}

TEST(FastPropertyName, BuiltinNamesTakeTheirTaggedIds)
{
    struct Case
    {
        const char* name;
        uint32_t id;
        // The name the id reads back as, which need not be the one looked up:
        // glstate_light2_position comes back as vexel_LightPosition2.
        const char* nameOfId;
    } cases[] = {
        {"glstate_matrix_projection", 0x80000001u, "glstate_matrix_projection"},
        {"vexel_MatrixV", 0x80000000u, "vexel_MatrixV"},
        {"vexel_World2Shadow0", 0x80000005u, "_World2Shadow"},
        {"vexel_LightColor0", 0x40000000u, "vexel_LightColor0"},
        {"vexel_LODFade", 0x4000003Cu, "vexel_LODFade"},
        {"glstate_light2_position", 0x4000000Au, "vexel_LightPosition2"},
        {"white", 0xC0000000u, "white"},
        {"_PlanarReflectionTex2", 0xC0000017u, "_PlanarReflectionTex2"},
    };
    for (const Case& c : cases)
    {
        FastPropertyName a(c.name), b(c.name);
        // Compared unsigned because ids with the top bit set are negative as int32_t: 0x80000001
        // is -2147483647. A negative index therefore does not by itself mean unset.
        EXPECT_EQ(c.id, (uint32_t)a.index) << c.name;
        EXPECT_EQ(a.index, b.index) << c.name;
        EXPECT_TRUE(a.IsBuiltin());
        EXPECT_STREQ(c.nameOfId, a.GetName()) << c.name;
    }
    // The text comes from the built-in table, not from the interned copy.
    EXPECT_EQ(GetBuiltinMatrixParamName(1), FastPropertyName::GetName((int32_t)0x80000001u));
}

TEST(FastPropertyName, InstanceMatricesAndCaseVariantsAreOrdinary)
{
    FastPropertyName mvp("glstate_matrix_mvp");
    FastPropertyName upper("VEXEL_LIGHTCOLOR0");
    EXPECT_FALSE(mvp.IsBuiltin());
    EXPECT_FALSE(upper.IsBuiltin());
    EXPECT_TRUE(FindBuiltinInstanceMatrix("glstate_matrix_mvp", nullptr));
}

TEST(FastPropertyName, OrdinaryNamesAreInternedOnceInOrder)
{
    FastPropertyName first("_FirstNewTestName");
    FastPropertyName second("_SecondNewTestName");
    FastPropertyName again("_FirstNewTestName");
    EXPECT_GE(first.index, 0);
    // Holds only if neither name was interned earlier in the process; a name already in the table
    // would keep its old index.
    EXPECT_EQ(first.index + 1, second.index);
    EXPECT_EQ(first.index, again.index);
    EXPECT_STREQ("_SecondNewTestName", second.GetName());
}

TEST(FastPropertyName, UnknownIdsHaveNoName)
{
    EXPECT_STREQ("<noninit>", FastPropertyName::GetName(-1));
    EXPECT_STREQ("<noninit>", FastPropertyName::GetName(0x3FFFFFFF));
    FastPropertyName unset;
    EXPECT_EQ(-1, unset.index);
    EXPECT_STREQ("<noninit>", unset.GetName());
}

TEST(FastPropertyName, NameHashAndReverseLookup)
{
    EXPECT_EQ(0x52441C2u, GetPropertyNameHash("abc"));
    FastPropertyName color("_HashLookupColor");
    EXPECT_EQ(color.index, FindPropertyNameByHash(GetPropertyNameHash("_HashLookupColor")));
    EXPECT_LE(GetPropertyNameHash("_HashLookupColor"), 0x0FFFFFFFu);
}

TEST(FastPropertyName, SharedHashGivesTheNameThatSortsLast)
{
    // Find two short names whose 28-bit hashes collide (the search space makes one certain).
    char a[8] = {}, b[8] = {};
    bool found = false;
    static uint32_t seen[1u << 16];
    static char seenName[1u << 16][8];
    // Fills the slots with 0xFFFFFFFF, which no 28-bit hash equals, so an unused slot is never
    // taken for a match.
    std::memset(seen, 0xFF, sizeof(seen));
    // A slot keeps the latest hash with its low 16 bits, so a match needs the other 12 bits to
    // agree, about one try in 4096 for evenly spread hashes. Two million tries then give some 490
    // expected matches.
    for (uint32_t n = 0; n < 2000000 && !found; ++n)
    {
        static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_#";
        char name[8];
        uint64_t v = (uint64_t)n * 0x9E3779B97F4A7C15ull;
        name[0] = 'h';
        // Takes six 6-bit groups, bits 6 to 41 of v, as indices into the 64-character alphabet.
        for (int i = 1; i < 7; ++i)
            name[i] = kAlphabet[(v >> (6 * i)) & 63];
        name[7] = 0;
        uint32_t hash = GetPropertyNameHash(name);
        uint32_t slot = hash & 0xFFFF;
        if (seen[slot] == hash)
        {
            std::memcpy(a, seenName[slot], 8);
            std::memcpy(b, name, 8);
            found = true;
        }
        else
        {
            seen[slot] = hash;
            std::memcpy(seenName[slot], name, 8);
        }
    }
    ASSERT_TRUE(found);
    FastPropertyName first(a), second(b);
    // The name a is interned before b, so this picks by byte order and not by age.
    int32_t last = std::strcmp(a, b) < 0 ? second.index : first.index;
    EXPECT_EQ(last, FindPropertyNameByHash(GetPropertyNameHash(a)));
}
