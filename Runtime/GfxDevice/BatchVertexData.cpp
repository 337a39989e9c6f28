/*
 * Packs selected mesh vertex channels tightly for batching and moves positions and direction
 * channels through a matrix on the way. The work has two stages: a plan is built from a source
 * layout and a channel mask, then the plan is run over a range of vertices. The plan reduces the
 * channels to a short list of copy or transform steps, so the per-vertex loop never looks at
 * formats or masks. The compact layout function walks the same channels in the same order with the
 * same sizes, so the offsets and stride it reports describe the bytes the transform writes.
 */
#include "Runtime/GfxDevice/BatchVertexData.h"

#include <algorithm>
#include <cstring>

// Bytes of one component, not of the whole channel; callers multiply by the dimension. An unlisted
// format gives 0 and so takes up no room in the layout.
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

// Packs the chosen channels in ascending index order without padding and returns the resulting
// stride. A float3, a four-component colour and a float2 land at 0, 12 and 16, and the result is
// 24. Offsets are stored in 8 bits, so each channel has to start below 256.
uint32_t BuildCompactChannelLayout(uint32_t channelMask, const VertexChannelsLayout& source,
                                   VertexChannelsLayout& out)
{
    // Cleared before the source is read, so the two arguments must be different objects.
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
using ChannelCopy = BatchVertexCopyPlan::Copy;

// The common batch layout: a float3 position first, then one run of copied bytes (colour, uvs) of a
// size known here, so that the copy is a few moves instead of a library call per vertex. The product
// is spelled as in the general loop below, so the results are the same bits.
template <uint32_t kRestBytes>
void TransformPositionAndCopy(uint8_t* destination, const uint8_t* src, uint32_t vertexCount,
                              uint32_t sourceStride, const float* matrix, const ChannelCopy& position,
                              const ChannelCopy& rest)
{
    // Equals the plan's destination stride, since the caller comes here only with a 12-byte
    // position and at most one copy after it.
    constexpr uint32_t kStride = 12 + kRestBytes;
    // The matrix in locals: the stores below may not alias it.
    const float m0 = matrix[0], m1 = matrix[1], m2 = matrix[2];
    const float m4 = matrix[4], m5 = matrix[5], m6 = matrix[6];
    const float m8 = matrix[8], m9 = matrix[9], m10 = matrix[10];
    const float m12 = matrix[12], m13 = matrix[13], m14 = matrix[14];
    const uint8_t* in = src + position.sourceOffset;
    const uint8_t* restIn = src + rest.sourceOffset;
    for (uint32_t v = 0; v < vertexCount;
         ++v, in += sourceStride, restIn += sourceStride, destination += kStride)
    {
        // Going through memcpy puts no alignment demand on the vertex data.
        float p[3];
        std::memcpy(p, in, sizeof(p));
        // The matrix is column-major with the translation in elements 12 to 14. The bottom row is
        // not used, so there is no divide by w.
        const float result[3] = {m0 * p[0] + m4 * p[1] + m8 * p[2] + m12,
                                 m1 * p[0] + m5 * p[1] + m9 * p[2] + m13,
                                 m2 * p[0] + m6 * p[1] + m10 * p[2] + m14};
        std::memcpy(destination, result, sizeof(result));
        if constexpr (kRestBytes > 0)
            std::memcpy(destination + 12, restIn, kRestBytes);
    }
}
} // namespace

// Sorts each chosen channel into a kind: 0 copies bytes, 1 transforms a point with translation, 2
// transforms a direction without it.
void BuildBatchVertexCopyPlan(const VertexChannelsLayout& layout, uint32_t channelMask,
                              BatchVertexCopyPlan& plan)
{
    plan.channels = layout;
    plan.channelMask = channelMask;
    plan.built = true;
    plan.copyCount = 0;
    plan.destinationStride = 0;
    for (int32_t channel = 0; channel < kShaderChannelCount; ++channel)
    {
        const ChannelInfo& info = layout.channels[channel];
        if ((channelMask & (1u << channel)) == 0 || info.dimension == 0)
            continue;
        const uint32_t bytes = ChannelFormatSize(info.format) * info.dimension;
        int32_t kind = 0;
        // Only full floats with three or more components are transformed; a position or direction
        // in any other format is copied unchanged.
        if (info.format == kChannelFormatFloat && info.dimension >= 3)
        {
            if (channel == 0)
                kind = 1;
            else if (channel == 1 || channel == 7)
                kind = 2;
        }
        // Copied channels that follow each other in the source too are one copy.
        ChannelCopy* last = plan.copyCount > 0 ? &plan.copies[plan.copyCount - 1] : nullptr;
        // Only the source needs checking, because the destination is packed in order anyway. A
        // colour at 12 (4 bytes) followed by a uv at 16 (8 bytes) becomes one copy of 12 bytes. A
        // transformed channel in between ends the run.
        if (kind == 0 && last != nullptr && last->kind == 0 &&
            last->sourceOffset + last->bytes == info.offset)
            last->bytes += bytes;
        else
            plan.copies[plan.copyCount++] = ChannelCopy{info.offset, plan.destinationStride, bytes, kind};
        plan.destinationStride += bytes;
    }
}

