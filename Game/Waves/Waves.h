#pragma once
// The wave formation: the slots that spawn a wave's enemies cell by cell, the mover that sways and
// lifts the 6 x 12 grid they stand on, and the drift enemies that enter from the playfield's edges.
// Layouts are data (the "WaveLayouts" text asset), read once when the GameCore is built.
#include <cstdint>

#include "Game/Core/GameCore.h"
#include "Game/Waves/WaveLayoutTable.h"

namespace Game
{
// One spawner entry of the running wave, held by value in WaveFormation::slots. It spawns one kind
// on a rectangle of cells, a row or a column (or a pair) per step, one step every `interval` seconds
// after `startTime`.
struct FormationSlot
{
    int32_t kind;
    int32_t pattern;
    float startTime;
    float interval;
    int32_t reserved;
    int32_t spawned; // pattern steps done
    int32_t stepCount;
    float elapsed;
    bool finished;
    bool flipped;
    bool spare;
    int32_t rowMin;
    int32_t rowMax;
    int32_t colMin;
    int32_t colMax;
    // While present the slot never finishes by time.
    bool pendingA;
    int32_t pendingAValue;
    float pendingATime;
    bool pendingB;
    int32_t pendingBValue;
    float pendingBTime;
    Ref<GameCore> core;

    static int32_t StepCountOf(int32_t pattern);
    // A rectangle slot; AddSlot writes single-cell slots itself.
    void Fill(Ref<GameCore> owner, int32_t kind, int32_t pattern, int32_t reserved, int32_t firstRow,
              int32_t firstColumn, int32_t lastRow, int32_t lastColumn, float startTime, float interval);
    int32_t StepCount() const { return StepCountOf(pattern); }
    // Inline: the formation runs it for every slot every frame.
    void Update()
    {
        elapsed += GameCore::deltaTime;
        if (!finished && spawned < stepCount)
            RunDueSteps();
        if (!pendingA && elapsed > startTime + (float)stepCount * interval)
            finished = true;
    }
    void SetPending(int32_t value, float time);
    void SpawnRow(int32_t row);
    void SpawnColumn(int32_t column);
    Vector2 CellPosition(int32_t row, int32_t column);

private:
    void RunDueSteps();
    void RunStep(int32_t step);
    void SpawnCell(int32_t row, int32_t column);
};

struct FormationMover : zeptoc::Object
{
    static constexpr int32_t kRows = WaveLayouts::kRows;
    static constexpr int32_t kColumns = WaveLayouts::kColumns;
    static inline float swayRange;
    static inline float gridOriginX;
    static inline float gridOriginY;

    // Per cell (row * 12 + column) the enemy-pool index of the enemy holding it, -1 when free.
    ArrayRef<int32_t> cells;
    bool mirrorHalves;   // f0
    bool offsetHalves;   // f1
    bool alternateRows;  // f2
    bool alternateBands; // f3
    bool splitBands;     // f4
    bool splitHalves;    // f5
    float lift;
    float liftVelocity;
    float liftTarget;
    bool liftRising;
    float sway;
    float swayVelocity;
    float liftStep;
    float liftLimit;
    float liftSpeed;
    float swaySpeed;
    float timeScale;
    bool frozen;
    Ref<GameCore> core;

    static void InitStatics();
    void Construct(Ref<GameCore> owner);
    // The motion reset: offsets and velocities 0, time scale 1, not frozen, every cell free.
    void SetSpeed();
    void SetParams(float step, float limit, float verticalSpeed, float horizontalSpeed);
    void SetFlags(bool f0, bool f1, bool f2, bool f3, bool f4, bool f5);
    void Freeze() { frozen = true; }
    void Unfreeze() { frozen = false; }
    void Update();
    void Tween();
    void BeginLiftStep();
    bool IsHalfSway() const { return offsetHalves || mirrorHalves; }
    bool GetFlag4() const { return splitBands; }
    Vector2 SlotPosition(int32_t row, int32_t column) const;
    int32_t& Cell(int32_t row, int32_t column) { return cells->At(row * kColumns + column); }

private:
    void Turn(float clampTo, float nextVelocity);
};

struct WaveFormation : zeptoc::Object
{
    static constexpr int32_t kSlotCapacity = 75;
    static constexpr int32_t kDriftKindA = 17;
    static constexpr int32_t kDriftKindB = 18;

