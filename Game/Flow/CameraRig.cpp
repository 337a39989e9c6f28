/*
 * Moves the camera by easing an eye point and a look point toward targets worked out from a
 * followed point. Attach finds the camera and its starting pose; after that each frame calls
 * Update in play or UpdateMenuView on the menus, and both end in Apply, which writes the pose out.
 * The two views share the same eye and look points, so a change of view eases on from the current
 * pose instead of jumping. How far the camera leans comes from static factors set by InitStatics
 * and SetZoomTarget.
 */
#include "Game/Flow/CameraRig.h"

#include <cmath>

#include "Game/Core/GameData.h"
#include "ManagedAPI/Application/ApplicationClasses.h"
#include "ManagedAPI/Input/InputClasses.h"
#include "ManagedAPI/Math/ScalarMath.h"

namespace Game
{
using VexelEngine::Quaternion;
using VexelEngine::ScalarMath;
using VexelEngine::Vector3;

namespace
{
// The camera object's name in the objectNames list.
constexpr int32_t kMainCameraName = 2;

Vector3 UnitOf(Vector3 v)
{
    return Vector3::Normalize(v);
}
} // namespace

void CameraRig::InitStatics()
{
    referencePosition = Vector3(640.0f, -360.0f, 0.0f);
    motionY = 1.5f;
    motionX = 1.5f;
    menuMotion = 1.0f;
}

void CameraRig::Construct()
{
    aspectSquare = 1.0f;
    fieldOfView = 65.0f;
    blend = 0.05f;
    // blend and keep are the weights of the new and the old value and must add up to 1, here and
    // wherever they are recomputed, or the eased points would drift or shrink.
    keep = 0.95f;
}

// A factor of 1.7777778 gives 60 degrees; a narrower 1.3333 gives about 69.3.
float CameraRig::FieldOfViewFor(float aspect)
{
    return std::sqrt(1.7777778f / aspect) * 60.0f;
}

void CameraRig::Attach(Ref<VexelEngine::Component> target, float aspect)
{
    Ref<zeptoc::String> name = GameData::TextList("objectNames", 5)->At(kMainCameraName);
    cameraObject = VexelEngine::GameObject::Find(name);
    if (cameraObject.Get() != nullptr)
        camera = cameraObject->GetComponent<VexelEngine::Camera>();
    // Reached both when the object is missing and when it has no camera component. camera stays
    // null, which is what Apply and SetBackgroundColour test before they touch anything.
    if (camera.Get() == nullptr)
    {
        VexelEngine::Debug::LogErrorObject(Ref<zeptoc::Object>(NewText("Camera rig: no camera object")));
        return;
    }
    const float r = 1.7777778f / aspect;
    fieldOfView = std::sqrt(r) * 60.0f;
    camera->set_fieldOfView(fieldOfView);
    // Scales the sideways lean in play. It is 1 at 1.7777778 and about 1.78 at 1.3333, so narrower
    // screens lean further.
    aspectSquare = r * r;
    Ref<VexelEngine::Transform> transform = cameraObject->get_transform();
    eyeTarget = transform->get_position();
    eye = eyeTarget;
    rotation = transform->get_rotation();
    targetObject = target;
    if (target.Get() != nullptr)
    {
        Ref<VexelEngine::Transform> targetTransform = target->get_transform();
        targetPosition = targetTransform->get_position();
        targetRotation = targetTransform->get_rotation();
    }
}

void CameraRig::SetZoomTarget(float a, float c)
{
    motionY = a;
    // Sideways motion follows the vertical factor but keeps a base of 0.5: a = 0 gives 0.5 and a =
    // 1.5 gives about 1.5, the starting value.
    motionX = a * 0.66667f + 0.5f;
    menuMotion = c;
}

void CameraRig::Update(float x, float y, float offsetX, float offsetY)
{
    Step(VexelEngine::Time::get_deltaTime(), x, y, offsetX, offsetY);
}

void CameraRig::Step(float frameTime, float x, float y, float offsetX, float offsetY)
{
    // settle climbs from 0 to 1 over the first second of play, which tightens the follow from a
    // blend of 0.05 to 0.225. Halfway, blend is 0.1375 and keep 0.8625.
    const float step = settle + frameTime;
    settle = step < 1.0f ? step : 1.0f;
    blend = ScalarMath::Lerp(0.05f, 0.225f, settle);
    keep = ScalarMath::Lerp(0.95f, 0.775f, settle);

    const float dx = (640.0f - x) * -0.15f;
    const float dy = 360.0f - y;
    lookTarget.x = 0.5f * offsetX + keep * lookTarget.x + dx * aspectSquare * motionX * blend;
    lookTarget.y = 0.5f * offsetY + keep * lookTarget.y + dy * 0.15f * motionY * blend;
    lookTarget.z = 0.0f;

    // Only y and z take part in the normalising; x is written afterwards so that the distance d
    // does not scale it. At y = 360 and motionY = 1.5 the direction is (0, 0, -1) and d is 545,
    // which puts the eye target 545 in front of the playfield.
    eyeTarget = UnitOf(Vector3(0.0f, dy * 0.6f * motionY, motionY * 0.2f * std::fabs(dy) - 600.0f));
    eyeTarget.x = dx * motionX * aspectSquare;
    const float d = 560.0f - 10.0f * motionY;
    eyeTarget.y *= d;
    eyeTarget.z *= d;

    // The lift is added in full on each step instead of being blended, so it builds up: a steady
    // -3 at a keep of 0.775 settles at -3 / 0.225, about -13.3. Below the middle it grows, to -6.5
    // at y = 460.
    const float lift = y > 360.0f ? (y - 360.0f) * -0.035f - 3.0f : -3.0f;
    eye.x = keep * eye.x + blend * eyeTarget.x;
    eye.y = keep * eye.y + blend * eyeTarget.y + lift;
    eye.z = keep * eye.z + blend * eyeTarget.z;
    // x is copied because lookTarget.x has already been smoothed above; y and z are smoothed a
    // second time and so follow more slowly.
    look.x = lookTarget.x;
    look.y = keep * look.y + blend * lookTarget.y + lift;
    look.z = keep * look.z + blend * lookTarget.z;
    Apply();
}

void CameraRig::UpdateMenuView(float x, float y)
{
    // Clearing settle makes the next play view start again with the slow follow. The menu view
    // itself stays at a blend of 0.05.
    settle = 0.0f;
    blend = ScalarMath::Lerp(0.05f, 0.225f, 0.0f);
    keep = ScalarMath::Lerp(0.95f, 0.775f, 0.0f);

    const float dx = 640.0f - x;
    const float b = (360.0f - y) * 0.12f * menuMotion;
    lookTarget.x = keep * lookTarget.x + dx * -0.15f * menuMotion * blend;
    lookTarget.y = keep * lookTarget.y + b * blend;
    lookTarget.z = 0.0f;

    // The mirror of the play view: here x and z are normalised and scaled, and y is written in
    // between so that neither step changes it. With x = 640 and menuMotion = 1 the eye target's z
    // is -585.
    eyeTarget = UnitOf(Vector3(dx * -0.5f * menuMotion, 0.0f, menuMotion * 0.3f * std::fabs(dx) - 600.0f));
    eyeTarget.y = b;
    const float d = 600.0f - 15.0f * menuMotion;
    eyeTarget.x *= d;
    eyeTarget.z *= d;

    eye.x = keep * eye.x + blend * eyeTarget.x;
    eye.y = keep * eye.y + blend * eyeTarget.y;
    eye.z = keep * eye.z + blend * eyeTarget.z;
    look.x = keep * look.x + blend * lookTarget.x;
    look.y = keep * look.y + blend * lookTarget.y;
    look.z = keep * look.z + blend * lookTarget.z;
    Apply();
}

void CameraRig::Apply()
{
    // The direction is a difference of two rig-space points, so referencePosition cancels out and
    // is added only to the position below.
    rotation = Quaternion::LookRotation(Vector3::Subtract(look, eye));
    if (camera.Get() == nullptr)
        return;
    Ref<VexelEngine::Transform> transform = cameraObject->get_transform();
    transform->set_position(Vector3::Add(eye, referencePosition));
    transform->set_rotation(rotation);
    camera->set_fieldOfView(fieldOfView);
}

void CameraRig::SetBackgroundColour(VexelEngine::Color colour)
{
    if (camera.Get() != nullptr)
        camera->set_backgroundColor(colour);
}

void RegisterCameraRig(zeptoc::Image* image)
{
    // The shared factors are set at registration, before a rig made through this class can read
    // them.
    CameraRig::InitStatics();
    zeptoc::ClassBuilder<CameraRig>(image, "Game", "CameraRig")
        .Method<&CameraRig::Construct>(".ctor")
        .Method<&CameraRig::Attach>("Attach")
        .Method<&CameraRig::SetZoomTarget>("SetZoomTarget")
        .Method<&CameraRig::Update>("Update")
        .Method<&CameraRig::UpdateMenuView>("UpdateMenuView")
        .Method<&CameraRig::SetBackgroundColour>("SetBackgroundColour");
}
} // namespace Game
