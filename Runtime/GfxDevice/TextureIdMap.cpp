/*
 * Maps integer texture ids to pointer-sized values in one open-addressed hash table with linear
 * probing. Lookups, updates and removals all find their bucket through Probe, while Rehash
 * rebuilds the array whenever the load calls for another size or for clearing out deleted markers.
 * Two key values are reserved to mark empty and deleted buckets, so they are refused as ids. A
 * single global instance is reachable through Get between the create and destroy calls.
 */
#include "Runtime/GfxDevice/TextureIdMap.h"

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Logging/LogAssert.h"

namespace
{
TextureIdMap* gTextureIdMap = nullptr;

uint32_t HashId(int32_t id)
{
    // Unsigned arithmetic makes the shifts fill with zeros and the multiplications wrap, also for
    // negative ids.
    uint32_t h = (uint32_t)id;
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    h ^= h >> 16;
    return h;
}
} // namespace

TextureIdMap::TextureIdMap() : m_Buckets(nullptr), m_BucketCount(0), m_Count(0), m_Deleted(0)
{
    Rehash(kInitialBuckets);
}

TextureIdMap::~TextureIdMap()
{
    VEXEL_FREE(kMemSTL, m_Buckets);
}

// The bucket count must be a power of two, because Probe masks the hash with count - 1. Bucket
// positions change here, so slots found earlier are no longer valid.
void TextureIdMap::Rehash(uint32_t bucketCount)
{
    Bucket* old = m_Buckets;
    const uint32_t oldCount = m_BucketCount;
    // The new array and its size go in first, since Probe reads both members while the old entries
    // are reinserted.
    m_Buckets = (Bucket*)VEXEL_MALLOC(kMemSTL, sizeof(Bucket) * (uint64_t)bucketCount);
    m_BucketCount = bucketCount;
    for (uint32_t i = 0; i < bucketCount; ++i)
        m_Buckets[i] = Bucket{kEmptyKey, 0};
    m_Count = 0;
    m_Deleted = 0;
    for (uint32_t i = 0; i < oldCount; ++i)
    {
        if (old[i].key == kEmptyKey || old[i].key == kDeletedKey)
            continue;
        const int64_t slot = Probe(old[i].key, true);
        m_Buckets[slot] = old[i];
        ++m_Count;
    }
    VEXEL_FREE(kMemSTL, old);
}

int64_t TextureIdMap::Probe(int32_t id, bool forInsert) const
{
    const uint32_t mask = m_BucketCount - 1;
    uint32_t index = HashId(id) & mask;
    int64_t firstDeleted = -1;
    // Empty buckets always remain (the load limit keeps used and deleted ones at most half), so the
    // walk ends; the bound guards it all the same.
    for (uint32_t step = 0; step < m_BucketCount; ++step)
    {
        const Bucket& bucket = m_Buckets[index];
        if (bucket.key == id)
            return index;
        if (bucket.key == kEmptyKey)
            return forInsert ? (firstDeleted >= 0 ? firstDeleted : (int64_t)index) : -1;
        // A deleted bucket is remembered but does not end the walk, as the id may still sit
        // further along.
        if (bucket.key == kDeletedKey && firstDeleted < 0)
            firstDeleted = index;
        index = (index + 1) & mask;
    }
    return forInsert ? firstDeleted : -1;
}

bool TextureIdMap::Update(int32_t id, intptr_t value)
{
    if (id == kEmptyKey || id == kDeletedKey)
    {
        ErrorString(
            FormatString("Texture id %d cannot be registered: it marks free buckets of the texture map", id)
                .c_str());
        return false;
    }
    // Overwriting a known id needs no new bucket, so it returns before the load check.
    const int64_t existing = Probe(id, false);
    if (existing >= 0)
    {
        m_Buckets[existing].value = value;
        return true;
    }
    // Deleted buckets count toward the limit: they lengthen every probe as much as used ones.
    if ((m_Count + m_Deleted + 1) * 2 > m_BucketCount)
    {
        uint32_t buckets = m_BucketCount;
        // With 64 buckets, 20 used and 12 deleted, 66 > 64 triggers the rehash, but 42 fits, so
        // the size stays and only the markers vanish.
        while ((m_Count + 1) * 2 > buckets)
            buckets *= 2;
        Rehash(buckets);
    }
    const int64_t slot = Probe(id, true);
    if (m_Buckets[slot].key == kDeletedKey)
        --m_Deleted;
    m_Buckets[slot] = Bucket{id, value};
    ++m_Count;
    return true;
}

// Returns 0 for a missing id; Contains tells that apart from a stored 0.
intptr_t TextureIdMap::Find(int32_t id) const
{
    if (id == kEmptyKey || id == kDeletedKey)
        return 0;
    const int64_t slot = Probe(id, false);
    return slot >= 0 ? m_Buckets[slot].value : 0;
}

bool TextureIdMap::Contains(int32_t id) const
{
    return id != kEmptyKey && id != kDeletedKey && Probe(id, false) >= 0;
}

bool TextureIdMap::Remove(int32_t id)
{
    if (id == kEmptyKey || id == kDeletedKey)
        return false;
    const int64_t slot = Probe(id, false);
    if (slot < 0)
        return false;
    // Marking the bucket empty instead would cut off ids that were placed beyond it.
    m_Buckets[slot].key = kDeletedKey;
    m_Buckets[slot].value = 0;
    --m_Count;
    ++m_Deleted;
    // Shrink below one fifth, never under the initial size.
    if (m_BucketCount > kInitialBuckets && m_Count * 5 < m_BucketCount)
    {
        uint32_t buckets = m_BucketCount / 2;
        while (buckets > kInitialBuckets && m_Count * 5 < buckets / 2)
            buckets /= 2;
        Rehash(buckets);
    }
    return true;
}

TextureIdMap* TextureIdMap::Get()
{
    return gTextureIdMap;
}

void CreateTextureIdMap()
{
    if (gTextureIdMap != nullptr)
        return;
    gTextureIdMap = VexelNew<TextureIdMap>(kMemRenderer);
}

void DestroyTextureIdMap()
{
    // Clearing the pointer lets a later create call build a new map.
    VexelDelete(gTextureIdMap, kMemRenderer);
    gTextureIdMap = nullptr;
}
