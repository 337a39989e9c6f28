#pragma once
// The engine's hash of names: FNV-1a over the bytes read as signed characters, then a final
// avalanche mix. Stored data keys on these exact values, so the signedness is part of the format.
#include <cstdint>

uint32_t HashStringFNV1a(const char* text);
