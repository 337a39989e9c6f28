#include <gtest/gtest.h>

#include <vector>

#include "Runtime/GfxDevice/GLES/GLESTextureUpload.h"
#include "Runtime/GfxDevice/GLES/Tests/GLESTestFixture.h"
#include "Runtime/GfxDevice/GLES/Tests/GLESTestPrograms.h"
#include "Tests/Support/LogCapture.h"

namespace
{
class GLESTextureUploadTest : public GLESApiTest
{
protected:
    void SetUp() override
    {
        GLESApiTest::SetUp();
        UseCurrentGLESApi(api);
    }
    void TearDown() override
    {
        if (api != nullptr)
            for (uint32_t& texture : textures)
                api->DeleteTexture(texture);
    }
    uint32_t NewTexture()
    {
        textures.push_back(api->CreateTexture(2));
        return textures.back();
    }
    // Level 0 of a 2D RGBA8 texture, read through a framebuffer.
    std::vector<uint8_t> ReadLevel0(uint32_t texture, int32_t width, int32_t height)
    {
        GLuint framebuffer = 0;
        api->glGenFramebuffers(1, &framebuffer);
        const uint32_t previous = api->GetFramebufferBinding(0);
        api->BindFramebuffer(0, framebuffer);
        api->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        std::vector<uint8_t> pixels((size_t)width * height * 4);
        api->BindFramebuffer(1, framebuffer);
        api->glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        api->BindFramebuffer(0, previous);
        api->BindFramebuffer(1, previous);
        uint32_t name = framebuffer;
        api->DeleteFramebuffer(name);
        return pixels;
    }
    std::vector<uint32_t> textures;
};

TEST_F(GLESTextureUploadTest, ShortDataIsRefusedBeforeAnyUpload)
{
    const uint32_t texture = NewTexture();
    std::vector<uint8_t> data(4 * 4 * 4 + 2 * 2 * 4 - 1, 0x80);
    LogCapture log;
    // Two levels of a 4x4 RGBA32 texture need 80 bytes; 79 are given.
    EXPECT_EQ(UploadTexture(*api, texture, 2, 4, data.data(), (int64_t)data.size(), 0, 4, 4, 1, 2, 0), 0);
    EXPECT_TRUE(log.Contains("79 bytes given, 80 needed")) << log.Text();
    log.Clear();
    EXPECT_FALSE(UploadTextureSubImage(*api, texture, 4, data.data(), 15, 0, 0, 0, 2, 2, 0));
    EXPECT_TRUE(log.Contains("15 bytes given, 16 needed")) << log.Text();
    // Cube faces must not overlap: a stride below one face's size is refused.
    log.Clear();
    std::vector<uint8_t> cube(6 * 64, 0);
    EXPECT_EQ(UploadTexture(*api, texture, 4, 4, cube.data(), (int64_t)cube.size(), 32, 4, 4, 1, 1, 0), 0);
    EXPECT_TRUE(log.Contains("Texture upload refused")) << log.Text();
}

TEST_F(GLESTextureUploadTest, MipCountIsClampedToTheChain)
{
    const uint32_t texture = NewTexture();
    // A 4x4 chain has 3 levels: 64 + 16 + 4 bytes, whatever count the caller gives.
    std::vector<uint8_t> data(84, 0xFF);
    EXPECT_EQ(UploadTexture(*api, texture, 2, 4, data.data(), (int64_t)data.size(), 0, 4, 4, 1, 12, 0), 84);
}

TEST_F(GLESTextureUploadTest, CompressedVolumeTexturesAreRefused)
{
    LogCapture log;
    std::vector<uint8_t> data(4096, 0);
    EXPECT_EQ(UploadTexture(*api, NewTexture(), 3, 12, data.data(), (int64_t)data.size(), 0, 4, 4, 4, 1, 0), 0);
    EXPECT_TRUE(log.Contains("cannot be a 3D texture")) << log.Text();
}

TEST_F(GLESTextureUploadTest, ConvertedFormatsArriveAsTheirUploadFormat)
{
    // ARGB32 (5) goes up as RGBA32 (4): bytes a, r, g, b become r, g, b, a.
    const uint32_t texture = NewTexture();
    std::vector<uint8_t> argb;
    for (int32_t i = 0; i < 4; ++i)
        argb.insert(argb.end(), {255, 10, 20, 30});
    EXPECT_EQ(UploadTexture(*api, texture, 2, 5, argb.data(), (int64_t)argb.size(), 0, 2, 2, 1, 1, 0), 16);
    const std::vector<uint8_t> pixels = ReadLevel0(texture, 2, 2);
    EXPECT_EQ(pixels[0], 10);
    EXPECT_EQ(pixels[1], 20);
    EXPECT_EQ(pixels[2], 30);
    EXPECT_EQ(pixels[3], 255);
    EXPECT_EQ(GetUploadFormat(*api, 2), 13);
    EXPECT_EQ(GetUploadFormat(*api, 8), 3);
}

TEST_F(GLESTextureUploadTest, CompressedFormatWithoutDecoderIsFilledMagentaAndSaidOnce)
{
    // ATC is not on this driver, and there is no decoder for it: the staging level is magenta.
    if (IsTextureFormatSupportedGLES(*api, 35))
        GTEST_SKIP() << "the driver samples ATC";
    const uint32_t texture = NewTexture();
    std::vector<uint8_t> data(8 * 2, 0x5A);
    LogCapture log;
    EXPECT_EQ(UploadTexture(*api, texture, 2, 35, data.data(), (int64_t)data.size(), 0, 4, 4, 1, 1, 0), 64);
    EXPECT_EQ(UploadTexture(*api, texture, 2, 35, data.data(), (int64_t)data.size(), 0, 4, 4, 1, 1, 0), 64);
    const std::string text = log.Text();
    EXPECT_EQ(CountOccurrences(text, "WARNING: ATC texture format is not supported, decompressing texture\n"), 2u);
    EXPECT_LE(CountOccurrences(text, "shown as magenta"), 1u);
    const std::vector<uint8_t> pixels = ReadLevel0(texture, 4, 4);
    for (size_t i = 0; i < pixels.size(); i += 4)
    {
        EXPECT_EQ(pixels[i + 0], 255);
        EXPECT_EQ(pixels[i + 1], 0);
        EXPECT_EQ(pixels[i + 2], 255);
        EXPECT_EQ(pixels[i + 3], 255);
    }
}

TEST(GLESTextureUploadFormats, Classifications)
{
    EXPECT_EQ(GetGLBaseFormat(GL_RGBA8), (uint32_t)GL_RGBA);
    EXPECT_EQ(GetGLBaseFormat(GL_DEPTH24_STENCIL8), (uint32_t)GL_DEPTH_STENCIL);
    EXPECT_EQ(GetGLBaseFormat(0x1234), 0u);
    EXPECT_EQ(GetGLTypeForInternalFormat(GL_RGBA16F, 1), (uint32_t)GL_HALF_FLOAT_OES);
    EXPECT_EQ(GetGLTypeForInternalFormat(GL_RGBA16F, 2), (uint32_t)GL_HALF_FLOAT);
    EXPECT_EQ(GetGLInternalFormatArgument(GL_RGBA8, 1, false), (uint32_t)GL_RGBA);
    EXPECT_EQ(GetGLInternalFormatArgument(GL_RGBA8, 2, true), (uint32_t)GL_RGBA8);
    EXPECT_TRUE(IsFloatInternalFormat(GL_R11F_G11F_B10F));
    EXPECT_TRUE(IsIntegerInternalFormat(GL_RG32I));
    EXPECT_EQ(GetMinimumStorageLevelSize(2, GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG), 8);
    EXPECT_EQ(GetMinimumStorageLevelSize(4, GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG), 16);
    EXPECT_EQ(GetMinimumStorageLevelSize(2, GL_COMPRESSED_RGB_PVRTC_2BPPV1_IMG), 16);
    EXPECT_FALSE(CanUseTextureStorage(GL_ALPHA8_EXT, false));
    EXPECT_TRUE(CanUseTextureStorage(GL_ALPHA8_EXT, true));
    EXPECT_EQ(ComputeUploadFaceSize(4, 4, 4, 1, 3), 84);
}
} // namespace
