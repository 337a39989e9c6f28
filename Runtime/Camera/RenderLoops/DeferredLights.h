#pragma once
// The lights of the deferred paths: each visible light drawn as a quad over its screen rectangle, a
// sphere or a spot pyramid that reads the G-buffer (deferred shading) or the normals buffer (light
// pre-pass) and adds its light into the lighting target. Lights whose volume lies between the near
// and far planes first mark the pixels inside it in stencil bit 4; the geometry passes' stencil bits
// keep each light to the objects it may light.
#include <cstdint>

#include "Runtime/Core/Math/Matrix4x4.h"

class CameraRenderLoop;
class GfxDevice;
class Mesh;
class RenderTexture;
struct ActiveLight;
struct GlobalShaderState;
struct LightLayerStencilMap;
struct LightShadowSetups;
struct RenderSurfaceBase;
namespace ShaderDesc
{
struct VertexChannels;
}
namespace Vexel
{
class Material;
}

// The passes a light is drawn with and their stencil references.
struct DeferredLightPasses
{
    int32_t passMode = 0;
    int32_t passCount = 1;
    int32_t references[2] = {0, 0};
};
// 2 for an area light; lightmapped: 1 for lightmapping 1, else 2; otherwise 0.
int32_t GetDeferredLightPassMode(int32_t type, bool actuallyLightmapped, int32_t lightmapping);
DeferredLightPasses GetDeferredLightPasses(int32_t passMode);

// The stencil test of one light pass.
struct DeferredLightStencil
{
    int32_t readMask = 0;
    int32_t writeMask = 255;
    int32_t reference = 0;
    // Keep (0) or, when the volume was marked, Zero (1) on pass, fail and depth-fail.
    int32_t operation = 0;
};
DeferredLightStencil GetDeferredLightStencil(int32_t passMode, int32_t passIndex, int32_t excludedBits,
                                             bool marked, const DeferredLightPasses& passes);

// Which shape a light is drawn with.
enum DeferredLightShape : int32_t
{
    kLightShapeQuad = 0,
    kLightShapePyramid = 1,
    kLightShapeCoarseSphere = 2,
    kLightShapeFineSphere = 3,
};
// drawAsQuad: the volume reaches the near plane and past the far plane, or the light is directional.
DeferredLightShape GetDeferredLightShape(int32_t type, bool drawAsQuad, float screenRectHeight);

// The built-in light-volume meshes, loaded once; null when the resource is missing.
Mesh* GetLightVolumeMesh(DeferredLightShape shape);

// A rectangle of the viewport (0..1) at a view depth, each vertex carrying its view ray as normal.
void DrawViewportQuad(CameraRenderLoop& loop, const ShaderDesc::VertexChannels* channels, float x0, float x1,
                      float y0, float y1, float depth);
// The colourless stencil pass that inverts bit 4 where the scene lies inside a closed volume.
const ShaderDesc::VertexChannels* SetupStencilVolumeMarking(GfxDevice& device, GlobalShaderState* passContext,
                                                            int32_t excludedBits, int32_t baseReference);

// The deferred shading lights into G-buffer target 3 (bound with the camera target's depth).
void RenderDeferredLights(CameraRenderLoop& loop, LightShadowSetups& setups, RenderTexture* const gbuffer[4],
                          const float fade[4], const LightLayerStencilMap& layers, bool forwardShadows,
                          Vexel::Material* lightMaterial);
// The light pre-pass lights into a new light buffer; the fake 16 x 16 light buffer when no light was
// drawn, null when neither can be made. The lights read the depth texture, or the camera target's own
// depth where the device samples it (SetCameraDepthTextureGlobal).
RenderTexture* RenderPrePassLights(CameraRenderLoop& loop, LightShadowSetups& setups,
                                   const RenderTexture* cameraTarget, RenderTexture* depthTexture,
                                   RenderTexture* normals, const float fade[4],
                                   const LightLayerStencilMap& layers, bool forwardShadows);

// The light shaders' "_CameraClipToWorld": a pixel's clip position (viewport and stored depth mapped
// to -1..1, y before the device's flip in `projectionFlip`) to world space, homogeneous. It folds the
// inverse projection, the z flip of camera space and the camera-to-world matrix into one, so that
// each pixel takes one product instead of two.
Matrix4x4f ComputeCameraClipToWorld(const Matrix4x4f& cameraToWorld, const Matrix4x4f& inverseProjection,
                                    float projectionFlip);
// The same from the camera's built-in values as they stand now, into the pass context's properties.
void SetCameraClipToWorld(GlobalShaderState* passContext);

// The camera's current target surfaces (the back buffer's without a target texture).
void GetCameraTargetSurfaces(CameraRenderLoop& loop, RenderTexture*& target, RenderSurfaceBase*& color,
                             RenderSurfaceBase*& depth);
