/*
 * Keeps renderers' entries in the renderer scene in step with their enabled, visible and active
 * state, and manages their materials, subset indices and property block. A renderer that should
 * enter the scene is queued on an intrusive list; ProcessPendingUpdates later empties it through
 * UpdateSceneRegistration, which tests the state again. Leaving through SetEnabled, SetVisible or
 * Deactivate happens at once and also takes the renderer off the queue. Inside the scene, a bounds
 * change queues the scene node, while layer and LOD changes are written straight to it.
 */
#include "Runtime/Lighting/Renderer.h"
#include "Runtime/Lighting/RendererAnimationBindings.h"

#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Lighting/LODGroupRecord.h"
#include "Runtime/Objects/BaseClasses/ClassRegistry.h"
#include "Runtime/Objects/GameObject/GameObject.h"
#include "Runtime/Objects/GameObject/GameObjectUtility.h"
#include "Runtime/Objects/Messages/BuiltinMessages.h"
#include "Runtime/Objects/Messages/MessageHandler.h"
#include "Runtime/Objects/Misc/TagManager.h"
#include "Runtime/Objects/Transform/Transform.h"
#include "Runtime/Lighting/RendererBindings.h"
#include "Runtime/Scripting/InternalCalls.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransfer.h"
#include "Runtime/Shaders/Assets/Material.h"
#include "Runtime/Shaders/ShaderPropertyBlock.h"

namespace
{
// Process-wide and unguarded: main thread only.
RendererListNode s_PendingHead;
// Holds renderers queued while ProcessPendingUpdates was walking; they wait for a call that
// includes deferred ones.
RendererListNode s_DeferredHead;
Transform* s_DefaultStaticBatchRoot = nullptr;

// The lists are circular with the head as sentinel, so an empty head points to itself. A null
// m_Next marks a head that is not set up yet.
void InitHead(RendererListNode& head)
{
    if (head.m_Next == nullptr)
    {
        head.m_Next = &head;
        head.m_Previous = &head;
    }
}

bool IsEmpty(RendererListNode& head)
{
    InitHead(head);
    return head.m_Next == &head;
}

// A node sits in one list at most, so queueing it again moves it to the end.
void PushBack(RendererListNode& head, RendererListNode& node)
{
    InitHead(head);
    if (node.IsLinked())
        node.Unlink();
    node.m_Previous = head.m_Previous;
    node.m_Next = &head;
    head.m_Previous->m_Next = &node;
    head.m_Previous = &node;
}

// Moves every node of from, in order, behind the last node of to.
void AppendAll(RendererListNode& to, RendererListNode& from)
{
    InitHead(to);
    // The first node of an empty source is the head itself; splicing it would link that sentinel
    // into the other list.
    if (IsEmpty(from))
        return;
    RendererListNode* first = from.m_Next;
    RendererListNode* last = from.m_Previous;
    first->m_Previous = to.m_Previous;
    to.m_Previous->m_Next = first;
    last->m_Next = &to;
    to.m_Previous = last;
    from.m_Next = &from;
    from.m_Previous = &from;
}

// Renderer serves as a base class only, so there is no object to make.
Object* ProduceRenderer(MemoryLabel, ObjectCreationMode)
{
    return nullptr;
}

void OnTransformChangedHandler(Object* receiver, int32_t, MessageData&)
{
    Renderer* renderer = static_cast<Renderer*>(receiver);
    renderer->SetTransformDirty();
    renderer->SetBoundsDirty();
}

void OnLayersChangedHandler(Object* receiver, int32_t, MessageData&)
{
    static_cast<Renderer*>(receiver)->UpdateSceneNodeLayer();
}
} // namespace

// In a circular list a linked node has a neighbour on both sides, so the ends need no special
// case. Clearing its own links marks the node as free, and a second call does nothing.
void RendererListNode::Unlink()
{
    if (m_Next == nullptr)
        return;
    m_Previous->m_Next = m_Next;
    m_Next->m_Previous = m_Previous;
    m_Next = nullptr;
    m_Previous = nullptr;
}

