/*
 * Packs values into a bit sequence and reads them back, with helpers for address text, random
 * bytes, the clock and wiping strings. Writes end in WriteBit, which grows m_Data as needed,
 * except that WriteBytes appends whole bytes when the write position is byte-aligned. Reads end in
 * ReadRaw, which checks the full size before it moves m_ReadBit. The stream stores no field types,
 * so a reader must ask for the same types in the same order as the writer.
 */
#include <arpa/inet.h>
#include <cstring>
#include <sys/random.h>
#include <thread>
#include <time.h>

#include "Platform/NetKit/NetKit.h"

namespace NetKit
{

const SystemAddress UNASSIGNED_SYSTEM_ADDRESS{};
const Guid UNASSIGNED_GUID{};

std::string SystemAddress::ToString(bool withPort) const
{
    if (IsUnassigned())
        return "UNASSIGNED_SYSTEM_ADDRESS";
    char text[INET_ADDRSTRLEN] = {};
    in_addr addr;
    addr.s_addr = binaryAddress;
    inet_ntop(AF_INET, &addr, text, sizeof(text));
    std::string result = text;
    if (withPort)
        result += ":" + std::to_string(port);
    return result;
}

bool SystemAddress::FromString(const std::string& text)
{
    std::string host = text;
    // Starts from the current port, so text without a colon changes the address and keeps the
    // port.
    uint32_t parsedPort = port;
    const size_t colon = text.find(':');
    if (colon != std::string::npos)
    {
        host = text.substr(0, colon);
        const std::string portText = text.substr(colon + 1);
        // At most five digits pass, so stoul cannot throw and yields 99999 at most; the range
        // check below then rejects 65536 and up.
        if (portText.empty() || portText.size() > 5 ||
            portText.find_first_not_of("0123456789") != std::string::npos)
            return false;
        parsedPort = (uint32_t)std::stoul(portText);
        if (parsedPort > 65535)
            return false;
    }
    in_addr addr;
    if (inet_pton(AF_INET, host.c_str(), &addr) != 1)
        return false;
    // Assigned only once both parts have parsed, so a bad host after a good port changes nothing.
    binaryAddress = addr.s_addr;
    port = (uint16_t)parsedPort;
    return true;
}

std::string Guid::ToString() const
{
    if (IsUnassigned())
        return "UNASSIGNED_RAKNET_GUID";
    return std::to_string(g);
}

bool GetRandomBytes(void* out, size_t size)
{
    uint8_t* bytes = static_cast<uint8_t*>(out);
    size_t done = 0;
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
    // continues from what is already filled. A size of 0 succeeds at once.
    while (done < size)
    {
        const ssize_t got = getrandom(bytes + done, size - done, 0);
        if (got < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += (size_t)got;
    }
    return true;
}

Guid MakeRandomGuid()
{
    Guid guid;
    // Draws again when the value has all bits set, because that value marks an unassigned GUID.
    do
    {
        if (!GetRandomBytes(&guid.g, sizeof(guid.g)))
            guid.g = GetTimeMS() ^ (uint64_t)(uintptr_t)&guid;
    } while (guid.IsUnassigned());
    return guid;
}

uint64_t GetTimeMS()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The monotonic clock does not follow changes to the wall time, so use the result for
    // intervals, not dates. 2 s and 345678901 ns give 2345.
    return (uint64_t)now.tv_sec * 1000u + (uint64_t)now.tv_nsec / 1000000u;
}

void SleepMS(uint32_t ms)
{
    if (ms == 0)
        std::this_thread::yield();
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void WipeString(std::string& text)
{
    // The bytes must be zeroed before clear and shrink_to_fit: those only drop the length and may
    // free the buffer with its contents intact.
    if (!text.empty())
        explicit_bzero(text.data(), text.size());
    text.clear();
    text.shrink_to_fit();
}

BitStream::BitStream(const uint8_t* data, size_t byteCount) : BitStream(data, byteCount, byteCount * 8) {}

BitStream::BitStream(const uint8_t* data, size_t byteCount, size_t bitCount)
{
    if (bitCount > byteCount * 8)
        bitCount = byteCount * 8;
    // Rounds up to whole bytes: 13 bits copy 2 bytes, and writing would continue at bit 13.
    m_Data.assign(data, data + (bitCount + 7) / 8);
    m_WriteBit = bitCount;
}

void BitStream::Reset()
{
    m_Data.clear();
    m_WriteBit = 0;
    m_ReadBit = 0;
}

void BitStream::WriteBit(bool bit)
{
    // A zero byte is added at each byte boundary, so a false bit only has to advance the position.
    // Bit 10 lands in byte 1 under mask 0x20.
    if ((m_WriteBit & 7) == 0)
        m_Data.push_back(0);
    if (bit)
        m_Data[m_WriteBit >> 3] |= (uint8_t)(0x80u >> (m_WriteBit & 7));
    ++m_WriteBit;
}

void BitStream::WriteBits(const uint8_t* data, size_t bitCount, bool rightAligned)
{
    size_t byteIndex = 0;
    while (bitCount > 0)
    {
        const size_t take = bitCount >= 8 ? 8 : bitCount;
        uint8_t byte = data[byteIndex++];
        // Moves the low bits to the top, where the loop below starts: 3 bits of 00000101 become
        // 10100000 and go out as 1, 0, 1.
        if (take < 8 && rightAligned)
            byte = (uint8_t)(byte << (8 - take));
        for (size_t i = 0; i < take; ++i)
            WriteBit(((byte >> (7 - i)) & 1) != 0);
        bitCount -= take;
    }
}

void BitStream::Write(uint16_t value)
{
    // Splitting by shifts gives the same order on every host: 0x1234 is written as 0x12, 0x34.
    const uint8_t bytes[2] = {(uint8_t)(value >> 8), (uint8_t)value};
    WriteBits(bytes, 16);
}

void BitStream::Write(uint32_t value)
{
    const uint8_t bytes[4] = {(uint8_t)(value >> 24), (uint8_t)(value >> 16), (uint8_t)(value >> 8),
                              (uint8_t)value};
    WriteBits(bytes, 32);
}

void BitStream::Write(uint64_t value)
{
    Write((uint32_t)(value >> 32));
    Write((uint32_t)value);
}

void BitStream::Write(float value)
{
    uint32_t bits;
    // Copies the bit pattern instead of converting the number, so the value gets the integer's
    // byte order and loses no precision.
    std::memcpy(&bits, &value, 4);
    Write(bits);
}

void BitStream::Write(double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, 8);
    Write(bits);
}

void BitStream::WriteBytes(const void* data, size_t byteCount)
{
    // On a byte boundary m_Data holds exactly m_WriteBit / 8 bytes, so appending at its end lands
    // at the write position. Otherwise each byte straddles two and must go bit by bit.
    if ((m_WriteBit & 7) == 0)
    {
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        m_Data.insert(m_Data.end(), bytes, bytes + byteCount);
        m_WriteBit += byteCount * 8;
        return;
    }
    WriteBits(static_cast<const uint8_t*>(data), byteCount * 8);
}

void BitStream::WriteStream(const BitStream& other)
{
    // Copies from bit 0 of the other stream, whatever its read position, and leaves that position
    // alone.
    for (size_t i = 0; i < other.m_WriteBit; ++i)
        WriteBit(((other.m_Data[i >> 3] >> (7 - (i & 7))) & 1) != 0);
}

void BitStream::WriteString(const std::string& text)
{
    // The length counts bytes and there is no terminator: "abc" takes 32 + 24 = 56 bits.
    Write((uint32_t)text.size());
    WriteBytes(text.data(), text.size());
}

bool BitStream::ReadRaw(uint8_t* out, size_t bitCount, bool rightAligned)
{
    // Checking the whole request first lets the loop index m_Data without further checks, and
    // means a failed read consumes nothing.
    if (GetNumberOfUnreadBits() < bitCount)
        return false;
    size_t byteIndex = 0;
    while (bitCount > 0)
    {
        const size_t take = bitCount >= 8 ? 8 : bitCount;
        uint8_t byte = 0;
        for (size_t i = 0; i < take; ++i)
        {
            const bool bit = ((m_Data[m_ReadBit >> 3] >> (7 - (m_ReadBit & 7))) & 1) != 0;
            byte = (uint8_t)((byte << 1) | (bit ? 1 : 0));
            ++m_ReadBit;
        }
        // A partial byte gathers in the low bits: 1, 0, 1 gives 00000101, which becomes 10100000
        // when left alignment is wanted.
        if (take < 8 && !rightAligned)
            byte = (uint8_t)(byte << (8 - take));
        out[byteIndex++] = byte;
        bitCount -= take;
    }
    return true;
}

bool BitStream::ReadBit(bool& bit)
{
    uint8_t value = 0;
    if (!ReadRaw(&value, 1, true))
        return false;
    bit = value != 0;
    return true;
}

bool BitStream::ReadBits(uint8_t* out, size_t bitCount, bool rightAligned)
{
    return ReadRaw(out, bitCount, rightAligned);
}

bool BitStream::Read(uint16_t& value)
{
    uint8_t bytes[2];
    if (!ReadRaw(bytes, 16, true))
        return false;
    value = (uint16_t)((bytes[0] << 8) | bytes[1]);
    return true;
}

bool BitStream::Read(uint32_t& value)
{
    uint8_t bytes[4];
    if (!ReadRaw(bytes, 32, true))
        return false;
    value = ((uint32_t)bytes[0] << 24) | ((uint32_t)bytes[1] << 16) | ((uint32_t)bytes[2] << 8) | bytes[3];
    return true;
}

bool BitStream::Read(uint64_t& value)
{
    // Both halves are checked together; otherwise, with only 32 bits left, the high half would be
    // consumed before the low one failed.
    if (GetNumberOfUnreadBits() < 64)
        return false;
    uint32_t high = 0, low = 0;
    Read(high);
    Read(low);
    value = ((uint64_t)high << 32) | low;
    return true;
}

bool BitStream::Read(float& value)
{
    uint32_t bits;
    if (!Read(bits))
        return false;
    std::memcpy(&value, &bits, 4);
    return true;
}

bool BitStream::Read(double& value)
{
    uint64_t bits;
    if (!Read(bits))
        return false;
    std::memcpy(&value, &bits, 8);
    return true;
}

bool BitStream::ReadBytes(void* out, size_t byteCount)
{
    // Dividing the bits left, rather than multiplying byteCount, keeps a huge count from
    // overflowing and passing the check.
    if (byteCount > GetNumberOfUnreadBits() / 8)
        return false;
    return ReadRaw(static_cast<uint8_t*>(out), byteCount * 8, true);
}

bool BitStream::ReadString(std::string& text, size_t maxLength)
{
    const size_t start = m_ReadBit;
    uint32_t length = 0;
    if (!Read(length))
        return false;
    // Tested before the string is allocated, so a false length cannot force a large allocation.
    // With 72 bits left, a length of 10 fails because only 9 bytes fit, and the read position
    // returns to before the length.
    if (length > maxLength || length > GetNumberOfUnreadBits() / 8)
    {
        m_ReadBit = start;
        return false;
    }
    std::string result(length, '\0');
    ReadRaw(reinterpret_cast<uint8_t*>(result.data()), (size_t)length * 8, true);
    text = std::move(result);
    return true;
}

} // namespace NetKit
