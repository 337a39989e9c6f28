#pragma once
// Stand-ins of the game flow and front end: the camera rig and director,
// the records and the stores, with the fields and calls the core relies on. The flow's GameCore
// operations are in Flow.cpp.
#include <cmath>
#include <cstdint>

#include "Game/Core/GameCore.h"
#include "Game/Core/GameData.h"
#include "Game/Flow/AchievementTracker.h"
#include "Game/Flow/GameAudio.h"
#include "Game/Flow/UnlockStore.h"
#include "Game/Play/CameraDirector.h"
#include "Game/Play/Score.h"
#include "ManagedAPI/Core/CoreObjects.h"
#include "ManagedAPI/Rendering/RenderingClasses.h"

namespace Game
{
// Aims the main camera: its field of view follows the screen's aspect factor.
struct CameraRig : zeptoc::Object
{
    float zoom;
    float fieldOfView;
    float smoothing;
    float damping;
    Ref<VexelEngine::Camera> camera;
    Vector3 cameraPosition;
    VexelEngine::Quaternion cameraRotation;
    // Position of the camera handed to Attach: the centre of both mesh bounds.
    Vector3 anchorPosition;
    float zoomTargetA;
    float zoomTargetB;

    void Construct()
    {
        zoom = 1.0f;
        fieldOfView = 65.0f;
        smoothing = 0.05f;
        damping = 0.95f;
    }

    static float FieldOfViewFor(float aspectFactor) { return std::sqrt(1.7777778f / aspectFactor) * 60.0f; }

    // Finds the main camera by its scene name; the given camera is the pointer camera.
    void Attach(Ref<VexelEngine::Camera> given, float aspectFactor)
    {
        Ref<VexelEngine::GameObject> object =
            VexelEngine::GameObject::Find(GameData::TextList("objectNames", 5)->At(2));
        camera = object->GetComponent<VexelEngine::Camera>();
        camera->set_fieldOfView(FieldOfViewFor(aspectFactor));
        Ref<VexelEngine::Transform> transform = object->get_transform();
        cameraPosition = transform->get_position();
        cameraRotation = transform->get_rotation();
        anchorPosition = given->get_transform()->get_position();
    }

    void SetZoomTarget(float a, float b)
    {
        zoomTargetA = a;
        zoomTargetB = b;
    }
    // The play and menu views come with the rig's motion.
    void Update(float, float, float, float) {}
    void UpdateMenuView(float, float) {}
};

void RegisterFlow(zeptoc::Image* image);
} // namespace Game
