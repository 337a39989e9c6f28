// The caster culling of one directional light (its volume of planes, the per-range jobs with their
// combine step, and the casters resolved to renderers) over 10,000 and 100,000 renderers, against the
// camera's own renderer-list culling of the same scene, interleaved in one run, on one worker and on
// all of them.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "Bench/BenchRatio.h"
#include "Runtime/Camera/CameraCullResults.h"
#include "Runtime/Camera/CameraUtility.h"
#include "Runtime/Camera/Shadows/ShadowCasterCulling.h"
#include "Runtime/Core/Allocator/MemoryManager.h"
#include "Runtime/Core/Jobs/JobScheduler.h"
#include "Runtime/Core/Threads/ThreadId.h"
#include "Runtime/Lighting/Light.h"
#include "Runtime/Lighting/RendererCulling.h"

namespace
{
// A renderer with nothing to draw: the overrides return constants, so the cost measured is that of
// culling. Layer 0 is included by the light's mask, which has every bit set.
class BenchRenderer : public BaseRenderer
{
public:
    BenchRenderer() : BaseRenderer(kRendererMesh) {}
    void Render(int32_t, uint32_t) override {}
    int32_t GetLayer() const override { return 0; }
    int32_t GetMaterialCount() const override { return 1; }
    int32_t GetMaterialID(int32_t) const override { return 0; }
    void UpdateTransformInfo() override {}
};

// The three arrays run in parallel: index i is the same renderer in each. The nodes hold pointers
// into renderers, so that vector must not be resized once the nodes are filled.
struct Scene
{
    std::vector<BenchRenderer> renderers;
    std::vector<SceneNode> nodes;
    std::vector<CullingRecord> bounds;
};

// Renderers in a 400 x 100 x 400 box in front of the camera and around it.
Scene& GetScene(int32_t count)
{
    // One slot serves counts up to 10000 and the other those above, and a filled slot is returned
    // whatever count is asked for. The two sizes used here get a slot each; a third size would
    // need its own. Scenes stay alive for the whole run, so both worker settings cull the same
    // one.
    static Scene* scenes[2] = {};
    Scene*& scene = scenes[count > 10000 ? 1 : 0];
    if (scene != nullptr)
        return *scene;
    scene = new Scene();
    scene->renderers.resize((size_t)count);
    scene->nodes.resize((size_t)count);
    scene->bounds.resize((size_t)count);
    // The fixed seed gives the same sequence of random numbers on each run.
    std::mt19937 random(11);
    std::uniform_real_distribution<float> x(-200.0f, 200.0f), y(-50.0f, 50.0f), z(-100.0f, 300.0f),
        size(0.3f, 2.0f);
    for (int32_t i = 0; i < count; ++i)
    {
        scene->nodes[(size_t)i].renderer = &scene->renderers[(size_t)i];
        const float s = size(random);
        scene->bounds[(size_t)i].worldBounds =
            AABB(Vector3f(x(random), y(random), z(random)), Vector3f(s, s, s));
    }
    return *scene;
}

// A camera at the origin looking along +z, 60 degrees, near 0.3, far 500, shadows to 150.
void FillCamera(const Scene& scene, CameraCullResults& results)
{
    CameraCullParameters& p = results.parameters;
    Matrix4x4f projection, flip;
    projection.SetPerspective(60.0f, 1.0f, 0.3f, 500.0f);
    // The projection looks along -z, so z is negated first: a point at z = 10 reaches it as z =
    // -10 and lies in front of the camera.
    flip.SetScale(Vector3f(1.0f, 1.0f, -1.0f));
    p.worldToClip = projection * flip;
    Plane planes[6];
    ExtractFrustumPlanes(p.worldToClip, planes);
    SetCullingPlanes(p, planes, 6);
    // The list borrows the scene's arrays, so the scene must outlive these results.
    p.rendererLists[kDynamicRendererList] = {scene.bounds.data(), scene.nodes.data(),
                                             (int32_t)scene.nodes.size()};

    ShadowCameraCullInfo& info = results.ownShadowCullInfo;
    info.projection = projection;
    info.viewProjection = p.worldToClip;
    InvertMatrix4x4Full(&info.viewProjection, &info.inverseViewProjection);
    info.cameraToWorld = flip;
    info.forward = Vector3f(0.0f, 0.0f, 1.0f);
    info.projectionNear = 0.3f;
    info.projectionFar = 500.0f;
    info.shadowDistance = 150.0f;
    // The shadow distance over the far distance: 150 / 500 = 0.3.
    info.shadowDistanceOverFar = 0.3f;
    info.fieldOfView = 60.0f;
    std::copy(planes, planes + 6, info.farPlanes);
    std::copy(planes, planes + 6, info.shadowPlanes);
    // The shadow planes are the camera's with the last one pulled in to 150. A point at z = 100
    // gives -100 + 150 = 50 and is inside; z = 200 gives -50 and is outside. farPlanes keeps the
    // full 500.
    info.shadowPlanes[5] = Plane(0.0f, 0.0f, -1.0f, 150.0f);
    // This points at a member of the same object, so the results must not be copied or moved after
    // this call.
    results.shadowCullInfo = &info;

    ActiveLight& light = results.activeLights.lights.emplace_back();
    light.type = kLightDirectional;
    light.shadows = 1;
    light.cullingMask = 0xFFFFFFFFu;
    // The active light and the shadowed light added below refer to each other by index, both 0
    // because each is the first in its list.
    light.shadowedLight = 0;
    // Travelling down and along +x: the volume reaches out of the view towards the light.
    Matrix4x4f toLight;
    const Vector3f forward = Normalize(Vector3f(0.5f, -1.0f, 0.3f));
    // The cross products build perpendicular axes around the light's direction. This works because
    // that direction is not parallel to z; if it were, the first product would be zero.
    const Vector3f right = Normalize(Cross(Vector3f(0.0f, 0.0f, 1.0f), forward));
    toLight.SetBasis(right, Cross(forward, right), forward);
    light.worldToLocal = toLight;
    results.shadowedLights.emplace_back().activeLightIndex = 0;
}

void CullCasters(benchmark::State& state)
{
    const int32_t count = (int32_t)state.range(0);
    const int32_t workers = (int32_t)state.range(1);
    const Scene& scene = GetScene(count);
    // Each run has its own scheduler, created with the worker count from the arguments and
    // destroyed after the last job has been waited for.
    CreateJobScheduler(workers);
    CameraCullResults results;
    FillCamera(scene, results);
    dynamic_array<int32_t> visibleIndices((size_t)count, kMemTempJobAlloc);
    RendererListCullOutput visible;
    // The list starts empty with room for count indices, enough for every renderer to be visible.
    visible.lists[kDynamicRendererList] = CullIndexList{visibleIndices.data(), 0, count};
    double casterSeconds = 0.0, cameraSeconds = 0.0, jobSeconds = 0.0, resolveSeconds = 0.0;
    size_t casters = 0;
    int32_t seen = 0;
    for (auto _ : state)
    {
        auto start = std::chrono::steady_clock::now();
        JobHandle cameraJob;
        ScheduleRendererListCulling(cameraJob, results.parameters, visible, JobHandle());
        WaitForJobCompletion(cameraJob);
        cameraSeconds += BenchSecondsSince(start);
        seen = visible.lists[kDynamicRendererList].count;

        start = std::chrono::steady_clock::now();
        // Cleared because the same results are used in each iteration, and the casters are to be
        // resolved again.
        results.shadowedLights[0].castersResolved = false;
        ScheduleShadowCasterCulling(results, 0, 1, JobHandle());
        // The mid timer starts after scheduling, so that cost is in the total but in neither part,
        // and the job and resolve shares add up to less than 1.
        auto mid = std::chrono::steady_clock::now();
        WaitForJobCompletion(results.shadowedLights[0].cullJob);
        jobSeconds += BenchSecondsSince(mid);
        mid = std::chrono::steady_clock::now();
        FinishShadowCasterCulling(results);
        resolveSeconds += BenchSecondsSince(mid);
        const double seconds = BenchSecondsSince(start);
        casterSeconds += seconds;
        // Only the light's culling is reported as the iteration time; the camera's enters through
        // the ratio recorded at the end.
        state.SetIterationTime(seconds);
        casters = results.shadowedLights[0].casters.size();
        // An empty result on either side would make the comparison meaningless, so it is reported
        // as an error.
        if (casters == 0 || seen == 0)
            state.SkipWithError("nothing culled");
    }
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["workers"] = GetJobWorkerCount();
    state.counters["visible"] = (double)seen;
    state.counters["casters"] = (double)casters;
    state.counters["job"] = jobSeconds / casterSeconds;
    state.counters["resolve"] = resolveSeconds / casterSeconds;
    DestroyJobScheduler();
    if (cameraSeconds > 0.0)
        RecordBenchRatio("caster culling " + std::to_string(count) + " renderers, " +
                             (workers == 1 ? "one worker" : "all workers") + ": light / camera culling",
                         casterSeconds / cameraSeconds, {1.5, true});
}
} // namespace

// Each pair is a renderer count and a worker count, with -1 labelled as all workers in the ratio's
// name. Manual time is needed for SetIterationTime to take effect.
BENCHMARK(CullCasters)
    ->Args({10000, 1})
    ->Args({10000, -1})
    ->Args({100000, 1})
    ->Args({100000, -1})
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime();

int main(int argc, char** argv)
{
    // Both calls act on the thread running main and come before any benchmark builds a scene or a
    // scheduler.
    RecordMainThread();
    MemoryManager::Get().ThreadInitialize();
    return RunBenchmarksAndPrintRatios(argc, argv);
}
