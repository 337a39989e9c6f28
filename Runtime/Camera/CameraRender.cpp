// Rendering one culled camera: target and viewport, clears, the camera's shader parameters, the
// render loop, the messages around it and the release of the frame's resources. Main thread only.
#include <cmath>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraCullResults.h"
#include "Runtime/Camera/CameraGIStep.h"
#include "Runtime/Camera/CameraManager.h"
#include "Runtime/Camera/CameraUtility.h"
#include "Runtime/Camera/CommandBuffers/RenderingCommandBuffer.h"
#include "Runtime/Camera/DeviceMatrixHelpers.h"
#include "Runtime/Camera/Flares.h"
#include "Runtime/Camera/GUILayer.h"
#include "Runtime/Camera/RenderLoops/CameraRenderLoop.h"
#include "Runtime/Camera/RenderLoops/DepthPass.h"
#include "Runtime/Camera/Shadows/ShadowSettings.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Math/ColorSpaceConversion.h"
#include "Runtime/Core/Misc/EngineCallbackRegistry.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxTypes/GraphicsCaps.h"
#include "Runtime/Lighting/Light.h"
#include "Runtime/Lighting/QualitySettings.h"
#include "Runtime/Lighting/RenderSettings.h"
#include "Runtime/Lighting/Renderer.h"
#include "Runtime/Lighting/Skybox.h"
#include "Runtime/Objects/GameObject/GameObject.h"
#include "Runtime/Objects/Messages/BuiltinMessages.h"
#include "Runtime/Objects/Settings/BuildSettings.h"
#include "Runtime/Objects/Time/TimeManager.h"
#include "Runtime/Scripting/CodeManager.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/WellKnownManagedClasses.h"
#include "Runtime/Shaders/Assets/Material.h"
#include "Runtime/Shaders/Assets/ScriptMapper.h"
#include "Runtime/Shaders/Assets/Shader.h"
#include "Runtime/Shaders/Assets/ShaderTimeParams.h"
#include "Runtime/Shaders/BuiltinShaderParamNames.h"
#include "Runtime/Shaders/BuiltinShaderParamValues.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/GammaConversion.h"
#include "Runtime/Shaders/ShaderDesc/PropertySheet.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Runtime/Textures/TempBufferPool.h"

namespace
{
// Zero, a destroyed object and an object of another type all give null. For a camera's target that
// null means the back buffer.
RenderTexture* ResolveRenderTexture(int32_t instanceID)
{
    return instanceID != 0 ? dynamic_cast<RenderTexture*>(Object::IDToPointer(instanceID)) : nullptr;
}

void FireManaged(ScriptingMethodHandle ScriptingClassesMember, Camera& camera)
{
    if (ScriptingClassesMember.IsValid())
        InvokeStaticWithObjectArgument(ScriptingClassesMember, &camera);
}

// The static managed counterpart of the message RenderScene sends just before it. Without a code
// manager or a class table it does nothing.
void FireOnPreRender(Camera& camera)
{
    if (GetCodeManagerPtr() == nullptr)
        return;
    if (const WellKnownManagedClasses* classes = GetCommonScriptingClasses())
        FireManaged(classes->m_Camera_FireOnPreRender, camera);
}

// RenderScene calls this only if the camera outlived its OnPostRender message.
void FireOnPostRender(Camera& camera)
{
    if (GetCodeManagerPtr() == nullptr)
        return;
    if (const WellKnownManagedClasses* classes = GetCommonScriptingClasses())
        FireManaged(classes->m_Camera_FireOnPostRender, camera);
}

// Built-in indices, -1 for none. The name tables are fixed, so each call site looks its own up once.
int32_t MatrixIndex(const char* name)
{
    int32_t index = -1;
    FindBuiltinMatrixParam(name, &index);
    return index;
}

int32_t VectorIndex(const char* name)
{
    int32_t index = -1;
    FindBuiltinVectorParam(name, &index);
    return index;
}

// An index out of range, such as -1 for an unknown name, is ignored, so a parameter the tables
// lack simply goes unset.
void SetBuiltinMatrix(int32_t index, const Matrix4x4f& value)
{
    if (index >= 0 && index < kBuiltinMatrixParamCount)
        GetBuiltinShaderParamValues().matrices[index] = value;
}

void SetBuiltinVectorValue(int32_t index, float x, float y, float z, float w)
{
    if (index < 0)
        return;
    if (Vector4f* vector = GetBuiltinShaderParamValues().GetVector(index))
        *vector = Vector4f(x, y, z, w);
}

// Writes the keyword both ways, because the state is shared: a camera has to switch off what the
// one before it may have left on.
void SetKeyword(GlobalShaderState* state, int32_t keyword, bool enabled)
{
    if (state == nullptr || keyword < 0)
        return;
    if (enabled)
        state->keywords.Enable(keyword);
    else
        state->keywords.Disable(keyword);
}

// Without quality settings, antialiasing counts as off.
int32_t QualityAntiAliasing()
{
    QualitySettings* quality = GetQualitySettingsPtr();
    return quality != nullptr ? quality->GetCurrent().antiAliasing : 0;
}

// True when quality asks for 2 or more samples on a device that multisamples but has no automatic
// resolve. Forward cameras then go without an intermediate target, even if they have image
// filters.
bool MultisampledTargetsLackIntermediate()
{
    const GraphicsCaps& caps = GetGraphicsCaps();
    return caps.hasMultiSample && QualityAntiAliasing() > 1 && !caps.hasMultiSampleAutoResolve;
}

// Looked up by the first RenderDepthTextures; -1 until then.
int32_t s_SoftParticlesKeyword = -1;
} // namespace

// ---- Saved device state -------------------------------------------------------------------------

void SavedRenderState::Save()
{
    if (!IsGfxDevicePresent())
        return;
    GfxDevice& device = GetGfxDeviceUnchecked();
    viewport = device.GetViewport();
    RenderTexture* active = RenderTexture::GetActive();
    // Texture and camera are kept as IDs, since either may be destroyed before Restore runs.
    activeRenderTexture = active != nullptr ? active->GetInstanceID() : 0;
    sRGBWrite = device.GetSRGBWrite();
    currentCamera = GetCameraManager().GetCurrentCameraID();
    world = device.GetWorldMatrix();
    view = device.GetViewMatrix();
    projection = device.GetProjectionMatrix();
}

