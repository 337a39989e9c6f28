/*
 * Connects a GameObject's mesh reference to drawing. The filter stores the reference and passes
 * its ID to the renderer on load, on a component-added message and in SetSharedMesh. The renderer
 * resolves that ID into m_CachedMesh and links its user node into the mesh, whose messages then
 * mark the bounds dirty or drop the pointer. Bounds and drawing use m_CachedMesh, so a new ID
 * takes effect only once UpdateCachedMesh has run. Single draws go through RenderSubset; batches
 * become a compact node list for the device's mesh drawing.
 */
#include "Runtime/Mesh/MeshRenderer.h"

#include <algorithm>

#include "Runtime/Batching/MeshBatchDrawing.h"
#include "Runtime/GfxDevice/DeviceDrawCaps.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/VertexChannelBindings.h"
#include "Runtime/Lighting/DrawBatch.h"
#include "Runtime/Objects/BaseClasses/ClassRegistry.h"
#include "Runtime/Objects/GameObject/GameObject.h"
#include "Runtime/Objects/Messages/BuiltinMessages.h"
#include "Runtime/Objects/Messages/MessageHandler.h"
#include "Runtime/Objects/Transform/Transform.h"
#include "Runtime/Serialize/SerializedFile.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransfer.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeConversions.h"

IMPLEMENT_OBJECT_TRANSFERS(MeshFilter)
IMPLEMENT_OBJECT_TRANSFERS(MeshRenderer)

namespace
{
Object* ProduceMeshFilter(MemoryLabel label, ObjectCreationMode)
{
    return VexelNew<MeshFilter>(label, label);
}

Object* ProduceMeshRenderer(MemoryLabel label, ObjectCreationMode)
{
    return VexelNew<MeshRenderer>(label, label);
}

// The lookup matches the exact class ID, which makes the static_cast valid. Null without a
// GameObject or a MeshRenderer on it, so callers must test the result.
MeshRenderer* RendererBeside(const Component& component)
{
    GameObject* go = component.GetGameObject();
    return go != nullptr ? static_cast<MeshRenderer*>(go->FindComponentByExactClassID(ClassID::MeshRenderer)) : nullptr;
}

void OnDidAddComponentHandler(Object* receiver, int32_t, MessageData&)
{
    static_cast<MeshFilter*>(receiver)->PushMeshToRenderer();
}
} // namespace

MeshFilter::MeshFilter(MemoryLabel label) : Component(label) {}

void MeshFilter::RegisterClass()
{
    // The base must be registered before a class that names it as parent; the test avoids
    // registering it twice.
    if (GetClassRTTI(Component::kClassID) == nullptr)
        Component::RegisterClass();
    RegisterClassRTTI(kClassID, Component::kClassID, "MeshFilter", (int32_t)sizeof(MeshFilter), &ProduceMeshFilter,
                      false);
}

void MeshFilter::InitializeClass()
{
    RegisterMessageHandler(kClassID, kOnDidAddComponent, &OnDidAddComponentHandler, 0);
    RegisterRenamedField("MeshFilter", "m_LodMesh", "m_Mesh");
}

void MeshFilter::PostLoadAwake(int32_t awakeMode)
{
    Component::PostLoadAwake(awakeMode);
    PushMeshToRenderer();
}

Mesh* MeshFilter::GetSharedMesh() const
{
    return m_Mesh.Get();
}

// Compares IDs, so an unchanged mesh leaves the renderer alone. SetSharedMesh has no such test and
// makes the renderer resolve the ID again.
void MeshFilter::PushMeshToRenderer()
{
    MeshRenderer* renderer = RendererBeside(*this);
    if (renderer != nullptr && renderer->GetSharedMeshID() != m_Mesh.GetInstanceID())
        renderer->SetSharedMesh(m_Mesh.GetInstanceID());
}

void MeshFilter::SetSharedMesh(int32_t meshInstanceID)
{
    m_Mesh.SetInstanceID(meshInstanceID);
    if (MeshRenderer* renderer = RendererBeside(*this))
        renderer->SetSharedMesh(meshInstanceID);
}

Mesh* MeshFilter::GetInstantiatedMesh()
{
    Mesh* mesh = ::GetInstantiatedMesh(GetSharedMesh(), *this);
    // Filter and renderer must both move to the private mesh, so a new ID goes through
    // SetSharedMesh. A mesh claimed in place keeps its ID and needs no push.
    if (mesh != nullptr && mesh->GetInstanceID() != m_Mesh.GetInstanceID())
        SetSharedMesh(mesh->GetInstanceID());
    return mesh;
}

