// The three control schemes (drag band, steering buttons, tilt), where the on-screen controls sit
// for the scheme and the screen size, and the per-frame test of the touches against them.
#include "Game/Core/GameCore.h"
#include "Game/Core/GameData.h"
#include "Game/Core/GameHost.h"
#include "Game/Play/Play.h"
#include "ManagedAPI/Physics/PhysicsObjects.h"
#include "ManagedAPI/Rendering/RenderingClasses.h"

namespace Game
{
namespace
{
// Indices into controlTexts.
enum ControlText : int32_t
{
    // Texts are found by adding a choice of 0 to 2 to a block's first index, so the entries of a
    // block must stay together and in choice order.
    kSchemeNames = 0,
    kFallback = 3,
    kPlaceLeft = 4,
    kPlaceRight = 5,
    kPlaceRelative = 6,
    kPlaceSplit = 7,
    kDragLevels = 8,
    kResponseLevels = 11,
    kSwitchOff = 14,
    kSwitchSecondFinger = 15,
    kSwitchAnyTouch = 16,
    kControlTextCount = 17,
};

// Distance of the outermost button centres and band ends from the sides and bottom of the safe
// area.
constexpr float kEdgeInset = 54.0f;

Rect Centred(Vector2 centre, Vector2 half)
{
    return Rect(centre.x - half.x, centre.y - half.y, 2.0f * half.x, 2.0f * half.y);
}

// The action-button arrangements: per variant the switch, second switch, bomb and second bomb.
enum Column : int8_t
{
    // No button: ComputeTouchLayout leaves that control's position and rectangle as they were.
    kNone,
    kLeft,
    kLeftStep,     // Lx + buttonColumnStep
    kLeftHalfStep, // Lx + buttonHalfStep
    kRight,
    kRightStep,     // Rx - buttonColumnStep
    kRightHalfStep, // Rx - buttonHalfStep
    kCentre,
};
struct Placement
{
    Column column;
    bool upper; // y1 instead of y0
    // Swaps the button's half width and half height.
    bool turned;
};
struct Arrangement
{
    Placement switchA, switchB, bombA, bombB;
};
constexpr Placement kOff = {kNone, false, false};
// Indexed by layoutVariant 0 to 24; variant 25 has no row and is laid out by ControlRect. Rows 0
// to 9 have no switch button and are the ones kVariants picks when tapToSwitch is on, while rows
// 10 to 24 have one. Every row has a first bomb button, so control 3 is set by each of them.
constexpr Arrangement kArrangements[25] = {
    {kOff, kOff, {kRight, false, false}, kOff},
    {kOff, kOff, {kRightStep, false, false}, kOff},
    {kOff, kOff, {kRight, true, false}, kOff},
    {kOff, kOff, {kLeft, false, false}, kOff},
    {kOff, kOff, {kLeftStep, false, false}, kOff},
    {kOff, kOff, {kLeft, true, false}, kOff},
    {kOff, kOff, {kCentre, false, false}, kOff},
    {kOff, kOff, {kRight, false, false}, {kLeft, false, false}},
    {kOff, kOff, {kRightStep, false, false}, {kLeftStep, false, false}},
    {kOff, kOff, {kRight, true, false}, {kLeft, true, false}},
    {{kLeft, false, false}, kOff, {kLeftStep, false, false}, kOff},
    {{kLeft, false, false}, kOff, {kLeft, true, false}, kOff},
    {{kLeftHalfStep, false, false}, kOff, {kLeft, true, false}, kOff},
    {{kRight, false, false}, kOff, {kRightStep, false, false}, kOff},
    {{kRight, false, false}, kOff, {kRight, true, false}, kOff},
    {{kRightHalfStep, false, false}, kOff, {kRight, true, false}, kOff},
    {{kRight, false, false}, kOff, {kLeft, false, false}, kOff},
    {{kLeft, false, false}, kOff, {kRight, false, false}, kOff},
    {{kRight, true, false}, kOff, {kLeft, true, false}, kOff},
    {{kLeft, true, false}, kOff, {kRight, true, false}, kOff},
    {{kRight, false, true}, {kLeft, false, true}, {kRight, true, false}, {kLeft, true, false}},
    {{kRightStep, false, false}, {kLeftStep, false, false}, {kRight, true, true}, {kLeft, true, true}},
    {{kRight, true, true}, {kLeft, true, true}, {kRightStep, false, false}, {kLeftStep, false, false}},
    {{kRightStep, false, true}, {kLeftStep, false, true}, {kCentre, false, false}, kOff},
    {{kRight, false, true}, {kLeft, false, true}, {kRightStep, false, false}, {kLeftStep, false, false}},
};

// layoutVariant by scheme, controlSetupRow0 (2, 1, 0) and tapToSwitch (true, false), for r3 = 0..2.
constexpr int8_t kVariants[3][3][2][3] = {
    // Scheme 0.
    {{{25, 7, 9}, {14, 11, 20}}, {{4, 5, 3}, {10, 11, 12}}, {{1, 2, 0}, {13, 14, 15}}},
    // Scheme 1.
    {{{9, 8, 6}, {21, 22, 23}}, {{4, 5, 3}, {10, 11, 12}}, {{1, 2, 0}, {13, 14, 15}}},
    // Scheme 2: the band position is not used.
    {{{9, 8, 6}, {24, 16, 17}}, {{9, 8, 6}, {24, 16, 17}}, {{9, 8, 6}, {24, 16, 17}}},
};

// The first number is for small screens, the second for large ones.
float Pick(bool large, float phone, float big)
{
    return large ? big : phone;
}
} // namespace

// Puts the setup rows back to the scheme's defaults and then derives everything from them. Rows
// that a scheme does not set keep their earlier value, such as row 0 for scheme 2. Call
// SelectControlScheme directly to keep the player's own rows.
void GameCore::SetControlScheme(int32_t scheme)
{
    controlScheme = scheme;
    switch (scheme)
    {
    case 0:
        controlSetupRow0 = 0;
        controlSetupRow1 = 1;
        controlSetupRow2 = true;
        controlSetupRow3 = GameHost::largeScreen ? 1 : 0;
        break;
    case 1:
        controlSetupRow0 = 0;
        controlSetupRow1 = 1;
        controlSetupRow2 = false;
        controlSetupRow3 = 0;
        controlSetupRow5 = 1;
        break;
    case 2:
        controlSetupRow1 = 1;
        controlSetupRow2 = true;
        controlSetupRow3 = 0;
        break;
    default:
        break;
    }
    SelectControlScheme();
}

// Derives steering, sensitivity and button layout from controlScheme and the setup rows. Call it
// after changing any of them, as the derived fields do not follow by themselves.
void GameCore::SelectControlScheme()
{
    if (controlTexts.Get() == nullptr) // the first call, at construction
        controlTexts = GameData::TextList("controlTexts", kControlTextCount);
    const bool large = GameHost::largeScreen;
    // These two are right for scheme 0; the other schemes override them below.
    tiltSteering = false;
    touchSteering = true;
    if (controlScheme >= 0 && controlScheme <= 2)
    {
        if (controlScheme == 0)
        {
            // A higher sensitivity means a narrower band. On a small screen with a safe width of
            // 1280, 3.33 gives a band of about 312 and 1.81 one of about 620.
            dragSensitivity = controlSetupRow1 == 0   ? Pick(large, 3.33f, 5.0f)
                              : controlSetupRow1 == 1 ? Pick(large, 2.35f, 3.75f)
                                                      : Pick(large, 1.81f, 3.0f);
            if (controlSetupRow0 == 2)
            {
                dragOffsetFraction = 0.0f;
                relativeDrag = true;
            }
            else
            {
                // A band on the left has no offset. On the right, a sensitivity of 2.35 gives 1 -
                // 1 / 2.35, about 0.574.
                relativeDrag = false;
                // On the right the band ends at the right edge.
                dragOffsetFraction = controlSetupRow0 == 0 ? 0.0f : 1.0f - 1.0f / dragSensitivity;
            }
        }
        else if (controlScheme == 1)
        {
            touchSteering = false;
            if (controlSetupRow0 == 2)
                steerButtonHalf = large ? Vector2(120.0f, 120.0f) : Vector2(150.0f, 150.0f);
            else
            {
                steerButtonHalf = large ? Vector2(80.0f, 150.0f) : Vector2(100.0f, 200.0f);
                // Set only when both steering buttons share a side. In the split arrangement each
                // has its own edge and the gap is not read.
                steerButtonGap = controlSetupRow5 == 0   ? Pick(large, 200.0f, 160.0f)
                                 : controlSetupRow5 == 1 ? Pick(large, 225.0f, 180.0f)
                                                         : Pick(large, 250.0f, 200.0f);
            }
            const float blend = controlSetupRow1 == 0 ? 0.1f : controlSetupRow1 == 1 ? 0.15f : 0.2f;
            // steerBlend and steerKeep belong to PlayerShip as a whole and add up to 1 for each
            // choice. Scheme 0 does not write them, so they keep their last values there.
            PlayerShip::steerBlend = blend;
            PlayerShip::steerKeep = controlSetupRow1 == 0 ? 0.9f : controlSetupRow1 == 1 ? 0.85f : 0.8f;
        }
        else
        {
            tiltSteering = true;
            touchSteering = false;
            if (controlSetupRow1 == 0)
            {
                // Each higher level narrows the dead zone and the range and raises the blend: on a
                // small screen from 0.06, 0.35 and 0.18 at level 0 to 0.04, 0.15 and 0.2 at level
                // 2.
                tiltDeadZone = Pick(large, 0.06f, 0.04f);
                tiltRange = Pick(large, 0.35f, 0.16f);
                PlayerShip::steerBlend = 0.18f;
                PlayerShip::steerKeep = 0.82f;
            }
            else if (controlSetupRow1 == 1)
            {
                tiltDeadZone = Pick(large, 0.05f, 0.03f);
                tiltRange = Pick(large, 0.25f, 0.12f);
                PlayerShip::steerBlend = 0.19f;
                PlayerShip::steerKeep = 0.81f;
            }
            else
            {
                tiltDeadZone = Pick(large, 0.04f, 0.02f);
                tiltRange = Pick(large, 0.15f, 0.08f);
                PlayerShip::steerBlend = 0.2f;
                PlayerShip::steerKeep = 0.8f;
            }
        }
        // Must be set before the lookup below, which uses it as an index. If row 3 is outside 0 to
        // 2, the lookup is skipped and the earlier layoutVariant stays.
        tapToSwitch = controlSetupRow2;
        if (controlSetupRow3 >= 0 && controlSetupRow3 <= 2)
        {
            // Turns row 0 into the table's order of split or relative, right, left. Scheme 0 with
            // the band on the left, tapToSwitch on and row 3 at 0 reads variant 1, a single bomb
            // button one step in from the right, away from the steering hand.
            const int32_t place = controlSetupRow0 == 2 ? 0 : controlSetupRow0 == 1 ? 1 : 2;
            layoutVariant = kVariants[controlScheme][place][tapToSwitch ? 0 : 1][controlSetupRow3];
        }
    }
    ComputeTouchLayout();
}

// Works out where each control sits and which rectangle answers touches, from the scheme, the
// layout variant and the safe area. It relies on the values SelectControlScheme has just set, and
// must run again if the safe area changes.
void GameCore::ComputeTouchLayout()
{
    const bool large = GameHost::largeScreen;
    const float lx = safeLeft + kEdgeInset;
    const float rx = safeRight - kEdgeInset;
    const float cx = safeLeft + (safeRight - safeLeft) * 0.5f;
    const float y0 = safeBottom - kEdgeInset;
    // y grows downward, so the upper row is the smaller value.
    const float y1 = y0 - buttonRowStep;

    pausePosition = Vector2(safeRight - 36.0f, safeTop + 36.0f);
    // The touch area is much larger than the inset of its centre. On a small screen it reaches 50
    // past the top and right of the safe area, so a press right in the corner still counts.
    const float pauseHalf = large ? 66.0f : 86.0f;
    pauseRect = Centred(pausePosition, Vector2(pauseHalf, pauseHalf));

    if (controlScheme == 1)
    {
        Vector2 left, right;
        // Controls 0 and 1 are left and right in each arrangement. With safeLeft at 0 and a gap of
        // 225 they sit at x = 54 and 279; with a half width of 100 their rectangles end at 154 and
        // start at 179, so one touch cannot work both.
        if (controlSetupRow0 == 0)
            left = Vector2(lx, y0), right = Vector2(lx + steerButtonGap, y0);
        else if (controlSetupRow0 == 1)
            right = Vector2(rx, y0), left = Vector2(rx - steerButtonGap, y0);
        else
            left = Vector2(lx, y0), right = Vector2(rx, y0);
        controlPositions->At(0) = left;
        controlPositions->At(1) = right;
        controlRects->At(0) = Centred(left, steerButtonHalf);
        controlRects->At(1) = Centred(right, steerButtonHalf);
    }
    else if (controlScheme == 0)
    {
        // In this scheme positions 0 and 1 are the two ends of the band, not buttons, so no
        // rectangles are set for them. For a width of 1280 and a sensitivity of 2.35 the band is
        // about 465 long.
        const float w = (safeRight - safeLeft) / (dragSensitivity * 1.05f) - kEdgeInset;
        if (controlSetupRow0 == 0)
        {
            controlPositions->At(0) = Vector2(lx, y0);
            controlPositions->At(1) = Vector2(lx + w, y0);
        }
        else if (controlSetupRow0 == 1)
        {
            controlPositions->At(1) = Vector2(rx, y0);
            controlPositions->At(0) = Vector2(rx - w, y0);
        }
        else
            ControlRect();
    }

    // Cleared first because variant 25 skips the table: it has one bomb button, already placed by
    // ControlRect, and no switch button.
    bombTwice = switchTwice = false;
    if (layoutVariant >= 0 && layoutVariant < 25)
    {
        const Arrangement& a = kArrangements[layoutVariant];
        // Controls 2 and 4 are the switch buttons, 3 and 5 the bomb buttons.
        auto place = [&](int32_t control, const Placement& at)
        {
            float x = 0.0f;
            switch (at.column)
            {
            case kNone:
                return;
            case kLeft:
                x = lx;
                break;
            case kLeftStep:
                x = lx + buttonColumnStep;
                break;
            case kLeftHalfStep:
                x = lx + buttonHalfStep;
                break;
            case kRight:
                x = rx;
                break;
            case kRightStep:
                x = rx - buttonColumnStep;
                break;
            case kRightHalfStep:
                x = rx - buttonHalfStep;
                break;
            case kCentre:
                x = cx;
                break;
            }
            const Vector2 centre(x, at.upper ? y1 : y0);
            const Vector2 half =
                at.turned ? Vector2(actionButtonHalf.y, actionButtonHalf.x) : actionButtonHalf;
            controlPositions->At(control) = centre;
            controlRects->At(control) = Centred(centre, half);
        };
        place(2, a.switchA);
        place(4, a.switchB);
        place(3, a.bombA);
        place(5, a.bombB);
        // A second button set to kNone still has the rectangle of an earlier layout. These flags
        // keep UpdateTouchControls from testing it.
        bombTwice = a.bombB.column != kNone;
        switchTwice = a.switchB.column != kNone;
    }
    // The counts belong to the old rectangles, so they start again with the new ones.
    for (int32_t i = 0; i < 6; i++)
        controlHold->At(i) = 0;
    pauseFrames = 0;
}

// Places the band for relative dragging, centred by dragOffsetFraction. At fraction 0, a width of
// 1280 and a sensitivity of 2.35, the centre is 640 and the ends are about 408 and 872.
void GameCore::ControlRect()
{
    const float width = safeRight - safeLeft;
    const float half = (width / (dragSensitivity * 1.05f) - kEdgeInset) * 0.5f;
    const float centre = width * dragOffsetFraction + 640.0f;
    const float y0 = safeBottom - kEdgeInset;
    controlPositions->At(0) = Vector2(centre - half, y0);
    controlPositions->At(1) = Vector2(centre + half, y0);
    // Variant 25 is chosen only for scheme 0 with relative dragging, tapToSwitch on and row 3 at
    // 0.
    if (layoutVariant == 25 && controlSetupRow2)
    {
        // The single bomb button rides above the middle of the band.
        bombTwice = false;
        const Vector2 bomb(centre, y0 - 0.7f * buttonRowStep);
        controlPositions->At(3) = bomb;
        controlRects->At(3) = Centred(bomb, actionButtonHalf);
    }
}

// Turns this frame's touches into hold counts: 0 is untouched, 1 is the first frame of a press,
// and more is a held finger. SteerAxis, SwitchPressed and BombPressed read these counts, so this
// must run before them, and once per frame, or a press would be skipped past 1.
void GameCore::UpdateTouchControls()
{
    if (state != GameState::Play)
        return;
    const PointerState& p = pointer;
    // (0, 0) stands for no touch and for a ray that misses the playfield.
    touchPoint = Vector2(0.0f, 0.0f);
    secondTouchPoint = Vector2(0.0f, 0.0f);
    // The frame of the release still gets a point, so a very short tap is not lost.
    if (p.pointerDown || p.released)
    {
        VexelEngine::Camera* camera = host->pointerCamera.Get();
        VexelEngine::Collider* collider = host->playfieldCollider.Get();
        auto cast = [&](Vector2 screen)
        {
            if (camera == nullptr || collider == nullptr)
                return Vector2(0.0f, 0.0f);
            const VexelEngine::Ray ray = camera->ScreenPointToRay(Vector3(screen.x, screen.y, 0.0f));
            if (!collider->Raycast(ray, &rayHit, __builtin_inff()))
                return Vector2(0.0f, 0.0f);
            // World y points up and playfield y points down.
            return Vector2(rayHit.m_Point.x, -rayHit.m_Point.y);
        };
        touchPoint = cast(p.pointerScreen);
        if (p.secondPointerDown)
            secondTouchPoint = cast(p.secondPointerScreen);
    }
    if (playHalted)
    {
        // Halted play follows the pause button alone: the pause menu answers a fresh press on it, never
        // the count of the press that halted play, which would otherwise stay at 1.
        const bool touching = p.pointerDown || p.released;
        if (touching && (pauseRect.Contains(touchPoint) || pauseRect.Contains(secondTouchPoint)))
            pauseFrames += 1;
        else
            pauseFrames = 0;
        return;
    }
    // Either finger may hold a control, so steering and a button work at the same time.
    auto touched = [&](int32_t control)
    {
        return controlRects->At(control).Contains(touchPoint) ||
               controlRects->At(control).Contains(secondTouchPoint);
    };
    auto hold = [&](int32_t control, bool isTouched)
    { controlHold->At(control) = isTouched ? controlHold->At(control) + 1 : 0; };
    // The counts are also kept under tilt, but SteerAxis returns the tilt before it would read
    // them.
    if (!touchSteering)
    {
        hold(0, touched(0));
        hold(1, touched(1));
    }
    // With tapToSwitch on there is no switch button, and SwitchPressed counts the touches
    // themselves.
    if (!tapToSwitch)
        hold(2, touched(2) || (switchTwice && touched(4)));
    hold(3, touched(3) || (bombTwice && touched(5)));
    if (pauseRect.Contains(touchPoint) || pauseRect.Contains(secondTouchPoint))
    {
        pauseFrames += 1;
        // Lifts the count to 2 or more, past the 1 that SwitchPressed answers: 0 becomes 2 and 5
        // becomes 6. A press on the pause button is thus not taken for a switch.
        switchTouchFrames = switchTouchFrames + 1 > 2 ? switchTouchFrames + 1 : 2;
        // The touch on the pause button works nothing else this frame.
        pointer.pointerDown = pointer.secondPointerDown = pointer.released = pointer.doubleTapped = false;
    }
    else
        pauseFrames = 0;
}

// Keys win over the touch schemes. Dragging gives 0 here because it does not steer by an axis,
// tilt passes its reading through, and two steering buttons held together cancel out.
float GameCore::SteerAxis()
{
    if (keyAxis != 0.0f)
        return keyAxis;
    if (touchSteering)
        return 0.0f;
    if (tiltSteering)
        return pointer.tilt;
    const bool left = controlHold->At(0) > 0;
    const bool right = controlHold->At(1) > 0;
    if (left && !right)
        return -1.0f;
    if (right && !left)
        return 1.0f;
    return 0.0f;
}

// True for one frame per press. With tapToSwitch on it advances its own counter, so a second call
// in the same frame would miss the press or count it twice.
bool GameCore::SwitchPressed()
{
    if (!tapToSwitch)
        return controlHold->At(2) == 1;
    // Under tilt no finger steers, so any touch switches. In the other schemes the first finger is
    // taken up by steering and only the second one counts.
    const bool down =
        tiltSteering ? pointer.pointerDown || pointer.secondPointerDown : pointer.secondPointerDown;
    if (!down)
    {
        switchTouchFrames = 0;
        return false;
    }
    switchTouchFrames += 1;
    return switchTouchFrames == 1;
}

// Call this before SwitchPressed. It raises the switch count from 0 to 1, so the increment there
// makes 2 and the bomb touch does not switch as well; in the other order the switch would already
// have answered.
bool GameCore::BombPressed()
{
    if (controlHold->At(3) != 1)
        return false;
    // The finger on the bomb button is not a switch touch.
    switchTouchFrames += 1;
    return true;
}

namespace
{
Ref<zeptoc::String> TextAt(GameCore& game, int32_t index)
{
    return game.controlTexts->At(index);
}

// Guards the sums of base and choice: a value outside 0 to 2 would read a text from a neighbouring
// block.
bool IsChoiceIndex(int32_t v)
{
    return v >= 0 && v <= 2;
}
} // namespace

Ref<zeptoc::String> GameCore::SchemeName()
{
    return TextAt(*this, IsChoiceIndex(controlScheme) ? kSchemeNames + controlScheme : kFallback);
}

// Choices 0 and 1 read the same texts in both schemes, while 2 reads relative for scheme 0 and
// split for scheme 1. Scheme 2 has no such choice and gets the fallback.
Ref<zeptoc::String> GameCore::SetupRow0Text()
{
    if ((controlScheme == 0 || controlScheme == 1) && IsChoiceIndex(controlSetupRow0))
    {
        if (controlSetupRow0 == 2)
            return TextAt(*this, controlScheme == 0 ? kPlaceRelative : kPlaceSplit);
        return TextAt(*this, kPlaceLeft + controlSetupRow0);
    }
    return TextAt(*this, kFallback);
}

// Scheme 0 has its own level names and the other two share a set: scheme 1 at level 2 reads text
// 11 + 2 = 13.
Ref<zeptoc::String> GameCore::SetupRow1Text()
{
    if (!IsChoiceIndex(controlSetupRow1) || !IsChoiceIndex(controlScheme))
        return TextAt(*this, kFallback);
    return TextAt(*this, (controlScheme == 0 ? kDragLevels : kResponseLevels) + controlSetupRow1);
}

// Off reads the same in every scheme, so it is tested before the scheme is looked at.
Ref<zeptoc::String> GameCore::SetupRow2Text()
{
    if (!controlSetupRow2)
        return TextAt(*this, kSwitchOff);
    if (controlScheme == 0 || controlScheme == 1)
        return TextAt(*this, kSwitchSecondFinger);
    if (controlScheme == 2)
        return TextAt(*this, kSwitchAnyTouch);
    return TextAt(*this, kFallback);
}

// Uses the same three level names as row 1 of scheme 0, so a change to those texts shows in both
// rows.
Ref<zeptoc::String> GameCore::SetupRow5Text()
{
    return TextAt(*this, IsChoiceIndex(controlSetupRow5) ? kDragLevels + controlSetupRow5 : kFallback);
}
} // namespace Game
