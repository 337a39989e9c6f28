#pragma once
// A class's serialized layout: one node per field in the order its Transfer routine visits them,
// kept as a flat pre-order node array. Names are offsets into the tree's own string buffer, or (bit
// 31 set) into the common-string block, so stored trees can refer to the block by offset.
#include <cstddef>
#include <cstdint>

#include "Runtime/Core/Containers/CommonString.h"
#include "Runtime/Core/Containers/dynamic_array.h"

// Stored as it stands in the compact form of serialized files: keep the layout.
struct TypeTreeNode
{
    int16_t m_Version;
    uint8_t m_Depth;
    uint8_t m_IsArray;
    uint32_t m_Type;
    uint32_t m_Name;
    int32_t m_ByteSize;
    int32_t m_Index;
    uint32_t m_MetaFlag;
};
static_assert(sizeof(TypeTreeNode) == 24, "TypeTreeNode is stored as 24 bytes");

// Bit 31 of a name offset: the offset is into the common-string block.
constexpr uint32_t kTypeTreeCommonStringBit = 0x80000000u;

class TypeTree;

// {tree, node index}; the null iterator has no tree. Every navigation answers null when the target
// does not exist.
class TypeTreeIterator
{
public:
    TypeTreeIterator() : m_Tree(nullptr), m_Index(0) {}
    TypeTreeIterator(const TypeTree* tree, int32_t index) : m_Tree(tree), m_Index(index) {}

    bool IsNull() const { return m_Tree == nullptr; }
    const TypeTree* GetTree() const { return m_Tree; }
    int32_t GetIndex() const { return m_Index; }

    // The addressed node; null for the null iterator.
    const TypeTreeNode* GetNode() const;
    // Resolved names; "" for the null iterator or a damaged offset.
    const char* Type() const;
    const char* Name() const;

    TypeTreeIterator FirstChild() const;
    TypeTreeIterator Next() const;
    TypeTreeIterator Father() const;
    TypeTreeIterator LastSibling() const;

    bool operator==(const TypeTreeIterator& other) const
    {
        return m_Tree == other.m_Tree && m_Index == other.m_Index;
    }

private:
    const TypeTree* m_Tree;
    int32_t m_Index;
};

class TypeTree
{
public:
    // One root node: version 1, depth 0, no names, byte size -1, index -1, no meta flags.
    TypeTree();
    TypeTree(const TypeTree& other) = default;
    TypeTree& operator=(const TypeTree& other) = default;

    // Back to the one-root state, keeping the storage.
    void Reset();

    TypeTreeIterator Root() const { return TypeTreeIterator(this, 0); }

    // Appends a node whose fields the caller fills.
    TypeTreeNode& NewNode();
    // Appends a child of parent at the end of the array (children go in pre-order, depth first).
    TypeTreeIterator AddChildNode(TypeTreeIterator parent);

    void SetType(TypeTreeIterator it, const char* text) { GetNode(it).m_Type = InternString(text); }
    void SetName(TypeTreeIterator it, const char* text) { GetNode(it).m_Name = InternString(text); }
    // Grows the byte-offset array to the node's index + 1 on demand, new entries -1.
    void SetByteOffset(TypeTreeIterator it, int32_t value);
    // -1 where the builder recorded nothing.
    int32_t GetByteOffset(TypeTreeIterator it) const;

    // Offset of the text: in the common-string block (bit 31 set), else in the own buffer (appended
    // the first time).
    uint32_t InternString(const char* text);
    // The text an offset names; "" for an offset outside its buffer.
    const char* ResolveString(uint32_t offset) const;

    TypeTreeNode& GetNode(TypeTreeIterator it) { return m_Nodes[(size_t)it.GetIndex()]; }
    const TypeTreeNode& GetNode(TypeTreeIterator it) const { return m_Nodes[(size_t)it.GetIndex()]; }

    const dynamic_array<TypeTreeNode>& GetNodes() const { return m_Nodes; }
    const dynamic_array<char>& GetStringBuffer() const { return m_StringBuffer; }
    const dynamic_array<int32_t>& GetByteOffsets() const { return m_ByteOffsets; }
    int32_t GetNodeCount() const { return (int32_t)m_Nodes.size(); }

    // Reads one stored tree from metadata in [cursor, end); the cursor moves past it. File versions
    // 10 and 12 and later are compact, the others expanded; swapped: the metadata is big-endian.
    // False on damaged data; the tree is then left in an unspecified but valid state.
    static bool ReadFromMetadata(TypeTree& tree, const uint8_t*& cursor, const uint8_t* end,
                                 int32_t fileVersion, bool swapped);

private:
    bool ReadCompact(const uint8_t*& cursor, const uint8_t* end, bool swapped);
    bool ReadExpanded(const uint8_t*& cursor, const uint8_t* end, int32_t fileVersion, bool swapped);
    bool ReadExpandedNode(TypeTreeIterator node, const uint8_t*& cursor, const uint8_t* end,
                          int32_t fileVersion, bool swapped, int32_t level);

    dynamic_array<TypeTreeNode> m_Nodes;
    dynamic_array<char> m_StringBuffer;
    dynamic_array<int32_t> m_ByteOffsets;
};

// Sizes, versions, names, types and the 0x4000 meta bit of both nodes, then their children pairwise.
bool TypeTreesEqual(TypeTreeIterator a, TypeTreeIterator b);
