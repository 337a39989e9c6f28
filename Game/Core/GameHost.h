#pragma once
// The game's one scene behaviour: it measures the device at start and bridges the engine's frame
// messages to the game.
#include <cstdint>

#include "ManagedAPI/Core/CoreObjects.h"

namespace VexelEngine
{
struct Collider;
}

namespace Game
{
// The screen's shape as the layout reads it.
struct ScreenShape
{
    bool narrow;
    bool wide;
    float cameraAspectFactor;
};

struct GameHost : VexelEngine::CodeBehaviour
{
    VexelEngine::Ref<VexelEngine::Collider> playfieldCollider;
    bool narrowScreen;
    int32_t deviceClass;
    bool hudTrianglesPending;

    static inline bool wideScreen;
    static inline bool largeScreen;

    void Construct();
    void Start();
    void Setup();
    static void DebugLog(VexelEngine::Ref<zeptoc::String> text);

    // Device classes 0..3 (3 the most capable) from the device generation code; unknown codes are 3.
    static int32_t DeviceClassForGeneration(int32_t generation);
    // Screens that report no or a tiny density are measured at 128 dots per inch.
    static float EffectiveDpi(float reported);
    // `wasWide` keeps the wide flag once set: it is never reset.
    static ScreenShape ShapeOf(int32_t width, int32_t height, bool wasWide);
};

void RegisterGameHost(zeptoc::Image* image);
} // namespace Game
