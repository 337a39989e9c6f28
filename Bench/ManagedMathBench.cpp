// The managed value types against the engine's native vectors on the game's typical per-frame
// arithmetic: positions moved by velocity times the frame time (Vector2), and directions stepped and
// normalised (Vector3). Both sides run the same operations in the same order, so they produce the same
// bits, which the set-up checks; they alternate within each iteration of one run.
#include <benchmark/benchmark.h>

#include <bit>
#include <chrono>
#include <cstdlib>
#include <vector>

#include "Bench/BenchRatio.h"
#include "ManagedAPI/Math/Vectors.h"
#include "Runtime/Core/Math/Vector2.h"
#include "Runtime/Core/Math/Vector3.h"

namespace
{
constexpr int kCount = 4096;
constexpr float kFrameTime = 1.0f / 60.0f;

// Holds every body twice, managed and native. Index i is the same body in both sets, and the two
// must be stepped equally often to stay comparable.
struct Bodies
{
    std::vector<VexelEngine::Vector2> positions, velocities;
    std::vector<VexelEngine::Vector3> directions, turns;
    std::vector<Vector2f> nativePositions, nativeVelocities;
    std::vector<Vector3f> nativeDirections, nativeTurns;

    Bodies()
    {
        for (int i = 0; i < kCount; ++i)
        {
            // The three cycle lengths share no factor and repeat together only after 39,091
            // bodies, so no two of the 4,096 start alike. Since c is a whole number, c + 0.5 is
            // never zero and no starting direction has zero length.
            const float a = (float)(i % 97) - 48.0f, b = (float)(i % 31) * 0.25f, c = (float)(i % 13) - 6.0f;
            positions.emplace_back(a * 10.0f, b * 20.0f);
            velocities.emplace_back(b - 3.0f, c * 7.0f);
            directions.emplace_back(a, b, c + 0.5f);
            turns.emplace_back(c, a * 0.5f, b);
            nativePositions.emplace_back(a * 10.0f, b * 20.0f);
            nativeVelocities.emplace_back(b - 3.0f, c * 7.0f);
            nativeDirections.emplace_back(a, b, c + 0.5f);
            nativeTurns.emplace_back(c, a * 0.5f, b);
        }
    }

    void StepManaged(float dt)
    {
        using VexelEngine::Vector2;
        using VexelEngine::Vector3;
        for (int i = 0; i < kCount; ++i)
        {
            // Scale first, then add, exactly as StepNative does. Float rounding depends on the
            // order, so a change on one side must be made on the other too.
            positions[i] = Vector2::Add(positions[i], Vector2::MultiplyByScalar(velocities[i], dt));
            directions[i] =
                Vector3::Normalize(Vector3::Add(directions[i], Vector3::MultiplyByScalar(turns[i], dt)));
        }
    }

    void StepNative(float dt)
    {
        for (int i = 0; i < kCount; ++i)
        {
            nativePositions[i] = nativePositions[i] + nativeVelocities[i] * dt;
            // Results are written back, so each step starts from the last one and any difference
            // in rounding carries forward to SameResults.
            nativeDirections[i] = NormalizeSafe(nativeDirections[i] + nativeTurns[i] * dt);
        }
    }

    bool SameResults() const
    {
        for (int i = 0; i < kCount; ++i)
        {
            const float managed[5] = {positions[i].x, positions[i].y, directions[i].x, directions[i].y,
                                      directions[i].z};
            const float native[5] = {nativePositions[i].x, nativePositions[i].y, nativeDirections[i].x,
                                     nativeDirections[i].y, nativeDirections[i].z};
            // Bits are compared instead of values: == would accept 0.0 against -0.0 and would
            // reject two identical NaNs.
            for (int k = 0; k < 5; ++k)
                if (std::bit_cast<uint32_t>(managed[k]) != std::bit_cast<uint32_t>(native[k]))
                    return false;
        }
        return true;
    }
};

void ManagedVectorsAgainstNative(benchmark::State& state)
{
    Bodies bodies;
    // Both sides must do the same work: a few steps give the same bits on each.
    for (int step = 0; step < 8; ++step)
    {
        bodies.StepManaged(kFrameTime);
        bodies.StepNative(kFrameTime);
    }
    if (!bodies.SameResults())
    {
        state.SkipWithError("the managed and native steps disagree");
        return;
    }
    double managed = 0, native = 0;
    bool managedFirst = true;
    for (auto _ : state)
    {
        for (int side = 0; side < 2; ++side)
        {
            // Managed runs first in one iteration and native in the next, so drift and cache
            // effects fall on both.
            const bool runManaged = (side == 0) == managedFirst;
            const auto start = std::chrono::steady_clock::now();
            if (runManaged)
                bodies.StepManaged(kFrameTime);
            else
                bodies.StepNative(kFrameTime);
            // Makes the compiler treat the stepped arrays as read, so their writes can't be
            // dropped or moved past the clock.
            benchmark::ClobberMemory();
            (runManaged ? managed : native) += BenchSecondsSince(start);
        }
        managedFirst = !managedFirst;
    }
    benchmark::DoNotOptimize(bodies.positions.data());
    benchmark::DoNotOptimize(bodies.nativePositions.data());
    // Each side moves all 4,096 bodies once per iteration, so 100 iterations are 409,600 body
    // steps for each rate.
    const double steps = (double)state.iterations() * kCount;
    state.counters["managed_bodies/s"] = steps / managed;
    state.counters["native_bodies/s"] = steps / native;
    // Time over time: 1.1 means the managed types took a tenth longer.
    RecordBenchRatio("managed Vector2/Vector3 step / native vectors", managed / native, {1.2, true});
}
BENCHMARK(ManagedVectorsAgainstNative)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Printed last, so the ratios follow the benchmark library's own table.
    PrintBenchRatios();
    return 0;
}
