#pragma once
// The registry of loaded asset bundles, by name, and the dependency walk of a scene load: an object
// that a loaded bundle's container lists brings in the bundle's preload table for it, and those
// objects bring in theirs through the bundle's own dependencies. Nothing in this player loads a
// bundle yet (the web streams unpack archives to files), so in a running player the registry stays
// empty and the walk visits the listed objects only.
#include <cstdint>
#include <set>

#include "Runtime/Core/Containers/LabelledContainers.h"
#include "Runtime/Core/Containers/String.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Threads/Mutex.h"

// What the lookups read of a bundle: its preload table, its container (asset name to a run of the
// table) and the names of the bundles it depends on. A registered bundle is not changed until it is
// removed again: the manager's check and the bundle's asset index were made from its contents. The
// removal drops the index, so that the owner may change the bundle again.
struct AssetBundleInfo
{
    struct AssetInfo
    {
        int32_t m_PreloadIndex;
        int32_t m_PreloadSize;
        int32_t m_Asset;
    };
    typedef core::multimap<core::string, AssetInfo, kMemManager> Container;

    AssetBundleInfo() : m_PreloadTable(kMemManager), m_Dependencies(kMemManager), m_AssetIndex(kMemManager) {}

    // Rebuilds the index of the container by asset; AddBundle does it.
    void BuildAssetIndex();
    // Back to reading the container itself; RemoveBundle does it.
    void ClearAssetIndex();

    dynamic_array<int32_t> m_PreloadTable;
    Container m_Container;
    dynamic_array<core::string> m_Dependencies;

    // The container's entries by asset, each asset's in the container's order.
    struct IndexEntry
    {
        int32_t m_Asset;
        uint32_t m_Position;
        const AssetInfo* m_Info;
    };
    dynamic_array<IndexEntry> m_AssetIndex;
    bool m_Indexed = false;
};

struct AssetBundle
{
    // Appends the preload runs of every entry of the asset, in the container's order (equal names in
    // stored order), to out; true when at least one entry names the asset, even with an empty run.
    // Earlier elements of out stay; duplicates are kept.
    static bool CollectAssetPreloadData(const AssetBundleInfo& bundle, int32_t asset,
                                        dynamic_array<int32_t>& out);
};

class AssetBundleManager
{
public:
    AssetBundleManager();
    ~AssetBundleManager();
    AssetBundleManager(const AssetBundleManager&) = delete;
    AssetBundleManager& operator=(const AssetBundleManager&) = delete;

    // The bundle stays its owner's; its asset index is built here. False (and logged, naming the
    // bundle) for a null bundle, a name already taken, or an entry whose run has a negative index
    // or size or ends past the preload table: nothing is registered then. Adding and removing take
    // time logarithmic in the number of bundles.
    bool AddBundle(const core::string& name, AssetBundleInfo* bundle);
    // Unregisters the bundle and drops its asset index; nothing for a name not registered.
    void RemoveBundle(const core::string& name);
    // The bundle of exactly that name (byte comparison), or null.
    const AssetBundleInfo* FindBundle(const core::string& name) const;
    size_t GetBundleCount() const;

    // The first of the named bundles (in list order) that answers for the asset, its runs appended
    // to out; null when none does.
    const AssetBundleInfo* FindBundleForAsset(const dynamic_array<core::string>& names, int32_t asset,
                                              dynamic_array<int32_t>& out) const;

    // Adds every instance ID reached from ids through the bundles named by names to visited.
    void CollectDependencies(const dynamic_array<core::string>& names, const dynamic_array<int32_t>& ids,
                             std::set<int32_t>& visited) const;

private:
    const AssetBundleInfo* FindLocked(const core::string& name) const;

    // By name, bytes compared.
    core::map<core::string, AssetBundleInfo*, kMemManager> m_Bundles;
    // Scene loads read it on the loading thread.
    mutable Mutex m_Mutex;
};

// Made by the start-up pass (label Manager); null before and after.
AssetBundleManager* GetAssetBundleManager();
void CreateAssetBundleManager();
void DestroyAssetBundleManager();
