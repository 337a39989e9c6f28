/*
 * Makes a few process-wide objects in the start-up pass and drops them in the shut-down pass.
 * RegisterStartupStatics enters the steps, all with order 0, so they start in the order registered
 * and are cleaned up in reverse. The shared 32-byte pool is the exception: its first caller makes
 * it. Both pools are handed to the list of pools, which frees them, so the cleanup steps here only
 * clear the pointers to them.
 */
#include "Runtime/Core/Misc/StartupStatics.h"

#include <mutex>
#include <new>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Allocator/MemoryPool.h"
#include "Runtime/Core/Hash/CRC32.h"
#include "Runtime/Core/Misc/EngineCallbackRegistry.h"
#include "Runtime/Core/Misc/RuntimeStatic.h"
#include "Runtime/Core/Misc/StaticInitCleanupRegistry.h"

namespace
{
constexpr int32_t kSharedPoolElementSize = 32;
constexpr int32_t kSharedPoolBubbleSize = 32768;
// 21 nodes of 328 bytes take 6888 of the 7200 bytes; a 22nd would not fit.
constexpr int32_t kQuadTreeNodeSize = 328;
constexpr int32_t kQuadTreeBubbleSize = 7200;

// Reset by the shut-down pass (no other thread runs then), so that a later start-up makes a new pool.
std::once_flag gSharedPoolOnce;
MemoryPool* gSharedPool32 = nullptr;

AnimationBindingCache* gBindingCache = nullptr;
constinit RuntimeStatic<AnimationTypeTreeMap> gTypeTreeMap(kMemAnimation, 16);

MemoryPool* gQuadTreePool = nullptr;
TerrainStartupRecord* gTerrainRecords[kTerrainStartupRecordCount] = {};

alignas(16) unsigned char gTerrainStaticRecords[kTerrainStaticRecordCount][kTerrainStaticRecordSize];
[[maybe_unused]] const bool gTerrainStaticRecordsSet = (gTerrainStaticRecords[0][0] = 0, true);

bool gStartupStaticsRegistered = false;

void ReleaseBindingCacheEntries()
{
    if (gBindingCache != nullptr)
        gBindingCache->ReleaseOwnedEntries();
}

void InitBindingCache(void*)
{
    // The CRC-32 table is constant data, complete before any computation.
    if (gBindingCache != nullptr)
        return;
    gBindingCache = VexelNew<AnimationBindingCache>(kMemAnimation);
    // Releasing caches empties the owned list but leaves the cache itself in place.
    EngineCallbackRegistry::Get().m_ReleaseCaches.Register(&ReleaseBindingCacheEntries);
}

void CleanupBindingCache(void*)
{
    if (gBindingCache == nullptr)
        return;
    // Taken out before the cache goes, so that no entry is left behind and a later
    // InitBindingCache does not register a second one.
    EngineCallbackRegistry::Get().m_ReleaseCaches.Unregister(&ReleaseBindingCacheEntries);
    gBindingCache->ReleaseOwnedEntries();
    VexelDelete(gBindingCache, kMemAnimation);
    gBindingCache = nullptr;
}

void InitTerrainObjects(void*)
{
    if (gQuadTreePool == nullptr)
    {
        gQuadTreePool = VexelNew<MemoryPool>(kMemPoolAlloc, true, "QuadTreeNodeRenderer", kQuadTreeNodeSize,
                                             kQuadTreeBubbleSize, kMemTerrain);
        RegisterMemoryPool(gQuadTreePool);
    }
    for (TerrainStartupRecord*& record : gTerrainRecords)
        if (record == nullptr)
            record = VexelNew<TerrainStartupRecord>(kMemDefault, TerrainStartupRecord{nullptr, nullptr});
}

void CleanupTerrainObjects(void*)
{
    for (TerrainStartupRecord*& record : gTerrainRecords)
    {
        VexelDelete(record, kMemDefault);
        record = nullptr;
    }
    // The list of pools frees the pool itself.
    gQuadTreePool = nullptr;
}

void CleanupSharedPool32(void*)
{
    // The list of pools frees the pool; the guard is made new for a later start-up.
    gSharedPool32 = nullptr;
    // A std::once_flag cannot be assigned or reset, so it is destroyed and built again in the same
    // storage.
    gSharedPoolOnce.~once_flag();
    new (&gSharedPoolOnce) std::once_flag();
}
} // namespace

