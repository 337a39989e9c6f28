#pragma once
// The common part of the update managers: per execution-order key (ascending, may be negative)
// a list of behaviours being called and a list of those that joined since the last pass. The
// managers never own behaviours; they only link and unlink the nodes the behaviours carry.
#include <cstdint>

#include "Runtime/Core/Containers/LabelledContainers.h"
#include "Runtime/Objects/Behaviours/BehaviourListNode.h"

class Behaviour;

class BaseBehaviourManager
{
public:
    BaseBehaviourManager() = default;
    BaseBehaviourManager(const BaseBehaviourManager&) = delete;
    BaseBehaviourManager& operator=(const BaseBehaviourManager&) = delete;
    // Frees every list head and the map. Nodes still linked are cut loose first, so a behaviour
    // that outlives the manager can still leave it safely.
    virtual ~BaseBehaviourManager();
    virtual void Update() = 0;

    // Unlinks the node if it is linked anywhere, then appends it to the key's pending list; it
    // is first called in the next pass. Only the first use of a key allocates.
    void AddBehaviour(BehaviourListNode& node, int32_t executionOrderKey);
    // Moves every key's pending nodes, in order, to the end of its active list.
    void IntegrateLists();

    // For tests and diagnostics.
    bool HasKey(int32_t executionOrderKey) const { return m_Lists.count(executionOrderKey) != 0; }
    size_t GetActiveCount(int32_t executionOrderKey) const;
    size_t GetPendingCount(int32_t executionOrderKey) const;

protected:
    // One pass: integrate, then every key in ascending order through a SafeListIterator.
    void CommonUpdate(void (Behaviour::*call)());

private:
    struct Lists
    {
        BehaviourList active;
        BehaviourList pending;
    };
    using ListMap = core::map<int32_t, Lists*, kMemDefault>;

    ListMap m_Lists;
};
