#pragma once
// The forward render loop: one pass entry per usable pass of every object, sorted, then drawn through
// a DrawBatchQueue with ambient and spherical-harmonics lighting per object.
#include <cstdint>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Jobs/JobTypes.h"
#include "Runtime/Shaders/ShaderDesc/ShaderTags.h"

class CameraRenderLoop;
class DrawBatchQueue;
struct ActiveLights;
struct PerObjectShaderParams;
struct RenderObjectEntry;
namespace ShaderDesc
{
class Pass;
}

// The passes' light modes, as the shader tags name them.
using enum ShaderDesc::LightMode;

constexpr uint32_t kForwardPassFirstBit = 1u << 24;
constexpr uint32_t kForwardPassMultipleBit = 1u << 25;

struct ForwardPassEntry
{
    ShaderDesc::Pass* pass;
    int32_t entryIndex;
    // Bits 0-7 pass index, 8-15 light mode, 24 first usable pass, 25 two or more usable passes.
    uint32_t flags;

    int32_t GetPassIndex() const { return (int32_t)(flags & 0xFF); }
    int32_t GetLightMode() const { return (int32_t)((flags >> 8) & 0xFF); }
};

// Packs the pass index and light mode, each clamped to 0..255 rather than wrapped.
uint32_t MakeForwardPassFlags(int32_t passIndex, int32_t lightMode);

void RenderForward(CameraRenderLoop& loop, dynamic_array<RenderObjectEntry>& entries, bool opaque,
                   bool leftover, const ActiveLights* activeLights, bool clearFirst);

bool IsForwardPassUsable(uint32_t qualityMask, uint32_t passMask, int32_t lightMode, bool lightmapped,
                         bool rgbmLightmaps, bool perVertexFallback, bool hasAdditionalLights);

// Sorts the pass entries in one of the two orders: the caller's thread sorts the top level and hands
// large parts to up to four sub-jobs; outJob is the finishing job that waits for them, which must be
// waited for before the entries are read. passes and entries must stay alive until then. When no
// part went to a sub-job the entries are sorted at the return and outJob is left unset.
void ScheduleForwardPassSort(JobHandle& outJob, ForwardPassEntry* passes, int32_t count,
                             const RenderObjectEntry* entries, bool coarseDistance, bool opaque);

// Sort and wait; the entries are the render-object list the pass entries index.
void SortForwardPassesOpaque(ForwardPassEntry* passes, int32_t count, const RenderObjectEntry* entries,
                             bool coarseDistance);
void SortForwardPassesTransparent(ForwardPassEntry* passes, int32_t count, const RenderObjectEntry* entries,
                                  bool coarseDistance);
// The two orders as comparisons (true: a before b).
bool CompareForwardPassesOpaque(const ForwardPassEntry& a, const ForwardPassEntry& b,
                                const RenderObjectEntry* entries, bool coarseDistance);
bool CompareForwardPassesTransparent(const ForwardPassEntry& a, const ForwardPassEntry& b,
                                     const RenderObjectEntry* entries, bool coarseDistance);

// 27 floats (9 coefficients of R, then G, then B) into "vexel_SHA*", "vexel_SHB*", "vexel_SHC" of the
// queue's pending properties and the device's built-in values; flushes queued draws first.
void ApplySHParams(DrawBatchQueue& queue, const float sh[27]);
// The two reflection probes of an object through the queue's pending properties; flushes first.
void ApplyReflectionProbeParams(DrawBatchQueue& queue, const PerObjectShaderParams& params);
