/*
 * Keeps behaviours in one pair of lists per execution-order key and runs a chosen Behaviour method
 * over them. New nodes wait in the pending list until CommonUpdate merges it into the active one,
 * so a behaviour added during a pass is first called in the next.
 */
#include "Runtime/Objects/Behaviours/BaseBehaviourManager.h"

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Objects/Behaviours/Behaviour.h"

BaseBehaviourManager::~BaseBehaviourManager()
{
    for (ListMap::value_type& entry : m_Lists)
        VexelDelete(entry.second, kMemDefault);
    m_Lists.clear();
}

void BaseBehaviourManager::AddBehaviour(BehaviourListNode& node, int32_t executionOrderKey)
{
    // A new key starts as a null pointer and gets its lists at once, so the other methods can use
    // an entry without a null test.
    Lists*& lists = m_Lists[executionOrderKey];
    if (lists == nullptr)
        lists = VexelNew<Lists>(kMemDefault);
    // PushBack overwrites the node's links; its old neighbours would still point at it if it had
    // not left first.
    node.RemoveFromList();
    lists->pending.PushBack(node);
}

void BaseBehaviourManager::IntegrateLists()
{
    for (ListMap::value_type& entry : m_Lists)
        entry.second->active.SpliceBack(entry.second->pending);
}

size_t BaseBehaviourManager::GetActiveCount(int32_t executionOrderKey) const
{
    ListMap::const_iterator found = m_Lists.find(executionOrderKey);
    return found != m_Lists.end() ? found->second->active.GetSize() : 0;
}

size_t BaseBehaviourManager::GetPendingCount(int32_t executionOrderKey) const
{
    ListMap::const_iterator found = m_Lists.find(executionOrderKey);
    return found != m_Lists.end() ? found->second->pending.GetSize() : 0;
}

void BaseBehaviourManager::CommonUpdate(void (Behaviour::*call)())
{
    IntegrateLists();
    // Map iterators stay valid when a call creates a new key; such a key starts with an empty
    // active list and costs nothing in this pass.
    for (ListMap::iterator it = m_Lists.begin(); it != m_Lists.end(); ++it)
    {
        SafeListIterator iterator(it->second->active);
        while (BehaviourListNode* node = iterator.Next())
            (node->m_Behaviour->*call)();
    }
}
