#pragma once
// Assets by name and asset-like objects: Resources with its request, TextAsset, and the lighting value
// SphericalHarmonicsL2.
#include <cstdint>

#include "ManagedAPI/Core/CoreObjects.h"
#include "ManagedAPI/Math/Colors.h"
#include "ManagedAPI/Math/Vectors.h"

namespace VexelEngine
{
struct Resources : zeptoc::Object
{
    static Ref<VexelEngine::Object> Load(Ref<zeptoc::String> path, zeptoc::Object* systemType);
};

// The operation handle, then what was asked for.
struct ResourceRequest : AsyncOperation
{
    Ref<zeptoc::String> m_Path;
    Ref<zeptoc::Object> m_Type;

    Ref<VexelEngine::Object> GetAsset();
};

struct TextAsset : Object
{
    Ref<zeptoc::String> get_text();
    Ref<zeptoc::String> ToStringImpl() { return get_text(); }
};

namespace Rendering
{
// 27 floats, channel-major: channel c (0 red, 1 green, 2 blue), coefficient k (0 to 8) at c * 9 + k.
struct SphericalHarmonicsL2
{
    float m_Coefficients[27];

    void Clear();
    void AddAmbientLight(Color color);
    void AddDirectionalLight(Vector3 direction, Color color, float intensity);
    float GetCoefficient(int32_t channel, int32_t coefficient) const;
    void SetCoefficient(int32_t channel, int32_t coefficient, float value);
    static SphericalHarmonicsL2 Scale(SphericalHarmonicsL2 value, float factor);
    static SphericalHarmonicsL2 ScaleBy(float factor, SphericalHarmonicsL2 value)
    {
        return Scale(value, factor);
    }
    static SphericalHarmonicsL2 Add(SphericalHarmonicsL2 a, SphericalHarmonicsL2 b);
    static bool Equal(SphericalHarmonicsL2 a, SphericalHarmonicsL2 b);
    static bool NotEqual(SphericalHarmonicsL2 a, SphericalHarmonicsL2 b) { return !Equal(a, b); }
    bool EqualsObject(zeptoc::Object* other) const;
    int32_t GetHashCode() const;

    static void INTERNAL_CALL_ClearInternal(SphericalHarmonicsL2* value);
    static void INTERNAL_CALL_AddAmbientLightInternal(Color* color, SphericalHarmonicsL2* value);
    static void INTERNAL_CALL_AddDirectionalLightInternal(Vector3* direction, Color* color,
                                                          SphericalHarmonicsL2* value);
};
static_assert(sizeof(SphericalHarmonicsL2) == 108);
} // namespace Rendering

void RegisterAssetClasses(zeptoc::Image* image);
} // namespace VexelEngine
