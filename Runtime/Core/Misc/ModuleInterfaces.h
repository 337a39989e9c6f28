#pragma once
// Global slots through which the engine reaches its optional modules. A module fills its slot when it
// is created and clears it when it is destroyed; every user tests the pointer and skips its work when
// the slot is empty. Slots are written on the main thread during start-up and clean-up only.

#include <cstdint>

#include "Runtime/Core/Math/Color.h"
#include "Runtime/Core/Math/Vector2.h"

class UTF16String;
class TextMeshGenerator;
struct Rectf;
namespace TextRendering
{
class Font;
}

// Audio module (object AudioModule).
class IAudio
{
public:
    virtual ~IAudio() = default;
    virtual void SetApplicationPaused(bool paused) = 0;
    virtual void FixedUpdate() = 0;
    virtual void Update() = 0;
    // Quit steps of every registered audio mixer.
    virtual void ApplicationQuit() = 0;
    // Per-frame step of every registered audio mixer after the late update.
    virtual void PostLateUpdate() = 0;
};

// Physics module (object PhysicsModule).
class IPhysics
{
public:
    virtual ~IPhysics() = default;
};

// Ray casts into the physics scene (object PhysXRaycast).
class IRaycast
{
public:
    virtual ~IRaycast() = default;
};

// Text rendering module (object TextRenderingModule): text laid out once into cached meshes.
class ITextRendering
{
public:
    virtual ~ITextRendering() = default;
    // Never null; owned by the module's cache, valid until the next frame's purge or a rebuild.
    // font null: the default font. anchor 9: any; alignment 3: from the anchor.
    virtual TextMeshGenerator* GetTextMeshGenerator(const UTF16String& text, TextRendering::Font* font,
                                                    int32_t anchor, int32_t alignment, bool richText,
                                                    bool pixelCorrect, PackedColorRGBA color, float width,
                                                    float tabSize, float lineSpacing, float characterSize,
                                                    int32_t fontSize, int32_t style) = 0;
    virtual Vector2f GetCursorPosition(TextMeshGenerator& generator, const Rectf& rectangle,
                                       int32_t index) = 0;
    virtual int32_t GetCursorIndexAtPosition(TextMeshGenerator& generator, const Rectf& rectangle,
                                             Vector2f point) = 0;
    virtual void DestroyAllTextMeshGenerators() = 0;
    // The index of the character at that offset, or -1.
    virtual int32_t GetCharacterIndexAtWidth(TextRendering::Font& font, const UTF16String& text, int32_t size,
                                             int32_t style, float offset) = 0;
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
