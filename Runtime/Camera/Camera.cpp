/*
 * Keeps a camera's settings and derives its matrices, pixel rectangles and coordinate conversions
 * from them. Setters store a value and mark what depends on it as stale; the const getters rebuild
 * a cached matrix when it is next asked for. A matrix is implicit while it follows the settings,
 * and one given by a caller stays as it is until it is reset. The conversions combine these
 * matrices with the viewport on the target texture or the screen. The camera manager has to remove
 * and add a camera again when its target or loaded settings change.
 */
#include "Runtime/Camera/Camera.h"

#include <cmath>

#include "Runtime/Camera/CameraCullResults.h"
#include "Runtime/Camera/CameraManager.h"
#include "Runtime/Camera/CameraUtility.h"
#include "Runtime/Camera/HaloManager.h"
#include "Runtime/Camera/RenderLoops/CameraRenderLoop.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/GfxTypes/GraphicsCaps.h"
#include "Runtime/Lighting/LODGroupManager.h"
#include "Runtime/Objects/BaseClasses/ClassRegistry.h"
#include "Runtime/Objects/GameObject/GameObject.h"
#include "Runtime/Objects/Messages/BuiltinMessages.h"
#include "Runtime/Objects/Messages/MessageHandler.h"
#include "Runtime/Objects/Screen/ScreenManager.h"
#include "Runtime/Objects/Settings/PlayerSettings.h"
#include "Runtime/Objects/Transform/Transform.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransfer.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeConversions.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/Textures/RenderTexture.h"

namespace
{
const ColorRGBA kDefaultBackground(49.0f / 255.0f, 77.0f / 255.0f, 121.0f / 255.0f, 5.0f / 255.0f);

// Both stay -1 until InitializeClass has looked the keywords up.
int32_t s_HDRKeyword = -1;
int32_t s_GammaKeyword = -1;

Object* ProduceCamera(MemoryLabel label, ObjectCreationMode)
{
    return VexelNew<Camera>(label, label);
}

// Registered under the Camera class ID in InitializeClass, which is what makes the static_cast
// valid.
void OnCameraTransformChanged(Object* receiver, int32_t, MessageData&)
{
    static_cast<Camera*>(receiver)->SetWorldToCameraDirty();
}
} // namespace

int32_t Camera::GetHDRKeyword()
{
    return s_HDRKeyword;
}

int32_t Camera::GetGammaKeyword()
{
    return s_GammaKeyword;
}

// All matrices start implicit and stale, so the first getter builds them from these defaults. The
// aspect of 1 is provisional: while it is implicit, AddToManager replaces it with that of the
// pixel rect.
Camera::Camera(MemoryLabel label)
    : Behaviour(label), m_TargetColorCount(1), m_TargetDisplay(0), m_TargetEye(3), m_ClearFlags(kClearSkybox),
      m_BackGroundColor(kDefaultBackground), m_NormalizedViewPortRect(0.0f, 0.0f, 1.0f, 1.0f),
      m_EventMask(0xFFFFFFFFu), m_Depth(0.0f), m_Velocity(0.0f, 0.0f, 0.0f), m_LastPosition(0.0f, 0.0f, 0.0f),
      m_OrthographicSize(5.0f), m_FieldOfView(60.0f), m_NearClip(0.3f), m_FarClip(1000.0f),
      m_RenderingPath(-1), m_LayerCullDistances{}, m_Aspect(1.0f), m_OpaqueSortMode(0),
      m_TransparencySortMode(0), m_DepthTextureMode(0), m_DirtyWorldToCamera(true), m_DirtyProjection(true),
      m_DirtyWorldToClip(true), m_DirtyNonOblique(true), m_ImplicitWorldToCamera(true),
      m_ImplicitProjection(true), m_ImplicitNonOblique(true), m_ImplicitAspect(true), m_Orthographic(false),
      m_OcclusionCulling(true), m_LayerCullSpherical(false), m_HDR(false), m_UsingHDR(false),
      m_IsRendering(false), m_IsRenderingStereo(false), m_IsCulling(false),
      m_ClearStencilAfterLighting(false), m_StereoSeparation(0.022f), m_StereoConvergence(10.0f),
      m_CullingOption(1), m_StereoMirrorMode(false), m_CurrentTargetTexture(0),
      m_RenderLoop(new CameraRenderLoop(*this))
{
}

