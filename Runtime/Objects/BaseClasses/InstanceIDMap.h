#pragma once
// The process-wide map from instance ID to live object: a dense open-addressing hash table of
// plain (key, object) slots with triangular probing and no per-entry allocation.
//
// Writers (insert, erase) hold the object lock. FindObject does not lock: the main thread looks IDs
// up while a loading thread registers objects under the lock. For that, slots are read and written
// atomically, each slot carries a sequence number that a writer makes odd while it changes the
// slot (a reader that saw the key retries when the number moved, so it never pairs one ID with
// the object of an ID that took the slot over), a rebuilt table is published only when complete,
// and a table replaced by a thread other than the main thread is kept until the main thread,
// which is the only reader that does not hold the lock, next writes to the map (or the map is
// destroyed). What the returned object pointer stays valid for is the caller's business: the map
// does not keep objects alive.
#include <atomic>
#include <cstdint>

class Object;

class InstanceIDMap
{
public:
    static constexpr int32_t kEmptyKey = -1;
    static constexpr int32_t kDeletedKey = -2;
    static constexpr uint32_t kMinBucketCount = 32;
    static constexpr uint32_t kInitialBucketCount = 131072;

    struct Slot
    {
        std::atomic<int32_t> key;
        std::atomic<uint32_t> sequence; // odd while a writer changes the slot
        std::atomic<Object*> value;
    };

    struct Entry
    {
        int32_t first;
        Object* second;
    };

    class const_iterator
    {
    public:
        const_iterator() = default;
        Entry operator*() const;
        struct ArrowProxy
        {
            Entry entry;
            const Entry* operator->() const { return &entry; }
        };
        ArrowProxy operator->() const { return ArrowProxy{**this}; }
        const_iterator& operator++();
        bool operator==(const const_iterator& other) const { return m_Slot == other.m_Slot; }
        bool operator!=(const const_iterator& other) const { return m_Slot != other.m_Slot; }

    private:
        friend class InstanceIDMap;
        const_iterator(const Slot* slot, const Slot* end) : m_Slot(slot), m_End(end) { SkipUnused(); }
        void SkipUnused();
        const Slot* m_Slot = nullptr;
        const Slot* m_End = nullptr;
    };

    // bucketCount is rounded up to a power of two of at least 32; it is also the size the map
    // never shrinks below.
    explicit InstanceIDMap(uint32_t bucketCount = kInitialBucketCount);
    ~InstanceIDMap();
    InstanceIDMap(const InstanceIDMap&) = delete;
    InstanceIDMap& operator=(const InstanceIDMap&) = delete;

    // Position of the entry or end(). The search is safe against a concurrent writer; reading
    // the entry through the iterator is consistent only for the lock holder or the main thread
    // while no writer runs (lock-free readers use FindObject).
    const_iterator find(int32_t key) const;
    // The object of that key, or null. Safe against a concurrent writer.
    Object* FindObject(int32_t key) const;

    // Slot-order iteration; the caller holds the lock or is the main thread with no writer.
    const_iterator begin() const;
    const_iterator end() const;

    // Keeps the existing entry when the key is already present; returns whether it inserted.
    // Keys -1 and -2 are refused.
    bool insert(int32_t key, Object* value);
    // Returns whether something was erased.
    bool erase(int32_t key);

    uint32_t size() const { return m_Live.load(std::memory_order_relaxed); }
    bool empty() const { return size() == 0; }
    uint32_t bucket_count() const;
    uint32_t deleted_count() const { return m_Deleted; }

    static uint32_t Hash(int32_t key);

private:
    struct Table
    {
        uint32_t mask;
        Slot* slots;
    };

    Table* AllocateTable(uint32_t bucketCount) const;
    void FreeTable(Table* table) const;
    void InsertIntoFresh(Table* table, int32_t key, Object* value) const;
    static void WriteSlot(Slot& slot, int32_t key, Object* value);
    void Rebuild(uint32_t bucketCount);
    void GrowCheck();
    void ShrinkStep();
    void RetireTable(Table* table);
    void ReleaseRetiredTablesIfSafe();
    void RecomputeThresholds(uint32_t bucketCount);
    static uint32_t BucketsFor(uint32_t count);

    std::atomic<Table*> m_Table;
    std::atomic<uint32_t> m_Live;
    uint32_t m_Filled;  // live plus deleted
    uint32_t m_Deleted; // deleted slots
    uint32_t m_GrowThreshold;
    uint32_t m_ShrinkThreshold;
    uint32_t m_MinBucketCount;
    bool m_ConsiderShrinking;

    struct RetiredTable
    {
        Table* table;
        RetiredTable* next;
    };
    RetiredTable* m_Retired;
};
