/*
 * Turns one scene's fog, ambient light, halo, spot cookie and default reflection into process-wide
 * shader and light state, and registers the class with its callbacks. PostLoadAwake publishes the
 * loaded fields, while SetupAmbient writes the ambient vectors in a call of its own. Colours are
 * stored as gamma values and converted on the way out when the active colour space is linear. Fog
 * state is shared by the whole process, so the settings applied last win.
 */
#include "Runtime/Lighting/RenderSettings.h"

#include <algorithm>
#include <cmath>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Math/ColorSpaceConversion.h"
#include "Runtime/Lighting/GlobalShaderState.h"
#include "Runtime/Lighting/Light.h"
#include "Runtime/Lighting/ReflectionProbes.h"
#include "Runtime/Objects/BaseClasses/ClassRegistry.h"
#include "Runtime/Objects/Managers/ManagerContext.h"
#include "Runtime/Serialize/Loading/ResourceManager.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransfer.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeConversions.h"
#include "Runtime/Textures/BuiltinTextures.h"
#include "Runtime/Textures/Texture2D.h"

namespace
{
// Written only by ApplyFog, so it is 0 until some settings object has applied its fog.
int32_t s_CurrentFogMode = 0;

Object* ProduceRenderSettings(MemoryLabel label, ObjectCreationMode mode)
{
    return VexelNew<RenderSettings>(label, label, mode);
}

bool IsLinear()
{
    return GetActiveColorSpace() == kLinearColorSpace;
}

// r, g, b through GammaToLinear in linear space; alpha never converted.
ColorRGBA ToActiveSpace(const ColorRGBA& c)
{
    if (!IsLinear())
        return c;
    return ColorRGBA(GammaToLinear(c.r), GammaToLinear(c.g), GammaToLinear(c.b), c.a);
}

int32_t SoftCookieID()
{
    return (int32_t)GetBuiltinResourceTable().FindInstanceID(ClassID::Texture2D, "Soft.psd");
}

// Modes 1 to 3 pick a name; every other mode, 0 for no fog included, gives -1 instead of a keyword
// index.
int32_t FogKeyword(int32_t mode)
{
    static const char* const kNames[3] = {"FOG_LINEAR", "FOG_EXP", "FOG_EXP2"};
    return mode >= 1 && mode <= 3 ? GetShaderKeywordIndex(kNames[mode - 1]) : -1;
}
} // namespace

float GammaToLinear(float x)
{
    if (x <= 0.04045f)
        return x / 12.92f;
    if (x < 1.0f)
        return std::pow((x + 0.055f) / 1.055f, 2.4f);
    return std::pow(x, 2.2f);
}

// Undoes GammaToLinear for input above 0: 0.214 gives about 0.5. Negative input gives 0, so it
// does not survive a round trip.
float LinearToGamma(float x)
{
    if (x <= 0.0f)
        return 0.0f;
    if (x <= 0.0031308f)
        return 12.92f * x;
    if (x < 1.0f)
        return 1.055f * std::pow(x, 0.41666f) - 0.055f;
    return std::pow(x, 0.45454547f);
}

// The steps run oldest first, so data of version 1 passes through all of them and data of version
// 5 only through the last. They change fields in place; a second run on the same data would
// convert the intensities twice.
void RenderSettings::UpgradeStoredVersion(int32_t storedVersion, const ColorRGBA* ambientLight)
{
    if (storedVersion <= 1)
    {
        if (ambientLight != nullptr)
            m_AmbientSkyColor = *ambientLight;
        m_AmbientEquatorColor = m_AmbientSkyColor;
        m_AmbientGroundColor = m_AmbientSkyColor;
        // Mode 3 uses one colour for all directions. The version 4 step below also acts on this
        // value, but changes nothing here because the three colours are already equal.
        m_AmbientMode = 3;
    }
    if (storedVersion <= 2)
        m_AmbientProbeInGamma = m_AmbientProbe;
    if (storedVersion <= 4 && m_AmbientMode == 3)
        m_AmbientSkyColor = m_AmbientEquatorColor;
    // The ambient code takes the intensity as a gamma value, so in linear space a stored 0.5
    // becomes about 0.735, while 1 stays 1.
    if (storedVersion <= 5)
    {
        if (m_AmbientMode != 1 && IsLinear())
            m_AmbientIntensity = LinearToGamma(m_AmbientIntensity);
        m_ReflectionIntensity = LinearToGamma(m_ReflectionIntensity);
    }
}

