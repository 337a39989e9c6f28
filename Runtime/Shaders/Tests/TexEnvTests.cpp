/*
 * Checks how a texture slot picks the texture it binds, along with its scale and offset, its
 * companion vectors and the decode values per usage mode. A slot given texture id 0 looks up its
 * default name among the built-in textures, then in the global property sheet, and when it is
 * bound it can still fall back to a default for its dimension. Those tables are global, so tests
 * that write built-in entries or dimension defaults put them back at the end.
 */
#include <gtest/gtest.h>

#include "Runtime/Shaders/BuiltinShaderParamValues.h"
#include "Runtime/Shaders/ShaderDesc/PropertySheet.h"
#include "Runtime/Shaders/ShaderDesc/TexEnv.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/TestTexture.h"

// A namespace of its own keeps this file's helpers apart from those of the files batched with it.
namespace TexEnvTesting
{
using ShaderDesc::TexEnv;

TEST(TexEnv, ScaleAndOffsetSnapToTheirDefaults)
{
    // A scale about 5e-7 away from 1 becomes exactly 1, while one 1e-5 away is kept as given.
    struct Case
    {
        float x, y;
        Vector2f scale;
    } scales[] = {
        {1.0000005f, 1.0f, {1, 1}}, {1.00001f, 1.0f, {1.00001f, 1}}, {1.0f, 2.0f, {1, 2}}};
    for (const Case& c : scales)
    {
        TexEnv env;
        env.SetScale(c.x, c.y);
        EXPECT_EQ(c.scale, env.GetScale());
    }
    TexEnv env;
    env.SetOffset(0.0000009f, -0.0000009f);
    EXPECT_EQ(Vector2f(0, 0), env.GetOffset());
    EXPECT_EQ(0.0f, env.GetOffset().x);
    env.SetOffset(0.5f, 0);
    EXPECT_EQ(Vector2f(0.5f, 0), env.GetOffset());
}

TEST(TexEnv, DimensionMismatchNamesBothDimensions)
{
    TexEnv declared2D("", kTexDim2D);
    TestTexture cube(3, kTexDimCube, 16, 16);
    LogCapture capture;
    // The mismatch is reported but the texture is bound all the same.
    declared2D.SetTexture(cube.GetTextureID(), cube.GetDimension(), &cube, -1);
    EXPECT_TRUE(capture.Contains("Error assigning cubemap texture to 2D texture property: Dimensions must match"));
    EXPECT_EQ(3, declared2D.GetBoundTextureID());

    capture.Clear();
    // A slot built without a declared dimension accepts a cubemap and logs nothing.
    TexEnv any;
    any.SetTexture(cube.GetTextureID(), cube.GetDimension(), &cube, -1);
    EXPECT_TRUE(capture.Text().empty());
}

TEST(TexEnv, DefaultTextureComesFromBuiltinsThenTheGlobalSheet)
{
    // This is a reference to the shared built-in entry, which is why it is emptied again on the
    // last line.
    ShaderDesc::TexEnv& white = GetBuiltinShaderParamValues().texEnvs[0];
    TestTexture whiteTexture(1001, kTexDim2D, 4, 4);
    white.AssignTexture(&whiteTexture, nullptr, -1, nullptr, -1);

    TexEnv usesWhite("white", kTexDim2D);
    usesWhite.SetTexture(0, 0, nullptr, -1);
    EXPECT_EQ(1001, usesWhite.GetBoundTextureID());

    GlobalShaderState* global = GetGlobalShaderStatePtr();
    ASSERT_NE(nullptr, global);
    TestTexture globalTexture(1002, kTexDim2D, 4, 4);
    global->properties->SetTexture(FastPropertyName("_GlobalDefaultTex"), &globalTexture);
    TexEnv usesGlobal("_GlobalDefaultTex", kTexDim2D);
    usesGlobal.SetTexture(0, 0, nullptr, -1);
    EXPECT_EQ(1002, usesGlobal.GetBoundTextureID());

    TexEnv missing("_NoSuchGlobalTex", kTexDim2D);
    missing.SetTexture(0, 0, nullptr, -1);
    EXPECT_EQ(0, missing.GetBoundTextureID());
    white.AssignTexture(nullptr, nullptr, -1, nullptr, -1);
}

TEST(TexEnv, BindingFallsBackToTheDimensionDefault)
{
    SetDefaultTextureIDForDimension(kTexDimCube, 555);
    TexEnv noDefault("", kTexDimCube);
    noDefault.SetTexture(0, 0, nullptr, -1);
    // The slot itself keeps id 0; only the binding filled in below receives 555, the default for
    // cubemaps.
    EXPECT_EQ(0, noDefault.GetBoundTextureID());
    ShaderDesc::TextureBinding binding{};
    noDefault.GetTextureBinding(0x1234, 7, binding);
    EXPECT_EQ(0x1234, binding.nameID);
    EXPECT_EQ(7, binding.unitWord);
    EXPECT_EQ(555, binding.textureID);
    // With no texture assigned the slot reports 2D, although it was declared as a cubemap.
    EXPECT_EQ(kTexDim2D, noDefault.GetTextureDimension());
    SetDefaultTextureIDForDimension(kTexDimCube, 0);
}

TEST(TexEnv, AssignTextureWritesItsCompanionVectors)
{
    TestTexture texture(12, kTexDim2D, 128, 64);
    texture.m_UsageMode = 2;
    TexEnv env;
    Vector4f texel, decode;
    // The texel vector is (1/width, 1/height, width, height), here for 128 by 64, and it is also
    // stored in built-in vector 88. Usage mode 2 gives the decode values (5, 1, 0, 0).
    env.AssignTexture(&texture, &texel, 88, &decode, -1);
    EXPECT_EQ(Vector4f(1.0f / 128, 1.0f / 64, 128, 64), texel);
    EXPECT_EQ(texel, GetBuiltinShaderParamValues().vectors[88]);
    EXPECT_EQ(Vector4f(5.0f, 1.0f, 0, 0), decode);
    EXPECT_EQ(12, env.GetBoundTextureID());
    // The override changes only what is bound; the slot still remembers texture 12 as its own.
    env.OverrideBoundTexture(99, 0.5f, 0.25f);
    EXPECT_EQ(99, env.GetBoundTextureID());
    EXPECT_EQ(12, env.GetTextureID());
    EXPECT_EQ(-1, env.GetScaleOffsetSlot());
    GetBuiltinShaderParamValues().vectors[88] = Vector4f();
}

TEST(TextureDecodeValues, ByUsageModeAndColorSpace)
{
    // Modes 1, 2, 4, 5 and 7 have values of their own here; 0, 3 and the negative mode give the
    // plain (1, 0.01, 0, 0). In linear space mode 5 expects 34.493244, which is 5 raised to the
    // power 2.2.
    struct Case
    {
        int32_t mode;
        bool linear;
        Vector4f expected;
    } cases[] = {
        {0, false, {1, 0.01f, 0, 0}},  {1, true, {2, 0.01f, 0, 0}},   {7, false, {2, 0.01f, 0, 0}},
        {2, false, {5, 1, 0, 0}},      {5, true, {34.493244f, 2.2f, 0, 0}}, {4, true, {2, 0.01f, -1, 0}},
        {3, true, {1, 0.01f, 0, 0}},   {-9, false, {1, 0.01f, 0, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, GetTextureDecodeValues(c.mode, c.linear)) << c.mode;
}

TEST(TexEnv, ABuiltinNameOfAnotherKindIsNoDefaultTexture)
{
    // "vexel_SpecCube1_ProbePosition" is built-in vector 115: no entry of the 24-entry texture table.
    for (const char* name : {"vexel_SpecCube1_ProbePosition", "vexel_CameraInvProjection"})
    {
        TexEnv env(name, kTexDim2D);
        // The name does resolve to a built-in, but to an index in another table. Used as a texture
        // index, 115 would read far past the 24 entries, so the lookup must check the kind and end
        // with no texture.
        ASSERT_TRUE(env.GetDefaultTextureName().IsBuiltin());
        env.SetTexture(0, 0, nullptr, -1);
        EXPECT_EQ(0, env.GetBoundTextureID()) << name;
    }
}
} // namespace TexEnvTesting
