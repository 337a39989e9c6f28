// One play frame of a full 3000-record particle buffer plus the emissions of one big kill, against a
// plain loop over a struct array doing the same steps with the same engine generator. Both sides
// alternate within one run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "Bench/BenchGameMain.h"
#include "Game/Core/Colours.h"
#include "Game/Core/GameHost.h"
#include "Game/Flow/Flow.h"
#include "Game/GameAssembly.h"
#include "Game/Play/Particles.h"
#include "ManagedAPI/VexelEngineAssembly.h"
#include "Runtime/Core/Misc/Random.h"
#include "Runtime/Scripting/CodeManager.h"
#include "Runtime/Scripting/InputTimeScreenBindings.h"
#include "Runtime/Scripting/InternalCalls.h"
#include "Runtime/Scripting/ScriptingApi.h"

namespace
{
using namespace Game;

constexpr float kTwoPi = 6.2831855f;

// Each call advances the engine's global generator, so the two sides don't see the same numbers;
// they match in how they draw, not in the values drawn.
float R(float a, float b)
{
    return RandomRangeFloat(*GetGlobalRandom(), a, b);
}

struct Spark
{
    float x, y, dirX, dirY, speed, drag, fadeRate, growX, growY, life;
    Color colour;
    float halfWidth, halfHeight, angle, spin, hueMin, hueMax, saturation;
    int32_t sprite;
    bool active;
};

// The plain side: the same records, steps and draws without the managed buffer.
struct PlainBuffer
{
    // Value-initialised, so `active` starts false in all 3000 records. The vector is not resized
    // afterwards, which keeps the references from `Next` valid.
    std::vector<Spark> sparks = std::vector<Spark>(3000);
    int32_t cursor = 0;

    // Hands out slots in turn without looking for a free one, so the oldest record is overwritten
    // even if still live. A frame takes 20 + 20 + 1 + 40 + 40 = 121 slots, so the cursor comes
    // round in about 25 frames, while the shortest-lived spark lasts about 60. That keeps the
    // buffer full.
    Spark& Next()
    {
        Spark& s = sparks[(size_t)cursor];
        cursor = (cursor + 1) % 3000;
        return s;
    }
    // `fade` comes before `drag` here, but `drag` comes before `fadeRate` in `Spark`, so keep the
    // two lists apart when editing. Spin is cleared and must be set afterwards if wanted. The
    // slot's old colour is carried over until `Update` computes a new one.
    void Set(Spark& s, int32_t sprite, float x, float y, float dx, float dy, float speed, float fade,
             float drag, float angle, float hw, float hh, float gx, float gy, float h0, float h1, float sat,
             float life)
    {
        s = Spark{x,        y,  dx, dy,    speed, drag, fade, gx,  gy,     life,
                  s.colour, hw, hh, angle, 0.0f,  h0,   h1,   sat, sprite, true};
    }
    // All sparks of a burst share one direction taken from the angle: 0 gives (0, -1) and a
    // quarter turn gives (1, 0). One factor `k` scales both growth axes, so a spark keeps the
    // proportions of its growth.
    void Burst(int32_t sprite, int32_t n, Vector2 p, Vector2 spread, float angle, Vector2 size, Vector2 grow,
               float s0, float s1, float drag, float h0, float h1, float sat, float life, float f0, float f1)
    {
        const float dx = std::sin(angle), dy = -std::cos(angle);
        for (int32_t i = 0; i < n; i++)
        {
            // The draws are separate statements because the order in which function arguments are
            // evaluated is not fixed; written inside the `Set` call, the sequence of random
            // numbers could change between compilers.
            const float x = p.x + R(-spread.x, spread.x);
            const float y = p.y + R(-spread.y, spread.y);
            const float speed = R(s0, s1);
            const float fade = R(f0, f1);
            const float k = R(0.8f, 1.2f);
            Set(Next(), sprite, x, y, dx, dy, speed, fade, drag, angle, size.x, size.y, grow.x * k,
                grow.y * k, h0, h1, sat, life);
        }
    }
    // Unlike a burst, a ring draws a new direction for each spark, starts them all at one point
    // and grows both axes by the same amount. The stored angle stays 0, so the sprite is not
    // turned towards its direction.
    void Ring(int32_t sprite, int32_t n, float px, float py, float s0, float s1, float drag, float hw,
              float hh, float g0, float g1, float h0, float h1, float sat, float life, float f0, float f1)
    {
        for (int32_t i = 0; i < n; i++)
        {
            const float a = R(0.0f, kTwoPi);
            const float speed = R(s0, s1);
            const float g = R(g0, g1);
            const float fade = R(f0, f1);
            Set(Next(), sprite, px, py, std::sin(a), -std::cos(a), speed, fade, drag, 0.0f, hw, hh, g, g, h0,
                h1, sat, life);
        }
    }
    void Update()
    {
        const float ratio = GameCore::frameRatio;
        for (Spark& p : sparks)
        {
            if (!p.active)
                continue;
            // Life runs on seconds, while movement, drag, growth and spin below run on the frame
            // ratio. At 1/60 s a fade rate of 1.2 takes 0.02 of life a frame.
            p.life = p.life - GameCore::deltaTime * p.fadeRate;
            p.colour = HsvColour::HsvToColour(R(p.hueMin, p.hueMax), p.saturation, 1.0f);
            if (p.life < 1.0f)
            {
                // Below a life of 1 the alpha follows a curve that falls slowly at first and fast
                // at the end: a life of 0.5 still gives 0.75, and 0.1 gives 0.19.
                const float fade = 1.0f - (1.0f - p.life) * (1.0f - p.life);
                p.colour.a = fade < 1.0f ? fade : 1.0f;
            }
            // Drag has a fixed part and a part that grows with speed: speed 2 with drag 0.01
            // becomes 2 - (0.01 + 0.02) = 1.97. The fixed part brings a spark to a full stop, and
            // the clamp keeps it from moving backwards.
            const float slowed = p.speed - (p.drag + p.drag * p.speed) * ratio;
            p.speed = slowed > 0.0f ? slowed : 0.0f;
            p.x = p.x + p.dirX * p.speed * ratio;
            p.y = p.y + p.dirY * p.speed * ratio;
            p.halfWidth = p.halfWidth + p.growX * ratio;
            p.halfHeight = p.halfHeight + p.growY * ratio;
            if (p.spin != 0.0f)
                p.angle = std::fmod(p.angle + p.spin * ratio, kTwoPi);
            // Shrinking can end a record as well as age. A burst's half height of 50 with growth
            // -0.64 * k passes zero after about 65 to 98 frames.
            if (p.life < 0.0f || p.halfWidth < 0.0f || p.halfHeight < 0.0f)
                p.active = false;
        }
    }
};

struct Scene
{
    Ref<GameCore> core;
    PlainBuffer plain;

