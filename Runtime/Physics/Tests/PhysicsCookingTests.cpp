// Collision meshes cooked from engine meshes, the memory stream, cooked bytes from files, and the
// module's rigid-body state.
#include <cmath>
#include <cstring>
#include <limits>

#include "Runtime/Mesh/Mesh.h"
#include "Runtime/Mesh/MeshTransfer.h"
#include "Runtime/Physics/CollisionMeshCooking.h"
#include "Runtime/Physics/PhysicsCallbacks.h"
#include "Runtime/Physics/PhysicsModule.h"
#include "Runtime/Physics/Tests/PhysicsTestFixture.h"
#include "Tests/Support/LogCapture.h"

namespace PhysicsTests
{
namespace
{
// Adds mesh support to the shared fixture: the extra class registrations let MakeMesh produce Mesh
// objects, and Floor builds the one mesh that several tests cook, hide or hand over.
class PhysicsCookingTest : public PhysicsFixture
{
protected:
    void RegisterExtraClassCallbacks() override
    {
        RegisterClassCallbacks(ClassID::NamedObject, &NamedObject::RegisterClass, nullptr, nullptr, nullptr);
        RegisterClassCallbacks(ClassID::Mesh, &Mesh::RegisterClass, nullptr, nullptr, nullptr);
    }

    // Both counts are numbers of elements, not bytes, and the triangles always go to submesh 0. A
    // caller that wants a second submesh must raise the submesh count itself and then set it.
    static Mesh* MakeMesh(const char* name, const std::vector<Vector3f>& vertices,
                          const std::vector<int32_t>& triangles, int32_t topology = kPrimitiveTriangles)
    {
        Mesh* mesh =
            static_cast<Mesh*>(ProduceObject(ClassID::Mesh, 0, kMemBaseObject, kCreateObjectDefault));
        mesh->SetName(name);
        mesh->SetVertices(vertices.data(), (uint32_t)vertices.size());
        mesh->SetTriangles(triangles.data(), (uint32_t)triangles.size(), 0, topology);
        return mesh;
    }

