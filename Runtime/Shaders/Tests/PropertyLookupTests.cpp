// The three-level lookup of a draw: built-ins, then the material's sheet, then the global sheet.
#include <gtest/gtest.h>

#include "Runtime/Shaders/BuiltinShaderParamValues.h"
#include "Runtime/Shaders/ShaderDesc/PropertySheet.h"
#include "Runtime/Shaders/ShaderDesc/TexEnv.h"

using ShaderDesc::GetPropertyLocationSource;
using ShaderDesc::kLocationBuiltin;
using ShaderDesc::kLocationGlobal;
using ShaderDesc::kLocationNoProperty;
using ShaderDesc::kLocationNotFound;
using ShaderDesc::kLocationSheet;
using ShaderDesc::PropertySheet;
using ShaderDesc::TexEnv;

namespace
{
// Gives a test its own material sheet and global state, so the values it sets in them do not reach
// the global sheet made at start-up.
class PropertyLookup : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Global.properties = VexelNew<PropertySheet>(kMemShader, kMemShader);
        m_Sheet = VexelNew<PropertySheet>(kMemShader, kMemShader);
    }
    void TearDown() override
    {
        // Release gives up the reference that VexelNew left with the fixture.
        m_Sheet->Release();
        m_Global.properties->Release();
    }
    // Extracts the source part of a location; the low 32 bits, which the tests read with a plain
    // cast, hold the value's offset in the sheet.
    static uint32_t Source(uint64_t location) { return GetPropertyLocationSource(location); }

    GlobalShaderState m_Global;
    PropertySheet* m_Sheet = nullptr;
};
} // namespace

TEST_F(PropertyLookup, OrderIsBuiltinThenMaterialThenGlobal)
{
    const FastPropertyName both("_LookupBoth"), globalOnly("_LookupGlobal"), absent("_LookupAbsent");
    m_Sheet->SetFloat(both, 1.0f);
    m_Global.properties->SetFloat(both, 2.0f);
    m_Global.properties->SetFloat(globalOnly, 3.0f);
    uint64_t location = 0;
    // Both sheets hold this id, so 1 and not 2 shows that the material's sheet is searched first.
    EXPECT_EQ(1.0f, PropertySheet::GetFloatValue(m_Sheet, &m_Global, both.index, &location));
    EXPECT_EQ(kLocationSheet, Source(location));
    EXPECT_EQ((uint32_t)m_Sheet->FindFloat(both), (uint32_t)location);
    EXPECT_EQ(3.0f, PropertySheet::GetFloatValue(m_Sheet, &m_Global, globalOnly.index, &location));
    EXPECT_EQ(kLocationGlobal, Source(location));
    EXPECT_EQ(0.0f, PropertySheet::GetFloatValue(m_Sheet, &m_Global, absent.index, &location));
    EXPECT_EQ(kLocationNotFound, Source(location));
    // With no value found the offset half is -1, the same result the Find methods give for an
    // absent id.
    EXPECT_EQ(0xFFFFFFFFu, (uint32_t)location);

    // A built-in id never reaches the sheets: its float is the built-in vector's x.
    const FastPropertyName time("_Time");
    ASSERT_TRUE(time.IsBuiltinVector());
    // The built-in values live outside both sheets and outlast this fixture.
    GetBuiltinShaderParamValues().vectors[time.BuiltinIndex()] = Vector4f(0.5f, 10.0f, 20.0f, 30.0f);
    m_Sheet->SetFloat(time, 99.0f);
    EXPECT_EQ(0.5f, PropertySheet::GetFloatValue(m_Sheet, &m_Global, time.index, &location));
    EXPECT_EQ(kLocationBuiltin, Source(location));
    // The same id read as a vector yields the whole built-in value, so z is 20.
    EXPECT_EQ(20.0f, PropertySheet::GetVectorValue(m_Sheet, &m_Global, time.index, &location).z);
}

// Id -1 stands for no property at all. Floats, vectors and buffers then read as zero and matrices
// as identity, with a source distinct from that of a valid id that no sheet holds.
TEST_F(PropertyLookup, NoPropertyGivesTheFallbacks)
{
    uint64_t location = 0;
    EXPECT_EQ(0.0f, PropertySheet::GetFloatValue(m_Sheet, &m_Global, -1, &location));
    EXPECT_EQ(kLocationNoProperty, Source(location));
    EXPECT_EQ(0.0f, PropertySheet::GetVectorValue(m_Sheet, &m_Global, -1, &location).w);
    EXPECT_EQ(kLocationNoProperty, Source(location));
    EXPECT_TRUE(PropertySheet::GetMatrixValue(m_Sheet, &m_Global, -1, &location).IsIdentity(0.0f));
    EXPECT_EQ(0u, PropertySheet::GetBufferValue(m_Sheet, &m_Global, -1, &location));
    EXPECT_EQ(kLocationNoProperty, Source(location));
    // The texture lookup returns a default environment of the requested dimension, here 3, and
    // reports not found where the other getters report no property.
    EXPECT_EQ(3, PropertySheet::GetTexEnvValue(m_Sheet, &m_Global, -1, 3, &location).GetTextureDimension());
    EXPECT_EQ(kLocationNotFound, Source(location));
    // Null sheets are simply not searched.
    EXPECT_EQ(0.0f, PropertySheet::GetFloatValue(nullptr, nullptr, FastPropertyName("_X").index, &location));
    EXPECT_EQ(kLocationNotFound, Source(location));
}

// An entry is accepted when it has a texture and its dimension fits the request; otherwise the
// search goes on to the next sheet and ends at a default environment.
TEST_F(PropertyLookup, TexturesMustFitAndEmptyEntriesFallThrough)
{
    const FastPropertyName tex("_LookupTex");
    // The sheet's entry has no texture: the global one is used.
    m_Sheet->AddTexture(tex, VexelNew<TexEnv>(kMemShader, nullptr, 2));
    TexEnv* globalEnv = VexelNew<TexEnv>(kMemShader, nullptr, 2);
    m_Global.properties->AddTexture(tex, globalEnv);
    // Texture id 7, 4 by 4 texels, texel size 1/4; the multiplier of 1 leaves the scale as it is.
    m_Global.properties->SetTextureByID(tex, 7, 4, 4, 0.25f, 0.25f, 1.0f, 1.0f);
    uint64_t location = 0;
    const TexEnv& found = PropertySheet::GetTexEnvValue(m_Sheet, &m_Global, tex.index, 2, &location);
    EXPECT_EQ(kLocationGlobal, Source(location));
    EXPECT_EQ(7, found.GetTextureID());
    // A cube request does not accept the 2D texture anywhere: the default environment of dimension 4.
    const TexEnv& cube = PropertySheet::GetTexEnvValue(m_Sheet, &m_Global, tex.index, 4, &location);
    EXPECT_EQ(kLocationNotFound, Source(location));
    EXPECT_EQ(0, cube.GetTextureID());
    EXPECT_EQ(4, cube.GetTextureDimension());
}
