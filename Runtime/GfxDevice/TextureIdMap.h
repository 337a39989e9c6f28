#pragma once
// The process-wide map from engine texture id to the device's native texture record. Open addressing
// with linear probing; -1 marks an empty bucket and -2 a deleted one, so neither can be a key.
#include <cstdint>

class TextureIdMap
{
public:
    static constexpr int32_t kEmptyKey = -1;
    static constexpr int32_t kDeletedKey = -2;
    static constexpr uint32_t kInitialBuckets = 32;

    TextureIdMap();
    ~TextureIdMap();
    TextureIdMap(const TextureIdMap&) = delete;
    TextureIdMap& operator=(const TextureIdMap&) = delete;

    // Inserts or replaces. The marker ids -1 and -2 are refused (logged).
    bool Update(int32_t id, intptr_t value);
    // The value, or 0 when the id is absent.
    intptr_t Find(int32_t id) const;
    bool Contains(int32_t id) const;
    // True when the id was there.
    bool Remove(int32_t id);

    // Calls visit(id, value) for every entry.
    template <class Visit> void ForEach(Visit&& visit) const
    {
        for (uint32_t i = 0; i < m_BucketCount; ++i)
            if (m_Buckets[i].key != kEmptyKey && m_Buckets[i].key != kDeletedKey)
                visit(m_Buckets[i].key, m_Buckets[i].value);
    }

    uint32_t GetCount() const { return m_Count; }
    uint32_t GetDeletedCount() const { return m_Deleted; }
    uint32_t GetBucketCount() const { return m_BucketCount; }

    static TextureIdMap* Get();

private:
    struct Bucket
    {
        int32_t key;
        intptr_t value;
    };
    // Index of the id's bucket, or of the bucket an insertion would take (-1 when full, never here).
    int64_t Probe(int32_t id, bool forInsert) const;
    void Rehash(uint32_t bucketCount);

    Bucket* m_Buckets;
    uint32_t m_BucketCount;
    uint32_t m_Count;
    uint32_t m_Deleted;
};

// Creates the map once (a second call keeps the existing one).
void CreateTextureIdMap();
void DestroyTextureIdMap();
