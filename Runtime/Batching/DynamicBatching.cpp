/*
 * Decides whether a mesh has few enough vertices and attributes, and vertex data on the CPU, to
 * join a dynamic batch.
 */
#include "Runtime/Batching/DynamicBatching.h"

#include <bit>

#include "Runtime/GfxDevice/BatchVertexData.h"

bool CanDynamicBatchMesh(const MeshBatchVertexData* vertexData, uint32_t channelMask, uint32_t vertexCount)
{
    if (vertexCount > kDynamicBatchingMaxVertices || vertexData == nullptr || vertexData->data == nullptr)
        return false;
    return (uint64_t)vertexCount * (uint64_t)std::popcount(channelMask) <= kDynamicBatchingMaxAttributes;
}
