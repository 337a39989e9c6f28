// The play records that do not need enemies: entity motion and geometry, the particle buffer, the
// camera director, the wave rules and the score.
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "Game/Core/Widget.h"
#include "Game/Core/WidgetLayer.h"
#include "Game/Play/CameraDirector.h"
#include "Game/Play/Play.h"
#include "Game/Play/Score.h"
#include "Game/Tests/GameFixture.h"
#include "Game/Tests/TestFloats.h"
#include "Runtime/Core/Misc/Random.h"
#include "Runtime/Scripting/InputTimeScreenBindings.h"

// A namespace of its own keeps this file's helpers apart from those of the files batched with it.
namespace PlayRecordsTesting
{
namespace
{
using Game::GameCore;
using Game::Ref;
using Game::Vector2;

// The pointer from c_str() belongs to a temporary, which lives until the returned std::string has
// copied the characters, so callers get text of their own to compare.
std::string Utf8(const Ref<zeptoc::String>& text)
{
    return zeptoc::StringToUtf8(text.Get()).c_str();
}

class PlayRecords : public GameFixture
{
protected:
    // The base fixture has to be set up first, because the core is built on top of it. deltaTime
    // and frameRatio are static and some tests overwrite them, so each test starts again from one
    // 60 Hz frame at ratio 1.
    void SetUp() override
    {
        GameFixture::SetUp();
        m_Core = NewCore(NewHost(0));
        GameCore::deltaTime = 1.0f / 60.0f;
        GameCore::frameRatio = 1.0f;
    }
    void TearDown() override
    {
        // Dropped by hand before the base teardown. As a member it would otherwise keep its
        // reference until the fixture's destructor, which runs after TearDown.
        m_Core = nullptr;
        GameFixture::TearDown();
    }
    // NewInstance is followed by an explicit ConstructEntity call, and the tests rely on the state
    // it leaves: inactive, with maxSpeed at -1.
    Ref<Game::GameEntity> NewEntity()
    {
        Ref<Game::GameEntity> e = Game::NewInstance<Game::GameEntity>();
        e->ConstructEntity();
        return e;
    }
    Game::PlayerShip& Ship() { return *m_Core->ships->ships->At(0); }
    // Walks the whole layer and counts a slot when it is both active and of the given kind, so
    // closed widgets that still hold that kind are left out.
    int32_t OpenWidgetsOfKind(int32_t layer, int32_t kind)
    {
        int32_t open = 0;
        Game::WidgetLayer& l = *m_Core->widgetLayers->At(layer);
        for (int32_t i = 0; i < Game::WidgetLayer::kCapacity; i++)
            open += l.widgets->At(i)->active && l.widgets->At(i)->kind == kind ? 1 : 0;
        return open;
    }

