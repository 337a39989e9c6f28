/*
 * Keeps the latest camera frame in its record and, when a graphics device exists, binds it to the
 * record's engine texture ID.
 */
#include "Runtime/Textures/CameraCaptureTexture.h"

#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"

void UpdateCameraCaptureTexture(intptr_t nativeTexture, CameraCaptureTexture* record)
{
    if (record == nullptr)
    {
        ErrorString("UpdateCameraCaptureTexture: no capture texture record");
        return;
    }
    record->nativeTexture = nativeTexture;
    record->frameState = 1;
    // Without a device the frame stays in the record, unregistered.
    if (IsGfxDevicePresent())
        GetGfxDeviceUnchecked().RegisterNativeTexture(record->textureID, record->nativeTexture, 2);
}
