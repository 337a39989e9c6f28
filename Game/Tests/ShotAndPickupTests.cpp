// The shot pool and the pickup pool on a core built as the host builds it: refusals when full, the
// collision step with its front-row rule, leaving the playfield, and the gems' drift, rest, fade and
// magnet.
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

#include "Game/Core/GameData.h"
#include "Game/Flow/GameAudio.h"
#include "Game/Play/Play.h"
#include "Game/Tests/FullPlayfield.h"
#include "Game/Tests/GameCoreFixture.h"
#include "Game/Tests/IdleFrameInput.h"
#include "Game/Tests/TestFloats.h"
#include "Runtime/Core/Misc/Random.h"
#include "Tests/Support/BuildPaths.h"

// A namespace of its own keeps this file's helpers apart from those of the files batched with it.
namespace ShotAndPickupTesting
{
namespace
{
using Game::Enemy;
using Game::Pickup;
using Game::PickupPool;
using Game::Shot;
using Game::ShotPool;

// The fixture builds a new core for every test and keeps short cuts to its shot pool, its pickup
// pool and ship 0. Tests set fields on these directly and then call one step, such as Update, Move
// or CheckPlayfield, so a result can be tied to that step alone.
class ShotAndPickup : public GameCoreFixture
{
protected:
    void SetUp() override
    {
        GameCoreFixture::SetUp();
        // The shots' tables come from the game's own data.
        Game::GameData::SetSources(Game::NewText(AssetText("GameTables.txt").c_str()),
                                   Game::NewText(AssetText("GameTexts.txt").c_str()));
        // The table sources are set before this call, so they are already in place while the core
        // is being built.
        core = &MakeCore(3);
        shots = core->shots.Get();
        pickups = core->pickups.Get();
        ship = core->ships->ships->At(0).Get();
        // Both timing values are static members of GameCore and would carry over from an earlier
        // test, so they are set again here. A ratio of 1 with 1/60 s makes one update call one
        // frame, which the frame counts below rely on.
        Game::GameCore::frameRatio = 1.0f;
        Game::GameCore::deltaTime = 1.0f / 60.0f;
        *GetGlobalRandom() = RandomState{1, 2, 3, 4};
        // The ship stands at the bottom of the playfield, fully appeared and active. Tests that
        // need it elsewhere, or unable to be hit, change these fields themselves.
        ship->x = 640.0f;
        ship->y = 649.0f;
        ship->radius = 26.0f;
        ship->magnet = 1.0f;
        ship->appear = 1.0f;
        ship->active = true;
    }
    // Reads the whole file into one string. A file that cannot be opened gives an empty text here,
    // not an error.
    static std::string AssetText(const char* name)
    {
        std::ifstream file(std::string(BuildPaths::kAssetsDir) + "/Tables/" + name);
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }
    // The slot is not checked here, so pass one that a spawn has returned, not the -1 of a
    // refusal.
    Shot& ShotAt(int32_t slot) { return *shots->shotArray->At(slot); }
    Pickup& PickupAt(int32_t slot) { return *pickups->pickups->At(slot); }
    Enemy& SpawnEnemy(int32_t kind, int32_t row, float x, float y)
    {
        // Position and row are written again after the spawn, so the collision cases start from
        // exact values whatever Spawn itself did with them. The check is EXPECT_GE because the
        // ASSERT macros of GoogleTest work only in functions returning void.
        const int32_t slot = core->enemies->Spawn(kind, row, 5, x, y);
        EXPECT_GE(slot, 0);
        Enemy& e = *core->enemies->enemies->At(slot);
        e.x = x;
        e.y = y;
        e.row = row;
        return e;
    }
    // The angle pi sends the shot down the screen. The speed argument 4.0 is scaled by difficulty:
    // the speed test below expects 3.0 at difficulty 0, 3.6 at 1 and the full 4.0 at 2.
    int32_t EnemyShot(float x, float y)
    {
        return shots->Spawn(false, x, y, kPi, 4.0f, 0.5f, 0.05f, 0.8f, 0.1f);
    }