Renderer::Renderer(uint8_t rendererType, MemoryLabel label)
    : Component(label), BaseRenderer(rendererType), m_SceneHandle(kInvalidSceneHandle), m_Materials(label),
      m_SubsetIndices(label), m_LODGroup(nullptr), m_Enabled(true), m_Visible(true), m_SortingLayerID(0),
      m_SortingOrder(0), m_SortingLayerValue(0)
{
    m_PendingNode.m_Owner = this;
    m_LightProbeUsage = 1;
    m_ReflectionProbeUsage = 1;
}

Renderer::~Renderer()
{
    // The object system deactivates a renderer before it goes; this covers one that never was.
    if (IsInScene())
        RemoveFromScene();
    // Without this the list would keep a pointer into freed memory.
    m_PendingNode.Unlink();
    ClearPropertyBlock();
}

IMPLEMENT_OBJECT_TRANSFERS(Renderer)

void Renderer::CleanupBeforeDestroy()
{
    Component::CleanupBeforeDestroy();
    m_PendingNode.Unlink();
    if (m_LODGroup != nullptr)
    {
        m_LODGroup->RemoveRenderer(GetInstanceID());
        m_LODGroup = nullptr;
    }
}

void Renderer::PostLoadAwake(int32_t awakeMode)
{
    Component::PostLoadAwake(awakeMode);
    if ((awakeMode & 1) == 0)
        SetVisible(m_Visible);
    // Any of the bit values 1, 4 and 8 looks the sorting layer value up again from its unique ID;
    // without a tag manager it is 0.
    if ((awakeMode & 13) != 0)
    {
        TagManager* tags = GetTagManagerPtr();
        m_SortingLayerValue =
            tags != nullptr ? (int16_t)tags->GetSortingLayerValueFromUniqueID((uint32_t)m_SortingLayerID) : 0;
    }
    SetPendingUpdate(IsGameObjectActiveInHierarchy());
    RebuildSortingKey();
}

void Renderer::CheckConsistency()
{
    Component::CheckConsistency();
    UpdateSubsetIndices();
}

void Renderer::ResetFromContext()
{
    Component::ResetFromContext();
    SetMaterialCount(1);
}

// The argument is not used; the flag comes from the GameObject's current mask. Outside the scene
// nothing is lost, since UpdateSceneNode sets the flag on entry.
void Renderer::SetSupportedMessageMask(int32_t)
{
    if (!IsInScene())
        return;
    GameObject* go = GetGameObject();
    GetRendererScene().GetNode(m_SceneHandle).wantsWillRender =
        go != nullptr && (go->GetSupportedMessageMask() & kWillRenderMessageBit) != 0 ? 1 : 0;
}

void Renderer::Deactivate(int32_t operation)
{
    Component::Deactivate(operation);
    RemoveFromScene();
    m_PendingNode.Unlink();
}

void Renderer::BecameVisible()
{
    m_IsVisible = true;
    InvokeEventCallbacks(0);
    SendMessage(kOnBecameVisible);
}

void Renderer::BecameInvisible()
{
    m_IsVisible = false;
    SendMessage(kOnBecameInvisible);
    InvokeEventCallbacks(1);
}

int32_t Renderer::GetLayer() const
{
    GameObject* go = GetGameObject();
    return go != nullptr ? (int32_t)go->GetLayer() : 0;
}

// A filled subset table marks the renderer as statically batched: its matrix then comes from the
// batch root, or the shared default root, and not from its own GameObject.
Transform* Renderer::GetTransform() const
{
    if (!m_SubsetIndices.empty())
    {
        Transform* root = m_StaticBatchRoot.Get();
        return root != nullptr ? root : s_DefaultStaticBatchRoot;
    }
    GameObject* go = GetGameObject();
    return go != nullptr ? go->GetTransform() : nullptr;
}

void Renderer::UpdateTransformInfo()
{
    Transform* transform = GetTransform();
    if (m_TransformDirty)
    {
        if (transform != nullptr)
            m_TransformType = transform->GetWorldMatrixAndType(m_WorldMatrix);
        else
        {
            m_WorldMatrix.SetIdentity();
            m_TransformType = 0;
        }
    }
    // Local bounds have to be current before they are transformed. Without a transform the matrix
    // is the identity, so local and world bounds coincide.
    if (m_BoundsDirty)
        UpdateLocalAABB();
    TransformAABB(m_LocalBounds, m_WorldMatrix, m_WorldBounds);
}

