/*
 * Feeds each vertex slot the program uses from the draw's streams, then turns off the attribute
 * arrays left over. A slot leads to a channel, the channel to its entry in the declaration's
 * layout, and that entry to a buffer, an offset and a format. Slots without usable data are passed
 * over and leave their bit unset. The used mask carries the result from the first loop to the
 * second.
 */
#include "Runtime/GfxDevice/GLES/GLESVertexAttributes.h"

#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES.h"

void SetupVertexAttributesGLES(GfxDeviceGLES& device, const VertexChannelBindings& channels,
                               const VertexDeclaration* declaration, const VertexStreamSource* streams,
                               int32_t firstVertex, int32_t streamCount, int32_t defaultVertexCount)
{
    GLESApi& api = device.GetApi();
    const int32_t maxAttribs = api.GetCaps().gles.maxVertexAttribs;
    uint32_t used = 0;
    const uint32_t mask = channels.m_SlotMask;
    if (declaration != nullptr && streamCount >= 0 && (streams != nullptr || streamCount == 0))
    {
        const VertexChannelsLayout& layout = static_cast<const VertexDeclarationGLES*>(declaration)->GetLayout();
        for (int32_t slot = 0; slot < kVertexAttributeSlotCount && (mask >> slot) != 0; ++slot)
        {
            if ((mask & (1u << slot)) == 0)
                continue;
            const int32_t channel = channels.GetChannelOfSlot(slot);
            if (channel < 0 || channel >= kShaderChannelCount)
                continue;
            const ChannelInfo& info = layout.channels[channel];
            // Stream numbers below streamCount are real streams, streamCount itself is the default
            // stream, and anything higher has no data.
            if (info.dimension == 0 || info.stream > streamCount)
                continue;
            VertexBuffer* buffer = nullptr;
            int32_t stride = 0;
            if (info.stream == streamCount)
            {
                if (defaultVertexCount == 0)
                    continue;
                buffer = device.GetDefaultVertexBuffer(channel == 1 || channel == 7 ? 1 : 0, defaultVertexCount);
                stride = 8;
            }
            else
            {
                buffer = streams[info.stream].buffer;
                stride = streams[info.stream].stride;
            }
            if (buffer == nullptr)
                continue;
            DataBufferGLES* data = static_cast<VertexBufferGLES*>(buffer)->GetDataBuffer();
            if (data == nullptr)
                continue;
            if (slot == 3)
            {
                PrintToConsole("Warning: unspecified texcoord bound\n");
                continue;
            }
            // Slots 0 to 2 keep their number, 4 to 11 move down one and 12 upwards start again at
            // 0: slot 4 goes to location 3, slot 12 to location 0. Where slots 0 and 12 both have
            // data, the later one wins.
            const int32_t location = slot < 3 ? slot : slot < 12 ? slot - 1 : slot - 12;
            const bool normalised = slot == 1 || slot >= 12;
            if (location >= maxAttribs)
            {
                PrintToConsole("Warning: Exceeds maximum vertex attributes.\n");
                continue;
            }
            const int32_t kind = info.format == 4 ? 2 : normalised ? 1 : 0;
            const int32_t components = info.format == 2 ? 4 : info.dimension;
            // Offset 12, firstVertex 10 and stride 32 give byte 332.
            const uintptr_t offset =
                static_cast<uintptr_t>(info.offset) + static_cast<uintptr_t>(firstVertex) * static_cast<uintptr_t>(stride);
            data->RecordUse();
            api.SetVertexAttribPointer(location, data->GetGLName(), kind, components, info.format, stride,
                                       reinterpret_cast<const void*>(offset));
            used |= 1u << location;
        }
    }
    // Starts at 1, so location 0 keeps whatever state it had even when no slot fed it.
    for (int32_t location = 1; location < maxAttribs; ++location)
        if ((used & (1u << location)) == 0)
            api.DisableVertexAttribArray(location);
}
