#pragma once
// Drives the one perspective camera that films the flat playfield: a field of view that keeps
// 1280 x 720 framed on any screen shape, and a smoothed lean toward the followed point (the ship in
// play, a slow sway on the menus). All arithmetic is in 32-bit floats, in the order written, so
// every build moves the camera identically.
#include <cstdint>

#include "Game/Core/ManagedHelpers.h"
#include "ManagedAPI/Core/CoreObjects.h"
#include "ManagedAPI/Math/Colors.h"
#include "ManagedAPI/Math/Vectors.h"
#include "ManagedAPI/Rendering/RenderingClasses.h"

namespace Game
{
struct CameraRig : zeptoc::Object
{
    Ref<VexelEngine::Component> targetObject;
    VexelEngine::Vector3 targetPosition;
    VexelEngine::Quaternion targetRotation;
    Ref<VexelEngine::GameObject> cameraObject;
    Ref<VexelEngine::Camera> camera;
    // Rig space: world space less referencePosition.
    VexelEngine::Vector3 eyeTarget;
    VexelEngine::Vector3 eye;
    VexelEngine::Vector3 lookTarget;
    VexelEngine::Vector3 look;
    VexelEngine::Quaternion rotation;
    float aspectSquare;
    float fieldOfView;
    float settle;
    float blend;
    float keep;

    // Shared by every rig; only SetZoomTarget changes them.
    static inline VexelEngine::Vector3 referencePosition;
    static inline float motionY;
    static inline float motionX;
    static inline float menuMotion;
    static void InitStatics();

    void Construct();
    // `target` is the host's look-target; `aspect` the host's aspect factor. A missing camera object
    // or target leaves those parts unset (one log line): the rig then moves nothing.
    void Attach(Ref<VexelEngine::Component> target, float aspect);
    static void SetZoomTarget(float a, float c);
    // The play view: (x, y) the followed point in playfield units, (offsetX, offsetY) the camera
    // director's summed shake offsets.
    void Update(float x, float y, float offsetX, float offsetY);
    // Update with the frame's unclamped delta time given.
    void Step(float frameTime, float x, float y, float offsetX, float offsetY);
    void UpdateMenuView(float x, float y);
    void SetBackgroundColour(VexelEngine::Color colour);

    // The field of view for an aspect factor: sqrt(1.7777778 / aspect) x 60.
    static float FieldOfViewFor(float aspect);

private:
    void Apply();
};

void RegisterCameraRig(zeptoc::Image* image);
} // namespace Game
