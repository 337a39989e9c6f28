#pragma once
// MeshFilter names the mesh of its GameObject and hands it to the MeshRenderer beside it; the renderer
// draws one submesh per material and hears of mesh changes as one of the mesh's object users.
#include <cstdint>

#include "Runtime/Lighting/RenderNode.h"
#include "Runtime/Lighting/Renderer.h"
#include "Runtime/Mesh/Mesh.h"
#include "Runtime/Objects/BaseClasses/PPtr.h"
#include "Runtime/Objects/GameObject/Component.h"

struct VertexChannelBindings;

class MeshFilter : public Component
{
public:
    static constexpr int32_t kClassID = ClassID::MeshFilter;

    explicit MeshFilter(MemoryLabel label);
    int32_t GetClassID() const override { return kClassID; }
    void PostLoadAwake(int32_t awakeMode) override;
    DECLARE_OBJECT_TRANSFERS()
    template <class TransferFunction> void Transfer(TransferFunction& transfer);

    int32_t GetSharedMeshID() const { return m_Mesh.GetInstanceID(); }
    Mesh* GetSharedMesh() const;
    void SetSharedMesh(int32_t meshInstanceID);
    // The filter's private copy of its mesh, made on first use (behind the scripts' MeshFilter.mesh).
    Mesh* GetInstantiatedMesh();
    void PushMeshToRenderer();

    static void RegisterClass();
    static void InitializeClass();

private:
    PPtr<Mesh> m_Mesh;
};

// The owner's private copy of mesh: mesh itself when it already is; a copy named "<name> Instance" when
// it holds vertices; otherwise mesh (or a new one) claimed in place, emptied and named after the owner.
Mesh* GetInstantiatedMesh(Mesh* mesh, Component& owner);

// It is also what the device's batched mesh drawing asks a renderer for, so that runs of mesh
// renderers of one pass are drawn together.
class MeshRenderer : public Renderer, public BatchDrawableRenderer
{
public:
    static constexpr int32_t kClassID = ClassID::MeshRenderer;

    explicit MeshRenderer(MemoryLabel label);
    int32_t GetClassID() const override { return kClassID; }
    void CleanupBeforeDestroy() override;
    void PostLoadAwake(int32_t awakeMode) override;
    DECLARE_OBJECT_TRANSFERS()
    template <class TransferFunction> void Transfer(TransferFunction& transfer);

    void Render(int32_t subsetIndex, uint32_t shaderChannels) override;
    // Mesh renderers join draw batches; a batch is drawn by the device's batched mesh drawing, which
    // groups static batches and dynamically batches small meshes.
    bool IsBatchable() const override { return true; }
    void RenderBatch(const void* const* entries, size_t count, uint32_t shaderChannels) override;
    void UpdateLocalAABB() override;
    int32_t GetStaticBatchID() const override { return GetStaticBatchMeshID(); }
    int32_t GetGeometryKey() const override
    {
        return m_CachedMesh != nullptr ? m_CachedMesh->GetInstanceID() : 0;
    }

    // BatchDrawableRenderer.
    BatchDrawableMesh* GetBatchMesh() const override { return m_CachedMesh; }
    int32_t GetStaticBatchIndex() const override { return GetStaticBatchMeshID(); }
    const Matrix4x4f& GetWorldMatrix() const override { return BaseRenderer::GetWorldMatrix(); }
    uint32_t GetTransformType() const override { return (uint32_t)BaseRenderer::GetTransformType(); }
    using Renderer::GetPropertyBlock;
    const ShaderPropertyBlock* GetPropertyBlock() const override { return GetCustomProperties(); }

    void SetSharedMesh(int32_t meshInstanceID);
    int32_t GetSharedMeshID() const { return m_SharedMeshID; }
    void UpdateCachedMesh();
    Mesh* GetCachedMesh() const { return m_CachedMesh; }
    Mesh* GetAdditionalVertexStreams() const override;
    void SetAdditionalVertexStreams(int32_t meshInstanceID) { m_AdditionalVertexStreams.SetInstanceID(meshInstanceID); }
    void RenderSubset(int32_t subsetIndex, const VertexChannelBindings& bindings);
    int32_t GetStaticBatchMeshID() const;
    bool IsUserOfCachedMesh() const { return m_MeshUserNode.IsInList(); }

    static void RegisterClass();
    static void InitializeClass();

private:
    static void OnMeshChanged(Object* receiver, int32_t, MessageData&);
    static void OnMeshDeleted(Object* receiver, int32_t, MessageData&);

    MeshUserNode m_MeshUserNode;
    Mesh* m_CachedMesh = nullptr;
    int32_t m_SharedMeshID = 0;
    PPtr<Mesh> m_AdditionalVertexStreams;
};

// Registers the filter and the renderer; the renderer base (Renderer::RegisterClassCallbacksEntry) is
// registered by the caller.
void RegisterMeshComponentClasses();

template <class TransferFunction> void MeshFilter::Transfer(TransferFunction& transfer)
{
    Component::Transfer(transfer);
    transfer.Transfer(m_Mesh, "m_Mesh", 0x800);
}

template <class TransferFunction> void MeshRenderer::Transfer(TransferFunction& transfer)
{
    Renderer::Transfer(transfer);
    transfer.Transfer(m_AdditionalVertexStreams, "m_AdditionalVertexStreams", 1);
}
