/*
 * Checks a streamed resource, a source path with an offset and a size, for comparison, byte layout
 * and type tree. A resource is written to bytes, compared with a hand-written record, then read
 * back natively and from a byte-swapped copy made by walking its tree. A separate test pins down
 * each tree node, since that walk depends on the node sizes and align flags.
 */
#include <gtest/gtest.h>

#include "Runtime/Serialize/StreamedResource.h"
#include "Runtime/Serialize/Tests/TransferTestSupport.h"

using TransferTest::BuildTree;
using TransferTest::Bytes;
using TransferTest::ExpectTree;
using TransferTest::ReadResult;
using TransferTest::ReadValue;
using TransferTest::SwapStream;
using TransferTest::WriteValue;

TEST(StreamedResource, Equality)
{
    const StreamedResource base("sound.resS", 16, 32);
    struct Case
    {
        StreamedResource other;
        bool equal;
    };
    // Each false row differs from base in one way: size, offset, the letter case of the last
    // character, or one extra character. So paths must match in case and in full length.
    const Case cases[] = {
        {StreamedResource("sound.resS", 16, 32), true},   {StreamedResource("sound.resS", 16, 33), false},
        {StreamedResource("sound.resS", 17, 32), false},  {StreamedResource("sound.ress", 16, 32), false},
        {StreamedResource("sound.resS2", 16, 32), false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << c.other.m_Source.c_str() << " " << c.other.m_Offset << " " << c.other.m_Size);
        EXPECT_EQ(c.equal, base == c.other);
        EXPECT_EQ(!c.equal, base != c.other);
    }
}

TEST(StreamedResource, StoredFormInEveryStreamKind)
{
    StreamedResource resource("ab", 16, 32);
    const Bytes bytes = WriteValue(resource);
    // The length 2 and two characters take 8 bytes with their two padding zeros; offset 16 and
    // size 32 follow as 8 bytes each, lowest byte first, which gives the 24 bytes consumed below.
    const Bytes expected = {2, 0, 0, 0, 'a', 'b', 0, 0, 16, 0, 0, 0, 0, 0, 0, 0, 32, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(expected, bytes);

    StreamedResource read;
    const ReadResult native = ReadValue<SequentialBinaryReader>(bytes, read);
    EXPECT_FALSE(native.failed);
    EXPECT_EQ(24u, native.consumed);
    EXPECT_EQ(resource, read);

    TypeTree tree;
    BuildTree(resource, tree);
    StreamedResource swapped;
    const ReadResult other =
        ReadValue<SwappedBinaryReader>(SwapStream(bytes, tree), swapped, kTransferSwapEndian);
    EXPECT_FALSE(other.failed);
    EXPECT_EQ(24u, other.consumed);
    EXPECT_EQ(resource, swapped);
}

TEST(StreamedResource, TypeTree)
{
    StreamedResource resource;
    TypeTree tree;
    BuildTree(resource, tree);
    // The path is aligned after it: its node carries 0x4000 besides the flag its Array child sets.
    ExpectTree(tree,
               {
                   {0, "Base", "StreamedResource", -1, kMetaAnyChildAligned},
                   {1, "m_Source", "string", -1, kMetaHideInEditor | kMetaAlignAfter | kMetaAnyChildAligned},
                   {2, "Array", "Array", -1, kMetaHideInEditor | kMetaAlignAfter},
                   {3, "size", "int", 4, kMetaHideInEditor},
                   {3, "data", "char", 1, kMetaHideInEditor},
                   {1, "m_Offset", "UInt64", 8, kMetaHideInEditor},
                   {1, "m_Size", "UInt64", 8, kMetaHideInEditor},
               });
}
