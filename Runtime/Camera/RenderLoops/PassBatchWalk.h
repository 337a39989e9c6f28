#pragma once
// The batch walk the forward and per-vertex loops share over their sorted pass entries: the custom
// render objects of each render queue run before its first object, and consecutive objects with the
// same batch key share one pass application. Each loop adds its own lights to the key and its own
// set-up per applied pass.
#include <cstdint>

#include "Runtime/Camera/RenderLoops/CameraRenderLoop.h"
#include "Runtime/Camera/RenderLoops/DrawBatchQueue.h"

class GfxDevice;
class Shader;
struct GlobalShaderState;
namespace Vexel
{
class Material;
}
namespace ShaderDesc
{
class Pass;
}

// What consecutive objects must share, lights aside, to share one pass application.
struct PassBatchKey
{
    const Vexel::Material* material = nullptr;
    const Shader* shader = nullptr;
    uint32_t customPropertiesKey = 0;
    uint32_t flags = 0;
    uint32_t lightmapIndices = 0;
    float lodFade = 0.0f;
    const ShaderDesc::Pass* pass = nullptr;
    bool valid = false;
};

// The entry's key with flags as given; valid.
PassBatchKey MakePassBatchKey(const RenderObjectEntry& entry, const ShaderDesc::Pass* pass, uint32_t flags);
bool SamePassBatch(const PassBatchKey& a, const PassBatchKey& b);

// Up to the first object: the view matrix, the clear when asked, the ambient, then the camera event
// (false: a callback destroyed the camera and the render stops).
bool BeginPassBatchWalk(CameraRenderLoop& loop, bool clearFirst, int32_t cameraEvent);

// One object's step after the key: the same key keeps the batch (flushed where the object must be
// drawn on its own); another key flushes and sets the object's LOD fade and mirror sign. True: the
// pass is applied again.
bool StepPassBatch(DrawBatchQueue& queue, GfxDevice& device, GlobalShaderState* passContext,
                   const RenderObjectEntry& entry, bool sameKey, bool mustFlush);

// The render queues' custom render objects between the walked entries. Callbacks below the loop's
// first queue belong to an earlier loop and are skipped.
class RenderQueueCallbackWalk
{
public:
    explicit RenderQueueCallbackWalk(CameraRenderLoop& loop)
        : m_Loop(loop), m_HighestQueue(loop.GetFirstQueue()), m_NextCallbackQueue(loop.GetFirstQueue())
    {
    }

    // Before an entry: false for one whose renderer, material or shader a callback destroyed (it is
    // skipped); else the callbacks of the queues up to the entry's, once each, then true.
    bool Enter(DrawBatchQueue& queue, const RenderObjectEntry& entry);
    // After the last entry: the callbacks left up to the loop's last queue.
    void Finish();

private:
    CameraRenderLoop& m_Loop;
    int32_t m_HighestQueue;
    int32_t m_NextCallbackQueue;
};
