/*
 * Reads, builds, navigates and compares type trees held as one flat pre-order node array, in which
 * the parent and child links exist only as the depths of neighbouring nodes. ReadFromMetadata
 * picks either the compact reader, which copies nodes and strings in bulk, or the expanded reader,
 * which recurses and grows the tree through AddChildNode and InternString. Type and name offsets
 * point into the common-string block or the tree's own buffer, so text is looked up through
 * ResolveString. Iterators hold a tree pointer and an index, so they outlast growth of the array,
 * while references to nodes may not.
 */
#include "Runtime/Serialize/TypeTree.h"

#include <cstring>

#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Serialize/TransferFunctions/TransferFlags.h"

namespace
{
// Limits of the expanded form; anything beyond them is a damaged header.
constexpr uint32_t kMaxExpandedChildCount = 5000;
constexpr int32_t kMaxExpandedNestingLevel = 50;

// Offset 0 reads as "" only while the own string buffer is empty; afterwards it names the first
// own string, so a new node needs both its type and its name set.
TypeTreeNode MakeFreshNode(uint8_t depth)
{
    TypeTreeNode node;
    node.m_Version = 1;
    node.m_Depth = depth;
    node.m_IsArray = 0;
    node.m_Type = 0;
    node.m_Name = 0;
    node.m_ByteSize = -1;
    node.m_Index = -1;
    node.m_MetaFlag = 0;
    return node;
}

// The text must be in the common table: the result is a distance from the start of the block,
// which means nothing for a null from Find. A text 100 bytes into the block gives 0x80000064.
uint32_t CommonOffset(const char* text)
{
    return (uint32_t)(CommonStringTable::Find(text) - kCommonStringBlock) | kTypeTreeCommonStringBit;
}

// Copied with memcpy because words follow texts of any length and so may lie unaligned.
uint32_t LoadWord(const uint8_t* at, bool swapped)
{
    uint32_t value;
    std::memcpy(&value, at, sizeof(value));
    return swapped ? __builtin_bswap32(value) : value;
}

// A short rest leaves cursor and out untouched, so a chain of reads joined by && stops at the
// first missing word.
bool ReadWord(const uint8_t*& cursor, const uint8_t* end, bool swapped, uint32_t& out)
{
    if (end - cursor < 4)
        return false;
    out = LoadWord(cursor, swapped);
    cursor += 4;
    return true;
}

// The zero-terminated text at the cursor; null when it runs into the end of the block.
const char* ReadText(const uint8_t*& cursor, const uint8_t* end)
{
    const void* zero = std::memchr(cursor, 0, (size_t)(end - cursor));
    if (zero == nullptr)
        return nullptr;
    const char* text = reinterpret_cast<const char*>(cursor);
    // Steps over the zero byte too, so an empty text still uses up one byte.
    cursor = static_cast<const uint8_t*>(zero) + 1;
    return text;
}

void ReportInvalidHeader()
{
    ErrorString("Fatal error while reading file. Header is invalid!");
}

// Comparing addresses inside the block relies on the block holding each text once. A text from a
// tree's own buffer has to be compared by its characters.
bool NamesEqual(const char* a, const char* b)
{
    if (IsInCommonStringBlock(a) && IsInCommonStringBlock(b))
        return a == b;
    return std::strcmp(a, b) == 0;
}
} // namespace

// Iterator -----------------------------------------------------------------------------------------

const TypeTreeNode* TypeTreeIterator::GetNode() const
{
    return m_Tree != nullptr ? &m_Tree->GetNode(*this) : nullptr;
}

const char* TypeTreeIterator::Type() const
{
    return m_Tree != nullptr ? m_Tree->ResolveString(GetNode()->m_Type) : CommonStringEmpty();
}

const char* TypeTreeIterator::Name() const
{
    return m_Tree != nullptr ? m_Tree->ResolveString(GetNode()->m_Name) : CommonStringEmpty();
}

// In pre-order a first child can only be the very next node, and it is one exactly when it lies
// one level deeper. With depths 0,1,2,1, node 1 has child 2, while node 3 ends the array and has
// none.
TypeTreeIterator TypeTreeIterator::FirstChild() const
{
    if (m_Tree == nullptr || m_Index + 1 >= m_Tree->GetNodeCount())
        return TypeTreeIterator();
    const dynamic_array<TypeTreeNode>& nodes = m_Tree->GetNodes();
    if (nodes[(size_t)m_Index + 1].m_Depth != nodes[(size_t)m_Index].m_Depth + 1)
        return TypeTreeIterator();
    return TypeTreeIterator(m_Tree, m_Index + 1);
}

