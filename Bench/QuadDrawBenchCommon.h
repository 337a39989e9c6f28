#pragma once
// The sprite-quad workload the draw benchmarks share: one mesh of N screen-aligned quads re-filled
// every frame, 36-byte vertices (position float3, colour float4, UV float2: the mesh's own layout
// for script-set colours), 16-bit
// indices (six a quad over four vertices), drawn into a 1280 x 720 target. The raw GLES benchmark
// and the engine-frame benchmarks fill the same bytes with the same generator.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

constexpr int32_t kQuadBenchWidth = 1280;
constexpr int32_t kQuadBenchHeight = 720;
// 16-bit indices reach 65536 vertices: 16384 quads.
constexpr int32_t kQuadBenchMaxQuads = 16384;

struct QuadBenchVertex
{
    float position[3];
    float colour[4];
    float uv[2];
};
static_assert(sizeof(QuadBenchVertex) == 36, "the quad benchmarks measure 36-byte vertices");

// Byte offsets of the three attributes inside a vertex.
constexpr size_t kQuadBenchPositionOffset = offsetof(QuadBenchVertex, position);
constexpr size_t kQuadBenchColourOffset = offsetof(QuadBenchVertex, colour);
constexpr size_t kQuadBenchUVOffset = offsetof(QuadBenchVertex, uv);

// Fills quadCount quads (clamped to kQuadBenchMaxQuads) of 16 x 16 pixels laid over the target in
// clip space, their positions shifted by frame so that every frame's bytes differ. vertices gets
// 4 per quad; indices, when given, 6 per quad (0 1 2, 2 1 3 of each quad: clockwise on screen).
inline void FillQuadBenchMesh(int32_t quadCount, uint32_t frame, std::vector<QuadBenchVertex>& vertices,
                              std::vector<uint16_t>* indices)
{
    if (quadCount < 0)
        quadCount = 0;
    if (quadCount > kQuadBenchMaxQuads)
        quadCount = kQuadBenchMaxQuads;
    vertices.resize((size_t)quadCount * 4);
    const float pixelX = 2.0f / (float)kQuadBenchWidth;
    const float pixelY = 2.0f / (float)kQuadBenchHeight;
    const int32_t columns = kQuadBenchWidth / 16;
    const int32_t rows = kQuadBenchHeight / 16;
    const float shift = (float)(frame % 16u) * pixelX;
    for (int32_t q = 0; q < quadCount; ++q)
    {
        const int32_t cell = q % (columns * rows);
        const float x0 = -1.0f + (float)(cell % columns) * 16.0f * pixelX + shift;
        const float y0 = -1.0f + (float)(cell / columns) * 16.0f * pixelY;
        const float x1 = x0 + 16.0f * pixelX;
        const float y1 = y0 + 16.0f * pixelY;
        const uint8_t r = (uint8_t)(q * 37u), g = (uint8_t)(q * 11u + frame), b = (uint8_t)(q * 5u);
        const float cr = (float)r / 255.0f, cg = (float)g / 255.0f, cb = (float)b / 255.0f, a = 192.0f / 255.0f;
        QuadBenchVertex* v = &vertices[(size_t)q * 4];
        v[0] = {{x0, y1, 0.0f}, {cr, cg, cb, a}, {0.0f, 1.0f}};
        v[1] = {{x1, y1, 0.0f}, {cr, cg, cb, a}, {1.0f, 1.0f}};
        v[2] = {{x0, y0, 0.0f}, {cr, cg, cb, a}, {0.0f, 0.0f}};
        v[3] = {{x1, y0, 0.0f}, {cr, cg, cb, a}, {1.0f, 0.0f}};
    }
    if (indices == nullptr)
        return;
    indices->resize((size_t)quadCount * 6);
    for (int32_t q = 0; q < quadCount; ++q)
    {
        const uint16_t base = (uint16_t)(q * 4);
        uint16_t* i = &(*indices)[(size_t)q * 6];
        i[0] = base;
        i[1] = (uint16_t)(base + 1);
        i[2] = (uint16_t)(base + 2);
        i[3] = (uint16_t)(base + 2);
        i[4] = (uint16_t)(base + 1);
        i[5] = (uint16_t)(base + 3);
    }
}
