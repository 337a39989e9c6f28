#pragma once
// QualitySettings: the project's named quality levels and the index of the one in force. The level
// is chosen when the manager loads; the renderer reads the current level's record in place. Every
// bad stored value is repaired silently. Main thread only (shadow jobs read the current level
// while a camera renders, so it must not change then).
#include <cstdint>

#include "Runtime/Core/Containers/String.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Math/Vector3.h"
#include "Runtime/Objects/BaseClasses/GameManager.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransferOverrides.h"

struct QualitySetting
{
    core::string name;
    int32_t pixelLightCount = 0;
    int32_t shadows = 0;
    int32_t shadowResolution = 0;
    int32_t shadowProjection = 1;
    int32_t shadowCascades = 1;
    float shadowDistance = 15.0f;
    float shadowNearPlaneOffset = 2.0f;
    float shadowCascade2Split = 1.0f / 3.0f;
    Vector3f shadowCascade4Split{1.0f / 15.0f, 0.2f, 7.0f / 15.0f};
    int32_t blendWeights = 1;
    int32_t textureQuality = 1;
    int32_t anisotropicTextures = 0;
    int32_t antiAliasing = 0;
    int32_t vSyncCount = 0;
    bool softParticles = false;
    bool softVegetation = false;
    bool realtimeReflectionProbes = false;
    bool billboardsFaceCameraPosition = false;
    float lodBias = 0.3f;
    int32_t maximumLODLevel = 0;
    int32_t particleRaycastBudget = 4;

    static const char* GetTypeString() { return "QualitySetting"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer);
    // The clamps of the consistency check.
    void Repair();
};

// Cascade split fractions fit to use: a non-finite one takes its default, each is clamped to 0-1, and
// the three of the 4-cascade setup never decrease.
void RepairShadowCascadeSplits(float& split2, Vector3f& split4);

// The six built-in levels "Fastest" ... "Fantastic".
void BuildDefaultQualityLevels(dynamic_array<QualitySetting>& out);

class QualitySettings : public GlobalGameManager
{
public:
    static constexpr int32_t kClassID = ClassID::QualitySettings;
    static constexpr int32_t kSerializedVersion = 5;

    QualitySettings(MemoryLabel label, ObjectCreationMode mode = kCreateObjectDefault);
    ~QualitySettings() override;

    void Reset() override;
    void CheckConsistency() override;
    void PostLoadAwake(int32_t awakeMode) override;
    int32_t GetClassID() const override { return kClassID; }
    DECLARE_OBJECT_TRANSFERS()

    // applyExpensive re-applies the screen mode when antialiasing or vertical sync changed; it
    // needs a valid previousLevel and is refused without one.
    void ApplySettings(int32_t previousLevel, bool applyExpensive);
    const QualitySetting& GetCurrent() const;
    // The current level in place, for tests and the test player's scripts; Repair() is not run.
    // Null when no level is current.
    QualitySetting* GetCurrentForTests();
    int32_t GetCurrentIndex() const { return m_CurrentQuality; }
    int32_t GetLevelCount() const { return (int32_t)m_QualitySettings.size(); }
    const QualitySetting& GetLevel(int32_t index) const { return m_QualitySettings[(size_t)index]; }
    float GetCurrentShadowDistance() const { return GetCurrent().shadowDistance; }
    bool GetSoftVegetation() const { return GetCurrent().softVegetation; }
    void SetShadowDistance(float distance);
    int32_t GetStrippedMaximumLODLevel() const { return m_StrippedMaximumLODLevel; }

    template <class TransferFunction> void Transfer(TransferFunction& transfer);

    static void RegisterClass();
    static void RegisterClassCallbacks();

    // The integer user default "VexelGraphicsQuality": true and the value when one is stored as an
    // integer. Installed by the platform layer; tests install their own so that no stored value of
    // the machine leaks in.
    using UserDefaultIntQuery = bool (*)(const char* key, int32_t& value);
    static UserDefaultIntQuery& UserDefaultQuery();

private:
    template <class TransferFunction> void TransferOlderLevels(TransferFunction& transfer);

    dynamic_array<QualitySetting> m_QualitySettings;
    int32_t m_CurrentQuality;
    int32_t m_StrippedMaximumLODLevel;
};

QualitySettings* GetQualitySettingsPtr();
QualitySettings& GetQualitySettings();