Camera::~Camera()
{
    delete m_RenderLoop;
}

IMPLEMENT_OBJECT_TRANSFERS(Camera)

void Camera::CleanupBeforeDestroy()
{
    Behaviour::CleanupBeforeDestroy();
    // Destroyed in the middle of its render (by a callback), it gives back what the frame took from
    // the temporary pool; its render loop gives back its own textures as it goes.
    m_CommandBuffers.ReleaseAllTemporaryTextures();
    m_CommandBuffers.ClearAll();
    ReleaseDepthTextures();
    m_ShadowMapCache.Clear();
    m_IntermediateRenderers.Clear(0);
    // The manager may not exist at this point, and then there is no camera entry to remove.
    if (LODGroupManager* lod = GetLODGroupManagerPtr())
        lod->RemoveCamera(this);
}

void Camera::PostLoadAwake(int32_t awakeMode)
{
    Behaviour::PostLoadAwake(awakeMode);
    // A camera outside the manager has no place in its order to correct.
    if ((awakeMode & 1) == 0 && IsAddedToManager())
    {
        // A loaded depth or target re-sorts it.
        GetCameraManager().RemoveCamera(this);
        GetCameraManager().AddCamera(this);
    }
    // Loading writes the fields without going through the setters, so the matrices have to be
    // marked here.
    m_DirtyWorldToCamera = m_DirtyProjection = m_DirtyWorldToClip = true;
    if (m_ImplicitAspect)
        ResetAspect();
}

void Camera::CheckConsistency()
{
    Behaviour::CheckConsistency();
    m_RenderingPath = std::clamp(m_RenderingPath, -1, 3);
    // A perspective projection needs a near plane in front of the eye; an orthographic one may
    // start at or behind the camera and is left alone.
    if (!m_Orthographic && m_NearClip < 0.01f)
        m_NearClip = 0.01f;
    // Must follow the near plane correction, on which it depends. A perspective camera loaded with
    // 0 and 0 ends up with 0.01 and 0.02, which keeps far - near, a divisor in the projection,
    // above zero.
    if (m_FarClip < m_NearClip + 0.01f)
        m_FarClip = m_NearClip + 0.01f;
}

void Camera::Reset()
{
    Behaviour::Reset();
    m_NormalizedViewPortRect = Rectf(0.0f, 0.0f, 1.0f, 1.0f);
    m_BackGroundColor = kDefaultBackground;
    m_Depth = 0.0f;
    m_NearClip = 0.3f;
    m_FarClip = 1000.0f;
    m_RenderingPath = -1;
    m_Aspect = 1.0f;
    m_OpaqueSortMode = 0;
    m_TransparencySortMode = 0;
    m_Orthographic = false;
    m_HDR = false;
    m_OrthographicSize = 5.0f;
    m_FieldOfView = 60.0f;
    m_ClearFlags = kClearSkybox;
    // The flags take effect on implicit matrices; one set by a caller is not replaced here.
    m_DirtyWorldToCamera = m_DirtyProjection = m_DirtyWorldToClip = true;
    m_TargetDisplay = 0;
    m_TargetEye = 3;
}

void Camera::AddToManager()
{
    GetCameraManager().AddCamera(this);
    if (m_ImplicitAspect)
        ResetAspect();
    // Starts the camera at rest where it is now, so that earlier movement does not count as
    // velocity.
    m_LastPosition = GetPosition();
    m_Velocity = Vector3f(0.0f, 0.0f, 0.0f);
    // Only display 0 exists on this platform.
    if (m_TargetDisplay >= 1)
        SetEnabled(false);
}

void Camera::RemoveFromManager()
{
    GetCameraManager().RemoveCamera(this);
}

// Stores the value as given, without the limits of CheckConsistency. IsValidToRender is where a
// far plane that is not beyond the near plane is turned down.
void Camera::SetNear(float value)
{
    m_NearClip = value;
    MarkProjectionDirty();
}