// Repeats the plain values of Reset, so a default changed in one place has to change in the other.
RenderSettings::RenderSettings(MemoryLabel label, ObjectCreationMode)
    : LevelGameManager(label), m_AmbientSkyColor(0.212f, 0.227f, 0.259f, 1.0f),
      m_AmbientEquatorColor(0.114f, 0.125f, 0.133f, 1.0f), m_AmbientGroundColor(0.047f, 0.043f, 0.035f, 1.0f),
      m_AmbientIntensity(1.0f), m_AmbientMode(0), m_HaloStrength(0.5f), m_FlareStrength(1.0f),
      m_FlareFadeSpeed(3.0f), m_Fog(false), m_FogMode(3), m_FogColor(0.5f, 0.5f, 0.5f, 1.0f),
      m_LinearFogStart(0.0f), m_LinearFogEnd(300.0f), m_FogDensity(0.01f), m_ReflectionIntensity(1.0f),
      m_DefaultReflectionMode(0), m_DefaultReflectionResolution(128), m_ReflectionBounces(1)
{
}

RenderSettings::~RenderSettings() {}

IMPLEMENT_OBJECT_TRANSFERS(RenderSettings)

int32_t RenderSettings::GetCurrentFogMode()
{
    return s_CurrentFogMode;
}

void RenderSettings::Reset()
{
    LevelGameManager::Reset();
    m_AmbientSkyColor = ColorRGBA(0.212f, 0.227f, 0.259f, 1.0f);
    m_AmbientEquatorColor = ColorRGBA(0.114f, 0.125f, 0.133f, 1.0f);
    m_AmbientGroundColor = ColorRGBA(0.047f, 0.043f, 0.035f, 1.0f);
    m_AmbientIntensity = 1.0f;
    m_AmbientMode = 0;
    m_HaloStrength = 0.5f;
    m_FlareStrength = 1.0f;
    m_FlareFadeSpeed = 3.0f;
    m_Fog = false;
    m_FogMode = 3;
    m_FogColor = ColorRGBA(0.5f, 0.5f, 0.5f, 1.0f);
    m_LinearFogStart = 0.0f;
    m_LinearFogEnd = 300.0f;
    m_FogDensity = 0.01f;
    m_SpotCookie.SetInstanceID(SoftCookieID());
    m_HaloTexture.SetInstanceID(0);
    m_ReflectionIntensity = 1.0f;
    m_DefaultReflectionMode = 0;
    m_DefaultReflectionResolution = 128;
    m_ReflectionBounces = 1;
    m_CustomReflection.SetInstanceID(0);
    // Runs last because it reads the colours and mode set above. The skybox material is not reset
    // here, and in mode 0 it decides which source the probe has.
    UpdateFinalAmbientProbe();
}

void RenderSettings::CheckConsistency()
{
    LevelGameManager::CheckConsistency();
    // Written so that NaN is repaired too.
    m_FogDensity = std::isnan(m_FogDensity) ? 0.0f : std::clamp(m_FogDensity, 0.0f, 1.0f);
    m_HaloStrength = std::isnan(m_HaloStrength) ? 0.0f : std::clamp(m_HaloStrength, 0.0f, 1.0f);
    if (m_DefaultReflectionResolution < 3)
        m_DefaultReflectionResolution = 2;
    // Keeps the range from being empty or reversed, since ApplyFog divides by end minus start:
    // start 50 with end 20 becomes end 50.01.
    if (m_LinearFogEnd < m_LinearFogStart + 0.01f)
        m_LinearFogEnd = m_LinearFogStart + 0.01f;
    m_ReflectionBounces = std::clamp(m_ReflectionBounces, 1, 5);
}

