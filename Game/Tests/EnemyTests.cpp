// The enemy pool, the enemies' set-up and frame step, their attacks, reactions, hits and kills,
// in-process on a core built as the host builds it.
#include <cmath>
#include <set>
#include <vector>

#include "Game/Flow/AchievementTracker.h"
#include "Game/Flow/UnlockStore.h"
#include "Game/Play/EnemyKinds.h"
#include "Game/Play/Play.h"
#include "Game/Tests/GameCoreFixture.h"
#include "Game/Tests/TestFloats.h"
#include "Game/Waves/Waves.h"
#include "Runtime/Core/Misc/Random.h"

// A namespace of its own keeps this file's helpers apart from those of the files batched with it.
namespace EnemyTesting
{
namespace
{
using Game::Enemy;
using Game::EnemyPool;
using Game::Vector2;

// Sets up a core with one ship near the bottom and a fixed random state, then lets tests drive
// single enemies through Behave or the whole pool through UpdateAll. The pointers below reach into
// that core, so they are good only while it lives.
class EnemyTest : public GameCoreFixture
{
protected:
    void SetUp() override
    {
        GameCoreFixture::SetUp();
        core = &MakeCore(3);
        pool = core->enemies.Get();
        ship = core->ships->ships->At(0).Get();
        // Shared by all cores, and some tests below change the ratio, so each test starts again
        // from one frame at 60 per second.
        Game::GameCore::frameRatio = 1.0f;
        Game::GameCore::deltaTime = 1.0f / 60.0f;
        *GetGlobalRandom() = RandomState{1, 2, 3, 4};
        ship->x = 640.0f;
        ship->y = 675.0f;
        ship->active = true;
    }
    Enemy& At(int32_t slot) { return *pool->enemies->At(slot); }
    // Returns a reference into the formation grid. A cell holds the pool slot of the enemy that
    // claims it, or -1 when it is free.
    int32_t& Cell(int32_t r, int32_t c) { return core->formationMover->Cell(r, c); }
    void NewFrame()
    {
        // Clears the gates that limit events to once a frame. Tests that repeat a step need this
        // to make the repeats count as separate frames.
        for (int32_t i = 0; i < Game::kEnemySoundGates; i++)
            core->frameEvents->At(i) = 0;
    }
    // Counts the whole pool, while ShotList keeps only kinds from 2 up.
    int32_t LiveShots() { return core->shots->count; }
    // The live enemy shots in pool order (after a clear, the order they were fired in).
    std::vector<const Game::Shot*> ShotList()
    {
        std::vector<const Game::Shot*> list;
        for (int32_t i = 0; i < Game::ShotPool::kCapacity; i++)
        {
            // A slot's data stays after its shot ends, so the active flag has to be tested too.
            // The listed pointers lead to the pool's own shots: read them before the pool is
            // cleared or fires again.
            const Game::Shot& shot = *core->shots->shotArray->At(i);
            if (shot.active && shot.kind >= 2)
                list.push_back(&shot);
        }
        return list;
    }
    // The direction a shot flies in, as an angle within a half turn of near.
    static float Heading(const Game::Shot& shot, float near)
    {
        // Directions are (sin a, -cos a).
        float a = std::atan2(shot.dirX, -shot.dirY);
        // atan2 answers within half a turn of zero, but the wanted angle may lie beyond that. With
        // near at 3.2 and a at -3.1 the gap is 6.3, so one turn is added and a becomes about 3.18,
        // which can be compared directly.
        while (a - near > kPi)
            a -= 2.0f * kPi;
        while (near - a > kPi)
            a += 2.0f * kPi;
        return a;
    }
    // The speed an enemy gave its shot, before the difficulty's scale.
    float GivenSpeed(const Game::Shot& shot) const
    {
        return shot.speed / core->enemyShotSpeedScale->At(core->difficulty);
    }
    // The enemy fully present and ready to attack now.
    Enemy& Ready(int32_t slot)
    {
        Enemy& e = At(slot);
        // UpdateAll lets an enemy attack only above a presence of 0.99, and a timer at 0 makes the
        // attack due on the next step.
        e.presence = 1.0f;
        e.fireTimer = 0.0f;
        return e;
    }
    int32_t ParticlesWritten(int32_t before) const
    {
        const int32_t now = core->particles->writeCursor;
        // The cursor runs round a ring, so it may have passed the end: from 98 to 2 in a ring of
        // 100 is 4 particles. This holds only while fewer than a full ring were written in
        // between.
        return (now - before + core->particles->capacity) % core->particles->capacity;
    }

