// The Metal device over the Metal layer: the constant ring, the state caches, render passes and the
// checks on what callers pass.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <vector>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Math/Matrix4x4.h"
#include "Runtime/GfxDevice/DynamicVBO.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GfxPrimitiveType.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/Metal/GfxDeviceMetal.h"
#include "Runtime/GfxTypes/ImageView.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderPropertyBlock.h"
#include "Tests/Support/LogCapture.h"

namespace
{
// Programs come from the engine's allocator and go back to it.
struct ProgramDelete
{
    void operator()(GpuProgramMetal* program) const { VexelDelete(program, kMemShader); }
};
using ProgramPtr = std::unique_ptr<GpuProgramMetal, ProgramDelete>;

const char kVertexProgram[] = "metal_vs\n"
                              "#include <metal_stdlib>\nusing namespace metal;\n"
                              "struct G { float4x4 glstate_matrix_mvp; };\n"
                              "struct I { float4 v [[attribute(0)]]; };\n"
                              "struct O { float4 p [[position]]; };\n"
                              "vertex O xlatMtlMain(I input [[stage_in]], constant G& g [[buffer(0)]])\n"
                              "{\n    O out = { g.glstate_matrix_mvp * input.v };\n    return out;\n}\n";
const char kFragmentProgram[] =
    "metal_fs\n"
    "#include <metal_stdlib>\nusing namespace metal;\n"
    "struct O { half4 c [[color(0)]]; };\n"
    "fragment O xlatMtlMain()\n{\n    O out = { half4(1.0) };\n    return out;\n}\n";

class GfxDeviceMetalTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string missing;
        ASSERT_TRUE(LoadMetalClasses(missing)) << missing;
        m_Layer = mtl::CreateSystemDefaultDevice();
        ASSERT_TRUE(m_Layer);
        m_Device.reset(new GfxDeviceMetal(m_Layer.get()));
        SetGfxDevice(m_Device.get());
        SetRealGfxDevice(m_Device.get());
        MakeTargets();
    }
    // A 16 x 16 colour and depth surface, made the targets.
    void MakeTargets()
    {
        m_Color = m_Device->CreateRenderColorSurface(0, 16, 16, 1, 1, 2, 7, 0);
        m_Depth = m_Device->CreateRenderDepthSurface(0, 16, 16, 1, 2, 1, 0);
        RenderTargetSetup setup;
        setup.color[0] = m_Color;
        setup.colorCount = 1;
        setup.depth = m_Depth;
        m_Device->SetRenderTargets(setup);
    }
    void TearDown() override
    {
        if (m_Device)
        {
            m_Device->DestroyRenderSurface(m_Color);
            m_Device->DestroyRenderSurface(m_Depth);
        }
        m_Device.reset();
    }
    // Ends the frame's command buffer and waits for it: its frame counts as completed.
    void CompleteFrame()
    {
        if (mtl::Ref<mtl::CommandBuffer> cb = SubmitCurrentMetalCommandBuffer())
        {
            cb->commit();
            cb->waitUntilCompleted();
        }
        EnsureMetalCommandBuffer();
    }

    mtl::Ref<mtl::Device> m_Layer;
    std::unique_ptr<GfxDeviceMetal> m_Device;
    RenderSurfaceBase* m_Color = nullptr;
    RenderSurfaceBase* m_Depth = nullptr;
};

TEST_F(GfxDeviceMetalTest, ARingEntryIsKeptOnlyWhenTheGPUFinishedItsFrame)
{
    MetalConstantBufferRing& ring = m_Device->GetConstantRing();
    StartMetalFrame(nullptr, nullptr);
    ring.BeginFrame();
    const int32_t index = ring.GetCurrentIndex();
    mtl::Buffer* taken = ring.GetCurrentBuffer();
    // Four steps later the ring is back at the entry; its frame has not completed: a new buffer.
    for (int i = 0; i < 4; ++i)
        ring.NextBuffer();
    ASSERT_EQ(index, ring.GetCurrentIndex());
    EXPECT_NE(taken, ring.GetCurrentBuffer());
    EXPECT_EQ(524288u, ring.GetCurrentBuffer()->length());
    EXPECT_EQ("ConstBuffer_" + std::to_string(GetMetalFrameNumber()), ring.GetCurrentBuffer()->label());
    // Once the frame that took it completed, the entry keeps its buffer.
    taken = ring.GetCurrentBuffer();
    CompleteFrame();
    EXPECT_GE(GetMetalCompletedFrame(), (int32_t)GetMetalFrameNumber());
    for (int i = 0; i < 4; ++i)
        ring.NextBuffer();
    EXPECT_EQ(taken, ring.GetCurrentBuffer());
}

TEST_F(GfxDeviceMetalTest, ABlockEndingExactlyAtTheBufferEndStaysOneByteMoreMoves)
{
    MetalConstantBufferRing& ring = m_Device->GetConstantRing();
    ring.BeginFrame();
    mtl::Buffer* first = ring.GetCurrentBuffer();
    ring.EndBlock();
    ring.ReserveStage(1, 262144);
    ring.FinishLayout();
    std::memset(ring.StageData(1), 7, 16);
    ring.CommitBlock();
    // The copy went behind it in the same buffer and ends at 524288 exactly.
    EXPECT_EQ(first, ring.GetCurrentBuffer());
    EXPECT_EQ(262144, ring.GetWriteOffset());
    EXPECT_EQ(7, ring.StageData(1)[15]);
    ring.EndBlock();
    ring.ReserveStage(1, 1);
    ring.FinishLayout();
    EXPECT_NE(first, ring.GetCurrentBuffer());
    EXPECT_EQ(0, ring.GetWriteOffset());
    // A block of no bytes commits nothing.
    ring.EndBlock();
    const int32_t offset = ring.GetWriteOffset();
    ring.CommitBlock();
    EXPECT_EQ(offset, ring.GetWriteOffset());
}

TEST_F(GfxDeviceMetalTest, PipelineStatesAreCachedByTheirKey)
{
    ProgramPtr vp(GpuProgramMetal::Create(kVertexProgram));
    ProgramPtr fp(GpuProgramMetal::Create(kFragmentProgram));
    ASSERT_TRUE(vp->IsSupported());
    ASSERT_TRUE(fp->IsSupported());
    EXPECT_EQ(1, vp->GetStage());
    EXPECT_EQ(2, fp->GetStage());
    VertexChannelsLayout layout;
    layout.channels[0] = {0, 0, 0, 3};
    VertexDeclaration* declaration = m_Device->GetVertexDeclaration(layout);
    MetalPipelineKey key;
    std::memset(&key, 0, sizeof(key));
    key.vertexProgram = vp.get();
    key.fragmentProgram = fp.get();
    key.declaration = declaration;
    key.slotMask = 1u << 12;
    std::memset(key.channels, -1, sizeof(key.channels));
    key.channels[12] = 0;
    key.strides[0] = 12;
    key.colorFormats[0] = mtl::PixelFormatRGBA8Unorm;
    key.depthFormat = mtl::PixelFormatDepth32Float;
    key.sampleCount = 1;
    mtl::RenderPipelineState* a = m_Device->GetPipelineState(key);
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(a, m_Device->GetPipelineState(key));
    MetalPipelineKey other = key;
    other.strides[0] = 16;
    EXPECT_NE(a, m_Device->GetPipelineState(other));
    EXPECT_EQ(2u, m_Device->GetPipelineCacheSize());
}

