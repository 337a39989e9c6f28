/*
 * Keeps the GI kit's update manager in step with the scene: radiosity systems, probe sets, lights,
 * environment and worker settings. Loading reads the data the scene mapping names into the data
 * store, and the sync functions then add or remove the difference in the update manager. Each
 * frame, Update renders queued albedo inputs, passes on changed lights and environment, issues
 * albedo updates and runs the kit. Systems write into shared atlas textures, whose IDs are
 * published to the lightmap settings. Two kinds of hash are in use: the data store's key for a
 * system or probe set, and the GUID its core carries; m_KeyMap leads from the GUID to the key.
 */
#include "Runtime/GI/EnlightenRuntimeManager.h"

#include <cmath>
#include <cstring>

#include "Runtime/Camera/CameraGIStep.h"
#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Misc/ModuleInitCallbacks.h"
#include "Runtime/Core/Utilities/PathNameUtility.h"
#include "Runtime/GI/GISceneInputs.h"
#include "Runtime/GfxDevice/PlatformQueries.h"
#include "Runtime/Lighting/Light.h"
#include "Runtime/Lighting/LightProbes.h"
#include "Runtime/Lighting/LightmapSettings.h"
#include "Runtime/Lighting/RenderSettings.h"
#include "Runtime/Objects/PlayerLoop/PlayerLoop.h"
#include "Runtime/Serialize/Loading/SceneManager.h"
#include "Runtime/Textures/BuiltinTextures.h"
#include "Runtime/Textures/Texture2D.h"

namespace
{
// Set by InitializeGIModule and cleared by CleanupGIModule; null outside that span.
EnlightenRuntimeManager* gManager = nullptr;

// Exact inverse of ToHash, so a GUID handed to the kit and back finds the same table entries.
GIKit::GeoGuid ToGuid(const Hash128& h)
{
    return GIKit::GeoGuid{h.m_U64[0], h.m_U64[1]};
}
Hash128 ToHash(const GIKit::GeoGuid& g)
{
    return Hash128(g.lo, g.hi);
}

// The kit's objects are counted under the GI label.
class GIKitAllocator : public GIKit::IGeoAllocator
{
public:
    // An empty request asks for one byte, and alignments below 16 are raised to 16: size 0 with
    // alignment 4 becomes 1 byte at 16.
    void* Allocate(size_t size, size_t align, const char*) override
    {
        return VEXEL_MALLOC_ALIGNED(kMemGI, size == 0 ? 1 : size, (int32_t)(align < 16 ? 16 : align));
    }
    void Free(void* p) override
    {
        if (p != nullptr)
            VEXEL_FREE(kMemGI, p);
    }
};
GIKitAllocator* gKitAllocator = nullptr;

// Maps each probe set's hash to the index of its first probe in the scene's probe array. Without
// light probes the map is empty, and SyncProbeSets then adds no set.
GIProbeIndexMap ProbeIndexMapOf(LightProbes* probes)
{
    GIProbeIndexMap map;
    if (probes == nullptr)
        return map;
    for (const ProbeSetEntry& entry : probes->GetProbeSets())
        map[entry.hash.value] = entry.offset;
    return map;
}

// The walk of two sorted sequences: what the desired set adds and what the loaded one loses.
template <class Entry>
void DiffKeys(const std::vector<Hash128>& desired, const std::vector<Entry>& loaded,
              std::vector<Hash128>& added, std::vector<Entry>& removed)
{
    // Both sequences must be sorted by Hash128Less and free of duplicates. With desired {1, 3} and
    // loaded {2, 3}, 1 is added, 2 is removed and 3 is passed over. Removed entries are copied
    // out, so callers can erase them from the loaded set while walking the list.
    size_t a = 0, b = 0;
    while (a < desired.size() || b < loaded.size())
    {
        // The test for the end of loaded comes first: once it fails, b is a valid index for the
        // comparisons here and in the next branch.
        if (b == loaded.size() || (a < desired.size() && Hash128Less(desired[a], loaded[b].key)))
            added.push_back(desired[a++]);
        else if (a == desired.size() || Hash128Less(loaded[b].key, desired[a]))
            removed.push_back(loaded[b++]);
        else
        {
            ++a;
            ++b;
        }
    }
}
} // namespace

EnlightenRuntimeManager::EnlightenRuntimeManager() : m_ProcessorCount(::GetProcessorCount())
{
    if (m_ProcessorCount < 1)
        m_ProcessorCount = 1;
}

EnlightenRuntimeManager::~EnlightenRuntimeManager()
{
    // LoadFromFolder gave the probes a pointer into m_ProbeOutput, which dies with this object, so
    // it is taken back before anything else.
    if (LightProbes* probes = GetSceneLightProbes())
        probes->SetRealtimeOutput(nullptr);
    RemoveAll(true);
    if (m_UpdateManager != nullptr)
        m_UpdateManager->Update();
    m_PendingInputs.Clear();
    m_IssueList.Clear();
    // Every system goes before the records it points at.
    DestroyUpdateManager();
    m_AtlasTable.ReleaseAll();
    // The settings must not go on naming the textures of the atlas records just released.
    if (LightmapSettings* settings = GetLightmapSettingsPtr())
        settings->SetDynamicLightmapTextures(nullptr, 0);
    m_LoadedLights.Clear();
    m_LastEnvironmentKey = Hash128();
    m_CaptureBuffer.clear();
}

// Sixteen samples, built on the first call and kept. The first two are 0 and the last is 1; the
// rest are taken at falling distances. ComputeLightAttenuation is given the square, so the
// distance 0.25 goes in as 0.0625 and fills table[8].
const float* EnlightenRuntimeManager::GetFalloffTable()
{
    static float table[16];
    static bool made = false;
    if (!made)
    {
        static const float kDistances[13] = {0.6813852f, 0.5345225f, 0.4432026f, 0.3779645f, 0.3273268f,
                                             0.2857143f, 0.25f,      0.2182179f, 0.1889822f, 0.1611646f,
                                             0.1336306f, 0.1048285f, 0.0714286f};
        table[0] = table[1] = 0.0f;
        for (int i = 0; i < 13; ++i)
            table[i + 2] = ComputeLightAttenuation(kDistances[i] * kDistances[i]);
        table[15] = 1.0f;
        made = true;
    }
    return table;
}

