#pragma once
// The vertex channels the device's batch buffer copies from: a mesh's CPU-side vertex channels as one
// interleaved stream, and the copy that transforms them into a batch. The mesh classes build on this.
#include <cstdint>
#include <cstring>

#include "Runtime/Core/Math/Matrix4x4.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"

enum VertexChannelFormat : uint8_t
{
    kChannelFormatFloat = 0,
    kChannelFormatFloat16 = 1,
    kChannelFormatColor = 2,
    kChannelFormatByte = 3,
    kChannelFormatCount = 4,
};

enum VertexChannelMaskBits : uint32_t
{
    kChannelMaskVertex = 1u << 0,
    kChannelMaskNormal = 1u << 1,
    kChannelMaskColor = 1u << 2,
    kChannelMaskTexCoord0 = 1u << 3,
    kChannelMaskTangent = 1u << 7,
};

// Bytes per component of a channel format; 0 for an unknown format.
uint32_t ChannelFormatSize(uint8_t format);

// A mesh's vertex channels as the batcher reads them: one interleaved stream of vertexCount vertices
// of stride bytes; a channel with dimension 0 is absent.
struct MeshBatchVertexData
{
    const uint8_t* data = nullptr;
    uint32_t vertexCount = 0;
    uint32_t stride = 0;
    uint32_t channelMask = 0;
    VertexChannelsLayout channels{};

    bool HasChannel(int32_t channel) const { return channels.channels[channel].dimension != 0; }
};

// Packs the masked channels that the source has one after another (stream 0); returns the stride.
uint32_t BuildCompactChannelLayout(uint32_t channelMask, const VertexChannelsLayout& source,
                                   VertexChannelsLayout& out);

// Copies vertices [firstVertex, firstVertex + vertexCount) of the source into destination in the
// compact layout of channelMask: positions transformed by the matrix, normals and tangents (xyz)
// rotated by it when their channels are in the mask, every other channel copied. Float positions,
// normals and tangents only; other formats of those three are copied untransformed. The caller has
// checked the range against the source's vertex count.
void TransformVerticesForBatch(uint8_t* destination, const Matrix4x4f& matrix, uint32_t firstVertex,
                               uint32_t vertexCount, const MeshBatchVertexData& source, uint32_t channelMask);

// The channel copies TransformVerticesForBatch makes for one source channel layout and channel mask,
// worked out once: a batcher appending many meshes of one layout keeps it while the layout holds.
struct BatchVertexCopyPlan
{
    struct Copy
    {
        uint32_t sourceOffset;
        uint32_t destinationOffset;
        uint32_t bytes;
        // 0 copy, 1 point, 2 direction (xyz of a float vector).
        int32_t kind;
    };
    VertexChannelsLayout channels{};
    uint32_t channelMask = 0;
    bool built = false;
    Copy copies[kShaderChannelCount]{};
    int32_t copyCount = 0;
    uint32_t destinationStride = 0;

    bool Matches(const VertexChannelsLayout& layout, uint32_t mask) const
    {
        return built && channelMask == mask && std::memcmp(&channels, &layout, sizeof(channels)) == 0;
    }
};

void BuildBatchVertexCopyPlan(const VertexChannelsLayout& layout, uint32_t channelMask,
                              BatchVertexCopyPlan& plan);

// TransformVerticesForBatch with a plan built for the source's layout and the channel mask.
void TransformVerticesForBatch(uint8_t* destination, const Matrix4x4f& matrix, uint32_t firstVertex,
                               uint32_t vertexCount, const MeshBatchVertexData& source,
                               const BatchVertexCopyPlan& plan);