// Deeper nodes are descendants and are skipped; a shallower one ends the father's subtree. With
// depths 0,1,2,2,1, node 1 skips 2 and 3 and finds 4, while node 3 meets depth 1 at node 4 and
// gets null.
TypeTreeIterator TypeTreeIterator::Next() const
{
    if (m_Tree == nullptr)
        return TypeTreeIterator();
    const dynamic_array<TypeTreeNode>& nodes = m_Tree->GetNodes();
    const uint8_t depth = nodes[(size_t)m_Index].m_Depth;
    for (int32_t i = m_Index + 1; i < m_Tree->GetNodeCount(); ++i)
    {
        const uint8_t d = nodes[(size_t)i].m_Depth;
        if (d == depth)
            return TypeTreeIterator(m_Tree, i);
        if (d < depth)
            break;
    }
    return TypeTreeIterator();
}

// The nearest earlier node one level up is the father, because pre-order puts a node's whole
// subtree directly behind it.
TypeTreeIterator TypeTreeIterator::Father() const
{
    if (m_Tree == nullptr)
        return TypeTreeIterator();
    const dynamic_array<TypeTreeNode>& nodes = m_Tree->GetNodes();
    const int32_t depth = nodes[(size_t)m_Index].m_Depth;
    for (int32_t i = m_Index - 1; i >= 0; --i)
    {
        if ((int32_t)nodes[(size_t)i].m_Depth == depth - 1)
            return TypeTreeIterator(m_Tree, i);
    }
    return TypeTreeIterator();
}

TypeTreeIterator TypeTreeIterator::LastSibling() const
{
    if (m_Tree == nullptr)
        return TypeTreeIterator();
    TypeTreeIterator last = *this;
    for (TypeTreeIterator next = Next(); !next.IsNull(); next = next.Next())
        last = next;
    return last;
}

// Tree ---------------------------------------------------------------------------------------------

TypeTree::TypeTree() : m_Nodes(kMemTypeTree), m_StringBuffer(kMemTypeTree), m_ByteOffsets(kMemTypeTree)
{
    m_Nodes.push_back(MakeFreshNode(0));
}

// The three arrays are emptied together because nodes refer to the other two, by string offset and
// by m_Index.
void TypeTree::Reset()
{
    m_Nodes.clear();
    m_Nodes.push_back(MakeFreshNode(0));
    m_StringBuffer.clear();
    m_ByteOffsets.clear();
}

TypeTreeNode& TypeTree::NewNode()
{
    return m_Nodes.push_back_slot();
}

// The node goes to the end of the array whatever the parent is, so finish one child's subtree
// before adding its sibling. After root, A, B, a child added to A would sit behind B and be read
// as B's child.
TypeTreeIterator TypeTree::AddChildNode(TypeTreeIterator parent)
{
    const uint8_t depth = (uint8_t)(GetNode(parent).m_Depth + 1);
    m_Nodes.push_back(MakeFreshNode(depth));
    return TypeTreeIterator(this, GetNodeCount() - 1);
}

// Entries are keyed by the node's m_Index, not by its place in the array, so m_Index must be set
// first; a negative one is ignored. Index 3 on an empty array makes four entries, of which 0 to 2
// stay -1.
void TypeTree::SetByteOffset(TypeTreeIterator it, int32_t value)
{
    const int32_t index = GetNode(it).m_Index;
    if (index < 0)
        return;
    if ((size_t)index >= m_ByteOffsets.size())
        m_ByteOffsets.resize_initialized((size_t)index + 1, -1);
    m_ByteOffsets[(size_t)index] = value;
}

int32_t TypeTree::GetByteOffset(TypeTreeIterator it) const
{
    const int32_t index = GetNode(it).m_Index;
    if (index < 0 || (size_t)index >= m_ByteOffsets.size())
        return -1;
    return m_ByteOffsets[(size_t)index];
}

uint32_t TypeTree::InternString(const char* text)
{
    if (text == nullptr)
        text = "";
    // The common block is tried first, so a common text gets the same offset in every tree;
    // ReadExpandedNode compares offsets on that basis.
    if (const char* common = CommonStringTable::Find(text))
        return (uint32_t)(common - kCommonStringBlock) | kTypeTreeCommonStringBit;

    const char* buffer = m_StringBuffer.data();
    const size_t size = m_StringBuffer.size();
    size_t at = 0;
    // Walks the own buffer text by text. In "foo", "bar" (8 bytes with their zeros), "bar" fails
    // at 0 and matches at 4, while "baz" reaches 8, leaves the loop and is appended there.
    while (at < size)
    {
        const void* zero = std::memchr(buffer + at, 0, size - at);
        const size_t length =
            zero != nullptr ? (size_t)(static_cast<const char*>(zero) - (buffer + at)) : size - at;
        if (zero != nullptr && std::strcmp(buffer + at, text) == 0)
            return (uint32_t)at;
        at += length + 1;
    }

    const uint32_t offset = (uint32_t)size;
    const size_t length = std::strlen(text);
    m_StringBuffer.insert(m_StringBuffer.end(), text, text + length + 1);
    return offset;
}

