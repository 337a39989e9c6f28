// Rendering the six faces of a cube map from a camera's position: each face through a temporary
// square target with a 90-degree view, then copied into the cube. Main thread only.
#include <algorithm>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraCullResults.h"
#include "Runtime/Camera/CameraManager.h"
#include "Runtime/Camera/GraphicsBlit.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxTypes/GraphicsCaps.h"
#include "Runtime/GfxTypes/ImageView.h"
#include "Runtime/GfxTypes/ShaderTexture.h"
#include "Runtime/GfxTypes/TextureFormat.h"
#include "Runtime/Lighting/Renderer.h"
#include "Runtime/Shaders/ShaderDesc/PropertySheet.h"
#include "Runtime/Textures/Cubemap.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Runtime/Textures/TempBufferPool.h"

namespace
{
// Rows of each face's view rotation, face order +X, -X, +Y, -Y, +Z, -Z. The up row points down the
// cube's t axis, so a face renders in the layout the device samples; the bases are mirror images
// of a camera's usual one, hence the inverted front faces while they render.
const float kCubeFaceViewBases[6][3][3] = {
    {{0, 0, -1}, {0, -1, 0}, {-1, 0, 0}}, {{0, 0, 1}, {0, -1, 0}, {1, 0, 0}},
    {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}},   {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
    {{1, 0, 0}, {0, -1, 0}, {0, 0, -1}},  {{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}},
};

// The translation is minus the position projected on each row, which puts the camera at the origin
// looking down -z. For face 0 at position (1, 2, 3) it comes to (3, 2, 1), so the world point (2,
// 2, 3), one unit along +X, lands at (0, 0, -1).
Matrix4x4f FaceWorldToCamera(int32_t face, const Vector3f& position)
{
    Matrix4x4f view;
    for (int row = 0; row < 3; ++row)
    {
        const float* r = kCubeFaceViewBases[face][row];
        view.Get(row, 0) = r[0];
        view.Get(row, 1) = r[1];
        view.Get(row, 2) = r[2];
        view.Get(row, 3) = -(r[0] * position.x + r[1] * position.y + r[2] * position.z);
    }
    return view;
}

void LogCubemapError(const char* message, const Object& camera)
{
    ErrorStringObject(message, camera.GetInstanceID());
}
} // namespace

