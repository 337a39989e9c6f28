#pragma once
// The device set-up of lights for the forward and per-vertex loops: the main light of a base pass
// with its four vertex lights, one additional light of an add pass with its scissor rectangle, and
// the eight lights of the per-vertex loop. Lights gone since the cull are left out.
#include <cstdint>

#include "Runtime/Camera/Rectf.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Lighting/ActiveLights.h"

class GfxDevice;
class Light;
struct ShaderKeywordSet;

// Clears the five light keywords and sets the light's.
void SetLightKeyword(const Light& light, ShaderKeywordSet& keywords);
// "_LightColor0" = final colour x multiplier; the cookie as "_LightTexture0".
void SetColorAndCookie(const Light& light, float multiplier);
// Writes "_LightMatrix0" when the light's kind has one.
void WriteLightMatrix(const Light& light);

void SetupMainLightForwardBase(const ForwardLightsBlock& block, ShaderKeywordSet& keywords);
// False when the light is gone (nothing to draw for it).
bool SetupAdditionalLightForwardAdd(const ActiveLight& light, float fade, ShaderKeywordSet& keywords);
// At most 8 lights; null entries (lights gone) count as empty slots.
void SetupVertexLights(int32_t count, const ActiveLight* const* lights, ShaderKeywordSet& keywords);

// The light's normalised rectangle in the viewport, in pixels (flags bit 0: without the viewport's
// origin), as the device scissor.
RectInt ComputeLightScissorRect(const float screenRect[4], const Rectf& viewport, uint32_t flags);
void SetLightScissorRect(const float screenRect[4], const Rectf& viewport, uint32_t flags, GfxDevice& device);
void SetLightScissorEnabled(bool enable, const RectInt& rect, GfxDevice& device);
