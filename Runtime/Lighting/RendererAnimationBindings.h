#pragma once
// The renderer's two animation bindings, registered with the animation module when one exists:
// object-reference curves "m_Materials.Array.data[i]" swap material slots (kind 21), and float
// curves "material.<property>[.<component>]" write into the renderer's own property block (kind 22),
// never into the shared materials.
#include <cstdint>

#include "Runtime/Core/Misc/ModuleInterfaces.h"

class RendererAnimationBinding : public IAnimationBinding
{
public:
    static constexpr int32_t kBindingKind = 21;
    // The value type code: the class ID of Material.
    static constexpr int32_t kValueType = 21;

    float GetFloatValue(const BoundCurve&) const override { return 0.0f; }
    void SetFloatValue(const BoundCurve&, float) const override {}
    void SetPPtrValue(const BoundCurve& curve, int32_t instanceID) const override;
    int32_t GetPPtrValue(const BoundCurve& curve) const override;
    bool GenerateBinding(const char* attribute, bool pptrCurve, GenericAnimationBinding& out) const override;
    int32_t BindValue(int32_t targetInstanceID, const GenericAnimationBinding& binding,
                      BoundCurve& out) const override;
    const char* SerializedPropertyPathToCurveAttribute(int32_t, const char*) const override { return ""; }
    const char* CurveAttributeToSerializedPath(int32_t, const BoundCurve&) const override { return ""; }
};

class RendererMaterialAnimationBinding : public IAnimationBinding
{
public:
    static constexpr int32_t kBindingKind = 22;
    static constexpr int32_t kValueType = 100002;
    // Bits 0-27 of a bound curve that matched no property name.
    static constexpr uint32_t kNoProperty = 0x0FFFFFFFu;
    enum Kind : uint32_t
    {
        kVector = 0,
        kColor = 1,
        kFloat = 2,
    };

    float GetFloatValue(const BoundCurve& curve) const override;
    void SetFloatValue(const BoundCurve& curve, float value) const override;
    void SetPPtrValue(const BoundCurve&, int32_t) const override {}
    int32_t GetPPtrValue(const BoundCurve&) const override { return 0; }
    bool GenerateBinding(const char* attribute, bool pptrCurve, GenericAnimationBinding& out) const override;
    int32_t BindValue(int32_t targetInstanceID, const GenericAnimationBinding& binding,
                      BoundCurve& out) const override;
    const char* SerializedPropertyPathToCurveAttribute(int32_t, const char*) const override { return ""; }
    const char* CurveAttributeToSerializedPath(int32_t, const BoundCurve&) const override { return ""; }

    static uint32_t Kind(uint32_t attribute) { return attribute >> 30; }
    static uint32_t Component(uint32_t attribute) { return (attribute >> 28) & 3u; }
    static uint32_t Property(uint32_t attribute) { return attribute & 0x0FFFFFFFu; }
};

// Run by the renderer class's start-up and clean-up.
void RegisterRendererAnimationBindings();
void UnregisterRendererAnimationBindings();