// Without lightmap settings the defaults of GISettings apply, so callers need no null check of
// their own.
GISettings EnlightenRuntimeManager::GetCurrentGISettings()
{
    const LightmapSettings* settings = GetLightmapSettingsPtr();
    return settings != nullptr ? settings->GetGISettings() : GISettings();
}

// Update compares this with m_WorkerThreadCount and rebuilds the update manager when they differ.
// Without settings a CPU usage of 25 is assumed.
int32_t EnlightenRuntimeManager::CurrentWorkerCount() const
{
    const LightmapSettings* settings = GetLightmapSettingsPtr();
    return ComputeWorkerThreadCount(m_ProcessorCount, settings != nullptr,
                                    settings != nullptr ? settings->GetRuntimeCPUUsage() : 25);
}

// Changes the emission in the loaded system data directly, so the system goes straight to
// m_IssueList and skips the albedo rendering that m_PendingInputs would bring. The queue takes the
// input-system hash, which CoreMayJoin has made sure equals the GUID of an added core.
bool EnlightenRuntimeManager::SetRendererEmissionColor(int32_t rendererInstanceID, const ColorRGBA& color)
{
    LightmapSettings* settings = GetLightmapSettingsPtr();
    if (settings == nullptr)
        return false;
    const EnlightenSceneMapping& mapping = settings->GetEnlightenSceneMapping();
    const EnlightenRendererInformation* info = mapping.FindRenderer(rendererInstanceID);
    // The renderer may be unknown to the mapping or name a system outside its list; both must be
    // ruled out before the index is used.
    if (info == nullptr || info->systemId < 0 || (size_t)info->systemId >= mapping.GetSystems().size())
        return false;
    const EnlightenSystemInformation& system = mapping.GetSystems()[(size_t)info->systemId];
    RadiosityData* data = m_DataStore.FindSystem(system.radiositySystemHash.value);
    if (!UpdateRendererEmission(info->instanceHash.value, data, color))
        return false;
    m_IssueList.Insert(system.inputSystemHash.value);
    return true;
}

// Only queues the renderer's system; true does not mean that anything has been rendered yet.
// Update does that on a later frame, for all renderers of the system together.
bool EnlightenRuntimeManager::RequestRendererAlbedoUpdate(int32_t rendererInstanceID)
{
    LightmapSettings* settings = GetLightmapSettingsPtr();
    if (settings == nullptr)
        return false;
    const Hash128 hash =
        settings->GetEnlightenSceneMapping().GetInputSystemHashOfRenderer(rendererInstanceID);
    // The default hash stands for a renderer that belongs to no system.
    if (hash == Hash128())
        return false;
    m_PendingInputs.Insert(hash);
    return true;
}

// The data folder lies beside the scene: Levels/Cave.scene loads from Levels/GI/Cave. If the scene
// is not found, the folder is built from an empty path and the load still runs, so that the sync
// with the current mapping takes place.
void EnlightenRuntimeManager::LoadScene(int32_t sceneHandle)
{
    SceneManager* scenes = GetSceneManagerIfExists();
    SceneRecord* record = scenes != nullptr ? scenes->FindScene(sceneHandle) : nullptr;
    const core::string path = record != nullptr ? record->m_Path : core::string();
    const core::string folder = JoinPath(JoinPath(RemoveLastPathComponent(path), "GI"),
                                         RemovePathExtension(GetLastPathComponent(path)));
    LoadFromFolder(folder.c_str());
}

// Brings the data store, the update manager and the published outputs in line with the current
// mapping and light probes. What is already loaded is kept and just the missing parts are read. A
// null folder counts as an empty path.
void EnlightenRuntimeManager::LoadFromFolder(const char* folderText)
{
    const core::string folder = folderText != nullptr ? folderText : "";
    LightProbes* probes = GetSceneLightProbes();
    GISortedKeySet<Hash128> desiredSystems;
    if (const LightmapSettings* settings = GetLightmapSettingsPtr())
        for (const EnlightenSystemInformation& system : settings->GetEnlightenSceneMapping().GetSystems())
            desiredSystems.Insert(system.radiositySystemHash.value);
    GISortedKeySet<Hash128> desiredProbeSets;
    if (probes != nullptr)
    {
        for (const ProbeSetEntry& entry : probes->GetProbeSets())
            desiredProbeSets.Insert(entry.hash.value);
        probes->RebuildProbeSetLookup(probes->GetProbeSets());
    }
    for (const Hash128& key : desiredSystems.Get())
    {
        if (m_DataStore.IsSystemLoaded(key))
            continue;
        // All four parts are tried even if an early one fails; the results are judged together
        // below.
        const bool a = m_DataStore.LoadSystemInputWorkspace(folder, key);
        const bool b = m_DataStore.LoadSystemVisibility(folder, key);
        const bool c = m_DataStore.LoadSystemCore(folder, key);
        const bool d = m_DataStore.LoadSystemAlbedoWorkspace(folder, key);
        if (!a || !b || !c || !d)
        {
            ErrorString(
                FormatString("Failed loading system data for hash: 0x%s", Hash128ToString(key).c_str())
                    .c_str());
            // No half-loaded system: without its visibility lights would shine through walls, without
            // its albedo workspace its emission could not change. It stays black; the next load tries again.
            m_DataStore.UnloadSystem(key);
        }
    }
    for (const Hash128& key : desiredProbeSets.Get())
        if (!m_DataStore.IsProbeSetLoaded(key))
            m_DataStore.LoadProbeSet(folder, key);
    const size_t probeCount = probes != nullptr ? (size_t)probes->GetPositionCount() : 0;
    // The kit writes through raw pointers into this buffer, 12 floats per probe, so 100 probes
    // need 1200 floats. It is renewed when the probe count or the collection of sets changes,
    // which also clears values left by the earlier sets. The flush comes first because assign may
    // move or overwrite memory that queued work still writes to.
    if (probeCount * 12 != m_ProbeOutput.size() ||
        desiredProbeSets.ContentHash() != m_DataStore.GetLoadedProbeSets().ContentHash())
    {
        if (m_UpdateManager != nullptr)
            m_UpdateManager->Flush();
        m_ProbeOutput.assign(probeCount * 12, 0.0f);
    }
    m_DataStore.CommitAdded();
    if (m_UpdateManager != nullptr)
        m_UpdateManager->Flush();
    m_DataStore.UnloadSystemsNotIn(desiredSystems.Get());
    m_DataStore.UnloadProbeSetsNotIn(desiredProbeSets.Get());
    SyncWithDataStore(ProbeIndexMapOf(probes));
    if (probes != nullptr)
    {
        // Given out again on each load because the buffer may have moved; with no probes the
        // output is withdrawn instead of pointing at nothing.
        LightProbesRealtimeOutput output{m_ProbeOutput.empty() ? nullptr : m_ProbeOutput.data(),
                                         (int32_t)probeCount};
        probes->SetRealtimeOutput(probeCount != 0 ? &output : nullptr);
    }
    // All ones rather than the default key, because the default means that there is no environment
    // and would make UpdateEnvironment return early in a scene without one. This way the next
    // Update handles the environment afresh.
    m_LastEnvironmentKey = Hash128(~0ull, ~0ull);
    PublishOutputTextures();
}