// The built-in matrices are made once per transform change: each draw's block holds the product of the
// transforms set before it, also after a draw with other ones.
TEST_F(GfxDeviceMetalTest, EachDrawWritesTheModelViewProjectionOfTheTransformsSetBeforeIt)
{
    ProgramPtr vp(GpuProgramMetal::Create(kVertexProgram));
    ProgramPtr fp(GpuProgramMetal::Create(kFragmentProgram));
    ASSERT_TRUE(vp->IsSupported());
    GpuProgramParameterList vpParams, fpParams;
    const int32_t cb = vpParams.AddConstantBuffer("VGlobals", 64, 0);
    vpParams.AddMatrixParam(0, 0, "glstate_matrix_mvp", 4, 4, cb, nullptr);
    vpParams.MakeReady();
    fpParams.MakeReady();
    std::vector<uint8_t> vpValues((size_t)vpParams.GetValuesSize() + 64, 0);
    VertexChannelsLayout layout;
    layout.channels[0] = {0, 0, 0, 3};
    VertexDeclaration* declaration = m_Device->GetVertexDeclaration(layout);
    VertexChannelBindings channels;
    channels.Bind(0, 12);
    VertexBuffer* vb = m_Device->CreateVertexBuffer();
    IndexBuffer* ib = m_Device->CreateIndexBuffer();
    const float vertices[9] = {};
    const uint16_t indices[3] = {0, 1, 2};
    m_Device->UpdateVertexBuffer(vb, 2, 0, sizeof(vertices), vertices, 0);
    m_Device->UpdateIndexBuffer(ib, 0, 0, sizeof(indices), indices, 0);
    GpuProgram* programs[6] = {nullptr, vp.get(), fp.get(), nullptr, nullptr, nullptr};
    const GpuProgramParameterList* params[6] = {nullptr, &vpParams, &fpParams, nullptr, nullptr, nullptr};
    const uint8_t* values[6] = {nullptr, vpValues.data(), nullptr, nullptr, nullptr, nullptr};
    auto written = [&]()
    {
        VertexStreamSource stream;
        stream.buffer = vb;
        stream.stride = 12;
        DrawBuffersRange range;
        range.indexCount = 3;
        range.vertexCount = 3;
        m_Device->SetShadersThreadable(programs, params, values);
        m_Device->DrawBuffers(ib, &stream, 1, &range, 1, declaration, channels);
        Matrix4x4f m;
        std::memcpy(m.m_Data, m_Device->GetConstantRing().StageData(1), 64);
        return m;
    };
    auto expected = [&]()
    {
        Matrix4x4f viewProjection, mvp;
        MultiplyMatrices4x4(&m_Device->GetDeviceProjectionMatrix(), &m_Device->GetViewMatrix(),
                            &viewProjection);
        MultiplyMatrices4x4(&viewProjection, &m_Device->GetWorldMatrix(), &mvp);
        return mvp;
    };
    auto translation = [](float x, float y, float z)
    {
        Matrix4x4f m;
        m.SetTranslate(Vector3f(x, y, z));
        return m;
    };
    Matrix4x4f projection;
    projection.SetIdentity();
    projection.m_Data[0] = 0.5f;
    projection.m_Data[5] = 0.25f;
    projection.m_Data[10] = -0.1f;
    projection.m_Data[14] = -1.0f;
    StartMetalFrame(nullptr, nullptr);
    m_Device->GetConstantRing().BeginFrame();
    // Each change in turn, each followed by two draws: the second writes what the first was given.
    const std::vector<std::pair<const char*, std::function<void()>>> steps = {
        {"projection", [&] { m_Device->SetProjectionMatrix(projection); }},
        {"view", [&] { m_Device->SetViewMatrix(translation(0, 0, -5)); }},
        {"world", [&] { m_Device->SetWorldMatrix(translation(1, 2, 3)); }},
        {"another world", [&] { m_Device->SetWorldMatrix(translation(-4, 0, 1)); }},
        {"inverted projection", [&] { m_Device->SetInvertProjectionMatrix(true); }},
        {"projection again", [&] { m_Device->SetProjectionMatrix(translation(0, 0, 0.5f)); }},
        {"view again, which resets the world", [&] { m_Device->SetViewMatrix(translation(3, 0, 0)); }},
    };
    for (const auto& [name, change] : steps)
    {
        change();
        const Matrix4x4f want = expected();
        for (int draw = 0; draw < 2; ++draw)
        {
            const Matrix4x4f got = written();
            for (int i = 0; i < 16; ++i)
                ASSERT_FLOAT_EQ(want.m_Data[i], got.m_Data[i])
                    << name << ", draw " << draw << ", element " << i;
        }
    }
    m_Device->SetInvertProjectionMatrix(false);
    m_Device->EndRenderPass();
    CompleteFrame();
    m_Device->DeleteVertexBuffer(vb);
    m_Device->DeleteIndexBuffer(ib);
}

// The projection getter answers with the matrix as passed, the device-projection getter with Metal's
// own (flipped into a texture, depth 0..w), so that a caller that saves the projection and sets it
// again puts back what it found.
TEST_F(GfxDeviceMetalTest, TheProjectionComesBackAsPassedAndTheDeviceKeepsItsOwnApart)
{
    Matrix4x4f projection;
    projection.SetPerspective(60.0f, 1.0f, 1.0f, 100.0f);
    m_Device->SetInvertProjectionMatrix(true);
    m_Device->SetProjectionMatrix(projection);
    Matrix4x4f adjusted = projection;
    m_Device->CalculateDeviceProjectionMatrix(adjusted, false, true);
    EXPECT_EQ(m_Device->GetProjectionMatrix(), projection);
    EXPECT_EQ(m_Device->GetDeviceProjectionMatrix(), adjusted);
    // Saved and set again, as the loops' matrix records do: nothing moves.
    const Matrix4x4f saved = m_Device->GetProjectionMatrix();
    m_Device->SetProjectionMatrix(Matrix4x4f());
    m_Device->SetProjectionMatrix(saved);
    EXPECT_EQ(m_Device->GetProjectionMatrix(), projection);
    EXPECT_EQ(m_Device->GetDeviceProjectionMatrix(), adjusted);
    m_Device->SetInvertProjectionMatrix(false);
}