// The order matters: preparing the saved camera overwrites the device matrices and may bind a
// texture, so the saved target, viewport and matrices are put back after it and win.
void SavedRenderState::Restore(GlobalShaderState* state)
{
    if (!IsGfxDevicePresent())
        return;
    CameraManager& manager = GetCameraManager();
    Camera* camera =
        currentCamera != 0 ? dynamic_cast<Camera*>(Object::IDToPointer(currentCamera)) : nullptr;
    manager.SetCurrentCamera(camera);
    // Flags 0 refresh the keywords, matrices and shader parameters without preparing image filters
    // or going through ActivateTarget.
    if (camera != nullptr)
        camera->PrepareForRenderingDefault(state, 0);
    GfxDevice& device = GetGfxDeviceUnchecked();
    RenderTexture::SetActive(ResolveRenderTexture(activeRenderTexture), 0, -1, 0);
    device.SetSRGBWrite(sRGBWrite);
    device.SetViewport(viewport);
    device.SetProjectionMatrix(projection);
    device.SetViewMatrix(view);
    device.SetWorldMatrix(world);
    // Comes last because the clip planes must follow the matrices set above.
    UpdateDeviceWorldClipPlanes(device);
}

// ---- Decisions ----------------------------------------------------------------------------------

bool Camera::ResolveHDR() const
{
    if (!m_HDR)
        return false;
    BuildSettings* build = GetBuildSettingsPtr();
    if (build == nullptr || !build->hasRenderTexture)
        return false;
    const GraphicsCaps& caps = GetGraphicsCaps();
    if (!caps.hasRenderTextures || !IsGfxDevicePresent())
        return false;
    const int32_t hdrFormat = GetGfxDeviceUnchecked().GetDefaultLinearRenderTextureFormat();
    // The format is range-checked before it indexes the support table, as the device may report a
    // value outside it.
    if (hdrFormat < 0 || hdrFormat >= kRenderTextureFormatCount || !caps.renderTextureFormatSupported[hdrFormat])
        return false;
    const int32_t path = ResolveRenderingPath();
    // Outside the deferred paths 2 and 3, any antialiasing rules HDR out: with 4 samples a forward
    // camera gets false, while path 2 goes on to the next test.
    if (QualityAntiAliasing() != 0 && path != 2 && path != 3)
        return false;
    return path != 3 || caps.hasHDRDeferred;
}

int32_t Camera::GetSkyboxMaterialID() const
{
    // No skybox component is registered; the render settings' material serves every camera.
    RenderSettings* settings = GetRenderSettingsPtr();
    return settings != nullptr ? settings->GetSkyboxMaterialID() : 0;
}

bool Camera::NeedsIntermediateTarget() const
{
    // Paths 2 and 3, the deferred ones, need an intermediate texture in every case. The others
    // need one just for image filters.
    const int32_t path = ResolveRenderingPath();
    if (path == 2 || path == 3)
        return true;
    if (MultisampledTargetsLackIntermediate())
        return false;
    return m_ImageFilters.HasFilters();
}

// The sample count handed to the image filters: the target texture's own on a non-deferred path,
// otherwise 1. A camera without a target texture gets 1 whatever the quality setting says.
int32_t Camera::GetTargetAntiAliasing() const
{
    RenderTexture* target = ResolveRenderTexture(m_TargetTexture.GetInstanceID());
    const int32_t path = ResolveRenderingPath();
    if (target != nullptr && GetGraphicsCaps().hasMultiSample && path != 2 && path != 3)
        return target->GetAntiAliasing();
    return 1;
}

// When this is true, PrepareForRendering looks at neither the intermediate nor the target texture.
// False does not exclude the back buffer: with no intermediate and no target texture the camera
// still ends up there.
bool Camera::RendersStraightToBackBuffer(bool needsIntermediate) const
{
    if (needsIntermediate || HasTargetTexture() || !IsGfxDevicePresent())
        return false;
    const RenderSurfaceBase* first = GetGfxDeviceUnchecked().GetBackBufferColorSurface();
    if (first == nullptr || first->backBuffer == 0)
        return false;
    // Cameras that clear only depth, or nothing, build on what the back buffer already holds, so
    // they draw into it directly.
    if (m_ClearFlags != kClearSkybox && m_ClearFlags != kClearSolidColor)
        return true;
    // A camera that clears goes straight to the back buffer only when it is multisampled without
    // an automatic resolve.
    return QualityAntiAliasing() >= 2 && MultisampledTargetsLackIntermediate();
}

// ---- Set-up -------------------------------------------------------------------------------------

bool Camera::ActivateTarget()
{
    // Binds m_CurrentTargetTexture, or the back buffer when that does not resolve. The result
    // tells whether the first bound colour surface belongs to the back buffer; PrepareForRendering
    // picks the viewport by it.
    if (!IsGfxDevicePresent())
        return false;
    GfxDevice& device = GetGfxDeviceUnchecked();
    RenderTexture* target = ResolveRenderTexture(m_CurrentTargetTexture);
    RenderSurfaceBase* color = nullptr;
    RenderSurfaceBase* depth = nullptr;
    if (target != nullptr)
    {
        color = target->GetColorSurface();
        depth = target->GetDepthSurface();
    }
    else
    {
        // No explicit target buffers: the camera draws into the back buffer.
        color = device.GetBackBufferColorSurface();
        depth = device.GetBackBufferDepthSurface();
        // Drops an ID that no longer resolves, so later readers of the field see the back buffer
        // too.
        m_CurrentTargetTexture = 0;
    }
    RenderTexture* textures[1] = {target};
    RenderTexture::SetActiveTargets(1, &color, depth, textures, 0, -1, 1);
    // Asks the device what is bound after the switch instead of inferring it from a null target.
    const RenderSurfaceBase* bound = device.GetActiveRenderColorSurface(0);
    return bound != nullptr && bound->backBuffer != 0;
}

