// One update of the GI kit (16 systems of 32 x 32 texels, 64 form factors a texel, two lights)
// against a tight single-threaded loop doing the same gather, lights and RGBM encode with the same
// output bytes, in one run. The goal is the kit solving on the calling thread (no thread group);
// the kit on one worker thread, on all of them, and the plain loop (the same work over nested
// vectors) are reference lines.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <thread>
#include <vector>

#include "Bench/BenchRatio.h"
#include "Platform/GIKit/GIKit.h"
#include "Runtime/GI/GIUpdateManager.h"

namespace
{
// Each texel gathers from its own system alone, so one update costs 16 * 1024 * 64 = 1,048,576
// form factor terms.
constexpr int kSystems = 16;
constexpr int kSide = 32;
constexpr int kFormFactors = 64;

// PlainSide and TightSide keep a reference to this, and KitSide hands the kit pointers into cores
// and albedo. The scene must therefore outlive them, and its vectors must not be resized while
// they are in use.
struct Scene
{
    std::vector<GIKit::RadSystemCore> cores;
    std::vector<std::vector<uint8_t>> albedo;
    std::vector<GIKit::InputLight> lights;
};

Scene MakeScene()
{
    Scene scene;
    // The fixed seed gives every benchmark the same form factors and albedo, so their figures
    // describe the same work.
    uint64_t state = 12345;
    auto next = [&state]
    {
        // A linear congruential step that relies on unsigned 64-bit wrap-around. The shift keeps
        // the top 31 bits, because the low bits of such a generator repeat after short periods.
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return (uint32_t)(state >> 33);
    };
    for (int s = 0; s < kSystems; ++s)
    {
        GIKit::RadSystemCore core;
        core.guid = GIKit::GeoGuid{(uint64_t)s + 1, 77};
        core.width = core.height = kSide;
        const int texels = kSide * kSide;
        // The leading zero gives the list one entry more than there are texels: 0, 64, 128, up to
        // 65536. Texel t owns the factors from start[t] up to but not including start[t + 1], so
        // the last texel needs no special case.
        core.formFactorStart.push_back(0);
        for (int t = 0; t < texels; ++t)
        {
            // The patches form a flat grid at height 0 facing up, below the two lights at height
            // 2. Texel 33 of system 2 has column 1 and row 1, so it lies at x = 0.1 and z = 0.1 +
            // 2 = 2.1.
            core.patches.push_back(
                GIKit::Patch{{(float)(t % kSide) * 0.1f, 0.0f, (float)(t / kSide) * 0.1f + (float)s},
                             {0, 1, 0},
                             1.0f,
                             1.0f});
            // The modulo keeps each source inside its own system's radiance; the same source may
            // come up twice. The 64 weights add up to 0.5, and with albedo of at most 227 / 255
            // and the 0.9 feedback a bounce returns at most about 0.4 of the last irradiance, so
            // repeated updates settle instead of growing.
            for (int f = 0; f < kFormFactors; ++f)
                core.formFactors.push_back(GIKit::FormFactor{next() % (uint32_t)texels, 0.5f / kFormFactors});
            core.formFactorStart.push_back((uint32_t)core.formFactors.size());
        }
        // Six weights a texel, one for each environment face, read back as t * 6 + face.
        core.environmentWeights.assign((size_t)texels * 6, 0.05f);
        scene.cores.push_back(std::move(core));
        std::vector<uint8_t> albedo((size_t)texels * 4);
        // The values run from 128 to 227, so the cast to a byte loses nothing. The fourth byte of
        // each texel is filled too, but the loops read only the first three.
        for (uint8_t& b : albedo)
            b = (uint8_t)(128 + next() % 100);
        scene.albedo.push_back(std::move(albedo));
    }
    for (int i = 0; i < 2; ++i)
    {
        GIKit::InputLight light;
        light.type = 1;
        light.position[0] = 1.5f + (float)i;
        light.position[1] = 2.0f;
        light.position[2] = 4.0f * (float)i + 2.0f;
        light.color[0] = light.color[1] = light.color[2] = 2.0f;
        light.range = 20.0f;
        scene.lights.push_back(light);
    }
    return scene;
}

// The baseline: the same one bounce, written as plain loops.
struct PlainSide
{
    const Scene& scene;
    // Irradiance carries over from one Update to the next as the feedback term, so a side's output
    // depends on how many updates it has run. It starts at zero, which leaves the first update
    // with direct light only in its radiance.
    std::vector<std::vector<float>> irradiance, radiance;
    std::vector<std::vector<uint8_t>> out;
    explicit PlainSide(const Scene& s) : scene(s)
    {
        for (int i = 0; i < kSystems; ++i)
        {
            irradiance.emplace_back((size_t)kSide * kSide * 3, 0.0f);
            radiance.emplace_back((size_t)kSide * kSide * 3, 0.0f);
            out.emplace_back((size_t)kSide * kSide * 4, 0);
        }
    }
    // The environment holds six faces of four floats; the fourth float of a face is not read.
    void Update(const float environment[24])
    {
        for (int s = 0; s < kSystems; ++s)
        {
            const GIKit::RadSystemCore& core = scene.cores[(size_t)s];
            const size_t texels = core.patches.size();
            for (size_t t = 0; t < texels; ++t)
            {
                float direct[3] = {0, 0, 0};
                for (const GIKit::InputLight& light : scene.lights)
                {
                    float e[3];
                    GIKit::EvaluateLight(light, core.patches[t].position, core.patches[t].normal, e);
                    for (int k = 0; k < 3; ++k)
                        direct[k] += e[k];
                }
                // Radiance is albedo times direct light plus 0.9 of the previous irradiance. An
                // albedo byte of 204 with direct light 1 and irradiance 0.5 gives 0.8 * (1 + 0.45)
                // = 1.16.
                for (int k = 0; k < 3; ++k)
                    radiance[(size_t)s][t * 3 + k] = (float)scene.albedo[(size_t)s][t * 4 + (size_t)k] /
                                                     255.0f *
                                                     (direct[k] + 0.9f * irradiance[(size_t)s][t * 3 + k]);
            }
            // The gather starts only once the whole system's radiance is written, because a form
            // factor may name any texel of the system. Merging the two loops would mix radiance of
            // this bounce with that of the last.
            const float* r = radiance[(size_t)s].data();
            for (size_t t = 0; t < texels; ++t)
            {
                float e[3] = {0, 0, 0};
                for (uint32_t f = core.formFactorStart[t]; f < core.formFactorStart[t + 1]; ++f)
                {
                    const float* source = r + (size_t)core.formFactors[f].source * 3;
                    for (int k = 0; k < 3; ++k)
                        e[k] += core.formFactors[f].weight * source[k];
                }
                for (int face = 0; face < 6; ++face)
                    for (int k = 0; k < 3; ++k)
                        e[k] += core.environmentWeights[t * 6 + (size_t)face] * environment[face * 4 + k];
                // The feedback keeps the float sums, not the encoded bytes, so RGBM rounding does
                // not build up over the bounces.
                for (int k = 0; k < 3; ++k)
                    irradiance[(size_t)s][t * 3 + k] = e[k];
                GIKit::EncodeRGBM(e, 5.0f, &out[(size_t)s][t * 4]);
            }
        }
    }
};

// The baseline: the same bounce as tight loops (each system's buffers flat, pointers hoisted, the
// sums kept in registers), giving the same bytes.
struct TightSide
{
    const Scene& scene;
    std::vector<float> irradiance, radiance;
    std::vector<uint8_t> out;
    // The loops use this constant where PlainSide asks the core for its patch count, so MakeScene
    // must keep giving each system exactly kSide * kSide patches.
    static constexpr size_t kTexels = (size_t)kSide * kSide;
    explicit TightSide(const Scene& s)
        : scene(s), irradiance(kSystems * kTexels * 3, 0.0f), radiance(kSystems * kTexels * 3, 0.0f),
          out(kSystems * kTexels * 4, 0)
    {
    }
    // A system's output takes 1024 * 4 = 4096 bytes, so system 2 starts at byte 8192.
    const uint8_t* Output(int s) const { return out.data() + (size_t)s * kTexels * 4; }
    void Update(const float environment[24])
    {
        const GIKit::InputLight* lights = scene.lights.data();
        const size_t lightCount = scene.lights.size();
        for (int s = 0; s < kSystems; ++s)
        {
            const GIKit::RadSystemCore& core = scene.cores[(size_t)s];
            const GIKit::Patch* patches = core.patches.data();
            const uint8_t* albedo = scene.albedo[(size_t)s].data();
            float* irr = irradiance.data() + (size_t)s * kTexels * 3;
            float* rad = radiance.data() + (size_t)s * kTexels * 3;
            uint8_t* encoded = out.data() + (size_t)s * kTexels * 4;
            for (size_t t = 0; t < kTexels; ++t)
            {
                float direct[3] = {0, 0, 0};
                for (size_t l = 0; l < lightCount; ++l)
                {
                    float e[3];
                    GIKit::EvaluateLight(lights[l], patches[t].position, patches[t].normal, e);
                    direct[0] += e[0];
                    direct[1] += e[1];
                    direct[2] += e[2];
                }
                for (int k = 0; k < 3; ++k)
                    rad[t * 3 + k] = (float)albedo[t * 4 + k] / 255.0f * (direct[k] + 0.9f * irr[t * 3 + k]);
            }
            const GIKit::FormFactor* factors = core.formFactors.data();
            const uint32_t* starts = core.formFactorStart.data();
            const float* weights = core.environmentWeights.data();
            for (size_t t = 0; t < kTexels; ++t)
            {
                // The sums add the form factors in list order and then the six faces, as PlainSide
                // does. Float addition depends on its order, so regrouping these terms could
                // change an encoded byte and fail the comparison in Compare.
                float e0 = 0.0f, e1 = 0.0f, e2 = 0.0f;
                for (uint32_t f = starts[t], end = starts[t + 1]; f < end; ++f)
                {
                    const float* source = rad + (size_t)factors[f].source * 3;
                    const float w = factors[f].weight;
                    e0 += w * source[0];
                    e1 += w * source[1];
                    e2 += w * source[2];
                }
                for (int face = 0; face < 6; ++face)
                {
                    const float w = weights[t * 6 + (size_t)face];
                    e0 += w * environment[face * 4 + 0];
                    e1 += w * environment[face * 4 + 1];
                    e2 += w * environment[face * 4 + 2];
                }
                float e[3] = {e0, e1, e2};
                irr[t * 3 + 0] = e0;
                irr[t * 3 + 1] = e1;
                irr[t * 3 + 2] = e2;
                GIKit::EncodeRGBM(e, 5.0f, encoded + t * 4);
            }
        }
    }
};

struct KitSide
{
    HLRTThreadGroup* group;
    GIKit::MultithreadCpuUpdateManager* manager;
    // Entry s belongs to scene.cores[s]; Compare relies on that order when it matches outputs.
    std::vector<GIKit::BaseSystem*> systems;
    // No workers: no thread group, the kit solves on the calling thread.
    KitSide(const Scene& scene, int workers)
    {
        group = workers > 0 ? new HLRTThreadGroup(workers) : nullptr;
        if (group != nullptr)
            group->Start();
        GIKit::UpdateManagerProperties properties;
        properties.threadGroup = group;
        manager = new GIKit::MultithreadCpuUpdateManager(properties);
        GIKit::UpdateManagerWorkerProperties worker;
        worker.temporalCoherenceThreshold = 0.0f;
        manager->SetWorkerProperties(worker);
        for (int s = 0; s < kSystems; ++s)
        {
            GIKit::BaseSystem* system = manager->AllocateSystem(&scene.cores[(size_t)s], nullptr, nullptr, 1);
            manager->AddSystem(system);
            GIKit::SystemAlbedoData data;
            data.albedo = scene.albedo[(size_t)s].data();
            // The command captures data by value because data is a local of this loop pass. The
            // albedo pointer inside it still refers to the scene's own bytes.
            manager->EnqueueSystemCommand(system->GetGuid(),
                                          [data](GIKit::BaseSystem& b) { b.SetAlbedoData(data); });
            systems.push_back(system);
        }
        for (size_t i = 0; i < scene.lights.size(); ++i)
            manager->AddOrUpdateLight(GIKit::GeoGuid{i + 1, 0}, scene.lights[i], 1, 0, 0, 1);
        // Six faces of four floats with 0.5 in the third one. These must equal the environment
        // array Compare gives to the loops, or the outputs differ.
        std::vector<float> faces(6 * 4, 0.0f);
        for (int f = 0; f < 6; ++f)
            faces[(size_t)f * 4 + 2] = 0.5f;
        manager->UpdateEnvironment(GIKit::GeoGuid{0, 8}, 1, faces.data());
        manager->Flush();
    }
    ~KitSide()
    {
        // The manager was given the thread group, so it is released and deleted first and the
        // group goes last.
        manager->ReleaseBeforeDestruction();
        delete manager;
        if (group != nullptr)
            group->Release();
    }
};

enum class Measure
{
    kCallingThread, // the kit solving on this thread against the tight loop: the goal, in CPU time
    kOneWorker,     // the kit's one worker thread against the tight loop, on the wall clock
    kAllWorkers,    // the speed-up of all workers over the tight loop, on the wall clock
};

// Checks first that the three sides agree, then times them in turn on the same scene. The measure
// picks both the clock and the direction of the recorded ratio.
void Compare(benchmark::State& state, int workers, Measure measure, const char* name)
{
    // Declared before the three sides, so it is destroyed after them.
    const Scene scene = MakeScene();
    KitSide kit(scene, workers);
    PlainSide plain(scene);
    TightSide tight(scene);
    float environment[24] = {};
    for (int f = 0; f < 6; ++f)
        environment[f * 4 + 2] = 0.5f;
    // Two bounces, so the irradiance fed back is checked too.
    for (int bounce = 0; bounce < 2; ++bounce)
    {
        kit.manager->Update();
        plain.Update(environment);
        tight.Update(environment);
        for (int s = 0; s < kSystems; ++s)
        {
            const size_t bytes = plain.out[(size_t)s].size();
            // Both comparisons are against the tight loop, so passing them also means the kit and
            // the plain loop agree. They are exact, with no tolerance, and a mismatch returns
            // before any ratio is recorded.
            if (std::memcmp(kit.systems[(size_t)s]->GetOutputData(0), tight.Output(s), bytes) != 0 ||
                std::memcmp(plain.out[(size_t)s].data(), tight.Output(s), bytes) != 0)
            {
                state.SkipWithError("the kit and the loops disagree");
                return;
            }
        }
    }
    // On one thread the ratio is of this thread's CPU time: the loaded machine's other processes do
    // not count. With worker threads it is the wall clock, hand-over and waiting included.
    auto now = [measure]
    {
        if (measure != Measure::kCallingThread)
            return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        // This clock counts the calling thread alone. It would miss the work done on worker
        // threads, which is why the other two measures do not use it.
        timespec cpu;
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
        return (double)cpu.tv_sec + (double)cpu.tv_nsec * 1e-9;
    };
    double kitSeconds = 0, plainSeconds = 0, tightSeconds = 0;
    for (auto _ : state)
    {
        // Each reading ends one side and starts the next, so all three are timed in every
        // iteration and slow changes in machine speed fall on them alike.
        const double t0 = now();
        kit.manager->Update();
        const double t1 = now();
        tight.Update(environment);
        const double t2 = now();
        plain.Update(environment);
        const double t3 = now();
        kitSeconds += t1 - t0;
        tightSeconds += t2 - t1;
        plainSeconds += t3 - t2;
    }
    state.counters["kit_ms"] = kitSeconds * 1000.0 / (double)state.iterations();
    state.counters["tight_ms"] = tightSeconds * 1000.0 / (double)state.iterations();
    state.counters["plain_ms"] = plainSeconds * 1000.0 / (double)state.iterations();
    switch (measure)
    {
    case Measure::kCallingThread:
        RecordBenchRatio(name, kitSeconds / tightSeconds, {1.1, true});
        RecordBenchRatio("GI plain loop / tight loop", plainSeconds / tightSeconds, {0, true, true});
        break;
    case Measure::kOneWorker:
        RecordBenchRatio(name, kitSeconds / tightSeconds, {0, true, true});
        break;
    case Measure::kAllWorkers:
        // The division is turned round here, so larger is better: 10 ms for the tight loop against
        // 2.5 ms for the kit records 4.
        RecordBenchRatio(name, tightSeconds / kitSeconds, {0, true, true});
        break;
    }
}

void BM_GIUpdateOnTheCallingThread(benchmark::State& state)
{
    Compare(state, 0, Measure::kCallingThread, "GI kit update, on the calling thread / tight loop");
}

void BM_GIUpdateOneWorker(benchmark::State& state)
{
    Compare(state, 1, Measure::kOneWorker, "GI kit update, 1 worker thread / tight loop");
}

void BM_GIUpdateAllWorkers(benchmark::State& state)
{
    // hardware_concurrency may return 0 when the count is unknown. Without the lower bound of 1,
    // KitSide would then create no thread group and solve on the calling thread.
    Compare(state, (int)std::max(1u, std::thread::hardware_concurrency()), Measure::kAllWorkers,
            "GI kit update, all workers: speed-up over the tight loop");
}
} // namespace

// The time the library itself reports covers all three sides of an iteration; the kit's own share
// is in the kit_ms counter.
BENCHMARK(BM_GIUpdateOnTheCallingThread)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_GIUpdateOneWorker)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_GIUpdateAllWorkers)->Unit(benchmark::kMillisecond)->MinTime(1.0);

int main(int argc, char** argv)
{
    return RunBenchmarksAndPrintRatios(argc, argv);
}
