/*
 * Places the channels of a mesh's vertices in streams of one buffer and copies, converts, fills
 * and byte-swaps them there. UpdateStreams works out the placement alone and leaves the bytes as
 * they are, so the buffer has to be brought into line afterwards, as Resize and the copying
 * constructor do. Where a plain byte copy or a reallocation will not do, vertices move through
 * CopyChannels, which takes one placement to read by and another to write by. The free functions
 * at the end pack channels into stream 0 without a VertexData, in the same ascending channel
 * order.
 */
#include "Runtime/Mesh/VertexData.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Logging/LogAssert.h"

const VertexStreamsLayout kVertexStreamsDefault = {{kChannelMaskAll, 0, 0, 0}};
// Channels 0, 1 and 7 (0x83) go to stream 0, channels 2 to 6 (0x7C) to stream 1. The masks do not
// overlap and together give 0xFF, so every channel has a place.
const VertexStreamsLayout kVertexStreamsSplit = {{kChannelMaskSkinned, 0x7C, 0, 0}};
const VertexChannelFormats kVertexChannelsDefault = {{{kChannelFormatFloat, 3},
                                                      {kChannelFormatFloat, 3},
                                                      {kChannelFormatColor, 4},
                                                      {kChannelFormatFloat, 2},
                                                      {kChannelFormatFloat, 2},
                                                      {kChannelFormatFloat, 2},
                                                      {kChannelFormatFloat, 2},
                                                      {kChannelFormatFloat, 4}}};

uint32_t GetVertexChannelFormatSize(uint8_t format)
{
    return ChannelFormatSize(format);
}

namespace
{
constexpr int32_t kVertexDataAlign = 32;

uint8_t* AllocateVertexBytes(uint32_t dataSize)
{
    // The sum is made in 64 bits so that a dataSize near 4 GiB does not wrap round to a tiny
    // allocation.
    const uint64_t bytes = (uint64_t)dataSize + kVertexDataPadding;
    uint8_t* data = (uint8_t*)VEXEL_MALLOC_ALIGNED(kMemVertexData, bytes, kVertexDataAlign);
    if (data != nullptr)
        std::memset(data, 0, bytes);
    return data;
}

} // namespace

uint8_t* AllocateVertexDataBuffer(uint32_t dataSize)
{
    return AllocateVertexBytes(dataSize);
}

namespace
{
uint32_t ChannelBytes(const ChannelInfo& info)
{
    return ChannelFormatSize(info.format) * info.dimension;
}
} // namespace

VertexData::VertexData(const VertexData& source, uint32_t copyChannels)
{
    // m_CurrentChannels is still 0 here, so the wanted set is copyChannels alone. The stream masks
    // are those of the source's placed streams, hence a channel the source lacks is left out even
    // when copyChannels names it.
    UpdateStreams(source.m_VertexCount, copyChannels, 0, source.GetStreamsLayout(),
                  source.GetChannelsLayout());
    if (m_VertexCount == 0 && m_DataSize == 0)
        return;
    m_Data = AllocateVertexBytes(m_DataSize);
    // The allocation comes first, so a source without data still yields a zeroed buffer of the
    // computed size.
    if (m_Data == nullptr || source.m_Data == nullptr)
        return;
    if (m_DataSize == source.m_DataSize)
        std::memcpy(m_Data, source.m_Data, m_DataSize);
    else
        CopyVertexDataChannels(m_VertexCount, copyChannels, source, *this);
}

// Clearing the pointer makes a second call do nothing, such as the destructor's after a Resize to
// zero vertices.
void VertexData::Deallocate()
{
    if (m_Data != nullptr)
        VEXEL_FREE(kMemVertexData, m_Data);
    m_Data = nullptr;
}

