#pragma once
// Points the GL vertex attributes the bound program uses at the draw's vertex data, and switches the
// others off.
#include <cstdint>

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/VertexChannelBindings.h"

class GfxDeviceGLES;

// firstVertex shifts every pointer by firstVertex x stride; defaultVertexCount sizes the constant
// default stream for channels stored in stream streamCount (0: no default stream).
void SetupVertexAttributesGLES(GfxDeviceGLES& device, const VertexChannelBindings& channels,
                               const VertexDeclaration* declaration, const VertexStreamSource* streams,
                               int32_t firstVertex, int32_t streamCount, int32_t defaultVertexCount);
