// The stream kinds, the remapper and the tree builder on records of every field family.
#include <gtest/gtest.h>

#include <utility>

#include "Runtime/Core/Allocator/MemoryManager.h"
#include "Runtime/Core/Allocator/StackAllocator.h"
#include "Runtime/Core/Allocator/TLSAllocator.h"
#include "Runtime/Objects/Tests/ObjectTestClasses.h"
#include "Runtime/Serialize/StreamedResource.h"
#include "Runtime/Serialize/Tests/TransferTestSupport.h"
#include "Runtime/Serialize/TransferFunctions/TransferStringArray.h"
#include "Tests/Support/LogCapture.h"

using TransferTest::BuildTree;
using TransferTest::Bytes;
using TransferTest::ExpectTree;
using TransferTest::ReadResult;
using TransferTest::ReadValue;
using TransferTest::ReadWith;
using TransferTest::RecordingFunctor;
using TransferTest::SwapStream;
using TransferTest::ToArray;
using TransferTest::WriteValue;
using TransferTest::WriteWith;

namespace
{
// {int, bool, aligned, string, reference, streamed resource}: the layout the stored form is pinned on.
struct TestRecord
{
    // The initial value differs from what MakeTestRecord sets, as do the defaults of the other
    // fields, so a reader that skips a field cannot pass the comparison afterwards.
    int32_t m_Int = 0;
    bool m_Bool = false;
    core::string m_Text;
    PPtr<Object> m_Ref;
    StreamedResource m_Resource;

    static const char* GetTypeString() { return "TestRecord"; }

    // The order of calls is the stored layout, and the writer, both readers and the tree builder
    // all run this one template. Reordering or adding a call changes kTestRecordBytes, the
    // expected tree and the node numbers used in BuilderDescribesTheStream.
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Int, "m_Int");
        transfer.Transfer(m_Bool, "m_Bool");
        // The bool takes one byte at offset 4, so this adds three bytes and the text's length
        // starts at offset 8.
        transfer.Align();
        transfer.Transfer(m_Text, "m_Text");
        // With "abc" the text ends at offset 15 (8 + 4 + 3), and one byte of padding brings the
        // reference to 16. The reference itself is 12 bytes, a multiple of four, so no Align
        // follows it.
        transfer.Align();
        transfer.Transfer(m_Ref, "m_Ref");
        transfer.Transfer(m_Resource, "m_Resource");
    }

    // Compares all five transferred fields. A field added to Transfer has to be added here too, or
    // the read-back tests would not notice that it was lost.
    bool operator==(const TestRecord& o) const
    {
        return m_Int == o.m_Int && m_Bool == o.m_Bool && m_Text == o.m_Text && m_Ref == o.m_Ref &&
               m_Resource == o.m_Resource;
    }
};

// The values are picked to expose layout mistakes: the four bytes of 0x11223344 all differ, so a
// wrong byte order shows, and "abc" and "ab" need one and two bytes of padding.
TestRecord MakeTestRecord()
{
    TestRecord record;
    record.m_Int = 0x11223344;
    record.m_Bool = true;
    record.m_Text = "abc";
    record.m_Ref.SetInstanceID(1234);
    record.m_Resource = StreamedResource("ab", 16, 32);
    return record;
}

// The 52 bytes are written out by hand, low byte first, so the writer and the reader are each
// checked against a fixed form and not just against each other. The instance ID 1234 is 0x4D2,
// stored as D2 04 00 00. m_Offset starts at byte 36, which shows that 64-bit values are aligned to
// four bytes and not to eight.
const Bytes kTestRecordBytes = {
    0x44, 0x33, 0x22, 0x11,                         // m_Int
    0x01, 0x00, 0x00, 0x00,                         // m_Bool, padding
    0x03, 0x00, 0x00, 0x00, 'a',  'b',  'c',  0x00, // m_Text, padding
    0xD2, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // m_Ref: instance ID, path ID 0
    0x00, 0x00, 0x00, 0x00,                         //
    0x02, 0x00, 0x00, 0x00, 'a',  'b',  0x00, 0x00, // m_Source, padding
    0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // m_Offset
    0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // m_Size
};

// Every container and pair family, with values long enough to cross 256-byte cache blocks.
struct ContainerRecord
{
    dynamic_array<int32_t> m_Ints{kMemSerialization};
    std::vector<uint16_t> m_Shorts;
    dynamic_array<core::string> m_Names{kMemSerialization};
    dynamic_array<std::pair<int32_t, core::string>> m_Pairs{kMemSerialization};
    dynamic_array<PPtr<Object>> m_Refs{kMemSerialization};
    SharedString m_Shared;
    double m_Double = 0.0;
    int64_t m_Long = 0;
    int8_t m_Small = 0;
    char m_Char = 0;

    static const char* GetTypeString() { return "ContainerRecord"; }

    // Explicit Align calls stand after the fields that can end off a four-byte boundary at this
    // level. m_Names gets none, because its string elements are aligned one by one, as the tree in
    // ArrayNodesAndStringElements shows.
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Ints, "m_Ints");
        transfer.Transfer(m_Shorts, "m_Shorts");
        // Seven shorts after a four-byte count make 18 bytes, so two bytes of padding follow with
        // the values of MakeContainerRecord.
        transfer.Align();
        transfer.Transfer(m_Names, "m_Names");
        transfer.Transfer(m_Pairs, "m_Pairs");
        // The flag is passed for the array field but reaches the nodes below it as well:
        // ArrayNodesAndStringElements expects it on the Array, size, data, m_FileID and m_PathID
        // nodes.
        transfer.Transfer(m_Refs, "m_Refs", kMetaStrongReference);
        transfer.Transfer(m_Shared, "m_Shared");
        transfer.Align();
        transfer.Transfer(m_Double, "m_Double");
        transfer.Transfer(m_Long, "m_Long");
        transfer.Transfer(m_Small, "m_Small");
        transfer.Transfer(m_Char, "m_Char");
        // m_Small and m_Char share one four-byte word, so this single Align pads both, and the
        // tree marks just m_Char, the last field before it.
        transfer.Align();
    }
};

// Builds values that make a lost or misplaced byte visible: 100 ints take 400 bytes, one name has
// 300 characters, an empty string sits between two filled ones, and there are a null reference and
// negative numbers. The largest products, 99 * 1000003 = 99000297 and 6 * 4099 = 24594, still fit
// int32_t and uint16_t.
ContainerRecord MakeContainerRecord()
{
    ContainerRecord record;
    for (int32_t i = 0; i < 100; ++i)
        record.m_Ints.push_back(i * 1000003);
    for (uint16_t i = 0; i < 7; ++i)
        record.m_Shorts.push_back((uint16_t)(i * 4099));
    record.m_Names.push_back(core::string(300, 'x'));
    record.m_Names.push_back(core::string());
    record.m_Names.push_back(core::string("five5"));
    record.m_Pairs.push_back({7, core::string("seven")});
    record.m_Pairs.push_back({-1, core::string()});
    record.m_Refs.push_back(PPtr<Object>(42));
    record.m_Refs.push_back(PPtr<Object>(0));
    record.m_Shared.AssignWithLabel("shared text", kMemSerialization);
    record.m_Double = -1.0e300;
    record.m_Long = -0x123456789abcdefLL;
    record.m_Small = -7;
    record.m_Char = 'q';
    return record;
}

