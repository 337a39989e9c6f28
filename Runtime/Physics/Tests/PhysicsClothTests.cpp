// Cloth over a skinned test mesh through the kit's soft-body layer and the cloth scene's step.
#include <algorithm>
#include <cmath>
#include <vector>

#include "Runtime/Lighting/Renderer.h"
#include "Runtime/Lighting/RendererScene.h"
#include "Runtime/Mesh/Mesh.h"
#include "Runtime/Mesh/SkinnedMeshRenderer.h"
#include "Runtime/Mesh/SkinnedMeshUpdate.h"
#include "Runtime/Objects/Behaviours/Behaviour.h"
#include "Runtime/Objects/Misc/ObjectDestruction.h"
#include "Runtime/Physics/Cloth.h"
#include "Runtime/Physics/Collider.h"
#include "Runtime/Physics/PhysicsModule.h"
#include "Runtime/Physics/Tests/PhysicsTestFixture.h"
#include "Tests/Support/LogCapture.h"

namespace PhysicsTests
{
namespace
{
constexpr int kSide = 5;
constexpr float kSpacing = 0.25f;
constexpr float kMaxDistance = 0.3f;

Object* ProduceSkinnedRenderer(MemoryLabel label, ObjectCreationMode)
{
    return VexelNew<SkinnedMeshRenderer>(label, label);
}

void RegisterSkinnedRenderer()
{
    RegisterClassRTTI(SkinnedMeshRenderer::kClassID, Renderer::kClassID, "SkinnedMeshRenderer",
                      (int32_t)sizeof(SkinnedMeshRenderer), &ProduceSkinnedRenderer, false);
}

class PhysicsClothTest : public PhysicsFixture
{
protected:
    void RegisterExtraClassCallbacks() override
    {
        DestroyRendererScene();
        CreateRendererScene();
        RegisterClassCallbacks(ClassID::NamedObject, &NamedObject::RegisterClass, nullptr, nullptr, nullptr);
        RegisterClassCallbacks(ClassID::Mesh, &Mesh::RegisterClass, nullptr, nullptr, nullptr);
        RegisterClassCallbacks(ClassID::Behaviour, &Behaviour::RegisterClass, &Behaviour::InitializeClass,
                               nullptr, &Behaviour::CleanupClass);
        Renderer::RegisterClassCallbacksEntry();
        RegisterClassCallbacks(SkinnedMeshRenderer::kClassID, &RegisterSkinnedRenderer, nullptr, nullptr,
                               nullptr);
        RegisterClassCallbacks(Cloth::kClassID, &Cloth::RegisterClass, nullptr, nullptr, nullptr);
        RegisterClassCallbacks(SphereCollider::kClassID, &SphereCollider::RegisterClass, nullptr, nullptr,
                               nullptr);
        RegisterClassCallbacks(CapsuleCollider::kClassID, &CapsuleCollider::RegisterClass, nullptr, nullptr,
                               nullptr);
    }

    // A flat sheet of 5 x 5 vertices in the XZ plane; its first row is the one held.
    Cloth* MakeSheet()
    {
        for (int row = 0; row < kSide; ++row)
            for (int column = 0; column < kSide; ++column)
                rest.push_back(Vector3f((float)column * kSpacing, 0.0f, (float)row * kSpacing));
        std::vector<int32_t> triangles;
        for (int row = 0; row + 1 < kSide; ++row)
            for (int column = 0; column + 1 < kSide; ++column)
            {
                const int32_t a = row * kSide + column, b = a + 1, c = a + kSide, d = c + 1;
                triangles.insert(triangles.end(), {a, c, b, b, c, d});
            }
        Mesh* mesh =
            static_cast<Mesh*>(ProduceObject(ClassID::Mesh, 0, kMemBaseObject, kCreateObjectDefault));
        mesh->SetName("Sheet");
        mesh->SetVertices(rest.data(), (uint32_t)rest.size());
        mesh->SetTriangles(triangles.data(), (uint32_t)triangles.size(), 0, kPrimitiveTriangles);
        GameObject* go =
            CreateGameObjectWithComponents("Sheet", "Transform", "SkinnedMeshRenderer", "Cloth", nullptr);
        go->QueryComponentExact<SkinnedMeshRenderer>()->SetMesh(mesh);
        return go->QueryComponentExact<Cloth>();
    }

