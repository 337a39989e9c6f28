// Type trees: interning, navigation, equality, and the two stored forms.
#include <gtest/gtest.h>

#include <cstring>

#include "Runtime/Serialize/Tests/TransferTestSupport.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Tests/Support/LogCapture.h"

using TransferTest::BuildTree;
using TransferTest::Bytes;

namespace
{
// Tests address this type's nodes by number in depth-first order: 0 is the root, 1 m_Count, 2
// m_Weight, 3 m_Flag, 4 m_Values with 5 Array, 6 size and 7 data, then 8 m_Label with 9 to 11
// below it. Adding, removing or reordering a member shifts those numbers and breaks the equality,
// navigation and damage tests.
struct Sample
{
    int32_t m_Count = 0;
    float m_Weight = 0.0f;
    uint8_t m_Flag = 0;
    dynamic_array<int16_t> m_Values{kMemSerialization};
    core::string m_Label;

    static const char* GetTypeString() { return "Sample"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        // A root version other than the default 1 lets the round trips notice a reader that leaves
        // m_Version at its initial value.
        transfer.SetVersion(3);
        transfer.Transfer(m_Count, "m_Count", kMetaHideInEditor);
        // 0x100 is the same bit that the equality test flips on m_Count and expects to be ignored,
        // while the raw node comparison of the compact form still covers it.
        transfer.Transfer(m_Weight, "m_Weight", 0x100);
        transfer.Transfer(m_Flag, "m_Flag");
        // The Align calls end up as meta flags in the tree. They are what makes the tree compare
        // unequal after a trip through layout 3, which drops meta flags.
        transfer.Align();
        transfer.Transfer(m_Values, "m_Values");
        transfer.Align();
        transfer.Transfer(m_Label, "m_Label");
    }
};

// Default values are enough, because the tree describes types and not contents: the empty array
// and string still yield their Array, size and data nodes.
TypeTree BuildSample()
{
    Sample sample;
    TypeTree tree;
    BuildTree(sample, tree);
    return tree;
}

// Writers of the stored forms, as serialized files lay them out.
class MetadataWriter
{
public:
    // With swapped set, multi-byte numbers are written in the reverse of the host's byte order.
    // The same flag has to be passed to ReadTree, or the counts are misread.
    explicit MetadataWriter(bool swapped) : m_Swapped(swapped) {}
    Bytes bytes;

    void Word(uint32_t value)
    {
        if (m_Swapped)
            value = __builtin_bswap32(value);
        const uint8_t* p = reinterpret_cast<const uint8_t*>(&value);
        bytes.insert(bytes.end(), p, p + 4);
    }
    // Texts are stored with their closing zero and no length in front. Being single bytes, they
    // are the same in both byte orders.
    void Text(const char* text) { bytes.insert(bytes.end(), text, text + std::strlen(text) + 1); }

    // Layout: node count, string buffer size, the nodes as raw 24-byte records, then the string
    // buffer. Type and name offsets need no translation, since the buffer they point into is
    // stored unchanged.
    void Compact(const TypeTree& tree)
    {
        Word((uint32_t)tree.GetNodeCount());
        Word((uint32_t)tree.GetStringBuffer().size());
        for (const TypeTreeNode& node : tree.GetNodes())
        {
            // The swap works on a copy, so the tree that the test later compares against stays in
            // host order.
            TypeTreeNode stored = node;
            if (m_Swapped)
            {
                // m_Depth and m_IsArray are single bytes and need no swap. A new multi-byte field
                // in the record must be added here, or the swapped round trip fails.
                stored.m_Version = (int16_t)__builtin_bswap16((uint16_t)stored.m_Version);
                stored.m_Type = __builtin_bswap32(stored.m_Type);
                stored.m_Name = __builtin_bswap32(stored.m_Name);
                stored.m_ByteSize = (int32_t)__builtin_bswap32((uint32_t)stored.m_ByteSize);
                stored.m_Index = (int32_t)__builtin_bswap32((uint32_t)stored.m_Index);
                stored.m_MetaFlag = __builtin_bswap32(stored.m_MetaFlag);
            }
            const uint8_t* p = reinterpret_cast<const uint8_t*>(&stored);
            bytes.insert(bytes.end(), p, p + sizeof(stored));
        }
        bytes.insert(bytes.end(), tree.GetStringBuffer().begin(), tree.GetStringBuffer().end());
    }

