#include "Runtime/Serialize/Loading/AssetBundleManager.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Misc/RuntimeStatic.h"

namespace
{
constinit RuntimeStatic<AssetBundleManager> gAssetBundleManager(kMemManager, 16);
[[maybe_unused]] void* gAssetBundleManagerRegistration =
    (gAssetBundleManager.Initialize("AssetBundle", "AssetBundleManager", kRuntimeStaticCreateInStartupPass,
                                    0),
     nullptr);
} // namespace

AssetBundleManager* GetAssetBundleManager()
{
    return gAssetBundleManager.Get();
}

void CreateAssetBundleManager()
{
    gAssetBundleManager.Create();
}

void DestroyAssetBundleManager()
{
    gAssetBundleManager.Destroy();
}

AssetBundleManager::AssetBundleManager() : m_Bundles(kMemManager) {}

AssetBundleManager::~AssetBundleManager() {}

size_t AssetBundleManager::LowerBound(const core::string& name) const
{
    size_t low = 0;
    size_t high = m_Bundles.size();
    while (low < high)
    {
        const size_t middle = low + (high - low) / 2;
        if (strcmp(m_Bundles[middle].m_Name.c_str(), name.c_str()) < 0)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

bool AssetBundleManager::AddBundle(const core::string& name, const AssetBundleInfo* bundle)
{
    ScopedMutexLock lock(m_Mutex);
    const size_t at = LowerBound(name);
    if (bundle == nullptr || (at < m_Bundles.size() && m_Bundles[at].m_Name == name))
    {
        ErrorString(FormatString("Cannot register the asset bundle '%s': %s", name.c_str(),
                                 bundle == nullptr ? "it is null" : "a bundle of that name is loaded")
                        .c_str());
        return false;
    }
    m_Bundles.insert(m_Bundles.begin() + at, NamedBundle{name, bundle});
    return true;
}

void AssetBundleManager::RemoveBundle(const core::string& name)
{
    ScopedMutexLock lock(m_Mutex);
    const size_t at = LowerBound(name);
    if (at < m_Bundles.size() && m_Bundles[at].m_Name == name)
        m_Bundles.erase(m_Bundles.begin() + at);
}

const AssetBundleInfo* AssetBundleManager::FindBundle(const core::string& name) const
{
    ScopedMutexLock lock(m_Mutex);
    const size_t at = LowerBound(name);
    return at < m_Bundles.size() && m_Bundles[at].m_Name == name ? m_Bundles[at].m_Bundle : nullptr;
}

size_t AssetBundleManager::GetBundleCount() const
{
    ScopedMutexLock lock(m_Mutex);
    return m_Bundles.size();
}

void AssetBundleManager::CollectDependencies(const dynamic_array<core::string>& names,
                                             const dynamic_array<int32_t>& ids,
                                             std::set<int32_t>& visited) const
{
    ScopedMutexLock lock(m_Mutex);
    // Depth first, as the recursive walk would go, on a stack of our own: a long chain of
    // dependencies in the data cannot exhaust the thread's stack.
    struct Frame
    {
        const dynamic_array<core::string>* names;
        dynamic_array<int32_t> ids;
        size_t next;
    };
    dynamic_array<Frame> stack(kMemTempAlloc);
    typedef std::unordered_multimap<int32_t, size_t> ContainerIndex;
    std::unordered_map<const AssetBundleInfo*, ContainerIndex> indices;
    stack.push_back(Frame{&names, dynamic_array<int32_t>(kMemTempAlloc), 0});
    stack.back().ids.assign(ids.begin(), ids.end());
    while (!stack.empty())
    {
        Frame& frame = stack.back();
        if (frame.next >= frame.ids.size())
        {
            stack.pop_back();
            continue;
        }
        const int32_t id = frame.ids[frame.next++];
        if (!visited.insert(id).second)
            continue;
        const dynamic_array<core::string>* frameNames = frame.names;
        for (const core::string& name : *frameNames)
        {
            const size_t at = LowerBound(name);
            if (at >= m_Bundles.size() || m_Bundles[at].m_Name != name)
                continue;
            const AssetBundleInfo* bundle = m_Bundles[at].m_Bundle;
            // Each bundle's container is indexed by asset once per walk, so large containers are
            // not scanned for every object.
            ContainerIndex& index = indices[bundle];
            if (index.empty())
            {
                for (size_t e = 0; e < bundle->m_Container.size(); ++e)
                    index.emplace(bundle->m_Container[e].m_AssetInstanceID, e);
            }
            const auto range = index.equal_range(id);
            const bool holdsID = range.first != range.second;
            dynamic_array<int32_t> preload(kMemTempAlloc);
            // In container order, as a scan of the container would find them.
            dynamic_array<size_t> matches(kMemTempAlloc);
            for (auto it = range.first; it != range.second; ++it)
                matches.push_back(it->second);
            std::sort(matches.begin(), matches.end());
            for (size_t e : matches)
            {
                const AssetBundleInfo::ContainerEntry& entry = bundle->m_Container[e];
                // The indices come from the bundle's data: only the part inside the table counts.
                const int64_t first = entry.m_PreloadIndex;
                const int64_t last = first + (int64_t)entry.m_PreloadSize;
                for (int64_t i = first < 0 ? 0 : first;
                     i < last && i < (int64_t)bundle->m_PreloadTable.size(); ++i)
                    preload.push_back(bundle->m_PreloadTable[(size_t)i]);
            }
            if (!holdsID)
                continue;
            stack.push_back(Frame{&bundle->m_Dependencies, dynamic_array<int32_t>(kMemTempAlloc), 0});
            stack.back().ids.swap(preload);
            break;
        }
    }
}
