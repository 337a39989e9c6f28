/*
 * Draws coloured, textured quads through the GLES device layer into a 64x64 offscreen surface and
 * compares the pixels read back with values worked out by hand. The fixture makes the surfaces, a
 * white texture and a vertex buffer; a drawing test then builds the sprite program, clears the
 * target, applies the material, draws and reads back. That order matters: applying and drawing use
 * the program and its parameter list, and clearing also selects the surface drawn into. The last
 * test needs no program and checks the bounds of pixel readback against a guarded buffer.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GLES/GLESDeviceTextures.h"
#include "Runtime/GfxDevice/GLES/GLESDraw.h"
#include "Runtime/GfxDevice/GLES/GLESProgram.h"
#include "Runtime/GfxDevice/GLES/GLESRenderSurface.h"
#include "Runtime/GfxDevice/GLES/Tests/GLESTestFixture.h"
#include "Runtime/GfxDevice/GLES/Tests/GLESTestPrograms.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/TextureIdMap.h"
#include "Runtime/GfxTypes/ImageView.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Tests/Support/LogCapture.h"

// A namespace of its own keeps this file's helpers apart from those of the files batched with it.
namespace GLESDrawTesting
{
namespace
{
// Clip space -1..1 spans 64 pixels, so a clip coordinate c falls on pixel edge (c + 1) * 32. Quads
// with corners on multiples of 1/32 therefore cover whole pixels and can be compared exactly.
constexpr int32_t kSize = 64;
constexpr int32_t kColorTexture = 7001, kSpriteTexture = 7002;

// The sprite vertex: position, colour and texture coordinate, all floats: 36 bytes.
struct SpriteVertex
{
    float x, y, z;
    float r, g, b, a;
    float u, v;
};
// DrawQuad hard-codes the offsets 12 (after 3 floats) and 28 (after 7), which hold only while the
// struct has no padding.
static_assert(sizeof(SpriteVertex) == 36);

class GLESDrawTest : public GLESApiTest
{
protected:
    void SetUp() override
    {
        GLESApiTest::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that function, so it has to
        // be tested again here. The framebuffer then stays null, which tells TearDown that there
        // is nothing to release.
        if (IsSkipped() || HasFatalFailure())
            return;
        UseCurrentGLESApi(api);
        if (!IsPropertyNameTableCreated())
            InitPropertyNameTable();
        CreateTextureIdMap();
        level = api->GetLevel();
        framebuffer = new FramebufferGLES(*api);
        RenderSurfaceSizeGLES size;
        size.width = size.height = kSize;
        color = CreateRenderSurfaceGLES(*api, nullptr, true, 2, kColorTexture, 0, GL_RGBA8, 0, size, 1);
        AllocateRenderSurfaceStorageGLES(*api, *color);
        // Packed 24/8 depth-stencil is only an extension in OpenGL ES 2.0, so level 1 takes plain
        // 16-bit depth.
        depth = CreateRenderSurfaceGLES(*api, nullptr, false, 2, 0, 0,
                                        level == 1 ? GL_DEPTH_COMPONENT16 : GL_DEPTH24_STENCIL8, 0, size, 1);
        AllocateRenderSurfaceStorageGLES(*api, *depth);
        // A white 2x2 texture, point filtered, texels on pixels whatever the coordinates.
        const uint8_t white[16] = {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255};
        // 16 is the byte size of the upload, 2 * 2 texels of 4 bytes. White leaves a vertex colour
        // unchanged when multiplied with it, so the tests can expect the colours they pass to
        // DrawQuad.
        ASSERT_EQ(UploadTextureGLES(*api, kSpriteTexture, 2, 4, white, sizeof(white), 0, 2, 2, 1, 1, 0), 16);
        SetTextureParamsGLES(*api, kSpriteTexture, 2, 0, 1, 1, false, 0.0f);
        api->glGenBuffers(1, &vertexBuffer);
    }
    void TearDown() override
    {
        if (api == nullptr || framebuffer == nullptr)
            return;
        // The three locations DrawQuad sets up, then the capabilities single tests switch on, are
        // put back so that they do not outlast the test.
        api->DisableVertexAttribArray(0);
        api->DisableVertexAttribArray(1);
        api->DisableVertexAttribArray(3);
        api->Disable(kGLCapBlend);
        api->Disable(kGLCapDepthTest);
        VexelDelete(program, kMemShader);
        // The default framebuffer becomes current first, so the surfaces are not destroyed while
        // the active description still refers to them.
        framebuffer->ReactivateDescription(kFramebufferDefault, false);
        framebuffer->DestroySurface(color, true);
        framebuffer->DestroySurface(depth, true);
        DeleteTextureGLES(*api, kSpriteTexture);
        uint32_t buffer = vertexBuffer;
        api->DeleteBuffer(buffer);
        delete framebuffer;
        // Bound directly through the api, because the framebuffer object has just been deleted.
        api->BindFramebuffer(0, GetMainDisplayFramebuffer());
    }

    // Has to succeed before ApplyMaterial or DrawQuad, which dereference the program and the
    // parameter list its build leaves in output.
    bool BuildSpriteProgram()
    {
        const std::vector<std::string> texts = LoadBuiltinProgramTexts("Sprites-Default", level);
        if (texts.empty())
            return false;
        output.m_Name = "Sprites/Default";
        program = VexelNew<GlslGpuProgramGLES>(kMemShader, texts[0].c_str(), output);
        // The sprite shader's "Cull Off"; the quads wind counter-clockwise.
        api->Disable(kGLCapCullFace);
        return program->IsSupported();
    }

    // Sends _MainTex_ST = (1, 1, 0, 0) and binds the sprite texture on its unit.
    void ApplyMaterial()
    {
        const GpuProgramParameterList& params = *output.m_Params;
        // The loop below fills this buffer in parameter order, moving on by the size each entry
        // takes in the stream.
        std::vector<uint8_t> values((size_t)params.GetValuesSize(), 0);
        uint8_t* at = values.data();
        for (const auto& param : params.GetValueParams())
        {
            // Such an entry takes 68 bytes: a 4-byte count, left at zero here, then 16 floats.
            if (param.m_IsMatrix || param.m_ArraySize > 1)
            {
                const Matrix4x4f identity;
                std::memcpy(at + 4, identity.GetPtr(), 64);
                at += 68;
                continue;
            }
            // Any other entry takes 16 bytes. They all get the same four numbers, so _MainTex_ST
            // need not be looked up by name; a shader with a further vector would receive them
            // there too.
            const float st[4] = {1.0f, 1.0f, 0.0f, 0.0f};
            std::memcpy(at, st, sizeof(st));
            at += 16;
        }
        program->ApplyParameters(params, values.data(), nullptr);
        // A failure here leaves only this helper, before the first element is read; the calling
        // test carries on.
        ASSERT_EQ(params.GetTextureParams().size(), 1u);
        GfxTextureBinding binding;
        binding.textureUnit = params.GetTextureParams()[0].m_Index;
        binding.textureID = kSpriteTexture;
        SetTexturesGLES(*api, 1, &binding);
    }

    void DrawQuad(float x0, float y0, float x1, float y1, float z, const float (&rgba)[4])
    {
        // Lower left, lower right, upper left, upper right is triangle strip order: triangles
        // 0-1-2 and 2-1-3 share the diagonal and together fill the rectangle.
        const SpriteVertex quad[4] = {{x0, y0, z, rgba[0], rgba[1], rgba[2], rgba[3], 0.0f, 0.0f},
                                      {x1, y0, z, rgba[0], rgba[1], rgba[2], rgba[3], 1.0f, 0.0f},
                                      {x0, y1, z, rgba[0], rgba[1], rgba[2], rgba[3], 0.0f, 1.0f},
                                      {x1, y1, z, rgba[0], rgba[1], rgba[2], rgba[3], 1.0f, 1.0f}};
        api->BufferData(vertexBuffer, kGLBufferArray, sizeof(quad), quad, GL_STREAM_DRAW);
        // With a buffer as source the last argument is a byte offset, not an address. Locations 0,
        // 1 and 3 are those of position, colour and first texture coordinate.
        api->SetVertexAttribPointer(0, vertexBuffer, 0, 3, 0, sizeof(SpriteVertex), (const void*)0);
        api->SetVertexAttribPointer(1, vertexBuffer, 0, 4, 0, sizeof(SpriteVertex), (const void*)12);
        api->SetVertexAttribPointer(3, vertexBuffer, 0, 2, 0, sizeof(SpriteVertex), (const void*)28);
        framebuffer->ApplyPending();
        // The matrices are sent with each draw, so a test may change transforms at any point
        // before it calls DrawQuad.
        UpdateBuiltinTransformParamsGLES(*program, output.m_Params->GetBuiltinMatrixSlots(), transforms);
        api->DrawArrays(1, 0, 4, 1);
    }

    void ClearTarget(bool withDepth)
    {
        RenderSurfaceDescGLES desc;
        desc.Init(color, withDepth ? depth : nullptr);
        framebuffer->Activate(desc);
        const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        // Mask 3 adds depth to the colour bit 1. Depth clears to 1, the farthest value, so that a
        // first quad passes GL_LESS.
        framebuffer->Clear(withDepth ? 3u : 1u, black, 1.0f, 0);
    }

    const ImageView& ReadBack()
    {
        readBack.Reallocate(kSize, kSize, kTexFormatRGBA32, true);
        // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that
        // returns a value. The returned reference is to a member that the next call overwrites.
        EXPECT_TRUE(framebuffer->ReadPixelsToImage(readBack, 0, 0, kSize, kSize, 0, 0));
        return readBack;
    }

    // Row 0 is the bottom of the target. Nothing checks the range: x and row must lie within the
    // image.
    static const uint8_t* Pixel(const ImageView& image, int32_t x, int32_t row)
    {
        return image.GetRowPtr(row) + x * 4;
    }

    int32_t level = 0;
    FramebufferGLES* framebuffer = nullptr;
    RenderSurfaceGLES* color = nullptr;
    RenderSurfaceGLES* depth = nullptr;
    GLuint vertexBuffer = 0;
    GpuProgramOutput output;
    GlslGpuProgramGLES* program = nullptr;
    BuiltinTransformStateGLES transforms;
    ImageBuffer readBack;
};

void ExpectPixel(const uint8_t* pixel, int32_t r, int32_t g, int32_t b, int32_t a, int32_t tolerance,
                 const char* where)
{
    EXPECT_NEAR(pixel[0], r, tolerance) << where;
    EXPECT_NEAR(pixel[1], g, tolerance) << where;
    EXPECT_NEAR(pixel[2], b, tolerance) << where;
    EXPECT_NEAR(pixel[3], a, tolerance) << where;
}

// Source alpha is .5, so red gives 1 * .5 * 255 = 127.5, green 63.75 and blue 31.9, stored as 128,
// 64 and 32. Alpha gives .5 * .5 + 1 * .5 = .75, or 191.25.
TEST_F(GLESDrawTest, BlendedSpriteQuadReadsBackTheBlendedValues)
{
    ASSERT_TRUE(BuildSpriteProgram());
    ClearTarget(false);
    ApplyMaterial();
    api->Enable(kGLCapBlend);
    // "Blend SrcAlpha OneMinusSrcAlpha" applies to alpha too.
    api->glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // The bottom half of the target.
    DrawQuad(-1.0f, -1.0f, 1.0f, 0.0f, 0.0f, {1.0f, 0.5f, 0.25f, 0.5f});
    const ImageView& image = ReadBack();
    // (1, .5, .25, .5) over (0, 0, 0, 1): rgb halve exactly, alpha .75 rounds within one step.
    ExpectPixel(Pixel(image, 0, 0), 128, 64, 32, 191, 1, "row 0 (bottom)");
    // Clip y 0 is the edge (0 + 1) * 32 = 32, so row 31 is the last one covered and row 32 must
    // still hold the exact clear colour.
    ExpectPixel(Pixel(image, 63, 31), 128, 64, 32, 191, 1, "row 31");
    ExpectPixel(Pixel(image, 10, 32), 0, 0, 0, 255, 0, "row 32");
    ExpectPixel(Pixel(image, 10, 63), 0, 0, 0, 255, 0, "row 63 (top)");
}

TEST_F(GLESDrawTest, BuiltinTransformsPlaceTheQuad)
{
    ASSERT_TRUE(BuildSpriteProgram());
    ClearTarget(false);
    ApplyMaterial();
    // Object square of half-size 0.25; world scales by 2 and moves by (0.5, 0.5); view moves by
    // (-0.5, 0); an orthographic projection over -1..1 keeps it: x -0.5..0.5, y 0..1 on screen.
    Matrix4x4f world, view, projection, scale;
    world.SetTranslate(Vector3f(0.5f, 0.5f, 0.0f));
    scale.SetScale(Vector3f(2.0f, 2.0f, 1.0f));
    // The right-hand factor acts first: corner .25 is scaled to .5 and then moved to 1. The other
    // order would give (.25 + .5) * 2 = 1.5.
    transforms.SetWorld(world * scale);
    view.SetTranslate(Vector3f(-0.5f, 0.0f, 0.0f));
    transforms.SetView(view);
    projection.SetOrtho(-1.0f, 1.0f, -1.0f, 1.0f, -1.0f, 1.0f);
    transforms.SetProjection(projection);
    DrawQuad(-0.25f, -0.25f, 0.25f, 0.25f, 0.0f, {1.0f, 1.0f, 1.0f, 1.0f});
    // All three matrices were set before the draw, yet the projection bit is the only one it
    // leaves set.
    EXPECT_EQ(transforms.dirty, kTransformDirtyProjection);
    const ImageView& image = ReadBack();
    // The square covers columns 16 to 47 and rows 32 to 63, so these checks sit directly on both
    // sides of its edges.
    ExpectPixel(Pixel(image, 16, 32), 255, 255, 255, 255, 0, "lower left corner inside");
    ExpectPixel(Pixel(image, 47, 63), 255, 255, 255, 255, 0, "upper right corner inside");
    ExpectPixel(Pixel(image, 15, 40), 0, 0, 0, 255, 0, "left of it");
    ExpectPixel(Pixel(image, 48, 40), 0, 0, 0, 255, 0, "right of it");
    ExpectPixel(Pixel(image, 30, 31), 0, 0, 0, 255, 0, "below it");
}

TEST_F(GLESDrawTest, DepthBufferRejectsAFartherQuad)
{
    ASSERT_TRUE(BuildSpriteProgram());
    // The device opens the depth write for a clear; here the test does.
    api->glDepthMask(GL_TRUE);
    // glClear leaves depth alone while the depth mask is off, so the mask has to be open before
    // this call.
    ClearTarget(true);
    ApplyMaterial();
    api->Enable(kGLCapDepthTest);
    api->glDepthFunc(GL_LESS);
    // z 0 is stored as depth .5 in columns 0 to 31. The second quad's z .5 becomes .75, which
    // fails against .5 on the left and passes against the cleared 1 on the right.
    DrawQuad(-1.0f, -1.0f, 0.0f, 1.0f, 0.0f, {0.0f, 1.0f, 0.0f, 1.0f});
    // Farther, over the whole target: only the uncovered half takes it.
    DrawQuad(-1.0f, -1.0f, 1.0f, 1.0f, 0.5f, {1.0f, 0.0f, 0.0f, 1.0f});
    const ImageView& image = ReadBack();
    ExpectPixel(Pixel(image, 10, 10), 0, 255, 0, 255, 0, "nearer quad kept");
    ExpectPixel(Pixel(image, 50, 10), 255, 0, 0, 255, 0, "farther quad where nothing was nearer");
}

TEST_F(GLESDrawTest, ReadPixelsNeverWritesPastTheImage)
{
    ClearTarget(false);
    // 256 bytes of image followed by 64 guard bytes. The target is cleared to 0, 0, 0, 255, so any
    // byte written differs from 0xAB.
    std::vector<uint8_t> guarded(8 * 8 * 4 + 64, 0xAB);
    ImageView image(8, 8, 32, kTexFormatRGBA32, guarded.data());
    LogCapture log;
    const struct
    {
        // In turn: past the right edge, past the top, too wide, a negative start, too tall, and
        // empty.
        int32_t width, height, destX, destY;
    } refused[] = {{8, 8, 1, 0}, {8, 8, 0, 1}, {9, 1, 0, 0}, {4, 4, -1, 0}, {1, 9, 0, 0}, {0, 4, 0, 0}};
    for (const auto& c : refused)
        EXPECT_FALSE(framebuffer->ReadPixelsToImage(image, 0, 0, c.width, c.height, c.destX, c.destY))
            << c.width << "x" << c.height << " at " << c.destX << "," << c.destY;
    EXPECT_TRUE(log.Contains("does not fit a 8x8 image")) << log.Text();
    for (uint8_t byte : guarded)
        ASSERT_EQ(byte, 0xAB);
    // A fitting rectangle at an offset fills only its pixels.
    EXPECT_TRUE(framebuffer->ReadPixelsToImage(image, 0, 0, 4, 4, 4, 4));
    // The alpha byte of pixel (4, 4), the first one filled, becomes 255; the same column one row
    // below keeps the fill value.
    EXPECT_EQ(image.GetRowPtr(4)[4 * 4 + 3], 255);
    EXPECT_EQ(image.GetRowPtr(3)[4 * 4 + 3], 0xAB);
    for (size_t i = 8 * 8 * 4; i < guarded.size(); ++i)
        ASSERT_EQ(guarded[i], 0xAB);
    // An image format it cannot fill.
    ImageBuffer argb4444(4, 4, kTexFormatARGB4444);
    // The rectangle fits this image exactly, so only the format can be the cause of the refusal.
    EXPECT_FALSE(framebuffer->ReadPixelsToImage(argb4444, 0, 0, 4, 4, 0, 0));
}
} // namespace
} // namespace GLESDrawTesting
