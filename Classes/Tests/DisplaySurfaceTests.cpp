// The main display's buffers as engine render surfaces on a real OpenGL ES device (SDL's offscreen
// driver over Mesa): the wrapping, the frame start and the copy of an off-screen target.
#include <gtest/gtest.h>

#define GL_GLES_PROTOTYPES 1
#include <GLES3/gl3.h>

#include <memory>

#include "Classes/PlatformLayer.h"
#include "Classes/UI/SplashScreen.h"
#include "Classes/Vexel/CVTextureCache.h"
#include "Classes/Vexel/DisplayManager.h"
#include "Classes/Vexel/RenderSurfaceBridge.h"
#include "Classes/VexelAppController.h"
#include "Platform/Host/Host.h"
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/GLES/GfxDeviceGLESRegistration.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/PlatformQueries.h"
#include "Runtime/Objects/Screen/ScreenManager.h"
#include "Runtime/Objects/Tests/PlayerLoopTestFixture.h"
#include "Runtime/Textures/Image/ImageFileLoading.h"
#include "Runtime/Textures/LowerResBlitTexture.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/TempFolder.h"

namespace
{
class DisplaySurfaceTest : public PlayerLoopTests::PlayerLoopFixture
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
        GetOSVersionFlags() = OSVersionFlags{true, true, true, true, true, true};
        SetSelectedRenderingAPI(0);
        m_BuildSettings->m_GraphicsAPIs.clear();
        m_BuildSettings->m_GraphicsAPIs.push_back(11);
        CreateScreenManager();
        m_Controller.reset(new VexelAppController());
        m_Controller->createWindowAndViews();
        m_Controller->selectRenderingAPI();
        if (GetSelectedRenderingAPI() != apiOpenGLES3)
            GTEST_SKIP() << "no OpenGL ES 3 context on this machine";
        RegisterGfxDeviceGLES();
        ASSERT_TRUE(InitializeGfxDevice());
        m_Device = dynamic_cast<GfxDeviceGLES*>(GetRealGfxDevicePtr());
        ASSERT_NE(nullptr, m_Device);
        m_Controller->callbackGfxInited();
    }
    void TearDown() override
    {
        DisplayManager::Destroy();
        m_Controller.reset();
        if (GfxDevice* device = GetRealGfxDevicePtr())
        {
            // The screen's blit texture hands its native texture back to the device: it goes first.
            if (ScreenManager* screen = GetScreenManagerPtr())
                DeleteObject(screen->GetLowerResBlitTexture());
            ReleaseBlitProgramGLES();
            // Made by the device factory under its label; its destructor forgets the device.
            VexelDelete(device, kMemGfxDevice);
        }
        SetSelectedRenderingAPI(0);
        // The device is gone: the next test starts with the layer's flags as a new process has them.
        ResetPlatformLayerFlags();
        DeleteScreenManager();
        PlayerLoopFixture::TearDown();
    }
    VexelDisplaySurfaceGLES* Main() { return DisplayManager::Instance().mainDisplay()->surfaceGLES(); }
    void Rebuild(int32_t width, int32_t height)
    {
        RenderingSurfaceParams params = {0, width, height, 0, 0, 0};
        DisplayManager::Instance().mainDisplay()->recreateSurface(params);
        IOSPlayerSetMainDisplaySurfaces(Main()->renderColorBuffer, Main()->renderDepthBuffer);
    }
    static uint32_t PixelAt(GLuint framebuffer, int x, int y)
    {
        GLint read = 0;
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
        uint8_t px[4] = {};
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, (GLuint)read);
        return (uint32_t)px[0] << 24 | (uint32_t)px[1] << 16 | (uint32_t)px[2] << 8 | px[3];
    }
    std::unique_ptr<VexelAppController> m_Controller;
    GfxDeviceGLES* m_Device = nullptr;
};

