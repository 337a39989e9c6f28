// One camera's renderer-list culling (visibility, frustum planes, per-layer distances) over 10,000 and
// 100,000 renderers scattered around it, by the culling jobs on one worker and on all of them
// (processors - 1), each iteration against the same three passes over the whole list on the
// calling thread; renderers per second, and the speed-up of all workers over the one thread.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "Bench/BenchRatio.h"
#include "Runtime/Camera/CameraUtility.h"
#include "Runtime/Core/Allocator/MemoryManager.h"
#include "Runtime/Core/Jobs/JobScheduler.h"
#include "Runtime/Core/Threads/ThreadId.h"
#include "Runtime/Lighting/RendererCulling.h"

namespace
{
// One instance is shared by all nodes of a scene, so renderers differ only in their node's layer
// and their record's bounds.
class BenchRenderer : public BaseRenderer
{
public:
    BenchRenderer() : BaseRenderer(kRendererMesh) {}
    void Render(int32_t, uint32_t) override {}
    int32_t GetLayer() const override { return 0; }
    int32_t GetMaterialCount() const override { return 0; }
    int32_t GetMaterialID(int32_t) const override { return 0; }
    void UpdateTransformInfo() override {}
};

// The parameters hold raw pointers into nodes and records, so neither vector may be resized once
// GetScene has filled them. The indices are the culling output, one slot per renderer, which
// leaves room even when all pass.
struct Scene
{
    std::vector<SceneNode> nodes;
    std::vector<CullingRecord> records;
    std::vector<int32_t> indices;
    BenchRenderer renderer;
    CameraCullParameters parameters;
};

// A perspective camera at the origin looking down -z, 60 degrees, far 500; renderers in a 1000-unit
// cube around it on ten layers, layer 8 limited to 100 units.
Scene& GetScene(int32_t count)
{
    // Scenes are built once and kept until the process exits. The slot depends only on count >
    // 10000, so each slot must serve a single count: 10000 uses slot 0 and 100000 slot 1.
    static Scene* scenes[2] = {};
    Scene*& scene = scenes[count > 10000 ? 1 : 0];
    if (scene != nullptr)
        return *scene;
    scene = new Scene();
    // The fixed seed gives runs of the same build the same scene, so their visible counts can be
    // compared.
    std::mt19937 random(42);
    std::uniform_real_distribution<float> position(-500.0f, 500.0f), size(0.2f, 3.0f);
    scene->nodes.resize((size_t)count);
    scene->records.resize((size_t)count);
    scene->indices.resize((size_t)count);
    for (int32_t i = 0; i < count; ++i)
    {
        scene->nodes[(size_t)i].renderer = &scene->renderer;
        scene->nodes[(size_t)i].layer = (int32_t)(random() % 10);
        scene->records[(size_t)i].worldBounds =
            AABB(Vector3f(position(random), position(random), position(random)),
                 Vector3f(size(random), size(random), size(random)));
    }
    Matrix4x4f projection, view;
    projection.SetPerspective(60.0f, 16.0f / 9.0f, 0.3f, 500.0f);
    // Negates z: a point at world z = 10 gets view z = -10.
    view.SetScale(Vector3f(1.0f, 1.0f, -1.0f));
    Plane planes[6];
    ExtractFrustumPlanes(projection * view, planes);
    CameraCullParameters& p = scene->parameters;
    SetCullingPlanes(p, planes, 6);
    p.cullingMask = 0xFFFFFFFFu;
    p.layerCullMode = kLayerCullPlanar;
    for (int i = 0; i < 32; ++i)
        p.layerFarDistances[i] = i == 8 ? 100.0f : 500.0f;
    p.rendererLists[kDynamicRendererList] = {scene->records.data(), scene->nodes.data(), count};
    return *scene;
}

double CullOnce(Scene& scene)
{
    RendererListCullOutput output;
    // The count restarts at 0 on each call, so the index buffer is reused from its beginning.
    output.lists[kDynamicRendererList] = {scene.indices.data(), 0, (int32_t)scene.indices.size()};
    JobHandle handle, none;
    ScheduleRendererListCulling(handle, scene.parameters, output, none);
    // The output lives on this stack frame, so the jobs must be done before its count is read and
    // the function returns.
    WaitForJobCompletion(handle);
    return output.lists[kDynamicRendererList].count;
}

// The baseline: the jobs' three passes over the whole list, on this thread.
double CullOnOneThread(Scene& scene, std::vector<int32_t>& indices)
{
    const RendererCullList& list = scene.parameters.rendererLists[kDynamicRendererList];
    CullIndexList out{indices.data(), 0, (int32_t)indices.size()};
    // This pass fills the index list from the whole node range; the next two only narrow what it
    // left, so it must come first.
    CullNodesByVisibility(scene.parameters, list.nodes, 0, list.count, out);
    CullIndicesByPlanes(scene.parameters, list.bounds, out);
    CullIndicesByLayerDistance(scene.parameters, list.nodes, list.bounds, out);
    return out.count;
}

void CullRenderers(benchmark::State& state)
{
    const int32_t count = (int32_t)state.range(0);
    const int32_t workers = (int32_t)state.range(1);
    Scene& scene = GetScene(count);
    CreateJobScheduler(workers);
    // A separate buffer keeps the baseline from writing into the indices the jobs fill.
    std::vector<int32_t> baselineIndices((size_t)count);
    double visible = 0, engineSeconds = 0.0, baselineSeconds = 0.0;
    for (auto _ : state)
    {
        auto start = std::chrono::steady_clock::now();
        const double expected = CullOnOneThread(scene, baselineIndices);
        baselineSeconds += BenchSecondsSince(start);
        start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(visible = CullOnce(scene));
        const double seconds = BenchSecondsSince(start);
        engineSeconds += seconds;
        // Only the jobs' time is reported; the baseline runs in the same iteration but is left
        // out.
        state.SetIterationTime(seconds);
        // Compares the number of survivors, not which renderers they are.
        if (visible != expected)
            state.SkipWithError("the jobs and the one thread disagree");
    }
    state.SetItemsProcessed(state.iterations() * count);
    // Read while the scheduler still exists; it is destroyed below so that the next argument pair
    // can create its own.
    state.counters["workers"] = GetJobWorkerCount();
    state.counters["visible"] = visible;
    state.counters["one_thread_us"] = benchmark::Counter(baselineSeconds * 1e6 / (double)state.iterations());
    DestroyJobScheduler();
    // Only the all-workers runs (-1) record a ratio. A baseline of 300 us against 100 us for the
    // jobs gives 3.0, and the goal is at least 1.0.
    if (workers < 0 && engineSeconds > 0.0)
        RecordBenchRatio("cull " + std::to_string(count) + ": all workers' speed-up over one thread",
                         baselineSeconds / engineSeconds, {1.0, false});
}
} // namespace

// Each pair is renderer count, then workers. Manual time makes the benchmark use the seconds
// passed to SetIterationTime.
BENCHMARK(CullRenderers)
    ->Args({10000, 1})
    ->Args({10000, -1})
    ->Args({100000, 1})
    ->Args({100000, -1})
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime();

int main(int argc, char** argv)
{
    RecordMainThread();
    MemoryManager::Get().ThreadInitialize();
    return RunBenchmarksAndPrintRatios(argc, argv);
}
