/*
 * Checks that repeated camera frames replace the native texture behind one texture ID, and that
 * the Texture base class gives plain defaults. The first test needs the texture ID map, which the
 * fixture creates after the base set-up and destroys before the base tear-down.
 */
#include <gtest/gtest.h>

#include "Runtime/GfxDevice/TextureIdMap.h"
#include "Runtime/Textures/CameraCaptureTexture.h"
#include "Runtime/Textures/Tests/TextureTestFixture.h"

namespace
{
class CameraCaptureTextureTest : public TextureFixture
{
protected:
    void SetUp() override
    {
        TextureFixture::SetUp();
        CreateTextureIdMap();
    }
    void TearDown() override
    {
        DestroyTextureIdMap();
        TextureFixture::TearDown();
    }
};
} // namespace

TEST_F(CameraCaptureTextureTest, TwoFramesLeaveTheSecondNativeTextureUnderTheRecordsID)
{
    CameraCaptureTexture record;
    record.textureID = m_Device.CreateTextureID();
    UpdateCameraCaptureTexture(0x1234, &record);
    // The second frame must register again under the same ID and overwrite the map entry, not add
    // a new ID.
    UpdateCameraCaptureTexture(0x5678, &record);
    EXPECT_EQ(record.nativeTexture, 0x5678);
    EXPECT_EQ(record.frameState, 1);
    EXPECT_EQ(CountCalls("RegisterNativeTexture"), 2u);
    ASSERT_NE(TextureIdMap::Get(), nullptr);
    EXPECT_EQ(TextureIdMap::Get()->Find(record.textureID), 0x5678);
}

TEST_F(CameraCaptureTextureTest, BaseDefaultsOfATexture)
{
    Texture2D* texture = MakeFilled(8, 4, kTexFormatRGBA32, 0, [](int32_t, int32_t, int32_t) { return 7; });
    ASSERT_NE(texture, nullptr);
    // The qualified calls below bypass virtual dispatch, so they run Texture's own versions even
    // where Texture2D overrides them.
    Texture& base = *texture;
    // No override of the device size: the data size.
    EXPECT_EQ(base.Texture::GetDeviceWidth(), base.GetDataWidth());
    EXPECT_EQ(base.Texture::GetDeviceHeight(), base.GetDataHeight());
    EXPECT_EQ(base.Texture::GetUnscaledTextureID(), (uint32_t)base.GetTextureID());
    EXPECT_FALSE(base.Texture::CanUseNonPowerOfTwoSize());
    EXPECT_FALSE(base.Texture::HasMipMap());
    EXPECT_EQ(base.Texture::CountMipmaps(), 1);
}
