#pragma once
// Clearing part of a target (a viewport smaller than the target) with a quad needs the clear shader,
// which the device floor does not know: the render-texture code, which draws that quad, installs its
// function here when its class starts (RenderTexture::InitializeClass) and takes it back at cleanup.
#include <cstdint>

struct GlobalShaderState;

typedef void (*GfxClearQuadFunction)(uint32_t clearFlags, const float* color, GlobalShaderState* state);

void SetGfxClearQuadFunction(GfxClearQuadFunction function);
GfxClearQuadFunction GetGfxClearQuadFunction();
// Draws the clear quad through the installed function; nothing without one, as without a clear shader.
void GfxClearWithQuad(uint32_t clearFlags, const float* color, GlobalShaderState* state);
