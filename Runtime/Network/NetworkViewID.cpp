/*
 * Gives view IDs a readable text and a compact bit encoding. Write picks the smallest form that
 * holds the values, and leading flag bits tell Read which form follows. The short forms take 16
 * bits and the long ones 32, so the two methods must agree on each flag and field width.
 */
#include "Runtime/Network/NetworkViewID.h"

#include <cstdio>

#include "Platform/NetKit/NetKit.h"

std::string NetworkViewID::ToString() const
{
    char text[128];
    if (isScene)
        std::snprintf(text, sizeof(text), "SceneID: %u Level Prefix: %u", id, levelPrefix);
    else
        std::snprintf(text, sizeof(text), "AllocatedID: %u", id);
    return text;
}

namespace
{
// An n-bit number as its bytes from the least significant up, the last partial byte as its low bits.
void WriteNumber(NetKit::BitStream& stream, uint32_t value, uint32_t bits)
{
    const uint8_t bytes[4] = {(uint8_t)value, (uint8_t)(value >> 8), (uint8_t)(value >> 16),
                              (uint8_t)(value >> 24)};
    // The last argument asks for right-aligned bits, so a partial last byte uses its low bits: 10
    // bits of 0x2A5 are the byte A5 and then the two bits 10.
    stream.WriteBits(bytes, bits, true);
}

uint32_t ReadNumber(NetKit::BitStream& stream, uint32_t bits)
{
    uint8_t bytes[4] = {};
    stream.ReadBits(bytes, bits, true);
    return (uint32_t)bytes[0] | ((uint32_t)bytes[1] << 8) | ((uint32_t)bytes[2] << 16) |
           ((uint32_t)bytes[3] << 24);
}
} // namespace

bool NetworkViewID::Write(NetKit::BitStream& stream) const
{
    if (isScene)
    {
        // The short scene form: 2 flag bits, 4 for the prefix and 10 for the ID. Scene ID 1023
        // with prefix 15 still fits; ID 1024 moves to the long form.
        if (id < 1024 && levelPrefix <= 15)
        {
            stream.Write0();
            stream.Write0();
            WriteNumber(stream, levelPrefix, 4);
            WriteNumber(stream, id, 10);
            return true;
        }
        if (id <= 16383 && levelPrefix <= 32767)
        {
            stream.Write1();
            stream.Write0();
            stream.Write0();
            WriteNumber(stream, levelPrefix, 15);
            WriteNumber(stream, id, 14);
            return true;
        }
        // Nothing has been written at this point, as the ranges are tested before the first flag
        // bit.
        return false;
    }
    if (id <= 16383)
    {
        stream.Write0();
        stream.Write1();
        WriteNumber(stream, id, 14);
        return true;
    }
    if (id <= kMaxAllocatedID)
    {
        // Flags 1, 0, 1 and 29 bits of ID make 32; IDs from 16384 up land here.
        stream.Write1();
        stream.Write0();
        stream.Write1();
        WriteNumber(stream, id, 29);
        return true;
    }
    return false;
}

bool NetworkViewID::Read(NetKit::BitStream& stream)
{
    *this = NetworkViewID();
    // The smallest form is 16 bits, so past this check the short branch can read without further
    // tests.
    if (stream.GetNumberOfUnreadBits() < 16)
        return false;
    bool longForm = false;
    stream.ReadBit(longForm);
    if (!longForm)
    {
        bool allocated = false;
        stream.ReadBit(allocated);
        if (allocated)
        {
            id = ReadNumber(stream, 14);
        }
        else
        {
            isScene = 1;
            levelPrefix = ReadNumber(stream, 4);
            id = ReadNumber(stream, 10);
        }
        return true;
    }
    bool wide = false;
    if (!stream.ReadBit(wide))
        return false;
    const size_t total = wide ? 64 : 32;
    // Two flag bits are already consumed, so the 32-bit form needs 30 more: the allocated flag and
    // 29 bits of fields.
    if (stream.GetNumberOfUnreadBits() < total - 2)
        return false;
    bool allocated = false;
    stream.ReadBit(allocated);
    isScene = allocated ? 0 : 1;
    if (wide)
        return true; // this form carries no fields

    if (allocated)
    {
        id = ReadNumber(stream, 29);
    }
    else
    {
        levelPrefix = ReadNumber(stream, 15);
        id = ReadNumber(stream, 14);
    }
    return true;
}
