#pragma once
// The per-vertex lit loop (rendering path 0): every object with its per-vertex subshader and the
// ALWAYS, VERTEX, VERTEXLM and VERTEXLMRGBM passes, lit in the vertex program by at most 8 lights.
#include <cstdint>

#include "Runtime/Core/Containers/dynamic_array.h"

class CameraRenderLoop;
struct ActiveLights;
struct RenderObjectEntry;
namespace ShaderDesc
{
class Pass;
}

constexpr uint32_t kVertexLitFirstPassBit = 1u << 16;
constexpr uint32_t kVertexLitMultiplePassesBit = 1u << 17;

struct VertexLitPassEntry
{
    ShaderDesc::Pass* pass;
    int32_t entryIndex;
    // Bits 0-7 pass index, 16 first usable pass, 17 two or more usable passes.
    uint32_t flags;
    int32_t GetPassIndex() const { return (int32_t)(flags & 0xFF); }
};

void RenderVertexLit(CameraRenderLoop& loop, dynamic_array<RenderObjectEntry>& entries, bool opaque,
                     const ActiveLights* activeLights, bool clearFirst);
bool IsVertexLitPassUsable(uint32_t qualityMask, uint32_t passMask, int32_t lightMode, bool lightmapped,
                           bool rgbmLightmaps);
// The two orders (true: a before b).
bool CompareVertexLitPassesOpaque(const VertexLitPassEntry& a, const VertexLitPassEntry& b,
                                  const RenderObjectEntry* entries, bool coarseDistance);
bool CompareVertexLitPassesTransparent(const VertexLitPassEntry& a, const VertexLitPassEntry& b,
                                       const RenderObjectEntry* entries, bool coarseDistance);