// Lays the streams out one after another. With kVertexStreamsSplit, the default formats and 3
// vertices, stream 0 has a stride of 12 + 12 + 16 = 40 bytes and ends at 120, so stream 1 starts
// at 128.
void VertexData::UpdateStreams(uint32_t vertexCount, uint32_t add, uint32_t remove,
                               const VertexStreamsLayout& streams, const VertexChannelFormats& channels)
{
    // A channel in both add and remove stays. The set must be taken before m_CurrentChannels is
    // cleared, because the loop reuses that field to gather the channels already placed.
    const uint32_t wanted = ((m_CurrentChannels & ~remove) | add) & kChannelMaskAll;
    m_CurrentChannels = 0;
    m_VertexCount = vertexCount;
    m_VertexSize = 0;
    uint64_t end = 0;
    for (int32_t s = 0; s < kVertexStreamCount; ++s)
    {
        StreamInfo& stream = m_Streams[s];
        stream = StreamInfo{};
        // A channel named by two streams goes to the lower one, and a wanted channel that no
        // stream names is dropped.
        stream.channelMask = streams.channelMasks[s] & wanted & ~m_CurrentChannels;
        if (stream.channelMask == 0)
            continue;
        m_CurrentChannels |= stream.channelMask;
        uint32_t stride = 0;
        for (int32_t c = 0; c < kShaderChannelCount; ++c)
        {
            if ((stream.channelMask & (1u << c)) == 0)
                continue;
            ChannelInfo& info = m_Channels[c];
            // Only added channels take the passed format. Kept ones go on with what m_Channels
            // holds, which is why absent entries are reset after this loop and not before it.
            if (add & (1u << c))
            {
                info.format = channels.channels[c].format;
                info.dimension = channels.channels[c].dimension;
            }
            info.stream = (uint8_t)s;
            info.offset = (uint8_t)stride;
            stride += ChannelBytes(info);
        }
        stream.stride = (uint8_t)stride;
        // Rounds up to the next multiple of 16: 120 + 15 = 135, and clearing the low four bits
        // gives 128.
        end = (end + kVertexStreamAlign - 1) & ~(uint64_t)(kVertexStreamAlign - 1);
        stream.offset = (uint32_t)end;
        end += (uint64_t)stream.stride * vertexCount;
        m_VertexSize += stream.stride;
    }
    for (int32_t c = 0; c < kShaderChannelCount; ++c)
        if ((m_CurrentChannels & (1u << c)) == 0)
            m_Channels[c] = ChannelInfo{};
    // 255 bytes per vertex and stream at 65535 vertices stay far below 4 GiB.
    m_DataSize = (uint32_t)end;
}

bool VertexData::Resize(uint32_t vertexCount, uint32_t add, uint32_t remove,
                        const VertexStreamsLayout& streams, const VertexChannelFormats& channels)
{
    // UpdateStreams overwrites the placement, and the copy further down needs the old one to find
    // the vertices in the old buffer.
    ChannelInfo oldChannels[kShaderChannelCount];
    StreamInfo oldStreams[kVertexStreamCount];
    std::memcpy(oldChannels, m_Channels, sizeof(oldChannels));
    std::memcpy(oldStreams, m_Streams, sizeof(oldStreams));
    const uint32_t oldCurrent = m_CurrentChannels;
    const uint32_t oldCount = m_VertexCount;
    const uint32_t oldDataSize = m_DataSize;
    uint8_t* oldData = m_Data;

    UpdateStreams(vertexCount, add, remove, streams, channels);
    // No vertices means no buffer, which counts as success; the new layout stays recorded.
    if (vertexCount == 0)
    {
        Deallocate();
        return true;
    }
    // A single stream starts at 0 whatever the vertex count, so a mere change of count can keep
    // the bytes where they are. A second stream can move with the count: after a stride of 40 it
    // starts at 128 for 3 vertices but at 160 for 4, and the vertices have to be copied.
    const bool sameLayout = std::memcmp(oldChannels, m_Channels, sizeof(oldChannels)) == 0 &&
                            std::memcmp(oldStreams, m_Streams, sizeof(oldStreams)) == 0;
    if (oldData != nullptr && sameLayout)
    {
        uint8_t* data = (uint8_t*)ReallocateWithLabel(oldData, (uint64_t)m_DataSize + kVertexDataPadding,
                                                      kVertexDataAlign, kMemVertexData);
        if (data == nullptr)
        {
            m_Data = nullptr;
            return false;
        }
        m_Data = data;
        const uint32_t newEnd = m_DataSize + kVertexDataPadding;
        if (newEnd > oldDataSize)
            std::memset(m_Data + oldDataSize, 0, newEnd - oldDataSize);
        return true;
    }
    // The new buffer comes zeroed, so added channels and vertices past the old count read as zero
    // here; a colour that has to be white needs FillChannelDefaults afterwards. Kept channels
    // whose format changed are converted by the copy.
    m_Data = AllocateVertexBytes(m_DataSize);
    if (oldData != nullptr)
    {
        if (m_Data != nullptr)
            CopyChannels(std::min(vertexCount, oldCount), m_CurrentChannels & oldCurrent, oldStreams,
                         oldChannels, oldData, m_Streams, m_Channels, m_Data);
        // The old buffer goes even when the new one could not be had, so after a failure the old
        // vertices are lost while the new counts stand.
        VEXEL_FREE(kMemVertexData, oldData);
    }
    return m_Data != nullptr;
}

