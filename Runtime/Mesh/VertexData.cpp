#include "Runtime/Mesh/VertexData.h"

#include <cstring>

uint32_t ChannelFormatSize(uint8_t format)
{
    switch (format)
    {
    case kChannelFormatFloat:
        return 4;
    case kChannelFormatFloat16:
        return 2;
    case kChannelFormatColor:
    case kChannelFormatByte:
        return 1;
    default:
        return 0;
    }
}

uint32_t BuildCompactChannelLayout(uint32_t channelMask, const VertexChannelsLayout& source,
                                   VertexChannelsLayout& out)
{
    out = VertexChannelsLayout{};
    uint32_t offset = 0;
    for (int32_t channel = 0; channel < kShaderChannelCount; ++channel)
    {
        const ChannelInfo& info = source.channels[channel];
        if ((channelMask & (1u << channel)) == 0 || info.dimension == 0)
            continue;
        out.channels[channel] = ChannelInfo{0, (uint8_t)offset, info.format, info.dimension};
        offset += ChannelFormatSize(info.format) * info.dimension;
    }
    return offset;
}

namespace
{
struct ChannelCopy
{
    uint32_t sourceOffset;
    uint32_t destinationOffset;
    uint32_t bytes;
    // 0 copy, 1 point, 2 direction (xyz of a float vector).
    int32_t kind;
};
} // namespace

void TransformVerticesForBatch(uint8_t* destination, const Matrix4x4f& matrix, uint32_t firstVertex,
                               uint32_t vertexCount, const MeshBatchVertexData& source, uint32_t channelMask)
{
    ChannelCopy copies[kShaderChannelCount];
    int32_t copyCount = 0;
    uint32_t destinationStride = 0;
    for (int32_t channel = 0; channel < kShaderChannelCount; ++channel)
    {
        const ChannelInfo& info = source.channels.channels[channel];
        if ((channelMask & (1u << channel)) == 0 || info.dimension == 0)
            continue;
        const uint32_t bytes = ChannelFormatSize(info.format) * info.dimension;
        int32_t kind = 0;
        if (info.format == kChannelFormatFloat && info.dimension >= 3)
        {
            if (channel == 0)
                kind = 1;
            else if (channel == 1 || channel == 7)
                kind = 2;
        }
        copies[copyCount++] = ChannelCopy{info.offset, destinationStride, bytes, kind};
        destinationStride += bytes;
    }
    const uint8_t* src = source.data + (size_t)firstVertex * source.stride;
    for (uint32_t v = 0; v < vertexCount; ++v, src += source.stride, destination += destinationStride)
    {
        for (int32_t i = 0; i < copyCount; ++i)
        {
            const ChannelCopy& copy = copies[i];
            uint8_t* out = destination + copy.destinationOffset;
            if (copy.kind == 0)
            {
                std::memcpy(out, src + copy.sourceOffset, copy.bytes);
                continue;
            }
            float in[3];
            std::memcpy(in, src + copy.sourceOffset, sizeof(in));
            const float* m = matrix.m_Data;
            float result[3];
            for (int r = 0; r < 3; ++r)
            {
                result[r] = m[r] * in[0] + m[r + 4] * in[1] + m[r + 8] * in[2];
                if (copy.kind == 1)
                    result[r] += m[r + 12];
            }
            std::memcpy(out, result, sizeof(result));
            // A fourth component (the tangent's handedness) is carried over.
            if (copy.bytes > sizeof(result))
                std::memcpy(out + sizeof(result), src + copy.sourceOffset + sizeof(result),
                            copy.bytes - sizeof(result));
        }
    }
}
