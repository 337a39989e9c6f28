/*
 * Repairs the stored quality levels, picks the one in force and pushes its values to the systems
 * that keep their own copy. CheckConsistency makes the list non-empty and brings its records into
 * range; PostLoadAwake then settles the index, which a stored user default may override, and calls
 * ApplySettings. That call feeds the texture and LOD settings, while other code reads the record
 * through GetCurrent. The list and the index are the shared state, and readers check the index
 * against the list before using it.
 */
#include "Runtime/Lighting/QualitySettings.h"

#include <algorithm>
#include <cmath>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Lighting/LODGroupManager.h"
#include "Runtime/Objects/BaseClasses/ClassRegistry.h"
#include "Runtime/Objects/Managers/ManagerContext.h"
#include "Runtime/Objects/Screen/ScreenManager.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransfer.h"
#include "Runtime/Textures/Texture.h"

namespace
{
Object* ProduceQualitySettings(MemoryLabel label, ObjectCreationMode mode)
{
    return VexelNew<QualitySettings>(label, label, mode);
}

// Stands in when the index names no level, so GetCurrent can return a reference in any state. It
// holds the member defaults of QualitySetting and is built on first use.
const QualitySetting& FallbackLevel()
{
    static const QualitySetting fallback;
    return fallback;
}

// Requests the resolution, refresh rate and full-screen state that are already in force, so that
// the request alone carries the new antialiasing and vertical sync through. Without a screen
// manager nothing happens.
void ReapplyCurrentScreenMode()
{
    ScreenManager* screen = GetScreenManagerPtr();
    if (screen == nullptr)
        return;
    int32_t width = 0, height = 0, refresh = 0;
    screen->GetCurrentResolution(width, height, refresh);
    screen->RequestResolution(width, height, screen->IsFullScreen() ? 1 : 0, refresh);
}
} // namespace

void RepairShadowCascadeSplits(float& split2, Vector3f& split4)
{
    const QualitySetting defaults;
    split2 = std::isfinite(split2) ? std::clamp(split2, 0.0f, 1.0f) : defaults.shadowCascade2Split;
    float* values[3] = {&split4.x, &split4.y, &split4.z};
    const float fallback[3] = {defaults.shadowCascade4Split.x, defaults.shadowCascade4Split.y,
                               defaults.shadowCascade4Split.z};
    // Carrying the previous split forward keeps the three in rising order. For example 0.5, 0.2,
    // NaN becomes 0.5, 0.5, 0.5: the second is lifted to the first, and the third takes its
    // default of 7/15, about 0.467, and is lifted too.
    float previous = 0.0f;
    for (int32_t i = 0; i < 3; ++i)
    {
        float& v = *values[i];
        v = std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : fallback[i];
        v = std::max(v, previous);
        previous = v;
    }
}

void QualitySetting::Repair()
{
    RepairShadowCascadeSplits(shadowCascade2Split, shadowCascade4Split);
    pixelLightCount = std::max(pixelLightCount, 0);
    shadows = std::clamp(shadows, 0, 2);
    shadowResolution = std::clamp(shadowResolution, 0, 3);
    shadowProjection = std::clamp(shadowProjection, 0, 1);
    shadowCascades = std::clamp(shadowCascades, 1, 4);
    // Only 1, 2 and 4 cascades are kept, so a 3 left by the clamp goes down to 2.
    if (shadowCascades == 3)
        shadowCascades = 2;
    // Rounds down to a sample count of 0, 2, 4 or 8: 1 becomes 0, 3 becomes 2, 5 becomes 4 and 16
    // becomes 8. Negative counts become 0.
    antiAliasing = antiAliasing <= 1 ? 0 : antiAliasing <= 3 ? 2 : antiAliasing <= 7 ? 4 : 8;
    // Written so that NaN is repaired too.
    if (!(shadowDistance >= 0.0f))
        shadowDistance = 0.0f;
    if (!(shadowNearPlaneOffset >= 0.0f))
        shadowNearPlaneOffset = 0.0f;
    blendWeights = std::clamp(blendWeights, 1, 4);
    if (blendWeights == 3)
        blendWeights = 2;
    textureQuality = std::clamp(textureQuality, 0, 10);
    anisotropicTextures = std::clamp(anisotropicTextures, 0, 3);
    vSyncCount = std::clamp(vSyncCount, 0, 2);
    if (!(lodBias > 0.0f))
        lodBias = 0.0f;
    maximumLODLevel = std::clamp(maximumLODLevel, 0, 7);
}