TEST_F(GfxDeviceMetalTest, DepthStencilStatesAndTheirFaces)
{
    GfxDepthState depthDesc;
    const DeviceDepthState* depth = m_Device->CreateDepthState(depthDesc);
    GfxStencilState stencilDesc;
    stencilDesc.frontCompare = 3;
    stencilDesc.backCompare = 0;
    const DeviceStencilState* stencil = m_Device->CreateStencilState(stencilDesc);
    MetalDepthStencilKey key;
    std::memset(&key, 0, sizeof(key));
    key.depthState = depth;
    mtl::DepthStencilState* plain = m_Device->GetDepthStencilState(key);
    ASSERT_NE(nullptr, plain);
    EXPECT_FALSE(plain->hasFront);
    EXPECT_FALSE(plain->hasBack);
    EXPECT_EQ(mtl::CompareFunctionLessEqual, plain->depthCompareFunction);
    // Before 8.1 with the flipped byte, the front descriptor goes to the back face.
    GetMetalPlatformHooks().systemVersion81 = false;
    key.stencilState = stencil;
    key.flipped = 1;
    mtl::DepthStencilState* flipped = m_Device->GetDepthStencilState(key);
    GetMetalPlatformHooks().systemVersion81 = true;
    ASSERT_NE(nullptr, flipped);
    EXPECT_FALSE(flipped->hasFront);
    EXPECT_TRUE(flipped->hasBack);
    EXPECT_EQ(mtl::CompareFunctionEqual, flipped->back.stencilCompareFunction);
}

TEST_F(GfxDeviceMetalTest, AClearFirstIsALoadActionAfterPresentNothingDraws)
{
    const float color[4] = {0, 1, 0, 1};
    m_Device->Clear(kGfxClearColor | kGfxClearDepth, color, 1.0f, 0);
    EXPECT_EQ(1, m_Device->GetPassState());
    m_Device->PresentFrame();
    EXPECT_EQ(2, m_Device->GetPassState());
    LogCapture log;
    m_Device->Clear(kGfxClearColor, color, 1.0f, 0);
    m_Device->UpdateBuiltinTransformParams();
    EXPECT_TRUE(log.Contains("after PresentFrame"));
    EXPECT_EQ(2, m_Device->GetPassState());
}

TEST_F(GfxDeviceMetalTest, CallerInputIsCheckedBeforeAnythingIsWritten)
{
    LogCapture log;
    const int32_t id = m_Device->CreateTextureID();
    std::vector<uint8_t> pixels(16 * 16 * 4, 200);
    // Ten levels claimed with the bytes of one: refused, nothing made.
    m_Device->UploadTexture2D(id, 2, pixels.data(), (int64_t)pixels.size(), 16, 16, 4, 5, 0, 0, 0);
    EXPECT_TRUE(log.Contains("upload refused"));
    EXPECT_EQ(nullptr, FindMetalTextureRecord(id));
    m_Device->UploadTexture2D(id, 2, pixels.data(), (int64_t)pixels.size(), 16, 16, 4, 1, 0, 0, 0);
    ASSERT_NE(nullptr, FindMetalTextureRecord(id));
    // A sub-region past the texture's edge and one with too few bytes.
    log.Clear();
    m_Device->UploadTextureSubData2D(id, pixels.data(), (int64_t)pixels.size(), 0, 12, 12, 8, 8, 4, 0);
    EXPECT_TRUE(log.Contains("does not fit the texture"));
    log.Clear();
    m_Device->UploadTextureSubData2D(id, pixels.data(), 8, 0, 0, 0, 4, 4, 4, 0);
    EXPECT_TRUE(log.Contains("does not fit the texture"));
    // An unknown format unregisters the id.
    m_Device->UploadTexture2D(id, 2, pixels.data(), (int64_t)pixels.size(), 16, 16, 99, 1, 0, 0, 0);
    EXPECT_EQ(nullptr, FindMetalTextureRecord(id));
    // Read-backs outside the surface or the image write nothing.
    std::vector<uint8_t> out(4 * 4 * 4, 0);
    EXPECT_FALSE(m_Device->ReadScreenPixelsRGBA32(14, 14, 4, 4, out.data()));
    ImageView image(2, 2, 8, 4, out.data());
    EXPECT_FALSE(m_Device->ReadScreenPixelsIntoImage(image, 0, 0, 2, 2, 1, 1));
    // More than four vertex streams are refused.
    log.Clear();
    VertexStreamSource streams[5];
    DrawBuffersRange range;
    range.vertexCount = 3;
    VertexChannelsLayout layout;
    m_Device->DrawBuffers(nullptr, streams, 5, &range, 1, m_Device->GetVertexDeclaration(layout),
                          VertexChannelBindings());
    EXPECT_TRUE(log.Contains("5 vertex streams is refused"));
}

// The dynamic VBO sizes its chunks by the buffers' recorded sizes: without them it handed out none, and
// flares, halos and immediate-mode geometry drew nothing.
TEST_F(GfxDeviceMetalTest, BuffersKnowTheirSizeAndTheDynamicVBOHandsOutChunks)
{
    VertexBuffer* buffer = m_Device->CreateVertexBuffer();
    m_Device->UpdateVertexBuffer(buffer, 1, 1, 256, nullptr, 0);
    EXPECT_EQ(256, buffer->GetBufferSize());
    m_Device->DeleteVertexBuffer(buffer);
    DynamicVBO* vbo = m_Device->GetDynamicVBO();
    ASSERT_NE(nullptr, vbo);
    DynamicVBOChunk chunk;
    ASSERT_TRUE(vbo->GetChunk(16, 8, 0, kPrimitiveQuads, &chunk));
    EXPECT_NE(nullptr, chunk.vertexData);
    std::memset(chunk.vertexData, 0, 16 * 8);
    vbo->ReleaseChunk(chunk, 8, 0);
}

TEST_F(GfxDeviceMetalTest, ValuesEndingOutsideTheirBufferOrMatricesIntoVectorsAreSkipped)
{
    uint8_t block[64] = {};
    const float values[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // A vector ending at the block's end fits; one float more does not.
    EXPECT_TRUE(GfxDeviceMetal::WritePropertyValue(block, 64, 48, 0, 4, false, values, true));
    EXPECT_FALSE(GfxDeviceMetal::WritePropertyValue(block, 64, 52, 0, 4, false, values, true));
    EXPECT_FALSE(GfxDeviceMetal::WritePropertyValue(block, 64, -4, 0, 1, false, values, true));
    // A 64-byte matrix into a 64-byte block at offset 4 would end past it.
    EXPECT_FALSE(GfxDeviceMetal::WritePropertyValue(block, 64, 4, 0, 16, true, values, true));
    // The property rule: a float bound to a 16-bit integer parameter stores the truncated integer; a
    // boolean parameter from a block gets a 32-bit integer, from the program's own values a byte.
    const float f = 3.75f;
    EXPECT_TRUE(GfxDeviceMetal::WritePropertyValue(block, 64, 0, 4, 1, false, &f, false));
    uint16_t s = 0;
    std::memcpy(&s, block, 2);
    EXPECT_EQ(3, s);
    std::memset(block, 0xAB, 8);
    EXPECT_TRUE(GfxDeviceMetal::WritePropertyValue(block, 64, 0, 2, 1, false, &f, false));
    int32_t i = 0;
    std::memcpy(&i, block, 4);
    EXPECT_EQ(3, i);
    std::memset(block, 0xAB, 8);
    EXPECT_TRUE(GfxDeviceMetal::WritePropertyValue(block, 64, 0, 2, 1, false, &f, true));
    EXPECT_EQ(1, block[0]);
    EXPECT_EQ(0xAB, block[1]);
}
} // namespace

