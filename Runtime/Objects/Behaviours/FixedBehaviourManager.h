#pragma once
// Calls FixedUpdate on the enabled behaviours of active GameObjects, inside every fixed step.
#include "Runtime/Objects/Behaviours/BaseBehaviourManager.h"

class FixedBehaviourManager : public BaseBehaviourManager
{
public:
    // Calls FixedUpdate on every registered behaviour, in execution order.
    void Update() override;
};

// The one instance; it exists from the Behaviour class's init callback to its cleanup callback.
FixedBehaviourManager& GetFixedBehaviourManager();
// True while the instance exists.
bool HasFixedBehaviourManager();
// Class init and cleanup of Behaviour; creating twice keeps the existing instance.
void CreateFixedBehaviourManager();
void DeleteFixedBehaviourManager();