    Ref<GameCore> core;
    ArrayRef<FormationSlot> slots;
    int32_t slotsInUse;
    float speedUpCount;
    float speedUpGain;
    bool driftEnabled;
    float driftTimer;
    float driftBias;
    bool driftHeld;
    float skippedTotal;
    int32_t writeIndex;

    // The layout table, filled once from the text asset: per entry (waves 1..190, then S1..S10)
    // speed, gain, the six flags as bits and the slots named; per slot one packed cell.
    ArrayRef<float> layoutSpeeds;
    ArrayRef<float> layoutGains;
    ArrayRef<int32_t> layoutFlags;
    ArrayRef<int32_t> layoutSlotCounts;
    ArrayRef<int32_t> layoutCells;
    bool layoutsLoaded;

    void Construct(Ref<GameCore> owner);
    // Replaces the layout table with the parsed text; on refusal logs one error line and leaves an
    // empty table (every wave places nothing).
    bool LoadLayouts(Ref<zeptoc::String> text);
    void BuildWave(int32_t wave);
    void AddSlot(int32_t kind, int32_t row, int32_t column, bool flipped, bool hardOnly, float interval);
    void SetMoverSpeed(float speed);
    void SetMoverFlags(bool f0, bool f1, bool f2, bool f3, bool f4, bool f5);
    void UpdateSlots();
    void Clear();
    void SetDrift(bool reset);
    void UpdateDrift();
    void SpawnDriftEnemyA();
    void SpawnDriftEnemyB();
    void SpareLayout1() { RunLayout(WaveLayouts::EntryOfSpare(1)); }
    void SpareLayout2() { RunLayout(WaveLayouts::EntryOfSpare(2)); }
    void SpareLayout3() { RunLayout(WaveLayouts::EntryOfSpare(3)); }
    void SpareLayout4() { RunLayout(WaveLayouts::EntryOfSpare(4)); }
    void SpareLayout5() { RunLayout(WaveLayouts::EntryOfSpare(5)); }
    void SpareLayout6() { RunLayout(WaveLayouts::EntryOfSpare(6)); }
    void SpareLayout7() { RunLayout(WaveLayouts::EntryOfSpare(7)); }
    void SpareLayout8() { RunLayout(WaveLayouts::EntryOfSpare(8)); }
    void SpareLayout9() { RunLayout(WaveLayouts::EntryOfSpare(9)); }
    void SpareLayout10() { RunLayout(WaveLayouts::EntryOfSpare(10)); }

    // The one sequence every layout runs (entry 0..199).
    void RunLayout(int32_t entry);

    static int32_t PackCell(const WaveLayouts::LayoutSlot& slot);

private:
    void SpawnDriftEnemy(int32_t kind, float x, float y, float flippedX, float flippedY);
    void UpdatePace();
};

// Inline: every spawn and every enemy in formation asks it each frame.
inline Vector2 FormationMover::SlotPosition(int32_t row, int32_t column) const
{
    const float s = sway;
    const float v = lift;
    const float range = swayRange;
    const bool left = column < 6;
    const bool secondBand = row >= 3;
    const bool leading = alternateRows ? row % 2 != 0 : (alternateBands ? secondBand : true);
    float dx;
    if (mirrorHalves)
        dx = leading ? (left ? -s : s) : (left ? s - range : range - s);
    else if (offsetHalves)
        dx = leading ? (left ? s - range : s) : (left ? -s : range - s);
    else
        dx = leading ? s : -s;
    float dy;
    if (!splitBands)
    {
        dy = splitHalves && left ? -v : v;
    }
    else
    {
        const float d = splitHalves && left ? liftLimit - v : v;
        dy = secondBand ? d : -d;
    }
    const float x0 = gridOriginX + 58.0f * (float)column;
    const float y0 = gridOriginY + 56.0f * (float)row;
    return Vector2(x0 + dx, y0 + dy);
}

void RegisterWaves(zeptoc::Image* image);
} // namespace Game
