/*
 * Connects managed asset loading, text assets and the spherical harmonics lighting value to the
 * engine. Loading and text go straight through call stubs, and a ResourceRequest gets its asset by
 * calling Resources::Load with the path and type it holds. For the harmonics, clearing and adding
 * light are native calls that change the value in place, while indexing, arithmetic, comparison
 * and hashing run here on the 27 floats. RegisterAssetClasses publishes all of it to the runtime.
 */
#include "ManagedAPI/Assets/AssetClasses.h"

#include <bit>

#include "ManagedAPI/Math/ValueTypeBoxes.h"
#include "Platform/Zeptoc/Exception.h"

namespace VexelEngine
{
namespace
{
InternalCallStub sLoad("VexelEngine.Resources::Load(System.String,System.Type)");
InternalCallStub sGetText("VexelEngine.TextAsset::get_text()");
// The ampersand in the signature marks an argument passed by reference; the matching call hands
// over a plain pointer, and the native side writes through it.
InternalCallStub sClear("VexelEngine.Rendering.SphericalHarmonicsL2::INTERNAL_CALL_ClearInternal(VexelEngine."
                        "Rendering.SphericalHarmonicsL2&)");
InternalCallStub
    sAddAmbient("VexelEngine.Rendering.SphericalHarmonicsL2::INTERNAL_CALL_AddAmbientLightInternal("
                "VexelEngine.Color&,VexelEngine.Rendering.SphericalHarmonicsL2&)");
InternalCallStub
    sAddDirectional("VexelEngine.Rendering.SphericalHarmonicsL2::INTERNAL_CALL_"
                    "AddDirectionalLightInternal(VexelEngine.Vector3&,VexelEngine.Color&,VexelEngine."
                    "Rendering.SphericalHarmonicsL2&)");

using Harmonics = Rendering::SphericalHarmonicsL2;

// The position in unsigned 64-bit arithmetic, so no negative index or large channel wraps back into
// the 27 floats.
uint64_t CoefficientPosition(int32_t channel, int32_t coefficient)
{
    // The largest 64-bit value is far above 26, so a negative index always fails the check that
    // follows.
    if (channel < 0 || coefficient < 0)
        return UINT64_MAX;
    // Channel 2 with coefficient 8 gives 26, the last float. In 32 bits, channel 477218589 times 9
    // would wrap round to 5 and pass for a valid position.
    return (uint64_t)channel * 9u + (uint64_t)coefficient;
}

// Has to run between computing a position and using it, since the array access itself has no
// bounds check. It tests the combined position, not channel and coefficient separately.
void CheckCoefficientPosition(uint64_t position)
{
    if (position >= 27)
        zeptoc::RaiseException(zeptoc::GetCoreClasses().indexOutOfRangeException,
                               "Invalid channel or coefficient index.");
}
} // namespace

// The type object is passed on as it is; no check is made here on either argument.
Ref<Object> Resources::Load(Ref<zeptoc::String> path, zeptoc::Object* systemType)
{
    return Ref<VexelEngine::Object>(static_cast<VexelEngine::Object*>(
        CallInternal<zeptoc::Object*>(sLoad, static_cast<zeptoc::Object*>(path.Get()), systemType)));
}

// Loads again on every call, because the request keeps only the path and type and stores no
// result.
Ref<Object> ResourceRequest::GetAsset()
{
    return Resources::Load(m_Path, m_Type.Get());
}

// Also serves as the managed ToString, through ToStringImpl.
Ref<zeptoc::String> TextAsset::get_text()
{
    return Ref<zeptoc::String>(static_cast<zeptoc::String*>(
        CallInternal<zeptoc::Object*>(sGetText, static_cast<zeptoc::Object*>(this))));
}

namespace Rendering
{
void SphericalHarmonicsL2::INTERNAL_CALL_ClearInternal(SphericalHarmonicsL2* value)
{
    CallInternal<void>(sClear, value);
}

void SphericalHarmonicsL2::INTERNAL_CALL_AddAmbientLightInternal(Color* color, SphericalHarmonicsL2* value)
{
    CallInternal<void>(sAddAmbient, color, value);
}

void SphericalHarmonicsL2::INTERNAL_CALL_AddDirectionalLightInternal(Vector3* direction, Color* color,
                                                                     SphericalHarmonicsL2* value)
{
    CallInternal<void>(sAddDirectional, direction, color, value);
}

void SphericalHarmonicsL2::Clear()
{
    INTERNAL_CALL_ClearInternal(this);
}

// The native call needs an address, and the by-value parameter provides one: the pointer is good
// for the length of the call and the caller's colour is not touched.
void SphericalHarmonicsL2::AddAmbientLight(Color color)
{
    INTERNAL_CALL_AddAmbientLightInternal(&color, this);
}

void SphericalHarmonicsL2::AddDirectionalLight(Vector3 direction, Color color, float intensity)
{
    // All four channels, alpha included, by twice the intensity.
    Color scaled = color * (2.0f * intensity);
    // The native call takes no intensity, so it has to be folded into the colour beforehand. An
    // intensity of 0.5 leaves the colour unchanged, and 1 doubles it.
    INTERNAL_CALL_AddDirectionalLightInternal(&direction, &scaled, this);
}

float SphericalHarmonicsL2::GetCoefficient(int32_t channel, int32_t coefficient) const
{
    const uint64_t position = CoefficientPosition(channel, coefficient);
    CheckCoefficientPosition(position);
    return m_Coefficients[position];
}

// An invalid index raises before the write, so the value is left unchanged.
void SphericalHarmonicsL2::SetCoefficient(int32_t channel, int32_t coefficient, float value)
{
    const uint64_t position = CoefficientPosition(channel, coefficient);
    CheckCoefficientPosition(position);
    m_Coefficients[position] = value;
}

// The parameter is already a copy, so it can be scaled in place and returned without changing the
// caller's value. Add uses its first argument the same way.
SphericalHarmonicsL2 SphericalHarmonicsL2::Scale(SphericalHarmonicsL2 value, float factor)
{
    for (float& coefficient : value.m_Coefficients)
        coefficient *= factor;
    return value;
}

SphericalHarmonicsL2 SphericalHarmonicsL2::Add(SphericalHarmonicsL2 a, SphericalHarmonicsL2 b)
{
    for (int32_t i = 0; i < 27; ++i)
        a.m_Coefficients[i] += b.m_Coefficients[i];
    return a;
}

// Exact comparison with no tolerance, so results that differ only by rounding are unequal. A NaN
// coefficient makes a value unequal even to itself.
bool SphericalHarmonicsL2::Equal(SphericalHarmonicsL2 a, SphericalHarmonicsL2 b)
{
    for (int32_t i = 0; i < 27; ++i)
    {
        if (!(a.m_Coefficients[i] == b.m_Coefficients[i]))
            return false;
    }
    return true;
}

bool SphericalHarmonicsL2::EqualsObject(zeptoc::Object* other) const
{
    const SphericalHarmonicsL2* value = UnboxedAs<SphericalHarmonicsL2>(other);
    // The null test must come first: a null result from UnboxedAs means unequal and cannot be
    // dereferenced.
    return value != nullptr && Equal(*this, *value);
}

int32_t SphericalHarmonicsL2::GetHashCode() const
{
    // Unsigned arithmetic, because the product overflows routinely and signed overflow would be
    // undefined. The bits of each float are mixed in, in order: with a first coefficient of 1.0
    // the first step gives 17 * 23 + 1065353216 = 1065353607.
    uint32_t hash = 17;
    for (float coefficient : m_Coefficients)
        hash = hash * 23u + std::bit_cast<uint32_t>(coefficient);
    return (int32_t)hash;
}
} // namespace Rendering

void RegisterAssetClasses(zeptoc::Image* image)
{
    using zeptoc::ClassBuilder;
    const char* ns = "VexelEngine";
    ClassBuilder<Resources> resources(image, ns, "Resources");
    ClassBuilder<ResourceRequest, AsyncOperation> request(image, ns, "ResourceRequest");
    ClassBuilder<TextAsset, Object> textAsset(image, ns, "TextAsset");
    // Registered under the nested namespace, unlike the three classes above.
    ClassBuilder<Harmonics> harmonics(image, "VexelEngine.Rendering", "SphericalHarmonicsL2");

    resources.Method<&Resources::Load>("Load");
    request.Field("m_Path", &ResourceRequest::m_Path, zeptoc::kFieldPrivate)
        .Field("m_Type", &ResourceRequest::m_Type, zeptoc::kFieldPrivate)
        .Method<&ResourceRequest::GetAsset>("get_asset");
    textAsset.Method<&TextAsset::get_text>("get_text").Override<&TextAsset::ToStringImpl>("ToString");
    // Scale appears twice as two overloads, one taking the value first and one the factor first;
    // ScaleBy only swaps the arguments.
    harmonics.Method<&Harmonics::Clear>("Clear")
        .Method<&Harmonics::AddAmbientLight>("AddAmbientLight")
        .Method<&Harmonics::AddDirectionalLight>("AddDirectionalLight")
        .Method<&Harmonics::GetCoefficient>("GetCoefficient")
        .Method<&Harmonics::SetCoefficient>("SetCoefficient")
        .Method<&Harmonics::Scale>("Scale")
        .Method<&Harmonics::ScaleBy>("Scale")
        .Method<&Harmonics::Add>("Add")
        .Method<&Harmonics::Equal>("Equal")
        .Method<&Harmonics::NotEqual>("NotEqual")
        .Override<&Harmonics::EqualsObject>("Equals")
        .Override<&Harmonics::GetHashCode>("GetHashCode")
        .Method<&Harmonics::INTERNAL_CALL_ClearInternal>("INTERNAL_CALL_ClearInternal")
        .Method<&Harmonics::INTERNAL_CALL_AddAmbientLightInternal>("INTERNAL_CALL_AddAmbientLightInternal")
        .Method<&Harmonics::INTERNAL_CALL_AddDirectionalLightInternal>(
            "INTERNAL_CALL_AddDirectionalLightInternal");
}
} // namespace VexelEngine
