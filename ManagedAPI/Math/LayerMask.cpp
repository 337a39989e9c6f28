/*
 * Maps layer numbers to names and back through the engine's internal calls, and folds a list of
 * names into one bit mask by looking each up in turn.
 */
#include "ManagedAPI/Math/LayerMask.h"

#include "ManagedAPI/Math/ValueTypeInternalCalls.h"
#include "Platform/Zeptoc/Exception.h"

namespace VexelEngine
{
zeptoc::Ref<zeptoc::String> LayerMask::LayerToName(int32_t layer)
{
    return zeptoc::Ref<zeptoc::String>(
        CallInternal<&Natives::LayerMask_LayerToName>(Stubs::LayerMaskLayerToName, layer));
}

int32_t LayerMask::NameToLayer(zeptoc::Ref<zeptoc::String> layerName)
{
    return CallInternal<&Natives::LayerMask_NameToLayer>(Stubs::LayerMaskNameToLayer, layerName.Get());
}

int32_t LayerMask::GetMask(zeptoc::Ref<zeptoc::TypedArray<zeptoc::Ref<zeptoc::String>>> layerNames)
{
    if (layerNames == nullptr)
        zeptoc::RaiseNullReferenceException();
    int32_t mask = 0;
    const uint32_t count = layerNames->GetLength();
    for (uint32_t i = 0; i < count; ++i)
    {
        const int32_t layer = NameToLayer(layerNames->Data()[i]);
        // The & 31 keeps the shift in range. Layers 8 and 10 give 0x100 | 0x400 = 0x500.
        if (layer != 0)
            mask |= (int32_t)(1u << (layer & 31));
    }
    return mask;
}
} // namespace VexelEngine
