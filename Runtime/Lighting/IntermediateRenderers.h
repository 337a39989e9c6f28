#pragma once
// One-frame renderers that are not components: a list of them and of the bounds each was given.
// The list owns them; Clear frees every one.
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Lighting/BaseRenderer.h"

class IntermediateRenderers
{
public:
    IntermediateRenderers() = default;
    ~IntermediateRenderers() { Clear(); }
    IntermediateRenderers(const IntermediateRenderers&) = delete;
    IntermediateRenderers& operator=(const IntermediateRenderers&) = delete;

    // Takes ownership of a renderer made with new.
    void Add(BaseRenderer* renderer, const AABB& bounds);
    void Clear();
    size_t GetCount() const { return m_Renderers.size(); }
    BaseRenderer* GetRenderer(size_t index) const { return m_Renderers[index]; }
    const AABB& GetBounds(size_t index) const { return m_Bounds[index]; }

private:
    dynamic_array<BaseRenderer*> m_Renderers{kMemDynamicArray};
    dynamic_array<AABB> m_Bounds{kMemDynamicArray};
};
