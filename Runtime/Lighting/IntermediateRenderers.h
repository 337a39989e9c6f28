#pragma once
// One-frame renderers that are not components, kept with the node and culling record that culling
// reads for each. The list owns them; Clear frees them. Main thread only.
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Lighting/BaseRenderer.h"
#include "Runtime/Lighting/SceneNode.h"

class MemoryPool;

class IntermediateRenderers
{
public:
    IntermediateRenderers() = default;
    ~IntermediateRenderers() { Clear(0); }
    IntermediateRenderers(const IntermediateRenderers&) = delete;
    IntermediateRenderers& operator=(const IntermediateRenderers&) = delete;

    // Takes ownership of a renderer made with new; null is ignored.
    void Add(BaseRenderer* renderer, const AABB& worldBounds);
    // Deletes the renderers from firstIndex on and shortens both arrays to firstIndex; storage is
    // kept. An index past the length is taken as the length.
    void Clear(size_t firstIndex);
    int32_t GetCount() const { return (int32_t)m_Nodes.size(); }
    const dynamic_array<SceneNode>& GetSceneNodes() const { return m_Nodes; }
    const dynamic_array<CullingRecord>& GetBoundingBoxes() const { return m_Records; }
    const SceneNode* GetNodes() const { return m_Nodes.data(); }
    const CullingRecord* GetCullingRecords() const { return m_Records.data(); }

private:
    dynamic_array<SceneNode> m_Nodes{kMemDynamicArray};
    dynamic_array<CullingRecord> m_Records{kMemDynamicArray};
};

// The process-wide pools of the three intermediate-renderer kinds, in the order mesh, canvas batch,
// sprite; null before start-up and after shutdown.
enum IntermediateRendererKind
{
    kMeshIntermediateRenderer = 0,
    kCanvasBatchIntermediateRenderer = 1,
    kSpriteIntermediateRenderer = 2,
    kIntermediateRendererKindCount = 3,
};
MemoryPool* GetIntermediateRendererPool(IntermediateRendererKind kind);
const char* GetIntermediateRendererPoolName(IntermediateRendererKind kind);
