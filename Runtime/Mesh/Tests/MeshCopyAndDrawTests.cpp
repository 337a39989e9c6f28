// The mesh's copy under a transform, its handle and collision data, the device-format pass, the
// batching view of its vertices, the single-stream channel layouts and the matrix, immediate and
// procedural draws.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "Runtime/Core/Misc/ModuleInterfaces.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/VertexChannelBindings.h"
#include "Runtime/GfxTypes/GraphicsCaps.h"
#include "Runtime/Mesh/Mesh.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/RecordingGfxDevice.h"

namespace
{
// Each test gets a recording device, installed as the global one, and an empty mesh. The graphics
// caps, the device and the camera function are global state, so TearDown resets them for the next
// test.
class MeshCopyAndDrawTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetGfxDevice(&device);
        m_SavedCaps = GetGraphicsCaps();
        mesh = Make();
    }
    void TearDown() override
    {
        // The meshes go while the device is still installed. Destroy nulls list entries without
        // removing them, so the loop can run on over the list.
        for (Mesh* m : m_Meshes)
            Destroy(m);
        SetGfxDevice(nullptr);
        GetGraphicsCaps() = m_SavedCaps;
        SetCurrentCameraViewMatrixFunction(nullptr);
    }
    Mesh* Make()
    {
        Mesh* made = VexelNew<Mesh>(kMemBaseObject, kMemBaseObject);
        m_Meshes.push_back(made);
        return made;
    }
    void Destroy(Mesh*& m)
    {
        if (m == nullptr)
            return;
        m->CleanupBeforeDestroy();
        VexelDelete(m, kMemBaseObject);
        // The list forgets the mesh too, so that TearDown does not delete it a second time.
        for (Mesh*& listed : m_Meshes)
            if (listed == m)
                listed = nullptr;
        m = nullptr;
    }
    // Four vertices with every channel the copy treats apart, and two triangle submeshes.
    static void FillSource(Mesh& m)
    {
        const Vector3f positions[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 2}};
        m.SetVertices(positions, 4);
        const float colours[16] = {1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1, 0.5f, 0.5f, 0.5f, 0.25f};
        m.SetColors(colours, 4);
        const float uvs[8] = {0, 0, 1, 0, 1, 1, 0, 1};
        m.SetUv(0, uvs, 4);
        // Normals and tangents are written straight into the vertex data, so their formats must be
        // set before a pointer or stride is read.
        m.SetChannelFormat(1, kChannelFormatFloat, 3);
        m.SetChannelFormat(7, kChannelFormatFloat, 4);
        VertexData& data = m.GetWritableSharedData().m_VertexData;
        // The last normal has length 2 and the last tangent length 3, so a copy that forgets to
        // normalise shows. The tangents' fourth component alternates in sign to check that
        // handedness is kept.
        const Vector3f normals[4] = {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}, {0, 0, 2}};
        const float tangents[16] = {1, 0, 0, 1, 0, 1, 0, -1, 0, 0, 1, 1, 3, 0, 0, -1};
        for (uint32_t v = 0; v < 4; ++v)
        {
            std::memcpy(data.GetChannelPointer(1) + v * data.GetChannelStride(1), &normals[v], 12);
            std::memcpy(data.GetChannelPointer(7) + v * data.GetChannelStride(7), &tangents[v * 4], 16);
        }
        m.SetSubMeshCount(2, false);
        // Three indices in each submesh put submesh 1 at index 3, the offset the matrix draw test
        // looks for.
        const int32_t first[3] = {0, 1, 2}, second[3] = {0, 2, 3};
        ASSERT_TRUE(m.SetTriangles(first, 3, 0, kPrimitiveTriangles));
        ASSERT_TRUE(m.SetTriangles(second, 3, 1, kPrimitiveTriangles));
    }
    // Reads N raw floats of one vertex, so it suits only channels stored as at least N floats; a
    // half-float channel would give meaningless values.
    template <int N> static std::vector<float> Channel(const Mesh& m, int32_t channel, uint32_t vertex)
    {
        const VertexData& data = m.GetVertexData();
        std::vector<float> out(N);
        std::memcpy(out.data(), data.GetChannelPointer(channel) + vertex * data.GetChannelStride(channel),
                    sizeof(float) * N);
        return out;
    }

    RecordingGfxDevice device;
    Mesh* mesh = nullptr;
    GraphicsCaps m_SavedCaps;
    std::vector<Mesh*> m_Meshes;
};