    // Writes a node and then its children, depth first. No depth is stored; a reader has to work
    // it out from the child counts. Versions 2 and 3 have their own field order, and other
    // versions share the layout without the extra word.
    void Expanded(TypeTreeIterator node, int32_t version)
    {
        const TypeTreeNode& n = *node.GetNode();
        Text(node.Type());
        Text(node.Name());
        // The count stands in front of the children, so the siblings are walked once to count them
        // and again to write them.
        uint32_t children = 0;
        for (TypeTreeIterator c = node.FirstChild(); !c.IsNull(); c = c.Next())
            ++children;
        Word((uint32_t)n.m_ByteSize);
        if (version == 3)
        {
            Word(n.m_IsArray);
            // Going through uint16_t keeps a negative version from filling the upper half of the
            // word with sign bits.
            Word((uint32_t)(uint16_t)n.m_Version);
        }
        else
        {
            if (version == 2)
                Word(0xdeadbeef);
            Word((uint32_t)n.m_Index);
            Word(n.m_IsArray);
            Word((uint32_t)(uint16_t)n.m_Version);
            Word(n.m_MetaFlag);
        }
        Word(children);
        for (TypeTreeIterator c = node.FirstChild(); !c.IsNull(); c = c.Next())
            Expanded(c, version);
    }

    // One expanded node of the current layout (version 9) with the given child count.
    void ExpandedNode(const char* type, const char* name, uint32_t childCount)
    {
        Text(type);
        Text(name);
        Word(4);
        Word(0);
        Word(0);
        Word(1);
        Word(0);
        Word(childCount);
    }

private:
    bool m_Swapped;
};

// The reader advances the cursor it is given, so consumed is the distance from the start of the
// bytes. It is set on failure too, where it tells only how far the cursor had moved.
bool ReadTree(TypeTree& tree, const Bytes& bytes, int32_t version, bool swapped, size_t* consumed = nullptr)
{
    const uint8_t* cursor = bytes.data();
    const bool ok = TypeTree::ReadFromMetadata(tree, cursor, bytes.data() + bytes.size(), version, swapped);
    if (consumed != nullptr)
        *consumed = (size_t)(cursor - bytes.data());
    return ok;
}
} // namespace

// Record and interning -------------------------------------------------------------------------------------

TEST(TypeTree, FreshTreeHasOneRoot)
{
    TypeTree tree;
    ASSERT_EQ(tree.GetNodeCount(), 1);
    const TypeTreeNode& root = tree.GetNodes()[0];
    EXPECT_EQ(root.m_Version, 1);
    EXPECT_EQ(root.m_Depth, 0);
    EXPECT_EQ(root.m_IsArray, 0);
    // Offset 0 without the common bit refers to the tree's own buffer, which is still empty here.
    EXPECT_EQ(root.m_Type, 0u);
    EXPECT_EQ(root.m_Name, 0u);
    EXPECT_EQ(root.m_ByteSize, -1);
    EXPECT_EQ(root.m_Index, -1);
    EXPECT_EQ(root.m_MetaFlag, 0u);
    EXPECT_TRUE(tree.GetStringBuffer().empty());
    EXPECT_TRUE(tree.GetByteOffsets().empty());
}

TEST(TypeTree, InternsCommonTextsByOffsetAndOwnTextsOnce)
{
    TypeTree tree;
    // Offsets count from the start of the shared block and include closing zeros: the last name
    // starts at 1015, has 26 characters and a zero, and so ends at 1042, where the empty text is
    // found. Stored trees carry these offsets, so the block's order must not change.
    const struct
    {
        const char* text;
        uint32_t offset;
    } common[] = {{"AABB", 0},
                  {"Base", 55},
                  {"int", 222},
                  {"m_Script", 490},
                  {"string", 840},
                  {"unsigned int", 934},
                  {"m_ScriptingClassIdentifier", 1015},
                  {"", 1042}};
    for (const auto& c : common)
        EXPECT_EQ(tree.InternString(c.text), c.offset | kTypeTreeCommonStringBit) << c.text;
    // A pointer that already lies inside the block is taken as it is.
    EXPECT_EQ(tree.InternString(kCommonStringBlock + 222), 222u | kTypeTreeCommonStringBit);

    // Own texts are appended with their zero: "m_Speed" takes bytes 0 to 7, so "m_Other" starts at
    // 8 and the buffer ends at 16. Interning "m_Speed" again returns 0 and adds nothing.
    const uint32_t first = tree.InternString("m_Speed");
    const uint32_t other = tree.InternString("m_Other");
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(other, 8u);
    EXPECT_EQ(tree.InternString("m_Speed"), first);
    EXPECT_EQ(tree.GetStringBuffer().size(), 16u);
    EXPECT_STREQ(tree.ResolveString(other), "m_Other");
    EXPECT_TRUE(tree.GetByteOffsets().empty());
}

