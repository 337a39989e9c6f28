/*
 * Runs Behaviour::FixedUpdate over the registered behaviours and owns the one manager instance;
 * callers that may run outside its lifetime need to ask HasFixedBehaviourManager before taking the
 * reference.
 */
#include "Runtime/Objects/Behaviours/FixedBehaviourManager.h"

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Objects/Behaviours/Behaviour.h"

namespace
{
FixedBehaviourManager* gFixedBehaviourManager = nullptr;
} // namespace

void FixedBehaviourManager::Update()
{
    CommonUpdate(&Behaviour::FixedUpdate);
}

FixedBehaviourManager& GetFixedBehaviourManager()
{
    return *gFixedBehaviourManager;
}

bool HasFixedBehaviourManager()
{
    return gFixedBehaviourManager != nullptr;
}

void CreateFixedBehaviourManager()
{
    if (gFixedBehaviourManager == nullptr)
        gFixedBehaviourManager = VexelNew<FixedBehaviourManager>(kMemDefault);
}

void DeleteFixedBehaviourManager()
{
    VexelDelete(gFixedBehaviourManager, kMemDefault);
    // A null pointer here lets CreateFixedBehaviourManager build a fresh instance later.
    gFixedBehaviourManager = nullptr;
}