Mesh* GetInstantiatedMesh(Mesh* mesh, Component& owner)
{
    // The owner ID marks a mesh as private, so a second call returns the same mesh instead of a
    // copy of the copy.
    if (mesh != nullptr && mesh->GetInstanceOwnerID() == owner.GetInstanceID())
        return mesh;
    if (mesh != nullptr && mesh->GetVertexData().GetData() != nullptr)
    {
        Mesh* copy = static_cast<Mesh*>(ProduceObject(ClassID::Mesh, 0, kMemBaseObject, kCreateObjectDefault));
        if (copy == nullptr)
            return nullptr;
        CopySerialized(*mesh, *copy);
        copy->SetName((std::string(mesh->GetName()) + " Instance").c_str());
        copy->SetInstanceOwnerID(owner.GetInstanceID());
        return copy;
    }
    if (mesh == nullptr)
    {
        mesh = static_cast<Mesh*>(ProduceObject(ClassID::Mesh, 0, kMemBaseObject, kCreateObjectDefault));
        if (mesh == nullptr)
            return nullptr;
    }
    mesh->Clear(false);
    mesh->SetName(owner.GetName());
    mesh->SetInstanceOwnerID(owner.GetInstanceID());
    mesh->PostLoadAwake(4);
    return mesh;
}

MeshRenderer::MeshRenderer(MemoryLabel label) : Renderer(kRendererMesh, label)
{
    m_MeshUserNode.user = this;
}

void MeshRenderer::RegisterClass()
{
    if (GetClassRTTI(Renderer::kClassID) == nullptr)
        Renderer::RegisterClass();
    RegisterClassRTTI(kClassID, Renderer::kClassID, "MeshRenderer", (int32_t)sizeof(MeshRenderer),
                      &ProduceMeshRenderer, false);
}

void MeshRenderer::InitializeClass()
{
    RegisterMessageHandler(kClassID, kOnDidModifyMeshBounds, &OnMeshChanged, 0);
    RegisterMessageHandler(kClassID, kOnDidModifyMesh, &OnMeshChanged, 0);
    RegisterMessageHandler(kClassID, kOnDidModifyMeshDelete, &OnMeshDeleted, 0);
}

void MeshRenderer::OnMeshChanged(Object* receiver, int32_t, MessageData&)
{
    static_cast<MeshRenderer*>(receiver)->SetBoundsDirty();
}

// Only the cached pointer is dropped; m_SharedMeshID stays, so a later UpdateCachedMesh can
// resolve it again. With the pointer null, that call skips the unlinking and the clearing of
// subset indices.
void MeshRenderer::OnMeshDeleted(Object* receiver, int32_t, MessageData&)
{
    MeshRenderer& renderer = *static_cast<MeshRenderer*>(receiver);
    renderer.m_CachedMesh = nullptr;
    renderer.SetBoundsDirty();
}

// The node lives inside this renderer, so it must leave the mesh's user list first, or the list
// would point at freed memory.
void MeshRenderer::CleanupBeforeDestroy()
{
    if (m_CachedMesh != nullptr)
        m_CachedMesh->RemoveObjectUser(m_MeshUserNode);
    m_CachedMesh = nullptr;
    Renderer::CleanupBeforeDestroy();
}

void MeshRenderer::PostLoadAwake(int32_t awakeMode)
{
    Renderer::PostLoadAwake(awakeMode);
    UpdateCachedMesh();
}

void MeshRenderer::SetSharedMesh(int32_t meshInstanceID)
{
    m_SharedMeshID = meshInstanceID;
    UpdateCachedMesh();
}

// Moves the user node from the old mesh to the one m_SharedMeshID resolves to; null detaches the
// renderer. When the pointer is unchanged nothing happens, not even a bounds update.
void MeshRenderer::UpdateCachedMesh()
{
    Mesh* mesh = PPtr<Mesh>(m_SharedMeshID).Get();
    if (mesh == m_CachedMesh)
        return;
    // Subset indices number the submeshes of the old mesh and mean nothing in another. Without an
    // old mesh they are kept, so indices set before the first mesh arrives survive its arrival.
    if (m_CachedMesh != nullptr)
    {
        ClearSubsetIndices();
        m_CachedMesh->RemoveObjectUser(m_MeshUserNode);
    }
    m_CachedMesh = mesh;
    SetBoundsDirty();
    if (mesh != nullptr)
        mesh->AddObjectUser(m_MeshUserNode);
}

Mesh* MeshRenderer::GetAdditionalVertexStreams() const
{
    return m_AdditionalVertexStreams.Get();
}

// Nonzero only with subset indices, the sign of static batching; renderers drawing parts of one
// combined mesh then return the same ID.
int32_t MeshRenderer::GetStaticBatchMeshID() const
{
    return m_CachedMesh != nullptr && !GetSubsetIndices().empty() ? m_CachedMesh->GetInstanceID() : 0;
}