MemoryPool* GetSharedMemoryPool32()
{
    // Returning from call_once also makes the first caller's write to gSharedPool32 visible, so
    // the read below needs no lock.
    std::call_once(gSharedPoolOnce,
                   []
                   {
                       MemoryPool* pool =
                           VexelNew<MemoryPool>(kMemPoolAlloc, true, "mempoolalloc", kSharedPoolElementSize,
                                                kSharedPoolBubbleSize, kMemPoolAlloc);
                       RegisterMemoryPool(pool);
                       gSharedPool32 = pool;
                   });
    return gSharedPool32;
}

AnimationBindingCache::AnimationBindingCache()
    : m_List(kMemDynamicArray), m_SmallTable(kMemDynamicArray), m_ClassTable(kMemDynamicArray),
      m_Owned(kMemDynamicArray), m_IsActiveKey(0)
{
    m_SmallTable.resize_initialized(kSmallTableSize, nullptr);
    m_ClassTable.resize_initialized(kClassTableSize, nullptr);
    static const char kIsActive[] = "m_IsActive";
    // The terminating null is left out: sizeof gives 11, and 10 characters are hashed.
    m_IsActiveKey = Crc32End(Crc32Update(Crc32Begin(), kIsActive, sizeof(kIsActive) - 1));
}

AnimationBindingCache::~AnimationBindingCache()
{
    ReleaseOwnedEntries();
}

void AnimationBindingCache::ReleaseOwnedEntries()
{
    for (void* entry : m_Owned)
        FreeWithLabel(entry, kMemAnimation);
    // Empties the list too, so the destructor's second call after CleanupBindingCache finds
    // nothing to free twice.
    m_Owned.clear_dealloc();
}

AnimationBindingCache* GetAnimationBindingCache()
{
    return gBindingCache;
}

AnimationTypeTreeEntry::AnimationTypeTreeEntry()
    : m_Nodes(kMemTypeTree), m_Strings(kMemTypeTree), m_Offsets(kMemTypeTree)
{
}

AnimationTypeTreeMap::~AnimationTypeTreeMap()
{
    // The map holds plain pointers, so clearing it alone would leak the entries.
    for (auto& entry : m_Entries)
        VexelDelete(entry.second, kMemTypeTree);
    m_Entries.clear();
}

AnimationTypeTreeMap* GetAnimationTypeTreeMap()
{
    return gTypeTreeMap.Get();
}

MemoryPool* GetQuadTreeNodeRendererPool()
{
    return gQuadTreePool;
}

TerrainStartupRecord* GetTerrainStartupRecord(int32_t index)
{
    // Index 16 or -1 gives null, as does a valid index before the start-up pass or after the
    // shut-down pass.
    return index >= 0 && index < kTerrainStartupRecordCount ? gTerrainRecords[index] : nullptr;
}

const unsigned char* GetTerrainStaticRecords()
{
    return &gTerrainStaticRecords[0][0];
}

void RegisterStartupStatics()
{
    if (gStartupStaticsRegistered)
        return;
    // Stays set for the life of the process, even after the shut-down pass.
    gStartupStaticsRegistered = true;
    RegisterStaticInitCleanup(&InitBindingCache, &CleanupBindingCache, 0, nullptr);
    gTypeTreeMap.Initialize("Animation", "TypeTreeMap", kRuntimeStaticCreateInStartupPass, 0);
    RegisterStaticInitCleanup(&InitTerrainObjects, &CleanupTerrainObjects, 0, nullptr);
    // No init function, as the pool is made on first use; only its pointer and guard need
    // resetting.
    RegisterStaticInitCleanup(nullptr, &CleanupSharedPool32, 0, nullptr);
}