namespace
{
TEST_F(GfxDeviceMetalTest, AProgramThatDoesNotCompilePrintsItsLinesAndIsUnsupported)
{
    LogCapture log;
    ProgramPtr bad(
        GpuProgramMetal::Create("metal_fs\n#include <metal_stdlib>\nusing namespace metal;\nfragment half4 "
                                "xlatMtlMain() { return sqrtt(1.0); }\n"));
    EXPECT_FALSE(bad->IsSupported());
    EXPECT_EQ(nullptr, bad->GetFunction());
    EXPECT_TRUE(log.Contains("Compilation failed"));
    EXPECT_TRUE(log.Contains("program_source:3:"));
    EXPECT_TRUE(log.Contains("fragment half4 xlatMtlMain() { return sqrtt(1.0); }"));
    log.Clear();
    ProgramPtr noEntry(
        GpuProgramMetal::Create("metal_fs\n#include <metal_stdlib>\nusing namespace metal;\nfragment half4 "
                                "other() { return half4(1.0); }\n"));
    EXPECT_FALSE(noEntry->IsSupported());
    EXPECT_TRUE(log.Contains("Metal: Failed to get shader entry point 'xlatMtlMain'"));
    // Not "metal_vs": a fragment program.
    ProgramPtr other(
        GpuProgramMetal::Create("metal_xx\n#include <metal_stdlib>\nusing namespace metal;\nfragment half4 "
                                "xlatMtlMain() { return half4(1.0); }\n"));
    EXPECT_EQ(2, other->GetStage());
}
} // namespace

namespace
{
TEST_F(GfxDeviceMetalTest, TheFinalBlitCopiesASourceOntoTheTargetAndKeepsItsPipelinePerFormat)
{
    const int32_t source = m_Device->CreateTextureID();
    std::vector<uint8_t> red(8 * 8 * 4);
    for (size_t i = 0; i < red.size(); i += 4)
    {
        red[i] = 255;
        red[i + 3] = 255;
    }
    m_Device->UploadTexture2D(source, 2, red.data(), (int64_t)red.size(), 8, 8, 4, 1, 0, 0, 0);
    RenderSurfaceMetal* target =
        static_cast<RenderSurfaceMetal*>(m_Device->CreateRenderColorSurface(0, 4, 4, 1, 1, 2, 0, 0));
    RenderSurfaceMetal* other =
        static_cast<RenderSurfaceMetal*>(m_Device->CreateRenderColorSurface(0, 4, 4, 1, 1, 2, 0, 0));
    RenderSurfaceMetal* linear =
        static_cast<RenderSurfaceMetal*>(m_Device->CreateRenderColorSurface(0, 4, 4, 1, 1, 2, 7, 0));
    MetalFinalBlit blit;
    EnsureMetalCommandBuffer();
    ASSERT_TRUE(blit.Prepare(target));
    mtl::RenderPipelineState* first = blit.pipeline.get();
    blit.Draw(source);
    CompleteFrame();
    std::vector<uint8_t> bgra(4 * 4 * 4);
    target->texture->getBytes(bgra.data(), 16, mtl::Region::Make2D(0, 0, 4, 4), 0);
    EXPECT_EQ(0, bgra[0]);
    EXPECT_EQ(255, bgra[2]);
    EXPECT_EQ(255, bgra[3]);
    ASSERT_TRUE(blit.Prepare(other));
    EXPECT_EQ(first, blit.pipeline.get());
    ASSERT_TRUE(blit.Prepare(linear));
    EXPECT_NE(first, blit.pipeline.get());
    m_Device->DestroyRenderSurface(target);
    m_Device->DestroyRenderSurface(other);
    m_Device->DestroyRenderSurface(linear);
    m_Device->DeleteTexture(source);
}
// A render texture is drawn with the projection flipped, so its first stored row is its bottom one, as
// on OpenGL ES: read-backs of it take the rows as stored. The GI inputs are read from the active render
// texture, not from the back buffer.
TEST_F(GfxDeviceMetalTest, ReadBacksOfARenderTextureTakeItsRowsBottomFirst)
{
    RenderSurfaceMetal* surface =
        static_cast<RenderSurfaceMetal*>(m_Device->CreateRenderColorSurface(0, 4, 4, 1, 1, 2, 0, 0));
    ASSERT_NE(nullptr, surface);
    ASSERT_NE(nullptr, surface->texture);
    ASSERT_EQ(mtl::PixelFormatBGRA8Unorm, surface->texture->pixelFormat());
    // Stored row 0 red, the others blue.
    std::vector<uint8_t> rows(4 * 4 * 4, 0);
    for (size_t i = 0; i < rows.size(); i += 4)
    {
        rows[i + (i < 16 ? 2 : 0)] = 255;
        rows[i + 3] = 255;
    }
    surface->texture->replaceRegion(mtl::Region::Make2D(0, 0, 4, 4), 0, 0, rows.data(), 16, 64);
    RenderTargetSetup setup;
    setup.color[0] = surface;
    setup.colorCount = 1;
    m_Device->SetRenderTargets(setup);
    std::vector<uint8_t> out(4 * 4, 0);
    ASSERT_TRUE(m_Device->ReadScreenPixelsRGBA32(0, 0, 4, 1, out.data()));
    EXPECT_EQ((std::vector<uint8_t>{255, 0, 0, 255}), std::vector<uint8_t>(out.begin(), out.begin() + 4));
    ASSERT_TRUE(m_Device->ReadScreenPixelsRGBA32(0, 3, 4, 1, out.data()));
    EXPECT_EQ((std::vector<uint8_t>{0, 0, 255, 255}), std::vector<uint8_t>(out.begin(), out.begin() + 4));
    std::vector<uint8_t> pixels(4 * 2 * 4, 0);
    ImageView image(4, 2, 16, kTexFormatRGBA32, pixels.data());
    ASSERT_TRUE(m_Device->ReadScreenPixelsIntoImage(image, 0, 0, 4, 2, 0, 0));
    EXPECT_EQ((std::vector<uint8_t>{255, 0, 0, 255}),
              std::vector<uint8_t>(pixels.begin(), pixels.begin() + 4));
    EXPECT_EQ((std::vector<uint8_t>{0, 0, 255, 255}),
              std::vector<uint8_t>(pixels.begin() + 16, pixels.begin() + 20));
    setup.color[0] = m_Color;
    setup.depth = m_Depth;
    m_Device->SetRenderTargets(setup);
    m_Device->DestroyRenderSurface(surface);
}

// The test programs with only the vertex stage's matrix, set for immediate-mode draws; and the first
// coordinate of every vertex each draw of the current command buffer fetches, after its pass ends.
struct MatrixOnlyPrograms
{
    ProgramPtr vp{GpuProgramMetal::Create(kVertexProgram)};
    ProgramPtr fp{GpuProgramMetal::Create(kFragmentProgram)};
    GpuProgramParameterList vpParams, fpParams;
    std::vector<uint8_t> vpValues;
    MatrixOnlyPrograms()
    {
        const int32_t cb = vpParams.AddConstantBuffer("VGlobals", 64, 0);
        vpParams.AddMatrixParam(0, 0, "glstate_matrix_mvp", 4, 4, cb, nullptr);
        vpParams.MakeReady();
        fpParams.MakeReady();
        vpValues.assign((size_t)vpParams.GetValuesSize() + 64, 0);
    }
    void Set(GfxDeviceMetal& device)
    {
        GpuProgram* programs[6] = {nullptr, vp.get(), fp.get(), nullptr, nullptr, nullptr};
        const GpuProgramParameterList* params[6] = {nullptr, &vpParams, &fpParams, nullptr, nullptr, nullptr};
        const uint8_t* values[6] = {nullptr, vpValues.data(), nullptr, nullptr, nullptr, nullptr};
        device.SetShadersThreadable(programs, params, values);
    }
};

std::vector<std::vector<float>> FetchedX(GfxDeviceMetal& device)
{
    std::vector<std::vector<float>> draws;
    mtl::CommandBuffer* buffer = GetCurrentMetalCommandBuffer();
    device.EndRenderPass();
    if (buffer == nullptr)
        return draws;
    mtl::ReadDraws(*buffer,
                   [&](const mtl::DrawReadout& draw)
                   {
                       draws.emplace_back();
                       for (const mtl::DrawReadout::Attribute& a : draw.attributes)
                           if (a.index == 0 && a.components > 0)
                               for (size_t v = 0; v < a.values.size(); v += a.components)
                                   draws.back().push_back(a.values[v]);
                   });
    return draws;
}

// Two immediate-mode batches in one command buffer: each draw fetches its own vertices. From one
// buffer rewritten per batch every draw showed the last batch (the cube filters drew all six faces
// with the last face's directions).
TEST_F(GfxDeviceMetalTest, ImmediateBatchesOfOneCommandBufferKeepTheirOwnVertices)
{
    MatrixOnlyPrograms programs;
    ASSERT_TRUE(programs.vp->IsSupported());
    StartMetalFrame(nullptr, nullptr);
    m_Device->GetConstantRing().BeginFrame();
    for (float x : {0.25f, 0.75f})
    {
        programs.Set(*m_Device);
        m_Device->ImmediateBegin(kPrimitiveTriangles, nullptr);
        m_Device->ImmediateVertex(x, 0.0f, 0.0f);
        m_Device->ImmediateVertex(x, 1.0f, 0.0f);
        m_Device->ImmediateVertex(x + 0.1f, 1.0f, 0.0f);
        m_Device->ImmediateEnd();
    }
    EXPECT_EQ((std::vector<std::vector<float>>{{0.25f, 0.25f, 0.35f}, {0.75f, 0.75f, 0.85f}}),
              FetchedX(*m_Device));
    CompleteFrame();
}

// Immediate quads are fetched as OpenGL ES fetches them from the collector's own index buffer (second,
// third, first corner; third, fourth, first), so that the two devices' frame records agree vertex for
// vertex. The dynamic VBO's own split starts at the first corner.
TEST_F(GfxDeviceMetalTest, ImmediateQuadsAreFetchedInTheOrderOfTheOpenGLESDevice)
{
    MatrixOnlyPrograms programs;
    ASSERT_TRUE(programs.vp->IsSupported());
    StartMetalFrame(nullptr, nullptr);
    m_Device->GetConstantRing().BeginFrame();
    programs.Set(*m_Device);
    m_Device->ImmediateBegin(kPrimitiveQuads, nullptr);
    for (int corner = 0; corner < 8; ++corner)
        m_Device->ImmediateVertex((float)corner, 0.0f, 0.0f);
    m_Device->ImmediateEnd();
    EXPECT_EQ((std::vector<std::vector<float>>{{1, 2, 0, 2, 3, 0, 5, 6, 4, 6, 7, 4}}), FetchedX(*m_Device));
    CompleteFrame();
}

// The shader warm-up draws at start-up, before the first frame sets any target: those draws have
// nothing to go into and are dropped without a message (which every run printed). After present the
// same draw is still refused with one.
TEST_F(GfxDeviceMetalTest, ADrawBeforeAnyTargetIsDroppedWithoutAMessage)
{
    m_Device->DestroyRenderSurface(m_Color);
    m_Device->DestroyRenderSurface(m_Depth);
    m_Device.reset();
    m_Device.reset(new GfxDeviceMetal(m_Layer.get()));
    SetGfxDevice(m_Device.get());
    SetRealGfxDevice(m_Device.get());
    MatrixOnlyPrograms programs;
    ASSERT_TRUE(programs.vp->IsSupported());
    auto draw = [&]()
    {
        m_Device->BeginFrame();
        programs.Set(*m_Device);
        m_Device->ImmediateBegin(kPrimitiveTriangles, nullptr);
        for (int corner = 0; corner < 3; ++corner)
            m_Device->ImmediateVertex(0.0f, 0.0f, 0.0f);
        m_Device->ImmediateEnd();
        m_Device->EndFrame();
    };
    {
        LogCapture log;
        draw();
        EXPECT_FALSE(log.Contains("without a render target"));
    }
    MakeTargets();
    m_Device->PresentFrame();
    LogCapture log;
    draw();
    EXPECT_TRUE(log.Contains("without a render target"));
    CompleteFrame();
}
} // namespace