TEST_F(DisplaySurfaceTest, ScreenSizedRenderingUsesTheScreenBufferDirectly)
{
    VexelDisplaySurfaceGLES* surface = Main();
    ASSERT_NE(nullptr, surface);
    ASSERT_NE(nullptr, surface->renderColorBuffer);
    EXPECT_EQ(64, surface->renderColorBuffer->width);
    EXPECT_EQ(1, surface->renderColorBuffer->colorSurface);
    EXPECT_EQ(surface->systemColorRB,
              static_cast<RenderSurfaceGLES*>(surface->renderColorBuffer)->renderbuffer);
    EXPECT_EQ(nullptr, surface->systemColorBuffer);
    EXPECT_EQ(nullptr, surface->resolvedColorBuffer);
    // The frame start makes the pair the back buffer: the engine binds the screen framebuffer.
    IOSPlayerSetBackBuffer(surface->renderColorBuffer, surface->renderDepthBuffer);
    FramebufferGLES& framebuffer = m_Device->GetFramebufferState();
    framebuffer.ApplyPending();
    EXPECT_EQ(surface->systemFB, framebuffer.GetCurrentFramebuffer());
}

TEST_F(DisplaySurfaceTest, OffscreenTargetIsCopiedOntoTheScreenBufferAndItsSurfacesGoWithIt)
{
    Rebuild(32, 16);
    VexelDisplaySurfaceGLES* surface = Main();
    ASSERT_NE(0u, surface->targetFB);
    ASSERT_NE(nullptr, surface->systemColorBuffer);
    ASSERT_NE(nullptr, surface->systemDepthBuffer);
    EXPECT_EQ(32, surface->renderColorBuffer->width);
    EXPECT_NE(0, surface->renderColorBuffer->textureID);
    EXPECT_EQ(64, surface->systemColorBuffer->width);
    EXPECT_EQ(0x40, surface->systemDepthBuffer->flags);

    // The engine draws red into its 32 x 16 target; the present copies it over the whole screen.
    ScopedEAGLContext scope(surface->context);
    glBindFramebuffer(GL_FRAMEBUFFER, surface->targetFB);
    glClearColor(1, 0, 0, 0.5f);
    glClear(GL_COLOR_BUFFER_BIT);
    m_Device->InvalidateState();
    PreparePresentGLES(surface);
    EXPECT_EQ(0xFF0000FFu, PixelAt(surface->systemFB, 0, 0));
    EXPECT_EQ(0xFF0000FFu, PixelAt(surface->systemFB, 63, 63));
    LowerResBlitTexture* blit = GetScreenManager().GetLowerResBlitTexture();
    EXPECT_FLOAT_EQ(1.0f / 32, blit->GetTexelSizeX());
    EXPECT_FLOAT_EQ(1.0f / 16, blit->GetTexelSizeY());

    // Back at the screen size the copy's surfaces go, and the screen's own buffers stay alive.
    const GLuint screenBuffer = surface->systemColorRB;
    LogCapture log;
    Rebuild(64, 64);
    EXPECT_FALSE(log.Contains("Destroying active render texture"));
    EXPECT_EQ(0u, surface->targetFB);
    EXPECT_EQ(nullptr, surface->systemColorBuffer);
    EXPECT_EQ(screenBuffer, surface->systemColorRB);
    EXPECT_TRUE(glIsRenderbuffer(surface->systemColorRB));
    EXPECT_TRUE(glIsFramebuffer(surface->systemFB));
    EXPECT_EQ(0, surface->renderColorBuffer->textureID);
    EXPECT_EQ(GL_FRAMEBUFFER_COMPLETE, (glBindFramebuffer(GL_FRAMEBUFFER, surface->systemFB),
                                        glCheckFramebufferStatus(GL_FRAMEBUFFER)));
}