void Camera::SetFar(float value)
{
    m_FarClip = value;
    MarkProjectionDirty();
}

void Camera::SetOrthographic(bool value)
{
    m_Orthographic = value;
    MarkProjectionDirty();
}

void Camera::SetOrthographicSize(float value)
{
    m_OrthographicSize = value;
    MarkProjectionDirty();
}

void Camera::SetFieldOfView(float value)
{
    m_FieldOfView = value;
    MarkProjectionDirty();
}

void Camera::SetAspect(float value)
{
    m_Aspect = value;
    MarkProjectionDirty();
    // From here on, changes of viewport or target no longer alter the aspect, until ResetAspect is
    // called.
    m_ImplicitAspect = false;
}

void Camera::ResetAspect()
{
    const Rectf rect = GetPixelRect();
    // Width over height of the pixel rect, so 800 by 600 gives about 1.333. An empty rect, for
    // instance with no screen, gives 1 instead of a division by zero.
    m_Aspect = rect.height != 0.0f ? rect.width / rect.height : 1.0f;
    MarkProjectionDirty();
    m_ImplicitAspect = true;
}

void Camera::SetNormalizedViewportRect(const Rectf& rect)
{
    m_NormalizedViewPortRect = rect;
    // The shape of the viewport determines an implicit aspect, so it has to be worked out again.
    if (m_ImplicitAspect)
        ResetAspect();
}

void Camera::SetLayerCullDistances(const float distances[kLayerCount32])
{
    for (int i = 0; i < kLayerCount32; ++i)
        m_LayerCullDistances[i] = distances[i];
}

void Camera::SetWorldToCameraMatrix(const Matrix4x4f& matrix)
{
    m_WorldToCamera = matrix;
    // The getter ignores the stale flag while this is false, so moving the transform no longer
    // changes the matrix.
    m_ImplicitWorldToCamera = false;
    m_DirtyWorldToClip = true;
}

void Camera::SetProjectionMatrix(const Matrix4x4f& matrix)
{
    m_Projection = matrix;
    m_ImplicitProjection = false;
    m_DirtyWorldToClip = true;
    // Zeros here mean that the near plane is not tilted, so the matrix can also be the base for
    // CalculateProjectionWithNear. An oblique matrix leaves the previous base in place.
    if (matrix.Get(2, 0) == 0.0f && matrix.Get(2, 1) == 0.0f)
    {
        m_NonObliqueProjection = matrix;
        m_ImplicitNonOblique = false;
    }
}

void Camera::ResetWorldToCameraMatrix()
{
    m_ImplicitWorldToCamera = true;
    m_DirtyWorldToCamera = m_DirtyWorldToClip = true;
}

void Camera::ResetProjectionMatrix()
{
    // Both are cleared together, or CalculateProjectionWithNear would keep working from the
    // caller's old matrix.
    m_ImplicitProjection = m_ImplicitNonOblique = true;
    MarkProjectionDirty();
}

void Camera::SetTargetTexture(int32_t renderTextureID)
{
    if (m_TargetTexture.GetInstanceID() == renderTextureID)
        return;
    CameraManager& manager = GetCameraManager();
    // Both facts describe the state before the change, so they are read before the target is
    // replaced and the camera leaves the manager.
    const bool wasCurrent = manager.GetCurrentCameraID() == GetInstanceID();
    const bool wasToScreen = m_TargetTexture.IsNull();
    m_TargetTexture.SetInstanceID(renderTextureID);
    m_TargetColorCount = 1;
    // Comes after the new ID is stored, because GetPixelRect reads the size from the target.
    if (m_ImplicitAspect)
        ResetAspect();
    if (manager.ContainsCamera(this))
    {
        // Removing and adding again lets the manager place the camera according to its new target.
        manager.RemoveCamera(this);
        manager.AddCamera(this);
    }
    // The camera is made current again only when it goes from one texture to another, not when the
    // screen is on either side.
    if (wasCurrent && !wasToScreen && renderTextureID != 0)
        manager.SetCurrentCamera(this);
}

