/*
 * Runs Behaviour::Update over its own lists, separate from those of BehaviourManager, and holds
 * the single instance that the getter dereferences.
 */
#include "Runtime/Objects/Behaviours/UpdateManager.h"

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Objects/Behaviours/Behaviour.h"

namespace
{
UpdateManager* gUpdateManager = nullptr;
} // namespace

void UpdateManager::Update()
{
    CommonUpdate(&Behaviour::Update);
}

UpdateManager& GetUpdateManager()
{
    return *gUpdateManager;
}

bool HasUpdateManager()
{
    return gUpdateManager != nullptr;
}

void CreateUpdateManager()
{
    if (gUpdateManager == nullptr)
        gUpdateManager = VexelNew<UpdateManager>(kMemDefault);
}

void DeleteUpdateManager()
{
    VexelDelete(gUpdateManager, kMemDefault);
    // The create and has functions both judge by this pointer, so it must not outlive the object.
    gUpdateManager = nullptr;
}
