#include "Runtime/Objects/BaseClasses/InstanceIDMap.h"

#include <new>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Threads/ThreadId.h"

namespace
{
bool IsReservedKey(int32_t key)
{
    return key == InstanceIDMap::kEmptyKey || key == InstanceIDMap::kDeletedKey;
}
} // namespace

static_assert(sizeof(InstanceIDMap::Slot) == 16, "the sequence number fills the padding of a slot");

uint32_t InstanceIDMap::Hash(int32_t key)
{
    // Robert Jenkins' 32-bit integer hash.
    uint32_t a = (uint32_t)key;
    a = (a + 0x7ed55d16u) + (a << 12);
    a = (a ^ 0xc761c23cu) ^ (a >> 19);
    a = (a + 0x165667b1u) + (a << 5);
    a = (a + 0xd3a2646cu) ^ (a << 9);
    a = (a + 0xfd7046c5u) + (a << 3);
    a = (a ^ 0xb55a4f09u) ^ (a >> 16);
    return a;
}

uint32_t InstanceIDMap::BucketsFor(uint32_t count)
{
    // Smallest power of two of at least 32 whose half exceeds count.
    uint64_t buckets = kMinBucketCount;
    while (buckets / 2 <= count && buckets < (1ull << 31))
        buckets *= 2;
    return (uint32_t)buckets;
}

// ---------------------------------------------------------------------------------------------
// Iteration

InstanceIDMap::Entry InstanceIDMap::const_iterator::operator*() const
{
    return Entry{m_Slot->key.load(std::memory_order_acquire), m_Slot->value.load(std::memory_order_acquire)};
}

InstanceIDMap::const_iterator& InstanceIDMap::const_iterator::operator++()
{
    ++m_Slot;
    SkipUnused();
    return *this;
}

