// Dynamic batching of 2000 four-vertex quads per frame through the device's batching path into the
// recording device (call recording off), against a plain loop that writes the same transformed
// vertices into one buffer. Items are vertices.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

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

void BM_DynamicBatchingQuads(benchmark::State& state)
{
    Scene& scene = GetScene();
    RecordingGfxDevice device;
    device.SetRecordCalls(false);
    const VertexChannelBindings bindings;
    for (auto _ : state)
    {
        device.BeginDynamicBatching(bindings, kChannelMask, kStride, nullptr, kQuadCount * 4, kQuadCount * 6,
                                    kPrimitiveTriangles);
        for (uint32_t i = 0; i < kQuadCount; ++i)
            device.DynamicBatchMesh(scene.matrices[i], scene.data, 0, 4, scene.indices, 6, 0);
        device.EndDynamicBatching(0);
        device.EndDynamicVBOFrame();
        device.ClearDraws();
    }
    if (device.GetFrameStats().GetDynamicBatchStats().vertices !=
        (int32_t)(kQuadCount * 4 * state.iterations()))
        state.SkipWithError("the batches did not hold every quad");
    state.SetItemsProcessed(state.iterations() * kQuadCount * 4);
}
BENCHMARK(BM_DynamicBatchingQuads);

void BM_PlainTransformLoopQuads(benchmark::State& state)
{
    Scene& scene = GetScene();
    std::vector<uint8_t> buffer(kQuadCount * 4 * kStride);
    for (auto _ : state)
    {
        uint8_t* out = buffer.data();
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
        }
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kQuadCount * 4);
}
BENCHMARK(BM_PlainTransformLoopQuads);
} // namespace

BENCHMARK_MAIN();