const Matrix4x4f& Camera::GetWorldToCameraMatrix() const
{
    if (m_DirtyWorldToCamera && m_ImplicitWorldToCamera)
    {
        // The transform faces along +z while the projection expects the view along -z, so z is
        // negated: a point 5 units in front gets z = -5. Without a transform the flip alone is
        // used, as for a camera at the origin.
        Matrix4x4f flip;
        flip.SetScale(Vector3f(1.0f, 1.0f, -1.0f));
        GameObject* go = GetGameObject();
        Transform* transform = go != nullptr ? go->GetTransform() : nullptr;
        // The scale of the transform is left out, so scaling an object does not distort what its
        // camera sees.
        m_WorldToCamera = transform != nullptr ? flip * transform->GetWorldToLocalMatrixNoScale() : flip;
        m_DirtyWorldToCamera = false;
    }
    return m_WorldToCamera;
}

Matrix4x4f Camera::GetCameraToWorldMatrix() const
{
    Matrix4x4f out;
    InvertMatrix4x4Full(&GetWorldToCameraMatrix(), &out);
    return out;
}

void Camera::CalculateProjectionMatrix(Matrix4x4f& out, float nearPlane, float farPlane) const
{
    // The orthographic size is half the height of the view: size 5 with aspect 2 spans -10 to 10
    // across and -5 to 5 up.
    if (m_Orthographic)
        out.SetOrtho(-m_OrthographicSize * m_Aspect, m_OrthographicSize * m_Aspect, -m_OrthographicSize,
                     m_OrthographicSize, nearPlane, farPlane);
    else
        out.SetPerspective(m_FieldOfView, m_Aspect, nearPlane, farPlane);
}

const Matrix4x4f& Camera::GetProjectionMatrix() const
{
    if (m_DirtyProjection && m_ImplicitProjection)
    {
        CalculateProjectionMatrix(m_Projection, m_NearClip, m_FarClip);
        m_DirtyProjection = false;
    }
    return m_Projection;
}

const Matrix4x4f& Camera::GetViewProjectionMatrix() const
{
    // This flag alone is tested, not those of the two factors, so whatever changes the view or the
    // projection must set it as well.
    if (m_DirtyWorldToClip)
    {
        // The right factor acts first: world to camera, then camera to clip.
        m_WorldToClip = GetProjectionMatrix() * GetWorldToCameraMatrix();
        m_DirtyWorldToClip = false;
    }
    return m_WorldToClip;
}

// Builds the projection again with another near plane and the same far plane. Implicit settings
// are simply recalculated; for a matrix set by a caller, the frustum's edges are first recovered
// from the stored non-oblique matrix.
void Camera::CalculateProjectionWithNear(Matrix4x4f& out, float nearPlane) const
{
    if (m_ImplicitNonOblique)
    {
        if (m_DirtyNonOblique)
        {
            CalculateProjectionMatrix(m_NonObliqueProjection, m_NearClip, m_FarClip);
            m_DirtyNonOblique = false;
        }
        CalculateProjectionMatrix(out, nearPlane, m_FarClip);
        return;
    }
    const Matrix4x4f& n = m_NonObliqueProjection;
    // The edges of a frustum grow in proportion to the distance, so moving the near plane from 0.3
    // to 0.6 doubles them.
    const float s = nearPlane / m_NearClip;
    // Inverts P00 = 2 * near / (right - left) to get the width at the old near plane.
    const float width = 2.0f * m_NearClip / n.Get(0, 0);
    const float height = 2.0f * m_NearClip / n.Get(1, 1);
    // P02 is (right + left) / (right - left), so a equals right / (right - left), the share of the
    // width to the right of the axis. A centred frustum has P02 = 0 and a = 0.5, which puts the
    // edges at minus and plus half the width.
    const float a = (n.Get(0, 2) + 1.0f) * 0.5f;
    const float b = (n.Get(1, 2) + 1.0f) * 0.5f;
    const float left = s * width * (a - 1.0f), right = s * width * a;
    const float bottom = s * height * (b - 1.0f), top = s * height * b;
    // Off-centre frustum.
    out.SetZero();
    out.Get(0, 0) = 2.0f * nearPlane / (right - left);
    out.Get(1, 1) = 2.0f * nearPlane / (top - bottom);
    out.Get(0, 2) = (right + left) / (right - left);
    out.Get(1, 2) = (top + bottom) / (top - bottom);
    out.Get(2, 2) = -(m_FarClip + nearPlane) / (m_FarClip - nearPlane);
    out.Get(2, 3) = -2.0f * m_FarClip * nearPlane / (m_FarClip - nearPlane);
    out.Get(3, 2) = -1.0f;
}

