#include "Runtime/Lighting/IntermediateRenderers.h"

void IntermediateRenderers::Add(BaseRenderer* renderer, const AABB& bounds)
{
    if (renderer == nullptr)
        return;
    m_Renderers.push_back(renderer);
    m_Bounds.push_back(bounds);
}

void IntermediateRenderers::Clear()
{
    for (BaseRenderer* renderer : m_Renderers)
        delete renderer;
    m_Renderers.clear();
    m_Bounds.clear();
}
