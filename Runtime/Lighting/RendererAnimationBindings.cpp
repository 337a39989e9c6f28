/*
 * Turns curve attribute text into packed 32-bit codes, and reads or writes renderer materials
 * through them. GenerateBinding parses the text, BindValue turns the result into a BoundCurve
 * holding an attribute and a target instance ID, and the value getters and setters then work from
 * that curve alone. The renderer is looked up again on each access, so a curve holds no pointer to
 * it. Both binding objects are owned here through two static pointers, which registration fills
 * and unregistration clears.
 */
#include "Runtime/Lighting/RendererAnimationBindings.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Lighting/Renderer.h"
#include "Runtime/Shaders/Assets/Material.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderPropertyBlock.h"

namespace
{
// Also serves as the registered flag: RegisterRendererAnimationBindings does nothing while it is
// set.
RendererAnimationBinding* s_MaterialSwapBinding = nullptr;
RendererMaterialAnimationBinding* s_MaterialPropertyBinding = nullptr;

const char kMaterialsPrefix[] = "m_Materials.Array.data[";
const char kMaterialPrefix[] = "material.";
const FastPropertyName kEmissionColor("_EmissionColor");
// A renderer with a realtime lightmap has a dynamic lightmap index of at most this.
constexpr uint16_t kLastRealtimeLightmap = 0xFFFD;

// Null when the ID resolves to nothing or to an object that is not a renderer; the class check is
// what makes the static_cast valid. Callers treat null as a curve with no effect.
Renderer* TargetRenderer(int32_t instanceID)
{
    Object* object = Object::IDToPointer(instanceID);
    return object != nullptr && object->IsDerivedFromClassID(Renderer::kClassID)
               ? static_cast<Renderer*>(object)
               : nullptr;
}

// Packs kind into bits 30-31, component into bits 28-29 and the low 28 bits of property below
// them. Kind 1 with component 1 gives 0x50000000 plus the property bits. Kind, Component and
// Property in the header undo this, so the layouts must change together.
uint32_t MakeAttribute(uint32_t kind, uint32_t component, uint32_t property)
{
    return (kind << 30) | ((component & 3u) << 28) | (property & 0x0FFFFFFFu);
}
} // namespace

// ---- Material slots -----------------------------------------------------------------------------

bool RendererAnimationBinding::GenerateBinding(const char* attribute, bool pptrCurve,
                                               GenericAnimationBinding& out) const
{
    if (!pptrCurve || attribute == nullptr ||
        std::strncmp(attribute, kMaterialsPrefix, sizeof(kMaterialsPrefix) - 1) != 0)
        return false;
    const char* digits = attribute + sizeof(kMaterialsPrefix) - 1;
    if (std::strchr(digits, ']') == nullptr)
        return false;
    // Text that is not a number reads as 0; an index beyond int32 is refused like -1.
    char* end = nullptr;
    const long long index = std::strtoll(digits, &end, 10);
    if (end == digits)
    {
        out.attribute = 0;
        return true;
    }
    // strtoll clamps on overflow, so a number too long even for 64 bits is refused here as well.
    if (index < 0 || index > INT32_MAX)
        return false;
    out.attribute = (uint32_t)index;
    return true;
}

// The slot number passes through unchecked against the renderer; the range test happens at each
// read and write, so the material count may change after binding.
int32_t RendererAnimationBinding::BindValue(int32_t targetInstanceID, const GenericAnimationBinding& binding,
                                            BoundCurve& out) const
{
    out.attribute = binding.attribute;
    out.targetInstanceID = targetInstanceID;
    return kValueType;
}

// A slot past the end is ignored: a curve never grows the material list, and the test avoids the
// error SetMaterialID reports for a bad index.
void RendererAnimationBinding::SetPPtrValue(const BoundCurve& curve, int32_t instanceID) const
{
    Renderer* renderer = TargetRenderer(curve.targetInstanceID);
    if (renderer != nullptr && curve.attribute < (uint32_t)renderer->GetMaterialCount())
        renderer->SetMaterialID(instanceID, (int32_t)curve.attribute);
}

