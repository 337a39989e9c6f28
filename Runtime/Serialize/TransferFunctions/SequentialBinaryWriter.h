#pragma once
// Writes a class's fields to a write cache in native byte order, back to back, with zero padding where
// the routine calls Align and after every string. Bind the cursor with GetCursor().InitWrite and finish with
// CompleteWriting; the final position is the written size.
#include <cstring>
#include <type_traits>

#include "Runtime/Objects/BaseClasses/PPtr.h"
#include "Runtime/Serialize/CacheWriteCursor.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Serialize/TransferFunctions/TransferBase.h"

// Answers the file-relative form of a reference while a file other than the persistent manager's
// is written (our data builder's writer); set on the writer, it is asked instead of the manager.
class LocalIdentifierResolver
{
public:
    virtual ~LocalIdentifierResolver() = default;
    // {0, 0} for a reference that cannot be stored.
    virtual void InstanceIDToLocalIdentifier(int32_t instanceID, LocalSerializedObjectIdentifier& out) = 0;
};

class SequentialBinaryWriter : public TransferBase
{
public:
    explicit SequentialBinaryWriter(uint32_t flags) : TransferBase(flags), m_Resolver(nullptr) {}

    // Null: references go through the persistent manager. Not owned.
    void SetLocalIdentifierResolver(LocalIdentifierResolver* resolver) { m_Resolver = resolver; }
    LocalIdentifierResolver* GetLocalIdentifierResolver() const { return m_Resolver; }

    CacheWriteCursor& GetCursor() { return m_Cursor; }
    bool CompleteWriting() { return m_Cursor.CompleteWriting(); }
    bool HasFailed() const { return m_Cursor.HasFailed(); }

    static constexpr bool IsReading() { return false; }
    static constexpr bool IsWriting() { return true; }
    void SetVersion(int) {}
    // Stored versions are told apart only by the matching reader.
    bool IsCurrentVersion() const { return true; }
    bool IsStoredVersion(int) const { return false; }
    bool IsStoredVersionAtMost(int) const { return false; }
    void AddMetaFlag(uint32_t) {}
    void Align() { m_Cursor.Align(); }

    // An object's fields as its transfer operation runs them.
    template <class T> void TransferRoot(T& data, const char*) { data.Transfer(*this); }

    template <class T> void Transfer(T& data, const char* name, uint32_t metaFlags = 0);

    template <class T> void TransferString(const T& data)
    {
        const char* text;
        size_t length;
        if constexpr (std::is_same_v<T, SharedString>)
        {
            text = data.c_str();
            length = std::strlen(text);
        }
        else
        {
            text = data.data();
            length = data.size();
        }
        WriteCount(length);
        m_Cursor.Write(text, length);
        // The type tree marks every string as aligned, wherever the routine puts it.
        m_Cursor.Align();
    }

    void TransferPPtr(int32_t& instanceID, int32_t classID);

    void WriteTypelessDataSize(int32_t size, const char*) { m_Cursor.WriteValue(size); }
    void WriteTypelessData(uint32_t size, const void* source)
    {
        m_Cursor.Write(source, size);
        m_Cursor.Align();
    }
    // The calls class routines make for a raw blob, the same in every kind.
    void TransferTypeless(uint32_t* size, const char* name, uint32_t = 0)
    {
        WriteTypelessDataSize((int32_t)*size, name);
    }
    void TransferTypelessData(uint32_t size, void* data) { WriteTypelessData(size, data); }

private:
    void WriteCount(size_t count)
    {
        const int32_t stored = (int32_t)count;
        m_Cursor.WriteValue(stored);
    }

    CacheWriteCursor m_Cursor;
    LocalIdentifierResolver* m_Resolver;
};

template <class T> void SequentialBinaryWriter::Transfer(T& data, const char*, uint32_t)
{
    using Traits = SerializeTraits<T>;
    if constexpr (Traits::kKind == SerializeKind::Basic)
    {
        const typename Traits::StoredType stored = (typename Traits::StoredType)data;
        m_Cursor.WriteValue(stored);
    }
    else if constexpr (Traits::kKind == SerializeKind::String)
    {
        TransferString(data);
    }
    else if constexpr (Traits::kKind == SerializeKind::Array)
    {
        using Element = typename Traits::value_type;
        const size_t count = Traits::Size(data);
        WriteCount(count);
        if constexpr (kIsRawCopyable<Element>)
        {
            m_Cursor.Write(Traits::Data(data), count * sizeof(Element));
        }
        else
        {
            Element* elements = Traits::Data(data);
            for (size_t i = 0; i < count; ++i)
            {
                Transfer(elements[i], "data");
            }
        }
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
