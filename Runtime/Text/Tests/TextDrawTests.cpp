// Text on the real OpenGL ES device: a cached text mesh drawn with the font's material ("Font.shader"
// over the font's 8-bit glyph texture, filled by sub-rectangle uploads) into a 64 x 64 target; the
// glyph pixels lie inside the text's rectangle and none outside it.
#include "Runtime/Core/Math/Matrix4x4.h"
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/TextureIdMap.h"
#include "Runtime/GfxTypes/ImageView.h"
#include "Runtime/Mesh/Mesh.h"
#include "Runtime/Shaders/Assets/PassApplication.h"
#include "Runtime/Shaders/Assets/ScriptMapper.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Text/Tests/TextTestFixture.h"
#include "Tests/Support/GLContext/TestGLESDevice.h"
#include "Tests/Support/LogCapture.h"

namespace
{
class TextDrawTest : public TextTest
{
protected:
    // The test device is made current and installed before the base SetUp, so the text objects are
    // created on it. The device used before is kept for TearDown to put back.
    void SetUp() override
    {
        VEXEL_REQUIRE_TEST_GL_CONTEXT();
        m_Device = SharedTestGLESDevice();
        ASSERT_NE(m_Device, nullptr);
        m_Device->GetApi().MakeCurrent();
        // The device is shared between tests, so what it remembers of the GL state may no longer
        // be true.
        m_Device->InvalidateState();
        m_Previous = GetGfxDevicePtr();
        SetGfxDevice(m_Device);
        TextTest::SetUp();
        m_Mapper = static_cast<ScriptMapper*>(
            ProduceObject(ClassID::ScriptMapper, 0, kMemBaseObject, kCreateObjectDefault));
        SetManagerInContext(kManagerScriptMapper, m_Mapper);
        ShaderDesc::SetGlobalMaximumLOD(INT32_MAX);
        // Glyphs reach the device as sub-rectangle uploads.
        SetFontTextureWritesThroughImage(false);
        // Set last. TearDown runs even when an ASSERT above ended SetUp early, and must then not
        // undo steps that never happened.
        m_Ready = true;
    }

    void TearDown() override
    {
        if (!m_Ready)
            return;
        RenderTargetSetup backBuffer;
        backBuffer.color[0] = m_Device->GetBackBufferColorSurface();
        backBuffer.depth = m_Device->GetBackBufferDepthSurface();
        backBuffer.colorCount = 1;
        // The back buffer is bound first so that the test's target is no longer in use when it is
        // destroyed.
        m_Device->SetRenderTargets(backBuffer);
        if (m_Target != nullptr)
            m_Device->DestroyRenderSurface(m_Target);
        SetManagerInContext(kManagerScriptMapper, nullptr);
        TextTest::TearDown();
        CleanupShaderRuntime();
        // The previous device returns last, after the text objects and the shader runtime have
        // been cleaned up with the test device still in place.
        SetGfxDevice(m_Previous);
    }

