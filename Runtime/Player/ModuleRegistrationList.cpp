#include "Runtime/Audio/AudioModule.h"
#include "Runtime/Player/PlayerStartupLists.h"

void RegisterAllModules()
{
    // Physics, text rendering and the immediate-mode GUI join here when they are written.
    RegisterAudioModule();
}
