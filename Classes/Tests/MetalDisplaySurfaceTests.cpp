// The main display's Metal surface on the Metal device over our Metal layer: a frame drawn into the
// drawable, a rendering size below the screen's copied onto it by the final blit, the sRGB drawable.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "Classes/PlatformLayer.h"
#include "Classes/Vexel/CVTextureCache.h"
#include "Classes/Vexel/DisplayManager.h"
#include "Classes/Vexel/MetalHelper.h"
#include "Classes/VexelAppController.h"
#include "Platform/Host/Host.h"
#include "Platform/Metal/Metal.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/Metal/GfxDeviceMetal.h"
#include "Runtime/GfxDevice/PlatformQueries.h"
#include "Runtime/Objects/Screen/ScreenManager.h"
#include "Runtime/Objects/Tests/PlayerLoopTestFixture.h"
#include "Runtime/Textures/LowerResBlitTexture.h"
#include "Tests/Support/LogCapture.h"

namespace
{
class MetalDisplaySurfaceTest : public PlayerLoopTests::PlayerLoopFixture
{
protected:
    void SetUp() override
    {
        PlayerLoopFixture::SetUp();
        HostConfig config;
        config.batchmode = true;
        config.windowWidth = 64;
        config.windowHeight = 64;
        if (!HostInitialize(config))
            GTEST_SKIP() << "no offscreen SDL video on this machine";
        int w = 0, h = 0;
        HostGetWindowSize(w, h);
        if (w != 64 || h != 64)
            GTEST_SKIP() << "the host was started at another size by an earlier test";
        m_Layer = mtl::CreateSystemDefaultDevice();
        ASSERT_TRUE(m_Layer);
        GetOSVersionFlags() = OSVersionFlags{true, true, true, true, true, true};
        SetSelectedRenderingAPI(0);
        HostSetMetalDeviceForTests(m_Layer.get());
        m_BuildSettings->m_GraphicsAPIs.clear();
        m_BuildSettings->m_GraphicsAPIs.push_back(16);
        CreateScreenManager();
        m_Controller.reset(new VexelAppController());
        m_Controller->createWindowAndViews();
        m_Controller->selectRenderingAPI();
        ASSERT_EQ(apiMetal, GetSelectedRenderingAPI());
        RegisterGfxDeviceMetal();
        InstallMetalPlatformHooks();
        ASSERT_TRUE(InitializeGfxDevice());
        m_Device = dynamic_cast<GfxDeviceMetal*>(GetRealGfxDevicePtr());
        ASSERT_NE(nullptr, m_Device);
        m_Controller->callbackGfxInited();
    }
    void TearDown() override
    {
        DisplayManager::Destroy();
        m_Controller.reset();
        if (GfxDevice* device = GetRealGfxDevicePtr())
        {
            if (ScreenManager* screen = GetScreenManagerPtr())
                DeleteObject(screen->GetLowerResBlitTexture());
            VexelDelete(device, kMemGfxDevice);
        }
        HostSetMetalDeviceForTests(nullptr);
        SetSelectedRenderingAPI(0);
        // The device is gone: the next test starts with the layer's flags as a new process has them.
        ResetPlatformLayerFlags();
        DeleteScreenManager();
        PlayerLoopFixture::TearDown();
    }
    VexelDisplaySurfaceMTL* Main() { return MainSurfaceMTL(); }
    void Rebuild(int32_t width, int32_t height, int32_t srgb, int32_t textureCache = 0)
    {
        RenderingSurfaceParams params = {0, width, height, srgb, 0, textureCache};
        DisplayManager::Instance().mainDisplay()->recreateSurface(params);
        IOSPlayerSetMainDisplaySurfaces(Main()->renderColorBuffer, Main()->renderDepthBuffer);
    }
    // One frame: the back buffer cleared to the colour, presented and committed; the presented picture.
    std::vector<uint8_t> Frame(const float* color, uint64_t& width, uint64_t& height, uint64_t& format)
    {
        IOSPlayerSetBackBuffer(Main()->renderColorBuffer, Main()->renderDepthBuffer);
        m_Device->BeginFrame();
        m_Device->Clear(kGfxClearColor | kGfxClearDepth, color, 1.0f, 0);
        m_Device->EndFrame();
        m_Device->PresentFrame();
        DisplayManager::Instance().endFrameRendering();
        CommitMetalFrame();
        std::vector<uint8_t> pixels;
        EXPECT_TRUE(Main()->layer->copyLastPresented(pixels, width, height, format));
        return pixels;
    }
    mtl::Ref<mtl::Device> m_Layer;
    std::unique_ptr<VexelAppController> m_Controller;
    GfxDeviceMetal* m_Device = nullptr;
};

TEST_F(MetalDisplaySurfaceTest, AScreenSizedFrameIsDrawnIntoTheDrawable)
{
    Rebuild(64, 64, 0);
    EXPECT_FALSE(Main()->targetColorRT);
    EXPECT_EQ((uint32_t)mtl::PixelFormatBGRA8Unorm, Main()->colorFormat);
    const float green[4] = {0, 1, 0, 1};
    uint64_t w = 0, h = 0, format = 0;
    const std::vector<uint8_t> pixels = Frame(green, w, h, format);
    ASSERT_EQ(64u, w);
    ASSERT_EQ(64u, h);
    EXPECT_EQ(0, pixels[0]);
    EXPECT_EQ(255, pixels[1]);
    EXPECT_EQ(0, pixels[2]);
    std::vector<uint8_t> rgb;
    int32_t cw = 0, ch = 0;
    ASSERT_TRUE(ReadMainDisplayPixelsRGBMetal(rgb, cw, ch));
    EXPECT_EQ(255, rgb[1]);
}

TEST_F(MetalDisplaySurfaceTest, ABelowScreenRenderingSizeIsBlittedOntoTheWholeDrawable)
{
    Rebuild(32, 16, 0);
    ASSERT_TRUE(Main()->targetColorRT);
    ASSERT_NE(nullptr, Main()->systemColorBuffer);
    EXPECT_EQ(32, Main()->renderColorBuffer->width);
    EXPECT_NE(0, Main()->renderColorBuffer->textureID);
    const float red[4] = {1, 0, 0, 1};
    uint64_t w = 0, h = 0, format = 0;
    const std::vector<uint8_t> pixels = Frame(red, w, h, format);
    ASSERT_EQ(64u, w);
    // BGRA: every corner of the 64 x 64 drawable is red.
    for (size_t at : {(size_t)0, (size_t)(63 * 4), (size_t)(63 * 64 * 4), (size_t)(64 * 64 * 4 - 4)})
    {
        EXPECT_EQ(0, pixels[at + 0]) << at;
        EXPECT_EQ(255, pixels[at + 2]) << at;
    }
}

TEST_F(MetalDisplaySurfaceTest, AnSRGBSurfaceGetsTheSRGBDrawable)
{
    Rebuild(64, 64, 1);
    EXPECT_EQ((uint32_t)mtl::PixelFormatBGRA8Unorm_sRGB, Main()->colorFormat);
    const float grey[4] = {0.5f, 0.5f, 0.5f, 1};
    uint64_t w = 0, h = 0, format = 0;
    const std::vector<uint8_t> pixels = Frame(grey, w, h, format);
    EXPECT_EQ((uint64_t)mtl::PixelFormatBGRA8Unorm_sRGB, format);
    // A linear 0.5 is stored encoded (188 in sRGB).
    EXPECT_NEAR(188, pixels[0], 1);
}
// With the texture cache asked for, the off-screen target is the cache's Metal texture over a pixel
// buffer: the frame drawn into it reaches the drawable through the final blit and the buffer's own
// memory, and the three references go with the target.
TEST_F(MetalDisplaySurfaceTest, TextureCacheTargetLivesInAPixelBuffer)
{
    Rebuild(64, 64, 0, 1);
    VexelDisplaySurfaceMTL* surface = Main();
    ASSERT_NE(nullptr, surface->cvTextureCache);
    ASSERT_NE(nullptr, surface->cvTextureCacheTexture);
    ASSERT_NE(nullptr, surface->cvPixelBuffer);
    ASSERT_TRUE(surface->targetColorRT);
    EXPECT_EQ(surface->targetColorRT.get(),
              GetMetalTextureFromCVTextureCache(static_cast<CVTextureRef>(surface->cvTextureCacheTexture)));
    EXPECT_EQ((uint64_t)mtl::PixelFormatBGRA8Unorm, surface->targetColorRT->pixelFormat());
    CVPixelBufferRef buffer = static_cast<CVPixelBufferRef>(surface->cvPixelBuffer);
    EXPECT_EQ(64, buffer->width());
    const float blue[4] = {0, 0, 1, 1};
    uint64_t w = 0, h = 0, format = 0;
    const std::vector<uint8_t> pixels = Frame(blue, w, h, format);
    ASSERT_EQ(64u, w);
    EXPECT_EQ(255, pixels[0]);
    EXPECT_EQ(0, pixels[2]);
    // The target's contents are the pixel buffer's memory (BGRA).
    uint8_t texel[4] = {};
    surface->targetColorRT->getBytes(texel, 4, mtl::Region::Make2D(5, 5, 1, 1), 0);
    EXPECT_EQ(255, texel[0]);
    EXPECT_EQ(255, buffer->baseAddress()[(5 * 64 + 5) * 4 + 0]);
    EXPECT_EQ(0, buffer->baseAddress()[(5 * 64 + 5) * 4 + 2]);

    Rebuild(64, 64, 0, 0);
    EXPECT_EQ(nullptr, surface->cvTextureCache);
    EXPECT_EQ(nullptr, surface->cvTextureCacheTexture);
    EXPECT_EQ(nullptr, surface->cvPixelBuffer);
    EXPECT_FALSE(surface->targetColorRT);
}

// A frame that ends without a present (the start-up's first) is still what a capture shows, as the
// OpenGL ES capture reads its framebuffer; the next presented frame replaces it.
TEST_F(MetalDisplaySurfaceTest, ACaptureOfAnUnpresentedFrameShowsThatFrame)
{
    Rebuild(64, 64, 0);
    std::vector<uint8_t> rgb;
    int32_t w = 0, h = 0;
    EXPECT_FALSE(ReadMainDisplayPixelsRGBMetal(rgb, w, h));
    IOSPlayerSetBackBuffer(Main()->renderColorBuffer, Main()->renderDepthBuffer);
    m_Device->BeginFrame();
    const float red[4] = {1, 0, 0, 1};
    m_Device->Clear(kGfxClearColor | kGfxClearDepth, red, 1.0f, 0);
    m_Device->EndFrame();
    // The start-up's first frame runs with the present held back.
    GetPlatformLayerFlags().suppressPresent = true;
    m_Device->PresentFrame();
    GetPlatformLayerFlags().suppressPresent = false;
    DisplayManager::Instance().endFrameRendering();
    CommitMetalFrame();
    ASSERT_TRUE(ReadMainDisplayPixelsRGBMetal(rgb, w, h));
    ASSERT_EQ(64, w);
    EXPECT_EQ(255, rgb[0]);
    EXPECT_EQ(0, rgb[2]);
    const float green[4] = {0, 1, 0, 1};
    uint64_t pw = 0, ph = 0, format = 0;
    Frame(green, pw, ph, format);
    ASSERT_TRUE(ReadMainDisplayPixelsRGBMetal(rgb, w, h));
    EXPECT_EQ(0, rgb[0]);
    EXPECT_EQ(255, rgb[1]);
}

// A pixel buffer of the size, each texel BGRA (value, 7, x, y): the frame's number in blue.
CVPixelBufferRef FrameBuffer(int32_t width, int32_t height, uint8_t value)
{
    CVPixelBufferRef buffer = CreatePixelBufferForCVTextureCache((size_t)width, (size_t)height);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
        {
            uint8_t* p = buffer->baseAddress() + (size_t)y * buffer->bytesPerRow() + (size_t)x * 4;
            p[0] = value;
            p[1] = 7;
            p[2] = (uint8_t)x;
            p[3] = (uint8_t)y;
        }
    return buffer;
}

uint8_t TexelBlue(mtl::Texture* texture, uint64_t x, uint64_t y)
{
    uint8_t texel[4] = {};
    texture->getBytes(texel, 4, mtl::Region::Make2D(x, y, 1, 1), 0);
    return texel[0];
}

// Video frames through the Metal cache as the video sampling takes them (the last texture released,
// the cache flushed, the next made and registered): the textures of earlier frames are pointed at the
// later frames' buffers once nothing holds them, so a clip makes two textures, not one a frame; one
// still read by a command buffer not yet run is left alone. Each shows its own frame, and the buffers
// of earlier frames are let go.
TEST_F(MetalDisplaySurfaceTest, TheTextureCacheTakesItsTexturesAgainForLaterFrames)
{
    Rebuild(64, 64, 0);
    CVTextureCacheRef cache = CreateCVTextureCache();
    ASSERT_NE(nullptr, cache);
    const int32_t id = m_Device->CreateTextureID();
    CVTextureRef shown = nullptr;
    std::vector<mtl::Texture*> made;
    CVPixelBufferRef first = nullptr;
    auto sample = [&](uint8_t frame) -> mtl::Texture*
    {
        CVPixelBufferRef buffer = FrameBuffer(8, 4, frame);
        if (frame == 0)
            CFRetain(first = buffer);
        if (shown != nullptr)
        {
            CFRelease(shown);
            FlushCVTextureCache(cache);
        }
        shown = CreateTextureFromCVTextureCache(cache, buffer, 8, 4);
        CFRelease(buffer);
        mtl::Texture* texture = static_cast<mtl::Texture*>(GetMetalTextureFromCVTextureCache(shown));
        if (texture != nullptr)
            m_Device->RegisterNativeTexture(id, (intptr_t)texture, 2);
        if (std::find(made.begin(), made.end(), texture) == made.end())
            made.push_back(texture);
        return texture;
    };
    for (uint8_t frame = 0; frame < 6; ++frame)
    {
        mtl::Texture* texture = sample(frame);
        ASSERT_NE(nullptr, texture);
        EXPECT_EQ(frame, TexelBlue(texture, 0, 0)) << (int)frame;
    }
    EXPECT_EQ(2u, made.size());
    EXPECT_EQ(2, GetCVTextureCacheCreatedNames(cache));
    // Frame 0's buffer is held by nothing but this test once its texture shows another frame.
    EXPECT_EQ(1, first->retainCount());
    // A command buffer that reads the texture shown now and has not run yet: that texture is not taken
    // for the frames that follow while it waits.
    mtl::Texture* waiting = static_cast<mtl::Texture*>(GetMetalTextureFromCVTextureCache(shown));
    mtl::Ref<mtl::Texture> copy = m_Layer->newTextureWithDescriptor(
        mtl::TextureDescriptor::texture2DDescriptorWithPixelFormat(mtl::PixelFormatBGRA8Unorm, 8, 4, false)
            .get());
    mtl::Ref<mtl::CommandBuffer> pending = m_Layer->newCommandQueue()->commandBuffer();
    mtl::Ref<mtl::BlitCommandEncoder> blit = pending->blitCommandEncoder();
    blit->copyFromTexture(waiting, 0, 0, {0, 0, 0}, {8, 4, 1}, copy.get(), 0, 0, {0, 0, 0});
    blit->endEncoding();
    for (uint8_t frame = 6; frame < 9; ++frame)
    {
        mtl::Texture* texture = sample(frame);
        EXPECT_NE(waiting, texture) << (int)frame;
        EXPECT_EQ(frame, TexelBlue(texture, 0, 0)) << (int)frame;
    }
    // It copies the frame it was recorded with.
    pending->commit();
    pending->waitUntilCompleted();
    EXPECT_EQ(5, TexelBlue(copy.get(), 0, 0));
    EXPECT_EQ(3u, made.size());
    CFRelease(shown);
    m_Device->DeleteTexture(id);
    CFRelease(cache);
    CFRelease(first);
}

// A texture of part of a pixel buffer covers its top left with the buffer's rows; more than the buffer
// is refused with the kit's status.
TEST_F(MetalDisplaySurfaceTest, ATextureCacheTextureCoversTheRegionOfItsBuffer)
{
    Rebuild(64, 64, 0);
    CVTextureCacheRef cache = CreateCVTextureCache();
    ASSERT_NE(nullptr, cache);
    CVPixelBufferRef buffer = FrameBuffer(8, 4, 9);
    CVTextureRef part = CreateTextureFromCVTextureCache(cache, buffer, 5, 3);
    ASSERT_NE(nullptr, part);
    mtl::Texture* texture = static_cast<mtl::Texture*>(GetMetalTextureFromCVTextureCache(part));
    ASSERT_NE(nullptr, texture);
    EXPECT_EQ(5u, texture->width());
    EXPECT_EQ(3u, texture->height());
    uint8_t texel[4] = {};
    texture->getBytes(texel, 4, mtl::Region::Make2D(4, 2, 1, 1), 0);
    EXPECT_EQ(9, texel[0]);
    EXPECT_EQ(4, texel[2]);
    EXPECT_EQ(2, texel[3]);
    LogCapture log;
    EXPECT_EQ(nullptr, CreateTextureFromCVTextureCache(cache, buffer, 9, 4));
    EXPECT_TRUE(log.Contains("Error at CVOpenGLESTextureCacheCreateTextureFromImage: -6661"));
    CFRelease(part);
    CFRelease(buffer);
    CFRelease(cache);
}
} // namespace
