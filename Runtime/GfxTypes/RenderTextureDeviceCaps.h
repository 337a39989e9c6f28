#pragma once
// What the render-texture code needs to know of the device beyond the graphics caps record: the
// device fills it when it starts, the render textures read it.
#include <cstdint>

constexpr int32_t kRTFormatCount = 22;
constexpr int32_t kDepthFormatCount = 3;

// Device answers the render-texture code needs that the graphics caps record does not carry. Set by
// the device's creator; tests set them directly. A sample mask has bit n set when n samples work.
struct RenderTextureDeviceCaps
{
    bool hasSampleableDepth2D = false;
    // Render-texture coordinates match the screen (OpenGL ES); false on Metal.
    bool textureCoordsBottomUp = true;
    uint32_t msaaSampleMaskLinear[kRTFormatCount] = {};
    uint32_t msaaSampleMaskSRGB[kRTFormatCount] = {};
    uint32_t msaaSampleMaskDepth[kDepthFormatCount] = {};
};
RenderTextureDeviceCaps& GetRenderTextureDeviceCaps();
