// Property blocks: shapes, first-entry lookups, refused shape changes and the value hash.
#include <gtest/gtest.h>

#include "Runtime/Shaders/ShaderPropertyBlock.h"
#include "Tests/Support/LogCapture.h"

namespace
{
FastPropertyName Name(const char* text)
{
    return FastPropertyName(text);
}
} // namespace

TEST(ShaderPropertyBlock, SetComponentCreatesAndShapesAreKept)
{
    // The first component write creates the whole four-float entry: only component 2 is given, so
    // components 0, 1 and 3 must read as zero.
    ShaderPropertyBlock block;
    block.SetVectorComponent(Name("_V"), 4, 2, 7.0f);
    const float* v = block.FindVector(Name("_V"));
    ASSERT_NE(nullptr, v);
    EXPECT_EQ(0.0f, v[0]);
    EXPECT_EQ(7.0f, v[2]);
    EXPECT_EQ(0.0f, v[3]);
    // A float of the same name is another shape: refused, the vector unchanged.
    LogCapture log;
    block.SetFloat(Name("_V"), 3.0f);
    EXPECT_TRUE(log.Contains("The material property is different from already stored property."));
    EXPECT_EQ(7.0f, block.FindVector(Name("_V"))[2]);
    EXPECT_EQ(nullptr, block.FindFloat(Name("_V")));
    // Out-of-range components never write past the entry.
    block.SetVectorComponent(Name("_W"), 4, 4, 1.0f);
    block.SetVectorComponent(Name("_W"), 5, 0, 1.0f);
    // Component 4 of a four-component vector and a vector of 5 components are both refused before
    // an entry is made, so the name must stay unknown.
    EXPECT_EQ(nullptr, block.FindVector(Name("_W")));
}

TEST(ShaderPropertyBlock, AddingTwiceKeepsBothAndFindsTheFirst)
{
    ShaderPropertyBlock block;
    block.AddFloat(Name("_F"), 1.0f);
    block.AddFloat(Name("_F"), 2.0f);
    EXPECT_EQ(2u, block.GetEntries().size());
    EXPECT_EQ(1.0f, *block.FindFloat(Name("_F")));
    // Unlike the Add calls above, a second set rewrites the entry it finds. Two floats plus one
    // texture make 3 entries, and the texture's dimension goes from 2 to 3 and its value from 42
    // to 43.
    block.SetTexture(Name("_T"), 2, 42);
    block.SetTexture(Name("_T"), 3, 43);
    ASSERT_EQ(3u, block.GetEntries().size());
    EXPECT_EQ(3, block.GetEntries()[2].textureDimension);
    EXPECT_EQ(43u, *block.Find(Name("_T"), 1, 1));
}

TEST(ShaderPropertyBlock, HashFollowsValuesNotNames)
{
    ShaderPropertyBlock empty;
    EXPECT_EQ(ShaderPropertyBlock::EmptyHash(), empty.GetHash());
    empty.UpdateHash();
    EXPECT_EQ(ShaderPropertyBlock::EmptyHash(), empty.GetHash());

    const float color[4] = {0.5f, 0.25f, 1.0f, 1.0f};
    ShaderPropertyBlock a, b, c;
    // Blocks a and b hold equal values in the same order under different names; c differs from a
    // only in the float, 0.75 instead of 0.5.
    a.AddVector(Name("_Color"), color);
    a.AddFloat(Name("_Cutoff"), 0.5f);
    b.AddVector(Name("_Tint"), color);
    b.AddFloat(Name("_Other"), 0.5f);
    c.AddVector(Name("_Color"), color);
    c.AddFloat(Name("_Cutoff"), 0.75f);
    a.UpdateHash();
    b.UpdateHash();
    c.UpdateHash();
    EXPECT_EQ(a.GetHash(), b.GetHash());
    EXPECT_NE(a.GetHash(), c.GetHash());
    EXPECT_NE(ShaderPropertyBlock::EmptyHash(), a.GetHash());
    a.Clear();
    EXPECT_EQ(ShaderPropertyBlock::EmptyHash(), a.GetHash());
    EXPECT_TRUE(a.GetEntries().empty());
}

TEST(ShaderPropertyBlock, RecordedDataIsCheckedAndReferenced)
{
    ShaderPropertyBlock::Entry entries[2] = {{Name("_A").index, 1, 1, 0, 1, 0}, {Name("_B").index, 1, 4, 0, 1, 1}};
    const uint32_t values[5] = {1, 2, 3, 4, 5};
    ShaderPropertyBlock recorded(entries, 2, values, 5);
    // Construction over recorded arrays computes no hash, so it reads 0 here.
    EXPECT_EQ(0u, recorded.GetHash());
    ASSERT_EQ(2u, recorded.GetEntries().size());
    // The block points at the caller's array instead of copying it, so the arrays must outlive the
    // block.
    EXPECT_EQ(entries, recorded.GetEntries().data());
    EXPECT_EQ(2u, *recorded.Find(Name("_B"), 1, 4));
    // An entry past the values is refused as a whole.
    LogCapture log;
    // Four values starting at index 2 would need 6 values where only 5 exist. The first entry
    // still fits, yet the block must come out empty.
    entries[1].valueIndex = 2;
    ShaderPropertyBlock bad(entries, 2, values, 5);
    EXPECT_TRUE(bad.GetEntries().empty());
    EXPECT_TRUE(bad.GetValues().empty());
}
