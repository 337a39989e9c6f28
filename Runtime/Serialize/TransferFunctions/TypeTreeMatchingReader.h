#pragma once
// Reads an object whose stored type tree differs from the tree the current code builds. The class's
// Transfer routine asks for its fields by name and type in its own order; the reader finds each among
// the stored children of the field being read (by name or by a registered older name), computes from
// the stored tree where its bytes lie and reads them at that absolute position, converts them, or
// leaves the field untouched when it is not stored. Stored fields nobody asks for are never read.
//
// Use: Setup, bind the returned cursor with InitRead(cache, start, size), Object::Reset, then
// Object::TransferReadConverted(reader), then EndRead on the cursor.
#include <climits>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "Runtime/Core/Containers/SharedString.h"
#include "Runtime/Core/Containers/String.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Math/Vector2.h"
#include "Runtime/Objects/BaseClasses/PPtr.h"
#include "Runtime/Serialize/CacheReadCursor.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Serialize/TransferFunctions/TransferBase.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeConversions.h"
#include "Runtime/Serialize/TypeTree.h"

// A 2D vector is matched by its members whatever its stored type is called.
template <class T> constexpr bool kMatchingReaderAcceptsAnyType = std::is_same_v<T, Vector2f>;

class TypeTreeMatchingReader : public ReadTransferBase
{
public:
    // Results of BeginField.
    enum
    {
        kNotFound = 0,
        // Same type name, fixed size, nothing aligned inside or after it.
        kMatchesFixed = 2,
        // Same type name, but of variable size or aligned (also the result for the root).
        kMatchesVariable = 1,
        // Stored under another type name: convert or keep the value.
        kNeedsConversion = -1,
    };

    TypeTreeMatchingReader();

    // Returns the cursor; the caller binds it with InitRead(cache, start, size), runs object.Reset(),
    // then object.TransferReadConverted(reader), then cursor.EndRead().
    CacheReadCursor& Setup(TypeTreeIterator oldBaseType, uint64_t basePosition, uint64_t storedSize,
                           uint32_t flags, MemoryLabel label);
    CacheReadCursor& GetCursor() { return m_Cursor; }
    // Bytes the stored root occupies from the base position (its SkipStoredNode walk), for the
    // caller's layout-mismatch check; valid while the cursor is bound.
    uint64_t GetStoredRootSize();

    // A refused stored count or a read outside the bound range.
    bool HasFailed() const { return m_Failed || m_Cursor.HasFailed(); }
    bool IsSwapped() const { return (m_Flags & kTransferSwapEndian) != 0; }

    static constexpr bool IsReading() { return true; }
    static constexpr bool IsWriting() { return false; }

    // Positions come from the stored tree, so alignment and meta flags need nothing here.
    void Align() {}
    void AddMetaFlag(uint32_t) {}

    // See the result enum; every nonzero result pushed a field record that EndField pops.
    int BeginField(const char* name, const char* typeName, TypeTreeConversionFunction* conversion,
                   bool acceptAnyType);
    void EndField();
    // False when the array is not stored (size keeps the caller's value) or its stored count cannot
    // be right; otherwise the array field stays open until EndArrayField.
    bool BeginArrayField(const char* name, const char* typeName, int32_t& size);
    void EndArrayField();

    void SetVersion(int version);
    bool IsCurrentVersion() const;
    bool IsStoredVersion(int version) const;
    bool IsStoredVersionAtMost(int version) const;

    // Size 0 when not stored; when stored, the cursor stands right behind the stored count.
    bool ReadTypelessDataSize(int32_t* size, const char* name);
    // Copies size bytes from the cursor's position; nothing for size 0 or a null destination.
    void ReadTypelessData(uint32_t size, void* destination);
    void TransferTypeless(uint32_t* size, const char* name, uint32_t = 0)
    {
        int32_t stored = 0;
        ReadTypelessDataSize(&stored, name);
        *size = (uint32_t)stored;
    }
    void TransferTypelessData(uint32_t size, void* data) { ReadTypelessData(size, data); }

