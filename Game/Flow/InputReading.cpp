// The frame's input: touches, the mouse, the accelerometer and the steering keys become the touch
// record, the playfield pointer and the key axis that the screens and the ship read.
#include "Game/Core/GameCore.h"
#include "Game/Core/GameData.h"
#include "Game/Core/GameHost.h"
#include "Game/Core/PromoOverlay.h"
#include "ManagedAPI/Input/InputClasses.h"
#include "ManagedAPI/Physics/PhysicsObjects.h"
#include "ManagedAPI/Rendering/RenderingClasses.h"

namespace Game
{
namespace
{
constexpr float kDragLock = 30.0f;
// A tap moves less than 80 px and lasts under half a second; a double tap lands within 150 px.
constexpr float kTapDistanceSquared = 6400.0f;
constexpr float kTapTime = 0.5f;
constexpr float kDoubleTapDistanceSquared = 22500.0f;
constexpr int32_t kPhaseEnded = 3;
constexpr int32_t kPhaseCancelled = 4;
constexpr int32_t kSleepNever = -1;
constexpr int32_t kSleepSystem = -2;

float SquaredDistance(Vector2 a, Vector2 b)
{
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    return dx * dx + dy * dy;
}

float Abs(float v)
{
    return v < 0.0f ? -v : v;
}

// The playfield point under a screen point, through the main camera onto the playfield collider.
// Without a camera, a collider or a hit it is false and `out` is left alone.
bool PlayfieldPoint(GameHost* host, VexelEngine::Camera* camera, Vector3 screen, VexelEngine::RaycastHit* hit,
                    Vector2* out)
{
    if (camera == nullptr || host == nullptr || host->playfieldCollider.Get() == nullptr)
        return false;
    const VexelEngine::Ray ray = camera->ScreenPointToRay(screen);
    if (!host->playfieldCollider->Raycast(ray, hit, __builtin_inff()))
        return false;
    *out = Vector2(hit->m_Point.x, -hit->m_Point.y);
    return true;
}
} // namespace

void PointerState::Reset()
{
    *this = PointerState{};
}

void GameCore::HandleInput()
{
    PointerState& p = pointer;
    if (PromoOverlay::inputCaptured)
    {
        p.doubleTapped = p.released = p.tapped = false;
        return;
    }
    p.doubleTapped = p.released = p.tapped = false;

    if (tiltSteering)
    {
        const float ax = VexelEngine::Input::get_acceleration().x;
        const float scale = 1.0f / tiltRange;
        if (ax > 0.0f)
        {
            const float beyond = ax - tiltDeadZone > 0.0f ? ax - tiltDeadZone : 0.0f;
            const float t = beyond * scale;
            p.tilt = t < 1.0f ? t : 1.0f;
        }
        else
        {
            const float beyond = ax + tiltDeadZone < 0.0f ? ax + tiltDeadZone : 0.0f;
            const float t = beyond * scale;
            p.tilt = t > -1.0f ? t : -1.0f;
        }
        const int32_t orientation = VexelEngine::Input::get_deviceOrientation();
        if (orientation == 3)
            orientationFlipped = false;
        else if (orientation == 4)
            orientationFlipped = true;
    }

    const int32_t touches = VexelEngine::Input::get_touchCount();
    if (touches < 1)
    {
        // A touch that left the list without an end phase is released here.
        p.released = p.pointerDown;
        p.pointerDown = false;
        p.touchFrames = 0;
    }
    else
    {
        const VexelEngine::Touch first = VexelEngine::Input::GetTouch(0);
        p.touchFrames += 1;
        if (p.pointerDown)
            p.touchPrevious = p.pointerScreen;
        else
        {
            p.touchStartTime = VexelEngine::Time::get_time();
            p.touchStart = p.touchPrevious = first.GetPosition();
            p.pointerDown = true;
        }
        p.pointerScreen = first.GetPosition();
        if (!p.dragHorizontal && !p.dragVertical)
        {
            const float dx = Abs(p.pointerScreen.x - p.touchStart.x);
            const float dy = Abs(p.pointerScreen.y - p.touchStart.y);
            if (dx > kDragLock || dy > kDragLock)
            {
                if (dx > dy)
                    p.dragHorizontal = true;
                else
                    p.dragVertical = true;
            }
        }
        if (touches >= 2)
        {
            p.secondTouchFrames += 1;
            p.secondPointerDown = true;
            p.secondPointerScreen = VexelEngine::Input::GetTouch(1).GetPosition();
        }
        else
        {
            p.secondTouchFrames = 0;
            p.secondPointerDown = false;
            p.secondPointerScreen = Vector2(0.0f, 0.0f);
        }
        const int32_t phase = first.GetPhase();
        if (phase == kPhaseEnded || phase == kPhaseCancelled)
        {
            p.released = true;
            p.pointerDown = false;
            if (touches <= 2)
                p.secondPointerDown = false;
        }
        // Any touch gives the screen's dimming back to the system.
        if (sleepDisabled)
        {
            VexelEngine::Screen::set_sleepTimeout(kSleepSystem);
            sleepDisabled = false;
        }
    }

    if (p.released)
    {
        p.pointerDown = false;
        p.dragHorizontal = p.dragVertical = false;
        p.previousReleaseTime = p.releaseTime;
        p.releaseTime = VexelEngine::Time::get_time();
        if (SquaredDistance(p.pointerScreen, p.touchStart) < kTapDistanceSquared &&
            p.releaseTime - p.touchStartTime < kTapTime)
        {
            // The second of two quick taps is the double tap, not a tap as well.
            if (p.releaseTime - p.previousReleaseTime < kTapTime &&
                SquaredDistance(p.pointerScreen, p.lastReleasePos) < kDoubleTapDistanceSquared)
                p.doubleTapped = true;
            else
                p.tapped = true;
        }
        p.lastReleasePos = p.pointerScreen;
    }

    if (!p.released && !p.pointerDown && !touchSteering)
        p.pointerScreen = Vector2(0.0f, 0.0f);

    if (p.pointerDown || p.released)
    {
        Vector2 point;
        Ref<VexelEngine::Camera> camera = VexelEngine::Camera::get_main();
        if (PlayfieldPoint(host.Get(), camera.Get(), Vector3(p.pointerScreen.x, p.pointerScreen.y, 0.0f),
                           &rayHit, &point))
        {
            pointerX = point.x;
            pointerY = point.y;
        }
    }
    else
        UpdateMousePointer();

    UpdateTouchControls();

    const float axis = VexelEngine::Input::GetAxisRaw(steerAxisName);
    keyAxis = axis < -1.0f ? -1.0f : (axis > 1.0f ? 1.0f : axis);
    if (VexelEngine::Input::GetKeyInt(leftKey))
        keyAxis = -1.0f;
    else if (VexelEngine::Input::GetKeyInt(rightKey))
        keyAxis = 1.0f;
    // Played with keys or a controller, nothing touches the screen: keep it from dimming.
    if (Abs(keyAxis) > 0.5f)
    {
        if (!sleepDisabled)
            VexelEngine::Screen::set_sleepTimeout(kSleepNever);
        sleepDisabled = true;
    }
}

void GameCore::UpdateMousePointer()
{
    Vector2 point;
    Ref<VexelEngine::Camera> camera = VexelEngine::Camera::get_main();
    if (PlayfieldPoint(host.Get(), camera.Get(), VexelEngine::Input::get_mousePosition(), &rayHit, &point))
    {
        pointerX = point.x;
        pointerY = point.y;
    }
    // A click counts as a tap, never as a double tap.
    pointer.released = pointer.tapped = VexelEngine::Input::GetMouseButtonUp(0);
}

bool GameCore::PointerActive()
{
    return pointer.pointerDown || pointer.released;
}

void GameCore::ReadLayoutSettings()
{
    const bool large = GameHost::largeScreen;
    buttonRowStep = large ? 200.0f : 250.0f;
    buttonHalfStep = large ? 100.0f : 125.0f;
    buttonColumnStep = large ? 200.0f : 250.0f;
    actionButtonHalf = large ? Vector2(80.0f, 80.0f) : Vector2(100.0f, 100.0f);
    if (steerAxisName.Get() == nullptr) // read once, at construction
        steerAxisName = GameData::Text("steerAxisName");
    screenSize = Vector2((float)VexelEngine::Screen::get_width(), (float)VexelEngine::Screen::get_height());
    pointer.Reset();
    controlScheme = 0;
    controlSetupRow0 = 0;
    controlSetupRow1 = 1;
    controlSetupRow5 = 1;
    controlSetupRow2 = true;
    controlSetupRow3 = large ? 1 : 0;
    layoutVariant = 1;
}
} // namespace Game
