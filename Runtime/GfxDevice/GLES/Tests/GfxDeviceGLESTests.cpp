/*
 * Drives a whole GLES device through its public calls and checks the results by reading pixels
 * back or by looking at the device's state and contexts. Most tests clear the back buffer and
 * compare what ReadScreenPixelsRGBA32 returns, so clearing and reading back are tested together.
 * The last test swaps the display framebuffer under the device with raw GL calls and must put
 * everything back before it ends.
 */
#include <cstring>
#include <vector>

#include "Runtime/GfxDevice/GLES/GLESCaps.h"
#include "Runtime/GfxDevice/GLES/Tests/GLESDeviceFixture.h"
#include "Runtime/GfxTypes/GraphicsCaps.h"

namespace
{
TEST_F(GLESDeviceTest, StartsAtTheProcessLevelWithItsRendererId)
{
    const int32_t level = GetTestGLESLevel();
    EXPECT_EQ(device->GetDeviceLevel(), level);
    EXPECT_EQ(device->GetRenderer(), level == 1 ? kGfxRendererOpenGLES20 : kGfxRendererOpenGLES3x);
    EXPECT_TRUE(device->IsThreadable());
    EXPECT_EQ(GetDeviceStateGLES(), &device->GetState());
    EXPECT_EQ(device->GetBackBufferColorSurface()->width, kTestGLSize);
    EXPECT_EQ(device->GetBackBufferColorSurface()->height, kTestGLSize);
    ASSERT_EQ(device->GetContexts().contexts.size(), 1u);
    EXPECT_EQ(device->GetContexts().master, device->GetContexts().current);
    EXPECT_EQ(device->GetContexts().current->defaultFramebuffer, GetMainDisplayFramebuffer());
}

// Colours that are exact multiples of 1/255 survive the round trip through an RGBA8 buffer.
TEST_F(GLESDeviceTest, ClearReadsBackExactly)
{
    const uint8_t cases[][4] = {{0, 0, 0, 0}, {255, 255, 255, 255}, {1, 2, 3, 4}, {128, 64, 200, 17}, {254, 127, 0, 255}};
    for (const auto& c : cases)
    {
        const float colour[4] = {c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f, c[3] / 255.0f};
        device->BeginFrame();
        device->Clear(kGfxClearAll, colour, 1.0f, 0);
        // The fill value 0xAB occurs in none of the cases, so a read that reports success without
        // writing is caught.
        std::vector<uint8_t> pixels(kTestGLSize * kTestGLSize * 4, 0xAB);
        ASSERT_TRUE(device->ReadScreenPixelsRGBA32(0, 0, kTestGLSize, kTestGLSize, pixels.data()));
        device->EndFrame();
        // A step of 97 pixels makes the samples drift across columns and rows instead of testing
        // one column.
        for (int32_t i = 0; i < kTestGLSize * kTestGLSize; i += 97)
            ASSERT_EQ(std::memcmp(&pixels[i * 4], c, 4), 0)
                << "pixel " << i << " of " << int(c[0]) << "," << int(c[1]) << "," << int(c[2]) << "," << int(c[3]);
    }
}

// A clear under a colour-off blend state still writes colour, and the write-enabled state stays.
TEST_F(GLESDeviceTest, ClearWritesThroughAColourOffState)
{
    GfxBlendState off;
    off.colorWriteMask = 0;
    device->SetBlendState(device->CreateBlendState(off));
    const float colour[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    device->Clear(kGfxClearColor, colour, 1.0f, 0);
    uint8_t pixel[4] = {};
    ASSERT_TRUE(device->ReadScreenPixelsRGBA32(3, 5, 1, 1, pixel));
    EXPECT_EQ(pixel[0], 255);
    EXPECT_EQ(pixel[1], 0);
    // Clear does not put the colour-off state back, so code that wants colour writes off must set
    // its blend state again afterwards.
    EXPECT_EQ(device->GetState().blendState->gl.colorWriteMask, 15u);
}

TEST_F(GLESDeviceTest, ReadBackOutsideTheScreenIsRefused)
{
    // Room for four pixels only: a refusal has to come before anything is written, because some of
    // these rectangles are larger than that.
    uint8_t pixels[16] = {};
    // Covers a negative origin, one column too many, a start right at the edge, an empty width and
    // a run past the last row. In the final case x plus width, 0x7FFFFFFF + 2, would wrap to a
    // negative number in 32 bits and pass a plain upper-bound test.
    const int32_t rects[][4] = {{-1, 0, 1, 1}, {0, 0, kTestGLSize + 1, 1}, {kTestGLSize, 0, 1, 1}, {0, 0, 0, 1},
                                {0, 63, 1, 2}, {0x7FFFFFFF, 0, 2, 1}};
    for (const auto& r : rects)
        EXPECT_FALSE(device->ReadScreenPixelsRGBA32(r[0], r[1], r[2], r[3], pixels)) << r[0] << "," << r[1];
    EXPECT_FALSE(device->ReadScreenPixelsRGBA32(0, 0, 1, 1, nullptr));
}

TEST_F(GLESDeviceTest, PresentGoesToThePlatform)
{
    // The counter may already include earlier presents, so only the difference is tested.
    const int32_t before = GetTestPresentCount();
    device->BeginFrame();
    EXPECT_TRUE(device->IsInsideFrame());
    device->EndFrame();
    EXPECT_FALSE(device->IsInsideFrame());
    device->PresentFrame();
    EXPECT_EQ(GetTestPresentCount(), before + 1);
}

TEST_F(GLESDeviceTest, InvalidStateWithAUsableContextOnlyResets)
{
    GfxBlendState additive;
    additive.dstColor = 1;
    device->SetBlendState(device->CreateBlendState(additive));
    // The context still works, so true is expected along with a valid cache; cached state goes
    // back to its defaults.
    EXPECT_TRUE(device->HandleInvalidState());
    EXPECT_TRUE(api->IsCacheValid());
    EXPECT_EQ(device->GetState().stencilRef, -1);
    // Back at the defaults: blending off.
    EXPECT_EQ(device->GetState().blendState->gl.dstColor, 0);
}
} // namespace

// The host rebuilt its display buffers at another size: after the refresh the device renders into,
// reads from and measures the new framebuffer, and the old one is left alone.
TEST_F(GLESDeviceTest, RefreshBackBufferPicksUpARebuiltDisplayFramebuffer)
{
    // Both dimensions differ from kTestGLSize, so a size left over from the old framebuffer shows
    // up.
    constexpr int32_t kWidth = 32, kHeight = 16;
    const uint32_t original = GetMainDisplayFramebuffer();
    // Green marks the original framebuffer; the end of the test looks for it to prove that the red
    // clear went elsewhere.
    const float green[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    device->Clear(kGfxClearAll, green, 1.0f, 0);

    GLuint colour = 0, depth = 0, framebuffer = 0;
    api->glGenRenderbuffers(1, &colour);
    api->glBindRenderbuffer(GL_RENDERBUFFER, colour);
    api->glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, kWidth, kHeight);
    api->glGenRenderbuffers(1, &depth);
    api->glBindRenderbuffer(GL_RENDERBUFFER, depth);
    api->glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, kWidth, kHeight);
    api->glGenFramebuffers(1, &framebuffer);
    // The attachment calls below use GL_FRAMEBUFFER, which in ES3 means the draw binding, so the
    // new framebuffer has to be bound for drawing.
    api->BindFramebuffer(kGLFramebufferDraw, framebuffer);
    api->glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
    api->glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth);
    ASSERT_EQ(api->glCheckFramebufferStatus(GL_FRAMEBUFFER), (GLenum)GL_FRAMEBUFFER_COMPLETE);

    SetTestMainDisplayFramebuffer(framebuffer);
    // Changing what the host reports is not enough: the device picks up the new framebuffer and
    // its size at this call. Zero reaches the current context here.
    device->RefreshBackBuffer(0);
    EXPECT_EQ(device->GetContexts().current->defaultFramebuffer, framebuffer);
    EXPECT_EQ(device->GetBackBufferColorSurface()->width, kWidth);
    EXPECT_EQ(device->GetBackBufferColorSurface()->height, kHeight);
    // An unknown context changes nothing.
    device->RefreshBackBuffer(0xDEAD0000u);
    EXPECT_EQ(device->GetContexts().current->defaultFramebuffer, framebuffer);

    const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    device->Clear(kGfxClearAll, red, 1.0f, 0);
    std::vector<uint8_t> pixels(kWidth * kHeight * 4, 0);
    EXPECT_TRUE(device->ReadScreenPixelsRGBA32(0, 0, kWidth, kHeight, pixels.data()));
    EXPECT_EQ(pixels[0], 255);
    // The green byte of the last pixel, index 511 * 4 + 1 = 2045, shows that the clear reached the
    // far corner.
    EXPECT_EQ(pixels[(kWidth * kHeight - 1) * 4 + 1], 0);
    // A row as wide as the old screen no longer fits, so the bounds follow the refreshed size.
    EXPECT_FALSE(device->ReadScreenPixelsRGBA32(0, 0, kTestGLSize, 1, pixels.data()));

    // With 0 the host reports its original framebuffer again.
    SetTestMainDisplayFramebuffer(0);
    device->RefreshBackBuffer(0);
    EXPECT_EQ(device->GetContexts().current->defaultFramebuffer, original);
    EXPECT_EQ(device->GetBackBufferColorSurface()->width, kTestGLSize);
    uint8_t pixel[4] = {};
    ASSERT_TRUE(device->ReadScreenPixelsRGBA32(kTestGLSize - 1, kTestGLSize - 1, 1, 1, pixel));
    EXPECT_EQ(pixel[0], 0);
    EXPECT_EQ(pixel[1], 255);

    // Bind the original first: GL resets the binding to 0 when a bound framebuffer is deleted.
    api->BindFramebuffer(kGLFramebufferDraw, original);
    api->glDeleteFramebuffers(1, &framebuffer);
    api->glDeleteRenderbuffers(1, &colour);
    api->glDeleteRenderbuffers(1, &depth);
    // The raw renderbuffer calls went around the device's own state tracking, so what it remembers
    // is dropped before anything else uses it.
    device->InvalidateState();
}