void RenderSettings::PostLoadAwake(int32_t awakeMode)
{
    LevelGameManager::PostLoadAwake(awakeMode);
    const Texture2D* attenuation = GetBuiltinAttenuationTexture();
    SetGlobalShaderTexture("_LightTextureB0", attenuation != nullptr ? attenuation->GetInstanceID() : 0);
    // A reference that is set but does not resolve is replaced too. The ID becomes 0 if the
    // built-in cookie cannot be found.
    if (m_SpotCookie.IsNull() || Object::IDToPointer(m_SpotCookie.GetInstanceID()) == nullptr)
    {
        Object* soft = ResourceManager::GetBuiltinResource(ClassID::Texture2D, core::string("Soft.psd"));
        m_SpotCookie.SetInstanceID(soft != nullptr ? soft->GetInstanceID() : 0);
    }
    UpdateFinalAmbientProbe();
    ApplyFog();
    ApplyHaloTexture();
    // The lights are refreshed only after cookie, probe, fog and halo are settled; bit value 1 of
    // the awake mode skips this.
    if ((awakeMode & 1) == 0)
        UpdateAllLights(0);
    GetReflectionProbes().SetDefaultReflection(m_DefaultReflectionMode == 0
                                                   ? m_GeneratedSkyboxReflection.GetInstanceID()
                                                   : m_CustomReflection.GetInstanceID(),
                                               m_ReflectionIntensity);
}

ColorRGBA RenderSettings::GetScaledAmbientColor() const
{
    const float i = m_AmbientIntensity;
    return ColorRGBA(m_AmbientSkyColor.r * i, m_AmbientSkyColor.g * i, m_AmbientSkyColor.b * i,
                     m_AmbientSkyColor.a * i);
}

namespace
{
// Intensity is applied before the conversion, so in linear space it does not act proportionally:
// 0.5 at intensity 2 becomes 1, where converting first would give about 0.43. Alpha is scaled but
// never converted.
ColorRGBA LinearScaled(const ColorRGBA& c, float intensity)
{
    ColorRGBA scaled(c.r * intensity, c.g * intensity, c.b * intensity, c.a * intensity);
    if (IsLinear())
    {
        scaled.r = GammaToLinear(scaled.r);
        scaled.g = GammaToLinear(scaled.g);
        scaled.b = GammaToLinear(scaled.b);
    }
    return scaled;
}
} // namespace

ColorRGBA RenderSettings::GetAmbientLightModelColor() const
{
    const ColorRGBA s = LinearScaled(m_AmbientSkyColor, m_AmbientIntensity);
    return ColorRGBA(s.r * 0.5f, s.g * 0.5f, s.b * 0.5f, m_AmbientIntensity * m_AmbientSkyColor.a * 0.5f);
}

// Writes sky, equator and ground colours without looking at m_AmbientMode; the mode only shapes
// the probe in UpdateFinalAmbientProbe.
void RenderSettings::SetupAmbient() const
{
    // Set for every camera: the indices are looked up once.
    static const int32_t kLightModelAmbient = FindBuiltinVectorIndex("glstate_lightmodel_ambient");
    static const int32_t kAmbientSky = FindBuiltinVectorIndex("vexel_AmbientSky");
    static const int32_t kAmbientEquator = FindBuiltinVectorIndex("vexel_AmbientEquator");
    static const int32_t kAmbientGround = FindBuiltinVectorIndex("vexel_AmbientGround");
    const ColorRGBA model = GetAmbientLightModelColor();
    SetBuiltinVector(kLightModelAmbient, model.r, model.g, model.b, model.a);
    const ColorRGBA sky = LinearScaled(m_AmbientSkyColor, m_AmbientIntensity);
    const ColorRGBA equator = LinearScaled(m_AmbientEquatorColor, m_AmbientIntensity);
    const ColorRGBA ground = LinearScaled(m_AmbientGroundColor, m_AmbientIntensity);
    SetBuiltinVector(kAmbientSky, sky.r, sky.g, sky.b, sky.a);
    SetBuiltinVector(kAmbientEquator, equator.r, equator.g, equator.b, equator.a);
    SetBuiltinVector(kAmbientGround, ground.r, ground.g, ground.b, ground.a);
}

