#pragma once
// Describes a class's current layout as a type tree by running its Transfer routine: every field the
// routine visits becomes a node (name, type, byte size, version, meta flags, running index and, when
// its address lies inside the object, its byte offset).
#include <cstddef>
#include <cstdint>

#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Serialize/TransferFunctions/TransferBase.h"
#include "Runtime/Serialize/TypeTree.h"

class TypeTreeBuilder : public TransferBase
{
public:
    // object and objectSize give the range whose field addresses become byte offsets.
    TypeTreeBuilder(TypeTree& tree, uint32_t flags, const void* object, int32_t objectSize);

    // The managed instance of a script behaviour: offsets into it are recorded with bit 31 set.
    void SetScriptRange(const void* base, int32_t size)
    {
        m_ScriptBase = static_cast<const uint8_t*>(base);
        m_ScriptSize = size;
    }

    TypeTree& GetTypeTree() { return m_Tree; }
    TypeTreeIterator GetCurrentNode() const { return m_Current; }

    static constexpr bool IsReading() { return false; }
    static constexpr bool IsWriting() { return false; }

    void BeginField(const char* name, const char* type, const void* address, uint32_t metaFlags);
    void EndField();
    void BeginArrayField(const char* name, const char* type, const void* sizeAddress, uint32_t metaFlags);
    void EndArrayField();

    void SetVersion(int version);
    // Stored versions are told apart only by the matching reader.
    bool IsCurrentVersion() const { return true; }
    bool IsStoredVersion(int) const { return false; }
    bool IsStoredVersionAtMost(int) const { return false; }
    void AddMetaFlag(uint32_t metaFlags);
    void Align();
    // Byte size of the current node.
    void SetByteSize(int32_t size);

    void BeginTypelessData(const char* name, uint32_t metaFlags);
    void EndTypelessData() {}
    void TransferTypeless(uint32_t*, const char* name, uint32_t metaFlags = 0)
    {
        BeginTypelessData(name, metaFlags);
    }
    void TransferTypelessData(uint32_t, void*) { EndTypelessData(); }

    // The object's fields under one root node named "Base" of the object's type.
    template <class T> void TransferRoot(T& data, const char* typeName)
    {
        BeginField("Base", typeName, &data, kMetaNone);
        data.Transfer(*this);
        EndField();
    }

    template <class T> void Transfer(T& data, const char* name, uint32_t metaFlags = 0);

    template <class T> void TransferString(T& data, const char* name, uint32_t metaFlags)
    {
        BeginField(name, "string", &data, metaFlags);
        TransferStringBody();
        EndField();
    }

    // Inside the "PPtr<...>" node the caller opened.
    void TransferPPtr(int32_t& instanceID, int32_t classID);

private:
    void TransferStringBody();
    void BeginPPtrField(const char* name, int32_t classID, const void* address, uint32_t metaFlags);
    void RecordByteOffset(const void* address);

    TypeTree& m_Tree;
    TypeTreeIterator m_Current;
    const uint8_t* m_ObjectBase;
    int32_t m_ObjectSize;
    const uint8_t* m_ScriptBase;
    int32_t m_ScriptSize;
    int32_t m_NextIndex;
};

template <class T> void TypeTreeBuilder::Transfer(T& data, const char* name, uint32_t metaFlags)
{
    using Traits = SerializeTraits<T>;
    if constexpr (Traits::kKind == SerializeKind::String)
    {
        TransferString(data, name, metaFlags);
    }
    else if constexpr (Traits::kKind == SerializeKind::PPtr)
    {
        BeginPPtrField(name, Traits::kTargetClassID, &data, metaFlags);
        data.Transfer(*this);
        EndField();
    }
    else
    {
        BeginField(name, Traits::GetTypeString(), &data, metaFlags);
        if constexpr (Traits::kKind == SerializeKind::Basic)
        {
            SetByteSize((int32_t)sizeof(typename Traits::StoredType));
        }
        else if constexpr (Traits::kKind == SerializeKind::Array)
        {
            using Element = typename Traits::value_type;
            BeginArrayField("Array", "Array", nullptr, kMetaNone);
            // The element is described from a fresh value: its address is not the object's.
            Element element{};
            Transfer(element, "data");
            if constexpr (SerializeTraits<Element>::kKind == SerializeKind::String)
                Align();
            EndArrayField();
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
        EndField();
    }
}
