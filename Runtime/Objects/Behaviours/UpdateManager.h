#pragma once
// The update pass near the end of the frame. No engine class joins it; its lists stay empty.
#include "Runtime/Objects/Behaviours/BaseBehaviourManager.h"

class UpdateManager : public BaseBehaviourManager
{
public:
    // Calls Update on every registered behaviour, in execution order.
    void Update() override;
};

// The one instance; it exists from the Behaviour class's init callback to its cleanup callback.
UpdateManager& GetUpdateManager();
// True while the instance exists.
bool HasUpdateManager();
// Class init and cleanup of Behaviour; creating twice keeps the existing instance.
void CreateUpdateManager();
void DeleteUpdateManager();