// Distance of the near plane in the projection in use. For a matrix set by a caller it is read
// from the matrix, which works when the upper 3 by 3 part is diagonal; off-centre or oblique
// matrices fall back to the setting.
float Camera::GetProjectionNear() const
{
    if (m_ImplicitProjection)
        return m_NearClip;
    const Matrix4x4f& p = m_Projection;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            if (r != c && p.Get(r, c) != 0.0f)
                return m_NearClip;
    // The sum of rows 3 and 2 is the near plane, and its constant over the length of its normal is
    // the distance. With near 1 and far 3, P22 is -2, P23 is -3 and P32 is -1: the normal is (0,
    // 0, -3) and the result 3 / 3 = 1.
    const Vector3f v(p.Get(3, 0) + p.Get(2, 0), p.Get(3, 1) + p.Get(2, 1), p.Get(3, 2) + p.Get(2, 2));
    return -(p.Get(3, 3) + p.Get(2, 3)) / Magnitude(v);
}

float Camera::GetProjectionFar() const
{
    if (m_ImplicitProjection)
        return m_FarClip;
    const Matrix4x4f& p = m_Projection;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            if (r != c && p.Get(r, c) != 0.0f)
                return m_FarClip;
    // The far plane is row 3 minus row 2. In the same example of near 1 and far 3, the normal is
    // (0, 0, 1) and the result 3 / 1 = 3.
    const Vector3f v(p.Get(3, 0) - p.Get(2, 0), p.Get(3, 1) - p.Get(2, 1), p.Get(3, 2) - p.Get(2, 2));
    return (p.Get(3, 3) - p.Get(2, 3)) / Magnitude(v);
}

Vector3f Camera::GetPosition() const
{
    GameObject* go = GetGameObject();
    Transform* transform = go != nullptr ? go->GetTransform() : nullptr;
    return transform != nullptr ? transform->GetWorldPosition() : Vector3f(0.0f, 0.0f, 0.0f);
}

Rectf Camera::GetPixelRect() const
{
    int32_t width = 0, height = 0;
    // The target texture's own size; the screen's when there is none (or it is gone).
    const int32_t targetID = m_TargetTexture.GetInstanceID();
    RenderTexture* target =
        targetID != 0 ? dynamic_cast<RenderTexture*>(Object::IDToPointer(targetID)) : nullptr;
    if (target != nullptr)
    {
        width = target->GetWidth();
        height = target->GetHeight();
    }
    else
    {
        ScreenManager* screen = GetScreenManagerPtr();
        width = screen != nullptr ? screen->GetWidth() : 0;
        height = screen != nullptr ? screen->GetHeight() : 0;
    }
    const float w = (float)width, h = (float)height;
    const Rectf& v = m_NormalizedViewPortRect;
    // Can reach past the target before the clamp: x 0.5 and width 1 on 800 pixels run from 400 to
    // 1200.
    Rectf rect(v.x * w, v.y * h, v.width * w, v.height * h);
    ClampRectToRect(rect, Rectf(0.0f, 0.0f, w, h));
    return rect;
}

RectInt Camera::GetScreenViewportRect() const
{
    return RoundRectToPixels(GetPixelRect());
}