// Builds the plan anew on each call; with many meshes of one layout and mask, build it once and
// use the other overload.
void TransformVerticesForBatch(uint8_t* destination, const Matrix4x4f& matrix, uint32_t firstVertex,
                               uint32_t vertexCount, const MeshBatchVertexData& source, uint32_t channelMask)
{
    BatchVertexCopyPlan plan;
    BuildBatchVertexCopyPlan(source.channels, channelMask, plan);
    TransformVerticesForBatch(destination, matrix, firstVertex, vertexCount, source, plan);
}

// The plan must have been built from this source's layout, as the source's own channels are not
// consulted here. The destination needs room for vertexCount times the plan's stride.
void TransformVerticesForBatch(uint8_t* destination, const Matrix4x4f& matrix, uint32_t firstVertex,
                               uint32_t vertexCount, const MeshBatchVertexData& source,
                               const BatchVertexCopyPlan& plan)
{
    const ChannelCopy* copies = plan.copies;
    const int32_t copyCount = plan.copyCount;
    const uint32_t destinationStride = plan.destinationStride;
    const float* m = matrix.m_Data;
    // Widened before multiplying so that a large byte offset does not wrap at 32 bits. All
    // channels are read from this one pointer and stride.
    const uint8_t* src = source.data + (size_t)firstVertex * source.stride;
    // A four-component position has 16 bytes and a transformed normal has kind 2, so either one
    // sends the mesh to the general loop.
    if (copyCount >= 1 && copies[0].kind == 1 && copies[0].bytes == 12 &&
        (copyCount == 1 || (copyCount == 2 && copies[1].kind == 0)))
    {
        // Stands in for the missing second copy; its zero size selects the variant that never
        // reads the rest.
        const ChannelCopy none{0, 12, 0, 0};
        const ChannelCopy& rest = copyCount == 2 ? copies[1] : none;
        switch (rest.bytes)
        {
        case 0:
            return TransformPositionAndCopy<0>(destination, src, vertexCount, source.stride, m, copies[0],
                                               rest);
        case 4:
            return TransformPositionAndCopy<4>(destination, src, vertexCount, source.stride, m, copies[0],
                                               rest);
        case 8:
            return TransformPositionAndCopy<8>(destination, src, vertexCount, source.stride, m, copies[0],
                                               rest);
        case 12:
            return TransformPositionAndCopy<12>(destination, src, vertexCount, source.stride, m, copies[0],
                                                rest);
        case 16:
            return TransformPositionAndCopy<16>(destination, src, vertexCount, source.stride, m, copies[0],
                                                rest);
        case 20:
            return TransformPositionAndCopy<20>(destination, src, vertexCount, source.stride, m, copies[0],
                                                rest);
        // Leaves only the switch: a rest of, say, 24 bytes carries on to the general loop, which
        // takes any size.
        default:
            break;
        }
    }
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
            const float* mm = m;
            float result[3];
            for (int r = 0; r < 3; ++r)
            {
                // Row r of the upper 3x3. Directions are not renormalised, so their length follows
                // the matrix's scale.
                result[r] = mm[r] * in[0] + mm[r + 4] * in[1] + mm[r + 8] * in[2];
                // Added last, matching the order of the sum in the template.
                if (copy.kind == 1)
                    result[r] += mm[r + 12];
            }
            std::memcpy(out, result, sizeof(result));
            // A fourth component (the tangent's handedness) is carried over.
            if (copy.bytes > sizeof(result))
                std::memcpy(out + sizeof(result), src + copy.sourceOffset + sizeof(result),
                            copy.bytes - sizeof(result));
        }
    }
}