    Scene()
    {
        Ref<GameHost> host = NewInstance<GameHost>();
        host->Construct();
        host->deviceClass = 3;
        Ref<GameAudio> audio = NewInstance<GameAudio>();
        audio->Construct();
        host->audio = audio;
        core = NewInstance<GameCore>();
        core->Construct(host);
        // These are statics that both updates read, so one setting drives the two sides alike. A
        // ratio of 1 leaves the per-frame speeds unscaled.
        GameCore::deltaTime = 1.0f / 60.0f;
        GameCore::frameRatio = 1.0f;
        core->slowFrame = false;
        // Long-lived records fill both buffers, so every record is live in every frame.
        ParticleBuffer& buffer = *core->particles;
        for (int32_t i = 0; i < 3000; i++)
        {
            // A grid of 60 columns and 50 rows: record 61 lands at (60, 72) and the last one at
            // (1220, 648).
            const float x = 40.0f + (float)(i % 60) * 20.0f, y = 60.0f + (float)(i / 60) * 12.0f;
            buffer.Emit(21, x, y, 0.6f, 0.8f, 2.0f, 0.01f, 0.0f, 0.02f, 4, 4, 0.001f, 0.001f, 0.1f, 0.3f,
                        0.8f, 1e6f, 0.5f);
            Spark& s = plain.Next();
            // At a life of 1e6 neighbouring floats are 0.0625 apart, so taking off 0.5 / 60 =
            // 0.0083 rounds back to the same value and these records don't age.
            plain.Set(s, 21, x, y, 0.6f, 0.8f, 2.0f, 0.5f, 0.01f, 0.0f, 4, 4, 0.001f, 0.001f, 0.1f, 0.3f,
                      0.8f, 1e6f);
            s.spin = 0.02f;
        }
    }

