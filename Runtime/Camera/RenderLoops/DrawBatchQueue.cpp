/*
 * Collects consecutive draws that share a pass and a renderer type and gives them to the renderer
 * as one batch, while draws that cannot be batched go out at once. Pending properties belong to
 * the next draw, and Add hands them to the device before it looks at the queue. A loop therefore
 * has to call Flush before it sets new values, or the draws already queued would be drawn with
 * them. The free functions at the end set device values and keywords that also differ between
 * objects, such as the LOD fade.
 */
#include "Runtime/Camera/RenderLoops/DrawBatchQueue.h"

#include <cmath>

#include "Runtime/Camera/CameraCullResults.h"
#include "Runtime/Camera/RenderLoops/RenderLoopHelpers.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Lighting/BaseRenderer.h"
#include "Runtime/Objects/Settings/BuildSettings.h"
#include "Runtime/Shaders/ShaderDesc/PropertySheet.h"
#include "Runtime/Shaders/ShaderDesc/ShaderProgram.h"

namespace
{
constexpr size_t kReservedInstances = 128;
// The forward loop's per-object values (ambient, two reflection probes, lightmap scale) in one go.
constexpr size_t kReservedPropertyEntries = 32;
// Seven vectors of ambient light plus eight vectors and two textures of the probes make 17
// entries, and the 15 vectors take 60 floats, so both reserves leave room for the rest.
constexpr size_t kReservedPropertyWords = 128;

uint32_t ChannelMaskOf(const ShaderDesc::VertexChannels* channels)
{
    // No channels gives mask 0, which Add treats as not batchable.
    return channels != nullptr ? (uint32_t)channels->channelMask : 0u;
}

bool BuildAllowsDynamicBatching()
{
    const BuildSettings* settings = GetBuildSettingsPtr();
    // Without build settings dynamic batching counts as off.
    return settings != nullptr && settings->enableDynamicBatching;
}
} // namespace

DevicePropertyBlock::DevicePropertyBlock(GfxDevice& gfxDevice)
    : properties(kMemTempAlloc), builtinValues(&gfxDevice.GetBuiltinParamValues()), device(&gfxDevice)
{
    properties.Reserve(kReservedPropertyEntries, kReservedPropertyWords);
}

void DevicePropertyBlock::AddVector(FastPropertyName name, const float value[4])
{
    if (name.IsBuiltinVector())
    {
        if (Vector4f* slot = builtinValues->GetVector(name.BuiltinIndex()))
            *slot = Vector4f(value[0], value[1], value[2], value[3]);
    }
    properties.AddVector(name, value);
}

void DevicePropertyBlock::AddTexture(FastPropertyName name, int32_t dimension, int32_t textureInstanceID)
{
    properties.AddTexture(name, dimension, textureInstanceID);
}

DrawBatchQueue::DrawBatchQueue(void* ownerData)
    : DevicePropertyBlock(GetGfxDevice()), instances(kMemTempAlloc), currentChannels(nullptr), currentRendererType(0),
      allowDynamicBatching(1), owner(ownerData)
{
    instances.reserve(kReservedInstances);
}

void DrawBatchQueue::ApplyPendingProperties()
{
    device->SetShaderProperties(properties);
    properties.Clear();
}

void DrawBatchQueue::Add(BaseRenderer& renderer, const VisibleRenderer& node, int32_t subsetIndex,
                         const ShaderDesc::VertexChannels* channels)
{
    if (HasPendingProperties())
        ApplyPendingProperties();
    // Bit 0 of the channel mask must be set as well as the renderer's own consent; without either
    // the draw takes the immediate path below.
    const bool batchable = (ChannelMaskOf(channels) & 1u) != 0 && renderer.IsBatchable();
    const uint8_t type = renderer.GetRendererType();
    if (channels != currentChannels || type != currentRendererType || !batchable)
    {
        // Flushing must come before the two assignments, because Flush draws the queued instances
        // with the old currentChannels. A draw that cannot be batched also flushes, which keeps
        // the draw order.
        Flush();
        currentChannels = channels;
        currentRendererType = type;
    }
    if (!batchable)
    {
        SetDeviceWorldMatrixAndType(node.worldMatrix, (uint32_t)node.transformType);
        renderer.Render(subsetIndex, ChannelMaskOf(channels));
        return;
    }
    DrawBatchInstance& record = instances.emplace_back();
    record.worldMatrix = node.worldMatrix;
    record.renderer = &renderer;
    record.subsetIndex = subsetIndex;
    record.transformType = node.transformType;
}

void DrawBatchQueue::Flush()
{
    const size_t count = instances.size();
    if (count == 0)
        return;
    if (count == 1)
    {
        const DrawBatchInstance& record = instances[0];
        SetDeviceWorldMatrixAndType(record.worldMatrix, (uint32_t)record.transformType);
        record.renderer->Render(record.subsetIndex, ChannelMaskOf(currentChannels));
    }
    else
    {
        DrawBatchDescriptor batch;
        batch.instances = instances.data();
        batch.count = (int32_t)count;
        batch.dynamicBatching = allowDynamicBatching != 0 && BuildAllowsDynamicBatching() ? 1 : 0;
        // The first instance's renderer draws for all of them, which works because Add flushes
        // whenever the renderer type changes. The descriptor travels through the pointer parameter
        // and lives only for this call.
        instances[0].renderer->RenderBatch(reinterpret_cast<const void* const*>(&batch), count,
                                           ChannelMaskOf(currentChannels));
    }
    instances.resize_uninitialized(0);
}

void DrawBatchQueue::DrawImmediate(BaseRenderer& renderer, const VisibleRenderer& node, int32_t subsetIndex,
                                   const ShaderDesc::VertexChannels* channels)
{
    if (HasPendingProperties())
        ApplyPendingProperties();
    SetDeviceWorldMatrixAndType(node.worldMatrix, (uint32_t)node.transformType);
    renderer.Render(subsetIndex, ChannelMaskOf(channels));
}

void SetLODFadeState(GfxDevice& device, GlobalShaderState* passContext, float fade)
{
    device.SetLODFade(std::fabs(fade));
    if (passContext == nullptr)
        return;
    // Both keywords go off first, so a change from 0.5 to -0.5 cannot leave the two on together.
    passContext->keywords.Disable(kKeywordLODFadeCrossfade);
    passContext->keywords.Disable(kKeywordLODFadePercentage);
    if (fade > 0.0f)
        passContext->keywords.Enable(kKeywordLODFadeCrossfade);
    else if (fade < 0.0f)
        passContext->keywords.Enable(kKeywordLODFadePercentage);
}

bool SameLODFade(float a, float b)
{
    if (a == 0.0f && b == 0.0f)
        return true;
    if (a < 0.0f && b < 0.0f)
        return std::fabs(a - b) <= 1e-6f;
    // Crossfades of 0.50 and 0.55 give 8 and 8.8, both floored to 8, and match; 0.55 and 0.57 give
    // 8 and 9 and do not.
    if (a > 0.0f && b > 0.0f)
        return std::floor(16.0f * a) == std::floor(16.0f * b);
    return false;
}

void SetOddNegativeScaleSign(GfxDevice& device, bool odd)
{
    static const FastPropertyName kWorldTransformParams("vexel_WorldTransformParams");
    if (Vector4f* slot = device.GetBuiltinParamValues().GetVector(kWorldTransformParams.BuiltinIndex()))
        slot->w = odd ? -1.0f : 1.0f;
}
