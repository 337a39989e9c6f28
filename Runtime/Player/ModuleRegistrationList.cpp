#include "Runtime/Player/PlayerStartupLists.h"
#include "Runtime/Text/TextRenderingModule.h"

void RegisterAllModules()
{
    // Audio, physics and the immediate-mode GUI are not part of this player yet.
    RegisterTextRenderingModule();
}
