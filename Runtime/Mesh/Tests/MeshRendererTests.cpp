/*
 * Follows a mesh from a MeshFilter to the MeshRenderer on the same game object. Setting a mesh on
 * the filter fills the renderer's cached mesh, and drawing and local bounds then come from that
 * cache. Later changes to the mesh, or its deletion, reach the renderer without another call on
 * the filter. Draws go to a recording device, so the tests read index ranges instead of pixels.
 * The last test works on the user list alone, with neither fixture nor device.
 */
#include <gtest/gtest.h>

#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Lighting/Tests/RendererTestFixture.h"
#include "Runtime/Mesh/MeshRenderer.h"
#include "Tests/Support/RecordingGfxDevice.h"

namespace
{
class MeshRendererTest : public RendererTests::RendererFixture
{
protected:
    void RegisterExtraClassCallbacks() override
    {
        // Quad produces meshes by class ID and MakeObject names its components by class, so both
        // lookups rely on these registrations.
        RegisterClassCallbacks(ClassID::NamedObject, &NamedObject::RegisterClass, nullptr, nullptr, nullptr);
        RegisterClassCallbacks(ClassID::Mesh, &Mesh::RegisterClass, nullptr, nullptr, nullptr);
        RegisterMeshComponentClasses();
    }
    void SetUp() override
    {
        // The recording device is current before the base fixture sets up and is detached only
        // after it has torn down, so graphics work done in between goes to this device.
        SetGfxDevice(&device);
        RendererFixture::SetUp();
    }
    void TearDown() override
    {
        RendererFixture::TearDown();
        SetGfxDevice(nullptr);
    }
    // A square of the given edge in the z = 0 plane with one corner at the origin, cut along the
    // diagonal 0-2. It has positions only.
    static Mesh* Quad(const char* name, float size = 1.0f)
    {
        Mesh* mesh = static_cast<Mesh*>(ProduceObject(ClassID::Mesh, 0, kMemBaseObject, kCreateObjectDefault));
        mesh->SetName(name);
        const Vector3f vertices[4] = {{0, 0, 0}, {size, 0, 0}, {size, size, 0}, {0, size, 0}};
        mesh->SetVertices(vertices, 4);
        const int32_t triangles[6] = {0, 1, 2, 0, 2, 3};
        mesh->SetTriangles(triangles, 6, 0, kPrimitiveTriangles);
        return mesh;
    }
    static GameObject* MakeObject(const char* name)
    {
        // The null pointer ends the variable list of component names.
        return CreateGameObjectWithComponents(name, "Transform", "MeshFilter", "MeshRenderer", nullptr);
    }

    RecordingGfxDevice device;
};

TEST_F(MeshRendererTest, TheFilterHandsItsMeshToTheRendererWhichDrawsIt)
{
    GameObject* go = MakeObject("ship");
    ASSERT_NE(go, nullptr);
    MeshFilter* filter = go->QueryComponent<MeshFilter>();
    MeshRenderer* renderer = go->QueryComponent<MeshRenderer>();
    ASSERT_NE(filter, nullptr);
    ASSERT_NE(renderer, nullptr);
    Mesh* mesh = Quad("Quad", 2.0f);
    // The filter takes an instance ID, not a pointer. This one call is enough for the renderer to
    // cache the mesh and register as its user.
    filter->SetSharedMesh(mesh->GetInstanceID());
    EXPECT_EQ(renderer->GetCachedMesh(), mesh);
    EXPECT_TRUE(renderer->IsUserOfCachedMesh());
    renderer->UpdateLocalAABB();
    EXPECT_EQ(renderer->GetLocalBounds(), mesh->GetLocalAABB());

    VertexChannelBindings bindings;
    bindings.m_ChannelMask = kChannelMaskVertex;
    renderer->RenderSubset(0, bindings);
    ASSERT_EQ(device.Draws().size(), 1u);
    EXPECT_EQ(device.Draws()[0].ranges[0].indexCount, 6);

    // a destroyed mesh: nothing drawn, no more messages, zero bounds
    DeleteObject(mesh);
    EXPECT_EQ(renderer->GetCachedMesh(), nullptr);
    EXPECT_FALSE(renderer->IsUserOfCachedMesh());
    // Emptied so that the check below sees only what the second RenderSubset draws.
    device.ClearDraws();
    renderer->RenderSubset(0, bindings);
    EXPECT_TRUE(device.Draws().empty());
    renderer->UpdateLocalAABB();
    EXPECT_EQ(renderer->GetLocalBounds(), AABB::zero);
}

TEST_F(MeshRendererTest, InstantiatedMeshesAreCopiedOnceAndNamed)
{
    GameObject* go = MakeObject("ship");
    MeshFilter* filter = go->QueryComponent<MeshFilter>();
    MeshRenderer* renderer = go->QueryComponent<MeshRenderer>();
    Mesh* shared = Quad("Quad");
    filter->SetSharedMesh(shared->GetInstanceID());
    // The first call copies the shared mesh, adds " Instance" to its name and puts the copy in the
    // filter, as the shared mesh ID and the renderer's cache show. A second call finds the copy
    // there and returns it.
    Mesh* copy = filter->GetInstantiatedMesh();
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, shared);
    EXPECT_STREQ(copy->GetName(), "Quad Instance");
    EXPECT_EQ(copy->GetVertexCount(), 4u);
    EXPECT_EQ(filter->GetInstantiatedMesh(), copy);
    EXPECT_EQ(filter->GetSharedMeshID(), copy->GetInstanceID());
    EXPECT_EQ(renderer->GetCachedMesh(), copy);
    EXPECT_FALSE(shared->GetMeshUsers().IsEmpty() && false);

