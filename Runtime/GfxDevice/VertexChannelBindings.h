#pragma once
// Which vertex channel feeds which attribute slot of a program.
#include <cstdint>

enum ShaderChannel : int32_t
{
    kShaderChannelNone = -1,
    kShaderChannelVertex = 0,
    kShaderChannelNormal = 1,
    kShaderChannelColor = 2,
    kShaderChannelTexCoord0 = 3,
    kShaderChannelTexCoord1 = 4,
    kShaderChannelTexCoord2 = 5,
    kShaderChannelTexCoord3 = 6,
    kShaderChannelTangent = 7,
};
constexpr int32_t kVertexChannelCount = 8;
constexpr int32_t kVertexAttributeSlotCount = 28;
constexpr uint8_t kUnboundAttributeSlot = 0xFF;

// The channel of a name ("VERTEX", "NORMAL", "COLOR", "TEXCOORD", "TEXCOORD1".."TEXCOORD3", "TANGENT"),
// compared in upper case; -1 for any other name.
ShaderChannel ShaderChannelFromName(const char* name);

struct VertexChannelBindings
{
    uint32_t m_SlotMask = 0;
    uint32_t m_ChannelMask = 0;
    uint8_t m_Channels[kVertexAttributeSlotCount];

    VertexChannelBindings() { Reset(); }
    void Reset();
    // Slot -1 only marks the channel used. A channel outside 0-7 or a slot outside 0-27 binds nothing
    // (logged): the masks are 32-bit and the slot table has 28 entries.
    void Bind(int32_t channel, int32_t slot);
    int32_t GetChannelOfSlot(int32_t slot) const
    {
        return slot >= 0 && slot < kVertexAttributeSlotCount
                   ? (m_Channels[slot] == kUnboundAttributeSlot ? -1 : m_Channels[slot])
                   : -1;
    }
    uint32_t GetSourceMap() const { return m_ChannelMask; }
};
