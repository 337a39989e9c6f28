#pragma once
// Reads a class's fields from a read cache: the inverse of SequentialBinaryWriter. One reader for
// both byte orders: SequentialBinaryReader reads the native order, SwappedBinaryReader data written
// in the other one (every 2-, 4- and 8-byte value is byte-reversed after reading). Bind the cursor
// with GetCursor().InitRead and release it with EndRead.
//
// Every stored count (array elements, string characters, blob bytes) is checked against the bytes
// that remain in the bound range before anything is allocated. A count that cannot be right fails the
// read: it is logged, the target keeps its value and the cursor moves to the end of the range, so
// every later field reads as zero. The caller must check HasFailed before it keeps what it read.
//
// In the resource-image mode a string consumes its count and offset and keeps its value; so does an
// array, except that the native reader takes an array of plain values from the image as it lies there.
#include <cstring>
#include <type_traits>

#include "Runtime/Objects/BaseClasses/PPtr.h"
#include "Runtime/Objects/BaseClasses/TransferFunctionsFwd.h"
#include "Runtime/Serialize/CacheReadCursor.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Serialize/TransferFunctions/StoredCountCheck.h"
#include "Runtime/Serialize/TransferFunctions/TransferBase.h"

template <StoredByteOrder kOrder> class BinaryReader : public ReadTransferBase
{
public:
    static constexpr bool kSwapped = kOrder == StoredByteOrder::Swapped;

    BinaryReader(uint32_t flags, MemoryLabel label) : ReadTransferBase(flags, label), m_Failed(false) {}

    CacheReadCursor& GetCursor() { return m_Cursor; }
    const CacheReadCursor& GetCursor() const { return m_Cursor; }
    // A refused count, a read outside the bound range or a failed block read.
    bool HasFailed() const { return m_Failed || m_Cursor.HasFailed(); }

    static constexpr bool IsReading() { return true; }
    static constexpr bool IsWriting() { return false; }
    void SetVersion(int) {}
    // Stored versions are told apart only by the matching reader; every field is read here.
    bool IsCurrentVersion() const { return true; }
    bool IsStoredVersion(int) const { return false; }
    bool IsStoredVersionAtMost(int) const { return false; }
    bool DidReadLastField() const { return true; }
    void AddMetaFlag(uint32_t) {}
    void Align() { m_Cursor.Align(); }

    template <class T> void TransferRoot(T& data, const char*) { data.Transfer(*this); }

    template <class T> void Transfer(T& data, const char* name, uint32_t metaFlags = 0);

    // `texts`: the scope's temporary cursor for the text buffers of shared strings, if any.
    template <class T> void TransferString(T& data, TempAllocCursor* texts = nullptr);
    void TransferPPtr(int32_t& instanceID, int32_t classID);

    // Stored bytes as they lie: only meaningful in the native order.
    void ReadRaw(void* destination, size_t size) requires(!kSwapped) { m_Cursor.Read(destination, size); }

    // The size is 0 when the stored one does not fit in what remains.
    void ReadTypelessDataSize(int32_t* size, const char* name);
    // Skips the bytes when destination is null; a size of 0 does nothing, not even the alignment.
    void ReadTypelessData(uint32_t size, void* destination);
    void TransferTypeless(uint32_t* size, const char* name, uint32_t = 0)
    {
        int32_t stored = 0;
        ReadTypelessDataSize(&stored, name);
        *size = (uint32_t)stored;
    }
    void TransferTypelessData(uint32_t size, void* data) { ReadTypelessData(size, data); }

    // False (after logging) when count elements of at least minSize bytes each cannot lie in what
    // remains of the range; the read has then failed.
    bool CheckStoredCount(int64_t count, uint64_t minSize, const char* what);

private:
    // A fixed-width value as read, turned into the native order.
    template <class Stored> static void ToNativeOrder(Stored& value)
    {
        if constexpr (kSwapped && sizeof(Stored) > 1)
        {
            using Bits = std::conditional_t<sizeof(Stored) == 2, uint16_t,
                                            std::conditional_t<sizeof(Stored) == 4, uint32_t, uint64_t>>;
            static_assert(sizeof(Bits) == sizeof(Stored));
            Bits bits;
            std::memcpy(&bits, &value, sizeof(bits));
            if constexpr (sizeof(Bits) == 2)
                bits = __builtin_bswap16(bits);
            else if constexpr (sizeof(Bits) == 4)
                bits = __builtin_bswap32(bits);
            else
                bits = __builtin_bswap64(bits);
            std::memcpy(&value, &bits, sizeof(bits));
        }
    }
    template <class Stored> void ReadStored(CacheReadCursor::ReadRange& range, Stored& value)
    {
        m_Cursor.ReadValue(range, value);
        ToNativeOrder(value);
    }
    template <class Stored> void ReadStored(Stored& value)
    {
        m_Cursor.ReadValue(value);
        ToNativeOrder(value);
    }

    template <class T> void ReadBasic(T& data)
    {
        CacheReadCursor::ReadRange range = m_Cursor.OpenRange();
        ReadBasic(range, data);
        m_Cursor.CloseRange(range);
    }
    // Through the caller's range: a run of values keeps the position in registers.
    template <class T> void ReadBasic(CacheReadCursor::ReadRange& range, T& data)
    {
        using Stored = typename SerializeTraits<T>::StoredType;
        if constexpr (std::is_same_v<Stored, bool>)
        {
            // Any stored byte but zero is true; a bool never holds another bit pattern.
            uint8_t byte;
            m_Cursor.ReadValue(range, byte);
            data = byte != 0;
        }
        else
        {
            Stored stored;
            ReadStored(range, stored);
            data = (T)stored;
        }
    }

    int32_t ReadCount()
    {
        int32_t count;
        ReadStored(count);
        return count;
    }
    // The count and offset of a transfer kept in the active resource image; true when both were read.
    bool ReadResourceImageReference(int32_t& count, uint32_t& offset);

    template <class T> void TransferArray(T& data);
    template <class T> void TransferArrayFromResourceImage(T& data);

    CacheReadCursor m_Cursor;
    bool m_Failed;
};