void ExpectNear(const std::vector<float>& expected, const std::vector<float>& actual, const char* what)
{
    // The assertion leaves this function on a size mismatch, so the loop cannot index past the
    // shorter vector.
    ASSERT_EQ(expected.size(), actual.size()) << what;
    // From 16 upwards neighbouring floats lie further apart than the tolerance, so positions such
    // as 21 or 32 must match exactly.
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(expected[i], actual[i], 1e-6f) << what << " component " << i;
}

TEST_F(MeshCopyAndDrawTest, CopyTransformedMovesPositionsTurnsNormalsAndTangentsAndCopiesTheRest)
{
    Mesh* source = Make();
    FillSource(*source);
    // Scale x by 2, then move by (10, 20, 30): normals take the inverse transpose, tangents the 3x3.
    Matrix4x4f matrix;
    matrix.SetIdentity();
    matrix.Get(0, 0) = 2.0f;
    matrix.Get(0, 3) = 10.0f;
    matrix.Get(1, 3) = 20.0f;
    matrix.Get(2, 3) = 30.0f;
    mesh->CopyTransformed(*source, matrix);

    ASSERT_EQ(mesh->GetVertexCount(), 4u);
    EXPECT_EQ(mesh->GetChannelMask(), source->GetChannelMask());
    ExpectNear({10, 20, 30}, Channel<3>(*mesh, 0, 0), "position 0");
    // Vertex 2 is (1, 1, 0): x gives 1 * 2 + 10 = 12, y gives 1 + 20 = 21 and z gives 0 + 30 = 30.
    ExpectNear({12, 21, 30}, Channel<3>(*mesh, 0, 2), "position 2");
    ExpectNear({10, 21, 32}, Channel<3>(*mesh, 0, 3), "position 3");
    // The inverse transpose turns (1, 0, 0) into (0.5, 0, 0), and normalising brings it back to
    // length 1.
    ExpectNear({1, 0, 0}, Channel<3>(*mesh, 1, 2), "normal along the scaled axis");
    ExpectNear({0, 0, 1}, Channel<3>(*mesh, 1, 3), "normal normalised");
    ExpectNear({1, 0, 0, 1}, Channel<4>(*mesh, 7, 0), "tangent, handedness kept");
    // (3, 0, 0) is scaled to (6, 0, 0) and normalised to (1, 0, 0); the -1 is carried over as it
    // was.
    ExpectNear({1, 0, 0, -1}, Channel<4>(*mesh, 7, 3), "long tangent normalised");
    ExpectNear({0, 1, 0, -1}, Channel<4>(*mesh, 7, 1), "tangent across the scale");
    // Colours and coordinates as they were; indices, submeshes and the source's bounds copied.
    EXPECT_EQ(Channel<4>(*mesh, 2, 3), Channel<4>(*source, 2, 3));
    EXPECT_EQ(Channel<2>(*mesh, 3, 2), Channel<2>(*source, 3, 2));
    ASSERT_EQ(mesh->GetSubMeshCount(), 2);
    EXPECT_EQ(mesh->GetSubMesh(1).indexCount, 3u);
    // Six bytes are the three 16-bit indices of submesh 1.
    EXPECT_EQ(std::memcmp(mesh->GetSubMeshIndexData(1), source->GetSubMeshIndexData(1), 6), 0);
    EXPECT_EQ(mesh->GetLocalAABB(), source->GetLocalAABB());
    EXPECT_EQ(mesh->GetDirtyFlags() & (kMeshVerticesDirty | kMeshIndicesDirty),
              kMeshVerticesDirty | kMeshIndicesDirty);

    // A matrix that flattens x: a tangent along x has no length left and becomes zero; with no
    // inverse the normals become zero too.
    Matrix4x4f flat;
    flat.SetIdentity();
    flat.Get(0, 0) = 0.0f;
    mesh->CopyTransformed(*source, flat);
    // x is multiplied by 0, which leaves no direction to normalise; the fourth component still
    // comes through as 1.
    ExpectNear({0, 0, 0, 1}, Channel<4>(*mesh, 7, 0), "flattened tangent");
    ExpectNear({0, 0, 0}, Channel<3>(*mesh, 1, 0), "normal of a singular matrix");

    // Copied onto itself, the mesh moves once.
    Matrix4x4f move;
    move.SetIdentity();
    move.Get(0, 3) = 1.0f;
    source->CopyTransformed(*source, move);
    // Vertex 2 starts at x = 1; a move applied twice would give 3.
    ExpectNear({2, 1, 0}, Channel<3>(*source, 0, 2), "self copy");
    EXPECT_EQ(source->GetSubMeshCount(), 2);
}

