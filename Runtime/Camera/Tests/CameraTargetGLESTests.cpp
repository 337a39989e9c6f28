// A camera on the real OpenGL ES device rendering into a render texture whose size is not the
// screen's: its viewport rectangle is a fraction of the texture, read back by pixels.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "Runtime/Camera/Tests/CameraTestFixture.h"
#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/TextureIdMap.h"
#include "Runtime/GfxTypes/ImageView.h"
#include "Runtime/Objects/BaseClasses/NamedObject.h"
#include "Runtime/Objects/Misc/ObjectDestruction.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Tests/Support/GLContext/TestGLESDevice.h"
#include "Tests/Support/LogCapture.h"

namespace
{
using CameraTests::CameraFixture;

class CameraTargetGLESTest : public CameraFixture
{
protected:
    void RegisterExtraClassCallbacks() override
    {
        CameraFixture::RegisterExtraClassCallbacks();
        RegisterClassCallbacks(ClassID::NamedObject, &NamedObject::RegisterClass, nullptr, nullptr, nullptr);
        RegisterTextureClasses();
    }
    void SetUp() override
    {
        VEXEL_REQUIRE_TEST_GL_CONTEXT();
        m_Device = PrepareSharedTestGLESDevice();
        ASSERT_NE(m_Device, nullptr) << "the OpenGL ES device did not start";
        m_Previous = GetGfxDevicePtr();
        SetGfxDevice(m_Device);
        CameraFixture::SetUp();
        m_Ready = true;
    }
    void TearDown() override
    {
        if (!m_Ready)
            return;
        RenderTexture::SetActive(nullptr, 0, -1, 0);
        CameraFixture::TearDown();
        SetGfxDevice(m_Previous);
    }

    RenderTexture* MakeTarget(int32_t width, int32_t height)
    {
        RenderTexture* texture = static_cast<RenderTexture*>(
            ProduceObject(ClassID::RenderTexture, 0, kMemTexture, kCreateObjectDefault));
        texture->PostLoadAwake(4);
        texture->SetWidth(width);
        texture->SetHeight(height);
        EXPECT_TRUE(texture->Create());
        return texture;
    }
    // The texture filled with one colour, as the device clears it.
    void Fill(RenderTexture* texture, const float rgba[4])
    {
        ASSERT_TRUE(RenderTexture::SetActive(texture, 0, -1, 0));
        m_Device->SetViewport(RectInt{0, 0, texture->GetWidth(), texture->GetHeight()});
        m_Device->DisableScissor();
        m_Device->Clear(kGfxClearAll, rgba, 1.0f, 0);
    }
    // One letter a pixel, bottom row first: 'r' red, 'b' blue, '?' anything else.
    std::string ReadBack(RenderTexture* texture)
    {
        const int32_t width = texture->GetWidth(), height = texture->GetHeight();
        EXPECT_TRUE(RenderTexture::SetActive(texture, 0, -1, 0));
        ImageBuffer image(width, height, kTexFormatRGBA32);
        EXPECT_TRUE(m_Device->GetFramebufferState().ReadPixelsToImage(image, 0, 0, width, height, 0, 0));
        std::string text;
        for (int32_t y = 0; y < height; ++y)
        {
            const uint8_t* row = image.GetRowPtr(y);
            for (int32_t x = 0; x < width; ++x)
            {
                const uint8_t* p = row + 4 * x;
                text += p[0] > 200 && p[1] < 50 && p[2] < 50   ? 'r'
                        : p[2] > 200 && p[0] < 50 && p[1] < 50 ? 'b'
                                                               : '?';
            }
            text += '\n';
        }
        return text;
    }

    GfxDeviceGLES* m_Device = nullptr;
    GfxDevice* m_Previous = nullptr;
    bool m_Ready = false;
};

// The screen is 64 x 48; the texture 32 x 16. A camera's viewport rectangle is a fraction of the
// texture, not of the screen: a whole-texture camera clears every texture pixel (taken from the
// screen, its rectangle would be larger than the texture and no clear would fit it), and a part of
// it is the GL viewport the camera leaves bound.
TEST_F(CameraTargetGLESTest, AViewportRectangleIsAFractionOfTheTargetTexture)
{
    struct Case
    {
        Rectf viewport;
        int32_t x, y, width, height; // the camera's pixels in the texture
    };
    const Case cases[] = {
        {Rectf(0.0f, 0.0f, 1.0f, 1.0f), 0, 0, 32, 16},
        {Rectf(0.5f, 0.0f, 0.5f, 1.0f), 16, 0, 16, 16},
        {Rectf(0.0f, 0.75f, 1.0f, 0.25f), 0, 12, 32, 4},
        {Rectf(0.25f, 0.25f, 0.5f, 0.5f), 8, 4, 16, 8},
        // Beyond the texture's edge: cut at it.
        {Rectf(0.75f, -0.5f, 0.5f, 1.0f), 24, 0, 8, 8},
    };
    const float blue[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.viewport.x << " " << c.viewport.y << " " << c.viewport.width
                                        << " " << c.viewport.height);
        RenderTexture* texture = MakeTarget(32, 16);
        Fill(texture, blue);
        Camera* camera = MakeCamera("camera", 0.0f, false);
        camera->SetClearFlags(Camera::kClearSolidColor);
        camera->SetBackgroundColor(ColorRGBA(1.0f, 0.0f, 0.0f, 1.0f));
        camera->SetTargetTexture(texture->GetInstanceID());
        camera->SetNormalizedViewportRect(c.viewport);
        const Rectf pixels = camera->GetPixelRect();
        EXPECT_EQ(pixels.x, (float)c.x);
        EXPECT_EQ(pixels.y, (float)c.y);
        EXPECT_EQ(pixels.width, (float)c.width);
        EXPECT_EQ(pixels.height, (float)c.height);
        // The implicit aspect follows the texture's rectangle too.
        EXPECT_FLOAT_EQ(camera->GetAspect(), (float)c.width / (float)c.height);

        LogCapture log;
        CameraCullResults results;
        camera->Cull(results);
        camera->Render(results, nullptr, kRenderFlagSetTargetAndViewport);
        WaitForCullResultsJobs(results);

        GLESApi& api = m_Device->GetApi();
        GLint viewport[4] = {};
        api.glGetIntegerv(GL_VIEWPORT, viewport);
        EXPECT_EQ(viewport[0], c.x);
        EXPECT_EQ(viewport[1], c.y);
        EXPECT_EQ(viewport[2], c.width);
        EXPECT_EQ(viewport[3], c.height);
        if (c.width == 32 && c.height == 16)
        {
            std::string red;
            for (int32_t y = 0; y < 16; ++y)
                red += std::string(32, 'r') + "\n";
            EXPECT_EQ(ReadBack(texture), red) << log.Text();
        }
        DestroyObjectChecked(camera->GetGameObject(), true);
        RenderTexture::SetActive(nullptr, 0, -1, 0);
        DestroyObjectChecked(texture, true);
    }
}
} // namespace