    Game::GameCore* core = nullptr;
    EnemyPool* pool = nullptr;
    Game::PlayerShip* ship = nullptr;
};

TEST_F(EnemyTest, ThePoolRefusesAt74LiveAndKeepsItsCursorRules)
{
    // Slots are handed out in order from 0. The last two, 72 and 73, wrap back to row 0 and use
    // the same cells as the first two, so the limit is not one of free cells.
    for (int32_t i = 0; i < 74; i++)
        ASSERT_EQ(pool->Spawn(0, i / 12 % 6, i % 12, 100.0f, 100.0f), i);
    EXPECT_EQ(pool->Spawn(0, 0, 0, 1.0f, 1.0f), -1);
    EXPECT_EQ(pool->SpawnFlipped(0, 0, 0, 1.0f, 1.0f), -1);
    EXPECT_EQ(pool->count, 74);
    EXPECT_EQ(pool->cursor, 74);
    // A slot is still free here, so the refusal comes from the live count and not from a lack of
    // slots.
    EXPECT_FALSE(At(74).active);

    // A kill lowers the count but the cursor keeps the slot it holds.
    At(10).Kill(true);
    EXPECT_EQ(pool->count, 73);
    // The cursor already pointed at 74 when slot 10 was freed, so the spawn takes 74 and only then
    // looks for the next free slot, which is 10.
    EXPECT_EQ(pool->Spawn(1, 0, 0, 1.0f, 1.0f), 74);
    EXPECT_EQ(pool->cursor, 10);

    // A count of 75 from elsewhere leaves no cursor.
    pool->count = 75;
    pool->FindFreeSlot();
    EXPECT_EQ(pool->cursor, -1);
    EXPECT_EQ(pool->Spawn(0, 0, 0, 1.0f, 1.0f), -1);

    pool->Clear();
    EXPECT_EQ(pool->count, 0);
    // Clear also brings back a usable cursor, after the -1 above had blocked spawning.
    EXPECT_EQ(pool->Spawn(3, 0, 0, 1.0f, 1.0f), 0);
}

TEST_F(EnemyTest, BandKillIsStrictAndStunOnlyRaisesBeamTimers)
{
    // Two enemies stand exactly on the band's edges and have to survive; only the one strictly
    // between them dies.
    const float xs[] = {0.0f, 10.0f, 1280.0f};
    for (float x : xs)
        pool->Spawn(0, -1, -1, x, 300.0f);
    pool->KillInBand(0.0f, 1280.0f);
    EXPECT_TRUE(At(0).active);
    EXPECT_FALSE(At(1).active);
    EXPECT_TRUE(At(2).active);
    EXPECT_EQ(pool->count, 2);

    pool->Clear();
    // Kinds 2 and 13 are raised to a timer of at least 30, so 10 becomes 30 while 45 stays. The
    // column reaches less than 70 to the side: 669 is 29 away and is hit, 710 is exactly 70 away
    // and is not. Kind 0 is left alone even inside the column.
    struct Case
    {
        int32_t kind;
        float x, timer, expected;
    } cases[] = {{2, 600.0f, 45.0f, 45.0f},
                 {2, 600.0f, 10.0f, 30.0f},
                 {13, 669.0f, 0.0f, 30.0f},
                 {13, 710.0f, 0.0f, 0.0f},
                 {0, 600.0f, 10.0f, 10.0f}};
    // The pool was just cleared, so case i lands in slot i, which the check below relies on.
    for (const Case& c : cases)
        At(pool->Spawn(c.kind, -1, -1, c.x, 300.0f)).fireTimer = c.timer;
    pool->StunColumn(640.0f, 70.0f);
    for (int32_t i = 0; i < 5; i++)
        EXPECT_EQ(At(i).fireTimer, cases[i].expected) << i;
}

TEST_F(EnemyTest, GeneratorsShieldWithinTheirReach)
{
    // The reach is not round: 116 across and 112 down is about 161 in a straight line and still
    // shielded, while 131 straight across is out and 130.9 is in. The grid distance counts as
    // well, so the same offset three rows and columns away gets no shield.
    struct Case
    {
        int32_t row, column;
        float dx, dy;
        bool shielded;
    } cases[] = {{4, 6, 116.0f, 112.0f, true},
                 {5, 7, 116.0f, 112.0f, false}, // three rows and three columns away
                 {2, 6, 131.0f, 0.0f, false},
                 {2, 6, 130.9f, 0.0f, true}};
    for (const Case& c : cases)
    {
        pool->Clear();
        const int32_t g = pool->Spawn(8, 2, 4, 500.0f, 300.0f);
        const int32_t t = pool->Spawn(0, c.row, c.column, 500.0f + c.dx, 300.0f + c.dy);
        // Puts the generator exactly on the point passed to MarkShielded, so that the table's
        // offsets are true distances.
        At(g).x = 500.0f;
        At(g).y = 300.0f;
        pool->MarkShielded(2, 4, 500.0f, 300.0f, 2.0f);
        EXPECT_EQ(At(t).shielded, c.shielded) << c.dx << "," << c.dy << " at " << c.row << "," << c.column;
        EXPECT_FALSE(At(g).shielded);
    }
}

TEST_F(EnemyTest, BigEnemiesClaimTheirCellsOnlyInsideTheGrid)
{
    const int32_t slot = pool->Spawn(8, 2, 4, 0.0f, 0.0f);
    // A big enemy holds a block of two by two: its own cell and the ones below, to the right and
    // diagonally between. They all name the same slot.
    const int32_t claimed[4][2] = {{2, 4}, {3, 4}, {3, 5}, {2, 5}};
    for (const auto& rc : claimed)
        EXPECT_EQ(Cell(rc[0], rc[1]), slot);
    pool->UpdateAll();
    // The position comes from the grid, not from the zeros given to Spawn, and is moved 29 right
    // and down, toward the middle of the block.
    const Vector2 p = core->formationMover->SlotPosition(2, 4);
    EXPECT_EQ(At(slot).x, p.x + 29.0f);
    EXPECT_EQ(At(slot).y, p.y + 29.0f);

    // At the last row and column only its own cell is inside.
    pool->Clear();
    // Empties the grid by hand so that claims of the first enemy cannot be taken for claims of the
    // next.
    for (int32_t i = 0; i < 72; i++)
        core->formationMover->cells->At(i) = -1;
    const int32_t corner = pool->Spawn(8, 5, 11, 0.0f, 0.0f);
    // Cell 71 is 5 * 12 + 11, the last one. The block's other three cells would lie outside the
    // grid and must not be written.
    for (int32_t i = 0; i < 72; i++)
        EXPECT_EQ(core->formationMover->cells->At(i), i == 71 ? corner : -1) << i;
    At(corner).Kill(true);
    // A kill gives the cell back.
    EXPECT_EQ(Cell(5, 11), -1);
}

TEST_F(EnemyTest, HitPointsFollowTheWaveAndTheZone)
{
    // Waves 30 and 60 give 48 and waves 29 and 61 give 40, so the raise by 1.2 includes both of
    // its end waves.
    struct Case
    {
        int32_t wave;
        float base;
    } cases[] = {{60, 48.0f}, {61, 40.0f}, {30, 48.0f}, {29, 40.0f}};
    for (const Case& c : cases)
    {
        pool->Clear();
        // Hit points are worked out at the spawn, so the wave has to be set first.
        core->wave = c.wave;
        const int32_t slot = pool->Spawn(0, 0, 0, 0.0f, 0.0f);
        EXPECT_FLOAT_EQ(At(slot).hitPoints, c.base * core->ZoneFactor()) << c.wave;
    }
    ship->upgradePoints = 4;
    core->wave = 1;
    // Kind 17 grows with the ship's upgrades: 5 * 4 + 50 = 70, before the zone factor.
    EXPECT_FLOAT_EQ(At(pool->Spawn(17, -1, -1, 10.0f, 0.0f)).hitPoints,
                    (5.0f * 4 + 50.0f) * core->ZoneFactor());
}

TEST_F(EnemyTest, FreeFlyersEnterFromTheirSideAndLeaveWithoutReward)
{
    // The middle counts as the right half: from 640 the flyer heads left, from 639 it heads right.
    // Both are flipped although plain Spawn was used, and neither claims a cell.
    const int32_t a = pool->Spawn(17, -1, -1, 640.0f, 200.0f);
    const int32_t b = pool->Spawn(18, -1, -1, 639.0f, 300.0f);
    EXPECT_LT(At(a).vx, 0.0f);
    EXPECT_TRUE(At(a).flipped);
    EXPECT_GT(At(b).vx, 0.0f);
    EXPECT_TRUE(At(b).flipped);
    EXPECT_FALSE(At(a).inFormation);
    for (int32_t i = 0; i < 72; i++)
        EXPECT_EQ(core->formationMover->cells->At(i), -1);

    // Kind 17 leaving through the right edge: removed, no score, drop or kill count.
    pool->Clear();
    const int32_t c = pool->Spawn(17, -1, -1, 1279.0f, 200.0f);
    // A flyer spawned on the right heads left, so its speed is turned round here. One frame then
    // takes it from 1279 past the edge at 1280.
    At(c).vx = 1.5f;
    const int64_t score = core->score;
    const int64_t kills = core->achievements->progress->At(4);
    const int32_t cursor = core->particles->writeCursor;
    pool->UpdateAll();
    EXPECT_FALSE(At(c).active);
    EXPECT_EQ(pool->count, 0);
    EXPECT_EQ(core->score, score);
    EXPECT_EQ(core->achievements->progress->At(4), kills);
    EXPECT_EQ(core->pickups->count, 0);
    // The common flashes and two streaks.
    EXPECT_EQ(ParticlesWritten(cursor), 4);
}

TEST_F(EnemyTest, BeamContactWithAndWithoutShield)
{
    // Contact needs a distance below the ship's radius, 25 bare or 45 shielded. The beam then
    // stops short of the ship by the radius plus 4 times the root of what is left: 25 + 4 *
    // sqrt(25 - 24) = 29, so it ends at 646. Without contact it runs on to 675. The shield stops
    // the beam without counting a hit.
    struct Case
    {
        float distance;
        float shield;
        bool switching;
        bool onTop;
        int32_t hits;
        float endY;
    } cases[] = {
        {24.0f, 0.0f, false, false, 1, 675.0f - (25.0f + 4.0f * std::sqrt(1.0f))},
        {24.0f, 5.0f, false, false, 0, 675.0f - (45.0f + 4.0f * std::sqrt(21.0f))},
        {25.0f, 0.0f, false, false, 0, 675.0f},
        {24.0f, 0.0f, true, false, 0, 675.0f},
        {24.0f, 0.0f, false, true, 0, 675.0f},
    };
    for (const Case& c : cases)
    {
        pool->Clear();
        Enemy& e = Ready(pool->Spawn(2, -1, -1, 640.0f + c.distance, 300.0f));
        e.inFormation = false;
        ship->shieldTime = c.shield;
        ship->switching = c.switching;
        ship->onTop = c.onTop;
        // A running wave, no grace: every hit the beam lands counts on the wave.
        core->subState = 3;
        core->waveHits = 0;
        ship->graceFrames = 0;
        // Enough lives that the two beam steps below cannot end the ship.
        ship->lives = 10;
        e.Behave();
        // The first step may set a new wait; zeroing it makes the beam due again, so an unshielded
        // ship takes two hits per case.
        e.fireTimer = 0.0f;
        e.Behave();
        EXPECT_EQ(core->waveHits, 2 * c.hits) << c.distance << " shield " << c.shield;
        EXPECT_FLOAT_EQ(e.beamEndY, c.endY) << c.distance << " shield " << c.shield;
    }
}

TEST_F(EnemyTest, Kind12FiresEightShotsFromACounterOf7Point3)
{
    Enemy& e = Ready(pool->Spawn(12, -1, -1, 640.0f, 300.0f));
    // With one taken off per shot, 7.3 is still 0.3 after seven shots and falls below zero at the
    // eighth, which ends the volley.
    e.attackValue = 7.3f;
    int32_t shots = 0;
    // The bound only keeps a volley that does not end from hanging the test.
    while (shots < 20)
    {
        e.fireTimer = 0.0f;
        e.Behave();
        shots++;
        // Waits within the volley are shorter; 90 or more is the long pause after its last shot.
        if (e.fireTimer >= 90.0f)
            break;
    }
    EXPECT_EQ(shots, 8);
    EXPECT_EQ(LiveShots(), 8);
    // The counter has been filled again for the next volley.
    EXPECT_GE(e.attackValue, 15.0f);
}

TEST_F(EnemyTest, Kind10ReversesASwitchOnceAndEveryOneInReachCharges)
{
    const int32_t a = pool->Spawn(10, 0, 0, 650.0f, 300.0f);
    const int32_t b = pool->Spawn(10, 0, 4, 600.0f, 300.0f);
    const int32_t far = pool->Spawn(10, 0, 8, 900.0f, 300.0f);
    // Stands for a ship that has just switched to the top, before the enemies are told.
    ship->onTop = true;
    ship->switchReversed = false;
    pool->NotifySideSwitch(core->ships->ships->At(0));
    // Two enemies are in reach. If each of them reversed the switch, the ship would be back on
    // top; the reversed flag lets only the first one do it, while both still charge.
    EXPECT_FALSE(ship->onTop);
    EXPECT_TRUE(ship->switchReversed);
    EXPECT_EQ(ship->switchCooldown, 20.0f);
    EXPECT_EQ(At(a).attackValue, 1.0f);
    EXPECT_EQ(At(b).attackValue, 1.0f);
    EXPECT_EQ(At(far).attackValue, 0.0f);
}

TEST_F(EnemyTest, ArmourDeflectsEveryThirdBlockedHitAndBombsDoHalf)
{
    // Kind 1 faces down: a shot from the bottom side meets its armour.
    Enemy& e = At(pool->Spawn(1, -1, -1, 640.0f, 300.0f));
    const float hp = e.hitPoints;
    for (int32_t hit = 1; hit <= 7; hit++)
    {
        // Makes each hit fall in a frame of its own.
        NewFrame();
        EXPECT_EQ(e.TakeHit(0, false, 10.0f, 640.0f, 330.0f), 0);
        // Hits 1, 4 and 7 send a shot back, so the count reads 1, 1, 1, 2, 2, 2, 3.
        const int32_t expected = hit >= 7 ? 3 : (hit >= 4 ? 2 : 1);
        EXPECT_EQ(LiveShots(), expected) << hit;
    }
    EXPECT_EQ(e.hitPoints, hp);

    // Each hit is worth 20. A bomb gets through armour or a shield at half, 10, and does the full
    // 20 on the bare side. A plain shot on a shielded enemy is refused even from the bare side.
    struct Case
    {
        int32_t side;
        bool bomb;
        bool shielded;
        int32_t taken;
        float loss;
    } cases[] = {
        {0, true, false, 1, 10.0f}, {1, true, false, 1, 20.0f}, {1, false, false, 1, 20.0f},
        {1, false, true, 0, 0.0f},  {0, false, true, 0, 0.0f},  {1, true, true, 1, 10.0f},
    };
    for (const Case& c : cases)
    {
        pool->Clear();
        Enemy& k = At(pool->Spawn(1, -1, -1, 640.0f, 300.0f));
        k.shielded = c.shielded;
        const float before = k.hitPoints;
        EXPECT_EQ(k.TakeHit(c.side, c.bomb, 20.0f, 640.0f, 300.0f), c.taken);
        EXPECT_FLOAT_EQ(before - k.hitPoints, c.loss) << c.side << c.bomb << c.shielded;
    }
    EXPECT_FALSE(core->streakAlive);
}

TEST_F(EnemyTest, HitsKillAtZeroAndBadDamageIsRefused)
{
    core->wave = 1;
    Enemy& e = At(pool->Spawn(0, -1, -1, 640.0f, 300.0f));
    const float hp = e.hitPoints;
    // Taken as damage, NaN would turn the hit points into NaN, which no comparison finds at or
    // below zero, so the enemy could not die.
    EXPECT_EQ(e.TakeHit(1, false, NAN, 640.0f, 300.0f), 0);
    EXPECT_EQ(e.hitPoints, hp);
    // Damage equal to the hit points kills; they need not go below zero.
    EXPECT_EQ(e.TakeHit(1, false, hp, 640.0f, 300.0f), 1);
    EXPECT_FALSE(e.active);
    EXPECT_EQ(pool->count, 0);
    // A second kill of the same enemy neither counts nor scores.
    const int64_t score = core->score;
    // The slot still holds the dead enemy's data, so both calls have to notice that it is
    // inactive.
    e.Kill(false);
    EXPECT_EQ(e.TakeHit(1, false, 10.0f, 640.0f, 300.0f), 0);
    EXPECT_EQ(pool->count, 0);
    EXPECT_EQ(core->score, score);
}

TEST_F(EnemyTest, KillsScoreDropAndThrowTheirLastVolley)
{
    // Kind 8 scores double with the unlock and drops four pickups around its centre.
    const int32_t a = pool->Spawn(8, 0, 0, 300.0f, 300.0f);
    int64_t before = core->score;
    At(a).Kill(false);
    const int64_t plain = core->score - before;
    EXPECT_EQ(plain, 2000 * core->ScoreMultiplier());
    EXPECT_EQ(core->runScore, plain);
    // Reading the position after the kill works because the slot keeps its values until it is used
    // again.
    Enemy& dead = At(a);
    float angles[4];
    int32_t n = 0;
    for (int32_t i = 0; i < Game::PickupPool::kCapacity; i++)
    {
        const Game::Pickup& p = *core->pickups->pickups->At(i);
        if (!p.active)
            continue;
        // Guards the write into angles, which has room for four.
        ASSERT_LT(n, 4);
        EXPECT_NEAR(std::hypot(p.x - dead.x, p.y - dead.y), 10.0f, 1e-3f);
        angles[n++] = std::atan2(p.x - dead.x, -(p.y - dead.y));
    }
    ASSERT_EQ(n, 4);
    // Neighbours stand a quarter turn apart. The remainder folds the step where atan2 jumps: from
    // 170 to -100 degrees is -270, which folds to 90.
    for (int32_t i = 1; i < 4; i++)
        EXPECT_NEAR(std::remainder(angles[i] - angles[i - 1], 2.0f * kPi), kPi / 2.0f, 1e-3f);

    core->unlockStore->owned->At(4) = true;
    const int32_t b = pool->Spawn(8, 0, 6, 300.0f, 300.0f);
    before = core->score;
    At(b).Kill(false);
    EXPECT_EQ(core->score - before, 2 * plain);
    core->unlockStore->owned->At(4) = false;

    // Kind 4 killed from the bottom side at difficulty 2: a fan of six.
    core->difficulty = 2;
    const int32_t shotsBefore = LiveShots();
    Enemy& fan = At(pool->Spawn(4, -1, -1, 640.0f, 300.0f));
    // Low enough that the next hit is certain to kill and so sets off the volley.
    fan.hitPoints = 1.0f;
    EXPECT_EQ(fan.TakeHit(0, false, 5.0f, 640.0f, 300.0f), 1);
    EXPECT_EQ(LiveShots() - shotsBefore, 6);
    // Both start beyond any angle, so the first shot found replaces them.
    float first = 100.0f, last = -100.0f;
    for (int32_t i = 0; i < Game::ShotPool::kCapacity; i++)
    {
        const Game::Shot& s = *core->shots->shotArray->At(i);
        // The fan starts at its enemy's position, which keeps shots from elsewhere out of the
        // measurement.
        if (s.active && s.x == 640.0f && s.y == 300.0f)
        {
            // A shot's angle only turns its drawing; it flies along its direction.
            float a = std::atan2(s.dirX, -s.dirY);
            // Straight down is where atan2 jumps from pi to -pi, and this fan lies across it.
            // Moving the negative angles up a turn keeps its shots in one run.
            if (a < 0.0f)
                a += 2.0f * kPi;
            first = std::min(first, a);
            last = std::max(last, a);
        }
    }
    // Six shots leave five gaps, each an eighth of pi.
    EXPECT_NEAR(last - first, 5.0f * 0.3926991f, 1e-4f);
    // The fan is 5/8 of pi wide, so these limits on its first shot put its middle within an eighth
    // of pi of straight down.
    EXPECT_GE(first, kPi / 2.0f + 0.196f);
    EXPECT_LE(first, kPi / 2.0f + 0.982f);
}

TEST_F(EnemyTest, ADodgerInAFullRowKeepsItsColumn)
{
    // Row 1 full of live enemies; the dodger at column 3.
    int32_t dodger = -1;
    for (int32_t c = 0; c < 12; c++)
    {
        const int32_t s = pool->Spawn(c == 3 ? 6 : 0, 1, c, 0.0f, 0.0f);
        if (c == 3)
            dodger = s;
    }
    At(dodger).presence = 1.0f;
    // Given values that the dodge will change: presence drops to 0 and the timer goes from 100 to
    // 50 even when no other column is free.
    At(dodger).fireTimer = 100.0f;
    pool->NotifySideSwitch(core->ships->ships->At(0));
    EXPECT_EQ(At(dodger).column, 3);
    EXPECT_EQ(Cell(1, 3), dodger);
    EXPECT_EQ(At(dodger).presence, 0.0f);
    EXPECT_EQ(At(dodger).fireTimer, 50.0f);
    // Each enemy and its cell still name each other, so nobody was swapped or overwritten.
    for (int32_t c = 0; c < 12; c++)
        EXPECT_EQ(At(Cell(1, c)).column, c);

    // With a free column it moves there and frees its old cell.
    At(Cell(1, 9)).Kill(true);
    pool->NotifySideSwitch(core->ships->ships->At(0));
    EXPECT_EQ(At(dodger).column, 9);
    EXPECT_EQ(Cell(1, 9), dodger);
    EXPECT_EQ(Cell(1, 3), -1);

    // A dodger outside the grid finds no column and stays.
    const int32_t outside = pool->Spawn(6, 7, 2, 0.0f, 0.0f);
    pool->NotifySideSwitch(core->ships->ships->At(0));
    EXPECT_EQ(At(outside).column, 2);
}

TEST_F(EnemyTest, SideSwitchFadesOutTurnsAndFadesBack)
{
    Enemy& e = At(pool->Spawn(0, 2, 5, 0.0f, 0.0f));
    int32_t frames = 0;
    while (e.presence < 1.0f && frames < 100)
    {
        NewFrame();
        pool->UpdateAll();
        frames++;
    }
    // A fade-in from nothing takes 17 frames at a frame ratio of 1.
    EXPECT_EQ(frames, 17);
    // A point on the upper half turns a down-facing enemy; 360 counts as upper.
    e.StartSideSwitchToward(360.0f);
    EXPECT_TRUE(e.switchPending);
    // The wait grows by 0.05 s for each column from the edge, so a row turns as a wave: column 5
    // waits 0.25 s.
    EXPECT_FLOAT_EQ(e.switchDelay, 5 * 0.05f);
    frames = 0;
    while (!e.flipped && frames < 100)
    {
        NewFrame();
        pool->UpdateAll();
        frames++;
    }
    EXPECT_TRUE(e.flipped);
    EXPECT_EQ(e.angle, 0.0f);
    // The wait alone is about 15 frames at 60 per second, and the fade-out follows before the
    // enemy turns. The limits are loose, above 9 and below 27, because only the order matters
    // here.
    EXPECT_GT(frames, 9);
    EXPECT_LT(frames, 9 + 16 + 2);
}

TEST_F(EnemyTest, Kind5FiresItsFansInPairsAShortWaitThenALongOne)
{
    Enemy& e = Ready(pool->Spawn(5, -1, -1, 640.0f, 300.0f));
    EXPECT_FALSE(e.toggle);
    // The toggle tells which fan of the pair this is: false is followed by the short wait and true
    // by the long one. The last case puts the ship above the enemy.
    struct Case
    {
        float shipY;
        bool toggle;
        float waitMin, waitMax;
    } cases[] = {{675.0f, false, 20.0f, 30.0f}, {675.0f, true, 325.0f, 450.0f}, {45.0f, false, 20.0f, 30.0f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.shipY);
        core->shots->Clear();
        // Points the pool at its first slot again, so that slot order is firing order and shots[i]
        // matches offsets[i].
        core->shots->FindFreeSlot();
        ship->y = c.shipY;
        e.toggle = c.toggle;
        e.fireTimer = 0.0f;
        e.Behave();
        const std::vector<const Game::Shot*> shots = ShotList();
        ASSERT_EQ(shots.size(), 4u);
        // Toward the ship: down from below the enemy, up from above it.
        const bool below = c.shipY > e.y;
        // Angle 0 flies up and pi flies down. The enemy's own angle aims at a ship below it, and
        // half a turn more aims at one above.
        const float a = below ? e.angle : e.angle + kPi;
        // Four shots 0.12 apart, even about the aim, so none flies straight at the ship.
        const float offsets[4] = {0.18f, 0.06f, -0.06f, -0.18f};
        for (size_t i = 0; i < 4; i++)
        {
            EXPECT_NEAR(Heading(*shots[i], a + offsets[i]), a + offsets[i], 1e-5f);
            EXPECT_EQ(shots[i]->x, e.x);
            EXPECT_EQ(shots[i]->y, below ? e.y + 10.0f : e.y - 10.0f);
        }
        EXPECT_GE(e.fireTimer, c.waitMin);
        EXPECT_LE(e.fireTimer, c.waitMax);
        EXPECT_EQ(e.toggle, !c.toggle);
    }
}

TEST_F(EnemyTest, Kind15FiresOneCrossAfterBeingHurtAndNeverBefore)
{
    Enemy& e = Ready(pool->Spawn(15, -1, -1, 640.0f, 300.0f));
    // Enough to live through both hits, which have to hurt without killing.
    e.hitPoints = 900.0f;
    for (int32_t i = 0; i < 50; i++)
        e.Behave();
    EXPECT_EQ(LiveShots(), 0);
    // An attack waiting for a hit stays due, so the cross comes on the first step after the enemy
    // is hurt.
    EXPECT_EQ(e.fireTimer, 0.0f);
    // Two hits before its turn still make one cross.
    EXPECT_EQ(e.TakeHit(1, false, 10.0f, e.x, e.y), 1);
    EXPECT_EQ(e.TakeHit(1, false, 10.0f, e.x, e.y), 1);
    EXPECT_TRUE(e.hurt);
    e.Behave();
    const std::vector<const Game::Shot*> shots = ShotList();
    ASSERT_EQ(shots.size(), 4u);
    const float corners[4][2] = {{-40.0f, 40.0f}, {-40.0f, -40.0f}, {40.0f, 40.0f}, {40.0f, -40.0f}};
    for (size_t i = 0; i < 4; i++)
    {
        EXPECT_EQ(shots[i]->x, e.x + corners[i][0]);
        EXPECT_EQ(shots[i]->y, e.y + corners[i][1]);
        // One speed for the whole cross.
        EXPECT_EQ(shots[i]->speed, shots[0]->speed);
    }
    // The speed is drawn at random from this range; the difficulty's scale is divided out first.
    EXPECT_GE(GivenSpeed(*shots[0]), 4.0f);
    EXPECT_LE(GivenSpeed(*shots[0]), 6.5f);
    EXPECT_FALSE(e.hurt);
    EXPECT_GE(e.fireTimer, 15.0f);
    EXPECT_LE(e.fireTimer, 20.0f);
    // Even with the timer due again there is no second cross, because the first one used up the
    // hurt mark.
    e.fireTimer = 0.0f;
    e.Behave();
    EXPECT_EQ(LiveShots(), 4);
}

TEST_F(EnemyTest, Kinds3And13CountFormationTurnsByTheTimeScale)
{
    // Doubling the time scale or halving the frame ratio makes one turn into two. The count is not
    // simply in proportion: at half the scale it is still one turn, and kind 13 at four times the
    // scale needs three.
    struct Case
    {
        int32_t kind;
        float timeScale, frameRatio;
        int32_t turns;
    } cases[] = {{3, 1.0f, 1.0f, 1},  {13, 1.0f, 1.0f, 1}, {3, 0.5f, 1.0f, 1}, {3, 2.0f, 1.0f, 2},
                 {13, 2.0f, 1.0f, 2}, {3, 1.0f, 0.5f, 2},  {13, 4.0f, 1.0f, 3}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.kind) + " at time scale " + std::to_string(c.timeScale) + ", ratio " +
                     std::to_string(c.frameRatio));
        pool->Clear();
        core->formationMover->timeScale = c.timeScale;
        Game::GameCore::frameRatio = c.frameRatio;
        // Column 4: four steps from the edge, so the switch waits 0.2 s.
        Enemy& e = At(pool->Spawn(c.kind, 2, 4, 500.0f, 300.0f));
        int32_t turns = 0;
        // The bound keeps the loop from running on if the switch does not start.
        while (!e.switchPending && turns < 10)
        {
            pool->NotifyFormationTurn();
            turns++;
        }
        EXPECT_EQ(turns, c.turns);
        EXPECT_FALSE(e.fadingIn);
        EXPECT_EQ(e.switchDelay, 4 * 0.05f);
        // Starting the switch empties the clock, so the next count begins from nothing.
        EXPECT_EQ(e.turnClock, 0.0f);
        // While the switch runs, turns are not counted.
        pool->NotifyFormationTurn();
        EXPECT_EQ(e.turnClock, 0.0f);
    }
}

