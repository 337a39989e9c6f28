/*
 * Draws a run of render nodes with as few draws as it can, walking it once from front to back and
 * joining neighbours only, so the order of the run is kept. Prepare resolves a node into a
 * NodeInfo; a nonzero static batch index then leads to one draw with several ranges, small
 * compatible meshes are gathered into a dynamic batch, and what is left goes through DrawOne. A
 * node that cannot be drawn is skipped and also ends the group before it.
 */
#include "Runtime/Batching/MeshBatchDrawing.h"

#include <cstring>

#include "Runtime/Batching/DynamicBatching.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Lighting/RenderNode.h"
#include "Runtime/Mesh/MeshDrawContract.h"

namespace
{
// What Prepare found out about one node. The range is the one used without tessellation and serves
// for grouping; DrawOne and DrawMeshRangesStaticBatch look the range up again for the shaders that
// are active.
struct NodeInfo
{
    BatchDrawableMesh* mesh = nullptr;
    int32_t staticBatchIndex = 0;
    bool additionalStreams = false;
    MeshDrawBuffers buffers;
    int32_t subMesh = 0;
    DrawBuffersRange range;
    bool drawable = false;
};

// Returns false for a node with nothing to draw, and info is then only partly filled, so callers
// read it after a true result.
bool Prepare(const RenderNode& node, uint32_t mask, NodeInfo& info)
{
    // Callers reuse one NodeInfo for many nodes, so values of the previous node must not survive.
    info = NodeInfo{};
    if (node.renderer == nullptr)
        return false;
    info.mesh = node.renderer->GetBatchMesh();
    if (info.mesh == nullptr)
        return false;
    info.staticBatchIndex = node.renderer->GetStaticBatchIndex();
    info.additionalStreams = node.renderer->GetAdditionalVertexStreams() != nullptr;
    const int32_t subMeshCount = info.mesh->GetSubMeshCount();
    // A mesh with no submesh has nothing to draw, and no index to clamp to.
    if (subMeshCount <= 0 || !info.mesh->GetDrawBuffers(mask, info.buffers))
        return false;
    // An index outside the mesh is clamped instead of refused: with 2 submeshes, 9 becomes 1 and
    // -1 becomes 0.
    info.subMesh = node.subMeshIndex < 0
                       ? 0
                       : (node.subMeshIndex >= subMeshCount ? subMeshCount - 1 : node.subMeshIndex);
    info.range = info.mesh->GetSubMeshForDraw(info.subMesh, false);
    info.drawable = true;
    return true;
}

// A dynamic batch has a single vertex layout, built from its first mesh, so the texture
// coordinates of later meshes must agree in format and dimension. Offsets may differ, as the
// vertex data of each mesh is handed over with its own channels.
bool SameTexCoordFormats(const MeshBatchVertexData& a, const MeshBatchVertexData& b, uint32_t mask)
{
    for (int32_t channel = kShaderChannelTexCoord0; channel <= kShaderChannelTexCoord3; ++channel)
    {
        if ((mask & (1u << channel)) == 0)
            continue;
        const ChannelInfo& x = a.channels.channels[channel];
        const ChannelInfo& y = b.channels.channels[channel];
        if (x.format != y.format || x.dimension != y.dimension)
            return false;
    }
    return true;
}

// Extra indices counted for a triangle strip that shares an index buffer with others; other
// topologies need none. Strips of 10 and 8 indices count as (10 + 1) + (8 + 3) = 22.
uint32_t StripExtra(int32_t topology, bool first)
{
    if (topology != kPrimitiveTriangleStrip)
        return 0;
    return first ? 1 : 3;
}

void DrawOne(GfxDevice& device, const RenderNode& node, NodeInfo& info, const MeshDrawPass& pass)
{
    if (const ShaderPropertyBlock* block = node.renderer->GetPropertyBlock())
        device.SetShaderProperties(*block);
    device.SetWorldMatrixAndType(node.renderer->GetWorldMatrix(), node.renderer->GetTransformType());
    // Asked for again because info.range was resolved without tessellation.
    DrawBuffersRange range = info.mesh->GetSubMeshForDraw(
        info.subMesh, device.IsShaderActive(kShaderStageHull) || device.IsShaderActive(kShaderStageDomain));
    device.DrawBuffers(info.buffers.indexBuffer, info.buffers.streams, info.buffers.streamCount, &range, 1,
                       info.buffers.declaration, pass.channels);
}
} // namespace

