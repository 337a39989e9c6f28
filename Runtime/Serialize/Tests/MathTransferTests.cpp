// The math records' Transfer routines through the real transfer kinds.
#include <gtest/gtest.h>

#include <cstring>

#include "Runtime/Core/Geometry/AABB.h"
#include "Runtime/Core/Math/AnimationCurve.h"
#include "Runtime/Core/Math/Color.h"
#include "Runtime/Core/Math/Gradient.h"
#include "Runtime/Core/Math/Matrix4x4.h"
#include "Runtime/Core/Math/Quaternion.h"
#include "Runtime/Core/Math/SphericalHarmonicsL2.h"
#include "Runtime/Core/Math/Vector2.h"
#include "Runtime/Core/Math/Vector4.h"
#include "Runtime/Serialize/Tests/TransferTestSupport.h"
#include "Tests/Support/LogCapture.h"

using TransferTest::BuildTree;
using TransferTest::Bytes;
using TransferTest::ExpectTree;
using TransferTest::ReadResult;
using TransferTest::ReadValue;
using TransferTest::RecordingFunctor;
using TransferTest::SwapStream;
using TransferTest::WriteValue;

namespace
{
// Writes value, then reads it back natively and from the tree-swapped copy; returns both reads.
template <class T> std::pair<T, T> RoundTrip(T& value, size_t expectedSize)
{
    // The value is written once, and both reads start from these bytes. Checking the size first
    // catches a missing or extra field even when a reader would skip the same field as the writer.
    const Bytes bytes = WriteValue(value);
    EXPECT_EQ(bytes.size(), expectedSize);
    std::pair<T, T> read;
    ReadResult result = ReadValue<SequentialBinaryReader>(bytes, read.first);
    EXPECT_FALSE(result.failed);
    EXPECT_EQ(result.consumed, bytes.size());

    // The tree built from the value gives SwapStream the width and place of each field, so it can
    // reverse their bytes. The swapping reader must then restore them, so a node whose size
    // disagrees with the stream shows up in the second read.
    TypeTree tree;
    BuildTree(value, tree);
    result = ReadValue<SwappedBinaryReader>(SwapStream(bytes, tree), read.second, kTransferSwapEndian);
    EXPECT_FALSE(result.failed);
    EXPECT_EQ(result.consumed, bytes.size());

    // Math records hold no references: the remapper sees none and changes nothing.
    RecordingFunctor functor;
    PPtrRemapper remapper(0, true);
    remapper.SetGenerateIDFunctor(&functor);
    remapper.TransferRoot(value, T::GetTypeString());
    EXPECT_TRUE(functor.visits.empty());
    // TransferRoot takes the value by a mutable reference, so writing it again and comparing with
    // the first bytes shows that the remapping pass left it as it was.
    EXPECT_EQ(WriteValue(value), bytes);
    return read;
}

// The key counts are compared with ASSERT because memcmp would read past the shorter array if they
// differed. The keys are compared bit for bit, which is stricter than float equality: the first
// key's outSlope of -0.0 must keep its sign.
void ExpectCurvesEqual(const AnimationCurve& a, const AnimationCurve& b)
{
    ASSERT_EQ(a.GetKeyCount(), b.GetKeyCount());
    EXPECT_EQ(std::memcmp(a.GetKeys().data(), b.GetKeys().data(), sizeof(Keyframe) * (size_t)a.GetKeyCount()),
              0);
    EXPECT_EQ(a.GetPreInfinity(), b.GetPreInfinity());
    EXPECT_EQ(a.GetPostInfinity(), b.GetPostInfinity());
}

// All kMaxKeys slots are compared, including those past the two counts, because the stream stores
// the whole arrays whatever the counts say.
void ExpectGradientsEqual(const Gradient& a, const Gradient& b)
{
    for (int i = 0; i < Gradient::kMaxKeys; ++i)
    {
        EXPECT_EQ(a.m_Keys[i], b.m_Keys[i]) << i;
        EXPECT_EQ(a.m_ColorTimes[i], b.m_ColorTimes[i]) << i;
        EXPECT_EQ(a.m_AlphaTimes[i], b.m_AlphaTimes[i]) << i;
    }
    EXPECT_EQ(a.m_NumColorKeys, b.m_NumColorKeys);
    EXPECT_EQ(a.m_NumAlphaKeys, b.m_NumAlphaKeys);
}
} // namespace