// Set-up with the camera's own matrices as they stand now. The depth passes,
// SavedRenderState::Restore and the render loops' hook come through here.
void Camera::PrepareForRenderingDefault(GlobalShaderState* state, int32_t flags)
{
    CameraMatrixSet matrices;
    CaptureMatrices(matrices);
    PrepareForRendering(state, matrices, flags);
}

// Puts keywords, target, device matrices and shader parameters in place for the drawing that
// follows. One render may call it several times, with flags 0 from the depth passes and then in
// full from RenderScene, so each step has to stand repetition.
void Camera::PrepareForRendering(GlobalShaderState* state, const CameraMatrixSet& matrices, int32_t flags)
{
    m_UsingHDR = ResolveHDR();
    SetKeyword(state, GetHDRKeyword(), m_UsingHDR);
    SetKeyword(state, GetGammaKeyword(), GetActiveColorSpace() != kLinearColorSpace);

    const bool needsIntermediate = NeedsIntermediateTarget();
    const int32_t antiAliasing = GetTargetAntiAliasing();
    // Has to come before the target is chosen below, because that choice reads the filters'
    // intermediate textures.
    if ((flags & kRenderFlagPrepareImageFilters) != 0)
        m_ImageFilters.Prepare(needsIntermediate, m_UsingHDR, antiAliasing);

    // Zero stands for the back buffer and remains when the camera draws there directly.
    m_CurrentTargetTexture = 0;
    if (!RendersStraightToBackBuffer(needsIntermediate))
    {
        RenderTexture* intermediate = (flags & kRenderFlagSecondIntermediate) != 0
                                          ? m_ImageFilters.GetSecondIntermediate()
                                          : m_ImageFilters.GetFirstIntermediate();
        RenderTexture* target = ResolveRenderTexture(m_TargetTexture.GetInstanceID());
        // The copy reads the active target, so the camera's own target is bound first. A camera
        // without a target texture skips this, and so does set-up for the second intermediate.
        if (intermediate != nullptr && (flags & kRenderFlagSecondIntermediate) == 0 && target != nullptr &&
            (m_ClearFlags == kClearDepthOnly || m_ClearFlags == kClearNothing))
        {
            // A camera that does not clear keeps what lies below it.
            RenderTexture::SetActive(target, 0, -1, 0);
            intermediate->CopyFromActiveTarget(0, 0, target->GetWidth(), target->GetHeight());
        }
        // Falls back in steps: the intermediate texture, then the camera's own target, then 0 for
        // the back buffer.
        m_CurrentTargetTexture = intermediate != nullptr ? intermediate->GetInstanceID() : 0;
        if (m_CurrentTargetTexture == 0)
            m_CurrentTargetTexture = m_TargetTexture.GetInstanceID();
    }

    if (!IsGfxDevicePresent())
        return;
    GfxDevice& device = GetGfxDeviceUnchecked();
    if ((flags & kRenderFlagSetTargetAndViewport) != 0)
    {
        // Only display 0 exists, so the device never switches displays.
        RenderTexture* target = RenderTexture::CreateIfNeeded(ResolveRenderTexture(m_CurrentTargetTexture));
        // If CreateIfNeeded gives null, the ID becomes 0 and ActivateTarget binds the back buffer
        // instead.
        m_CurrentTargetTexture = target != nullptr ? target->GetInstanceID() : 0;
        const bool backBuffer = ActivateTarget();
        // In the back buffer the camera covers its pixel rectangle; in a texture it covers the
        // render target rectangle, the same one ClearTarget uses.
        if (m_TargetDisplay == 0)
            device.SetViewport(RoundRectToPixels(backBuffer ? GetPixelRect() : GetRenderTargetRect()));
    }
    // The matrices must reach the device before the shader parameters are set, since that step
    // updates the device's clip planes and reads a projection value back from it.
    device.SetProjectionMatrix(matrices.projection);
    device.SetViewMatrix(matrices.worldToCamera);
    SetCameraShaderParameters(state, matrices);
}

