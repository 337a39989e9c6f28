/*
 * Declares the settings as public stored fields plus one private derived probe, with the template
 * that reads and writes them. Loading runs Transfer, which upgrades older data at its end;
 * PostLoadAwake then derives the final ambient probe and publishes the rest. A direct write to a
 * public field does not reach the shader state until the matching Apply or Update method runs. The
 * two colour conversions serve the upgrade as well as the publishing code.
 */
#pragma once
// RenderSettings: the per-scene look (fog, ambient light, skybox material, halo and flare strengths,
// spot cookie, default reflection, sun), turned into global shader state when the scene awakes.
// Main thread only.
#include <cstdint>

#include "Runtime/Core/Math/Color.h"
#include "Runtime/Core/Math/SphericalHarmonicsL2.h"
#include "Runtime/Lighting/Renderer.h"
#include "Runtime/Objects/BaseClasses/GameManager.h"
#include "Runtime/Objects/BaseClasses/PPtr.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransferOverrides.h"

class Light;
class Texture2D;

// Carries only a class ID, so a PPtr field can name its target type while the real class is merely
// forward-declared here.
struct Texture2DReferenceTarget
{
    static constexpr int32_t kClassID = ClassID::Texture2D;
};
struct CubemapReferenceTarget
{
    static constexpr int32_t kClassID = ClassID::Cubemap;
};
// Light is only forward-declared in this header, hence the literal in place of Light::kClassID.
struct LightReferenceTarget
{
    static constexpr int32_t kClassID = 108;
};

float GammaToLinear(float x);
float LinearToGamma(float x);

class RenderSettings : public LevelGameManager
{
public:
    static constexpr int32_t kClassID = ClassID::RenderSettings;
    // Raise it together with a new step in UpgradeStoredVersion when the meaning of a stored field
    // changes, and widen the version check in Transfer to match.
    static constexpr int32_t kSerializedVersion = 6;

    RenderSettings(MemoryLabel label, ObjectCreationMode mode = kCreateObjectDefault);
    ~RenderSettings() override;

    void PostLoadAwake(int32_t awakeMode) override;
    void CheckConsistency() override;
    void Reset() override;
    int32_t GetClassID() const override { return kClassID; }
    DECLARE_OBJECT_TRANSFERS()

    ColorRGBA GetScaledAmbientColor() const;
    ColorRGBA GetAmbientLightModelColor() const;
    void SetupAmbient() const;
    void ApplyFog();
    void SetUseFog(bool fog);
    float CalculateFogFactor(float distance) const;
    void UpdateFinalAmbientProbe();
    void ApplyHaloTexture();
    // Returns the derived probe, not the stored m_AmbientProbe; it is only as fresh as the last
    // UpdateFinalAmbientProbe.
    const SphericalHarmonicsL2& GetAmbientProbe() const { return m_FinalAmbientProbe; }
    int32_t GetSpotCookieID() const { return m_SpotCookie.GetInstanceID(); }
    int32_t GetSkyboxMaterialID() const { return m_SkyboxMaterial.GetInstanceID(); }
    bool GetUseFog() const { return m_Fog; }
    // Kind 0: every light's cookie and keyword, halo and flare; 1: halos only; 2: flares only.
    static void UpdateAllLights(int32_t kind);
    // The spot cookie resolved, or null.
    Texture2D* GetSpotCookie() const;
    // The sun resolved, else the scene's brightest directional light, or null.
    Light* GetSun() const;

    template <class TransferFunction> void Transfer(TransferFunction& transfer);

    static void RegisterClass();
    static void InitializeClass();
    static void CleanupClass();
    static void RegisterClassCallbacksEntry();
    // The fog mode in effect (0 = none), process-wide.
    static int32_t GetCurrentFogMode();

    ColorRGBA m_AmbientSkyColor;
    ColorRGBA m_AmbientEquatorColor;
    ColorRGBA m_AmbientGroundColor;
    SphericalHarmonicsL2 m_AmbientProbe;
    // Takes the place of m_AmbientProbe when the active colour space is not linear.
    SphericalHarmonicsL2 m_AmbientProbeInGamma;
    float m_AmbientIntensity;
    // 0: the stored probe if a skybox material is set, else the sky colour alone; 3: the sky
    // colour alone; 4: the stored probe; other values blend sky, equator and ground.
    int32_t m_AmbientMode;
    float m_HaloStrength;
    float m_FlareStrength;
    float m_FlareFadeSpeed;
    bool m_Fog;
    // 1 linear, 2 exponential, 3 exponential squared; ApplyFog treats it as 0 while m_Fog is
    // false.
    int32_t m_FogMode;
    ColorRGBA m_FogColor;
    float m_LinearFogStart;
    // CheckConsistency raises it to the start plus 0.01 when it is lower.
    float m_LinearFogEnd;
    float m_FogDensity;
    PPtr<Texture2DReferenceTarget> m_SpotCookie;
    PPtr<Texture2DReferenceTarget> m_HaloTexture;
    MaterialPPtr m_SkyboxMaterial;
    float m_ReflectionIntensity;
    // 0 selects m_GeneratedSkyboxReflection, any other value m_CustomReflection.
    int32_t m_DefaultReflectionMode;
    int32_t m_DefaultReflectionResolution;
    int32_t m_ReflectionBounces;
    PPtr<CubemapReferenceTarget> m_CustomReflection;
    PPtr<CubemapReferenceTarget> m_GeneratedSkyboxReflection;
    PPtr<LightReferenceTarget> m_Sun;

private:
    // Brings fields read from an older stored version (1, 2, 4 or 5: the newest it is at most) to
    // the current meaning; ambientLight is the single colour of version 1 when it was stored.
    void UpgradeStoredVersion(int32_t storedVersion, const ColorRGBA* ambientLight);