Rectf Camera::GetRenderTargetRect() const
{
    // An intermediate target (the image filters' or the deferred paths') has the camera's size: the
    // camera covers it from its origin, wherever its viewport lies on the screen.
    if (m_CurrentTargetTexture != 0 && m_CurrentTargetTexture != m_TargetTexture.GetInstanceID())
        if (const RenderTexture* intermediate =
                dynamic_cast<const RenderTexture*>(Object::IDToPointer(m_CurrentTargetTexture)))
            return Rectf(0.0f, 0.0f, (float)intermediate->GetWidth(), (float)intermediate->GetHeight());
    return GetPixelRect();
}

bool Camera::IsValidToRender() const
{
    const Rectf& v = m_NormalizedViewPortRect;
    // Written so that NaN fails every test.
    if (!(v.width > 1e-5f) || !(v.height > 1e-5f))
        return false;
    // The viewport has to overlap the unit square. With x -0.5 and width 0.5 it ends exactly at 0
    // and is refused.
    if (!(v.x < 1.0f) || !(v.x + v.width > 0.0f) || !(v.y < 1.0f) || !(v.y + v.height > 0.0f))
        return false;
    if (!(m_FarClip > m_NearClip))
        return false;
    // Only the magnitude counts, so a negative size is accepted. The near plane may be zero or
    // negative here, unlike in the perspective case below.
    if (m_Orthographic)
        return std::fabs(m_OrthographicSize) >= 1e-6f;
    return m_NearClip > 0.0f && std::fabs(m_FieldOfView) >= 1e-6f;
}

// Turns the setting into a path that can really be used. -1 defers to the player settings, or to 1
// when there are none, and 1 is also the fallback when path 2 or 3 cannot run.
int32_t Camera::ResolveRenderingPath() const
{
    int32_t path = m_RenderingPath;
    if (path == -1)
    {
        PlayerSettings* settings = GetPlayerSettingsPtr();
        path = settings != nullptr ? settings->GetMobileRenderingPath() : 1;
    }
    // These two depend on no capability, so they skip the tests below.
    if (path == 0 || path == 1)
        return path;
    const GraphicsCaps& caps = GetGraphicsCaps();
    // Any value other than 2 or 3 that gets this far counts as unsupported and ends as 1.
    const bool supported = (path == 2 && caps.hasLightPrePass) || (path == 3 && caps.hasDeferredShading);
    // An oblique near plane (P20 or P21 set) cannot be lit from the depth buffer.
    const Matrix4x4f& projection = GetProjectionMatrix();
    if (!supported || m_Orthographic || !RenderTexture::IsEnabled() || projection.Get(2, 0) != 0.0f ||
        projection.Get(2, 1) != 0.0f)
        return 1;
    return path;
}

bool Camera::IsStereoEnabled() const
{
    // No display extension: no stereo, and the screen manager never reports stereoscopic output.
    if (HasTargetTexture() && !m_IsRenderingStereo)
        return false;
    ScreenManager* screen = GetScreenManagerPtr();
    return screen != nullptr && screen->IsStereoscopic();
}

// Goes through the getters, so stale matrices are rebuilt first. SaveMatrixState copies the
// members as they are.
void Camera::CaptureMatrices(CameraMatrixSet& out) const
{
    out.worldToCamera = GetWorldToCameraMatrix();
    out.projection = GetProjectionMatrix();
    out.position = GetPosition();
    out.fieldOfView = m_FieldOfView;
    out.aspect = m_Aspect;
}

// The copies may be stale, which does no harm: RestoreMatrixState marks everything stale, and
// implicit matrices are then rebuilt. The flags have to be saved too, since they tell which
// matrices were set by a caller.
void Camera::SaveMatrixState(CameraMatrixState& out) const
{
    out.worldToCamera = m_WorldToCamera;
    out.projection = m_Projection;
    out.nonObliqueProjection = m_NonObliqueProjection;
    out.implicitWorldToCamera = m_ImplicitWorldToCamera;
    out.implicitProjection = m_ImplicitProjection;
    out.implicitNonOblique = m_ImplicitNonOblique;
}