// Compares field by field so that a failure names the field. The four-iterator form of std::equal
// also returns false when the lengths differ, so the arrays need no separate size check.
void ExpectContainersEqual(const ContainerRecord& a, const ContainerRecord& b)
{
    EXPECT_TRUE(std::equal(a.m_Ints.begin(), a.m_Ints.end(), b.m_Ints.begin(), b.m_Ints.end()));
    EXPECT_EQ(a.m_Shorts, b.m_Shorts);
    EXPECT_TRUE(std::equal(a.m_Names.begin(), a.m_Names.end(), b.m_Names.begin(), b.m_Names.end()));
    // The loop below indexes both arrays with a's size, so unequal sizes have to stop here.
    // ASSERT_EQ returns from this helper alone: the later fields then go unchecked, and the
    // calling test carries on.
    ASSERT_EQ(a.m_Pairs.size(), b.m_Pairs.size());
    for (size_t i = 0; i < a.m_Pairs.size(); ++i)
        EXPECT_EQ(a.m_Pairs[i], b.m_Pairs[i]);
    EXPECT_TRUE(std::equal(a.m_Refs.begin(), a.m_Refs.end(), b.m_Refs.begin(), b.m_Refs.end()));
    // Compares the characters, because the two records hold separate SharedString objects.
    EXPECT_STREQ(a.m_Shared.c_str(), b.m_Shared.c_str());
    EXPECT_EQ(a.m_Double, b.m_Double);
    EXPECT_EQ(a.m_Long, b.m_Long);
    EXPECT_EQ(a.m_Small, b.m_Small);
    EXPECT_EQ(a.m_Char, b.m_Char);
}
} // namespace

// The pinned record ----------------------------------------------------------------------------------

TEST(TransferRecord, WriterProducesTheStoredBytes)
{
    TestRecord record = MakeTestRecord();
    EXPECT_EQ(WriteValue(record), kTestRecordBytes);
}

TEST(TransferRecord, ReaderReadsTheStoredBytesBack)
{
    TestRecord read;
    const ReadResult result = ReadValue<SequentialBinaryReader>(kTestRecordBytes, read);
    EXPECT_FALSE(result.failed);
    // A correct value is not enough: the reader must also end exactly at the end of the stream,
    // padding included, or the next object read from it would start at the wrong place.
    EXPECT_EQ(result.consumed, kTestRecordBytes.size());
    EXPECT_TRUE(read == MakeTestRecord());
}

TEST(TransferRecord, SwappedReaderReadsTheOtherByteOrder)
{
    TestRecord record = MakeTestRecord();
    TypeTree tree;
    BuildTree(record, tree);
    // A plain reversal of the stream would be wrong, since each value has to be reversed at its
    // own width. The tree supplies those widths: m_Int turns from 44 33 22 11 into 11 22 33 44,
    // while the characters of m_Text keep their order.
    const Bytes swapped = SwapStream(kTestRecordBytes, tree);
    // Guards the test itself: if SwapStream changed nothing, the check below would no longer say
    // anything about the swapped byte order.
    EXPECT_NE(swapped, kTestRecordBytes);

    TestRecord read;
    const ReadResult result = ReadValue<SwappedBinaryReader>(swapped, read, kTransferSwapEndian);
    EXPECT_FALSE(result.failed);
    EXPECT_EQ(result.consumed, swapped.size());
    EXPECT_TRUE(read == record);
}

// Reference type names come from the class registry.
class TransferRecordTree : public ObjectTests::ObjectSystemFixture
{
};

// Uses the fixture because the expected rows contain the type name PPtr<Object>. The tests that
// need a tree just for SwapStream do not compare type names and run without it.
TEST_F(TransferRecordTree, BuilderDescribesTheStream)
{
    TestRecord record = MakeTestRecord();
    TypeTree tree;
    BuildTree(record, tree);
    const uint32_t A = kMetaAlignAfter, C = kMetaAnyChildAligned;
    // A row holds depth, field name, type name, byte size and meta flags. The size is -1 when a
    // string or array inside makes it variable; m_Ref is fixed at 12 = 4 + 8. An Align call puts A
    // on the field before it and C on the nodes around that field, which is why Base has C but not
    // A.
    ExpectTree(tree, {
                         {0, "Base", "TestRecord", -1, C},
                         {1, "m_Int", "int", 4, 0},
                         {1, "m_Bool", "bool", 1, A},
                         {1, "m_Text", "string", -1, A | C},
                         {2, "Array", "Array", -1, 1 | A},
                         {3, "size", "int", 4, 1},
                         {3, "data", "char", 1, 1},
                         {1, "m_Ref", "PPtr<Object>", 12, 0},
                         {2, "m_FileID", "int", 4, 1},
                         {2, "m_PathID", "SInt64", 8, 1},
                         {1, "m_Resource", "StreamedResource", -1, C},
                         {2, "m_Source", "string", -1, 1 | A | C},
                         {3, "Array", "Array", -1, 1 | A},
                         {4, "size", "int", 4, 1},
                         {4, "data", "char", 1, 1},
                         {2, "m_Offset", "UInt64", 8, 1},
                         {2, "m_Size", "UInt64", 8, 1},
                     });
    // Running indices in visiting order; byte offsets for fields inside the record.
    for (int32_t i = 0; i < tree.GetNodeCount(); ++i)
        EXPECT_EQ(tree.GetNodes()[(size_t)i].m_Index, i);
    // Node 4 is the Array node below m_Text. The numbers used here are positions in the list
    // above, counted from 0, so a new field in TestRecord shifts them.
    EXPECT_TRUE(tree.GetNodes()[4].m_IsArray);
    // Offsets are measured from the start of the record passed to BuildTree, so the root itself is
    // at 0.
    EXPECT_EQ(tree.GetByteOffset(TypeTreeIterator(&tree, 0)), 0);
    EXPECT_EQ(tree.GetByteOffset(TypeTreeIterator(&tree, 1)), (int32_t)offsetof(TestRecord, m_Int));
    EXPECT_EQ(tree.GetByteOffset(TypeTreeIterator(&tree, 2)), (int32_t)offsetof(TestRecord, m_Bool));
    EXPECT_EQ(tree.GetByteOffset(TypeTreeIterator(&tree, 7)), (int32_t)offsetof(TestRecord, m_Ref));
    // Node 16 is m_Size inside m_Resource. Its offset is still relative to the outer record, hence
    // the sum of the two offsetof values.
    EXPECT_EQ(tree.GetByteOffset(TypeTreeIterator(&tree, 16)),
              (int32_t)(offsetof(TestRecord, m_Resource) + offsetof(StreamedResource, m_Size)));
    // Nested nodes without an address of their own record nothing.
    EXPECT_EQ(tree.GetByteOffset(TypeTreeIterator(&tree, 8)), -1);
}