// The pointer leads into a live buffer, so a later InternString that grows the own buffer may
// invalidate it.
const char* TypeTree::ResolveString(uint32_t offset) const
{
    const uint32_t at = offset & ~kTypeTreeCommonStringBit;
    if ((offset & kTypeTreeCommonStringBit) != 0)
        return at < kCommonStringBlockSize ? kCommonStringBlock + at : CommonStringEmpty();
    // Own buffers always end with a zero byte (the reader adds one to a stored buffer lacking it).
    return at < m_StringBuffer.size() ? m_StringBuffer.data() + at : CommonStringEmpty();
}

// Reading stored trees -----------------------------------------------------------------------------

bool TypeTree::ReadFromMetadata(TypeTree& tree, const uint8_t*& cursor, const uint8_t* end,
                                int32_t fileVersion, bool swapped)
{
    if (cursor == nullptr || end == nullptr || end < cursor)
        return false;
    if (fileVersion == 10 || fileVersion >= 12)
        return tree.ReadCompact(cursor, end, swapped);
    return tree.ReadExpanded(cursor, end, fileVersion, swapped);
}

// Layout: node count, string size, the nodes, then the string bytes. Three nodes and 10 string
// bytes need 8 + 72 + 10 = 90 bytes.
bool TypeTree::ReadCompact(const uint8_t*& cursor, const uint8_t* end, bool swapped)
{
    const uint64_t remaining = (uint64_t)(end - cursor);
    if (remaining < 8)
        return false;
    const uint32_t nodeCount = LoadWord(cursor, swapped);
    const uint32_t stringSize = LoadWord(cursor + 4, swapped);
    // In 64 bits: counts near 2^32 must not wrap around into a small size.
    const uint64_t needed = 8 + (uint64_t)nodeCount * sizeof(TypeTreeNode) + (uint64_t)stringSize;
    // Tested before anything changes, so a failure here leaves tree and cursor as they were. Zero
    // nodes are refused because Root and the depth check need node 0.
    if (needed > remaining || nodeCount == 0)
        return false;

    const uint8_t* nodes = cursor + 8;
    const uint8_t* strings = nodes + (size_t)nodeCount * sizeof(TypeTreeNode);
    m_Nodes.resize_uninitialized(nodeCount);
    std::memcpy(static_cast<void*>(m_Nodes.data()), nodes, (size_t)nodeCount * sizeof(TypeTreeNode));
    m_StringBuffer.assign(reinterpret_cast<const char*>(strings),
                          reinterpret_cast<const char*>(strings) + stringSize);
    // The added zero keeps a text at the end of the buffer from being read past it.
    if (!m_StringBuffer.empty() && m_StringBuffer.back() != '\0')
        m_StringBuffer.push_back('\0');
    m_ByteOffsets.clear();
    // The cursor moves before the depth check, so it stands behind the tree even when that check
    // fails.
    cursor += needed;

    for (TypeTreeNode& node : m_Nodes)
    {
        // Depth and array flag are single bytes and have no byte order.
        if (swapped)
        {
            node.m_Version = (int16_t)__builtin_bswap16((uint16_t)node.m_Version);
            node.m_Type = __builtin_bswap32(node.m_Type);
            node.m_Name = __builtin_bswap32(node.m_Name);
            node.m_ByteSize = (int32_t)__builtin_bswap32((uint32_t)node.m_ByteSize);
            node.m_Index = (int32_t)__builtin_bswap32((uint32_t)node.m_Index);
            node.m_MetaFlag = __builtin_bswap32(node.m_MetaFlag);
        }
    }

    // The navigation and every walker rely on pre-order depths: one root, each node at most one
    // level below the one before it.
    bool ordered = m_Nodes[0].m_Depth == 0;
    // Depths 0,1,2,1 pass. 0,2 fails because a level is skipped, and 0,1,0 fails because of a
    // second root.
    for (size_t i = 1; ordered && i < m_Nodes.size(); ++i)
    {
        const uint8_t depth = m_Nodes[i].m_Depth;
        ordered = depth != 0 && depth <= m_Nodes[i - 1].m_Depth + 1;
    }
    if (!ordered)
        Reset();
    return ordered;
}

bool TypeTree::ReadExpanded(const uint8_t*& cursor, const uint8_t* end, int32_t fileVersion, bool swapped)
{
    Reset();
    return ReadExpandedNode(Root(), cursor, end, fileVersion, swapped, 0);
}

