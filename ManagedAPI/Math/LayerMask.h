#pragma once
// VexelEngine.LayerMask: one bit per object layer; the layer names are the tag manager's.
#include <cstdint>

#include "Platform/Zeptoc/Array.h"
#include "Platform/Zeptoc/Ref.h"
#include "Platform/Zeptoc/String.h"

namespace VexelEngine
{
struct LayerMask
{
    int32_t m_Mask = 0;

    constexpr LayerMask() = default;

    int32_t GetValue() const { return m_Mask; }
    void SetValue(int32_t value) { m_Mask = value; }
    static int32_t ToInt(LayerMask mask) { return mask.m_Mask; }
    static LayerMask FromInt(int32_t value)
    {
        LayerMask mask;
        mask.m_Mask = value;
        return mask;
    }

    static zeptoc::Ref<zeptoc::String> LayerToName(int32_t layer);
    // -1 for a name that is no layer.
    static int32_t NameToLayer(zeptoc::Ref<zeptoc::String> layerName);
    // A null array raises NullReferenceException. Layer 0 adds nothing, and a name that is no
    // layer (-1) sets bit 31.
    static int32_t GetMask(zeptoc::Ref<zeptoc::TypedArray<zeptoc::Ref<zeptoc::String>>> layerNames);
};
} // namespace VexelEngine