// Containers, pairs and wide values --------------------------------------------------------------------

TEST(TransferContainers, RoundTripThroughBothReaders)
{
    // The first pass proves that writer and reader agree in the native order. The second swaps the
    // same bytes with the help of the tree, so it also fails when the tree does not match what the
    // writer stored.
    ContainerRecord record = MakeContainerRecord();
    const Bytes bytes = WriteValue(record);

    ContainerRecord read;
    ReadResult result = ReadValue<SequentialBinaryReader>(bytes, read);
    EXPECT_FALSE(result.failed);
    EXPECT_EQ(result.consumed, bytes.size());
    ExpectContainersEqual(record, read);

    TypeTree tree;
    BuildTree(record, tree);
    // A fresh record is used, so nothing left over from the first read can make the second
    // comparison pass.
    ContainerRecord swappedRead;
    result = ReadValue<SwappedBinaryReader>(SwapStream(bytes, tree), swappedRead, kTransferSwapEndian);
    EXPECT_FALSE(result.failed);
    // Swapping exchanges bytes in place and leaves the length alone, so the size of the unswapped
    // stream is the right measure here too.
    EXPECT_EQ(result.consumed, bytes.size());
    ExpectContainersEqual(record, swappedRead);
}

namespace
{
struct SharedStringList
{
    dynamic_array<SharedString> m_Names{kMemSerialization};
    // Starts at -1 so that three outcomes can be told apart: 77 is a good read, 0 is a read after
    // a failure, and -1 would mean that the field was never written.
    int32_t m_After = -1;
    static const char* GetTypeString() { return "SharedStringList"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Names, "m_Names");
        transfer.Transfer(m_After, "m_After");
    }
};

// A snapshot of the thread's temporary stack. The top pointer is compared as an address and never
// followed; together with the byte and allocation counts it catches a block that was left behind
// as well as one released too often.
struct TempStackFigures
{
    uint64_t used;
    int32_t count;
    const void* top;
    bool operator==(const TempStackFigures&) const = default;
};
// The static_cast is not checked at run time, so this holds as long as the manager's thread
// temporary allocator is a TLSAllocator over StackAllocator. The figures belong to the calling
// thread's stack, so both snapshots must be taken on the thread that does the reading.
TempStackFigures ThreadTempStackFigures()
{
    auto* tls = static_cast<TLSAllocator<StackAllocator>*>(MemoryManager::Get().GetThreadTempAllocator());
    const StackAllocator* stack = tls->GetCurrentAllocator();
    return {stack->GetUsedBytes(), stack->GetAllocationCount(), stack->GetTop()};
}
} // namespace

// The readers take every element's text buffer from one temporary cursor: the texts arrive whole
// (across cache blocks too), the stack is as it was afterwards, damaged or not.
TEST(TransferContainers, SharedStringArraysThroughBothReaders)
{
    // The list gets 41 elements: 40 that cycle through lengths 0, 5 and 1, then one of 300
    // characters at index 40. A buffer reused from element to element therefore has to shrink,
    // grow and handle empty text.
    SharedStringList record;
    const char* texts[] = {"", "five5", "x"};
    for (int32_t i = 0; i < 40; ++i)
        record.m_Names.emplace_back().AssignWithLabel(texts[i % 3], kMemSerialization);
    // The temporary string lives until the end of the full statement, which covers the whole
    // AssignWithLabel call.
    record.m_Names.emplace_back().AssignWithLabel(core::string(300, 'y').c_str(), kMemSerialization);
    record.m_After = 77;
    const Bytes bytes = WriteValue(record);
    TypeTree tree;
    BuildTree(record, tree);
    const Bytes swappedBytes = SwapStream(bytes, tree);

    for (int swapped = 0; swapped < 2; ++swapped)
    {
        SCOPED_TRACE(swapped ? "swapped" : "native");
        // Taken before the reads of this pass. The same snapshot serves for the good and the
        // damaged read, so the first must have restored the stack before the second is judged.
        const TempStackFigures before = ThreadTempStackFigures();
        SharedStringList read;
        const ReadResult result =
            swapped ? ReadValue<SwappedBinaryReader>(swappedBytes, read, kTransferSwapEndian)
                    : ReadValue<SequentialBinaryReader>(bytes, read);
        EXPECT_FALSE(result.failed);
        // Must stop the test on a mismatch, because the loop below indexes both arrays by the size
        // of the one that was read.
        ASSERT_EQ(read.m_Names.size(), record.m_Names.size());
        for (size_t i = 0; i < read.m_Names.size(); ++i)
            EXPECT_STREQ(read.m_Names[i].c_str(), record.m_Names[i].c_str()) << i;
        EXPECT_EQ(read.m_After, 77);
        EXPECT_EQ(ThreadTempStackFigures(), before);

        // A length past the data (the second element's) fails the read; every later element and
        // field reads empty.
        Bytes damaged = swapped ? swappedBytes : bytes;
        // Both forms spell 0x7fffffff, the largest positive int32_t, in the byte order the reader
        // of this pass expects. Being positive, it cannot be turned down merely for its sign.
        const Bytes huge = swapped ? Bytes{0x7f, 0xff, 0xff, 0xff} : Bytes{0xff, 0xff, 0xff, 0x7f};
        // Offset 8 is the second element's length: four bytes for the array count, then four for
        // the zero length of the first, empty text. The value overwritten is the 5 of "five5".
        std::copy(huge.begin(), huge.end(), damaged.begin() + 8);
        LogCapture log;
        SharedStringList broken;
        const ReadResult failed = swapped
                                      ? ReadValue<SwappedBinaryReader>(damaged, broken, kTransferSwapEndian)
                                      : ReadValue<SequentialBinaryReader>(damaged, broken);
        EXPECT_TRUE(failed.failed);
        // The array count itself is undamaged, so the array keeps its 41 elements even though the
        // read fails inside the second one.
        ASSERT_EQ(broken.m_Names.size(), record.m_Names.size());
        // Element 2 was "x" and element 40 was the 300-character text, so empty strings here show
        // that nothing more was taken from the stream.
        EXPECT_STREQ(broken.m_Names[2].c_str(), "");
        EXPECT_STREQ(broken.m_Names[40].c_str(), "");
        EXPECT_EQ(broken.m_After, 0);
        // The failing path has to give its temporary buffer back as well; otherwise each damaged
        // object would leave the thread's stack a little higher.
        EXPECT_EQ(ThreadTempStackFigures(), before);
    }
}

