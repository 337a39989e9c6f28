#pragma once
// Calls Update on the enabled behaviours of active GameObjects, once per frame.
#include "Runtime/Objects/Behaviours/BaseBehaviourManager.h"

class BehaviourManager : public BaseBehaviourManager
{
public:
    // Calls Update on every registered behaviour, in execution order.
    void Update() override;
};

// The one instance; it exists from the Behaviour class's init callback to its cleanup callback.
BehaviourManager& GetBehaviourManager();
// True while the instance exists.
bool HasBehaviourManager();
// Class init and cleanup of Behaviour; creating twice keeps the existing instance.
void CreateBehaviourManager();
void DeleteBehaviourManager();
