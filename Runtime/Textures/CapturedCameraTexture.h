#pragma once
// The platform's entry for a captured camera frame: the record is the engine's camera-capture texture
// the capture controller was given.
#include <cstdint>

// Stores the frame's native texture in the record, marks a new frame and registers the texture with
// the current graphics device under the record's texture ID. A null record is reported and ignored.
void SetCapturedCameraTexture(intptr_t nativeTexture, void* record);
