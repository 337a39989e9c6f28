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
                        RenderTexture*& depthNormalsTexture, const ActiveLights* lights, bool& depthTextureFlag);

// What the geometry passes of both deferred paths share.
namespace DeferredGeometry
{
// The stencil reference of an object's geometry pass (without the device's user bits).
int32_t ObjectStencilReference(bool lightProbeLitOrLightmapped, bool inShadowRange, int32_t layerStencilBit);
// Whether the object lies within the shadow distance (its bounds reach it).
bool InShadowRange(const RenderObjectEntry& entry, const CameraRenderLoop& loop, float shadowDistance);
} // namespace DeferredGeometry
