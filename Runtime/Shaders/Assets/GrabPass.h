#pragma once
// Grab passes: the current render target copied into a temporary render texture and published as a
// global texture property. The registry of grab textures is process-wide; main thread only.
#include <cstdint>

#include "Runtime/GfxDevice/GfxDeviceTypes.h"

class RenderTexture;

namespace ShaderDesc
{
// What a grab needs of the current camera. The cameras sit above the shaders, so the camera code
// installs the query at start-up; without it (or without a current camera) grabs do nothing.
struct GrabPassCamera
{
    // The camera's pixel rectangle.
    float pixelWidth = 0.0f;
    float pixelHeight = 0.0f;
    // The rectangle of the current render target, rounded to pixels.
    RectInt targetRect = {};
    // The camera renders in HDR this frame.
    bool hdr = false;
};
using GrabPassCameraFunction = bool (*)(GrabPassCamera* camera);
void SetGrabPassCameraFunction(GrabPassCameraFunction function);

// grabTextureName -1 grabs into the default "_GrabTexture", refilled by every grab; a named grab is
// filled once until the registry is released and only bound again after that.
void ApplyGrabPass(int32_t grabTextureName);
// Returns every grab texture to the temporary pool and empties the registry; the cameras call it
// when they have rendered their scene.
void ReleaseGrabTextures();
// Empties the registry without touching the textures, once the temporary pool itself is gone.
void ForgetGrabTextures();
// Registry entries, the default one included, and the texture under a name (-1: the default); for
// tests.
int32_t GetGrabTextureCount();
RenderTexture* FindGrabTexture(int32_t grabTextureName);
} // namespace ShaderDesc
