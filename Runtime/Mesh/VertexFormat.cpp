/*
 * Turns channel placements into the device's vertex declarations and supplies default streams for
 * channels a mesh lacks. The manager keeps one VertexFormat for each distinct placement, and each
 * format caches its declarations. GetVertexDeclaration reduces the requested mask first and goes
 * to the device only for a combination it has not cached. AddDefaultVertexStreams does the
 * matching work on a draw's stream list, numbering default streams by first use in ascending
 * channel order, as BuildDeclarationLayout does.
 */
#include "Runtime/Mesh/VertexFormat.h"

#include <algorithm>
#include <cstring>

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxTypes/GraphicsCaps.h"
#include "Runtime/Mesh/MeshDrawContract.h"
#include "Runtime/Mesh/VertexData.h"

namespace
{
// Default-stream slot 1 feeds normal and tangent, slot 0 the others; the byte offset picks the value.
int32_t DefaultSlot(int32_t channel)
{
    return channel == 1 || channel == 7 ? 1 : 0;
}
// Both slots hold two 4-byte values per 8-byte vertex: slot 1 has channel 1 at 0 and channel 7 at
// 4, slot 0 has channel 2 at 0 and the rest at 4.
uint8_t DefaultOffset(int32_t channel)
{
    return channel == 1 || channel == 2 ? 0 : 4;
}
} // namespace

uint32_t GetAlwaysBoundChannelMask()
{
    return (uint32_t)GetGraphicsCaps().defaultVertexChannels & kChannelMaskAll;
}

VertexFormat::VertexFormat(uint32_t id, const VertexChannelsLayout& channels, bool useRealDevice)
    : m_Id(id), m_AvailableChannels(0), m_Channels(channels), m_UseRealDevice(useRealDevice)
{
    for (int32_t c = 0; c < kShaderChannelCount; ++c)
        if (channels.channels[c].dimension != 0)
            m_AvailableChannels |= 1u << c;
}

int32_t VertexFormat::GetStreamCount() const
{
    // Counts up to the highest stream in use, gaps included, and gives 1 for a format without
    // channels.
    int32_t count = 1;
    for (const ChannelInfo& info : m_Channels.channels)
        if (info.dimension != 0)
            count = std::max(count, info.stream + 1);
    return count;
}

// Texture coordinates stay in the mask even when absent, because BuildDeclarationLayout can point
// them at another one.
uint32_t VertexFormat::ReduceMask(uint32_t channelMask) const
{
    return channelMask & (m_AvailableChannels | GetAlwaysBoundChannelMask() | kChannelMaskTexCoords);
}

VertexChannelsLayout VertexFormat::BuildDeclarationLayout(uint32_t mask, const VertexFormat* second) const
{
    const uint32_t alwaysBound = GetAlwaysBoundChannelMask();
    int32_t streamCount = GetStreamCount();
    VertexChannelsLayout secondLayout{};
    if (second != nullptr)
    {
        secondLayout = second->m_Channels;
        // The second format's streams are numbered after the first's. Where both have a channel,
        // the second's is taken.
        for (ChannelInfo& info : secondLayout.channels)
            if (info.dimension != 0)
                info.stream = (uint8_t)(info.stream + streamCount);
        streamCount += second->GetStreamCount();
    }
    VertexChannelsLayout out{};
    int32_t slotStream[2] = {-1, -1};
    const ChannelInfo* lastTexCoord = nullptr;
    for (int32_t c = 0; c < kShaderChannelCount && (1u << c) <= mask; ++c)
    {
        const ChannelInfo* source = second != nullptr && secondLayout.channels[c].dimension != 0
                                        ? &secondLayout.channels[c]
                                        : &m_Channels.channels[c];
        const bool texCoord = c >= 3 && c <= 6;
        if ((mask & (1u << c)) != 0)
        {
            if (source->dimension != 0)
                out.channels[c] = *source;
            else if (texCoord && lastTexCoord != nullptr)
                out.channels[c] = *lastTexCoord;
            else if ((alwaysBound & (1u << c)) != 0)
            {
                // A default stream gets its number when a channel first needs its slot. If a
                // one-stream format lacks channels 1 and 2 and both are always bound, channel 1
                // takes stream 1 and channel 2 takes stream 2.
                int32_t& stream = slotStream[DefaultSlot(c)];
                if (stream < 0)
                    stream = streamCount++;
                out.channels[c] = ChannelInfo{(uint8_t)stream, DefaultOffset(c), kChannelFormatColor, 4};
            }
        }
        // Remembered even when the mask does not ask for it, so a later absent texture coordinate
        // can still reuse it.
        if (texCoord && source->dimension != 0)
            lastTexCoord = source;
    }
    return out;
}

