// Dynamic batching of 2000 four-vertex quads per frame through the device's batching path into the
// recording device (call recording off), against a plain loop that writes the same transformed
// vertices and rebased indices into one buffer each, in the same iterations. Items are vertices.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "Bench/BenchRatio.h"

#include "Runtime/Core/Allocator/MemoryManager.h"
#include "Runtime/GfxDevice/DynamicVBO.h"
#include "Runtime/Mesh/VertexData.h"
#include "Tests/Support/RecordingGfxDevice.h"

namespace
{
constexpr uint32_t kQuadCount = 2000;
constexpr uint32_t kStride = 16;
constexpr uint32_t kChannelMask = kChannelMaskVertex | kChannelMaskColor;

// One quad mesh (position and colour) and one world matrix per quad.
struct Scene
{
    uint8_t vertices[4 * kStride];
    uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    MeshBatchVertexData data;
    std::vector<Matrix4x4f> matrices;

    Scene()
    {
        MemoryManager::Get().ThreadInitialize();
        const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (int v = 0; v < 4; ++v)
        {
            const float p[3] = {corners[v][0], corners[v][1], 0.0f};
            std::memcpy(vertices + v * kStride, p, sizeof(p));
            const uint8_t color[4] = {255, (uint8_t)(v * 60), 0, 255};
            std::memcpy(vertices + v * kStride + 12, color, sizeof(color));
        }
        data.data = vertices;
        data.vertexCount = 4;
        data.stride = kStride;
        data.channels.channels[kShaderChannelVertex] = ChannelInfo{0, 0, kChannelFormatFloat, 3};
        data.channels.channels[kShaderChannelColor] = ChannelInfo{0, 12, kChannelFormatColor, 4};
        data.channelMask = kChannelMask;
        matrices.resize(kQuadCount);
        for (uint32_t i = 0; i < kQuadCount; ++i)
        {
            matrices[i].SetTranslate(Vector3f((float)(i % 50) * 2.0f, (float)(i / 50) * 2.0f, 0.0f));
            matrices[i].Scale(Vector3f(1.5f, 1.5f, 1.0f));
        }
    }
};

Scene& GetScene()
{
    static Scene scene;
    return scene;
}

// The baseline: the same transformed vertices (position by the matrix, colour copied) and the same
// rebased indices written into one vertex and one index buffer by a plain loop.
void PlainBatch(const Scene& scene, std::vector<uint8_t>& vertices, std::vector<uint16_t>& indices)
{
    uint8_t* out = vertices.data();
    uint16_t* outIndices = indices.data();
    for (uint32_t i = 0; i < kQuadCount; ++i)
    {
        const float* m = scene.matrices[i].m_Data;
        for (int v = 0; v < 4; ++v, out += kStride)
        {
            const uint8_t* in = scene.vertices + v * kStride;
            float p[3];
            std::memcpy(p, in, sizeof(p));
            float r[3];
            for (int c = 0; c < 3; ++c)
                r[c] = m[c] * p[0] + m[c + 4] * p[1] + m[c + 8] * p[2] + m[c + 12];
            std::memcpy(out, r, sizeof(r));
            std::memcpy(out + 12, in + 12, 4);
        }
        const uint16_t base = (uint16_t)(i * 4);
        for (int k = 0; k < 6; ++k)
            *outIndices++ = (uint16_t)(scene.indices[k] + base);
    }
}

// Each iteration batches the quads through the device, then writes the same bytes with the plain
// loop; the ratio compares the two sums.
void BM_DynamicBatchingQuads(benchmark::State& state)
{
    Scene& scene = GetScene();
    RecordingGfxDevice device;
    device.SetRecordCalls(false);
    const VertexChannelBindings bindings;
    std::vector<uint8_t> vertices(kQuadCount * 4 * kStride);
    std::vector<uint16_t> indices(kQuadCount * 6);
    double engineSeconds = 0.0, plainSeconds = 0.0;
    for (auto _ : state)
    {
        auto start = std::chrono::steady_clock::now();
        device.BeginDynamicBatching(bindings, kChannelMask, kStride, nullptr, kQuadCount * 4, kQuadCount * 6,
                                    kPrimitiveTriangles);
        for (uint32_t i = 0; i < kQuadCount; ++i)
            device.DynamicBatchMesh(scene.matrices[i], scene.data, 0, 4, scene.indices, 6, 0);
        device.EndDynamicBatching(0);
        const double seconds = BenchSecondsSince(start);
        engineSeconds += seconds;
        state.SetIterationTime(seconds);
        device.EndDynamicVBOFrame();
        device.ClearDraws();

        start = std::chrono::steady_clock::now();
        PlainBatch(scene, vertices, indices);
        benchmark::DoNotOptimize(vertices.data());
        benchmark::DoNotOptimize(indices.data());
        benchmark::ClobberMemory();
        plainSeconds += BenchSecondsSince(start);
    }
    if (device.GetFrameStats().GetDynamicBatchStats().vertices !=
        (int32_t)(kQuadCount * 4 * state.iterations()))
        state.SkipWithError("the batches did not hold every quad");
    state.SetItemsProcessed(state.iterations() * kQuadCount * 4);
    state.counters["plain_us"] = benchmark::Counter(plainSeconds * 1e6 / (double)state.iterations());
    if (plainSeconds > 0.0)
        RecordBenchRatio("dynamic batching / plain loop, 2000 quads", engineSeconds / plainSeconds,
                         BenchRatioGoal{1.5, true});
}
BENCHMARK(BM_DynamicBatchingQuads)->UseManualTime();
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintBenchRatios();
    return 0;
}
