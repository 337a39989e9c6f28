#pragma once
// The mesh renderers' batched draw: a run of render nodes is grouped into static-batch ranges (one
// draw with several ranges) or dynamic batches, and the rest is drawn one by one.
#include <cstdint>

#include "Runtime/GfxDevice/VertexChannelBindings.h"

class GfxDevice;
class BatchDrawableMesh;
struct MeshDrawBuffers;
struct RenderNode;

// The pass the run is drawn with.
struct MeshDrawPass
{
    uint32_t channelMask = 0;
    VertexChannelBindings channels;
    bool allowDynamicBatching = true;
};

void DrawMeshRenderNodes(GfxDevice& device, const RenderNode* nodes, int32_t count, const MeshDrawPass& pass);
// One DrawBuffers with a range per node, and one batch in the statistics.
void DrawMeshRangesStaticBatch(GfxDevice& device, BatchDrawableMesh& mesh, const MeshDrawBuffers& buffers,
                               const RenderNode* nodes, int32_t count, const MeshDrawPass& pass);
// The pass's channel mask with the texture-coordinate bits filled between the lowest and highest set.
uint32_t GetBatchChannelMask(uint32_t passMask);