TEST(MathTransfer, AnimationCurve)
{
    AnimationCurve curve;
    for (int i = 0; i < 40; ++i)
    {
        // Key i sits at time i / 4, so the last of the 40 is at 9.75. The slopes have opposite
        // signs, so exchanging inSlope and outSlope would be noticed.
        Keyframe key((float)i * 0.25f, (float)(i * i) - 3.5f);
        key.inSlope = (float)i;
        key.outSlope = -(float)i;
        curve.AddKey(key);
    }
    // The two wrap modes differ so that reading them in the wrong order fails the comparison.
    curve.SetPreInfinity(kCurveWrapPingPong);
    curve.SetPostInfinity(kCurveWrapRepeat);
    curve.Evaluate(1.1f); // fills the cache, which is not stored

    // int32 count, 16 bytes a key, the two wrap modes.
    std::pair<AnimationCurve, AnimationCurve> read = RoundTrip(curve, 4 + 40 * 16 + 8);
    ExpectCurvesEqual(curve, read.first);
    ExpectCurvesEqual(curve, read.second);
    // A curve that was just read must have the cache of a new one. This has to come before the
    // Evaluate call below, which fills the cache.
    EXPECT_EQ(read.first.GetCache().time, AnimationCurve().GetCache().time);
    // Time 3.3 falls between key 13 at 3.25 and key 14 at 3.5. Exact equality is fair because both
    // curves compute from identical keys.
    EXPECT_EQ(read.first.Evaluate(3.3f), curve.Evaluate(3.3f));

    TypeTree tree;
    BuildTree(curve, tree);
    // A size of -1 marks the nodes whose length depends on the number of keys: the root, the
    // vector and its array. Keyframe is fixed at 16 bytes, the sum of its four floats.
    ExpectTree(tree, {{0, "Base", "AnimationCurve", -1, 0},
                      {1, "m_Curve", "vector", -1, 1},
                      {2, "Array", "Array", -1, 1},
                      {3, "size", "int", 4, 1},
                      {3, "data", "Keyframe", 16, 1},
                      {4, "time", "float", 4, 1},
                      {4, "value", "float", 4, 1},
                      {4, "inSlope", "float", 4, 1},
                      {4, "outSlope", "float", 4, 1},
                      {1, "m_PreInfinity", "int", 4, 1},
                      {1, "m_PostInfinity", "int", 4, 1}});
    EXPECT_EQ(tree.GetNodes()[0].m_Version, 2);
    EXPECT_EQ(tree.GetNodes()[1].m_Version, 1);
}

TEST(MathTransfer, EmptyCurveAndDamagedKeyCount)
{
    AnimationCurve empty;
    // With no keys, only the count (4 bytes) and the two wrap modes (8 bytes) are left, which
    // makes 12.
    const std::pair<AnimationCurve, AnimationCurve> read = RoundTrip(empty, 12);
    EXPECT_EQ(read.first.GetKeyCount(), 0);

    // 1000 keys claimed, room for one.
    Bytes bytes = {0xe8, 0x03, 0, 0};
    // The count is little-endian, so e8 03 reads as 0x03e8, or 1000. That many keys need 16000
    // bytes, but only 24 follow the count.
    bytes.resize(4 + 16 + 8, 0);
    AnimationCurve damaged;
    LogCapture log;
    const ReadResult result = ReadValue<SequentialBinaryReader>(bytes, damaged);
    EXPECT_TRUE(result.failed);
    // A refused count must leave the curve without keys, not with a partly filled array.
    EXPECT_EQ(damaged.GetKeyCount(), 0);
}

