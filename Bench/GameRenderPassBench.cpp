// The game's render pass over a full playfield (75 enemies, 200 enemy shots, 100 pickups, 3000
// particles, the background and the HUD) into the sprite mesh's arrays, against a plain C++ loop
// writing the same quads (corners from centre, half size and angle; texture corners; colours) into
// a std::vector. Both sides run interleaved in one process.
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "Bench/BenchGameMain.h"
#include "Game/Core/GameCore.h"
#include "Game/Core/GameHost.h"
#include "Game/Flow/Flow.h"
#include "Game/GameAssembly.h"
#include "Game/Play/Play.h"
#include "Game/Tests/FullPlayfield.h"
#include "Game/Tests/StandaloneCore.h"
#include "ManagedAPI/VexelEngineAssembly.h"
#include "Runtime/Scripting/CodeManager.h"
#include "Runtime/Scripting/InternalCalls.h"
#include "Runtime/Scripting/ScriptingApi.h"

namespace
{
using Game::GameCore;
using VexelEngine::Color;
using VexelEngine::Vector2;
using VexelEngine::Vector3;

// One quad as the plain loop receives it.
struct QuadInput
{
    float x, y, halfWidth, halfHeight, angle, z;
    Vector2 topLeft, bottomRight;
    Color colour;
};

struct PlainQuads
{
    std::vector<Vector3> vertices;
    std::vector<Vector2> uvs;
    std::vector<Color> colours;

    void Write(const std::vector<QuadInput>& quads)
    {
        vertices.resize(4 * quads.size());
        uvs.resize(4 * quads.size());
        colours.resize(4 * quads.size());
        for (size_t k = 0; k < quads.size(); ++k)
        {
            const QuadInput& q = quads[k];
            const float s = std::sin(q.angle), c = std::cos(q.angle);
            const float hw = q.halfWidth, hh = q.halfHeight;
            Vector3* v = &vertices[4 * k];
            v[0] = Vector3(q.x - hw * c - hh * s, -q.y - hh * c + hw * s, q.z);
            v[1] = Vector3(q.x - hw * c + hh * s, -q.y + hh * c + hw * s, q.z);
            v[2] = Vector3(q.x + hw * c + hh * s, -q.y + hh * c - hw * s, q.z);
            v[3] = Vector3(q.x + hw * c - hh * s, -q.y - hh * c - hw * s, q.z);
            Vector2* t = &uvs[4 * k];
            t[0] = Vector2(q.topLeft.x, q.bottomRight.y);
            t[1] = q.topLeft;
            t[2] = Vector2(q.bottomRight.x, q.topLeft.y);
            t[3] = q.bottomRight;
            Color* col = &colours[4 * k];
            col[0] = col[1] = col[2] = col[3] = q.colour;
        }
    }
};

struct Scene
{
    Game::Ref<Game::GameHost> host;
    Game::Ref<GameCore> core;

    Scene()
    {
        core = MakeStandaloneCore(3, host);
        GameCore::deltaTime = 1.0f / 60.0f;
        FillFullPlayfield(*core);
    }

    // The same quads as the pass's sprite part wrote, as inputs of the plain loop.
    std::vector<QuadInput> SpriteQuadInputs() const
    {
        const GameCore& g = *core;
        std::vector<QuadInput> quads;
        const int32_t count = g.bucketQuadCounts->Data()[g.frameBucket];
        for (int32_t k = 0; k < count; ++k)
        {
            const Vector3* v = g.frameVertices->Data() + 4 * k;
            const Vector2* t = g.frameUvs->Data() + 4 * k;
            QuadInput q;
            // Centre, half sizes and angle back from the corners: corner 3 - corner 0 runs along the
            // width, corner 1 - corner 0 along the height.
            const float wx = v[3].x - v[0].x, wy = v[3].y - v[0].y;
            const float hx = v[1].x - v[0].x, hy = v[1].y - v[0].y;
            q.x = (v[0].x + v[2].x) / 2.0f;
            q.y = -(v[0].y + v[2].y) / 2.0f;
            q.halfWidth = std::sqrt(wx * wx + wy * wy) / 2.0f;
            q.halfHeight = std::sqrt(hx * hx + hy * hy) / 2.0f;
            q.angle = std::atan2(-wy, wx);
            q.z = v[0].z;
            q.topLeft = t[1];
            q.bottomRight = t[3];
            q.colour = g.frameColours->Data()[4 * k];
            quads.push_back(q);
        }
        return quads;
    }
};

Scene* gScene = nullptr;

void RenderPassAgainstPlainLoop(benchmark::State& state)
{
    Scene& scene = *gScene;
    scene.core->Render();
    const std::vector<QuadInput> inputs = scene.SpriteQuadInputs();
    PlainQuads plain;
    BenchAlternation sides;
    for (auto _ : state)
        sides.Run([&] { scene.core->Render(); }, [&] { plain.Write(inputs); });
    benchmark::DoNotOptimize(plain.vertices.data());
    state.counters["quads"] = (double)inputs.size();
    state.counters["sprite_quads_written"] = (double)scene.core->quadCount;
    RecordBenchRatio("game render pass (full playfield) / plain quad loop", sides.first / sides.second,
                     {1.5, true});
}
BENCHMARK(RenderPassAgainstPlainLoop)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char** argv)
{
    return RunGameBenchmarks(argc, argv, gScene);
}