template <class TransferFunction> void QualitySetting::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(2);
    transfer.Transfer(name, "name", 0x800);
    transfer.Transfer(pixelLightCount, "pixelLightCount", 0x800);
    transfer.Transfer(shadows, "shadows", 0x800);
    transfer.Transfer(shadowResolution, "shadowResolution", 0x800);
    transfer.Transfer(shadowProjection, "shadowProjection", 0x800);
    transfer.Transfer(shadowCascades, "shadowCascades", 0x800);
    transfer.Transfer(shadowDistance, "shadowDistance", 0x800);
    transfer.Transfer(shadowNearPlaneOffset, "shadowNearPlaneOffset", 0x800);
    transfer.Transfer(shadowCascade2Split, "shadowCascade2Split", 0x800);
    transfer.Transfer(shadowCascade4Split, "shadowCascade4Split", 0x200800);
    transfer.Transfer(blendWeights, "blendWeights", 0x800);
    transfer.Transfer(textureQuality, "textureQuality", 0x800);
    transfer.Transfer(anisotropicTextures, "anisotropicTextures", 0x800);
    transfer.Transfer(antiAliasing, "antiAliasing", 0x800);
    transfer.Transfer(softParticles, "softParticles", 0x800);
    transfer.Transfer(softVegetation, "softVegetation", 0x801);
    transfer.Transfer(realtimeReflectionProbes, "realtimeReflectionProbes", 0x800);
    transfer.Transfer(billboardsFaceCameraPosition, "billboardsFaceCameraPosition", 0x800);
    transfer.Align();
    transfer.Transfer(vSyncCount, "vSyncCount", 0x800);
    transfer.Transfer(lodBias, "lodBias", 0x800);
    transfer.Transfer(maximumLODLevel, "maximumLODLevel", 0x800);
    transfer.Transfer(particleRaycastBudget, "particleRaycastBudget", 0x800);
    transfer.Align();
    // Older levels stored vertical sync as a bool; without it the count stays.
    if constexpr (TransferFunction::IsReading() && requires { transfer.DidReadLastField(); })
    {
        if (transfer.IsStoredVersionAtMost(1))
        {
            bool syncToVBL = false;
            transfer.Transfer(syncToVBL, "syncToVBL");
            if (transfer.DidReadLastField())
                vSyncCount = syncToVBL ? 1 : 0;
        }
    }
}

template <class TransferFunction> void QualitySettings::Transfer(TransferFunction& transfer)
{
    GlobalGameManager::Transfer(transfer);
    transfer.SetVersion(kSerializedVersion);
    transfer.Transfer(m_CurrentQuality, "m_CurrentQuality", 0x800);
    transfer.Transfer(m_QualitySettings, "m_QualitySettings", 0x800);
    if constexpr (TransferFunction::IsReading())
    {
        if (transfer.IsStoredVersionAtMost(4))
            TransferOlderLevels(transfer);
    }
    transfer.Transfer(m_StrippedMaximumLODLevel, "m_StrippedMaximumLODLevel", 0);
}

// Older data kept one default level per platform and, before that, six levels as named fields.
template <class TransferFunction> void QualitySettings::TransferOlderLevels(TransferFunction& transfer)
{
    static const char* const kLevelNames[] = {"Fastest", "Fast", "Simple", "Good", "Beautiful", "Fantastic"};
    int32_t standaloneQuality = 3;
    int32_t webPlayerQuality = 3;
    int32_t mobileQuality = 2;
    transfer.Transfer(standaloneQuality, "m_DefaultStandaloneQuality");
    transfer.Transfer(webPlayerQuality, "m_DefaultWebPlayerQuality");
    transfer.Transfer(mobileQuality, "m_DefaultMobileQuality");
    transfer.Transfer(m_CurrentQuality, "m_EditorQuality");
    m_CurrentQuality = mobileQuality;
    if (m_QualitySettings.size() == 6)
        for (size_t i = 0; i < 6; ++i)
            m_QualitySettings[i].name = kLevelNames[i];
    if (!transfer.IsStoredVersionAtMost(3))
        return;
    dynamic_array<QualitySetting> levels(m_QualitySettings.get_memory_label());
    BuildDefaultQualityLevels(levels);
    if (levels.size() != 6)
        return;
    for (size_t i = 0; i < 6; ++i)
        transfer.Transfer(levels[i], kLevelNames[i]);
    if (transfer.IsStoredVersionAtMost(2))
        for (QualitySetting& level : levels)
            level.shadowProjection = 0;
    m_QualitySettings.swap(levels);
}
