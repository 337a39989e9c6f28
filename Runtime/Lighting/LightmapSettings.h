#pragma once
// LightmapSettings: the per-scene manager of baked lighting: the lightmap texture pairs the render
// loops bind, the lightmap mode, the light-probe data, the GI settings and the realtime-GI scene
// mapping. A scene loaded on top of the current one hands its lightmaps, mapping and probes over
// (shifting its renderers' indices) and takes them back when it unloads. Main thread only.
#include <cstdint>

#include "Runtime/Lighting/EnlightenSceneMapping.h"
#include "Runtime/Lighting/RenderSettings.h"
#include "Runtime/Objects/BaseClasses/GameManager.h"
#include "Runtime/Objects/BaseClasses/PPtr.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransferOverrides.h"

class LightProbes;
class PostLoadQueue;
class SphericalHarmonicsL2;

struct LightProbesReferenceTarget
{
    static constexpr int32_t kClassID = ClassID::LightProbes;
};

struct LightmapData
{
    PPtr<Texture2DReferenceTarget> m_Lightmap;
    PPtr<Texture2DReferenceTarget> m_IndirectLightmap;

    static const char* GetTypeString() { return "LightmapData"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Lightmap, "m_Lightmap", 0);
        transfer.Transfer(m_IndirectLightmap, "m_IndirectLightmap", 0);
    }
};

struct GISettings
{
    float m_BounceScale = 1.0f;
    float m_IndirectOutputScale = 1.0f;
    float m_AlbedoBoost = 1.0f;
    float m_TemporalCoherenceThreshold = 1.0f;
    uint32_t m_EnvironmentLightingMode = 0;
    bool m_EnableBakedLightmaps = true;
    bool m_EnableRealtimeLightmaps = true;

    static const char* GetTypeString() { return "GISettings"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer);
};

// The device textures of a renderer's lightmap index.
struct LightmapTexturePair
{
    int32_t lightmap = 0;
    int32_t indirect = 0;
};
struct DynamicLightmapTextures
{
    int32_t lightmap = 0;
    int32_t directionality = 0;
    int32_t normal = 0;
};

// Indices at or above this name no lightmap; a merge never shifts an index past it.
constexpr uint16_t kMaxLightmapIndex = 0xFFFD;
constexpr int32_t kMaxLightmapCount = 0xFFFD;

class LightmapSettings : public LevelGameManager
{
public:
    static constexpr int32_t kClassID = ClassID::LightmapSettings;
    static constexpr int32_t kSerializedVersion = 5;

    LightmapSettings(MemoryLabel label, ObjectCreationMode mode = kCreateObjectDefault);
    ~LightmapSettings() override;

    void PostLoadAwake(int32_t awakeMode) override;
    void Reset() override;
    int32_t GetClassID() const override { return kClassID; }
    DECLARE_OBJECT_TRANSFERS()
    template <class TransferFunction> void Transfer(TransferFunction& transfer);

    EnlightenSceneMapping& GetEnlightenSceneMapping() { return m_EnlightenSceneMapping; }
    const EnlightenSceneMapping& GetEnlightenSceneMapping() const { return m_EnlightenSceneMapping; }
    const GISettings& GetGISettings() const { return m_GISettings; }
    int32_t GetLightmapsMode() const { return m_LightmapsMode; }
    int32_t GetRuntimeCPUUsage() const { return m_RuntimeCPUUsage; }

    LightProbes* GetLightProbes() const;
    void SetLightProbes(int32_t instanceID) { m_LightProbes.SetInstanceID(instanceID); }
    bool HasLightProbePositions() const;
    bool HasLightProbeTetrahedra() const;
    void GetInterpolatedLightProbe(const Vector3f& position, int32_t& tetrahedronHint,
                                   SphericalHarmonicsL2& out) const;
    bool GetLightProbe(int32_t probeIndex, SphericalHarmonicsL2& out) const;

    const dynamic_array<LightmapData>& GetLightmaps() const { return m_Lightmaps; }
    void SetLightmaps(const dynamic_array<LightmapData>& lightmaps);
    const dynamic_array<SceneRange>& GetLightmapSceneRanges() const { return m_LightmapSceneRanges; }
    // The pair of a static index, or the all-zero pair past the table.
    LightmapTexturePair GetLightmapTextures(uint32_t staticIndex) const;
    DynamicLightmapTextures GetDynamicLightmapTextures(uint32_t dynamicIndex) const;
    size_t GetLightmapTextureCount() const { return m_LightmapTextures.size(); }
    Vector4f GetLightmapDecodeValues() const;
    static Vector4f GetDynamicLightmapDecodeValues();
    // Replaced by the realtime GI module after it rebuilt its outputs; a copy is kept.
    void SetDynamicLightmapTextures(const DynamicLightmapTextures* textures, int32_t count);
    void RebuildLightmapTextureTable();