// Writes the built-in values that depend on the camera. Position, view, projection and aspect come
// from the matrix set passed in, but near, far, orthographic size and pixel rectangle come from
// the camera itself, so a caller with its own matrices gets both sources combined.
void Camera::SetCameraShaderParameters(GlobalShaderState* state, const CameraMatrixSet& matrices)
{
    static const int32_t kWorldSpaceCameraPos = VectorIndex("_WorldSpaceCameraPos");
    static const int32_t kProjectionParams = VectorIndex("_ProjectionParams");
    static const int32_t kScreenParams = VectorIndex("_ScreenParams");
    static const int32_t kZBufferParams = VectorIndex("_ZBufferParams");
    static const int32_t kVexelOrthoParams = VectorIndex("vexel_OrthoParams");
    static const int32_t kWorldToCamera = MatrixIndex("_WorldToCamera");
    static const int32_t kCameraToWorld = MatrixIndex("_CameraToWorld");
    static const int32_t kVexelCameraProjection = MatrixIndex("vexel_CameraProjection");
    static const int32_t kVexelCameraInvProjection = MatrixIndex("vexel_CameraInvProjection");
    static const FastPropertyName kReflection("_Reflection");
    SetShaderTimeParams(-1.0f);
    SetBuiltinVectorValue(kWorldSpaceCameraPos, matrices.position.x, matrices.position.y, matrices.position.z,
                          0.0f);

    // Negates the z row of the view matrix, so a point at view z -5 gets 5. The inverse is taken
    // from the flipped matrix, which keeps _WorldToCamera and _CameraToWorld an exact pair.
    Matrix4x4f flipZ;
    flipZ.SetScale(Vector3f(1.0f, 1.0f, -1.0f));
    const Matrix4x4f worldToCamera = flipZ * matrices.worldToCamera;
    Matrix4x4f cameraToWorld;
    InvertMatrix4x4Full(&worldToCamera, &cameraToWorld);
    SetBuiltinMatrix(kWorldToCamera, worldToCamera);
    SetBuiltinMatrix(kCameraToWorld, cameraToWorld);
    if (state != nullptr && state->properties != nullptr)
    {
        // Clearing the translation leaves a matrix that depends on the camera's direction and not
        // on its place; y is then mirrored. It goes to the global property sheet, not to the
        // built-in table, and is skipped without one.
        Matrix4x4f rotation = worldToCamera;
        rotation.Get(0, 3) = rotation.Get(1, 3) = rotation.Get(2, 3) = 0.0f;
        Matrix4x4f flipY;
        flipY.SetScale(Vector3f(1.0f, -1.0f, 1.0f));
        state->properties->SetMatrix(kReflection, rotation * flipY);
    }

    const bool devicePresent = IsGfxDevicePresent();
    if (devicePresent)
        UpdateDeviceWorldClipPlanes(GetGfxDeviceUnchecked());

    const float n = GetProjectionNear();
    const float f = GetProjectionFar();
    // A far distance of 0 would divide by zero, so its reciprocal is taken as 1.
    const float rf = f != 0.0f ? 1.0f / f : 1.0f;
    // The write below replaces the whole vector, so the sign the device already holds in x is read
    // first and carried over as -1 or 1.
    const float invert =
        devicePresent && GetGfxDeviceUnchecked().GetBuiltinParamValues().vectors[kShaderVecProjectionParams].x < 0.0f
            ? -1.0f
            : 1.0f;
    SetBuiltinVectorValue(kProjectionParams, invert, n, f, rf);

    const Rectf pixels = GetPixelRect();
    const float w = pixels.width, h = pixels.height;
    // A 1920 by 1080 camera gets 1920, 1080, about 1.00052 and about 1.00093. An empty side gives
    // 1 instead of a division by zero.
    SetBuiltinVectorValue(kScreenParams, w, h, w != 0.0f ? 1.0f + 1.0f / w : 1.0f, h != 0.0f ? 1.0f + 1.0f / h : 1.0f);

    // With near 1 and far 100, r is 100 and the vector is -99, 100, -0.99, 1. For a depth value d,
    // 1 / (z * d + w) is then the distance: 1 at d = 0 and 100 at d = 1. In the same way 1 / (x *
    // d + y) runs from 0.01 to 1.
    const float r = n != 0.0f ? f / n : f;
    SetBuiltinVectorValue(kZBufferParams, 1.0f - r, r, (1.0f - r) * rf, r * rf);

    const Matrix4x4f& projection = matrices.projection;
    // A last row of 0, 0, 0, 1 leaves w at 1, which marks a projection without perspective. The
    // matrix in use is tested and not m_Orthographic, because the caller may have supplied its
    // own.
    const bool orthographic = projection.Get(3, 0) == 0.0f && projection.Get(3, 1) == 0.0f &&
                              projection.Get(3, 2) == 0.0f && projection.Get(3, 3) == 1.0f;
    SetBuiltinVectorValue(kVexelOrthoParams, m_OrthographicSize * matrices.aspect, m_OrthographicSize, 0.0f,
                          orthographic ? 1.0f : 0.0f);
    SetBuiltinMatrix(kVexelCameraProjection, projection);
    Matrix4x4f inverseProjection;
    InvertMatrix4x4Full(&projection, &inverseProjection);
    SetBuiltinMatrix(kVexelCameraInvProjection, inverseProjection);
}

// ---- Clears -------------------------------------------------------------------------------------

void Camera::ClearTarget(bool colorOnly)
{
    uint32_t clearFlags = 7;
    // Each clear mode maps to a bit mask: 7 clears everything, 6 everything except colour, 0
    // nothing. An unknown mode is treated like a solid colour.
    switch (m_ClearFlags)
    {
    case kClearSkybox:
    case kClearSolidColor: clearFlags = 7; break;
    case kClearDepthOnly: clearFlags = 6; break;
    case kClearNothing: clearFlags = 0; break;
    default: clearFlags = 7; break;
    }
    // Bit 0 is colour. A depth-only camera has 6, and 6 & 1 is 0, so its colour-only clear returns
    // without touching the device; a skybox camera has 7 and keeps 1.
    if (colorOnly)
        clearFlags &= 1;
    if (clearFlags == 0 || !IsGfxDevicePresent())
        return;
    ColorRGBA color = m_BackGroundColor;
    // The background colour is held in gamma space, so linear rendering needs it converted. Alpha
    // is not a colour and stays as it is.
    if (GetActiveColorSpace() == kLinearColorSpace)
    {
        color.r = GammaToLinearSpace(color.r);
        color.g = GammaToLinearSpace(color.g);
        color.b = GammaToLinearSpace(color.b);
    }
    GfxDevice& device = GetGfxDeviceUnchecked();
    const RectInt rect = RoundRectToPixels(GetRenderTargetRect());
    device.SetViewport(rect);
    // The scissor holds the clear inside the camera's rectangle; in OpenGL, for one, a clear
    // ignores the viewport. It is switched off afterwards so that later draws are not cut to this
    // rectangle.
    device.SetScissorRect(rect);
    const float values[4] = {color.r, color.g, color.b, color.a};
    ClearRenderTarget(clearFlags, values, 1.0f, 0, GetGlobalShaderStatePtr());
    device.DisableScissor();
}

void Camera::ClearWithSkybox()
{
    if (m_ClearFlags != kClearSkybox)
        return;
    Vexel::Material* material = dynamic_cast<Vexel::Material*>(Object::IDToPointer(GetSkyboxMaterialID()));
    // Without a material the command buffers of events 14 and 15 do not run either.
    if (material == nullptr)
        return;
    const int32_t materialID = material->GetInstanceID();
    const int32_t selfID = GetInstanceID();
    ExecuteCameraCommandBuffers(*this, 14);
    // The commands may have destroyed the material, or this camera.
    if (Object::IDToPointer(selfID) == nullptr)
        return;
    // The ID must still lead to the very same object. If the material is gone the sky is left out,
    // but event 15 still runs.
    if (Object::IDToPointer(materialID) == material)
        DrawSkybox(material, *this);
    ExecuteCameraCommandBuffers(*this, 15);
}