int32_t RendererAnimationBinding::GetPPtrValue(const BoundCurve& curve) const
{
    Renderer* renderer = TargetRenderer(curve.targetInstanceID);
    if (renderer == nullptr || curve.attribute >= (uint32_t)renderer->GetMaterialCount())
        return 0;
    return renderer->GetMaterialID((int32_t)curve.attribute);
}

// ---- Material properties ------------------------------------------------------------------------

bool RendererMaterialAnimationBinding::GenerateBinding(const char* attribute, bool pptrCurve,
                                                       GenericAnimationBinding& out) const
{
    if (pptrCurve || attribute == nullptr ||
        std::strncmp(attribute, kMaterialPrefix, sizeof(kMaterialPrefix) - 1) != 0)
        return false;
    const std::string name(attribute + sizeof(kMaterialPrefix) - 1);
    const size_t dot = name.find('.');
    // Without a dot the whole name is a float property: "material._Gloss" gets kind 2, so its
    // attribute starts at 0x80000000.
    if (dot == std::string::npos)
    {
        InternPropertyName(name.c_str());
        out.attribute = MakeAttribute(kFloat, 0, GetPropertyNameHash(name.c_str()));
        return true;
    }
    // Exactly one character must follow the first dot. "_Color.g" has its dot at 6 and a size of
    // 8, so it passes; "_Color.rg" does not.
    if (name.size() != dot + 2)
        return false;
    const std::string property = name.substr(0, dot);
    uint32_t kind, component;
    // The letter picks the kind as well as the component: r, g, b, a address a colour and x, y, z,
    // w a vector, so ".g" and ".y" share component 1 but reach different setters.
    switch (name[dot + 1])
    {
    case 'r':
        kind = kColor, component = 0;
        break;
    case 'g':
        kind = kColor, component = 1;
        break;
    case 'b':
        kind = kColor, component = 2;
        break;
    case 'a':
        kind = kColor, component = 3;
        break;
    case 'x':
        kind = kVector, component = 0;
        break;
    case 'y':
        kind = kVector, component = 1;
        break;
    case 'z':
        kind = kVector, component = 2;
        break;
    case 'w':
        kind = kVector, component = 3;
        break;
    default:
        return false;
    }
    // Interned because only the hash is kept in the binding, and BindValue has to find the name
    // again from it.
    InternPropertyName(property.c_str());
    out.attribute = MakeAttribute(kind, component, GetPropertyNameHash(property.c_str()));
    return true;
}

// Swaps the name hash for the property's index and keeps the top four bits. With index 37, an
// attribute 0x5xxxxxxx becomes 0x50000025. An unknown name still binds, but to kNoProperty, which
// the float getter and setter skip.
int32_t RendererMaterialAnimationBinding::BindValue(int32_t targetInstanceID,
                                                    const GenericAnimationBinding& binding,
                                                    BoundCurve& out) const
{
    const int32_t id = FindPropertyNameByHash(Property(binding.attribute));
    const uint32_t property = id >= 0 ? ((uint32_t)id & 0x0FFFFFFFu) : kNoProperty;
    out.attribute = (binding.attribute & 0xF0000000u) | property;
    out.targetInstanceID = targetInstanceID;
    return kValueType;
}

// The renderer's own block wins over its materials, so a value written by SetFloatValue is what
// reads back. Kind 3 fits in the two bits but has no meaning, hence the kind test.
float RendererMaterialAnimationBinding::GetFloatValue(const BoundCurve& curve) const
{
    Renderer* renderer = TargetRenderer(curve.targetInstanceID);
    const uint32_t kind = Kind(curve.attribute), component = Component(curve.attribute);
    if (renderer == nullptr || Property(curve.attribute) == kNoProperty || kind > kFloat)
        return 0.0f;
    FastPropertyName name;
    name.index = (int32_t)Property(curve.attribute);
    if (const ShaderPropertyBlock* block = renderer->GetCustomProperties())
    {
        if (kind == kVector)
        {
            if (const float* v = block->FindVector(name))
                return v[component];
        }
        else if (kind == kFloat)
        {
            if (const float* f = block->FindFloat(name))
                return *f;
        }
        else
        {
            ColorRGBA color;
            if (block->GetColor(name, color))
                return color.GetPtr()[component];
        }
    }
    // Slots are tried in order and the first material that has the property answers; empty slots
    // are passed over. Vectors are read through GetColor too, with x, y, z, w taken from the r, g,
    // b, a positions.
    for (int32_t i = 0; i < renderer->GetMaterialCount(); ++i)
    {
        Vexel::Material* material =
            dynamic_cast<Vexel::Material*>(PPtr<Object>(renderer->GetMaterialID(i)).Get());
        if (material == nullptr || !material->HasProperty(name))
            continue;
        if (kind == kFloat)
            return material->GetFloat(name);
        const ColorRGBA color = material->GetColor(name);
        return color.GetPtr()[component];
    }
    return 0.0f;
}

