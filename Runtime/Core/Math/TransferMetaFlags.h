#pragma once
// Flag values that the math records' Transfer routines pass to the transfer kinds. They are the
// serialization layer's values, repeated here so the math headers need nothing above Core.
#include <cstdint>

// Per-field meta flags.
constexpr uint32_t kMathMetaNone = 0;
constexpr uint32_t kMathMetaHideInEditor = 0x1;
constexpr uint32_t kMathMetaFlowMappingStyle = 0x200000;

// Transfer flag: the stored data is in the other byte order.
constexpr uint32_t kMathTransferSwapEndian = 0x200;
