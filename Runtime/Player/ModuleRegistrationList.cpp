#include "Runtime/Audio/AudioModule.h"
#include "Runtime/Physics/PhysicsModule.h"
#include "Runtime/Player/PlayerStartupLists.h"

void RegisterAllModules()
{
    // Text rendering and the immediate-mode GUI join here when they are written.
    RegisterAudioModule();
    RegisterPhysicsModule();
}
