#pragma once
// Camera: the component through which the scene is seen. It owns the view and projection
// parameters, the matrices derived from them (cached behind dirty flags, so the many readers of a
// frame pay for one recomputation), the target choice, the clear settings and the per-camera lists
// that culling uses. Main thread only.
#include <cstdint>

#include "Runtime/Camera/ImageFilters.h"
#include "Runtime/Camera/CameraShadowCache.h"
#include "Runtime/Camera/Rectf.h"
#include "Runtime/Core/Containers/String.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Geometry/Plane.h"
#include "Runtime/Core/Geometry/Ray.h"
#include "Runtime/Core/Math/Color.h"
#include "Runtime/Core/Math/Matrix4x4.h"
#include "Runtime/Core/Math/Vector4.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Lighting/CommandBufferEventLists.h"
#include "Runtime/Lighting/IntermediateRenderers.h"
#include "Runtime/Objects/BaseClasses/PPtr.h"
#include "Runtime/Objects/Behaviours/Behaviour.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransferOverrides.h"

class CameraCullResults;
class CameraRenderLoop;
struct CameraCullRequest;
struct CameraCullParameters;
class RenderTexture;
class Texture;
struct GlobalShaderState;

// The reference type of the target texture; the render-texture class lives with the textures.
struct RenderTextureReferenceTarget
{
    static constexpr int32_t kClassID = ClassID::RenderTexture;
};
struct ShaderReferenceTarget
{
    static constexpr int32_t kClassID = ClassID::Shader;
};

constexpr int32_t kCameraEventCount = 23;
// Depth texture mode bits.
constexpr int32_t kDepthTextureModeDepth = 1;
constexpr int32_t kDepthTextureModeDepthNormals = 2;
constexpr int32_t kLayerCount32 = 32;
using CameraCommandBufferLists = CommandBufferEventLists<kCameraEventCount>;

struct CameraMatrixSet
{
    Matrix4x4f worldToCamera;
    Matrix4x4f projection;
    Vector3f position;
    float fieldOfView;
    float aspect;
};

// Render flags of one camera render.
enum CameraRenderFlags : int32_t
{
    kRenderFlagExplicit = 1 << 0,
    kRenderFlagSetTargetAndViewport = 1 << 1,
    kRenderFlagPrepareImageFilters = 1 << 2,
    kRenderFlagSecondIntermediate = 1 << 4,
    kRenderFlagNoScriptMessages = 1 << 5,
    kRenderFlagKeepIntermediateRenderers = 1 << 6,
};

// The device state a render outside the frame's camera loop saves and puts back.
struct SavedRenderState
{
    RectInt viewport;
    int32_t activeRenderTexture = 0;
    bool sRGBWrite = false;
    int32_t currentCamera = 0;
    Matrix4x4f world;
    Matrix4x4f view;
    Matrix4x4f projection;

    void Save();
    void Restore(GlobalShaderState* state);
};

struct CameraMatrixState
{
    Matrix4x4f worldToCamera;
    Matrix4x4f projection;
    Matrix4x4f nonObliqueProjection;
    bool implicitWorldToCamera;
    bool implicitProjection;
    bool implicitNonOblique;
};

class Camera : public Behaviour
{
public:
    static constexpr int32_t kClassID = ClassID::Camera;
    static constexpr int32_t kSerializedVersion = 2;

    enum ClearFlags : uint32_t
    {
        kClearSkybox = 1,
        kClearSolidColor = 2,
        kClearDepthOnly = 3,
        kClearNothing = 4,
    };

    explicit Camera(MemoryLabel label);
    ~Camera() override;

    void CleanupBeforeDestroy() override;
    void PostLoadAwake(int32_t awakeMode) override;
    void CheckConsistency() override;
    void Reset() override;
    int32_t GetClassID() const override { return kClassID; }
    DECLARE_OBJECT_TRANSFERS()
    void AddToManager() override;
    void RemoveFromManager() override;

    // Projection parameters: stored unchecked (IsValidToRender catches bad combinations).
    void SetNear(float value);
    void SetFar(float value);
    void SetOrthographic(bool value);
    void SetOrthographicSize(float value);
    void SetFieldOfView(float value);
    void SetAspect(float value);
    void ResetAspect();
    void SetNormalizedViewportRect(const Rectf& rect);
    void SetBackgroundColor(const ColorRGBA& color) { m_BackGroundColor = color; }
    void SetClearFlags(uint32_t flags) { m_ClearFlags = flags; }
    void SetCullingMask(uint32_t mask) { m_CullingMask.m_Bits = mask; }
    void SetDepth(float depth) { m_Depth = depth; }
    void SetRenderingPath(int32_t path) { m_RenderingPath = path; }
    void SetLayerCullDistances(const float distances[kLayerCount32]);
    void SetLayerCullSpherical(bool spherical) { m_LayerCullSpherical = spherical; }
    void SetWorldToCameraMatrix(const Matrix4x4f& matrix);
    void SetProjectionMatrix(const Matrix4x4f& matrix);
    void ResetWorldToCameraMatrix();
    void ResetProjectionMatrix();
    // Render-texture instance ID, 0 for the screen. The texture's size is read through the hook
    // below (no render-texture class exists yet, so without one the screen size is used).
    void SetTargetTexture(int32_t renderTextureID);