uint32_t GetBatchChannelMask(uint32_t passMask)
{
    constexpr uint32_t kTexBits = 0x7Cu; // bits 2-6
    const uint32_t tex = passMask & kTexBits;
    if (tex == 0)
        return passMask;
    // In two's complement, ~tex + 1 is -tex, and the AND keeps just the lowest set bit.
    const uint32_t lowest = tex & (~tex + 1);
    uint32_t highest = 1u << 6;
    // Ends because tex is nonzero and has no bit above 6.
    while ((tex & highest) == 0)
        highest >>= 1;
    // With bits 3 and 5 set, lowest is 0x08 and highest 0x20: 0x3F & ~0x07 gives 0x38, which is
    // bits 3, 4 and 5.
    const uint32_t fill = (highest | (highest - 1)) & ~(lowest - 1);
    return passMask | fill;
}

void DrawMeshRangesStaticBatch(GfxDevice& device, BatchDrawableMesh& mesh, const MeshDrawBuffers& buffers,
                               const RenderNode* nodes, int32_t count, const MeshDrawPass& pass)
{
    if (count <= 0)
        return;
    const bool tessellation =
        device.IsShaderActive(kShaderStageHull) || device.IsShaderActive(kShaderStageDomain);
    // The array and the test below agree on the limit: if a range took 32 bytes, 62 would fit (62
    // * 32 + 15 = 1999) and 63 would go to the heap.
    DrawBuffersRange stackRanges[(1999 - 15) / sizeof(DrawBuffersRange)];
    // Declared outside the branch so that the memory lives until DrawBuffers has read it.
    dynamic_array<DrawBuffersRange> heapRanges(kMemTempAlloc);
    DrawBuffersRange* ranges = stackRanges;
    if ((size_t)count * sizeof(DrawBuffersRange) + 15 > 1999)
    {
        heapRanges.resize_uninitialized((size_t)count);
        ranges = heapRanges.data();
    }
    // Must be at least 1, or the clamp below yields -1. Prepare has already turned away meshes
    // without submeshes when the call comes from DrawMeshRenderNodes.
    const int32_t subMeshCount = mesh.GetSubMeshCount();
    int32_t primitives = 0;
    int32_t vertices = 0;
    for (int32_t i = 0; i < count; ++i)
    {
        int32_t subMesh = nodes[i].subMeshIndex;
        subMesh = subMesh < 0 ? 0 : (subMesh >= subMeshCount ? subMeshCount - 1 : subMesh);
        // All ranges come from the one mesh passed in, so the nodes must share its buffers.
        ranges[i] = mesh.GetSubMeshForDraw(subMesh, tessellation);
        primitives += GetPrimitiveCount(ranges[i].indexCount, ranges[i].topology);
        vertices += ranges[i].vertexCount;
    }
    device.DrawBuffers(buffers.indexBuffer, buffers.streams, buffers.streamCount, ranges, count,
                       buffers.declaration, pass.channels);
    device.AddBatchStats(primitives, vertices, count);
}