    // Renamed fields are then looked up under this class name (script behaviours).
    void SetRequestedTypeName(const char* typeName);
    // The current field's requested type name; null outside every field.
    const char* GetRequestedTypeName() const
    {
        return m_FieldStack.empty() ? nullptr : m_FieldStack.back().requestedType;
    }
    // Whether the last field asked for was found; a routine that reads into a temporary applies it
    // only then.
    bool DidReadLastField() const { return m_DidReadLastField; }

    template <class T> void TransferRoot(T& data, const char* typeName);
    template <class T> void Transfer(T& data, const char* name, uint32_t metaFlags = 0);
    template <class T> void TransferString(T& data);
    // Inside the "PPtr<...>" field the caller opened.
    void TransferPPtr(int32_t& instanceID, int32_t classID);

    // Typed reads at the current field's data position, reversed when the data is swapped.
    void ReadValue8(void* destination);
    void ReadValue16(void* destination);
    void ReadValue32(void* destination);
    void ReadValue64(void* destination);
    template <class T> void ReadStoredValue(T& value);

    // The current field: its stored node and the absolute position of its data.
    TypeTreeIterator GetCurrentStoredNode() const;
    uint64_t GetCurrentDataPosition() const;
    size_t GetFieldDepth() const { return m_FieldStack.size(); }
    size_t GetArrayDepth() const { return m_ArrayStack.size(); }

    // The position after the stored node whose data starts at position.
    uint64_t SkipStoredNode(TypeTreeIterator node, uint64_t position);

    // Stored nodes walked since Setup (each node a search passes over, each element walked to, and
    // everything inside them). The walk is bounded by the stored object's size: past the bound the read
    // fails with a message.
    uint64_t GetWalkedNodeCount() const { return m_WalkedNodes; }

private:
    struct FieldRecord
    {
        TypeTreeIterator node;
        const char* requestedType;
        uint64_t dataPosition;
        int32_t declaredVersion;
        uint64_t scanPosition;
        TypeTreeIterator scanCursor;
    };
    struct ArrayRecord
    {
        int32_t elementIndex;
        int64_t cachedPosition;
        int32_t cachedIndex;
        // Elements beyond the stored count are not stored.
        int32_t storedCount;
    };

    void PushField(TypeTreeIterator node, uint64_t position, const char* requestedType);
    const TypeTreeNode* GetCurrentNode() const;
    bool MatchesName(TypeTreeIterator child, const char* name, const char* renameClass) const;
    static bool IsVariableNode(const TypeTreeNode& node);
    // False (logged, reader failed) when count elements of at least minSize bytes each cannot lie
    // between position and the end of the stored object.
    bool CheckStoredCount(int64_t count, uint64_t minSize, uint64_t position, const char* what);
    // Counts one walked node; false (logged once, reader failed) past the bound.
    bool SpendWalk();
    // Names already searched for in vain among a stored node's children (under the requested type
    // of the record that asked, which decides the older names): every element of an array shares
    // its stored node, so a field that a newer layout added is searched for once, not once per
    // element, and a read costs stored members plus fields asked rather than their product.
    struct MissingField
    {
        const TypeTreeNode* parent;
        const char* requestedType;
        // Where a copy of the name starts in m_MissingNames.
        size_t nameOffset;
        uint32_t hash;
    };
    static uint32_t MissingFieldHash(const TypeTreeNode* parent, const char* requestedType, const char* name);
    bool IsKnownMissing(const TypeTreeNode* parent, const char* requestedType, const char* name,
                        uint32_t hash) const;
    void RememberMissing(const TypeTreeNode* parent, const char* requestedType, const char* name,
                         uint32_t hash);

    // The stored type name a field of type T is asked for under.
    template <class T> static const char* RequestedTypeName(char (&buffer)[160]);
    static const char* PPtrTypeName(int32_t classID, char (&buffer)[160]);

