// Drawing through GfxDeviceGLES: a program made from a built-in shader by the device's program
// factory, a render surface made and bound by the device, the device's texture, blend, matrix and
// clear slots; the vertices go in through the API (the device's vertex buffers are not here yet).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/GLES/GLESBuffers.h"
#include "Runtime/GfxDevice/GLES/GLESProgram.h"
#include "Runtime/GfxDevice/GLES/GLESRenderSurface.h"
#include "Runtime/GfxDevice/GLES/Tests/GLESDeviceFixture.h"
#include "Runtime/GfxDevice/GLES/Tests/GLESTestPrograms.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/TextureIdMap.h"
#include "Runtime/GfxTypes/ImageView.h"
#include "Runtime/Objects/PlayerLoop/PlayerLoop.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderPropertyBlock.h"
#include "Tests/Support/LogCapture.h"

// A namespace of its own keeps this file's helpers apart from those of the files batched with it.
namespace GLESDeviceDrawTesting
{
namespace
{
struct SpriteVertex
{
    float x, y, z;
    float r, g, b, a;
    float u, v;
};

class GLESDeviceDrawTest : public GLESDeviceTest
{
protected:
    void SetUp() override
    {
        GLESDeviceTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (!IsPropertyNameTableCreated())
            InitPropertyNameTable();
        CreateTextureIdMap();
        api->glGenBuffers(1, &vertexBuffer);
    }
    void TearDown() override
    {
        if (device == nullptr)
            return;
        for (int32_t location : {0, 1, 3})
            api->DisableVertexAttribArray(location);
        device->SetShadersThreadable(nullptr, nullptr, nullptr);
        if (program != nullptr)
            device->DestroyGpuProgram(program);
        BindBackBuffer();
        if (target != nullptr)
            device->DestroyRenderSurface(target);
        device->DeleteTexture(spriteTexture);
        uint32_t buffer = vertexBuffer;
        api->DeleteBuffer(buffer);
        device->SetBlendState(device->CreateBlendState(GfxBlendState()));
    }

    // The Sprites/Default program of the running level, made as the shader passes make it.
    void MakeSpriteProgram()
    {
        const int32_t level = device->GetDeviceLevel();
        const std::vector<std::string> texts = LoadBuiltinProgramTexts("Sprites-Default", level);
        ASSERT_FALSE(texts.empty());
        // The device's program factory takes the text with its marker, as the shader passes hand it over.
        const std::string marked = std::string(level == 1 ? "!!GLES" : "!!GLES3") + texts[0];
        output.m_Name = "Sprites/Default";
        // At levels 3 and 4 the test device is not the process's device, which the factory path asks for.
        program = GetRealGfxDevicePtr() == device ? device->CreateGpuProgram(marked.c_str(), output)
                                                  : CreateGlslGpuProgramGLES(texts[0].c_str(), output);
        ASSERT_NE(program, nullptr);
        ASSERT_TRUE(program->IsSupported());
        ASSERT_NE(output.m_Params, nullptr);
        ASSERT_NE(output.m_Channels, nullptr);
    }
    // A cleared (black, opaque) 64 x 64 RGBA8 target, not sRGB, bound with its full viewport.
    void MakeClearedTarget()
    {
        target = device->CreateRenderColorSurface(device->CreateTextureID(), 64, 64, 1, 1, 2, 0, 0);
        ASSERT_NE(target, nullptr);
        RenderTargetSetup setup;
        setup.color[0] = target;
        setup.colorCount = 1;
        device->SetRenderTargets(setup);
        device->SetViewport(RectInt{0, 0, 64, 64});
        const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        device->Clear(kGfxClearColor, black, 1.0f, 0);
    }
    // Blend SrcAlpha OneMinusSrcAlpha, Cull Off, no depth; identity matrices.
    void SetSpriteStates()
    {
        GfxBlendState blend;
        blend.srcColor = blend.srcAlpha = 5;
        blend.dstColor = blend.dstAlpha = 10;
        device->SetBlendState(device->CreateBlendState(blend));
        GfxRasterState raster;
        raster.cullMode = 0;
        device->SetRasterState(device->CreateRasterState(raster));
        GfxDepthState depth;
        depth.write = 0;
        depth.compare = 0;
        device->SetDepthState(device->CreateDepthState(depth));
        const Matrix4x4f identity;
        device->SetWorldMatrix(identity);
        device->SetViewMatrix(identity);
        device->SetProjectionMatrix(identity);
    }
    // A white 2 x 2 texture in colour space 0, point filtered.
    void MakeWhiteTexture()
    {
        spriteTexture = device->CreateTextureID();
        const uint8_t white[16] = {255, 255, 255, 255, 255, 255, 255, 255,
                                   255, 255, 255, 255, 255, 255, 255, 255};
        device->UploadTexture2D(spriteTexture, 2, white, sizeof(white), 2, 2, 4, 1, 0, 0, 0);
        device->SetTextureParams(spriteTexture, 2, 0, 1, 1, 0.0f, false, 0);
    }
    // Binds the program with _MainTex_ST = (1, 1, 0, 0) and the sprite texture.
    void BindSpriteProgram()
    {
        const GpuProgramParameterList& params = *output.m_Params;
        values.assign((size_t)params.GetValuesSize(), 0);
        uint8_t* at = values.data();
        for (const auto& param : params.GetValueParams())
        {
            ASSERT_FALSE(param.m_IsMatrix);
            const float st[4] = {1.0f, 1.0f, 0.0f, 0.0f};
            std::memcpy(at, st, sizeof(st));
            at += 16;
        }
        ASSERT_EQ(params.GetTextureParams().size(), 1u);
        GfxTextureBinding binding;
        binding.textureUnit = params.GetTextureParams()[0].m_Index;
        binding.textureID = spriteTexture;
        std::memcpy(at, &binding, sizeof(binding));
        GpuProgram* programs[6] = {nullptr, program};
        const GpuProgramParameterList* lists[6] = {nullptr, &params};
        const uint8_t* buffers[6] = {nullptr, values.data()};
        device->SetShadersThreadable(programs, lists, buffers);
    }

