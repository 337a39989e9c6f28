#pragma once
// The registry of loaded asset bundles, by name, and the dependency walk of a scene load: an object
// that a loaded bundle's container lists brings in the bundle's preload table for it, and those
// objects bring in theirs through the bundle's own dependencies. Nothing in this player loads a
// bundle yet (the web streams unpack archives to files), so in a running player the registry stays
// empty and the walk visits the listed objects only.
#include <cstdint>
#include <set>

#include "Runtime/Core/Containers/String.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Threads/Mutex.h"

// What the lookups read of a bundle.
struct AssetBundleInfo
{
    struct ContainerEntry
    {
        int32_t m_AssetInstanceID;
        int32_t m_PreloadIndex;
        int32_t m_PreloadSize;
    };

    AssetBundleInfo() : m_PreloadTable(kMemManager), m_Container(kMemManager), m_Dependencies(kMemManager) {}

    dynamic_array<int32_t> m_PreloadTable;
    dynamic_array<ContainerEntry> m_Container;
    dynamic_array<core::string> m_Dependencies;
};

class AssetBundleManager
{
public:
    AssetBundleManager();
    ~AssetBundleManager();
    AssetBundleManager(const AssetBundleManager&) = delete;
    AssetBundleManager& operator=(const AssetBundleManager&) = delete;

    // The bundle stays its owner's; false (and logged) for a null bundle or a name already taken.
    bool AddBundle(const core::string& name, const AssetBundleInfo* bundle);
    void RemoveBundle(const core::string& name);
    // The bundle of exactly that name (byte comparison), or null.
    const AssetBundleInfo* FindBundle(const core::string& name) const;
    size_t GetBundleCount() const;

    // Adds every instance ID reached from ids through the bundles named by names to visited.
    void CollectDependencies(const dynamic_array<core::string>& names, const dynamic_array<int32_t>& ids,
                             std::set<int32_t>& visited) const;

private:
    struct NamedBundle
    {
        core::string m_Name;
        const AssetBundleInfo* m_Bundle;
    };
    size_t LowerBound(const core::string& name) const;

    // Sorted by name (as strcmp).
    dynamic_array<NamedBundle> m_Bundles;
    // Scene loads read it on the loading thread.
    mutable Mutex m_Mutex;
};

// Made by the start-up pass (label Manager); null before and after.
AssetBundleManager* GetAssetBundleManager();
void CreateAssetBundleManager();
void DestroyAssetBundleManager();
