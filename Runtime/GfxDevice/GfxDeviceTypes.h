#pragma once
// The records the device operations pass: surfaces, render-target set-ups, draw ranges, vertex streams,
// buffers and texture bindings. Render-state descriptors and the native objects behind the opaque
// types belong to the concrete devices.
#include <cstdint>

constexpr int32_t kMaxSupportedRenderTargets = 8;
constexpr int32_t kShaderStageCount = 6;
// Program stages: 1 is the vertex stage, 4 and 5 the tessellation stages.
enum ShaderProgramStage : int32_t
{
    kShaderStageFragment = 0,
    kShaderStageVertex = 1,
    kShaderStageGeometry = 3,
    kShaderStageHull = 4,
    kShaderStageDomain = 5,
};

// Bit 2 of the transform type: an odd number of negative scales flips the winding.
constexpr uint32_t kTransformOddNegativeScale = 1u << 2;

enum GfxClearFlags : uint32_t
{
    kGfxClearColor = 1,
    kGfxClearDepth = 2,
    kGfxClearStencil = 4,
    kGfxClearAll = 7,
};

struct RectInt
{
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// The part of a render surface the engine reads; each device's own data follows it.
struct RenderSurfaceBase
{
    int32_t textureID = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t volumeDepth = 0;
    int32_t samples = 1;
    int32_t flags = 0;
    uint8_t loadAction = 0;
    uint8_t storeAction = 0;
    uint8_t colorSurface = 0;
    uint8_t backBuffer = 0;
};

struct RenderTargetSetup
{
    RenderSurfaceBase* color[kMaxSupportedRenderTargets] = {};
    RenderSurfaceBase* depth = nullptr;
    int32_t colorCount = 0;
    int32_t mipLevel = 0;
    int32_t cubemapFace = -1;
    int32_t reserved = 0;
    int32_t flags = 0;
    uint8_t colorLoadAction[kMaxSupportedRenderTargets] = {};
    uint8_t colorStoreAction[kMaxSupportedRenderTargets] = {};
    uint8_t depthLoadAction = 0;
    uint8_t depthStoreAction = 0;
};

// One range of a DrawBuffers call.
struct DrawBuffersRange
{
    int32_t topology = 0;
    int32_t firstIndexByte = 0;
    int32_t indexCount = 0;
    int32_t baseVertex = 0;
    int32_t firstVertex = 0;
    int32_t vertexCount = 0;
    int32_t instanceCount = 0;
};

class VertexBuffer;
class IndexBuffer;

struct VertexStreamSource
{
    VertexBuffer* buffer = nullptr;
    int32_t stride = 0;
    int32_t offset = 0;
};

// {texture unit, sampler unit, texture id}.
struct GfxTextureBinding
{
    int32_t textureUnit = 0;
    int32_t samplerUnit = 0;
    int32_t textureID = 0;
};

// The 32-byte vertex channel layout a vertex declaration is made for: per channel its stream, byte
// offset, format and component count.
constexpr int32_t kShaderChannelCount = 8;
struct ChannelInfo
{
    uint8_t stream = 0;
    uint8_t offset = 0;
    uint8_t format = 0;
    uint8_t dimension = 0;
};
struct VertexChannelsLayout
{
    ChannelInfo channels[kShaderChannelCount];
};
static_assert(sizeof(VertexChannelsLayout) == 32, "vertex channel layouts are compared as 32 raw bytes");

// Fixed-function state descriptors. Devices intern them by their bytes, so every byte a descriptor
// does not use stays zero (value-initialise them).
struct GfxBlendState
{
    // Bit 3 red, 2 green, 1 blue, 0 alpha.
    uint32_t colorWriteMask = 15;
    // Factor numbers 0 to 10 (0 zero, 1 one).
    uint8_t srcColor = 1, dstColor = 0, srcAlpha = 1, dstAlpha = 0;
    // Operation numbers 0 to 35.
    uint8_t colorOp = 0, alphaOp = 0;
    uint8_t alphaToMask = 0, reserved = 0;
};
static_assert(sizeof(GfxBlendState) == 12, "blend descriptors are interned by their 12 bytes");

struct GfxDepthState
{
    uint8_t write = 1;
    // 0: no depth test; else the compare function number.
    uint8_t compare = 4;
};

struct GfxStencilState
{
    uint8_t enabled = 0, readMask = 255, writeMask = 255, reserved = 0;
    // Compare 8 is always, operation 0 keep.
    uint8_t frontCompare = 8, frontPass = 0, frontFail = 0, frontDepthFail = 0;
    uint8_t backCompare = 8, backPass = 0, backFail = 0, backDepthFail = 0;
};
static_assert(sizeof(GfxStencilState) == 12, "stencil descriptors are interned by their 12 bytes");

struct GfxRasterState
{
    // 0 off, 1 front, 2 back.
    int32_t cullMode = 2;
    int32_t depthBias = 0;
    float slopeScaledDepthBias = 0.0f;
};

// Opaque device objects; each device defines what stands behind them.
class VertexDeclaration;
struct DeviceBlendState;
struct DeviceDepthState;
struct DeviceStencilState;
struct DeviceRasterState;
class GPUSkinPoseBuffer;
struct ComputeProgram;
struct ComputeConstantBuffer;
// The image a read-back fills: a view of the caller's pixels (Runtime/GfxTypes/ImageView.h).
class ImageView;
using ImageReference = ImageView;
class ThreadSharedObject;
