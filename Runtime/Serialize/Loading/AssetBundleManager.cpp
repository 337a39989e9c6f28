/*
 * Keeps the loaded asset bundles by name and answers which objects must be preloaded for an asset.
 * AddBundle checks a bundle's preload runs and builds its sorted asset index, which
 * CollectAssetPreloadData then searches. FindBundleForAsset asks a list of bundles in order, and
 * CollectDependencies follows the answers through each bundle's own dependencies. The manager
 * stores plain pointers and frees no bundle, so a bundle must stay alive, with its container
 * unchanged, from AddBundle until RemoveBundle.
 */
#include "Runtime/Serialize/Loading/AssetBundleManager.h"

#include <algorithm>

#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Misc/RuntimeStatic.h"

namespace
{
constinit RuntimeStatic<AssetBundleManager> gAssetBundleManager(kMemManager, 16);
// Exists only for its initialiser: the comma expression runs Initialize during static
// initialisation and yields nullptr. The manager's static is constinit, so it is ready by then.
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

AssetBundleManager::AssetBundleManager() {}

AssetBundleManager::~AssetBundleManager() {}

bool AssetBundleManager::AddBundle(const core::string& name, AssetBundleInfo* bundle)
{
    // Checked before the lock is taken, since only the bundle itself is read. A null bundle passes
    // through to be reported below.
    if (bundle != nullptr)
    {
        // The runs come from the bundle's data: one that leaves the table refuses the bundle.
        const int64_t tableSize = (int64_t)bundle->m_PreloadTable.size();
        for (const auto& entry : bundle->m_Container)
        {
            const AssetBundleInfo::AssetInfo& info = entry.second;
            // The sum is made in 64 bits so that large values cannot wrap. With a table of 10
            // entries, index 8 with size 2 is accepted and size 3 is refused.
            if (info.m_PreloadIndex >= 0 && info.m_PreloadSize >= 0 &&
                (int64_t)info.m_PreloadIndex + (int64_t)info.m_PreloadSize <= tableSize)
                continue;
            ErrorString(FormatString("Cannot register the asset bundle '%s': its entry '%s' names preload "
                                     "index %d and size %d, outside its preload table of %lld entries",
                                     name.c_str(), entry.first.c_str(), (int)info.m_PreloadIndex,
                                     (int)info.m_PreloadSize, (long long)tableSize)
                            .c_str());
            return false;
        }
    }
    ScopedMutexLock lock(m_Mutex);
    if (bundle == nullptr || m_Bundles.count(name) != 0)
    {
        ErrorString(FormatString("Cannot register the asset bundle '%s': %s", name.c_str(),
                                 bundle == nullptr ? "it is null" : "a bundle of that name is loaded")
                        .c_str());
        return false;
    }
    // Built before the bundle is entered in the map, so lookups through the manager find it
    // indexed.
    bundle->BuildAssetIndex();
    m_Bundles.emplace(name, bundle);
    return true;
}

void AssetBundleManager::RemoveBundle(const core::string& name)
{
    ScopedMutexLock lock(m_Mutex);
    const auto found = m_Bundles.find(name);
    if (found == m_Bundles.end())
        return;
    // The owner may change the bundle from now on: the index would point into what it frees.
    found->second->ClearAssetIndex();
    m_Bundles.erase(found);
}

// The caller must hold m_Mutex.
const AssetBundleInfo* AssetBundleManager::FindLocked(const core::string& name) const
{
    const auto found = m_Bundles.find(name);
    return found != m_Bundles.end() ? found->second : nullptr;
}

// The lock ends with the call, so the returned pointer is good only while the bundle's owner keeps
// it alive.
const AssetBundleInfo* AssetBundleManager::FindBundle(const core::string& name) const
{
    ScopedMutexLock lock(m_Mutex);
    return FindLocked(name);
}

// The order of names decides which bundle wins when several hold the asset. Its preload IDs are
// appended to out, which is not cleared first.
const AssetBundleInfo* AssetBundleManager::FindBundleForAsset(const dynamic_array<core::string>& names,
                                                              int32_t asset,
                                                              dynamic_array<int32_t>& out) const
{
    ScopedMutexLock lock(m_Mutex);
    for (const core::string& name : names)
    {
        const AssetBundleInfo* bundle = FindLocked(name);
        if (bundle != nullptr && AssetBundle::CollectAssetPreloadData(*bundle, asset, out))
            return bundle;
    }
    return nullptr;
}

namespace
{
bool IndexEntryBefore(const AssetBundleInfo::IndexEntry& a, const AssetBundleInfo::IndexEntry& b)
{
    // Equal assets are ordered by container position, so an indexed search returns runs in the
    // same order as a plain walk over the container.
    return a.m_Asset != b.m_Asset ? a.m_Asset < b.m_Asset : a.m_Position < b.m_Position;
}
} // namespace

void AssetBundleInfo::BuildAssetIndex()
{
    m_AssetIndex.clear();
    m_AssetIndex.reserve(m_Container.size());
    uint32_t position = 0;
    // Each index entry points into m_Container. Assets 7, 3, 7 at positions 0, 1, 2 are sorted to
    // (3,1), (7,0), (7,2).
    for (const auto& entry : m_Container)
        m_AssetIndex.push_back(IndexEntry{entry.second.m_Asset, position++, &entry.second});
    std::sort(m_AssetIndex.begin(), m_AssetIndex.end(), IndexEntryBefore);
    m_Indexed = true;
}

void AssetBundleInfo::ClearAssetIndex()
{
    m_AssetIndex.clear_dealloc();
    // Sends CollectAssetPreloadData back to walking the container.
    m_Indexed = false;
}

bool AssetBundle::CollectAssetPreloadData(const AssetBundleInfo& bundle, int32_t asset,
                                          dynamic_array<int32_t>& out)
{
    bool found = false;
    const size_t tableSize = bundle.m_PreloadTable.size();
    // Runs are checked when a bundle is registered; one that still leaves the table adds what lies
    // inside it.
    auto append = [&](const AssetBundleInfo::AssetInfo& info)
    {
        // Set even for an empty run: the result says whether the bundle holds the asset, not
        // whether anything was added to out.
        found = true;
        for (int64_t i = 0; i < (int64_t)info.m_PreloadSize; ++i)
        {
            const int64_t at = (int64_t)info.m_PreloadIndex + i;
            if (at >= 0 && at < (int64_t)tableSize)
                out.push_back(bundle.m_PreloadTable[(size_t)at]);
        }
    };
    if (!bundle.m_Indexed)
    {
        for (const auto& entry : bundle.m_Container)
            if (entry.second.m_Asset == asset)
                append(entry.second);
        return found;
    }
    // Position 0 is the lowest there is, so the search lands on the asset's first entry, and the
    // loop then takes its neighbours with the same asset.
    const AssetBundleInfo::IndexEntry key{asset, 0, nullptr};
    for (auto it =
             std::lower_bound(bundle.m_AssetIndex.begin(), bundle.m_AssetIndex.end(), key, IndexEntryBefore);
         it != bundle.m_AssetIndex.end() && it->m_Asset == asset; ++it)
        append(*it->m_Info);
    return found;
}

size_t AssetBundleManager::GetBundleCount() const
{
    ScopedMutexLock lock(m_Mutex);
    return m_Bundles.size();
}

// Adds to visited the given IDs and everything reached from them. The lock is held for the whole
// walk because the frames point at the dependency lists of registered bundles.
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
        // Advanced before a new frame is pushed, so the walk resumes at the next ID once that
        // frame is done.
        const int32_t id = frame.ids[frame.next++];
        // Ends cycles, and also means that an ID the caller already put in visited is not
        // followed.
        if (!visited.insert(id).second)
            continue;
        // Copied out of the frame because the push below may move the stack's storage and leave
        // the frame reference dangling.
        const dynamic_array<core::string>* frameNames = frame.names;
        // The first bundle that answers ends the search; its dependencies are searched for what it
        // brought.
        dynamic_array<int32_t> preload(kMemTempAlloc);
        for (const core::string& name : *frameNames)
        {
            // A bundle without the asset adds nothing, so preload is still empty when the next
            // name is tried.
            const AssetBundleInfo* bundle = FindLocked(name);
            if (bundle == nullptr || !AssetBundle::CollectAssetPreloadData(*bundle, id, preload))
                continue;
            // If ID 5 brings 5 and 8 from a bundle, the new frame drops 5 as visited and looks up
            // 8 in that bundle's dependencies, not in the names searched for 5.
            stack.push_back(Frame{&bundle->m_Dependencies, dynamic_array<int32_t>(kMemTempAlloc), 0});
            stack.back().ids.swap(preload);
            break;
        }
    }
}
