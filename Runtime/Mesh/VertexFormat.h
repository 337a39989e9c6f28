#pragma once
// Interned channel layouts: one VertexFormat per distinct placed layout, each caching the device
// declarations asked of it per requested channel mask and optional second vertex source. Main thread
// only; formats live until shutdown, so their pointers may be kept.
#include <cstdint>
#include <map>
#include <vector>

#include "Runtime/GfxDevice/GfxDeviceTypes.h"

struct MeshDrawBuffers;
struct DrawBuffersRange;

class VertexFormat
{
public:
    VertexFormat(uint32_t id, const VertexChannelsLayout& channels, bool useRealDevice);

    VertexDeclaration* GetVertexDeclaration(uint32_t channelMask, const VertexFormat* second = nullptr);
    int32_t GetStreamCount() const;
    uint32_t GetId() const { return m_Id; }
    uint32_t GetAvailableChannels() const { return m_AvailableChannels; }
    const VertexChannelsLayout& GetChannels() const { return m_Channels; }
    // The layout a declaration asks the device for, before the device is asked (for tests and tools).
    VertexChannelsLayout BuildDeclarationLayout(uint32_t channelMask, const VertexFormat* second) const;
    uint32_t ReduceMask(uint32_t channelMask) const;

private:
    uint32_t m_Id;
    uint32_t m_AvailableChannels;
    VertexChannelsLayout m_Channels;
    std::vector<std::pair<uint64_t, VertexDeclaration*>> m_Declarations;
    bool m_UseRealDevice;
};

class MeshVertexFormatManager
{
public:
    VertexFormat* GetVertexFormat(const VertexChannelsLayout& channels);
    VertexFormat* GetDefaultVertexFormat(uint32_t channelMask);

private:
    struct KeyLess
    {
        bool operator()(const VertexChannelsLayout& a, const VertexChannelsLayout& b) const;
    };
    std::map<VertexChannelsLayout, VertexFormat, KeyLess> m_Formats;
    uint32_t m_LastId = 0;
};

MeshVertexFormatManager& GetMeshVertexFormatManager();

// The device's always-bound channels (colour on OpenGL ES).
uint32_t GetAlwaysBoundChannelMask();
// Appends the default streams for requested channels that neither source has; false when the four
// stream slots are full (the draw then lacks those channels).
bool AddDefaultVertexStreams(MeshDrawBuffers& buffers, uint32_t vertexCount, uint32_t channelMask,
                             uint32_t availableChannels);
bool AddDefaultVertexStreamsForRange(MeshDrawBuffers& buffers, const DrawBuffersRange& range,
                                     uint32_t channelMask, uint32_t availableChannels);