void Camera::RestoreMatrixState(const CameraMatrixState& state)
{
    m_WorldToCamera = state.worldToCamera;
    m_Projection = state.projection;
    m_NonObliqueProjection = state.nonObliqueProjection;
    m_ImplicitWorldToCamera = state.implicitWorldToCamera;
    m_ImplicitProjection = state.implicitProjection;
    m_ImplicitNonOblique = state.implicitNonOblique;
    // Implicit matrices are recalculated from the present settings, while restored explicit ones
    // are kept because their getters ignore the flag. The view-projection is not part of the
    // state, so it has to be rebuilt in either case.
    m_DirtyWorldToCamera = m_DirtyProjection = m_DirtyWorldToClip = m_DirtyNonOblique = true;
}

size_t Camera::GetCommandBufferCount(int32_t cameraEvent) const
{
    return m_CommandBuffers.GetCount(cameraEvent);
}

// Conversions.

Ray Camera::ScreenPointToRay(const Vector3f& screenPoint) const
{
    const RectInt r = GetScreenViewportRect();
    const Rectf viewport((float)r.x, (float)r.y, (float)r.width, (float)r.height);
    Matrix4x4f clipToWorld;
    InvertMatrix4x4Full(&GetViewProjectionMatrix(), &clipToWorld);
    const Matrix4x4f cameraToWorld = GetCameraToWorldMatrix();
    Vector3f origin, second;
    // The ray starts on the near plane, not at the camera's position.
    if (UnprojectPoint(Vector3f(screenPoint.x, screenPoint.y, m_NearClip), cameraToWorld, clipToWorld,
                       viewport, origin))
    {
        if (m_Orthographic)
        {
            // The third column of camera to world points backwards, as the camera looks along -z.
            // Orthographic rays are parallel, so its negation is the direction for every pixel.
            const Vector3f back(cameraToWorld.Get(0, 2), cameraToWorld.Get(1, 2), cameraToWorld.Get(2, 2));
            return Ray(origin, NormalizeSafe(-back, Vector3f(0.0f, 0.0f, 1.0f)));
        }
        // In perspective the direction comes from a second point under the same pixel, 1000 units
        // deeper.
        if (UnprojectPoint(Vector3f(screenPoint.x, screenPoint.y, m_NearClip + 1000.0f), cameraToWorld,
                           clipToWorld, viewport, second))
            return Ray(origin, NormalizeSafe(second - origin, Vector3f(0.0f, 0.0f, 1.0f)));
    }
    // Reached when a point cannot be unprojected: a ray from the camera along world +z, with no
    // sign to the caller that it is a substitute.
    return Ray(GetPosition(), Vector3f(0.0f, 0.0f, 1.0f));
}

// success may be null. On failure the returned point is just what ProjectPoint left in out, so a
// caller that needs to know has to pass success.
Vector3f Camera::WorldToScreenPoint(const Vector3f& world, bool* success) const
{
    const RectInt r = GetScreenViewportRect();
    Vector3f out;
    const bool ok = ProjectPoint(world, GetCameraToWorldMatrix(), GetViewProjectionMatrix(),
                                 Rectf((float)r.x, (float)r.y, (float)r.width, (float)r.height), out);
    if (success != nullptr)
        *success = ok;
    return out;
}

Vector3f Camera::ScreenToWorldPoint(const Vector3f& screen, bool* success) const
{
    const RectInt r = GetScreenViewportRect();
    Matrix4x4f clipToWorld;
    InvertMatrix4x4Full(&GetViewProjectionMatrix(), &clipToWorld);
    Vector3f out;
    const bool ok = UnprojectPoint(screen, GetCameraToWorldMatrix(), clipToWorld,
                                   Rectf((float)r.x, (float)r.y, (float)r.width, (float)r.height), out);
    if (success != nullptr)
        *success = ok;
    return out;
}

Vector3f Camera::WorldToViewportPoint(const Vector3f& world, bool* success) const
{
    bool ok = false;
    // A local flag is used because the caller's pointer may be null, while the result is needed
    // here regardless.
    const Vector3f screen = WorldToScreenPoint(world, &ok);
    const Rectf p = GetPixelRect();
    // An empty pixel rect has no viewport space.
    if (!ok || p.width == 0.0f || p.height == 0.0f)
    {
        if (success != nullptr)
            *success = false;
        return Vector3f(0.0f, 0.0f, 0.0f);
    }
    if (success != nullptr)
        *success = true;
    // Position within the pixel rect as a fraction: with x = 100 and width = 400, screen x 300
    // becomes 0.5. The depth passes through unchanged.
    return Vector3f((screen.x - p.x) / p.width, (screen.y - p.y) / p.height, screen.z);
}

