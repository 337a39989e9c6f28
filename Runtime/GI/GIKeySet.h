#pragma once
// A sorted key set: appends mark it unsorted; a read sorts ascending (two unsigned 64-bit words, the
// first first) and drops later duplicates. Its content hash is SpookyHash V2 over the sorted keys,
// the seeds carried from key to key; an empty set hashes to (0, 0).
#include <algorithm>
#include <cstdint>
#include <map>
#include <vector>

#include "Runtime/Core/Hash/Hash128.h"
#include "Runtime/Core/Hash/SpookyHash.h"

inline bool Hash128Less(const Hash128& a, const Hash128& b)
{
    return a.m_U64[0] != b.m_U64[0] ? a.m_U64[0] < b.m_U64[0] : a.m_U64[1] < b.m_U64[1];
}

struct GIHashLess
{
    bool operator()(const Hash128& a, const Hash128& b) const { return Hash128Less(a, b); }
};

template <class Entry> struct GIKeyOf
{
    static const Hash128& Get(const Entry& e) { return e.key; }
};
template <> struct GIKeyOf<Hash128>
{
    static const Hash128& Get(const Hash128& e) { return e; }
};

template <class Entry> class GISortedKeySet
{
public:
    void Insert(const Entry& e)
    {
        m_Entries.push_back(e);
        m_Sorted = false;
        m_HashStale = true;
    }
    void Clear()
    {
        m_Entries.clear();
        m_Sorted = true;
        m_HashStale = true;
    }
    // Removes the entry with that key (order kept).
    void Erase(const Hash128& key)
    {
        Sort();
        m_Entries.erase(std::remove_if(m_Entries.begin(), m_Entries.end(),
                                       [&](const Entry& e) { return GIKeyOf<Entry>::Get(e) == key; }),
                        m_Entries.end());
        m_HashStale = true;
    }
    const std::vector<Entry>& Get() const
    {
        Sort();
        return m_Entries;
    }
    const Entry* Find(const Hash128& key) const
    {
        for (const Entry& e : Get())
            if (GIKeyOf<Entry>::Get(e) == key)
                return &e;
        return nullptr;
    }
    Hash128 ContentHash() const
    {
        Sort();
        if (m_HashStale)
        {
            uint64_t a = 0, b = 0;
            for (const Entry& e : m_Entries)
                SpookyHash128(&GIKeyOf<Entry>::Get(e), 16, &a, &b);
            m_Hash = m_Entries.empty() ? Hash128() : Hash128(a, b);
            m_HashStale = false;
        }
        return m_Hash;
    }
    size_t Size() const { return Get().size(); }

private:
    // Stable (by insertion order) and, once the set has been this large before, without allocating:
    // the light set is rebuilt and sorted every frame.
    void Sort() const
    {
        if (m_Sorted)
            return;
        const size_t n = m_Entries.size();
        m_Order.resize(n);
        for (size_t i = 0; i < n; ++i)
            m_Order[i] = (uint32_t)i;
        std::sort(m_Order.begin(), m_Order.end(),
                  [this](uint32_t x, uint32_t y)
                  {
                      const Hash128& a = GIKeyOf<Entry>::Get(m_Entries[x]);
                      const Hash128& b = GIKeyOf<Entry>::Get(m_Entries[y]);
                      return Hash128Less(a, b) || (a == b && x < y);
                  });
        m_Scratch.clear();
        for (uint32_t i : m_Order)
            m_Scratch.push_back(m_Entries[i]);
        m_Entries.swap(m_Scratch);
        m_Entries.erase(std::unique(m_Entries.begin(), m_Entries.end(),
                                    [](const Entry& x, const Entry& y)
                                    { return GIKeyOf<Entry>::Get(x) == GIKeyOf<Entry>::Get(y); }),
                        m_Entries.end());
        m_Sorted = true;
        m_HashStale = true;
    }
    mutable std::vector<Entry> m_Entries;
    mutable std::vector<Entry> m_Scratch;
    mutable std::vector<uint32_t> m_Order;
    mutable bool m_Sorted = true;
    mutable bool m_HashStale = true;
    mutable Hash128 m_Hash;
};

struct GIKeyEntry
{
    Hash128 key;
    Hash128 guid;
};
struct GILightEntry
{
    Hash128 key;
    int32_t instanceID;
};

// Probe-set hash -> index of the set's first probe.
using GIProbeIndexMap = std::map<Hash128, int32_t, GIHashLess>;
