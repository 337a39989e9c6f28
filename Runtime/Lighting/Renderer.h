#pragma once
// Renderer: the abstract component that makes a GameObject drawable. It keeps its drawable part
// registered in the renderer scene exactly while it may be seen: enabling, activating and loading
// only queue it (no allocation), and each cull applies the queue; removal is immediate.
#include <cstdint>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Lighting/BaseRenderer.h"
#include "Runtime/Lighting/RendererScene.h"
#include "Runtime/Objects/BaseClasses/PPtr.h"
#include "Runtime/Objects/GameObject/Component.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransferOverrides.h"

class Transform;
class Renderer;
namespace Vexel
{
class Material;
}
struct LODGroupRecord;

// The reference type of a material slot; the material class itself lives with the shaders.
struct MaterialReferenceTarget
{
    static constexpr int32_t kClassID = ClassID::Material;
};
using MaterialPPtr = PPtr<MaterialReferenceTarget>;

// A link of the pending-update or deferred-update list: circular, the head is a node without owner.
struct RendererListNode
{
    RendererListNode* m_Previous = nullptr;
    RendererListNode* m_Next = nullptr;
    Renderer* m_Owner = nullptr;

    bool IsLinked() const { return m_Next != nullptr; }
    void Unlink();
};

class Renderer : public Component, public BaseRenderer
{
public:
    static constexpr int32_t kClassID = ClassID::Renderer;
    // Hide flags of the default static-batch root's GameObject.
    static constexpr int32_t kDefaultRootHideFlags = 61;
    // GameObject message-interest bit: a script handles "OnWillRenderObject".
    static constexpr int32_t kWillRenderMessageBit = 16;

    Renderer(uint8_t rendererType, MemoryLabel label);
    ~Renderer() override;

    void CleanupBeforeDestroy() override;
    void PostLoadAwake(int32_t awakeMode) override;
    void CheckConsistency() override;
    void ResetFromContext() override;
    int32_t GetClassID() const override { return kClassID; }
    DECLARE_OBJECT_TRANSFERS()
    void SetSupportedMessageMask(int32_t mask) override;
    void Deactivate(int32_t operation) override;

    // BaseRenderer operations.
    void BecameVisible() override;
    void BecameInvisible() override;
    int32_t GetLayer() const override;
    int32_t GetRendererInstanceID() const override { return GetInstanceID(); }
    void UpdateTransformInfo() override;
    int32_t GetMaterialCount() const override { return (int32_t)m_Materials.size(); }
    int32_t GetMaterialID(int32_t index) const override;
    int32_t GetSubsetIndex(int32_t index) const override;

    // Own operations.
    virtual void UpdateLocalAABB() {}
    virtual void SetSubsetIndex(int32_t index, int32_t subset);
    virtual void UpdateSceneRegistration();
    virtual void AddToScene();
    virtual void RemoveFromScene();

    // Materials and subsets. Negative counts are refused.
    void SetMaterialCount(int32_t count);
    // The slot must exist; an index outside the list is refused with an error.
    void SetMaterialID(int32_t instanceID, int32_t index);
    const dynamic_array<MaterialPPtr>& GetMaterials() const { return m_Materials; }
    // This renderer's own copy of the material in the slot, made from the default material past the end
    // of the list or for a slot that does not resolve; a new copy is stored in the slot (growing the
    // list). Null for a negative index or when no copy can be made.
    Vexel::Material* GetInstantiatedMaterial(int32_t index, bool allowWhenNotPlaying);
    const dynamic_array<uint32_t>& GetSubsetIndices() const { return m_SubsetIndices; }
    void ClearSubsetIndices();
    void UpdateSubsetIndices();

    // The per-renderer overrides, created empty with the renderer's label on first use; the renderer
    // owns it until ClearPropertyBlock or its destruction.
    ShaderPropertyBlock& GetPropertyBlock();
    void ClearPropertyBlock();

    // The static-batch root while statically batched (the default root when it does not
    // resolve), otherwise the GameObject's transform; null without either.
    Transform* GetTransform() const;
    void SetBoundsDirty();
    void SetTransformDirty() { m_TransformDirty = true; }
    void SetLocalBounds(const AABB& bounds) { m_LocalBounds = bounds; }

    bool ShouldBeInScene() const;
    SceneHandle GetSceneHandle() const { return m_SceneHandle; }
    bool IsInScene() const { return m_SceneHandle != kInvalidSceneHandle; }
    void SetSceneHandle(SceneHandle handle) { m_SceneHandle = handle; }
    void UpdateSceneNode();
    void UpdateSceneNodeLOD();
    void UpdateSceneNodeLayer();