    // A 10 x 10 floor at height 0 facing up, its first triangle degenerate.
    static Mesh* Floor()
    {
        // The winding makes the floor face up. For triangle 0, 2, 1 the edges are (10, 0, 10) and
        // (10, 0, 0), whose cross product is (0, 100, 0). The leading 0, 0, 1 has no area, so
        // source triangle numbers and cooked ones differ by one.
        return MakeMesh("Floor", {{-5, 0, -5}, {5, 0, -5}, {5, 0, 5}, {-5, 0, 5}},
                        {0, 0, 1, 0, 2, 1, 0, 3, 2});
    }
};
} // namespace

TEST_F(PhysicsCookingTest, CookedMeshOfAMeshStopsAFallingBody)
{
    Mesh* mesh = Floor();
    // The second argument chooses between a convex hull and a triangle mesh. The cast to
    // TriangleMesh holds only because it is false here.
    auto* triangles =
        static_cast<PhysicsKit::TriangleMesh*>(CreateCollisionMeshFromMesh(*mesh, false, Matrix4x4f(), 0));
    ASSERT_NE(triangles, nullptr);
    // Three source triangles go in and the one without area is dropped.
    EXPECT_EQ(triangles->getNbTriangles(), 2u);
    PhysicsKit::RigidStatic* ground = GetPhysicsSDK()->createRigidStatic(PhysicsKit::Transform());
    ASSERT_NE(ground->createShape(PhysicsKit::TriangleMeshGeometry(triangles), *GetDefaultKitMaterial()),
              nullptr);
    GetPhysicsScene()->addActor(*ground);
    // The shape has to keep the mesh alive by itself from here on, since the steps and rays below
    // still use it after the test has given up its own reference.
    triangles->release();

    // The box starts with its bottom at height 2.5, so it has to fall and be stopped. A floor with
    // the wrong winding or no triangles would let it through.
    Rigidbody* box = DynamicBox("Box", Vector3f(1, 3, 1), Vector3f(1, 1, 1));
    Step(250);
    // At rest the centre is half the box's size of 1 above the floor at 0.
    EXPECT_NEAR(box->GetPosition().y, 0.5f, 2e-3f);

    // The scene ray names the source triangle: the degenerate first one is not in the kit mesh.
    RaycastHit hit = {};
    // Triangle 1 covers the half of the floor where x is greater than z, and triangle 2 the other
    // half. The point (4, -4) therefore lies on 1 and (-4, 4) on 2, while the cooked mesh would
    // number them 0 and 1.
    ASSERT_TRUE(manager->Raycast(Ray(Vector3f(4, 5, -4), Vector3f(0, -1, 0)), INFINITY, hit, -1, 0));
    EXPECT_NEAR(hit.distance, 5.0f, 1e-4f);
    EXPECT_EQ(hit.faceID, 1u);
    ASSERT_TRUE(manager->Raycast(Ray(Vector3f(-4, 5, 4), Vector3f(0, -1, 0)), INFINITY, hit, -1, 0));
    EXPECT_EQ(hit.faceID, 2u);
    // The test created this actor straight from the SDK, with no collider to own it, so it
    // releases it itself.
    ground->release();
}

TEST_F(PhysicsCookingTest, ExtractionWeldsSharedPositionsAcrossSubmeshes)
{
    // Vertices 3 and 4 repeat the positions of 1 and 2, and only vertex 5 is new to the second
    // submesh.
    Mesh* mesh =
        MakeMesh("Two", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {0, 1, 2});
    // The second submesh must exist before its triangles are set.
    mesh->SetSubMeshCount(2, false);
    const int32_t second[] = {3, 5, 4};
    mesh->SetTriangles(second, 3, 1, kPrimitiveTriangles);
    dynamic_array<Vector3f> vertices;
    dynamic_array<uint16_t> indices, remap;
    ASSERT_TRUE(ExtractCollisionMeshData(*mesh, vertices, indices, remap));
    EXPECT_EQ(vertices.size(), 4u);
    // The second triangle 3, 5, 4 turns into 1, 3, 2: vertex 3 welds to 1, vertex 5 becomes the
    // fourth unique vertex, number 3, and vertex 4 welds to 2. The order of the corners, and so
    // the winding, is kept.
    const uint16_t expected[] = {0, 1, 2, 1, 3, 2};
    ASSERT_EQ(indices.size(), 6u);
    EXPECT_EQ(std::memcmp(indices.data(), expected, sizeof(expected)), 0);
    // The remap is indexed by source vertex and gives the welded one.
    EXPECT_EQ(remap[4], 2u);
}

TEST_F(PhysicsCookingTest, BadMeshesAreRefusedNamingTheMesh)
{
    LogCapture log;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A single NaN component in one vertex is enough to refuse the whole mesh.
    Mesh* broken = MakeMesh("Broken", {{0, 0, 0}, {1, 0, 0}, {nan, 1, 0}}, {0, 1, 2});
    dynamic_array<Vector3f> vertices;
    dynamic_array<uint16_t> indices, remap;
    EXPECT_FALSE(ExtractCollisionMeshData(*broken, vertices, indices, remap));
    EXPECT_TRUE(log.Contains("not finite")) << log.Text();
    EXPECT_TRUE(log.Contains("Mesh name \"Broken\"")) << log.Text();
    // The refusal carries through to the full cooking path, which returns null rather than a
    // partial mesh.
    EXPECT_EQ(CreateCollisionMeshFromMesh(*broken, false, Matrix4x4f(), 0), nullptr);

    Mesh* quads =
        MakeMesh("Quads", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {0, 1, 2, 3}, kPrimitiveQuads);
    EXPECT_FALSE(ExtractCollisionMeshData(*quads, vertices, indices, remap));
    EXPECT_TRUE(log.Contains(
        "Submesh 0 uses unsupported primitive type \"Quads\". Please use either "
        "\"TriangleStrip\" or \"Triangles\". Please make sure you have unchecked \"Keep Quads\""))
        << log.Text();

    // The mesh data is the same floor that cooks well elsewhere, so the readable flag alone causes
    // this refusal.
    Mesh* hidden = Floor();
    hidden->SetReadable(false);
    EXPECT_FALSE(ExtractCollisionMeshData(*hidden, vertices, indices, remap));
    EXPECT_TRUE(log.Contains("CollisionMeshData couldn't be created because the mesh has been marked as "
                             "non-accessible. Mesh asset path \"\" Mesh name \"Floor\""))
        << log.Text();

    // A flat mesh spans no volume: no hull.
    EXPECT_EQ(CreateCollisionMeshFromMesh(*Floor(), true, Matrix4x4f(), 0), nullptr);
}

TEST_F(PhysicsCookingTest, StripsBecomeTriangleListsWithTheirWinding)
{
    Mesh* strip = MakeMesh("Strip", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {0, 1, 2, 3},
                           kPrimitiveTriangleStrip);
    dynamic_array<Vector3f> vertices;
    dynamic_array<uint16_t> indices, remap;
    ASSERT_TRUE(ExtractCollisionMeshData(*strip, vertices, indices, remap));
    // Every second triangle of a strip has its winding reversed, so its first two corners are
    // swapped. Taken plainly, 1, 2, 3 would face -z while 0, 1, 2 faces +z; as 2, 1, 3 both face
    // +z.
    const uint16_t expected[] = {0, 1, 2, 2, 1, 3};
    ASSERT_EQ(indices.size(), 6u);
    EXPECT_EQ(std::memcmp(indices.data(), expected, sizeof(expected)), 0);
}

TEST_F(PhysicsCookingTest, MemoryStreamGrowsAsWrittenAndReadsStopAtTheWrittenBytes)
{
    // A stream made from null and zero owns a buffer that grows on demand. Even a write of 10
    // bytes gives it 4096.
    MemoryStream small(nullptr, 0);
    const uint8_t bytes[10000] = {1, 2, 3};
    EXPECT_EQ(small.write(bytes, 10), 10u);
    EXPECT_EQ(small.GetCapacity(), 4096u);
    // Past the written bytes lies uninitialised memory: a read stops at the written size.
    uint8_t out[100];
    // Reading starts at the first byte although the writes have moved on, so the two positions are
    // separate. Asking for 100 yields the 10 written, and the next read yields none.
    EXPECT_EQ(small.read(out, 100), 10u);
    EXPECT_EQ(out[2], 3u);
    EXPECT_EQ(small.read(out, 100), 0u);

    MemoryStream large(nullptr, 0);
    large.write(bytes, 5000);
    // Above the smallest size, the capacity becomes twice the bytes needed: 2 x 5000 here, then 2
    // x 10000 once the second write makes the total 10000.
    EXPECT_EQ(large.GetCapacity(), 10000u);
    // Exactly the free space still grows the buffer (the test is strictly less).
    large.write(bytes, 5000);
    EXPECT_EQ(large.GetCapacity(), 20000u);

    // A stream made over existing bytes is for reading only: a write stores nothing and reports 0.
    MemoryStream given(bytes, 6);
    EXPECT_EQ(given.read(out, 100), 6u);
    EXPECT_EQ(given.write(bytes, 4), 0u);
}

TEST_F(PhysicsCookingTest, CookedBytesFromFilesAreCheckedAndBadOnesGiveNull)
{
    dynamic_array<uint8_t> cooked;
    CookCollisionMesh(*Floor(), false, 3, cooked);
    ASSERT_FALSE(cooked.empty());
    // The target platform is a setting of the shared cooking object, so this looks at what the
    // cooking call leaves behind for later users.
    EXPECT_EQ(GetCooking()->getParams().targetPlatform, PhysicsKit::Platform::eARM);
    void* good = CreateCookedMesh(false, cooked.data(), (uint32_t)cooked.size());
    ASSERT_NE(good, nullptr);
    static_cast<PhysicsKit::TriangleMesh*>(good)->release();
    // Convex bytes are not triangle bytes, and the other way round.
    EXPECT_EQ(CreateCookedMesh(true, cooked.data(), (uint32_t)cooked.size()), nullptr);
    // Each of these cuts is shorter than the full data, starting with no bytes at all. Since 5 is
    // one more than 4, successive cuts move through every offset within a four-byte field instead
    // of always landing on a boundary.
    for (uint32_t size = 0; size < cooked.size(); size += 5)
        EXPECT_EQ(CreateCookedMesh(false, cooked.data(), size), nullptr) << size;
    // An index past the vertex count (the first index follows the 4 vertices).
    dynamic_array<uint8_t> damaged = cooked;
    const uint16_t bad = 60000;
    // The vertices start at byte 20 and take 12 bytes each, so the first 16-bit index is at 20 +
    // 48 = 68. The size stays right, so only a check of the index values can catch this.
    std::memcpy(damaged.data() + 20 + 4 * 12, &bad, 2);
    EXPECT_EQ(CreateCookedMesh(false, damaged.data(), (uint32_t)damaged.size()), nullptr);

    // Through the mesh loader's hand-over: the module makes the kit mesh, refuses damaged bytes.
    PhysicsModule module;
    // HandOverBakedCollision reaches the module through this global interface. It must be set back
    // to null before the test ends, because the module is a local object.
    SetIPhysics(&module);
    Mesh* mesh = Floor();
    LogCapture log;
    HandOverBakedCollision(*mesh, dynamic_array<uint8_t>(), cooked);
    EXPECT_NE(mesh->GetBakedTriangleCollisionMesh(), nullptr);
    // The mesh already holds a good collision mesh at this point. Damaged bytes leave it with
    // null, not with the earlier one.
    HandOverBakedCollision(*mesh, dynamic_array<uint8_t>(), damaged);
    EXPECT_EQ(mesh->GetBakedTriangleCollisionMesh(), nullptr);
    EXPECT_TRUE(log.Contains("Baked collision data of mesh 'Floor' is damaged")) << log.Text();
    SetIPhysics(nullptr);
}

// One rotation and whether the body should take it. The name becomes the test's suffix, so it must
// be unique and made of letters, digits or underscores.
struct StateCase
{
    const char* name;
    Quaternionf rotation;
    bool accepted;
};

class PhysicsStateTest : public PhysicsFixture, public ::testing::WithParamInterface<StateCase>
{
};

// Writes a full state, reads it back and compares. A refused rotation must be logged and leave the
// old one in place, while position and both velocities are applied in each case.
TEST_P(PhysicsStateTest, RigidbodyStateChecksItsRotationAndStillAppliesTheRest)
{
    Rigidbody* body = DynamicBox("Body", Vector3f(0, 0, 0), Vector3f(1, 1, 1));
    body->SetConstraints(Rigidbody::kFreezePositionY);
    PhysicsModule module;
    RigidbodyState state;
    state.position = Vector3f(1, 2, 3);
    state.rotation = GetParam().rotation;
    state.velocity = Vector3f(1, 5, 0);
    state.angularVelocity = Vector3f(0, 0, 2);
    LogCapture log;
    module.SetRigidbodyState(*body, state);
    EXPECT_EQ(log.Contains("Rotation quaternions must be unit length."), !GetParam().accepted) << log.Text();
    RigidbodyState read;
    module.GetRigidbodyState(*body, read);
    // The frozen axis zeroes the velocity's y but not the position's.
    EXPECT_EQ(read.position, Vector3f(1, 2, 3));
    EXPECT_EQ(read.velocity, Vector3f(1, 0, 0));
    EXPECT_EQ(read.angularVelocity, Vector3f(0, 0, 2));
    // An accepted rotation comes back with a y near 0.3, and a refused one leaves the body's
    // earlier rotation, whose y is near 0.
    EXPECT_EQ(std::fabs(read.rotation.y) > 0.1f, GetParam().accepted);
    // Reading and writing back leaves the body where it was.
    module.SetRigidbodyState(*body, read);
    RigidbodyState again;
    module.GetRigidbodyState(*body, again);
    // The comparison is by bytes, so writing a state that was just read may not shift a value even
    // by one float step.
    EXPECT_EQ(std::memcmp(&again, &read, sizeof(read)), 0);
}

// The squared lengths are 0.09 + 0.9025 = 0.9925, which is accepted, and 0.09 + 0.8649 = 0.9549,
// which is not, so the tolerance lies between them. A NaN makes every ordinary comparison false,
// so the length check has to be one that fails on it.
INSTANTIATE_TEST_SUITE_P(Rotations, PhysicsStateTest,
                         ::testing::Values(StateCase{"LengthNearOne", Quaternionf(0, 0.3f, 0, 0.95f), true},
                                           StateCase{"LengthTooShort", Quaternionf(0, 0.3f, 0, 0.93f), false},
                                           StateCase{"NaN", Quaternionf(std::nanf(""), 0.3f, 0, 0.95f),
                                                     false}),
                         [](const ::testing::TestParamInfo<StateCase>& info) { return info.param.name; });

TEST_F(PhysicsCookingTest, RigidbodyRefusesValuesThatCannotReachTheKit)
{
    Rigidbody* body = DynamicBox("Body", Vector3f(0, 1, 0), Vector3f(1, 1, 1));
    LogCapture log;
    const float inf = std::numeric_limits<float>::infinity();
    // Each setter refuses the whole vector when one component is not finite, and the body keeps
    // its previous value.
    body->SetPosition(Vector3f(inf, 0, 0));
    body->SetVelocity(Vector3f(0, std::nanf(""), 0));
    EXPECT_EQ(body->GetPosition(), Vector3f(0, 1, 0));
    EXPECT_EQ(body->GetVelocity(), Vector3f(0, 0, 0));
    EXPECT_TRUE(log.Contains("is not valid")) << log.Text();
    // Masses out of range are clamped, not refused: 0 becomes 1e-7 and 1e12 becomes 1e9.
    body->SetMass(0.0f);
    EXPECT_FLOAT_EQ(body->GetMass(), 1e-7f);
    body->SetMass(1e12f);
    EXPECT_FLOAT_EQ(body->GetMass(), 1e9f);
    // Read after the mass changes, so that the comparison below shows only the effect of the
    // refused tensor.
    const Vector3f inertia = body->GetInertiaTensor();
    // One zero component is enough for the tensor to be refused as a whole.
    body->SetInertiaTensor(Vector3f(1, 0, 1));
    EXPECT_TRUE(log.Contains("Inertia tensor must be larger then zero in all coordinates."));
    EXPECT_EQ(body->GetInertiaTensor(), inertia);
    EXPECT_FALSE(body->GetAutomaticMassProperties());
}
} // namespace PhysicsTests