TEST_F(TransferRecordTree, ArrayNodesAndStringElements)
{
    // The record stays empty on purpose. The element nodes are expected all the same, so the tree
    // has to describe the element type and cannot depend on elements being present.
    ContainerRecord record;
    TypeTree tree;
    BuildTree(record, tree);
    // A sits where an Align call applies: on m_Shorts, m_Shared and m_Char, which are followed by
    // one in Transfer, and on the data node of m_Names, whose elements are aligned singly. m_Names
    // itself has just C. The string called second has no A either, since the pair adds no Align
    // after it.
    const uint32_t A = kMetaAlignAfter, C = kMetaAnyChildAligned;
    // The first fields: a vector of int, then the string list whose elements are each aligned.
    ExpectTree(tree, {
                         {0, "Base", "ContainerRecord", -1, C},
                         {1, "m_Ints", "vector", -1, 0},
                         {2, "Array", "Array", -1, 0},
                         {3, "size", "int", 4, 0},
                         {3, "data", "int", 4, 0},
                         {1, "m_Shorts", "vector", -1, A},
                         {2, "Array", "Array", -1, 0},
                         {3, "size", "int", 4, 0},
                         {3, "data", "UInt16", 2, 0},
                         {1, "m_Names", "vector", -1, C},
                         {2, "Array", "Array", -1, C},
                         {3, "size", "int", 4, 0},
                         {3, "data", "string", -1, A | C},
                         {4, "Array", "Array", -1, 1 | A},
                         {5, "size", "int", 4, 1},
                         {5, "data", "char", 1, 1},
                         {1, "m_Pairs", "vector", -1, C},
                         {2, "Array", "Array", -1, C},
                         {3, "size", "int", 4, 0},
                         {3, "data", "pair", -1, C},
                         {4, "first", "int", 4, 0},
                         {4, "second", "string", -1, C},
                         {5, "Array", "Array", -1, 1 | A},
                         {6, "size", "int", 4, 1},
                         {6, "data", "char", 1, 1},
                         {1, "m_Refs", "vector", -1, kMetaStrongReference},
                         {2, "Array", "Array", -1, kMetaStrongReference},
                         {3, "size", "int", 4, kMetaStrongReference},
                         {3, "data", "PPtr<Object>", 12, kMetaStrongReference},
                         {4, "m_FileID", "int", 4, kMetaStrongReference | 1},
                         {4, "m_PathID", "SInt64", 8, kMetaStrongReference | 1},
                         {1, "m_Shared", "string", -1, A | C},
                         {2, "Array", "Array", -1, 1 | A},
                         {3, "size", "int", 4, 1},
                         {3, "data", "char", 1, 1},
                         {1, "m_Double", "double", 8, 0},
                         {1, "m_Long", "SInt64", 8, 0},
                         {1, "m_Small", "SInt8", 1, 0},
                         {1, "m_Char", "char", 1, A},
                     });
    // Node 1 is the vector field m_Ints and node 2 the Array node inside it. The array mark
    // belongs to the inner node, which owns the size and data children.
    EXPECT_TRUE(tree.GetNodes()[2].m_IsArray);
    EXPECT_FALSE(tree.GetNodes()[1].m_IsArray);
}

TEST(TransferContainers, StringArrayHelpersAlignEveryString)
{
    dynamic_array<core::string> list(kMemSerialization);
    list.push_back(core::string("a"));
    list.push_back(core::string("bc"));
    const Bytes bytes = WriteWith(0, [&](SequentialBinaryWriter& writer) { WriteStringArray(writer, list); });
    // The 20 bytes are the count 2, then length 1, 'a' and three bytes of padding, then length 2,
    // 'b', 'c' and two bytes of padding.
    EXPECT_EQ(bytes, (Bytes{2, 0, 0, 0, 1, 0, 0, 0, 'a', 0, 0, 0, 2, 0, 0, 0, 'b', 'c', 0, 0}));

    dynamic_array<core::string> read(kMemSerialization);
    ReadWith<SequentialBinaryReader>(bytes, 0,
                                     [&](SequentialBinaryReader& reader) { ReadStringArray(reader, read); });
    ASSERT_EQ(read.size(), 2u);
    // The second string is the one worth checking: it comes out right only if the reader skipped
    // the padding after the first.
    EXPECT_EQ(read[1], "bc");
}

TEST(TransferContainers, AStoredBoolOtherThanOneIsTrue)
{
    // The value starts as the opposite of what is expected, and the second read starts from true,
    // so both reads have to store something to pass. A byte such as 0x7f has to be converted,
    // because a C++ bool may hold just true or false.
    bool value = false;
    ReadValue<SequentialBinaryReader>(Bytes{0x7f}, value);
    EXPECT_TRUE(value);
    ReadValue<SwappedBinaryReader>(Bytes{0x00}, value);
    EXPECT_FALSE(value);
}