TEST_F(EnemyTest, AFireTimerRunsDownByTheTimeScaleAndStandsStillAtZero)
{
    // With a time scale of 0 the timer must stand still even at a frame ratio of 20. With any
    // other scale listed here, one step is enough to use up 0.05. Kind 17 obeys the scale too,
    // although it flies outside the formation.
    struct Case
    {
        int32_t kind;
        float timeScale, frameRatio;
        bool fires;
    } cases[] = {{0, 1.0f, 0.5f, true},  {0, 1.0f, 1.0f, true},   {0, 1.0f, 20.0f, true},
                 {0, 0.0f, 1.0f, false}, {0, 0.0f, 20.0f, false}, {17, 0.0f, 1.0f, false},
                 {17, 3.0f, 0.5f, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.kind) + " at time scale " + std::to_string(c.timeScale) + ", ratio " +
                     std::to_string(c.frameRatio));
        pool->Clear();
        core->shots->Clear();
        core->shots->FindFreeSlot();
        core->formationMover->timeScale = c.timeScale;
        Game::GameCore::frameRatio = c.frameRatio;
        Enemy& e = Ready(pool->Spawn(c.kind, 2, 4, 500.0f, 300.0f));
        e.fireTimer = 0.05f;
        // A case that fires has to do so on its first step; one that stands still gets 100 steps
        // to prove it.
        const int32_t frames = c.fires ? 1 : 100;
        for (int32_t i = 0; i < frames; i++)
            e.Behave();
        EXPECT_EQ(LiveShots(), c.fires ? 1 : 0);
        if (!c.fires)
        {
            // Compared exactly: even a tiny amount taken off per step would show.
            EXPECT_EQ(e.fireTimer, 0.05f);
        }
    }
}