// Has to run again after a change to the ambient fields, the skybox material or the active colour
// space, because the result is stored already converted.
void RenderSettings::UpdateFinalAmbientProbe()
{
    if (m_AmbientMode == 4 || (m_AmbientMode == 0 && !m_SkyboxMaterial.IsNull()))
    {
        m_FinalAmbientProbe.SetZero();
        // The chosen probe already matches the active space, so the intensity is converted by
        // itself: 0.5 weighs about 0.214 in linear space.
        const float weight = IsLinear() ? GammaToLinear(m_AmbientIntensity) : m_AmbientIntensity;
        m_FinalAmbientProbe.AddWeighted(IsLinear() ? m_AmbientProbe : m_AmbientProbeInGamma, weight);
        return;
    }
    const ColorRGBA s = LinearScaled(m_AmbientSkyColor, m_AmbientIntensity);
    ColorRGBA e = LinearScaled(m_AmbientEquatorColor, m_AmbientIntensity);
    ColorRGBA g = LinearScaled(m_AmbientGroundColor, m_AmbientIntensity);
    if (m_AmbientMode == 0 || m_AmbientMode == 3)
        e = g = s;
    m_FinalAmbientProbe.SetZero();
    // The equator colour is the base and the two lights carry only the difference to it. With the
    // default colours in gamma space, red gets 0.114 as base, 0.098 from above and -0.067 from
    // below, so a light can be negative.
    m_FinalAmbientProbe.AddAmbient(e.r, e.g, e.b);
    m_FinalAmbientProbe.AddDirectionalLight(Vector3f(0.0f, 1.0f, 0.0f), s.r - e.r, s.g - e.g, s.b - e.b);
    m_FinalAmbientProbe.AddDirectionalLight(Vector3f(0.0f, -1.0f, 0.0f), g.r - e.r, g.g - e.g, g.b - e.b);
}