namespace
{
const char kColorProgram[] = "metal_fs\n"
                             "#include <metal_stdlib>\nusing namespace metal;\n"
                             "struct F { float4 c; };\n"
                             "struct O { half4 c [[color(0)]]; };\n"
                             "fragment O xlatMtlMain(constant F& f [[buffer(0)]])\n"
                             "{\n    O out = { half4(f.c) };\n    return out;\n}\n";

// A quad a quarter of the target wide at its left edge (both windings, so no cull mode hides it), drawn
// with a vertex program of the model-view-projection built-in and a fragment program of one colour.
struct QuadScene
{
    GfxDeviceMetal& device;
    ProgramPtr vp, fp;
    GpuProgramParameterList vpParams, fpParams;
    std::vector<uint8_t> vpValues, fpValues;
    VertexDeclaration* declaration = nullptr;
    VertexChannelBindings channels;
    VertexBuffer* vb = nullptr;
    IndexBuffer* ib = nullptr;

    explicit QuadScene(GfxDeviceMetal& d)
        : device(d), vp(GpuProgramMetal::Create(kVertexProgram)), fp(GpuProgramMetal::Create(kColorProgram))
    {
        const int32_t vcb = vpParams.AddConstantBuffer("VGlobals", 64, 0);
        vpParams.AddMatrixParam(0, 0, "glstate_matrix_mvp", 4, 4, vcb, nullptr);
        vpParams.MakeReady();
        const int32_t fcb = fpParams.AddConstantBuffer("FGlobals", 16, 0);
        fpParams.AddVectorParam(0, 0, 4, "_QuadColor", fcb, nullptr);
        fpParams.MakeReady();
        vpValues.assign((size_t)vpParams.GetValuesSize() + 64, 0);
        fpValues.assign((size_t)fpParams.GetValuesSize() + 64, 0);
        VertexChannelsLayout layout;
        layout.channels[0] = {0, 0, 0, 3};
        declaration = device.GetVertexDeclaration(layout);
        channels.Bind(0, 12);
        vb = device.CreateVertexBuffer();
        ib = device.CreateIndexBuffer();
        const float vertices[12] = {-1, -1, 0, -0.5f, -1, 0, -0.5f, 1, 0, -1, 1, 0};
        const uint16_t indices[12] = {0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2};
        device.UpdateVertexBuffer(vb, 2, 0, sizeof(vertices), vertices, 0);
        device.UpdateIndexBuffer(ib, 0, 0, sizeof(indices), indices, 0);
    }
    ~QuadScene()
    {
        device.DeleteVertexBuffer(vb);
        device.DeleteIndexBuffer(ib);
    }
    void SetColor(float r, float g, float b, float a)
    {
        const float c[4] = {r, g, b, a};
        std::memcpy(fpValues.data(), c, sizeof(c));
    }
    void Bind()
    {
        GpuProgram* programs[6] = {nullptr, vp.get(), fp.get(), nullptr, nullptr, nullptr};
        const GpuProgramParameterList* params[6] = {nullptr, &vpParams, &fpParams, nullptr, nullptr, nullptr};
        const uint8_t* values[6] = {nullptr, vpValues.data(), fpValues.data(), nullptr, nullptr, nullptr};
        device.SetShadersThreadable(programs, params, values);
    }
    void Draw()
    {
        VertexStreamSource stream;
        stream.buffer = vb;
        stream.stride = 12;
        DrawBuffersRange range;
        range.indexCount = 12;
        range.vertexCount = 4;
        device.DrawBuffers(ib, &stream, 1, &range, 1, declaration, channels);
    }
    // The quad moved right by that many quarters of the target.
    void MoveTo(int quarter)
    {
        Matrix4x4f m;
        m.SetTranslate(Vector3f(0.5f * (float)quarter, 0, 0));
        device.SetWorldMatrix(m);
    }
};

// The constant block a draw was given is not written again: values, built-ins and properties changed
// before the next draw of the same programs reach that draw, and the draw before keeps its own.
TEST_F(GfxDeviceMetalTest, ValuesChangedBetweenTwoDrawsOfOneProgramReachTheSecondOnly)
{
    QuadScene scene(*m_Device);
    ASSERT_TRUE(scene.vp->IsSupported());
    ASSERT_TRUE(scene.fp->IsSupported());
    StartMetalFrame(nullptr, nullptr);
    m_Device->GetConstantRing().BeginFrame();
    Matrix4x4f identity;
    identity.SetIdentity();
    m_Device->SetProjectionMatrix(identity);
    m_Device->SetViewMatrix(identity);
    const float black[4] = {0, 0, 0, 1};
    m_Device->Clear(kGfxClearColor | kGfxClearDepth, black, 1.0f, 0);
    ShaderPropertyBlock properties;
    const float quarterGreen[4] = {0, 0.25f, 0, 1};
    properties.AddVector(FastPropertyName("_QuadColor"), quarterGreen);
    MetalConstantBufferRing& ring = m_Device->GetConstantRing();
    // Green levels (the channel is the second byte in either byte order) of the four quarters.
    struct Step
    {
        const char* name;
        std::function<void()> change;
        int green;
    };
    const std::vector<Step> steps = {
        {"first values", [&] { scene.SetColor(0, 1, 0, 1); }, 255},
        {"values changed, the world too", [&] { scene.SetColor(0, 0.5f, 0, 1); }, 128},
        {"the world only", [] {}, 128},
        {"a property over the values", [] {}, 64},
    };
    for (int quarter = 0; quarter < 4; ++quarter)
    {
        steps[(size_t)quarter].change();
        scene.MoveTo(quarter);
        scene.Bind();
        if (quarter == 3)
            m_Device->SetShaderProperties(properties);
        scene.Draw();
        if (quarter == 2)
        {
            // The same programs, values and transforms again: the draw reads the last draw's block.
            const int32_t offset = ring.GetWriteOffset();
            scene.Bind();
            scene.Draw();
            EXPECT_EQ(offset, ring.GetWriteOffset());
        }
    }
    m_Device->EndRenderPass();
    CompleteFrame();
    std::vector<uint8_t> pixels(16 * 16 * 4);
    static_cast<RenderSurfaceMetal*>(m_Color)->texture->getBytes(pixels.data(), 64,
                                                                 mtl::Region::Make2D(0, 0, 16, 16), 0);
    for (int quarter = 0; quarter < 4; ++quarter)
    {
        const int x = quarter * 4 + 2;
        EXPECT_NEAR(steps[(size_t)quarter].green, pixels[(size_t)(8 * 16 + x) * 4 + 1], 1)
            << steps[(size_t)quarter].name;
        EXPECT_EQ(0, pixels[(size_t)(8 * 16 + x) * 4 + 0]) << steps[(size_t)quarter].name;
    }
}

// A new block (here for another fragment layout) starts without the vertex stage's built-ins: they are
// written into it although the transforms did not change.
TEST_F(GfxDeviceMetalTest, ABlockStartedAnewGetsTheBuiltinsOfUnchangedTransforms)
{
    QuadScene scene(*m_Device);
    GpuProgramParameterList wider;
    const int32_t cb = wider.AddConstantBuffer("FGlobals", 32, 0);
    wider.AddVectorParam(0, 0, 4, "_QuadColor", cb, nullptr);
    wider.MakeReady();
    std::vector<uint8_t> widerValues((size_t)wider.GetValuesSize() + 64, 0);
    StartMetalFrame(nullptr, nullptr);
    m_Device->GetConstantRing().BeginFrame();
    Matrix4x4f world;
    world.SetTranslate(Vector3f(1, 2, 3));
    m_Device->SetProjectionMatrix(world);
    m_Device->SetViewMatrix(world);
    m_Device->SetWorldMatrix(world);
    Matrix4x4f viewProjection, mvp;
    MultiplyMatrices4x4(&m_Device->GetDeviceProjectionMatrix(), &m_Device->GetViewMatrix(), &viewProjection);
    MultiplyMatrices4x4(&viewProjection, &m_Device->GetWorldMatrix(), &mvp);
    for (int draw = 0; draw < 4; ++draw)
    {
        GpuProgram* programs[6] = {nullptr, scene.vp.get(), scene.fp.get(), nullptr, nullptr, nullptr};
        const GpuProgramParameterList* params[6] = {nullptr, &scene.vpParams,
                                                    draw % 2 == 0 ? &scene.fpParams : &wider};
        const uint8_t* values[6] = {nullptr, scene.vpValues.data(),
                                    draw % 2 == 0 ? scene.fpValues.data() : widerValues.data()};
        m_Device->SetShadersThreadable(programs, params, values);
        scene.Draw();
        EXPECT_EQ(0, std::memcmp(mvp.m_Data, m_Device->GetConstantRing().StageData(1), 64))
            << "draw " << draw;
    }
    m_Device->EndRenderPass();
    CompleteFrame();
}

// A program's constant layout is made from its list as it is: a list changed after use, or another
// list made where the last one was, is laid out anew.
TEST_F(GfxDeviceMetalTest, AListChangedOrMadeAnewAtTheSameAddressIsLaidOutAnew)
{
    ProgramPtr fp(GpuProgramMetal::Create(kColorProgram));
    GpuProgramParameterList list;
    const float a[4] = {1, 2, 3, 4}, b[4] = {5, 6, 7, 8};
    std::vector<uint8_t> values;
    auto apply = [&](std::initializer_list<const float*> records)
    {
        list.MakeReady();
        values.assign((size_t)list.GetValuesSize() + 16, 0);
        size_t at = 0;
        for (const float* record : records)
        {
            std::memcpy(values.data() + at, record, 16);
            at += 16;
        }
        GpuProgram* programs[6] = {nullptr, nullptr, fp.get(), nullptr, nullptr, nullptr};
        const GpuProgramParameterList* params[6] = {nullptr, nullptr, &list, nullptr, nullptr, nullptr};
        const uint8_t* given[6] = {nullptr, nullptr, values.data(), nullptr, nullptr, nullptr};
        m_Device->SetShadersThreadable(programs, params, given);
    };
    auto holds = [&](int32_t offset, const float* want)
    { return std::memcmp(m_Device->GetConstantRing().StageData(2) + offset, want, 16) == 0; };
    StartMetalFrame(nullptr, nullptr);
    m_Device->GetConstantRing().BeginFrame();
    const int32_t cb = list.AddConstantBuffer("FGlobals", 32, 0);
    list.AddVectorParam(0, 0, 4, "_First", cb, nullptr);
    apply({a});
    EXPECT_TRUE(holds(0, a));
    // A value added to the list in place.
    list.AddVectorParam(16, 0, 4, "_Second", cb, nullptr);
    apply({b, a});
    EXPECT_TRUE(holds(0, b));
    EXPECT_TRUE(holds(16, a));
    // Another list at the same address, its value where the last list had its second.
    list.~GpuProgramParameterList();
    new (&list) GpuProgramParameterList();
    const int32_t other = list.AddConstantBuffer("FGlobals", 32, 0);
    list.AddVectorParam(16, 0, 4, "_Second", other, nullptr);
    apply({b});
    EXPECT_TRUE(holds(16, b));
    m_Device->EndRenderPass();
    CompleteFrame();
}

// Constant buffer sizes come from the shader file: two that together pass one ring buffer leave the
// second stage without room, and its values are skipped as not fitting instead of written past it.
TEST_F(GfxDeviceMetalTest, StageBlocksThatPassTheRingBufferTogetherLeaveTheLastWithoutRoom)
{
    MetalConstantBufferRing& ring = m_Device->GetConstantRing();
    ring.BeginFrame();
    ring.EndBlock();
    ring.ReserveStage(1, 300000);
    ring.ReserveStage(2, 300000);
    ring.FinishLayout();
    EXPECT_EQ(300000, ring.GetStageSize(1));
    EXPECT_EQ(0, ring.GetStageSize(2));
    EXPECT_LE(ring.GetWriteOffset() + ring.GetBlockSize(), MetalConstantBufferRing::kBufferSize);
    // Through the device: the fragment program's value is reported, not written.
    QuadScene scene(*m_Device);
    GpuProgramParameterList vpParams, fpParams;
    const int32_t vcb = vpParams.AddConstantBuffer("VGlobals", 300000, 0);
    vpParams.AddMatrixParam(0, 0, "glstate_matrix_mvp", 4, 4, vcb, nullptr);
    vpParams.MakeReady();
    const int32_t fcb = fpParams.AddConstantBuffer("FGlobals", 300000, 0);
    fpParams.AddVectorParam(299984, 0, 4, "_QuadColor", fcb, nullptr);
    fpParams.MakeReady();
    std::vector<uint8_t> vpValues((size_t)vpParams.GetValuesSize(), 0),
        fpValues((size_t)fpParams.GetValuesSize(), 1);
    GpuProgram* programs[6] = {nullptr, scene.vp.get(), scene.fp.get(), nullptr, nullptr, nullptr};
    const GpuProgramParameterList* params[6] = {nullptr, &vpParams, &fpParams, nullptr, nullptr, nullptr};
    const uint8_t* values[6] = {nullptr, vpValues.data(), fpValues.data(), nullptr, nullptr, nullptr};
    StartMetalFrame(nullptr, nullptr);
    ring.BeginFrame();
    LogCapture log;
    m_Device->SetShadersThreadable(programs, params, values);
    EXPECT_TRUE(log.Contains("a constant at offset 299984 does not fit its buffer of 0 bytes"));
    EXPECT_EQ(0, ring.GetStageSize(2));
    EXPECT_LE(ring.GetWriteOffset() + ring.GetBlockSize(), MetalConstantBufferRing::kBufferSize);
    m_Device->EndRenderPass();
    CompleteFrame();
}

// Pipeline states are keyed by the programs' addresses: a destroyed program's go with it, so that a
// program made later at the same address does not find them.
TEST_F(GfxDeviceMetalTest, ADestroyedProgramsPipelineStatesGoWithIt)
{
    QuadScene scene(*m_Device);
    StartMetalFrame(nullptr, nullptr);
    m_Device->GetConstantRing().BeginFrame();
    scene.SetColor(0, 1, 0, 1);
    scene.Bind();
    scene.Draw();
    ASSERT_EQ(1u, m_Device->GetPipelineCacheSize());
    m_Device->EndRenderPass();
    CompleteFrame();
    m_Device->DestroyGpuProgram(scene.fp.release());
    EXPECT_EQ(0u, m_Device->GetPipelineCacheSize());
    EXPECT_FALSE(m_Device->IsShaderActive(2));
    EXPECT_TRUE(m_Device->IsShaderActive(1));
}
} // namespace

