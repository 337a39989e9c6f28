/*
 * Runs Behaviour::Update over the registered behaviours and holds the single manager, which must
 * have been created before GetBehaviourManager dereferences it.
 */
#include "Runtime/Objects/Behaviours/BehaviourManager.h"

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Objects/Behaviours/Behaviour.h"

namespace
{
BehaviourManager* gBehaviourManager = nullptr;
} // namespace

void BehaviourManager::Update()
{
    CommonUpdate(&Behaviour::Update);
}

BehaviourManager& GetBehaviourManager()
{
    return *gBehaviourManager;
}

bool HasBehaviourManager()
{
    return gBehaviourManager != nullptr;
}

void CreateBehaviourManager()
{
    if (gBehaviourManager == nullptr)
        gBehaviourManager = VexelNew<BehaviourManager>(kMemDefault);
}

void DeleteBehaviourManager()
{
    VexelDelete(gBehaviourManager, kMemDefault);
    // Cleared so that HasBehaviourManager turns false and a later create makes a new instance.
    gBehaviourManager = nullptr;
}