    std::vector<uint8_t> values;
    GLuint vertexBuffer = 0;
    GpuProgram* program = nullptr;
    GpuProgramOutput output;
    RenderSurfaceBase* target = nullptr;
    int32_t spriteTexture = 0;
};

TEST_F(GLESDeviceDrawTest, BlendedSpriteQuadThroughTheDevice)
{
    ASSERT_NO_FATAL_FAILURE(MakeSpriteProgram());
    const int32_t changes = device->GetFrameStats().GetRenderTargetChanges();
    ASSERT_NO_FATAL_FAILURE(MakeClearedTarget());
    RenderTargetSetup setup;
    setup.color[0] = target;
    setup.colorCount = 1;
    device->SetRenderTargets(setup);
    EXPECT_EQ(device->GetFrameStats().GetRenderTargetChanges(), changes + 1);
    EXPECT_EQ(device->GetActiveRenderColorSurface(0), target);
    MakeWhiteTexture();
    EXPECT_NE(device->GetNativeTexturePointer(spriteTexture), 0);
    SetSpriteStates();
    ASSERT_NO_FATAL_FAILURE(BindSpriteProgram());
    EXPECT_TRUE(device->IsShaderActive(1));

    // The bottom half of the target, wound clockwise.
    const float c[4] = {1.0f, 0.5f, 0.25f, 0.5f};
    const SpriteVertex quad[4] = {{-1, 0, 0, c[0], c[1], c[2], c[3], 0, 1},
                                  {1, 0, 0, c[0], c[1], c[2], c[3], 1, 1},
                                  {-1, -1, 0, c[0], c[1], c[2], c[3], 0, 0},
                                  {1, -1, 0, c[0], c[1], c[2], c[3], 1, 0}};
    api->BufferData(vertexBuffer, kGLBufferArray, sizeof(quad), quad, GL_STREAM_DRAW);
    api->SetVertexAttribPointer(0, vertexBuffer, 0, 3, 0, sizeof(SpriteVertex), (const void*)0);
    api->SetVertexAttribPointer(1, vertexBuffer, 0, 4, 0, sizeof(SpriteVertex), (const void*)12);
    api->SetVertexAttribPointer(3, vertexBuffer, 0, 2, 0, sizeof(SpriteVertex), (const void*)28);
    device->UpdateBuiltinTransformParams();
    api->DrawArrays(1, 0, 4, 1);

    ImageBuffer image(64, 64, kTexFormatRGBA32);
    ASSERT_TRUE(device->GetFramebufferState().ReadPixelsToImage(image, 0, 0, 64, 64, 0, 0));
    const uint8_t* bottom = image.GetRowPtr(0);
    EXPECT_NEAR(bottom[0], 128, 1);
    EXPECT_NEAR(bottom[1], 64, 1);
    EXPECT_NEAR(bottom[2], 32, 1);
    EXPECT_NEAR(bottom[3], 191, 1);
    const uint8_t* top = image.GetRowPtr(63);
    EXPECT_EQ(top[0], 0);
    EXPECT_EQ(top[3], 255);
}
} // namespace

namespace
{
// Position float3, colour ubyte4, UV float2: 24 bytes.
struct PackedSpriteVertex
{
    float x, y, z;
    uint8_t r, g, b, a;
    float u, v;
};
static_assert(sizeof(PackedSpriteVertex) == 24, "the layout below assumes 24-byte vertices");

VertexChannelsLayout PackedSpriteLayout()
{
    VertexChannelsLayout layout;
    layout.channels[kShaderChannelVertex] = ChannelInfo{0, 0, 0, 3};
    layout.channels[kShaderChannelColor] = ChannelInfo{0, 12, 2, 4};
    layout.channels[kShaderChannelTexCoord0] = ChannelInfo{0, 16, 0, 2};
    return layout;
}

// A quad from (x0, y0) to (x1, y1) in clip space, one colour.
void AppendQuad(std::vector<PackedSpriteVertex>& vertices, float x0, float y0, float x1, float y1,
                const uint8_t colour[4])
{
    const uint8_t r = colour[0], g = colour[1], b = colour[2], a = colour[3];
    vertices.push_back({x0, y1, 0, r, g, b, a, 0, 1});
    vertices.push_back({x1, y1, 0, r, g, b, a, 1, 1});
    vertices.push_back({x0, y0, 0, r, g, b, a, 0, 0});
    vertices.push_back({x1, y0, 0, r, g, b, a, 1, 0});
}

TEST_F(GLESDeviceDrawTest, DrawBuffersDrawsEveryRangeFromTheDeviceBuffers)
{
    ASSERT_NO_FATAL_FAILURE(MakeSpriteProgram());
    ASSERT_NO_FATAL_FAILURE(MakeClearedTarget());
    MakeWhiteTexture();
    SetSpriteStates();
    ASSERT_NO_FATAL_FAILURE(BindSpriteProgram());

    // Half-transparent orange in the bottom-left quarter, opaque green in the top-right one.
    const uint8_t orange[4] = {255, 128, 64, 128};
    const uint8_t green[4] = {0, 255, 0, 255};
    std::vector<PackedSpriteVertex> vertices;
    AppendQuad(vertices, -1, -1, 0, 0, orange);
    AppendQuad(vertices, 0, 0, 1, 1, green);
    const uint16_t indices[12] = {0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7};
    VertexBuffer* vb = device->CreateVertexBuffer();
    IndexBuffer* ib = device->CreateIndexBuffer();
    device->UpdateVertexBuffer(vb, 0, 0, (int64_t)(vertices.size() * sizeof(PackedSpriteVertex)),
                               vertices.data(), 0);
    device->UpdateIndexBuffer(ib, 0, 0, sizeof(indices), indices, 0);
    VertexDeclaration* declaration = device->GetVertexDeclaration(PackedSpriteLayout());
    VertexStreamSource stream;
    stream.buffer = vb;
    stream.stride = sizeof(PackedSpriteVertex);

    DrawBuffersRange ranges[2];
    ranges[0].indexCount = 6;
    ranges[0].vertexCount = 4;
    ranges[1] = ranges[0];
    ranges[1].firstIndexByte = 12;
    const GfxDeviceStats::DrawStats before = device->GetFrameStats().GetDrawStats();
    device->DrawBuffers(ib, &stream, 1, ranges, 2, declaration, *output.m_Channels);
    const GfxDeviceStats::DrawStats after = device->GetFrameStats().GetDrawStats();
    EXPECT_EQ(after.calls - before.calls, 1);
    EXPECT_EQ(after.ranges - before.ranges, 2);
    EXPECT_EQ(after.primitives - before.primitives, 4);
    EXPECT_EQ(after.vertices - before.vertices, 8);

    ImageBuffer image(64, 64, kTexFormatRGBA32);
    ASSERT_TRUE(device->GetFramebufferState().ReadPixelsToImage(image, 0, 0, 64, 64, 0, 0));
    const uint8_t* bottomLeft = image.GetRowPtr(0);
    EXPECT_NEAR(bottomLeft[0], 128, 1);
    EXPECT_NEAR(bottomLeft[1], 64, 1);
    EXPECT_NEAR(bottomLeft[2], 32, 1);
    EXPECT_NEAR(bottomLeft[3], 191, 1);
    const uint8_t* topRight = image.GetRowPtr(63) + 63 * 4;
    EXPECT_EQ(topRight[0], 0);
    EXPECT_EQ(topRight[1], 255);
    EXPECT_EQ(topRight[3], 255);
    const uint8_t* bottomRight = image.GetRowPtr(0) + 63 * 4;
    EXPECT_EQ(bottomRight[1], 0);

    // Range 0's base vertex reaches the second quad with the first quad's indices, through
    // base-vertex draws or through shifted attribute pointers alike.
    GraphicsCapsGLES& gles = GetGraphicsCaps().gles;
    const bool hadBaseVertex = gles.hasDrawBaseVertex;
    for (const bool baseVertexDraws : {hadBaseVertex, false})
    {
        gles.hasDrawBaseVertex = baseVertexDraws;
        const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        device->Clear(kGfxClearColor, black, 1.0f, 0);
        DrawBuffersRange shifted = ranges[0];
        shifted.baseVertex = 4;
        device->DrawBuffers(ib, &stream, 1, &shifted, 1, declaration, *output.m_Channels);
        ASSERT_TRUE(device->GetFramebufferState().ReadPixelsToImage(image, 0, 0, 64, 64, 0, 0));
        EXPECT_EQ(image.GetRowPtr(63)[63 * 4 + 1], 255) << "base-vertex draws " << baseVertexDraws;
        EXPECT_EQ(image.GetRowPtr(0)[1], 0) << "base-vertex draws " << baseVertexDraws;
    }
    gles.hasDrawBaseVertex = hadBaseVertex;

    // An index range past the buffer and a missing declaration draw nothing and count nothing.
    const GfxDeviceStats::DrawStats beforeBad = device->GetFrameStats().GetDrawStats();
    DrawBuffersRange outside = ranges[1];
    outside.firstIndexByte = 20;
    {
        LogCapture log;
        device->DrawBuffers(ib, &stream, 1, &outside, 1, declaration, *output.m_Channels);
        EXPECT_TRUE(log.Contains("outside the 24-byte index buffer"));
    }
    device->DrawBuffers(ib, &stream, 1, ranges, 2, nullptr, *output.m_Channels);
    EXPECT_EQ(device->GetFrameStats().GetDrawStats().ranges, beforeBad.ranges);
    EXPECT_EQ(device->GetFrameStats().GetDrawStats().calls, beforeBad.calls);

    device->DeleteVertexBuffer(vb);
    device->DeleteIndexBuffer(ib);
}
} // namespace

namespace
{
// A per-draw block replaces the pass's texture and vector values for the draws after it.
TEST_F(GLESDeviceDrawTest, ShaderPropertiesOverrideTheBoundProgramsValues)
{
    ASSERT_NO_FATAL_FAILURE(MakeSpriteProgram());
    ASSERT_NO_FATAL_FAILURE(MakeClearedTarget());
    MakeWhiteTexture();
    SetSpriteStates();
    ASSERT_NO_FATAL_FAILURE(BindSpriteProgram());

    // Texel (0, 0) blue, the rest red; point filtered.
    const int32_t redTexture = device->CreateTextureID();
    const uint8_t texels[16] = {0, 0, 255, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255};
    device->UploadTexture2D(redTexture, 2, texels, sizeof(texels), 2, 2, 4, 1, 0, 0, 0);
    device->SetTextureParams(redTexture, 2, 0, 1, 1, 0.0f, false, 0);
    ShaderPropertyBlock block;
    block.AddTexture(FastPropertyName("_MainTex"), 2, redTexture);
    // _MainTex_ST of scale 0 samples texel (0, 0) everywhere; a matrix-shaped entry and an unknown
    // name are skipped.
    const float st[4] = {0.0f, 0.0f, 0.25f, 0.25f};
    block.AddVector(FastPropertyName("_MainTex_ST"), st);
    const float unused[4] = {1, 2, 3, 4};
    block.AddVector(FastPropertyName("_NotInTheProgram"), unused);
    device->SetShaderProperties(block);

    const uint8_t opaque[4] = {255, 255, 255, 255};
    std::vector<PackedSpriteVertex> vertices;
    AppendQuad(vertices, -1, -1, 1, 1, opaque);
    VertexBuffer* vb = device->CreateVertexBuffer();
    device->UpdateVertexBuffer(vb, 0, 0, (int64_t)(vertices.size() * sizeof(PackedSpriteVertex)),
                               vertices.data(), 0);
    VertexStreamSource stream;
    stream.buffer = vb;
    stream.stride = sizeof(PackedSpriteVertex);
    DrawBuffersRange range;
    range.topology = 1;
    range.vertexCount = 4;
    device->DrawBuffers(nullptr, &stream, 1, &range, 1, device->GetVertexDeclaration(PackedSpriteLayout()),
                        *output.m_Channels);
    ImageBuffer image(64, 64, kTexFormatRGBA32);
    ASSERT_TRUE(device->GetFramebufferState().ReadPixelsToImage(image, 0, 0, 64, 64, 0, 0));
    for (const uint8_t* pixel : {image.GetRowPtr(0), image.GetRowPtr(63) + 63 * 4})
    {
        EXPECT_EQ(pixel[0], 0);
        EXPECT_EQ(pixel[2], 255);
    }
    device->DeleteVertexBuffer(vb);
    device->DeleteTexture(redTexture);
}
} // namespace

namespace
{
// The active target read into a caller's image at an offset; rectangles outside the target or the
// image are refused without a write.
TEST_F(GLESDeviceDrawTest, ReadScreenPixelsIntoImageChecksBothRectangles)
{
    ASSERT_NO_FATAL_FAILURE(MakeClearedTarget());
    const float grey[4] = {0.5f, 0.25f, 1.0f, 1.0f};
    device->Clear(kGfxClearColor, grey, 1.0f, 0);

    // A 4 x 4 read placed at (2, 1) of an 8 x 8 image whose other pixels stay as they were.
    std::vector<uint8_t> pixels(8 * 8 * 4, 7);
    ImageView image(8, 8, 8 * 4, kTexFormatRGBA32, pixels.data());
    ASSERT_TRUE(device->ReadScreenPixelsIntoImage(image, 60, 60, 4, 4, 2, 1));
    const uint8_t* placed = image.GetRowPtr(1) + 2 * 4;
    EXPECT_NEAR(placed[0], 128, 1);
    EXPECT_NEAR(placed[1], 64, 1);
    EXPECT_EQ(placed[2], 255);
    EXPECT_EQ(image.GetRowPtr(4)[5 * 4], 128u);
    EXPECT_EQ(image.GetRowPtr(0)[0], 7);
    EXPECT_EQ(image.GetRowPtr(5)[2 * 4], 7);
    EXPECT_EQ(image.GetRowPtr(1)[6 * 4], 7);

    struct Case
    {
        int32_t x, y, width, height, destX, destY;
    };
    const Case refused[] = {
        {61, 0, 4, 4, 0, 0}, // past the target's right edge
        {0, -1, 4, 4, 0, 0}, // below it
        {0, 0, 0, 4, 0, 0},  // empty
        {0, 0, 4, 4, 5, 0},  // past the image's right edge
        {0, 0, 4, 4, 0, -1}, // before its first row
        {0, 0, 9, 1, 0, 0},  // wider than the image
    };
    std::vector<uint8_t> untouched = pixels;
    for (const Case& c : refused)
    {
        LogCapture log;
        EXPECT_FALSE(device->ReadScreenPixelsIntoImage(image, c.x, c.y, c.width, c.height, c.destX, c.destY))
            << c.x << ", " << c.y << " " << c.width << " x " << c.height << " to " << c.destX << ", "
            << c.destY;
        EXPECT_FALSE(log.Text().empty());
    }
    EXPECT_EQ(pixels, untouched);
}
} // namespace

namespace
{
// A full-target quad of one colour through DrawBuffers; without colours the program sees GL's
// constant attribute value (0, 0, 0, 1).
class GLESDeviceQuadTest : public GLESDeviceDrawTest
{
protected:
    void SetUp() override
    {
        GLESDeviceDrawTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_NO_FATAL_FAILURE(MakeSpriteProgram());
        ASSERT_NO_FATAL_FAILURE(MakeClearedTarget());
        MakeWhiteTexture();
        SetSpriteStates();
        ASSERT_NO_FATAL_FAILURE(BindSpriteProgram());
    }
    void TearDown() override
    {
        if (device != nullptr)
        {
            device->DisableScissor();
            for (VertexBuffer* buffer : buffers)
                device->DeleteVertexBuffer(buffer);
            BindBackBuffer();
            for (RenderSurfaceBase* surface : surfaces)
                device->DestroyRenderSurface(surface);
        }
        GLESDeviceDrawTest::TearDown();
    }
    VertexBuffer* MakeQuad(const uint8_t colour[4])
    {
        std::vector<PackedSpriteVertex> vertices;
        AppendQuad(vertices, -1, -1, 1, 1, colour);
        VertexBuffer* vb = device->CreateVertexBuffer();
        device->UpdateVertexBuffer(vb, 0, 0, (int64_t)(vertices.size() * sizeof(PackedSpriteVertex)),
                                   vertices.data(), 0);
        buffers.push_back(vb);
        return vb;
    }
    void Draw(VertexBuffer* vb, const VertexChannelsLayout& layout, int32_t firstVertex = 0,
              int32_t vertexCount = 4)
    {
        VertexStreamSource stream;
        stream.buffer = vb;
        stream.stride = sizeof(PackedSpriteVertex);
        DrawBuffersRange range;
        range.topology = 1;
        range.firstVertex = firstVertex;
        range.vertexCount = vertexCount;
        device->DrawBuffers(nullptr, &stream, 1, &range, 1, device->GetVertexDeclaration(layout),
                            *output.m_Channels);
    }
    RenderSurfaceBase* MakeSurface(int32_t size)
    {
        RenderSurfaceBase* surface =
            device->CreateRenderColorSurface(device->CreateTextureID(), size, size, 1, 1, 2, 0, 0);
        EXPECT_NE(surface, nullptr);
        surfaces.push_back(surface);
        // Making the storage bound the new texture on unit 0, where the program samples.
        BindSpriteProgram();
        return surface;
    }
    void Bind(RenderSurfaceBase* surface)
    {
        RenderTargetSetup setup;
        setup.color[0] = surface;
        setup.colorCount = 1;
        device->SetRenderTargets(setup);
    }
    // Pixel (x, y) of the active target.
    std::vector<uint8_t> Pixel(int32_t x, int32_t y)
    {
        std::vector<uint8_t> pixel(4, 0);
        EXPECT_TRUE(device->ReadScreenPixelsRGBA32(x, y, 1, 1, pixel.data()));
        return pixel;
    }
    std::vector<VertexBuffer*> buffers;
    std::vector<RenderSurfaceBase*> surfaces;
};

const std::vector<uint8_t> kBlack = {0, 0, 0, 255};
const std::vector<uint8_t> kRed = {255, 0, 0, 255};

// A viewport and a scissor set right after a change to a target of another size are the ones the
// next draw and the next clear use, not the new target's whole area.
TEST_F(GLESDeviceQuadTest, ViewportAndScissorSetAfterATargetChangeHold)
{
    RenderSurfaceBase* small = MakeSurface(32);
    Bind(small);
    device->SetViewport(RectInt{0, 0, 32, 32});
    const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    device->Clear(kGfxClearColor, black, 1.0f, 0);
    // Back to the 64 x 64 target, which is drawn to once, then the change to the small one.
    Bind(target);
    Draw(MakeQuad(kRed.data()), PackedSpriteLayout());
    Bind(small);
    device->SetViewport(RectInt{8, 8, 8, 8});
    Draw(buffers.back(), PackedSpriteLayout());
    EXPECT_EQ(Pixel(12, 12), kRed);
    EXPECT_EQ(Pixel(4, 4), kBlack);
    EXPECT_EQ(Pixel(20, 20), kBlack);
    EXPECT_EQ(Pixel(31, 31), kBlack);

    // The same for a scissored clear after another change.
    Bind(target);
    device->SetViewport(RectInt{0, 0, 64, 64});
    Draw(buffers.back(), PackedSpriteLayout());
    Bind(small);
    device->SetViewport(RectInt{0, 0, 32, 32});
    device->SetScissorRect(RectInt{0, 0, 4, 4});
    const float green[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    device->Clear(kGfxClearColor, green, 1.0f, 0);
    EXPECT_EQ(Pixel(1, 1), (std::vector<uint8_t>{0, 255, 0, 255}));
    EXPECT_EQ(Pixel(12, 12), kRed);
}

// A scissor rectangle over the whole target cuts nothing, so GL's test stays off for it (clears
// then take the driver's whole-surface path); a smaller one turns it on, and both are reported on.
TEST_F(GLESDeviceQuadTest, AScissorOverTheWholeTargetLeavesTheTestOff)
{
    device->SetScissorRect(RectInt{0, 0, 64, 64});
    EXPECT_TRUE(device->IsScissorEnabled());
    EXPECT_EQ(api->glIsEnabled(GL_SCISSOR_TEST), GL_FALSE);
    device->SetScissorRect(RectInt{-4, -4, 100, 100});
    EXPECT_EQ(api->glIsEnabled(GL_SCISSOR_TEST), GL_FALSE);
    device->SetScissorRect(RectInt{0, 0, 63, 64});
    EXPECT_EQ(api->glIsEnabled(GL_SCISSOR_TEST), GL_TRUE);
    const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    device->Clear(kGfxClearColor, red, 1.0f, 0);
    EXPECT_EQ(Pixel(62, 10), kRed);
    EXPECT_EQ(Pixel(63, 10), kBlack);
    device->SetScissorRect(RectInt{0, 0, 64, 64});
    EXPECT_EQ(api->glIsEnabled(GL_SCISSOR_TEST), GL_FALSE);
    device->Clear(kGfxClearColor, red, 1.0f, 0);
    EXPECT_EQ(Pixel(63, 10), kRed);
    device->DisableScissor();
    EXPECT_FALSE(device->IsScissorEnabled());
    EXPECT_EQ(api->glIsEnabled(GL_SCISSOR_TEST), GL_FALSE);
}

// A draw without colours after one with them: the colour array is off on the vertex array the draw
// uses, also after the device's state was invalidated in between.
TEST_F(GLESDeviceQuadTest, ADrawWithoutColoursDoesNotReadThePreviousMeshsColours)
{
    VertexBuffer* red = MakeQuad(kRed.data());
    VertexChannelsLayout noColour = PackedSpriteLayout();
    noColour.channels[kShaderChannelColor] = ChannelInfo{};
    for (const bool invalidate : {false, true})
    {
        SCOPED_TRACE(invalidate ? "state invalidated between the draws" : "one after the other");
        Draw(red, PackedSpriteLayout());
        EXPECT_EQ(Pixel(10, 10), kRed);
        if (invalidate)
        {
            device->InvalidateState();
            SetSpriteStates();
            ASSERT_NO_FATAL_FAILURE(BindSpriteProgram());
        }
        Draw(red, noColour);
        EXPECT_EQ(Pixel(10, 10), kBlack);
    }
}

// Vertices beyond the bound buffer are refused before GL sees the draw, for plain and indexed draws
// and through a base vertex.
TEST_F(GLESDeviceQuadTest, DrawsBeyondTheVertexBufferAreRefused)
{
    VertexBuffer* red = MakeQuad(kRed.data());
    const GfxDeviceStats::DrawStats before = device->GetFrameStats().GetDrawStats();
    {
        LogCapture log;
        Draw(red, PackedSpriteLayout(), 1, 4);
        // The pool may lend a buffer up to twice the 96 bytes asked for (one an earlier test let go).
        const int32_t size = static_cast<VertexBufferGLES*>(red)->GetDataBuffer()->GetSize();
        EXPECT_GE(size, 96);
        EXPECT_TRUE(
            log.Contains("vertices 1 to 4 are outside the " + std::to_string(size) + "-byte vertex buffer"))
            << log.Text();
    }
    const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    IndexBuffer* ib = device->CreateIndexBuffer();
    device->UpdateIndexBuffer(ib, 0, 0, sizeof(indices), indices, 0);
    VertexStreamSource stream;
    stream.buffer = red;
    stream.stride = sizeof(PackedSpriteVertex);
    GraphicsCapsGLES& gles = GetGraphicsCaps().gles;
    const bool hadBaseVertex = gles.hasDrawBaseVertex;
    for (const bool baseVertexDraws : {hadBaseVertex, false})
    {
        gles.hasDrawBaseVertex = baseVertexDraws;
        DrawBuffersRange range;
        range.indexCount = 6;
        range.vertexCount = 4;
        range.baseVertex = 2;
        LogCapture log;
        device->DrawBuffers(ib, &stream, 1, &range, 1, device->GetVertexDeclaration(PackedSpriteLayout()),
                            *output.m_Channels);
        EXPECT_TRUE(log.Contains("vertices 2 to 5 are outside")) << log.Text();
    }
    gles.hasDrawBaseVertex = hadBaseVertex;
    EXPECT_EQ(device->GetFrameStats().GetDrawStats().calls, before.calls);
    EXPECT_EQ(Pixel(10, 10), kBlack);
    // The whole buffer still draws.
    Draw(red, PackedSpriteLayout());
    EXPECT_EQ(Pixel(10, 10), kRed);
    device->DeleteIndexBuffer(ib);
}

// The screen read takes the target the engine draws into, not the display.
TEST_F(GLESDeviceQuadTest, ScreenPixelsComeFromTheCurrentTarget)
{
    RenderSurfaceBase* small = MakeSurface(16);
    Bind(small);
    device->SetViewport(RectInt{0, 0, 16, 16});
    const float blue[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    device->Clear(kGfxClearColor, blue, 1.0f, 0);
    BindBackBuffer();
    device->SetViewport(RectInt{0, 0, kTestGLSize, kTestGLSize});
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    device->Clear(kGfxClearColor, white, 1.0f, 0);
    // The pending change is applied by the read itself.
    Bind(small);
    EXPECT_EQ(Pixel(3, 3), (std::vector<uint8_t>{0, 0, 255, 255}));
    {
        LogCapture log;
        uint8_t pixel[4];
        EXPECT_FALSE(device->ReadScreenPixelsRGBA32(16, 0, 1, 1, pixel));
        EXPECT_TRUE(log.Contains("outside the 16 x 16 render target")) << log.Text();
    }
    BindBackBuffer();
    EXPECT_EQ(Pixel(40, 40), (std::vector<uint8_t>{255, 255, 255, 255}));
}

// What the frame's hook saw of the statistics, and the quad it draws.
VertexBuffer* gFrameQuad = nullptr;
std::function<void()> gFrameDraw;
int32_t gCallsSeenInTheFrame = -1;

// The player loop restarts the GLES device's statistics once its frame is over: a draw made before
// the frame is still counted while the frame runs, and nothing is left once it has ended.
TEST_F(GLESDeviceQuadTest, FrameStatisticsResetAfterTheFrame)
{
    const uint8_t red[4] = {255, 0, 0, 255};
    gFrameQuad = MakeQuad(red);
    gFrameDraw = [this] { Draw(gFrameQuad, PackedSpriteLayout()); };
    gCallsSeenInTheFrame = -1;
    GfxDevice* previous = GetGfxDevicePtr();
    SetGfxDevice(device);
    device->ResetFrameStats();
    gFrameDraw();
    GetPlayerLoopHooks().BeforeUpdateHook = []
    {
        gCallsSeenInTheFrame = (int32_t)GetGfxDevice().GetFrameStats().GetDrawStats().calls;
        gFrameDraw();
    };
    PlayerLoop();
    GetPlayerLoopHooks().BeforeUpdateHook = nullptr;
    const uint64_t after = device->GetFrameStats().GetDrawStats().calls;
    SetGfxDevice(previous);
    gFrameDraw = nullptr;
    EXPECT_EQ(gCallsSeenInTheFrame, 1);
    EXPECT_EQ(after, 0u);
}
} // namespace
} // namespace GLESDeviceDrawTesting
