/*
 * Reads the header of a web stream from bytes that may be only the start of the download. A small
 * bounded reader takes integers and texts and refuses a read past its end; the parser turns a
 * refusal into "needs more data" until the whole header is present, and into "invalid" after that.
 * Nothing is remembered between attempts, so each call needs the data from its first byte. A
 * failed attempt may leave some fields already written: only a parsed result makes the header
 * usable.
 */
#include "Runtime/Serialize/WebStream/WebStreamHeader.h"

#include <cstring>

namespace
{
const char kCompressedSignature[] = "VexelWeb";
const char kRawSignature[] = "VexelRaw";

class HeaderReader
{
public:
    HeaderReader(const uint8_t* data, const uint8_t* end) : m_Start(data), m_At(data), m_End(end) {}

    bool ReadUInt32(uint32_t& value)
    {
        if (m_End - m_At < 4)
            return false;
        // The casts come before the shifts, as a byte of 128 or more shifted by 24 would overflow
        // an int. Bytes 0, 1, 0, 2 give 65538.
        value = ((uint32_t)m_At[0] << 24) | ((uint32_t)m_At[1] << 16) | ((uint32_t)m_At[2] << 8) | m_At[3];
        m_At += 4;
        return true;
    }

    bool ReadText(core::string& text)
    {
        const void* zero = m_At < m_End ? memchr(m_At, 0, (size_t)(m_End - m_At)) : nullptr;
        if (zero == nullptr)
            return false;
        const uint8_t* last = static_cast<const uint8_t*>(zero);
        text.assign(reinterpret_cast<const char*>(m_At), (size_t)(last - m_At));
        m_At = last + 1;
        return true;
    }

    size_t Consumed() const { return (size_t)(m_At - m_Start); }
    size_t Remaining() const { return (size_t)(m_End - m_At); }
    void LimitTo(const uint8_t* end) { m_End = end; }

private:
    const uint8_t* m_Start;
    const uint8_t* m_At;
    const uint8_t* m_End;
};
} // namespace

WebStreamHeader::WebStreamHeader()
    : m_Compressed(false), m_StreamVersion(0), m_MinimumStreamedBytes(0), m_HeaderSize(0), m_LevelsNeeded(0),
      m_Levels(kMemFile), m_CompleteSize(0), m_Parsed(false)
{
}

int32_t ParseWebStreamHeader(WebStreamHeader& header, const uint8_t* data, const uint8_t* end)
{
    if (data == nullptr || end == nullptr || end < data)
        return kWebStreamHeaderNeedsMoreData;
    HeaderReader reader(data, end);

    // Decided by the first bytes: a download that cannot begin with either signature is no stream,
    // however long it grows without a zero byte.
    const size_t present = (size_t)(end - data);
    // Both signatures take 9 bytes with their closing zero, so one length serves both. The three
    // bytes "Vex" match and wait for more; "Vez" is refused at once.
    const size_t compared = present < sizeof(kRawSignature) ? present : sizeof(kRawSignature);
    if (memcmp(data, kCompressedSignature, compared) != 0 && memcmp(data, kRawSignature, compared) != 0)
        return kWebStreamHeaderInvalid;
    core::string signature;
    if (!reader.ReadText(signature))
        return kWebStreamHeaderNeedsMoreData;
    if (signature != kCompressedSignature && signature != kRawSignature)
        return kWebStreamHeaderInvalid;
    header.m_Compressed = signature == kCompressedSignature;

    if (!reader.ReadUInt32(header.m_StreamVersion) || !reader.ReadText(header.m_FirstVersion) ||
        !reader.ReadText(header.m_SecondVersion) || !reader.ReadUInt32(header.m_MinimumStreamedBytes) ||
        !reader.ReadUInt32(header.m_HeaderSize))
        return kWebStreamHeaderNeedsMoreData;
    if (header.m_HeaderSize < reader.Consumed())
        return kWebStreamHeaderInvalid; // the body would begin inside the fields read so far
    if ((size_t)(end - data) < header.m_HeaderSize)
        return kWebStreamHeaderNeedsMoreData;

    // Everything from here on lies inside the header.
    reader.LimitTo(data + header.m_HeaderSize);
    uint32_t levelCount = 0;
    if (!reader.ReadUInt32(header.m_LevelsNeeded) || !reader.ReadUInt32(levelCount))
        return kWebStreamHeaderInvalid;
    if (levelCount < header.m_LevelsNeeded)
        return kWebStreamHeaderInvalid;
    // Multiplied in 64 bits: a count of 536870912 times 8 would wrap to 0 in 32 bits and pass.
    if ((uint64_t)levelCount * 8 > reader.Remaining())
        return kWebStreamHeaderInvalid;
    header.m_Levels.resize_uninitialized(levelCount);
    for (uint32_t i = 0; i < levelCount; ++i)
    {
        // These reads cannot fail: the check above proved 8 bytes for every level.
        reader.ReadUInt32(header.m_Levels[i].m_Unused);
        reader.ReadUInt32(header.m_Levels[i].m_AvailableAfter);
    }

    // Zeroed because a stream below version 2 has no such field and the header may hold an earlier
    // value.
    header.m_CompleteSize = 0;
    if (header.m_StreamVersion >= 2 && !reader.ReadUInt32(header.m_CompleteSize))
        return kWebStreamHeaderInvalid;
    uint32_t skipped = 0;
    if (header.m_StreamVersion >= 3 && !reader.ReadUInt32(skipped))
        return kWebStreamHeaderInvalid;
    // Zero means no size was given and passes.
    if (header.m_CompleteSize != 0 && header.m_CompleteSize < header.m_HeaderSize)
        return kWebStreamHeaderInvalid;

    header.m_Parsed = true;
    return kWebStreamHeaderParsed;
}
