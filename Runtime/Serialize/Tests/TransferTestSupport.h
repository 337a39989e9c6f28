#pragma once
// Helpers for the transfer tests: write a value to bytes and read it back through each stream kind,
// build its type tree, and make the other-byte-order copy of a stream by walking its type tree (so a
// swapped read that succeeds also shows that the tree describes the stream).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Objects/BaseClasses/ClassRegistry.h"
#include "Runtime/Objects/BaseClasses/Object.h"
#include "Runtime/Serialize/CacheReaderMemory.h"
#include "Runtime/Serialize/CacheWriterMemory.h"
#include "Runtime/Serialize/TransferFunctions/PPtrRemapper.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryReader.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryWriter.h"
#include "Runtime/Serialize/TransferFunctions/SwappedBinaryReader.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeBuilder.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeMatchingReader.h"
#include "Runtime/Serialize/TypeTree.h"

namespace TransferTest
{
using Bytes = std::vector<uint8_t>;

inline Bytes ToBytes(const dynamic_array<uint8_t>& data)
{
    return Bytes(data.begin(), data.end());
}

inline dynamic_array<uint8_t> ToArray(const Bytes& bytes)
{
    dynamic_array<uint8_t> data(kMemSerialization);
    data.assign(bytes.begin(), bytes.end());
    return data;
}

// Stored bytes spelled out by hand, in this machine's byte order, to compare with what a writer made
// or to feed to a reader.
struct ByteBlob
{
    Bytes bytes;
    ByteBlob& Int(int32_t value) { return Raw(&value, 4); }
    ByteBlob& Long(int64_t value) { return Raw(&value, 8); }
    // A reference without file-relative references: the instance ID and a zero path ID.
    ByteBlob& Ref(int32_t instanceID) { return Int(instanceID).Long(0); }
    ByteBlob& Raw(const void* data, size_t size)
    {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        bytes.insert(bytes.end(), p, p + size);
        return *this;
    }
    // Length, characters, padding to 4.
    ByteBlob& Text(const char* text)
    {
        Int((int32_t)std::strlen(text)).Raw(text, std::strlen(text));
        while (bytes.size() % 4 != 0)
            bytes.push_back(0);
        return *this;
    }
};

// Runs body(writer) and returns what it wrote.
template <class Body> Bytes WriteWith(uint32_t flags, Body body)
{
    dynamic_array<uint8_t> data(kMemSerialization);
    MemoryCacheWriter cache(data);
    SequentialBinaryWriter writer(flags);
    writer.GetCursor().InitWrite(cache);
    body(writer);
    EXPECT_TRUE(writer.CompleteWriting());
    return ToBytes(data);
}

template <class T> Bytes WriteValue(T& value, uint32_t flags = 0)
{
    return WriteWith(flags, [&](SequentialBinaryWriter& writer) { writer.Transfer(value, "value"); });
}

struct ReadResult
{
    uint64_t consumed = 0;
    bool failed = false;
};

// Runs body(reader) over the bytes with a Reader (SequentialBinaryReader or SwappedBinaryReader).
template <class Reader, class Body> ReadResult ReadWith(const Bytes& bytes, uint32_t flags, Body body)
{
    dynamic_array<uint8_t> data = ToArray(bytes);
    MemoryCacheReader cache(data);
    Reader reader(flags, kMemSerialization);
    reader.GetCursor().InitRead(cache, 0, data.size());
    body(reader);
    ReadResult result;
    result.failed = reader.HasFailed();
    result.consumed = reader.GetCursor().EndRead();
    return result;
}

template <class Reader, class T> ReadResult ReadValue(const Bytes& bytes, T& value, uint32_t flags = 0)
{
    return ReadWith<Reader>(bytes, flags, [&](Reader& reader) { reader.Transfer(value, "value"); });
}

// The tree of a value described as an object would be: one "Base" root of its type.
template <class T> void BuildTree(T& value, TypeTree& tree, uint32_t flags = 0)
{
    TypeTreeBuilder builder(tree, flags, &value, (int32_t)sizeof(T));
    builder.TransferRoot(value, T::GetTypeString());
}

struct ExpectedNode
{
    int depth;
    const char* name;
    const char* type;
    int32_t byteSize;
    uint32_t metaFlags;
};

inline void ExpectTree(const TypeTree& tree, const std::vector<ExpectedNode>& expected)
{
    ASSERT_EQ((size_t)tree.GetNodeCount(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        const TypeTreeIterator it(&tree, (int32_t)i);
        const TypeTreeNode& node = *it.GetNode();
        SCOPED_TRACE("node " + std::to_string(i) + " " + it.Name());
        EXPECT_EQ(node.m_Depth, expected[i].depth);
        EXPECT_STREQ(it.Name(), expected[i].name);
        EXPECT_STREQ(it.Type(), expected[i].type);
        EXPECT_EQ(node.m_ByteSize, expected[i].byteSize);
        EXPECT_EQ(node.m_MetaFlag, expected[i].metaFlags);
    }
}

// Rewrites a native stream in the other byte order, field by field as the tree describes it. The
// packed colour's word keeps its byte order in both (its bytes are r, g, b, a in memory order).
class StreamSwapper
{
public:
    StreamSwapper(const Bytes& bytes) : m_Bytes(bytes), m_Position(0) {}

    bool Swap(TypeTreeIterator node)
    {
        SwapNode(node);
        return m_Ok && m_Position == m_Bytes.size();
    }
    const Bytes& Result() const { return m_Bytes; }

private:
    void Reverse(size_t width)
    {
        if (m_Position + width > m_Bytes.size())
        {
            m_Ok = false;
            return;
        }
        for (size_t i = 0; i < width / 2; ++i)
            std::swap(m_Bytes[m_Position + i], m_Bytes[m_Position + width - 1 - i]);
        m_Position += width;
    }

    void SwapNode(TypeTreeIterator node)
    {
        if (!m_Ok)
            return;
        const TypeTreeNode& n = *node.GetNode();
        const TypeTreeIterator first = node.FirstChild();
        if (n.m_IsArray)
        {
            int32_t count = 0;
            if (m_Position + 4 > m_Bytes.size())
            {
                m_Ok = false;
                return;
            }
            std::memcpy(&count, &m_Bytes[m_Position], 4);
            Reverse(4);
            const TypeTreeIterator element = first.Next();
            for (int32_t i = 0; i < count && m_Ok; ++i)
                SwapNode(element);
        }
        else if (first.IsNull())
        {
            const bool packedColour =
                std::strcmp(node.Name(), "rgba") == 0 && std::strcmp(node.Father().Type(), "ColorRGBA") == 0;
            if (packedColour)
                m_Position += 4;
            else
                Reverse((size_t)n.m_ByteSize);
        }
        else
        {
            for (TypeTreeIterator child = first; !child.IsNull(); child = child.Next())
                SwapNode(child);
        }
        if ((n.m_MetaFlag & kMetaAlignAfter) != 0)
            m_Position = (m_Position + 3) & ~(size_t)3;
    }

    Bytes m_Bytes;
    size_t m_Position;
    bool m_Ok = true;
};

inline Bytes SwapStream(const Bytes& bytes, const TypeTree& tree)
{
    StreamSwapper swapper(bytes);
    EXPECT_TRUE(swapper.Swap(tree.Root())) << "the tree does not describe the stream";
    return swapper.Result();
}

// Records every reference the remapper shows it and answers from a fixed offset.
class RecordingFunctor : public GenerateIDFunctor
{
public:
    struct Visit
    {
        int32_t instanceID;
        uint32_t metaFlags;
    };
    std::vector<Visit> visits;
    int32_t offset = 0;

    int32_t GenerateInstanceID(int32_t instanceID, uint32_t metaFlags) override
    {
        visits.push_back({instanceID, metaFlags});
        return instanceID + offset;
    }
};
// An object through its own transfer entry points: write, read in either byte order, type tree.
inline Bytes WriteObject(Object& object, uint32_t flags = 0)
{
    return WriteWith(flags, [&](SequentialBinaryWriter& writer) { object.TransferWrite(writer); });
}

template <class Reader> ReadResult ReadObject(Object& object, const Bytes& bytes, uint32_t flags = 0)
{
    return ReadWith<Reader>(bytes, flags,
                            [&](Reader& reader)
                            {
                                if constexpr (std::is_same_v<Reader, SwappedBinaryReader>)
                                    object.TransferReadSwapped(reader);
                                else
                                    object.TransferRead(reader);
                            });
}

inline void BuildObjectTypeTree(Object& object, TypeTree& tree, uint32_t flags = 0)
{
    TypeTreeBuilder builder(tree, flags, &object, GetClassRTTI(object.GetCachedClassID())->size);
    object.TransferBuildTypeTree(builder);
}

// Runs body(reader) with a matching reader over bytes that storedTree describes (its root at position 0).
template <class Body>
ReadResult ReadMatchingWith(const Bytes& bytes, const TypeTree& storedTree, uint32_t flags, Body body)
{
    dynamic_array<uint8_t> data = ToArray(bytes);
    MemoryCacheReader cache(data);
    TypeTreeMatchingReader reader;
    reader.Setup(storedTree.Root(), 0, data.size(), flags, kMemSerialization).InitRead(cache, 0, data.size());
    body(reader);
    ReadResult result;
    result.failed = reader.HasFailed();
    EXPECT_EQ(reader.GetFieldDepth(), 0u) << "unbalanced fields";
    EXPECT_EQ(reader.GetArrayDepth(), 0u) << "unbalanced arrays";
    result.consumed = reader.GetStoredRootSize();
    reader.GetCursor().EndRead();
    return result;
}

// A value read as an object root of typeName (the name renamed fields are looked up under).
template <class T>
ReadResult ReadMatching(const Bytes& bytes, const TypeTree& storedTree, T& value, const char* typeName,
                        uint32_t flags = 0)
{
    return ReadMatchingWith(bytes, storedTree, flags,
                            [&](TypeTreeMatchingReader& reader) { reader.TransferRoot(value, typeName); });
}

inline ReadResult ReadObjectMatching(Object& object, const Bytes& bytes, const TypeTree& storedTree,
                                     uint32_t flags = 0)
{
    return ReadMatchingWith(bytes, storedTree, flags,
                            [&](TypeTreeMatchingReader& reader) { object.TransferReadConverted(reader); });
}

// An old layout as a file would store it: its bytes from the writer and its tree from the builder,
// its root typed as typeName.
template <class T> Bytes StoreLayout(T& value, TypeTree& tree, const char* typeName, uint32_t flags = 0)
{
    TypeTreeBuilder builder(tree, flags, &value, (int32_t)sizeof(T));
    builder.TransferRoot(value, typeName);
    return WriteWith(flags, [&](SequentialBinaryWriter& writer) { writer.TransferRoot(value, typeName); });
}

} // namespace TransferTest
