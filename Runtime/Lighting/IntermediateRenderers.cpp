/*
 * Keeps a list of one-frame renderers as two parallel arrays, where entry i of the nodes and entry
 * i of the culling records describe the same renderer. Add extends both arrays and Clear cuts both
 * from an index on, deleting the renderers it drops. Separately, one memory pool per renderer kind
 * is created and destroyed through callbacks given to the static-init registry.
 */
#include "Runtime/Lighting/IntermediateRenderers.h"

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Allocator/MemoryPool.h"
#include "Runtime/Core/Misc/StaticInitCleanupRegistry.h"

void IntermediateRenderers::Add(BaseRenderer* renderer, const AABB& worldBounds)
{
    if (renderer == nullptr)
        return;
    SceneNode node;
    node.renderer = renderer;
    // The layer is copied here, so a later change of the renderer's layer does not reach the node.
    node.layer = renderer->GetLayer();
    CullingRecord record;
    record.worldBounds = worldBounds;
    m_Nodes.push_back(node);
    m_Records.push_back(record);
}

void IntermediateRenderers::Clear(size_t firstIndex)
{
    const size_t count = m_Nodes.size();
    if (firstIndex > count)
        firstIndex = count;
    for (size_t i = firstIndex; i < count; ++i)
    {
        // The nodes hold plain pointers, so the renderers must be deleted before the arrays shrink
        // and the pointers are lost.
        delete m_Nodes[i].renderer;
        m_Nodes[i].renderer = nullptr;
    }
    m_Nodes.resize_uninitialized(firstIndex);
    m_Records.resize_uninitialized(firstIndex);
}

namespace
{
const char* const kPoolNames[kIntermediateRendererKindCount] = {
    "MeshIntermediateRenderer", "CanvasBatchIntermediateRenderer", "SpriteIntermediateRenderer"};
MemoryPool* s_Pools[kIntermediateRendererKindCount] = {};
constexpr int32_t kPoolBubbleSize = 64 * 1024;

// No kind has a class of its own in this build; each pool is sized for the renderer base they share.
template <int Kind> void CreatePool(void*)
{
    // The null test keeps an existing pool when the callback runs a second time.
    if (s_Pools[Kind] == nullptr)
        s_Pools[Kind] = VexelNew<MemoryPool>(kMemPoolAlloc, false, kPoolNames[Kind], (int32_t)sizeof(BaseRenderer),
                                             kPoolBubbleSize, kMemPoolAlloc);
}

template <int Kind> void DestroyPool(void*)
{
    VexelDelete(s_Pools[Kind], kMemPoolAlloc);
    s_Pools[Kind] = nullptr;
}

[[maybe_unused]] void* gMeshPoolRegistration = RegisterStaticInitCleanupFromInitializer(
    &gMeshPoolRegistration, &CreatePool<kMeshIntermediateRenderer>, &DestroyPool<kMeshIntermediateRenderer>, 0,
    nullptr);
[[maybe_unused]] void* gCanvasBatchPoolRegistration = RegisterStaticInitCleanupFromInitializer(
    &gCanvasBatchPoolRegistration, &CreatePool<kCanvasBatchIntermediateRenderer>,
    &DestroyPool<kCanvasBatchIntermediateRenderer>, 0, nullptr);
[[maybe_unused]] void* gSpritePoolRegistration = RegisterStaticInitCleanupFromInitializer(
    &gSpritePoolRegistration, &CreatePool<kSpriteIntermediateRenderer>, &DestroyPool<kSpriteIntermediateRenderer>, 0,
    nullptr);
} // namespace

MemoryPool* GetIntermediateRendererPool(IntermediateRendererKind kind)
{
    // The range check covers kIntermediateRendererKindCount itself, which is an enumerator but has
    // no pool.
    return kind >= 0 && kind < kIntermediateRendererKindCount ? s_Pools[kind] : nullptr;
}

const char* GetIntermediateRendererPoolName(IntermediateRendererKind kind)
{
    return kind >= 0 && kind < kIntermediateRendererKindCount ? kPoolNames[kind] : "";
}