    // The merge of an additive load and its undoing; public for the scene callbacks and tests.
    void InitializeSceneRanges(int32_t sceneHandle);
    // False (error, nothing appended) when the sum would pass the lightmap limit.
    bool AppendLightmaps(int32_t sceneHandle, const dynamic_array<LightmapData>& lightmaps);
    // Removes the scene's block; true with the threshold and shift when later blocks moved.
    bool RemoveSceneLightmaps(int32_t sceneHandle, int32_t& threshold, int32_t& shift);

    static void OnSceneLoaded(int32_t sceneHandle, PostLoadQueue* loaded, int32_t loadMode);
    static void OnSceneUnloaded(int32_t sceneHandle);
    static void RegisterCallbacks();
    static void UnregisterCallbacks();

    static void RegisterClass();
    static void InitializeClass();
    static void CleanupClass();
    static void RegisterClassCallbacksEntry();

    EnlightenSceneMapping m_EnlightenSceneMapping;
    PPtr<LightProbesReferenceTarget> m_LightProbes;
    dynamic_array<LightmapData> m_Lightmaps;
    int32_t m_LightmapsMode;
    GISettings m_GISettings;
    int32_t m_RuntimeCPUUsage;

private:
    void CheckLoadedData();

    dynamic_array<LightmapTexturePair> m_LightmapTextures;
    dynamic_array<DynamicLightmapTextures> m_DynamicLightmapTextures;
    dynamic_array<SceneRange> m_LightmapSceneRanges;
};

LightmapSettings* GetLightmapSettingsPtr();
// Whether the current settings' lightmap entry at a static lightmap index names a lightmap texture.
bool LightmapRecordHasTexture(uint16_t lightmapIndex);
// The current lightmap settings' light-probe data, or null.
LightProbes* GetSceneLightProbes();

template <class TransferFunction> void GISettings::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(2);
    transfer.Transfer(m_BounceScale, "m_BounceScale", 0);
    transfer.Transfer(m_IndirectOutputScale, "m_IndirectOutputScale", 0);
    transfer.Transfer(m_AlbedoBoost, "m_AlbedoBoost", 0);
    transfer.Transfer(m_TemporalCoherenceThreshold, "m_TemporalCoherenceThreshold", 0);
    transfer.Transfer(m_EnvironmentLightingMode, "m_EnvironmentLightingMode", 0);
    transfer.Transfer(m_EnableBakedLightmaps, "m_EnableBakedLightmaps", 0);
    transfer.Transfer(m_EnableRealtimeLightmaps, "m_EnableRealtimeLightmaps", 0);
    transfer.Align();
    if constexpr (TransferFunction::IsReading() && requires { transfer.DidReadLastField(); })
    {
        if (transfer.IsStoredVersionAtMost(1))
        {
            bool dynamicEnv = true;
            transfer.Transfer(dynamicEnv, "m_DynamicEnv", 0);
            const bool present = transfer.DidReadLastField();
            m_EnvironmentLightingMode = (!present || dynamicEnv) ? 0u : 1u;
        }
    }
}

template <class TransferFunction> void LightmapSettings::Transfer(TransferFunction& transfer)
{
    LevelGameManager::Transfer(transfer);
    transfer.SetVersion(kSerializedVersion);
    transfer.Transfer(m_EnlightenSceneMapping, "m_EnlightenSceneMapping", 0);
    transfer.Transfer(m_LightProbes, "m_LightProbes", 0);
    transfer.Transfer(m_Lightmaps, "m_Lightmaps", 0);
    transfer.Transfer(m_LightmapsMode, "m_LightmapsMode", 0);
    transfer.Align();
    transfer.Transfer(m_GISettings, "m_GISettings", 0);
    transfer.Transfer(m_RuntimeCPUUsage, "m_RuntimeCPUUsage", 0);
    if constexpr (TransferFunction::IsReading() && requires { transfer.DidReadLastField(); })
    {
        if (transfer.IsStoredVersionAtMost(3))
            m_LightmapsMode = 1;
        if (transfer.IsStoredVersionAtMost(1))
        {
            m_GISettings.m_EnableBakedLightmaps = true;
            m_GISettings.m_EnableRealtimeLightmaps = false;
        }
    }
}