int32_t Renderer::GetMaterialID(int32_t index) const
{
    if (index < 0 || index >= GetMaterialCount())
        return 0;
    return m_Materials[(size_t)index].GetInstanceID();
}

Vexel::Material* Renderer::GetInstantiatedMaterial(int32_t index, bool allowWhenNotPlaying)
{
    // INT32_MAX is refused because index + 1 below would overflow.
    if (index < 0 || index == INT32_MAX)
    {
        ErrorStringObject("Renderer: material index out of range", GetInstanceID());
        return nullptr;
    }
    const int32_t count = GetMaterialCount();
    Vexel::Material* slot =
        index < count ? dynamic_pptr_cast<Vexel::Material>(Object::IDToPointer(m_Materials[(size_t)index].GetInstanceID()))
                      : nullptr;
    Vexel::Material* copy = Vexel::Material::InstantiateForRenderer(slot, this, allowWhenNotPlaying);
    if (copy == nullptr || copy == slot)
        return copy;
    // The list grows to hold the slot; when it cannot, the copy stays unreferenced and the object
    // system frees it with the unused assets.
    SetMaterialCount(count > index + 1 ? count : index + 1);
    // SetMaterialCount does not report a failed resize, so the index is checked again before the
    // write.
    if (index >= GetMaterialCount())
        return nullptr;
    SetMaterialID(copy->GetInstanceID(), index);
    return copy;
}

// Created on first use and owned by the renderer; the reference is invalid after
// ClearPropertyBlock.
ShaderPropertyBlock& Renderer::GetPropertyBlock()
{
    if (m_CustomProperties == nullptr)
        m_CustomProperties = VexelNew<ShaderPropertyBlock>(GetMemoryLabel(), GetMemoryLabel());
    return *m_CustomProperties;
}

void Renderer::ClearPropertyBlock()
{
    VexelDelete(m_CustomProperties, GetMemoryLabel());
    m_CustomProperties = nullptr;
}

int32_t Renderer::GetSubsetIndex(int32_t index) const
{
    if (!m_SubsetIndices.empty() && index >= 0 && (size_t)index < m_SubsetIndices.size())
        return (int32_t)m_SubsetIndices[(size_t)index];
    return index;
}

void Renderer::SetMaterialCount(int32_t count)
{
    if (count < 0)
    {
        ErrorStringObject("Renderer: a material count cannot be negative", GetInstanceID());
        return;
    }
    if ((size_t)count == m_Materials.size())
        return;
    if (!m_Materials.resize_initialized((size_t)count, MaterialPPtr()))
        return;
    UpdateSubsetIndices();
    SetBoundsDirty();
}

void Renderer::SetMaterialID(int32_t instanceID, int32_t index)
{
    if (index < 0 || index >= GetMaterialCount())
    {
        ErrorStringObject("Renderer: material index out of range", GetInstanceID());
        return;
    }
    m_Materials[(size_t)index].SetInstanceID(instanceID);
}

void Renderer::SetSubsetIndex(int32_t index, int32_t subset)
{
    // The first call turns the implicit mapping into a table: with three materials, setting slot 1
    // to 5 gives 0, 5, 2. From then on GetTransform uses the batch root.
    if (m_SubsetIndices.empty())
    {
        const size_t count = m_Materials.size();
        if (!m_SubsetIndices.resize_initialized(count, 0))
            return;
        for (size_t i = 0; i < count; ++i)
            m_SubsetIndices[i] = (uint32_t)i;
    }
    if (index >= 0 && (size_t)index < m_SubsetIndices.size())
        m_SubsetIndices[(size_t)index] = (uint32_t)subset;
    SetBoundsDirty();
}

void Renderer::ClearSubsetIndices()
{
    m_SubsetIndices.clear_dealloc();
    SetBoundsDirty();
}

