#pragma once
// The video layers of the root view's tree (a full-screen movie's view) drawn into the main display's
// screen buffer before it is presented: the background colour over the whole buffer, the frame scaled
// by the mode into it. No controls are drawn.
#include <cstdint>

struct VexelDisplaySurfaceGLES;

// Scaling modes: 0 none (centred at its size), 1 aspect fit, 2 aspect fill, 3 fill.
struct VideoLayerRect
{
    int32_t x0, y0, x1, y1;
};
VideoLayerRect VideoLayerPlacement(int32_t mode, int32_t videoWidth, int32_t videoHeight, int32_t width,
                                   int32_t height);

// True when a movie layer is in the root view's tree (the frame drive presents it while paused).
bool HasVideoLayers();
// Draws them; nothing without a layer with a frame.
void DrawVideoLayersGLES(VexelDisplaySurfaceGLES* surface);
