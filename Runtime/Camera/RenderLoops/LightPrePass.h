#pragma once
// The light pre-pass loop (rendering path 2): a base pass writes normals and the stencil bits, the
// lights gather in a light buffer, a final pass draws the objects again lit by it. Objects whose
// shader has no pre-pass subshader come back in the leftover list for the forward loop.
#include <cstdint>

#include "Runtime/Core/Containers/dynamic_array.h"

class CameraRenderLoop;
class RenderTexture;
struct ActiveLights;
struct RenderObjectEntry;

void RenderLightPrePass(CameraRenderLoop& loop, dynamic_array<RenderObjectEntry>& opaque,
                        dynamic_array<RenderObjectEntry>& leftover, RenderTexture*& depthTexture,
                        RenderTexture*& depthNormalsTexture, const ActiveLights* lights,
                        bool& depthTextureFlag);
