#pragma once
// Shadow-map rendering: a finished shadow-map job turned into a shadow map on the main thread. The
// casters of every cube face, cascade tile or spot view are sorted by a 64-bit key (two-sided last,
// then material, geometry and depth) and drawn in batches with their shadow-caster passes. Every
// device state changed here is restored before the return.
#include <cstdint>

class RenderTexture;
class ShadowMapJobHeader;
struct GlobalShaderState;

struct ShadowCasterSortItem
{
    uint64_t key;
    int64_t rangeIndex;
    int64_t passIndex;
};

// A temporary render texture (the caller releases it) or null. Waits for the header's job.
RenderTexture* RenderShadowMap(ShadowMapJobHeader& header, GlobalShaderState* passContext);
// Draws the casters whose cascade mask has bit viewIndex.
void RenderShadowCasters(ShadowMapJobHeader& header, int32_t viewIndex, GlobalShaderState* passContext);

// The key of one caster pass. A depth that is not finite (a centre with clip w of 0) sorts as 1.
uint64_t MakeShadowCasterSortKey(bool twoSided, uint32_t materialKey, int32_t geometryKey, float depth);
