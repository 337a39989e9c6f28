#pragma once
// MurmurHash2A (Austin Appleby): the tail and the length go through the same mix step as the body,
// so it can be computed incrementally. Little-endian block reads on every platform.
#include <cstdint>

uint32_t MurmurHash2(const void* data, int32_t length, uint32_t seed);