void Renderer::UpdateSubsetIndices()
{
    if (m_SubsetIndices.empty() || m_SubsetIndices.size() == m_Materials.size())
        return;
    // Existing entries stay and new slots get their own number: 0, 5 grown to four materials
    // becomes 0, 5, 2, 3. Shrinking to no materials empties the table, and GetTransform goes back
    // to the GameObject.
    const size_t oldSize = m_SubsetIndices.size();
    if (!m_SubsetIndices.resize_initialized(m_Materials.size(), 0))
        return;
    for (size_t i = oldSize; i < m_SubsetIndices.size(); ++i)
        m_SubsetIndices[i] = (uint32_t)i;
    SetBoundsDirty();
}

void Renderer::SetBoundsDirty()
{
    m_BoundsDirty = true;
    // Outside the scene the flag is enough, because a renderer that enters gets its whole node
    // refreshed.
    if (!IsInScene())
        return;
    SceneNode& node = GetRendererScene().GetNode(m_SceneHandle);
    // Keeps the node in the scene's queue only once, however many changes arrive; UpdateSceneNode
    // clears the mark.
    if (node.dirtyQueued != 0)
        return;
    node.dirtyQueued = 1;
    GetRendererScene().QueueDirty(m_SceneHandle);
}

bool Renderer::ShouldBeInScene() const
{
    return m_Enabled && m_Visible && IsGameObjectActiveInHierarchy();
}

void Renderer::AddToScene()
{
    if (m_SceneHandle == kInvalidSceneHandle)
        m_SceneHandle = GetRendererScene().AddRenderer(this);
}

void Renderer::RemoveFromScene()
{
    if (m_SceneHandle == kInvalidSceneHandle)
        return;
    // Read before the removal. The handle is dropped before BecameInvisible, so its callbacks find
    // the renderer out of the scene and a nested call returns at once.
    const bool wasVisible = m_IsVisible;
    GetRendererScene().RemoveRenderer(m_SceneHandle);
    m_SceneHandle = kInvalidSceneHandle;
    if (wasVisible)
        BecameInvisible();
}

void Renderer::UpdateSceneNode()
{
    if (!IsInScene())
        return;
    RendererScene& scene = GetRendererScene();
    SceneNode& node = scene.GetNode(m_SceneHandle);
    GetCullingData(scene.GetCullingRecord(m_SceneHandle));
    node.dirtyQueued = 0;
    GameObject* go = GetGameObject();
    node.wantsWillRender =
        go != nullptr && (go->GetSupportedMessageMask() & kWillRenderMessageBit) != 0 ? 1 : 0;
    node.layer = GetLayer();
    UpdateSceneNodeLOD();
}

void Renderer::UpdateSceneNodeLOD()
{
    if (!IsInScene())
        return;
    SceneNode& node = GetRendererScene().GetNode(m_SceneHandle);
    // Zeroed first so that a renderer that has left its LOD group does not keep the old mask.
    node.lodSystemIndex = 0;
    node.lodGroupIndex = 0;
    node.lodMask = 0;
    if (m_LODGroup != nullptr)
    {
        node.lodGroupIndex = (uint16_t)m_LODGroup->GetGroupIndex();
        node.lodMask = m_LODGroup->GetLODMaskOf(GetInstanceID());
    }
}

void Renderer::UpdateSceneNodeLayer()
{
    if (IsInScene())
        GetRendererScene().GetNode(m_SceneHandle).layer = GetLayer();
}

void Renderer::UpdateSceneRegistration()
{
    if (ShouldBeInScene())
    {
        // Adding comes first because UpdateSceneNode does nothing without a scene handle.
        AddToScene();
        UpdateSceneNode();
    }
    else
        RemoveFromScene();
}

void Renderer::SetEnabled(bool enabled)
{
    if (m_Enabled == enabled)
        return;
    m_Enabled = enabled;
    // Leaving is immediate; entering waits for the next cull.
    if (!enabled)
    {
        RemoveFromScene();
        m_PendingNode.Unlink();
    }
    else
        SetPendingUpdate(true);
}

void Renderer::SetVisible(bool visible)
{
    // There is no early return for an unchanged value: PostLoadAwake passes the current one to
    // have the scene state compared anew.
    m_Visible = visible;
    const bool should = ShouldBeInScene();
    const bool in = IsInScene();
    if (should == in)
        return;
    if (!should)
    {
        RemoveFromScene();
        m_PendingNode.Unlink();
        InvokeEventCallbacks(1);
    }
    else if (!m_PendingNode.IsLinked())
        PushBack(s_PendingHead, m_PendingNode);
}