VertexChannelFormats VertexData::GetChannelsLayout() const
{
    VertexChannelFormats out{};
    for (int32_t c = 0; c < kShaderChannelCount; ++c)
        out.channels[c] = ChannelFormat{m_Channels[c].format, m_Channels[c].dimension};
    return out;
}

// Returns the masks as placed, which can be narrower than those given to UpdateStreams. Passing
// them back cannot bring in a channel that was absent.
VertexStreamsLayout VertexData::GetStreamsLayout() const
{
    VertexStreamsLayout out{};
    for (int32_t s = 0; s < kVertexStreamCount; ++s)
        out.channelMasks[s] = m_Streams[s].channelMask;
    return out;
}

VertexChannelsLayout VertexData::GetPlacedChannels() const
{
    VertexChannelsLayout out{};
    std::memcpy(out.channels, m_Channels, sizeof(m_Channels));
    return out;
}

// The pointer moves together with the placement and sizes, so each buffer stays with the layout
// that describes it and no vertex is copied.
void VertexData::Swap(VertexData& other)
{
    std::swap(m_Channels, other.m_Channels);
    std::swap(m_Streams, other.m_Streams);
    std::swap(m_VertexSize, other.m_VertexSize);
    std::swap(m_Data, other.m_Data);
    std::swap(m_CurrentChannels, other.m_CurrentChannels);
    std::swap(m_VertexCount, other.m_VertexCount);
    std::swap(m_DataSize, other.m_DataSize);
}

// Reverses each component in place, so a second call restores the first state. The walk follows
// the current placement, which must already fit the buffer.
void VertexData::SwapEndianness()
{
    if (m_Data == nullptr)
        return;
    for (int32_t s = 0; s < kVertexStreamCount; ++s)
    {
        const StreamInfo& stream = m_Streams[s];
        if (stream.stride == 0)
            continue;
        for (uint32_t v = 0; v < m_VertexCount; ++v)
        {
            uint8_t* vertex = m_Data + stream.offset + (size_t)v * stream.stride;
            for (int32_t c = 0; c < kShaderChannelCount; ++c)
            {
                if ((stream.channelMask & (1u << c)) == 0)
                    continue;
                const ChannelInfo& info = m_Channels[c];
                uint8_t* p = vertex + info.offset;
                const uint32_t size = ChannelFormatSize(info.format);
                if (size < 2)
                    continue;
                for (uint32_t j = 0; j < info.dimension; ++j, p += size)
                    std::reverse(p, p + size);
            }
        }
    }
}

void VertexData::FillChannelDefaults(uint32_t firstVertex, uint32_t vertexCount, uint32_t channelMask)
{
    if (m_Data == nullptr || firstVertex >= m_VertexCount)
        return;
    // The check above keeps this subtraction from wrapping. With 10 vertices, a first vertex of 8
    // and a count of 5, 2 vertices are filled.
    vertexCount = std::min(vertexCount, m_VertexCount - firstVertex);
    for (int32_t c = 0; c < kShaderChannelCount; ++c)
    {
        if ((channelMask & m_CurrentChannels & (1u << c)) == 0)
            continue;
        const ChannelInfo& info = m_Channels[c];
        const uint32_t bytes = ChannelBytes(info);
        const uint32_t stride = m_Streams[info.stream].stride;
        uint8_t* p = GetChannelPointer(c) + (size_t)firstVertex * stride;
        for (uint32_t v = 0; v < vertexCount; ++v, p += stride)
        {
            if (c == 2 && info.format == kChannelFormatFloat)
            {
                // 0xFF bytes would be a NaN here: a float colour's white is 1.0f.
                for (uint32_t j = 0; j < info.dimension; ++j)
                {
                    const float one = 1.0f;
                    std::memcpy(p + j * sizeof(float), &one, sizeof(float));
                }
            }
            else
                std::memset(p, c == 2 ? 0xFF : 0, bytes);
        }
    }
}

// The caller's array sits in m_Data like an owned buffer, so ReleaseExternal must be called before
// the destructor, Resize or another Deallocate would free it.
void VertexData::InitExternalChannel(void* data, uint32_t vertexCount, int32_t channel, uint8_t format,
                                     uint8_t dimension)
{
    Deallocate();
    for (ChannelInfo& info : m_Channels)
        info = ChannelInfo{};
    for (StreamInfo& stream : m_Streams)
        stream = StreamInfo{};
    m_Data = (uint8_t*)data;
    m_VertexCount = vertexCount;
    m_Channels[channel] = ChannelInfo{0, 0, format, dimension};
    m_CurrentChannels = 1u << channel;
    m_Streams[0].channelMask = m_CurrentChannels;
    m_Streams[0].stride = (uint8_t)(ChannelFormatSize(format) * dimension);
    m_VertexSize = m_Streams[0].stride;
    m_DataSize = vertexCount * m_Streams[0].stride;
}