// Accepts a readable Cubemap or a cube render texture. The camera's own target, path, field of
// view and aspect are borrowed for the face renders and put back afterwards. Returns false for a
// rejected target, a device that can't do it, a missing temporary, or a camera destroyed by a
// script along the way.
bool Camera::RenderToCubemap(Texture* target, uint32_t faceMask)
{
    Cubemap* cubemap = dynamic_cast<Cubemap*>(target);
    RenderTexture* cubeTexture = cubemap == nullptr ? dynamic_cast<RenderTexture*>(target) : nullptr;
    if (cubemap != nullptr)
    {
        // The faces of a Cubemap are written through its CPU image, so that image has to be
        // accessible.
        if (!cubemap->IsReadable())
        {
            LogCubemapError("Unable to render to cubemap, make sure it's marked as'Readable'", *this);
            return false;
        }
        const TextureFormat format = cubemap->GetTextureFormat();
        if (format != kTexFormatARGB32 && format != kTexFormatRGB24)
        {
            LogCubemapError("Unsupported cubemap format - needs to be ARGB32 or RGB24", *this);
            return false;
        }
    }
    else if (cubeTexture != nullptr)
    {
        if (cubeTexture->GetDimension() != kTexDimCube)
        {
            LogCubemapError("Render texture must be a cubemap", *this);
            return false;
        }
    }
    else
    {
        LogCubemapError("A valid Cubemap texture or render texture must be provided", *this);
        return false;
    }
    const GraphicsCaps& caps = GetGraphicsCaps();
    if (!caps.hasRenderTextures || !caps.hasRenderToCubemap || !IsGfxDevicePresent())
        return false;
    GfxDevice& device = GetGfxDeviceUnchecked();
    // Remembers whether the frame was opened here: one that was already open belongs to the caller
    // and must stay open, while one begun here has to be ended on every later exit.
    bool begunHere = false;
    if (!device.IsInsideFrame())
    {
        device.BeginFrame();
        begunHere = true;
        if (!device.IsValidState())
        {
            device.EndFrame();
            return false;
        }
    }
    FlushPendingRendererUpdates();
    const int32_t size = cubemap != nullptr ? cubemap->GetDataWidth() : cubeTexture->GetWidth();
    const int32_t colorFormat =
        cubeTexture != nullptr ? cubeTexture->GetColorFormat() : device.GetDefaultRenderTextureFormat();
    // A render texture reporting 0 samples is treated as 1.
    const int32_t antiAliasing = cubeTexture != nullptr ? std::max(cubeTexture->GetAntiAliasing(), 1) : 1;
    TempBufferPool* pool = GetTempBufferPool();
    RenderTexture* temporary =
        pool != nullptr && size > 0
            ? pool->GetTempBuffer(size, size, 2, colorFormat, 0,
                                  cubeTexture != nullptr && cubeTexture->GetSRGBReadWrite()
                                      ? TempBufferPool::kReadWriteSRGB
                                      : TempBufferPool::kReadWriteLinear,
                                  antiAliasing)
            : nullptr;
    // None of the camera's fields have been changed yet, so this exit only has the frame to close.
    if (temporary == nullptr)
    {
        LogCubemapError("Error while rendering to cubemap - failed to get temporary render texture", *this);
        if (begunHere)
            device.EndFrame();
        return false;
    }
    const int32_t temporaryID = temporary->GetInstanceID();
    const int32_t targetID = target->GetInstanceID();

    // Has to come before the current camera and the active target change, or the changed state
    // would be what gets saved.
    SavedRenderState saved;
    saved.Save();
    GetCameraManager().SetCurrentCamera(this);
    // Held as an instance ID, so putting it back needs no pointer that a script could have left
    // dangling.
    const int32_t savedTarget = m_TargetTexture.GetInstanceID();
    const int32_t savedPath = m_RenderingPath;
    const float savedAspect = m_Aspect;
    const bool savedImplicitAspect = m_ImplicitAspect;
    const float savedFieldOfView = m_FieldOfView;
    // At aspect 1, 90 degrees gives a half-width of tan 45 = 1 at distance 1, so the six views
    // meet at their edges without gap or overlap.
    m_FieldOfView = 90.0f;
    m_Aspect = 1.0f;
    m_ImplicitAspect = false;
    m_TargetTexture.SetInstanceID(temporaryID);
    MarkProjectionDirty();
    m_DirtyWorldToClip = true;
    // A resolved path above 1 is lowered to 1 for the face renders; 0 or 1 stays as it is.
    if (ResolveRenderingPath() > 1)
        m_RenderingPath = 1;
    device.SetInvertFrontFace(true);

    // Scripts of the culls and renders may destroy the camera or the textures: each face looks them
    // up again by instance ID.
    const int32_t selfID = GetInstanceID();
    bool alive = true;
    for (int32_t face = 0; face < 6 && alive; ++face)
    {
        // Bit n selects face n: a mask of 0x5 renders +X and +Y. Bits above 5 are ignored.
        if ((faceMask & (1u << face)) == 0)
            continue;
        RenderTexture* faceTarget = dynamic_cast<RenderTexture*>(Object::IDToPointer(temporaryID));
        // Leaving the loop this way keeps alive true, so the camera's fields are still restored
        // below.
        if (faceTarget == nullptr)
            break;
        RenderTexture::SetActive(faceTarget, 0, -1, 0);
        // The position is read again for each face, and the view matrix set here stays in force
        // until ResetWorldToCameraMatrix after the loop.
        SetWorldToCameraMatrix(FaceWorldToCamera(face, GetPosition()));
        {
            CameraCullResults results;
            CullWithReplacement(0, "", results);
            // The cull may have destroyed this camera; from here on no member may be touched
            // unless the lookup still finds it.
            alive = Object::IDToPointer(selfID) != nullptr;
            if (alive)
            {
                RenderScene(results, GetGlobalShaderStatePtr(), nullptr,
                            kRenderFlagExplicit | kRenderFlagSetTargetAndViewport);
                alive = Object::IDToPointer(selfID) != nullptr;
            }
            // Runs even when the camera is gone, because the results are destroyed at the end of
            // this scope and their jobs must be finished by then.
            WaitForCullResultsJobs(results);
        }
        faceTarget = dynamic_cast<RenderTexture*>(Object::IDToPointer(temporaryID));
        Object* destination = Object::IDToPointer(targetID);
        if (faceTarget == nullptr || destination == nullptr)
            break;
        if (cubemap != nullptr)
        {
            // Rendering the scene may have left another target active, and the read below takes
            // its pixels from the active one.
            RenderTexture::SetActive(faceTarget, 0, -1, 0);
            ImageView image;
            // Fills only the CPU image of this face at mip 0; Apply after the loop deals with all
            // the faces at once. A face without a writable image is skipped.
            if (static_cast<Cubemap*>(destination)->GetWritableImage(image, face, 0))
                device.ReadScreenPixelsIntoImage(image, 0, 0, size, size, 0, 0);
        }
        else
        {
            RenderTexture* cube = static_cast<RenderTexture*>(destination);
            RenderTexture::SetActive(cube, 0, face, 0);
            // The blit overwrites the whole face, so its old contents need not be kept.
            RenderTexture::DiscardContents(cube, true, true);
            GraphicsBlit(faceTarget, cube, GetBlitCopyMaterial(), -1, true, face);
        }
    }

    // With the camera destroyed, these writes would land in freed memory. The device state and the
    // temporary below are cleaned up in either case.
    if (alive)
    {
        m_TargetTexture.SetInstanceID(savedTarget);
        m_RenderingPath = savedPath;
        m_FieldOfView = savedFieldOfView;
        m_Aspect = savedAspect;
        m_ImplicitAspect = savedImplicitAspect;
        ResetWorldToCameraMatrix();
        MarkProjectionDirty();
        m_DirtyWorldToCamera = m_DirtyWorldToClip = true;
        // Comes after the original target is back, so the aspect isn't worked out against the
        // square temporary.
        if (m_ImplicitAspect)
            ResetAspect();
    }
    saved.Restore(GetGlobalShaderStatePtr());
    device.SetInvertFrontFace(false);
    // The pool can't be null here, since the temporary came from it; the texture itself may have
    // been destroyed in the meantime.
    if (RenderTexture* faceTarget = dynamic_cast<RenderTexture*>(Object::IDToPointer(temporaryID)))
        pool->ReleaseTempBuffer(faceTarget);
    // Only compares the old pointer with the lookup result, and uses it once they match, as a
    // script may have destroyed the cubemap.
    if (cubemap != nullptr && Object::IDToPointer(targetID) == cubemap)
    {
        cubemap->SetColorSpaceFlag(1);
        cubemap->Apply(false, false);
    }
    if (begunHere)
        device.EndFrame();
    return alive;
}