// The keys of m_SystemTable are GUIDs, the same kind of hash m_PendingInputs holds, so they can be
// queued as they are.
void EnlightenRuntimeManager::RequestAllAlbedoUpdates()
{
    for (const auto& entry : m_SystemTable)
        m_PendingInputs.Insert(entry.first);
}

// CreateUpdateManager calls back into this function; that ends because it has set m_UpdateManager
// by then. After such a nested call the system sync here normally finds equal content hashes and
// returns. What the data store has loaded, not what the mapping names, decides what the kit should
// hold.
void EnlightenRuntimeManager::SyncWithDataStore(const GIProbeIndexMap& firstProbes)
{
    if (m_UpdateManager == nullptr)
        CreateUpdateManager();
    SyncSystems(m_DataStore.GetLoadedSystems(), true);
    SyncProbeSets(m_DataStore.GetLoadedProbeSets(), true, firstProbes);
}

// Adds and removes systems until the update manager matches desired. Systems that cannot be added
// stay out of m_LoadedSystems, so the content hashes keep differing and the next sync tries them
// again. With unload false the data store keeps its data, which CreateUpdateManager needs to add
// the systems to a new manager.
void EnlightenRuntimeManager::SyncSystems(const GISortedKeySet<Hash128>& desired, bool unload)
{
    if (m_LoadedSystems.ContentHash() == desired.ContentHash())
        return;
    std::vector<Hash128> added;
    std::vector<GIKeyEntry> removed;
    DiffKeys(desired.Get(), m_LoadedSystems.Get(), added, removed);
    for (const GIKeyEntry& entry : removed)
    {
        if (m_UpdateManager != nullptr)
            m_UpdateManager->RemoveSystem(ToGuid(entry.guid), 0);
        m_KeyMap.erase(entry.guid);
        m_SystemTable.erase(entry.guid);
        m_LoadedSystems.Erase(entry.key);
    }
    for (const Hash128& key : added)
    {
        RadiosityData* data = m_DataStore.FindSystem(key);
        // CoreMayJoin reads the core, so a missing one skips the check and is reported as a failed
        // allocation below.
        if (data != nullptr && data->systemCore != nullptr && !CoreMayJoin(key, *data))
            continue;
        GIKit::BaseSystem* system =
            data != nullptr && data->systemCore != nullptr && m_UpdateManager != nullptr
                ? m_UpdateManager->AllocateSystem(data->systemCore.get(), data->inputWorkspace.get(),
                                                  data->visibility.get(), 1)
                : nullptr;
        if (system == nullptr)
        {
            ErrorString("Error adding system: Failed to allocate system.");
            continue;
        }
        const GIKit::GeoGuid guid = system->GetGuid();
        if (!m_UpdateManager->AddSystem(system))
        {
            // The kit refuses only what it already holds under this GUID: that system stays.
            GIKit::DestroySystem(system);
            ErrorString("Error adding system: Failed to add system to manager.");
            continue;
        }
        const GIKit::GeoGuid environment = ToGuid(m_EnvironmentGuid);
        // The GUID is captured by value because the command may run after this scope has ended.
        m_UpdateManager->EnqueueSystemCommand(guid, [environment](GIKit::BaseSystem& s)
                                              { s.SetEnvironmentId(environment); });
        // The tables must change together: m_LoadedSystems leads from key to GUID, m_KeyMap back
        // again, and m_SystemTable from GUID to the kit's object. The cast is unchecked, so the
        // manager's AllocateSystem must return an AtlasedSystem. Queuing the GUID in
        // m_PendingInputs gets the new system its first albedo and emission.
        m_LoadedSystems.Insert(GIKeyEntry{key, ToHash(guid)});
        m_SystemTable[ToHash(guid)] = static_cast<AtlasedSystem*>(system);
        m_KeyMap[ToHash(guid)] = key;
        m_PendingInputs.Insert(ToHash(guid));
    }
    if ((!removed.empty() || !added.empty()) && m_UpdateManager != nullptr)
        m_UpdateManager->IntegerCommand(-1);
    if (unload)
        for (const GIKeyEntry& entry : removed)
        {
            // The removed system was allocated with raw pointers to this core, workspace and
            // visibility, so the queued removal has to be worked off before the data is dropped.
            if (m_UpdateManager != nullptr)
                m_UpdateManager->Flush();
            m_DataStore.UnloadSystem(entry.key);
        }
}

