#pragma once
// The promotion overlay: a scene behaviour that dims the game, slides the downloaded promotion
// image up into a frame in the middle of the screen and offers a close button on its top-right
// corner. Tapping the image opens the promotion's address; either tap fades the overlay out. It
// works in screen pixels through the immediate-mode GUI, and while it covers the screen the game
// reads no input (`inputCaptured`).
#include <cstdint>

#include "Game/Core/ManagedHelpers.h"
#include "ManagedAPI/Core/CoreObjects.h"
#include "ManagedAPI/GUI/GUIStyles.h"
#include "ManagedAPI/Math/Colors.h"
#include "ManagedAPI/Math/Rect.h"
#include "ManagedAPI/Math/Vectors.h"

namespace Game
{
struct PromoOverlay : VexelEngine::CodeBehaviour
{
    float fade;
    int32_t guiCalls;
    int32_t screenWidth;
    int32_t screenHeight;
    Ref<VexelEngine::Texture> dimTexture;
    Ref<VexelEngine::Texture> closeTexture;
    Ref<VexelEngine::GUISkin> skin;
    VexelEngine::Vector2 centre;
    VexelEngine::Vector2 imageSize;
    VexelEngine::Rect imageRect;
    VexelEngine::Rect closeRect;
    int32_t closeSize;
    VexelEngine::Color normalColour;
    VexelEngine::Color imagePressedColour;
    VexelEngine::Color closePressedColour;
    VexelEngine::Color closeColour;
    VexelEngine::Color imageColour;

    // Shared with the promotion list and the game's input handling (main thread only).
    static inline bool showRequested = false;
    static inline bool inputCaptured = false;
    static inline Ref<VexelEngine::Texture> image;
    // Texts made once, so a frame of the overlay allocates nothing.
    static inline Ref<zeptoc::String> emptyText;
    static inline Ref<zeptoc::String> closedText;
    static inline Ref<zeptoc::String> openedText;

    void Construct();
    // Every frame, before the GUI pass: follows the screen's size.
    void Update() { Layout(); }
    void Layout();
    void LayoutFor(int32_t width, int32_t height);
    void OnGUI();
    // One GUI call with the frame's time step and whether button 0 was released this frame.
    void DoGUI(float deltaTime, bool released);

    static void ForgetStatics();
};

void RegisterPromoOverlay(zeptoc::Image* image);
} // namespace Game
