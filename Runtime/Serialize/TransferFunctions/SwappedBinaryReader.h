#pragma once
// Reads data written in the other byte order: as SequentialBinaryReader, with every 2-, 4- and 8-byte
// value byte-reversed after reading. Counts are checked the same way before anything is allocated.
// In the resource-image mode every string and array consumes its count and offset and keeps its value.
#include <cstring>
#include <type_traits>

#include "Runtime/Objects/BaseClasses/PPtr.h"
#include "Runtime/Serialize/CacheReadCursor.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Serialize/TransferFunctions/StoredCountCheck.h"
#include "Runtime/Serialize/TransferFunctions/TransferBase.h"

class SwappedBinaryReader : public ReadTransferBase
{
public:
    SwappedBinaryReader(uint32_t flags, MemoryLabel label) : ReadTransferBase(flags, label), m_Failed(false)
    {
    }

    CacheReadCursor& GetCursor() { return m_Cursor; }
    const CacheReadCursor& GetCursor() const { return m_Cursor; }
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

    void Read8(uint8_t& value) { m_Cursor.Read8(&value); }
    void Read16(uint16_t& value)
    {
        m_Cursor.Read16(&value);
        value = __builtin_bswap16(value);
    }
    void Read32(uint32_t& value)
    {
        m_Cursor.Read32(&value);
        value = __builtin_bswap32(value);
    }
    // All eight bytes reversed: the two halves exchanged and each reversed.
    void Read64(uint64_t& value)
    {
        m_Cursor.Read64(&value);
        value = __builtin_bswap64(value);
    }
    void ReadDouble(double& value)
    {
        uint64_t bits;
        Read64(bits);
        std::memcpy(&value, &bits, sizeof(value));
    }

    void ReadTypelessDataSize(int32_t* size, const char* name);
    void ReadTypelessData(uint32_t size, void* destination);
    void TransferTypeless(uint32_t* size, const char* name, uint32_t = 0)
    {
        int32_t stored = 0;
        ReadTypelessDataSize(&stored, name);
        *size = (uint32_t)stored;
    }
    void TransferTypelessData(uint32_t size, void* data) { ReadTypelessData(size, data); }

    bool CheckStoredCount(int64_t count, uint64_t minSize, const char* what);

private:
    template <class T> void ReadBasic(T& data)
    {
        using Stored = typename SerializeTraits<T>::StoredType;
        if constexpr (sizeof(Stored) == 1)
        {
            uint8_t byte;
            Read8(byte);
            if constexpr (std::is_same_v<Stored, bool>)
                data = byte != 0;
            else
                data = (T)(Stored)byte;
        }
        else
        {
            using Bits = std::conditional_t<sizeof(Stored) == 2, uint16_t,
                                            std::conditional_t<sizeof(Stored) == 4, uint32_t, uint64_t>>;
            Bits bits;
            if constexpr (sizeof(Stored) == 2)
                Read16(bits);
            else if constexpr (sizeof(Stored) == 4)
                Read32(bits);
            else
                Read64(bits);
            Stored stored;
            std::memcpy(&stored, &bits, sizeof(stored));
            data = (T)stored;
        }
    }

    int32_t ReadCount()
    {
        uint32_t count;
        Read32(count);
        return (int32_t)count;
    }
    // Consumes the count and offset of a transfer kept in the active resource image.
    bool SkipResourceImageReference();

    template <class T> void TransferArray(T& data);

    CacheReadCursor m_Cursor;
    bool m_Failed;
};

template <class T> void SwappedBinaryReader::Transfer(T& data, const char*, uint32_t)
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

template <class T> void SwappedBinaryReader::TransferString(T& data, TempAllocCursor* texts)
{
    if (SkipResourceImageReference())
        return;
    const int32_t length = ReadCount();
    if (!CheckStoredCount(length, 1, "string length"))
        return;
    ReadStoredCharacters(m_Cursor, data, length, m_MemoryLabel, texts);
    m_Cursor.Align();
}

template <class T> void SwappedBinaryReader::TransferArray(T& data)
{
    using Traits = SerializeTraits<T>;
    using Element = typename Traits::value_type;
    if (SkipResourceImageReference())
        return;
    const int32_t count = ReadCount();
    if (!CheckStoredCount(count, SerializeTraits<Element>::kMinStoredSize, "array size"))
        return;
    Traits::Resize(data, (size_t)count, m_MemoryLabel);
    Element* elements = Traits::Data(data);
    if constexpr (std::is_same_v<Element, SharedString>)
    {
        // Every element's text passes through a temporary buffer: one cursor serves them all.
        TempAllocCursor texts;
        for (int32_t i = 0; i < count; ++i)
            TransferString(elements[i], &texts);
    }
    else
    {
        for (int32_t i = 0; i < count; ++i)
        {
            Transfer(elements[i], "data");
        }
    }
}