// Works out which of the two camera textures are needed, starting from the camera's own mode, and
// then renders them. It also settles the soft-particle keyword, which depends on whether scene
// depth will be there to read.
void Camera::RenderDepthTextures(CameraCullResults& results)
{
    if (s_SoftParticlesKeyword < 0)
        s_SoftParticlesKeyword = GetShaderKeywordIndex("SOFTPARTICLES_ON");
    GlobalShaderState* state = GetGlobalShaderStatePtr();
    // Switched off first, since the shared state may still carry the keyword from an earlier
    // camera.
    SetKeyword(state, s_SoftParticlesKeyword, false);
    const int32_t path = ResolveRenderingPath();
    const bool deferred = path == 2 || path == 3;
    QualitySettings* quality = GetQualitySettingsPtr();
    const bool softParticles = !m_Orthographic && quality != nullptr && quality->GetCurrent().softParticles;
    // A deferred camera gets the keyword here, because its depth bit may be dropped below. A
    // forward camera gets it further down, once the depth texture is certain to be attempted.
    if (softParticles && deferred)
        SetKeyword(state, s_SoftParticlesKeyword, true);

    const GraphicsCaps& caps = GetGraphicsCaps();
    int32_t mode = m_DepthTextureMode;
    // Together with the mask further down this decides the deferred case: the separate depth pass
    // runs exactly when the device has no depth textures, whatever the camera's mode says.
    if (!caps.hasDepthTextures && deferred)
        mode |= kDepthTextureModeDepth;
    // Screen-space shadows are collected from the depth texture. Render textures cannot be switched
    // off in this build, so there is no temporary allowance to give.
    const Shader* replacement = results.replacementShaderID != 0
                                    ? dynamic_cast<Shader*>(Object::IDToPointer(results.replacementShaderID))
                                    : nullptr;
    const bool emptyReplacement = replacement != nullptr && replacement->GetParsedForm() == nullptr;
    // A forward camera may get a depth texture it never asked for: one shadowed directional light
    // is enough to turn mode 0 into a depth request.
    if (!emptyReplacement && !deferred && caps.hasScreenSpaceShadows &&
        results.activeLights.hasShadowedDirectionalLight && AllowsScreenSpaceShadows())
        mode |= kDepthTextureModeDepth;
    if (caps.hasDepthTextures && deferred)
        mode &= ~kDepthTextureModeDepth;
    if (deferred)
        mode &= ~kDepthTextureModeDepthNormals;

    // Format 1 is the colour format RenderDepthTexture asks the pool for. Without it the
    // depth-normals texture is not made either.
    if (mode == 0 || !caps.renderTextureFormatSupported[1] || !IsValidToRender() || !IsGfxDevicePresent())
        return;
    if (!RenderTexture::IsEnabled())
        return;
    if ((mode & kDepthTextureModeDepth) != 0 && softParticles)
        SetKeyword(state, s_SoftParticlesKeyword, true);
    // The events around each texture run render-event callbacks, which may destroy this camera.
    const int32_t selfID = GetInstanceID();
    if ((mode & kDepthTextureModeDepth) != 0)
        RenderDepthTexture(results);
    if (Object::IDToPointer(selfID) == nullptr)
        return;
    if ((mode & kDepthTextureModeDepthNormals) != 0)
        RenderDepthNormalsTexture(results);
    if (Object::IDToPointer(selfID) == nullptr)
        return;
    const int32_t renderer = GetGfxDeviceUnchecked().GetRenderer();
    // The passes above left their own texture bound, so on the OpenGL devices the camera's target
    // is bound again.
    if (renderer == kGfxRendererOpenGLES20 || renderer == kGfxRendererOpenGLES3x || renderer == kGfxRendererOpenGLCore)
        ActivateTarget();
}

bool Camera::AllowsScreenSpaceShadows() const
{
    const Matrix4x4f& projection = GetProjectionMatrix();
    // An ordinary projection has zeros in the first two terms of its z row. An oblique near plane
    // puts other values there, and screen-space shadows are then turned down.
    return AreShadowsAvailable(true) && projection.Get(2, 0) == 0.0f && projection.Get(2, 1) == 0.0f;
}

namespace
{
// A pooled texture of the camera's size, named, point filtered, bound and cleared; null when the
// pool has none.
RenderTexture* BeginDepthTarget(int32_t& slotID, int32_t depthFormat, int32_t colorFormat, const char* name,
                                const float clearColor[4])
{
    TempBufferPool* pool = GetTempBufferPool();
    if (pool == nullptr)
        return nullptr;
    // A texture still in the slot goes back to the pool first; overwriting the ID would lose track
    // of it.
    if (RenderTexture* previous = ResolveRenderTexture(slotID))
        pool->ReleaseTempBuffer(previous);
    slotID = 0;
    // A size of -1 by -1 asks for the current camera's size, so this camera has to be the current
    // one by now.
    RenderTexture* texture = pool->GetTempBuffer(-1, -1, depthFormat, colorFormat, 0, 1, 1);
    if (texture == nullptr)
        return nullptr;
    // The slot keeps the ID, through which ReleaseDepthTextures later finds the texture and gives
    // it back.
    slotID = texture->GetInstanceID();
    texture->SetName(name);
    texture->SetFilterMode(0);
    RenderTexture::SetActive(texture, 0, -1, 0);
    GetGfxDeviceUnchecked().Clear(7, clearColor, 1.0f, 0);
    return texture;
}

Shader* CullReplacementShader(const CameraCullResults& results)
{
    return results.replacementShaderID != 0 ? dynamic_cast<Shader*>(Object::IDToPointer(results.replacementShaderID))
                                            : nullptr;
}
} // namespace