    static void FixTopRow(Cloth& cloth)
    {
        dynamic_array<ClothConstrainCoefficients>& coefficients = cloth.GetCoefficients();
        for (size_t i = 0; i < coefficients.size(); ++i)
            coefficients[i] = ClothConstrainCoefficients{i < (size_t)kSide ? 0.0f : kMaxDistance, 0.0f};
    }

    std::vector<Vector3f> rest;
};
} // namespace

TEST_F(PhysicsClothTest, FixedParticlesStayOnTheSkinAndTheOthersWithinTheirMaxDistance)
{
    Cloth* cloth = MakeSheet();
    cloth->Create();
    ASSERT_EQ(cloth->GetParticleCount(), (uint32_t)(kSide * kSide));
    FixTopRow(*cloth);
    cloth->Create();
    ASSERT_NE(cloth->GetKitCloth(), nullptr);
    ASSERT_NE(GetClothScene(), nullptr);
    EXPECT_EQ(GetClothScene()->getNbActors(PhysicsKit::ActorTypeSelectionFlag::eCLOTH), 1u);
    EXPECT_EQ(cloth->GetKitCloth()->getFabric()->getNbTethers(), (uint32_t)(kSide * kSide - kSide));

    // The skin holds still: the free rows sag under gravity, on their leash.
    std::vector<Vector3f> buffer(rest.size());
    float moved = 0.0f;
    for (int frame = 0; frame < 90; ++frame)
    {
        for (size_t i = 0; i < rest.size(); ++i)
            buffer[i] = rest[i];
        cloth->Update(buffer.data(), nullptr, (int32_t)buffer.size(), (int32_t)sizeof(Vector3f));
        StepClothScene(*GetClothScene(), 1.0f / 60.0f);
        for (size_t i = 0; i < rest.size(); ++i)
        {
            const float distance = Magnitude(buffer[i] - rest[i]);
            if (i < (size_t)kSide)
                ASSERT_LT(distance, 1e-5f) << i << " frame " << frame;
            else
                ASSERT_LE(distance, kMaxDistance + 1e-4f) << i << " frame " << frame;
            moved = std::max(moved, distance);
        }
    }
    // Gravity pulled the free rows down their leash.
    EXPECT_GT(moved, 0.05f);
    EXPECT_LT(cloth->GetBounds().GetCenter().y, 0.0f);
}

TEST_F(PhysicsClothTest, SetUpFailuresAndPropertyChecksAreReported)
{
    LogCapture log;
    Cloth* cloth = MakeSheet();
    cloth->Create();
    dynamic_array<ClothConstrainCoefficients>& coefficients = cloth->GetCoefficients();
    for (ClothConstrainCoefficients& entry : coefficients)
        entry.maxDistance = 0.0f;
    cloth->Create();
    EXPECT_EQ(cloth->GetKitCloth(), nullptr);
    EXPECT_TRUE(log.Contains("All cloth particles are fixed so the Cloth component is not initialized"));
    cloth->SetSolverFrequency(0);
    EXPECT_EQ(cloth->GetSolverFrequency(), 1u);
    EXPECT_TRUE(log.Contains("value must be greater than or equal to 1"));
    cloth->SetBendingStiffness(2.0f);
    EXPECT_EQ(cloth->GetBendingStiffness(), 1.0f);
    EXPECT_TRUE(log.Contains("value must be smaller than or equal to 1"));

    // The cloth requires its renderer: without a mesh on it the set-up stops quietly.
    GameObject* bare = CreateGameObjectWithComponents("Bare", "Transform", "Cloth", nullptr);
    Cloth* empty = bare->QueryComponentExact<Cloth>();
    ASSERT_NE(empty, nullptr);
    empty->Create();
    EXPECT_EQ(empty->GetKitCloth(), nullptr);
    EXPECT_FALSE(log.Contains("Cannot initialize Cloth: Missing SkinnedMeshRenderer component"));
}
namespace
{
float DistanceToSegment(const Vector3f& p, const Vector3f& a, const Vector3f& b)
{
    const Vector3f ab = b - a;
    const float length2 = Dot(ab, ab);
    const float t = length2 > 0.0f ? std::clamp(Dot(p - a, ab) / length2, 0.0f, 1.0f) : 0.0f;
    return Magnitude(p - (a + ab * t));
}
} // namespace

// A flat sheet without gravity, its first row held: a sphere or a capsule collider is moved into it.
// Listed on the cloth, the collider pushes every particle out; not listed, the particles it covers stay.
TEST_F(PhysicsClothTest, ParticlesStayOutsideACollisionColliderMovedIntoTheCloth)
{
    struct Case
    {
        const char* name;
        bool capsule;
        bool listed;
    };
    for (const Case& c : {Case{"sphere listed", false, true}, Case{"sphere not listed", false, false},
                          Case{"capsule listed", true, true}, Case{"capsule not listed", true, false}})
    {
        SCOPED_TRACE(c.name);
        rest.clear();
        Cloth* cloth = MakeSheet();
        cloth->SetUseGravity(false);
        cloth->Create();
        dynamic_array<ClothConstrainCoefficients>& coefficients = cloth->GetCoefficients();
        for (size_t i = 0; i < coefficients.size(); ++i)
            coefficients[i] = ClothConstrainCoefficients{i < (size_t)kSide ? 0.0f : 1.0f, 0.0f};
        cloth->Create();
        ASSERT_NE(cloth->GetKitCloth(), nullptr);

        GameObject* ball = CreateGameObjectWithComponents(
            "Ball", "Transform", c.capsule ? "CapsuleCollider" : "SphereCollider", nullptr);
        ball->GetTransform()->SetWorldPosition(Vector3f(0.5f, 2.0f, 0.6f));
        SphereCollider* sphere = ball->QueryComponentExact<SphereCollider>();
        CapsuleCollider* capsule = ball->QueryComponentExact<CapsuleCollider>();
        float radius = 0.2f;
        if (c.capsule)
        {
            radius = 0.15f;
            capsule->SetRadius(radius);
            capsule->SetHeight(1.5f);
            capsule->SetDirection(0);
            if (c.listed)
            {
                dynamic_array<PPtr<CapsuleCollider>> list(kMemTempAlloc);
                list.push_back(PPtr<CapsuleCollider>(capsule));
                cloth->SetCapsuleColliders(list);
            }
        }
        else
        {
            sphere->SetRadius(radius);
            if (c.listed)
            {
                // The same sphere twice in one pair is one sphere and no capsule.
                dynamic_array<ClothSphereColliderPair> pairs(kMemTempAlloc);
                pairs.push_back(
                    ClothSphereColliderPair{PPtr<SphereCollider>(sphere), PPtr<SphereCollider>(sphere)});
                cloth->SetSphereColliders(pairs);
            }
        }
        if (c.listed)
        {
            EXPECT_EQ(cloth->GetKitCloth()->getNbCollisionSpheres(), c.capsule ? 2u : 1u);
            EXPECT_EQ(cloth->GetKitCloth()->getNbCollisionCapsules(), c.capsule ? 1u : 0u);
        }
        else
            EXPECT_EQ(cloth->GetKitCloth()->getNbCollisionSpheres(), 0u);

        std::vector<Vector3f> buffer(rest.size());
        for (int frame = 0; frame < 60; ++frame)
        {
            // The collider comes down into the sheet at frame 10 and stays there.
            if (frame == 10)
                ball->GetTransform()->SetWorldPosition(Vector3f(0.5f, 0.0f, 0.6f));
            for (size_t i = 0; i < rest.size(); ++i)
                buffer[i] = rest[i];
            cloth->Update(buffer.data(), nullptr, (int32_t)buffer.size(), (int32_t)sizeof(Vector3f));
            StepClothScene(*GetClothScene(), 1.0f / 60.0f);
        }
        Vector3f a(0.5f, 0.0f, 0.6f), b = a;
        if (c.capsule)
            capsule->GetWorldEnds(a, b);
        float closest = 1e9f;
        for (size_t i = (size_t)kSide; i < buffer.size(); ++i)
            closest = std::min(closest, DistanceToSegment(buffer[i], a, b));
        ASSERT_LT(closest, 1.0f);
        if (c.listed)
            EXPECT_GE(closest, radius - 1e-3f);
        else
            EXPECT_LT(closest, radius - 0.02f);
        DestroyGameObjectHierarchy(ball);
        DestroyGameObjectHierarchy(cloth->GetGameObject());
    }
}
// The engine's inertia scale reaches the kit's cloth: a free sheet whose object turns a quarter about Y
// in one frame keeps its world place with scale 1 (so it turns back in the object's frame) and turns
// with the object with scale 0.
TEST_F(PhysicsClothTest, InertiaScaleDecidesWhetherTheSheetTurnsWithItsObject)
{
    const Quaternionf quarter(0.0f, 0.70710677f, 0.0f, 0.70710677f);
    for (const float scale : {0.0f, 1.0f})
    {
        SCOPED_TRACE(scale);
        rest.clear();
        Cloth* cloth = MakeSheet();
        cloth->SetUseGravity(false);
        cloth->Create();
        dynamic_array<ClothConstrainCoefficients>& coefficients = cloth->GetCoefficients();
        for (ClothConstrainCoefficients& entry : coefficients)
            entry = ClothConstrainCoefficients{10.0f, 0.0f};
        cloth->Create();
        ASSERT_NE(cloth->GetKitCloth(), nullptr);
        cloth->SetInertiaScale(scale);
        std::vector<Vector3f> buffer(rest.size());
        for (int frame = 0; frame < 2; ++frame)
        {
            if (frame == 1)
                cloth->GetGameObject()->GetTransform()->SetWorldRotation(quarter);
            buffer = rest;
            cloth->Update(buffer.data(), nullptr, (int32_t)buffer.size(), (int32_t)sizeof(Vector3f));
            StepClothScene(*GetClothScene(), 1.0f / 60.0f);
        }
        // In the object's frame: where it was when it turns with the object, turned back when not.
        for (const size_t i : {(size_t)(kSide - 1), rest.size() - 1})
        {
            const Vector3f expected = scale == 0.0f ? rest[i] : RotateVectorByQuat(Inverse(quarter), rest[i]);
            EXPECT_NEAR(buffer[i].x, expected.x, 1e-3f) << i;
            EXPECT_NEAR(buffer[i].z, expected.z, 1e-3f) << i;
        }
        DestroyGameObjectHierarchy(cloth->GetGameObject());
    }
}

// The frame's cloth pass skins the renderer's positions and normals and hands both to the cloth through
// the physics module: each particle's separation constraint keeps it on the normal's side of its skin,
// at least its collision sphere distance away from the sphere behind. Without normals only the
// leash holds the sagging sheet.
TEST_F(PhysicsClothTest, SkinnedNormalsKeepTheClothOnTheirSideOfTheSkin)
{
    PhysicsModule module;
    IPhysics* saved = GetIPhysics();
    SetIPhysics(&module);
    float lowest[2] = {0.0f, 0.0f};
    for (int withNormals = 0; withNormals < 2; ++withNormals)
    {
        SCOPED_TRACE(withNormals);
        rest.clear();
        Cloth* cloth = MakeSheet();
        SkinnedMeshRenderer* renderer = cloth->GetGameObject()->QueryComponentExact<SkinnedMeshRenderer>();
        if (withNormals)
        {
            // The sheet faces up; gravity pulls it down, through its skin.
            std::vector<float> up;
            for (size_t i = 0; i < rest.size(); ++i)
                up.insert(up.end(), {0.0f, 1.0f, 0.0f});
            renderer->GetMesh()->SetNormals(up.data(), (uint32_t)rest.size());
        }
        cloth->Create();
        dynamic_array<ClothConstrainCoefficients>& coefficients = cloth->GetCoefficients();
        for (size_t i = 0; i < coefficients.size(); ++i)
            coefficients[i] = ClothConstrainCoefficients{i < (size_t)kSide ? 0.0f : 0.5f, 0.02f};
        cloth->Create();
        ASSERT_NE(cloth->GetKitCloth(), nullptr);
        for (int frame = 0; frame < 90; ++frame)
        {
            UpdateSkinnedMeshes(0, nullptr);
            StepClothScene(*GetClothScene(), 1.0f / 60.0f);
        }
        EXPECT_EQ(cloth->GetKitCloth()->getNbSeparationConstraints(),
                  withNormals ? (uint32_t)rest.size() : 0u);
        const dynamic_array<SkinnedMeshRenderer::ClothVertex>& vertices = renderer->GetClothVertices();
        ASSERT_EQ(vertices.size(), rest.size());
        for (size_t i = (size_t)kSide; i < vertices.size(); ++i)
            lowest[withNormals] = std::min(lowest[withNormals], vertices[i].position.y);
        if (withNormals)
        {
            // The read-back gives the simulated sheet's own normals: still facing up.
            for (size_t i = 0; i < vertices.size(); ++i)
                EXPECT_GT(vertices[i].normal.y, 0.9f) << i;
        }
        DestroyGameObjectHierarchy(cloth->GetGameObject());
    }
    SetIPhysics(saved);
    EXPECT_LT(lowest[0], -0.15f);
    EXPECT_GE(lowest[1], -0.02f - 0.01f);
}
} // namespace PhysicsTests
