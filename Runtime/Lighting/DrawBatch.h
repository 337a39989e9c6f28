#pragma once
// What a renderer's batched draw receives from the render loops' draw batch queue: the queued draws
// of one pass and renderer type.
#include <cstdint>

#include "Runtime/Core/Math/Matrix4x4.h"

class BaseRenderer;

// One queued draw.
struct DrawBatchInstance
{
    Matrix4x4f worldMatrix;
    BaseRenderer* renderer;
    int32_t subsetIndex;
    // Bit 2 marks an odd negative scale.
    int32_t transformType;
};

// BaseRenderer::RenderBatch is called with the address of this descriptor as its first argument and
// the record count as its second.
struct DrawBatchDescriptor
{
    const DrawBatchInstance* instances;
    int32_t count;
    uint8_t dynamicBatching;
};