// Draws the visible renderers into a pooled texture and publishes it as _CameraDepthTexture, with
// event 0 before the pass and event 1 after it. The texture stays in its slot for the rest of the
// render.
void Camera::RenderDepthTexture(CameraCullResults& results)
{
    // Pixels that nothing covers read as 1, the same value the depth buffer is cleared to.
    static const float kWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    RenderTexture* texture = BeginDepthTarget(m_DepthTextureID, 2, 1, "Camera DepthTexture", kWhite);
    if (texture == nullptr)
        return;
    GlobalShaderState* state = GetGlobalShaderStatePtr();
    // Flags 0 set matrices and shader parameters but skip ActivateTarget, which would replace the
    // depth texture just bound.
    PrepareForRenderingDefault(state, 0);
    const int32_t selfID = GetInstanceID();
    const bool ran = ExecuteCameraCommandBuffers(*this, 0);
    // A render-event callback may have destroyed the camera, the texture or renderers.
    if (Object::IDToPointer(selfID) == nullptr || ResolveRenderTexture(m_DepthTextureID) == nullptr)
        return;
    // The pass below walks the visible list, so entries for renderers the callbacks destroyed have
    // to be taken out first.
    if (ran)
        DropDestroyedVisibleRenderers(results);
    DepthPassReplacement replacement;
    replacement.shader = CullReplacementShader(results);
    // A tag of -1 goes with having no replacement shader.
    replacement.tag = replacement.shader != nullptr ? results.replacementTag : -1;
    RenderDepthPass(results.visibleRenderers, replacement, false, state);
    // The winding flip is device state that outlives the pass, so it is reset for whatever draws
    // next.
    GetGfxDeviceUnchecked().SetWorldWindingFlip(false);
    static const FastPropertyName kDepthTextureName("_CameraDepthTexture");
    SetGlobalRenderTextureProperty(texture, kDepthTextureName);
    if (ExecuteCameraCommandBuffers(*this, 1) && Object::IDToPointer(selfID) != nullptr)
        DropDestroyedVisibleRenderers(results);
}

// Takes the same course as RenderDepthTexture, with events 2 and 3 and a shader of its own. If
// that shader is unavailable it returns before a texture is taken from the pool.
void Camera::RenderDepthNormalsTexture(CameraCullResults& results)
{
    Shader* shader = GetDepthNormalsShader();
    if (shader == nullptr)
        return;
    static const float kFacingCamera[4] = {0.5f, 0.5f, 1.0f, 1.0f};
    RenderTexture* texture =
        BeginDepthTarget(m_DepthNormalsTextureID, 1, 0, "Camera DepthNormalsTexture", kFacingCamera);
    if (texture == nullptr)
        return;
    GlobalShaderState* state = GetGlobalShaderStatePtr();
    PrepareForRenderingDefault(state, 0);
    const int32_t selfID = GetInstanceID();
    const bool ran = ExecuteCameraCommandBuffers(*this, 2);
    if (Object::IDToPointer(selfID) == nullptr || ResolveRenderTexture(m_DepthNormalsTextureID) == nullptr)
        return;
    if (ran)
        DropDestroyedVisibleRenderers(results);
    RenderDepthNormalsPass(results.visibleRenderers, shader, "RenderType", state);
    GetGfxDeviceUnchecked().SetWorldWindingFlip(false);
    static const FastPropertyName kDepthNormalsTextureName("_CameraDepthNormalsTexture");
    SetGlobalRenderTextureProperty(texture, kDepthNormalsTextureName);
    if (ExecuteCameraCommandBuffers(*this, 3) && Object::IDToPointer(selfID) != nullptr)
        DropDestroyedVisibleRenderers(results);
}

// Both slots are zeroed even if the pool or a texture is gone, so a second call has nothing left
// to release.
void Camera::ReleaseDepthTextures()
{
    TempBufferPool* pool = GetTempBufferPool();
    for (int32_t* slot : {&m_DepthTextureID, &m_DepthNormalsTextureID})
    {
        RenderTexture* texture = ResolveRenderTexture(*slot);
        if (pool != nullptr && texture != nullptr)
            pool->ReleaseTempBuffer(texture);
        *slot = 0;
    }
}

// Null when the shader is missing or the device does not support it; the caller then makes no
// depth-normals texture.
Shader* GetDepthNormalsShader()
{
    ScriptMapper* mapper = GetScriptMapperPtr();
    Shader* shader = mapper != nullptr ? mapper->FindShader("Hidden/Camera-DepthNormalTexture") : nullptr;
    return shader != nullptr && shader->IsSupported() ? shader : nullptr;
}

// ---- The render ---------------------------------------------------------------------------------

void Camera::Render(CameraCullResults& results, GlobalShaderState* state, int32_t flags)
{
    // Null matrices let RenderScene capture the camera's own, after the pre-render scripts have
    // run.
    RenderScene(results, state, nullptr, flags);
}

