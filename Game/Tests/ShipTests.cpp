// The player's ship, its list, upgrades and weapons, on a core built from the game's own tables.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "Game/Core/WidgetLayer.h"
#include "Game/Flow/UnlockStore.h"
#include "Game/Play/Play.h"
#include "Game/Tests/GameFixture.h"
#include "Game/Tests/TestFloats.h"
#include "ManagedAPI/Input/InputClasses.h"

// A namespace of its own keeps this file's helpers apart from those of the files batched with it.
namespace ShipTesting
{
namespace
{
using Game::GameCore;
using Game::PlayerShip;
using Game::Ref;

// Drives the one player ship of a core frame by frame. Started places the ship, Frame sets the
// controls and runs the ships' update, and the tests then read the ship, the shot pool and the
// core's counters. The frame time, frame ratio and steering weights are static, so SetUp writes
// them again for each test.
class ShipTest : public GameFixture
{
protected:
    void SetUp() override
    {
        GameFixture::SetUp();
        m_Core = NewCore(NewHost(0));
        GameCore::deltaTime = 1.0f / 60.0f;
        GameCore::frameRatio = 1.0f;
        Core().tapToSwitch = false;
        Core().subState = 3;
        // The two weights add up to 1, so the speed settles at its target: with a target of 18, vx
        // goes 0, 4.5, 7.875 and on towards 18.
        PlayerShip::steerBlend = 0.25f;
        PlayerShip::steerKeep = 0.75f;
    }
    void TearDown() override
    {
        m_Core = nullptr;
        GameFixture::TearDown();
    }
    GameCore& Core() { return *m_Core; }
    PlayerShip& Ship() { return *m_Core->ships->ships->At(0); }
    // A started ship on the bottom line, fully appeared, at rest.
    PlayerShip& Started(float x = 640.0f)
    {
        // A start also sets a 5-frame switch cooldown and a 10-frame gun cooldown, which stay in
        // force here; a test that needs either control at once zeroes its cooldown. Upgrade levels
        // outlast the restart unless checkpointStart is set.
        Core().ships->RestartFirstShip(x, 649.0f);
        PlayerShip& s = Ship();
        s.appear = 1.0f;
        s.graceFrames = 0;
        return s;
    }
    // One frame of the ship with the switch (2) and bomb (3) controls as given: 1 = went down.
    void Frame(int32_t switchHold = 0, int32_t bombHold = 0)
    {
        Core().controlHold->At(2) = switchHold;
        Core().controlHold->At(3) = bombHold;
        // Emptied before the update and not after it, so the events of the frame just run can
        // still be read and do not pile up.
        for (int32_t i = 0; i < (int32_t)Core().frameEvents->GetLength(); i++)
            Core().frameEvents->At(i) = 0;
        // Only the ships are updated. Shots do not move, so a test can compare their position with
        // the ship's many frames after they were fired.
        Core().ships->UpdateAll();
    }
    int32_t LiveShots() { return Core().shots->count; }
    // The live shots of the given kind, in slot order.
    std::vector<Game::Shot*> Shots(int32_t kind)
    {
        // The pool can have gaps, so its whole capacity is scanned and not just the first count
        // slots. The pointers lead into the pool and may show another shot once a slot is freed
        // and used again.
        std::vector<Game::Shot*> out;
        for (int32_t i = 0; i < Game::ShotPool::kCapacity; i++)
        {
            Game::Shot& s = *Core().shots->shotArray->At(i);
            if (s.active && s.kind == kind)
                out.push_back(&s);
        }
        return out;
    }
    // Sets upgrades from 0 on for as many levels as are given; the rest keep theirs.
    void SetLevels(std::initializer_list<int32_t> levels)
    {
        int32_t u = 0;
        for (int32_t level : levels)
            Ship().upgradeLevels->At(u++) = level;
    }

