#pragma once
// SpookyHash V2 (Bob Jenkins), 128-bit form. The two seeds come in through hash1 and hash2 and the
// two result words go out through the same places. Messages shorter than 192 bytes take the short
// path; longer ones the 12-word state over 96-byte blocks.
#include <cstddef>
#include <cstdint>

void SpookyHash128(const void* message, size_t length, uint64_t* hash1, uint64_t* hash2);