// With the texture cache asked for, the off-screen target is the cache's texture over a pixel buffer,
// drawn and copied like a plain one, and the three references go with the target.
TEST_F(DisplaySurfaceTest, TextureCacheTargetLivesInAPixelBuffer)
{
    RenderingSurfaceParams params = {0, 64, 64, 0, 0, 1};
    DisplayManager::Instance().mainDisplay()->recreateSurface(params);
    IOSPlayerSetMainDisplaySurfaces(Main()->renderColorBuffer, Main()->renderDepthBuffer);
    VexelDisplaySurfaceGLES* surface = Main();
    ASSERT_NE(nullptr, surface->cvTextureCache);
    ASSERT_NE(nullptr, surface->cvTextureCacheTexture);
    ASSERT_NE(nullptr, surface->cvPixelBuffer);
    ASSERT_NE(0u, surface->targetFB);
    EXPECT_EQ(64, static_cast<CVPixelBufferRef>(surface->cvPixelBuffer)->width());
    EXPECT_EQ(surface->targetColorRT,
              GetGLTextureFromCVTextureCache(static_cast<CVTextureRef>(surface->cvTextureCacheTexture)));
    ScopedEAGLContext scope(surface->context);
    glBindFramebuffer(GL_FRAMEBUFFER, surface->targetFB);
    EXPECT_EQ((GLenum)GL_FRAMEBUFFER_COMPLETE, glCheckFramebufferStatus(GL_FRAMEBUFFER));
    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    m_Device->InvalidateState();
    PreparePresentGLES(surface);
    EXPECT_EQ(0x00FF00FFu, PixelAt(surface->systemFB, 10, 10));

    Rebuild(64, 64);
    EXPECT_EQ(nullptr, surface->cvTextureCache);
    EXPECT_EQ(nullptr, surface->cvTextureCacheTexture);
    EXPECT_EQ(nullptr, surface->cvPixelBuffer);
    EXPECT_EQ(0u, surface->targetColorRT);
}
} // namespace

// The launch picture from the data folder reaches the screen buffer stretched over it, top up, with
// the indicator's dots over its middle when the settings ask for one.
TEST_F(DisplaySurfaceTest, SplashPictureAndIndicatorAreDrawnOntoTheScreenBuffer)
{
    TempFolder data;
    // 8 x 8: the top half red, the bottom half blue (rows bottom-first, as the engine keeps them).
    ImageBuffer picture(8, 8, kTexFormatRGBA32);
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 8; ++x)
        {
            uint8_t* p = picture.GetPixels() + y * picture.GetRowBytes() + x * 4;
            p[0] = y >= 4 ? 255 : 0;
            p[1] = 0;
            p[2] = y >= 4 ? 0 : 255;
            p[3] = 255;
        }
    dynamic_array<uint8_t> png(kMemTempAlloc);
    ASSERT_TRUE(EncodeImageToPNG(picture, png));
    FILE* file = fopen(data.Join("LaunchImage-700.png").c_str(), "wb");
    ASSERT_NE(nullptr, file);
    fwrite(png.data(), 1, png.size(), file);
    fclose(file);
    SplashDevice device;
    device.width = device.height = 64;
    device.ios70 = true;
    for (const int32_t style : {-1, 0})
    {
        HideActivityIndicator();
        HideSplashScreen();
        VexelViewBase window(64, 64);
        ShowSplashScreen(&window, device, SplashOrientations{}, 3, data.Path().c_str());
        ASSERT_NE(nullptr, SplashScreen::Instance());
        ASSERT_TRUE(SplashScreen::Instance()->hasImage());
        ShowActivityIndicator(SplashScreen::Instance(), style);
        EXPECT_EQ(style >= 0, ActivityIndicator::Instance() != nullptr);
        PresentSplashScreen();
        std::vector<uint8_t> rgb;
        int32_t w = 0, h = 0;
        ASSERT_TRUE(ReadMainDisplayPixelsRGB(rgb, w, h));
        ASSERT_EQ(64, w);
        auto at = [&](int x, int y) { return &rgb[((size_t)y * 64 + x) * 3]; };
        EXPECT_EQ(255, at(4, 60)[0]) << "top of the buffer shows the picture's top";
        EXPECT_EQ(255, at(4, 3)[2]);
        // The dot at angle 0 lies 14 points right of the centre.
        const uint8_t* dot = at(46, 32);
        const bool grey = dot[0] == dot[1] && dot[1] == dot[2] && dot[0] > 60;
        EXPECT_EQ(style >= 0, grey) << style;
        HideActivityIndicator();
        HideSplashScreen();
    }
}