void RendererMaterialAnimationBinding::SetFloatValue(const BoundCurve& curve, float value) const
{
    Renderer* renderer = TargetRenderer(curve.targetInstanceID);
    const uint32_t kind = Kind(curve.attribute), component = Component(curve.attribute);
    if (renderer == nullptr || Property(curve.attribute) == kNoProperty || kind > kFloat)
        return;
    FastPropertyName name;
    name.index = (int32_t)Property(curve.attribute);
    // Fetched only after the checks above, because this call creates the block on first use and a
    // dead curve should not leave an empty one behind.
    ShaderPropertyBlock& block = renderer->GetPropertyBlock();
    if (kind == kVector)
        block.SetVectorComponent(name, 4, (int32_t)component, value);
    else if (kind == kColor)
        block.SetColorComponent(name, 4, (int32_t)component, value);
    else
        block.SetFloat(name, value);
    // Has to follow the write, so that the hash covers the new value.
    block.UpdateHash();
    // Blue is the last channel a colour curve writes: the emission reaches the GI runtime once per colour.
    if (component == 2 && name == kEmissionColor &&
        renderer->GetLightmapIndexDynamic() <= kLastRealtimeLightmap)
    {
        ColorRGBA emission;
        if (block.GetColor(kEmissionColor, emission))
            if (IEnlighten* gi = GetIEnlighten())
                gi->SetRendererEmissionColor(renderer->GetInstanceID(), emission);
    }
}

void RegisterRendererAnimationBindings()
{
    AnimationModuleInterface* module = GetAnimationModuleInterface();
    if (module == nullptr || s_MaterialSwapBinding != nullptr)
        return;
    s_MaterialSwapBinding = VexelNew<RendererAnimationBinding>(kMemAnimation);
    module->RegisterIAnimationBinding(Renderer::kClassID, RendererAnimationBinding::kBindingKind,
                                      s_MaterialSwapBinding);
    s_MaterialPropertyBinding = VexelNew<RendererMaterialAnimationBinding>(kMemAnimation);
    module->RegisterIAnimationBinding(Renderer::kClassID, RendererMaterialAnimationBinding::kBindingKind,
                                      s_MaterialPropertyBinding);
}

// Each binding is unregistered before it is deleted, since the module was handed the raw pointer.
// Deletion goes ahead even when the module is gone, and clearing the pointers lets a later
// registration start afresh.
void UnregisterRendererAnimationBindings()
{
    AnimationModuleInterface* module = GetAnimationModuleInterface();
    if (module != nullptr && s_MaterialSwapBinding != nullptr)
        module->UnregisterIAnimationBinding(Renderer::kClassID, RendererAnimationBinding::kBindingKind,
                                            s_MaterialSwapBinding);
    if (module != nullptr && s_MaterialPropertyBinding != nullptr)
        module->UnregisterIAnimationBinding(
            Renderer::kClassID, RendererMaterialAnimationBinding::kBindingKind, s_MaterialPropertyBinding);
    if (s_MaterialSwapBinding != nullptr)
        VexelDelete(s_MaterialSwapBinding, kMemAnimation);
    if (s_MaterialPropertyBinding != nullptr)
        VexelDelete(s_MaterialPropertyBinding, kMemAnimation);
    s_MaterialSwapBinding = nullptr;
    s_MaterialPropertyBinding = nullptr;
}