TEST_F(EnemyTest, OnlyAPresenceAbove099AttacksAndOnlyKind11Spins)
{
    // The limit itself does not attack, so 0.99 holds fire and 0.995 shoots.
    for (const auto& [presence, attacks] : {std::pair<float, bool>{0.99f, false}, {0.995f, true}})
    {
        SCOPED_TRACE(presence);
        pool->Clear();
        core->shots->Clear();
        core->shots->FindFreeSlot();
        Enemy& e = Ready(pool->Spawn(0, 2, 4, 500.0f, 300.0f));
        // Waiting out a switch delay holds the presence where it is.
        e.presence = presence;
        e.fadingIn = false;
        e.switchDelay = 1.0f;
        pool->UpdateAll();
        EXPECT_EQ(e.presence, presence);
        EXPECT_EQ(LiveShots(), attacks ? 1 : 0);
    }

    // Flipped, kind 11 starts a quarter turn ahead and keeps turning; the others face their side.
    pool->Clear();
    Enemy& spinner = At(pool->SpawnFlipped(11, 0, 0, 0.0f, 0.0f));
    Enemy& other = At(pool->SpawnFlipped(9, 0, 4, 0.0f, 0.0f));
    EXPECT_EQ(spinner.angle, kPi + 1.5707964f);
    EXPECT_EQ(other.angle, kPi);
    float last = spinner.angle;
    for (int32_t i = 0; i < 3; i++)
    {
        pool->UpdateAll();
        EXPECT_GT(spinner.angle, last);
        last = spinner.angle;
        // The half turn given at the spawn lasts only until the first update, which sets the angle
        // of the flipped side, 0.
        EXPECT_EQ(other.angle, 0.0f);
    }
}