TEST_F(MeshCopyAndDrawTest, WakingTakesAHandleIndexAndDestructionGivesItBack)
{
    mesh->PostLoadAwake(4);
    Mesh* other = Make();
    other->PostLoadAwake(4);
    const int32_t first = mesh->GetHandleIndex(), second = other->GetHandleIndex();
    EXPECT_NE(first, 0);
    EXPECT_NE(second, 0);
    EXPECT_NE(first, second);
    // A second wake keeps the index.
    mesh->PostLoadAwake(4);
    EXPECT_EQ(mesh->GetHandleIndex(), first);
    // The index given back here is expected to be the next one handed out, so third gets second's
    // number rather than a new one.
    Destroy(other);
    Mesh* third = Make();
    third->PostLoadAwake(4);
    EXPECT_EQ(third->GetHandleIndex(), second);
}

// Counts the collision meshes handed back; every other operation is inert.
class CountingPhysics : public IPhysics
{
public:
    void ReleaseTriangleMesh(void* mesh) override { released.push_back(mesh); }
    void ReleaseConvexMesh(void* mesh) override { released.push_back(mesh); }
    std::vector<void*> released;

    void SetRigidbodyState(Rigidbody&, const RigidbodyState&) override {}
    void GetRigidbodyState(Rigidbody&, RigidbodyState&) override {}
    Vector3f GetRigidbodyVelocity(Rigidbody&) override { return Vector3f(0, 0, 0); }
    Vector3f GetGravity() override { return Vector3f(0, 0, 0); }
    void SetCapsuleColliderHeight(Collider&, float) override {}
    ScriptingObject* ConvertCollisionToManaged(const Collision&) override { return nullptr; }
    int32_t GetColliderMaterialInstanceID(Collider&) override { return 0; }
    int32_t GetMeshColliderMeshInstanceID(Collider&) override { return 0; }
    void* CreateCollisionMeshFromMesh(Mesh&, bool, const Matrix4x4f&, int32_t) override { return nullptr; }
    void CookCollisionMesh(Mesh&, bool, int32_t, dynamic_array<uint8_t>&) override {}
    void UpdateClothFromSkinnedMesh(Component&, const void*, const Vector3f*, const Vector3f*, int32_t,
                                    int32_t, bool) override
    {
    }
    void ReleaseKitObject(void*) override {}
    void* CreateHeightField(const PhysicsKit::HeightFieldDesc&) override { return nullptr; }
    void* CreateCookedMesh(bool, const void*, uint32_t) override { return nullptr; }
    void FreeBuffer(void*) override {}
};

