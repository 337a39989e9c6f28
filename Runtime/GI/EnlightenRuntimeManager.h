#pragma once
// The engine side of realtime GI: the one object behind the GI module slot. It loads the precomputed
// data a scene names, keeps the kit's update manager fed with systems, probe sets, lights and the
// environment, renders the systems' albedo and emission, and hands the kit's outputs to the atlas
// textures and the scene's light probes. Main thread; the kit's workers write only into buffers the
// manager flushes the update manager before changing.
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "Platform/GIKit/GIKit.h"
#include "Runtime/Core/Containers/String.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Hash/Hash128.h"
#include "Runtime/Core/Misc/ModuleInterfaces.h"
#include "Runtime/GI/GIDataFiles.h"
#include "Runtime/GI/GIKeySet.h"
#include "Runtime/GI/GITextures.h"
#include "Runtime/GI/GIUpdateManager.h"

struct GISettings;
class Light;
class LightProbes;

class EnlightenRuntimeManager : public IEnlighten
{
public:
    EnlightenRuntimeManager();
    ~EnlightenRuntimeManager() override;

    bool SetRendererEmissionColor(int32_t rendererInstanceID, const ColorRGBA& color) override;
    bool RequestRendererAlbedoUpdate(int32_t rendererInstanceID) override;
    void LoadScene(int32_t sceneHandle) override;
    void LoadFromFolder(const char* folder) override;
    void RequestAllAlbedoUpdates() override;

    void Update();

    // For the atlased systems (main thread, while the update manager adds a system).
    // `writer` is the core the kit solves: its GUID names the atlas place, its size is what it writes.
    uint8_t* AcquireAtlasOutput(const GIKit::RadSystemCore& writer, int32_t outputIndex,
                                AtlasTextureRecord*& record, int32_t& pitch);
    int32_t GetAtlasRowPitch(const Hash128& systemGuid) const;
    RadiosityData* FindSystemDataByGuid(const Hash128& systemGuid);
    void PublishOutputTextures();
    Texture2D* FindSystemOutputTexture(const Hash128& radiositySystemHash, int32_t slot);

    // The GI settings in effect: the current lightmap settings' (with non-finite or unusable values
    // replaced by their defaults) or the defaults.
    static GISettings GetCurrentGISettings();
    static const float* GetFalloffTable();

    // For tests and tools.
    HLRTManager* GetUpdateManager() const { return m_UpdateManager; }
    int32_t GetWorkerThreadCount() const { return m_WorkerThreadCount; }
    GIDataStore& GetDataStore() { return m_DataStore; }
    GIAtlasTable& GetAtlasTable() { return m_AtlasTable; }
    const std::vector<float>& GetProbeOutput() const { return m_ProbeOutput; }
    size_t GetLoadedSystemCount() const { return m_LoadedSystems.Size(); }
    size_t GetLoadedProbeSetCount() const { return m_LoadedProbeSets.Size(); }
    size_t GetLoadedLightCount() const { return m_LoadedLights.Size(); }
    const Hash128& GetLastEnvironmentKey() const { return m_LastEnvironmentKey; }
    int32_t GetProcessorCount() const { return m_ProcessorCount; }
    void SetProcessorCountForTests(int32_t count) { m_ProcessorCount = count; }

private:
    void SyncWithDataStore(const GIProbeIndexMap& firstProbes);
    void SyncSystems(const GISortedKeySet<Hash128>& desired, bool unload);
    // False, with one line naming the core's file, for a core whose GUID is not the input-system hash
    // the scene gives its key, or is another loaded system's.
    bool CoreMayJoin(const Hash128& key, const RadiosityData& data);
    void SyncProbeSets(const GISortedKeySet<Hash128>& desired, bool unload,
                       const GIProbeIndexMap& firstProbes);
    bool AddProbeSet(const Hash128& key, const GIKit::RadProbeSetCore* core, int32_t firstProbe);
    void CreateUpdateManager();
    void RemoveAll(bool unload);
    void UpdateWorkerProperties(bool force);
    void UpdateEnvironment();
    void UpdateLights();
    bool IssueAlbedoUpdate(const Hash128& guid);
    void DestroyUpdateManager();
    int32_t CurrentWorkerCount() const;

    GISortedKeySet<Hash128> m_PendingInputs;
    GISortedKeySet<Hash128> m_IssueList;
    GIDataStore m_DataStore;
    int32_t m_WorkerThreadCount = 0;
    HLRTManager* m_UpdateManager = nullptr;
    HLRTThreadGroup* m_ThreadGroup = nullptr;
    GIKit::UpdateManagerWorkerProperties m_WorkerProperties;
    VexelGPUTextureAllocator m_TextureAllocator;
    struct Less
    {
        bool operator()(const Hash128& a, const Hash128& b) const { return Hash128Less(a, b); }
    };
    std::map<Hash128, Hash128, Less> m_KeyMap;
    std::map<Hash128, AtlasedSystem*, Less> m_SystemTable;
    GISortedKeySet<GILightEntry> m_LoadedLights;
    dynamic_array<Light*> m_SceneLights{kMemGI};
    GISortedKeySet<GILightEntry> m_DesiredLights;
    std::map<Hash128, GIKit::BaseProbeSet*, Less> m_ProbeSetTable;
    std::map<Hash128, int32_t, Less> m_ProbeSetFirstIndex;
    std::vector<float> m_ProbeOutput;
    const float* m_ProbeOutputAddress = nullptr;
    GISortedKeySet<GIKeyEntry> m_LoadedSystems;
    GISortedKeySet<GIKeyEntry> m_LoadedProbeSets;
    Hash128 m_LastEnvironmentKey;
    int32_t m_CaptureResolution = 8;
    std::vector<float> m_CaptureBuffer;
    Hash128 m_EnvironmentGuid{0, 8};
    int32_t m_ProcessorCount = 1;
    GIAtlasTable m_AtlasTable;
    // The systems' atlas entries as last published or acquired, for the fit checks' one error each.
    std::vector<Hash128> m_ReportedMisfits;
    // Cores refused from joining, by data key: each is reported once, not at every sync.
    std::map<Hash128, const GIKit::RadSystemCore*, Less> m_RefusedCores;
};

bool HasEnlightenRuntimeManager();
EnlightenRuntimeManager& GetEnlightenRuntimeManager();

// Module registration (the engine's module list), creation and clean-up, the player-loop hook.
void RegisterGIModule();
void InitializeGIModule();
void CleanupGIModule();
void GIModuleFrameUpdate();