    float GetNear() const { return m_NearClip; }
    float GetFar() const { return m_FarClip; }
    bool GetOrthographic() const { return m_Orthographic; }
    float GetOrthographicSize() const { return m_OrthographicSize; }
    float GetFieldOfView() const { return m_FieldOfView; }
    float GetAspect() const { return m_Aspect; }
    bool IsAspectImplicit() const { return m_ImplicitAspect; }
    const Rectf& GetNormalizedViewportRect() const { return m_NormalizedViewPortRect; }
    const ColorRGBA& GetBackgroundColor() const { return m_BackGroundColor; }
    uint32_t GetClearFlags() const { return m_ClearFlags; }
    uint32_t GetCullingMask() const { return m_CullingMask.m_Bits; }
    uint32_t GetEventMask() const { return m_EventMask; }
    float GetDepth() const { return m_Depth; }
    int32_t GetRenderingPath() const { return m_RenderingPath; }
    const float* GetLayerCullDistances() const { return m_LayerCullDistances; }
    bool GetLayerCullSpherical() const { return m_LayerCullSpherical; }
    int32_t GetTargetTextureID() const { return m_TargetTexture.GetInstanceID(); }
    bool HasTargetTexture() const { return !m_TargetTexture.IsNull(); }
    uint32_t GetTargetDisplay() const { return m_TargetDisplay; }
    int32_t GetTargetEye() const { return m_TargetEye; }
    bool GetOcclusionCulling() const { return m_OcclusionCulling; }
    bool GetHDR() const { return m_HDR; }
    int32_t GetCullingOption() const { return m_CullingOption; }
    bool IsCulling() const { return m_IsCulling; }
    bool IsRendering() const { return m_IsRendering; }
    int32_t GetOpaqueSortMode() const { return m_OpaqueSortMode; }
    void SetOpaqueSortMode(int32_t mode) { m_OpaqueSortMode = mode; }
    int32_t GetTransparencySortMode() const { return m_TransparencySortMode; }
    void SetTransparencySortMode(int32_t mode) { m_TransparencySortMode = mode; }
    int32_t GetDepthTextureMode() const { return m_DepthTextureMode; }
    bool GetClearStencilAfterLighting() const { return m_ClearStencilAfterLighting; }
    // Bit 0 depth texture, bit 1 depth-normals texture. Not stored: tests and test scripts set it.
    void SetDepthTextureMode(int32_t mode) { m_DepthTextureMode = mode; }
    // The smaller of the far clip plane and the quality level's shadow distance.
    float GetShadowDistance() const;
    // The shadow culling sphere (centre; w 1 fades by distance from it, 0 by view depth), the shadow
    // distance and the fade distance (the sphere's radius).
    void CalculateShadowCullingSphere(Vector4f& sphere, float& shadowDistance, float& fadeDistance) const;
    // Made with the camera and destroyed with it; never null.
    CameraRenderLoop& GetRenderLoop() const { return *m_RenderLoop; }

    const Matrix4x4f& GetWorldToCameraMatrix() const;
    Matrix4x4f GetCameraToWorldMatrix() const;
    const Matrix4x4f& GetProjectionMatrix() const;
    const Matrix4x4f& GetViewProjectionMatrix() const;
    bool IsWorldToCameraImplicit() const { return m_ImplicitWorldToCamera; }
    bool IsProjectionImplicit() const { return m_ImplicitProjection; }
    void CalculateProjectionMatrix(Matrix4x4f& out, float nearPlane, float farPlane) const;
    void CalculateProjectionWithNear(Matrix4x4f& out, float nearPlane) const;
    float GetProjectionNear() const;
    float GetProjectionFar() const;
    Vector3f GetPosition() const;
    Rectf GetPixelRect() const;
    RectInt GetScreenViewportRect() const;
    Rectf GetRenderTargetRect() const;
    bool IsValidToRender() const;
    int32_t ResolveRenderingPath() const;
    bool IsStereoEnabled() const;
    void CaptureMatrices(CameraMatrixSet& out) const;
    void SaveMatrixState(CameraMatrixState& out) const;
    void RestoreMatrixState(const CameraMatrixState& state);
    void SetWorldToCameraDirty() { m_DirtyWorldToCamera = m_DirtyWorldToClip = true; }

