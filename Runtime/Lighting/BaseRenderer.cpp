/*
 * Starts every renderer with no lightmaps and both dirty flags set, so the first GetCullingData
 * call computes the bounds instead of handing out the zero box.
 */
#include "Runtime/Lighting/BaseRenderer.h"

BaseRenderer::BaseRenderer(uint8_t rendererType)
    : m_LightmapTilingOffset(1.0f, 1.0f, 0.0f, 0.0f), m_LightmapTilingOffsetDynamic(1.0f, 1.0f, 0.0f, 0.0f),
      m_LightmapIndex(kNoLightmapIndex), m_LightmapIndexDynamic(kNoLightmapIndex),
      m_RendererType(rendererType), m_CastShadows(1), m_ReceiveShadows(true), m_IsVisible(false),
      m_ReflectionProbeUsage(0), m_TransformDirty(true), m_BoundsDirty(true), m_WorldBounds(AABB::zero),
      m_LocalBounds(AABB::zero), m_TransformType(0), m_CustomProperties(nullptr),
      m_SortingKey(kDefaultSortingKey), m_LightProbeUsage(0), m_ProbeAnchor(0)
{
}

BaseRenderer::~BaseRenderer() {}

void BaseRenderer::RenderBatch(const void* const*, size_t, uint32_t) {}

void BaseRenderer::GetCullingData(CullingRecord& out)
{
    if (m_TransformDirty || m_BoundsDirty)
    {
        // The subclass must fill m_WorldBounds here; later calls reuse that box until a flag is
        // set again.
        UpdateTransformInfo();
        m_TransformDirty = false;
        m_BoundsDirty = false;
    }
    out.worldBounds = m_WorldBounds;
}
