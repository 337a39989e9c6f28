#pragma once
// Mouse messages for game objects: once per frame the object under the pointer is found in three
// slots (0: GUI layer elements, 1: 3D physics, 2: 2D physics) and sent named messages on press,
// hold, release, enter, over and exit.
#include <cstdint>

#include "ManagedAPI/Rendering/RenderingClasses.h"

namespace VexelEngine
{
struct MouseHitInfo
{
    Ref<GameObject> target;
    Ref<Camera> camera;

    void SendMessage(Ref<zeptoc::String> name);
    static bool Compare(MouseHitInfo a, MouseHitInfo b);
    static bool IsValid(MouseHitInfo hit);
};

struct SendMouseEvents : zeptoc::Object
{
    static constexpr int32_t kSlotCount = 3;
    // Registered static fields: the runtime releases them when it stops.
    static inline bool s_MouseUsed = false;
    static inline Ref<zeptoc::TypedArray<MouseHitInfo>> s_LastHit;
    static inline Ref<zeptoc::TypedArray<MouseHitInfo>> s_MouseDownHit;
    static inline Ref<zeptoc::TypedArray<MouseHitInfo>> s_CurrentHit;
    static inline Ref<zeptoc::TypedArray<Ref<Camera>>> s_Cameras;
    // The argument of the latest dispatch (-1 before any); the player loop's choice shows nowhere else.
    static inline int32_t s_LastSkipRenderTextureCameras = -1;

    static void InitialiseStatics();
    static void SetMouseMoved();
    // skipRenderTextureCameras non-zero: cameras drawing into a texture hit nothing.
    static void DoSendMouseEvents(int32_t skipRenderTextureCameras);
    static void SendEventsForSlot(int32_t slot, MouseHitInfo hit);
};

// The seven messages, in the order a press, drag and release on a newly hit object sends them
// first: enter, over, down, drag, up-as-button, up; exit when the pointer leaves.
inline constexpr const char* kMouseEnterMessage = "OnPointerEnter";
inline constexpr const char* kMouseOverMessage = "OnPointerOver";
inline constexpr const char* kMouseExitMessage = "OnPointerExit";
inline constexpr const char* kMouseDownMessage = "OnPointerDown";
inline constexpr const char* kMouseDragMessage = "OnPointerDrag";
inline constexpr const char* kMouseUpAsButtonMessage = "OnPointerClick";
inline constexpr const char* kMouseUpMessage = "OnPointerUp";

void RegisterMouseEventClasses(zeptoc::Image* image);
} // namespace VexelEngine