// Takes one culled camera through its whole render in a fixed order: pre-render calls, depth
// textures, set-up, the loop, post-render calls, flares and image effects, GUI layer, release. The
// results must come from a finished cull; without that, or with a camera not valid to render, it
// returns before changing anything.
void Camera::RenderScene(CameraCullResults& results, GlobalShaderState* state, const CameraMatrixSet* matrices,
                         int32_t flags)
{
    if (!IsValidToRender() || !results.culled)
        return;
    // A script called from this render may ask the same camera to render again. Both renders would
    // share one loop, one set of depth slots and one shadow cache, so the inner one is refused
    // with a warning.
    if (m_IsRendering)
    {
        ReportLogMessage("Attempting to render from a camera that is currently rendering. Create a copy of the "
                         "camera (Camera.CopyFrom) if you wish to do this.",
                         0, __FILE__, __LINE__, kLogModeWarning, GetInstanceID(), 0, nullptr);
        return;
    }
    // Opens a frame only if none is open. RenderOutsideLoop opens and closes its own around this
    // call.
    if (IsGfxDevicePresent() && !GetGfxDeviceUnchecked().IsInsideFrame())
        GetGfxDeviceUnchecked().BeginFrame();

    m_IsRendering = true;
    const Vector3f position = GetPosition();
    const float delta = GetTimeManagerPtr() != nullptr ? GetTimeManager().GetDeltaTime() : 0.0f;
    // Moving 0.1 units in a frame of 0.02 seconds gives 0.1 * 50 = 5 units per second. With time
    // stopped the factor is 1, so the velocity is the plain displacement and nothing is divided by
    // zero.
    const float inverseDelta = delta > 1e-5f ? 1.0f / delta : 1.0f;
    m_Velocity = (position - m_LastPosition) * inverseDelta;
    m_LastPosition = position;

    // Done before the first callback, because code that asks for the current camera, such as
    // requests for camera-sized textures, must find this one.
    GetCameraManager().SetCurrentCamera(this);
    // Callbacks and scripts run from here on may destroy this camera: after each of them it is
    // looked up again by instance ID, and a camera that is gone stops its render there (its
    // destruction released what it held).
    const int32_t selfID = GetInstanceID();
    auto gone = [selfID] { return Object::IDToPointer(selfID) == nullptr; };
    // A camera that is gone gave back its own textures; its lights' buffers give back theirs here.
    struct LightTemporariesRelease
    {
        int32_t cameraID;
        const CameraCullResults& results;
        // Runs on every way out from here on. While the camera exists it does nothing, as
        // ReleaseFrameResources covers the lights at the normal end.
        ~LightTemporariesRelease()
        {
            if (Object::IDToPointer(cameraID) != nullptr)
                return;
            for (const ActiveLight& active : results.activeLights.lights)
                if (Light* light = dynamic_cast<Light*>(Object::IDToPointer(active.lightInstanceID)))
                    light->GetCommandBuffers().ReleaseAllTemporaryTextures();
        }
    } lightTemporaries{selfID, results};
    EngineCallbackRegistry::Get().m_CameraPreRender.Invoke(*this);
    if (gone())
        return;
    const bool messages = (flags & kRenderFlagNoScriptMessages) == 0;
    if (messages)
    {
        SendMessage(kOnPreRender);
        if (gone())
            return;
        FireOnPreRender(*this);
        if (gone())
            return;
    }
    // The pre-render scripts and callbacks ran with the scene unlocked: they may have destroyed
    // renderers that the cull found.
    DropDestroyedVisibleRenderers(results);

    CameraMatrixSet captured;
    // Captured after the pre-render scripts, so a camera they moved is drawn from its new place.
    // Matrices given by the caller are used unchanged.
    if (matrices == nullptr)
    {
        CaptureMatrices(captured);
        matrices = &captured;
    }
    // The depth passes bind textures of their own, so they come before the set-up that binds the
    // camera's target.
    RenderDepthTextures(results);
    if (gone())
        return;
    // This call adds the flag that prepares the image filters; the depth passes ran without it.
    PrepareForRendering(state, *matrices, flags | kRenderFlagPrepareImageFilters);

    // Tools and tests that cull without a device draw nothing.
    if (IsValidToRender() && IsGfxDevicePresent())
    {
        m_RenderLoop->Render(ResolveRenderingPath(), results, &m_ShadowMapCache, false);
        // The loop's callbacks may have destroyed this camera.
        if (gone())
            return;
    }
    if (messages)
    {
        SendMessage(kOnPostRender);
        if (!gone())
            FireOnPostRender(*this);
    }
    if (CameraGIStep giStep = GetCameraGIStep())
        giStep();
    if (IsGfxDevicePresent())
        GetGfxDeviceUnchecked().SetWorldWindingFlip(false);
    ProcessPendingShaderCleanup();
    if (gone())
        return;

    // A script may have disabled the camera during the loop. It then gets no flares, image effects
    // or GUI, unless the render was asked for explicitly, but its resources are still released
    // below.
    const bool explicitOrEnabled = (flags & kRenderFlagExplicit) != 0 || GetEnabled();
    RenderTexture* target = ResolveRenderTexture(m_TargetTexture.GetInstanceID());
    if (explicitOrEnabled && IsGfxDevicePresent())
    {
        // Nothing links "OnRenderObject" behaviours yet: the flare layer is the post-scene object.
        if (results.replacementShaderID == 0)
            RenderCameraFlares(*this);
        if (gone())
            return;
        // The filters' scripts and the buffers' callbacks ran.
        if (!m_RenderLoop->RunImageEffects(target, false) || gone())
            return;
    }

    // The intermediate texture has served its purpose, so the current target is the camera's own
    // again.
    m_CurrentTargetTexture = m_TargetTexture.GetInstanceID();
    // Cleared ahead of the GUI layer and the last command buffers, so a render of this camera
    // started from there is no longer refused.
    m_IsRendering = false;

    if (explicitOrEnabled)
    {
        if (messages)
            RenderGUILayer();
        if (IsGfxDevicePresent())
        {
            ExecuteCameraCommandBuffers(*this, 20);
            if (gone())
                return;
        }
    }

    // Jobs may still be reading the cull results, so they have to finish before the renderers and
    // frame resources are let go.
    WaitForCullResultsJobs(results);
    if ((flags & kRenderFlagKeepIntermediateRenderers) == 0)
        m_IntermediateRenderers.Clear(0);
    ReleaseFrameResources(&results);
}

void Camera::RenderGUILayer()
{
    GameObject* go = GetGameObject();
    GUILayer* layer = go != nullptr ? go->QueryComponent<GUILayer>() : nullptr;
    // A camera without a GUI layer, or with a disabled one, is an ordinary case and draws nothing
    // here.
    if (layer != nullptr && layer->GetEnabled())
        layer->Render();
}