float HalfToFloat(uint16_t half)
{
    const uint32_t sign = (uint32_t)(half & 0x8000) << 16;
    uint32_t exponent = (half >> 10) & 0x1F;
    uint32_t mantissa = half & 0x3FF;
    uint32_t bits;
    // Infinity and NaN keep their all-ones exponent. Other normal values move from bias 15 to bias
    // 127 by adding 112: 0x3C00 has exponent 15, which becomes 127, and reads as 1.0f.
    if (exponent == 0x1F)
        bits = sign | 0x7F800000u | (mantissa << 13);
    else if (exponent != 0)
        bits = sign | ((exponent + 112) << 23) | (mantissa << 13);
    else if (mantissa == 0)
        bits = sign;
    else
    {
        // Subnormal half: normalise into a single-precision normal number.
        exponent = 113;
        // Ends because the mantissa is not zero here. For the smallest half, 0x0001, ten shifts
        // reach 0x400 and leave the exponent at 103, which is 2^-24.
        while ((mantissa & 0x400) == 0)
        {
            mantissa <<= 1;
            --exponent;
        }
        bits = sign | (exponent << 23) | ((mantissa & 0x3FF) << 13);
    }
    float out;
    std::memcpy(&out, &bits, sizeof(out));
    return out;
}

namespace
{
float ReadComponent(const uint8_t* p, uint8_t format)
{
    switch (format)
    {
    case kChannelFormatFloat16:
    {
        uint16_t h;
        std::memcpy(&h, p, 2);
        return HalfToFloat(h);
    }
    case kChannelFormatColor:
        return *p / 255.0f;
    // The factor is about 1/127: 127 reads as 1 and -127 as -1, while -128 falls slightly below
    // -1.
    case kChannelFormatByte:
        return (int8_t)*p * 0.007874016f;
    default:
    {
        float f;
        std::memcpy(&f, p, 4);
        return f;
    }
    }
}

void WriteComponent(uint8_t* p, uint8_t format, float v)
{
    switch (format)
    {
    // The negated comparison sends NaN to 0 along with the negatives, as converting NaN to an
    // integer is undefined. Adding 0.5 rounds to nearest: 0.5f gives 128.
    case kChannelFormatColor:
        *p = !(v >= 0.0f) ? 0 : v > 1.0f ? 255 : (uint8_t)(v * 255.0f + 0.5f);
        break;
    // The clamp keeps the result within -127 to 127, so -128 is never written. floor with the
    // added 0.5 rounds halves upwards: 0.5f gives 64 and -0.5f gives -63.
    case kChannelFormatByte:
        *p = std::isnan(v) ? 0 : (uint8_t)(int8_t)std::floor(std::clamp(v, -1.0f, 1.0f) * 127.0f + 0.5f);
        break;
    default:
        std::memcpy(p, &v, 4);
        break;
    }
}

// One side of a conversion has to be float, and a half is accepted as a source only.
bool ConversionSupported(uint8_t from, uint8_t to)
{
    if (to == kChannelFormatFloat)
        return from == kChannelFormatFloat16 || from == kChannelFormatColor || from == kChannelFormatByte ||
               from == kChannelFormatFloat;
    return from == kChannelFormatFloat && (to == kChannelFormatColor || to == kChannelFormatByte);
}
} // namespace

