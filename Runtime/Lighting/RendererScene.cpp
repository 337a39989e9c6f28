/*
 * Keeps the renderers that can be culled in parallel arrays and tells them when they come into or
 * go out of view. AddRenderer appends to the arrays; RemoveNow fills a gap with the last node, so
 * handles can change and the moved renderer is told its new one. While the scene is locked,
 * removals are queued for ApplyPendingRemovals. After a cull the registered callback passes the
 * results to MarkVisible, and NotifyInvisible ages the visibility bytes and reports renderers that
 * were not seen again.
 */
#include "Runtime/Lighting/RendererScene.h"

#include <algorithm>

#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Misc/EngineCallbackRegistry.h"
#include "Runtime/Core/Misc/StaticInitCleanupRegistry.h"
#include "Runtime/Lighting/Renderer.h"

namespace
{
RendererScene* s_RendererScene = nullptr;

void MarkVisibleAfterCulling(SceneCullingParameters&, CullingResults& results)
{
    if (s_RendererScene != nullptr)
        s_RendererScene->MarkVisible(results.visible.lists[kStaticRendererList],
                                     results.visible.lists[kDynamicRendererList]);
}

// Only component renderers enter the node array, so a node's renderer is always a Renderer.
void TellNewHandle(BaseRenderer* renderer, SceneHandle handle)
{
    static_cast<Renderer*>(renderer)->SetSceneHandle(handle);
}

// The constructor runs during static initialisation and just registers the create and destroy
// functions. The scene itself is made when the registry calls back, or earlier by
// GetRendererScene.
struct RendererSceneRegistration
{
    RendererSceneRegistration()
    {
        RegisterStaticInitCleanup([](void*) { CreateRendererScene(); }, [](void*) { DestroyRendererScene(); },
                                  0, nullptr);
    }
} s_RendererSceneRegistration;
} // namespace

RendererScene::RendererScene() : m_LockCounter(0), m_StaticOrderDirty(false)
{
    EngineCallbackRegistry::Get().m_AfterCulling.Register(&MarkVisibleAfterCulling);
}

RendererScene::~RendererScene()
{
    m_IntermediateRenderers.Clear(0);
    m_LockCounter = 0;
    // Renderers still registered are told that they left.
    for (SceneNode& node : m_Nodes)
    {
        if (node.renderer != nullptr && node.removalPending == 0)
            TellNewHandle(node.renderer, kInvalidSceneHandle);
    }
    EngineCallbackRegistry::Get().m_AfterCulling.Unregister(&MarkVisibleAfterCulling);
}

SceneHandle RendererScene::AddRenderer(BaseRenderer* renderer)
{
    if (m_LockCounter != 0 || renderer == nullptr)
        return kInvalidSceneHandle;
    CullingRecord record;
    renderer->GetCullingData(record);
    SceneNode node;
    node.renderer = renderer;
    // The culling tests read this copy of the layer; ApplyDirtyRenderers refreshes the culling
    // record but not the layer.
    node.layer = renderer->GetLayer();
    m_Nodes.push_back(node);
    m_CullingRecords.push_back(record);
    m_Visibility.push_back(0);
    return (SceneHandle)m_Nodes.size() - 1;
}

BaseRenderer* RendererScene::RemoveRenderer(SceneHandle handle)
{
    if (handle < 0 || handle >= GetNodeCount())
    {
        ErrorString("Invalid SceneHandle");
        return nullptr;
    }
    SceneNode& node = m_Nodes[(size_t)handle];
    BaseRenderer* renderer = node.renderer;
    if (m_LockCounter != 0)
    {
        // A second removal of the same node while locked would remove whatever moved there later.
        if (node.removalPending == 0)
        {
            node.removalPending = 1;
            m_PendingRemovals.push_back(handle);
        }
        return renderer;
    }
    // Removals still waiting from a lock go first, together with this one: moving the last node
    // into this slot could otherwise carry a waiting node away from its recorded handle.
    if (!m_PendingRemovals.empty())
    {
        if (node.removalPending == 0)
        {
            node.removalPending = 1;
            m_PendingRemovals.push_back(handle);
        }
        ApplyPendingRemovals();
        return renderer;
    }
    RemoveNow(handle);
    return renderer;
}

void RendererScene::RemoveNow(SceneHandle handle)
{
    if (handle < GetStaticCount())
    {
        m_Visibility[(size_t)handle] = 0;
        m_Nodes[(size_t)handle].renderer = nullptr;
        m_Nodes[(size_t)handle].dirtyQueued = 0;
        return;
    }
    const SceneHandle last = GetNodeCount() - 1;
    // With nodes 0 to 4, removing 1 copies node 4 into slot 1 and shrinks the arrays to four
    // entries; removing 4 just pops it.
    if (handle != last && m_Nodes[(size_t)last].renderer != nullptr)
    {
        m_Nodes[(size_t)handle] = m_Nodes[(size_t)last];
        m_CullingRecords[(size_t)handle] = m_CullingRecords[(size_t)last];
        m_Visibility[(size_t)handle] = m_Visibility[(size_t)last] != 0 ? 1 : 0;
        // The entry for the old slot no longer leads to this node, so its new handle is queued as
        // well.
        if (m_Nodes[(size_t)handle].dirtyQueued != 0)
            m_DirtyQueue.push_back(handle);
        // A node whose own removal is pending has already been told it left.
        if (m_Nodes[(size_t)handle].removalPending == 0)
            TellNewHandle(m_Nodes[(size_t)handle].renderer, handle);
    }
    m_Nodes.pop_back();
    m_CullingRecords.pop_back();
    m_Visibility.pop_back();
}