TEST(TypeTree, DamagedNameOffsetsResolveToEmptyText)
{
    TypeTree tree;
    tree.InternString("m_Speed");
    // The buffer holds 8 bytes, so offset 8 is the first one outside it.
    EXPECT_STREQ(tree.ResolveString(8), "");
    EXPECT_STREQ(tree.ResolveString(0x7fffffff), "");
    // The last valid common offset is 1042, so 1043 is just past the block. An offset into the
    // middle of a text is not refused: 1 lands inside "AABB" and gives "ABB".
    EXPECT_STREQ(tree.ResolveString(kTypeTreeCommonStringBit | 1043), "");
    EXPECT_STREQ(tree.ResolveString(kTypeTreeCommonStringBit | 1), "ABB");
}

TEST(TypeTree, ByteOffsetsGrowOnDemand)
{
    TypeTree tree;
    TypeTreeIterator root = tree.Root();
    // The slot is picked by m_Index, which is -1 in a fresh root, so it has to be set before the
    // offset. Index 3 grows the table to 4 entries, and the untouched ones read -1.
    tree.GetNode(root).m_Index = 3;
    tree.SetByteOffset(root, 12);
    ASSERT_EQ(tree.GetByteOffsets().size(), 4u);
    EXPECT_EQ(tree.GetByteOffsets()[0], -1);
    EXPECT_EQ(tree.GetByteOffset(root), 12);
}

// Navigation -------------------------------------------------------------------------------------------

TEST(TypeTree, Navigation)
{
    const TypeTree tree = BuildSample();
    // Base: m_Count, m_Weight, m_Flag, m_Values (Array: size, data), m_Label (Array: size, data)
    const TypeTreeIterator root = tree.Root();
    EXPECT_TRUE(root.Father().IsNull());
    EXPECT_TRUE(root.Next().IsNull());

    const TypeTreeIterator count = root.FirstChild();
    EXPECT_STREQ(count.Name(), "m_Count");
    EXPECT_TRUE(count.FirstChild().IsNull());
    EXPECT_EQ(count.Father(), root);

    // Three steps from m_Count pass m_Weight and m_Flag and reach m_Values.
    const TypeTreeIterator values = count.Next().Next().Next();
    EXPECT_STREQ(values.Name(), "m_Values");
    const TypeTreeIterator label = values.Next();
    EXPECT_STREQ(label.Name(), "m_Label");
    EXPECT_TRUE(label.Next().IsNull());
    // LastSibling walks to the end of the level, and a node that is already last returns itself.
    EXPECT_EQ(count.LastSibling(), label);
    EXPECT_EQ(label.LastSibling(), label);

    // Down from m_Values to Array, down again to size, then across to data, which carries the
    // element type.
    const TypeTreeIterator data = values.FirstChild().FirstChild().Next();
    EXPECT_STREQ(data.Name(), "data");
    EXPECT_STREQ(data.Type(), "SInt16");
    EXPECT_TRUE(data.Next().IsNull());
    EXPECT_EQ(data.Father().Father(), values);

    // A default iterator belongs to no tree. Each step from it gives another null iterator and its
    // name is an empty text, so chained steps need no check in between.
    const TypeTreeIterator none;
    EXPECT_TRUE(none.FirstChild().IsNull());
    EXPECT_TRUE(none.Next().IsNull());
    EXPECT_TRUE(none.Father().IsNull());
    EXPECT_EQ(none.GetNode(), nullptr);
    EXPECT_STREQ(none.Name(), "");
}

// Equality -------------------------------------------------------------------------------------------------

