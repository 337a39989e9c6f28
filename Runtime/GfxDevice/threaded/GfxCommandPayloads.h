#pragma once
// The fixed parts of the commands whose payload is more than a value or two. The client writes these
// records whole and the worker reads them in place, so both sides share one definition.
#include <cstdint>

#include "Runtime/GfxDevice/DynamicVBO.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/VertexChannelBindings.h"

class GpuProgram;
class GpuProgramParameterList;
struct GpuProgramOutput;
class IndexBuffer;
class VertexBuffer;
class VertexDeclaration;

struct GfxCmdClear
{
    int32_t flags;
    float color[4];
    float depth;
    int32_t stencil;
};
static_assert(sizeof(GfxCmdClear) == 28, "10004 carries 28 bytes");

struct GfxCmdTextureParams
{
    int32_t textureID, dimension, filterMode, wrapMode, anisoLevel;
    float mipBias;
    uint8_t hasMipMaps;
    uint8_t unused[3];
    int32_t extra;
};
static_assert(sizeof(GfxCmdTextureParams) == 32, "10027 carries 32 bytes");

struct GfxCmdUploadTexture2D
{
    int32_t textureID, dimension, dataSize, width, height, format, mipCount;
    uint32_t uploadFlags;
    int32_t extra, colorSpace;
};
static_assert(sizeof(GfxCmdUploadTexture2D) == 40, "10062 carries 40 bytes");

struct GfxCmdUploadTextureSubData2D
{
    int32_t textureID, dataSize, mipLevel, x, y, width, height, format, colorSpace;
};
static_assert(sizeof(GfxCmdUploadTextureSubData2D) == 36, "10063 carries 36 bytes");

struct GfxCmdCreateColorSurface
{
    int32_t textureID, width, height, samples, depth, dimension, format;
    uint32_t createFlags;
};
struct GfxCmdCreateDepthSurface
{
    int32_t textureID, width, height, samples, dimension, depthFormat;
    uint32_t createFlags;
};

struct GfxCmdPresentHeader
{
    uint8_t signalWhenDone;
    uint8_t hasRecord;
    uint8_t zero[2];
    uint32_t presentNumber;
};
static_assert(sizeof(GfxCmdPresentHeader) == 8, "a present's fixed part is 8 bytes");
constexpr uint32_t kGfxPresentRecordSize = 36;

struct alignas(8) GfxCmdCreateGpuProgram
{
    const char* source;
    GpuProgramOutput* output;
    GpuProgram** result;
};

struct alignas(8) GfxCmdShaders
{
    GpuProgram* programs[kShaderStageCount];
    const GpuProgramParameterList* params[kShaderStageCount];
    int32_t sizes[kShaderStageCount];
};
static_assert(sizeof(GfxCmdShaders) == 120, "10030 carries a 120-byte block");

struct alignas(8) GfxCmdReadPixels
{
    int32_t x, y, width, height;
    uint8_t* destination;
    bool* result;
};
static_assert(sizeof(GfxCmdReadPixels) == 32, "10082 carries 32 bytes");

struct alignas(8) GfxCmdUpdateBuffer
{
    void* wrapper;
    int32_t usage;
    int32_t updateMode;
    int64_t size;
    uint32_t flags;
    int32_t hasData;
};
static_assert(sizeof(GfxCmdUpdateBuffer) == 32, "10097 carries 32 bytes");

struct alignas(8) GfxCmdEndBufferWrite
{
    void* wrapper;
    int64_t offset;
    int64_t size;
};
static_assert(sizeof(GfxCmdEndBufferWrite) == 24, "10098 carries 24 bytes");

struct alignas(8) GfxCmdDrawBuffers
{
    IndexBuffer* indexBuffer;
    int32_t streamCount;
    int32_t rangeCount;
    VertexDeclaration* declaration;
    VertexChannelBindings channels;
};
static_assert(sizeof(VertexChannelBindings) == 36, "the channel record is 36 bytes");
static_assert(sizeof(GfxCmdDrawBuffers) == 64, "10105 carries 64 bytes");
static_assert(sizeof(VertexStreamSource) == 16, "a stream record is 16 bytes");
static_assert(sizeof(DrawBuffersRange) == 28, "a draw range record is 28 bytes");

struct alignas(8) GfxCmdDynamicVBOChunk
{
    uint32_t stride;
    uint32_t vertexCount;
    uint32_t indexCount;
    int32_t topology;
    DynamicVBOChunkInfo* info;
};
static_assert(sizeof(GfxCmdDynamicVBOChunk) == 24, "10106 carries 24 bytes");

struct alignas(8) GfxCmdDynamicVBODraw
{
    VertexChannelBindings channels;
    VertexDeclaration* declaration;
    DynamicVBOChunk chunk;
    uint32_t stride;
    uint32_t firstVertex;
    uint32_t vertexCount;
    uint32_t firstIndex;
    uint32_t indexCount;
};
static_assert(sizeof(GfxCmdDynamicVBODraw) == 96, "10107 carries 96 bytes");

static_assert(sizeof(RenderTargetSetup) == 112, "the render-target set-up is 112 bytes");
