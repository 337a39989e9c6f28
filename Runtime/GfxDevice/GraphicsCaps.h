#pragma once
// What the graphics hardware can do: one process-wide record the concrete device fills when it is
// created. The defaults describe no device.
#include <cstdint>

#include "Runtime/Core/Containers/String.h"

struct GraphicsCaps
{
    int32_t maxRenderTextureSize = 0;
    // 1-4 OpenGL ES 2.0, 3.0, 3.1, 3.1 with the extension pack; 6-13 desktop levels; 0 none.
    int32_t glLevel = 0;
    bool allowES20Programs = false;
    bool allowES30Programs = false;
    bool allowES31Programs = false;
    // The device keeps the GL clip depth range, so projections are not adjusted.
    bool usesGLClipDepthRange = false;
    bool immediateModeUsesDynamicVBO = false;
    // Vertex attributes use slots 12 and up.
    bool useHighAttributeSlots = false;
    bool hasNativeQuads = false;
    core::string rendererString;
    core::string vendorString;
    core::string versionString;
    core::string driverString;
    float videoMemoryMB = 0.0f;
    // Derived by UpdateGraphicsCapsDerivedFlags once the device exists.
    uint32_t derivedFlags = 0;
};

GraphicsCaps& GetGraphicsCaps();
// Recomputes the combined flags from the fields above.
void UpdateGraphicsCapsDerivedFlags(GraphicsCaps& caps);