TEST(TypeTree, Equality)
{
    const TypeTree base = BuildSample();
    // The temporary tree lives until the comparison is finished. Keeping its Root() in a variable
    // instead would leave an iterator into a destroyed tree.
    EXPECT_TRUE(TypeTreesEqual(base.Root(), BuildSample().Root()));

    // equal is the result expected after apply has changed one otherwise identical tree.
    struct Change
    {
        const char* what;
        void (*apply)(TypeTree&);
        bool equal;
    };
    const Change changes[] = {
        {"meta 0x100 only", [](TypeTree& t) { t.GetNode(TypeTreeIterator(&t, 1)).m_MetaFlag ^= 0x100; },
         true},
        {"index and depth-free fields",
         [](TypeTree& t)
         {
             // Node 5 is the Array node below m_Values, so clearing m_IsArray really changes it,
             // yet neither that field nor m_Index takes part in equality.
             t.GetNode(TypeTreeIterator(&t, 1)).m_Index = 99;
             t.GetNode(TypeTreeIterator(&t, 5)).m_IsArray = 0;
         },
         true},
        {"align flag", [](TypeTree& t) { t.GetNode(TypeTreeIterator(&t, 1)).m_MetaFlag ^= kMetaAlignAfter; },
         false},
        {"version", [](TypeTree& t) { t.GetNode(TypeTreeIterator(&t, 2)).m_Version = 2; }, false},
        {"byte size", [](TypeTree& t) { t.GetNode(TypeTreeIterator(&t, 3)).m_ByteSize = 4; }, false},
        {"name", [](TypeTree& t) { t.SetName(TypeTreeIterator(&t, 1), "m_Amount"); }, false},
        {"type", [](TypeTree& t) { t.SetType(TypeTreeIterator(&t, 1), "unsigned int"); }, false},
        {"one child more", [](TypeTree& t) { t.AddChildNode(TypeTreeIterator(&t, 0)); }, false},
    };
    for (const Change& change : changes)
    {
        // A new tree for each row keeps earlier changes from adding up and hiding which one made
        // the difference.
        TypeTree changed = BuildSample();
        change.apply(changed);
        EXPECT_EQ(TypeTreesEqual(base.Root(), changed.Root()), change.equal) << change.what;
        // Comparing in both directions matters most for the added child, where a walk led by the
        // shorter tree could stop before reaching it.
        EXPECT_EQ(TypeTreesEqual(changed.Root(), base.Root()), change.equal) << change.what;
    }

    // Own-buffer names compare as texts across trees.
    TypeTree a, b;
    // The 8 bytes of "padding" move "m_Custom" to offset 8 in b, while it sits at 0 in a. "Base"
    // comes from the common block and takes no room in either buffer.
    b.InternString("padding");
    a.SetType(a.Root(), "Base");
    b.SetType(b.Root(), "Base");
    a.SetName(a.Root(), "m_Custom");
    b.SetName(b.Root(), "m_Custom");
    EXPECT_NE(a.GetNodes()[0].m_Name, b.GetNodes()[0].m_Name);
    EXPECT_TRUE(TypeTreesEqual(a.Root(), b.Root()));
}

// Stored forms ---------------------------------------------------------------------------------------------

TEST(TypeTreeStored, CompactFormRoundTripsInBothByteOrders)
{
    const TypeTree built = BuildSample();
    for (bool swapped : {false, true})
    {
        SCOPED_TRACE(swapped);
        MetadataWriter writer(swapped);
        writer.Compact(built);
        writer.bytes.push_back(0xAB); // what follows the tree stays unread
        // The version selects the form: 10, 12 and 15 are read as compact, while 11 is read as
        // expanded in the next test.
        for (int32_t version : {10, 12, 15})
        {
            TypeTree read;
            size_t consumed = 0;
            ASSERT_TRUE(ReadTree(read, writer.bytes, version, swapped, &consumed));
            EXPECT_EQ(consumed, writer.bytes.size() - 1);
            EXPECT_TRUE(TypeTreesEqual(built.Root(), read.Root()));
            ASSERT_EQ(read.GetNodeCount(), built.GetNodeCount());
            // Stricter than TypeTreesEqual, which ignores m_Index, m_IsArray and meta bit 0x100.
            // String offsets have to match too, since the buffer is stored as it was.
            EXPECT_EQ(std::memcmp(read.GetNodes().data(), built.GetNodes().data(),
                                  sizeof(TypeTreeNode) * (size_t)built.GetNodeCount()),
                      0);
            EXPECT_TRUE(read.GetByteOffsets().empty());
        }
    }
}

