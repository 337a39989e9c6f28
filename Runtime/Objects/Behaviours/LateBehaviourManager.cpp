/*
 * Runs Behaviour::LateUpdate over the registered behaviours and owns the one manager instance,
 * whose getter is valid only between CreateLateBehaviourManager and DeleteLateBehaviourManager.
 */
#include "Runtime/Objects/Behaviours/LateBehaviourManager.h"

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Objects/Behaviours/Behaviour.h"

namespace
{
LateBehaviourManager* gLateBehaviourManager = nullptr;
} // namespace

void LateBehaviourManager::Update()
{
    CommonUpdate(&Behaviour::LateUpdate);
}

LateBehaviourManager& GetLateBehaviourManager()
{
    return *gLateBehaviourManager;
}

bool HasLateBehaviourManager()
{
    return gLateBehaviourManager != nullptr;
}

void CreateLateBehaviourManager()
{
    if (gLateBehaviourManager == nullptr)
        gLateBehaviourManager = VexelNew<LateBehaviourManager>(kMemDefault);
}

void DeleteLateBehaviourManager()
{
    VexelDelete(gLateBehaviourManager, kMemDefault);
    // Without this, the create function would take the deleted manager for a live one and keep it.
    gLateBehaviourManager = nullptr;
}
