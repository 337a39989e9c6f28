#pragma once
// One-frame renderers that are not components, kept with the node and culling record that culling
// reads for each. The list owns them; Clear frees every one.
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Lighting/BaseRenderer.h"
#include "Runtime/Lighting/SceneNode.h"

class IntermediateRenderers
{
public:
    IntermediateRenderers() = default;
    ~IntermediateRenderers() { Clear(); }
    IntermediateRenderers(const IntermediateRenderers&) = delete;
    IntermediateRenderers& operator=(const IntermediateRenderers&) = delete;

    // Takes ownership of a renderer made with new; null is ignored.
    void Add(BaseRenderer* renderer, const AABB& worldBounds);
    void Clear();
    int32_t GetCount() const { return (int32_t)m_Nodes.size(); }
    const SceneNode* GetNodes() const { return m_Nodes.data(); }
    const CullingRecord* GetCullingRecords() const { return m_Records.data(); }

private:
    dynamic_array<SceneNode> m_Nodes{kMemDynamicArray};
    dynamic_array<CullingRecord> m_Records{kMemDynamicArray};
};
