#pragma once
// Dynamic batching: small meshes and sprites transformed on the CPU into one dynamic-VBO chunk and
// drawn with one call. One batch is open at a time, process-wide, on the device's thread.
#include <cstdint>

struct MeshBatchVertexData;

constexpr uint32_t kDynamicBatchingMaxVertices = 300;
constexpr uint32_t kDynamicBatchingMaxAttributes = 900;
constexpr uint32_t kDynamicBatchMaxVertexTotal = 65535;
constexpr uint32_t kDynamicBatchMaxIndexTotal = 32000;
constexpr uint32_t kStaticBatchMaxIndexTotal = 49152;

// At most 300 vertices, CPU-side vertex data, and at most 900 vertex attributes (vertices times the
// channels in the mask).
bool CanDynamicBatchMesh(const MeshBatchVertexData* vertexData, uint32_t channelMask, uint32_t vertexCount);

// Whether a batch is open (tests and the mesh drawing path).
bool IsDynamicBatchOpen();
