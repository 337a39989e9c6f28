/*
 * Releases the enemies of one slot over time, as a series of steps that each cover one or two
 * lines of the grid. RunDueSteps compares the elapsed time with the step times, RunStep turns a
 * step number into rows or columns according to the pattern, and the spawn methods clip those to
 * the slot's rectangle before asking the mover for a position. A step outside the rectangle places
 * nothing but still uses its time, which is how slots of a single cell join in a common sweep.
 */
#include "Game/Play/Enemies.h"
#include "Game/Waves/Waves.h"

namespace Game
{
// The counts must agree with RunStep: pattern 4 handles two columns a step, so six steps cover all
// twelve, and a seventh would fill columns 6 and 5 again. An unknown pattern gets 0 steps and so
// spawns nothing.
int32_t FormationSlot::StepCountOf(int32_t pattern)
{
    static constexpr int32_t kStepCounts[10] = {12, 12, 6, 6, 6, 6, 3, 3, 9, 9};
    return pattern >= 0 && pattern < 10 ? kStepCounts[pattern] : 0;
}

// The whole record is replaced first, so progress, pending values and flags of an earlier use do
// not carry over.
void FormationSlot::Fill(Ref<GameCore> owner, int32_t slotKind, int32_t slotPattern, int32_t slotReserved,
                         int32_t firstRow, int32_t firstColumn, int32_t lastRow, int32_t lastColumn,
                         float slotStartTime, float slotInterval)
{
    *this = FormationSlot();
    core = owner;
    kind = slotKind;
    pattern = slotPattern;
    reserved = slotReserved;
    rowMin = firstRow;
    colMin = firstColumn;
    rowMax = lastRow;
    colMax = lastColumn;
    startTime = slotStartTime;
    interval = slotInterval;
    stepCount = StepCountOf(slotPattern);
}

// With startTime 0.5, interval 0.1 and elapsed 0.75, the steps due at 0.5, 0.6 and 0.7 run in this
// one call. The comparison is strict, so a step waits until its time has passed.
void FormationSlot::RunDueSteps()
{
    // A long frame runs every step whose time it passed, in order.
    while (spawned < stepCount && elapsed > startTime + (float)spawned * interval)
    {
        const int32_t step = spawned;
        RunStep(step);
        spawned = step + 1;
    }
}

// Holds two values at most, A before B; a third is dropped while both places are taken.
void FormationSlot::SetPending(int32_t value, float time)
{
    if (!pendingA)
    {
        pendingA = true;
        pendingAValue = value;
        pendingATime = time;
    }
    else if (!pendingB)
    {
        pendingB = true;
        pendingBValue = value;
        pendingBTime = time;
    }
}

void FormationSlot::RunStep(int32_t n)
{
    switch (pattern)
    {
    case 0:
        SpawnColumn(n);
        break;
    case 1:
        SpawnColumn(11 - n);
        break;
    case 2:
        SpawnRow(n);
        break;
    case 3:
        SpawnRow(5 - n);
        break;
    // Closes in from the edges: step 0 fills columns 0 and 11, step 5 fills columns 5 and 6.
    case 4:
        SpawnColumn(n);
        SpawnColumn(11 - n);
        break;
    // Opens from the middle: step 0 fills columns 6 and 5, step 5 fills columns 11 and 0.
    case 5:
        SpawnColumn(6 + n);
        SpawnColumn(5 - n);
        break;
    case 6:
        SpawnRow(n);
        SpawnRow(5 - n);
        break;
    case 7:
        SpawnRow(3 + n);
        SpawnRow(2 - n);
        break;
    default:
        break;
    }
}

// For a slot of one cell at column 3, pattern 4 gets past this check at step 3 alone.
void FormationSlot::SpawnColumn(int32_t column)
{
    if (column < colMin || column > colMax || rowMin > rowMax)
        return;
    for (int32_t row = rowMin; row <= rowMax; ++row)
        SpawnCell(row, column);
}

void FormationSlot::SpawnRow(int32_t row)
{
    if (row < rowMin || row > rowMax || colMin > colMax)
        return;
    for (int32_t column = colMin; column <= colMax; ++column)
        SpawnCell(row, column);
}

// The mover is asked at the moment of spawning, not when the slot is filled.
Vector2 FormationSlot::CellPosition(int32_t row, int32_t column)
{
    return core->formationMover->SlotPosition(row, column);
}

void FormationSlot::SpawnCell(int32_t row, int32_t column)
{
    const Vector2 at = CellPosition(row, column);
    // A full pool drops the enemy; the step still counts.
    if (flipped)
        core->enemies->SpawnFlipped(kind, row, column, at.x, at.y);
    else
        core->enemies->Spawn(kind, row, column, at.x, at.y);
}
} // namespace Game