Vector3f Camera::ScreenToViewportPoint(const Vector3f& screen, bool* success) const
{
    const Rectf p = GetPixelRect();
    if (p.width == 0.0f || p.height == 0.0f)
    {
        if (success != nullptr)
            *success = false;
        return Vector3f(0.0f, 0.0f, 0.0f);
    }
    if (success != nullptr)
        *success = true;
    return Vector3f((screen.x - p.x) / p.width, (screen.y - p.y) / p.height, screen.z);
}

Vector3f Camera::ViewportToWorldPoint(const Vector3f& viewport, bool* success) const
{
    const Rectf p = GetPixelRect();
    // The reverse of ScreenToViewportPoint: 0.5 in a rect at 100 with width 400 is screen x 300.
    // Success is decided by ScreenToWorldPoint.
    return ScreenToWorldPoint(Vector3f(p.x + viewport.x * p.width, p.y + viewport.y * p.height, viewport.z),
                              success);
}

bool Camera::ViewportToCameraXY(const Vector3f& viewport, float& outX, float& outY) const
{
    Matrix4x4f inverse;
    InvertMatrix4x4Full(&GetProjectionMatrix(), &inverse);
    const float d = (viewport.z - m_NearClip) / m_FarClip;
    // Viewport 0 to 1 becomes clip -1 to 1, so 0.25 maps to -0.5.
    const Vector3f clip(2.0f * viewport.x - 1.0f, 2.0f * viewport.y - 1.0f, 2.0f * d - 1.0f);
    const Vector4f r3 = inverse.GetRow(3);
    const float w = r3.x * clip.x + r3.y * clip.y + r3.z * clip.z + r3.w;
    // Set before the test so that both outputs are zero when it fails.
    outX = outY = 0.0f;
    // The negated comparison also catches NaN, and a w near zero would blow up the divisions
    // below.
    if (!std::isfinite(w) || !(std::fabs(w) > 1e-7f))
        return false;
    const Vector3f p = inverse.MultiplyPoint3(clip);
    outX = p.x / w;
    outY = p.y / w;
    return true;
}

void Camera::RegisterClass()
{
    // The base class has to be registered before a class that names it as parent, and another
    // class derived from Behaviour may already have done so.
    if (GetClassRTTI(Behaviour::kClassID) == nullptr)
        Behaviour::RegisterClass();
    RegisterClassRTTI(kClassID, Behaviour::kClassID, "Camera", (int32_t)sizeof(Camera), &ProduceCamera,
                      false);
}

void Camera::InitializeClass()
{
    // Tools that send no messages (the data builder) start without message IDs.
    if (kOnTransformChanged.m_MessageID >= 0)
    {
        RegisterMessageHandler(kClassID, kOnTransformChanged, &OnCameraTransformChanged, 0);
    }
    RegisterRenamedField("Camera", "is ortho graphic", "orthographic");
    GetShaderKeywordIndex("SOFTPARTICLES_ON");
    s_HDRKeyword = GetShaderKeywordIndex("VEXEL_HDR_ON");
    s_GammaKeyword = GetShaderKeywordIndex("VEXEL_COLORSPACE_GAMMA");
    CreateCameraManager();
    CreateHaloManager();
    CreateLODGroupManager();
    InstallCameraRenderHooks();
}

void Camera::CleanupClass()
{
    // The reverse of the order in which InitializeClass creates the managers.
    DestroyLODGroupManager();
    DestroyHaloManager();
    DestroyCameraManager();
}

void Camera::RegisterClassCallbacksEntry()
{
    RegisterClassCallbacks(kClassID, &Camera::RegisterClass, &Camera::InitializeClass, nullptr,
                           &Camera::CleanupClass);
}
