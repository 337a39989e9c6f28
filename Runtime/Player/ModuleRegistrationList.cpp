#include "Runtime/Player/PlayerStartupLists.h"

void RegisterAllModules()
{
    // No module (audio, physics, text rendering, immediate-mode GUI) is part of this player yet.
}