    // Not transferred: awake and reset rebuild it from the stored fields.
    SphericalHarmonicsL2 m_FinalAmbientProbe;
};

RenderSettings* GetRenderSettingsPtr();

// The same calls serve reading and writing, so their order, names and Align positions define the
// stored layout; moving one can break the reading of existing data.
template <class TransferFunction> void RenderSettings::Transfer(TransferFunction& transfer)
{
    LevelGameManager::Transfer(transfer);
    transfer.SetVersion(kSerializedVersion);
    transfer.Transfer(m_Fog, "m_Fog", 0x800);
    transfer.Align();
    transfer.Transfer(m_FogColor, "m_FogColor", 0x800);
    transfer.Transfer(m_FogMode, "m_FogMode", 0x800);
    transfer.Transfer(m_FogDensity, "m_FogDensity", 0x800);
    transfer.Transfer(m_LinearFogStart, "m_LinearFogStart", 0x800);
    transfer.Transfer(m_LinearFogEnd, "m_LinearFogEnd", 0x800);
    transfer.Transfer(m_AmbientSkyColor, "m_AmbientSkyColor", 0);
    transfer.Transfer(m_AmbientEquatorColor, "m_AmbientEquatorColor", 0);
    transfer.Transfer(m_AmbientGroundColor, "m_AmbientGroundColor", 0);
    transfer.Transfer(m_AmbientIntensity, "m_AmbientIntensity", 0);
    transfer.Transfer(m_AmbientMode, "m_AmbientMode", 0);
    transfer.Align();
    transfer.Transfer(m_SkyboxMaterial, "m_SkyboxMaterial", 0x800);
    transfer.Transfer(m_HaloStrength, "m_HaloStrength", 0);
    transfer.Transfer(m_FlareStrength, "m_FlareStrength", 0);
    transfer.Transfer(m_FlareFadeSpeed, "m_FlareFadeSpeed", 0);
    transfer.Transfer(m_HaloTexture, "m_HaloTexture", 0);
    transfer.Transfer(m_SpotCookie, "m_SpotCookie", 0);
    transfer.Transfer(m_DefaultReflectionMode, "m_DefaultReflectionMode", 0);
    transfer.Transfer(m_DefaultReflectionResolution, "m_DefaultReflectionResolution", 0);
    transfer.Transfer(m_ReflectionBounces, "m_ReflectionBounces", 0);
    transfer.Transfer(m_ReflectionIntensity, "m_ReflectionIntensity", 0);
    transfer.Transfer(m_CustomReflection, "m_CustomReflection", 0x800);
    transfer.Transfer(m_AmbientProbe, "m_AmbientProbe", 0);
    transfer.Transfer(m_AmbientProbeInGamma, "m_AmbientProbeInGamma", 0);
    transfer.Transfer(m_GeneratedSkyboxReflection, "m_GeneratedSkyboxReflection", 0x800);
    transfer.Transfer(m_Sun, "m_Sun", 0);
    // Compiled only for transfers that read and can tell whether a field was present; for the
    // others the function ends with the plain fields.
    if constexpr (TransferFunction::IsReading() && requires { transfer.DidReadLastField(); })
    {
        if (!transfer.IsStoredVersionAtMost(5))
            return;
        // The oldest data had a single ambient colour.
        ColorRGBA ambientLight;
        bool hasAmbientLight = false;
        if (transfer.IsStoredVersionAtMost(1))
        {
            transfer.Transfer(ambientLight, "m_AmbientLight", 0);
            hasAmbientLight = transfer.DidReadLastField();
        }
        // UpgradeStoredVersion only distinguishes at most 1, 2, 4 and 5, so version 3 is passed as
        // 4 and gets the same steps.
        const int32_t storedVersion = transfer.IsStoredVersionAtMost(1)   ? 1
                                      : transfer.IsStoredVersionAtMost(2) ? 2
                                      : transfer.IsStoredVersionAtMost(4) ? 4
                                                                          : 5;
        UpgradeStoredVersion(storedVersion, hasAmbientLight ? &ambientLight : nullptr);
    }
}
