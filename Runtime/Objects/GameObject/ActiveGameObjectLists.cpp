/*
 * Keeps one heap array of sentinel nodes, with membership held in the links of the nodes
 * themselves. Creation must precede any useful lookup; linking then changes only neighbouring
 * nodes and allocates nothing. Teardown empties each ring before freeing the array, and repeating
 * either step does nothing.
 */
#include "Runtime/Objects/GameObject/ActiveGameObjectLists.h"

#include "Runtime/Core/Allocator/MemoryMacros.h"

namespace
{
GameObjectListNode* gActiveLists = nullptr;
} // namespace

void GameObjectListNode::Unlink()
{
    if (m_Previous == nullptr)
        return;
    m_Previous->m_Next = m_Next;
    m_Next->m_Previous = m_Previous;
    m_Previous = nullptr;
    m_Next = nullptr;
}

void GameObjectListNode::InsertAfter(GameObjectListNode& position)
{
    // Must run before the links are overwritten, or the old neighbours would still point here;
    // position must be a linked node other than this one.
    Unlink();
    m_Previous = &position;
    m_Next = position.m_Next;
    position.m_Next->m_Previous = this;
    position.m_Next = this;
}

void CreateActiveGameObjectLists()
{
    if (gActiveLists != nullptr)
        return;
    gActiveLists = static_cast<GameObjectListNode*>(
        VEXEL_MALLOC(kMemBaseObject, sizeof(GameObjectListNode) * kActiveGameObjectListCount));
    for (int32_t index = 0; index < kActiveGameObjectListCount; ++index)
    {
        GameObjectListNode* sentinel = new (&gActiveLists[index]) GameObjectListNode();
        // Self-links mark an empty ring and spare insertion and unlinking any null checks at the
        // ends.
        sentinel->m_Previous = sentinel;
        sentinel->m_Next = sentinel;
    }
}

void DestroyActiveGameObjectLists()
{
    if (gActiveLists == nullptr)
        return;
    // Members still linked are cut loose so that they never point into freed sentinels.
    for (int32_t index = 0; index < kActiveGameObjectListCount; ++index)
    {
        GameObjectListNode& sentinel = gActiveLists[index];
        // Each Unlink advances sentinel.m_Next, so the loop ends once the ring is empty.
        while (sentinel.m_Next != &sentinel)
            sentinel.m_Next->Unlink();
    }
    VEXEL_FREE(kMemBaseObject, gActiveLists);
    gActiveLists = nullptr;
}

GameObjectListNode* GetActiveGameObjectList(int32_t index)
{
    // The unsigned cast rejects negatives too: -1 becomes 4294967295, which is above 1.
    if (gActiveLists == nullptr || (uint32_t)index >= (uint32_t)kActiveGameObjectListCount)
        return nullptr;
    return &gActiveLists[index];
}
