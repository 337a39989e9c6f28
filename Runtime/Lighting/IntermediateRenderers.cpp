#include "Runtime/Lighting/IntermediateRenderers.h"

void IntermediateRenderers::Add(BaseRenderer* renderer, const AABB& worldBounds)
{
    if (renderer == nullptr)
        return;
    SceneNode node;
    node.renderer = renderer;
    node.layer = renderer->GetLayer();
    CullingRecord record;
    record.worldBounds = worldBounds;
    m_Nodes.push_back(node);
    m_Records.push_back(record);
}

void IntermediateRenderers::Clear()
{
    for (SceneNode& node : m_Nodes)
        delete node.renderer;
    m_Nodes.clear();
    m_Records.clear();
}