void DrawMeshRenderNodes(GfxDevice& device, const RenderNode* nodes, int32_t count, const MeshDrawPass& pass)
{
    // The first node's renderer is used right below, before Prepare can check it.
    if (nodes == nullptr || count <= 0 || nodes[0].renderer == nullptr)
        return;
    if (const ShaderPropertyBlock* block = nodes[0].renderer->GetPropertyBlock())
        device.SetShaderProperties(*block);
    // The filled mask serves the dynamic path alone: the attribute limit, the format comparison
    // and the compact layout. Prepare and the comparisons of available channels use the pass's own
    // mask.
    const uint32_t mask = GetBatchChannelMask(pass.channelMask);
    int32_t i = 0;
    NodeInfo info;
    while (i < count)
    {
        if (!Prepare(nodes[i], pass.channelMask, info))
        {
            ++i;
            continue;
        }
        // Static batch: one draw of several ranges of one mesh's buffers.
        if (info.staticBatchIndex != 0)
        {
            uint32_t indexTotal = (uint32_t)info.range.indexCount + StripExtra(info.range.topology, true);
            int32_t end = i + 1;
            NodeInfo next;
            // Prepare has to run before the other tests because it fills next. The equal index
            // buffer matters since the draw takes its ranges from the first node's mesh. The index
            // limit applies only to nodes being added, so a single larger range is still drawn:
            // 30000 and 20000 indices in a list exceed 49152 and become two draws.
            while (end < count && Prepare(nodes[end], pass.channelMask, next) &&
                   next.staticBatchIndex == info.staticBatchIndex &&
                   next.range.topology == info.range.topology &&
                   next.buffers.indexBuffer == info.buffers.indexBuffer &&
                   (next.buffers.availableChannels & pass.channelMask) ==
                       (info.buffers.availableChannels & pass.channelMask) &&
                   indexTotal + (uint32_t)next.range.indexCount + StripExtra(next.range.topology, false) <=
                       kStaticBatchMaxIndexTotal)
            {
                indexTotal += (uint32_t)next.range.indexCount + StripExtra(next.range.topology, false);
                ++end;
            }
            // A static node without a partner comes here too, as a group of one.
            DrawMeshRangesStaticBatch(device, *info.mesh, info.buffers, nodes + i, end - i, pass);
            i = end;
            continue;
        }
        // Dynamic batch: small meshes transformed on the CPU into one chunk.
        const MeshBatchVertexData* vertexData = info.mesh->GetBatchVertexData();
        // What the first node must meet before partners are sought. The index count needs its own
        // test because few vertices can still be used by many indices.
        const bool batchable =
            pass.allowDynamicBatching && !info.additionalStreams && vertexData != nullptr &&
            CanDynamicBatchMesh(vertexData, mask, (uint32_t)info.range.vertexCount) &&
            info.range.topology != kPrimitiveLineStrip &&
            (uint32_t)info.range.indexCount + StripExtra(info.range.topology, true) <= 31999 &&
            (nodes[i].flags & kRenderNodeNeverBatch) == 0 &&
            info.mesh->GetSubMeshIndices(info.subMesh) != nullptr;
        int32_t end = i + 1;
        uint32_t vertexTotal = (uint32_t)info.range.vertexCount;
        uint32_t indexTotal = (uint32_t)info.range.indexCount + StripExtra(info.range.topology, true);
        if (batchable)
        {
            NodeInfo next;
            while (end < count && (nodes[end].flags & kRenderNodeNeverBatch) == 0 &&
                   Prepare(nodes[end], pass.channelMask, next) && next.staticBatchIndex == 0 &&
                   !next.additionalStreams && next.range.topology == info.range.topology)
            {
                const MeshBatchVertexData* nextData = next.mesh->GetBatchVertexData();
                // A node refused here is not lost: the outer loop resumes at it, and it may start
                // a batch of its own.
                if (nextData == nullptr ||
                    !CanDynamicBatchMesh(nextData, mask, (uint32_t)next.range.vertexCount) ||
                    next.mesh->GetSubMeshIndices(next.subMesh) == nullptr ||
                    vertexTotal + (uint32_t)next.range.vertexCount > kDynamicBatchMaxVertexTotal ||
                    indexTotal + (uint32_t)next.range.indexCount + StripExtra(next.range.topology, false) >
                        kDynamicBatchMaxIndexTotal ||
                    !SameTexCoordFormats(*vertexData, *nextData, mask) ||
                    (nextData->channelMask & pass.channelMask) !=
                        (vertexData->channelMask & pass.channelMask))
                    break;
                // The totals are passed to BeginDynamicBatching before any mesh is added, so they
                // must cover exactly the nodes from i to end.
                vertexTotal += (uint32_t)next.range.vertexCount;
                indexTotal += (uint32_t)next.range.indexCount + StripExtra(next.range.topology, false);
                ++end;
            }
        }
        // A batch of one would transform vertices on the CPU without saving a draw, so a lone mesh
        // is drawn from its own buffers.
        if (batchable && end - i > 1)
        {
            VertexChannelsLayout layout;
            const uint32_t stride = BuildCompactChannelLayout(mask, vertexData->channels, layout);
            VertexDeclaration* declaration = device.GetVertexDeclaration(layout);
            device.BeginDynamicBatching(pass.channels, mask, stride, declaration, vertexTotal, indexTotal,
                                        info.range.topology);
            for (int32_t n = i; n < end; ++n)
            {
                NodeInfo node;
                // The result needs no check, since the same call succeeded for these nodes while
                // the group was formed.
                Prepare(nodes[n], pass.channelMask, node);
                // Taken before the vertex and index pointers are fetched and given back after
                // DynamicBatchMesh has used them. It may be null, and then there is nothing to
                // release.
                ThreadSharedObject* shared = node.mesh->AcquireSharedMeshData();
                device.DynamicBatchMesh(nodes[n].renderer->GetWorldMatrix(), *node.mesh->GetBatchVertexData(),
                                        (uint32_t)node.range.firstVertex, (uint32_t)node.range.vertexCount,
                                        node.mesh->GetSubMeshIndices(node.subMesh),
                                        (uint32_t)node.range.indexCount,
                                        nodes[n].renderer->GetTransformType());
                if (shared != nullptr)
                    device.ReleaseThreadSharedObjectA(shared);
            }
            device.EndDynamicBatching(0);
            i = end;
            continue;
        }
        DrawOne(device, nodes[i], info, pass);
        ++i;
    }
}
