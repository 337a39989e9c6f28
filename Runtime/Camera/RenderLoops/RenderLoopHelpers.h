#pragma once
// Small operations every render loop calls per camera or per drawn renderer. None allocates or logs.
#include <cstdint>

#include "Runtime/Core/Math/FloatConversion.h"
#include "Runtime/Core/Math/Matrix4x4.h"
#include "Runtime/Objects/BaseClasses/Object.h"
#include "Runtime/Shaders/ShaderDesc/PropertySheet.h"

class Shader;
class LightmapSettings;

// The object's instance ID, 0 for none: the sort orders' tie-breaks for shaders and materials.
inline int32_t InstanceIDOf(const Object* object)
{
    return object != nullptr ? object->GetInstanceID() : 0;
}

// The shader state a loop sets its passes up in: the global one, or where there is none a blank one
// that lives as long as this object.
class LoopPassContext
{
public:
    LoopPassContext() : m_Context(GetGlobalShaderStatePtr())
    {
        if (m_Context == nullptr)
            m_Context = &m_Fallback;
    }
    LoopPassContext(const LoopPassContext&) = delete;
    LoopPassContext& operator=(const LoopPassContext&) = delete;
    GlobalShaderState* Get() { return m_Context; }

private:
    GlobalShaderState m_Fallback;
    GlobalShaderState* m_Context;
};

// The first keys of both loops' state orders: an object's first pass first, then (with the
// coarse-distance condition) the distance's top byte. Below 0, 0 or above 0, as stateOrder below.
template <class ObjectEntry>
int CompareFirstPassAndCoarseDistance(bool firstA, bool firstB, const ObjectEntry& a, const ObjectEntry& b,
                                      bool coarseDistance)
{
    if (firstA != firstB)
        return firstA ? -1 : 1;
    if (coarseDistance)
    {
        const uint32_t ca = FloatToBits(a.sortDistance) >> 24, cb = FloatToBits(b.sortDistance) >> 24;
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    return 0;
}

// The forward and vertex-lit loops' sort orders; they differ only in stateOrder, which ranks two
// passes by their draw state (below 0, 0 or above 0) where the distances do not decide.
template <class PassEntry, class ObjectEntry, class StateOrder>
bool ComparePassesOpaque(const PassEntry& pa, const PassEntry& pb, const ObjectEntry* entries,
                         bool coarseDistance, StateOrder stateOrder)
{
    const ObjectEntry& a = entries[pa.entryIndex];
    const ObjectEntry& b = entries[pb.entryIndex];
    if (a.sortingKey != b.sortingKey)
        return a.sortingKey < b.sortingKey;
    if (a.queue != b.queue)
        return a.queue < b.queue;
    if (const int order = stateOrder(pa, pb, a, b, coarseDistance))
        return order < 0;
    if (a.sortDistance != b.sortDistance)
        return a.sortDistance > b.sortDistance;
    if (a.secondarySortValue != b.secondarySortValue)
        return a.secondarySortValue > b.secondarySortValue;
    return pa.entryIndex < pb.entryIndex;
}

template <class PassEntry, class ObjectEntry, class StateOrder>
bool ComparePassesTransparent(const PassEntry& pa, const PassEntry& pb, const ObjectEntry* entries,
                              bool coarseDistance, StateOrder stateOrder)
{
    const ObjectEntry& a = entries[pa.entryIndex];
    const ObjectEntry& b = entries[pb.entryIndex];
    if (a.sortingKey != b.sortingKey)
        return a.sortingKey < b.sortingKey;
    if (a.queue != b.queue)
        return a.queue < b.queue;
    if (a.sortDistance != b.sortDistance)
        return a.sortDistance < b.sortDistance;
    if (a.secondarySortValue != b.secondarySortValue)
        return a.secondarySortValue < b.secondarySortValue;
    if (a.materialSlot != b.materialSlot)
        return a.materialSlot < b.materialSlot;
    if (const int order = stateOrder(pa, pb, a, b, coarseDistance))
        return order < 0;
    return pa.entryIndex < pb.entryIndex;
}

void SetDeviceWorldMatrixAndType(const Matrix4x4f& matrix, uint32_t transformType);

// The subshader of shader to draw under a replacement shader (null: none); -1 = do not draw. A tag
// name below 0 means no tag; a tag value below 0 means the value in shader's active subshader.
int32_t GetReplacementSubShaderIndex(Shader* shader, Shader* replacement, int32_t tagName, int32_t tagValue);

// The renderer's lightmap keywords into renderState and its lightmaps into the device's built-in
// texture slots; lightmapIndices holds the static index low, the dynamic index high. Null settings
// bind as over empty lightmap tables.
void ApplyRendererLightmaps(const LightmapSettings* settings, uint32_t lightmapIndices,
                            GlobalShaderState* renderState);
// "vexel_Lightmap_HDR" and "vexel_DynamicLightmap_HDR" on the render state's property sheet.
void SetLightmapDecodeParameters(const LightmapSettings* settings, GlobalShaderState* renderState);
