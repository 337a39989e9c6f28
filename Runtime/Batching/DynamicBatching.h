#pragma once
// Which meshes the renderers may dynamically batch, and the limits of the batches they form; the
// batch itself is the device's (Runtime/GfxDevice/DynamicBatchBuffer.h).
#include <cstdint>

#include "Runtime/GfxDevice/DynamicBatchBuffer.h"

struct MeshBatchVertexData;

constexpr uint32_t kDynamicBatchingMaxVertices = 300;
constexpr uint32_t kDynamicBatchingMaxAttributes = 900;
constexpr uint32_t kStaticBatchMaxIndexTotal = 49152;

// At most 300 vertices, CPU-side vertex data, and at most 900 vertex attributes (vertices times the
// channels in the mask).
bool CanDynamicBatchMesh(const MeshBatchVertexData* vertexData, uint32_t channelMask, uint32_t vertexCount);
