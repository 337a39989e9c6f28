#pragma once
// RendererScene: the one registry of everything that can be culled. One node per registered
// renderer, with parallel arrays of culling records and visibility bytes that the culling jobs read
// without touching the renderers. A renderer's index in the node array is its SceneHandle.
//
// Main thread only. While culling sends script messages the scene is locked (a counter, not a
// mutex): additions are refused and removals deferred, so the arrays never change under a job.
#include <cstdint>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Lighting/BaseRenderer.h"
#include "Runtime/Lighting/CullingParameters.h"
#include "Runtime/Lighting/IntermediateRenderers.h"
#include "Runtime/Lighting/SceneNode.h"

using SceneHandle = int32_t;
constexpr SceneHandle kInvalidSceneHandle = -1;

// Visibility byte bits.
enum : uint8_t
{
    kVisibleThisFrame = 1,
    kVisibleLastFrame = 2,
    kBecameVisibleSent = 4,
};

class RendererScene
{
public:
    RendererScene();
    ~RendererScene();
    RendererScene(const RendererScene&) = delete;
    RendererScene& operator=(const RendererScene&) = delete;

    // -1 while locked; the caller stays out of the scene.
    SceneHandle AddRenderer(BaseRenderer* renderer);
    // Null and "Invalid SceneHandle" for a handle out of range. While locked the node stays (marked
    // removal-pending) until ApplyPendingRemovals.
    BaseRenderer* RemoveRenderer(SceneHandle handle);
    void ApplyDirtyRenderers();
    void ApplyPendingRemovals();
    void SetLocked(bool locked) { m_LockCounter += locked ? 1 : -1; }
    bool IsLocked() const { return m_LockCounter != 0; }
    void MarkVisible(const CullIndexList& visibleStatic, const CullIndexList& visibleDynamic);
    void NotifyInvisible();
    // The static part is always empty here (no occlusion data), so this only clears the flag.
    void RebuildStaticOrderIfDirty() { m_StaticOrderDirty = false; }
    void ClearIntermediateRenderers() { m_IntermediateRenderers.Clear(0); }
    IntermediateRenderers& GetIntermediateRenderers() { return m_IntermediateRenderers; }

    // Appends a node index to the dirty queue (the renderer keeps the queued flag).
    void QueueDirty(SceneHandle handle);

    int32_t GetStaticCount() const { return 0; }
    int32_t GetNodeCount() const { return (int32_t)m_Nodes.size(); }
    int32_t GetDynamicCount() const { return GetNodeCount() - GetStaticCount(); }
    SceneNode* GetNodes() { return m_Nodes.data(); }
    const SceneNode* GetNodes() const { return m_Nodes.data(); }
    const CullingRecord* GetCullingRecords() const { return m_CullingRecords.data(); }
    SceneNode* GetDynamicNodes() { return m_Nodes.data() + GetStaticCount(); }
    const CullingRecord* GetDynamicCullingRecords() const
    {
        return m_CullingRecords.data() + GetStaticCount();
    }
    const uint8_t* GetVisibilityBytes() const { return m_Visibility.data(); }
    SceneNode& GetNode(SceneHandle handle) { return m_Nodes[(size_t)handle]; }
    CullingRecord& GetCullingRecord(SceneHandle handle) { return m_CullingRecords[(size_t)handle]; }
    size_t GetPendingRemovalCount() const { return m_PendingRemovals.size(); }
    size_t GetDirtyCount() const { return m_DirtyQueue.size(); }

private:
    void RemoveNow(SceneHandle handle);

    IntermediateRenderers m_IntermediateRenderers;
    dynamic_array<int32_t> m_PendingRemovals;
    dynamic_array<SceneNode> m_Nodes;
    dynamic_array<CullingRecord> m_CullingRecords;
    dynamic_array<uint8_t> m_Visibility;
    dynamic_array<int32_t> m_DirtyQueue;
    int32_t m_LockCounter;
    bool m_StaticOrderDirty;
};

// The single instance, made at start-up and destroyed at shutdown; tests may create it again.
RendererScene& GetRendererScene();
void CreateRendererScene();
void DestroyRendererScene();
