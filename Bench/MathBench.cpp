// The two hot math kernels on each code path: 4x4 matrix products and boxes against six packed planes.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "Runtime/Core/Geometry/CullingPlanes.h"
#include "Runtime/Core/Math/Matrix4x4.h"

namespace
{
constexpr int kMatrixCount = 256;
constexpr int kBoxCount = 4096;

// Fixed seeds give the scalar and SIMD benchmarks the same inputs, so their times can be compared
// directly.
std::vector<Matrix4x4f> RandomMatrices(unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-2.0f, 2.0f);
    std::vector<Matrix4x4f> matrices(kMatrixCount);
    for (Matrix4x4f& m : matrices)
        for (float& v : m.m_Data)
            v = u(rng);
    return matrices;
}

// A camera-like frustum around the origin and boxes scattered so that about half are culled.
struct CullingScene
{
    Plane planes[6];
    PackedPlanes4 packed[2];
    int packedCount;
    std::vector<AABB> boxes;

    CullingScene()
    {
        // The side normals have unit length, as 0.64 + 0.36 = 1. Read as n·p + d >= 0, the first
        // two planes keep |x| <= 0.75 z, so 30 at z = 40, and the last two keep z between 0.3 and
        // 100.
        const Plane frustum[6] = {Plane(0.8f, 0, 0.6f, 0),  Plane(-0.8f, 0, 0.6f, 0), Plane(0, 0.8f, 0.6f, 0),
                                  Plane(0, -0.8f, 0.6f, 0), Plane(0, 0, 1, -0.3f),    Plane(0, 0, -1, 100)};
        for (int i = 0; i < 6; ++i)
            planes[i] = frustum[i];
        // Six planes in packs of four need two packs. Both forms hold the same planes, so each
        // test sees the same scene.
        packedCount = PackPlanesSIMD(planes, 6, packed);
        // The seed makes the scene repeat within one build. The order in which the constructor
        // arguments below draw their numbers is up to the compiler, so the boxes may differ
        // between builds.
        std::mt19937 rng(77);
        std::uniform_real_distribution<float> xy(-60.0f, 60.0f), z(-20.0f, 120.0f), size(0.1f, 3.0f);
        boxes.resize(kBoxCount);
        for (AABB& box : boxes)
            box = AABB(Vector3f(xy(rng), xy(rng), z(rng)), Vector3f(size(rng), size(rng), size(rng)));
    }
};

void BM_MultiplyMatrices4x4Scalar(benchmark::State& state)
{
    const std::vector<Matrix4x4f> a = RandomMatrices(1), b = RandomMatrices(2);
    std::vector<Matrix4x4f> out(kMatrixCount);
    for (auto _ : state)
    {
        for (int i = 0; i < kMatrixCount; ++i)
            MultiplyMatrices4x4Scalar(&a[i], &b[i], &out[i]);
        // Together with ClobberMemory this makes the products count as observed, so the stores
        // cannot be dropped.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kMatrixCount);
}
BENCHMARK(BM_MultiplyMatrices4x4Scalar);

void BM_MultiplyMatrices4x4Simd(benchmark::State& state)
{
    const std::vector<Matrix4x4f> a = RandomMatrices(1), b = RandomMatrices(2);
    std::vector<Matrix4x4f> out(kMatrixCount);
    for (auto _ : state)
    {
        for (int i = 0; i < kMatrixCount; ++i)
            MultiplyMatrices4x4Simd(&a[i], &b[i], &out[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kMatrixCount);
}
BENCHMARK(BM_MultiplyMatrices4x4Simd);

// A template, so each test's lambda has its own type and can be inlined into the loop without a
// function pointer.
template <class Test> void RunBoxTest(benchmark::State& state, Test test)
{
    const CullingScene scene;
    int visible = 0;
    for (auto _ : state)
    {
        // Reset on every pass, so the counter reports the boxes accepted in one pass, from 0 to
        // 4096, whatever the iteration count.
        visible = 0;
        for (const AABB& box : scene.boxes)
            visible += test(scene, box) ? 1 : 0;
        benchmark::DoNotOptimize(visible);
    }
    state.SetItemsProcessed(state.iterations() * kBoxCount);
    state.counters["visible"] = visible;
}

// One plane at a time, stopping at the first that rejects.
void BM_BoxesAgainst6PlanesScalar(benchmark::State& state)
{
    RunBoxTest(state,
               [](const CullingScene& s, const AABB& box) { return IntersectAABBPlanes(box, s.planes, 6); });
}
BENCHMARK(BM_BoxesAgainst6PlanesScalar);

void BM_BoxesAgainst6PlanesPackedPortable(benchmark::State& state)
{
    RunBoxTest(state, [](const CullingScene& s, const AABB& box)
               { return IntersectAABBPlanesSIMDPortable(box, s.packed, s.packedCount); });
}
BENCHMARK(BM_BoxesAgainst6PlanesPackedPortable);

void BM_BoxesAgainst6PlanesPackedSse2(benchmark::State& state)
{
    // Takes the same packs and count as the portable run, leaving the code path as the difference.
    RunBoxTest(state, [](const CullingScene& s, const AABB& box)
               { return IntersectAABBPlanesSIMDSse2(box, s.packed, s.packedCount); });
}
BENCHMARK(BM_BoxesAgainst6PlanesPackedSse2);
} // namespace

BENCHMARK_MAIN();
