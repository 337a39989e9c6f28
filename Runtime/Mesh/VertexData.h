#pragma once
// A mesh's vertex data: channels in up to four streams of one shared buffer, on the vertex-stream
// description the device batches with (Runtime/GfxDevice/BatchVertexData.h).
#include <cstdint>
#include <cstring>

#include "Runtime/Core/Math/Matrix4x4.h"
#include "Runtime/GfxDevice/BatchVertexData.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"

constexpr int32_t kVertexStreamCount = 4;
// Vertex data buffers carry this many spare bytes after the last stream: the vector kernels load whole
// 16-byte groups, also at the last vertex.
constexpr uint32_t kVertexDataPadding = 16;
constexpr uint32_t kVertexStreamAlign = 16;
constexpr uint32_t kChannelMaskAll = 0xFF;
constexpr uint32_t kChannelMaskTexCoords = 0x78;
constexpr uint32_t kChannelMaskSkinned = 0x83;

// Where the channels of one stream lie in the shared buffer.
struct StreamInfo
{
    uint32_t channelMask = 0;
    uint32_t offset = 0;
    uint8_t stride = 0;

    bool operator==(const StreamInfo&) const = default;
};

// Which channels go to which stream.
struct VertexStreamsLayout
{
    uint32_t channelMasks[kVertexStreamCount];
};
extern const VertexStreamsLayout kVertexStreamsDefault;
extern const VertexStreamsLayout kVertexStreamsSplit;

// (format, dimension) of every channel; the device's VertexChannelsLayout holds the placed channels.
struct ChannelFormat
{
    uint8_t format = 0;
    uint8_t dimension = 0;
};
struct VertexChannelFormats
{
    ChannelFormat channels[kShaderChannelCount];
};
extern const VertexChannelFormats kVertexChannelsDefault;

uint32_t GetVertexChannelFormatSize(uint8_t format);

// Interleaved vertex channels in up to four streams that follow each other in one buffer; each stream
// starts on a 16-byte boundary and the buffer keeps 16 zeroed bytes after the data.
class VertexData
{
public:
    VertexData() = default;
    // A copy with the source's vertex count and stream assignment that keeps only copyChannels.
    VertexData(const VertexData& source, uint32_t copyChannels);
    ~VertexData() { Deallocate(); }
    VertexData(const VertexData&) = delete;
    VertexData& operator=(const VertexData&) = delete;

    void UpdateStreams(uint32_t vertexCount, uint32_t add, uint32_t remove,
                       const VertexStreamsLayout& streams, const VertexChannelFormats& channels);
    // False when the buffer could not be allocated (the record is then left without data).
    bool Resize(uint32_t vertexCount, uint32_t add, uint32_t remove, const VertexStreamsLayout& streams,
                const VertexChannelFormats& channels);
    // Frees the vertex bytes and keeps the layout.
    void Deallocate();

    VertexChannelFormats GetChannelsLayout() const;
    VertexStreamsLayout GetStreamsLayout() const;
    void Swap(VertexData& other);
    void SwapEndianness();
    // Colour bytes of a Color channel become 0xFF (white), a float colour 1.0f, everything else zero.
    void FillChannelDefaults(uint32_t firstVertex, uint32_t vertexCount, uint32_t channelMask);
    // A one-channel view of a caller's array; the view does not own it.
    void InitExternalChannel(void* data, uint32_t vertexCount, int32_t channel, uint8_t format,
                             uint8_t dimension);
    void ReleaseExternal() { m_Data = nullptr; }

    bool HasChannel(int32_t channel) const { return (m_CurrentChannels & (1u << channel)) != 0; }
    const ChannelInfo& GetChannel(int32_t channel) const { return m_Channels[channel]; }
    const ChannelInfo* GetChannels() const { return m_Channels; }
    const StreamInfo& GetStream(int32_t stream) const { return m_Streams[stream]; }
    const StreamInfo* GetStreams() const { return m_Streams; }
    uint8_t* GetChannelPointer(int32_t channel) const
    {
        const ChannelInfo& info = m_Channels[channel];
        return m_Data + m_Streams[info.stream].offset + info.offset;
    }
    uint32_t GetChannelStride(int32_t channel) const { return m_Streams[m_Channels[channel].stream].stride; }
    uint8_t* GetData() const { return m_Data; }
    uint32_t GetChannelMask() const { return m_CurrentChannels; }
    uint32_t GetVertexCount() const { return m_VertexCount; }
    uint32_t GetDataSize() const { return m_DataSize; }
    uint64_t GetVertexSize() const { return m_VertexSize; }
    // The placed channels as the device and the vertex-format manager key them.
    VertexChannelsLayout GetPlacedChannels() const;

    // Used by the readers: install a stored buffer (data size + padding bytes, owned from now on).
    void AdoptBuffer(uint8_t* data, uint32_t dataSize)
    {
        Deallocate();
        m_Data = data;
        m_DataSize = dataSize;
    }
    void SetCurrentChannelsForRead(uint32_t channels) { m_CurrentChannels = channels; }
    void SetChannelForRead(int32_t channel, const ChannelInfo& info) { m_Channels[channel] = info; }

private:
    ChannelInfo m_Channels[kShaderChannelCount]{};
    StreamInfo m_Streams[kVertexStreamCount]{};
    uint64_t m_VertexSize = 0;
    uint8_t* m_Data = nullptr;
    uint32_t m_CurrentChannels = 0;
    uint32_t m_VertexCount = 0;
    uint32_t m_DataSize = 0;
};

// Copies and converts the channels of the mask for the first vertexCount vertices.
void CopyChannels(uint32_t vertexCount, uint32_t channelMask, const StreamInfo* sourceStreams,
                  const ChannelInfo* sourceChannels, const uint8_t* sourceData,
                  const StreamInfo* destinationStreams, const ChannelInfo* destinationChannels,
                  uint8_t* destinationData);
void CopyVertexDataChannels(uint32_t vertexCount, uint32_t channelMask, const VertexData& source,
                            VertexData& destination);
// Channels of the mask packed in stream 0 in ascending order; entries of other channels are not written.
uint32_t BuildSingleStreamChannels(uint32_t channelMask, const VertexChannelFormats& layout,
                                   ChannelInfo* out);
// The same packing over the channels of either mask, each channel's format from layout A when it is
// in mask A, else from layout B (the vertices of a batch of two layouts).
uint32_t BuildMergedSingleStreamChannels(uint32_t maskA, const VertexChannelFormats& layoutA, uint32_t maskB,
                                         const VertexChannelFormats& layoutB, ChannelInfo* out);
// The stride of the channels of the mask packed in ascending order; with offsets given, each channel's
// offset is written at its index (the others are left alone).
uint32_t ComputeChannelOffsets(uint32_t channelMask, const VertexChannelFormats& layout, int32_t* offsets);
float HalfToFloat(uint16_t half);
// A zeroed buffer of dataSize + padding bytes as VertexData owns it (label VertexData, 32-byte
// aligned), for a reader to fill and hand over with AdoptBuffer; null when it cannot be had.
uint8_t* AllocateVertexDataBuffer(uint32_t dataSize);
