/*
 * Describes the camera manager's current camera for a grab pass. Without a manager, a current
 * camera or an output pointer it returns false and writes nothing, so the caller must test the
 * result before reading.
 */
#include "Runtime/Camera/CameraGrabPass.h"

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraManager.h"
#include "Runtime/Camera/CameraUtility.h"
#include "Runtime/Shaders/Assets/GrabPass.h"

bool CurrentCameraForGrabPass(ShaderDesc::GrabPassCamera* out)
{
    CameraManager* manager = GetCameraManagerPtr();
    Camera* camera = manager != nullptr ? manager->GetCurrentCamera() : nullptr;
    if (camera == nullptr || out == nullptr)
        return false;
    const Rectf pixels = camera->GetPixelRect();
    out->pixelWidth = pixels.width;
    out->pixelHeight = pixels.height;
    out->targetRect = RoundRectToPixels(camera->GetRenderTargetRect());
    out->hdr = camera->GetUsingHDR();
    return true;
}