    // These are plain pointers into the core and own nothing. SetUp fills them again for every
    // test.
    Game::GameCore* core = nullptr;
    ShotPool* shots = nullptr;
    PickupPool* pickups = nullptr;
    Game::PlayerShip* ship = nullptr;
};

TEST_F(ShotAndPickup, TheTwoHundredthShotIsRefusedAndFreedSlotsComeBack)
{
    // Even slots get ship shots and odd ones enemy shots: 0 to 198 gives 100 ship shots and 99
    // enemy shots. The list checks further down build on this split.
    for (int32_t i = 0; i < ShotPool::kCapacity - 1; i++)
        ASSERT_EQ(i % 2 == 0 ? shots->SpawnShipShot(0, 0, 640.0f, 400.0f, 0.0f) : EnemyShot(640.0f, 300.0f),
                  i);
    EXPECT_EQ(shots->count, 199);
    EXPECT_EQ(shots->cursor, 199);
    // The pool refuses once 199 shots live, although slot 199 is still free and the cursor points
    // at it. Both kinds of spawn must keep this limit.
    EXPECT_EQ(shots->SpawnShipShot(1, 0, 640.0f, 400.0f, 0.0f), -1);
    EXPECT_EQ(EnemyShot(640.0f, 300.0f), -1);
    EXPECT_EQ(shots->count, 199);
    EXPECT_FALSE(ShotAt(199).active);

    // A second end of one shot counts nothing.
    ShotAt(40).Explode(true);
    // The count must drop by one per shot, not per call. Slots 40 and 7 are now free, so 199
    // becomes 197; counting the repeated call would give 196 and let the pool take one shot too
    // many.
    ShotAt(40).Explode(true);
    ShotAt(7).Explode(false);
    EXPECT_EQ(shots->count, 197);
    // The cursor's slot first, then the lowest free ones.
    EXPECT_EQ(EnemyShot(640.0f, 300.0f), 199);
    EXPECT_EQ(shots->SpawnShipShot(0, 0, 640.0f, 400.0f, 0.0f), 7);
    // After slot 7 is taken the cursor moves on to the next free slot, 40, which stays empty
    // because the pool is at its limit again.
    EXPECT_EQ(shots->cursor, 40);
    EXPECT_EQ(EnemyShot(640.0f, 300.0f), -1);
    EXPECT_EQ(shots->count, 199);

    shots->BuildLists();
    // Slot 7 changed from enemy to ship shot, slot 40 lost its ship shot and slot 199 gained an
    // enemy shot, so the split is again 99 and 100.
    EXPECT_EQ(shots->hostileCount, 99);
    EXPECT_EQ(shots->shipShotCount, 100);
    // The lists run in slot order. With only slot 40 empty, the last of the 199 live entries is
    // slot 199. Among the ship shots, slots 0, 2, 4 and 6 come first, so slot 7 sits at index 4.
    EXPECT_EQ(shots->liveList->At(198), 199);
    EXPECT_EQ(shots->hostileList->At(98), 199);
    EXPECT_EQ(shots->shipShotList->At(4), 7);
    shots->ExplodeHostile();
    EXPECT_EQ(shots->count, 100);
    shots->Clear();
    EXPECT_EQ(shots->count, 0);
    // Clear leaves the cursor where it was: the next shot goes to slot 40, not to slot 0.
    EXPECT_EQ(EnemyShot(640.0f, 300.0f), 40);
}

TEST_F(ShotAndPickup, SpawnsWithValuesThatAreNotFiniteOrNoShipAreRefused)
{
    struct Case
    {
        float x, y, angle;
    };
    const Case cases[] = {{kNaN, 300, 0}, {640, kNaN, 0}, {640, 300, kNaN}, {kInf, 300, 0}, {640, -kInf, 0}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(shots->SpawnShipShot(0, 0, c.x, c.y, c.angle), -1) << c.x << " " << c.y << " " << c.angle;
        EXPECT_EQ(shots->Spawn(true, c.x, c.y, c.angle, 4.0f, 0.5f, 0.05f, 0.8f, 0.1f), -1);
        // A pickup takes no angle, so the case with only a bad angle must still spawn, in slot 0.
        // The Clear that follows removes it, which the final count of 0 needs.
        EXPECT_EQ(pickups->Spawn(0, -1, -1, c.x, c.y), std::isfinite(c.x) && std::isfinite(c.y) ? 0 : -1);
        pickups->Clear();
    }
    EXPECT_EQ(shots->Spawn(false, 640, 300, 0, kNaN, 0.5f, 0.05f, 0.8f, 0.1f), -1);
    EXPECT_EQ(shots->Spawn(false, 640, 300, 0, 4, 0.5f, 0.05f, 0.8f, kInf), -1);
    // The second argument picks the ship. Index 0 works in the other tests, while 1 and -1 must be
    // refused and not read past the ships.
    EXPECT_EQ(shots->SpawnShipShot(0, 1, 640, 300, 0), -1);
    EXPECT_EQ(shots->SpawnShipShot(0, -1, 640, 300, 0), -1);
    // Shot kinds 0 and 1 are used by the other tests, so 2 is the first value out of range. For
    // pickups the valid kinds are 0 to 3, which makes 4 the first bad one.
    EXPECT_EQ(shots->SpawnShipShot(2, 0, 640, 300, 0), -1);
    EXPECT_EQ(pickups->Spawn(4, -1, -1, 640, 300), -1);
    EXPECT_EQ(shots->count, 0);
    EXPECT_EQ(pickups->count, 0);
}

TEST_F(ShotAndPickup, ShotSpeedsByDifficultyAndHardMode)
{
    struct Case
    {
        int32_t difficulty;
        bool hard;
        float enemySpeed;
        float shipSpeed;
    };
    // The enemy shot keeps the enemy's speed for the difficulty, hard or not; the ship's gains 10 %.
    const float gun = core->shots->shotArray->At(0)->shotSpeedTable->At(0);
    ASSERT_GT(gun, 0.0f);
    const Case cases[] = {{0, false, 3.0f, gun},
                          {0, true, 3.0f, gun * 1.1f},
                          {1, false, 3.6f, gun},
                          {2, true, 4.0f, gun * 1.1f}};
    for (const Case& c : cases)
    {
        // Difficulty and hard mode must be set before the spawn, because the speed is read
        // straight after it with no update between.
        core->difficulty = c.difficulty;
        core->hardMode = c.hard;
        Shot& e = ShotAt(EnemyShot(640.0f, 300.0f));
        EXPECT_FLOAT_EQ(e.speed, c.enemySpeed) << c.difficulty << c.hard;
        // The y axis points down: an enemy shot has a positive vy and a ship shot fired at angle 0
        // a negative one.
        EXPECT_NEAR(e.vy, c.enemySpeed, 1e-5f);
        EXPECT_TRUE(e.fromTop);
        EXPECT_EQ(e.hostile, 1);
        Shot& s = ShotAt(shots->SpawnShipShot(0, 0, 640.0f, 600.0f, 0.0f));
        EXPECT_FLOAT_EQ(s.speed, c.shipSpeed);
        EXPECT_NEAR(s.vy, -c.shipSpeed, 1e-4f);
        EXPECT_FALSE(s.fromTop);
        shots->Clear();
    }
}

TEST_F(ShotAndPickup, AShipShotHitsTheEnemyNearestTheShooter)
{
    struct Case
    {
        const char* name;
        float angle; // 0 fired upward from the bottom line, pi downward from the top line
        int32_t firstKind, firstRow;
        float firstY;
        int32_t secondKind, secondRow;
        float secondY;
        bool secondHit;
    };
    // Both enemies are 20 pixels from the shot at y 400. Rows count downward, so from the bottom
    // line the nearer enemy has the higher row. Kind 8 is the large enemy, for which the check
    // reaches two rows. The last two cases pair rows 0 and 5, which must not count as neighbours
    // by wrapping round.
    const Case cases[] = {
        {"bottom: the row below", 0.0f, 0, 2, 380.0f, 0, 3, 420.0f, true},
        {"bottom: two rows below a large enemy", 0.0f, 8, 2, 380.0f, 0, 4, 420.0f, true},
        {"bottom: not the row two below a small enemy", 0.0f, 0, 2, 380.0f, 0, 4, 420.0f, false},
        {"top: the row above", kPi, 0, 3, 420.0f, 0, 2, 380.0f, true},
        {"top: row 0 has no row above", kPi, 0, 0, 420.0f, 0, 5, 380.0f, false},
        {"bottom: row 5 has no row below", 0.0f, 0, 5, 380.0f, 0, 0, 420.0f, false},
    };
    for (const Case& c : cases)
    {
        Enemy& first = SpawnEnemy(c.firstKind, c.firstRow, 640.0f, c.firstY);
        Enemy& second = SpawnEnemy(c.secondKind, c.secondRow, 640.0f, c.secondY);
        const float hp1 = first.hitPoints, hp2 = second.hitPoints;
        Shot& s = ShotAt(shots->SpawnShipShot(0, 0, 640.0f, 400.0f, c.angle));
        s.Update();
        EXPECT_FALSE(s.active) << c.name;
        EXPECT_EQ(shots->count, 0) << c.name;
        // Exactly one of the two enemies may lose hit points: the first is spared whenever the
        // second is hit.
        EXPECT_EQ(first.hitPoints < hp1, !c.secondHit) << c.name;
        EXPECT_EQ(second.hitPoints < hp2, c.secondHit) << c.name;
        // The next case needs an empty enemy pool, or enemies left at these positions could take
        // its shot.
        core->enemies->Clear();
    }
}

TEST_F(ShotAndPickup, AnEnemyShotEndsOnTheShipOnlyWhenTheShipCanBeHit)
{
    struct Case
    {
        bool active;
        float appear;
        bool switching;
        float dx;
        bool hit;
    };
    // reach = 26 x 0.65 + 5 = 21.9
    const Case cases[] = {{true, 1.0f, false, 0.0f, true},   {true, 1.0f, false, 21.8f, true},
                          {true, 1.0f, false, 22.0f, false}, {true, 0.99f, false, 0.0f, false},
                          {true, 1.0f, true, 0.0f, false},   {false, 1.0f, false, 0.0f, false}};
    for (const Case& c : cases)
    {
        ship->active = c.active;
        ship->appear = c.appear;
        ship->switching = c.switching;
        // The shot is offset sideways only, so dx is its distance from the ship's centre: 21.8
        // lies just inside the reach and 22.0 just outside. The other cases use dx 0, so nothing
        // but the ship's state can prevent the hit.
        Shot& s = ShotAt(EnemyShot(ship->x + c.dx, ship->y));
        s.Update();
        EXPECT_EQ(!s.active, c.hit) << c.dx << " " << c.appear << c.switching << c.active;
        shots->Clear();
    }
}

TEST_F(ShotAndPickup, ShotsLeavingThePlayfieldAreReleasedOnlyWhileMovingOutward)
{
    struct Case
    {
        float x, y, vx, vy;
        bool released;
    };
    // A ship shot's half radius is 10: the edges are x 10 and 1270, y 55 and 665.
    const Case cases[] = {{9, 300, -1, 0, true},     {9, 300, 1, 0, false},    {1271, 300, 1, 0, true},
                          {1271, 300, -1, 0, false}, {300, 54, 0, -1, true},   {300, 54, 0, 1, false},
                          {300, 666, 0, 1, true},    {300, 666, 0, -1, false}, {300, 300, 0, -30, false}};
    for (const Case& c : cases)
    {
        Shot& s = ShotAt(shots->SpawnShipShot(0, 0, 640.0f, 400.0f, 0.0f));
        // Position and velocity are overwritten after the spawn, so the edge rule is tested
        // without the shot's own speed. The last case moves at 30 pixels a frame but is well
        // inside, so speed alone must not release it.
        s.x = c.x;
        s.y = c.y;
        s.vx = c.vx;
        s.vy = c.vy;
        s.CheckPlayfield();
        EXPECT_EQ(!s.active, c.released) << c.x << " " << c.y << " " << c.vx << " " << c.vy;
        EXPECT_EQ(shots->count, c.released ? 0 : 1);
        shots->Clear();
    }
    // Through the frame: a volley flies off the top and every slot comes free.
    for (int32_t i = 0; i < 10; i++)
        shots->SpawnShipShot(i % 2, 0, 100.0f * (float)i + 100.0f, 600.0f, 0.0f);
    // From y 600 to the top edge at 55 is 545 pixels, so the shots need about 14 pixels a frame to
    // be gone in 40. The limit also ends the loop if a slot is never released.
    for (int32_t frame = 0; frame < 40 && shots->count > 0; frame++)
        shots->UpdateAll();
    EXPECT_EQ(shots->count, 0);
    shots->BuildLists();
    EXPECT_EQ(shots->shipShotCount, 0);
}

TEST_F(ShotAndPickup, ClearingNearTheShipIsStrictAndSparesTheShipsShots)
{
    const int32_t inside = EnemyShot(600.0f, 300.0f);
    const int32_t edge = EnemyShot(650.0f, 300.0f);
    const int32_t own = shots->SpawnShipShot(0, 0, 600.0f, 300.0f, 0.0f);
    // The edge shot is exactly 50 from the centre, which does not count as inside. The ship's own
    // shot lies at distance 0 and stays because it is not hostile.
    shots->ClearHostileNear(true, 600.0f, 300.0f, 50.0f);
    EXPECT_FALSE(ShotAt(inside).active);
    EXPECT_TRUE(ShotAt(edge).active);
    EXPECT_TRUE(ShotAt(own).active);
    // The shot at x 650 is exactly 5 from the column's centre, so a half width of 5 misses it and
    // 5.01 takes it.
    shots->ClearHostileColumn(655.0f, 5.0f);
    EXPECT_TRUE(ShotAt(edge).active);
    shots->ClearHostileColumn(655.0f, 5.01f);
    EXPECT_FALSE(ShotAt(edge).active);
    // Unlike the two clears above, this one ends ship shots as well.
    shots->ExplodeBetween(599.0f, 601.0f);
    EXPECT_FALSE(ShotAt(own).active);
    EXPECT_EQ(shots->count, 0);
}

TEST_F(ShotAndPickup, TheHundredthPickupIsAcceptedAndTheHundredAndFirstRefused)
{
    // Unlike the shot pool, this one fills its last slot, so 100 pickups fit and the free slot
    // becomes -1.
    for (int32_t i = 0; i < PickupPool::kCapacity; i++)
        ASSERT_EQ(pickups->Spawn(i % 4, -1, -1, 300.0f, 300.0f), i);
    EXPECT_EQ(pickups->freeSlot, -1);
    EXPECT_EQ(pickups->Spawn(0, -1, -1, 300.0f, 300.0f), -1);
    EXPECT_EQ(pickups->count, 100);
    EXPECT_TRUE(pickups->HasPowerUp());
    // Removing pickups in a band must not pay out as collecting does, so the score has to stay the
    // same.
    const int64_t score = core->score;
    pickups->RemoveInBand(299.0f, 301.0f);
    EXPECT_EQ(pickups->count, 0);
    EXPECT_EQ(core->score, score);
    EXPECT_FALSE(pickups->HasPowerUp());
    // The cursor was -1 while full: the next spawn finds the lowest free slot again.
    EXPECT_EQ(pickups->Spawn(1, -1, -1, 300.0f, 300.0f), 0);
}

TEST_F(ShotAndPickup, GemsDriftAwayFromTheShipLandRestAndFade)
{
    ship->magnet = 0.0f;
    struct Case
    {
        float shipY;
        float landsAt;
    };
    for (const Case& c : {Case{649.0f, 55.0f}, Case{71.0f, 665.0f}})
    {
        ship->y = c.shipY;
        // The ship stands far to the side, so the gem at x 640 is not collected on its way and the
        // score check below holds.
        ship->x = 100.0f;
        Pickup& gem = PickupAt(pickups->Spawn(0, -1, -1, 640.0f, 360.0f));
        EXPECT_EQ(gem.driftUp, c.landsAt < 360.0f);
        int32_t frames = 0;
        // The frame counter rises only while the gem is still in the air, so it ends as the number
        // of updates up to landing. The limit of 400 stops a gem that never lands.
        while (!gem.landed && frames++ < 400)
            pickups->UpdateAll();
        ASSERT_TRUE(gem.landed);
        EXPECT_EQ(gem.y, c.landsAt);
        EXPECT_EQ(gem.alpha, 1.0f);
        // 305 / 1.8 frames of drift.
        EXPECT_NEAR(frames, 170, 2);
        const int64_t score = core->score;
        // A landed gem rests for about 300 frames. After 295 it is still opaque; 35 more make 330,
        // so it is 30 frames into a 60-frame fade at alpha 0.5. The last loop runs to at most 365,
        // past the end of the fade.
        for (int32_t i = 0; i < 295; i++)
            pickups->UpdateAll();
        EXPECT_FALSE(gem.expiring);
        EXPECT_EQ(gem.alpha, 1.0f);
        for (int32_t i = 0; i < 35; i++)
            pickups->UpdateAll();
        EXPECT_TRUE(gem.expiring);
        EXPECT_NEAR(gem.alpha, 1.0f - 30.0f / 60.0f, 0.05f);
        for (int32_t i = 0; i < 35 && gem.active; i++)
            pickups->UpdateAll();
        EXPECT_FALSE(gem.active);
        EXPECT_EQ(pickups->count, 0);
        EXPECT_EQ(core->score, score);
    }
}

TEST_F(ShotAndPickup, TheMagnetArmsOnTheFirstFrameInRangeAndPullsFromTheNext)
{
    ship->magnet = 4.0f; // range 2 x (6 + 26) = 64
    // At 70 pixels the gem is outside the range of 64, so its magnet state stays at -1. Below, 60
    // pixels puts it inside.
    Pickup& gem = PickupAt(pickups->Spawn(0, -1, -1, 640.0f, ship->y - 70.0f));
    gem.Move();
    EXPECT_EQ(gem.magnetState, -1);
    EXPECT_EQ(gem.y, ship->y - 70.0f);

    gem.y = ship->y - 60.0f;
    gem.Move();
    EXPECT_EQ(gem.magnetState, 0);
    EXPECT_EQ(gem.y, ship->y - 60.0f);
    EXPECT_EQ(gem.attraction, 0.0f);

    // Pulled every frame from now on, also when the ship moves out of range.
    ship->x = 1000.0f;
    gem.Move();
    EXPECT_GT(gem.x, 640.0f);
    const int64_t score = core->score;
    for (int32_t i = 0; i < 60 && gem.active; i++)
        gem.Move();
    EXPECT_FALSE(gem.active);
    // A gem that reaches the ship raises the score, while one that fades out leaves it unchanged.
    EXPECT_GT(core->score, score);
    EXPECT_EQ(pickups->count, 0);
}

TEST_F(ShotAndPickup, PowerUpsStayPutAndTheBombPackNeverPassesTheCapacity)
{
    ship->x = 100.0f;
    Pickup& shield = PickupAt(pickups->Spawn(3, -1, -1, 640.0f, 300.0f));
    // This is 20 seconds of play, more than three times the life of a landed gem, so a power-up
    // that drifted or faded would show it.
    for (int32_t i = 0; i < 1200; i++)
        pickups->UpdateAll();
    EXPECT_TRUE(shield.active);
    EXPECT_EQ(shield.x, 640.0f);
    EXPECT_EQ(shield.y, 300.0f);
    EXPECT_EQ(shield.alpha, 1.0f);

    struct Case
    {
        int32_t bombs, capacity, after;
    };
    // A pack adds 4 bombs up to the capacity: 0 becomes 4, while 3 would become 7 and is held at
    // 5. With 5 of 5 the pack is still used up, and charge and glow change all the same.
    for (const Case& c : {Case{0, 5, 4}, Case{3, 5, 5}, Case{5, 5, 5}})
    {
        ship->bombs = c.bombs;
        ship->bombCapacity = c.capacity;
        ship->bombCharge = 0.5f;
        ship->glow = 0.0f;
        Pickup& pack = PickupAt(pickups->Spawn(2, -1, -1, ship->x, ship->y));
        pack.Move();
        EXPECT_FALSE(pack.active);
        EXPECT_EQ(ship->bombs, c.after);
        EXPECT_EQ(ship->bombCharge, 0.0f);
        EXPECT_EQ(ship->glow, 1.0f);
    }
    Pickup& slow = PickupAt(pickups->Spawn(1, -1, -1, ship->x, ship->y));
    core->slowKills = 3;
    slow.Move();
    EXPECT_EQ(core->slowTime, 10.0f);
    EXPECT_EQ(core->slowKills, 0);
    // The one left is the shield from the start of the test; the packs and the slow pickup have
    // freed their slots.
    EXPECT_EQ(pickups->count, 1);
}
// The game's whole update over a running wave whose pools stay at the most they take makes no managed
// object: 600 frames after one warm-up frame.
TEST_F(ShotAndPickup, AFullRunningWaveAllocatesNothingOver600Frames)
{
    // Forget has to follow on the normal path and in the catch block, so that the idle input does
    // not stay set for later tests.
    IdleFrameInput::Use();
    core->wave = 5;
    uint32_t seed = 7;
    int64_t hits = 0;
    try
    {
        TopUpRunningWave(*core, seed);
        core->Update();
        // This host has no sound clips: each effect logs that once, the first time it plays.
        for (int32_t effect = 0; effect < 41; effect++)
            core->audio->PlayEffectAt(effect, 640.0f, 360.0f);
        // The total is taken after the warm-up frame and the first sounds, so their one-time
        // objects are not counted. The top-up inside the loop is counted and must not allocate
        // either.
        const uint64_t before = zeptoc::GetManagedAllocationTotal();
        for (int32_t frame = 0; frame < 600; frame++)
        {
            TopUpRunningWave(*core, seed);
            ASSERT_EQ(core->enemies->count, 74);
            ASSERT_EQ(shots->count, 199);
            ASSERT_EQ(pickups->count, 100);
            const int32_t enemiesBefore = core->enemies->count;
            core->Update();
            // Adds the net drop in enemies over this update. The top-up restores 74 before the
            // next frame, so the sum keeps growing as enemies fall.
            hits += enemiesBefore - core->enemies->count;
        }
        EXPECT_EQ(zeptoc::GetManagedAllocationTotal(), before);
    }
    catch (const zeptoc::ManagedException& e)
    {
        IdleFrameInput::Forget();
        FAIL() << zeptoc::StringToUtf8(e.Get()->ToStringImpl().Get());
    }
    IdleFrameInput::Forget();
    // The wave must still be running after 600 frames; had the game left this state, the loop
    // would have measured something lighter than a full wave.
    EXPECT_EQ(core->state, Game::GameState::Play);
    EXPECT_EQ(core->subState, 3);
    // The frames did play: shots killed enemies on the way.
    EXPECT_GT(hits, 0);
}
} // namespace
} // namespace ShotAndPickupTesting
