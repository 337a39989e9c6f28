#pragma once
// A script component in miniature: a behaviour in the update, fixed-update and late-update managers.
// A test class derives from it, says what each call does and registers itself as a Behaviour.
#include "Runtime/Objects/Behaviours/Behaviour.h"
#include "Runtime/Objects/Behaviours/BehaviourListNode.h"
#include "Runtime/Objects/Behaviours/BehaviourManager.h"
#include "Runtime/Objects/Behaviours/FixedBehaviourManager.h"
#include "Runtime/Objects/Behaviours/LateBehaviourManager.h"

namespace GameObjectTests
{
class UpdatingBehaviour : public Behaviour
{
public:
    explicit UpdatingBehaviour(MemoryLabel label)
        : Behaviour(label), m_UpdateNode(this), m_FixedNode(this), m_LateNode(this)
    {
    }
    void AddToManager() override
    {
        GetBehaviourManager().AddBehaviour(m_UpdateNode, 0);
        GetFixedBehaviourManager().AddBehaviour(m_FixedNode, 0);
        GetLateBehaviourManager().AddBehaviour(m_LateNode, 0);
    }
    void RemoveFromManager() override
    {
        m_UpdateNode.RemoveFromList();
        m_FixedNode.RemoveFromList();
        m_LateNode.RemoveFromList();
    }

private:
    BehaviourListNode m_UpdateNode;
    BehaviourListNode m_FixedNode;
    BehaviourListNode m_LateNode;
};
} // namespace GameObjectTests
