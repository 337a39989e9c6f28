#include "Runtime/Core/Hash/CRC32.h"

#include <array>

namespace
{
// Built at compile time, so it is complete before any code runs and does not depend on the
// start-up pass that fills the other users' copy.
constexpr std::array<uint32_t, 256> MakeCrc32Table()
{
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i)
    {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1u) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
        table[i] = c;
    }
    return table;
}

constexpr std::array<uint32_t, 256> kCrc32Table = MakeCrc32Table();
static_assert(kCrc32Table[1] == 0x77073096u && kCrc32Table[128] == 0xEDB88320u &&
                  kCrc32Table[255] == 0x2D02EF8Du,
              "standard reflected CRC-32 table");
} // namespace

uint32_t Crc32Update(uint32_t crc, const void* data, size_t length)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    const uint8_t* end = p + length;
    while (p != end)
        crc = kCrc32Table[(crc ^ *p++) & 0xFFu] ^ (crc >> 8);
    return crc;
}