// Renders the camera at once, apart from the per-frame lists. Pending renderer changes are flushed
// first so that the cull sees them. Unless the flags contain 8, the device state and current
// camera are saved beforehand and restored after the render.
void Camera::RenderOutsideLoop(int32_t flags, int32_t replacementShaderID, const char* replacementTag)
{
    FlushPendingRendererUpdates();
    EngineCallbackRegistry::Get().m_CameraRenderOutsideLoop.Invoke(*this);
    const bool keepState = (flags & 8) != 0;
    SavedRenderState saved;
    if (!keepState)
        saved.Save();
    // Has to follow Save, which records the camera that was current until now.
    GetCameraManager().SetCurrentCamera(this);
    // An aspect that nobody set explicitly is refreshed before the cull makes use of it.
    if (m_ImplicitAspect)
        ResetAspect();

    CameraCullResults results;
    const int32_t selfID = GetInstanceID();
    CullWithReplacement(replacementShaderID, replacementTag != nullptr ? replacementTag : "", results);
    // "OnPreCull" may have destroyed this camera: what was saved goes back, nothing renders.
    if (Object::IDToPointer(selfID) == nullptr)
    {
        // The results are local, so their jobs must be done before this return destroys them.
        WaitForCullResultsJobs(results);
        if (!keepState)
            saved.Restore(GetGlobalShaderStatePtr());
        return;
    }
    // Remembers who opened the frame: a call made inside an open frame must leave that frame open
    // for its owner.
    bool begunHere = false;
    bool valid = true;
    if (IsGfxDevicePresent())
    {
        GfxDevice& device = GetGfxDeviceUnchecked();
        if (!device.IsInsideFrame())
        {
            device.BeginFrame();
            begunHere = true;
            if (!device.IsValidState())
            {
                // The device turned out unusable after BeginFrame, so the frame is closed at once
                // and the scene is skipped. Clearing begunHere prevents a second EndFrame below.
                device.EndFrame();
                begunHere = false;
                valid = false;
            }
        }
    }
    if (valid)
    {
        // The explicit flag carries a disabled camera through to the end of its render. A
        // replacement shader also turns script messages off, and with them the GUI layer.
        int32_t renderFlags = flags | kRenderFlagExplicit;
        if (replacementShaderID != 0)
            renderFlags |= kRenderFlagNoScriptMessages;
        // This may destroy the camera. The code after it uses locals and globals only, so keep
        // member access out of it.
        RenderScene(results, GetGlobalShaderStatePtr(), nullptr, renderFlags);
        if (!keepState)
            saved.Restore(GetGlobalShaderStatePtr());
    }
    WaitForCullResultsJobs(results);
    if (begunHere)
        GetGfxDeviceUnchecked().EndFrame();
}

RenderTexture* Camera::GetBuiltinRenderTexture(int32_t type) const
{
    // Type 2 is the camera's present target, which changes in the course of a render, so it is
    // read from the camera; the other types come from its loop.
    if (type == 2)
        return ResolveRenderTexture(m_CurrentTargetTexture);
    return ::GetBuiltinRenderTexture(*m_RenderLoop, type);
}

// Returns the temporaries of the lights, the camera's command buffers, the loop and the depth
// passes. Null results skip the lights, and a light destroyed since the cull no longer resolves
// and is passed over.
void Camera::ReleaseFrameResources(CameraCullResults* results)
{
    if (results != nullptr)
        for (const ActiveLight& active : results->activeLights.lights)
            if (Light* light = dynamic_cast<Light*>(Object::IDToPointer(active.lightInstanceID)))
                light->GetCommandBuffers().ReleaseAllTemporaryTextures();
    m_CommandBuffers.ReleaseAllTemporaryTextures();
    ReleaseBuiltinRenderTextures(*m_RenderLoop);
    ReleaseDepthTextures();
    // A stereo camera keeps its cached shadow maps beyond this render.
    if (!IsStereoEnabled())
        m_ShadowMapCache.Clear();
}

namespace
{
// What the render loops call back into.
void HookClearTarget(Camera& camera)
{
    camera.ClearTarget(false);
}
void HookClearWithSkybox(Camera& camera)
{
    camera.ClearWithSkybox();
}
void HookPrepareForRenderingDefault(Camera& camera, uint32_t flags)
{
    camera.PrepareForRenderingDefault(GetGlobalShaderStatePtr(), (int32_t)flags);
}
void HookRunImageFilters(Camera& camera, RenderTexture* target, bool afterOpaque)
{
    // Worked out again with the same functions PrepareForRendering uses, so the filters and the
    // set-up agree on where the image lies, provided the settings have not changed in between.
    const bool needsIntermediate = camera.NeedsIntermediateTarget();
    camera.GetImageFilters().Render(target, needsIntermediate, afterOpaque,
                                    camera.RendersStraightToBackBuffer(needsIntermediate), camera.GetUsingHDR());
}
void HookRenderQueueCallbacks(Camera& camera, CameraCullResults* results, int32_t minQueue, int32_t maxQueue)
{
    CameraManager* manager = GetCameraManagerPtr();
    if (manager == nullptr)
        return;
    // A copy: an object may remove itself or others while it draws, so each is looked up in the live
    // table before its call.
    const dynamic_array<CustomRenderObjectEntry> entries(manager->GetCustomRenderObjects());
    for (const CustomRenderObjectEntry& entry : entries)
    {
        // Both ends of the range belong to it: from 2000 to 2500, an entry at queue 2500 is drawn.
        if (entry.queue < minQueue || entry.queue > maxQueue)
            continue;
        bool live = false;
        // Object and queue must both match, so an entry moved to another queue meanwhile is not
        // drawn from the old copy. The copied pointer is only compared here and is not followed
        // until a live entry confirms it.
        for (const CustomRenderObjectEntry& current : manager->GetCustomRenderObjects())
            live = live || (current.object == entry.object && current.queue == entry.queue);
        if (live)
        {
            GlobalShaderState* state = GetGlobalShaderStatePtr();
            // Without a global state the object gets an empty keyword set.
            entry.object->RenderAfterQueue(camera, results, state != nullptr ? state->keywords : ShaderKeywordSet());
        }
    }
}
} // namespace

// The render loops reach the camera through these pointers, so install them before the first
// camera renders.
void InstallCameraRenderHooks()
{
    CameraRenderHooks& hooks = GetCameraRenderHooks();
    hooks.clearTarget = &HookClearTarget;
    hooks.clearWithSkybox = &HookClearWithSkybox;
    hooks.prepareForRenderingDefault = &HookPrepareForRenderingDefault;
    hooks.runImageFilters = &HookRunImageFilters;
    hooks.renderQueueCallbacks = &HookRenderQueueCallbacks;
}
