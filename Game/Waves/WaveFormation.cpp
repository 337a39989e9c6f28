/*
 * Turns the layout text into the slots of a wave and then runs that wave frame by frame. Construct
 * loads and packs the table once, BuildWave unpacks one entry into slots and sets up the mover,
 * and UpdateSlots advances the slots, the drift enemies and the pace. speedUpCount joins the two
 * halves: it is derived from the number of slots while building, and later decides how few live
 * enemies make the formation speed up. The mover, the enemies and the mode are all reached through
 * the shared core.
 */
#include <memory>
#include <string>

#include "Game/Core/ManagedText.h"
#include "Game/Flow/GameAudio.h"
#include "Game/Play/Enemies.h"
#include "Game/Play/Ship.h"
#include "Game/Waves/Waves.h"
#include "ManagedAPI/Application/ApplicationClasses.h"
#include "ManagedAPI/Assets/AssetClasses.h"
#include "ManagedAPI/Input/InputClasses.h"
#include "ManagedAPI/Math/ScalarMath.h"

namespace Game
{
namespace
{
using WaveLayouts::kEntryCount;
using WaveLayouts::kMaxSlots;

void LogError(const std::string& text)
{
    VexelEngine::Debug::LogErrorObject(Ref<zeptoc::Object>(NewText(text.c_str())));
}

// kind | row << 8 | column << 16 | flipped << 24 | hardOnly << 25
constexpr int32_t kFlippedBit = 1 << 24;
// The masks in RunLayout read kind, row and column as one byte each, so the flags begin at bit 24,
// above all three.
constexpr int32_t kHardOnlyBit = 1 << 25;
} // namespace

// Kind 3 at row 2, column 5, flipped, packs to 3 + 512 + 327680 + 16777216 = 17105411. The three
// numbers must lie in 0..255, or they would spill into their neighbours; the parser's limits are
// far below that.
int32_t WaveFormation::PackCell(const WaveLayouts::LayoutSlot& slot)
{
    return slot.kind | slot.row << 8 | slot.column << 16 | (slot.flipped ? kFlippedBit : 0) |
           (slot.hardOnly ? kHardOnlyBit : 0);
}

void WaveFormation::Construct(Ref<GameCore> owner)
{
    core = owner;
    slots = NewArray<FormationSlot>(kSlotCapacity);
    speedUpCount = 10.0f;
    speedUpGain = 2.5f;
    driftEnabled = true;
    driftBias = 0.5f;
    // The arrays must exist before LoadLayouts runs, since it writes into them without creating
    // any.
    layoutSpeeds = NewArray<float>(kEntryCount);
    layoutGains = NewArray<float>(kEntryCount);
    layoutFlags = NewArray<int32_t>(kEntryCount);
    layoutSlotCounts = NewArray<int32_t>(kEntryCount);
    layoutCells = NewArray<int32_t>(kEntryCount * kMaxSlots);
    Ref<VexelEngine::Object> asset;
    try
    {
        asset = VexelEngine::Resources::Load(
            NewText("WaveLayouts"),
            zeptoc::GetSystemTypeObject(zeptoc::ClassOf<VexelEngine::TextAsset>::s_Class));
    }
    catch (const zeptoc::ManagedException&)
    {
        // A host without resources (a tool or a bench) gets an empty table, as a missing asset does.
    }
    if (asset.Get() == nullptr)
    {
        LogError("Wave layouts missing: no text asset \"WaveLayouts\"; every wave places nothing");
        return;
    }
    // The static cast checks nothing; it relies on the TextAsset type passed to Load above.
    LoadLayouts(zeptoc::StaticRefCast<VexelEngine::TextAsset>(asset)->get_text());
}

// Returns false and leaves layoutsLoaded false when the text is refused, even if an earlier load
// had succeeded. Nothing is copied until the whole text has parsed, so a half-read table is never
// used.
bool WaveFormation::LoadLayouts(Ref<zeptoc::String> text)
{
    layoutsLoaded = false;
    for (int32_t entry = 0; entry < kEntryCount; ++entry)
        layoutSlotCounts->At(entry) = 0;
    const std::string source = Utf8(text);
    std::unique_ptr<WaveLayouts::Table> table = std::make_unique<WaveLayouts::Table>();
    std::string error;
    if (!WaveLayouts::Parse(source, "WaveLayouts", *table, error))
    {
        LogError(error + " (every wave places nothing)");
        return false;
    }
    for (int32_t entry = 0; entry < kEntryCount; ++entry)
    {
        const WaveLayouts::Layout& layout = table->entries[entry];
        layoutSpeeds->At(entry) = layout.speed;
        layoutGains->At(entry) = layout.gain;
        int32_t flags = 0;
        // Flag i becomes bit i: the digits 100010 give 1 + 16 = 17, and RunLayout hands the bits
        // to the mover in the same order.
        for (int32_t i = 0; i < 6; ++i)
            flags |= layout.flags[i] ? 1 << i : 0;
        layoutFlags->At(entry) = flags;
        layoutSlotCounts->At(entry) = layout.slotCount;
        // Each entry owns a fixed stretch of kMaxSlots cells. Those past slotCount are not
        // cleared, so readers must stop at layoutSlotCounts.
        for (int32_t i = 0; i < layout.slotCount; ++i)
            layoutCells->At(entry * kMaxSlots + i) = PackCell(layout.slots[i]);
    }
    layoutsLoaded = true;
    return true;
}

void WaveFormation::RunLayout(int32_t entry)
{
    if (entry < 0 || entry >= kEntryCount)
        return;
    writeIndex = 0;
    if (!layoutsLoaded)
    {
        // With no slots in use, UpdateSlots reports the formation as done at once. The zero also
        // keeps UpdatePace out of its division by speedUpCount.
        speedUpCount = 0.0f;
        slotsInUse = 0;
        return;
    }
    // The speed goes before the flags: SetParams overwrites swaySpeed, which would undo the
    // scaling that SetFlags may apply.
    SetMoverSpeed(layoutSpeeds->At(entry));
    speedUpGain = layoutGains->At(entry);
    driftEnabled = false;
    const int32_t flags = layoutFlags->At(entry);
    SetMoverFlags((flags & 1) != 0, (flags & 2) != 0, (flags & 4) != 0, (flags & 8) != 0, (flags & 16) != 0,
                  (flags & 32) != 0);
    const int32_t count = layoutSlotCounts->At(entry);
    for (int32_t i = 0; i < count; ++i)
    {
        const int32_t cell = layoutCells->At(entry * kMaxSlots + i);
        AddSlot(cell & 0xff, (cell >> 8) & 0xff, (cell >> 16) & 0xff, (cell & kFlippedBit) != 0,
                (cell & kHardOnlyBit) != 0, 0.1f);
    }
    // The count includes hard-only records that AddSlot has just skipped; BuildWave takes their
    // share off again.
    speedUpCount = 0.75f * (float)count;
    // The slots placed: a record past them is no slot of this wave.
    slotsInUse = writeIndex;
}

// With 40 records, 8 of them hard-only, a normal wave gets 0.75 * 40 - 8 * 0.75 = 24, the same as
// 0.75 times the 32 slots placed.
void WaveFormation::BuildWave(int32_t wave)
{
    // Must be cleared before RunLayout, because AddSlot adds to it on the way.
    skippedTotal = 0.0f;
    RunLayout(WaveLayouts::EntryOfWave(wave));
    speedUpCount = speedUpCount - skippedTotal;
    // RunLayout has switched the drift off, so this has to follow it.
    driftEnabled = !core->hardMode;
    driftHeld = false;
}

void WaveFormation::AddSlot(int32_t kind, int32_t row, int32_t column, bool flipped, bool hardOnly,
                            float interval)
{
    if (hardOnly && !core->hardMode)
    {
        skippedTotal += 0.75f;
        return;
    }
    if (writeIndex < 0 || writeIndex >= kSlotCapacity)
    {
        LogError("Formation slot dropped: the slot table holds " + std::to_string(kSlotCapacity) + " slots");
        return;
    }
    const int32_t wave = core->wave;
    // In normal mode waves 1, 6, 11 and so on count as checkpoints, in hard mode 1, 11, 21 and so
    // on; extra mode has none. Their slots start half a second later.
    const bool checkpoint = !core->extraMode && (core->hardMode ? wave % 10 == 1 : wave % 5 == 1);
    FormationSlot& slot = slots->At(writeIndex);
    slot = FormationSlot();
    slot.kind = kind;
    // Odd waves fill from the edges inwards and even ones from the middle outwards. With an
    // interval of 0.1 and no start delay, column 3 is due at 0.3 on an odd wave and at 0.2 on an
    // even one.
    slot.pattern = wave % 2 != 0 ? 4 : 5;
    slot.startTime = checkpoint ? 0.5f : 0.0f;
    slot.interval = interval;
    slot.reserved = 1;
    slot.stepCount = FormationSlot::StepCountOf(slot.pattern);
    slot.flipped = flipped;
    // The rectangle is a single cell, so just one of the six steps places an enemy.
    slot.rowMin = row;
    slot.rowMax = row;
    slot.colMin = column;
    slot.colMax = column;
    slot.core = core;
    writeIndex += 1;
}

void WaveFormation::SetMoverSpeed(float speed)
{
    core->formationMover->SetParams(20.0f, 60.0f, speed, speed);
}

void WaveFormation::SetMoverFlags(bool f0, bool f1, bool f2, bool f3, bool f4, bool f5)
{
    core->formationMover->SetFlags(f0, f1, f2, f3, f4, f5);
}

// formationDone is worked out anew in each call, before UpdatePace reads it.
void WaveFormation::UpdateSlots()
{
    int32_t finishedCount = 0;
    // One bounds check for the loop: the table is made once and never replaced while slots spawn.
    const int32_t count = slotsInUse;
    if (count > 0)
        slots->At(count - 1);
    FormationSlot* data = slots->Data();
    for (int32_t i = 0; i < count; ++i)
    {
        FormationSlot& slot = data[i];
        slot.Update();
        if (slot.finished)
            finishedCount += 1;
    }
    core->formationDone = finishedCount == slotsInUse;
    // The drift runs before UpdatePace, so its timer uses the time scale left by the previous
    // update.
    if (core->subState == 3)
        UpdateDrift();
    UpdatePace();
}

void WaveFormation::UpdatePace()
{
    FormationMover& mover = *core->formationMover;
    // A hold of zero or more replaces the whole calculation, and 0 stops the grid. While it lasts,
    // slowTime does not run down and the music muffle is not updated; a negative value means no
    // hold.
    if (core->formationHold >= 0.0f)
    {
        mover.timeScale = core->formationHold;
        return;
    }
    float slow = 1.0f;
    if (core->slowTime <= 0.0f)
    {
        core->audio->SetMusicMuffle(core->hardMode, 0.0f);
    }
    else
    {
        core->slowTime = VexelEngine::ScalarMath::Max(0.0f, core->slowTime - GameCore::deltaTime);
        // The slowdown stays at 0.2 until two seconds are left, then eases out: 0.6 with one
        // second left and 1.0 at zero. The two formulas meet at 0.2, so there is no jump.
        slow = core->slowTime > 2.0f ? 0.2f : 0.2f + 0.4f * (2.0f - core->slowTime);
        core->audio->SetMusicMuffle(core->hardMode, 1.0f - 1.25f * slow);
    }
    const int32_t difficulty = core->difficulty;
    float speedUp = 1.0f;
    const int32_t live = core->enemies->count;
    // With speedUpCount 24, 6 enemies alive, a gain of 2.5 and a scale of 1, the factor is 1 + 2.5
    // * 18 / 24 = 2.875. The cast drops the fraction, so a count of 22.5 needs 21 or fewer alive,
    // and a count below 1 never reaches the division.
    if (core->formationDone && live < (int32_t)speedUpCount)
        speedUp = 1.0f + speedUpGain * core->speedUpScale->At(difficulty) * (speedUpCount - (float)live) /
                             speedUpCount;
    mover.timeScale = speedUp * slow * core->formationPace->At(difficulty);
}

// Marks the whole table and not just the slots in use. AddSlot writes a new record over each one
// it reuses.
void WaveFormation::Clear()
{
    for (int32_t i = 0; i < kSlotCapacity; ++i)
        slots->At(i).finished = true;
}

// Without a reset the bias built up by earlier drift enemies is kept, and only the timer is drawn
// again.
void WaveFormation::SetDrift(bool reset)
{
    if (reset)
        driftBias = 0.5f;
    driftTimer = VexelEngine::Random::Range(20.0f, 40.0f);
}

void WaveFormation::UpdateDrift()
{
    if (!driftEnabled || driftHeld)
        return;
    // A slowed formation slows this timer too, but the cap at 1 keeps a sped-up one from bringing
    // drift enemies sooner.
    driftTimer -= GameCore::deltaTime * VexelEngine::ScalarMath::Min(1.0f, core->formationMover->timeScale);
    if (driftTimer > 0.0f)
        return;
    const float r = VexelEngine::Random::Range(0.0f, 1.0f);
    if (r > driftBias)
    {
        SpawnDriftEnemyA();
        // Each A makes the next A less likely: from 0.5 the bias goes to 0.6, which leaves A about
        // 40 percent. B shifts it back the same way.
        driftBias = VexelEngine::ScalarMath::Min(driftBias + 0.1f, 1.0f);
    }
    else
    {
        SpawnDriftEnemyB();
        driftBias = VexelEngine::ScalarMath::Max(driftBias - 0.1f, 0.0f);
    }
    driftTimer = VexelEngine::Random::Range(20.0f, 40.0f);
}

void WaveFormation::SpawnDriftEnemyA()
{
    SpawnDriftEnemy(kDriftKindA, 0.0f, 135.0f, 1280.0f, 585.0f);
}

void WaveFormation::SpawnDriftEnemyB()
{
    SpawnDriftEnemy(kDriftKindB, 1280.0f, 135.0f, 0.0f, 585.0f);
}

// The enemy enters in the half of the screen away from the ship: a ship with y above the centre
// value gets it at y 135, otherwise it comes flipped at 585. Row and column are -1 because it
// holds no cell in the grid.
void WaveFormation::SpawnDriftEnemy(int32_t kind, float x, float y, float flippedX, float flippedY)
{
    const Vector2 centre = GameCore::screenCentre;
    Ref<PlayerShip> ship = core->FindNearestActiveShip(centre.x, centre.y);
    // The pool's answer is not needed: a full pool simply drops the enemy.
    if (ship->y > centre.y)
        core->enemies->Spawn(kind, -1, -1, x, y);
    else
        core->enemies->SpawnFlipped(kind, -1, -1, flippedX, flippedY);
}

// The strings are the names the members are registered under, so renaming a C++ method does not
// change them. FormationSlot lists no methods; UpdateSlots drives it directly.
void RegisterWaves(zeptoc::Image* image)
{
    zeptoc::ClassBuilder<FormationSlot>(image, "Game", "FormationSlot");
    zeptoc::ClassBuilder<WaveFormation>(image, "Game", "WaveFormation")
        .Method<&WaveFormation::Construct>(".ctor")
        .Method<&WaveFormation::BuildWave>("BuildWave")
        .Method<&WaveFormation::UpdateSlots>("UpdateSlots")
        .Method<&WaveFormation::Clear>("Clear")
        .Method<&WaveFormation::SetDrift>("SetDrift");
    zeptoc::ClassBuilder<FormationMover>(image, "Game", "FormationMover")
        .Method<&FormationMover::Construct>(".ctor")
        .Method<&FormationMover::Update>("Update")
        .Method<&FormationMover::SlotPosition>("SlotPosition");
}
} // namespace Game
