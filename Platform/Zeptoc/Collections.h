/*
 * Provides typed interface calls from C++, a chained hash table and the list enumerator. A lookup
 * hashes the key, picks a bucket by remainder and follows the chain through m_Next until hash and
 * key both match; that index then serves all the parallel arrays. Dictionary and Hashtable share
 * this storage and differ in how their class is registered and in what their indexer does for a
 * missing key. GetListEnumerator supplies the one part of list enumeration that depends on T. The
 * raising helpers never return, so code after a failed check can rely on it having passed.
 */
#pragma once
// The collection interfaces and classes: IEnumerable, IEnumerator, IDisposable, ICollection,
// IList, IDictionary; List<T>'s enumerator, Dictionary<K,V>, Hashtable, ArrayList and Stack.
// Every element lives in a managed array field, so reference counts and the liveness scan
// follow what a collection holds.
#include <cstring>
#include <utility>

#include "Platform/Zeptoc/Array.h"
#include "Platform/Zeptoc/ClassBuilder.h"
#include "Platform/Zeptoc/Exception.h"
#include "Platform/Zeptoc/Interfaces.h"
#include "Platform/Zeptoc/List.h"
#include "Platform/Zeptoc/Text.h"

namespace zeptoc
{
// The interface methods, by interface and name; null when not registered.
const Method* GetInterfaceMethod(const Class* interfaceClass, const char* name);
// Calls an interface method on target through the class's implementation, typed from C++: R and
// A must be the implementation's C++ signature (checked; a mismatch raises InvalidCastException).
// A target that does not implement the interface raises InvalidCastException.
void* ResolveInterfaceEntry(Object* target, const Method* interfaceMethod, const std::type_info& signature,
                            const Method** run);
// A is deduced from the arguments passed, and the signature is built from it, so an argument of a
// merely convertible type fails the check: pass an int32_t where the implementation takes one, not
// a size_t. The gate stays in scope until the native call has returned.
template <class R, class... A> R CallInterface(Object* target, const Method* interfaceMethod, A... arguments)
{
    const Method* run = nullptr;
    void* entry = ResolveInterfaceEntry(target, interfaceMethod, typeid(R (*)(Object*, A...)), &run);
    ScopedManagedCall gate(run);
    return reinterpret_cast<R (*)(Object*, A...)>(entry)(target, std::move(arguments)...);
}
// IEnumerator.MoveNext and Current, IDisposable.Dispose through the interfaces.
bool EnumeratorMoveNext(Object* enumerator);
Ref<Object> EnumeratorCurrent(Object* enumerator);
void Dispose(Object* disposable);

// How keys compare.
enum class KeyComparison : int32_t
{
    kDefault = 0,           // values by value, strings ordinally, objects by Equals/GetHashCode
    kOrdinal = 1,           // strings by code units
    kOrdinalIgnoreCase = 2, // strings by invariant case-folded code units
};

namespace detail
{
// Keys that KeyEquals treats as equal must hash alike under the same comparison, or a lookup
// searches the wrong chain. A reference key must not be null; HashStorage runs CheckKey before it
// gets here.
template <class K> int32_t KeyHash(const K& key, KeyComparison comparison)
{
    if constexpr (IsRef<K>::value)
    {
        Object* object = key.Get();
        if (object->m_Class == GetCoreClasses().string)
        {
            const String* text = static_cast<const String*>(object);
            // kDefault and kOrdinal share one hash for strings. Ignoring case needs its own, so
            // that "Key" and "KEY" land in the same chain.
            if (comparison != KeyComparison::kOrdinalIgnoreCase)
                return StringHash(text);
            uint32_t hash = 2166136261u;
            for (char16_t c : View(text))
            {
                hash ^= (uint32_t)ToUpperInvariant(c);
                hash *= 16777619u;
            }
            return (int32_t)hash;
        }
        return object->GetHashCode();
    }
    else if constexpr (std::is_integral_v<K> || std::is_enum_v<K>)
    {
        // Folds the upper half into the lower, so 64-bit keys that differ only in their upper bits
        // still hash differently. Negative 32-bit keys are sign-extended first: -2 gives
        // 0xFFFFFFFE ^ 0xFFFFFFFF = 1, the same as key 1. Such a collision is harmless, as
        // KeyEquals decides.
        return (int32_t)((uint64_t)key ^ ((uint64_t)key >> 32));
    }
    else
    {
        static_assert(std::is_trivially_copyable_v<K>, "keys are values or references");
        uint32_t hash = 2166136261u;
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&key);
        for (size_t i = 0; i < sizeof(K); ++i)
        {
            hash ^= bytes[i];
            hash *= 16777619u;
        }
        return (int32_t)hash;
    }
}

// Identical references are equal without calling Equals, and a null equals only another null.
template <class K> bool KeyEquals(const K& a, const K& b, KeyComparison comparison)
{
    if constexpr (IsRef<K>::value)
    {
        if (a.Get() == b.Get())
            return true;
        if (a.Get() == nullptr || b.Get() == nullptr)
            return false;
        // Ignoring case applies only when both keys are strings; other objects in such a table
        // still compare by Equals.
        if (comparison == KeyComparison::kOrdinalIgnoreCase && a->m_Class == GetCoreClasses().string &&
            b->m_Class == GetCoreClasses().string)
            return EqualsIgnoreCase(static_cast<const String*>(static_cast<Object*>(a.Get())),
                                    static_cast<const String*>(static_cast<Object*>(b.Get())));
        return a->Equals(b.Get());
    }
    else
        return ElementEquals(a, b);
}
} // namespace detail

