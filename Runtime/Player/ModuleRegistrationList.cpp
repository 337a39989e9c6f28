#include "Runtime/Physics/PhysicsModule.h"
#include "Runtime/Player/PlayerStartupLists.h"

void RegisterAllModules()
{
    RegisterPhysicsModule();
}