// A stored node is its type text, its name text, a run of words ending in the child count, then
// its children in the same form. Recursing right after each AddChildNode gives the pre-order
// array. On failure the nodes read so far stay in the tree and the cursor stays where reading
// stopped.
bool TypeTree::ReadExpandedNode(TypeTreeIterator it, const uint8_t*& cursor, const uint8_t* end,
                                int32_t fileVersion, bool swapped, int32_t level)
{
    const char* type = ReadText(cursor, end);
    if (type == nullptr)
        return false;
    uint32_t typeOffset = InternString(type);
    // The two spellings are mapped to one, since TypeTreesEqual compares type names by their text
    // and would otherwise tell "SInt32" from "int".
    if (typeOffset == CommonOffset("SInt32"))
        typeOffset = CommonOffset("int");
    else if (typeOffset == CommonOffset("UInt32"))
        typeOffset = CommonOffset("unsigned int");
    GetNode(it).m_Type = typeOffset;

    const char* name = ReadText(cursor, end);
    if (name == nullptr)
        return false;
    GetNode(it).m_Name = InternString(name);

    uint32_t byteSize = 0, index = 0, isArray = 0, version = 0, metaFlag = 0, childCount = 0, skipped = 0;
    bool ok;
    if (fileVersion == 3)
    {
        // Version 3 has four words, without index and meta flags.
        ok = ReadWord(cursor, end, swapped, byteSize) && ReadWord(cursor, end, swapped, isArray) &&
             ReadWord(cursor, end, swapped, version) && ReadWord(cursor, end, swapped, childCount);
    }
    else if (fileVersion == 2)
    {
        // Version 2 has seven words; the second is read only to step over it.
        ok = ReadWord(cursor, end, swapped, byteSize) && ReadWord(cursor, end, swapped, skipped) &&
             ReadWord(cursor, end, swapped, index) && ReadWord(cursor, end, swapped, isArray) &&
             ReadWord(cursor, end, swapped, version) && ReadWord(cursor, end, swapped, metaFlag) &&
             ReadWord(cursor, end, swapped, childCount);
    }
    else
    {
        ok = ReadWord(cursor, end, swapped, byteSize) && ReadWord(cursor, end, swapped, index) &&
             ReadWord(cursor, end, swapped, isArray) && ReadWord(cursor, end, swapped, version) &&
             ReadWord(cursor, end, swapped, metaFlag) && ReadWord(cursor, end, swapped, childCount);
    }
    if (!ok)
        return false;

    // The reference is used up before any child is added, because AddChildNode may move the node
    // array.
    TypeTreeNode& node = GetNode(it);
    node.m_ByteSize = (int32_t)byteSize;
    node.m_IsArray = (uint8_t)(isArray & 0xff);
    node.m_Version = (int16_t)(uint16_t)version;
    // For version 3 the node keeps index -1 and no flags from MakeFreshNode, so GetByteOffset
    // answers -1 for it.
    if (fileVersion != 3)
    {
        node.m_Index = (int32_t)index;
        node.m_MetaFlag = metaFlag;
    }

    // The child limit holds for each node, not for the whole tree. A node at level 50 is refused
    // even without children, so 49 is the deepest level accepted, which bounds the recursion.
    if (childCount > kMaxExpandedChildCount || level >= kMaxExpandedNestingLevel)
    {
        ReportInvalidHeader();
        return false;
    }
    for (uint32_t i = 0; i < childCount; ++i)
    {
        const TypeTreeIterator child = AddChildNode(it);
        if (!ReadExpandedNode(child, cursor, end, fileVersion, swapped, level + 1))
            return false;
    }
    return true;
}

// Equality -----------------------------------------------------------------------------------------

bool TypeTreesEqual(TypeTreeIterator a, TypeTreeIterator b)
{
    // Two null iterators count as equal, a null and a node do not.
    if (a.IsNull() || b.IsNull())
        return a.IsNull() && b.IsNull();
    const TypeTreeNode& na = *a.GetNode();
    const TypeTreeNode& nb = *b.GetNode();
    // Index, array flag and the other meta flags are not compared, so trees that differ only there
    // are equal.
    if (na.m_ByteSize != nb.m_ByteSize || na.m_Version != nb.m_Version ||
        (na.m_MetaFlag & kMetaAlignAfter) != (nb.m_MetaFlag & kMetaAlignAfter))
        return false;
    if (!NamesEqual(a.Name(), b.Name()) || !NamesEqual(a.Type(), b.Type()))
        return false;

    TypeTreeIterator ca = a.FirstChild();
    TypeTreeIterator cb = b.FirstChild();
    while (!ca.IsNull() && !cb.IsNull())
    {
        if (!TypeTreesEqual(ca, cb))
            return false;
        ca = ca.Next();
        cb = cb.Next();
    }
    // Both lists must end together; a child left over on one side makes the trees differ.
    return ca.IsNull() && cb.IsNull();
}
