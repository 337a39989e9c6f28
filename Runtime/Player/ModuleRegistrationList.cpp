/*
 * Registers five engine modules in a fixed order; start-up passes RegisterAllModules to
 * ModuleInitCallbacks just before running the initialize callbacks.
 */
#include "Runtime/Audio/AudioModule.h"
#include "Runtime/GI/EnlightenRuntimeManager.h"
#include "Runtime/IMGUI/IMGUIModule.h"
#include "Runtime/Physics/PhysicsModule.h"
#include "Runtime/Player/PlayerStartupLists.h"
#include "Runtime/Text/TextRenderingModule.h"

void RegisterAllModules()
{
    RegisterAudioModule();
    RegisterGIModule();
    RegisterIMGUIModule();
    RegisterPhysicsModule();
    RegisterTextRenderingModule();
}