// Two conditions must hold: the scene mapping names this key with the core's GUID, and no other
// loaded key owns that GUID already. Passing clears the refusal record, so a later refusal is
// reported again. The caller must make sure that data.systemCore is set.
bool EnlightenRuntimeManager::CoreMayJoin(const Hash128& key, const RadiosityData& data)
{
    // The scene knows a system by its input-system hash, which its core's GUID must equal: a core
    // carrying another GUID would be solved into that system's atlas place at its own size.
    // Each refused core is reported once, not at every sync that tries it again.
    auto refused = m_RefusedCores.find(key);
    // The stored core pointer is only compared, not followed: a core reloaded at another address
    // counts as new and is reported again.
    const bool reported = refused != m_RefusedCores.end() && refused->second == data.systemCore.get();
    const Hash128 guid = ToHash(data.systemCore->guid);
    const LightmapSettings* settings = GetLightmapSettingsPtr();
    // Several mapping entries may share the key. The first one serves the error message, but an
    // entry whose input hash equals the GUID takes its place, so the order of entries does not
    // decide whether the core passes.
    const EnlightenSystemInformation* named = nullptr;
    if (settings != nullptr)
        for (const EnlightenSystemInformation& system : settings->GetEnlightenSceneMapping().GetSystems())
            if (system.radiositySystemHash.value == key &&
                (named == nullptr || system.inputSystemHash.value == guid))
                named = &system;
    if (named == nullptr || named->inputSystemHash.value != guid)
    {
        if (!reported)
            ErrorString(
                FormatString(
                    "GI system %s: its core '%s' carries the system GUID %s, not the %s the scene "
                    "names it by; the system is not added.",
                    Hash128ToString(key).c_str(), data.corePath.c_str(), Hash128ToString(guid).c_str(),
                    named != nullptr ? Hash128ToString(named->inputSystemHash.value).c_str() : "(none)")
                    .c_str());
        m_RefusedCores[key] = data.systemCore.get();
        return false;
    }
    // Finding the GUID under the same key is no conflict; just a different owner is.
    auto owner = m_KeyMap.find(guid);
    if (owner != m_KeyMap.end() && owner->second != key)
    {
        const RadiosityData* first = m_DataStore.FindSystem(owner->second);
        if (!reported)
            ErrorString(
                FormatString("GI system %s: its core '%s' carries the system GUID %s, which the system "
                             "loaded from '%s' already has; the second is not added.",
                             Hash128ToString(key).c_str(), data.corePath.c_str(),
                             Hash128ToString(guid).c_str(), first != nullptr ? first->corePath.c_str() : "")
                    .c_str());
        m_RefusedCores[key] = data.systemCore.get();
        return false;
    }
    m_RefusedCores.erase(key);
    return true;
}

void EnlightenRuntimeManager::SyncProbeSets(const GISortedKeySet<Hash128>& desired, bool unload,
                                            const GIProbeIndexMap& firstProbes)
{
    // Probe sets write into the output buffer from their first index on: when the buffer moved or a
    // first index changed, every set is added again with its new pointer.
    const float* address = m_ProbeOutput.empty() ? nullptr : m_ProbeOutput.data();
    bool moved = address != m_ProbeOutputAddress;
    // If a set's first probe goes from 10 to 14, its output must start at float 168 instead of
    // 120. The kit got that pointer when the set was allocated, so the set has to be made anew. A
    // set that has left the probes' list also counts as moved.
    for (const GIKeyEntry& entry : m_LoadedProbeSets.Get())
    {
        auto now = firstProbes.find(entry.key);
        auto was = m_ProbeSetFirstIndex.find(entry.key);
        if (now == firstProbes.end() || was == m_ProbeSetFirstIndex.end() || now->second != was->second)
            moved = true;
    }
    m_ProbeOutputAddress = address;
    std::vector<Hash128> added;
    std::vector<GIKeyEntry> removed;
    // Here removed holds the sets that stay as well, since they must leave the manager before they
    // can come back with new pointers.
    if (moved && m_LoadedProbeSets.Size() != 0)
    {
        removed = m_LoadedProbeSets.Get();
        added = desired.Get();
    }
    else
    {
        if (m_LoadedProbeSets.ContentHash() == desired.ContentHash())
            return;
        DiffKeys(desired.Get(), m_LoadedProbeSets.Get(), added, removed);
    }
    for (const GIKeyEntry& entry : removed)
    {
        if (m_UpdateManager != nullptr)
            m_UpdateManager->RemoveProbeSet(ToGuid(entry.guid), 0);
        m_KeyMap.erase(entry.guid);
        m_ProbeSetTable.erase(entry.guid);
        m_ProbeSetFirstIndex.erase(entry.key);
        m_LoadedProbeSets.Erase(entry.key);
    }
    for (const Hash128& key : added)
    {
        // A set without a place in the scene's probe list has nowhere to write and is left out.
        auto first = firstProbes.find(key);
        if (first == firstProbes.end())
            continue;
        if (AddProbeSet(key, m_DataStore.FindProbeSet(key), first->second))
            m_ProbeSetFirstIndex[key] = first->second;
    }
    if ((!removed.empty() || !added.empty()) && m_UpdateManager != nullptr)
        m_UpdateManager->IntegerCommand(-1);
    if (unload)
        for (const GIKeyEntry& entry : removed)
            if (!desired.Find(entry.key))
            {
                if (m_UpdateManager != nullptr)
                    m_UpdateManager->Flush();
                m_DataStore.UnloadProbeSet(entry.key);
            }
}