    // Built anew in SetUp for every test, so changes to wave, score, pools or modes do not carry
    // over from one test to the next.
    Ref<GameCore> m_Core;
};

// --- Entity and geometry ---

TEST_F(PlayRecords, ClampSpeedCapsFloorsAndMovesAfterClamping)
{
    struct Case
    {
        const char* name;
        // A maxSpeed of 0 or below means no cap. ratio becomes the static frameRatio, which scales
        // the distance moved but not the resulting speed.
        float vx, vy, maxSpeed, minSpeed, ratio;
        float x, y, speed, dirX, dirY;
    };
    // The capped row shows the order: velocity (0, 12) is cut to speed 9 and then moved 9 * 2 =
    // 18, so y goes from 200 to 218. Moving first would give 224. In the floor row speed 2 rises
    // to 5 and y ends at 195. Zero or NaN velocity has no direction, so the entity stays put even
    // where the floor sets speed to 5.
    const Case cases[] = {
        {"no cap at -1", 30, 40, -1, 0, 1, 130, 240, 50, 0.6f, 0.8f},
        {"no cap at 0", 30, 40, 0, 0, 1, 130, 240, 50, 0.6f, 0.8f},
        {"capped, then moved", 0, 12, 9, 0, 2, 100, 218, 9, 0, 1},
        {"floor raises speed", 0, -2, -1, 5, 1, 100, 195, 5, 0, -1},
        {"floor with zero velocity stays", 0, 0, -1, 5, 1, 100, 200, 5, 0, 0},
        {"NaN velocity zeroes", kNaN, 3, 9, 0, 1, 100, 200, 0, 0, 0},
        {"NaN with a floor still stays", 4, kNaN, -1, 5, 1, 100, 200, 5, 0, 0},
    };
    for (const Case& c : cases)
    {
        Ref<Game::GameEntity> e = NewEntity();
        e->x = 100;
        e->y = 200;
        e->vx = c.vx;
        e->vy = c.vy;
        e->maxSpeed = c.maxSpeed;
        e->minSpeed = c.minSpeed;
        GameCore::frameRatio = c.ratio;
        e->ClampSpeed();
        EXPECT_EQ(e->x, c.x) << c.name;
        EXPECT_EQ(e->y, c.y) << c.name;
        EXPECT_EQ(e->speed, c.speed) << c.name;
        EXPECT_EQ(e->dirX, c.dirX) << c.name;
        EXPECT_EQ(e->dirY, c.dirY) << c.name;
        // Velocity has to be rebuilt from direction and clamped speed, otherwise the next step
        // would start from the unclamped value. In the NaN rows this also checks that both
        // components end at 0.
        EXPECT_EQ(e->vx, c.dirX * c.speed) << c.name;
        EXPECT_EQ(e->vy, c.dirY * c.speed) << c.name;
    }
}

TEST_F(PlayRecords, EntityStartsUncappedAndAccelerationToRestKeepsTheDirection)
{
    Ref<Game::GameEntity> e = NewEntity();
    EXPECT_EQ(e->maxSpeed, -1.0f);
    EXPECT_FALSE(e->active);
    // Init takes position, direction, speed and, last, the radius. Direction (0, -1) at speed 3
    // gives vy = -3.
    e->Init(10, 20, 0, -1, 3, 1.5f, 27);
    EXPECT_TRUE(e->active);
    EXPECT_EQ(e->vy, -3.0f);
    EXPECT_EQ(e->radius, 27.0f);
    // Adding (4, 3) to velocity (0, -3) gives (4, 0), hence speed 4 and direction (1, 0).
    e->Accelerate(4, 3);
    EXPECT_EQ(e->speed, 4.0f);
    EXPECT_EQ(e->dirX, 1.0f);
    EXPECT_EQ(e->dirY, 0.0f);
    // This cancels the velocity exactly. Speed falls to 0, but the direction keeps its last value
    // instead of becoming (0, 0), so an entity at rest still faces somewhere.
    e->Accelerate(-4, 0);
    EXPECT_EQ(e->speed, 0.0f);
    EXPECT_EQ(e->dirX, 1.0f);
    EXPECT_EQ(e->dirY, 0.0f);
}

TEST_F(PlayRecords, KeepInPlayfieldPutsTheEntityJustInsideEachEdge)
{
    struct Case
    {
        float x, y;
        bool touched;
        float endX, endY;
        bool vxZero, vyZero;
    };
    // With radius 27 the centre may lie in x 27 to 1253 and y 72 to 648, from a playfield of 0 to
    // 1280 by 45 to 675. An entity beyond a limit is put 0.25 inside it, so 10 becomes 27.25 and
    // 700 becomes 647.75. Standing exactly on the limit, as at (27, 72), does not count as
    // touching.
    const Case cases[] = {
        {10, 700, true, 27.25f, 647.75f, true, true}, {1270, 50, true, 1252.75f, 72.25f, true, true},
        {640, 360, false, 640, 360, false, false},    {27, 72, false, 27, 72, false, false},
        {640, 71.5f, true, 640, 72.25f, false, true},
    };
    for (const Case& c : cases)
    {
        Ref<Game::GameEntity> e = NewEntity();
        e->Init(c.x, c.y, 0.6f, 0.8f, 5, 0, 27);
        EXPECT_EQ(e->KeepInPlayfield(), c.touched) << c.x << "," << c.y;
        EXPECT_EQ(e->x, c.endX) << c.x << "," << c.y;
        EXPECT_EQ(e->y, c.endY) << c.x << "," << c.y;
        // The velocity is cleared per axis. At (640, 71.5) just the top edge is crossed, so vy
        // becomes 0 and vx keeps carrying the entity along the edge.
        EXPECT_EQ(e->vx == 0.0f, c.vxZero) << c.x << "," << c.y;
        EXPECT_EQ(e->vy == 0.0f, c.vyZero) << c.x << "," << c.y;
        EXPECT_EQ(e->speed, 5.0f) << "speed is not recomputed";
    }
}

TEST_F(PlayRecords, AnglesWrapAndTurnTheShortWay)
{
    struct Case
    {
        float a, wrapped;
    };
    // Angles end within half a turn of zero: 7 loses one turn, -4 gains one, and 3 and -3 stay. 20
    // is more than three turns, so its expected value comes from fmod. The expected values use the
    // same float operations as the code because the comparison is exact.
    const Case wraps[] = {{7.0f, 7.0f - kTwoPi},  {-4.0f, -4.0f + kTwoPi}, {3.0f, 3.0f},
                          {-3.0f, -3.0f},         {kTwoPi, 0.0f},          {20.0f, std::fmod(20.0f, kTwoPi)},
                          {-9.0f, -9.0f + kTwoPi}};
    for (const Case& c : wraps)
        EXPECT_EQ(GameCore::WrapAngle(c.a), c.wrapped) << c.a;
    EXPECT_NEAR(GameCore::WrapAngle(7.0f), 0.7168145f, 1e-6f);
    struct Turn
    {
        float a, b, difference;
    };
    // From 3 to -3 the plain difference is -6, nearly a full turn. Taking one turn off the start
    // first gives -3 - (3 - 2 pi), about 0.283, the short way round. The expected values keep that
    // order of operations, since wrapping the finished difference could round differently.
    const Turn turns[] = {{3.0f, -3.0f, -3.0f - (3.0f - kTwoPi)},
                          {-3.0f, 3.0f, 3.0f - (-3.0f + kTwoPi)},
                          {0.5f, 1.0f, 0.5f},
                          {1.0f, 0.5f, -0.5f}};
    for (const Turn& t : turns)
        EXPECT_EQ(GameCore::AngleDifference(t.a, t.b), t.difference) << t.a << "->" << t.b;
    EXPECT_NEAR(GameCore::AngleDifference(3.0f, -3.0f), 0.2831855f, 1e-6f);

    // Angle 0 points up the screen, where y is negative, and a quarter turn points right. The
    // quarter turn is compared with a tolerance because pi / 2 has no exact float.
    const Vector2 up = GameCore::DirectionFromAngle(0.0f);
    EXPECT_EQ(up.x, 0.0f);
    EXPECT_EQ(up.y, -1.0f);
    const Vector2 right = GameCore::DirectionFromAngle(1.5707964f);
    EXPECT_NEAR(right.x, 1.0f, 1e-6f);
    EXPECT_NEAR(right.y, 0.0f, 1e-6f);
    // x passes through unchanged. y is 260 above the centre line at 360, and the factor 0.5 puts
    // the result half that far below it: 360 + 130 = 490.
    const Vector2 mirrored = GameCore::MirrorAcrossCentre(5.0f, 100.0f, 0.5f);
    EXPECT_EQ(mirrored.x, 5.0f);
    EXPECT_EQ(mirrored.y, 490.0f);
    // The ranges may run downwards: 5 is halfway from 10 to 0, so the result is halfway from 100
    // to 0.
    EXPECT_EQ(GameCore::Remap(10, 0, 5, 100, 0), 50.0f);
}

TEST_F(PlayRecords, PlayfieldPointsStayInsideTheirBands)
{
    // The margin is added to the playfield's own limits, so with margin 20 the lowest point is
    // (20, 45 + 20) and the highest is (1280 - 20, 675 - 20).
    const Vector2 low = GameCore::ClampToPlayfield(-5, 10, 20);
    EXPECT_EQ(low.x, 20.0f);
    EXPECT_EQ(low.y, 65.0f);
    const Vector2 high = GameCore::ClampToPlayfield(2000, 900, 20);
    EXPECT_EQ(high.x, 1260.0f);
    EXPECT_EQ(high.y, 655.0f);
    // The points are random, so many draws are checked against the band for margin 30: x 30 to
    // 1250 and y 75 to 645. ASSERT stops at the first point outside instead of reporting hundreds.
    for (int32_t i = 0; i < 500; i++)
    {
        const Vector2 p = GameCore::RandomPlayfieldPoint(30);
        ASSERT_TRUE(p.x >= 30 && p.x <= 1250 && p.y >= 75 && p.y <= 645) << p.x << "," << p.y;
        const Vector2 s = GameCore::RandomScreenPoint(30);
        ASSERT_TRUE(s.x >= 30 && s.x <= 1250 && s.y >= 75 && s.y <= 645) << s.x << "," << s.y;
    }
    // The lower bound is exclusive: 80 is already outside and 81 is inside. 1200, which is 80
    // short of the right edge, is outside too.
    EXPECT_TRUE(GameCore::InsideShipRange(81));
    EXPECT_FALSE(GameCore::InsideShipRange(80));
    EXPECT_FALSE(GameCore::InsideShipRange(1200));
}

TEST_F(PlayRecords, ShipQueriesChooseTheOneShipAlsoWhileItIsDown)
{
    Game::PlayerShip& ship = Ship();
    ship.x = 300;
    ship.y = 675;
    // With a single ship the queries must still return it while it is inactive, so callers get a
    // real position to aim at or measure from.
    ship.active = false;
    EXPECT_EQ(m_Core->NearestShip(0, 0).Get(), &ship);
    EXPECT_EQ(m_Core->FindNearestActiveShip(0, 0).Get(), &ship);
    const Vector2 p = m_Core->NearestShipPosition(900, 45);
    EXPECT_EQ(p.x, 300.0f);
    EXPECT_EQ(p.y, 675.0f);
    EXPECT_EQ(m_Core->NearestShipPositionByX(0).x, 300.0f);
    // The ship is at (300, 675), straight below the queried point, so the distance is 675 - 375 =
    // 300.
    EXPECT_EQ(m_Core->DistanceToNearestShip(300, 375), 300.0f);
    // Far from the ship on a full-width band: the first draw already holds.
    for (int32_t i = 0; i < 50; i++)
    {
        const Vector2 away = m_Core->RandomPointAwayFromShips(10, 10, 200);
        EXPECT_TRUE(away.y >= 55 && away.y <= 665);
    }
    // A demand no point can meet shrinks until one does.
    const Vector2 anywhere = m_Core->RandomPointAwayFromShips(10, 10, 1e9f);
    // Reaching this line is itself part of the check, because the search would not end if the
    // demanded distance stayed at 1e9. The result must still respect the margin of 10.
    EXPECT_TRUE(anywhere.x >= 10 && anywhere.x <= 1270);
}

TEST_F(PlayRecords, HuePhaseAndFlagsStep)
{
    m_Core->huePhase = 0.97f;
    // The phase advances by 0.05 and wraps at 1: 0.97 + 0.05 = 1.02 becomes 0.02.
    EXPECT_NEAR(m_Core->StepHuePhase(), 0.02f, 1e-6f);
    // The flags start with random values, so the result is compared with the value read beforehand
    // and not with a fixed one.
    const bool before = m_Core->randomFlags->At(4);
    EXPECT_EQ(m_Core->ToggleFlag(4), !before);
    EXPECT_EQ(m_Core->randomFlags->At(4), !before);
    Game::ArrayRef<bool> flags = Game::NewArray<bool>(5);
    flags->At(1) = flags->At(3) = true;
    EXPECT_EQ(Utf8(GameCore::CountSetText(flags)), "2");
}

// --- Particle buffer ---

struct EmitterCase
{
    const char* name;
    // Calls one emitter with fixed arguments apart from the particle count, so one table of starts
    // and counts can be run against emitters whose parameter lists differ.
    std::function<void(Game::ParticleBuffer&, int32_t)> emit;
};

// The lambdas capture the vectors by value because they outlive this function's locals. The ranges
// in the arguments hardly matter here, since the test using these cases looks at the cursor and
// the number of active records.
std::vector<EmitterCase> PatternEmitters()
{
    const Vector2 at(100, 200), none(0, 0), size(3, 4);
    return {
        {"burst", [=](Game::ParticleBuffer& b, int32_t n)
         { b.EmitBurst(1, n, at, none, 0, size, none, 1, 2, 0, 0, 1, 1, 1, 1, 2); }},
        {"spray", [=](Game::ParticleBuffer& b, int32_t n)
         { b.EmitSpray(1, n, at, 1, 2, 0, size, none, 0, 1, 1, 1, 1, 2); }},
        {"rainbow spray", [=](Game::ParticleBuffer& b, int32_t n)
         { b.EmitRainbowSpray(1, n, at, 1, 2, 0, size, none, 0, 1, 1, 1, 2); }},
        {"ring", [=](Game::ParticleBuffer& b, int32_t n)
         { b.EmitRing(1, n, 100, 200, 1, 2, 0, 3, 4, 0, 1, 0, 1, 1, 1, 1, 2); }},
        {"rainbow ring", [=](Game::ParticleBuffer& b, int32_t n)
         { b.EmitRainbowRing(1, n, 100, 200, 1, 2, 0, 3, 4, 0, 1, 0, 1, 1, 1, 2); }},
        {"halo", [=](Game::ParticleBuffer& b, int32_t n)
         { b.EmitHalo(1, n, 100, 200, 5, 10, 1, 2, 0, size, none, 2, 0, 1, 1, 1, 1); }},
    };
}

TEST_F(PlayRecords, EveryPatternEmitterWrapsWithinACallAndHalvesOnSlowFrames)
{
    struct Case
    {
        int32_t start, count;
        bool slow;
        int32_t cursor, written;
    };
    // Capacity 1000 (device class 0).
    const Case cases[] = {{995, 10, false, 5, 10}, {0, 2500, false, 500, 1000}, {0, 7, true, 3, 3},
                          {0, 1, true, 0, 0},      {4, 0, false, 4, 0},         {4, -3, false, 4, 0}};
    for (const EmitterCase& emitter : PatternEmitters())
        for (const Case& c : cases)
        {
            Game::ParticleBuffer& buffer = *m_Core->particles;
            // Clear also sets the cursor to 0, so the wanted start has to be written after it. It
            // also deactivates the records of the previous case, which would otherwise be counted
            // as written.
            buffer.Clear();
            buffer.writeCursor = c.start;
            m_Core->slowFrame = c.slow;
            emitter.emit(buffer, c.count);
            EXPECT_EQ(buffer.writeCursor, c.cursor) << emitter.name << " " << c.start << "+" << c.count;
            int32_t active = 0;
            for (int32_t i = 0; i < buffer.capacity; i++)
                active += buffer.particles->At(i).active ? 1 : 0;
            // A slow frame halves the count with integer division, so 7 writes 3 and a single
            // particle writes none. Zero and negative counts write nothing and leave the cursor
            // where it was.
            EXPECT_EQ(active, c.written) << emitter.name << " " << c.start << "+" << c.count;
        }
    // The single emitter ignores slow frames.
    Game::ParticleBuffer& buffer = *m_Core->particles;
    buffer.Clear();
    m_Core->slowFrame = true;
    buffer.Emit(1, 0, 0, 0, 1, 1, 0, 0, 0, 1, 1, 0, 0, 0, 1, 1, 1, 1);
    EXPECT_EQ(buffer.writeCursor, 1);
    EXPECT_TRUE(buffer.particles->At(0).active);
}

// Each emitter's draws, replayed on a copy of the generator in the order the emitter must use.
TEST_F(PlayRecords, EmittersDrawTheirRandomValuesInTheirOrder)
{
    // Taken by reference, because the emitters draw from this same global generator. Seeding it
    // here decides what they draw.
    RandomState& global = *GetGlobalRandom();
    Game::ParticleBuffer& buffer = *m_Core->particles;
    // Each call below emits a single particle, which a slow frame would halve to none.
    m_Core->slowFrame = false;
    struct Draw
    {
        float lo, hi;
    };
    // Takes the state by reference, so the copy advances by one draw per entry and can be compared
    // with the real generator afterwards. Calling code must list the ranges in drawing order,
    // since a swapped pair would consume the same random numbers for different fields.
    auto replay = [](RandomState& state, std::initializer_list<Draw> draws)
    {
        std::vector<float> values;
        for (const Draw& d : draws)
            values.push_back(RandomRangeFloat(state, d.lo, d.hi));
        return values;
    };
    for (uint32_t seed : {1u, 77u, 12345u})
    {
        SeedRandomState(global, seed);
        // The copy must be taken after seeding and before the emitter runs, so that both sides
        // start from the same state.
        RandomState copy = global;
        // Puts the cursor back to 0 once per seed. The six calls below then fill records 0 to 5 in
        // turn, which is why each block reads a different index.
        buffer.Clear();
        buffer.EmitBurst(2, 1, Vector2(100, 200), Vector2(5, 7), 0.5f, Vector2(3, 4), Vector2(10, 20), 1, 2,
                         0.1f, 0.2f, 0.3f, 0.9f, 1.5f, 30, 40);
        // The offset is drawn as plus or minus the spread on each axis, then speed, fade rate and
        // one growth factor. That factor is shared by both axes, so a burst particle keeps the
        // proportions of its growth, 10 to 20. The angle is the argument 0.5 and costs no draw.
        std::vector<float> v = replay(copy, {{-5, 5}, {-7, 7}, {1, 2}, {30, 40}, {0.8f, 1.2f}});
        const Game::EffectParticle& burst = buffer.particles->At(0);
        EXPECT_EQ(burst.x, 100 + v[0]);
        EXPECT_EQ(burst.y, 200 + v[1]);
        EXPECT_EQ(burst.speed, v[2]);
        EXPECT_EQ(burst.fadeRate, v[3]);
        EXPECT_EQ(burst.growX, 10 * v[4]);
        EXPECT_EQ(burst.growY, 20 * v[4]);
        EXPECT_EQ(burst.angle, 0.5f);
        EXPECT_EQ(burst.dirX, std::sin(0.5f));

        copy = global;
        buffer.EmitSpray(2, 1, Vector2(100, 200), 1, 2, 0, Vector2(3, 4), Vector2(5, 6), 0, 1, 1, 1, 30, 40);
        v = replay(copy, {{0, kTwoPi}, {1, 2}, {30, 40}});
        const Game::EffectParticle& spray = buffer.particles->At(1);
        EXPECT_EQ(spray.angle, v[0]);
        EXPECT_EQ(spray.speed, v[1]);
        EXPECT_EQ(spray.fadeRate, v[2]);
        EXPECT_EQ(spray.growX, 5.0f);

        copy = global;
        buffer.EmitRainbowSpray(2, 1, Vector2(100, 200), 1, 2, 0, Vector2(3, 4), Vector2(5, 6), 0.25f, 1, 1,
                                30, 40);
        // One draw from 0 to 1 sets both the angle and the hue, which ties a particle's colour to
        // its direction. The hue range starts at the draw plus the 0.25 offset and is 0.2 wide; it
        // is not wrapped at 1 here.
        v = replay(copy, {{0, 1}, {1, 2}, {30, 40}});
        const Game::EffectParticle& rainbow = buffer.particles->At(2);
        EXPECT_EQ(rainbow.angle, v[0] * kTwoPi);
        EXPECT_EQ(rainbow.hueMin, v[0] + 0.25f);
        EXPECT_EQ(rainbow.hueMax, v[0] + 0.25f + 0.2f);
        EXPECT_EQ(rainbow.speed, v[1]);
        EXPECT_EQ(rainbow.fadeRate, v[2]);

        copy = global;
        buffer.EmitRing(2, 1, 100, 200, 1, 2, 0, 3, 4, 10, 20, 0, 1, 1, 1, 30, 40);
        // A ring draws its growth before its fade rate, with one value for both axes. The drawn
        // angle sets the direction of travel, while the particle's own angle stays 0.
        v = replay(copy, {{0, kTwoPi}, {1, 2}, {10, 20}, {30, 40}});
        const Game::EffectParticle& ring = buffer.particles->At(3);
        EXPECT_EQ(ring.dirX, std::sin(v[0]));
        EXPECT_EQ(ring.angle, 0.0f);
        EXPECT_EQ(ring.speed, v[1]);
        EXPECT_EQ(ring.growX, v[2]);
        EXPECT_EQ(ring.growY, v[2]);
        EXPECT_EQ(ring.fadeRate, v[3]);

        copy = global;
        buffer.EmitRainbowRing(2, 1, 100, 200, 1, 2, 0, 3, 4, 10, 20, 0.5f, 1, 1, 30, 40);
        // Here the fade rate comes before the growth, the reverse of the plain ring. Making the
        // two emitters share one order would change the values that a given seed produces.
        v = replay(copy, {{0, 1}, {1, 2}, {30, 40}, {10, 20}});
        const Game::EffectParticle& rainbowRing = buffer.particles->At(4);
        EXPECT_EQ(rainbowRing.hueMin, v[0] + 0.5f);
        EXPECT_EQ(rainbowRing.dirX, std::sin((v[0] + 0.5f) * kTwoPi));
        EXPECT_EQ(rainbowRing.speed, v[1]);
        EXPECT_EQ(rainbowRing.fadeRate, v[2]);
        EXPECT_EQ(rainbowRing.growX, v[3]);

        copy = global;
        buffer.EmitHalo(2, 1, 100, 200, 5, 10, 1, 2, 0, Vector2(3, 4), Vector2(6, 8), 3, 0, 1, 1, 1, 2.5f);
        // The draws are angle, distance from the centre, speed and a growth factor from 1 up to
        // the argument 3. The fade rate is passed in as 2.5 and is not drawn.
        v = replay(copy, {{0, kTwoPi}, {5, 10}, {1, 2}, {1, 3}});
        const Game::EffectParticle& halo = buffer.particles->At(5);
        // A halo particle is placed a quarter turn on from its own angle and moves away from the
        // centre along that same direction, so its sprite lies across its path.
        const Vector2 d = GameCore::DirectionFromAngle(v[0] + 1.5707964f);
        EXPECT_EQ(halo.angle, v[0]);
        EXPECT_EQ(halo.x, 100 + d.x * v[1]);
        EXPECT_EQ(halo.y, 200 + d.y * v[1]);
        EXPECT_EQ(halo.dirX, d.x);
        EXPECT_EQ(halo.speed, v[2]);
        EXPECT_EQ(halo.growX, 6 * v[3]);
        EXPECT_EQ(halo.fadeRate, 2.5f);
        // Nothing else drew from the generator.
        EXPECT_EQ(global.w, copy.w);
    }
}

TEST_F(PlayRecords, ParticleUpdateStepsRunInOrder)
{
    Game::ParticleBuffer& buffer = *m_Core->particles;
    // Large steps that are exact in binary: a fade rate of 2 takes 2 * 0.25 = 0.5 off life per
    // update, while speed, growth and spin are scaled by the frame ratio of 2.
    GameCore::deltaTime = 0.25f;
    GameCore::frameRatio = 2.0f;
    struct Case
    {
        const char* name;
        float life, fadeRate, speed, drag, growX, spin;
        int32_t updates;
        bool alive;
        float lifeAfter, alpha, speedAfter, xAfter, halfWidthAfter, angleAfter;
    };
    // Below life 1 the alpha is 1 - (1 - life) squared, so life 0.5 gives 0.75, and from 1 upwards
    // it stays 1. Drag acts before the move: speed 3 drops to 1, and x gains 1 * 2 * 0.6 = 1.2. A
    // half width of 5 shrinking by 3 * 2 becomes -1 and ends the particle. Spin takes the angle
    // from 1 to 7, which then wraps.
    const Case cases[] = {
        // life 0 after step 1 survives with alpha 0, then ends.
        {"life reaches 0", 0.5f, 2, 0, 0, 0, 0, 1, true, 0.0f, 0.0f, 0, 10, 5, 1},
        {"life 0 ends next", 0.5f, 2, 0, 0, 0, 0, 2, false, -0.5f, -1.25f, 0, 10, 5, 1},
        {"negative life ends", 0.4f, 2, 0, 0, 0, 0, 1, false, 0.4f - 0.5f, 1.0f - 1.1f * 1.1f, 0, 10, 5, 1},
        {"alpha stays 1 at life 1", 1.5f, 2, 0, 0, 0, 0, 1, true, 1.0f, 1.0f, 0, 10, 5, 1},
        {"eased alpha", 1.0f, 2, 0, 0, 0, 0, 1, true, 0.5f, 0.75f, 0, 10, 5, 1},
        {"drag stops at 0", 5, 0, 1, 0.5f, 0, 0, 2, true, 5, 1, 0, 10, 5, 1},
        {"no drag keeps speed", 5, 0, 3, 0, 0, 0, 1, true, 5, 1, 3, 10 + 6 * 0.6f, 5, 1},
        {"dragged speed moves", 5, 0, 3, 0.25f, 0, 0, 1, true, 5, 1, 1, 10 + 2 * 0.6f, 5, 1},
        {"shrinking ends", 5, 0, 0, 0, -3, 0, 1, false, 5, 1, 0, 10, -1, 1},
        {"spin wraps", 5, 0, 0, 0, 0, 3, 1, true, 5, 1, 0, 10, 5, std::fmod(7.0f, kTwoPi)},
    };
    for (const Case& c : cases)
    {
        buffer.Clear();
        buffer.Emit(3, 10, 20, 0.6f, 0.8f, c.speed, c.drag, 1, c.spin, 5, 5, c.growX, 0, 0.1f, 0.2f, 1,
                    c.life, c.fadeRate);
        // Bound once before the updates, since Clear put the cursor at 0 and this record holds the
        // emitted particle. Its fields are still readable after it has ended, so the values at the
        // moment of ending can be checked too.
        Game::EffectParticle& p = buffer.particles->At(0);
        for (int32_t i = 0; i < c.updates; i++)
            buffer.Update();
        EXPECT_EQ(p.active, c.alive) << c.name;
        EXPECT_EQ(p.life, c.lifeAfter) << c.name;
        EXPECT_FLOAT_EQ(p.colour.a, c.alpha) << c.name;
        EXPECT_EQ(p.speed, c.speedAfter) << c.name;
        EXPECT_FLOAT_EQ(p.x, c.xAfter) << c.name;
        EXPECT_EQ(p.halfWidth, c.halfWidthAfter) << c.name;
        EXPECT_FLOAT_EQ(p.angle, c.angleAfter) << c.name;
    }
}

TEST_F(PlayRecords, FreshRecordsKeepTheirColourAndClearRestartsAtRecordZero)
{
    Game::ParticleBuffer& buffer = *m_Core->particles;
    m_Core->slowFrame = false;
    const Game::Color white = buffer.particles->At(7).colour;
    EXPECT_EQ(white.r, 1.0f);
    EXPECT_EQ(white.a, 1.0f);
    // Moves the cursor so that the next particle lands in record 7, whose untouched white colour
    // was just read.
    buffer.writeCursor = 7;
    buffer.EmitSpray(1, 1, Vector2(0, 0), 1, 1, 0, Vector2(1, 1), Vector2(0, 0), 0.6f, 0.6f, 1, 5, 1, 1);
    EXPECT_EQ(buffer.particles->At(7).colour.g, 1.0f) << "the colour waits for the first update";
    buffer.Update();
    // The update computes the colour from the hue range, so green leaves its initial 1. Code that
    // reads a record between emission and update still sees the record's earlier colour.
    EXPECT_LT(buffer.particles->At(7).colour.g, 1.0f);
    buffer.Clear();
    EXPECT_EQ(buffer.writeCursor, 0);
    for (int32_t i = 0; i < buffer.capacity; i++)
        ASSERT_FALSE(buffer.particles->At(i).active);
    buffer.EmitSpray(1, 1, Vector2(0, 0), 1, 1, 0, Vector2(1, 1), Vector2(0, 0), 0, 1, 1, 5, 1, 1);
    EXPECT_TRUE(buffer.particles->At(0).active);
}

// --- Camera director ---

TEST_F(PlayRecords, EffectsFillTenSlotsAndTheEleventhTakesSlotZero)
{
    Game::CameraDirector& director = *m_Core->cameraDirector;
    // Ten starts fill slots 0 to 9 with modes 0 to 4 twice over, which brings nextSlot back to 0.
    // The eleventh start overwrites slot 0 although its effect is still active.
    for (int32_t i = 0; i < 10; i++)
        director.StartEffect(i % 5, false, (float)i);
    EXPECT_EQ(director.nextSlot, 0);
    director.StartEffect(3, false, 42.0f);
    EXPECT_EQ(director.slotMode->At(0), 3);
    EXPECT_EQ(director.slotStrength->At(0), 42.0f);
    EXPECT_EQ(director.nextSlot, 1);
    // A restart finds the first used slot of the mode.
    director.slotTime->At(3) = 0.7f;
    // Mode 3 now sits in slots 0, 3 and 8, and the search takes slot 0. The marked time in slot 3
    // proves that the other slots of the mode are left alone, and nextSlot does not move because
    // no new slot was used.
    director.StartEffect(3, true, 9.0f);
    EXPECT_EQ(director.slotStrength->At(0), 9.0f);
    EXPECT_EQ(director.slotTime->At(3), 0.7f);
    EXPECT_EQ(director.nextSlot, 1);
}

TEST_F(PlayRecords, ARestartOfAModeWithoutASlotStartsOne)
{
    Game::CameraDirector& director = *m_Core->cameraDirector;
    // With no slot of mode 2 to restart, the call behaves like a plain start: it takes slot 0 and
    // advances nextSlot.
    director.StartEffect(2, true, 0.75f);
    EXPECT_TRUE(director.slotActive->At(0));
    EXPECT_EQ(director.slotMode->At(0), 2);
    EXPECT_EQ(director.nextSlot, 1);
}

TEST_F(PlayRecords, EnvelopesGiveTheirPointsTheLineBetweenAndZeroAfter)
{
    Game::CameraDirector& director = *m_Core->cameraDirector;
    // Replace the game's rows with a known one so the test does not follow the tuning.
    const float row[9] = {0, 0.5f, 0.25f, 1, 0.75f, 0, -1, 0, -1};
    for (int32_t m = 0; m < 5; m++)
        for (int32_t i = 0; i < 9; i++)
            director.envelopes->At(m * 9 + i) = row[i];
    struct Case
    {
        int32_t mode;
        float t, value;
    };
    // Halfway between the first two points, t = 0.125 gives 0.75, and t = 0.625 lies three
    // quarters of the way from 1 down to 0, giving 0.25. Times past the last point and modes
    // outside the table give 0.
    const Case cases[] = {{0, 0.0f, 0.5f},  {1, 0.25f, 1.0f},   {2, 0.75f, 0.0f}, {3, 0.125f, 0.75f},
                          {4, 0.5f, 0.5f},  {0, 0.625f, 0.25f}, {1, 0.8f, 0.0f},  {2, 100.0f, 0.0f},
                          {7, 0.25f, 0.0f}, {-1, 0.0f, 0.0f}};
    for (const Case& c : cases)
        EXPECT_EQ(director.EnvelopeValue(c.mode, c.t), c.value) << c.mode << " at " << c.t;
    // Four points use column 8 as the end.
    const float full[9] = {0, 1, 0.5f, 2, 1, 3, 2, 4, -1};
    for (int32_t i = 0; i < 9; i++)
        director.envelopes->At(i) = full[i];
    EXPECT_EQ(director.EnvelopeValue(0, 2.0f), 4.0f);
    // Halfway between (1, 3) and (2, 4). The last point itself still gives its value, and anything
    // later gives 0 although the curve ended at 4.
    EXPECT_EQ(director.EnvelopeValue(0, 1.5f), 3.5f);
    EXPECT_EQ(director.EnvelopeValue(0, 2.5f), 0.0f);
}

TEST_F(PlayRecords, TheGameEnvelopesEndAndAnUnknownModeShakesNothing)
{
    Game::CameraDirector& director = *m_Core->cameraDirector;
    for (int32_t m = 0; m < 5; m++)
    {
        // Every row has to start at time 0 so that an effect has a value from its first frame, and
        // has to run out within 60 seconds so that a forgotten slot cannot shake the view forever.
        EXPECT_EQ(director.envelopes->At(m * 9), 0.0f) << m;
        EXPECT_EQ(director.EnvelopeValue(m, 60.0f), 0.0f) << m;
    }
    EXPECT_GT(director.EnvelopeValue(2, 0.0f), 0.0f);
    // A mode outside 0..4 stays in its slot, ages and adds nothing.
    director.StartEffect(7, false, 1000.0f);
    director.UpdateEffects();
    EXPECT_EQ(director.offset.x, 0.0f);
    EXPECT_EQ(director.offset.y, 0.0f);
    EXPECT_EQ(director.slotTime->At(0), GameCore::deltaTime);
    EXPECT_EQ(director.EffectOffset(7, 5.0f).x, 0.0f);
    // A running mode-2 shake moves the view; once past its points it adds nothing.
    director.StartEffect(2, false, 1.0f);
    director.UpdateEffects();
    EXPECT_GT(std::fabs(director.offset.x) + std::fabs(director.offset.y), 0.0f);
    // The mode 2 effect went into slot 1, after the unknown mode in slot 0. The offset is rebuilt
    // on each update, so it returns to 0 once the envelope has ended, while the slot stays active
    // and can still be found by a restart.
    director.slotTime->At(1) = 30.0f;
    director.UpdateEffects();
    EXPECT_EQ(director.offset.x, 0.0f);
    EXPECT_EQ(director.offset.y, 0.0f);
    EXPECT_TRUE(director.slotActive->At(1));
}

TEST_F(PlayRecords, TheViewFollowsTheShipOnlyInLivePlay)
{
    Game::CameraDirector& director = *m_Core->cameraDirector;
    Ship().x = 200;
    Ship().y = 675;
    director.StartEffect(0, false, 1.0f);
    struct Case
    {
        const char* name;
        int32_t state, nextState, step;
        bool halted, follows;
    };
    // Following needs all of it at once: state and next state both Play, no halt, and a step other
    // than 0, 1, 7 or 8. Each row after the first breaks one condition, except step 9, which
    // follows again.
    const Case cases[] = {
        {"live", Game::GameState::Play, Game::GameState::Play, 2, false, true},
        {"halted by the pause menu", Game::GameState::Play, Game::GameState::Play, 2, true, false},
        {"leaving play", Game::GameState::Play, Game::GameState::MainMenu, 2, false, false},
        {"menu", Game::GameState::MainMenu, Game::GameState::MainMenu, 2, false, false},
        {"step 0", Game::GameState::Play, Game::GameState::Play, 0, false, false},
        {"step 1", Game::GameState::Play, Game::GameState::Play, 1, false, false},
        {"step 7", Game::GameState::Play, Game::GameState::Play, 7, false, false},
        {"step 8", Game::GameState::Play, Game::GameState::Play, 8, false, false},
        {"step 9", Game::GameState::Play, Game::GameState::Play, 9, false, true},
    };
    for (const Case& c : cases)
    {
        m_Core->state = c.state;
        m_Core->nextState = c.nextState;
        m_Core->subState = c.step;
        m_Core->playHalted = c.halted;
        // The director is shared by all cases, so its age and sway build up from row to row. Each
        // row therefore compares with the values read just before its own update.
        const float age = director.slotTime->At(0);
        const float sway = director.swayAngle;
        director.Update();
        if (c.follows)
        {
            EXPECT_EQ(director.followed.x, 200.0f) << c.name;
            EXPECT_EQ(director.followed.y, 675.0f) << c.name;
            EXPECT_GT(director.slotTime->At(0), age) << c.name;
            EXPECT_EQ(director.swayAngle, sway) << c.name;
        }
        else
        {
            EXPECT_EQ(director.slotTime->At(0), age) << c.name << ": effects do not age";
            EXPECT_EQ(director.swayAngle, sway + GameCore::deltaTime * 0.4f) << c.name;
            // Outside live play the view aims at a point swinging between 110 and 270 to the right
            // of the centre at 640. The new sway angle is used, so the angle is advanced before
            // the point is computed.
            EXPECT_EQ(director.followed.x, 640.0f + (80.0f * std::sin(director.swayAngle) + 190.0f))
                << c.name;
            EXPECT_EQ(director.followed.y, 360.0f) << c.name;
        }
    }
    m_Core->hardMode = true;
    m_Core->state = m_Core->nextState = Game::GameState::MainMenu;
    director.Update();
    // Hard mode mirrors the swing to the left of the centre.
    EXPECT_EQ(director.followed.x, 640.0f - (80.0f * std::sin(director.swayAngle) + 190.0f));
}

// A menu frame ends in the layers' update, which runs the backdrop; the sway moves once per frame so
// its period stays 2 pi / 0.4 seconds.
TEST_F(PlayRecords, AMenuFrameSwingsTheSwayOnce)
{
    Game::CameraDirector& director = *m_Core->cameraDirector;
    m_Core->state = m_Core->nextState = Game::GameState::MainMenu;
    m_Core->playHalted = false;
    // A known start makes a second step in the same frame show up as twice the expected change.
    director.swayAngle = 1.0f;
    m_Core->UpdateWidgetLayers();
    EXPECT_EQ(director.swayAngle, 1.0f + GameCore::deltaTime * 0.4f);
}

// --- Wave rules ---

TEST_F(PlayRecords, WaveNumbersGiveZonesCheckpointsAndZoneEnds)
{
    struct Case
    {
        int32_t wave;
        bool hard, extra;
        bool checkpoint, lastWave, tenth, halfCheckpoint;
        int32_t zone;
    };
    // Checkpoints come every five waves in normal mode and every ten in hard mode, where wave 6 is
    // a half checkpoint instead. Extra mode has no checkpoints, as wave 161 shows. A zone's last
    // wave, such as 30 or 100, does not count as a tenth wave, whereas 110 and 170 do. Zone
    // numbers do not follow wave order: 31 is in zone 2 and 101 onwards starts zone 1.
    const Case cases[] = {
        {100, false, false, false, true, false, false, 5}, {110, false, false, false, false, true, false, 1},
        {170, false, true, false, false, true, false, 3},  {170, false, false, false, false, true, false, 3},
        {161, false, false, true, false, false, false, 3}, {161, false, true, false, false, false, false, 3},
        {6, true, false, false, false, false, true, 0},    {11, true, false, true, false, false, false, 0},
        {6, false, false, true, false, false, false, 0},   {11, false, false, true, false, false, false, 0},
        {30, false, false, false, true, false, false, 0},  {31, false, false, true, false, false, false, 2},
        {60, false, false, false, true, false, false, 2},  {61, false, false, true, false, false, false, 4},
        {91, false, false, true, false, false, false, 5},  {130, true, false, false, true, false, false, 1},
        {131, false, false, true, false, false, false, 3}, {160, false, false, false, true, false, false, 3},
        {1, true, true, false, false, false, false, 0},
    };
    for (const Case& c : cases)
    {
        m_Core->wave = c.wave;
        m_Core->hardMode = c.hard;
        m_Core->extraMode = c.extra;
        EXPECT_EQ(m_Core->IsCheckpointStart(), c.checkpoint)
            << c.wave << " hard " << c.hard << " extra " << c.extra;
        EXPECT_EQ(m_Core->IsZoneLastWave(), c.lastWave) << c.wave;
        EXPECT_EQ(m_Core->IsTenthWave(), c.tenth) << c.wave;
        EXPECT_EQ(m_Core->IsHardHalfCheckpoint(), c.halfCheckpoint) << c.wave << " hard " << c.hard;
        EXPECT_EQ(GameCore::ZoneIndexOf(c.wave), c.zone) << c.wave;
    }
    EXPECT_TRUE(GameCore::IsStreakStartWaveOf(151));
    EXPECT_FALSE(GameCore::IsStreakStartWaveOf(31));
    EXPECT_TRUE(GameCore::InRange61To99OrAbove150Of(99));
    EXPECT_FALSE(GameCore::InRange61To99OrAbove150Of(100));
    EXPECT_TRUE(GameCore::InRange61To99OrAbove150Of(151));
    struct Snap
    {
        int32_t wave;
        bool hard;
        int32_t snapped;
    };
    // A wave snaps back to the start of its group of five, or of ten in hard mode: 10 - (9 % 5) =
    // 6 in normal mode and 10 - (9 % 10) = 1 in hard mode.
    const Snap snaps[] = {{1, false, 1}, {5, false, 1},  {6, false, 6},  {10, false, 6},
                          {10, true, 1}, {11, true, 11}, {19, true, 11}, {100, true, 91}};
    for (const Snap& s : snaps)
        EXPECT_EQ(GameCore::SnapToCheckpoint(s.wave, s.hard), s.snapped) << s.wave << " hard " << s.hard;
}

TEST_F(PlayRecords, ANewlyReachedCheckpointIsAnnouncedOnce)
{
    m_Core->hardMode = false;
    struct Step
    {
        int32_t wave;
        int32_t best, banners;
    };
    // Zone 0's record starts at its first wave, so wave 1 is not new; wave 11 and 21 are.
    const Step steps[] = {{1, 1, 0},  {5, 5, 0},   {11, 11, 1}, {11, 11, 1},
                          {6, 11, 1}, {21, 21, 2}, {31, 31, 3}};
    for (const Step& s : steps)
    {
        m_Core->wave = s.wave;
        m_Core->RecordCheckpointReached();
        EXPECT_EQ(m_Core->zoneRecords->At(GameCore::ZoneIndexOf(s.wave))->bestWaveNormal, s.best) << s.wave;
        EXPECT_EQ(OpenWidgetsOfKind(1, 2), s.banners) << s.wave;
    }
    // The run was in normal mode, so the hard record of the same zone must not move.
    EXPECT_EQ(m_Core->zoneRecords->At(0)->bestWaveHard, 0);
    Game::WidgetLayer& layer = *m_Core->widgetLayers->At(1);
    bool timed = false;
    for (int32_t i = 0; i < Game::WidgetLayer::kCapacity; i++)
        timed = timed || (layer.widgets->At(i)->active && layer.widgets->At(i)->autoCloseTimer == 2.5f);
    EXPECT_TRUE(timed);
}

TEST_F(PlayRecords, AFullLayerSkipsTheBannerButKeepsTheRecord)
{
    Game::WidgetLayer& layer = *m_Core->widgetLayers->At(1);
    // A negative result means that no slot was free, which ends the loop with the layer full.
    while (layer.AddWidget(100, 3, 0, 0) >= 0)
    {
    }
    m_Core->wave = 101;
    m_Core->RecordCheckpointReached();
    // The record must be kept even though the widget could not be added, otherwise a crowded
    // screen would cost the player a checkpoint.
    EXPECT_EQ(m_Core->zoneRecords->At(1)->bestWaveNormal, 101);
    EXPECT_EQ(OpenWidgetsOfKind(1, 2), 0);
}

// --- Score ---

TEST_F(PlayRecords, ScoreFlashStepsByThePointsAdded)
{
    struct Case
    {
        bool multiplied;
        int32_t points;
        float flash;
        int64_t added;
    };
    // Normal mode, difficulty 2: multiplier 3.
    const Case cases[] = {{false, 1000, 0.2f, 1000}, {false, 1001, 0.4f, 1001}, {true, 100, 0.03f, 300},
                          {true, 101, 0.12f, 303},   {true, 1000, 0.12f, 3000}, {true, 1001, 0.25f, 3003},
                          {false, -5, 0.2f, -5}};
    m_Core->difficulty = 2;
    for (const Case& c : cases)
    {
        m_Core->scoreFlash = 0.5f;
        // The two totals start from different values, so a mix-up between score and runScore would
        // show.
        m_Core->score = 10;
        m_Core->runScore = 20;
        c.multiplied ? m_Core->AddScoreMultiplied(c.points) : m_Core->AddScore(c.points);
        EXPECT_FLOAT_EQ(m_Core->scoreFlash, 0.5f + c.flash) << c.points;
        EXPECT_EQ(m_Core->score, 10 + c.added) << c.points;
        EXPECT_EQ(m_Core->runScore, 20 + c.added) << c.points;
    }
    m_Core->scoreFlash = 0.9f;
    m_Core->AddScore(5000);
    // 0.9 + 0.4 would be 1.3, so the flash is capped at 1.
    EXPECT_EQ(m_Core->scoreFlash, 1.0f);
}

TEST_F(PlayRecords, TheMultiplierFollowsModeDifficultyAndExtraLoops)
{
    struct Case
    {
        bool extra, hard;
        int32_t difficulty, clears, multiplier;
    };
    // Normal mode gives difficulty + 1 and hard mode gives 3 and 5 for difficulties 1 and 2. In
    // extra mode difficulty and hard mode are ignored: the result is clears + 1 with a ceiling of
    // 4, so 9 clears still give 4.
    const Case cases[] = {{false, false, 0, 0, 1}, {false, false, 1, 0, 2}, {false, false, 2, 0, 3},
                          {false, true, 1, 0, 3},  {false, true, 2, 0, 5},  {true, false, 2, 0, 1},
                          {true, false, 0, 2, 3},  {true, true, 0, 3, 4},   {true, false, 0, 9, 4}};
    for (const Case& c : cases)
    {
        m_Core->extraMode = c.extra;
        m_Core->hardMode = c.hard;
        m_Core->difficulty = c.difficulty;
        m_Core->extraClears = c.clears;
        EXPECT_EQ(m_Core->ScoreMultiplier(), c.multiplier) << c.extra << c.hard << c.difficulty << c.clears;
    }
}

TEST_F(PlayRecords, CurrencyPopupsQueueOneAfterAnother)
{
    const int64_t start = m_Core->currency;
    // The display time is compared with its earlier value, because each popup extends it by 3
    // seconds instead of setting it.
    const float shown = m_Core->currencyShowTime;
    m_Core->AddCurrency(Game::NewText("WAVE"), 25);
    m_Core->AddCurrency(Game::NewText("BONUS"), 1500);
    m_Core->AddCurrency(Game::NewText("ZONE"), 10);
    EXPECT_EQ(m_Core->currency, start + 1535);
    EXPECT_EQ(m_Core->achievements->progress->At(18), 1535);
    EXPECT_EQ(m_Core->currencyShowTime, shown + 9.0f);
    // Each popup lasts 2.5 seconds and pushes the next one back by as much, so three leave a delay
    // of 7.5 for a fourth.
    EXPECT_EQ(m_Core->popupDelay, 7.5f);
    Game::WidgetLayer& layer = *m_Core->widgetLayers->At(2);
    std::vector<float> delays;
    for (int32_t i = 0; i < Game::WidgetLayer::kCapacity; i++)
    {
        const Game::Widget& w = *layer.widgets->At(i);
        // The layer may hold other widgets, so the slots are filtered by kind before the delays
        // are collected.
        if (!w.active || w.kind != 31)
            continue;
        delays.push_back(w.anim2);
        EXPECT_EQ(w.autoCloseTimer, 2.5f);
        EXPECT_EQ(w.y, 160.0f);
        if (Utf8(w.text1) == "BONUS")
        {
            EXPECT_EQ(Utf8(w.text2), "1,500");
        }
    }
    // The popups sit in the layer in the order they were added, each starting as the one before it
    // closes. Without the delays all three would overlap at y 160.
    EXPECT_EQ(delays, (std::vector<float>{0.0f, 2.5f, 5.0f}));
}

TEST_F(PlayRecords, ZoneBestsAndBestTotals)
{
    m_Core->hardMode = true;
    m_Core->RecordZoneBest(2, 5000);
    // A lower score leaves both the zone's best and the sum as they were. The sum holds bests, not
    // every result, so it stays at 5000 and does not become 9000.
    m_Core->RecordZoneBest(2, 4000);
    EXPECT_EQ(m_Core->zoneRecords->At(2)->bestScoreHard, 5000);
    EXPECT_EQ(m_Core->zoneRecords->At(2)->bestScoreNormal, 0);
    EXPECT_EQ(m_Core->zoneSumHard, 5000);
    m_Core->RecordZoneBest(6, 9999);
    EXPECT_EQ(m_Core->zoneSumHard, 5000) << "a zone outside the table changes nothing";
    m_Core->extraMode = true;
    struct Case
    {
        int32_t stage;
        int64_t value;
        int64_t achievement;
    };
    // 999999 leaves the progress at 0 and 1000000 makes it 1. The last row scores lower on a stage
    // that already counted, which must not take the progress back.
    const Case cases[] = {{0, 999999, 0}, {0, 1000000, 1}, {2, 2000000, 2}, {2, 5, 2}};
    for (const Case& c : cases)
    {
        m_Core->extraStage = c.stage;
        m_Core->RecordZoneBest(0, c.value);
        EXPECT_EQ(m_Core->achievements->progress->At(17), c.achievement) << c.stage << " " << c.value;
    }
    EXPECT_EQ(m_Core->extraBestScore->At(2), 2000000);
    // In extra mode the result goes to the stage's own table. The zone record stays at 0 although
    // hardMode is still set from above.
    EXPECT_EQ(m_Core->zoneRecords->At(0)->bestScoreHard, 0);

    m_Core->extraMode = false;
    m_Core->bestTotalHard = 100;
    m_Core->runScore = 70;
    m_Core->UpdateBestTotals();
    EXPECT_EQ(m_Core->bestTotalHard, 100);
    m_Core->runScore = 700;
    m_Core->UpdateBestTotals();
    EXPECT_EQ(m_Core->bestTotalHard, 700);
    EXPECT_EQ(m_Core->bestTotalNormal, 0);
    // This progress grows by the run's score on every call, record or not: 70 + 700 = 770.
    EXPECT_EQ(m_Core->achievements->progress->At(16), 770);
    Ref<Game::ZoneRecord> record = m_Core->zoneRecords->At(4);
    EXPECT_TRUE(record->KeepBest(10, false));
    // An equal score is not a new best, so the return value tells the caller about real
    // improvements.
    EXPECT_FALSE(record->KeepBest(10, false));
    EXPECT_EQ(record->bestScoreNormal, 10);
}

TEST_F(PlayRecords, CheckpointPickupsNeverRepeatAKindAndBonusPickupsSpreadWithTime)
{
    Game::PickupPool& pool = *m_Core->pickups;
    // The first drop is compared with the kind the core starts with, and each later drop with the
    // one before it.
    int32_t last = m_Core->lastBonusKind;
    for (int32_t i = 0; i < 60; i++)
    {
        m_Core->DropCheckpointPickup(300, 400);
        const int32_t kind = m_Core->lastBonusKind;
        EXPECT_TRUE(kind >= 1 && kind <= 3) << kind;
        EXPECT_NE(kind, last) << "drop " << i;
        last = kind;
    }
    int32_t live = 0;
    for (int32_t i = 0; i < Game::PickupPool::kCapacity; i++)
    {
        const Game::Pickup& p = *pool.pickups->At(i);
        if (!p.active)
            continue;
        live++;
        EXPECT_EQ(p.x, 300.0f);
        EXPECT_TRUE(p.kind >= 1 && p.kind <= 3);
    }
    // These 60 pickups stay in the pool on purpose, so the bonus drops below run into its limit.
    EXPECT_EQ(live, 60);
    // Bonus pickups: kind 0 around the centre, the spread growing with the tally's time; a full pool
    // refuses them without harm.
    m_Core->stepTimer = 1.0f;
    for (int32_t i = 0; i < 60; i++)
        m_Core->DropBonusPickup();
    int32_t bonus = 0, up = 0;
    for (int32_t i = 0; i < Game::PickupPool::kCapacity; i++)
    {
        const Game::Pickup& p = *pool.pickups->At(i);
        if (!p.active || p.kind != 0)
            continue;
        bonus++;
        up += p.driftUp ? 1 : 0;
        // At a tally time of 1 second the spread is 300 sideways and 50 up or down around the
        // centre (640, 360).
        EXPECT_TRUE(p.x >= 340.0f && p.x <= 940.0f) << p.x;
        EXPECT_TRUE(p.y >= 310.0f && p.y <= 410.0f) << p.y;
    }
    // The 60 checkpoint pickups leave room for 40 more in a pool of 100, so 20 of the 60 bonus
    // drops are refused.
    EXPECT_EQ(bonus, 40);
    EXPECT_EQ(up, 40) << "a fresh record's drift flag is inverted once";
}

TEST_F(PlayRecords, ParticlesAndTheDirectorAllocateNothingPerFrame)
{
    Game::ParticleBuffer& buffer = *m_Core->particles;
    Game::CameraDirector& director = *m_Core->cameraDirector;
    m_Core->state = m_Core->nextState = Game::GameState::Play;
    m_Core->subState = 2;
    // Read after the setup, so the check covers the frames alone and not what building the core
    // allocated.
    const uint64_t before = zeptoc::GetManagedAllocationTotal();
    for (int32_t frame = 0; frame < 200; frame++)
    {
        buffer.EmitRing(1, 40, 640, 360, 1, 5, 0.05f, 4, 4, 0, 1, 0, 1, 1, 1, 1, 2);
        buffer.EmitHalo(1, 20, 640, 360, 5, 10, 1, 2, 0, Vector2(3, 3), Vector2(1, 1), 2, 0, 1, 1, 1, 1);
        buffer.Update();
        if (frame % 20 == 0)
            director.StartEffect(frame % 5, frame % 2 == 0, 1.0f);
        director.Update();
        // Switching between steps 1 and 2 sends later updates through both the swaying view and
        // the ship-following view, so neither path may allocate.
        m_Core->subState = frame % 3 == 0 ? 1 : 2;
    }
    EXPECT_EQ(zeptoc::GetManagedAllocationTotal() - before, 0u);
}
} // namespace
} // namespace PlayRecordsTesting
