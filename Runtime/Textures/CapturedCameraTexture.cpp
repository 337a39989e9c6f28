/*
 * Forwards to UpdateCameraCaptureTexture, which handles null; the cast does no type check.
 */
#include "Runtime/Textures/CapturedCameraTexture.h"

#include "Runtime/Textures/CameraCaptureTexture.h"

void SetCapturedCameraTexture(intptr_t nativeTexture, void* record)
{
    UpdateCameraCaptureTexture(nativeTexture, static_cast<CameraCaptureTexture*>(record));
}
