// The per-renderer light lists of one camera: 2,000 visible renderers and 8 or 64 point and spot
// lights, built by the light-list jobs on one worker and on all of them, each iteration against a
// plain loop on the calling thread that builds the same lists with the same tests and a sort.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <random>
#include <vector>

#include "Bench/BenchRatio.h"
#include "Runtime/Camera/CameraCullResults.h"
#include "Runtime/Camera/CameraUtility.h"
#include "Runtime/Camera/LightCulling.h"
#include "Runtime/Core/Allocator/MemoryManager.h"
#include "Runtime/Core/Geometry/CullingPlanes.h"
#include "Runtime/Core/Geometry/Intersection.h"
#include "Runtime/Core/Jobs/JobScheduler.h"
#include "Runtime/Core/Threads/ThreadId.h"
#include "Runtime/Lighting/Light.h"

namespace
{
constexpr int32_t kRenderers = 2000;

struct Scene
{
    dynamic_array<VisibleRenderer> visible{kMemTempJobAlloc};
    ActiveLights lights{kMemTempAlloc};
};

// Renderers in a 100-unit cube; half the lights spots pointing down +z, half points, range 15.
Scene& GetScene(int32_t lightCount)
{
    static Scene* scenes[2] = {};
    Scene*& scene = scenes[lightCount > 8 ? 1 : 0];
    if (scene != nullptr)
        return *scene;
    scene = new Scene();
    std::mt19937 random(7);
    std::uniform_real_distribution<float> position(-50.0f, 50.0f), size(0.3f, 2.0f);
    for (int32_t i = 0; i < kRenderers; ++i)
    {
        VisibleRenderer& node = scene->visible.emplace_back();
        const Vector3f center(position(random), position(random), position(random));
        const Vector3f extent(size(random), size(random), size(random));
        node.worldMatrix.SetTranslate(center);
        node.worldBounds = AABB(center, extent);
        node.localBounds = AABB(Vector3f(0.0f, 0.0f, 0.0f), extent);
        node.lightmapIndex = 0xFFFF;
    }
    const int32_t spots = lightCount / 2;
    for (int32_t round = 0; round < 2; ++round)
        for (int32_t i = 0; i < (round == 0 ? spots : lightCount - spots); ++i)
        {
            ActiveLight& light = scene->lights.lights.emplace_back();
            light.type = round == 0 ? kLightSpot : kLightPoint;
            light.position = Vector3f(position(random), position(random), position(random));
            light.range = 15.0f;
            light.luminance = 1.0f;
            light.cullingMask = 0xFFFFFFFFu;
            light.spotCotangent = 1.0f / std::tan(0.5f * 0.5f);
            light.worldToLocal.SetTranslate(
                Vector3f(-light.position.x, -light.position.y, -light.position.z));
            light.isOnScreen = true;
            const float side = light.range / light.spotCotangent;
            light.bounds = light.type == kLightSpot
                               ? AABB(light.position + Vector3f(0.0f, 0.0f, light.range * 0.5f),
                                      Vector3f(side, side, light.range * 0.5f))
                               : AABB(light.position, Vector3f(light.range, light.range, light.range));
        }
    scene->lights.numOnScreenSpotLights = spots;
    scene->lights.numOnScreenPointLights = lightCount - spots;
    return *scene;
}

// The baseline: every renderer against every light, the same tests, then a sort per renderer.
size_t BuildOnOneThread(const Scene& scene, std::vector<LightCandidate>& candidates,
                        std::vector<int32_t>& offsets)
{
    candidates.clear();
    offsets.clear();
    const ActiveLight* lights = scene.lights.lights.data();
    const int32_t count = (int32_t)scene.lights.size();
    for (const VisibleRenderer& node : scene.visible)
    {
        const size_t first = candidates.size();
        offsets.push_back((int32_t)first);
        for (int32_t l = 0; l < count; ++l)
        {
            const ActiveLight& light = lights[l];
            if (light.type == kLightSpot)
            {
                if (!IntersectAABBAABB(light.bounds, node.worldBounds))
                    continue;
                Matrix4x4f flip, projection;
                flip.SetScale(Vector3f(1.0f, 1.0f, -1.0f));
                projection.SetPerspectiveCotan(light.spotCotangent, std::max(light.range * 0.00001f, 0.0001f),
                                               light.range);
                Plane planes[6];
                ExtractFrustumPlanes(projection * flip * light.worldToLocal * node.worldMatrix, planes);
                if (!IntersectAABBFrustum(node.localBounds, planes))
                    continue;
            }
            else
            {
                Sphere sphere;
                sphere.m_Center = light.position;
                sphere.m_Radius = light.range;
                if (!IntersectAABBSphere(node.worldBounds, sphere) ||
                    !IntersectTransformedAABBSphere(node.localBounds, node.worldMatrix, 0, sphere))
                    continue;
            }
            const Vector3f d = node.worldBounds.GetCenter() - light.position;
            const float importance =
                light.luminance / (1.0f + 25.0f * Dot(d, d) / (light.range * light.range));
            candidates.push_back(LightCandidate{l, importance});
        }
        std::sort(candidates.begin() + (std::ptrdiff_t)first, candidates.end(),
                  [](const LightCandidate& a, const LightCandidate& b)
                  { return a.importance > b.importance; });
    }
    offsets.push_back((int32_t)candidates.size());
    return candidates.size();
}

void BuildLightLists(benchmark::State& state)
{
    const int32_t lightCount = (int32_t)state.range(0);
    const int32_t workers = (int32_t)state.range(1);
    Scene& scene = GetScene(lightCount);
    CreateJobScheduler(workers);
    std::vector<LightCandidate> baseline;
    std::vector<int32_t> baselineOffsets;
    baseline.reserve((size_t)kRenderers * 8);
    baselineOffsets.reserve(kRenderers + 1);
    dynamic_array<LightCandidate> candidates(kMemTempJobAlloc);
    dynamic_array<int32_t> offsets(kMemTempJobAlloc);
    double engineSeconds = 0.0, baselineSeconds = 0.0;
    size_t total = 0;
    for (auto _ : state)
    {
        auto start = std::chrono::steady_clock::now();
        const size_t expected = BuildOnOneThread(scene, baseline, baselineOffsets);
        baselineSeconds += BenchSecondsSince(start);
        start = std::chrono::steady_clock::now();
        JobHandle fence;
        ScheduleRendererLightLists(fence, 1, scene.visible, scene.lights, nullptr, candidates, offsets);
        WaitForJobCompletion(fence);
        const double seconds = BenchSecondsSince(start);
        engineSeconds += seconds;
        state.SetIterationTime(seconds);
        total = candidates.size();
        if (total != expected || offsets.size() != baselineOffsets.size() ||
            !std::equal(offsets.begin(), offsets.end(), baselineOffsets.begin()))
            state.SkipWithError("the jobs and the one thread disagree");
    }
    state.SetItemsProcessed(state.iterations() * kRenderers);
    state.counters["workers"] = GetJobWorkerCount();
    state.counters["candidates"] = (double)total;
    DestroyJobScheduler();
    if (engineSeconds > 0.0)
    {
        const std::string name = "light lists " + std::to_string(lightCount) + " lights: ";
        if (workers == 1)
            RecordBenchRatio(name + "one worker / plain loop", engineSeconds / baselineSeconds, {1.0, true});
        else
            RecordBenchRatio(name + "all workers' speed-up over the plain loop",
                             baselineSeconds / engineSeconds, {1.0, false, true});
    }
}
} // namespace

BENCHMARK(BuildLightLists)
    ->Args({8, 1})
    ->Args({8, -1})
    ->Args({64, 1})
    ->Args({64, -1})
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime();

int main(int argc, char** argv)
{
    RecordMainThread();
    MemoryManager::Get().ThreadInitialize();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintBenchRatios();
    return 0;
}
