#pragma once
// CRC-32 of IEEE 802.3 (reflected, polynomial 0xEDB88320): Crc32Begin, then any number of
// Crc32Update calls, then Crc32End.
#include <cstddef>
#include <cstdint>

inline uint32_t Crc32Begin()
{
    return 0xFFFFFFFFu;
}

uint32_t Crc32Update(uint32_t crc, const void* data, size_t length);

inline uint32_t Crc32End(uint32_t crc)
{
    return ~crc;
}
