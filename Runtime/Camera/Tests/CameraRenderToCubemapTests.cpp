// Rendering a camera into a cube map on the recording device: the targets it refuses, and a face
// mask without faces, which renders nothing but still puts the device state back.
#include <gtest/gtest.h>

#include <string>

#include "Runtime/Camera/Tests/PostProcessTestFixture.h"
#include "Runtime/GfxTypes/ShaderTexture.h"
#include "Tests/Support/LogCapture.h"

namespace CameraRenderToCubemapTesting
{
using CameraTests::PostProcessFixture;

class RenderToCubemapFixture : public PostProcessFixture
{
protected:
    void SetUp() override
    {
        PostProcessFixture::SetUp();
        GetGraphicsCaps().hasRenderToCubemap = true;
    }
};

TEST_F(RenderToCubemapFixture, TargetsOtherThanACubeAreRefusedWithTheirMessage)
{
    RenderTexture* flat = MakeRenderTexture(16, 16);
    struct Case
    {
        const char* name;
        Texture* target;
        const char* message;
    };
    const Case cases[] = {
        {"no texture", nullptr, "A valid Cubemap texture or render texture must be provided"},
        {"a flat render texture", flat, "Render texture must be a cubemap"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LogCapture log;
        EXPECT_FALSE(m_Camera->RenderToCubemap(c.target, 63));
        EXPECT_TRUE(log.Contains(c.message)) << log.Text();
    }
}

TEST_F(RenderToCubemapFixture, AnEmptyFaceMaskRendersNothingAndPutsTheDeviceStateBack)
{
    RenderTexture* cube = MakeRenderTexture(16, 16);
    cube->SetDimension(kTexDimCube);
    ASSERT_TRUE(cube->Create());
    const float fieldOfView = m_Camera->GetFieldOfView();
    const int32_t target = m_Camera->GetTargetTextureID();
    m_Device.SetViewport(RectInt{1, 2, 30, 20});
    m_Device.ClearCalls();
    EXPECT_TRUE(m_Camera->RenderToCubemap(cube, 0));
    EXPECT_EQ(0, m_Device.CountCallsNamed("DrawBuffers"));
    const RectInt viewport = m_Device.GetViewport();
    EXPECT_EQ(1, viewport.x);
    EXPECT_EQ(2, viewport.y);
    EXPECT_EQ(30, viewport.width);
    EXPECT_EQ(20, viewport.height);
    EXPECT_EQ(fieldOfView, m_Camera->GetFieldOfView());
    EXPECT_EQ(target, m_Camera->GetTargetTextureID());
    EXPECT_TRUE(m_Camera->IsWorldToCameraImplicit());
    // The temporary face target went back to the pool.
    EXPECT_EQ(0u, GetTempBufferPool()->GetInUseCount());
}
} // namespace CameraRenderToCubemapTesting