// Returns true only when the kit has taken the set and the tables know it; the caller then records
// the first index. On failure nothing is recorded, so a later sync can try again.
bool EnlightenRuntimeManager::AddProbeSet(const Hash128& key, const GIKit::RadProbeSetCore* core,
                                          int32_t firstProbe)
{
    if (core == nullptr || m_UpdateManager == nullptr)
    {
        ErrorString("Error adding probe set: Failed to allocate probe set.");
        return false;
    }
    // The kit writes 12 floats per probe from the first index on: the set must lie inside the buffer.
    const size_t probes = m_ProbeOutput.size() / 12;
    // Comparing with the space left avoids adding two counts that could overflow. With 100 probes,
    // a set of 12 starting at 90 is refused because 12 > 10. A negative probeCount turns into a
    // huge size_t and is refused too.
    if (firstProbe < 0 || (size_t)firstProbe > probes ||
        (size_t)core->probeCount > probes - (size_t)firstProbe)
    {
        ErrorString(
            FormatString("Error adding probe set: the probe set %s does not fit the scene's light probes.",
                         Hash128ToString(key).c_str())
                .c_str());
        return false;
    }
    const Hash128 guid = ToHash(core->guid);
    GIKit::BaseProbeSet* set = m_UpdateManager->AllocateProbeSet(
        core, nullptr, nullptr, 4, m_ProbeOutput.data() + (size_t)firstProbe * 12);
    if (set == nullptr)
    {
        ErrorString("Error adding probe set: Failed to allocate probe set.");
        return false;
    }
    if (!m_UpdateManager->AddProbeSet(set))
    {
        // The manager did not take the set, so it still belongs to this function and has to be
        // destroyed here.
        GIKit::DestroyProbeSet(set);
        ErrorString("Error adding probe set: Failed to add probe set to manager.");
        return false;
    }
    const GIKit::GeoGuid environment = ToGuid(m_EnvironmentGuid);
    m_UpdateManager->EnqueueProbeSetCommand(ToGuid(guid), [environment](GIKit::BaseProbeSet& s)
                                            { s.SetEnvironmentId(environment); });
    m_ProbeSetTable[guid] = set;
    m_KeyMap[guid] = key;
    m_LoadedProbeSets.Insert(GIKeyEntry{key, guid});
    return true;
}

// Syncs against empty sets, which turns each loaded entry into a removal. With unload false only
// the kit's objects go and the data store keeps the cores for a later sync.
void EnlightenRuntimeManager::RemoveAll(bool unload)
{
    SyncSystems(GISortedKeySet<Hash128>(), unload);
    m_ProbeOutputAddress = m_ProbeOutput.empty() ? nullptr : m_ProbeOutput.data();
    SyncProbeSets(GISortedKeySet<Hash128>(), unload, GIProbeIndexMap());
}

// The manager goes before the thread group, which it was given as a raw pointer in its properties.
// Both pointers are reset, so a second call does nothing.
void EnlightenRuntimeManager::DestroyUpdateManager()
{
    if (m_UpdateManager != nullptr)
    {
        m_UpdateManager->Flush();
        m_UpdateManager->ReleaseBeforeDestruction();
        VexelDelete(m_UpdateManager, kMemGI);
        m_UpdateManager = nullptr;
    }
    if (m_ThreadGroup != nullptr)
    {
        m_ThreadGroup->Release();
        m_ThreadGroup = nullptr;
    }
}

// Also replaces a running manager, as when Update sees a new worker count. The kit's objects
// belong to the old manager, so they are removed first, with their data kept, and the sync at the
// end adds them to the new one.
void EnlightenRuntimeManager::CreateUpdateManager()
{
    RemoveAll(false);
    DestroyUpdateManager();
    // The new manager knows no lights and no environment. If the old records stayed, UpdateLights
    // and UpdateEnvironment would see no change and send nothing.
    m_LoadedLights.Clear();
    m_LastEnvironmentKey = Hash128();
    m_WorkerThreadCount = CurrentWorkerCount();
    m_ThreadGroup = VexelNew<HLRTThreadGroup>(kMemGI, m_WorkerThreadCount);
    m_ThreadGroup->Start();
    GIKit::UpdateManagerProperties properties;
    properties.textureAllocator = &m_TextureAllocator;
    properties.threadGroup = m_ThreadGroup;
    m_UpdateManager = VexelNew<HLRTManager>(kMemGI, properties);
    // Forced, because m_WorkerProperties may still hold equal values that were sent to the
    // previous manager.
    UpdateWorkerProperties(true);
    SyncWithDataStore(ProbeIndexMapOf(GetSceneLightProbes()));
}

// Sends the properties only when a scale or the threshold has changed, or when forced. Without
// lightmap settings all three values are 1.
void EnlightenRuntimeManager::UpdateWorkerProperties(bool force)
{
    if (m_UpdateManager == nullptr)
        return;
    const LightmapSettings* settings = GetLightmapSettingsPtr();
    const GISettings gi = GetCurrentGISettings();
    const float bounce = settings != nullptr ? gi.m_BounceScale : 1.0f;
    const float indirect = settings != nullptr ? gi.m_IndirectOutputScale : 1.0f;
    const float threshold = settings != nullptr ? gi.m_TemporalCoherenceThreshold : 1.0f;
    if (!force && bounce == m_WorkerProperties.bounceScale &&
        indirect == m_WorkerProperties.indirectOutputScale &&
        threshold == m_WorkerProperties.temporalCoherenceThreshold &&
        m_WorkerProperties.maxUpdatesInFlight == 2)
        return;
    m_WorkerProperties.maxUpdatesInFlight = 2;
    m_WorkerProperties.indirectOutputScale = indirect;
    m_WorkerProperties.bounceScale = bounce;
    m_WorkerProperties.kitField0 = 0.75f;
    m_WorkerProperties.temporalCoherenceThreshold = threshold;
    m_WorkerProperties.kitField1 = 0.2f;
    m_WorkerProperties.kitField2 = 1.0f;
    const uint8_t flags[6] = {0, 0, 1, 1, 1, 0};
    std::memcpy(m_WorkerProperties.flags, flags, 6);
    m_UpdateManager->SetWorkerProperties(m_WorkerProperties);
    m_UpdateManager->IntegerCommand(-1);
}