[[noreturn]] void RaiseKeyNotFound();
[[noreturn]] void RaiseDuplicateKey();
[[noreturn]] void RaiseNullKey();

// Hash table storage shared by Dictionary<K,V> and Hashtable: chained entries in parallel
// managed arrays, enumerated in insertion order while nothing is removed.
template <class K, class V> struct HashStorage : Object
{
    Ref<TypedArray<int32_t>> m_Buckets; // entry index + 1, 0 for none
    Ref<TypedArray<int32_t>> m_Next;    // next entry index + 1 in the chain; -1 for free entries
    // The hashes with the sign bit cleared. They let Find skip most key comparisons and let Resize
    // relink entries without hashing the keys again.
    Ref<TypedArray<int32_t>> m_Hashes;
    Ref<TypedArray<K>> m_Keys;
    Ref<TypedArray<V>> m_Values;
    int32_t m_Count;     // entries used (free ones included)
    int32_t m_FreeList;  // first free entry + 1
    int32_t m_FreeCount;
    // Raised by each insert, overwrite and successful removal, and by a Clear that had entries;
    // Resize alone doesn't touch it.
    int32_t m_Version;
    // Must not change once there are entries, since their stored hashes depend on it.
    int32_t m_Comparison;

    // m_Count includes free entries: 5 used with 2 of them free gives 3.
    int32_t get_Count() const { return m_Count - m_FreeCount; }

    // Meant for a new, empty table. With capacity 0 the arrays stay unallocated, and Find and
    // Remove test m_Buckets for that.
    void Initialize(int32_t capacity, KeyComparison comparison)
    {
        if (capacity < 0)
            RaiseException(GetCoreClasses().argumentOutOfRangeException, nullptr);
        m_Comparison = (int32_t)comparison;
        if (capacity > 0)
            Resize(capacity);
    }
    // The entry of key, or -1.
    int32_t Find(const K& key) const
    {
        // Comes before the test for missing arrays, so a null key raises even on an empty table.
        CheckKey(key);
        if (!m_Buckets)
            return -1;
        // Clearing the sign bit keeps the remainder below from being negative, which would index
        // before the array.
        const int32_t hash = detail::KeyHash(key, Comparison()) & 0x7FFFFFFF;
        const int32_t* next = m_Next.Get()->Data();
        const int32_t* hashes = m_Hashes.Get()->Data();
        const K* keys = m_Keys.Get()->Data();
        // Links hold index + 1, so a zeroed bucket array means empty chains: a stored 0 becomes -1
        // and ends the loop.
        for (int32_t at = m_Buckets.Get()->Data()[hash % (int32_t)m_Buckets.Get()->GetLength()] - 1; at >= 0;
             at = next[at] - 1)
        {
            // Comparing hashes first is cheap and avoids most calls to KeyEquals, which may run an
            // object's Equals.
            if (hashes[at] == hash && detail::KeyEquals(keys[at], key, Comparison()))
                return at;
        }
        return -1;
    }
    bool ContainsKey(K key) const { return Find(key) >= 0; }
    V get_Item(K key) const
    {
        const int32_t at = Find(key);
        if (at < 0)
            RaiseKeyNotFound();
        return m_Values.Get()->Data()[at];
    }
    void set_Item(K key, V value) { Insert(std::move(key), std::move(value), false); }
    void Add(K key, V value) { Insert(std::move(key), std::move(value), true); }
    // Always writes to value, which must not be null: a missing key sets it to V{}.
    bool TryGetValue(K key, V* value) const
    {
        const int32_t at = Find(key);
        if (at < 0)
        {
            *value = V{};
            return false;
        }
        *value = m_Values.Get()->Data()[at];
        return true;
    }
    // Unlinks the entry and puts it on the free list without shifting the others, so their indices
    // stay valid.
    bool Remove(K key)
    {
        CheckKey(key);
        if (!m_Buckets)
            return false;
        const int32_t hash = detail::KeyHash(key, Comparison()) & 0x7FFFFFFF;
        int32_t* bucket = &m_Buckets.Get()->Data()[hash % (int32_t)m_Buckets.Get()->GetLength()];
        int32_t* next = m_Next.Get()->Data();
        // link points at the slot that leads to the current entry, either the bucket or the
        // previous entry's next. Unlinking is then the same single store in both cases.
        int32_t* link = bucket;
        for (int32_t at = *link - 1; at >= 0; link = &next[at], at = *link - 1)
        {
            if (m_Hashes.Get()->Data()[at] != hash || !detail::KeyEquals(m_Keys.Get()->Data()[at], key, Comparison()))
                continue;
            *link = next[at];
            // With an empty free list this stores -1; if entry 2 was freed before, m_FreeList is 3
            // and this stores -4. Insert reverses it as -1 - (-4) = 3. The value is always
            // negative, which is how ForEach recognizes a free entry.
            next[at] = -1 - m_FreeList; // free entries chain through negative links
            // Overwriting key and value drops the references they held, although the entry itself
            // remains.
            m_Keys.Get()->Data()[at] = K{};
            m_Values.Get()->Data()[at] = V{};
            m_FreeList = at + 1;
            ++m_FreeCount;
            ++m_Version;
            return true;
        }
        return false;
    }
    void Clear()
    {
        // Also covers a table whose arrays were never allocated, which the code below would
        // dereference.
        if (m_Count == 0)
            return;
        for (int32_t i = 0; i < m_Count; ++i)
        {
            m_Keys.Get()->Data()[i] = K{};
            m_Values.Get()->Data()[i] = V{};
        }
        // With the buckets zeroed and m_Count at 0, old links and hashes can't be reached, so
        // m_Next and m_Hashes need no clearing; Insert overwrites them.
        memset(m_Buckets.Get()->Data(), 0, sizeof(int32_t) * m_Buckets.Get()->GetLength());
        m_Count = 0;
        m_FreeList = 0;
        m_FreeCount = 0;
        ++m_Version;
    }
    // Calls visit(key, value) for each entry in order.
    template <class Visit> void ForEach(Visit&& visit) const
    {
        for (int32_t i = 0; i < m_Count; ++i)
        {
            if (m_Next.Get()->Data()[i] >= 0)
                visit(m_Keys.Get()->Data()[i], m_Values.Get()->Data()[i]);
        }
    }

    // Shared by Hashtable and each Dictionary instance. A new member that holds references belongs
    // here too, so that the runtime knows of it.
    static void DescribeFields(Class* klass)
    {
        ClassBuilder<HashStorage, Object> builder(klass);
        builder.Field("_buckets", &HashStorage::m_Buckets, kFieldPrivate)
            .Field("_next", &HashStorage::m_Next, kFieldPrivate)
            .Field("_hashes", &HashStorage::m_Hashes, kFieldPrivate)
            .Field("_keys", &HashStorage::m_Keys, kFieldPrivate)
            .Field("_values", &HashStorage::m_Values, kFieldPrivate)
            .Field("_count", &HashStorage::m_Count, kFieldPrivate)
            .Field("_freeList", &HashStorage::m_FreeList, kFieldPrivate)
            .Field("_freeCount", &HashStorage::m_FreeCount, kFieldPrivate)
            .Field("_version", &HashStorage::m_Version, kFieldPrivate)
            .Field("_comparison", &HashStorage::m_Comparison, kFieldPrivate);
    }

private:
    KeyComparison Comparison() const { return (KeyComparison)m_Comparison; }
    // Value keys can't be null, so for them this compiles to nothing.
    static void CheckKey(const K& key)
    {
        if constexpr (detail::IsRef<K>::value)
        {
            if (key.Get() == nullptr)
                RaiseNullKey();
        }
    }
    // Backs both Add and set_Item; add decides whether an existing key raises or has its value
    // replaced. Replacing keeps the stored key and its position.
    void Insert(K key, V value, bool add)
    {
        const int32_t existing = Find(key);
        if (existing >= 0)
        {
            if (add)
                RaiseDuplicateKey();
            m_Values.Get()->Data()[existing] = std::move(value);
            ++m_Version;
            return;
        }
        int32_t at;
        if (m_FreeCount > 0)
        {
            // Free entries are reused first, the last one freed before the others, so the table
            // grows only when none is left.
            at = m_FreeList - 1;
            m_FreeList = -1 - m_Next.Get()->Data()[at];
            --m_FreeCount;
        }
        else
        {
            // Grows when all entries are used: 3, 6, 12 and so on from an empty table. Above
            // INT32_MAX / 2 doubling would overflow, so the capacity is capped instead.
            if (!m_Buckets || m_Count == (int32_t)m_Keys.Get()->GetLength())
                Resize(m_Count == 0 ? 3 : (m_Count > INT32_MAX / 2 ? INT32_MAX : m_Count * 2));
            at = m_Count++;
        }
        const int32_t hash = detail::KeyHash(key, Comparison()) & 0x7FFFFFFF;
        // Taken only after a possible Resize, which replaces the bucket array and changes its
        // length.
        int32_t* bucket = &m_Buckets.Get()->Data()[hash % (int32_t)m_Buckets.Get()->GetLength()];
        m_Hashes.Get()->Data()[at] = hash;
        // Puts the entry at the head of its chain. With 3 buckets, hashes 4 and 7 both pick bucket
        // 1: entry 0 stores next 0 and the bucket becomes 1, then entry 1 stores next 1 and the
        // bucket becomes 2.
        m_Next.Get()->Data()[at] = *bucket;
        m_Keys.Get()->Data()[at] = std::move(key);
        m_Values.Get()->Data()[at] = std::move(value);
        *bucket = at + 1;
        ++m_Version;
    }
    // capacity must be above 0 and at least m_Count. All five arrays are allocated before an entry
    // moves, so an exception from an allocation leaves the table as it was.
    void Resize(int32_t capacity)
    {
        const Class* intClass = GetCoreClasses().int32;
        Ref<TypedArray<int32_t>> buckets = StaticRefCast<TypedArray<int32_t>>(NewArray(intClass, capacity));
        Ref<TypedArray<int32_t>> next = StaticRefCast<TypedArray<int32_t>>(NewArray(intClass, capacity));
        Ref<TypedArray<int32_t>> hashes = StaticRefCast<TypedArray<int32_t>>(NewArray(intClass, capacity));
        Ref<TypedArray<K>> keys = StaticRefCast<TypedArray<K>>(NewArray(detail::ClassOfType<K>(), capacity));
        Ref<TypedArray<V>> values = StaticRefCast<TypedArray<V>>(NewArray(detail::ClassOfType<V>(), capacity));
        for (int32_t i = 0; i < m_Count; ++i)
        {
            hashes.Get()->Data()[i] = m_Hashes.Get()->Data()[i];
            keys.Get()->Data()[i] = std::move(m_Keys.Get()->Data()[i]);
            values.Get()->Data()[i] = std::move(m_Values.Get()->Data()[i]);
            const int32_t link = m_Next.Get()->Data()[i];
            if (link < 0)
            {
                next.Get()->Data()[i] = link; // stays free
                continue;
            }
            // The bucket depends on the new length, so chains are rebuilt: hashes 4 and 7 share
            // bucket 1 of 3, but go to buckets 4 and 1 of 6.
            int32_t* bucket = &buckets.Get()->Data()[hashes.Get()->Data()[i] % capacity];
            next.Get()->Data()[i] = *bucket;
            *bucket = i + 1;
        }
        m_Buckets = std::move(buckets);
        m_Next = std::move(next);
        m_Hashes = std::move(hashes);
        m_Keys = std::move(keys);
        m_Values = std::move(values);
    }
};

