/*
 * Holds one global pointer per optional module, with plain accessors around them. A getter returns
 * whatever its slot holds, without locking, creating or checking anything, so a caller sees null
 * until a setter has run and again after the slot is cleared. The extension slots are constant
 * null pointers, which makes the no-extension path the only one their users can take.
 */
#include "Runtime/Core/Misc/ModuleInterfaces.h"

namespace
{
// Borrowed pointers: a setter overwrites the slot without deleting the earlier module, so whoever
// created a module must clear its slot before destroying it.
IAudio* gAudio = nullptr;
IPhysics* gPhysics = nullptr;
IRaycast* gRaycast = nullptr;
ITextRendering* gTextRendering = nullptr;
IIMGUI* gIMGUI = nullptr;
IEnlighten* gEnlighten = nullptr;
// Starts null like the extension slots below, but is not const because it has a setter.
AnimationModuleInterface* gAnimationModuleInterface = nullptr;

// No setter exists for these; they are slots only so that their users have one place to ask.
NetworkSyncExtension* const gNetworkSyncExtension = nullptr;
PauseAudioHookInterface* const gPauseAudioHookInterface = nullptr;
Physics2DInterface* const gPhysics2DInterface = nullptr;
SceneGeometryExtension* const gSceneGeometryExtension = nullptr;
LightCullingExtension* const gLightCullingExtension = nullptr;
PlayerLoopExtension* const gPlayerLoopExtension = nullptr;
PerFrameExtension* const gPerFrameExtension = nullptr;
DisplayExtension* const gDisplayExtension = nullptr;
} // namespace

IAudio* GetIAudio()
{
    return gAudio;
}
// Replaces the pointer unconditionally. Callers that kept an earlier result of the getter are not
// told, so a kept pointer can outlive its module.
void SetIAudio(IAudio* module)
{
    gAudio = module;
}
IPhysics* GetIPhysics()
{
    return gPhysics;
}
void SetIPhysics(IPhysics* module)
{
    gPhysics = module;
}
IRaycast* GetIRaycast()
{
    return gRaycast;
}
void SetIRaycast(IRaycast* module)
{
    gRaycast = module;
}
ITextRendering* GetITextRendering()
{
    return gTextRendering;
}
void SetITextRendering(ITextRendering* module)
{
    gTextRendering = module;
}
IIMGUI* GetIIMGUI()
{
    return gIMGUI;
}
void SetIIMGUI(IIMGUI* module)
{
    gIMGUI = module;
}
IEnlighten* GetIEnlighten()
{
    return gEnlighten;
}
void SetIEnlighten(IEnlighten* module)
{
    gEnlighten = module;
}

NetworkSyncExtension* GetNetworkSyncExtension()
{
    return gNetworkSyncExtension;
}
AnimationModuleInterface* GetAnimationModuleInterface()
{
    return gAnimationModuleInterface;
}
void SetAnimationModuleInterface(AnimationModuleInterface* module)
{
    gAnimationModuleInterface = module;
}
PauseAudioHookInterface* GetPauseAudioHookInterface()
{
    return gPauseAudioHookInterface;
}
Physics2DInterface* GetPhysics2DInterface()
{
    return gPhysics2DInterface;
}
SceneGeometryExtension* GetSceneGeometryExtension()
{
    return gSceneGeometryExtension;
}
LightCullingExtension* GetLightCullingExtension()
{
    return gLightCullingExtension;
}
PlayerLoopExtension* GetPlayerLoopExtension()
{
    return gPlayerLoopExtension;
}
PerFrameExtension* GetPerFrameExtension()
{
    return gPerFrameExtension;
}
DisplayExtension* GetDisplayExtension()
{
    return gDisplayExtension;
}
