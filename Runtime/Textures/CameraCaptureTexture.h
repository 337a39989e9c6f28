#pragma once
// The engine's record of a camera-capture texture and the routine the platform's camera capture calls
// for every delivered frame (main thread): the frame's native texture is handed to the graphics device
// under the record's engine texture ID.
#include <cstdint>

struct CameraCaptureTexture
{
    intptr_t nativeTexture = 0;
    int32_t textureID = 0;
    // 1 once a new frame has been stored.
    uint16_t frameState = 0;
};

void UpdateCameraCaptureTexture(intptr_t nativeTexture, CameraCaptureTexture* record);