void Renderer::SetPendingUpdate(bool want)
{
    if (m_PendingNode.IsLinked() == want)
        return;
    if (want)
        PushBack(s_PendingHead, m_PendingNode);
    else
        m_PendingNode.Unlink();
}

void Renderer::ProcessPendingUpdates(bool includeDeferred)
{
    InitHead(s_PendingHead);
    InitHead(s_DeferredHead);
    if (includeDeferred)
        AppendAll(s_PendingHead, s_DeferredHead);
    // Renderers queued during the walk land behind the end; cut them off from it first.
    RendererListNode walk;
    AppendAll(walk, s_PendingHead);
    while (!IsEmpty(walk))
    {
        RendererListNode* node = walk.m_Next;
        // Unlinked before the update so that the renderer can be queued again, while one destroyed
        // during the walk takes itself out of the list. When the loop ends, no node points at the
        // local head.
        node->Unlink();
        node->m_Owner->UpdateSceneRegistration();
    }
    // If updating A queues B, which was already processed, B ends up here and waits for a call
    // with includeDeferred. A renderer that requeues itself therefore cannot keep the loop
    // running.
    AppendAll(s_DeferredHead, s_PendingHead);
}

// Can still be true right after ProcessPendingUpdates, because deferred renderers count too.
bool Renderer::HasPendingUpdates()
{
    return !IsEmpty(s_PendingHead) || !IsEmpty(s_DeferredHead);
}

// Makes one pass only: renderers queued during it stay deferred.
void FlushPendingRendererUpdates()
{
    Renderer::ProcessPendingUpdates(true);
}

void Renderer::RegisterClass()
{
    if (GetClassRTTI(Component::kClassID) == nullptr)
        Component::RegisterClass();
    RegisterClassRTTI(kClassID, Component::kClassID, "Renderer", (int32_t)sizeof(Renderer), &ProduceRenderer,
                      true);
}

void Renderer::InitializeClass()
{
    // Tools that send no messages (the data builder) start without message IDs.
    if (kOnTransformChanged.m_MessageID >= 0)
    {
        RegisterMessageHandler(kClassID, kOnTransformChanged, &OnTransformChangedHandler, 0);
        RegisterMessageHandler(kClassID, kOnLayersChanged, &OnLayersChangedHandler, 0);
    }
    // The animation bindings, when an animation module is installed.
    RegisterRendererAnimationBindings();
    AddInternalCallRegistration(&RegisterRendererInternalCalls);
}

void Renderer::InitializeClassGraphics()
{
    // Creates the shared root once, and a repeated call keeps it. Until it exists, GetTransform
    // gives null for a batched renderer without a root of its own.
    if (s_DefaultStaticBatchRoot != nullptr)
        return;
    GameObject* go = CreateGameObjectWithComponentsEx("", true, kDefaultRootHideFlags, "Transform", nullptr);
    s_DefaultStaticBatchRoot = go != nullptr ? go->GetTransform() : nullptr;
}

void Renderer::CleanupClass()
{
    UnregisterRendererAnimationBindings();
    s_DefaultStaticBatchRoot = nullptr;
    InitHead(s_PendingHead);
    InitHead(s_DeferredHead);
    // Each Unlink moves the head on to the next node. Renderers still alive are left unlinked, so
    // they hold no pointers into these lists.
    while (!IsEmpty(s_PendingHead))
        s_PendingHead.m_Next->Unlink();
    while (!IsEmpty(s_DeferredHead))
        s_DeferredHead.m_Next->Unlink();
}

void Renderer::RegisterClassCallbacksEntry()
{
    RegisterClassCallbacks(kClassID, &Renderer::RegisterClass, &Renderer::InitializeClass,
                           &Renderer::InitializeClassGraphics, &Renderer::CleanupClass);
}

// Null before InitializeClassGraphics and after CleanupClass.
Transform* Renderer::GetDefaultStaticBatchRoot()
{
    return s_DefaultStaticBatchRoot;
}