    GfxDeviceGLES* m_Device = nullptr;
    GfxDevice* m_Previous = nullptr;
    ScriptMapper* m_Mapper = nullptr;
    RenderSurfaceBase* m_Target = nullptr;
    bool m_Ready = false;
};

TEST_F(TextDrawTest, GlyphPixelsLieInsideTheTextRectangle)
{
    Font* font = MakeDynamicFont({"DejaVu Sans"}, 20);
    Shader* shader = LoadFontShader();
    m_Mapper->AddShader(shader, shader->GetName());
    ASSERT_TRUE(shader->IsSupported());
    Vexel::Material* material = font->GetMaterial();
    ASSERT_NE(material, nullptr);
    material->SetShader(shader);
    Texture2D* texture = dynamic_pptr_cast<Texture2D>(font->GetTexture().Get());
    ASSERT_NE(texture, nullptr);
    material->SetTexture(FastPropertyName("_MainTex"), texture);

    const UTF16String text("Hi!");
    TextMeshGenerator& generator = TextMeshGenerator::Get(
        text, font, 0, 0, false, true, PackedColorRGBA(255, 255, 0, 255), 0.0f, 4.0f, 1.0f, 1.0f, 0, 0);
    // Making the text mesh also requests its glyphs, so by now they must have reached the device's
    // texture.
    ASSERT_TRUE(texture->IsUploaded());
    Mesh* mesh = generator.GetMesh();
    ASSERT_NE(mesh, nullptr);
    const Rectf rect = generator.GetRect();
    ASSERT_GT(rect.width, 10.0f);

    m_Target = m_Device->CreateRenderColorSurface(m_Device->CreateTextureID(), 64, 64, 1, 1, 2, 0, 0);
    ASSERT_NE(m_Target, nullptr);
    RenderTargetSetup setup;
    setup.color[0] = m_Target;
    setup.colorCount = 1;
    m_Device->SetRenderTargets(setup);
    m_Device->SetViewport(RectInt{0, 0, 64, 64});
    const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    m_Device->Clear(kGfxClearColor, black, 1.0f, 0);
    // GUI pixels: y down from the top left, the text placed at (8, 12).
    Matrix4x4f projection, world, identity;
    // Bottom is 64 and top is 0, which turns y downwards: the point (0, 0) is the top left of the
    // target.
    projection.SetOrtho(0.0f, 64.0f, 64.0f, 0.0f, -1.0f, 1.0f);
    world.SetTranslate(Vector3f(8.0f, 12.0f, 0.0f));
    m_Device->SetProjectionMatrix(projection);
    m_Device->SetViewMatrix(identity);
    m_Device->SetWorldMatrix(world);

    LogCapture log;
    // SetPass returns the vertex channels the shader reads, and the draw needs them to bind the
    // mesh. Null means that the pass could not be set.
    const ShaderDesc::VertexChannels* channels = material->SetPass(0, GetGlobalShaderStatePtr(), 0);
    ASSERT_NE(channels, nullptr) << log.Text();
    DrawMeshSubset(ShaderDesc::ToDeviceChannels(*channels), *mesh, 0, 0, nullptr);

    ImageBuffer image(64, 64, kTexFormatRGBA32);
    ASSERT_TRUE(m_Device->GetFramebufferState().ReadPixelsToImage(image, 0, 0, 64, 64, 0, 0));
    // The rectangle moved by the world translation. The casts cut fractions off: a width of 23.6
    // from x = 0 ends at column 31, so a lit pixel in that column already counts as outside.
    const int32_t left = 8 + (int32_t)rect.x, right = 8 + (int32_t)(rect.x + rect.width);
    const int32_t top = 12 + (int32_t)rect.y, bottom = 12 + (int32_t)(rect.y + rect.height);
    int32_t inside = 0, outside = 0, blue = 0;
    for (int32_t row = 0; row < 64; ++row)
    {
        // Row 0 of the read-back is the bottom of the target.
        const int32_t y = 63 - row;
        for (int32_t x = 0; x < 64; ++x)
        {
            const uint8_t* pixel = image.GetRowPtr(row) + x * 4;
            // Red carries the coverage, since the text is yellow on black. Pixels below a quarter
            // of full strength are the faint rims of the glyphs and count on neither side.
            if (pixel[0] < 64)
                continue;
            (x >= left && x < right && y >= top && y < bottom ? inside : outside) += 1;
            // Neither the text colour nor the background has blue, so a lit pixel with blue would
            // mean a wrong colour or channel order.
            blue += pixel[2] > 8 ? 1 : 0;
        }
    }
    EXPECT_GT(inside, 40) << log.Text();
    EXPECT_EQ(outside, 0);
    // The vertex colour with the glyph coverage as alpha: yellow over black.
    EXPECT_EQ(blue, 0);
    // The first glyph ('H') covers the left column of its stem.
    bool stem = false;
    // Looks for one strongly covered pixel in the first six columns, so the text must start at the
    // left edge and not merely lie somewhere inside. The row is 63 - y because the read-back runs
    // from the bottom up.
    for (int32_t y = top; y < bottom && !stem; ++y)
        for (int32_t x = left; x < left + 6 && !stem; ++x)
            stem = image.GetRowPtr(63 - y)[x * 4] > 200;
    EXPECT_TRUE(stem);
}
} // namespace
