#pragma once
// The fixed parts of the commands whose payload is more than a value or two. The client writes these
// records whole and the worker reads them in place, so both sides share one definition.
#include <cstddef>
#include <cstdint>

#include "Runtime/Core/Math/Matrix4x4.h"
#include "Runtime/GfxDevice/BatchVertexData.h"
#include "Runtime/GfxDevice/DynamicVBO.h"
#include "Runtime/GfxDevice/GeometryJobs.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/SpriteBatchGeometry.h"
#include "Runtime/GfxDevice/VertexChannelBindings.h"

class GPUSkinPoseBuffer;
class GpuProgram;
class GpuProgramParameterList;
class RenderSurfaceBase;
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

// Records are written whole, at their in-memory sizes: where a record holds the engine's own types
// (job instructions, mesh vertex records) its size is theirs.
static_assert(sizeof(GeometryJobInstruction) == 96, "a job record is 96 bytes");
static_assert(sizeof(SpriteShapeRecord) == 80, "a sprite shape record is 80 bytes");
static_assert(sizeof(MeshBatchVertexData) == 56, "a mesh vertex record is 56 bytes");

struct alignas(8) GfxCmdBeginDynamicBatching
{
    VertexChannelBindings channels;
    uint32_t channelMask;
    uint32_t stride;
    VertexDeclaration* declaration;
    int64_t maxVertices;
    int64_t maxIndices;
    int32_t topology;
    int32_t unused;
};
static_assert(sizeof(GfxCmdBeginDynamicBatching) == 80, "10037 carries 80 bytes");
static_assert(offsetof(GfxCmdBeginDynamicBatching, declaration) == 48, "10037's declaration lies at 48");

// 10039 and 10041 carry copies of the batched vertices and indices after the record (their data blocks),
// so neither a replay nor a later write of the mesh depends on the caller's memory. The vertex record's
// address and the index address are those of the copies once the worker has read them.
struct alignas(8) GfxCmdDynamicBatchMesh
{
    Matrix4x4f matrix;
    MeshBatchVertexData vertices;
    uint32_t firstVertex;
    uint32_t vertexCount;
    const uint16_t* indices;
    uint32_t indexCount;
    uint32_t transformFlags;
};
static_assert(sizeof(GfxCmdDynamicBatchMesh) == 144, "10039 carries 144 bytes");

// 10040: the fixed part; then one data block of the shape records, the instance words and each shape's
// vertex and index words, in that order (blockSize bytes, every part padded to whole words).
struct GfxCmdDynamicBatchSprite
{
    int32_t shapeCount;
    uint32_t wordCount;
    uint32_t vertexCount;
    uint32_t indexCount;
    uint32_t blockSize;
};
// An instance selects its shape by 8 bits.
constexpr int32_t kGfxMaxSpriteShapes = 256;

struct alignas(8) GfxCmdDynamicBatchMeshSubset
{
    Matrix4x4f matrix;
    MeshBatchVertexData vertices;
    uint32_t vertexCount;
    uint32_t indexCount;
    const uint16_t* indices;
    uint32_t transformFlags;
    uint32_t unused;
};
static_assert(sizeof(GfxCmdDynamicBatchMeshSubset) == 144, "10041 carries 144 bytes");

struct alignas(8) GfxCmdSkinOnGPU
{
    VertexStreamSource source;
    VertexBuffer* weights;
    GPUSkinPoseBuffer* poseBuffer;
    VertexBuffer* destination;
    int32_t vertexCount;
    int32_t programA;
    int32_t programB;
    uint8_t lastThisFrame;
    uint8_t unused[3];
};
static_assert(sizeof(GfxCmdSkinOnGPU) == 56, "10051 carries 56 bytes");

struct alignas(8) GfxCmdRegisterNativeTexture
{
    int32_t textureID;
    int32_t unused0;
    int64_t nativeTexture;
    int32_t dimension;
    uint8_t zero;
    uint8_t unused1[3];
};
static_assert(sizeof(GfxCmdRegisterNativeTexture) == 24, "10060 carries 24 bytes");

struct GfxCmdUploadTextureCube
{
    int32_t textureID, dataSize, faceDataSize, size, format, mipCount;
    uint32_t uploadFlags;
    int32_t colorSpace;
};
static_assert(sizeof(GfxCmdUploadTextureCube) == 32, "10064 carries 32 bytes");

struct GfxCmdUploadTexture3D
{
    int32_t textureID, dataSize, width, height, depth, format, mipCount;
    uint32_t uploadFlags;
};
static_assert(sizeof(GfxCmdUploadTexture3D) == 32, "10065 carries 32 bytes");

struct alignas(8) GfxCmdSynchronousQuery
{
    int32_t a, b, c, d, e, f;
    uint64_t* result;
};
static_assert(sizeof(GfxCmdSynchronousQuery) == 32, "10067 carries 32 bytes");
// What a query answers when nobody ran it: two 32-bit ones.
constexpr uint64_t kGfxSynchronousQueryPreset = 0x0000000100000001ull;

struct GfxCmdUploadTextureRegion
{
    int32_t textureID, a, b, c, dataSize, d;
};
static_assert(sizeof(GfxCmdUploadTextureRegion) == 24, "10068 carries 24 bytes");

struct GfxCmdImmediateBegin
{
    int32_t topology;
    int32_t hasChannels;
};
static_assert(sizeof(VertexChannelBindings) == 36, "the immediate-begin record is 36 bytes");

struct alignas(8) GfxCmdReadPixelsIntoImage
{
    ImageReference* image;
    int32_t x, y, width, height, destX, destY;
    bool* result;
};
static_assert(sizeof(GfxCmdReadPixelsIntoImage) == 40, "10083 carries 40 bytes");

struct alignas(8) GfxCmdCopyScreenIntoTexture
{
    RenderSurfaceBase* destination;
    RenderSurfaceBase* destinationDepth;
    int32_t x, y, width, height;
};
static_assert(sizeof(GfxCmdCopyScreenIntoTexture) == 32, "10084 carries 32 bytes");

struct alignas(8) GfxCmdHandleInvalidState
{
    bool* result;
};

struct alignas(8) GfxCmdResolveComputeProgram
{
    void* box;
    void* description;
    void* constantBuffers;
    void* uniforms;
    uint8_t update;
    uint8_t unused[7];
};
static_assert(sizeof(GfxCmdResolveComputeProgram) == 40, "10141 carries 40 bytes");

// One entry of 10146: a constant-buffer box and its size, offset and binding point.
struct alignas(8) GfxCmdComputeConstantBufferEntry
{
    void* box;
    int32_t size;
    int32_t offset;
    int32_t bindPoint;
    int32_t unused;
};
static_assert(sizeof(GfxCmdComputeConstantBufferEntry) == 24, "a 10146 entry is 24 bytes");

// The worker's local arrays: writers never send more per command.
constexpr int32_t kGfxMaxComputeListEntries = 16;
constexpr int32_t kGfxMaxVertexStreams = 8;