TEST(TypeTreeStored, ExpandedFormRoundTripsInEveryLayout)
{
    const TypeTree built = BuildSample();
    for (bool swapped : {false, true})
    {
        for (int32_t version : {2, 3, 5, 9, 11})
        {
            SCOPED_TRACE(testing::Message() << "version " << version << " swapped " << swapped);
            MetadataWriter writer(swapped);
            writer.Expanded(built.Root(), version);
            TypeTree read;
            size_t consumed = 0;
            ASSERT_TRUE(ReadTree(read, writer.bytes, version, swapped, &consumed));
            EXPECT_EQ(consumed, writer.bytes.size());
            // The oldest layout has no meta flags, so its alignment points are unknown.
            EXPECT_EQ(TypeTreesEqual(built.Root(), read.Root()), version != 3);
            // An assertion rather than an expectation, because the loop below indexes both trees
            // by the same number.
            ASSERT_EQ(read.GetNodeCount(), built.GetNodeCount());
            for (int32_t i = 0; i < built.GetNodeCount(); ++i)
            {
                const TypeTreeNode& a = built.GetNodes()[(size_t)i];
                const TypeTreeNode& b = read.GetNodes()[(size_t)i];
                // Depth is not in the stored bytes, so this checks the value rebuilt from the
                // nesting.
                EXPECT_EQ(a.m_Depth, b.m_Depth);
                EXPECT_EQ(a.m_IsArray, b.m_IsArray);
                EXPECT_EQ(a.m_ByteSize, b.m_ByteSize);
                EXPECT_EQ(a.m_Version, b.m_Version);
                // Names are compared as texts because the expanded form stores no offsets; the
                // reader interns them again.
                EXPECT_STREQ(TypeTreeIterator(&built, i).Name(), TypeTreeIterator(&read, i).Name());
                EXPECT_STREQ(TypeTreeIterator(&built, i).Type(), TypeTreeIterator(&read, i).Type());
                // The oldest layout stores neither index nor meta flags.
                EXPECT_EQ(b.m_Index, version == 3 ? -1 : a.m_Index);
                EXPECT_EQ(b.m_MetaFlag, version == 3 ? 0u : a.m_MetaFlag);
            }
        }
    }
}

TEST(TypeTreeStored, Int32NamesBecomeIntInTheExpandedFormOnly)
{
    TypeTree tree;
    tree.SetType(tree.Root(), "Base");
    // The children become nodes 1 and 2 in the order they are added.
    tree.SetType(tree.AddChildNode(tree.Root()), "SInt32");
    tree.SetType(tree.AddChildNode(tree.Root()), "UInt32");

    MetadataWriter expanded(false);
    expanded.Expanded(tree.Root(), 9);
    TypeTree read;
    ASSERT_TRUE(ReadTree(read, expanded.bytes, 9, false));
    EXPECT_STREQ(TypeTreeIterator(&read, 1).Type(), "int");
    EXPECT_STREQ(TypeTreeIterator(&read, 2).Type(), "unsigned int");
    // The replaced name refers to "int" at 222 in the common block and takes no space in the
    // tree's own buffer.
    EXPECT_EQ(read.GetNodes()[1].m_Type, 222u | kTypeTreeCommonStringBit);

    MetadataWriter compact(false);
    compact.Compact(tree);
    // The tree from the first read is reused, so reading has to replace the old nodes; otherwise
    // node 1 would still say "int".
    ASSERT_TRUE(ReadTree(read, compact.bytes, 15, false));
    EXPECT_STREQ(TypeTreeIterator(&read, 1).Type(), "SInt32");
    EXPECT_STREQ(TypeTreeIterator(&read, 2).Type(), "UInt32");
}

// A node may have 5000 children and no more. The refused counts come without any children, and the
// log message tells a refused count from input that merely ran out.
TEST(TypeTreeStored, ExpandedChildCountLimit)
{
    const struct
    {
        uint32_t children;
        bool ok;
    } cases[] = {{5000, true}, {5001, false}, {0xffffffffu, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.children);
        MetadataWriter writer(false);
        writer.ExpandedNode("Base", "Base", c.children);
        if (c.ok)
        {
            for (uint32_t i = 0; i < c.children; ++i)
                writer.ExpandedNode("int", "x", 0);
        }
        // The capture has to exist before the read, since the message is logged during it.
        LogCapture log;
        TypeTree tree;
        EXPECT_EQ(ReadTree(tree, writer.bytes, 9, false), c.ok);
        EXPECT_EQ(log.Contains("Fatal error while reading file. Header is invalid!"), !c.ok);
        if (c.ok)
        {
            // The root plus its 5000 children.
            EXPECT_EQ(tree.GetNodeCount(), 5001);
        }
    }
}