// Does nothing until a load has created the update manager, or while realtime lightmaps are off.
// Rendering and the light and environment changes come before the kit's own Update, so that it
// gets this frame's input.
void EnlightenRuntimeManager::Update()
{
    const GISettings gi = GetCurrentGISettings();
    if (!gi.m_EnableRealtimeLightmaps || m_UpdateManager == nullptr)
        return;
    if (CurrentWorkerCount() != m_WorkerThreadCount)
        CreateUpdateManager();
    // Returning here leaves m_PendingInputs and m_IssueList as they are, so requests wait for a
    // later frame and are not lost.
    if (m_UpdateManager->UpdatesInFlightReached())
        return;
    // Only systems whose inputs were rendered move on to m_IssueList, where they join those
    // SetRendererEmissionColor put there.
    for (const Hash128& guid : m_PendingInputs.Get())
        if (RenderSystemAlbedoAndEmission(guid, gi.m_EnableRealtimeLightmaps, !gi.m_EnableBakedLightmaps))
            m_IssueList.Insert(guid);
    m_PendingInputs.Clear();
    UpdateEnvironment();
    UpdateLights();
    UpdateWorkerProperties(false);
    for (const Hash128& guid : m_IssueList.Get())
        if (!IssueAlbedoUpdate(guid))
            ErrorString("Failed to issue albedo update.");
    m_IssueList.Clear();
    m_UpdateManager->Update();
    // Textures are committed after the kit's update, and the table is published last, when
    // creations and releases of this frame are both known.
    m_AtlasTable.CommitTextures();
    m_AtlasTable.ReleaseUnused();
    // Destroyed textures' IDs may be reused by the device: the table never outlives them.
    if (m_AtlasTable.TakeChanged())
        PublishOutputTextures();
}

// Goes from GUID to key to loaded data. A system unloaded after it was queued is no longer found
// and gives false, which Update reports.
bool EnlightenRuntimeManager::IssueAlbedoUpdate(const Hash128& guid)
{
    auto key = m_KeyMap.find(guid);
    RadiosityData* data = m_DataStore.FindSystem(key != m_KeyMap.end() ? key->second : Hash128());
    if (data == nullptr || m_UpdateManager == nullptr)
        return false;
    GIKit::SystemAlbedoData albedo;
    albedo.albedo = data->GetAlbedoBuffer();
    albedo.emission = data->GetEmissionBuffer();
    albedo.emissionRange = 97.0f;
    m_UpdateManager->EnqueueSystemCommand(ToGuid(guid),
                                          [albedo](GIKit::BaseSystem& s) { s.SetAlbedoData(albedo); });
    return true;
}

// Captures the environment again only when its key changes. The key stays at the default, meaning
// no environment, unless baked lightmaps are off or the lighting mode is 0 with realtime lightmaps
// on.
void EnlightenRuntimeManager::UpdateEnvironment()
{
    const GISettings gi = GetCurrentGISettings();
    Hash128 key;
    const RenderSettings* render = GetRenderSettingsPtr();
    if (render != nullptr &&
        ((gi.m_EnvironmentLightingMode == 0 && gi.m_EnableRealtimeLightmaps) || !gi.m_EnableBakedLightmaps))
        key = GetEnvironmentHash(*render);
    if (key == m_LastEnvironmentKey)
        return;
    const GIKit::GeoGuid guid = ToGuid(m_EnvironmentGuid);
    if (key != Hash128())
    {
        // The buffer holds 24 floats per unit of resolution squared: a resolution of 8 would need
        // 8 * 8 * 24 = 1536. It is kept between captures and replaced only when that size changes.
        const size_t floats = (size_t)m_CaptureResolution * (size_t)m_CaptureResolution * 24;
        if (m_CaptureBuffer.size() != floats)
            m_CaptureBuffer.assign(floats, 0.0f);
        if (CaptureEnvironment(m_CaptureResolution, m_CaptureBuffer.data()))
            m_UpdateManager->UpdateEnvironment(guid, m_CaptureResolution, m_CaptureBuffer.data());
        else
            m_UpdateManager->RemoveEnvironment(guid);
    }
    else
        m_UpdateManager->RemoveEnvironment(guid);
    m_UpdateManager->EnvironmentChanged();
    // Stored even if the capture failed, so a failing capture is not repeated each frame but waits
    // for the key to change or for a new load.
    m_LastEnvironmentKey = key;
}

// Lights are known to the kit by their hash. A light whose hash changes therefore appears as one
// key removed and another added, not as an update in place.
void EnlightenRuntimeManager::UpdateLights()
{
    const GISettings gi = GetCurrentGISettings();
    // Without baked lightmaps the mask is 7, which includes the 4 used when baked and realtime
    // lightmaps are both on; realtime off with baked on gives 0.
    const int32_t mask = !gi.m_EnableBakedLightmaps ? 7 : (gi.m_EnableRealtimeLightmaps ? 4 : 0);
    // Every frame: the scratch sets keep their memory, so an unchanged scene allocates nothing.
    m_SceneLights.clear();
    CollectSceneLights(m_SceneLights, mask, false);
    m_DesiredLights.Clear();
    for (Light* light : m_SceneLights)
        m_DesiredLights.Insert(GILightEntry{GetLightHash(*light), light->GetInstanceID()});
    if (m_DesiredLights.ContentHash() == m_LoadedLights.ContentHash())
        return;
    std::vector<Hash128> desiredKeys;
    for (const GILightEntry& e : m_DesiredLights.Get())
        desiredKeys.push_back(e.key);
    std::vector<Hash128> added;
    std::vector<GILightEntry> removed;
    DiffKeys(desiredKeys, m_LoadedLights.Get(), added, removed);
    for (const GILightEntry& e : removed)
    {
        m_UpdateManager->RemoveLight(ToGuid(e.key));
        m_LoadedLights.Erase(e.key);
    }
    for (const Hash128& key : added)
    {
        // The key was taken from m_DesiredLights just above, so the lookup must find it.
        const GILightEntry* entry = m_DesiredLights.Find(key);
        // Recorded before the conversion, so that a light the kit cannot take is not tried again
        // every frame; the content hashes match from then on.
        m_LoadedLights.Insert(*entry);
        Light* light = FindGILight(entry->instanceID);
        GIKit::InputLight converted;
        if (light != nullptr && ConvertLightToKit(*light, converted, GetFalloffTable()))
            m_UpdateManager->AddOrUpdateLight(ToGuid(key), converted, 1, 0, 0, 1);
    }
}

