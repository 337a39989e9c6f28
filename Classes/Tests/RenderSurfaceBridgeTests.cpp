// The render-surface bridge without a device: what the blit texture shows, the placeholder records,
// and nothing done without a rendering API.
#include <gtest/gtest.h>

#include "Classes/PlatformLayer.h"
#include "Classes/Vexel/RenderSurfaceBridge.h"
#include "Runtime/GfxDevice/GLES/GLESRenderSurface.h"
#include "Runtime/GfxDevice/PlatformQueries.h"
#include "Runtime/Textures/LowerResBlitTexture.h"
#include "Tests/Support/LogCapture.h"

namespace
{
class RenderSurfaceBridgeTest : public testing::Test
{
protected:
    void SetUp() override { m_PreviousAPI = GetSelectedRenderingAPI(); }
    void TearDown() override { SetSelectedRenderingAPI(m_PreviousAPI); }
    int32_t m_PreviousAPI = 0;
};

TEST_F(RenderSurfaceBridgeTest, BlitTexelSizeFollowsTheSourceAndFlipsOnMetal)
{
    const struct
    {
        int32_t api, width, height;
        float texelX, texelY;
    } cases[] = {{apiOpenGLES3, 640, 360, 1.0f / 640, 1.0f / 360},
                 {apiOpenGLES2, 1280, 720, 1.0f / 1280, 1.0f / 720},
                 {apiMetal, 640, 360, 1.0f / 640, -1.0f / 360}};
    for (const auto& c : cases)
    {
        LowerResBlitTexture texture(kMemDefault);
        SetBlitTextureSource(texture, c.api, 0, c.width, c.height);
        EXPECT_EQ(c.width, texture.GetDataWidth()) << c.api;
        EXPECT_EQ(c.height, texture.GetDataHeight()) << c.api;
        EXPECT_FLOAT_EQ(c.texelX, texture.GetTexelSizeX()) << c.api;
        EXPECT_FLOAT_EQ(c.texelY, texture.GetTexelSizeY()) << c.api;
    }
    // A source without a size would divide by zero: refused, the texture keeps what it had.
    LowerResBlitTexture texture(kMemDefault);
    SetBlitTextureSource(texture, apiOpenGLES3, 0, 64, 32);
    LogCapture log;
    SetBlitTextureSource(texture, apiOpenGLES3, 0, 0, 32);
    EXPECT_TRUE(log.Contains("The blit source has no size"));
    EXPECT_EQ(64, texture.GetDataWidth());
    EXPECT_FLOAT_EQ(1.0f / 32, texture.GetTexelSizeY());
}

TEST_F(RenderSurfaceBridgeTest, PlaceholderRecordsCarryOnlyTheirSize)
{
    SetSelectedRenderingAPI(apiOpenGLES3);
    DisplaySurfaceDesc desc;
    desc.width = 320;
    desc.height = 240;
    desc.samples = 4;
    RenderSurfaceBase* depth = CreateDummyDisplaySurface(nullptr, false, desc);
    ASSERT_NE(nullptr, depth);
    EXPECT_EQ(320, depth->width);
    EXPECT_EQ(240, depth->height);
    EXPECT_EQ(1, depth->samples);
    EXPECT_EQ((int32_t)kSurfaceFlagDummy, depth->flags);
    EXPECT_EQ(0, depth->colorSurface);
    EXPECT_EQ(1, depth->backBuffer);
    EXPECT_EQ(0, depth->textureID);

    // Reused for a new size: the record is the same and every other field starts again.
    depth->textureID = 0;
    static_cast<RenderSurfaceGLES*>(depth)->renderbuffer = 77;
    desc.width = 64;
    desc.height = 48;
    desc.flag = 0;
    EXPECT_EQ(depth, CreateDummyDisplaySurface(depth, true, desc));
    EXPECT_EQ(64, depth->width);
    EXPECT_EQ(1, depth->colorSurface);
    EXPECT_EQ(0, depth->backBuffer);
    EXPECT_EQ(0u, static_cast<RenderSurfaceGLES*>(depth)->renderbuffer);
    DestroyDisplaySurface(depth);
}

TEST_F(RenderSurfaceBridgeTest, WithoutARenderingAPINothingIsMade)
{
    SetSelectedRenderingAPI(apiNone);
    DisplaySurfaceDesc desc;
    desc.width = desc.height = 16;
    EXPECT_EQ(nullptr, CreateGLESDisplaySurface(nullptr, true, 0, 5, 0x8058, desc));
    EXPECT_EQ(nullptr, CreateDummyDisplaySurface(nullptr, false, desc));
    EXPECT_FALSE(IOSPlayerHasGLESExtension("GL_EXT_discard_framebuffer"));
    // The frame functions do nothing on the API side and do not crash on missing surfaces.
    RegisterDisplayFramebuffer(nullptr, nullptr, 3);
    ActivateDisplaySurfacesForCapture(nullptr, nullptr);
    BlitToSystemBuffer(nullptr, nullptr, nullptr);
    DetachCamerasFromSurfaces(nullptr, nullptr);
    DestroyDisplaySurface(nullptr);
    IOSPlayerSetBackBuffer(nullptr, nullptr);
}
} // namespace
