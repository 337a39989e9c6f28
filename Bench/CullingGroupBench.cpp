// The culling groups' per-cull work: 100,000 spheres in four groups with three distance bands each,
// tested against a camera's frustum planes and banded by the groups' jobs on one worker and on all
// of them, each iteration against a plain loop on the calling thread that does the same plane and
// band tests into its own state bytes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <vector>

#include "Bench/BenchRatio.h"
#include "Runtime/Camera/CameraUtility.h"
#include "Runtime/Camera/CullingGroups.h"
#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Allocator/MemoryManager.h"
#include "Runtime/Core/Geometry/CullingPlanes.h"
#include "Runtime/Core/Jobs/JobScheduler.h"
#include "Runtime/Core/Math/Matrix4x4.h"
#include "Runtime/Core/Threads/ThreadId.h"
#include "Runtime/Lighting/CullingParameters.h"

namespace
{
// The plain loop's state bytes lie group after group, so kGroups and kSpheresPerGroup also fix
// where each sphere's byte is found when the two results are compared.
constexpr int32_t kGroups = 4;
constexpr int32_t kSpheresPerGroup = 25000;
constexpr int32_t kCamera = 1;
// Distances in rising order. A sphere's band is the number of these it lies beyond, from 0 to 3,
// and 3 means past the last one.
const float kBands[3] = {10.0f, 30.0f, 60.0f};

struct World
{
    CameraCullParameters parameters;
    std::vector<CullingSphere> spheres[kGroups];
    CullingGroup* groups[kGroups] = {};
    Vector3f reference{0.0f, 0.0f, 0.0f};
};

// Builds the spheres and groups on the first call and hands back the same world afterwards, so the
// runs with different worker counts cull the same data and each group is added to the manager
// once. The world is never freed.
World& GetWorld()
{
    static World* world = nullptr;
    if (world != nullptr)
        return *world;
    world = new World();
    Matrix4x4f projection;
    projection.SetPerspective(60.0f, 1.0f, 0.3f, 100.0f);
    // The view turns +z into the projection's forward -z.
    Matrix4x4f view;
    view.SetScale(Vector3f(1.0f, 1.0f, -1.0f));
    Plane planes[6];
    ExtractFrustumPlanes(projection * view, planes);
    for (int i = 0; i < 6; ++i)
        world->parameters.cullingPlanes[i] = planes[i];
    world->parameters.planeCount = 6;
    // The planes are stored plain and packed; the plain loop reads the packed form.
    world->parameters.packedPlaneCount = PackPlanesSIMD(planes, 6, world->parameters.packedPlanes);
    // A fixed seed keeps the spheres the same from run to run.
    std::mt19937 random(11);
    std::uniform_real_distribution<float> position(-100.0f, 100.0f), radius(0.1f, 2.0f);
    for (int g = 0; g < kGroups; ++g)
    {
        // The vector is filled before its data pointer goes to the group, because a later
        // push_back could move the storage.
        for (int i = 0; i < kSpheresPerGroup; ++i)
            world->spheres[g].push_back(CullingSphere{
                Vector3f(position(random), position(random), position(random)), radius(random)});
        CullingGroup* group = VexelNew<CullingGroup>(kMemCulling, nullptr);
        group->SetTargetCamera(kCamera);
        group->SetBoundingSpheres(world->spheres[g].data(), kSpheresPerGroup);
        group->SetDistanceBands(kBands, 3);
        group->SetDistanceReference(0, world->reference);
        GetCullingGroupManager().Add(*group);
        world->groups[g] = group;
    }
    return *world;
}

// The same plane and band tests, one sphere after another.
void CullOnOneThread(const World& world, std::vector<uint8_t>& states)
{
    // Squared once here so that the loop can compare squared distances and needs no square root.
    const float squared[3] = {kBands[0] * kBands[0], kBands[1] * kBands[1], kBands[2] * kBands[2]};
    size_t at = 0;
    for (int g = 0; g < kGroups; ++g)
        for (const CullingSphere& s : world.spheres[g])
        {
            const Vector3f d = s.center - world.reference;
            // The squared distance to the centre less the squared radius. At distance 30.05 with
            // radius 2 this is about 903 - 4 = 899, below 900, so the sphere stays in band 1
            // though its centre is past 30.
            const float v = Dot(d, d) - s.radius * s.radius;
            uint8_t band = 0;
            for (float threshold : squared)
                band += v > threshold ? 1 : 0;
            // The band sits in the low bits and the visible bit is added to it. A sphere in band 3
            // ends as plain 3, even when it touches the frustum.
            uint8_t state = band;
            if (IntersectSpherePlanesSIMD(Sphere(s.center, s.radius), world.parameters.packedPlanes,
                                          world.parameters.packedPlaneCount))
                state |= kCullingGroupVisibleBit;
            // Beyond the last band a sphere is not visible.
            if (band >= 3)
                state &= 0x7F;
            // The index runs on across the groups: sphere 97 of group 2 is at 2 * 25000 + 97 =
            // 50097.
            states[at++] = state;
        }
}

void CullSpheres(benchmark::State& state)
{
    const int32_t workers = (int32_t)state.range(0);
    World& world = GetWorld();
    CreateJobScheduler(workers);
    // Sized in full up front, since the plain loop writes by index and does not grow it.
    std::vector<uint8_t> baseline((size_t)kGroups * kSpheresPerGroup);
    double engineSeconds = 0.0, baselineSeconds = 0.0;
    for (auto _ : state)
    {
        auto start = std::chrono::steady_clock::now();
        CullOnOneThread(world, baseline);
        baselineSeconds += BenchSecondsSince(start);
        start = std::chrono::steady_clock::now();
        JobHandle handle;
        GetCullingGroupManager().ScheduleJobs(handle, world.parameters, kCamera);
        // The wait belongs to the timed span: scheduling alone does not finish the work, and the
        // states read below must be complete.
        WaitForJobCompletion(handle);
        const double seconds = BenchSecondsSince(start);
        engineSeconds += seconds;
        state.SetIterationTime(seconds);
        // Checks every 97th sphere, 258 in each group, outside both timings. The break leaves only
        // the current group's loop.
        for (int g = 0; g < kGroups; ++g)
            for (int i = 0; i < kSpheresPerGroup; i += 97)
                if (world.groups[g]->GetState(i) != baseline[(size_t)g * kSpheresPerGroup + (size_t)i])
                {
                    state.SkipWithError("the jobs and the one thread disagree");
                    break;
                }
    }
    state.SetItemsProcessed(state.iterations() * kGroups * kSpheresPerGroup);
    state.counters["workers"] = GetJobWorkerCount();
    DestroyJobScheduler();
    // One worker is read as a cost, engine time over loop time, where lower is better. All workers
    // are read as a speed-up, the same ratio turned over.
    if (engineSeconds > 0.0)
    {
        if (workers == 1)
            RecordBenchRatio("culling groups 100,000 spheres: one worker / plain loop",
                             engineSeconds / baselineSeconds, {1.0, true});
        else
            RecordBenchRatio("culling groups 100,000 spheres: all workers' speed-up over the plain loop",
                             baselineSeconds / engineSeconds, {1.0, false, true});
    }
}
} // namespace

// Manual time makes the reported figure the jobs' time alone, without the plain loop or the check.
BENCHMARK(CullSpheres)->Arg(1)->Arg(-1)->Unit(benchmark::kMicrosecond)->UseManualTime();

int main(int argc, char** argv)
{
    RecordMainThread();
    MemoryManager::Get().ThreadInitialize();
    return RunBenchmarksAndPrintRatios(argc, argv);
}