void BuildDefaultQualityLevels(dynamic_array<QualitySetting>& out)
{
    // Each table holds one column per level, so index 3 is "Good" throughout. The values already
    // lie within the ranges of Repair, which leaves them unchanged.
    static const char* const kNames[6] = {"Fastest", "Fast", "Simple", "Good", "Beautiful", "Fantastic"};
    static const int32_t kPixelLights[6] = {0, 0, 1, 2, 3, 4};
    static const int32_t kShadows[6] = {0, 0, 1, 2, 2, 2};
    static const int32_t kShadowResolution[6] = {0, 0, 0, 1, 2, 2};
    static const int32_t kCascades[6] = {1, 1, 1, 2, 2, 4};
    static const float kShadowDistance[6] = {15, 20, 20, 40, 70, 150};
    static const int32_t kBlendWeights[6] = {1, 2, 2, 2, 4, 4};
    static const int32_t kTextureQuality[6] = {1, 0, 0, 0, 0, 0};
    static const int32_t kAniso[6] = {0, 0, 1, 1, 2, 2};
    static const int32_t kAntiAliasing[6] = {0, 0, 0, 0, 2, 2};
    static const float kLodBias[6] = {0.3f, 0.4f, 0.7f, 1.0f, 1.5f, 2.0f};
    static const int32_t kRaycastBudget[6] = {4, 16, 64, 256, 1024, 4096};
    out.clear();
    for (int i = 0; i < 6; ++i)
    {
        QualitySetting level;
        level.name = kNames[i];
        level.pixelLightCount = kPixelLights[i];
        level.shadows = kShadows[i];
        level.shadowResolution = kShadowResolution[i];
        level.shadowCascades = kCascades[i];
        level.shadowDistance = kShadowDistance[i];
        level.blendWeights = kBlendWeights[i];
        level.textureQuality = kTextureQuality[i];
        level.anisotropicTextures = kAniso[i];
        level.antiAliasing = kAntiAliasing[i];
        level.softParticles = i >= 4;
        // Realtime reflection probes start at "Good"; below it ReflectionProbes::TakeJobsToRun
        // hands out no jobs.
        level.softVegetation = level.realtimeReflectionProbes = level.billboardsFaceCameraPosition = i >= 3;
        level.vSyncCount = i >= 3 ? 1 : 0;
        level.lodBias = kLodBias[i];
        level.particleRaycastBudget = kRaycastBudget[i];
        out.push_back(level);
    }
}

QualitySettings::QualitySettings(MemoryLabel label, ObjectCreationMode)
    : GlobalGameManager(label), m_QualitySettings(label), m_CurrentQuality(0), m_StrippedMaximumLODLevel(0)
{
}

QualitySettings::~QualitySettings() {}

IMPLEMENT_OBJECT_TRANSFERS(QualitySettings)

QualitySettings::UserDefaultIntQuery& QualitySettings::UserDefaultQuery()
{
    static UserDefaultIntQuery query = nullptr;
    return query;
}

void QualitySettings::Reset()
{
    GlobalGameManager::Reset();
    BuildDefaultQualityLevels(m_QualitySettings);
    // Index 5 is "Fantastic", the last of the six levels just built.
    m_CurrentQuality = 5;
}

void QualitySettings::CheckConsistency()
{
    GlobalGameManager::CheckConsistency();
    if (m_QualitySettings.empty())
    {
        dynamic_array<QualitySetting> defaults(kMemTempAlloc);
        BuildDefaultQualityLevels(defaults);
        // An empty list gets "Good" as its single level. The clamp of the index below needs at
        // least one level, since its upper bound would otherwise be -1, under the lower bound.
        m_QualitySettings.push_back(defaults[3]);
    }
    for (QualitySetting& level : m_QualitySettings)
        level.Repair();
    m_CurrentQuality = std::clamp(m_CurrentQuality, 0, (int32_t)m_QualitySettings.size() - 1);
}

