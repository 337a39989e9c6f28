#pragma once
// The device's dynamic batch buffer: small meshes and sprites transformed on the CPU into one
// dynamic-VBO chunk and drawn with one call. One batch is open at a time, process-wide, on the
// device's thread. Which meshes go into a batch is decided above the device (Runtime/Batching).
#include <cstdint>

constexpr uint32_t kDynamicBatchMaxVertexTotal = 65535;
constexpr uint32_t kDynamicBatchMaxIndexTotal = 32000;

// Whether a batch is open (tests and the mesh drawing path).
bool IsDynamicBatchOpen();