TEST_F(EnemyTest, TenThousandFramesOfAFullPoolAllocateNothing)
{
    Game::Ref<Game::PlayerShip> shipRef = core->ships->ships->At(0);
    // Warm up: the clip-less audio logs each missing clip once, and an achievement unlocked by
    // these kills would show its popup and save once; both are outside the enemies' frame.
    for (int32_t i = 0; i < Game::AchievementTracker::kCount; i++)
        core->achievements->unlocked->At(i) = true;
    for (int32_t i = 0; i < Game::GameAudio::kEffectCount; i++)
        core->audio->PlayEffectAt(i, 0.0f, 0.0f);
    // One small enemy, one big one and one flyer go through a frame and a kill, so that anything
    // made on first use exists before the count starts.
    pool->Spawn(0, 0, 0, 0.0f, 0.0f);
    pool->Spawn(8, 0, 2, 0.0f, 0.0f);
    pool->Spawn(17, -1, -1, 10.0f, 200.0f);
    pool->UpdateAll();
    pool->KillAll();
    // The measured frames start from an empty grid.
    for (int32_t i = 0; i < 72; i++)
        core->formationMover->cells->At(i) = -1;

    // A fixed seed keeps the run the same each time, so a failure can be repeated.
    uint32_t seed = 12345u;
    auto next = [&seed](uint32_t n)
    {
        seed = seed * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after a few steps, so they are dropped before
        // the remainder is taken.
        return (seed >> 8) % n;
    };
    int64_t spawned = 0, killed = 0;
    const int64_t killsBefore = core->achievements->progress->At(4);
    // Taken after the warm-up, so that only the frames below are measured.
    const int64_t before = zeptoc::GetManagedAllocationTotal();
    try
    {
        for (int32_t frame = 0; frame < 10000; frame++)
        {
            NewFrame();
            // Fills the pool up to its limit of 74 each frame, so a spawn in this loop has to
            // succeed.
            while (pool->count < 74)
            {
                const int32_t kind = (int32_t)next(19);
                const int32_t row = (int32_t)next(6), column = (int32_t)next(12);
                // Flyers start near a side edge and soon leave again; the others take their place
                // from the grid, so x does not matter for them.
                const float x = kind >= 17 ? (next(2) ? 5.0f : 1275.0f) : 0.0f;
                const int32_t slot = next(2) ? pool->Spawn(kind, row, column, x, 200.0f)
                                             : pool->SpawnFlipped(kind, row, column, x, 200.0f);
                ASSERT_GE(slot, 0);
                spawned++;
            }
            for (int32_t h = 0; h < 3; h++)
            {
                Enemy& e = At((int32_t)next(75));
                // The slot may be empty, and a hit may only wound. Only a hit that was taken and
                // left the enemy inactive counts as a kill.
                if (e.active && e.TakeHit((int32_t)next(2), next(4) == 0, 80.0f, e.x, e.y) && !e.active)
                    killed++;
            }
            if (next(50) == 0)
            {
                ship->onTop = !ship->onTop;
                // Without this, kind 10 could reverse only one switch in the whole run.
                ship->switchReversed = false;
                pool->NotifySideSwitch(shipRef);
            }
            if (next(30) == 0)
                pool->NotifyFormationTurn();
            ship->x = 100.0f + (float)next(1080);
            pool->UpdateAll();
            pool->BuildLiveList();
            // Shots and pickups are emptied each frame so that their pools do not fill up and stop
            // the attacks and drops being measured.
            core->shots->Clear();
            core->pickups->Clear();
        }
    }
    catch (const zeptoc::ManagedException& e)
    {
        // Turns a managed exception into a readable failure carrying its text.
        FAIL() << zeptoc::StringToUtf8(e.Get()->ToStringImpl().Get());
    }
    EXPECT_EQ(zeptoc::GetManagedAllocationTotal(), before);
    // Every kill by a hit is counted once; spawns minus the live ones are the kills and removals.
    EXPECT_EQ(core->achievements->progress->At(4) - killsBefore, killed);
    int32_t live = 0;
    for (int32_t i = 0; i < EnemyPool::kCapacity; i++)
        live += At(i).active ? 1 : 0;
    // A fresh count of the slots must agree with the running count after thousands of spawns,
    // kills and exits.
    EXPECT_EQ(live, pool->count);
    // Makes sure that the run was busy enough for the unchanged allocation total to mean
    // something.
    EXPECT_GT(killed, 1000);
    EXPECT_GT(spawned, killed);
}
} // namespace
} // namespace EnemyTesting