const Class* GetDictionaryDefinition();

// System.Collections.Generic.Dictionary<K,V>.
template <class K, class V> struct Dictionary : HashStorage<K, V>
{
    // Asks for the class of this K and V, and passes Describe as the function that adds its fields
    // and methods.
    static const Class* GetManagedClass()
    {
        const Class* arguments[] = {detail::ClassOfType<K>(), detail::ClassOfType<V>()};
        return GetGenericInstance(GetDictionaryDefinition(), arguments, 2, &Describe);
    }
    // The comparison is fixed here for the dictionary's lifetime; use kOrdinalIgnoreCase for
    // string keys whose case should not matter.
    static Ref<Dictionary> New(int32_t capacity = 0, KeyComparison comparison = KeyComparison::kDefault)
    {
        Ref<Dictionary> dictionary = StaticRefCast<Dictionary>(NewObject(GetManagedClass()));
        dictionary->Initialize(capacity, comparison);
        return dictionary;
    }

private:
    // The storage fields go on the closed instance, because the types of m_Keys and m_Values
    // depend on K and V.
    static void Describe(Class* instance)
    {
        HashStorage<K, V>::DescribeFields(instance);
        ClassBuilder<Dictionary, Object> builder(instance);
        builder.template Method<&Dictionary::get_Count>("get_Count")
            .template Method<&Dictionary::ContainsKey>("ContainsKey")
            .template Method<&Dictionary::get_Item>("get_Item")
            .template Method<&Dictionary::set_Item>("set_Item")
            .template Method<&Dictionary::Add>("Add")
            .template Method<&Dictionary::Remove>("Remove")
            .template Method<&Dictionary::Clear>("Clear");
    }
};