TEST(MathTransfer, Gradient)
{
    Gradient gradient;
    gradient.m_NumColorKeys = 3;
    gradient.m_NumAlphaKeys = 4;
    // Every slot is filled although only 3 colour and 4 alpha keys are in use, so the unused slots
    // are tested too. The largest colour time, 7 * 8000 = 56000, still fits in 16 bits.
    for (int i = 0; i < Gradient::kMaxKeys; ++i)
    {
        gradient.m_Keys[i] = PackedColorRGBA((uint8_t)(i * 30), (uint8_t)(i + 1), 0x80, (uint8_t)(255 - i));
        gradient.m_ColorTimes[i] = (uint16_t)(i * 8000);
        gradient.m_AlphaTimes[i] = (uint16_t)(65535 - i * 7000);
    }
    // 8 packed colours, 16 times, 2 counts, 2 bytes of padding.
    const std::pair<Gradient, Gradient> read = RoundTrip(gradient, 68);
    ExpectGradientsEqual(gradient, read.first);
    ExpectGradientsEqual(gradient, read.second);

    TypeTree tree;
    BuildTree(gradient, tree);
    // The root comes first, then eight colours with one child each (16 nodes), 16 times and 2
    // counts, 35 in all.
    ASSERT_EQ(tree.GetNodeCount(), 1 + 16 + 16 + 2);
    const TypeTreeNode& root = tree.GetNodes()[0];
    EXPECT_STREQ(tree.Root().Type(), "GradientNEW");
    // The node size is the plain sum of the fields, 32 + 32 + 2 = 66. The two padding bytes that
    // bring the stream to 68 come from the align flag on the last child.
    EXPECT_EQ(root.m_ByteSize, 66);
    EXPECT_EQ(root.m_MetaFlag, (uint32_t)kMetaAnyChildAligned);
    const TypeTreeIterator key0 = tree.Root().FirstChild();
    EXPECT_STREQ(key0.Name(), "key0");
    EXPECT_STREQ(key0.Type(), "ColorRGBA");
    EXPECT_EQ(key0.GetNode()->m_Version, 2);
    EXPECT_EQ(key0.GetNode()->m_ByteSize, 4);
    EXPECT_EQ(key0.GetNode()->m_MetaFlag, 1u);
    EXPECT_STREQ(key0.FirstChild().Name(), "rgba");
    EXPECT_STREQ(key0.FirstChild().Type(), "unsigned int");
    // Node 0 is the root and the colours with their children fill 1 to 16, so the first colour
    // time is node 17.
    const TypeTreeIterator ctime0(&tree, 17);
    EXPECT_STREQ(ctime0.Name(), "ctime0");
    EXPECT_STREQ(ctime0.Type(), "UInt16");
    EXPECT_EQ(ctime0.GetNode()->m_ByteSize, 2);
    const TypeTreeIterator last = tree.Root().FirstChild().LastSibling();
    EXPECT_STREQ(last.Name(), "m_NumAlphaKeys");
    EXPECT_STREQ(last.Type(), "UInt8");
    EXPECT_EQ(last.GetNode()->m_MetaFlag, 1u | kMetaAlignAfter);
}

// Counts of 1 and 0 both come back as 2. The lone colour key is copied to slot 1 at time 65535,
// the top of the 16-bit range, so the gradient keeps one colour over its whole length.
TEST(MathTransfer, GradientCountsAreRepairedOnRead)
{
    Gradient gradient;
    gradient.m_NumColorKeys = 1;
    gradient.m_NumAlphaKeys = 0;
    gradient.m_Keys[0] = PackedColorRGBA(10, 20, 30, 40);
    Gradient read;
    ReadValue<SequentialBinaryReader>(WriteValue(gradient), read);
    EXPECT_EQ(read.m_NumColorKeys, 2);
    EXPECT_EQ(read.m_NumAlphaKeys, 2);
    EXPECT_EQ(read.m_Keys[1], PackedColorRGBA(10, 20, 30, 40));
    EXPECT_EQ(read.m_ColorTimes[1], 65535);
}