// Null both for a GUID no system was added under and for one whose data is no longer loaded.
RadiosityData* EnlightenRuntimeManager::FindSystemDataByGuid(const Hash128& guid)
{
    auto key = m_KeyMap.find(guid);
    return key != m_KeyMap.end() ? m_DataStore.FindSystem(key->second) : nullptr;
}

// Bytes per row of the whole atlas, not of the system's part: 4 bytes per texel, so an atlas of
// 512 gives 2048. Without an atlas the result is 0.
int32_t EnlightenRuntimeManager::GetAtlasRowPitch(const Hash128& guid) const
{
    const LightmapSettings* settings = GetLightmapSettingsPtr();
    const EnlightenSystemAtlasInformation* atlas =
        settings != nullptr ? settings->GetEnlightenSceneMapping().FindAtlasOfInputSystem(guid) : nullptr;
    return atlas != nullptr ? atlas->atlasSize * 4 : 0;
}

// Finds the place in the atlas where a system's core may write and returns the address of its
// first texel, with the row pitch in bytes. On success the record stays counted as in use for the
// caller. On failure the result is null, record is null and pitch is 0.
uint8_t* EnlightenRuntimeManager::AcquireAtlasOutput(const GIKit::RadSystemCore& writer, int32_t outputIndex,
                                                     AtlasTextureRecord*& record, int32_t& pitch)
{
    record = nullptr;
    pitch = 0;
    const LightmapSettings* settings = GetLightmapSettingsPtr();
    if (settings == nullptr)
        return nullptr;
    const Hash128 guid = ToHash(writer.guid);
    // One message per GUID for the life of the manager, since the same misfit would come up each
    // time output is requested.
    auto reportOnce = [&](const core::string& text)
    {
        if (std::find(m_ReportedMisfits.begin(), m_ReportedMisfits.end(), guid) != m_ReportedMisfits.end())
            return;
        m_ReportedMisfits.push_back(guid);
        ErrorString(text.c_str());
    };
    // The atlas place is that of the mapping entry whose loaded core is the one that writes.
    const EnlightenSceneMapping& mapping = settings->GetEnlightenSceneMapping();
    const EnlightenSystemInformation* system = nullptr;
    RadiosityData* data = nullptr;
    bool named = false;
    for (const EnlightenSystemInformation& entry : mapping.GetSystems())
    {
        if (entry.inputSystemHash.value != guid)
            continue;
        named = true;
        RadiosityData* loaded = m_DataStore.FindSystem(entry.radiositySystemHash.value);
        // Compares addresses, not GUIDs: another core carrying the same GUID must not write at
        // this entry's offset.
        if (loaded != nullptr && loaded->systemCore.get() == &writer)
        {
            system = &entry;
            data = loaded;
            break;
        }
    }
    const EnlightenSystemAtlasInformation* atlas =
        system != nullptr ? mapping.GetAtlasOfSystem(system) : nullptr;
    if (system == nullptr || atlas == nullptr)
    {
        reportOnce(
            FormatString(named ? "GI system %s: the core that would write its atlas place is not the one "
                                 "loaded for it; it gets no output."
                               : "GI system %s has no place in the scene's atlases; it gets no output.",
                         Hash128ToString(guid).c_str()));
        return nullptr;
    }
    const int32_t size = atlas->atlasSize;
    const int32_t x = system->atlasOffsetX, y = system->atlasOffsetY;
    // The kit writes the whole output (and output 1 the normal texture) at the offset, at the size of
    // the core that writes: all of it must lie inside the atlas image.
    auto fits = [&](int32_t w, int32_t h)
    { return x >= 0 && y >= 0 && w >= 0 && h >= 0 && (int64_t)x + w <= size && (int64_t)y + h <= size; };
    // In an atlas of 512, a core 64 wide at x = 480 would end at 544 and is refused. The sums are
    // made in 64 bits so that large offsets cannot wrap around and pass.
    bool ok = size >= 1 && size <= 4096 && fits(writer.width, writer.height);
    if (ok && outputIndex == 1)
        ok = data->normalTexture != nullptr && fits(data->normalTexture->width, data->normalTexture->height);
    if (!ok)
    {
        reportOnce(FormatString("GI system %s (%s) does not fit its atlas of %d texels at (%d, %d); it gets "
                                "no output.",
                                Hash128ToString(system->inputSystemHash.value).c_str(),
                                Hash128ToString(system->radiositySystemHash.value).c_str(), size, x, y));
        return nullptr;
    }
    AtlasTextureRecord* r = m_AtlasTable.Acquire(atlas->atlasHash.value);
    // Slot 1 belongs to output 1 and slot 0 to the other outputs; slot 2 holds the normals, which
    // are filled together with output 1.
    const int32_t slot = outputIndex == 1 ? 1 : 0;
    // The record keeps instance IDs, not pointers, so a texture destroyed elsewhere is noticed
    // here and made again. Each creation is noted as a change, which makes Update publish the
    // table.
    if (FindLiveGITexture(r->textures[slot]) == nullptr)
    {
        Texture2D* texture = CreateGITexture(size, size, 3, "Vexel GI SystemTex RGBM");
        r->textures[slot] = texture != nullptr ? texture->GetInstanceID() : 0;
        r->dirty[slot] = 1;
        m_AtlasTable.NoteChanged();
    }
    if (outputIndex == 1)
    {
        if (FindLiveGITexture(r->textures[2]) == nullptr)
        {
            Texture2D* texture = CreateGITexture(size, size, 4, "Vexel GI SystemTex Directionality");
            r->textures[2] = texture != nullptr ? texture->GetInstanceID() : 0;
            m_AtlasTable.NoteChanged();
        }
        // Looked up again because the creation above may have failed; output 1 can still be
        // written without the normals.
        if (Texture2D* directionality = FindLiveGITexture(r->textures[2]))
        {
            directionality->UnshareTextureData();
            SharedTextureData* shared = directionality->GetSharedData();
            uint8_t* pixels = shared != nullptr ? shared->GetLevelData(0, 0) : nullptr;
            const RadiosityNormalTexture& normals = *data->normalTexture;
            // Copies row by row because the strides differ: rows are size texels apart in the
            // atlas but normals.width apart in the source. In an atlas of 512 at (16, 8), the
            // first row lands at byte (8 * 512 + 16) * 4 = 16448.
            for (int32_t row = 0; pixels != nullptr && row < normals.height; ++row)
                std::memcpy(pixels + ((size_t)(y + row) * (size_t)size + (size_t)x) * 4,
                            normals.texels.data() + (size_t)row * (size_t)normals.width,
                            (size_t)normals.width * 4);
            r->dirty[2] = 1;
        }
    }
    Texture2D* texture = FindLiveGITexture(r->textures[slot]);
    uint8_t* pixels = nullptr;
    if (texture != nullptr)
    {
        // The pixel pointer is fetched after the unsharing, so that writes go to this texture's
        // own data.
        texture->UnshareTextureData();
        if (SharedTextureData* shared = texture->GetSharedData())
            pixels = shared->GetLevelData(0, 0);
    }
    if (pixels == nullptr)
    {
        // Gives back the use taken by Acquire, as the caller gets no record through which it could
        // do so.
        r->users.fetch_sub(1);
        return nullptr;
    }
    record = r;
    pitch = size * 4;
    return pixels + (size_t)y * (size_t)pitch + (size_t)x * 4;
}