    bool GetEnabled() const { return m_Enabled; }
    void SetEnabled(bool enabled);
    bool GetVisibleSwitch() const { return m_Visible; }
    void SetVisible(bool visible);
    void SetPendingUpdate(bool want);
    bool IsPendingUpdate() const { return m_PendingNode.IsLinked(); }

    int32_t GetSortingLayerID() const { return m_SortingLayerID; }
    void SetSortingLayerID(int32_t id) { m_SortingLayerID = id; }
    int16_t GetSortingOrder() const { return m_SortingOrder; }
    void SetSortingOrder(int16_t order) { m_SortingOrder = order; }
    int16_t GetSortingLayerValue() const { return m_SortingLayerValue; }
    // From the stored layer value and order.
    void RebuildSortingKey() { m_SortingKey = MakeRendererSortingKey(m_SortingLayerValue, m_SortingOrder); }

    void SetLightmapIndexDynamic(uint16_t index) { m_LightmapIndexDynamic = index; }
    void SetLightmapTilingOffsetDynamic(const Vector4f& value) { m_LightmapTilingOffsetDynamic = value; }
    void SetLightmapTilingOffset(const Vector4f& value) { m_LightmapTilingOffset = value; }
    void SetCastShadows(uint8_t mode) { m_CastShadows = mode; }
    void SetReceiveShadows(bool receive) { m_ReceiveShadows = receive; }
    void SetStaticBatchRoot(int32_t transformID) { m_StaticBatchRoot.SetInstanceID(transformID); }

    // The LOD group that lists this renderer, and that group's level masks; see LODGroupManager.
    void SetLODGroup(LODGroupRecord* group) { m_LODGroup = group; }
    LODGroupRecord* GetLODGroup() const { return m_LODGroup; }

    // Applies the pending-update list (and first the deferred list when asked); renderers that
    // queue themselves behind the end during the walk wait in the deferred list.
    static void ProcessPendingUpdates(bool includeDeferred);
    static bool HasPendingUpdates();

    template <class TransferFunction> void Transfer(TransferFunction& transfer);

    static void RegisterClass();
    static void InitializeClass();
    static void InitializeClassGraphics();
    static void CleanupClass();
    // Class ID 25 with the callbacks above.
    static void RegisterClassCallbacksEntry();
    static Transform* GetDefaultStaticBatchRoot();

private:
    SceneHandle m_SceneHandle;
    dynamic_array<MaterialPPtr> m_Materials;
    dynamic_array<uint32_t> m_SubsetIndices;
    PPtr<Transform> m_StaticBatchRoot;
    LODGroupRecord* m_LODGroup;
    RendererListNode m_PendingNode;
    bool m_Enabled;
    bool m_Visible;
    int32_t m_SortingLayerID;
    int16_t m_SortingOrder;
    int16_t m_SortingLayerValue;
};

// FlushPendingRendererUpdates: the pending and the deferred renderers enter or leave the scene.
void FlushPendingRendererUpdates();

template <class TransferFunction> void Renderer::Transfer(TransferFunction& transfer)
{
    Component::Transfer(transfer);
    transfer.Transfer(m_Enabled, "m_Enabled", 1);
    transfer.Align();
    transfer.Transfer(m_CastShadows, "m_CastShadows", 0);
    transfer.Transfer(m_ReceiveShadows, "m_ReceiveShadows", 0);
    transfer.Align();
    transfer.Transfer(m_LightmapIndex, "m_LightmapIndex", 0x800001);
    transfer.Transfer(m_LightmapIndexDynamic, "m_LightmapIndexDynamic", 0x800001);
    transfer.Transfer(m_LightmapTilingOffset, "m_LightmapTilingOffset", 0xA00001);
    transfer.Transfer(m_LightmapTilingOffsetDynamic, "m_LightmapTilingOffsetDynamic", 0xA00001);
    transfer.Transfer(m_Materials, "m_Materials", 0);
    transfer.Transfer(m_SubsetIndices, "m_SubsetIndices", 1);
    transfer.Transfer(m_StaticBatchRoot, "m_StaticBatchRoot", 1);
    bool useLightProbes = m_LightProbeUsage == 1;
    transfer.Transfer(useLightProbes, "m_UseLightProbes", 0);
    transfer.Align();
    m_LightProbeUsage = useLightProbes ? 1 : 0;
    transfer.Transfer(m_ReflectionProbeUsage, "m_ReflectionProbeUsage", 0);
    PPtr<Transform> probeAnchor(m_ProbeAnchor);
    transfer.Transfer(probeAnchor, "m_ProbeAnchor", 0);
    m_ProbeAnchor = probeAnchor.GetInstanceID();
    transfer.Align();
    transfer.Transfer(m_SortingLayerID, "m_SortingLayerID", 1);
    transfer.Transfer(m_SortingOrder, "m_SortingOrder", 1);
    transfer.Align();
}