// Nothing here checks vertexCount against the buffers, so both must hold that many vertices, and
// they must not overlap.
void CopyChannels(uint32_t vertexCount, uint32_t channelMask, const StreamInfo* sourceStreams,
                  const ChannelInfo* sourceChannels, const uint8_t* sourceData,
                  const StreamInfo* destinationStreams, const ChannelInfo* destinationChannels,
                  uint8_t* destinationData)
{
    if (sourceData == nullptr || destinationData == nullptr)
        return;
    for (int32_t c = 0; c < kShaderChannelCount; ++c)
    {
        if ((channelMask & (1u << c)) == 0)
            continue;
        const ChannelInfo& src = sourceChannels[c];
        const ChannelInfo& dst = destinationChannels[c];
        if (dst.dimension == 0)
            continue;
        const uint32_t sizeS = ChannelBytes(src);
        const uint32_t sizeD = ChannelBytes(dst);
        const uint32_t strideS = sourceStreams[src.stream].stride;
        const uint32_t strideD = destinationStreams[dst.stream].stride;
        const uint8_t* in = sourceData + sourceStreams[src.stream].offset + src.offset;
        uint8_t* out = destinationData + destinationStreams[dst.stream].offset + dst.offset;
        // Equal formats need no conversion. Going from three floats to four copies 12 bytes and
        // zeroes 4; going from four to two copies 8 and drops the rest.
        if (src.format == dst.format)
        {
            const uint32_t copy = std::min(sizeS, sizeD);
            for (uint32_t v = 0; v < vertexCount; ++v, in += strideS, out += strideD)
            {
                std::memcpy(out, in, copy);
                if (sizeD > copy)
                    std::memset(out + copy, 0, sizeD - copy);
            }
            continue;
        }
        // An absent source channel is let through, since common is then 0 and none of its bytes
        // are read. A refused channel is logged and skipped, and the others are still copied.
        if (src.dimension != 0 && !ConversionSupported(src.format, dst.format))
        {
            ErrorString("Unsupported conversion of vertex formats");
            continue;
        }
        const uint32_t inSize = ChannelFormatSize(src.format);
        const uint32_t outSize = ChannelFormatSize(dst.format);
        const uint32_t common = std::min<uint32_t>(src.dimension, dst.dimension);
        // Channel 0 gets 1 as its missing fourth component: three halves converted to four floats
        // end in 1.0f.
        const float fourth = c == 0 ? 1.0f : 0.0f;
        for (uint32_t v = 0; v < vertexCount; ++v, in += strideS, out += strideD)
        {
            for (uint32_t j = 0; j < common; ++j)
                WriteComponent(out + j * outSize, dst.format, ReadComponent(in + j * inSize, src.format));
            for (uint32_t j = common; j < dst.dimension; ++j)
            {
                // A float channel with no source at all becomes zero throughout, even the fourth
                // component of channel 0.
                if (dst.format == kChannelFormatFloat && src.dimension == 0)
                    WriteComponent(out + j * outSize, dst.format, 0.0f);
                else
                    WriteComponent(out + j * outSize, dst.format, j == 3 ? fourth : 0.0f);
            }
        }
    }
}

void CopyVertexDataChannels(uint32_t vertexCount, uint32_t channelMask, const VertexData& source,
                            VertexData& destination)
{
    CopyChannels(vertexCount, channelMask, source.GetStreams(), source.GetChannels(), source.GetData(),
                 destination.GetStreams(), destination.GetChannels(), destination.GetData());
}

// Returns the stride. With mask A 0x1, mask B 0x3 and the default formats in both, channel 0 lies
// at 0 by layout A, channel 1 at 12 by layout B, and the stride is 24.
uint32_t BuildMergedSingleStreamChannels(uint32_t maskA, const VertexChannelFormats& layoutA, uint32_t maskB,
                                         const VertexChannelFormats& layoutB, ChannelInfo* out)
{
    uint32_t offset = 0;
    for (int32_t c = 0; c < kShaderChannelCount; ++c)
    {
        const uint32_t bit = 1u << c;
        if (((maskA | maskB) & bit) == 0)
            continue;
        const ChannelFormat& format = (maskA & bit) != 0 ? layoutA.channels[c] : layoutB.channels[c];
        out[c] = ChannelInfo{0, (uint8_t)offset, format.format, format.dimension};
        offset += ChannelFormatSize(format.format) * format.dimension;
    }
    return offset;
}

// Walks the channels just as BuildSingleStreamChannels does; the two must stay in step for the
// offsets to match.
uint32_t ComputeChannelOffsets(uint32_t channelMask, const VertexChannelFormats& layout, int32_t* offsets)
{
    uint32_t offset = 0;
    for (int32_t c = 0; c < kShaderChannelCount; ++c)
    {
        if ((channelMask & (1u << c)) == 0)
            continue;
        if (offsets != nullptr)
            offsets[c] = (int32_t)offset;
        offset += ChannelFormatSize(layout.channels[c].format) * layout.channels[c].dimension;
    }
    return offset;
}

// Offsets are stored in one byte, so each channel has to start below 256.
uint32_t BuildSingleStreamChannels(uint32_t channelMask, const VertexChannelFormats& layout, ChannelInfo* out)
{
    uint32_t offset = 0;
    for (int32_t c = 0; c < kShaderChannelCount; ++c)
    {
        if ((channelMask & (1u << c)) == 0)
            continue;
        out[c] = ChannelInfo{0, (uint8_t)offset, layout.channels[c].format, layout.channels[c].dimension};
        offset += ChannelFormatSize(layout.channels[c].format) * layout.channels[c].dimension;
    }
    return offset;
}