    // Space conversions. Screen points are pixels from the bottom left of the target plus the
    // depth along the view axis; viewport points are fractions of the pixel rectangle.
    Ray ScreenPointToRay(const Vector3f& screenPoint) const;
    Vector3f WorldToScreenPoint(const Vector3f& world, bool* success = nullptr) const;
    Vector3f ScreenToWorldPoint(const Vector3f& screen, bool* success = nullptr) const;
    Vector3f WorldToViewportPoint(const Vector3f& world, bool* success = nullptr) const;
    Vector3f ScreenToViewportPoint(const Vector3f& screen, bool* success = nullptr) const;
    Vector3f ViewportToWorldPoint(const Vector3f& viewport, bool* success = nullptr) const;
    bool ViewportToCameraXY(const Vector3f& viewport, float& outX, float& outY) const;

    // Culling (CameraCulling.cpp).
    void Cull(CameraCullResults& results);
    void CullWithReplacement(int32_t replacementShaderID, const char* tag, CameraCullResults& results);
    void CullScene(CameraCullRequest& request, CameraCullResults& results);
    void CalculateCullingParameters(CameraCullParameters& parameters) const;

    // Rendering (CameraRender.cpp). The render state may be null (no global shader state).
    void Render(CameraCullResults& results, GlobalShaderState* state, int32_t flags);
    void RenderScene(CameraCullResults& results, GlobalShaderState* state, const CameraMatrixSet* matrices,
                     int32_t flags);
    void PrepareForRendering(GlobalShaderState* state, const CameraMatrixSet& matrices, int32_t flags);
    void PrepareForRenderingDefault(GlobalShaderState* state, int32_t flags);
    void SetCameraShaderParameters(GlobalShaderState* state, const CameraMatrixSet& matrices);
    bool ActivateTarget();
    bool NeedsIntermediateTarget() const;
    int32_t GetTargetAntiAliasing() const;
    bool RendersStraightToBackBuffer(bool needsIntermediate) const;
    void ClearTarget(bool colorOnly);
    void ClearWithSkybox();
    void RenderDepthTextures(CameraCullResults& results);
    void RenderDepthTexture(CameraCullResults& results);
    void RenderDepthNormalsTexture(CameraCullResults& results);
    // Shadows available, and no oblique near plane.
    bool AllowsScreenSpaceShadows() const;
    // This render's depth and depth-normals textures (instance IDs, 0 = none).
    int32_t GetDepthTextureID() const { return m_DepthTextureID; }
    int32_t GetDepthNormalsTextureID() const { return m_DepthNormalsTextureID; }
    void RenderOutsideLoop(int32_t flags, int32_t replacementShaderID, const char* replacementTag);
    // The faces of the mask (bit f = cube face f) seen from the camera's position, into a readable
    // ARGB32 or RGB24 Cubemap or a cube render texture; false with an error for any other target.
    bool RenderToCubemap(Texture* target, uint32_t faceMask);
    void ReleaseFrameResources(CameraCullResults* results);
    bool ResolveHDR() const;
    bool GetUsingHDR() const { return m_UsingHDR; }
    // The skybox material's instance ID, 0 for none.
    int32_t GetSkyboxMaterialID() const;
    // The texture the render draws into (instance ID, 0 = back buffer).
    int32_t GetCurrentTargetTextureID() const { return m_CurrentTargetTexture; }
    const Vector3f& GetVelocity() const { return m_Velocity; }
    // The camera's image-filter chain: the after-opaque filters and the final filters.
    ImageFilters& GetImageFilters() { return m_ImageFilters; }
    void RenderGUILayer();

    IntermediateRenderers& GetIntermediateRenderers() { return m_IntermediateRenderers; }
    void ClearIntermediateRenderers() { m_IntermediateRenderers.Clear(0); }
    int32_t GetReplacementShaderID() const { return m_ReplacementShader.GetInstanceID(); }
    const core::string& GetReplacementTag() const { return m_ReplacementTag; }
    size_t GetCommandBufferCount(int32_t cameraEvent) const;
    CameraCommandBufferLists& GetCommandBuffers() { return m_CommandBuffers; }
    // The built-in render texture of a type for command buffers: 2 the current target, the others
    // the render loop's slots (null: none, or the back buffer).
    RenderTexture* GetBuiltinRenderTexture(int32_t type) const;
    size_t GetShadowMapCacheSize() const { return m_ShadowMapCache.size(); }

    template <class TransferFunction> void Transfer(TransferFunction& transfer);