// System.Collections.Hashtable: object keys and values.
struct Hashtable : HashStorage<Ref<Object>, Ref<Object>>
{
    static Ref<Hashtable> New(int32_t capacity = 0);
    // The indexer gives null for a missing key, as Hashtable does.
    Ref<Object> Get(Ref<Object> key) const
    {
        const int32_t at = Find(key);
        return at >= 0 ? m_Values.Get()->Data()[at] : nullptr;
    }
};

// System.Collections.ArrayList: a list of objects.
struct ArrayList : List<Ref<Object>>
{
    static Ref<ArrayList> New(int32_t capacity = 0);
};

// System.Collections.Stack: last in, first out; Pop and Peek of an empty stack raise
// InvalidOperationException.
struct Stack : Object
{
    // Grown by Push when full and never shrunk; Pop and Clear leave its length alone.
    Ref<TypedArray<Ref<Object>>> m_Items;
    // The number of items and also the slot for the next Push; the top is at m_Size - 1.
    int32_t m_Size;
    int32_t m_Version;

    static Ref<Stack> New();
    int32_t get_Count() const { return m_Size; }
    void Push(Ref<Object> item);
    Ref<Object> Pop();
    Ref<Object> Peek() const;
    void Clear();
};

// The enumerator of a List<T>: a snapshot check by version, so a change while enumerating
// raises InvalidOperationException. Dispose drops the list at once.
struct ListEnumerator : Object
{
    // Keeps the list alive while enumerating; null once disposed.
    Ref<Object> m_List;
    // The element that the next MoveNext reads, one past the one in m_Current.
    int32_t m_Index;
    // The list's version when the enumerator was made; MoveNext raises if the list's own has moved
    // on.
    int32_t m_Version;
    Ref<Object> m_Current;
    // Reads the element at m_Index boxed; set for the list's instance.
    Ref<Object> (*m_Read)(Object* list, int32_t index);

    bool MoveNext();
    Ref<Object> get_Current();
    void Reset();
    void Dispose();
};
template <class T> Ref<ListEnumerator> GetListEnumerator(List<T>* list);
Ref<ListEnumerator> NewListEnumerator(Object* list, Ref<Object> (*read)(Object* list, int32_t index));

void RegisterCollectionClasses(Image* corlib);
} // namespace zeptoc

namespace zeptoc
{
// The lambda captures nothing, so it converts to the plain function pointer that ListEnumerator
// stores, while its body is compiled for this T.
template <class T> Ref<ListEnumerator> GetListEnumerator(List<T>* list)
{
    if (list == nullptr)
        RaiseNullReferenceException();
    return NewListEnumerator(list,
                             [](Object* self, int32_t index) -> Ref<Object>
                             {
                                 // Restores the type that NewListEnumerator erased. The cast is
                                 // valid because the lambda is stored together with the very list
                                 // it was made for.
                                 List<T>* typed = static_cast<List<T>*>(self);
                                 // Copies the element, so that the move into BoxResult takes from
                                 // the copy and leaves the list's own element intact.
                                 T value = typed->Data()[index];
                                 return detail::BoxResult(std::move(value));
                             });
}
} // namespace zeptoc
