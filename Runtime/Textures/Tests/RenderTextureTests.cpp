/*
 * Checks render textures against a test device that records the calls made to it. The fixture
 * first sets generous device capabilities; a test then narrows those it cares about, takes an
 * uncreated texture from Make, configures it, and lets Create or SetActive build the surfaces.
 * Results are read back from the texture, its surfaces, the captured log and the recorded call
 * strings. Capabilities and the active target are shared state, so order matters: capabilities and
 * setters come before creation, a LogCapture before the call whose message it must hold, and
 * ClearCalls before a count that must ignore earlier work.
 */
#include <gtest/gtest.h>

#include "Runtime/Core/Logging/LogOnce.h"
#include "Runtime/Serialize/Tests/TransferTestSupport.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Runtime/Textures/Tests/TextureTestFixture.h"
#include "Tests/Support/LogCapture.h"

namespace
{
using TransferTest::BuildObjectTypeTree;
using TransferTest::Bytes;
using TransferTest::ReadObject;
using TransferTest::ReadObjectMatching;
using TransferTest::WriteObject;

class RenderTextureTest : public TextureFixture
{
protected:
    // Runs before each test, so a test may change these capabilities without restoring them for
    // the next one in this fixture. Settings not assigned here, such as hasDepthTextures, are
    // switched on by the test that needs them.
    void SetUp() override
    {
        TextureFixture::SetUp();
        GraphicsCaps& caps = GetGraphicsCaps();
        caps.hasRenderTextures = true;
        caps.maxRenderTextureSize = 2048;
        for (bool& supported : caps.renderTextureFormatSupported)
            supported = true;
        caps.npotRenderTextureSupport = 2;
        caps.hasRenderToCubemap = caps.has3DTextures = caps.hasRenderTo3D = true;
        caps.hasMipmappedRenderTextures = true;
        caps.hasMultiSample = true;
        // With automatic resolve off, a multisampled texture needs a separate resolve surface.
        // Several tests rely on that surface existing or on counting explicit resolves.
        caps.hasMultiSampleAutoResolve = false;
        RenderTextureDeviceCaps& rtCaps = GetRenderTextureDeviceCaps();
        // Bit n of a mask stands for n samples, so 0x116 = 2 + 4 + 16 + 256 sets bits 1, 2, 4 and
        // 8.
        for (uint32_t& mask : rtCaps.msaaSampleMaskLinear)
            mask = 0x116; // 1, 2, 4, 8
        for (uint32_t& mask : rtCaps.msaaSampleMaskDepth)
            mask = 0x116;
    }
    // Returns a texture that has a size but no surfaces yet, because the size setters refuse
    // changes once it is created. The caller sets format, samples or dimension next, then calls
    // Create or lets SetActive do it.
    RenderTexture* Make(int32_t width, int32_t height)
    {
        RenderTexture* texture = static_cast<RenderTexture*>(
            ProduceObject(ClassID::RenderTexture, 0, kMemTexture, kCreateObjectDefault));
        texture->PostLoadAwake(4);
        texture->SetWidth(width);
        texture->SetHeight(height);
        return texture;
    }
};

// Each row breaks one requirement and names the message it must produce. A failed Create has to
// leave the texture uncreated, and binding it must still succeed by falling back to the back
// buffer.
TEST_F(RenderTextureTest, CreationChecksTheParametersAgainstTheDevice)
{
    struct Case
    {
        int32_t width, height, dimension, colorFormat;
        bool cubeSupport, npot;
        const char* message;
    };
    // Dimension 2 is the ordinary flat texture and 4 a cube map. The second cubemap row keeps cube
    // support on but uses colour format 1, the depth format, which is refused for cubes
    // regardless.
    const Case cases[] = {
        {0, 256, 2, 0, true, true, "RenderTexture.Create failed: width & height must be larger than 0"},
        {3000, 3000, 2, 0, true, true, "RenderTexture.Create failed: requested size is too large."},
        {256, 128, 4, 0, true, true, "cube maps must be power of two and width must match height"},
        {256, 256, 4, 0, false, true, "RenderTexture.Create failed: cubemap not supported."},
        {256, 256, 4, 1, true, true, "RenderTexture.Create failed: cubemap not supported."},
        {100, 100, 2, 0, true, false, "RenderTexture.Create failed: non-power-of-two sizes not supported."},
    };
    for (const Case& c : cases)
    {
        GetGraphicsCaps().hasRenderToCubemap = c.cubeSupport;
        GetGraphicsCaps().npotRenderTextureSupport = c.npot ? 2 : 0;
        RenderTexture* texture = Make(c.width, c.height);
        texture->SetDimension(c.dimension);
        texture->SetColorFormat(c.colorFormat);
        LogCapture log;
        EXPECT_FALSE(texture->Create()) << c.message;
        EXPECT_FALSE(texture->IsCreated());
        EXPECT_TRUE(log.Contains(c.message)) << log.Text();
        // binding a texture that cannot be created binds the back buffer
        EXPECT_TRUE(RenderTexture::SetActive(texture, 0, -1, 0));
        EXPECT_EQ(nullptr, RenderTexture::GetActive());
        EXPECT_EQ(m_Device.GetBackBufferColorSurface(), m_Device.GetActiveRenderColorSurface(0));
    }

    // Unlike 3000 x 3000 above, an oversized power of two is reduced to the 2048 limit and the new
    // size is written back to the texture. The last row left non-power-of-two support at 0, which
    // 4096 does not need.
    RenderTexture* large = Make(4096, 4096);
    EXPECT_TRUE(large->Create());
    EXPECT_EQ(2048, large->GetWidth());
    EXPECT_EQ(2048, large->GetColorSurface()->width);

    // When the device has no render textures at all, Create fails without logging, unlike the
    // parameter errors above.
    GetGraphicsCaps().hasRenderTextures = false;
    RenderTexture* disabled = Make(64, 64);
    LogCapture log;
    EXPECT_FALSE(disabled->Create());
    EXPECT_TRUE(log.Lines().empty());
}

TEST_F(RenderTextureTest, SurfacesSamplesAndFlags)
{
    // 8 samples where colour and depth allow 2 and 4: 4, with a resolve surface carrying the ID
    GetRenderTextureDeviceCaps().msaaSampleMaskLinear[0] = 0x14;
    GetRenderTextureDeviceCaps().msaaSampleMaskDepth[2] = 0x14;
    RenderTexture* msaa = Make(64, 64);
    msaa->SetAntiAliasing(8);
    ASSERT_TRUE(msaa->Create());
    EXPECT_EQ(4, msaa->GetColorSurface()->samples);
    // The multisampled surface gets ID 0 because shaders sample the resolved copy, which carries
    // the texture's own ID.
    EXPECT_EQ(0, msaa->GetColorSurface()->textureID);
    ASSERT_NE(nullptr, msaa->GetResolveSurface());
    EXPECT_EQ(msaa->GetTextureID(), msaa->GetResolveSurface()->textureID);
    EXPECT_EQ(1, msaa->GetResolveSurface()->samples);
    EXPECT_NE(0, msaa->GetResolveSurface()->flags & RenderTexture::kSurfaceResolveTarget);

    RenderTexture* cube = Make(64, 64);
    cube->SetDimension(4);
    // Cube maps ignore the request for 8 samples: they are created with 1 and therefore have
    // nothing to resolve.
    cube->SetAntiAliasing(8);
    ASSERT_TRUE(cube->Create());
    EXPECT_EQ(1, cube->GetColorSurface()->samples);
    EXPECT_EQ(nullptr, cube->GetResolveSurface());

    // a stored 3 samples: tried as 3, then 1
    RenderTexture* three = Make(64, 64);
    Bytes bytes = WriteObject(*three);
    const int32_t stored = 3;
    // The unnamed texture starts with a 4-byte name length, followed by width and height (8
    // bytes), so the sample count sits at offset 12. Patching the bytes is needed because
    // SetAntiAliasing rejects 3.
    std::memcpy(bytes.data() + 4 + 8, &stored, 4);
    RenderTexture* loaded = Make(1, 1);
    ASSERT_FALSE(ReadObject<SequentialBinaryReader>(*loaded, bytes).failed);
    loaded->PostLoadAwake(0);
    EXPECT_EQ(3, loaded->GetAntiAliasing());
    ASSERT_TRUE(loaded->Create());
    // The masks are still 0x14, which allows 2, yet the result is 1: the count is halved (3 / 2 =
    // 1) rather than lowered by one. One sample is accepted although its bit is clear. The stored
    // setting stays 3; only the surface differs.
    EXPECT_EQ(1, loaded->GetColorSurface()->samples);

    // depth texture without a depth buffer: 16-bit depth, no colour storage, the depth is the texture
    GetGraphicsCaps().hasDepthTextures = true;
    RenderTexture* depth = Make(64, 64);
    depth->SetColorFormat(1);
    depth->SetDepthFormat(0);
    LogCapture log;
    ASSERT_TRUE(depth->Create());
    EXPECT_TRUE(log.Contains("Changing to a 16 bit depth buffer.")) << log.Text();
    EXPECT_EQ(1, depth->GetDepthFormat());
    EXPECT_NE(0, depth->GetColorSurface()->flags & RenderTexture::kSurfaceNoStorage);
    EXPECT_EQ(depth->GetTextureID(), depth->GetDepthSurface()->textureID);

    // a sampleable depth buffer carries the second ID and is registered
    GetRenderTextureDeviceCaps().hasSampleableDepth2D = true;
    RenderTexture* sampled = Make(32, 32);
    ASSERT_TRUE(sampled->Create());
    EXPECT_TRUE(sampled->IsDepthTexture());
    EXPECT_EQ(sampled->GetSecondaryTextureID(), sampled->GetDepthSurface()->textureID);
    EXPECT_EQ(sampled, Texture::FindTextureByID((uint32_t)sampled->GetSecondaryTextureID()));
}

// Covers three stages: invalid values are rejected and the old ones kept, setters log and do
// nothing while surfaces exist, and they work again after Release.
TEST_F(RenderTextureTest, SettersAreFrozenWhileCreated)
{
    RenderTexture* texture = Make(64, 64);
    {
        LogCapture log;
        texture->SetAntiAliasing(3);
        EXPECT_TRUE(log.Contains("Invalid antiAliasing value (must be 1, 2, 4 or 8)"));
        EXPECT_EQ(1, texture->GetAntiAliasing());
        texture->SetColorFormat(22);
        EXPECT_TRUE(log.Contains("Invalid RenderTextureFormat!"));
        texture->SetDepthFormat(-1);
        EXPECT_TRUE(log.Contains("Invalid DepthBufferFormat!"));
    }
    // Format 7 is replaced by the device default inside the setter. Format 9 is kept as it is and
    // only turned into the device's default linear format when the surface is created, as the
    // recorded call shows.
    texture->SetColorFormat(7);
    EXPECT_EQ(m_Device.GetDefaultRenderTextureFormat(), texture->GetColorFormat());
    texture->SetColorFormat(9);
    EXPECT_EQ(9, texture->GetColorFormat());
    ASSERT_TRUE(texture->Create());
    EXPECT_EQ(1,
              m_Device.CountCalls("CreateRenderColorSurface(" + std::to_string(texture->GetTextureID()) +
                                  ", 64, 64, 1, 1, 2, " +
                                  std::to_string(m_Device.GetDefaultLinearRenderTextureFormat()) + ", 128)"));

    LogCapture log;
    texture->SetWidth(32);
    EXPECT_TRUE(log.Contains("Setting width of already created render texture is not supported!"));
    EXPECT_EQ(64, texture->GetWidth());
    texture->SetDimension(4);
    EXPECT_TRUE(log.Contains("Setting dimension of already created render texture is not supported!"));
    texture->Release();
    EXPECT_FALSE(texture->IsCreated());
    texture->SetWidth(32);
    EXPECT_EQ(32, texture->GetWidth());

    // Make leaves the texture with a depth buffer, so turning off automatic mip generation is
    // refused and the flag stays true.
    texture->SetMipMap(true);
    texture->SetGenerateMips(false);
    EXPECT_TRUE(log.Contains("Mipmapped RenderTextures with manual mip generation can't have depth buffer"));
    EXPECT_TRUE(texture->GetGenerateMips());
}

TEST_F(RenderTextureTest, MemoryIsCountedWhileCreated)
{
    // 65536 pixels x 28 bytes: colour takes 4 bytes on each of six cube faces (24), and depth
    // format 2 adds 4 bytes once, not per face.
    EXPECT_EQ(1835008, EstimateRenderTextureMemorySize(256, 256, 1, 0, 2, 4, false));
    // Mips add a third of the colour size only: 16384 + 5461 + 8192 = 30037. The 16-bit depth
    // buffer has no mips, so its 2 bytes per pixel are added unscaled.
    EXPECT_EQ(64 * 64 * 4 + 64 * 64 * 4 / 3 + 64 * 64 * 2,
              EstimateRenderTextureMemorySize(64, 64, 1, 0, 1, 2, true));
    EXPECT_EQ(16 * 16 * 4 * 8, EstimateRenderTextureMemorySize(16, 16, 8, 0, 0, 3, false));
    // sizes past 2 GiB saturate instead of wrapping to small or negative counts
    EXPECT_EQ(INT32_MAX, EstimateRenderTextureMemorySize(65536, 65536, 1, 11, 2, 4, false));
    EXPECT_EQ(INT32_MAX, EstimateRenderTextureMemorySize(16384, 16384, 2048, 0, 0, 3, false));
    // This product is near 2 to the power 93 before bytes per pixel, too large even for 64-bit
    // arithmetic, so the estimate must saturate at intermediate steps and not only at the end.
    EXPECT_EQ(INT32_MAX, EstimateRenderTextureMemorySize(INT32_MAX, INT32_MAX, INT32_MAX, 11, 2, 3, true));
    EXPECT_EQ(0, EstimateRenderTextureMemorySize(-64, 64, 1, 0, 2, 2, false));

    RenderTexture* texture = Make(64, 64);
    texture->SetAntiAliasing(2);
    const int64_t before = m_Device.GetFrameStats().GetRenderTextureBytes();
    ASSERT_TRUE(texture->Create());
    // Each of the 2 samples holds 4 bytes of colour and 4 of depth, giving 65536 bytes. The device
    // total must rise by the same amount and return to its old value when the object is deleted.
    EXPECT_EQ(2 * 64 * 64 * 8, texture->GetRegisteredMemory());
    EXPECT_EQ(before + 2 * 64 * 64 * 8, m_Device.GetFrameStats().GetRenderTextureBytes());
    DeleteObject(texture);
    EXPECT_EQ(before, m_Device.GetFrameStats().GetRenderTextureBytes());
}

TEST_F(RenderTextureTest, ReleasingTheActiveTextureAndReleaseAll)
{
    RenderTexture* first = Make(64, 64);
    RenderTexture* second = Make(32, 32);
    // SetActive creates the texture on demand; no Create call came before it.
    ASSERT_TRUE(RenderTexture::SetActive(first, 0, -1, 0));
    EXPECT_EQ(first, RenderTexture::GetActive());
    EXPECT_TRUE(first->IsCreated());
    {
        LogCapture log;
        first->Release();
        EXPECT_TRUE(log.Contains("Releasing render texture that is set to be RenderTexture.active!"));
        EXPECT_EQ(nullptr, RenderTexture::GetActive());
        // the device no longer holds the freed surfaces: a clear reads the back buffer's size
        EXPECT_EQ(m_Device.GetBackBufferColorSurface(), m_Device.GetActiveRenderColorSurface(0));
        EXPECT_EQ(m_Device.GetBackBufferDepthSurface(), m_Device.GetActiveRenderDepthSurface());
        EXPECT_EQ(64, m_Device.GetActiveTargetWidth());
    }
    ASSERT_TRUE(RenderTexture::SetActive(first, 0, -1, 0));
    ASSERT_TRUE(second->Create());
    // A fresh capture starts here so that only messages from ReleaseAll count. Unlike a single
    // Release, it may drop the active texture without a warning, but it must still put the back
    // buffer on the device.
    LogCapture log;
    RenderTexture::ReleaseAll();
    EXPECT_FALSE(log.Contains("Releasing render texture"));
    EXPECT_FALSE(first->IsCreated());
    EXPECT_FALSE(second->IsCreated());
    EXPECT_EQ(m_Device.GetBackBufferColorSurface(), m_Device.GetActiveRenderColorSurface(0));
}

TEST_F(RenderTextureTest, StoredFormRoundTripsAndBadFormatsAreRepaired)
{
    RenderTexture* texture = Make(128, 64);
    texture->SetName("target");
    texture->SetColorFormat(2);
    texture->SetDepthFormat(1);
    texture->SetSRGBReadWrite(false);
    texture->SetMipMap(true);
    texture->GetSettings().m_FilterMode = 2;
    // The name takes a 4-byte length plus "target" padded from 6 to 8 bytes, and the whole object
    // comes to 52 bytes. A changed field order or size would break the offsets patched below.
    const Bytes bytes = WriteObject(*texture);
    // name, 5 ints, 3 bools padded to 4, 16 bytes of settings
    EXPECT_EQ(4 + 8 + 20 + 4 + 16u, bytes.size());

    RenderTexture* read = Make(1, 1);
    ASSERT_FALSE(ReadObject<SequentialBinaryReader>(*read, bytes).failed);
    read->PostLoadAwake(0);
    EXPECT_STREQ("target", read->GetName());
    EXPECT_EQ(128, read->GetWidth());
    EXPECT_EQ(64, read->GetHeight());
    EXPECT_EQ(2, read->GetColorFormat());
    EXPECT_EQ(1, read->GetDepthFormat());
    EXPECT_TRUE(read->GetMipMap());
    EXPECT_EQ(2, read->GetSettings().m_FilterMode);
    // The larger side decides the chain: 128, 64, 32, 16, 8, 4, 2, 1 makes 8 levels.
    EXPECT_EQ(8, read->CountMipmaps());

    TypeTree tree;
    BuildObjectTypeTree(*texture, tree);
    // Reads the same bytes through a type tree, the path that matches stored fields against the
    // current layout.
    RenderTexture* matched = Make(1, 1);
    EXPECT_FALSE(ReadObjectMatching(*matched, bytes, tree).failed);
    EXPECT_EQ(128, matched->GetWidth());

    // after the name (12 bytes): width, height, anti-aliasing, depth format, colour format
    Bytes damaged = bytes;
    const int32_t badColor = 40, badDepth = 7;
    // Colour format is the fifth int (12 + 16) and depth format the fourth (12 + 12). Reading
    // accepts both bad values; PostLoadAwake then replaces them with 0 and 2, so Create can
    // succeed afterwards.
    std::memcpy(damaged.data() + 12 + 16, &badColor, 4);
    std::memcpy(damaged.data() + 12 + 12, &badDepth, 4);
    RenderTexture* repaired = Make(1, 1);
    ASSERT_FALSE(ReadObject<SequentialBinaryReader>(*repaired, damaged).failed);
    LogCapture log;
    repaired->PostLoadAwake(0);
    EXPECT_TRUE(log.Contains("invalid color format 40")) << log.Text();
    EXPECT_TRUE(log.Contains("invalid depth format 7")) << log.Text();
    EXPECT_EQ(0, repaired->GetColorFormat());
    EXPECT_EQ(2, repaired->GetDepthFormat());
    EXPECT_TRUE(repaired->Create());

    // a non-power-of-two size in a file gets clamped wrapping
    RenderTexture* npot = Make(100, 100);
    npot->GetSettings().m_WrapMode = 0;
    RenderTexture* npotRead = Make(1, 1);
    ASSERT_FALSE(ReadObject<SequentialBinaryReader>(*npotRead, WriteObject(*npot)).failed);
    npotRead->PostLoadAwake(0);
    EXPECT_EQ(1, npotRead->GetSettings().m_WrapMode);
}

TEST_F(RenderTextureTest, BindingResolvesMultisampledTexturesWhenTheyStopBeingBound)
{
    RenderTexture* msaa = Make(64, 64);
    msaa->SetAntiAliasing(4);
    RenderTexture* other = Make(64, 64);
    ASSERT_TRUE(RenderTexture::SetActive(msaa, 0, -1, 0));
    EXPECT_EQ(0, m_Device.CountCallsNamed("ResolveColorSurface"));
    // Accepts either spelling of a false argument in the recorded call; the sum must be exactly
    // one.
    EXPECT_EQ(1, m_Device.CountCalls("SetInvertProjectionMatrix(0)") +
                     m_Device.CountCalls("SetInvertProjectionMatrix(false)"));
    ASSERT_TRUE(RenderTexture::SetActive(other, 0, -1, 0));
    EXPECT_EQ(1, m_Device.CountCallsNamed("ResolveColorSurface"));
    // Binding the same single-sample texture again must not add a resolve.
    ASSERT_TRUE(RenderTexture::SetActive(other, 0, -1, 0));
    EXPECT_EQ(1, m_Device.CountCallsNamed("ResolveColorSurface"));
    ASSERT_TRUE(RenderTexture::SetActive(msaa, 0, -1, 0));
    // Here the multisampled texture is bound again with flag 8, and the count goes from 1 to 2
    // although no other target took its place.
    ASSERT_TRUE(RenderTexture::SetActive(msaa, 0, -1, 8));
    EXPECT_EQ(2, m_Device.CountCallsNamed("ResolveColorSurface"));

    // a pending load action is taken into the next setup, and flag 4 discards the colour
    other->GetColorSurface()->loadAction = 1;
    ASSERT_TRUE(RenderTexture::SetActive(other, 0, -1, 4));
    EXPECT_EQ(0, other->GetColorSurface()->loadAction);

    // the back buffer: no inversion, nothing active
    m_Device.ClearCalls();
    ASSERT_TRUE(RenderTexture::SetActive(nullptr, 0, -1, 0));
    EXPECT_EQ(nullptr, RenderTexture::GetActive());
    EXPECT_EQ(1, m_Device.CountCallsNamed("SetViewport"));
    EXPECT_EQ(0, m_Device.CountCalls("SetInvertProjectionMatrix(1)"));

    // with a rendering camera the back buffer's viewport is the camera's rectangle
    SetCurrentCameraRectFunction([](bool renderingOnly, RectInt* rect) {
        if (!renderingOnly)
            return false;
        *rect = RectInt{8, 4, 32, 16};
        return true;
    });
    ASSERT_TRUE(RenderTexture::SetActive(nullptr, 0, -1, 0));
    // The callback outlives the call, so it is removed at once; otherwise later back-buffer
    // bindings would keep using this rectangle.
    SetCurrentCameraRectFunction(nullptr);
    const RectInt viewport = m_Device.GetViewport();
    EXPECT_EQ(8, viewport.x);
    EXPECT_EQ(4, viewport.y);
    EXPECT_EQ(32, viewport.width);
    EXPECT_EQ(16, viewport.height);
}

TEST_F(RenderTextureTest, VolumeTargetsMipLevelsAndCopies)
{
    RenderTexture* active = Make(64, 64);
    ASSERT_TRUE(RenderTexture::SetActive(active, 0, -1, 0));
    RenderTexture* volume = Make(16, 16);
    volume->SetDimension(3);
    // The message is logged once by remembering it in this set. The test creates the set if nobody
    // has, and destroys it only in that case, so a set owned elsewhere survives.
    const bool setExisted = GetLogMessagesStatic().IsCreated();
    if (!setExisted)
        GetLogMessagesStatic().Create();
    LogCapture log;
    m_Device.ClearCalls();
    EXPECT_FALSE(RenderTexture::SetActive(volume, 0, -1, 0));
    const std::string once = log.Text();
    EXPECT_NE(std::string::npos, once.find("3D RenderTexture cannot be set as active render target"));
    EXPECT_FALSE(RenderTexture::SetActive(volume, 0, -1, 0));
    // The second attempt also fails but must add no text. The earlier target stays active and the
    // device sees no binding.
    EXPECT_EQ(once, log.Text());
    if (!setExisted)
        GetLogMessagesStatic().Destroy();
    EXPECT_EQ(active, RenderTexture::GetActive());
    EXPECT_EQ(0, m_Device.CountCallsNamed("SetRenderTargets"));

    RenderTexture* mipped = Make(256, 64);
    mipped->SetMipMap(true);
    // A 256 x 64 texture has levels 0 to 8, so the requested level 20 is clamped to 8.
    ASSERT_TRUE(RenderTexture::SetActive(mipped, 20, -1, 0));
    EXPECT_EQ(1, m_Device.CountCalls("SetRenderTargets(1, 8, -1)"));
    EXPECT_EQ(1, m_Device.CountCalls("SetViewport({0 0 1 0})"));

    RenderTexture* copy = Make(64, 64);
    // The negative x is raised to 0, and the requested 100 x 100 is limited to the 64 x 64 size of
    // the destination.
    copy->CopyFromActiveTarget(-10, 5, 100, 100);
    EXPECT_EQ(1, m_Device.CountCalls("CopyScreenIntoTexture(ptr, ptr, 0, 5, 64, 64)"));

    // four samples resolved implicitly: there is no resolve surface to write
    GetGraphicsCaps().hasMultiSampleAutoResolve = true;
    RenderTexture* implicit = Make(64, 64);
    implicit->SetAntiAliasing(4);
    implicit->CopyFromActiveTarget(0, 0, 64, 64);
    EXPECT_TRUE(implicit->IsCreated());
    EXPECT_EQ(nullptr, implicit->GetResolveSurface());
    EXPECT_EQ(4, implicit->GetColorSurface()->samples);
    // Calls have not been cleared since the previous copy, so a count of 1 means this copy created
    // the texture but sent no copy call to the device.
    EXPECT_EQ(1, m_Device.CountCallsNamed("CopyScreenIntoTexture"));

    // texel size sign: nothing on OpenGL ES, flipped on a top-down device
    const float texel = copy->GetTexelSizeY();
    copy->SetTexelSizeSign(false);
    EXPECT_EQ(texel, copy->GetTexelSizeY());
    GetRenderTextureDeviceCaps().textureCoordsBottomUp = false;
    copy->SetTexelSizeSign(false);
    EXPECT_EQ(-texel, copy->GetTexelSizeY());
    copy->SetTexelSizeSign(true);
    EXPECT_EQ(texel, copy->GetTexelSizeY());
}

TEST_F(RenderTextureTest, ClearingAndTheRawBinding)
{
    RenderTexture* texture = Make(64, 64);
    ASSERT_TRUE(RenderTexture::SetActive(texture, 0, -1, 0));
    const float color[4] = {1, 0, 0, 1};
    ClearRenderTarget(3, color, 1.0f, 0, nullptr);
    EXPECT_EQ(1, m_Device.CountCallsNamed("Clear"));
    // The viewport now covers only a quarter of the 64 x 64 target, so the device's Clear, which
    // served the full-size case, is not used and its count stays at 1.
    m_Device.SetViewport(RectInt{0, 0, 32, 32});
    ClearRenderTarget(3, color, 1.0f, 0, nullptr);
    EXPECT_EQ(1, m_Device.CountCallsNamed("Clear"));
    // without a clear shader the partial clear draws nothing
    EXPECT_EQ(0, m_Device.CountCallsNamed("ImmediateVertex"));

    // the raw form takes the pending actions but binds exactly what it is given
    RenderSurfaceBase surface;
    surface.width = 8;
    surface.height = 8;
    surface.storeAction = 2;
    RenderSurfaceBase* colors[1] = {&surface};
    m_Device.ClearCalls();
    SetRenderTargetsForDevice(m_Device, 1, colors, nullptr, 5, 2, 16);
    EXPECT_EQ(1, m_Device.CountCalls("SetRenderTargets(1, 5, 2)"));
    // The pending store action is consumed by the bind and reset to 0. RenderTexture's own record
    // of the active texture and the viewport stay as they were, which leaves both to the caller.
    EXPECT_EQ(0, surface.storeAction);
    EXPECT_EQ(&surface, m_Device.GetActiveRenderColorSurface(0));
    EXPECT_EQ(texture, RenderTexture::GetActive());
    EXPECT_EQ(0, m_Device.CountCallsNamed("SetViewport"));
    SetRenderTargetsForDevice(m_Device, 1, colors, nullptr, 0, -1, 0);

    m_Device.ClearCalls();
    DrawBlitQuad(m_Device, nullptr, true, 0.5f, 0.25f);
    EXPECT_EQ(4, m_Device.CountCallsNamed("ImmediateVertex"));
    // One corner of the quad pairs u = 0 with v = 0.25, the last argument, so that argument sets
    // how far the quad reaches in v.
    EXPECT_EQ(1, m_Device.CountCalls("ImmediateTexCoordAll(0, 0.25, 0)"));
}
} // namespace