VertexDeclaration* VertexFormat::GetVertexDeclaration(uint32_t channelMask, const VertexFormat* second)
{
    const uint32_t mask = ReduceMask(channelMask);
    // The second format's id fills the upper half, where 0 means no second format.
    const uint64_t key = mask | (second != nullptr ? (uint64_t)second->m_Id << 32 : 0);
    auto it = std::lower_bound(m_Declarations.begin(), m_Declarations.end(), key,
                               [](const std::pair<uint64_t, VertexDeclaration*>& e, uint64_t k) { return e.first < k; });
    if (it != m_Declarations.end() && it->first == key)
        return it->second;
    const VertexChannelsLayout layout = BuildDeclarationLayout(mask, second);
    GfxDevice& device = m_UseRealDevice ? GetRealGfxDevice() : GetGfxDevice();
    VertexDeclaration* declaration = device.GetVertexDeclaration(layout);
    // The position from lower_bound keeps the list sorted, which the search relies on.
    m_Declarations.insert(it, {key, declaration});
    return declaration;
}

bool MeshVertexFormatManager::KeyLess::operator()(const VertexChannelsLayout& a, const VertexChannelsLayout& b) const
{
    // Compares raw bytes, so entries of unused channels have to be zeroed for equal layouts to
    // meet.
    return std::memcmp(&a, &b, sizeof(VertexChannelsLayout)) < 0;
}

VertexFormat* MeshVertexFormatManager::GetVertexFormat(const VertexChannelsLayout& channels)
{
    auto it = m_Formats.find(channels);
    if (it == m_Formats.end())
        it = m_Formats.emplace(channels, VertexFormat(++m_LastId, channels, false)).first;
    return &it->second;
}

VertexFormat* MeshVertexFormatManager::GetDefaultVertexFormat(uint32_t channelMask)
{
    VertexChannelsLayout layout{};
    BuildSingleStreamChannels(channelMask, kVertexChannelsDefault, layout.channels);
    return GetVertexFormat(layout);
}

MeshVertexFormatManager& GetMeshVertexFormatManager()
{
    // Made on first use and kept to the end of the process: formats are never removed.
    static MeshVertexFormatManager* manager = new MeshVertexFormatManager();
    return *manager;
}

bool AddDefaultVertexStreams(MeshDrawBuffers& buffers, uint32_t vertexCount, uint32_t channelMask,
                             uint32_t availableChannels)
{
    // For the stream numbers to agree with a declaration, buffers.streamCount must start at the
    // stream count of the formats it was built from.
    const uint32_t needed = channelMask & ~availableChannels & GetAlwaysBoundChannelMask();
    int32_t slotStream[2] = {-1, -1};
    for (int32_t c = 0; c < kShaderChannelCount && (1u << c) <= needed; ++c)
    {
        if ((needed & (1u << c)) == 0)
            continue;
        int32_t& stream = slotStream[DefaultSlot(c)];
        if (stream >= 0)
            continue;
        // Default streams added before this point stay in buffers when it fails.
        if (buffers.streamCount >= MeshDrawBuffers::kMaxStreams)
            return false;
        stream = buffers.streamCount++;
        buffers.streams[stream] =
            VertexStreamSource{GetGfxDevice().GetDefaultVertexBuffer(DefaultSlot(c), (int32_t)vertexCount), 8, 0};
    }
    return true;
}

bool AddDefaultVertexStreamsForRange(MeshDrawBuffers& buffers, const DrawBuffersRange& range, uint32_t channelMask,
                                     uint32_t availableChannels)
{
    // The default streams start at offset 0, so they must reach the end of the range: base 100,
    // first 20 and count 30 need 150 vertices.
    return AddDefaultVertexStreams(buffers, (uint32_t)(range.baseVertex + range.firstVertex + range.vertexCount),
                                   channelMask, availableChannels);
}
