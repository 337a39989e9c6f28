/*
 * Checks the layer that wraps the GL entry points: the size arithmetic for texture levels, the
 * table that turns engine formats into GL enums, and the cached bindings. Apart from the size
 * arithmetic the tests need a live context. They act through the wrapper's methods and then often
 * ask GL directly, so that a cache and a driver that disagree are noticed. Tests that bind
 * framebuffers go back to the main display one by name.
 */
#include <cstring>
#include <vector>

#include "Runtime/GfxDevice/GLES/Tests/GLESTestFixture.h"
#include "Runtime/GfxTypes/TextureFormat.h"
#include "Tests/Support/LogCapture.h"

// The backend sizes its uploads with the texture code's level sizes.
TEST(GLESTextureFormats, LevelSizes)
{
    // Uncompressed: 5 * 3 pixels of 4 bytes.
    EXPECT_EQ(ComputeTextureSize(5, 3, 4), 60);
    // Block formats round up: 5 x 3 pixels need 2 x 1 blocks of 8 bytes, so 16.
    EXPECT_EQ(ComputeTextureSize(5, 3, 10), 2 * 1 * 8);
    // A single pixel still costs the smallest area of this format, 16 x 8 pixels at 2 bits each,
    // which is 32 bytes.
    EXPECT_EQ(ComputeTextureSize(1, 1, 30), 16 * 8 * 2 / 8);
    // 13 pixels reach into a second block on each side, giving 4 blocks of 16 bytes.
    EXPECT_EQ(ComputeTextureSize(13, 13, 53), 2 * 2 * 16);
    // An empty level and an unknown format both give 0 instead of an error.
    EXPECT_EQ(ComputeTextureSize(0, 4, 4), 0);
    EXPECT_EQ(ComputeTextureSize(4, 4, 62), 0);
    EXPECT_TRUE(IsCompressedGLTextureFormat(34));
    EXPECT_FALSE(IsCompressedGLTextureFormat(37));
}

TEST_F(GLESApiTest, TextureFormatTableFollowsTheLevel)
{
    const GLESTranslation& t = api->GetTranslation();
    // Levels from 2 up use the ES 3 enums; below that the same formats need the names of the ES 2
    // extensions.
    const bool es3 = api->GetLevel() >= 2;
    if (es3)
    {
        EXPECT_EQ(t.GetTextureFormat(1).linearInternalFormat, GL_R8);
        EXPECT_EQ(t.GetTextureFormat(1).swizzle, 7u);
        EXPECT_EQ(t.GetTextureFormat(15).clientType, GL_HALF_FLOAT);
        EXPECT_EQ(t.GetTextureFormat(34).linearInternalFormat, GL_COMPRESSED_RGB8_ETC2);
        EXPECT_EQ(t.GetTextureFormat(4).sRGBInternalFormat, GL_SRGB8_ALPHA8);
    }
    else
    {
        // The extension's half-float enum has a different value from the ES 3 one, so the two
        // cannot be swapped.
        EXPECT_EQ(t.GetTextureFormat(15).clientType, GL_HALF_FLOAT_OES);
        EXPECT_EQ(t.GetTextureFormat(34).linearInternalFormat, GL_ETC1_RGB8_OES);
        if (!api->GetCaps().gles.hasTextureStorage)
        {
            // Without texture storage, ES 2 wants an unsized internal format that equals the
            // client format.
            EXPECT_EQ(t.GetTextureFormat(4).linearInternalFormat, GL_RGBA);
            EXPECT_EQ(t.GetTextureFormat(4).sRGBInternalFormat, 0x8C42u);
        }
    }
    EXPECT_EQ(t.GetTextureFormat(4).clientFormat, GL_RGBA);
    // A gap in the table, an index past its end and a negative one all give an invalid entry, so
    // callers can test IsValid() without checking the range first.
    EXPECT_FALSE(t.GetTextureFormat(21).IsValid());
    EXPECT_FALSE(t.GetTextureFormat(62).IsValid());
    EXPECT_FALSE(t.GetTextureFormat(-1).IsValid());
    EXPECT_EQ(t.GetTextureFormat(0).sizedInternalFormat, 0u);
}

TEST_F(GLESApiTest, TextureFormatsOutsideTheTableAreRefused)
{
    LogCapture log;
    for (int32_t format : {0, 21, 62, 1000, -5})
    {
        // Cleared for each format, so a message from the previous pass cannot satisfy the check.
        log.Clear();
        EXPECT_FALSE(api->AllocateTextureStorage(1, 2, 1, format, false, 4, 4, 1, false)) << format;
        EXPECT_TRUE(log.Contains("texture format")) << format;
        EXPECT_FALSE(api->UploadTextureImage(2, GL_TEXTURE_2D, format, false, 0, 0, 0, 0, 4, 4, 1, nullptr));
    }
}

