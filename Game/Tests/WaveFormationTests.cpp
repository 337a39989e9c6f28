/*
 * Runs a wave formation and its mover frame by frame on a real core and checks slot records, live
 * enemies, pace, positions and log lines. The fixture loads a small layout table, then StartWave
 * builds a wave from it and Frames advances the slots first and the mover second. Time is the
 * static GameCore::deltaTime, which the tests set by hand so that a frame runs a known number of
 * steps. Many tests write the public fields of the formation, mover and enemy list directly to
 * reach a state without playing up to it, so the order of those writes and the build calls
 * matters.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Game/Play/Enemies.h"
#include "Game/Play/Ship.h"
#include "Game/Tests/GameCoreFixture.h"
#include "Game/Tests/WaveLayoutFixture.h"
#include "Game/Waves/Waves.h"
#include "Platform/Zeptoc/Object.h"

// A namespace of its own keeps this file's helpers apart from those of the files batched with it.
namespace WaveFormationTesting
{
namespace
{
using Game::FormationMover;
using Game::FormationSlot;
using Game::WaveFormation;

// The three raw pointers refer to objects held by the core, so a test that replaces
// core->formation must also repoint formation, or the helpers go on driving the old one.
class WaveFormationTest : public GameCoreFixture
{
protected:
    void SetUp() override
    {
        GameCoreFixture::SetUp();
        // The log is static and outlives each test, so it is emptied before the hook goes in. It
        // is emptied again after the load, so that lines logged while setting up do not count in
        // tests that expect an exact number.
        s_Errors.clear();
        TestEngineHooks::Use(&CaptureLog, false);
        core = &MakeCore(0);
        ASSERT_TRUE(core->formation->LoadLayouts(Game::NewText(WaveLayoutFixture::SmallTable().c_str())));
        s_Errors.clear();
        formation = core->formation.Get();
        mover = core->formationMover.Get();
        // These are statics that tests overwrite, so each test starts again from one sixtieth of a
        // second per frame.
        Game::GameCore::deltaTime = 1.0f / 60.0f;
        Game::GameCore::frameRatio = 1.0f;
        core->difficulty = 1;
    }

    // Static because it is passed as a plain function pointer, which is also why it writes to a
    // static list. The cast is unchecked and relies on the logged message being a string.
    static void CaptureLog(int32_t, zeptoc::Object* message, zeptoc::Object*)
    {
        s_Errors.push_back(zeptoc::StringToUtf8(static_cast<zeptoc::String*>(message)).c_str());
    }

    // Play's order: the wave is built, the running step is 3, then each frame the slots and the mover.
    void StartWave(int32_t wave, bool hard)
    {
        // Mode and wave go in before BuildWave because the build depends on them: the same wave 1
        // places 16 slots in normal mode and 40 in hard mode.
        core->hardMode = hard;
        core->wave = wave;
        formation->driftBias = 0.5f;
        formation->SetDrift(true);
        formation->BuildWave(wave);
        core->subState = 3;
    }
    void Frames(int32_t count)
    {
        for (int32_t i = 0; i < count; ++i)
        {
            // UpdateSlots writes mover->timeScale, so running it first lets the mover move at this
            // frame's pace instead of the last one's.
            formation->UpdateSlots();
            mover->Update();
        }
    }
    int32_t Live() const { return core->enemies->count; }
    Game::Enemy& EnemyAt(int32_t index) { return *core->enemies->enemies->At(index); }
    FormationSlot& Slot(int32_t index) { return formation->slots->At(index); }

    static inline std::vector<std::string> s_Errors;
    Game::GameCore* core = nullptr;
    WaveFormation* formation = nullptr;
    FormationMover* mover = nullptr;
};

// --- Slots ---

TEST_F(WaveFormationTest, WaveOnePlacesItsSlotsByModeAndNothingPastThem)
{
    struct Case
    {
        bool hard;
        int32_t placed;
        float speedUpCount;
    };
    for (const Case& c : {Case{false, 16, 12.0f}, Case{true, 40, 30.0f}})
    {
        StartWave(1, c.hard);
        EXPECT_EQ(formation->slotsInUse, c.placed);
        EXPECT_EQ(formation->writeIndex, c.placed);
        // Each placed slot weighs 0.75: 16 slots give 12 and 40 slots give 30.
        EXPECT_FLOAT_EQ(formation->speedUpCount, c.speedUpCount);
        EXPECT_EQ(formation->speedUpGain, 1.5f);
        EXPECT_EQ(formation->driftEnabled, !c.hard);
        const FormationSlot& first = Slot(0);
        EXPECT_EQ(first.pattern, 4);
        EXPECT_EQ(first.stepCount, 6);
        EXPECT_EQ(first.reserved, 1);
        EXPECT_EQ(first.interval, 0.1f);
        EXPECT_EQ(first.startTime, 0.5f); // wave 1 is a checkpoint wave in both modes
        EXPECT_FALSE(first.finished);
        EXPECT_EQ(first.core.Get(), core);
    }
    // Normal mode: row 0 holds only hard-only cells, so the first slot placed is (1, 1), kind 3.
    StartWave(1, false);
    EXPECT_EQ(Slot(0).rowMin, 1);
    EXPECT_EQ(Slot(0).colMin, 1);
    EXPECT_EQ(Slot(0).kind, 3);
}

TEST_F(WaveFormationTest, PatternAndStartByWaveAndMode)
{
    struct Case
    {
        int32_t wave;
        bool hard;
        bool extra;
        int32_t pattern;
        float startTime;
    };
    // Odd waves take pattern 4 and even ones pattern 5. In normal mode waves 6 and 11 start 0.5 s
    // late; hard mode keeps that delay for 11 but not for 6, and with extra mode on both 11 and
    // 161 start at once.
    const Case cases[] = {
        {7, false, false, 4, 0.0f}, {8, false, false, 5, 0.0f},  {6, false, false, 5, 0.5f},
        {6, true, false, 5, 0.0f},  {11, false, false, 4, 0.5f}, {11, true, false, 4, 0.5f},
        {11, false, true, 4, 0.0f}, {161, true, true, 4, 0.0f},
    };
    for (const Case& c : cases)
    {
        core->wave = c.wave;
        core->hardMode = c.hard;
        core->extraMode = c.extra;
        // AddSlot writes at writeIndex and moves it on, so it is put back to 0 for the new record
        // to land in the slot read below.
        formation->writeIndex = 0;
        formation->AddSlot(2, 3, 4, true, false, 0.1f);
        const FormationSlot& slot = Slot(0);
        EXPECT_EQ(slot.pattern, c.pattern) << c.wave;
        EXPECT_EQ(slot.startTime, c.startTime) << c.wave << " hard " << c.hard << " extra " << c.extra;
        EXPECT_TRUE(slot.flipped);
        // A slot added by cell is a rectangle of one cell, so its first and last row and column
        // are equal.
        EXPECT_EQ(slot.rowMin, 3);
        EXPECT_EQ(slot.rowMax, 3);
        EXPECT_EQ(slot.colMin, 4);
        EXPECT_EQ(slot.colMax, 4);
    }
}

TEST_F(WaveFormationTest, HardOnlySlotInNormalModeOnlyCountsAsSkipped)
{
    core->hardMode = false;
    formation->writeIndex = 3;
    formation->skippedTotal = 0.0f;
    formation->AddSlot(1, 0, 0, false, true, 0.1f);
    EXPECT_EQ(formation->writeIndex, 3);
    // A skipped slot adds the same 0.75 that a placed one contributes to speedUpCount, while
    // writeIndex stays where it was.
    EXPECT_EQ(formation->skippedTotal, 0.75f);
    core->hardMode = true;
    formation->AddSlot(1, 0, 0, false, true, 0.1f);
    EXPECT_EQ(formation->writeIndex, 4);
}

TEST_F(WaveFormationTest, TheSeventySixthSlotIsDroppedWithOneLogLine)
{
    core->wave = 2;
    formation->writeIndex = 0;
    // Fills all 75 records. The remainder keeps rows within 0..5: i = 72 gives 72 / 12 % 6 = 0, so
    // the last three slots go back to row 0.
    for (int32_t i = 0; i < 75; ++i)
        formation->AddSlot(1, i / 12 % 6, i % 12, false, false, 0.1f);
    EXPECT_TRUE(s_Errors.empty());
    formation->AddSlot(9, 0, 0, false, false, 0.1f);
    EXPECT_EQ(formation->writeIndex, 75);
    ASSERT_EQ(s_Errors.size(), 1u);
    EXPECT_NE(s_Errors[0].find("slot dropped"), std::string::npos) << s_Errors[0];
    // The refused slot had kind 9, so kind 1 here shows that the last record was not overwritten.
    EXPECT_EQ(Slot(74).kind, 1);
}

TEST_F(WaveFormationTest, ARebuiltWaveRunsOnlyItsOwnSlots)
{
    // Hard wave 1 places 40 slots; rebuilt in normal mode within its spawn time and without Clear,
    // the records past 16 still hold unspawned slots. They are no slots of the new wave.
    StartWave(1, true);
    // Two frames are about 0.03 s, well short of the 0.5 s start, so no hard slot has spawned when
    // the wave is rebuilt.
    Frames(2);
    StartWave(1, false);
    EXPECT_EQ(formation->slotsInUse, 16);
    EXPECT_FALSE(Slot(30).finished);
    // The start at 0.5 s plus six steps of 0.1 s gives 1.1 s, and 70 frames of 1/60 s come to
    // about 1.17 s.
    Frames(70); // past 1.1 s
    EXPECT_TRUE(core->formationDone);
    EXPECT_EQ(Slot(30).spawned, 0);
}

TEST_F(WaveFormationTest, SpareLayoutsAndWavesOutsideTheTable)
{
    formation->skippedTotal = 0.0f;
    formation->SpareLayout1();
    EXPECT_EQ(formation->slotsInUse, 8);
    // Eight slots at 0.75 each.
    EXPECT_EQ(formation->speedUpCount, 6.0f);
    EXPECT_EQ(Slot(0).kind, 4);
    EXPECT_EQ(Slot(0).rowMin, 2);
    EXPECT_EQ(Slot(0).colMin, 2);
    EXPECT_EQ(Slot(7).rowMin, 3);
    EXPECT_EQ(Slot(7).colMin, 9);
    formation->SpareLayout2();
    EXPECT_EQ(formation->slotsInUse, 0);
    EXPECT_EQ(formation->speedUpCount, 0.0f);
    formation->UpdateSlots();
    EXPECT_TRUE(core->formationDone);

    StartWave(1, true);
    // A wave number outside the table leaves the 40 slots of the hard wave built just above in
    // place. The build still settles the drift flags: driftEnabled follows the mode, which is
    // normal only for wave 0 here, and driftHeld is cleared.
    for (int32_t wave : {0, 191, -5})
    {
        formation->driftHeld = true;
        core->hardMode = wave != 0;
        formation->BuildWave(wave);
        EXPECT_EQ(formation->slotsInUse, 40) << wave;
        EXPECT_EQ(formation->speedUpCount, 30.0f) << wave;
        EXPECT_EQ(formation->driftEnabled, wave == 0);
        EXPECT_FALSE(formation->driftHeld);
    }
}

TEST_F(WaveFormationTest, SlotTimingPatternsAndPending)
{
    struct Case
    {
        const char* name;
        int32_t pattern;
        int32_t firstRow, firstColumn, lastRow, lastColumn;
        float startTime;
        // Live enemies after each of the steps 0..11 has run (-1: no such step).
        int32_t liveAfterStep[12];
    };
    // Pattern 4 works inward from the outer columns, so column 0 comes at step 0; pattern 5 works
    // outward and reaches it at step 5. Pattern 0 takes one column per step: columns 2 to 4 over
    // three rows bring the count to 3, 6 and 9 at steps 2, 3 and 4.
    const Case cases[] = {
        {"column 0, pattern 5 spawns at step 5",
         5,
         2,
         0,
         2,
         0,
         0.0f,
         {0, 0, 0, 0, 0, 1, -1, -1, -1, -1, -1, -1}},
        {"column 0, pattern 4 spawns at step 0",
         4,
         2,
         0,
         2,
         0,
         0.0f,
         {1, 1, 1, 1, 1, 1, -1, -1, -1, -1, -1, -1}},
        {"rectangle, pattern 0", 0, 1, 2, 3, 4, 0.0f, {0, 0, 3, 6, 9, 9, 9, 9, 9, 9, 9, 9}},
        {"rectangle, pattern 7", 7, 1, 2, 3, 4, 0.0f, {6, 9, 9, -1, -1, -1, -1, -1, -1, -1, -1, -1}},
        {"pattern 8 spawns nothing", 8, 0, 0, 5, 11, 0.0f, {0, 0, 0, 0, 0, 0, 0, 0, 0, -1, -1, -1}},
    };
    for (const Case& c : cases)
    {
        core->enemies->Clear();
        FormationSlot& slot = Slot(0);
        // Record 0 is reused for each case, so Fill must also restart its elapsed time and spawned
        // count; the first check expects exactly one step run.
        slot.Fill(core->formation->core, 5, c.pattern, 1, c.firstRow, c.firstColumn, c.lastRow, c.lastColumn,
                  c.startTime, 0.1f);
        // Limits UpdateSlots to this one hand-filled record.
        formation->slotsInUse = 1;
        // Exactly one step per frame: elapsed passes 0.1 x n in frame n + 1.
        Game::GameCore::deltaTime = 0.1f;
        int32_t step = 0;
        for (; step < 12 && c.liveAfterStep[step] >= 0; ++step)
        {
            // The half interval at the start puts elapsed at 0.05, 0.15, 0.25 and so on, midway
            // between step times, so rounding cannot move a step into a neighbouring frame.
            Game::GameCore::deltaTime = step == 0 ? 0.05f : 0.1f;
            formation->UpdateSlots();
            EXPECT_EQ(slot.spawned, step + 1) << c.name;
            EXPECT_EQ(Live(), c.liveAfterStep[step]) << c.name << " step " << step;
        }
        // The loop stops at the first -1 or after 12 entries, so step now equals the number of
        // steps the pattern should have.
        EXPECT_EQ(slot.stepCount, step) << c.name;
        EXPECT_FALSE(slot.finished) << c.name;
        // A slot finishes one interval after its last step, not with it: six steps end at elapsed
        // 0.55, and this frame's 0.65 passes 0.6.
        formation->UpdateSlots();
        EXPECT_TRUE(slot.finished) << c.name;
    }
}

TEST_F(WaveFormationTest, SlotStartIsStrictAndALongFrameRunsSeveralSteps)
{
    FormationSlot& slot = Slot(0);
    slot.Fill(formation->core, 5, 0, 1, 0, 0, 0, 11, 0.5f, 0.1f);
    formation->slotsInUse = 1;
    // 0.25 is exact in binary, so two frames make elapsed exactly 0.5. The start must be passed,
    // not just reached, so nothing spawns yet.
    Game::GameCore::deltaTime = 0.25f;
    formation->UpdateSlots();
    formation->UpdateSlots();
    EXPECT_EQ(slot.elapsed, 0.5f);
    EXPECT_EQ(slot.spawned, 0);
    EXPECT_EQ(Live(), 0);
    formation->UpdateSlots(); // 0.75 passes the steps at 0.5, 0.6 and 0.7
    EXPECT_EQ(slot.spawned, 3);
    ASSERT_EQ(Live(), 3);
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(EnemyAt(i).x, mover->SlotPosition(0, i).x) << "in step order";

    // Outside 0..9 there is no step: finished on the first frame past the start time.
    slot.Fill(formation->core, 5, 12, 1, 0, 0, 0, 0, 0.5f, 0.1f);
    EXPECT_EQ(slot.stepCount, 0);
    Game::GameCore::deltaTime = 0.5f;
    formation->UpdateSlots();
    EXPECT_FALSE(slot.finished);
    Game::GameCore::deltaTime = 0.01f;
    formation->UpdateSlots();
    EXPECT_TRUE(slot.finished);

    // A pending entry keeps the slot from finishing once all its steps ran.
    slot.Fill(formation->core, 5, 2, 1, 0, 0, 5, 0, 0.0f, 0.1f);
    // There is room for two entries. The third call finds both taken and leaves B at 4.
    slot.SetPending(3, 1.0f);
    slot.SetPending(4, 2.0f);
    slot.SetPending(5, 3.0f);
    EXPECT_TRUE(slot.pendingA && slot.pendingB);
    EXPECT_EQ(slot.pendingBValue, 4);
    // One frame long enough to run all six steps and pass the end time, so only the pending
    // entries can hold the slot open.
    Game::GameCore::deltaTime = 5.0f;
    formation->UpdateSlots();
    EXPECT_EQ(slot.spawned, 6);
    EXPECT_FALSE(slot.finished);
    EXPECT_FALSE(core->formationDone);
}

TEST_F(WaveFormationTest, OddWavesFillFromTheEdgesEvenWavesFromTheCentre)
{
    struct Case
    {
        int32_t wave;
        int32_t firstColumns[2];
    };
    for (const Case& c : {Case{7, {0, 11}}, Case{8, {5, 6}}})
    {
        core->enemies->Clear();
        core->wave = c.wave;
        core->hardMode = false;
        formation->writeIndex = 0;
        for (int32_t column = 0; column < 12; ++column)
            formation->AddSlot(0, 0, column, false, false, 0.1f);
        // AddSlot moves only writeIndex. BuildWave is not called here, so the number of slots to
        // run has to be set by hand.
        formation->slotsInUse = formation->writeIndex;
        Game::GameCore::deltaTime = 0.05f;
        formation->UpdateSlots();
        ASSERT_EQ(Live(), 2) << c.wave;
        // Enemies join the list in slot order, so of the two columns spawned in one step the left
        // one comes first.
        EXPECT_EQ(EnemyAt(0).x, mover->SlotPosition(0, c.firstColumns[0]).x);
        EXPECT_EQ(EnemyAt(1).x, mover->SlotPosition(0, c.firstColumns[1]).x);
        Game::GameCore::deltaTime = 0.1f;
        // Each frame runs one more step and each step fills two columns: 2 + 5 x 2 = 12. The slots
        // finish one frame after that.
        for (int32_t frame = 0; frame < 5; ++frame)
            formation->UpdateSlots();
        EXPECT_EQ(Live(), 12);
        EXPECT_FALSE(core->formationDone);
        formation->UpdateSlots();
        EXPECT_TRUE(core->formationDone);
    }
}

TEST_F(WaveFormationTest, ClearFinishesEverySlot)
{
    StartWave(1, true);
    formation->Clear();
    // Clear marks every record up to the capacity, not only the 40 in use.
    for (int32_t i = 0; i < WaveFormation::kSlotCapacity; ++i)
        EXPECT_TRUE(Slot(i).finished);
    formation->UpdateSlots();
    EXPECT_EQ(Live(), 0);
    EXPECT_TRUE(core->formationDone);
}

// --- Pace ---

TEST_F(WaveFormationTest, PaceHoldSlowMotionAndSpeedUp)
{
    StartWave(1, false); // 16 slots placed, speedUpCount 12
    Game::GameCore::deltaTime = 0.1f;
    // 1.2 s in total, past the 1.1 s at which wave 1's slots finish. Speed-up needs them all
    // finished.
    Frames(12);
    ASSERT_TRUE(core->formationDone);
    struct Case
    {
        float hold;
        float slowTime;
        int32_t live;
        float timeScale;
    };
    // A hold of 0 or more replaces the whole pace, which is why 0.4 is not scaled by the 0.9 of
    // difficulty 1. Otherwise 8 alive of a speedUpCount of 12 gives 1 + 1.5 x 1.05 x (12 - 8) / 12
    // = 1.525, and then x 0.9. Slow time is counted down before it is used, so 5.1 leaves 5.0 for
    // a pace of 0.2, and 1.1 leaves 1.0 for 0.6.
    const Case cases[] = {
        {0.0f, 0.0f, 8, 0.0f},           // held still
        {0.4f, 0.0f, 8, 0.4f},           // held at a value
        {-1.0f, 0.0f, 8, 1.525f * 0.9f}, // the worked example: 1.3725
        {-1.0f, 0.0f, 12, 0.9f},         // 12 alive is not below 12
        {-1.0f, 0.0f, 11, (1.0f + 1.5f * 1.05f * 1.0f / 12.0f) * 0.9f},
        {-1.0f, 5.1f, 16, 0.2f * 0.9f},                 // slow motion, 5.0 left after the frame
        {-1.0f, 1.1f, 16, (0.2f + 0.4f * 1.0f) * 0.9f}, // regaining pace, 1.0 left
    };
    for (const Case& c : cases)
    {
        core->formationHold = c.hold;
        core->slowTime = c.slowTime;
        // Only the count is faked; no enemy is spawned or removed to match it.
        core->enemies->count = c.live;
        formation->UpdateSlots();
        EXPECT_FLOAT_EQ(mover->timeScale, c.timeScale) << c.hold << " " << c.slowTime << " " << c.live;
    }
    core->formationHold = -1.0f;
    core->slowTime = 0.0f;
    core->enemies->count = 8;
    core->difficulty = 2;
    formation->UpdateSlots();
    // Difficulty 2 raises both factors: 1 + 1.725 x 4 / 12 = 1.575, and x 1.1 makes 1.7325.
    EXPECT_FLOAT_EQ(mover->timeScale, (1.0f + 1.5f * 1.15f * 4.0f / 12.0f) * 1.1f);
}

TEST_F(WaveFormationTest, NoSpeedUpWhileASlotIsUnfinished)
{
    StartWave(1, false);
    // No live enemies would give the largest speed-up, (1 + 1.575) x 0.9 = 2.3175, so a result of
    // 0.9 shows that the unfinished slots suppress it.
    core->enemies->count = 0;
    Game::GameCore::deltaTime = 0.1f;
    formation->UpdateSlots();
    EXPECT_FALSE(core->formationDone);
    EXPECT_FLOAT_EQ(mover->timeScale, 0.9f);
}

// --- Mover ---

TEST_F(WaveFormationTest, MoverLegsTurnsAndLifts)
{
    StartWave(1, false);
    formation->SetMoverSpeed(1.5f);
    formation->SetMoverFlags(false, false, false, false, false, false);
    EXPECT_EQ(mover->swayVelocity, 1.5f);
    // A full sway runs at 1.4 times the given speed, 1.5 x 1.4 = 2.1, but only from the first turn
    // on; swayVelocity still starts at 1.5.
    EXPECT_FLOAT_EQ(mover->swaySpeed, 2.1f);
    mover->timeScale = 1.0f;
    int32_t frames = 0;
    while (mover->liftVelocity == 0.0f && frames < 1000)
    {
        const float before = mover->sway;
        mover->Update();
        ++frames;
        // The frame that starts a lift is left out, because there the sway is cut off at 220 and
        // moves less than a full step.
        if (mover->liftVelocity == 0.0f)
        {
            EXPECT_FLOAT_EQ(mover->sway - before, 1.5f) << "the first leg is unscaled";
        }
    }
    EXPECT_EQ(frames, 147); // 1.5 x 147 = 220.5 passes the end
    EXPECT_EQ(mover->sway, 220.0f);
    EXPECT_EQ(mover->liftTarget, 20.0f);
    EXPECT_EQ(mover->liftVelocity, 1.5f);
    EXPECT_FLOAT_EQ(mover->swayVelocity, -2.1f);
    // The sway waits while the lift step runs.
    for (int32_t i = 0; i < 13; ++i)
    {
        mover->Update();
        EXPECT_EQ(mover->sway, 220.0f);
    }
    // Thirteen updates of 1.5 bring the lift to 19.5. The fourteenth would reach 21 and is stopped
    // at the target of 20; the sway moves again only in the update after that.
    mover->Update();
    EXPECT_EQ(mover->lift, 20.0f);
    EXPECT_EQ(mover->liftVelocity, 0.0f);
    mover->Update();
    EXPECT_FLOAT_EQ(mover->sway, 220.0f - 2.1f);
}

TEST_F(WaveFormationTest, LiftWalksByFlags)
{
    struct Case
    {
        bool splitBands;
        float walk[10];
    };
    // The lift moves in steps of 20 and turns back at 60. Below, it turns at -60, or already at 20
    // when splitBands is set.
    const Case cases[] = {
        {false, {20, 40, 60, 40, 20, 0, -20, -40, -60, -40}},
        {true, {20, 40, 60, 40, 20, 40, 60, 40, 20, 40}},
    };
    for (const Case& c : cases)
    {
        // SetSpeed leaves liftRising as it is, so each case sets the direction itself instead of
        // inheriting the end of the previous walk.
        mover->liftRising = true;
        formation->SetMoverSpeed(5.0f);
        formation->SetMoverFlags(false, false, false, false, c.splitBands, false);
        mover->timeScale = 1.0f;
        for (float expected : c.walk)
        {
            int32_t frames = 0;
            // The first loop sways until a turn starts a lift, the second rides that lift to its
            // end. The frame limits turn a stuck mover into a failed check instead of an endless
            // loop.
            while (mover->liftVelocity == 0.0f && frames++ < 1000)
                mover->Update();
            while (mover->liftVelocity != 0.0f && frames++ < 2000)
                mover->Update();
            EXPECT_EQ(mover->lift, expected) << "splitBands " << c.splitBands;
            EXPECT_GE(mover->sway, -220.0f);
            EXPECT_LE(mover->sway, 220.0f);
        }
    }
}

TEST_F(WaveFormationTest, HalfSwayHardModeFreezeAndReset)
{
    formation->SetMoverSpeed(1.7f);
    formation->SetMoverFlags(false, true, false, true, false, false);
    EXPECT_EQ(mover->swaySpeed, 1.7f); // half sway keeps the wave's speed
    EXPECT_TRUE(mover->IsHalfSway());
    mover->timeScale = 1.0f;
    core->hardMode = true;
    mover->Update();
    // Hard mode scales the step, not the stored speed: 1.7 x 1.25 = 2.125.
    EXPECT_FLOAT_EQ(mover->sway, 1.7f * 1.25f);
    // The lower end of a half sway is 0.
    mover->sway = 1.0f;
    // From 1.0 a step of -2.125 would end at -1.125. The sway is stopped at 0, its velocity turns
    // to +1.7 and a lift begins.
    mover->swayVelocity = -1.7f;
    mover->Update();
    EXPECT_EQ(mover->sway, 0.0f);
    EXPECT_EQ(mover->swayVelocity, 1.7f);
    EXPECT_NE(mover->liftVelocity, 0.0f);

    // A lift is under way at this point, so without the freeze the next update would change this
    // value.
    const float lift = mover->lift;
    mover->Freeze();
    mover->Update();
    EXPECT_EQ(mover->lift, lift);
    mover->Unfreeze();

    // Values that differ from the defaults are planted first, to tell what SetSpeed resets (cells,
    // sway, time scale) from what it keeps (the flags and the lift direction).
    mover->liftRising = false;
    mover->Cell(2, 3) = 7;
    mover->SetSpeed();
    EXPECT_EQ(mover->Cell(2, 3), -1);
    EXPECT_TRUE(mover->offsetHalves && mover->alternateBands);
    EXPECT_FALSE(mover->liftRising);
    EXPECT_EQ(mover->sway, 0.0f);
    EXPECT_EQ(mover->timeScale, 1.0f);
    EXPECT_FALSE(mover->frozen);
}

TEST_F(WaveFormationTest, SlotPositionsByFlags)
{
    struct Case
    {
        const char* flags;
        float sway, lift;
        int32_t row, column;
        float x, y;
    };
    // The resting grid is x = 321 + 58 x column and y = 220 + 56 x row, also below zero: (-1, -1)
    // gives 263 and 164. With f4 and f5 the right half uses the lift itself, 20, and the left half
    // L minus the lift, 60 - 20 = 40; the upper band subtracts its amount and the lower band adds
    // it.
    const Case cases[] = {
        {"000000", 0, 0, 0, 0, 321, 220},
        {"000000", 0, 0, 5, 11, 959, 500},
        {"000000", 0, 0, -1, -1, 263, 164},
        {"000000", 30, 10, 2, 3, 495 + 30, 332 + 10},
        {"100000", 220, 0, 1, 2, 437 - 220, 276}, // f0 leading rows spread apart
        {"100000", 220, 0, 1, 9, 843 + 220, 276},
        {"101000", 220, 0, 2, 2, 437, 332}, // f0 f2: even rows are the other phase
        {"101000", 220, 0, 2, 9, 843, 332},
        {"010000", 0, 0, 0, 0, 321 - 220, 220}, // f1 leading: left shifted, right not
        {"010000", 0, 0, 0, 6, 669, 220},
        {"010100", 0, 0, 0, 6, 669 + 220, 220}, // f1 f3: rows 0..2 are the other phase
        {"010100", 0, 0, 0, 0, 321, 220},
        {"000100", 40, 0, 1, 0, 321 - 40, 276}, // f3: first band against the second
        {"000100", 40, 0, 4, 0, 321 + 40, 444},
        {"000011", 0, 20, 4, 0, 321, 444 + 40}, // f4 f5, L = 60
        {"000011", 0, 20, 1, 0, 321, 276 - 40},
        {"000011", 0, 20, 4, 8, 785, 444 + 20},
        {"000011", 0, 20, 1, 8, 785, 276 - 20},
        {"000001", 0, 20, 0, 0, 321, 200}, // f5 alone: the left half lifts the other way
        {"000001", 0, 20, 0, 11, 959, 240},
    };
    for (const Case& c : cases)
    {
        formation->SetMoverSpeed(1.0f);
        const std::string f = c.flags;
        formation->SetMoverFlags(f[0] == '1', f[1] == '1', f[2] == '1', f[3] == '1', f[4] == '1',
                                 f[5] == '1');
        // Written after the speed and flags are set, so that nothing those calls do to the sway or
        // lift reaches the check.
        mover->sway = c.sway;
        mover->lift = c.lift;
        const Game::Vector2 at = mover->SlotPosition(c.row, c.column);
        EXPECT_EQ(at.x, c.x) << c.flags << " (" << c.row << ", " << c.column << ")";
        EXPECT_EQ(at.y, c.y) << c.flags << " (" << c.row << ", " << c.column << ")";
    }
    formation->SetMoverSpeed(1.0f);
    formation->SetMoverFlags(false, false, false, false, false, false);
    // Mirrored columns lie evenly around x = 640, so their positions add up to 1280, as in 321 +
    // 959.
    for (int32_t row = 0; row < 6; ++row)
        for (int32_t column = 0; column < 6; ++column)
            EXPECT_EQ(mover->SlotPosition(row, column).x + mover->SlotPosition(row, 11 - column).x, 1280.0f);
}

// --- Drift enemies ---

TEST_F(WaveFormationTest, DriftEnemiesByBiasAndShip)
{
    struct Case
    {
        float bias;
        float shipY;
        int32_t kind;
        float x, y;
        bool flipped;
        float biasAfter;
    };
    // Bias 1 throws kind 18 and bias 0 kind 17, and each throw moves the bias 0.1 towards the
    // other kind. The enemy enters at the height away from the ship: a ship at 600 brings it in at
    // 135, one at 100 or at exactly 360 at 585, flipped and from the opposite side.
    const Case cases[] = {
        {1.0f, 600.0f, 18, 1280, 135, false, 0.9f},
        {1.0f, 100.0f, 18, 0, 585, true, 0.9f},
        {0.0f, 600.0f, 17, 0, 135, false, 0.1f},
        {0.0f, 360.0f, 17, 1280, 585, true, 0.1f},
    };
    for (const Case& c : cases)
    {
        core->enemies->Clear();
        StartWave(2, false);
        // Set after StartWave, which puts the bias back to 0.5.
        formation->driftBias = c.bias;
        formation->driftTimer = 0.0f;
        core->ships->ships->At(0)->y = c.shipY;
        core->ships->ships->At(0)->active = true;
        Game::GameCore::deltaTime = 0.0f; // the countdown at exactly 0 throws
        formation->UpdateDrift();
        ASSERT_EQ(Live(), 1);
        EXPECT_EQ(EnemyAt(0).kind, c.kind);
        EXPECT_EQ(EnemyAt(0).x, c.x);
        EXPECT_EQ(EnemyAt(0).y, c.y);
        EXPECT_EQ(EnemyAt(0).flipped, c.flipped);
        EXPECT_FLOAT_EQ(formation->driftBias, c.biasAfter);
        // The next wait is checked as a range, 20 to 40 seconds, not as one value.
        EXPECT_GE(formation->driftTimer, 20.0f);
        EXPECT_LE(formation->driftTimer, 40.0f);
    }
}

TEST_F(WaveFormationTest, DriftCountdownPaceAndGates)
{
    StartWave(2, false);
    // The countdown follows the pace but never runs faster than real time: at 0.5 one second takes
    // off 0.5, while at 3.0 it takes off only 1.
    mover->timeScale = 0.5f;
    formation->driftTimer = 10.0f;
    Game::GameCore::deltaTime = 1.0f;
    formation->UpdateDrift();
    EXPECT_EQ(formation->driftTimer, 9.5f);
    mover->timeScale = 3.0f;
    formation->UpdateDrift();
    EXPECT_EQ(formation->driftTimer, 8.5f);

    struct Gate
    {
        bool hard;
        bool held;
        int32_t step;
    };
    // Each case closes a single gate: hard mode, driftHeld, or a running step other than 3.
    for (const Gate& g : {Gate{true, false, 3}, Gate{false, true, 3}, Gate{false, false, 2}})
    {
        core->enemies->Clear();
        StartWave(2, g.hard);
        // Must follow StartWave, because building a wave clears driftHeld.
        formation->driftHeld = g.held;
        core->subState = g.step;
        // The countdown would run out within this 0.1 s frame at the held pace of 1, so only the
        // gate prevents a throw. With no slots in use, no other enemy can appear in the count
        // either.
        formation->driftTimer = 0.01f;
        Game::GameCore::deltaTime = 0.1f;
        core->formationHold = 1.0f;
        formation->slotsInUse = 0;
        formation->UpdateSlots();
        EXPECT_EQ(Live(), 0) << g.hard << g.held << g.step;
    }
    core->formationHold = -1.0f;
}

// --- Loading ---

TEST_F(WaveFormationTest, ABrokenTableLogsOnceAndEveryWavePlacesNothing)
{
    const std::string good = WaveLayoutFixture::SmallTable();
    // A table cut in half, unreadable bytes and an empty text each have to fail with exactly one
    // line.
    for (const std::string& text :
         {good.substr(0, good.size() / 2), std::string("\x01garbled\xff table"), std::string()})
    {
        s_Errors.clear();
        EXPECT_FALSE(formation->LoadLayouts(Game::NewText(text.c_str())));
        ASSERT_EQ(s_Errors.size(), 1u);
        EXPECT_EQ(s_Errors[0].rfind("WaveLayouts:", 0), 0u) << s_Errors[0];
        // The table loaded in SetUp does not survive a failed load: a build now gives 0 slots,
        // unlike a wave number outside a good table, which keeps the previous ones.
        for (int32_t wave : {1, 31, 190})
        {
            StartWave(wave, true);
            EXPECT_EQ(formation->slotsInUse, 0);
            Frames(3);
            EXPECT_EQ(Live(), 0);
            EXPECT_TRUE(core->formationDone);
        }
        formation->SpareLayout1();
        EXPECT_EQ(formation->slotsInUse, 0);
    }
}

TEST_F(WaveFormationTest, TheGamesReaderRefusesCellsOutsideTheGridAndNamedTwice)
{
    const std::string good = WaveLayoutFixture::SmallTable();
    // A row entry reads kind:column. A big kind also covers the next row and column, so kind 10 at
    // (2, 4) takes (3, 5), and one placed in row 5 or column 11 would leave the 6 by 12 grid.
    const struct
    {
        const char* line;
        const char* message;
    } cases[] = {
        {"2 1.0 1.5 000000 1 r5 9:4", "WaveLayouts:2: big kind 9 at (5, 4) reaches outside the grid"},
        {"2 1.0 1.5 000000 1 r2 13:11", "WaveLayouts:2: big kind 13 at (2, 11) reaches outside the grid"},
        {"2 1.0 1.5 000000 2 r2 1:4 2:4", "WaveLayouts:2: cell (2, 4) is named twice"},
        {"2 1.0 1.5 000000 2 r2 10:4; r3 1:5",
         "WaveLayouts:2: big kind 10 at (2, 4) covers the named cell (3, 5)"},
    };
    for (const auto& c : cases)
    {
        s_Errors.clear();
        EXPECT_FALSE(
            formation->LoadLayouts(Game::NewText(WaveLayoutFixture::WithLine(good, 2, c.line).c_str())));
        ASSERT_EQ(s_Errors.size(), 1u) << c.line;
        EXPECT_EQ(s_Errors[0].rfind(c.message, 0), 0u) << s_Errors[0];
        StartWave(2, true);
        EXPECT_EQ(formation->slotsInUse, 0);
    }
}

TEST_F(WaveFormationTest, TheCoreLoadsTheGamesTableAndWavesAllocateNothing)
{
    // The core's construction read the game's own table through the resource stub.
    Game::Ref<Game::WaveFormation> built = Game::NewInstance<Game::WaveFormation>();
    // SetUp put the small table into the core's own formation, so a fresh one is built here;
    // Construct loads the full table without a LoadLayouts call.
    built->Construct(formation->core);
    EXPECT_TRUE(built->layoutsLoaded);
    // Counts are stored from index 0, so 136 is wave 137, which places the same 48 slots below.
    EXPECT_EQ(built->layoutSlotCounts->At(136), 48);
    core->formation = built;
    // StartWave and Frames work through this pointer, so it has to follow the replacement.
    formation = built.Get();

    // Slots in use are the slots placed, never one record more.
    struct InUse
    {
        int32_t wave;
        bool hard;
        int32_t slots;
    };
    for (const InUse& c :
         {InUse{137, false, 48}, InUse{154, true, 72}, InUse{161, false, 40}, InUse{161, true, 56}})
    {
        StartWave(c.wave, c.hard);
        EXPECT_EQ(formation->slotsInUse, c.slots) << c.wave;
    }
    formation->SpareLayout2();
    EXPECT_EQ(formation->slotsInUse, 0);

    // One wave first: the clip-less audio logs its missing sounds once.
    StartWave(1, true);
    // 40 frames are about 0.67 s, beyond the late start of 0.5 s, so the measured runs below
    // include spawning and not only building.
    Frames(40);
    formation->Clear();
    const int64_t before = zeptoc::GetManagedAllocationTotal();
    for (int32_t wave = 1; wave <= 190; ++wave)
        for (bool hard : {false, true})
        {
            // Enemies are removed before each of the 380 builds so that they do not pile up from
            // wave to wave.
            core->enemies->Clear();
            StartWave(wave, hard);
            Frames(40);
            formation->Clear();
        }
    EXPECT_EQ(zeptoc::GetManagedAllocationTotal(), before);
}
} // namespace
} // namespace WaveFormationTesting
