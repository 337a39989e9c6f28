#pragma once
// The game's one scene behaviour: it measures the device at start, builds the game and bridges the
// engine's frame messages to it.
#include <cstdint>

#include "Game/Core/ManagedHelpers.h"
#include "ManagedAPI/Core/CoreObjects.h"

namespace VexelEngine
{
struct Camera;
struct Collider;
struct TextAsset;
} // namespace VexelEngine

namespace Game
{
struct GameCore;
struct MeshLayer;
struct GameAudio;
struct CameraRig;

// The screen's shape as the layout reads it.
struct ScreenShape
{
    bool narrow;
    bool wide;
    float cameraAspectFactor;
};

struct GameHost : VexelEngine::CodeBehaviour
{
    Ref<GameCore> core;
    Ref<VexelEngine::GameObject> spriteMeshObject;
    Ref<MeshLayer> spriteLayer;
    Ref<VexelEngine::GameObject> hudMeshObject;
    Ref<MeshLayer> hudLayer;
    Ref<VexelEngine::GameObject> audioObject;
    Ref<GameAudio> audio;
    Ref<VexelEngine::Camera> pointerCamera;
    Ref<VexelEngine::Camera> mainCamera;
    Ref<CameraRig> cameraRig;
    Ref<VexelEngine::Collider> playfieldCollider;
    bool narrowScreen;
    int32_t deviceClass;
    bool hudTrianglesPending;
    // The game's tables and texts, given in the scene.
    Ref<VexelEngine::TextAsset> gameTables;
    Ref<VexelEngine::TextAsset> gameTexts;

    static inline bool wideScreen;
    static inline bool largeScreen;

    void Construct();
    static void InitStatics();
    void Start();
    void Setup();
    void Update();
    void Render();
    void HoldAndSave(bool paused);
    void SaveBeforeQuit();
    static void DebugLog(Ref<zeptoc::String> text);

    // Device classes 0..3 (3 the most capable) from the device generation code; unknown codes are 3.
    static int32_t DeviceClassForGeneration(int32_t generation);
    // Screens that report no or a tiny density are measured at 128 dots per inch.
    static float EffectiveDpi(float reported);
    // `wasWide` keeps the wide flag once set: it is never reset.
    static ScreenShape ShapeOf(int32_t width, int32_t height, bool wasWide);
};

void RegisterGameHost(zeptoc::Image* image);
} // namespace Game
