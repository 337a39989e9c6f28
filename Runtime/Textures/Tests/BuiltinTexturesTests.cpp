/*
 * Checks the built-in textures against a recording device: the bytes of the generated lookup
 * tables, the shader properties that default to them, and the fallbacks for missing device
 * features. The fixture clears the built-in set around each test, and a test sets its capabilities
 * before it calls InitializeBuiltinTextures, which decides by them what to make. Helpers then go
 * from a texture's name to its instance ID, object and pixels.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "Runtime/Shaders/BuiltinShaderParamNames.h"
#include "Runtime/Shaders/BuiltinShaderParamValues.h"
#include "Runtime/Textures/BuiltinTextures.h"
#include "Runtime/Textures/Tests/TextureTestFixture.h"

namespace
{
class BuiltinTexturesTest : public TextureFixture
{
protected:
    void SetUp() override
    {
        TextureFixture::SetUp();
        // The built-in textures are global state, so a set left by an earlier test would make
        // InitializeBuiltinTextures do nothing. TearDown resets them again, before the base
        // fixture goes.
        ResetBuiltinTextures();
        GetGraphicsCaps().has3DTextures = true;
    }
    void TearDown() override
    {
        ResetBuiltinTextures();
        TextureFixture::TearDown();
    }
    // Null both when no texture has the name and when the one found is not a T, so a test also
    // checks the type.
    template <class T> T* Find(const char* name)
    {
        return dynamic_pptr_cast<T>(Object::IDToPointer(GetBuiltinTextureInstanceID(name)));
    }
    // First level of the given image, or null when the texture or its data is absent; callers
    // assert on that before indexing.
    const uint8_t* Pixels(const char* name, int32_t image = 0)
    {
        Texture2D* texture = Find<Texture2D>(name);
        return texture != nullptr && texture->GetSharedData() != nullptr
                   ? texture->GetSharedData()->GetLevelData(image, 0)
                   : nullptr;
    }
    // Gives -1 for a property that is not a built-in texture parameter, which keeps it apart from
    // 0, the value of a known parameter with no texture.
    int32_t DefaultOf(const char* property)
    {
        int32_t index = -1;
        if (!FindBuiltinTexEnvParam(property, &index))
            return -1;
        return GetBuiltinShaderParamValues().GetTexEnv(index)->GetTextureID();
    }
};

TEST_F(BuiltinTexturesTest, ContentsOfTheLookupTextures)
{
    InitializeBuiltinTextures();
    const uint8_t* halo = Pixels("VexelHalo");
    ASSERT_NE(nullptr, halo);
    // One byte per pixel in a 64 x 64 image: indices 0, 63, 4032 and 4095 are the four corners.
    for (int32_t index : {0, 63, 64 * 63, 64 * 64 - 1})
        EXPECT_EQ(0, halo[index]) << index;
    // The four pixels around the centre, 2015, 2016, 2079 and 2080, must all be at full value.
    for (int32_t index : {31 * 64 + 31, 31 * 64 + 32, 32 * 64 + 31, 32 * 64 + 32})
        EXPECT_EQ(255, halo[index]) << index;

    const uint8_t* attenuation = Pixels("VexelAttenuation");
    ASSERT_NE(nullptr, attenuation);
    EXPECT_EQ(kTexFormatAlphaLum16, Find<Texture2D>("VexelAttenuation")->GetTextureFormat());
    uint16_t first, last;
    // Entries are two bytes wide, so they are copied out instead of read through a cast pointer,
    // which would assume alignment. Entry 1023 starts at byte 2046.
    std::memcpy(&first, attenuation, 2);
    std::memcpy(&last, attenuation + 1023 * 2, 2);
    EXPECT_EQ(65535, first);
    EXPECT_EQ(7, last);

    const uint8_t* rotation = Pixels("VexelRandomRotation");
    ASSERT_NE(nullptr, rotation);
    const uint8_t expected[3][4] = {{17, 192, 63, 17}, {17, 192, 63, 17}, {69, 241, 14, 69}};
    for (int32_t p = 0; p < 3; ++p)
        for (int32_t c = 0; c < 4; ++c)
            EXPECT_EQ(expected[p][c], rotation[p * 4 + c]) << p << " " << c;

    // dither tiles: 0 all off, 15 all on, 8 the nine pixels whose threshold is 7 or 9
    const uint8_t* dither = Pixels("VexelDitherMask2D");
    ASSERT_NE(nullptr, dither);
    static const int32_t kThresholds[16] = {0, 9, 3, 9, 9, 4, 9, 7, 2, 9, 1, 9, 9, 6, 9, 5};
    // A tile is 16 bytes, so tile t starts at byte 16 * t. In tile 8 pixel 7, with threshold 7, is
    // on, while pixel 13, with threshold 6, is off.
    for (int32_t j = 0; j < 16; ++j)
    {
        EXPECT_EQ(0, dither[j]);
        EXPECT_EQ(0xFF, dither[15 * 16 + j]);
        EXPECT_EQ(kThresholds[j] >= 7 ? 0xFF : 0, dither[8 * 16 + j]) << j;
    }
    Texture3D* dither3D = Find<Texture3D>("VexelDitherMask3D");
    ASSERT_NE(nullptr, dither3D);
    // The volume version must hold the same 16 tiles of 16 bytes, in the same order.
    EXPECT_EQ(0, std::memcmp(dither, dither3D->GetImageDataPointer(), 256));
    EXPECT_EQ(0, dither3D->GetSettings().m_FilterMode);

    const uint8_t* ramp = Pixels("VexelGrayscaleRamp");
    // Rows are 256 pixels of four bytes and the value equals the column. The first check reads the
    // fourth byte of pixel 200 in row 0, the second the first byte of pixel 200 in row 1.
    EXPECT_EQ(200, ramp[200 * 4 + 3]);
    EXPECT_EQ(200, ramp[256 * 4 + 200 * 4]);
    EXPECT_EQ(1, Find<Texture2D>("VexelGrayscaleRamp")->GetSettings().m_WrapMode);
    const uint8_t* normal = Pixels("VexelNormalMap");
    EXPECT_EQ(0xFF, normal[2]);
    EXPECT_EQ(0x7F, normal[3]);
    EXPECT_EQ(3, Find<Texture2D>("VexelRed")->CountMipmaps());
    EXPECT_EQ(1, Find<Texture2D>("VexelWhite")->GetColorSpaceFlag());
    EXPECT_EQ(61, Find<Texture2D>("VexelWhite")->GetHideFlags());

    Cubemap* cube = Find<Cubemap>("VexelDefaultCube");
    ASSERT_NE(nullptr, cube);
    // The first byte of each face is compared, so a face left unfilled or stored at a wrong offset
    // would show.
    for (int32_t face = 0; face < 6; ++face)
        EXPECT_EQ(0x80, cube->GetSharedData()->GetLevelData(face, 0)[0]) << face;
    const uint8_t* nhx = Pixels("VexelNHxRoughness");
    ASSERT_NE(nullptr, nhx);
    uint16_t corner;
    std::memcpy(&corner, nhx, 2);
    EXPECT_EQ(0, corner); // n = 0 in column 0
}

TEST_F(BuiltinTexturesTest, DefaultsAndAccessors)
{
    // Before initialization the accessors must answer null and 0 without creating anything on
    // demand.
    EXPECT_EQ(nullptr, GetBuiltinWhiteTexture());
    EXPECT_EQ(0, GetBuiltinBlackTextureID());
    InitializeBuiltinTextures();
    Texture2D* white = GetBuiltinWhiteTexture();
    ASSERT_NE(nullptr, white);
    EXPECT_STREQ("VexelWhite", white->GetName());
    EXPECT_STREQ("VexelBlack", GetBuiltinBlackTexture()->GetName());
    EXPECT_STREQ("VexelHalo", GetBuiltinHaloTexture()->GetName());
    EXPECT_STREQ("VexelAttenuation", GetBuiltinAttenuationTexture()->GetName());
    EXPECT_EQ(GetBuiltinBlackCubeTexture()->GetTextureID(), GetBuiltinBlackCubeTextureID());

    // Shader parameters hold texture IDs, not instance IDs, so the defaults are compared with
    // GetTextureID.
    EXPECT_EQ(white->GetTextureID(), DefaultOf("white"));
    EXPECT_EQ(GetBuiltinBlackTextureID(), DefaultOf("vexel_Lightmap"));
    EXPECT_EQ(Find<Texture2D>("VexelGrey")->GetTextureID(), DefaultOf("grey"));
    EXPECT_EQ(Find<Texture2D>("VexelNormalMap")->GetTextureID(), DefaultOf("bump"));
    EXPECT_EQ(GetBuiltinBlackCubeTextureID(), DefaultOf("vexel_SpecCube0"));
    EXPECT_EQ(Find<Texture3D>("VexelDitherMask3D")->GetTextureID(), DefaultOf("_DitherMaskLOD"));

    const int32_t default2D = Find<Texture2D>("VexelDefault2D")->GetTextureID();
    EXPECT_EQ(default2D, GetDefaultTextureIDForDimension(kTexDim2D));
    // A request for any dimension falls back to the 2D default.
    EXPECT_EQ(default2D, GetDefaultTextureIDForDimension(kTexDimAny));
    EXPECT_EQ(Find<Texture3D>("VexelDefault3D")->GetTextureID(), GetDefaultTextureIDForDimension(kTexDim3D));
    EXPECT_EQ(Find<Cubemap>("VexelDefaultCube")->GetTextureID(),
              GetDefaultTextureIDForDimension(kTexDimCube));

    // a second call makes nothing
    const int32_t whiteID = white->GetInstanceID();
    // Counted after the first call, so equality below means the second one uploaded no 2D texture.
    // The unchanged instance ID shows that the white texture was not replaced either.
    const int32_t uploads = m_Device.CountCallsNamed("UploadTexture2D");
    InitializeBuiltinTextures();
    EXPECT_EQ(uploads, m_Device.CountCallsNamed("UploadTexture2D"));
    EXPECT_EQ(whiteID, GetBuiltinTextureInstanceID("VexelWhite"));
}

TEST_F(BuiltinTexturesTest, WithoutVolumeTexturesOrSixteenBitLookups)
{
    // Both capabilities must be off before initialization, because the choice of textures and
    // formats is made there.
    GetGraphicsCaps().has3DTextures = false;
    GetGraphicsCaps().textureFormatSupported[kTexFormatAlphaLum16] = false;
    InitializeBuiltinTextures();
    EXPECT_EQ(0, GetBuiltinTextureInstanceID("VexelDefault3D"));
    EXPECT_EQ(0, GetBuiltinTextureInstanceID("VexelDitherMask3D"));
    EXPECT_EQ(0, GetDefaultTextureIDForDimension(kTexDim3D));
    // The parameter is still known, since an unknown one would give -1, but no texture is bound to
    // it.
    EXPECT_EQ(0, DefaultOf("_DitherMaskLOD"));
    EXPECT_EQ(0, m_Device.CountCallsNamed("UploadTexture3D"));
    Texture2D* attenuation = GetBuiltinAttenuationTexture();
    ASSERT_NE(nullptr, attenuation);
    EXPECT_EQ(kTexFormatAlpha8, attenuation->GetTextureFormat());
    // In the 8-bit fallback the first entry is 255, the top of its range, as 65535 is in the
    // 16-bit table.
    EXPECT_EQ(255, attenuation->GetSharedData()->GetData()[0]);
    EXPECT_EQ(kTexFormatAlpha8, Find<Texture2D>("VexelNHxRoughness")->GetTextureFormat());
}
} // namespace