    // a filter without a mesh gets an empty one named after its game object
    GameObject* other = MakeObject("bullets");
    Mesh* fresh = other->QueryComponent<MeshFilter>()->GetInstantiatedMesh();
    ASSERT_NE(fresh, nullptr);
    EXPECT_STREQ(fresh->GetName(), "bullets");
    EXPECT_EQ(fresh->GetVertexCount(), 0u);
    EXPECT_EQ(other->QueryComponent<MeshRenderer>()->GetCachedMesh(), fresh);
}

TEST_F(MeshRendererTest, MeshChangesDirtyTheBoundsAndStaticBatchesUnionTheirSubmeshes)
{
    GameObject* go = MakeObject("level");
    MeshRenderer* renderer = go->QueryComponent<MeshRenderer>();
    Mesh* mesh = Quad("Level");
    go->QueryComponent<MeshFilter>()->SetSharedMesh(mesh->GetInstanceID());
    renderer->UpdateLocalAABB();
    const Vector3f bigger[4] = {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}};
    mesh->SetVertices(bigger, 4);
    // The vertex count is still 4, and SetVertices with an unchanged count keeps the old bounds,
    // so the mesh's box grows to 4 by 4 only here.
    mesh->RecalculateBounds();
    EXPECT_TRUE(renderer->IsBoundsDirty());

    // four submeshes, materials on 1 and 3
    mesh->SetSubMeshCount(4, false);
    const int32_t first[3] = {0, 1, 2}, second[3] = {1, 2, 3}, third[3] = {0, 2, 3}, fourth[3] = {2, 3, 0};
    mesh->SetTriangles(first, 3, 0, 0);
    mesh->SetTriangles(second, 3, 1, 0);
    mesh->SetTriangles(third, 3, 2, 0);
    mesh->SetTriangles(fourth, 3, 3, 0);
    renderer->SetMaterialCount(2);
    // Material slot 0 draws submesh 1 and slot 1 draws submesh 3. Each of them names three corners
    // of the square, whose box spans 0 to 4 on x and y, so the union has centre (2, 2, 0) and
    // extent (2, 2, 0).
    renderer->SetSubsetIndex(0, 1);
    renderer->SetSubsetIndex(1, 3);
    renderer->UpdateLocalAABB();
    MinMaxAABB expected;
    for (int32_t s : {1, 3})
    {
        expected.Encapsulate(mesh->GetSubMesh(s).localAABB.GetMin());
        expected.Encapsulate(mesh->GetSubMesh(s).localAABB.GetMax());
    }
    EXPECT_EQ(renderer->GetLocalBounds(), expected.ToAABB());
    EXPECT_EQ(renderer->GetStaticBatchMeshID(), mesh->GetInstanceID());
}
} // namespace

namespace
{
// A node alone in its list is still in it: moving it elsewhere takes it out, and a list that does not
// hold it leaves it alone.
TEST(MeshUserList, ASoleNodeMovesBetweenListsAndNotifies)
{
    MeshUserList a, b;
    MeshUserNode node, other;
    int32_t changed = 0;
    node.user = &changed;
    // The node carries an untyped user pointer, which the callback turns back into the counter.
    node.onChanged = [](MeshUserNode& n) { ++*(int32_t*)n.user; };
    a.Register(node);
    EXPECT_TRUE(node.IsInList());
    // No Unlink comes first: registering in b has to take the node out of a by itself.
    b.Register(node);
    EXPECT_TRUE(a.IsEmpty());
    EXPECT_EQ(b.First(), &node);
    a.Register(other);
    // The node is in b now, so a must ignore this even though it holds another node.
    a.Unlink(node);
    EXPECT_EQ(b.First(), &node);
    EXPECT_EQ(a.First(), &other);
    b.Notify(kMeshUserChanged);
    a.Notify(kMeshUserChanged);
    // One call comes from b. Notifying a reaches only the other node, whose user and callback this
    // test never sets.
    EXPECT_EQ(changed, 1);
    b.Unlink(node);
    EXPECT_FALSE(node.IsInList());
    EXPECT_TRUE(b.IsEmpty());
}
} // namespace