void InstanceIDMap::const_iterator::SkipUnused()
{
    while (m_Slot != nullptr && m_Slot != m_End && IsReservedKey(m_Slot->key.load(std::memory_order_acquire)))
        ++m_Slot;
    // One end position for every table, so a miss compares equal to end() even when the table
    // was replaced in between.
    if (m_Slot == m_End)
        m_Slot = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Construction

InstanceIDMap::InstanceIDMap(uint32_t bucketCount)
    : m_Table(nullptr), m_Live(0), m_Filled(0), m_Deleted(0), m_GrowThreshold(0), m_ShrinkThreshold(0),
      m_MinBucketCount(0), m_ConsiderShrinking(false), m_Retired(nullptr)
{
    uint64_t buckets = kMinBucketCount;
    while (buckets < bucketCount && buckets < (1ull << 31))
        buckets *= 2;
    m_MinBucketCount = (uint32_t)buckets;
    m_Table.store(AllocateTable(m_MinBucketCount), std::memory_order_release);
    RecomputeThresholds(m_MinBucketCount);
}

InstanceIDMap::~InstanceIDMap()
{
    FreeTable(m_Table.load(std::memory_order_relaxed));
    while (m_Retired != nullptr)
    {
        RetiredTable* next = m_Retired->next;
        FreeTable(m_Retired->table);
        VexelDelete(m_Retired, kMemSTL);
        m_Retired = next;
    }
}

InstanceIDMap::Table* InstanceIDMap::AllocateTable(uint32_t bucketCount) const
{
    Table* table = VexelNew<Table>(kMemSTL);
    table->mask = bucketCount - 1;
    table->slots = static_cast<Slot*>(VEXEL_MALLOC(kMemSTL, (uint64_t)bucketCount * sizeof(Slot)));
    for (uint32_t i = 0; i < bucketCount; ++i)
    {
        Slot* slot = new (&table->slots[i]) Slot;
        slot->key.store(kEmptyKey, std::memory_order_relaxed);
        slot->sequence.store(0, std::memory_order_relaxed);
        slot->value.store(nullptr, std::memory_order_relaxed);
    }
    return table;
}

void InstanceIDMap::FreeTable(Table* table) const
{
    if (table == nullptr)
        return;
    VEXEL_FREE(kMemSTL, table->slots);
    VexelDelete(table, kMemSTL);
}

void InstanceIDMap::RecomputeThresholds(uint32_t bucketCount)
{
    m_GrowThreshold = bucketCount / 2;
    m_ShrinkThreshold = (uint32_t)((double)bucketCount * 0.2);
}

uint32_t InstanceIDMap::bucket_count() const
{
    return m_Table.load(std::memory_order_acquire)->mask + 1;
}

// ---------------------------------------------------------------------------------------------
// Look-up

InstanceIDMap::const_iterator InstanceIDMap::find(int32_t key) const
{
    if (IsReservedKey(key) || m_Live.load(std::memory_order_relaxed) == 0)
        return end();
    const Table* table = m_Table.load(std::memory_order_acquire);
    const uint32_t mask = table->mask;
    uint32_t index = Hash(key) & mask;
    // Triangular steps visit every slot of a power-of-two table once within mask + 1 steps.
    for (uint32_t step = 1; step <= mask + 1; ++step)
    {
        const Slot& slot = table->slots[index];
        const int32_t slotKey = slot.key.load(std::memory_order_acquire);
        if (slotKey == key)
            return const_iterator(&slot, table->slots + mask + 1);
        if (slotKey == kEmptyKey)
            break;
        index = (index + step) & mask;
    }
    return end();
}

Object* InstanceIDMap::FindObject(int32_t key) const
{
    // The same probe as find, without building an iterator: this is the engine's hottest look-up.
    if (IsReservedKey(key))
        return nullptr;
    for (;;)
    {
        const Table* table = m_Table.load(std::memory_order_acquire);
        const uint32_t mask = table->mask;
        uint32_t index = Hash(key) & mask;
        bool retry = false;
        for (uint32_t step = 1; step <= mask + 1; ++step)
        {
            const Slot& slot = table->slots[index];
            const uint32_t before = slot.sequence.load(std::memory_order_acquire);
            const int32_t slotKey = slot.key.load(std::memory_order_acquire);
            if (slotKey == key)
            {
                // Acquire keeps the second look at the sequence number after this load; a value
                // stored by a writer that began since shows that writer's odd number there.
                Object* value = slot.value.load(std::memory_order_acquire);
                const uint32_t after = slot.sequence.load(std::memory_order_relaxed);
                if ((before & 1u) == 0 && before == after)
                    return value;
                // A writer changed this slot under us: the key may have been erased and the slot
                // handed to another ID. Look again.
                retry = true;
                break;
            }
            if (slotKey == kEmptyKey)
                return nullptr;
            index = (index + step) & mask;
        }
        if (!retry)
            return nullptr;
    }
}

InstanceIDMap::const_iterator InstanceIDMap::begin() const
{
    const Table* table = m_Table.load(std::memory_order_acquire);
    return const_iterator(table->slots, table->slots + table->mask + 1);
}

InstanceIDMap::const_iterator InstanceIDMap::end() const
{
    return const_iterator();
}

// ---------------------------------------------------------------------------------------------
// Changes (the caller holds the object lock)

bool InstanceIDMap::insert(int32_t key, Object* value)
{
    if (IsReservedKey(key))
        return false;
    ReleaseRetiredTablesIfSafe();
    GrowCheck();

    Table* table = m_Table.load(std::memory_order_relaxed);
    const uint32_t mask = table->mask;
    uint32_t index = Hash(key) & mask;
    Slot* firstDeleted = nullptr;
    Slot* empty = nullptr;
    for (uint32_t step = 1; step <= mask + 1; ++step)
    {
        Slot& slot = table->slots[index];
        const int32_t slotKey = slot.key.load(std::memory_order_relaxed);
        if (slotKey == key)
            return false;
        if (slotKey == kEmptyKey)
        {
            empty = &slot;
            break;
        }
        if (slotKey == kDeletedKey && firstDeleted == nullptr)
            firstDeleted = &slot;
        index = (index + step) & mask;
    }

    Slot* target = firstDeleted != nullptr ? firstDeleted : empty;
    if (target == nullptr)
        return false; // cannot happen below the grow threshold
    WriteSlot(*target, key, value);
    if (target == firstDeleted)
        --m_Deleted;
    else
        ++m_Filled;
    m_Live.store(m_Live.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    return true;
}

bool InstanceIDMap::erase(int32_t key)
{
    ReleaseRetiredTablesIfSafe();
    const_iterator found = find(key);
    if (found == end())
        return false;
    WriteSlot(*const_cast<Slot*>(found.m_Slot), kDeletedKey, nullptr);
    ++m_Deleted;
    m_Live.store(m_Live.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
    m_ConsiderShrinking = true;
    return true;
}

void InstanceIDMap::WriteSlot(Slot& slot, int32_t key, Object* value)
{
    // Sequence-lock write: odd number, then the fields, then the next even number. Only one writer
    // runs at a time (the object lock).
    const uint32_t sequence = slot.sequence.load(std::memory_order_relaxed);
    slot.sequence.store(sequence + 1, std::memory_order_relaxed);
    // Release stores of the fields (no fence, which the thread checker cannot follow): a reader
    // that loads either one sees the odd number, or a later one. Value first: a reader that sees
    // the key without checking the number still sees the object.
    slot.value.store(value, std::memory_order_release);
    slot.key.store(key, std::memory_order_release);
    slot.sequence.store(sequence + 2, std::memory_order_release);
}

void InstanceIDMap::GrowCheck()
{
    if (m_ConsiderShrinking)
        ShrinkStep();
    if (m_Filled + 1 <= m_GrowThreshold)
        return;
    if (BucketsFor(m_Filled + 1) <= bucket_count())
        return;
    uint32_t buckets = BucketsFor(m_Filled - m_Deleted + 1);
    // Never below the size the map was made with: a game that sits around that size would
    // otherwise rebuild over and over.
    if (buckets < m_MinBucketCount)
        buckets = m_MinBucketCount;
    Rebuild(buckets);
}

void InstanceIDMap::ShrinkStep()
{
    m_ConsiderShrinking = false;
    const uint32_t live = m_Filled - m_Deleted;
    const uint32_t buckets = bucket_count();
    // The made-with size is the floor: shrinking a fresh map on the first insert after an erase
    // would only have it grow back through a storm of rebuilds.
    if (live >= m_ShrinkThreshold || buckets <= m_MinBucketCount)
        return;
    uint32_t newCount = buckets / 2;
    while (newCount > m_MinBucketCount && (double)live < (double)newCount * 0.2)
        newCount /= 2;
    Rebuild(newCount);
}

void InstanceIDMap::InsertIntoFresh(Table* table, int32_t key, Object* value) const
{
    const uint32_t mask = table->mask;
    uint32_t index = Hash(key) & mask;
    for (uint32_t step = 1; table->slots[index].key.load(std::memory_order_relaxed) != kEmptyKey; ++step)
        index = (index + step) & mask;
    table->slots[index].value.store(value, std::memory_order_relaxed);
    table->slots[index].key.store(key, std::memory_order_relaxed);
}

void InstanceIDMap::Rebuild(uint32_t bucketCount)
{
    Table* old = m_Table.load(std::memory_order_relaxed);
    Table* fresh = AllocateTable(bucketCount);
    uint32_t live = 0;
    for (uint32_t i = 0; i <= old->mask; ++i)
    {
        const int32_t key = old->slots[i].key.load(std::memory_order_relaxed);
        if (IsReservedKey(key))
            continue;
        InsertIntoFresh(fresh, key, old->slots[i].value.load(std::memory_order_relaxed));
        ++live;
    }
    // Published only when complete.
    m_Table.store(fresh, std::memory_order_release);
    m_Filled = live;
    m_Deleted = 0;
    RecomputeThresholds(bucketCount);
    RetireTable(old);
    ReleaseRetiredTablesIfSafe();
}

void InstanceIDMap::RetireTable(Table* table)
{
    RetiredTable* node = VexelNew<RetiredTable>(kMemSTL);
    node->table = table;
    node->next = m_Retired;
    m_Retired = node;
}

void InstanceIDMap::ReleaseRetiredTablesIfSafe()
{
    // Only the main thread reads without the lock, and it is not reading while it is here.
    // Other readers hold the lock, which the writer holds now.
    if (m_Retired == nullptr || !CurrentThreadIsMainThread())
        return;
    while (m_Retired != nullptr)
    {
        RetiredTable* next = m_Retired->next;
        FreeTable(m_Retired->table);
        VexelDelete(m_Retired, kMemSTL);
        m_Retired = next;
    }
}
