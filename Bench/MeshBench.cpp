// The game's mesh path: 2000 quads (8000 vertices with UV and colour) set through the scripting entry
// points and uploaded by a draw, per frame, against a memcpy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/VertexChannelBindings.h"
#include "Runtime/Mesh/Mesh.h"
#include "Tests/Support/RecordingGfxDevice.h"

namespace
{
constexpr uint32_t kQuads = 2000;
constexpr uint32_t kVertices = kQuads * 4;

struct QuadFrame
{
    std::vector<Vector3f> positions;
    std::vector<float> uvs, colours;
    std::vector<int32_t> triangles;
    QuadFrame() : positions(kVertices), uvs(kVertices * 2), colours(kVertices * 4, 1.0f), triangles(kQuads * 6)
    {
        for (uint32_t q = 0; q < kQuads; ++q)
        {
            const float x = (float)(q % 50), y = (float)(q / 50);
            const Vector3f corners[4] = {{x, y, 0}, {x + 1, y, 0}, {x + 1, y + 1, 0}, {x, y + 1, 0}};
            const float uv[8] = {0, 0, 1, 0, 1, 1, 0, 1};
            for (int i = 0; i < 4; ++i)
                positions[q * 4 + i] = corners[i];
            std::memcpy(&uvs[q * 8], uv, sizeof(uv));
            const int32_t t[6] = {0, 1, 2, 0, 2, 3};
            for (int i = 0; i < 6; ++i)
                triangles[q * 6 + i] = (int32_t)(q * 4) + t[i];
        }
    }
};

void BM_MeshSetAndUpload(benchmark::State& state)
{
    RecordingGfxDevice device;
    // The bytes are still copied into the recorded buffers; only the call log is off.
    device.SetRecordCalls(false);
    SetGfxDevice(&device);
    {
        QuadFrame frame;
        Mesh* mesh = VexelNew<Mesh>(kMemBaseObject, kMemBaseObject);
        VertexChannelBindings bindings;
        bindings.m_ChannelMask = 0x0D;
        for (auto _ : state)
        {
            mesh->ScriptSetVertices(frame.positions.data(), kVertices);
            mesh->ScriptSetUv(frame.uvs.data(), kVertices);
            mesh->ScriptSetColors(frame.colours.data(), kVertices);
            mesh->ScriptSetTriangles(frame.triangles.data(), kQuads * 6);
            DrawMeshSubset(bindings, *mesh, 0, 0, nullptr);
            device.ClearDraws();
        }
        mesh->CleanupBeforeDestroy();
        VexelDelete(mesh, kMemBaseObject);
    }
    SetGfxDevice(nullptr);
}
BENCHMARK(BM_MeshSetAndUpload);

// The same bytes: the vertex stream (36 bytes a vertex) and the 16-bit indices.
void BM_MemcpyBaseline(benchmark::State& state)
{
    std::vector<uint8_t> source(kVertices * 36 + kQuads * 12, 1), destination(source.size());
    for (auto _ : state)
    {
        std::memcpy(destination.data(), source.data(), source.size());
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MemcpyBaseline);
} // namespace

BENCHMARK_MAIN();
