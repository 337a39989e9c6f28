/*
 * Moves the enemy grid as one body: it sways sideways until it meets a bound, then shifts
 * vertically by one step, then sways back the other way. Update runs Tween, which advances either
 * the lift or the sway in a call, and Turn links the two by starting a lift step and storing the
 * velocity of the next leg. SetParams resets the motion and must come before SetFlags, which
 * scales the sway speed that SetParams stored.
 */
#include "Game/Play/Enemies.h"
#include "Game/Waves/Waves.h"

namespace Game
{
// The grid origin is derived from screenCentre at this moment, so the centre must be set first.
// With a centre of (640, 360) the origin is (321, 220).
void FormationMover::InitStatics()
{
    swayRange = 220.0f;
    gridOriginX = GameCore::screenCentre.x - 319.0f;
    gridOriginY = GameCore::screenCentre.y - 140.0f;
}

void FormationMover::Construct(Ref<GameCore> owner)
{
    InitStatics();
    core = owner;
    liftRising = true;
    timeScale = 1.0f;
    cells = NewArray<int32_t>(kRows * kColumns);
    for (int32_t i = 0; i < kRows * kColumns; ++i)
        cells->At(i) = -1;
}

// Puts the grid back at rest in its centre position and empties the cells. liftRising is left
// alone, so the next lift step keeps the direction used last.
void FormationMover::SetSpeed()
{
    lift = 0.0f;
    liftVelocity = 0.0f;
    liftTarget = 0.0f;
    sway = 0.0f;
    swayVelocity = 0.0f;
    timeScale = 1.0f;
    frozen = false;
    for (int32_t i = 0; i < kRows * kColumns; ++i)
        cells->At(i) = -1;
}

void FormationMover::SetParams(float step, float limit, float verticalSpeed, float horizontalSpeed)
{
    // The reset must come first, because it zeroes the sway velocity that is set below.
    SetSpeed();
    liftStep = step;
    liftLimit = limit;
    liftSpeed = verticalSpeed;
    swaySpeed = horizontalSpeed;
    swayVelocity = horizontalSpeed;
}

// Calling this twice without SetParams in between would multiply swaySpeed twice. With a speed of
// 100 the first leg runs at 100 and the later ones at 140.
void FormationMover::SetFlags(bool f0, bool f1, bool f2, bool f3, bool f4, bool f5)
{
    mirrorHalves = f0;
    offsetHalves = f1;
    alternateRows = f2;
    alternateBands = f3;
    splitBands = f4;
    splitHalves = f5;
    // The current leg keeps its speed: only the legs after the first turn run faster.
    if (!f0 && !f1)
        swaySpeed = swaySpeed * 1.4f;
}

void FormationMover::Update()
{
    if (!frozen)
        Tween();
}

void FormationMover::Tween()
{
    const float hard = core->hardMode ? 1.25f : 1.0f;
    if (liftVelocity != 0.0f)
    {
        lift += liftVelocity * timeScale * hard * GameCore::frameRatio;
        if ((liftVelocity > 0.0f && lift >= liftTarget) || (liftVelocity < 0.0f && lift <= liftTarget))
        {
            // A long frame can overshoot, so the lift lands exactly on its target and rounding
            // does not build up over many steps.
            lift = liftTarget;
            liftVelocity = 0.0f;
        }
        // The sway waits for the lift, so the grid never moves diagonally.
        return;
    }
    sway += swayVelocity * timeScale * hard * GameCore::frameRatio;
    if (swayVelocity > 0.0f)
    {
        if (sway >= swayRange)
            Turn(swayRange, -swaySpeed);
    }
    else if (swayVelocity < 0.0f)
    {
        // A half sway turns back at the centre instead of at -220.
        const float bound = IsHalfSway() ? 0.0f : -swayRange;
        if (sway <= bound)
            Turn(bound, swaySpeed);
    }
}

// The new sway velocity is stored at once but takes effect after the lift step has ended.
void FormationMover::Turn(float clampTo, float nextVelocity)
{
    sway = clampTo;
    BeginLiftStep();
    swayVelocity = nextVelocity;
    core->enemies->NotifyFormationTurn();
}

// With a step of 20 and a limit of 60 the lift climbs 20, 40, 60; the next target, 80, is too
// high, so it turns to 40 and descends as far as -60. With splitBands the lower bound is 0.1, so a
// descent through 40 and 20 turns up again before it reaches 0.
void FormationMover::BeginLiftStep()
{
    float target = liftRising ? lift + liftStep : lift - liftStep;
    // The 0.1 margins keep the limits themselves reachable.
    const float lower = splitBands ? 0.1f : -0.1f - liftLimit;
    if (target > liftLimit)
    {
        target = lift - liftStep;
        liftRising = false;
        liftVelocity = -liftSpeed;
    }
    else if (target < lower)
    {
        target = lift + liftStep;
        liftRising = true;
        liftVelocity = liftSpeed;
    }
    else
    {
        liftVelocity = liftRising ? liftSpeed : -liftSpeed;
    }
    liftTarget = target;
}

} // namespace Game