    template <class T> void ReadBasicField(T& data, const char* name);
    // A primitive of the stored type at the current field's position.
    template <class T> void ReadStoredInto(T& data)
    {
        using Stored = typename SerializeTraits<T>::StoredType;
        if constexpr (std::is_same_v<Stored, bool>)
        {
            // Any stored byte but zero is true; a bool never holds another bit pattern.
            uint8_t byte;
            ReadStoredValue(byte);
            data = byte != 0;
        }
        else
        {
            Stored stored;
            ReadStoredValue(stored);
            data = (T)stored;
        }
    }
    template <class T> bool ConvertInto(T& data, TypeTreeConversionFunction conversion)
    {
        using Stored = typename SerializeTraits<T>::StoredType;
        Stored converted;
        std::memcpy(&converted, &data, sizeof(converted));
        if (!conversion(&converted, *this))
            return false;
        data = (T)converted;
        return true;
    }
    // Closes a field that was found but not read.
    void EndFieldUnread()
    {
        EndField();
        m_DidReadLastField = false;
    }
    template <class T> void TransferBody(T& data);
    template <class T> void TransferArray(T& data);
    template <class Element> void ReadArrayElements(Element* elements, int32_t count);
    // Elements of a fixed size matched exactly: the one "data" record is moved from element to element.
    void MoveFieldToElement(uint64_t firstPosition, int32_t elementSize, int32_t index);

    CacheReadCursor m_Cursor;
    TypeTreeIterator m_OldBaseType;
    uint64_t m_BasePosition;
    uint64_t m_EndPosition;
    dynamic_array<FieldRecord> m_FieldStack;
    dynamic_array<ArrayRecord> m_ArrayStack;
    // Open addressing, a power of two in size, at most half full; empty slots have no parent.
    dynamic_array<MissingField> m_MissingFields;
    size_t m_MissingFieldCount;
    dynamic_array<char> m_MissingNames;
    bool m_DidReadLastField;
    bool m_Failed;
    uint64_t m_WalkedNodes;
    uint64_t m_WalkLimit;
};

template <class T> void TypeTreeMatchingReader::ReadStoredValue(T& value)
{
    static_assert(sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8);
    if constexpr (sizeof(T) == 1)
        ReadValue8(&value);
    else if constexpr (sizeof(T) == 2)
        ReadValue16(&value);
    else if constexpr (sizeof(T) == 4)
        ReadValue32(&value);
    else
        ReadValue64(&value);
}

template <class T> const char* TypeTreeMatchingReader::RequestedTypeName(char (&buffer)[160])
{
    using Traits = SerializeTraits<T>;
    if constexpr (Traits::kKind == SerializeKind::PPtr)
        return PPtrTypeName(Traits::kTargetClassID, buffer);
    else
        return Traits::GetTypeString();
}

template <class T> void TypeTreeMatchingReader::TransferRoot(T& data, const char* typeName)
{
    if (BeginField("Base", typeName, nullptr, true) == kNotFound)
        return;
    data.Transfer(*this);
    EndField();
}

template <class T> void TypeTreeMatchingReader::ReadBasicField(T& data, const char* name)
{
    TypeTreeConversionFunction conversion = nullptr;
    const int result = BeginField(name, SerializeTraits<T>::GetTypeString(), &conversion, false);
    if (result == kNotFound)
        return;
    if (result > 0)
    {
        ReadStoredInto(data);
    }
    else if (conversion == nullptr || !ConvertInto(data, conversion))
    {
        // Stored under another type that cannot be converted: the value is kept, and a routine
        // that reads into a temporary must not apply it.
        EndFieldUnread();
        return;
    }
    EndField();
}

template <class T> void TypeTreeMatchingReader::Transfer(T& data, const char* name, uint32_t)
{
    using Traits = SerializeTraits<T>;
    if constexpr (Traits::kKind == SerializeKind::Basic)
    {
        ReadBasicField(data, name);
    }
    else
    {
        char buffer[160];
        TypeTreeConversionFunction conversion = nullptr;
        const int result =
            BeginField(name, RequestedTypeName<T>(buffer), &conversion, kMatchingReaderAcceptsAnyType<T>);
        if (result == kNotFound)
            return;
        if (result > 0)
            TransferBody(data);
        else if (conversion == nullptr || !conversion(&data, *this))
        {
            EndFieldUnread();
            return;
        }
        EndField();
    }
}