// A converted array (bools, one stored byte each) read value by value across the memory cache's block
// crossings, and one whose stored count runs past the range.
TEST(TransferContainers, ConvertedArraysAreReadWholeAcrossBlocks)
{
    const struct
    {
        const char* name;
        int32_t count;
        size_t present; // stored bytes after the count
        bool valid;
    } cases[] = {{"crossing blocks", 1000, 1000, true},
                 {"one block", 5, 5, true},
                 {"empty", 0, 0, true},
                 {"short", 1000, 600, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Builds the count by hand, low byte first: 1000 is 0x3E8, giving E8 03 00 00. The two
        // upper bytes are fixed at 0, so a case with a count above 65535 would need this line
        // changed.
        Bytes bytes = {(uint8_t)c.count, (uint8_t)(c.count >> 8), 0, 0};
        for (size_t i = 0; i < c.present; ++i)
            bytes.push_back(i % 3 == 0 ? 0 : (i % 3 == 1 ? 1 : 0x7f));
        // A marker directly behind the bools. Reading it afterwards shows where the cursor
        // stopped, as no padding lies in between. In the short case it also counts as data, so 601
        // bytes face a count of 1000.
        bytes.push_back(0x5a);
        // The order of these locals matters: the cache reads from data and the reader's cursor
        // from the cache. C++ destroys them in reverse, so each one outlives its user.
        dynamic_array<uint8_t> data = ToArray(bytes);
        MemoryCacheReader cache(data);
        SequentialBinaryReader reader(0, kMemSerialization);
        reader.GetCursor().InitRead(cache, 0, data.size());
        LogCapture log;
        dynamic_array<bool> values(kMemSerialization);
        reader.Transfer(values, "values");
        // Read in the short case too, although its value is checked just for the valid ones, since
        // after a failed read there is no position worth testing.
        uint8_t after = 0;
        reader.Transfer(after, "after");
        EXPECT_EQ(reader.HasFailed(), !c.valid);
        if (c.valid)
        {
            ASSERT_EQ(values.size(), (size_t)c.count);
            // The stored pattern is 0, 1, 0x7f, so two of every three values are true. Both 1 and
            // 0x7f must come out as true, also where a block ends in the middle of the pattern.
            for (size_t i = 0; i < values.size(); ++i)
                ASSERT_EQ(values[i], i % 3 != 0) << i;
            EXPECT_EQ(after, 0x5a) << "the position after the array";
        }
        else
        {
            // A count that does not fit the data yields an empty array, not the 600 values that
            // were there.
            EXPECT_TRUE(values.empty());
        }
        reader.GetCursor().EndRead();
    }
}

// Stored forms of the edge cases -----------------------------------------------------------------------

namespace
{
struct IntBoolRecord
{
    int32_t i = 7;
    bool b = true;
    // Returns "IntBool", not the name of the struct. This string is what appears as the type of
    // the root node in the expected tree.
    static const char* GetTypeString() { return "IntBool"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(i, "i");
        transfer.Transfer(b, "b");
        transfer.Align();
    }
};
} // namespace

// Shows the difference between stored length and tree size: the stream has 8 bytes, while the
// root's byte size is 5 = 4 + 1. Padding is not counted in the size and is visible through the
// flags alone.
TEST(TransferStoredForms, IntBoolAlignIsEightBytesAndAlignedInTheTree)
{
    IntBoolRecord record;
    EXPECT_EQ(WriteValue(record), (Bytes{7, 0, 0, 0, 1, 0, 0, 0}));
    TypeTree tree;
    BuildTree(record, tree);
    ExpectTree(tree, {{0, "Base", "IntBool", 5, kMetaAnyChildAligned},
                      {1, "i", "int", 4, 0},
                      {1, "b", "bool", 1, kMetaAlignAfter}});
}

TEST(TransferStoredForms, Strings)
{
    struct Case
    {
        const char* text;
        Bytes bytes;
    };
    // The cases cover one byte of padding, no characters at all, and a length that is already a
    // multiple of four, where Align must add nothing.
    const Case cases[] = {
        {"abc", {3, 0, 0, 0, 'a', 'b', 'c', 0}},
        {"", {0, 0, 0, 0}},
        {"abcd", {4, 0, 0, 0, 'a', 'b', 'c', 'd'}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        core::string text(c.text);
        const Bytes bytes = WriteWith(0,
                                      [&](SequentialBinaryWriter& writer)
                                      {
                                          writer.Transfer(text, "text");
                                          // The string transfer and the padding are separate
                                          // steps, so the reading side below has to make the same
                                          // two calls in the same order for consumed to match.
                                          writer.Align();
                                      });
        EXPECT_EQ(bytes, c.bytes);
        // Starts filled, so the empty case proves that a stored length of 0 clears the old text.
        core::string read("previous");
        const ReadResult result = ReadWith<SequentialBinaryReader>(bytes, 0,
                                                                   [&](SequentialBinaryReader& reader)
                                                                   {
                                                                       reader.Transfer(read, "text");
                                                                       reader.Align();
                                                                   });
        EXPECT_EQ(read, text);
        EXPECT_EQ(result.consumed, bytes.size());
    }
}

// Without kTransferFileRelativeReferences the instance ID goes straight into the four-byte file ID
// slot and the eight-byte path ID stays 0. No persistent manager is set up here.
TEST(TransferStoredForms, ReferenceWithoutFileRelativeFlag)
{
    PPtr<Object> ref(77);
    const Bytes bytes = WriteValue(ref);
    EXPECT_EQ(bytes, (Bytes{77, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    PPtr<Object> read;
    ReadValue<SequentialBinaryReader>(bytes, read);
    EXPECT_EQ(read.GetInstanceID(), 77);
    PPtr<Object> null;
    // The parentheses matter: Bytes(12, 0) is twelve zero bytes, whereas braces would give the two
    // bytes 12 and 0.
    EXPECT_EQ(WriteValue(null), Bytes(12, 0));
}

TEST(TransferStoredForms, ReferenceThroughThePersistentManager)
{
    ObjectTests::FakePersistentManager manager;
    // Declared after the manager, so it is destroyed first and the manager is still alive when the
    // scope ends.
    ObjectTests::ScopedPersistentManager scope(&manager);
    // This is the direction needed for reading: path ID 50 leads back to instance ID 5. Writing
    // relies on the fake's own rule, 10 x 5 = 50, so the two have to agree.
    manager.idsByPath[50] = 5;

    PPtr<Object> ref(5);
    const Bytes bytes = WriteValue(ref, kTransferFileRelativeReferences);
    // The fake answers (file 0, path ID 10 x instance ID).
    EXPECT_EQ(bytes, (Bytes{0, 0, 0, 0, 50, 0, 0, 0, 0, 0, 0, 0}));

    PPtr<Object> read;
    ReadValue<SequentialBinaryReader>(bytes, read, kTransferFileRelativeReferences);
    EXPECT_EQ(read.GetInstanceID(), 5);

    // A stored (0, 0) is the null reference.
    read.SetInstanceID(9);
    // The reference held 9 before, so the 0 expected below must have been stored by the read.
    // idsByPath has no entry for path ID 0 either.
    ReadValue<SequentialBinaryReader>(Bytes(12, 0), read, kTransferFileRelativeReferences);
    EXPECT_EQ(read.GetInstanceID(), 0);
    read.SetInstanceID(9);
    ReadValue<SwappedBinaryReader>(Bytes(12, 0), read, kTransferFileRelativeReferences | kTransferSwapEndian);
    EXPECT_EQ(read.GetInstanceID(), 0);
}

// The inputs are written high byte first, one for each width of 2, 4 and 8 bytes. The
// floating-point cases use the IEEE 754 patterns 0x3f800000 for 1.0f and 0x4000000000000000 for
// 2.0, so the bytes must be reversed before they are taken as a number.
TEST(TransferStoredForms, SwappedReaderReversesEveryWidth)
{
    int32_t i = 0;
    ReadValue<SwappedBinaryReader>(Bytes{0, 0, 0, 1}, i);
    EXPECT_EQ(i, 1);
    int64_t l = 0;
    ReadValue<SwappedBinaryReader>(Bytes{0, 0, 0, 0, 0, 0, 0, 2}, l);
    EXPECT_EQ(l, 2);
    uint16_t s = 0;
    ReadValue<SwappedBinaryReader>(Bytes{0x12, 0x34}, s);
    EXPECT_EQ(s, 0x1234);
    float f = 0;
    ReadValue<SwappedBinaryReader>(Bytes{0x3f, 0x80, 0, 0}, f);
    EXPECT_EQ(f, 1.0f);
    double d = 0;
    ReadValue<SwappedBinaryReader>(Bytes{0x40, 0, 0, 0, 0, 0, 0, 0}, d);
    EXPECT_EQ(d, 2.0);
}

TEST(TransferStoredForms, TypelessData)
{
    const uint8_t blob[5] = {1, 2, 3, 4, 5};
    const Bytes bytes = WriteWith(0,
                                  [&](SequentialBinaryWriter& writer)
                                  {
                                      uint32_t size = 5;
                                      writer.TransferTypeless(&size, "image data");
                                      writer.TransferTypelessData(size, const_cast<uint8_t*>(blob));
                                  });
    // TransferTypelessData pads by itself: no Align is called, yet the 4 + 5 = 9 bytes are
    // followed by three zeros.
    EXPECT_EQ(bytes, (Bytes{5, 0, 0, 0, 1, 2, 3, 4, 5, 0, 0, 0}));

    // Drops the four-byte size so that the payload starts at position 0. As four bytes are
    // removed, the padding still ends on the same boundary.
    Bytes payload(bytes.begin() + 4, bytes.end());
    ReadWith<SequentialBinaryReader>(payload, 0,
                                     [&](SequentialBinaryReader& reader)
                                     {
                                         // A size of 0 with no destination leaves the cursor where
                                         // it is.
                                         reader.ReadTypelessData(0, nullptr);
                                         EXPECT_EQ(reader.GetCursor().GetPosition(), 0u);
                                         // With a null destination the data is skipped, not
                                         // stored, and the cursor still passes the padding: 5
                                         // rounds up to 8.
                                         reader.ReadTypelessData(5, nullptr);
                                         EXPECT_EQ(reader.GetCursor().GetPosition(), 8u);
                                     });

    uint8_t read[5] = {};
    const ReadResult result =
        ReadWith<SequentialBinaryReader>(bytes, 0,
                                         [&](SequentialBinaryReader& reader)
                                         {
                                             uint32_t size = 0;
                                             reader.TransferTypeless(&size, "image data");
                                             // Inside the lambda ASSERT_EQ returns from the lambda
                                             // alone. It keeps a wrong size from reaching the next
                                             // call, which writes that many bytes into the
                                             // five-byte array.
                                             ASSERT_EQ(size, 5u);
                                             reader.TransferTypelessData(size, read);
                                         });
    EXPECT_EQ(result.consumed, bytes.size());
    EXPECT_EQ(read[4], 5);

    TypeTree tree;
    TypeTreeBuilder builder(tree, 0, nullptr, 0);
    // TransferTypeless needs a surrounding field, so the root is opened by hand; EndField has to
    // close it again.
    builder.BeginField("Base", "Texture2D", nullptr, 0);
    uint32_t size = 0;
    builder.TransferTypeless(&size, "image data");
    builder.TransferTypelessData(size, nullptr);
    builder.EndField();
    ExpectTree(tree, {{0, "Base", "Texture2D", -1, kMetaAnyChildAligned},
                      {1, "image data", "TypelessData", -1, kMetaAlignAfter},
                      {2, "size", "int", 4, 0},
                      {2, "data", "UInt8", 1, 0}});
    // The typeless node is an array itself, with size and data directly below it, unlike vector
    // and string, which put an Array node in between.
    EXPECT_TRUE(tree.GetNodes()[1].m_IsArray);
}

TEST(TransferStoredForms, ResourceImageMode)
{
    uint8_t imageBytes[16] = {};
    const float values[3] = {1.5f, 2.5f, 3.5f};
    // The floats fill bytes 4 to 15 of the image, so count 3 at offset 4 ends exactly at its
    // 16-byte limit.
    std::memcpy(imageBytes + 4, values, sizeof(values));
    CacheResourceImage image{imageBytes, sizeof(imageBytes)};
    // Count 3 and offset 4, then a string's count and offset, then an int read as usual.
    const Bytes bytes = {3, 0, 0, 0, 4, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 42, 0, 0, 0};

    dynamic_array<float> array(kMemSerialization);
    core::string text("kept");
    int32_t after = 0;
    const ReadResult result =
        ReadWith<SequentialBinaryReader>(bytes, 0,
                                         [&](SequentialBinaryReader& reader)
                                         {
                                             // The image serves one array or string transfer and
                                             // is then cleared, so it has to be set again before
                                             // the next one. That is also why the final int is
                                             // read from the stream in the normal way.
                                             reader.GetCursor().SetActiveResourceImage(&image);
                                             reader.Transfer(array, "m_Data");
                                             EXPECT_EQ(reader.GetCursor().GetActiveResourceImage(), nullptr);
                                             reader.GetCursor().SetActiveResourceImage(&image);
                                             reader.Transfer(text, "m_Text");
                                             EXPECT_EQ(reader.GetCursor().GetActiveResourceImage(), nullptr);
                                             reader.Transfer(after, "after");
                                         });
    EXPECT_FALSE(result.failed);
    ASSERT_EQ(array.size(), 3u);
    EXPECT_EQ(array[2], 3.5f);
    // For the string, the count 9 and the offset 0 are consumed from the stream but the text is
    // left alone. The 42 that follows shows that exactly those eight bytes were passed over.
    EXPECT_EQ(text, "kept");
    EXPECT_EQ(after, 42);

    // The swapped reader takes nothing from the image.
    dynamic_array<float> untouched(kMemSerialization);
    // A known element to start with, so that a cleared or filled array could be told from one left
    // alone.
    untouched.push_back(9.0f);
    const Bytes swapped = {0, 0, 0, 3, 0, 0, 0, 4};
    ReadWith<SwappedBinaryReader>(swapped, kTransferSwapEndian,
                                  [&](SwappedBinaryReader& reader)
                                  {
                                      reader.GetCursor().SetActiveResourceImage(&image);
                                      reader.Transfer(untouched, "m_Data");
                                      EXPECT_EQ(reader.GetCursor().GetActiveResourceImage(), nullptr);
                                      // Count and offset are still consumed and the image is still
                                      // cleared, so whatever follows in the stream would be read
                                      // from the right place.
                                      EXPECT_EQ(reader.GetCursor().GetPosition(), 8u);
                                  });
    ASSERT_EQ(untouched.size(), 1u);

    // A range outside the image is refused and fails the read.
    LogCapture log;
    // Four floats from offset 4 need bytes 4 to 19, but the image ends at 16. The array keeps its
    // one element from before.
    const Bytes outside = {4, 0, 0, 0, 4, 0, 0, 0};
    const ReadResult refused =
        ReadWith<SequentialBinaryReader>(outside, 0,
                                         [&](SequentialBinaryReader& reader)
                                         {
                                             reader.GetCursor().SetActiveResourceImage(&image);
                                             reader.Transfer(untouched, "m_Data");
                                         });
    EXPECT_TRUE(refused.failed);
    EXPECT_EQ(untouched.size(), 1u);
}

// Damaged data -------------------------------------------------------------------------------------------

namespace
{
// Puts an array first, a string second and an int last, so that damage in either length can be
// seen in what m_After receives.
struct ArrayThenInt
{
    dynamic_array<int32_t> m_Values{kMemSerialization};
    core::string m_Text;
    int32_t m_After = -1;
    static const char* GetTypeString() { return "ArrayThenInt"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Values, "m_Values");
        transfer.Transfer(m_Text, "m_Text");
        transfer.Align();
        transfer.Transfer(m_After, "m_After");
    }
};
} // namespace

TEST(TransferDamagedData, StoredCountsAreCheckedBeforeAllocating)
{
    struct Case
    {
        const char* what;
        Bytes bytes;
    };
    // Counts are judged against the bytes that remain. A count of 0x7fffffff ints needs
    // 0x1fffffffc bytes, more than 32 bits can hold, so the size has to be worked out in a wider
    // type or compared by division. The cases that are one past the data catch a limit that is off
    // by one.
    const Case cases[] = {
        {"huge array count", {0xff, 0xff, 0xff, 0x7f, 1, 0, 0, 0}},
        {"negative array count", {0xff, 0xff, 0xff, 0xff, 1, 0, 0, 0}},
        {"array count one past the data", {2, 0, 0, 0, 1, 0, 0, 0}},
        {"huge string length", {0, 0, 0, 0, 0xff, 0xff, 0xff, 0x7f, 'a', 0, 0, 0}},
        {"string length one past the data", {0, 0, 0, 0, 5, 0, 0, 0, 'a', 'b', 'c', 'd'}},
        {"truncated stream", {1, 0, 0, 0, 5, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        for (int swapped = 0; swapped < 2; ++swapped)
        {
            // A copy, as the swapped pass reverses the words in place. Characters get reversed
            // along with the lengths, which does no harm because the strings are refused before
            // their text is used. In the truncated case the last two bytes form no whole word and
            // stay as they are.
            Bytes bytes = c.bytes;
            if (swapped)
            {
                // Same counts in the other byte order (whole words only).
                for (size_t i = 0; i + 4 <= bytes.size(); i += 4)
                    std::reverse(bytes.begin() + (long)i, bytes.begin() + (long)i + 4);
            }
            LogCapture log;
            ArrayThenInt read;
            // Old contents give the size checks below something to compare with.
            read.m_Values.push_back(11);
            read.m_Text = "old";
            const ReadResult result = swapped
                                          ? ReadValue<SwappedBinaryReader>(bytes, read, kTransferSwapEndian)
                                          : ReadValue<SequentialBinaryReader>(bytes, read);
            EXPECT_TRUE(result.failed);
            EXPECT_TRUE(log.Contains("is corrupted"));
            // Nothing read after the failure is taken from the stream.
            EXPECT_EQ(read.m_After, 0);
            // Accepts either the old contents or a cleared container. What must not happen is that
            // one grows to the damaged count.
            EXPECT_LE(read.m_Values.size(), 1u);
            EXPECT_LE(read.m_Text.size(), 3u);
        }
    }
}

// The stored size is 0x40000000, positive but far beyond the four bytes that follow, so it is the
// comparison with the remaining data that has to refuse it. The size starts at -1, so the 0 must
// come from the read.
TEST(TransferDamagedData, TypelessSizeBeyondTheDataIsZero)
{
    LogCapture log;
    const Bytes bytes = {0x00, 0x00, 0x00, 0x40, 1, 2, 3, 4};
    int32_t size = -1;
    const ReadResult result = ReadWith<SequentialBinaryReader>(
        bytes, 0, [&](SequentialBinaryReader& reader) { reader.ReadTypelessDataSize(&size, "image data"); });
    EXPECT_EQ(size, 0);
    EXPECT_TRUE(result.failed);
}

TEST(TransferDamagedData, ReadsStopAtTheBoundRange)
{
    // The object's range ends before the array's data: the bytes after it belong to someone else.
    const Bytes bytes = {2, 0, 0, 0, 7, 0, 0, 0, 8, 0, 0, 0};
    dynamic_array<uint8_t> data = ToArray(bytes);
    MemoryCacheReader cache(data);
    SequentialBinaryReader reader(0, kMemSerialization);
    // Binds the first 8 of the 12 bytes. The count 2 asks for 8 bytes of values: the cache does
    // have them, but just 4 lie inside the range. A check against the size of the cache would
    // wrongly succeed.
    reader.GetCursor().InitRead(cache, 0, 8);
    LogCapture log;
    dynamic_array<int32_t> values(kMemSerialization);
    reader.Transfer(values, "values");
    EXPECT_TRUE(reader.HasFailed());
    // The first value does lie inside the range, yet it is not delivered: the array is refused as
    // a whole.
    EXPECT_TRUE(values.empty());
    reader.GetCursor().EndRead();
}

// Remapper -----------------------------------------------------------------------------------------------

namespace
{
struct Inner
{
    PPtr<Object> m_Target;
    int32_t m_Value = 0;
    static const char* GetTypeString() { return "Inner"; }
    // The value goes before the reference, against the order of the members. Node numbers in
    // UncountedFieldsAndInheritedFlags follow this order and not the declaration.
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Value, "m_Value");
        transfer.Transfer(m_Target, "m_Target", kMetaHideInEditor);
    }
};

struct Outer
{
    PPtr<Object> m_Plain;
    Inner m_Inner;
    dynamic_array<PPtr<Object>> m_List{kMemSerialization};
    core::string m_Name;
    static const char* GetTypeString() { return "Outer"; }
    // The fields carry different flags (none, kMetaStrongReference, 0x100), so a visit that
    // reports the flags of the wrong level is noticed. m_Name holds no reference and must cause no
    // visit.
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Plain, "m_Plain");
        transfer.Transfer(m_Inner, "m_Inner", kMetaStrongReference);
        transfer.Transfer(m_List, "m_List", 0x100);
        transfer.Transfer(m_Name, "m_Name");
    }
};
} // namespace

// A push combines the new flags with those in force, so 0x40 and then 0x1 give 0x41, and a pop
// returns to the earlier value. The third pop is one more than the pushes: the base entry with
// flags 0 stays, and the depth remains 1.
TEST(TransferRemapper, MetaFlagsAccumulateAndPop)
{
    PPtrRemapper remapper(0, false);
    EXPECT_EQ(remapper.GetMetaFlags(), 0u);
    remapper.PushMetaFlags(0x40);
    remapper.PushMetaFlags(0x1);
    EXPECT_EQ(remapper.GetMetaFlags(), 0x41u);
    remapper.PopMetaFlags();
    EXPECT_EQ(remapper.GetMetaFlags(), 0x40u);
    remapper.PopMetaFlags();
    remapper.PopMetaFlags();
    EXPECT_EQ(remapper.GetMetaFlags(), 0u);
    EXPECT_EQ(remapper.GetMetaFlagDepth(), 1u);
}

TEST(TransferRemapper, VisitsEveryReferenceWithTheEnclosingFlags)
{
    Outer outer;
    outer.m_Plain.SetInstanceID(1);
    outer.m_Inner.m_Target.SetInstanceID(2);
    outer.m_List.push_back(PPtr<Object>(3));
    outer.m_List.push_back(PPtr<Object>(4));

    for (bool writeBack : {false, true})
    {
        SCOPED_TRACE(writeBack);
        // A fresh copy per pass, since the pass with writeBack changes the instance IDs in the
        // object it visits.
        Outer copy = outer;
        RecordingFunctor functor;
        // The functor answers with the visited ID plus this offset, so 1 becomes 101 and 4 becomes
        // 104. Results and inputs cannot be confused.
        functor.offset = 100;
        PPtrRemapper remapper(0, writeBack);
        remapper.SetGenerateIDFunctor(&functor);
        remapper.TransferRoot(copy, "Outer");
        // Two single references and two list elements make four visits. It has to be an ASSERT,
        // because visits[3] is indexed below.
        ASSERT_EQ(functor.visits.size(), 4u);
        EXPECT_EQ(functor.visits[0].metaFlags, 0u);
        // The reference inside m_Inner reports the flag given to m_Inner in Outer combined with
        // the one given to m_Target in Inner.
        EXPECT_EQ(functor.visits[1].metaFlags, kMetaStrongReference | kMetaHideInEditor);
        EXPECT_EQ(functor.visits[2].metaFlags, 0x100u);
        EXPECT_EQ(functor.visits[3].instanceID, 4);
        // Back at 1 after the walk, so each nested field has taken off the flags it pushed.
        EXPECT_EQ(remapper.GetMetaFlagDepth(), 1u);
        // The functor sees the references in both modes, but its answer is stored only when
        // writeBack is set.
        EXPECT_EQ(copy.m_Plain.GetInstanceID(), writeBack ? 101 : 1);
        EXPECT_EQ(copy.m_Inner.m_Target.GetInstanceID(), writeBack ? 102 : 2);
        EXPECT_EQ(copy.m_List[1].GetInstanceID(), writeBack ? 104 : 4);
    }
}

// Tree builder ---------------------------------------------------------------------------------------------

namespace
{
// Four fields followed by the nested ones give the nodes 0 Base, 1 a, 2 b, 3 c, 4 inner, 5
// m_Value, 6 m_Target, 7 m_FileID and 8 m_PathID. The test below addresses them by these numbers.
struct IndexedRecord
{
    int32_t a = 0, b = 0, c = 0;
    Inner inner;
    static const char* GetTypeString() { return "Indexed"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(a, "a");
        transfer.Transfer(b, "b", kMetaUncountedField);
        transfer.Transfer(c, "c");
        transfer.Transfer(inner, "inner", kMetaStrongReference);
    }
};
} // namespace

TEST(TransferBuilder, UncountedFieldsAndInheritedFlags)
{
    IndexedRecord record;
    TypeTree counted;
    BuildTree(record, counted);
    EXPECT_EQ(counted.GetNodes()[2].m_Index, 2);
    EXPECT_EQ(counted.GetNodes()[3].m_Index, 3);

    TypeTree skipping;
    BuildTree(record, skipping, kTransferSkipUncountedFieldIndices);
    // With the option set, b gets the index -1 and c moves up from 3 to 2. Both nodes stay at
    // their places in the list, so a node's position and its m_Index must not be used for one
    // another.
    EXPECT_EQ(skipping.GetNodes()[2].m_Index, -1);
    EXPECT_EQ(skipping.GetNodes()[3].m_Index, 2);
    // The lookup goes by node position 3, and the offset must be that of c even though its index
    // is now 2.
    EXPECT_EQ(skipping.GetByteOffset(TypeTreeIterator(&skipping, 3)), (int32_t)offsetof(IndexedRecord, c));

    // Nested fields carry the flags of the fields around them; 0x8000 never goes down.
    const TypeTreeNode& value = skipping.GetNodes()[5];
    EXPECT_STREQ(TypeTreeIterator(&skipping, 5).Name(), "m_Value");
    EXPECT_EQ(value.m_MetaFlag, (uint32_t)kMetaStrongReference);
    // Node 7 is m_FileID, two levels below inner, so it collects the flags given to inner and to
    // m_Target.
    EXPECT_EQ(skipping.GetNodes()[7].m_MetaFlag, kMetaStrongReference | kMetaHideInEditor);
}

TEST(TransferBuilder, AnAlignedChildMarksEveryEnclosingNode)
{
    TypeTree tree;
    TypeTreeBuilder builder(tree, 0, nullptr, 0);
    builder.BeginField("Base", "Outer", nullptr, 0);
    builder.BeginField("mid", "Mid", nullptr, 0);
    uint8_t byte = 0;
    builder.Transfer(byte, "byte");
    // Applies to the field just finished at the current level, which is byte. Called after the
    // EndField below, it would mark mid instead.
    builder.Align();
    builder.EndField();
    // A node opened under an aligned sibling's parent does not inherit 0x8000.
    int32_t after = 0;
    builder.Transfer(after, "after");
    builder.EndField();
    // BeginField and EndField have to balance; once the root is closed, no current node is left.
    EXPECT_TRUE(builder.GetCurrentNode().IsNull());
    // The byte size of Base is 5 = 1 + 4, without the padding after byte.
    ExpectTree(tree, {{0, "Base", "Outer", 5, kMetaAnyChildAligned},
                      {1, "mid", "Mid", 1, kMetaAnyChildAligned},
                      {2, "byte", "UInt8", 1, kMetaAlignAfter},
                      {1, "after", "int", 4, 0}});
}

TEST(TransferBuilder, ScriptRangeOffsetsCarryBit31)
{
    int32_t object[4] = {};
    int32_t script[4] = {};
    TypeTree tree;
    // The object's address and its size in bytes, 16 here, are the range against which field
    // addresses are turned into offsets.
    TypeTreeBuilder builder(tree, 0, object, sizeof(object));
    // Set before the fields are transferred, because an offset is recorded while its node is made.
    builder.SetScriptRange(script, sizeof(script));
    builder.BeginField("Base", "CodeBehaviour", object, 0);
    builder.Transfer(object[1], "native");
    builder.Transfer(script[2], "managed");
    int32_t elsewhere = 0;
    builder.Transfer(elsewhere, "elsewhere");
    builder.EndField();
    EXPECT_EQ(tree.GetByteOffset(TypeTreeIterator(&tree, 1)), 4);
    // script[2] lies 8 bytes into the script range, and bit 31 tells it from offset 8 in the
    // object. The result is negative as an int32_t, and -1 has bit 31 set as well, so code that
    // tests the bit has to rule out -1 first.
    EXPECT_EQ(tree.GetByteOffset(TypeTreeIterator(&tree, 2)), (int32_t)(8u | 0x80000000u));
    // A local outside both ranges has no usable offset and gets -1, but its node is still part of
    // the tree.
    EXPECT_EQ(tree.GetByteOffset(TypeTreeIterator(&tree, 3)), -1);
}
