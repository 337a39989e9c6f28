#pragma once
#include <cstdint>
// Global slots through which the engine reaches its optional modules. A module fills its slot when it
// is created and clears it when it is destroyed; every user tests the pointer and skips its work when
// the slot is empty. Slots are written on the main thread during start-up and clean-up only.

// Audio module (object AudioModule).
namespace AudioKit
{
class DSP;
}
class AudioCustomFilter;
class AudioClip;
class Behaviour;
class IAudio
{
public:
    virtual ~IAudio() = default;
    // The listener pause (no caller in the player).
    virtual void SetPaused(bool) {}
    virtual void SetApplicationPaused(bool paused) = 0;
    virtual void FixedUpdate() = 0;
    virtual void Update() = 0;
    // Quit steps of every registered audio mixer.
    virtual void ApplicationQuit() = 0;
    // Per-frame step of every registered audio mixer after the late update.
    virtual void PostLateUpdate() = 0;
    // Before the previous scene is unloaded.
    virtual void LevelLoadHook() {}
    virtual void RegistryHookA() {}
    virtual void RegistryHookB() {}
    // A clip over a web download; null when it cannot be made (not offered by this engine).
    virtual AudioClip* CreateClip(void*, int32_t, int32_t, int32_t) { return nullptr; }
    virtual bool IsSupportedAudioFile(const char*) { return false; }
    // The audio filter hooks of script behaviours.
    virtual AudioKit::DSP* GetOrCreateCustomFilterDSP(AudioCustomFilter*) { return nullptr; }
    virtual AudioCustomFilter* CreateCustomFilter(Behaviour*) { return nullptr; }
    virtual void DestroyCustomFilter(AudioCustomFilter*) {}
    virtual AudioKit::DSP* GetCustomFilterDSP(AudioCustomFilter*) { return nullptr; }
    virtual void SetDSPBypass(AudioKit::DSP*, bool) {}
    virtual void ReawakeAudioManager(int32_t) {}
};

// Physics module (object PhysicsModule).
class IPhysics
{
public:
    virtual ~IPhysics() = default;
    // Gives back a collision mesh cooked from a Mesh (the handles its collision data holds).
    virtual void ReleaseTriangleMesh(void*) {}
    virtual void ReleaseConvexMesh(void*) {}
};

// Ray casts into the physics scene (object PhysXRaycast).
class IRaycast
{
public:
    virtual ~IRaycast() = default;
};

// Text rendering module (object TextRenderingModule).
class ITextRendering
{
public:
    virtual ~ITextRendering() = default;
    virtual void DestroyAllTextMeshGenerators() = 0;
};

// Immediate-mode GUI module (object IMGUIModule).
class IIMGUI
{
public:
    virtual ~IIMGUI() = default;
};

// Realtime global illumination (object EnlightenRuntimeManager).
class IEnlighten
{
public:
    virtual ~IEnlighten() = default;
};

// Extensions this engine never provides: their slots stay empty and their users take the
// no-extension path.
class NetworkSyncExtension
{
public:
    virtual ~NetworkSyncExtension() = default;
};
class AnimationModuleInterface
{
public:
    virtual ~AnimationModuleInterface() = default;
};
class PauseAudioHookInterface
{
public:
    virtual ~PauseAudioHookInterface() = default;
};
class Physics2DInterface
{
public:
    virtual ~Physics2DInterface() = default;
};
class SceneGeometryExtension
{
public:
    virtual ~SceneGeometryExtension() = default;
};
class LightCullingExtension
{
public:
    virtual ~LightCullingExtension() = default;
};
class PlayerLoopExtension
{
public:
    virtual ~PlayerLoopExtension() = default;
};
class PerFrameExtension
{
public:
    virtual ~PerFrameExtension() = default;
};
class DisplayExtension
{
public:
    virtual ~DisplayExtension() = default;
};

// Getters: any thread. Setters: only the module itself, on the main thread; null clears.
IAudio* GetIAudio();
void SetIAudio(IAudio* module);
IPhysics* GetIPhysics();
void SetIPhysics(IPhysics* module);
IRaycast* GetIRaycast();
void SetIRaycast(IRaycast* module);
ITextRendering* GetITextRendering();
void SetITextRendering(ITextRendering* module);
IIMGUI* GetIIMGUI();
void SetIIMGUI(IIMGUI* module);
IEnlighten* GetIEnlighten();
void SetIEnlighten(IEnlighten* module);

// Never filled in this engine: always null.
NetworkSyncExtension* GetNetworkSyncExtension();
AnimationModuleInterface* GetAnimationModuleInterface();
PauseAudioHookInterface* GetPauseAudioHookInterface();
Physics2DInterface* GetPhysics2DInterface();
SceneGeometryExtension* GetSceneGeometryExtension();
LightCullingExtension* GetLightCullingExtension();
PlayerLoopExtension* GetPlayerLoopExtension();
PerFrameExtension* GetPerFrameExtension();
DisplayExtension* GetDisplayExtension();