// The inside of a found field of a non-primitive type.
template <class T> void TypeTreeMatchingReader::TransferBody(T& data)
{
    using Traits = SerializeTraits<T>;
    if constexpr (Traits::kKind == SerializeKind::String)
    {
        TransferString(data);
    }
    else if constexpr (Traits::kKind == SerializeKind::Array)
    {
        TransferArray(data);
    }
    else if constexpr (Traits::kKind == SerializeKind::Pair)
    {
        Transfer(data.first, "first");
        Transfer(data.second, "second");
    }
    else
    {
        data.Transfer(*this);
    }
}

template <class T> void TypeTreeMatchingReader::TransferString(T& data)
{
    core::temp_string text;
    if constexpr (std::is_same_v<T, SharedString>)
        text.assign(data.c_str());
    else
        text.assign(data.data(), data.size());

    int32_t size = (int32_t)text.size();
    if (!BeginArrayField("Array", "Array", size))
        return;
    if (size < 0)
        size = 0;
    text.resize((size_t)size, '\1');
    ReadArrayElements(text.data(), size);
    EndArrayField();

    if constexpr (std::is_same_v<T, SharedString>)
        data.AssignWithLabel(text.c_str(), m_MemoryLabel);
    else
        data.assign(text.data(), text.size());
}

template <class T> void TypeTreeMatchingReader::TransferArray(T& data)
{
    using Traits = SerializeTraits<T>;
    using Element = typename Traits::value_type;
    int32_t size = (int32_t)Traits::Size(data);
    if (!BeginArrayField("Array", "Array", size))
        return;
    if (size < 0)
        size = 0;
    const size_t oldSize = Traits::Size(data);
    Traits::Resize(data, (size_t)size, m_MemoryLabel);
    // Elements that are not stored keep a defined value.
    Element* elements = Traits::Data(data);
    if constexpr (std::is_trivially_default_constructible_v<Element>)
    {
        for (size_t i = oldSize; i < (size_t)size; ++i)
            elements[i] = Element{};
    }
    ReadArrayElements(elements, size);
    EndArrayField();
}

template <class Element> void TypeTreeMatchingReader::ReadArrayElements(Element* elements, int32_t count)
{
    if (count <= 0)
        return;
    using Traits = SerializeTraits<Element>;
    char buffer[160];
    const char* elementType = RequestedTypeName<Element>(buffer);
    TypeTreeConversionFunction conversion = nullptr;
    const int first = BeginField("data", elementType, &conversion, kMatchingReaderAcceptsAnyType<Element>);
    if (first == kNotFound)
        return;
    ArrayRecord& array = m_ArrayStack.back();
    array.elementIndex = 0;
    if (first == kMatchesFixed)
    {
        const uint64_t firstPosition = GetCurrentDataPosition();
        const int32_t elementSize = GetCurrentStoredNode().GetNode()->m_ByteSize;
        if constexpr (kIsRawCopyable<Element>)
        {
            // Contiguous values in memory order (the count was checked against the stored bytes).
            if ((size_t)elementSize == sizeof(Element) && (sizeof(Element) == 1 || !IsSwapped()))
            {
                m_ArrayStack.back().elementIndex = count;
                m_Cursor.Seek(firstPosition);
                m_Cursor.Read(elements, (size_t)count * sizeof(Element));
                EndField();
                return;
            }
        }
        for (int32_t k = 0; k < count; ++k)
        {
            MoveFieldToElement(firstPosition, elementSize, k);
            m_ArrayStack.back().elementIndex = k + 1;
            if constexpr (Traits::kKind == SerializeKind::Basic)
                ReadStoredInto(elements[k]);
            else
                TransferBody(elements[k]);
        }
        EndField();
        return;
    }
    // Each element is matched on its own: variable elements are walked to (from the cached one),
    // elements of another type are converted one by one.
    EndField();
    m_ArrayStack.back().elementIndex = 0;
    for (int32_t k = 0; k < count; ++k)
        Transfer(elements[k], "data");
}