TEST_F(GLESApiTest, AnRGBA8TextureUploadsAndReadsBackThroughAFramebuffer)
{
    const int32_t size = 4;
    uint32_t texture = api->CreateTextureWithStorage(2, 1, 4, false, size, size, 1, false);
    ASSERT_NE(texture, 0u);
    std::vector<uint8_t> pixels(size * size * 4);
    // 7 is odd, so the 64 values are all different modulo 256, and swapped channels, rows or
    // pixels would show.
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<uint8_t>(i * 7 + 3);
    // The upload is given no texture name and works on whatever is bound, so this has to come
    // first.
    api->BindTexture(0, texture, 2);
    ASSERT_TRUE(api->UploadTextureImage(2, GL_TEXTURE_2D, 4, false, 0, 0, 0, 0, size, size, 1, pixels.data()));
    uint32_t framebuffer = 0;
    api->glGenFramebuffers(1, &framebuffer);
    api->BindFramebuffer(kGLFramebufferDraw, framebuffer);
    // Drawing and reading have separate bindings; glReadPixels takes its pixels from the read one.
    api->BindFramebuffer(kGLFramebufferRead, framebuffer);
    api->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    ASSERT_EQ(api->glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    std::vector<uint8_t> readBack(pixels.size());
    api->glReadPixels(0, 0, size, size, GL_RGBA, GL_UNSIGNED_BYTE, readBack.data());
    EXPECT_EQ(readBack, pixels);
    api->DeleteFramebuffer(framebuffer);
    // Deleting also overwrites the caller's variable, so the old name cannot be used again by
    // accident.
    EXPECT_EQ(framebuffer, kGLUnknownName);
    EXPECT_EQ(api->GetFramebufferBinding(kGLFramebufferDraw), 0u);
    api->DeleteTexture(texture);
    EXPECT_EQ(texture, kGLUnknownName);
    // The delete left name 0 bound, so the main display framebuffer is bound again explicitly for
    // later tests.
    api->BindFramebuffer(kGLFramebufferDraw, GetMainDisplayFramebuffer());
    api->BindFramebuffer(kGLFramebufferRead, GetMainDisplayFramebuffer());
}

// GL may hand a deleted name out again. A cache that still held it would take the new buffer for
// already bound and skip the bind.
TEST_F(GLESApiTest, DeletingABufferClearsEveryCachedBindingOfIt)
{
    uint32_t buffer = api->CreateBuffer(kGLBufferArray, 256, nullptr, GL_STATIC_DRAW);
    api->BindElementArrayBuffer(buffer);
    if (api->GetCaps().gles.maxUniformBufferBindings > 5)
        api->BindUniformBuffer(5, buffer);
    api->DeleteBuffer(buffer);
    EXPECT_EQ(buffer, kGLUnknownName);
    EXPECT_EQ(api->GetBufferBinding(kGLBufferArray), 0u);
    EXPECT_EQ(api->GetBufferBinding(kGLBufferElementArray), 0u);
    if (api->GetCaps().gles.maxUniformBufferBindings > 5)
    {
        // Asks the driver, not the cache. Starting at -1 makes a query that writes nothing fail
        // the test.
        GLint bound = -1;
        api->glGetIntegeri_v(GL_UNIFORM_BUFFER_BINDING, 5, &bound);
        EXPECT_EQ(bound, 0);
    }
    // A second delete of the same handle is a no-op.
    api->DeleteBuffer(buffer);
}

TEST_F(GLESApiTest, DeletingTheCurrentProgramForgetsIt)
{
    uint32_t program = api->CreateEmptyProgram();
    // An unlinked program cannot be made current; the cache entry is what matters here.
    api->UseProgram(0, false);
    api->DeleteProgram(program);
    EXPECT_EQ(program, kGLUnknownName);
    EXPECT_EQ(api->GetCurrentProgram(), 0u);
    // Name 0 means no program, so deleting it leaves the variable as it is instead of marking it
    // unknown.
    uint32_t none = 0;
    api->DeleteProgram(none);
    EXPECT_EQ(none, 0u);
}

TEST_F(GLESApiTest, ClearThroughTheApiReadsBackExactly)
{
    api->BindFramebuffer(kGLFramebufferDraw, GetMainDisplayFramebuffer());
    api->BindFramebuffer(kGLFramebufferRead, GetMainDisplayFramebuffer());
    // Whole multiples of 1/255 convert to 8 bits without rounding doubt, so the pixel can be
    // compared exactly; 51 / 255 is 0.2 and comes back as 51.
    const float colour[4] = {51 / 255.0f, 102 / 255.0f, 153 / 255.0f, 204 / 255.0f};
    api->Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT, colour, 1.0f, 0);
    uint8_t pixel[4] = {};
    api->glReadPixels(kTestGLSize / 2, kTestGLSize / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_EQ(pixel[0], 51);
    EXPECT_EQ(pixel[1], 102);
    EXPECT_EQ(pixel[2], 153);
    EXPECT_EQ(pixel[3], 204);
    EXPECT_TRUE(api->GetCaps().gles.hasClearDepthf);
}
