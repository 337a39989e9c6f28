/*
 * Serializes Mesh objects into byte streams and reads them back natively, byte-swapped, through a
 * stored type tree and as clones, then compares the results. The fixture builds a fresh object
 * system and recording device around each of its tests, and MakeFilledMesh and ExpectSameGeometry
 * supply the source mesh and the comparison. Other tests check bit packing by exact bytes, damage
 * streams or records to see that reading refuses them, and store older layouts through small
 * stand-alone structs that the matching reader converts. Several checks use fixed byte offsets, so
 * a change in stored field order or size breaks them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Mesh/CompressedMesh.h"
#include "Runtime/Mesh/MeshTransfer.h"
#include "Runtime/Objects/BaseClasses/ClassRegistry.h"
#include "Runtime/Objects/BaseClasses/EditorExtension.h"
#include "Runtime/Serialize/Tests/TransferTestSupport.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/RecordingGfxDevice.h"

using TransferTest::BuildObjectTypeTree;
using TransferTest::Bytes;
using TransferTest::ReadMatching;
using TransferTest::ReadObject;
using TransferTest::ReadObjectMatching;
using TransferTest::ReadResult;
using TransferTest::StoreLayout;
using TransferTest::SwapStream;
using TransferTest::WriteObject;

namespace
{
// Meshes made through the fixture are never deleted by the tests themselves; TearDown destroys
// whatever is still alive, so a test may create as many as it likes.
class MeshTransferTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // An object system is already running here, because TearDown ends by starting one. It is
        // torn down first so that every test begins with no objects or classes from the last.
        CleanupObjectSystem();
        InitializeObjectSystem();
        SetGfxDevice(&device);
        // The base classes are registered along with Mesh, and all three before InitializeClasses,
        // which works on what has been registered by then.
        RegisterClassCallbacks(ClassID::EditorExtension, &EditorExtension::RegisterClass, nullptr, nullptr,
                               nullptr);
        RegisterClassCallbacks(ClassID::NamedObject, &NamedObject::RegisterClass, nullptr, nullptr, nullptr);
        RegisterClassCallbacks(ClassID::Mesh, &Mesh::RegisterClass, nullptr, nullptr, nullptr);
        InitializeClasses();
        CallClassInitCallbacks();
    }
    void TearDown() override
    {
        // Objects go first, while their classes still exist; cleaning up the classes before them
        // would leave live meshes without class data to be destroyed with.
        DeleteAllLiveObjects();
        CleanupClasses();
        CleanupObjectSystem();
        InitializeObjectSystem();
        // The global device pointer must not outlive the fixture, whose member it points to.
        SetGfxDevice(nullptr);
    }
    Mesh* MakeMesh() { return static_cast<Mesh*>(ProduceObject(ClassID::Mesh, 0, kMemBaseObject, kCreateObjectDefault)); }

    // Five vertices with UVs, colours and a skin; one submesh of five indices (odd: padding follows).
    Mesh* MakeFilledMesh()
    {
        // Tests rely on the exact contents: five vertices, two bones, one blend-shape vertex, one
        // shape and one channel. Changing a count here shifts which damaged values count as out of
        // range further down.
        Mesh* mesh = MakeMesh();
        mesh->SetName("ship");
        const Vector3f vertices[5] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0.5f, 2, -1}};
        mesh->SetVertices(vertices, 5);
        const float uvs[10] = {0, 0, 1, 0, 1, 1, 0, 1, 0.5f, 0.25f};
        mesh->SetUv(0, uvs, 5);
        float colours[20];
        // The values run from 0.2 to 0.2 + 0.035 * 19 = 0.865, so they stay inside 0..1 and a
        // compressed mesh can decode them into a byte colour channel.
        for (int i = 0; i < 20; ++i)
            colours[i] = 0.2f + 0.035f * (float)i;
        mesh->SetColors(colours, 5);
        const int32_t strip[5] = {0, 1, 2, 3, 4};
        EXPECT_TRUE(mesh->SetTriangles(strip, 5, 0, kPrimitiveTriangleStrip));
        SharedMeshData& shared = mesh->GetWritableSharedData();
        Matrix4x4f pose;
        pose.SetIdentity();
        // Elements 12 to 14 hold the translation, since the matrix is column by column in memory:
        // element 12 is column 3, row 0.
        pose.m_Data[12] = 3.0f;
        pose.m_Data[13] = 4.0f;
        pose.m_Data[14] = 5.0f;
        // Two equal poses give two bones, so that bone index 1, used by the skin below, is valid
        // and 2 is the first invalid one.
        shared.m_BindPose.push_back(pose);
        shared.m_BindPose.push_back(pose);
        for (int v = 0; v < 5; ++v)
            shared.m_Skin.push_back(BoneInfluence{{0.75f, 0.25f, 0, 0}, {1, 0, 0, 0}});
        BlendShapeData& shapes = mesh->GetWritableBlendShapes();
        // The last value is the index of the mesh vertex that the delta moves; 2 lies below the
        // vertex count of 5.
        shapes.vertices.push_back(BlendShapeVertex{{0, 1, 0}, {}, {}, 2});
        // The shape covers one vertex starting at 0, which is the whole vertex list, and the
        // channel below covers one frame starting at shape 0.
        shapes.shapes.push_back(MeshBlendShape{0, 1, false, false});
        MeshBlendShapeChannel channel;
        channel.name.AssignWithLabel("Smile", kMemString);
        channel.frameCount = 1;
        shapes.channels.push_back(channel);
        shapes.fullWeights.push_back(100.0f);
        return mesh;
    }

    // Returns a copy of the raw vertex buffer, so two meshes compare equal only if layout and
    // values match to the bit.
    static std::vector<uint8_t> VertexBytes(const Mesh& mesh)
    {
        const VertexData& data = mesh.GetVertexData();
        return std::vector<uint8_t>(data.GetData(), data.GetData() + data.GetDataSize());
    }

    // Both meshes need at least one submesh, because entry 0 is read without a check. Sizes are
    // asserted before each memcmp, so the comparison cannot run past the shorter buffer. A failed
    // ASSERT leaves only this helper: the calling test carries on.
    static void ExpectSameGeometry(const Mesh& a, const Mesh& b)
    {
        EXPECT_EQ(a.GetVertexCount(), b.GetVertexCount());
        EXPECT_EQ(a.GetChannelMask(), b.GetChannelMask());
        EXPECT_EQ(VertexBytes(a), VertexBytes(b));
        // Compares the four bytes that describe each channel, absent channels included; the stream
        // operator adds the channel number to a failure message.
        for (int32_t c = 0; c < kShaderChannelCount; ++c)
            EXPECT_EQ(std::memcmp(&a.GetVertexData().GetChannel(c), &b.GetVertexData().GetChannel(c), 4), 0) << c;
        const SharedMeshData& x = a.GetSharedData();
        const SharedMeshData& y = b.GetSharedData();
        ASSERT_EQ(x.m_IndexBuffer.size(), y.m_IndexBuffer.size());
        EXPECT_EQ(std::memcmp(x.m_IndexBuffer.data(), y.m_IndexBuffer.data(), x.m_IndexBuffer.size()), 0);
        ASSERT_EQ(x.m_SubMeshes.size(), y.m_SubMeshes.size());
        EXPECT_EQ(x.m_SubMeshes[0].topology, y.m_SubMeshes[0].topology);
        EXPECT_EQ(x.m_SubMeshes[0].indexCount, y.m_SubMeshes[0].indexCount);
        EXPECT_EQ(x.m_SubMeshes[0].vertexCount, y.m_SubMeshes[0].vertexCount);
        ASSERT_EQ(x.m_Skin.size(), y.m_Skin.size());
        EXPECT_EQ(std::memcmp(x.m_Skin.data(), y.m_Skin.data(), x.m_Skin.size() * sizeof(BoneInfluence)), 0);
        ASSERT_EQ(x.m_BindPose.size(), y.m_BindPose.size());
        // Only the first pose is compared, and the empty check keeps entry 0 from being read on a
        // mesh without bones.
        EXPECT_TRUE(x.m_BindPose.empty() || x.m_BindPose[0] == y.m_BindPose[0]);
        EXPECT_EQ(a.GetLocalAABB(), b.GetLocalAABB());
        ASSERT_EQ(a.GetBlendShapes().channels.size(), b.GetBlendShapes().channels.size());
        if (!a.GetBlendShapes().channels.empty())
        {
            EXPECT_STREQ(a.GetBlendShapes().channels[0].name.c_str(), b.GetBlendShapes().channels[0].name.c_str());
        }
    }

    // What a big-endian machine stores: the byte arrays of 16-bit indices and vertex components in
    // that order too, which a field-by-field swap of the native stream cannot know.
    static Bytes BigEndianStream(Mesh& mesh, const TypeTree& tree)
    {
        // The two in-memory swaps must come before WriteObject, so that the raw byte arrays
        // already hold big-endian values when SwapStream turns the remaining fields.
        mesh.ByteSwapIndices();
        mesh.GetWritableSharedData().m_VertexData.SwapEndianness();
        const Bytes bytes = SwapStream(WriteObject(mesh), tree);
        // Swapping a second time restores native order, so the caller can go on comparing against
        // the same mesh.
        mesh.ByteSwapIndices();
        mesh.GetWritableSharedData().m_VertexData.SwapEndianness();
        return bytes;
    }

    // Installed as the global device by SetUp and taken out by TearDown; it lives as long as the
    // fixture.
    RecordingGfxDevice device;
};

TEST_F(MeshTransferTest, FreshMeshWrites344BytesAndReadsBackInEveryKind)
{
    // The name "a" takes 4 bytes of length plus 1 character padded to 4, which makes 8. The
    // submesh array takes 4 for its count and 44 for its one record. The flags thus start at 8 +
    // 48 + 16 + 4 + 4 + 4 = 84.
    Mesh* mesh = MakeMesh();
    mesh->SetName("a");
    const Bytes bytes = WriteObject(*mesh);
    EXPECT_EQ(bytes.size(), 344u);
    // the flag bytes after name 8, submeshes 48, shapes 16, bind poses, hashes, root hash (4 each)
    EXPECT_EQ(bytes[84], 0);
    EXPECT_EQ(bytes[85], 1);
    EXPECT_EQ(bytes[86], 0);
    EXPECT_EQ(bytes[87], 0);

    TypeTree tree;
    BuildObjectTypeTree(*mesh, tree);
    EXPECT_STREQ(tree.Root().Type(), "Mesh");
    // The version is stored in the tree, and the matching reader can tell from it which
    // conversions an older stream needs. Raising it means that streams of version 8 become an
    // older layout to convert.
    EXPECT_EQ(tree.Root().GetNode()->m_Version, 8);

    Mesh* read = MakeMesh();
    EXPECT_FALSE(ReadObject<SequentialBinaryReader>(*read, bytes).failed);
    EXPECT_STREQ(read->GetName(), "a");
    EXPECT_EQ(read->GetSubMeshCount(), 1);
    // SwapStream needs the tree to know how wide each field is, since the bytes alone do not show
    // where a 4-byte value begins.
    Mesh* swapped = MakeMesh();
    EXPECT_FALSE(ReadObject<SwappedBinaryReader>(*swapped, SwapStream(bytes, tree)).failed);
    EXPECT_STREQ(swapped->GetName(), "a");
    EXPECT_TRUE(swapped->IsReadable());
    Mesh* matched = MakeMesh();
    EXPECT_FALSE(ReadObjectMatching(*matched, bytes, tree).failed);
    EXPECT_EQ(matched->GetSubMeshCount(), 1);
}

TEST_F(MeshTransferTest, UncompressedMeshRoundTripsThroughEveryReader)
{
    Mesh* mesh = MakeFilledMesh();
    const Bytes bytes = WriteObject(*mesh);
    TypeTree tree;
    BuildObjectTypeTree(*mesh, tree);

    Mesh* read = MakeMesh();
    const ReadResult result = ReadObject<SequentialBinaryReader>(*read, bytes);
    EXPECT_FALSE(result.failed);
    // Reading without failure is not enough: a reader that stopped early would leave bytes over,
    // and whatever follows the object in a stream would then be read from the wrong place.
    EXPECT_EQ(result.consumed, bytes.size());
    ExpectSameGeometry(*mesh, *read);

    // big-endian bytes: indices, floats and counts come back in native order
    Mesh* swapped = MakeMesh();
    const Bytes bigEndian = BigEndianStream(*mesh, tree);
    EXPECT_FALSE(ReadObject<SwappedBinaryReader>(*swapped, bigEndian).failed);
    ExpectSameGeometry(*mesh, *swapped);
    ASSERT_NE(swapped->GetSubMeshIndexData(0), nullptr);
    // The last index is 4 only if the index bytes were swapped back; left in big-endian order it
    // would read as 0x0400, which is 1024.
    EXPECT_EQ(swapped->GetSubMeshIndexData(0)[4], 4);

    Mesh* matched = MakeMesh();
    EXPECT_FALSE(ReadObjectMatching(*matched, bytes, tree).failed);
    ExpectSameGeometry(*mesh, *matched);
    Mesh* matchedSwapped = MakeMesh();
    // The same tree serves both byte orders; the flag alone tells the matching reader to swap.
    EXPECT_FALSE(ReadObjectMatching(*matchedSwapped, bigEndian, tree, kTransferSwapEndian).failed);
    ExpectSameGeometry(*mesh, *matchedSwapped);

    // The cloning flag is given to both the write and the read, because it can change what is
    // stored and the two sides have to agree on the layout.
    Mesh* clone = MakeMesh();
    EXPECT_FALSE(ReadObject<SequentialBinaryReader>(*clone, WriteObject(*mesh, kTransferCloningObject),
                                                    kTransferCloningObject)
                     .failed);
    ExpectSameGeometry(*mesh, *clone);
}

TEST_F(MeshTransferTest, BindPoseIsStoredRowByRowAndOddIndexCountsArePadded)
{
    Mesh* mesh = MakeMesh();
    SharedMeshData& shared = mesh->GetWritableSharedData();
    Matrix4x4f pose;
    pose.SetIdentity();
    pose.m_Data[12] = 7.0f;
    shared.m_BindPose.push_back(pose);
    const Bytes bytes = WriteObject(*mesh);
    // name "" 4, submeshes 48, shapes 16, then the bind-pose count
    float stored[16];
    // The first pose starts at 4 + 48 + 16 + 4 = 72, after the count of the bind-pose array.
    std::memcpy(stored, &bytes[4 + 48 + 16 + 4], sizeof(stored));
    // In memory the x translation is element 12 (column 3, row 0); stored row by row it becomes
    // element 3 (row 0, column 3). Copying the matrix as it lies in memory would put the 7 at
    // stored[12] instead.
    EXPECT_EQ(stored[3], 7.0f); // e03 = tx
    EXPECT_EQ(stored[12], 0.0f);
    EXPECT_EQ(stored[0], 1.0f);

    Mesh* odd = MakeFilledMesh();
    const Bytes oddBytes = WriteObject(*odd);
    Mesh* read = MakeMesh();
    EXPECT_FALSE(ReadObject<SequentialBinaryReader>(*read, oddBytes).failed);
    // Five 16-bit indices make 10 bytes, followed by 2 bytes of padding in the stream. The padding
    // is skipped and must not be counted as index data.
    EXPECT_EQ(read->GetSharedData().m_IndexBuffer.size(), 10u);
}

TEST_F(MeshTransferTest, CompressedMeshIsDecodedAndClonesStayExact)
{
    Mesh* mesh = MakeFilledMesh();
    mesh->SetMeshCompression(2);
    // The mesh has compression switched on here, yet the clone has to match bit for bit: with the
    // cloning flag the lossy packed form is not used.
    Mesh* clone = MakeMesh();
    EXPECT_FALSE(ReadObject<SequentialBinaryReader>(*clone, WriteObject(*mesh, kTransferCloningObject),
                                                    kTransferCloningObject)
                     .failed);
    ExpectSameGeometry(*mesh, *clone);

    const Bytes bytes = WriteObject(*mesh);
    EXPECT_LT(bytes.size(), WriteObject(*mesh, kTransferCloningObject).size());
    Mesh* read = MakeMesh();
    EXPECT_FALSE(ReadObject<SequentialBinaryReader>(*read, bytes).failed);
    ASSERT_EQ(read->GetVertexCount(), 5u);
    std::vector<Vector3f> original(5), decoded(5);
    mesh->GetVertices(original.data());
    read->GetVertices(decoded.data());
    // 16 bits over a range of 3 per axis
    const float step = 3.0f / 65535.0f;
    // One range is shared by all three axes: the smallest component is -1 and the largest 2, hence
    // 3. Rounding to the nearest of 65535 steps errs by at most half a step, about 0.000023, and
    // the extra 1e-6 allows for float arithmetic.
    for (int v = 0; v < 5; ++v)
    {
        EXPECT_NEAR(original[v].x, decoded[v].x, step * 0.5f + 1e-6f);
        EXPECT_NEAR(original[v].y, decoded[v].y, step * 0.5f + 1e-6f);
        EXPECT_NEAR(original[v].z, decoded[v].z, step * 0.5f + 1e-6f);
    }
    std::vector<float> uvA(10), uvB(10), colourA(20), colourB(20);
    mesh->GetUvs(0, uvA.data(), 2);
    read->GetUvs(0, uvB.data(), 2);
    // The UVs span exactly 0..1 and get 10 bits, so a step is 1/1023 and the error at most half of
    // that.
    for (int i = 0; i < 10; ++i)
        EXPECT_NEAR(uvA[i], uvB[i], 0.5f / 1023.0f + 1e-6f);
    mesh->GetColors(colourA.data());
    read->GetColors(colourB.data());
    // 6 bits over the colours' range, then a byte colour channel
    const float colourStep = (0.2f + 0.035f * 19 - 0.2f) / 63.0f;
    // Two roundings add up: half a step of 0.665 / 63, about 0.0053, from the packing, and half of
    // 1/255, about 0.002, from the byte channel.
    for (int i = 0; i < 20; ++i)
        EXPECT_NEAR(colourA[i], colourB[i], colourStep * 0.5f + 0.5f / 255.0f + 1e-6f);
    EXPECT_EQ(read->GetVertexData().GetChannel(2).format, kChannelFormatColor);
    // Weights are stored in units of 1/31 and rounded down: 0.75 * 31 = 23.25 gives 23 and 0.25 *
    // 31 = 7.75 gives 7. The missing unit goes to the last weight, so that the sum is exactly 31.
    ASSERT_EQ(read->GetSharedData().m_Skin.size(), 5u);
    // 0.75 -> 23, 0.25 -> 7 + the 1 the sum lacks
    EXPECT_FLOAT_EQ(read->GetSharedData().m_Skin[0].weight[0], (float)(23 / 31.0));
    EXPECT_FLOAT_EQ(read->GetSharedData().m_Skin[0].weight[1], (float)(8 / 31.0));
    EXPECT_EQ(read->GetSharedData().m_Skin[0].boneIndex[0], 1);
    // Indices are packed without loss, so all 10 bytes must agree.
    EXPECT_EQ(std::memcmp(read->GetSharedData().m_IndexBuffer.data(), mesh->GetSharedData().m_IndexBuffer.data(), 10),
              0);
}

// Packing and unpacking exactly as the format fixes them.
TEST(PackedBitVector, EdgeCases)
{
    PackedBitVector v;
    const float three[3] = {0.0f, 0.5f, 1.0f};
    // Values are scaled to 0..3 and rounded to 0, 2 and 3 (0.5 * 3 = 1.5 rounds up). They are laid
    // down from the lowest bit: 00, then 10 shifted by 2, then 11 shifted by 4, which gives
    // 00111000. Unpacking turns the middle 2 into 2/3, not 0.5.
    v.PackFloats(three, 1, 4, 3, 2, false);
    EXPECT_EQ(v.m_Range, 1.0f);
    EXPECT_EQ(v.m_Start, 0.0f);
    ASSERT_EQ(v.m_Data.size(), 1u);
    EXPECT_EQ(v.m_Data[0], 0b00111000);
    float out[3];
    v.UnpackFloats(out, 1, 4, 0, -1);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_FLOAT_EQ(out[1], 0.6666667f);
    EXPECT_EQ(out[2], 1.0f);

    const float same[3] = {2.5f, 2.5f, 2.5f};
    // Equal values have a range of zero, so the requested 8 bits drop to 0 and no data is stored.
    // Unpacking then takes every item from m_Start alone.
    v.PackFloats(same, 1, 4, 3, 8, false);
    EXPECT_EQ(v.m_BitSize, 0);
    EXPECT_TRUE(v.m_Data.empty());
    EXPECT_EQ(v.m_Start, 2.5f);
    EXPECT_EQ(v.m_Range, 0.0f);
    v.UnpackFloats(out, 1, 4, 0, -1);
    EXPECT_EQ(out[2], 2.5f);

    // With no items the minimum stays at +infinity and the maximum at -infinity, so the range
    // comes out as -infinity. The format keeps these values and the requested bit size, so they
    // must not be tidied to zero.
    v.PackFloats(nullptr, 1, 4, 0, 7, false);
    EXPECT_EQ(v.m_NumItems, 0u);
    EXPECT_EQ(v.m_Range, -INFINITY);
    EXPECT_EQ(v.m_Start, INFINITY);
    EXPECT_EQ(v.m_BitSize, 7);
    EXPECT_TRUE(v.m_Data.empty());

    struct UvCase
    {
        float top;
        int bits;
    };
    // With the last argument true, the bit size follows the range so that the step stays about the
    // same: each doubling adds one bit. Starting from 10 bits for a range of 1, a range of 4 gives
    // 12 and 0.5 gives 9.
    for (const UvCase& c : {UvCase{4.0f, 12}, UvCase{1.0f, 10}, UvCase{0.5f, 9}})
    {
        const float span[2] = {0.0f, c.top};
        v.PackFloats(span, 2, 8, 1, 10, true);
        EXPECT_EQ(v.m_BitSize, c.bits) << c.top;
    }

    PackedBitVectorInt ints;
    const uint32_t values[3] = {5, 0, 3};
    // The largest value, 5, sets the width at 3 bits. The items 101, 000 and 011 take 9 bits, so
    // the third one straddles the bytes: its low bits 11 end up at the top of the first byte and
    // its high bit 0 in the second.
    ints.PackInts(values, 3);
    EXPECT_EQ(ints.m_BitSize, 3);
    ASSERT_EQ(ints.m_Data.size(), 2u);
    EXPECT_EQ(ints.m_Data[0], 0b11000101);
    EXPECT_EQ(ints.m_Data[1], 0);
    uint32_t back[3];
    ints.UnpackInts(back);
    EXPECT_EQ(back[0], 5u);
    EXPECT_EQ(back[2], 3u);
}

TEST_F(MeshTransferTest, CompressedSkinWeightsAndNormalsDecodeAsGiven)
{
    Mesh* mesh = MakeMesh();
    const Vector3f vertices[2] = {{0, 0, 0}, {1, 1, 1}};
    mesh->SetVertices(vertices, 2);
    SharedMeshData& shared = mesh->GetWritableSharedData();
    Matrix4x4f identity;
    identity.SetIdentity();
    // Bone indices go up to 3 in the second vertex, so four bind poses are needed.
    for (int i = 0; i < 4; ++i)
        shared.m_BindPose.push_back(identity);
    shared.m_Skin.push_back(BoneInfluence{{0.5f, 0.5f, 0, 0}, {1, 2, 0, 0}});
    shared.m_Skin.push_back(BoneInfluence{{0.4f, 0.3f, 0.2f, 0.1f}, {0, 1, 2, 3}});
    CompressedMesh compressed;
    compressed.Compress(*mesh, 2);
    // A vertex's weight list ends as soon as the sum reaches 31, or after three weights. The first
    // vertex stores 15 and 16 (15 plus the missing unit), the second 12, 9 and 6, which makes five
    // items.
    ASSERT_EQ(compressed.m_Weights.m_NumItems, 5u);
    uint32_t weights[5];
    compressed.m_Weights.UnpackInts(weights);
    EXPECT_EQ(weights[0], 15u);
    EXPECT_EQ(weights[1], 16u);
    EXPECT_EQ(weights[2], 12u);
    EXPECT_EQ(weights[3], 9u);
    EXPECT_EQ(weights[4], 6u);
    // The first vertex stores two bone indices and the second all four, although its fourth weight
    // is left out.
    EXPECT_EQ(compressed.m_BoneIndices.m_NumItems, 6u);
    Mesh* decoded = MakeMesh();
    ASSERT_TRUE(compressed.Decompress(*decoded));
    const BoneInfluence& a = decoded->GetSharedData().m_Skin[0];
    EXPECT_FLOAT_EQ(a.weight[0], (float)(15 / 31.0));
    EXPECT_FLOAT_EQ(a.weight[1], (float)(16 / 31.0));
    EXPECT_EQ(a.weight[2], 0.0f);
    EXPECT_EQ(a.boneIndex[1], 2);
    const BoneInfluence& b = decoded->GetSharedData().m_Skin[1];
    // The fourth weight is what the other three leave: 31 - 12 - 9 - 6 = 4.
    EXPECT_FLOAT_EQ(b.weight[3], (float)(4 / 31.0));
    EXPECT_EQ(b.boneIndex[3], 3);

    // a normal whose packed x, y lie outside the unit circle
    CompressedMesh normals;
    const float position[3] = {0, 0, 0};
    normals.m_Vertices.PackFloats(position, 3, 12, 1, 16, false);
    // Here x² + y² = 1.62, which leaves nothing for z². The decoder takes z as 0 and rescales x
    // and y to unit length: 0.9 / sqrt(1.62) = sqrt(0.5).
    const float xy[2] = {0.9f, 0.9f};
    normals.m_Normals.PackFloats(xy, 2, 8, 1, 8, false);
    const uint32_t sign = 0;
    normals.m_NormalSigns.PackInts(&sign, 1);
    Mesh* flat = MakeMesh();
    ASSERT_TRUE(normals.Decompress(*flat));
    float n[3];
    std::memcpy(n, flat->GetVertexData().GetChannelPointer(1), sizeof(n));
    EXPECT_FLOAT_EQ(n[0], std::sqrt(0.5f));
    // A stored sign of 0 means a negative z, so the zero becomes -0. Comparing with 0.0f alone
    // would not notice, hence the signbit test.
    EXPECT_TRUE(n[2] == 0.0f && std::signbit(n[2]));

    // colours outside 0..1 keep a float channel
    CompressedMesh colours;
    colours.m_Vertices.PackFloats(position, 3, 12, 1, 16, false);
    // -0.5 and 1.5 cannot be held by a byte channel and would be clamped there.
    const float rgba[4] = {-0.5f, 0.5f, 1.5f, 1.0f};
    colours.m_FloatColors.PackFloats(rgba, 4, 16, 1, 8, false);
    Mesh* wide = MakeMesh();
    ASSERT_TRUE(colours.Decompress(*wide));
    EXPECT_EQ(wide->GetVertexData().GetChannel(2).format, kChannelFormatFloat);
}

TEST_F(MeshTransferTest, CorruptCompressedRecordsAreRefused)
{
    const float positions[9] = {0, 0, 0, 1, 1, 1, 2, 2, 2};
    struct Case
    {
        const char* what;
        void (*damage)(CompressedMesh&);
    };
    // Each entry damages one aspect of a record that otherwise holds three valid positions: 9
    // items of 16 bits, which is 18 bytes of data. A failure therefore points at a single check in
    // Decompress.
    const Case cases[] = {
        {"7 position items", [](CompressedMesh& c) { c.m_Vertices.m_NumItems = 7; }},
        {"bit size above 32", [](CompressedMesh& c) { c.m_Vertices.m_BitSize = 40; }},
        {"data shorter than the items", [](CompressedMesh& c) { c.m_Vertices.m_Data.resize_uninitialized(1); }},
        {"index past the vertex count",
         [](CompressedMesh& c)
         {
             // Three vertices allow the indices 0 to 2, so 3 is the first one that must be
             // refused.
             const uint16_t indices[3] = {0, 1, 3};
             c.m_Triangles.PackInts(indices, 3);
         }},
        {"weights past the vertex count",
         [](CompressedMesh& c)
         {
             // A weight of 31 completes a vertex by itself, so four of them describe four vertices
             // where the record has three.
             const uint32_t weights[4] = {31, 31, 31, 31};
             const uint32_t bones[4] = {0, 0, 0, 0};
             c.m_Weights.PackInts(weights, 4);
             c.m_BoneIndices.PackInts(bones, 4);
         }},
        {"fewer bone indices than weights",
         [](CompressedMesh& c)
         {
             // 10 + 10 = 20 does not complete the first vertex, so each of the two weights needs a
             // bone index of its own, but only one is stored.
             const uint32_t weights[2] = {10, 10};
             const uint32_t bones[1] = {0};
             c.m_Weights.PackInts(weights, 2);
             c.m_BoneIndices.PackInts(bones, 1);
         }},
        {"uv items short of the channels", [](CompressedMesh& c)
         {
             c.m_UVInfo = 0x5;
             // Four floats are fewer than the channels declared in m_UVInfo need for three
             // vertices.
             const float uv[4] = {0, 1, 0, 1};
             c.m_UV.PackFloats(uv, 4, 16, 1, 8, true);
         }},
    };
    for (const Case& c : cases)
    {
        CompressedMesh record;
        record.m_Vertices.PackFloats(positions, 3, 12, 3, 16, false);
        c.damage(record);
        Mesh* mesh = MakeMesh();
        // Created inside the loop, so a message left by an earlier case cannot satisfy the check
        // for this one.
        LogCapture log;
        EXPECT_FALSE(record.Decompress(*mesh)) << c.what;
        EXPECT_TRUE(log.Contains("Corrupt compressed mesh")) << c.what;
        // The record has to be rejected without leaving a partly decoded mesh behind.
        EXPECT_EQ(mesh->GetVertexCount(), 0u) << c.what;
    }
}

// Byte offsets in the stream of MakeStoredFaultMesh: name "" (4), then the submesh record.
struct StoredFault
{
    const char* what;
    size_t offset;
    // Replaces four whole bytes at the offset, so where the stream holds smaller fields one value
    // sets several of them.
    int32_t value;
    const char* message;
};

TEST_F(MeshTransferTest, UnsoundStoredMeshesAreRefusedAndLeftEmpty)
{
    Mesh* mesh = MakeMesh();
    const Vector3f vertices[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    mesh->SetVertices(vertices, 3);
    const int32_t triangle[3] = {0, 1, 2};
    ASSERT_TRUE(mesh->SetTriangles(triangle, 3, 0, 0));
    const Bytes bytes = WriteObject(*mesh);
    // name 4; submesh count 4; firstByte, indexCount, topology; shapes 16, bind 4, hashes 4, root 4,
    // flags 4; index bytes count at 84, indices at 88 (8 with padding), skin count at 96; vertex
    // data: channels mask 100, count 104, channel count 108, channel 0 at 112, data size at 144
    const size_t subMesh = 8;
    // Values are chosen just past a limit. Four indices need 8 bytes where 6 exist; 0x00030000
    // sets the second 16-bit index to 3 on a three-vertex mesh; 20 bytes are short of 3 * 12 = 36.
    // The values at 112 cover stream, offset, format and dimension from the low byte up, so
    // 0x03000004 is stream 4 with dimension 3. This byte picture holds on a little-endian host.
    const StoredFault faults[] = {
        {"odd first byte", subMesh, 1, "a submesh starts at an odd byte"},
        {"range past the index buffer", subMesh + 4, 4, "a submesh reaches past the index buffer"},
        {"topology 6", subMesh + 8, 6, "a submesh has an unknown topology"},
        {"index past the vertex count", 88, 0x00030000, "an index is at or past the vertex count"},
        {"odd index buffer", 84, 5, "its index buffer has an odd number of bytes"},
        {"vertex count above 65535", 104, 65536, "more than 65535 vertices"},
        {"stream 4", 112, 0x03000004, "stream, format or dimension is out of range"},
        {"format 4", 112, 0x03040000, "stream, format or dimension is out of range"},
        {"dimension 5", 112, 0x05000000, "stream, format or dimension is out of range"},
        {"channel count 5", 108, 5, "Unknown shader channel count"},
        {"data bytes short of the layout", 144, 20, "fewer data bytes than the channel layout needs"},
    };
    for (const StoredFault& fault : faults)
    {
        Bytes damaged = bytes;
        std::memcpy(&damaged[fault.offset], &fault.value, 4);
        // The target starts out filled, so the empty buffers checked below prove that the refused
        // read cleared the old contents rather than just leaving a new mesh untouched.
        Mesh* read = MakeFilledMesh();
        LogCapture log;
        ReadObject<SequentialBinaryReader>(*read, damaged);
        EXPECT_TRUE(log.Contains(fault.message)) << fault.what << ": " << log.Text();
        EXPECT_EQ(read->GetVertexCount(), 0u) << fault.what;
        EXPECT_TRUE(read->GetSharedData().m_IndexBuffer.empty()) << fault.what;
        EXPECT_TRUE(read->GetSharedData().m_Skin.empty()) << fault.what;
        // An emptied mesh is back in the state of a fresh one, which has one submesh rather than
        // none.
        EXPECT_EQ(read->GetSubMeshCount(), 1) << fault.what;
    }

    // skin, bone and blend-shape faults, made in memory and written
    struct MemoryFault
    {
        const char* message;
        void (*damage)(Mesh&);
    };
    // The faults sit right at the limits of MakeFilledMesh: 2 skin entries for 5 vertices, bone 2
    // where only 0 and 1 exist, vertex index 5 of 5, a shape of 2 vertices where 1 is stored, and
    // a channel that starts at frame 1 of a single shape. The writer stores them as they are, and
    // it is the read that has to catch them.
    const MemoryFault memoryFaults[] = {
        {"its skin does not have one entry per vertex",
         [](Mesh& m) { m.GetWritableSharedData().m_Skin.resize_uninitialized(2); }},
        {"a bone index is past the bone count",
         [](Mesh& m) { m.GetWritableSharedData().m_Skin[1].boneIndex[0] = 2; }},
        {"a blend-shape vertex index is past the vertex count",
         [](Mesh& m) { m.GetWritableBlendShapes().vertices[0].index = 5; }},
        {"a blend shape's range is outside its vertices",
         [](Mesh& m) { m.GetWritableBlendShapes().shapes[0].vertexCount = 2; }},
        {"a blend-shape channel's frames are outside the shapes",
         [](Mesh& m) { m.GetWritableBlendShapes().channels[0].frameIndex = 1; }},
    };
    for (const MemoryFault& fault : memoryFaults)
    {
        Mesh* source = MakeFilledMesh();
        fault.damage(*source);
        Mesh* read = MakeMesh();
        LogCapture log;
        ReadObject<SequentialBinaryReader>(*read, WriteObject(*source));
        EXPECT_TRUE(log.Contains(fault.message)) << fault.message << ": " << log.Text();
        EXPECT_EQ(read->GetVertexCount(), 0u);
        EXPECT_TRUE(read->GetBlendShapes().IsEmpty());
    }
}

TEST_F(MeshTransferTest, BakedCollisionWithoutPhysicsIsSkippedWithAWarning)
{
    Mesh* mesh = MakeMesh();
    Bytes bytes = WriteObject(*mesh);
    // the convex array's count is 8 bytes from the end; give it four bytes
    const int32_t four = 4;
    // Changing the count and inserting as many bytes keeps the stream consistent. The new bytes go
    // in front of the last 4, which stay at the end; four bytes also keep the 4-byte alignment, so
    // no padding has to be added.
    std::memcpy(&bytes[bytes.size() - 8], &four, 4);
    const uint8_t cooked[4] = {1, 2, 3, 4};
    bytes.insert(bytes.end() - 4, cooked, cooked + 4);
    Mesh* read = MakeMesh();
    LogCapture log;
    // Skipping must step over exactly the bytes that the count announces, so that the field after
    // them is still read from the right place.
    EXPECT_FALSE(ReadObject<SequentialBinaryReader>(*read, bytes).failed);
    EXPECT_TRUE(log.Contains("skipped: there is no physics module")) << log.Text();
    EXPECT_EQ(read->GetSubMeshCount(), 1);
}

// The layout of version 5: one array per channel; submeshes of version 1 with isTriStrip.
struct LegacySubMesh
{
    uint32_t firstByte = 0, indexCount = 0, isTriStrip = 0, firstVertex = 0, vertexCount = 0;
    AABB localAABB;
    static const char* GetTypeString() { return "SubMesh"; }
    template <class T> void Transfer(T& transfer)
    {
        // The version ends up in the stored type tree, which is how the reader knows to turn
        // isTriStrip into a topology.
        transfer.SetVersion(1);
        transfer.Transfer(firstByte, "firstByte");
        transfer.Transfer(indexCount, "indexCount");
        transfer.Transfer(isTriStrip, "isTriStrip");
        transfer.Transfer(firstVertex, "firstVertex");
        transfer.Transfer(vertexCount, "vertexCount");
        transfer.Transfer(localAABB, "localAABB");
    }
};

// Written with StoreLayout and never read back into itself. Field names, order and alignment make
// up the stored layout that the Mesh reader matches by name, so they must stay as they are.
struct LegacyMesh
{
    std::string name = "old";
    dynamic_array<LegacySubMesh> subMeshes{kMemTempAlloc};
    dynamic_array<uint8_t> indexBuffer{kMemTempAlloc};
    dynamic_array<Vector3f> vertices{kMemTempAlloc};
    dynamic_array<Vector2f> uv{kMemTempAlloc};
    dynamic_array<Vector2f> uv1{kMemTempAlloc};
    template <class T> void Transfer(T& transfer)
    {
        transfer.SetVersion(5);
        transfer.Transfer(name, "m_Name");
        // Pads the name to a multiple of four: "old" takes 4 + 3 = 7 bytes, so one more follows.
        transfer.Align();
        transfer.Transfer(subMeshes, "m_SubMeshes");
        transfer.Transfer(indexBuffer, "m_IndexBuffer");
        transfer.Align();
        transfer.Transfer(vertices, "m_Vertices");
        transfer.Transfer(uv, "m_UV");
        transfer.Transfer(uv1, "m_UV1");
    }
};

TEST_F(MeshTransferTest, MatchingReaderConvertsVersionFiveMeshes)
{
    // The flag also selects strip or list for the submesh, so the two passes cover both topologies
    // as well as a mesh with and without second UVs.
    for (const bool withUv1 : {false, true})
    {
        LegacyMesh legacy;
        for (int i = 0; i < 4; ++i)
        {
            legacy.vertices.push_back(Vector3f((float)i, 1, 2));
            legacy.uv.push_back(Vector2f(0.25f * i, 0.5f));
        }
        if (withUv1)
        {
            // Only two entries for four vertices: the remaining ones are expected to be filled
            // with zeros instead of the mesh being refused.
            legacy.uv1.push_back(Vector2f(7, 8));
            legacy.uv1.push_back(Vector2f(9, 10));
        }
        const uint16_t strip[4] = {0, 1, 2, 3};
        legacy.indexBuffer.assign((const uint8_t*)strip, (const uint8_t*)strip + 8);
        LegacySubMesh subMesh;
        subMesh.indexCount = 4;
        subMesh.isTriStrip = withUv1 ? 1 : 0;
        subMesh.vertexCount = 4;
        legacy.subMeshes.push_back(subMesh);
        TypeTree tree;
        // The root is stored under the type name "Mesh", since LegacyMesh stands in for that type
        // in the tree.
        const Bytes bytes = StoreLayout(legacy, tree, "Mesh");
        Mesh* mesh = MakeMesh();
        EXPECT_FALSE(ReadObjectMatching(*mesh, bytes, tree).failed);
        EXPECT_STREQ(mesh->GetName(), "old");
        ASSERT_EQ(mesh->GetVertexCount(), 4u);
        // One bit per channel: bit 0 for positions and bit 3 for the first UVs make 0x09, and bit
        // 4 for the second UVs makes 0x19.
        EXPECT_EQ(mesh->GetChannelMask(), withUv1 ? 0x19u : 0x09u);
        std::vector<Vector3f> positions(4);
        mesh->GetVertices(positions.data());
        EXPECT_EQ(positions[3], Vector3f(3, 1, 2));
        float uvs[8];
        mesh->GetUvs(0, uvs, 2);
        // Two floats per vertex, so element 6 is the u of vertex 3: 0.25 * 3 = 0.75.
        EXPECT_EQ(uvs[6], 0.75f);
        EXPECT_EQ(mesh->GetSubMesh(0).topology, withUv1 ? kPrimitiveTriangleStrip : kPrimitiveTriangles);
        if (withUv1)
        {
            float second[8];
            mesh->GetUvs(1, second, 2);
            // Element 2 is the u of vertex 1, the last one stored; element 4 belongs to vertex 2,
            // which had no entry and reads as zero.
            EXPECT_EQ(second[2], 9.0f);
            EXPECT_EQ(second[4], 0.0f);
        }
    }
}

// A stored channel list of six entries, and none at all, read through the matching reader.
struct OldVertexData
{
    uint32_t currentChannels = 0, vertexCount = 0;
    dynamic_array<StoredChannelInfo> channels{kMemTempAlloc};
    dynamic_array<uint8_t> bytes{kMemTempAlloc};
    // The name has to match that of the current type, as this struct plays its older form in the
    // tree.
    static const char* GetTypeString() { return "VertexData"; }
    template <class T> void Transfer(T& transfer)
    {
        transfer.Transfer(currentChannels, "m_CurrentChannels");
        transfer.Transfer(vertexCount, "m_VertexCount");
        transfer.Transfer(channels, "m_Channels");
        // The size is written as its own field in front of the raw bytes, so it is copied to a
        // local that can be passed by address.
        uint32_t size = (uint32_t)bytes.size();
        transfer.TransferTypeless(&size, "m_DataSize");
        transfer.TransferTypelessData(size, bytes.data());
    }
};

TEST(MeshVertexDataTransfer, OlderChannelListsAndPackedOffsets)
{
    OldVertexData old;
    old.vertexCount = 2;
    // Bits 0, 1, 2 and 5 of the older six-channel numbering. Channel 5 of that list is channel 7
    // today, so the mask reads back as 0x87.
    old.currentChannels = 0x27;
    // Room for two vertices of 12 + 12 + 4 + 16 = 44 bytes. The contents do not matter to the
    // checks, but too few bytes for the layout would be refused.
    old.bytes.resize_initialized(2 * (12 + 12 + 4 + 16), 0);
    {
        // No channel list is stored in this pass, so formats, offsets and stride have to be worked
        // out from the mask alone.
        TypeTree tree;
        const Bytes bytes = StoreLayout(old, tree, "VertexData");
        VertexData data;
        VertexDataTransfer transfer{data};
        EXPECT_FALSE(ReadMatching(bytes, tree, transfer, "VertexData").failed);
        EXPECT_EQ(data.GetChannelMask(), 0x87u);
        EXPECT_EQ(data.GetStream(0).stride, 12 + 12 + 4 + 16);
    }
    // With the mask at zero, the channels present can only come from the list: entries 0, 2, 4 and
    // 5 are filled and the others keep a dimension of zero.
    old.currentChannels = 0;
    old.channels.resize_initialized(6, StoredChannelInfo{});
    old.channels[0] = StoredChannelInfo{0, 40, 0, 3}; // a stored offset that is not packed
    old.channels[2] = StoredChannelInfo{0, 0, 2, 1};
    old.channels[4] = StoredChannelInfo{0, 0, 0, 2};
    old.channels[5] = StoredChannelInfo{0, 0, 0, 4};
    TypeTree tree;
    const Bytes bytes = StoreLayout(old, tree, "VertexData");
    VertexData data;
    VertexDataTransfer transfer{data};
    EXPECT_FALSE(ReadMatching(bytes, tree, transfer, "VertexData").failed);
    EXPECT_FALSE(transfer.refused);
    // Bits 0, 2 and 4 stay in place and old channel 5 moves to bit 7: 1 + 4 + 16 + 128 = 0x95.
    EXPECT_EQ(data.GetChannelMask(), 0x95u);
    // Offsets are computed afresh instead of taken from the stream: channel 0 starts at 0 despite
    // the stored 40, its 12 bytes and the 4 of the colour follow, and channel 4 lands at 16.
    EXPECT_EQ(data.GetChannel(0).offset, 0);
    // The colour was stored with dimension 1 for one 4-byte value and now counts as four one-byte
    // components, which leaves its size unchanged.
    EXPECT_EQ(data.GetChannel(2).dimension, 4);
    EXPECT_EQ(data.GetChannel(4).offset, 16);
    EXPECT_EQ(data.GetChannel(7).dimension, 4);
}
} // namespace
