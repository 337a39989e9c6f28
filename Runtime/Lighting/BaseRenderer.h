#pragma once
// BaseRenderer: what culling, the render loops and the shadow code see of every renderer. The
// component renderers and the one-frame intermediate renderers implement it.
#include <cstddef>
#include <cstdint>

#include "Runtime/Core/Geometry/AABB.h"
#include "Runtime/Core/Math/Matrix4x4.h"
#include "Runtime/Core/Math/Vector4.h"

class ShaderPropertyBlock;

// Renderer types; the draw batch queue breaks a batch when the type changes.
enum RendererType : uint8_t
{
    kRendererUnknown = 0,
    kRendererMesh = 1,
    kRendererIntermediate = 10,
};

// The world bounds the culling jobs read instead of the renderer.
struct CullingRecord
{
    AABB worldBounds;
};

// 0xFFFF: no lightmap.
constexpr uint16_t kNoLightmapIndex = 0xFFFF;
// Layer value 0, order 0.
constexpr uint32_t kDefaultSortingKey = 0x80008000u;

// The unsigned key that orders by sorting-layer value, then by order, both signed.
inline uint32_t MakeRendererSortingKey(int16_t layerValue, int16_t order)
{
    return ((uint32_t)(layerValue + 32768) << 16) | (uint32_t)(order + 32768);
}

class BaseRenderer
{
public:
    explicit BaseRenderer(uint8_t rendererType);
    virtual ~BaseRenderer();

    virtual void Render(int32_t subsetIndex, uint32_t shaderChannels) = 0;
    virtual bool IsBatchable() const { return false; }
    virtual void RenderBatch(const void* const* entries, size_t count, uint32_t shaderChannels);
    virtual void BecameVisible() { m_IsVisible = true; }
    virtual void BecameInvisible() { m_IsVisible = false; }
    virtual int32_t GetLayer() const = 0;
    virtual float GetSortingBias() const { return 0.0f; }
    virtual int32_t GetMaterialCount() const = 0;
    virtual int32_t GetMaterialID(int32_t index) const = 0;
    virtual int32_t GetSubsetIndex(int32_t index) const { return index; }
    virtual int32_t GetStaticBatchID() const { return 0; }
    virtual int32_t GetGeometryKey() const { return 0; }
    virtual int16_t GetSecondarySortValue() const { return 0; }
    virtual void UpdateTransformInfo() = 0;
    // The instance ID of a renderer that is an engine object, which scripts can destroy; 0 for
    // renderers owned by the code that draws them.
    virtual int32_t GetRendererInstanceID() const { return 0; }

    // Refreshes world matrix and bounds when a dirty flag is set (clearing both), then copies
    // the world bounds.
    void GetCullingData(CullingRecord& out);

    uint8_t GetRendererType() const { return m_RendererType; }
    bool IsVisibleInScene() const { return m_IsVisible; }
    const Matrix4x4f& GetWorldMatrix() const { return m_WorldMatrix; }
    const AABB& GetWorldBounds() const { return m_WorldBounds; }
    const AABB& GetLocalBounds() const { return m_LocalBounds; }
    int32_t GetTransformType() const { return m_TransformType; }
    uint32_t GetSortingKey() const { return m_SortingKey; }
    // The baked index in the low half, as the render loops read it.
    uint32_t GetLightmapIndexInt() const
    {
        return (uint32_t)m_LightmapIndex | ((uint32_t)m_LightmapIndexDynamic << 16);
    }
    uint16_t GetLightmapIndex() const { return m_LightmapIndex; }
    void SetLightmapIndex(uint16_t index) { m_LightmapIndex = index; }
    uint16_t GetLightmapIndexDynamic() const { return m_LightmapIndexDynamic; }
    const Vector4f& GetLightmapTilingOffset() const { return m_LightmapTilingOffset; }
    const Vector4f& GetLightmapTilingOffsetDynamic() const { return m_LightmapTilingOffsetDynamic; }
    uint8_t GetCastShadows() const { return m_CastShadows; }
    bool GetReceiveShadows() const { return m_ReceiveShadows; }
    int32_t GetReflectionProbeUsage() const { return m_ReflectionProbeUsage; }
    int32_t GetLightProbeUsage() const { return m_LightProbeUsage; }
    int32_t GetProbeAnchorID() const { return m_ProbeAnchor; }
    // Where the light-probe walk starts next time; not stored.
    int32_t GetLastLightProbeTetIndex() const { return m_LastLightProbeTetIndex; }
    void SetLastLightProbeTetIndex(int32_t index) { m_LastLightProbeTetIndex = index; }
    const ShaderPropertyBlock* GetCustomProperties() const { return m_CustomProperties; }
    bool IsTransformDirty() const { return m_TransformDirty; }
    bool IsBoundsDirty() const { return m_BoundsDirty; }

protected:
    Vector4f m_LightmapTilingOffset;
    Vector4f m_LightmapTilingOffsetDynamic;
    uint16_t m_LightmapIndex;
    uint16_t m_LightmapIndexDynamic;
    uint8_t m_RendererType;
    uint8_t m_CastShadows;
    bool m_ReceiveShadows;
    bool m_IsVisible;
    int32_t m_ReflectionProbeUsage;
    bool m_TransformDirty;
    bool m_BoundsDirty;
    Matrix4x4f m_WorldMatrix;
    AABB m_WorldBounds;
    AABB m_LocalBounds;
    int32_t m_TransformType;
    ShaderPropertyBlock* m_CustomProperties;
    uint32_t m_SortingKey;
    int32_t m_LightProbeUsage;
    // PPtr<Transform> as its instance ID.
    int32_t m_ProbeAnchor;
    int32_t m_LastLightProbeTetIndex = -1;
};
