#pragma once
// Cube-map filters on the GPU: blending two cube maps into a third, and building a blurred mip chain
// by copying and blurring between two cube render textures. Every face of every mip is one
// full-target quad whose corners carry that face's cube directions, drawn with "Hidden/CubeBlend",
// "Hidden/CubeCopy" or "Hidden/CubeBlur". Reflection probes are their callers. Main thread only.
#include <cstdint>

class GfxDevice;
class RenderTexture;
class Texture;

// The corner directions c0 .. c3 of each face in cube-map order (+X, -X, +Y, -Y, +Z, -Z).
extern const float kCubeFaceCorners[6][4][3];

// Blends a and b into every mip and face of destination (blend clamped to [0, 1]). False when a
// texture is null or not a cube, or the blend shader is missing; nothing is drawn then.
bool BlendCubemaps(Texture* a, Texture* b, RenderTexture* destination, float blend);

// The blurred mip chain of source (its mip 0 the image; every size from source) through target.
// Face mask bit j selects face j; mips are compared with the first and last blurred mip as unsigned
// numbers (last -1: no upper limit). -1 when a texture is null or not a cube or a shader is missing;
// 1 when the chain is complete (the 1-pixel mip processed in a call whose mask has face 5), else 0.
// Only mips that both textures hold are drawn. Both cubes should keep their own mips (generate mips
// off, which needs depth format 0): a cube that generates its mips rebuilds the chain from level 0
// whenever level 0 is left, over the blurred levels.
int32_t CubemapCopyAndBlur(RenderTexture* source, RenderTexture* target, uint32_t flags, uint32_t faceMask,
                           int32_t firstBlurredMip, int32_t lastBlurredMip, bool finalize);

// The roughness level the fill pass samples for target mip t of a chain of size n whose copy pass
// ended at mip lastCopied.
float CubemapFillLevel(int32_t n, int32_t t, int32_t lastCopied);