// Goes from key to GUID to the kit's system to its atlas record. Null is a normal answer for a
// system that is not loaded or has no record yet. Slots run from 0 to 2.
Texture2D* EnlightenRuntimeManager::FindSystemOutputTexture(const Hash128& radiosityHash, int32_t slot)
{
    const GIKeyEntry* entry = m_LoadedSystems.Find(radiosityHash);
    if (entry == nullptr || slot < 0 || slot > 2)
        return nullptr;
    auto system = m_SystemTable.find(entry->guid);
    if (system == m_SystemTable.end() || system->second->GetRecord() == nullptr)
        return nullptr;
    return FindLiveGITexture(system->second->GetRecord()->textures[slot]);
}

// Builds one entry per atlas, in the mapping's order. An atlas's first system stands for all of
// its systems, because they share the atlas's textures.
void EnlightenRuntimeManager::PublishOutputTextures()
{
    LightmapSettings* settings = GetLightmapSettingsPtr();
    if (settings == nullptr)
        return;
    const EnlightenSceneMapping& mapping = settings->GetEnlightenSceneMapping();
    std::vector<DynamicLightmapTextures> table;
    const int32_t black = GetBuiltinBlackTextureID();
    for (const EnlightenSystemAtlasInformation& atlas : mapping.GetSystemAtlases())
    {
        DynamicLightmapTextures entry{black, black, black};
        if (atlas.firstSystemId >= 0 && (size_t)atlas.firstSystemId < mapping.GetSystems().size())
        {
            const EnlightenSystemInformation& first = mapping.GetSystems()[(size_t)atlas.firstSystemId];
            Texture2D* t0 = FindSystemOutputTexture(first.radiositySystemHash.value, 0);
            Texture2D* t1 = FindSystemOutputTexture(first.radiositySystemHash.value, 1);
            Texture2D* t2 = FindSystemOutputTexture(first.radiositySystemHash.value, 2);
            // Only a missing lightmap is worth a warning; the other two textures exist only once
            // output 1 has been asked for.
            if (t0 == nullptr)
                WarningString(FormatString("GI output for inputsystem: %s (%s) is missing.",
                                           Hash128ToString(first.inputSystemHash.value).c_str(),
                                           Hash128ToString(first.radiositySystemHash.value).c_str())
                                  .c_str());
            entry.lightmap = t0 != nullptr ? t0->GetTextureID() : black;
            entry.directionality = t1 != nullptr ? t1->GetTextureID() : black;
            entry.normal = t2 != nullptr ? t2->GetTextureID() : black;
        }
        // Added even when the atlas has nothing but black textures, so that an entry's position
        // stays equal to its atlas's index.
        table.push_back(entry);
    }
    settings->SetDynamicLightmapTextures(table.empty() ? nullptr : table.data(), (int32_t)table.size());
}

bool HasEnlightenRuntimeManager()
{
    return gManager != nullptr;
}

// Follows the pointer without a check, so callers must ask HasEnlightenRuntimeManager first.
EnlightenRuntimeManager& GetEnlightenRuntimeManager()
{
    return *gManager;
}

// The allocator is installed before the manager exists, so that kit objects are allocated and
// freed through the same one. A second call changes nothing.
void InitializeGIModule()
{
    if (gManager != nullptr)
        return;
    gKitAllocator = VexelNew<GIKitAllocator>(kMemGI);
    GIKit::SetGlobalAllocator(gKitAllocator);
    gManager = VexelNew<EnlightenRuntimeManager>(kMemGI);
    SetIEnlighten(gManager);
    GetPlayerLoopHooks().AfterRendererFlushHook = &GIModuleFrameUpdate;
    SetCameraGIStep(&GISystemCyclerCameraStep);
}

void CleanupGIModule()
{
    if (gManager == nullptr)
        return;
    // The interface pointer is withdrawn before the manager goes, so nobody can fetch a dangling
    // one from there.
    SetIEnlighten(nullptr);
    VexelDelete(gManager, kMemGI);
    gManager = nullptr;
    // The allocator outlives the manager, whose destructor still frees kit objects through it.
    GIKit::SetGlobalAllocator(nullptr);
    VexelDelete(gKitAllocator, kMemGI);
    gKitAllocator = nullptr;
    SetCameraGIStep(nullptr);
}

// The player loop's hook stays installed after cleanup, so the manager may be gone when this is
// called.
void GIModuleFrameUpdate()
{
    if (gManager != nullptr)
        gManager->Update();
}

// Only registers the two functions; nothing is created until the initialize list runs.
void RegisterGIModule()
{
    ModuleInitCallbacks& callbacks = ModuleInitCallbacks::Get();
    callbacks.GetInitializeList().Register(&InitializeGIModule);
    callbacks.GetCleanupList().Register(&CleanupGIModule);
}