void MeshRenderer::UpdateLocalAABB()
{
    if (m_CachedMesh == nullptr)
    {
        m_LocalBounds = AABB::zero;
        return;
    }
    const dynamic_array<uint32_t>& subsets = GetSubsetIndices();
    if (subsets.empty())
    {
        m_LocalBounds = m_CachedMesh->GetLocalAABB();
        return;
    }
    // Statically batched: the union of the submeshes the materials draw (a subset outside the mesh adds
    // nothing).
    MinMaxAABB bounds;
    // At least one entry is taken, so a renderer without materials still gets bounds. With 2
    // materials and subsets {3, 5, 7}, the box covers submeshes 3 and 5 and leaves out 7.
    const int32_t materials = std::max(GetMaterialCount(), 1);
    for (int32_t m = 0; m < materials && (size_t)m < subsets.size(); ++m)
    {
        const int32_t subset = (int32_t)subsets[m];
        if (subset < 0 || subset >= m_CachedMesh->GetSubMeshCount())
            continue;
        const AABB& box = m_CachedMesh->GetSubMesh(subset).localAABB;
        bounds.Encapsulate(box.GetMin());
        bounds.Encapsulate(box.GetMax());
    }
    // If no subset was inside the mesh, nothing was encapsulated and the bounds are still invalid.
    m_LocalBounds = bounds.IsValid() ? bounds.ToAABB() : AABB::zero;
}

namespace
{
// The loops hand over only the channels the pass reads; the device's programs bind every channel to
// its fixed attribute slot (position 0, colour 1, normal 2, texture coordinates from 4; or 12 on
// from channel 0 with the high slots), so the slots follow from the mask. A mask alone would bind
// no attribute and draw nothing.
VertexChannelBindings BindingsForChannelMask(uint32_t mask)
{
    VertexChannelBindings bindings;
    const bool high = GetDeviceDrawCaps().useHighAttributeSlots;
    // Indexed by channel: normal is channel 1 but slot 2, colour channel 2 but slot 1. For mask
    // 0b1011 (channels 0, 1 and 3) the low slots are 0, 2 and 4, the high ones 12, 13 and 15.
    // Channel 7 gets -1 either way.
    static const int32_t kLowSlots[kVertexChannelCount] = {0, 2, 1, 4, 5, 6, 7, -1};
    for (int32_t channel = 0; channel < kVertexChannelCount; ++channel)
    {
        if ((mask & (1u << channel)) == 0)
            continue;
        const int32_t slot = high ? (channel < 7 ? 12 + channel : -1) : kLowSlots[channel];
        bindings.Bind(channel, slot);
    }
    bindings.m_ChannelMask = mask;
    return bindings;
}
} // namespace

void MeshRenderer::Render(int32_t subsetIndex, uint32_t shaderChannels)
{
    RenderSubset(subsetIndex, BindingsForChannelMask(shaderChannels));
}

void MeshRenderer::RenderSubset(int32_t subsetIndex, const VertexChannelBindings& bindings)
{
    if (m_CachedMesh == nullptr)
        return;
    // The renderer's own values go over the material's for its draws.
    if (m_CustomProperties != nullptr && IsGfxDevicePresent())
        GetGfxDeviceUnchecked().SetShaderProperties(*m_CustomProperties);
    DrawMeshSubset(bindings, *m_CachedMesh, subsetIndex, GetInstanceID(), GetAdditionalVertexStreams());
}

void MeshRenderer::RenderBatch(const void* const* entries, size_t count, uint32_t shaderChannels)
{
    // The draw batch queue hands over its descriptor (DrawBatchQueue.h).
    const DrawBatchDescriptor* batch = reinterpret_cast<const DrawBatchDescriptor*>(entries);
    if (batch == nullptr || batch->instances == nullptr || batch->count <= 0 || !IsGfxDevicePresent())
        return;
    const size_t records = std::min(count, (size_t)batch->count);
    dynamic_array<RenderNode> nodes(kMemTempAlloc);
    nodes.resize_initialized(records, RenderNode());
    // Counts the accepted records and is also the next free place, so skipped ones leave no gap:
    // with 5 records and the second null, nodes 0 to 3 are filled and 4 are drawn.
    size_t used = 0;
    for (size_t i = 0; i < records; ++i)
    {
        // A queue holds one renderer type: the mesh renderers' batches hold mesh renderers only.
        BaseRenderer* renderer = batch->instances[i].renderer;
        if (renderer == nullptr || renderer->GetRendererType() != kRendererMesh)
            continue;
        nodes[used].renderer = static_cast<MeshRenderer*>(renderer);
        nodes[used].subMeshIndex = batch->instances[i].subsetIndex;
        ++used;
    }
    MeshDrawPass pass;
    pass.channelMask = shaderChannels;
    pass.channels = BindingsForChannelMask(shaderChannels);
    pass.allowDynamicBatching = batch->dynamicBatching != 0;
    DrawMeshRenderNodes(GetGfxDeviceUnchecked(), nodes.data(), (int32_t)used, pass);
}

void RegisterMeshComponentClasses()
{
    RegisterClassCallbacks(MeshFilter::kClassID, &MeshFilter::RegisterClass, &MeshFilter::InitializeClass, nullptr,
                           nullptr);
    RegisterClassCallbacks(MeshRenderer::kClassID, &MeshRenderer::RegisterClass, &MeshRenderer::InitializeClass,
                           nullptr, nullptr);
}