TEST_F(MeshCopyAndDrawTest, CollisionMeshesAreInvalidatedByGeometryAndReleasedOnce)
{
    CountingPhysics physics;
    IPhysics* saved = GetIPhysics();
    SetIPhysics(&physics);
    // The addresses of these two ints serve as collision meshes; the fake only stores the pointers
    // and does not read through them.
    int triangle = 0, convex = 0;
    FillSource(*mesh);
    // Without cooked meshes nothing is to be cooked again.
    EXPECT_EQ(mesh->GetCollisionData().m_NeedsRecook, 0);
    MeshCollisionData& collision = mesh->GetWritableCollisionData();
    collision.m_TriangleMesh = &triangle;
    collision.m_ConvexMesh = &convex;
    // Colours do not touch the collision shape; positions and indices do.
    const float colours[16] = {};
    mesh->SetColors(colours, 4);
    EXPECT_EQ(mesh->GetCollisionData().m_NeedsRecook, 0);
    const Vector3f positions[4] = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}};
    mesh->SetVertices(positions, 4);
    EXPECT_EQ(mesh->GetCollisionData().m_NeedsRecook, 1);
    // Cleared by hand, so that the next check sees what SetTriangles alone does.
    collision.m_NeedsRecook = 0;
    const int32_t indices[3] = {2, 1, 0};
    ASSERT_TRUE(mesh->SetTriangles(indices, 3, 0, kPrimitiveTriangles));
    EXPECT_EQ(mesh->GetCollisionData().m_NeedsRecook, 1);

    // Destroyed here and not in TearDown, because the fake is a local and must still be installed
    // when the collision meshes are released.
    Destroy(mesh);
    EXPECT_EQ(physics.released, (std::vector<void*>{&triangle, &convex}));
    SetIPhysics(saved);
}

TEST_F(MeshCopyAndDrawTest, HalfFloatChannelsBecomeFloatsOnlyWhereTheDeviceCannotReadThem)
{
    // Each round builds a new mesh, since the upload can change the channel formats in place.
    for (const bool deviceTakesHalves : {true, false})
    {
        SCOPED_TRACE(deviceTakesHalves);
        Mesh* m = Make();
        FillSource(*m);
        // The cap has to be set before UploadMeshData, whose treatment of half floats it decides.
        GetGraphicsCaps().hasHalfFloatVertices = deviceTakesHalves;
        m->SetChannelFormat(1, kChannelFormatFloat16, 4);
        m->SetChannelFormat(4, kChannelFormatFloat16, 2);
        m->UploadMeshData(false);
        const VertexData& data = m->GetVertexData();
        const uint8_t expected = deviceTakesHalves ? kChannelFormatFloat16 : kChannelFormatFloat;
        EXPECT_EQ(data.GetChannel(1).format, expected);
        // The normal's fourth half is dropped on conversion, which leaves three floats; the
        // two-component coordinates keep both.
        EXPECT_EQ(data.GetChannel(1).dimension, deviceTakesHalves ? 4 : 3);
        EXPECT_EQ(data.GetChannel(4).format, expected);
        EXPECT_EQ(data.GetChannel(4).dimension, 2);
        // Positions were floats already and keep their values.
        ExpectNear({1, 1, 0}, Channel<3>(*m, 0, 2), "position");
        Destroy(m);
    }
}

TEST_F(MeshCopyAndDrawTest, VertexBufferDataDescribesThePayload)
{
    FillSource(*mesh);
    VertexBufferData out;
    mesh->GetVertexBufferData(out);
    const VertexData& data = mesh->GetVertexData();
    // Comparing pointers, not contents, shows that the description refers to the mesh's own memory
    // and not to a copy, so it is good only as long as that data is.
    EXPECT_EQ(out.buffer, data.GetData());
    EXPECT_EQ(out.bufferSize, data.GetDataSize());
    EXPECT_EQ(out.vertexCount, 4u);
    for (int32_t c = 0; c < kShaderChannelCount; ++c)
        EXPECT_EQ(std::memcmp(&out.channels[c], &data.GetChannel(c), sizeof(ChannelInfo)), 0) << c;
    for (int32_t s = 0; s < kVertexStreamCount; ++s)
        EXPECT_EQ(out.streams[s], data.GetStream(s)) << s;
}