void RenderSettings::ApplyFog()
{
    const int32_t mode = m_Fog ? m_FogMode : 0;
    s_CurrentFogMode = mode;
    float start = 10000.0f, end = 20000.0f, density = 0.0f;
    float params[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    if (mode != 0)
    {
        start = m_LinearFogStart;
        end = m_LinearFogEnd;
        density = m_FogDensity;
        params[0] = density * 1.2011224f;
        params[1] = density * 1.442695f;
        // Makes distance * params[2] + params[3] equal (end - distance) / (end - start): start 100
        // and end 300 give -0.005 and 1.5, thus 1 at distance 100 and 0 at 300. A range too short
        // to divide by leaves both at 0.
        if (mode == 1 && std::fabs(end - start) > 0.0001f)
        {
            params[2] = -1.0f / (end - start);
            params[3] = end / (end - start);
        }
    }
    SetBuiltinVector("vexel_FogStart", start, start, start, start);
    SetBuiltinVector("vexel_FogEnd", end, end, end, end);
    SetBuiltinVector("vexel_FogDensity", density, density, density, density);
    SetBuiltinVector("vexel_FogParams", params[0], params[1], params[2], params[3]);
    const ColorRGBA color = ToActiveSpace(m_FogColor);
    SetBuiltinVector("vexel_FogColor", color.r, color.g, color.b, color.a);
    ShaderKeywordSet& keywords = GetGlobalShaderKeywords();
    // All three go off first, so a change of mode leaves at most one on. With fog off, Enable
    // below gets -1.
    for (int32_t m = 1; m <= 3; ++m)
        keywords.Disable(FogKeyword(m));
    keywords.Enable(FogKeyword(mode));
}

void RenderSettings::SetUseFog(bool fog)
{
    m_Fog = fog;
    ApplyFog();
}

// The result runs from 0 for no fog towards 1. Density 0.01 at distance 100 gives x = 1 and a
// factor of about 0.632.
float RenderSettings::CalculateFogFactor(float distance) const
{
    if (!m_Fog)
        return 0.0f;
    const float x = m_FogDensity * distance;
    return 1.0f - std::exp(-(x * x));
}

void RenderSettings::ApplyHaloTexture()
{
    int32_t halo = Object::IDToPointer(m_HaloTexture.GetInstanceID()) != nullptr ? m_HaloTexture.GetInstanceID() : 0;
    if (halo == 0)
        if (Texture2D* builtin = GetBuiltinHaloTexture())
            halo = builtin->GetInstanceID();
    SetGlobalShaderTexture("_HaloFalloff", halo);
}

void RenderSettings::RegisterClass()
{
    if (GetClassRTTI(LevelGameManager::kClassID) == nullptr)
        LevelGameManager::RegisterClass();
    RegisterClassRTTI(kClassID, LevelGameManager::kClassID, "RenderSettings", (int32_t)sizeof(RenderSettings),
                      &ProduceRenderSettings, false);
}

void RenderSettings::InitializeClass()
{
    // The second names are the ones Transfer asks for, so data stored under the first names still
    // finds its field.
    RegisterRenamedField("RenderSettings", "m_Ambient", "m_AmbientLight");
    RegisterRenamedField("RenderSettings", "m_AmbientSkyboxAmount", "m_AmbientIntensity");
    CreateSceneLightList();
    CreateReflectionProbes();
}

void RenderSettings::CleanupClass()
{
    DestroySceneLightList();
    DestroyReflectionProbes();
}

void RenderSettings::RegisterClassCallbacksEntry()
{
    RegisterClassCallbacks(kClassID, &RenderSettings::RegisterClass, &RenderSettings::InitializeClass,
                           nullptr, &RenderSettings::CleanupClass);
}

void RenderSettings::UpdateAllLights(int32_t kind)
{
    dynamic_array<Object*> lights(kMemTempAlloc);
    FindObjectsOfType(Light::kClassID, lights, true);
    for (Object* object : lights)
    {
        Light* light = static_cast<Light*>(object);
        if (kind == 0)
            light->PrecomputeCookieAndKeyword();
        if (kind == 0 || kind == 1)
            light->UpdateHalo();
        if (kind == 0 || kind == 2)
            light->UpdateFlare();
    }
}

Texture2D* RenderSettings::GetSpotCookie() const
{
    Object* object = Object::IDToPointer(m_SpotCookie.GetInstanceID());
    return object != nullptr && object->IsDerivedFromClassID(ClassID::Texture2D)
               ? static_cast<Texture2D*>(object)
               : nullptr;
}

Light* RenderSettings::GetSun() const
{
    Object* object = Object::IDToPointer(m_Sun.GetInstanceID());
    if (object != nullptr && object->IsDerivedFromClassID(Light::kClassID))
        return static_cast<Light*>(object);
    return FindSceneMainLight(false);
}

// Null when the context has no such manager or holds one of another class, so callers have to test
// the result.
RenderSettings* GetRenderSettingsPtr()
{
    GameManager* manager = GetGameManagerFromContext(kManagerRenderSettings);
    if (manager == nullptr || manager->GetClassID() != RenderSettings::kClassID)
        return nullptr;
    return static_cast<RenderSettings*>(manager);
}
