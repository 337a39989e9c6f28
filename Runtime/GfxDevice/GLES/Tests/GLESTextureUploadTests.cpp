/*
 * Checks texture uploads on two levels: the free functions, called with a GLESApi, and the
 * device's own upload methods. UploadTexture is expected to return the byte size in the format
 * that reaches GL, or 0 when it refuses the data. Refusals are recognised by the captured log
 * text, and where the contents matter the pixels are read back through a temporary framebuffer.
 * Most bad inputs break a single rule, so that a refusal has one possible cause.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Runtime/GfxDevice/GLES/GLESTextureUpload.h"
#include "Runtime/GfxDevice/GLES/Tests/GLESDeviceFixture.h"
#include "Runtime/GfxDevice/GLES/Tests/GLESTestFixture.h"
#include "Runtime/GfxDevice/GLES/Tests/GLESTestPrograms.h"
#include "Runtime/GfxDevice/TextureIdMap.h"
#include "Runtime/GfxTypes/TextureFormat.h"
#include "Tests/Support/LogCapture.h"

namespace
{
class GLESTextureUploadTest : public GLESApiTest
{
protected:
    void SetUp() override
    {
        GLESApiTest::SetUp();
        // Has to follow the base set-up, which assigns the shared test API; this swaps it for the
        // process's current one if another has taken over.
        UseCurrentGLESApi(api);
    }
    void TearDown() override
    {
        // api is still null when set-up stopped early, and then no texture was made.
        if (api != nullptr)
            for (uint32_t& texture : textures)
                api->DeleteTexture(texture);
    }
    uint32_t NewTexture()
    {
        // The name is recorded so that TearDown deletes the texture even if the test returns
        // early. In these tests dimension 2 is a 2D texture, 3 a 3D texture and 4 a cube.
        textures.push_back(api->CreateTexture(2));
        return textures.back();
    }
    // Level 0 of a 2D RGBA8 texture, read through a framebuffer.
    std::vector<uint8_t> ReadLevel0(uint32_t texture, int32_t width, int32_t height)
    {
        GLuint framebuffer = 0;
        api->glGenFramebuffers(1, &framebuffer);
        // Read before the new framebuffer is bound, since the old binding could not be recovered
        // afterwards.
        const uint32_t previous = api->GetFramebufferBinding(0);
        api->BindFramebuffer(0, framebuffer);
        api->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        // RGBA rows are multiples of four bytes, so GL's default pack alignment adds no padding to
        // this size.
        std::vector<uint8_t> pixels((size_t)width * height * 4);
        // Attaching through GL_FRAMEBUFFER uses the draw binding, but glReadPixels uses the read
        // binding, so the framebuffer is bound to both.
        api->BindFramebuffer(1, framebuffer);
        api->glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        // Rebind before deleting: GL replaces a deleted bound framebuffer with 0, which need not
        // be the one that was bound before.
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
    // Level 0 takes 4 * 4 * 4 = 64 bytes and level 1 takes 2 * 2 * 4 = 16; one byte is held back.
    // In the calls below, the data size is followed by the face stride, width, height, depth and
    // mip count.
    std::vector<uint8_t> data(4 * 4 * 4 + 2 * 2 * 4 - 1, 0x80);
    LogCapture log;
    // Two levels of a 4x4 RGBA32 texture need 80 bytes; 79 are given.
    EXPECT_EQ(UploadTexture(*api, texture, 2, 4, data.data(), (int64_t)data.size(), 0, 4, 4, 1, 2, 0), 0);
    EXPECT_TRUE(log.Contains("79 bytes given, 80 needed")) << log.Text();
    log.Clear();
    // A 2x2 region of four-byte pixels needs 16 bytes, so 15 is the largest size that must fail.
    EXPECT_FALSE(UploadTextureSubImage(*api, texture, 4, data.data(), 15, 0, 0, 0, 2, 2, 0));
    EXPECT_TRUE(log.Contains("15 bytes given, 16 needed")) << log.Text();
    // Cube faces must not overlap: a stride below one face's size is refused.
    log.Clear();
    // Six faces of 4 * 4 * 4 = 64 bytes are all there, so the stride of 32 is the only thing
    // wrong.
    std::vector<uint8_t> cube(6 * 64, 0);
    EXPECT_EQ(UploadTexture(*api, texture, 4, 4, cube.data(), (int64_t)cube.size(), 32, 4, 4, 1, 1, 0), 0);
    EXPECT_TRUE(log.Contains("Texture upload refused")) << log.Text();
}

TEST_F(GLESTextureUploadTest, MipCountIsClampedToTheChain)
{
    const uint32_t texture = NewTexture();
    // A 4x4 chain has 3 levels: 64 + 16 + 4 bytes, whatever count the caller gives.
    std::vector<uint8_t> data(84, 0xFF);
    // 12 levels are asked for. The data holds exactly three, so a count left unclamped would show
    // as a refusal or a different size.
    EXPECT_EQ(UploadTexture(*api, texture, 2, 4, data.data(), (int64_t)data.size(), 0, 4, 4, 1, 12, 0), 84);
}

TEST_F(GLESTextureUploadTest, CompressedVolumeTexturesAreRefused)
{
    LogCapture log;
    // Even at four bytes a texel, 4x4x4 needs only 256 bytes, so the refusal cannot come from
    // short data.
    std::vector<uint8_t> data(4096, 0);
    EXPECT_EQ(UploadTexture(*api, NewTexture(), 3, 12, data.data(), (int64_t)data.size(), 0, 4, 4, 4, 1, 0),
              0);
    EXPECT_TRUE(log.Contains("cannot be a 3D texture")) << log.Text();
}

TEST_F(GLESTextureUploadTest, ConvertedFormatsArriveAsTheirUploadFormat)
{
    // ARGB32 (5) goes up as RGBA32 (4): bytes a, r, g, b become r, g, b, a.
    const uint32_t texture = NewTexture();
    std::vector<uint8_t> argb;
    // The four components differ, so any wrong order shows. All four pixels are alike, which is
    // why checking the first is enough.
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
    // The result is the size of the RGBA staging level, 4 * 4 * 4 = 64, not the 16 bytes of
    // compressed data passed in.
    EXPECT_EQ(UploadTexture(*api, texture, 2, 35, data.data(), (int64_t)data.size(), 0, 4, 4, 1, 1, 0), 64);
    EXPECT_EQ(UploadTexture(*api, texture, 2, 35, data.data(), (int64_t)data.size(), 0, 4, 4, 1, 1, 0), 64);
    const std::string text = log.Text();
    // The unsupported-format warning comes with each upload, so two uploads give two; the magenta
    // message below does not repeat.
    EXPECT_EQ(CountOccurrences(text, "WARNING: ATC texture format is not supported, decompressing texture\n"),
              2u);
    // The warning is said once per process; only this test uploads ATC, so its first run hears it.
    static bool firstRun = true;
    // When gtest repeats the tests in one process, later runs find the message already given and
    // must see none.
    EXPECT_EQ(CountOccurrences(text, "shown as magenta"), firstRun ? 1u : 0u);
    firstRun = false;
    const std::vector<uint8_t> pixels = ReadLevel0(texture, 4, 4);
    for (size_t i = 0; i < pixels.size(); i += 4)
    {
        EXPECT_EQ(pixels[i + 0], 255);
        EXPECT_EQ(pixels[i + 1], 0);
        EXPECT_EQ(pixels[i + 2], 255);
        EXPECT_EQ(pixels[i + 3], 255);
    }
}

// A plain TEST without a fixture: these functions work on enum values and sizes alone, so no GL
// context is needed.
TEST(GLESTextureUploadFormats, Classifications)
{
    EXPECT_EQ(GetGLBaseFormat(GL_RGBA8), (uint32_t)GL_RGBA);
    EXPECT_EQ(GetGLBaseFormat(GL_DEPTH24_STENCIL8), (uint32_t)GL_DEPTH_STENCIL);
    // An unknown internal format gives 0 and not an error.
    EXPECT_EQ(GetGLBaseFormat(0x1234), 0u);
    // The extension's half-float enum and the core one have different values, so the type depends
    // on the API level passed second.
    EXPECT_EQ(GetGLTypeForInternalFormat(GL_RGBA16F, 1), (uint32_t)GL_HALF_FLOAT_OES);
    EXPECT_EQ(GetGLTypeForInternalFormat(GL_RGBA16F, 2), (uint32_t)GL_HALF_FLOAT);
    // OpenGL ES 2.0 requires the internal format to match the unsized base format in glTexImage2D,
    // hence GL_RGBA at level 1.
    EXPECT_EQ(GetGLInternalFormatArgument(GL_RGBA8, 1, false), (uint32_t)GL_RGBA);
    EXPECT_EQ(GetGLInternalFormatArgument(GL_RGBA8, 2, true), (uint32_t)GL_RGBA8);
    EXPECT_TRUE(IsFloatInternalFormat(GL_R11F_G11F_B10F));
    EXPECT_TRUE(IsIntegerInternalFormat(GL_RG32I));
    EXPECT_EQ(GetMinimumStorageLevelSize(2, GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG), 8);
    EXPECT_EQ(GetMinimumStorageLevelSize(4, GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG), 16);
    EXPECT_EQ(GetMinimumStorageLevelSize(2, GL_COMPRESSED_RGB_PVRTC_2BPPV1_IMG), 16);
    // For this format the answer rests on the flag alone.
    EXPECT_FALSE(CanUseTextureStorage(GL_ALPHA8_EXT, false));
    EXPECT_TRUE(CanUseTextureStorage(GL_ALPHA8_EXT, true));
    // Three levels of 4x4 at four bytes a pixel: 64 + 16 + 4 = 84.
    EXPECT_EQ(ComputeUploadFaceSize(4, 4, 4, 1, 3), 84);
}
} // namespace

namespace
{
// Compressed 4 x 4 block formats whose mip levels are not multiples of 4 pixels (24, 12, 6, 3, 1)
// go up level by level as GL sizes them; any GL error fails the test.
TEST_F(GLESDeviceTest, BlockFormatMipChainsOfEveryLevelSizeUpload)
{
    CreateTextureIdMap();
    for (const int32_t format : {34, 41, 42, 43, 44, 45, 46, 47})
    {
        SCOPED_TRACE(format);
        const int64_t size = ComputeMipChainSize64(24, 24, format, 5);
        // Partly filled blocks count as whole ones: 6 pixels take the space of 8, and 3 and 1 the
        // space of 4. In blocks that is 36 + 9 + 4 + 1 + 1 = 51.
        EXPECT_EQ(size, ComputeTextureSize(24, 24, format) + ComputeTextureSize(12, 12, format) +
                            ComputeTextureSize(8, 8, format) + 2 * ComputeTextureSize(4, 4, format));
        std::vector<uint8_t> data((size_t)size, 0);
        const int32_t texture = device->CreateTextureID();
        LogCapture log;
        device->UploadTexture2D(texture, 2, data.data(), size, 24, 24, format, 5, 0, 0, 0);
        // The upload returns nothing that is checked here, so success is read from the GL texture
        // that now exists and from the log.
        EXPECT_NE(device->GetNativeTexturePointer(texture), 0);
        EXPECT_FALSE(log.Contains("refused")) << log.Text();
        device->DeleteTexture(texture);
    }
}

// Sub-uploads are checked against the texture's levels and their sizes before GL sees them.
TEST_F(GLESDeviceTest, SubUploadsOutsideTheTextureOrItsLevelsAreRefused)
{
    CreateTextureIdMap();
    const int32_t texture = device->CreateTextureID();
    // 2048 bytes, more than the 1024 + 256 of both levels and more than any region below needs, so
    // no refusal comes from short data.
    std::vector<uint8_t> pixels(16 * 16 * 4 * 2, 0x40);
    device->UploadTexture2D(texture, 2, pixels.data(), (int64_t)pixels.size(), 16, 16, 4, 2, 0, 0, 0);
    struct Case
    {
        int32_t level, x, y, width, height;
        const char* message;
    };
    // Each region ends just past an edge or names a level that does not exist: 12 + 8 = 20 and 15
    // + 2 = 17 exceed 16. In the last case 4 + 5 = 9 exceeds 8 but would fit level 0, so the check
    // must use the size of the level itself.
    const Case refused[] = {
        {2, 0, 0, 1, 1, "has no mip level 2"}, // the texture has levels 0 and 1
        {-1, 0, 0, 1, 1, "has no mip level -1"},       {0, 12, 0, 8, 1, "outside the 16x16 level 0"},
        {0, 0, 15, 1, 2, "outside the 16x16 level 0"}, {1, 4, 4, 5, 1, "outside the 8x8 level 1"},
    };
    for (const Case& c : refused)
    {
        // A capture for each case, so a message from an earlier one cannot satisfy this check.
        LogCapture log;
        device->UploadTextureSubData2D(texture, pixels.data(), (int64_t)pixels.size(), c.level, c.x, c.y,
                                       c.width, c.height, 4, 0);
        EXPECT_TRUE(log.Contains(c.message)) << c.message << ": " << log.Text();
    }
    // Inside both levels it goes up.
    for (const int32_t level : {0, 1})
    {
        LogCapture log;
        // The region ends at 4 + 4 = 8, exactly on the edge of the 8x8 level 1, which must still
        // be accepted.
        device->UploadTextureSubData2D(texture, pixels.data(), (int64_t)pixels.size(), level, 4, 4, 4, 4, 4,
                                       0);
        EXPECT_EQ(log.Text(), "");
    }
    // A texture id that was never uploaded has no storage to write into.
    const int32_t empty = device->CreateTextureID();
    LogCapture log;
    // 64 bytes are right for 4x4 pixels, which leaves the missing storage as the reason to refuse.
    device->UploadTextureSubData2D(empty, pixels.data(), 64, 0, 0, 0, 4, 4, 4, 0);
    EXPECT_TRUE(log.Contains("has no storage")) << log.Text();
    device->DeleteTexture(texture);
}
} // namespace
