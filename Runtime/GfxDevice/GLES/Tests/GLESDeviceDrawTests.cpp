// Drawing through GfxDeviceGLES: a program made from a built-in shader by the device's program
// factory, a render surface made and bound by the device, the device's texture, blend, matrix and
// clear slots; the vertices go in through the API (the device's vertex buffers are not here yet).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/GLES/GLESProgram.h"
#include "Runtime/GfxDevice/GLES/GLESRenderSurface.h"
#include "Runtime/GfxDevice/GLES/Tests/GLESDeviceFixture.h"
#include "Runtime/GfxDevice/GLES/Tests/GLESTestPrograms.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/TextureIdMap.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Textures/Image/ImageView.h"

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
        RenderTargetSetup backBuffer;
        backBuffer.color[0] = device->GetBackBufferColorSurface();
        backBuffer.depth = device->GetBackBufferDepthSurface();
        backBuffer.colorCount = 1;
        device->SetRenderTargets(backBuffer);
        if (target != nullptr)
            device->DestroyRenderSurface(target);
        device->DeleteTexture(spriteTexture);
        uint32_t buffer = vertexBuffer;
        api->DeleteBuffer(buffer);
        device->SetBlendState(device->CreateBlendState(GfxBlendState()));
    }

    GLuint vertexBuffer = 0;
    GpuProgram* program = nullptr;
    GpuProgramOutput output;
    RenderSurfaceBase* target = nullptr;
    int32_t spriteTexture = 0;
};

TEST_F(GLESDeviceDrawTest, BlendedSpriteQuadThroughTheDevice)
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

    // A cleared 64 x 64 RGBA8 target, not sRGB.
    target = device->CreateRenderColorSurface(device->CreateTextureID(), 64, 64, 1, 1, 2, 0, 0);
    ASSERT_NE(target, nullptr);
    RenderTargetSetup setup;
    setup.color[0] = target;
    setup.colorCount = 1;
    const int32_t changes = device->GetFrameStats().GetRenderTargetChanges();
    device->SetRenderTargets(setup);
    device->SetRenderTargets(setup);
    EXPECT_EQ(device->GetFrameStats().GetRenderTargetChanges(), changes + 1);
    EXPECT_EQ(device->GetActiveRenderColorSurface(0), target);
    device->SetViewport(RectInt{0, 0, 64, 64});
    const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    device->Clear(kGfxClearColor, black, 1.0f, 0);

    // A white texture in colour space 0, point filtered.
    spriteTexture = device->CreateTextureID();
    const uint8_t white[16] = {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255};
    device->UploadTexture2D(spriteTexture, 2, white, sizeof(white), 2, 2, 4, 1, 0, 0, 0);
    device->SetTextureParams(spriteTexture, 2, 0, 1, 1, 0.0f, false, 0);
    EXPECT_NE(device->GetNativeTexturePointer(spriteTexture), 0);

    // Blend SrcAlpha OneMinusSrcAlpha, Cull Off, no depth.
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

    // The value stream the pass would prepare: _MainTex_ST, then the texture binding.
    const GpuProgramParameterList& params = *output.m_Params;
    std::vector<uint8_t> values((size_t)params.GetValuesSize(), 0);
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
    EXPECT_TRUE(device->IsShaderActive(1));

    const Matrix4x4f identity;
    device->SetWorldMatrix(identity);
    device->SetViewMatrix(identity);
    device->SetProjectionMatrix(identity);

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