TEST(VertexChannelLayouts, OffsetsAndMergedSingleStreamChannels)
{
    VertexChannelFormats a = kVertexChannelsDefault, b = kVertexChannelsDefault;
    a.channels[2] = ChannelFormat{kChannelFormatFloat, 4};
    b.channels[1] = ChannelFormat{kChannelFormatFloat16, 4};
    b.channels[2] = ChannelFormat{kChannelFormatColor, 4};
    int32_t offsets[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    // Position 12, colour 4, first coordinates 8.
    EXPECT_EQ(ComputeChannelOffsets(0x0D, kVertexChannelsDefault, offsets), 24u);
    // 0x0D selects channels 0, 2 and 3, packed in that order: at 0, then 12, then 12 + 4 = 16.
    // Channels outside the mask read -1, the value the array started with.
    EXPECT_EQ(std::vector<int32_t>(offsets, offsets + 8),
              (std::vector<int32_t>{0, -1, 12, 16, -1, -1, -1, -1}));
    // Channels 0, 1 and 7 take 12 + 12 + 16 = 40 bytes; a null offsets pointer asks for the size
    // alone.
    EXPECT_EQ(ComputeChannelOffsets(0x83, kVertexChannelsDefault, nullptr), 40u);
    EXPECT_EQ(ComputeChannelOffsets(0, kVertexChannelsDefault, nullptr), 0u);

    // Colour from A (in mask A) as four floats; the normal from B as four halves.
    ChannelInfo merged[8] = {};
    // Mask A holds channels 0 and 2, mask B channels 1 and 2. Both offer channel 2 and A wins, so
    // it takes 16 bytes and the total is 36.
    EXPECT_EQ(BuildMergedSingleStreamChannels(0x05, a, 0x06, b, merged), 12u + 8u + 16u);
    // The channels follow in index order whichever side supplies them: the normal at 12, then the
    // colour at 12 + 8 = 20.
    const ChannelInfo expected[3] = {
        {0, 0, kChannelFormatFloat, 3}, {0, 12, kChannelFormatFloat16, 4}, {0, 20, kChannelFormatFloat, 4}};
    for (int32_t c = 0; c < 3; ++c)
        EXPECT_EQ(std::memcmp(&merged[c], &expected[c], sizeof(ChannelInfo)), 0) << c;
    for (int32_t c = 3; c < 8; ++c)
        EXPECT_EQ(merged[c].dimension, 0) << c;
}

TEST_F(MeshCopyAndDrawTest, MatrixDrawsUseTheCameraViewAndRestoreTheMatrices)
{
    FillSource(*mesh);
    VertexChannelBindings bindings;
    bindings.m_ChannelMask = kChannelMaskVertex;
    Matrix4x4f view, world, mine;
    view.SetIdentity();
    // The view, world, given and camera matrices each depart from the identity in a different
    // element, so a restore that mixes them up shows in the comparisons.
    view.Get(0, 3) = 5.0f;
    world.SetIdentity();
    world.Get(1, 3) = 7.0f;
    mine.SetIdentity();
    mine.Get(2, 3) = 9.0f;
    device.SetViewMatrix(view);
    device.SetWorldMatrix(world);
    // Static, so that the lambda below can name it without a capture; a captureless lambda
    // converts to a plain function pointer.
    static Matrix4x4f camera;
    camera.SetIdentity();
    camera.Get(0, 0) = -1.0f;
    SetCurrentCameraViewMatrixFunction(
        [](Matrix4x4f& out)
        {
            out = camera;
            return true;
        });
    device.ClearCalls();
    device.ClearDraws();
    DrawMeshWithMatrixAndDefaultType(bindings, *mesh, mine, -1);
    // Every submesh, once each, with the camera's view and the given world matrix and type 1.
    ASSERT_EQ(device.Draws().size(), 2u);
    EXPECT_EQ(device.Draws()[0].ranges[0].indexCount, 3);
    // The world matrix is set once for both submeshes, not once per draw.
    EXPECT_EQ(device.CountCalls("SetWorldMatrixAndType(1)"), 1);
    EXPECT_EQ(device.CountCallsNamed("SetViewMatrix"), 2);
    EXPECT_EQ(device.GetViewMatrix(), view);
    EXPECT_EQ(device.GetWorldMatrix(), world);

    device.ClearDraws();
    DrawMeshWithMatrix(bindings, *mesh, mine, 1, 0);
    ASSERT_EQ(device.Draws().size(), 1u);
    // Submesh 1 begins after three 16-bit indices, 3 * 2 = 6 bytes into the index data.
    EXPECT_EQ(device.Draws()[0].ranges[0].firstIndexByte, 6);
    // Without a camera the view stays the device's.
    SetCurrentCameraViewMatrixFunction([](Matrix4x4f&) { return false; });
    device.ClearCalls();
    DrawMeshWithMatrix(bindings, *mesh, mine, 0, 0);
    EXPECT_EQ(device.CountCallsNamed("SetViewMatrix"), 1);

    device.ClearDraws();
    DrawMeshImmediate(bindings, *mesh, kChannelMaskVertex);
    // One draw from byte 0 is expected here, although the mesh has two submeshes.
    ASSERT_EQ(device.Draws().size(), 1u);
    EXPECT_EQ(device.Draws()[0].ranges[0].firstIndexByte, 0);
}

TEST_F(MeshCopyAndDrawTest, ProceduralDrawsAreRefusedWithoutTheDeviceFeaturesTheyNeed)
{
    GraphicsCaps& caps = GetGraphicsCaps();
    // A single instance is drawn even without instancing, while two need it. The indirect draw
    // needs both features: the row with compute shaders alone still refuses it.
    const struct
    {
        bool instancing, compute;
        int32_t instances;
        bool drawsInstanced, drawsIndirect;
    } cases[] = {
        {false, false, 1, true, false}, {false, false, 2, false, false}, {true, false, 2, true, false},
        {false, true, 1, true, false},  {true, true, 3, true, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.instancing << c.compute << c.instances);
        caps.hasInstancing = c.instancing;
        caps.hasComputeShaders = c.compute;
        device.ClearCalls();
        device.GetFrameStats().Reset();
        // The capture lives for one row, so a refusal logged for an earlier row is not found
        // again.
        LogCapture log;
        DrawProceduralInstanced(0, 6, c.instances);
        DrawProceduralIndirect(0, 17, 16);
        EXPECT_EQ(device.CountCallsNamed("DrawNullGeometry"), c.drawsInstanced ? 1 : 0);
        EXPECT_EQ(log.Contains("Can't do instanced Graphics.DrawProcedural"), !c.drawsInstanced);
        EXPECT_EQ(device.CountCalls("DrawNullGeometryIndirect(0, 17, 16)"), c.drawsIndirect ? 1 : 0);
        EXPECT_EQ(log.Contains("Can't do indirect Graphics.DrawProcedural"), !c.drawsIndirect);
        // The instanced draw counts its vertices once (the device counts it); the indirect one 1.
        const GfxDeviceStats::DrawStats& stats = device.GetFrameStats().GetDrawStats();
        EXPECT_EQ(stats.calls, (c.drawsInstanced ? 1 : 0) + (c.drawsIndirect ? 1 : 0));
        // In the last row 6 vertices times 3 instances plus 1 for the indirect draw give 19
        // vertices in 2 calls; a refused draw adds nothing.
        EXPECT_EQ(stats.vertices, (c.drawsInstanced ? 6 * c.instances : 0) + (c.drawsIndirect ? 1 : 0));
    }
    // The caps are still those of the last row, with both features on, so the arguments and not a
    // missing feature bring the message.
    LogCapture log;
    DrawProceduralIndirect(0, 0, 0);
    EXPECT_TRUE(log.Contains("Graphics.DrawProcedural with invalid buffer"));
}
} // namespace
