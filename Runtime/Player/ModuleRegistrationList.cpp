#include "Runtime/Audio/AudioModule.h"
#include "Runtime/Physics/PhysicsModule.h"
#include "Runtime/Player/PlayerStartupLists.h"
#include "Runtime/Text/TextRenderingModule.h"

void RegisterAllModules()
{
    // The immediate-mode GUI joins here when it is written.
    RegisterAudioModule();
    RegisterPhysicsModule();
    RegisterTextRenderingModule();
}
