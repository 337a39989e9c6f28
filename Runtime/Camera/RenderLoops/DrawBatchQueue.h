#pragma once
// DrawBatchQueue: one per pass of a render loop, on the stack. It carries the per-object shader
// properties a loop sets between draws and hands them to the device right before the next draw, and
// it collects consecutive draws of the same pass and renderer type so the renderer draws them
// together (dynamically batched when allowed). Main thread only; never shared.
#include <cstdint>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Math/Matrix4x4.h"
#include "Runtime/Lighting/DrawBatch.h"
#include "Runtime/Shaders/ShaderPropertyBlock.h"

class BaseRenderer;
class GfxDevice;
struct BuiltinShaderParamValues;
struct GlobalShaderState;
struct VisibleRenderer;
namespace ShaderDesc
{
struct VertexChannels;
}

// The pending per-object values of a pass, bound to the device that draws them. The loops write a
// built-in value both into the device's value block and into the property block.
struct DevicePropertyBlock
{
    explicit DevicePropertyBlock(GfxDevice& device);

    // Writes the vector into the block and, when the name is a built-in vector, into the device's
    // built-in values as well.
    void AddVector(FastPropertyName name, const float value[4]);
    void AddTexture(FastPropertyName name, int32_t dimension, int32_t textureInstanceID);
    bool HasPendingProperties() const { return !properties.GetEntries().empty(); }

    ShaderPropertyBlock properties;
    BuiltinShaderParamValues* builtinValues;
    GfxDevice* device;
};

class DrawBatchQueue : public DevicePropertyBlock
{
public:
    // On the current device; owner is the loop's data and is never read here.
    explicit DrawBatchQueue(void* owner);
    DrawBatchQueue(const DrawBatchQueue&) = delete;
    DrawBatchQueue& operator=(const DrawBatchQueue&) = delete;

    // Hands the pending properties to the device and empties the block.
    void ApplyPendingProperties();
    // Queues the draw, or draws it at once when it cannot be batched (after flushing the queue).
    // channels is what the pass's SetPass returned.
    void Add(BaseRenderer& renderer, const VisibleRenderer& node, int32_t subsetIndex,
             const ShaderDesc::VertexChannels* channels);
    // Draws everything queued and empties the queue; the current pass and renderer type stay.
    void Flush();
    // Draws at once, bypassing the queue (the queue itself is left as it is).
    void DrawImmediate(BaseRenderer& renderer, const VisibleRenderer& node, int32_t subsetIndex,
                       const ShaderDesc::VertexChannels* channels);

    bool IsEmpty() const { return instances.empty(); }
    size_t GetQueuedCount() const { return instances.size(); }

    dynamic_array<DrawBatchInstance> instances;
    const ShaderDesc::VertexChannels* currentChannels;
    uint8_t currentRendererType;
    uint8_t allowDynamicBatching;
    void* owner;
};

// The device's LOD fade (absolute value) and the pass context's fade keywords: crossfade above 0,
// percentage below 0, neither at 0.
void SetLODFadeState(GfxDevice& device, GlobalShaderState* passContext, float fade);
// Whether two LOD fades draw alike and may share a batch: both none, both percentage fades of the
// same value, or crossfades in the same sixteenth.
bool SameLODFade(float a, float b);
// w of "vexel_WorldTransformParams": -1 for an odd negative scale, else 1.
void SetOddNegativeScaleSign(GfxDevice& device, bool odd);
