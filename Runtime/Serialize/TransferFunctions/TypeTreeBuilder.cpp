/*
 * Builds a type tree from nested calls. BeginField adds a node under the current one and makes it
 * current; EndField folds its size and alignment mark into the father and steps back up. The
 * setters act on whichever node is current, so they belong between its begin and end, and each
 * begin needs a matching end. The array, string, typeless and reference methods are fixed
 * sequences of these calls.
 */
#include "Runtime/Serialize/TransferFunctions/TypeTreeBuilder.h"

#include <cstdio>

#include "Runtime/Objects/BaseClasses/ClassRegistry.h"

TypeTreeBuilder::TypeTreeBuilder(TypeTree& tree, uint32_t flags, const void* object, int32_t objectSize)
    : TransferBase(flags), m_Tree(tree), m_Current(), m_ObjectBase(static_cast<const uint8_t*>(object)),
      m_ObjectSize(objectSize), m_ScriptBase(nullptr), m_ScriptSize(0), m_NextIndex(0)
{
}

void TypeTreeBuilder::BeginField(const char* name, const char* type, const void* address, uint32_t metaFlags)
{
    TypeTreeIterator node;
    if (m_Current.IsNull())
    {
        // A new root describes a new layout: nothing of an earlier one may remain.
        m_Tree.Reset();
        node = m_Tree.Root();
        m_Tree.GetNode(node).m_MetaFlag = metaFlags;
    }
    else
    {
        const uint32_t inherited = m_Tree.GetNode(m_Current).m_MetaFlag;
        node = m_Tree.AddChildNode(m_Current);
        // A child takes on its father's flags as they are at this moment; flags added to the
        // father later don't reach it. The any-child-aligned mark is masked out because it
        // describes a node's own children and travels upward, in EndField.
        m_Tree.GetNode(node).m_MetaFlag = (metaFlags | inherited) & ~(uint32_t)kMetaAnyChildAligned;
    }

    m_Tree.SetType(node, type);
    m_Tree.SetName(node, name);
    TypeTreeNode& n = m_Tree.GetNode(node);
    n.m_ByteSize = 0;
    // Tests the merged flags, so children of an uncounted field get -1 as well, and the running
    // index doesn't advance for them.
    if ((n.m_MetaFlag & kMetaUncountedField) != 0 && (m_Flags & kTransferSkipUncountedFieldIndices) != 0)
        n.m_Index = -1;
    else
        n.m_Index = m_NextIndex++;

    m_Current = node;
    // Must follow the change of current node, since the offset is written to m_Current.
    RecordByteOffset(address);
}

void TypeTreeBuilder::RecordByteOffset(const void* address)
{
    if (address == nullptr || m_ObjectBase == nullptr)
        return;
    const uint8_t* at = static_cast<const uint8_t*>(address);
    // Subtracts integers, not pointers, because the address may belong to a different object, such
    // as a local array element.
    const int64_t d = (int64_t)((intptr_t)at - (intptr_t)m_ObjectBase);
    if (d >= 0 && d < m_ObjectSize)
    {
        m_Tree.SetByteOffset(m_Current, (int32_t)d);
        return;
    }
    if (m_ScriptBase == nullptr)
        return;
    const int64_t s = (int64_t)((intptr_t)at - (intptr_t)m_ScriptBase);
    // Bit 31 tells the two ranges apart: offset 0x10 in the script instance is stored as
    // 0x80000010.
    if (s >= 0 && s < m_ScriptSize)
        m_Tree.SetByteOffset(m_Current, (int32_t)((uint32_t)s | 0x80000000u));
}

void TypeTreeBuilder::EndField()
{
    if (m_Current.IsNull())
        return;
    const TypeTreeIterator closed = m_Current;
    m_Current = closed.Father();
    if (m_Current.IsNull())
        return;
    const TypeTreeNode& child = m_Tree.GetNode(closed);
    TypeTreeNode& parent = m_Tree.GetNode(m_Current);
    // Sizes of 4 and 8 add up to 12, but a single child of unknown size (-1) makes the father -1,
    // and so on up to the root.
    if (parent.m_ByteSize != -1 && child.m_ByteSize != -1)
        parent.m_ByteSize += child.m_ByteSize;
    else
        parent.m_ByteSize = -1;
    if ((child.m_MetaFlag & kMetaAnyChildAligned) != 0)
        parent.m_MetaFlag |= kMetaAnyChildAligned;
}

void TypeTreeBuilder::BeginArrayField(const char* name, const char* type, const void* sizeAddress,
                                      uint32_t metaFlags)
{
    BeginField(name, type, nullptr, metaFlags);
    m_Tree.GetNode(m_Current).m_IsArray = 1;
    // The count is the array node's first child; the caller then describes one element as the
    // second and closes with EndArrayField.
    BeginField("size", "int", sizeAddress, kMetaNone);
    SetByteSize(4);
    EndField();
}

void TypeTreeBuilder::EndArrayField()
{
    // Replaces the sum gathered from the children (4 plus one element), since the real size
    // depends on the stored count.
    SetByteSize(-1);
    EndField();
}

void TypeTreeBuilder::SetVersion(int version)
{
    if (!m_Current.IsNull())
        m_Tree.GetNode(m_Current).m_Version = (int16_t)version;
}

void TypeTreeBuilder::AddMetaFlag(uint32_t metaFlags)
{
    if (!m_Current.IsNull())
        m_Tree.GetNode(m_Current).m_MetaFlag |= metaFlags;
}

void TypeTreeBuilder::SetByteSize(int32_t size)
{
    if (!m_Current.IsNull())
        m_Tree.GetNode(m_Current).m_ByteSize = size;
}

void TypeTreeBuilder::Align()
{
    if (m_Current.IsNull())
        return;
    const TypeTreeIterator first = m_Current.FirstChild();
    if (first.IsNull())
        return;
    // Padding after the last child aligns whatever follows the current node's content. Call this
    // after that child has ended and before the current node does.
    m_Tree.GetNode(first.LastSibling()).m_MetaFlag |= kMetaAlignAfter;
    m_Tree.GetNode(m_Current).m_MetaFlag |= kMetaAnyChildAligned;
}

void TypeTreeBuilder::BeginTypelessData(const char* name, uint32_t metaFlags)
{
    BeginArrayField(name, "TypelessData", nullptr, metaFlags);
    BeginField("data", "UInt8", nullptr, metaFlags);
    SetByteSize(1);
    EndField();
    SetByteSize(-1);
    EndField();
    // The typeless node is already closed here, so it is the father's last child and receives the
    // mark.
    Align();
}

void TypeTreeBuilder::TransferStringBody()
{
    BeginArrayField("Array", "Array", nullptr, kMetaHideInEditor);
    BeginField("data", "char", nullptr, kMetaNone);
    SetByteSize(1);
    EndField();
    EndArrayField();
    Align();
}

void TypeTreeBuilder::BeginPPtrField(const char* name, int32_t classID, const void* address,
                                     uint32_t metaFlags)
{
    // Class names are short; a longer one is cut, never overrun.
    char type[160];
    std::snprintf(type, sizeof(type), "PPtr<%s>", ClassIDToString(classID));
    BeginField(name, type, address, metaFlags);
}

void TypeTreeBuilder::TransferPPtr(int32_t&, int32_t)
{
    // The two children add 4 + 8 = 12 bytes to the enclosing reference node.
    BeginField("m_FileID", "int", nullptr, kMetaHideInEditor);
    SetByteSize(4);
    EndField();
    BeginField("m_PathID", "SInt64", nullptr, kMetaHideInEditor);
    SetByteSize(8);
    EndField();
}
