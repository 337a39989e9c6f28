#pragma once
// The inputs the GI kit solves with: every system's albedo and emission rendered with the materials'
// META passes into the system's uv2 space (twice the size, dilated and box-filtered once), one
// renderer's emission patched in place, the ambient environment as six small cube faces of linear
// floats, and the quantised keys that tell the runtime manager when the environment or a light
// changed. Main thread.
#include <cstdint>
#include <vector>

#include "Runtime/Core/Hash/Hash128.h"
#include "Runtime/Core/Math/Color.h"
#include "Runtime/Core/Math/Matrix4x4.h"
#include "Runtime/Core/Math/Vector3.h"
#include "Runtime/Core/Math/Vector4.h"

struct RadiosityData;
namespace Vexel
{
class Material;
}

struct GIRendererRecord
{
    int32_t rendererInstanceID;
    Vector4f scaleOffset;
};

enum GIInputKind
{
    kGIInputAlbedo = 0,
    kGIInputEmission = 1,
};

bool RenderSystemAlbedoAndEmission(const Hash128& systemGuid, bool realtime, bool allEmissive);
bool RenderInputImage(GIInputKind kind, int32_t width, int32_t height, const std::vector<GIRendererRecord>& records,
                      int32_t metaFlags, std::vector<uint8_t>& image);
// In place over width x height RGBA texels: dilation passes (chart map optional, one index per
// texel), then 2 x 2 downsample passes; the result is the first (width >> n) x (height >> n) texels.
void DilateAndDownsample(std::vector<uint8_t>& image, int32_t& width, int32_t& height, int32_t downsamplePasses,
                         int32_t dilationPasses, const uint32_t* chartMap);
// False for a non-finite colour (with a warning) and when the system has no emission data.
bool UpdateRendererEmission(const Hash128& rendererInstanceHash, RadiosityData* data, const ColorRGBA& color);
bool CaptureEnvironment(int32_t resolution, float* buffer);
// The skybox draw of one face of the skybox-mode capture: false without a sky material or device.
bool DrawEnvironmentSkyboxFace(int32_t face);

Hash128 HashVector3Quantized(const Vector3f& v);
Hash128 HashMatrixQuantized(const Matrix4x4f& m);
Hash128 HashMaterialProperties(Vexel::Material& material);