    static void RegisterClass();
    static void InitializeClass();
    static void CleanupClass();
    static void RegisterClassCallbacksEntry();
    // Keyword indices kept by the class start-up; -1 before it.
    static int32_t GetHDRKeyword();
    static int32_t GetGammaKeyword();

private:
    mutable Matrix4x4f m_WorldToCamera;
    mutable Matrix4x4f m_Projection;
    mutable Matrix4x4f m_WorldToClip;
    mutable Matrix4x4f m_NonObliqueProjection;
    PPtr<RenderTextureReferenceTarget> m_TargetTexture;
    int32_t m_TargetColorCount;
    uint32_t m_TargetDisplay;
    int32_t m_TargetEye;
    PPtr<ShaderReferenceTarget> m_ReplacementShader;
    core::string m_ReplacementTag;
    IntermediateRenderers m_IntermediateRenderers;
    uint32_t m_ClearFlags;
    ColorRGBA m_BackGroundColor;
    Rectf m_NormalizedViewPortRect;
    BitField m_CullingMask;
    uint32_t m_EventMask;
    float m_Depth;
    Vector3f m_Velocity;
    Vector3f m_LastPosition;
    float m_OrthographicSize;
    float m_FieldOfView;
    float m_NearClip;
    float m_FarClip;
    int32_t m_RenderingPath;
    float m_LayerCullDistances[kLayerCount32];
    float m_Aspect;
    int32_t m_OpaqueSortMode;
    int32_t m_TransparencySortMode;
    int32_t m_DepthTextureMode;
    // Projection inputs changed: everything built from the projection is rebuilt on next use.
    void MarkProjectionDirty() const { m_DirtyProjection = m_DirtyWorldToClip = m_DirtyNonOblique = true; }

    mutable bool m_DirtyWorldToCamera;
    mutable bool m_DirtyProjection;
    mutable bool m_DirtyWorldToClip;
    mutable bool m_DirtyNonOblique;
    bool m_ImplicitWorldToCamera;
    bool m_ImplicitProjection;
    bool m_ImplicitNonOblique;
    bool m_ImplicitAspect;
    bool m_Orthographic;
    bool m_OcclusionCulling;
    bool m_LayerCullSpherical;
    bool m_HDR;
    bool m_UsingHDR;
    bool m_IsRendering;
    bool m_IsRenderingStereo;
    bool m_IsCulling;
    bool m_ClearStencilAfterLighting;
    float m_StereoSeparation;
    float m_StereoConvergence;
    int32_t m_CullingOption;
    bool m_StereoMirrorMode;
    int32_t m_CurrentTargetTexture;
    ImageFilters m_ImageFilters;
    CameraCommandBufferLists m_CommandBuffers;
    CameraShadowCache m_ShadowMapCache;
    CameraRenderLoop* m_RenderLoop;
    // Pooled textures of this render, by instance ID: back to the pool when the render ends.
    int32_t m_DepthTextureID = 0;
    int32_t m_DepthNormalsTextureID = 0;
    void ReleaseDepthTextures();
};

// The depth-normals replacement shader "Hidden/Camera-DepthNormalTexture" when it is found and
// supported, else null.
class Shader;
Shader* GetDepthNormalsShader();

// Lets the render loops reach the camera's clears and set-up; the camera class start-up calls it.
void InstallCameraRenderHooks();

template <class TransferFunction> void Camera::Transfer(TransferFunction& transfer)
{
    Behaviour::Transfer(transfer);
    transfer.SetVersion(kSerializedVersion);
    transfer.Transfer(m_ClearFlags, "m_ClearFlags", 0x800);
    transfer.Transfer(m_BackGroundColor, "m_BackGroundColor", 0x200800);
    transfer.Transfer(m_NormalizedViewPortRect, "m_NormalizedViewPortRect", 0);
    transfer.Transfer(m_NearClip, "near clip plane", 0);
    transfer.Transfer(m_FarClip, "far clip plane", 0);
    transfer.Transfer(m_FieldOfView, "field of view", 0x800);
    transfer.Transfer(m_Orthographic, "orthographic", 0);
    transfer.Align();
    transfer.Transfer(m_OrthographicSize, "orthographic size", 0);
    transfer.Transfer(m_Depth, "m_Depth", 0);
    transfer.Transfer(m_CullingMask, "m_CullingMask", 0);
    transfer.Transfer(m_RenderingPath, "m_RenderingPath", 0);
    transfer.Transfer(m_TargetTexture, "m_TargetTexture", 0);
    transfer.Transfer(m_TargetDisplay, "m_TargetDisplay", 0);
    transfer.Transfer(m_TargetEye, "m_TargetEye", 0);
    transfer.Transfer(m_HDR, "m_HDR", 0);
    transfer.Transfer(m_OcclusionCulling, "m_OcclusionCulling", 0);
    transfer.Align();
    transfer.Transfer(m_StereoConvergence, "m_StereoConvergence", 0);
    transfer.Transfer(m_StereoSeparation, "m_StereoSeparation", 0);
    transfer.Transfer(m_StereoMirrorMode, "m_StereoMirrorMode", 0);
}