    // A big enemy's explosion: sideways jets, a flash and two rings.
    void GameFrame()
    {
        // Emission comes before `Update`, so new sparks are already moved and aged in this frame.
        // `PlainFrame` must repeat these calls with the same numbers, or the two sides no longer
        // do equal work.
        ParticleBuffer& b = *core->particles;
        const Vector2 at(640.0f, 300.0f);
        b.EmitBurst(21, 20, at, Vector2(20, 20), 1.5707964f, Vector2(3.5f, 50), Vector2(-0.032f, -0.64f), 3,
                    15, 0.015f, 0.2f, 0.4f, 0.8f, 0.9f, 0.2f, 0.25f);
        b.EmitBurst(21, 20, at, Vector2(20, 20), 4.712389f, Vector2(3.5f, 50), Vector2(-0.032f, -0.64f), 3,
                    15, 0.015f, 0.2f, 0.4f, 0.8f, 0.9f, 0.2f, 0.25f);
        b.Emit(48, at.x, at.y, 0, 0, 0, 0, 0, 0, 60, 60, 0.5f, 0.5f, 0.2f, 0.4f, 0.8f, 0.45f, 0.35f);
        b.EmitRing(9, 40, at.x, at.y, 2, 12, 0.02f, 3, 3, 0.01f, 0.05f, 0.1f, 0.3f, 0.8f, 1.2f, 0.8f, 1.2f);
        b.EmitRing(9, 40, at.x, at.y, 1, 6, 0.02f, 5, 5, 0.01f, 0.05f, 0.1f, 0.3f, 0.8f, 1.2f, 0.8f, 1.2f);
        b.Update();
    }

    void PlainFrame()
    {
        const Vector2 at(640.0f, 300.0f);
        plain.Burst(21, 20, at, Vector2(20, 20), 1.5707964f, Vector2(3.5f, 50), Vector2(-0.032f, -0.64f), 3,
                    15, 0.015f, 0.2f, 0.4f, 0.8f, 0.9f, 0.2f, 0.25f);
        plain.Burst(21, 20, at, Vector2(20, 20), 4.712389f, Vector2(3.5f, 50), Vector2(-0.032f, -0.64f), 3,
                    15, 0.015f, 0.2f, 0.4f, 0.8f, 0.9f, 0.2f, 0.25f);
        // The fade rate of 0.35 sits right after the speed here but is the last argument of `Emit`
        // on the game side.
        plain.Set(plain.Next(), 48, at.x, at.y, 0, 0, 0, 0.35f, 0, 0, 60, 60, 0.5f, 0.5f, 0.2f, 0.4f, 0.8f,
                  0.45f);
        plain.Ring(9, 40, at.x, at.y, 2, 12, 0.02f, 3, 3, 0.01f, 0.05f, 0.1f, 0.3f, 0.8f, 1.2f, 0.8f, 1.2f);
        plain.Ring(9, 40, at.x, at.y, 1, 6, 0.02f, 5, 5, 0.01f, 0.05f, 0.1f, 0.3f, 0.8f, 1.2f, 0.8f, 1.2f);
        plain.Update();
    }

    int32_t LiveGame()
    {
        int32_t n = 0;
        for (int32_t i = 0; i < 3000; i++)
            n += core->particles->particles->At(i).active ? 1 : 0;
        return n;
    }
    int32_t LivePlain()
    {
        int32_t n = 0;
        for (const Spark& s : plain.sparks)
            n += s.active ? 1 : 0;
        return n;
    }
};

// The benchmark dereferences this without a check, so it has to point to a scene before a run
// starts.
Scene* gScene = nullptr;

void BM_ParticleBufferAgainstPlainLoop(benchmark::State& state)
{
    // The scene outlives one call of this function, so cursors and records carry over between
    // runs. Both sides advance one frame per turn, which keeps them at the same frame number.
    Scene& scene = *gScene;
    double gameSeconds = 0.0;
    double plainSeconds = 0.0;
    for (auto _ : state)
    {
        auto start = std::chrono::steady_clock::now();
        scene.GameFrame();
        gameSeconds += BenchSecondsSince(start);
        start = std::chrono::steady_clock::now();
        scene.PlainFrame();
        plainSeconds += BenchSecondsSince(start);
    }
    // Only the live counts can be compared, since the random values differ between the sides.
    // Counting happens after the loop and so stays out of both times.
    if (scene.LiveGame() != scene.LivePlain())
    {
        state.SkipWithError("the two sides keep different numbers of live records");
        return;
    }
    if (plainSeconds > 0.0)
        RecordBenchRatio("particle buffer frame / plain struct loop", gameSeconds / plainSeconds,
                         {1.3, true});
}
BENCHMARK(BM_ParticleBufferAgainstPlainLoop)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char** argv)
{
    return RunGameBenchmarks(argc, argv, gScene);
}
