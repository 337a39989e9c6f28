// The game's update (GameCore::Update in a running wave, no rendering) with every pool of play at the
// most it takes (74 enemies, 199 shots, 100 pickups, the whole particle buffer), against the same frame
// with the pools empty. Both run interleaved in one process; before each timed frame, untimed, the full
// side is topped up again and the empty side cleared. Managed allocations per frame are counted.
#include <benchmark/benchmark.h>

#include "Bench/BenchGameMain.h"
#include "Game/Core/GameCore.h"
#include "Game/Core/GameHost.h"
#include "Game/Flow/Flow.h"
#include "Game/Flow/GameAudio.h"
#include "Game/Play/Play.h"
#include "Game/Tests/FullPlayfield.h"
#include "Game/Tests/IdleFrameInput.h"
#include "Game/Tests/StandaloneCore.h"
#include "Platform/Zeptoc/Object.h"

namespace
{
using Game::GameCore;

struct Scene
{
    Game::Ref<Game::GameHost> host;
    Game::Ref<GameCore> core;
    uint32_t seed = 7;

    Scene()
    {
        IdleFrameInput::Use();
        core = MakeStandaloneCore(3, host);
        core->wave = 5;
        Full();
        core->Update();
        // No sound clips here: each effect logs that once, the first time it plays.
        for (int32_t effect = 0; effect < 41; effect++)
            core->audio->PlayEffectAt(effect, 640.0f, 360.0f);
    }

    void Full() { TopUpRunningWave(*core, seed); }

    void Empty()
    {
        TopUpRunningWave(*core, seed);
        core->enemies->Clear();
        core->shots->Clear();
        core->pickups->Clear();
        core->particles->Clear();
    }
};

Scene* gScene = nullptr;

void UpdateFullAgainstEmpty(benchmark::State& state)
{
    Scene& wave = *gScene;
    BenchAlternation sides;
    int64_t frames = 0;
    const uint64_t allocationsBefore = zeptoc::GetManagedAllocationTotal();
    for (auto _ : state)
    {
        sides.Run([&] { wave.Full(); }, [&] { wave.core->Update(); }, [&] { wave.Empty(); },
                  [&] { wave.core->Update(); });
        frames++;
    }
    const uint64_t allocations = zeptoc::GetManagedAllocationTotal() - allocationsBefore;
    if (frames == 0)
        return;
    const double full = sides.first, empty = sides.second;
    state.counters["full_us_per_frame"] = 1e6 * full / (double)frames;
    state.counters["empty_us_per_frame"] = 1e6 * empty / (double)frames;
    state.counters["allocations_per_frame"] = (double)allocations / (double)(2 * frames);
    RecordBenchRatio("game update (full pools) / (empty pools)", full / empty, {30.0, true});
    // The goal: a full frame within 1 ms on one core.
    RecordBenchRatio("game update full pools, ms per frame", 1e3 * full / (double)frames, {1.0, true});
    RecordBenchRatio("game update managed allocations per frame", (double)allocations / (double)(2 * frames),
                     {0.0, true});
}
BENCHMARK(UpdateFullAgainstEmpty)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char** argv)
{
    return RunGameBenchmarks(argc, argv, gScene);
}