// The components of each value differ, so a changed order would be seen. Exact comparison works
// even for 0.3f, since the bits are only stored and loaded, never computed with.
TEST(MathTransfer, FixedSizeValueTypes)
{
    ColorRGBA colour(0.25f, 0.5f, 0.75f, 1.0f);
    std::pair<ColorRGBA, ColorRGBA> c = RoundTrip(colour, 16);
    EXPECT_EQ(c.first, colour);
    EXPECT_EQ(c.second, colour);

    Vector2f v2(1.5f, -2.0f);
    std::pair<Vector2f, Vector2f> r2 = RoundTrip(v2, 8);
    EXPECT_EQ(r2.second.y, -2.0f);

    Vector4f v4(1, 2, 3, 4);
    std::pair<Vector4f, Vector4f> r4 = RoundTrip(v4, 16);
    EXPECT_EQ(r4.second.w, 4.0f);

    Quaternionf q(0.1f, 0.2f, 0.3f, 0.9f);
    std::pair<Quaternionf, Quaternionf> rq = RoundTrip(q, 16);
    EXPECT_EQ(rq.first.z, 0.3f);
    EXPECT_EQ(rq.second.w, 0.9f);

    Matrix4x4f m;
    for (int i = 0; i < 16; ++i)
        m.GetPtr()[i] = (float)i * 1.5f;
    std::pair<Matrix4x4f, Matrix4x4f> rm = RoundTrip(m, 64);
    EXPECT_EQ(std::memcmp(rm.second.GetPtr(), m.GetPtr(), 64), 0);

    AABB box(Vector3f(1, 2, 3), Vector3f(4, 5, 6));
    std::pair<AABB, AABB> rb = RoundTrip(box, 24);
    EXPECT_EQ(rb.second.GetExtent().z, 6.0f);
    EXPECT_EQ(rb.first.GetCenter().x, 1.0f);

    SphericalHarmonicsL2 sh;
    for (int i = 0; i < 27; ++i)
        sh.sh[i] = (float)i - 13.0f;
    std::pair<SphericalHarmonicsL2, SphericalHarmonicsL2> rs = RoundTrip(sh, 27 * 4);
    EXPECT_EQ(std::memcmp(rs.second.sh, sh.sh, 27 * 4), 0);
}

TEST(MathTransfer, ValueTypeTrees)
{
    ColorRGBA colour;
    TypeTree tree;
    BuildTree(colour, tree);
    // Colour components carry this flag plus 1, while the vector components in the AABB below
    // carry the flag alone, and the AABB root has neither.
    const uint32_t flow = kMathMetaFlowMappingStyle;
    ExpectTree(tree, {{0, "Base", "ColorRGBA", 16, flow},
                      {1, "r", "float", 4, flow | 1},
                      {1, "g", "float", 4, flow | 1},
                      {1, "b", "float", 4, flow | 1},
                      {1, "a", "float", 4, flow | 1}});

    AABB box;
    // The same tree object is filled again. The exact node lists hold only if BuildTree discards
    // what was there before.
    BuildTree(box, tree);
    ExpectTree(tree, {{0, "Base", "AABB", 24, 0},
                      {1, "m_Center", "Vector3f", 12, flow},
                      {2, "x", "float", 4, flow},
                      {2, "y", "float", 4, flow},
                      {2, "z", "float", 4, flow},
                      {1, "m_Extent", "Vector3f", 12, flow},
                      {2, "x", "float", 4, flow},
                      {2, "y", "float", 4, flow},
                      {2, "z", "float", 4, flow}});

    Matrix4x4f m;
    BuildTree(m, tree);
    ASSERT_EQ(tree.GetNodeCount(), 17);
    EXPECT_EQ(tree.GetNodes()[0].m_ByteSize, 64);
    EXPECT_STREQ(TypeTreeIterator(&tree, 1).Name(), "e00");
    // Nodes run along the rows, so e01 is the second element listed, yet it starts a new column in
    // memory and lies 16 bytes in.
    EXPECT_STREQ(TypeTreeIterator(&tree, 2).Name(), "e01");
    EXPECT_STREQ(TypeTreeIterator(&tree, 16).Name(), "e33");
    // Element eRC is float R + 4 x C of the column-major matrix.
    EXPECT_EQ(tree.GetByteOffset(TypeTreeIterator(&tree, 2)), (int32_t)(4 * sizeof(float)));
}