void QualitySettings::PostLoadAwake(int32_t awakeMode)
{
    GlobalGameManager::PostLoadAwake(awakeMode);
    int32_t stored = m_CurrentQuality;
    // A failed query may have written to the variable, so the loaded index is put back.
    if (UserDefaultQuery() != nullptr && !UserDefaultQuery()("VexelGraphicsQuality", stored))
        stored = m_CurrentQuality;
    // A user default saved with more levels than the project has now falls to the last one: 9 with
    // six levels gives 5. An empty list gives -1 here, which the next check turns into 0, and
    // GetCurrent then answers with the fallback.
    m_CurrentQuality = stored < 0 ? 0 : std::min(stored, (int32_t)m_QualitySettings.size() - 1);
    if (m_CurrentQuality < 0)
        m_CurrentQuality = 0;
    // No level was in force before, hence -1, and the screen mode is left alone.
    ApplySettings(-1, false);
}

const QualitySetting& QualitySettings::GetCurrent() const
{
    if (m_CurrentQuality < 0 || (size_t)m_CurrentQuality >= m_QualitySettings.size())
        return FallbackLevel();
    return m_QualitySettings[(size_t)m_CurrentQuality];
}

QualitySetting* QualitySettings::GetCurrentForTests()
{
    if (m_CurrentQuality < 0 || (size_t)m_CurrentQuality >= m_QualitySettings.size())
        return nullptr;
    return &m_QualitySettings[(size_t)m_CurrentQuality];
}

void QualitySettings::SetShadowDistance(float distance)
{
    if (m_CurrentQuality < 0 || (size_t)m_CurrentQuality >= m_QualitySettings.size())
        return;
    // NaN fails the comparison and is stored as 0, like a negative distance.
    m_QualitySettings[(size_t)m_CurrentQuality].shadowDistance = distance >= 0.0f ? distance : 0.0f;
}

// Reads the new level through GetCurrent, so m_CurrentQuality must already be changed when this is
// called; previousLevel serves only for the comparison at the end.
void QualitySettings::ApplySettings(int32_t previousLevel, bool applyExpensive)
{
    const QualitySetting& level = GetCurrent();
    Texture::SetGlobalAnisoFilteringMode(level.anisotropicTextures, false);
    Texture::SetMasterTextureLimit(level.textureQuality, true);
    if (LODGroupManager* lod = GetLODGroupManagerPtr())
    {
        // A repaired bias of 0 is handed on; the manager refuses to divide by it.
        lod->SetLODBias(level.lodBias);
        // The larger limit wins, so a level cannot ask for a LOD below the stripped one: 0 with a
        // stripped limit of 2 gives 2.
        lod->SetMaximumLODLevel(std::max(level.maximumLODLevel, m_StrippedMaximumLODLevel));
    }
    if (!applyExpensive)
        return;
    if (previousLevel < 0 || (size_t)previousLevel >= m_QualitySettings.size())
        return;
    const QualitySetting& previous = m_QualitySettings[(size_t)previousLevel];
    if (previous.antiAliasing != level.antiAliasing || previous.vSyncCount != level.vSyncCount)
        ReapplyCurrentScreenMode();
}

void QualitySettings::RegisterClass()
{
    if (GetClassRTTI(GlobalGameManager::kClassID) == nullptr)
        GlobalGameManager::RegisterClass();
    RegisterClassRTTI(kClassID, GlobalGameManager::kClassID, "QualitySettings",
                      (int32_t)sizeof(QualitySettings), &ProduceQualitySettings, false);
}

void QualitySettings::RegisterClassCallbacks()
{
    ::RegisterClassCallbacks(kClassID, &QualitySettings::RegisterClass, nullptr, nullptr, nullptr);
}

QualitySettings* GetQualitySettingsPtr()
{
    GameManager* manager = GetGameManagerFromContext(kManagerQualitySettings);
    // The class ID is checked before the static_cast, so a manager of another class in the slot
    // reads as missing.
    if (manager == nullptr || manager->GetClassID() != QualitySettings::kClassID)
        return nullptr;
    return static_cast<QualitySettings*>(manager);
}

// Requires the manager to exist; where it may be absent, use GetQualitySettingsPtr and test for
// null.
QualitySettings& GetQualitySettings()
{
    return *GetQualitySettingsPtr();
}