// Builds a chain with one child per level, numbered from 0. Depth 49, which is 50 levels, is
// accepted, and one level more is refused with the header message.
TEST(TypeTreeStored, ExpandedNestingLimit)
{
    for (int32_t deepest : {49, 50})
    {
        SCOPED_TRACE(deepest);
        MetadataWriter writer(true);
        for (int32_t level = 0; level <= deepest; ++level)
            writer.ExpandedNode("Node", "n", level < deepest ? 1 : 0);
        LogCapture log;
        TypeTree tree;
        const bool ok = ReadTree(tree, writer.bytes, 9, true);
        EXPECT_EQ(ok, deepest < 50);
        EXPECT_EQ(log.Contains("Header is invalid"), deepest >= 50);
        if (ok)
        {
            EXPECT_EQ(tree.GetNodes().back().m_Depth, 49);
        }
    }
}

TEST(TypeTreeStored, DamagedMetadataFailsWithoutReadingPastIt)
{
    const TypeTree built = BuildSample();
    MetadataWriter compact(false);
    compact.Compact(built);
    MetadataWriter expanded(false);
    expanded.Expanded(built.Root(), 9);

    // Every truncation of either form fails; the reader never looks beyond the given end.
    for (size_t length = 0; length < compact.bytes.size(); ++length)
    {
        // The cut is a copy, so the end handed to the reader is the end of the shortened data.
        // Length 0 covers input without even a header.
        Bytes cut(compact.bytes.begin(), compact.bytes.begin() + (long)length);
        TypeTree tree;
        EXPECT_FALSE(ReadTree(tree, cut, 15, false)) << length;
    }
    for (size_t length = 0; length < expanded.bytes.size(); ++length)
    {
        Bytes cut(expanded.bytes.begin(), expanded.bytes.begin() + (long)length);
        TypeTree tree;
        EXPECT_FALSE(ReadTree(tree, cut, 9, false)) << length;
    }

    struct Case
    {
        const char* what;
        Bytes bytes;
    };
    // Read as signed numbers both counts are -1, and a total size worked out in 32 bits would
    // wrap. The zeros after the header leave just 56 bytes, far too few for either count.
    MetadataWriter huge(false);
    huge.Word(0xffffffffu);
    huge.Word(0xffffffffu);
    huge.bytes.resize(64, 0);
    // A well-formed header with zero nodes is refused as well, since a tree needs its root.
    MetadataWriter empty(false);
    empty.Word(0);
    empty.Word(0);
    Bytes badDepth = compact.bytes;
    // 8 header bytes plus two 24-byte nodes lead to node 2, and its depth is the byte after the
    // 2-byte version. The node before it has depth 1, so a depth of 9 has no parent to hang on.
    badDepth[8 + 24 * 2 + 2] = 9; // node 2 jumps levels
    const Case cases[] = {
        {"counts near 2^32", huge.bytes},
        {"no root", empty.bytes},
        {"depth jump", badDepth},
    };
    for (const Case& c : cases)
    {
        TypeTree tree;
        EXPECT_FALSE(ReadTree(tree, c.bytes, 15, false)) << c.what;
        // A failed read still leaves at least one node, so code that asks for the root afterwards
        // finds one.
        EXPECT_GE(tree.GetNodeCount(), 1) << c.what;
    }
}

TEST(TypeTreeStored, UnterminatedStringBufferIsClosed)
{
    TypeTree tree;
    tree.SetName(tree.Root(), "m_Name2");
    MetadataWriter writer(false);
    writer.Compact(tree);
    writer.bytes.pop_back(); // drop the zero byte and shrink the stored size to match
    // Byte 4 is the low byte of the second word, the string buffer size, on a little-endian host.
    // "m_Name2" with its zero took 8 bytes, so 7 leaves the text without an end, and the reader
    // has to add the zero itself.
    writer.bytes[4] = 7;
    TypeTree read;
    ASSERT_TRUE(ReadTree(read, writer.bytes, 15, false));
    EXPECT_STREQ(read.Root().Name(), "m_Name2");
}