template <StoredByteOrder kOrder>
template <class T>
void BinaryReader<kOrder>::Transfer(T& data, const char*, uint32_t)
{
    using Traits = SerializeTraits<T>;
    if constexpr (Traits::kKind == SerializeKind::Basic)
    {
        ReadBasic(data);
    }
    else if constexpr (Traits::kKind == SerializeKind::String)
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

template <StoredByteOrder kOrder>
template <class T>
void BinaryReader<kOrder>::TransferString(T& data, TempAllocCursor* texts)
{
    if (m_Cursor.GetActiveResourceImage() != nullptr)
    {
        int32_t count;
        uint32_t offset;
        ReadResourceImageReference(count, offset);
        m_Cursor.SetActiveResourceImage(nullptr);
        return;
    }
    const int32_t length = ReadCount();
    if (!CheckStoredCount(length, 1, "string length"))
        return;
    ReadStoredCharacters(m_Cursor, data, length, m_MemoryLabel, texts);
    m_Cursor.Align();
}

template <StoredByteOrder kOrder>
template <class T>
void BinaryReader<kOrder>::TransferArrayFromResourceImage(T& data)
{
    using Traits = SerializeTraits<T>;
    using Element = typename Traits::value_type;
    int32_t count;
    uint32_t offset;
    const bool haveReference = ReadResourceImageReference(count, offset) && count >= 0;
    // Only plain values in the native order can be taken from an image as they lie there; other
    // arrays keep their value.
    if constexpr (kIsRawCopyable<Element> && !kSwapped)
    {
        const uint8_t* source =
            haveReference ? m_Cursor.ResolveResourceImageData(offset, (uint64_t)count * sizeof(Element))
                          : nullptr;
        if (source != nullptr)
        {
            Traits::Resize(data, (size_t)count, m_MemoryLabel);
            if (count > 0)
                std::memcpy(Traits::Data(data), source, (size_t)count * sizeof(Element));
        }
        else
        {
            m_Failed = true;
        }
    }
    (void)haveReference;
    // Exactly one transfer is taken from the image.
    m_Cursor.SetActiveResourceImage(nullptr);
}

template <StoredByteOrder kOrder> template <class T> void BinaryReader<kOrder>::TransferArray(T& data)
{
    using Traits = SerializeTraits<T>;
    using Element = typename Traits::value_type;

    if (m_Cursor.GetActiveResourceImage() != nullptr)
    {
        TransferArrayFromResourceImage(data);
        return;
    }

    const int32_t count = ReadCount();
    if (!CheckStoredCount(count, SerializeTraits<Element>::kMinStoredSize, "array size"))
        return;
    Traits::Resize(data, (size_t)count, m_MemoryLabel);
    Element* elements = Traits::Data(data);
    if constexpr (kIsRawCopyable<Element> && !kSwapped)
    {
        m_Cursor.Read(elements, (size_t)count * sizeof(Element));
    }
    else if constexpr (std::is_same_v<Element, SharedString>)
    {
        // Every element's text passes through a temporary buffer: one cursor serves them all.
        TempAllocCursor texts;
        for (int32_t i = 0; i < count; ++i)
            TransferString(elements[i], &texts);
    }
    else if constexpr (SerializeTraits<Element>::kKind == SerializeKind::Basic)
    {
        // Converted one by one, the read range in registers for the whole run.
        CacheReadCursor::ReadRange range = m_Cursor.OpenRange();
        for (int32_t i = 0; i < count; ++i)
            ReadBasic(range, elements[i]);
        m_Cursor.CloseRange(range);
    }
    else
    {
        for (int32_t i = 0; i < count; ++i)
            Transfer(elements[i], "data");
    }
}

extern template class BinaryReader<StoredByteOrder::Native>;
extern template class BinaryReader<StoredByteOrder::Swapped>;