void RendererScene::ApplyPendingRemovals()
{
    if (m_PendingRemovals.empty())
        return;
    // Highest handle first, so a node moved into a gap is not itself waiting for removal. For
    // handles 1 and 4 of five nodes, 4 is popped and then node 3 fills slot 1. The other way
    // round, node 4 would move to slot 1 and handle 4 would be out of range.
    std::sort(m_PendingRemovals.begin(), m_PendingRemovals.end());
    for (size_t i = m_PendingRemovals.size(); i-- > 0;)
    {
        const SceneHandle handle = m_PendingRemovals[i];
        if (handle < GetNodeCount())
            RemoveNow(handle);
    }
    m_PendingRemovals.clear();
}

// The node's dirtyQueued flag must be set as well, or ApplyDirtyRenderers passes over the entry.
// The first refresh clears that flag, so a handle queued twice costs one refresh.
void RendererScene::QueueDirty(SceneHandle handle)
{
    m_DirtyQueue.push_back(handle);
}

void RendererScene::ApplyDirtyRenderers()
{
    for (int32_t index : m_DirtyQueue)
    {
        if (index < 0 || index >= GetNodeCount())
            continue;
        SceneNode& node = m_Nodes[(size_t)index];
        // A node whose removal is pending may point at a renderer that is gone.
        if (node.dirtyQueued == 0 || node.renderer == nullptr || node.removalPending != 0)
            continue;
        node.renderer->GetCullingData(m_CullingRecords[(size_t)index]);
        node.dirtyQueued = 0;
    }
    m_DirtyQueue.clear();
}

void RendererScene::MarkVisible(const CullIndexList& visibleStatic, const CullIndexList& visibleDynamic)
{
    const int32_t count = GetNodeCount();
    const int32_t staticCount = GetStaticCount();
    for (int32_t k = 0; k < visibleStatic.count; ++k)
    {
        const int32_t index = visibleStatic.indices[k];
        if (index >= 0 && index < staticCount)
            m_Visibility[(size_t)index] |= kVisibleThisFrame;
    }
    for (int32_t k = 0; k < visibleDynamic.count; ++k)
    {
        const int32_t index = visibleDynamic.indices[k];
        // Dynamic results count from the start of the dynamic part; adding the static count turns
        // them into node indices.
        const int32_t node = index + staticCount;
        if (index >= 0 && node < count)
            m_Visibility[(size_t)node] |= kVisibleThisFrame;
    }
    SetLocked(true);
    // The handlers may remove renderers (deferred under the lock) but never resize the arrays.
    for (int32_t i = 0; i < count; ++i)
    {
        // Equality, not a bit test: a byte of 1 is newly visible. A renderer seen last frame has
        // 3, and one already told by an earlier cull this frame has 5, so neither is told again.
        if (m_Visibility[(size_t)i] != kVisibleThisFrame)
            continue;
        SceneNode& node = m_Nodes[(size_t)i];
        if (node.renderer == nullptr || node.removalPending != 0)
            continue;
        m_Visibility[(size_t)i] |= kBecameVisibleSent;
        node.renderer->BecameVisible();
    }
    SetLocked(false);
}

void RendererScene::NotifyInvisible()
{
    // Locked so that a handler that removes a renderer cannot move another node under the walk.
    SetLocked(true);
    for (size_t i = 0; i < m_Nodes.size(); ++i)
    {
        const uint8_t byte = m_Visibility[i];
        if (byte == kVisibleLastFrame && m_Nodes[i].renderer != nullptr && m_Nodes[i].removalPending == 0)
            m_Nodes[i].renderer->BecameInvisible();
        // Moves this frame's bit into the last-frame bit and drops the rest: 5 becomes 2. If no
        // cull marks the node before the next call, the byte is still 2, BecameInvisible is sent
        // and the byte drops to 0.
        m_Visibility[i] = (uint8_t)((byte & kVisibleThisFrame) << 1);
    }
    SetLocked(false);
    // An outer lock may still be held; moving nodes then would upset its holder's indices, so the
    // removals keep waiting.
    if (m_LockCounter == 0)
        ApplyPendingRemovals();
}

RendererScene& GetRendererScene()
{
    if (s_RendererScene == nullptr)
        CreateRendererScene();
    return *s_RendererScene;
}

void CreateRendererScene()
{
    if (s_RendererScene == nullptr)
        s_RendererScene = new RendererScene();
}

void DestroyRendererScene()
{
    delete s_RendererScene;
    s_RendererScene = nullptr;
}