    Ref<GameCore> m_Core;
};

// --- Start, warp-in, grace ---

TEST_F(ShipTest, WarpInEndsWithGrace121ThatTheSameUpdateTakesTo120)
{
    Core().ships->RestartFirstShip(640.0f, 660.0f);
    PlayerShip& s = Ship();
    EXPECT_TRUE(s.active);
    EXPECT_EQ(s.appear, 0.0f);
    int32_t frames = 0;
    // The bound turns a warp-in that does not end into a failed check instead of a hang.
    while (s.appear < 1.0f && frames < 100)
    {
        Frame();
        frames++;
    }
    // About one second of 1/60 s frames.
    EXPECT_GE(frames, 59);
    EXPECT_LE(frames, 61);
    EXPECT_EQ(s.graceFrames, 120);
    EXPECT_EQ(s.y, 649.0f);
    // Grace counts Update calls, whatever the frame ratio.
    GameCore::frameRatio = 3.0f;
    // 120 less 119 calls leaves 1. A grace scaled by the frame ratio of 3 would have run out after
    // 40.
    for (int32_t i = 0; i < 119; i++)
        Frame();
    EXPECT_EQ(s.graceFrames, 1);
    Frame();
    EXPECT_EQ(s.graceFrames, 0);
}

TEST_F(ShipTest, ACheckpointStartGrantsTheBudgetAndLevelZeroBeforeTheLives)
{
    SetLevels({3, 2, 1, 0, 0, 0, 0, 0, 0, 4});
    Core().wave = 37;
    Core().checkpointStart = true;
    Core().ships->RestartFirstShip(300.0f, 600.0f);
    PlayerShip& s = Ship();
    EXPECT_EQ(s.upgradePoints, Core().ZoneReward(37));
    for (int32_t u = 0; u < 10; u++)
        EXPECT_EQ(s.upgradeLevels->At(u), 0) << u;
    // The levels have to be cleared before the lives are filled. Had the level 3 of upgrade 0
    // still counted, the ship would start with more than 3.
    EXPECT_EQ(s.lives, 3);
    EXPECT_FALSE(Core().checkpointStart);

    // Without the flag the levels stay and count for the lives.
    s.upgradeLevels->At(0) = 2;
    s.upgradePoints = 7;
    // At difficulty 2 a level of 2 gives 3 lives; at the core's default difficulty the same level
    // gives 5, as the ship list test shows.
    Core().difficulty = 2;
    Core().ships->RestartFirstShip(300.0f, 600.0f);
    EXPECT_EQ(s.upgradePoints, 7);
    EXPECT_EQ(s.lives, 3);
    Core().extraMode = true;
    EXPECT_EQ(s.MaxLives(), 4);
}

TEST_F(ShipTest, ShipListStartsUpdatesAndTestsTheOneShip)
{
    Game::ShipList& list = *Core().ships;
    EXPECT_TRUE(list.AllShipsDown());
    list.StartFirstShip(500.0f, 649.0f);
    EXPECT_FALSE(list.AllShipsDown());
    PlayerShip& s = Ship();
    // Values a start would overwrite, so a start that does run shows up in the two checks.
    s.lives = 1;
    s.x = 700.0f;
    // Starting an active ship changes nothing; restarting always restarts.
    list.StartFirstShip(500.0f, 649.0f);
    EXPECT_EQ(s.lives, 1);
    EXPECT_EQ(s.x, 700.0f);
    list.RestartFirstShip(500.0f, 649.0f);
    EXPECT_EQ(s.lives, 3);
    EXPECT_EQ(s.x, 500.0f);

    s.Explode();
    EXPECT_TRUE(list.AllShipsDown());
    // An explosion moves the ship to the middle of its range: (106 + 1174) / 2 = 640.
    EXPECT_EQ(s.x, 640.0f);
    // An inactive ship is not updated and still takes points.
    s.fireCooldown = 5.0f;
    Frame();
    // An update that ran would have lowered the cooldown, so an unchanged 5 proves the ship was
    // skipped.
    EXPECT_EQ(s.fireCooldown, 5.0f);
    list.AddUpgradePoints(4);
    EXPECT_EQ(s.upgradePoints, 4);

    list.RestartFirstShip(500.0f, 649.0f);
    s.bombs = 2;
    s.bombCharge = 0.5f;
    list.SaveBombStock();
    // Wiped by hand, so the values checked below can only come from RestoreBombStock.
    s.bombs = 0;
    s.bombCharge = 0.0f;
    list.RestoreBombStock();
    EXPECT_EQ(s.bombs, 2);
    EXPECT_EQ(s.bombCharge, 0.5f);

    // RefreshStats fills the lives for the raised upgrade and replays the last quarter of the warp-in.
    s.appear = 1.0f;
    s.upgradeLevels->At(0) = 2;
    list.RefreshStats();
    EXPECT_EQ(s.lives, 5);
    EXPECT_EQ(s.appear, 0.75f);
    list.Reset();
    EXPECT_TRUE(list.AllShipsDown());
}

// --- Position and steering ---

TEST_F(ShipTest, KeepOnSideHoldsTheLinesAndTheRange)
{
    // Both ends belong to the range: 106 and 1174 are kept, while 105.9 and 1174.1 are moved onto
    // them.
    struct Case
    {
        float x;
        bool onTop;
        float wantX;
        float wantY;
    } cases[] = {
        {0.0f, false, 106.0f, 649.0f},   {105.9f, false, 106.0f, 649.0f}, {106.0f, false, 106.0f, 649.0f},
        {640.0f, true, 640.0f, 71.0f},   {1174.0f, true, 1174.0f, 71.0f}, {1174.1f, false, 1174.0f, 649.0f},
        {5000.0f, true, 1174.0f, 71.0f},
    };
    PlayerShip& s = Started();
    for (const Case& c : cases)
    {
        s.x = c.x;
        // Off both lines and with a vertical speed, so KeepOnSide has to take y from onTop and
        // zero vy itself.
        s.y = 300.0f;
        s.vx = 3.0f;
        s.vy = 3.0f;
        s.onTop = c.onTop;
        s.switching = false;
        s.KeepOnSide();
        EXPECT_EQ(s.x, c.wantX) << c.x;
        EXPECT_EQ(s.y, c.wantY) << c.x;
        EXPECT_EQ(s.vy, 0.0f) << c.x;
        // The sideways speed is dropped only when x was clamped; a ship already inside the range
        // keeps its 3.
        EXPECT_EQ(s.vx, c.x == c.wantX ? 3.0f : 0.0f) << c.x;
    }
}

TEST_F(ShipTest, KeyStepsSteerAlongTheLineWithinTheRange)
{
    PlayerShip& s = Started(640.0f);
    Core().keyAxis = 1.0f;
    Frame();
    // vx = 0 * 0.75 + 18 * 1 * 0.25.
    EXPECT_EQ(s.vx, 4.5f);
    EXPECT_EQ(s.x, 644.5f);
    // More frames than needed: at close to 18 a frame even the whole range of 1068 takes about 60
    // frames plus the run-up, so the ship ends up resting against the end.
    for (int32_t i = 0; i < 120; i++)
        Frame();
    EXPECT_EQ(s.x, 1174.0f);
    Core().keyAxis = -1.0f;
    for (int32_t i = 0; i < 120; i++)
        Frame();
    EXPECT_EQ(s.x, 106.0f);
    EXPECT_EQ(s.y, 649.0f);
}

TEST_F(ShipTest, BrokenSteeringInputIsRefused)
{
    const float inputs[] = {kNaN, kInf, -kInf};
    for (float input : inputs)
    {
        PlayerShip& s = Started(640.0f);
        Core().keyAxis = input;
        // One bad value in vx would feed itself through the 0.75 share kept each frame, so ten
        // frames are run instead of one.
        for (int32_t i = 0; i < 10; i++)
            Frame();
        EXPECT_EQ(s.steer, 0.0f) << input;
        EXPECT_EQ(s.x, 640.0f) << input;
        EXPECT_TRUE(std::isfinite(s.vx)) << input;
    }
    // A broken tilt reading takes the same way.
    Core().keyAxis = 0.0f;
    Core().tiltSteering = true;
    Core().pointer.tilt = kNaN;
    PlayerShip& s = Started(640.0f);
    Frame();
    EXPECT_EQ(s.x, 640.0f);
}

TEST_F(ShipTest, DragOffTheBandStopsSteeringUnlessTheSecondFingerIsOnIt)
{
    PlayerShip& s = Started(640.0f);
    GameCore& g = Core();
    g.touchSteering = true;
    g.relativeDrag = false;
    g.dragOffsetFraction = 0.0f;
    g.pointer.pointerDown = true;
    const int32_t screenWidth = VexelEngine::Screen::get_width();
    const float width = screenWidth > 0 ? (float)screenWidth : 1280.0f;
    // The steering band is the screen width divided by the sensitivity. A pointer at 1.2 bands
    // still steers, with the slider held at 1, while 1.3 is off the band.
    const float band = width / g.dragSensitivity;
    // Far right of the band: steering right.
    g.pointer.pointerScreen.x = band * 1.2f;
    Frame();
    EXPECT_TRUE(g.dragIndicator);
    EXPECT_GT(s.steer, 0.0f);
    EXPECT_EQ(s.dragSlider, 1.0f);
    // Off the band: nothing.
    g.pointer.pointerScreen.x = band * 1.3f;
    Frame();
    EXPECT_FALSE(g.dragIndicator);
    EXPECT_EQ(s.steer, 0.0f);
    // The second finger on the band takes over.
    g.pointer.secondPointerDown = true;
    // The first finger stays off the band, so steering left can only come from the second one at
    // the left edge.
    g.pointer.secondPointerScreen.x = 0.0f;
    Frame();
    EXPECT_TRUE(g.dragIndicator);
    EXPECT_LT(s.steer, 0.0f);
    EXPECT_EQ(s.dragSlider, 0.0f);
    // Keys after a drag keep the drag's boost.
    const float boostedDistance = s.dragDistance;
    g.pointer.pointerDown = g.pointer.secondPointerDown = false;
    g.touchSteering = false;
    g.keyAxis = -1.0f;
    Frame();
    EXPECT_EQ(s.dragDistance, boostedDistance);
    // The boost starts above a distance of 1 / 0.015, about 66.7: a distance of 100 would give 18
    // * 1.5 = 27, while a shorter drag leaves the speed at 18.
    EXPECT_EQ(s.moveSpeed, 18.0f * std::fmax(1.0f, std::fabs(boostedDistance * 0.015f)));
}

// --- Side switch ---

TEST_F(ShipTest, SwitchCooldownsRefusePressesAfterAStartDuringASwitchAndAfterALanding)
{
    PlayerShip& s = Started();
    // The 5-frame cooldown after a start: presses on frames 1..5 do nothing.
    for (int32_t i = 0; i < 5; i++)
    {
        Frame(1);
        EXPECT_FALSE(s.switching) << i;
    }
    // The sixth press is the first one taken. onTop names the line the ship is heading for and
    // turns at the press, whereas angle is still 0 on this frame and y reaches 71 only with the
    // landing.
    Frame(1);
    ASSERT_TRUE(s.switching);
    EXPECT_TRUE(s.onTop);
    EXPECT_EQ(s.angle, 0.0f);
    EXPECT_EQ(Core().switchFlash, 1.0f);
    EXPECT_TRUE(Core().hintEarlyShown);
    EXPECT_EQ(Core().hintWave4Level, 1);
    // In flight: presses do nothing, the gun is silent, the ship heads up.
    const int32_t shotsBefore = LiveShots();
    int32_t frames = 0;
    while (s.switching && frames < 200)
    {
        // The switch is pressed on each frame of the flight; a press that got through would turn
        // onTop back.
        Frame(1);
        EXPECT_TRUE(s.onTop);
        frames++;
    }
    EXPECT_EQ(LiveShots(), shotsBefore);
    ASSERT_FALSE(s.switching);
    EXPECT_EQ(s.y, 71.0f);
    EXPECT_EQ(s.angle, kPi);
    EXPECT_FALSE(s.headingTop != s.onTop);
    // Landing: 12 frames of cooldown.
    EXPECT_EQ(s.switchCooldown, 12.0f);
    EXPECT_EQ(Core().hintWave4Level, 1);
    // A cooldown of 12 refuses 12 frames and the thirteenth press is taken, the same way of
    // counting as with the 5 after a start.
    for (int32_t i = 0; i < 12; i++)
    {
        Frame(1);
        EXPECT_FALSE(s.switching) << i;
    }
    Frame(1);
    EXPECT_TRUE(s.switching);
    EXPECT_FALSE(s.onTop);
    EXPECT_EQ(Core().hintWave4Level, 2);
}

TEST_F(ShipTest, AnEnemyTurningTheSwitchBackLandsTheShipOnTheLineItLeft)
{
    PlayerShip& s = Started();
    s.switchCooldown = 0.0f;
    Frame(1);
    ASSERT_TRUE(s.switching);
    Frame();
    // What a reacting enemy does.
    s.onTop = false;
    // The target line and the reversed flag are changed together in mid-flight. The ship then has
    // to land back at 649 with angle 0, as if it had not left.
    s.switchReversed = true;
    int32_t frames = 0;
    while (s.switching && frames < 200)
    {
        Frame();
        frames++;
    }
    EXPECT_EQ(s.y, 649.0f);
    EXPECT_EQ(s.angle, 0.0f);
}

// --- Shield and hits ---

TEST_F(ShipTest, TheShieldCountsDownAtThreeTwoAndOneSecondsThenEnds)
{
    PlayerShip& s = Started();
    s.StartShield();
    EXPECT_EQ(s.shieldTime, 11.0f);
    std::vector<float> ticks;
    int32_t frames = 0;
    while (s.shieldTime > 0.0f && frames < 1000)
    {
        // Both are read before the update, so a tick can be tied to the frame in which the time
        // passes a whole second: the step from 3 to 2 is due when the time goes from 3 or more to
        // below 3.
        const int32_t before = s.shieldCountdown;
        const float timeBefore = s.shieldTime;
        Frame();
        frames++;
        if (s.shieldCountdown != before)
        {
            EXPECT_EQ(s.shieldCountdown, before - 1);
            EXPECT_LT(s.shieldTime, (float)before);
            EXPECT_GE(timeBefore, (float)before);
            ticks.push_back(s.shieldTime);
        }
    }
    EXPECT_EQ(ticks.size(), 3u);
    EXPECT_EQ(s.shieldCountdown, 0);
    // 11 seconds at 1/60 s a frame make 660 frames, give or take one for float rounding.
    EXPECT_GE(frames, 659);
    EXPECT_LE(frames, 661);
    // Hits while shielded did nothing; now they count.
    s.StartShield();
    s.TakeHit();
    EXPECT_EQ(Core().waveHits, 0);
    s.shieldTime = 0.0f;
    s.TakeHit();
    EXPECT_EQ(Core().waveHits, 1);
}

TEST_F(ShipTest, TakeHitCountsTheWaveAndSpendsLivesOnlyOutsideGraceInARunningWave)
{
    // The rows run in order on the same ship, and the checks after the loop look at what the last
    // row left behind, so the row with the last life has to stay at the end.
    struct Case
    {
        int32_t subState;
        float shield;
        int32_t grace;
        int32_t lives;
        int32_t difficulty;
        int32_t wantHits;
        int32_t wantLives;
        // The grace after a lost life is 180 frames less 30 for each difficulty step: 180, 150,
        // 120. In the row already in grace the running 50 is kept and not renewed.
        int32_t wantGrace;
        bool wantActive;
    } cases[] = {
        {4, 0.0f, 0, 3, 0, 0, 3, 0, true},   // not a running wave
        {3, 1.0f, 0, 3, 0, 0, 3, 0, true},   // shielded
        {3, 0.0f, 50, 3, 0, 1, 3, 50, true}, // in grace: counted, harmless
        {3, 0.0f, 0, 2, 0, 1, 1, 180, true}, // a hit with lives left
        {3, 0.0f, 0, 2, 1, 1, 1, 150, true}, //
        {3, 0.0f, 0, 2, 2, 1, 1, 120, true}, //
        {3, 0.0f, 0, 1, 0, 1, 0, 0, false},  // the last life
    };
    for (const Case& c : cases)
    {
        PlayerShip& s = Started();
        Core().subState = c.subState;
        Core().difficulty = c.difficulty;
        Core().waveHits = 0;
        s.shieldTime = c.shield;
        s.graceFrames = c.grace;
        s.lives = c.lives;
        // Called directly, with no Frame after it, so the grace still has its full value when it
        // is checked.
        s.TakeHit();
        EXPECT_EQ(Core().waveHits, c.wantHits) << c.subState << " " << c.lives;
        EXPECT_EQ(s.lives, c.wantLives) << c.subState << " " << c.lives;
        EXPECT_EQ(s.graceFrames, c.wantGrace) << c.subState << " " << c.lives;
        EXPECT_EQ(s.active, c.wantActive) << c.subState << " " << c.lives;
    }
    EXPECT_EQ(Ship().appear, 0.0f);
    EXPECT_EQ(Ship().widgetSlot, -1);
}

TEST_F(ShipTest, GemsFillTheMeterUntilTheStockIsFull)
{
    PlayerShip& s = Started();
    s.Gain(0.6f);
    EXPECT_EQ(s.bombCharge, 0.6f);
    EXPECT_EQ(s.glow, 1.0f);
    // 0.6 + 0.6 would be 1.2, but the meter stops at 1. The next update turns the full meter into
    // a bomb and empties it.
    s.Gain(0.6f);
    EXPECT_EQ(s.bombCharge, 1.0f);
    Frame();
    EXPECT_EQ(s.bombs, 1);
    EXPECT_EQ(s.bombCharge, 0.0f);
    s.bombs = 2;
    s.Gain(0.5f);
    Frame();
    // A full stock holds no charge.
    EXPECT_EQ(s.bombs, 2);
    EXPECT_EQ(s.bombCharge, 0.0f);
    // Selling capacity trims the stock.
    s.bombs = 5;
    Frame();
    EXPECT_EQ(s.bombs, 2);
}

// --- Weapons ---

TEST_F(ShipTest, LevelZeroGunFiresTwoParallelShotsFiveAndAHalfApartEveryNineFrames)
{
    struct Case
    {
        bool onTop;
        float y;
        float shotY;
        float angle;
    } cases[] = {{false, 649.0f, 629.0f, 0.0f}, {true, 71.0f, 91.0f, kPi}};
    for (const Case& c : cases)
    {
        // Cleared, with the next spawn in slot 0, so slot order is firing order.
        Core().shots->Clear();
        Core().shots->FindFreeSlot();
        PlayerShip& s = Started(500.0f);
        // Side and angle are set by hand, as a real switch would use up frames and shift the
        // volley times.
        s.onTop = c.onTop;
        s.angle = c.angle;
        std::vector<int32_t> volleyFrames;
        for (int32_t frame = 1; frame <= 40; frame++)
        {
            const int32_t before = LiveShots();
            Frame();
            if (LiveShots() != before)
            {
                EXPECT_EQ(LiveShots() - before, 2);
                volleyFrames.push_back(frame);
            }
        }
        // The first as the 10-frame start cooldown runs out, then every 9.
        EXPECT_EQ(volleyFrames, (std::vector<int32_t>{10, 19, 28, 37})) << c.onTop;
        const std::vector<Game::Shot*> shots = Shots(0);
        // Four volleys of two fit into 40 frames; the next one would come at frame 46.
        ASSERT_EQ(shots.size(), 8u);
        int32_t left = 0;
        int32_t right = 0;
        for (const Game::Shot* shot : shots)
        {
            // The ship is at 500, and 500 - 5.5 and 500 + 5.5 are exact in a float, so plain
            // comparison works. The shots start 20 ahead of the ship: 649 - 20 = 629 and 71 + 20 =
            // 91.
            left += shot->x == 494.5f ? 1 : 0;
            right += shot->x == 505.5f ? 1 : 0;
            EXPECT_EQ(shot->y, c.shotY) << c.onTop;
            EXPECT_EQ(shot->angle, c.angle) << c.onTop;
        }
        EXPECT_EQ(left, 4) << c.onTop;
        EXPECT_EQ(right, 4) << c.onTop;
    }
}

TEST_F(ShipTest, UpgradesShapeTheVolley)
{
    struct Case
    {
        int32_t count;
        int32_t spread;
        int32_t rate;
        bool item8;
        int32_t wantShots;
        // Angle of the outermost shot. One step is spread * 6 / shots * 0.02: three shots have one
        // step on each side, 4 * 2 * 0.02 = 0.16, and seven have three, 3 * 4 * 6 / 7 * 0.02,
        // about 0.206.
        float wantSideAngle;
        int32_t wantInterval;
    } cases[] = {
        {0, 0, 0, false, 2, 0.0f, 9},
        {1, 4, 0, false, 3, 0.16f, 9},
        {2, 0, 4, false, 4, 0.0f, 5},
        {4, 4, 2, true, 7, 4.0f * 6.0f / 7.0f * 3.0f * 0.02f, 7},
    };
    for (const Case& c : cases)
    {
        Core().shots->Clear();
        Core().shots->FindFreeSlot();
        // Written for each row, false included, because the flag would otherwise carry over from
        // the row before.
        Core().unlockStore->owned->At(8) = c.item8;
        PlayerShip& s = Started(640.0f);
        // Upgrade 2 holds the shot count, 4 the fire rate and 5 the spread.
        SetLevels({0, 0, c.count, 0, c.rate, c.spread});
        // With no cooldown left, the single frame below fires one volley. The new cooldown checked
        // at the end is 9 less the rate level, so rate 4 gives 5.
        s.fireCooldown = 0.0f;
        Frame();
        std::vector<Game::Shot*> shots = Shots(0);
        ASSERT_EQ((int32_t)shots.size(), c.wantShots) << c.count;
        // Slot order is firing order, so the shots are sorted to bring the outermost ones to the
        // two ends.
        std::sort(shots.begin(), shots.end(),
                  [](const Game::Shot* a, const Game::Shot* b) { return a->angle < b->angle; });
        // On the bottom line the fan opens to the right of the shots' row.
        if (c.wantSideAngle > 0.0f)
        {
            EXPECT_GT(shots.back()->x, shots.front()->x) << c.count;
        }
        EXPECT_FLOAT_EQ(shots.back()->angle, c.wantSideAngle) << c.count;
        EXPECT_FLOAT_EQ(shots.front()->angle, -c.wantSideAngle) << c.count;
        EXPECT_EQ(s.fireCooldown, (float)c.wantInterval) << c.count;
    }
}

TEST_F(ShipTest, ABombPressDuringAVolleyIsLostAndTheNextFreeFrameTakesOne)
{
    PlayerShip& s = Started();
    s.bombs = 2;
    Frame(0, 1);
    EXPECT_EQ(s.bombs, 1);
    EXPECT_TRUE(s.bombing);
    EXPECT_EQ(Core().bombFlash, 1.0f);
    EXPECT_EQ(Core().hintWave13Done, 1);
    int32_t volleyShots = (int32_t)Shots(1).size();
    int32_t frames = 1;
    // Presses while it runs do nothing, and the gun stays silent.
    while (s.bombPower > 0.0f && frames < 500)
    {
        // The control goes down on every second frame, so the volley is met by many fresh presses
        // and the stock still has to stay at 1.
        Frame(0, frames % 2);
        frames++;
        EXPECT_EQ(s.bombs, 1);
    }
    volleyShots = (int32_t)Shots(1).size();
    EXPECT_EQ(Shots(0).size(), 0u);
    // About 60 shots at level 0, alternating sides.
    EXPECT_GE(volleyShots, 59);
    EXPECT_LE(volleyShots, 61);
    const std::vector<Game::Shot*> bombShots = Shots(1);
    // The shots come in firing order: the first leaves 35 to the left of the ship and the second
    // 35 to the right.
    EXPECT_EQ(bombShots[0]->x, s.x - 35.0f);
    EXPECT_EQ(bombShots[1]->x, s.x + 35.0f);
    // Nothing was queued: no press, no volley.
    Frame();
    EXPECT_FALSE(s.bombing);
    EXPECT_EQ(s.bombs, 1);
    // A press on the frame right after the volley is taken.
    Frame(0, 1);
    EXPECT_EQ(s.bombs, 0);
    EXPECT_TRUE(s.bombing);
    // With no bomb a press only flashes.
    while (s.bombPower > 0.0f)
        Frame();
    // Cleared so that the 1 checked below can only come from the new press.
    Core().bombFlash = 0.0f;
    Frame(0, 1);
    EXPECT_EQ(Core().bombFlash, 1.0f);
    EXPECT_FALSE(s.bombing);
}

TEST_F(ShipTest, TheBombFanOfItemNineIsSymmetricAboutTheFacing)
{
    Core().unlockStore->owned->At(9) = true;
    PlayerShip& s = Started(640.0f);
    s.bombs = 1;
    Frame(0, 1);
    const std::vector<Game::Shot*> shots = Shots(1);
    // 21 fan shots and the volley's first.
    ASSERT_EQ(shots.size(), 22u);
    // The fan spans 60 degrees to each side: -pi/3 plus i steps of pi/30, so shot 10 is at 0 and
    // shot 20 at +pi/3. The volley's own first shot comes after the fan and is last in the list.
    for (int32_t i = 0; i < 21; i++)
    {
        EXPECT_FLOAT_EQ(shots[i]->angle, -1.0471976f + (float)i * 0.10471976f) << i;
        EXPECT_EQ(shots[i]->y, 639.0f) << i;
    }
    EXPECT_FLOAT_EQ(shots[10]->angle, 0.0f);
}

TEST_F(ShipTest, BombDrainsOfTheDataAreAboveZeroAndABrokenOneEndsAfterAShot)
{
    const PlayerShip& s = Ship();
    // Starting from 0 makes the first comparison check that the drain is above zero; the later
    // ones require a rise with each level.
    float previous = 0.0f;
    for (int32_t i = 0; i < 5; i++)
    {
        EXPECT_GT(s.bombDrainTable->At(i), previous) << i;
        previous = s.bombDrainTable->At(i);
    }
    std::string tables = ReadAssetFile("Tables/GameTables.txt");
    const size_t at = tables.find("bombDrainTable = ");
    ASSERT_NE(at, std::string::npos);
    // The replacement stops short of the line break, so the rows after this one stay as they are.
    tables.replace(at, tables.find('\n', at) - at, "bombDrainTable = 0.02, 0, -1, 0.03, 0.05");
    UseTables(tables, ReadAssetFile("Tables/GameTexts.txt"));
    // Constructed after the tables are swapped, so it reads the broken row. The 0 and the -1 have
    // to become 1, since a drain that takes nothing away would leave the volley running for good.
    Ref<PlayerShip> broken = Game::NewInstance<PlayerShip>();
    broken->Construct(m_Core);
    const float want[5] = {0.02f, 1.0f, 1.0f, 0.03f, 0.05f};
    for (int32_t i = 0; i < 5; i++)
        EXPECT_EQ(broken->bombDrainTable->At(i), want[i]) << i;
    // A drain that ends the volley after one shot leaves the gun free again.
    broken->ResetStats(0);
    // Level 1 of upgrade 7 picks the second drain, now 1, so a single step takes the power from 1
    // to 0.
    broken->upgradeLevels->At(7) = 1;
    broken->bombPower = 1.0f;
    broken->BombVolley();
    EXPECT_EQ(broken->bombPower, 0.0f);
}

// --- Upgrades ---

TEST_F(ShipTest, BuyingAndSellingMoveTheTableValues)
{
    PlayerShip& s = Started();
    const int32_t u = 9;
    s.upgradePoints = 100;
    for (int32_t level = 0; level < 4; level++)
    {
        const int32_t before = s.upgradePoints;
        EXPECT_TRUE(s.BuyUpgrade(u));
        // The price table is flat with ten upgrades to a level, so the step of upgrade 9 from
        // level 3 to 4 is entry 3 * 10 + 9 = 39.
        EXPECT_EQ(before - s.upgradePoints, s.upgradeValues->At(level * 10 + u)) << level;
    }
    EXPECT_EQ(s.upgradeLevels->At(u), 4);
    // A fifth buy is refused even with points.
    const int32_t points = s.upgradePoints;
    EXPECT_FALSE(s.BuyUpgrade(u));
    EXPECT_FALSE(s.CanBuyUpgrade(u));
    EXPECT_EQ(s.upgradePoints, points);
    // Selling from 4 refunds the last price.
    EXPECT_TRUE(s.SellUpgrade(u));
    EXPECT_EQ(s.upgradePoints, points + s.upgradeValues->At(30 + u));
    // Short of points: refused, nothing changes.
    s.upgradePoints = 0;
    // Zero points do not pay for the first level, level 0 has nothing to sell, and 10 and -1 lie
    // outside the ten upgrades.
    EXPECT_FALSE(s.BuyUpgrade(0));
    EXPECT_EQ(s.upgradeLevels->At(0), 0);
    EXPECT_FALSE(s.SellUpgrade(0));
    EXPECT_FALSE(s.BuyUpgrade(10));
    EXPECT_FALSE(s.SellUpgrade(-1));
}

TEST_F(ShipTest, LevelSumsAndCellCosts)
{
    PlayerShip& s = Started();
    SetLevels({4, 4, 4, 4, 4, 4, 4, 4, 4, 4});
    int32_t all = 0;
    for (int32_t i = 0; i < 40; i++)
        all += s.upgradeValues->At(i);
    EXPECT_EQ(s.UpgradeLevelSum(), all);
    SetLevels({1, 0, 0, 0, 0, 0, 0, 0, 0, 2});
    EXPECT_EQ(s.UpgradeLevelSum(), s.UpgradeValue(0, 0) + s.UpgradeValue(9, 0) + s.UpgradeValue(9, 1));
    struct Case
    {
        int32_t upgrade;
        int32_t top;
        // Sum of the prices from the upgrade's present level up to and including row top. Upgrade
        // 9 is at level 2, so top 3 gives 6 + 8, and top 4 adds nothing because row 3 is the last.
        int32_t want;
    } cases[] = {
        {9, 1, 0}, // below the level
        {9, 2, 6}, {9, 3, 6 + 8}, {9, 4, 6 + 8}, {1, 0, 1}, {1, 3, 1 + 2 + 3 + 4}, {0, 3, 2 + 3 + 4},
    };
    for (const Case& c : cases)
        EXPECT_EQ(s.UpgradeValueSum(c.upgrade, c.top), c.want) << c.upgrade << " " << c.top;
}

TEST_F(ShipTest, SetUpgradeLevelStepsAsFarAsThePointsReach)
{
    PlayerShip& s = Started();
    s.upgradePoints = 5;
    // Upgrade 3 costs 2, 3, 4, 5: five points reach level 2.
    Core().SetUpgradeLevel(3, 4);
    EXPECT_EQ(s.upgradeLevels->At(3), 2);
    EXPECT_EQ(s.upgradePoints, 0);
    // Going down refunds each step at its own price, 3 + 2, which brings back all five points.
    Core().SetUpgradeLevel(3, 0);
    EXPECT_EQ(s.upgradeLevels->At(3), 0);
    EXPECT_EQ(s.upgradePoints, 5);
    // A target below 0 and an upgrade number above 9 both have to leave the points alone.
    Core().SetUpgradeLevel(3, -7);
    Core().SetUpgradeLevel(12, 2);
    EXPECT_EQ(s.upgradePoints, 5);
}

TEST_F(ShipTest, KeepUpgradesWithinBudgetTrimsTheHighestLevelsLastUpgradesFirst)
{
    PlayerShip& s = Started();
    Core().wave = 1;
    const int32_t budget = Core().ZoneReward(1);
    struct Case
    {
        std::vector<int32_t> levels;
        // In the second row the kept levels cost 1 + 1 + 1 + 2 + 2 + 2 = 9 of the 10 points.
        // Keeping upgrade 6 as well would add 3 and make 12, so trimming goes on until it is gone.
        std::vector<int32_t> want;
    } cases[] = {
        // Within the budget: nothing moves.
        {{1, 1, 0, 0, 0, 0, 0, 0, 0, 0}, {1, 1, 0, 0, 0, 0, 0, 0, 0, 0}},
        // The 4s of upgrades 9 and 8 go first, then each level from the last upgrade down.
        {{2, 2, 2, 2, 2, 2, 2, 2, 4, 4}, {1, 1, 1, 1, 1, 1, 0, 0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        for (int32_t u = 0; u < 10; u++)
            s.upgradeLevels->At(u) = c.levels[u];
        // Set to a non-zero count so that the reset is visible.
        Core().pointPacksBought = 2;
        Core().KeepUpgradesWithinBudget();
        EXPECT_EQ(Core().pointPacksBought, 0);
        std::vector<int32_t> got(10);
        for (int32_t u = 0; u < 10; u++)
            got[u] = s.upgradeLevels->At(u);
        EXPECT_EQ(got, c.want);
        // The points are worked out afresh as the budget less the cost of the kept levels: 10 - 2
        // = 8 in the first row and 10 - 9 = 1 in the second.
        EXPECT_EQ(s.upgradePoints, Core().ZoneReward(1) - s.UpgradeLevelSum());
        EXPECT_GE(s.upgradePoints, 0);
    }
    EXPECT_EQ(budget, 10);
}

TEST_F(ShipTest, AutoSpendPointsRaisesLowestLevelsFirstInUpgradeOrder)
{
    struct Case
    {
        int32_t points;
        std::vector<int32_t> want;
        // 23 points buy all the first levels for 22, and the 1 left is too little for any second
        // level. With 26 the 4 left pay 2 each for upgrades 0 and 1.
        int32_t left;
    } cases[] = {
        {0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0},
        // Level 0 costs 1, 1, 1, 2, 2, 2, 3, 3, 3, 4: seven points buy 0..4, skip what they cannot pay.
        {7, {1, 1, 1, 1, 1, 0, 0, 0, 0, 0}, 0},
        // Every level 0 (22) before any level 1.
        {23, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 1},
        {26, {2, 2, 1, 1, 1, 1, 1, 1, 1, 1}, 0},
    };
    for (const Case& c : cases)
    {
        PlayerShip& s = Started();
        // The levels outlast a restart, so each row has to clear them.
        SetLevels({0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
        s.upgradePoints = c.points;
        GameCore::AutoSpendPoints(Core().ships->ships->At(0));
        std::vector<int32_t> got(10);
        for (int32_t u = 0; u < 10; u++)
            got[u] = s.upgradeLevels->At(u);
        EXPECT_EQ(got, c.want) << c.points;
        EXPECT_EQ(s.upgradePoints, c.left) << c.points;
    }
    // A null ship has to be accepted without a crash.
    GameCore::AutoSpendPoints(Ref<PlayerShip>());
}

TEST_F(ShipTest, PointPackCostsAndExtraStageLevels)
{
    struct Case
    {
        int32_t bought;
        int32_t packs;
        // The packs cost 100, 200 and 300 in turn, and only those not yet bought are summed: with
        // one bought, going to three costs 200 + 300 = 500. A target already reached costs
        // nothing.
        int32_t want;
    } cases[] = {{0, 0, 0}, {0, 1, 100}, {0, 3, 600}, {1, 3, 500}, {2, 2, 0}, {3, 3, 0}};
    for (const Case& c : cases)
    {
        Core().pointPacksBought = c.bought;
        EXPECT_EQ(Core().PointPackCost(c.packs), c.want) << c.bought << " " << c.packs;
    }
    PlayerShip& s = Started();
    s.appear = 1.0f;
    // Gives -1, 0, 1, 2, 3, 4 and then starts over at -1, so the negative entry of upgrade 0 has
    // to arrive on the ship as level 0.
    for (int32_t u = 0; u < 10; u++)
        Core().extraStageLevels->At(u) = u % 6 - 1;
    Core().extraMode = true;
    Core().ApplyUpgradesToShip();
    EXPECT_EQ(s.upgradeLevels->At(0), 0);
    EXPECT_EQ(s.upgradeLevels->At(3), 2);
    EXPECT_EQ(s.upgradeLevels->At(5), 4);
    EXPECT_EQ(s.lives, 2);
    EXPECT_EQ(s.appear, 0.75f);
}

// --- Allocation ---

TEST_F(ShipTest, ASteeringFiringSwitchingShipAllocatesNothing)
{
    auto run = [this]
    {
        PlayerShip& s = Started();
        s.bombs = 2;
        // Steering turns round every 50 frames and the switch is pressed every 40, the first press
        // falling into the start cooldown. Shots are cleared above 150, as nothing here moves them
        // or takes them away.
        for (int32_t i = 0; i < 400; i++)
        {
            Core().keyAxis = (i / 50) % 2 == 0 ? 1.0f : -1.0f;
            Frame(i % 40 == 0 ? 1 : 0, i == 100 ? 1 : 0);
            if (LiveShots() > 150)
                Core().shots->Clear();
        }
    };
    // The first run warms up: each sound effect without a clip is reported once, the first time.
    run();
    const uint64_t before = zeptoc::GetManagedAllocationTotal();
    run();
    EXPECT_EQ(zeptoc::GetManagedAllocationTotal(), before);
    // One of the two bombs is gone, so the measured run did include a bomb volley.
    EXPECT_EQ(Ship().bombs, 1);
}
} // namespace
} // namespace ShipTesting
