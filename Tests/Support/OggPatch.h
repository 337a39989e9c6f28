#pragma once
// Ogg files made to lie: the last page's granule position (the stream's length as its pages claim it)
// rewritten, with the page checksum made good again so that only the claim is wrong.
#include <cstdint>
#include <cstring>
#include <vector>

namespace OggPatch
{
inline uint32_t PageCrc(const uint8_t* bytes, size_t length)
{
    uint32_t crc = 0;
    for (size_t i = 0; i < length; ++i)
    {
        crc ^= (uint32_t)bytes[i] << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

// The same Ogg with its last page claiming that granule position; unchanged when the bytes are not a
// whole chain of pages.
inline std::vector<uint8_t> WithLastGranule(std::vector<uint8_t> ogg, uint64_t granule)
{
    size_t last = 0, at = 0;
    while (at + 27 <= ogg.size())
    {
        if (std::memcmp(ogg.data() + at, "OggS", 4) != 0)
            return ogg;
        const uint32_t segments = ogg[at + 26];
        if (at + 27 + segments > ogg.size())
            return ogg;
        uint32_t body = 0;
        for (uint32_t s = 0; s < segments; ++s)
            body += ogg[at + 27 + s];
        last = at;
        at += 27 + segments + body;
    }
    if (at != ogg.size())
        return ogg;
    for (int i = 0; i < 8; ++i)
        ogg[last + 6 + (size_t)i] = (uint8_t)(granule >> (8 * i));
    std::memset(ogg.data() + last + 22, 0, 4);
    const uint32_t crc = PageCrc(ogg.data() + last, ogg.size() - last);
    for (int i = 0; i < 4; ++i)
        ogg[last + 22 + (size_t)i] = (uint8_t)(crc >> (8 * i));
    return ogg;
}
} // namespace OggPatch
