// One update of the GI kit (16 systems of 32 x 32 texels, 64 form factors a texel, two lights)
// against a plain single-threaded loop doing the same gather, lights and RGBM encode, in one run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "Bench/BenchRatio.h"
#include "Platform/GIKit/GIKit.h"
#include "Runtime/GI/GIUpdateManager.h"

namespace
{
constexpr int kSystems = 16;
constexpr int kSide = 32;
constexpr int kFormFactors = 64;

struct Scene
{
    std::vector<GIKit::RadSystemCore> cores;
    std::vector<std::vector<uint8_t>> albedo;
    std::vector<GIKit::InputLight> lights;
};

Scene MakeScene()
{
    Scene scene;
    uint64_t state = 12345;
    auto next = [&state]
    {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return (uint32_t)(state >> 33);
    };
    for (int s = 0; s < kSystems; ++s)
    {
        GIKit::RadSystemCore core;
        core.guid = GIKit::GeoGuid{(uint64_t)s + 1, 77};
        core.width = core.height = kSide;
        const int texels = kSide * kSide;
        core.formFactorStart.push_back(0);
        for (int t = 0; t < texels; ++t)
        {
            core.patches.push_back(GIKit::Patch{{(float)(t % kSide) * 0.1f, 0.0f, (float)(t / kSide) * 0.1f + (float)s},
                                                {0, 1, 0},
                                                1.0f,
                                                1.0f});
            for (int f = 0; f < kFormFactors; ++f)
                core.formFactors.push_back(GIKit::FormFactor{next() % (uint32_t)texels, 0.5f / kFormFactors});
            core.formFactorStart.push_back((uint32_t)core.formFactors.size());
        }
        core.environmentWeights.assign((size_t)texels * 6, 0.05f);
        scene.cores.push_back(std::move(core));
        std::vector<uint8_t> albedo((size_t)texels * 4);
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
                for (int k = 0; k < 3; ++k)
                    radiance[(size_t)s][t * 3 + k] = (float)scene.albedo[(size_t)s][t * 4 + (size_t)k] / 255.0f *
                                                     (direct[k] + 0.9f * irradiance[(size_t)s][t * 3 + k]);
            }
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
                for (int k = 0; k < 3; ++k)
                    irradiance[(size_t)s][t * 3 + k] = e[k];
                GIKit::EncodeRGBM(e, 5.0f, &out[(size_t)s][t * 4]);
            }
        }
    }
};

struct KitSide
{
    HLRTThreadGroup* group;
    GIKit::MultithreadCpuUpdateManager* manager;
    std::vector<GIKit::BaseSystem*> systems;
    KitSide(const Scene& scene, int workers)
    {
        group = new HLRTThreadGroup(workers);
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
            manager->EnqueueSystemCommand(system->GetGuid(), [data](GIKit::BaseSystem& b) { b.SetAlbedoData(data); });
            systems.push_back(system);
        }
        for (size_t i = 0; i < scene.lights.size(); ++i)
            manager->AddOrUpdateLight(GIKit::GeoGuid{i + 1, 0}, scene.lights[i], 1, 0, 0, 1);
        std::vector<float> faces(6 * 4, 0.0f);
        for (int f = 0; f < 6; ++f)
            faces[(size_t)f * 4 + 2] = 0.5f;
        manager->UpdateEnvironment(GIKit::GeoGuid{0, 8}, 1, faces.data());
        manager->Flush();
    }
    ~KitSide()
    {
        manager->ReleaseBeforeDestruction();
        delete manager;
        group->Release();
    }
};

void Compare(benchmark::State& state, int workers, const char* name, bool goal)
{
    const Scene scene = MakeScene();
    KitSide kit(scene, workers);
    PlainSide plain(scene);
    float environment[24] = {};
    for (int f = 0; f < 6; ++f)
        environment[f * 4 + 2] = 0.5f;
    kit.manager->Update();
    plain.Update(environment);
    for (int s = 0; s < kSystems; ++s)
        if (std::memcmp(kit.systems[(size_t)s]->GetOutputData(0), plain.out[(size_t)s].data(), plain.out[(size_t)s].size()) != 0)
        {
            state.SkipWithError("the kit and the plain loop disagree");
            return;
        }
    double kitSeconds = 0, plainSeconds = 0;
    for (auto _ : state)
    {
        const auto t0 = std::chrono::steady_clock::now();
        kit.manager->Update();
        const auto t1 = std::chrono::steady_clock::now();
        plain.Update(environment);
        const auto t2 = std::chrono::steady_clock::now();
        kitSeconds += std::chrono::duration<double>(t1 - t0).count();
        plainSeconds += std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters["kit_ms"] = kitSeconds * 1000.0 / (double)state.iterations();
    state.counters["plain_ms"] = plainSeconds * 1000.0 / (double)state.iterations();
    BenchRatioGoal limit{1.1, true};
    limit.reference = !goal;
    RecordBenchRatio(name, goal ? kitSeconds / plainSeconds : plainSeconds / kitSeconds, limit);
}

void BM_GIUpdateOneWorker(benchmark::State& state)
{
    Compare(state, 1, "GI kit update, 1 worker / plain loop", true);
}

void BM_GIUpdateAllWorkers(benchmark::State& state)
{
    Compare(state, (int)std::max(1u, std::thread::hardware_concurrency()), "GI kit update, all workers: speed-up over the plain loop", false);
}
} // namespace

BENCHMARK(BM_GIUpdateOneWorker)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_GIUpdateAllWorkers)->Unit(benchmark::kMillisecond)->MinTime(1.0);

int main(int argc, char** argv)
{
    return RunBenchmarksAndPrintRatios(argc, argv);
}
