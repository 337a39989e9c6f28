/*
 * Registers the audio classes, then installs the script hooks, in that order.
 */
#include "ManagedAPI/Audio/AudioObjects.h"
#include "ManagedAPI/VexelEngineAssembly.h"

namespace VexelEngine
{
void RegisterAudioClasses(zeptoc::Image* image)
{
    RegisterAudioObjectClasses(image);
    InstallAudioScriptHooks();
}
} // namespace VexelEngine