namespace
{
uint64_t RecordedCommands()
{
    mtl::CommandBuffer* buffer = GetCurrentMetalCommandBuffer();
    return buffer != nullptr ? buffer->recordedCounts().commands : 0;
}

// A draw that changes nothing after the last records the draw alone and writes nothing: the programs are
// not set again, their values not written again. Values bound again unchanged into a block not yet drawn
// with are not written either. A moved block (new built-ins) rebinds the same constant buffer at new
// offsets, one command per stage.
TEST_F(GfxDeviceMetalTest, UnchangedProgramsAndValuesAreNotSetOrWrittenAgain)
{
    QuadScene scene(*m_Device);
    MetalConstantBufferRing& ring = m_Device->GetConstantRing();
    StartMetalFrame(nullptr, nullptr);
    ring.BeginFrame();
    Matrix4x4f identity;
    identity.SetIdentity();
    m_Device->SetProjectionMatrix(identity);
    m_Device->SetViewMatrix(identity);
    const float black[4] = {0, 0, 0, 1};
    m_Device->Clear(kGfxClearColor | kGfxClearDepth, black, 1.0f, 0);
    scene.SetColor(0, 1, 0, 1);
    scene.MoveTo(0);
    scene.Bind();
    scene.Draw();
    uint64_t commands = RecordedCommands();
    int32_t offset = ring.GetWriteOffset();
    uint32_t vertexVersion = ring.GetStageVersion(1), fragmentVersion = ring.GetStageVersion(2);
    scene.Bind();
    scene.Draw();
    EXPECT_EQ(commands + 1, RecordedCommands()) << "an unchanged draw records the draw alone";
    EXPECT_EQ(offset, ring.GetWriteOffset());
    EXPECT_EQ(vertexVersion, ring.GetStageVersion(1));
    EXPECT_EQ(fragmentVersion, ring.GetStageVersion(2));
    // New values: written once into a new block; the same values bound again are not written again.
    scene.SetColor(0, 0.5f, 0, 1);
    scene.Bind();
    fragmentVersion = ring.GetStageVersion(2);
    vertexVersion = ring.GetStageVersion(1);
    scene.Bind();
    EXPECT_EQ(fragmentVersion, ring.GetStageVersion(2)) << "unchanged values were written again";
    EXPECT_EQ(vertexVersion, ring.GetStageVersion(1));
    commands = RecordedCommands();
    scene.Draw();
    // The block moved: both stages' bindings move within the same buffer, then the draw.
    EXPECT_EQ(commands + 3, RecordedCommands());
    commands = RecordedCommands();
    scene.MoveTo(1);
    scene.Bind();
    scene.Draw();
    EXPECT_EQ(commands + 3, RecordedCommands());
    m_Device->EndRenderPass();
    CompleteFrame();
    std::vector<uint8_t> pixels(16 * 16 * 4);
    static_cast<RenderSurfaceMetal*>(m_Color)->texture->getBytes(pixels.data(), 64,
                                                                 mtl::Region::Make2D(0, 0, 16, 16), 0);
    EXPECT_NEAR(128, pixels[(size_t)(8 * 16 + 2) * 4 + 1], 1);
    EXPECT_NEAR(128, pixels[(size_t)(8 * 16 + 6) * 4 + 1], 1);
    EXPECT_EQ(0, pixels[(size_t)(8 * 16 + 10) * 4 + 1]);
}

// The draw key is made again only in the parts whose state changed: each draw's pipeline is the one of
// its own state, whichever parts changed before it, and going back to a state finds its first pipeline.
TEST_F(GfxDeviceMetalTest, EachDrawHasThePipelineOfItsStateAsPartsOfItChange)
{
    QuadScene scene(*m_Device);
    GfxBlendState additive;
    additive.dstColor = 1;
    additive.dstAlpha = 1;
    const DeviceBlendState* opaque = m_Device->CreateBlendState(GfxBlendState());
    const DeviceBlendState* blended = m_Device->CreateBlendState(additive);
    GfxDepthState noWrite;
    noWrite.write = 0;
    const DeviceDepthState* writes = m_Device->CreateDepthState(GfxDepthState());
    const DeviceDepthState* keeps = m_Device->CreateDepthState(noWrite);
    RenderSurfaceBase* half = m_Device->CreateRenderColorSurface(0, 16, 16, 1, 1, 2, 2, 0);
    ASSERT_NE(nullptr, half);
    auto target = [&](RenderSurfaceBase* color)
    {
        RenderTargetSetup setup;
        setup.color[0] = color;
        setup.colorCount = 1;
        setup.depth = m_Depth;
        m_Device->SetRenderTargets(setup);
    };
    StartMetalFrame(nullptr, nullptr);
    m_Device->GetConstantRing().BeginFrame();
    scene.SetColor(0, 1, 0, 1);
    struct Step
    {
        const char* name;
        std::function<void()> change;
        int sameAs; // the step whose pipeline it has, -1 a new one
    };
    const std::vector<Step> steps = {
        {"first",
         [&]
         {
             m_Device->SetBlendState(opaque);
             m_Device->SetDepthState(writes);
         },
         -1},
        {"blend", [&] { m_Device->SetBlendState(blended); }, -1},
        {"depth write", [&] { m_Device->SetDepthState(keeps); }, -1},
        {"blend back", [&] { m_Device->SetBlendState(opaque); }, -1},
        {"depth write back", [&] { m_Device->SetDepthState(writes); }, 0},
        {"another target format", [&] { target(half); }, -1},
        {"blend on it", [&] { m_Device->SetBlendState(blended); }, -1},
        {"the first target", [&] { target(m_Color); }, 1},
        {"the first state", [&] { m_Device->SetBlendState(opaque); }, 0},
    };
    for (const Step& step : steps)
    {
        step.change();
        scene.Bind();
        scene.Draw();
    }
    m_Device->EndRenderPass();
    std::vector<mtl::RenderPipelineState*> pipelines;
    mtl::ReadDraws(*GetCurrentMetalCommandBuffer(),
                   [&](const mtl::DrawReadout& draw) { pipelines.push_back(draw.pipeline); });
    ASSERT_EQ(steps.size(), pipelines.size());
    std::vector<size_t> state;
    for (size_t i = 0; i < steps.size(); ++i)
    {
        ASSERT_NE(nullptr, pipelines[i]) << steps[i].name;
        state.push_back(steps[i].sameAs < 0 ? i : state[(size_t)steps[i].sameAs]);
        for (size_t j = 0; j < i; ++j)
        {
            EXPECT_EQ(state[i] == state[j], pipelines[i] == pipelines[j])
                << steps[i].name << " against " << steps[j].name;
        }
    }
    CompleteFrame();
    target(m_Color);
    m_Device->DestroyRenderSurface(half);
}
// A stencil reference set once holds through a change of targets, as it does on OpenGL ES: the loops
// set the stencil state of a pass and draw into several targets with it.
TEST_F(GfxDeviceMetalTest, TheStencilReferenceOutlastsATargetChange)
{
    QuadScene scene(*m_Device);
    StartMetalFrame(nullptr, nullptr);
    m_Device->GetConstantRing().BeginFrame();
    Matrix4x4f identity;
    identity.SetIdentity();
    m_Device->SetProjectionMatrix(identity);
    m_Device->SetViewMatrix(identity);
    GfxStencilState replace;
    replace.enabled = 1;
    replace.frontPass = replace.backPass = 2;
    m_Device->SetStencilState(m_Device->CreateStencilState(replace), 192);
    scene.SetColor(0, 1, 0, 1);
    scene.Bind();
    scene.Draw();
    RenderSurfaceBase* other = m_Device->CreateRenderColorSurface(0, 16, 16, 1, 1, 2, 7, 0);
    RenderTargetSetup setup;
    setup.color[0] = other;
    setup.colorCount = 1;
    setup.depth = m_Depth;
    m_Device->SetRenderTargets(setup);
    scene.Bind();
    scene.Draw();
    m_Device->EndRenderPass();
    std::vector<uint32_t> references;
    mtl::ReadDraws(*GetCurrentMetalCommandBuffer(),
                   [&](const mtl::DrawReadout& draw) { references.push_back(draw.stencilReference); });
    EXPECT_EQ(std::vector<uint32_t>({192u, 192u}), references);
    CompleteFrame();
    MakeTargets();
    m_Device->DestroyRenderSurface(other);
}
} // namespace
