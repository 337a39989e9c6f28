#pragma once
// Calls LateUpdate on the enabled behaviours of active GameObjects, after the update pass.
#include "Runtime/Objects/Behaviours/BaseBehaviourManager.h"

class LateBehaviourManager : public BaseBehaviourManager
{
public:
    // Calls LateUpdate on every registered behaviour, in execution order.
    void Update() override;
};

// The one instance; it exists from the Behaviour class's init callback to its cleanup callback.
LateBehaviourManager& GetLateBehaviourManager();
// True while the instance exists.
bool HasLateBehaviourManager();
// Class init and cleanup of Behaviour; creating twice keeps the existing instance.
void CreateLateBehaviourManager();
void DeleteLateBehaviourManager();
