// World space of a Transform: values walked up the fathers, the world setters, and the cached
// world-matrix chain with its type bits.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Runtime/Objects/Tests/TransformTestFixture.h"

using TransformTests::Strings;
using TransformTests::TransformFixture;

namespace
{
// Compares component by component with an absolute tolerance. A failure is reported at the line
// inside this helper, so a test that calls it several times is told apart by the values printed.
void ExpectNear(const Vector3f& actual, const Vector3f& expected, float tolerance = 1e-5f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// Walks the sixteen elements by flat index and prints the failing index, which tells a wrong
// translation from a wrong axis.
void ExpectNear(const Matrix4x4f& actual, const Matrix4x4f& expected, float tolerance = 1e-5f)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance) << "element " << i;
}

// 90 degrees about z.
const Quaternionf kQuarterTurnZ(0.0f, 0.0f, std::sqrt(0.5f), std::sqrt(0.5f));

// Adds two helpers to the shared fixture: one places a transform in a single call, the other gives
// an expected world matrix that does not depend on the cache under test.
class TransformWorldSpaceTest : public TransformFixture
{
protected:
    // The parent is passed at creation and the values are set afterwards through the local setter,
    // so position, rotation and scale are relative to that parent, or to the world when it is
    // null.
    static Transform* MakeAt(const char* name, const Vector3f& position, const Quaternionf& rotation,
                             const Vector3f& scale, Transform* parent = nullptr)
    {
        Transform* t = MakeTransform(name, false, parent);
        t->SetLocalTRS(position, rotation, scale);
        return t;
    }
    // The world matrix recomputed from the local matrices alone, root first.
    static Matrix4x4f ProductOfLocalMatrices(const Transform& t)
    {
        Matrix4x4f local;
        t.GetLocalMatrix(local);
        if (t.GetParent() == nullptr)
            return local;
        // The father's product stands on the left, so a point goes through the child's own matrix
        // first and the root's last. Swapping the factors would break every expectation with a
        // rotated or scaled father.
        return ProductOfLocalMatrices(*t.GetParent()) * local;
    }
};

TEST_F(TransformWorldSpaceTest, ChildOfAScaledRootAndTheCacheAfterMovingTheRoot)
{
    // The root doubles its child's offset before adding its own position: 1 + 2 * 1 = 3 on x,
    // hence (3, 2, 3) below.
    Transform* root = MakeAt("Root", Vector3f(1, 2, 3), Quaternionf::identity(), Vector3f(2, 2, 2));
    Transform* child = MakeAt("Child", Vector3f(1, 0, 0), Quaternionf::identity(), Vector3f::one, root);

    Matrix4x4f matrix;
    EXPECT_EQ(root->GetWorldMatrixAndType(matrix), Transform::kUniformScale);
    EXPECT_EQ(child->GetWorldPosition(), Vector3f(3, 2, 3));
    EXPECT_EQ(child->GetWorldMatrixAndType(matrix), Transform::kUniformScale);
    EXPECT_EQ(matrix.GetPosition(), Vector3f(3, 2, 3));
    EXPECT_TRUE(child->IsWorldMatrixValid());

    // Moving the root must also drop the matrix cached in the child, or the queries below would
    // still answer (3, 2, 3). The new x is -1 + 2 * 1 = 1. For the point (0, 1, 0), the child
    // gives (1, 1, 0), the root doubles it to (2, 2, 0) and adds (-1, 0, 5), which makes (1, 2,
    // 5).
    root->SetLocalPosition(Vector3f(-1, 0, 5));
    EXPECT_FALSE(root->IsWorldMatrixValid());
    EXPECT_FALSE(child->IsWorldMatrixValid());
    EXPECT_EQ(child->GetWorldPosition(), Vector3f(1, 0, 5));
    EXPECT_EQ(child->GetWorldMatrix().GetPosition(), Vector3f(1, 0, 5));
    EXPECT_EQ(child->TransformPoint(Vector3f(0, 1, 0)), Vector3f(1, 2, 5));
}

// In the expected numbers, 1 is a uniform scale, 2 a non-uniform one and 4 an odd number of
// mirrors. Non-uniform replaces uniform along the chain, and the mirror bit flips with each
// mirrored transform. A mirrored scale carries the non-uniform bit even when its three components
// are equal, so (-1, -1, -1) gives 4 + 2 = 6; two mirrors cancel the 4 and leave 2.
TEST_F(TransformWorldSpaceTest, TypeBitsCombineAlongTheChain)
{
    struct Case
    {
        const char* what;
        Vector3f fatherScale;
        Vector3f childScale;
        int32_t fatherType;
        int32_t childType;
    };
    const Case cases[] = {
        {"none", {1, 1, 1}, {1, 1, 1}, 0, 0},
        {"uniform father", {3, 3, 3}, {1, 1, 1}, 1, 1},
        {"non-uniform wins", {3, 3, 3}, {1, 2, 1}, 1, 2},
        {"one mirror", {1, 1, 1}, {-1, -1, -1}, 0, 6},
        {"two mirrors cancel", {-1, 1, 1}, {1, 1, -1}, 6, 2},
        {"mirror above", {-2, -2, -2}, {1, 1, 1}, 6, 6},
        {"mirror below a non-uniform father", {1, 2, 1}, {-1, 1, 1}, 2, 6},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Transform* father = MakeAt("F", Vector3f::zero, Quaternionf::identity(), c.fatherScale);
        Transform* child = MakeAt("C", Vector3f::zero, Quaternionf::identity(), c.childScale, father);
        Matrix4x4f matrix;
        // The child is asked first, while neither matrix has been computed, so its type has to be
        // combined from the father's during the walk. Asking the father first would hide a mistake
        // there.
        EXPECT_EQ(child->GetWorldMatrixAndType(matrix), c.childType);
        EXPECT_EQ(father->GetWorldMatrixAndType(matrix), c.fatherType);
        // The same answer from the cache.
        EXPECT_EQ(child->GetWorldMatrixAndType(matrix), c.childType);
    }
}

TEST_F(TransformWorldSpaceTest, AQueryCachesEveryTransformOnThePath)
{
    Transform* root = MakeAt("Root", Vector3f(1, 0, 0), Quaternionf::identity(), Vector3f::one);
    Transform* father = MakeAt("Father", Vector3f(0, 1, 0), kQuarterTurnZ, Vector3f::one, root);
    Transform* child = MakeAt("Child", Vector3f(0, 0, 1), Quaternionf::identity(), Vector3f(1, 2, 3), father);
    Transform* grandchild =
        MakeAt("Grandchild", Vector3f(1, 0, 0), Quaternionf::identity(), Vector3f::one, child);
    // Just the deepest transform is queried; the root becoming valid shows that the walk stores
    // its intermediate results too.
    grandchild->GetWorldMatrix();
    ASSERT_TRUE(root->IsWorldMatrixValid());

    // A change invalidates the moved transform and what hangs below it, but not what is above. The
    // root's matrix stays usable for the next query.
    father->SetLocalPosition(Vector3f(0, 2, 0));
    EXPECT_TRUE(root->IsWorldMatrixValid());
    EXPECT_FALSE(father->IsWorldMatrixValid());
    EXPECT_FALSE(child->IsWorldMatrixValid());
    EXPECT_FALSE(grandchild->IsWorldMatrixValid());

    const Matrix4x4f first = grandchild->GetWorldMatrix();
    EXPECT_TRUE(father->IsWorldMatrixValid());
    EXPECT_TRUE(child->IsWorldMatrixValid());
    EXPECT_TRUE(grandchild->IsWorldMatrixValid());
    // Exact equality, not a tolerance: the cached chain has to give the same floats as multiplying
    // the local matrices from the root down. The position works out as (1, 3, 1): (1, 0, 0)
    // becomes (1, 0, 1) in the father's space, the quarter turn makes it (0, 1, 1), the father
    // adds (0, 2, 0) and the root (1, 0, 0).
    EXPECT_EQ(first, ProductOfLocalMatrices(*grandchild));
    EXPECT_EQ(grandchild->GetWorldMatrix(), first);
    ExpectNear(first.GetPosition(), grandchild->GetWorldPosition());
}

// Forty links put the deepest at index 39. Its batch of 31 covers links 39 down to 9, and link 8
// is cached as the base they build on, so 32 links end up valid and links 0 to 7 stay invalid.
TEST_F(TransformWorldSpaceTest, DeepChainsAreComputedThirtyOneAtATime)
{
    std::vector<Transform*> chain;
    for (int i = 0; i < 40; ++i)
    {
        Transform* parent = chain.empty() ? nullptr : chain.back();
        chain.push_back(MakeAt("Link", Vector3f(1, 0, 0), kQuarterTurnZ,
                               i % 3 == 0 ? Vector3f(1, 1, 1.001f) : Vector3f::one, parent));
    }
    // Touching the root invalidates the whole chain, so the validity pattern checked below comes
    // from the single query that follows.
    chain.front()->SetLocalPosition(Vector3f(0, 0, 7));
    for (Transform* t : chain)
        ASSERT_FALSE(t->IsWorldMatrixValid());

    const Matrix4x4f deepest = chain.back()->GetWorldMatrix();
    // The deepest and its 30 nearest fathers, plus the next father through the uncached walk.
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(chain[i]->IsWorldMatrixValid(), i >= 8) << "link " << i;
    // The tolerance is wider because rounding adds up over forty products. The quarter turns lead
    // the links round a unit square, back to the start after four steps; 39 leaves a remainder of
    // 3, so the deepest lies near (-1, 0, 7).
    ExpectNear(deepest, ProductOfLocalMatrices(*chain.back()), 1e-4f);
    ExpectNear(deepest.GetPosition(), chain.back()->GetWorldPosition(), 1e-4f);

    Matrix4x4f matrix;
    EXPECT_EQ(chain.back()->GetWorldMatrixAndType(matrix), Transform::kNonUniformScale);
    // Link 2 has unit scale and was left uncached above. Its type can come from link 0 alone,
    // whose z scale is 1.001.
    EXPECT_EQ(chain[2]->GetWorldMatrixAndType(matrix), Transform::kNonUniformScale);
}

TEST_F(TransformWorldSpaceTest, PointsRoundTripThroughAHierarchy)
{
    // Both levels rotate and scale, so an inverse that undoes the steps in the wrong order fails.
    // The child's rotation sends x to y, y to z and z to x. The point below becomes (4.5, 1.25,
    // -12) in the root's space and (-1.5, 11, -21) in the world.
    Transform* root = MakeAt("Root", Vector3f(1, 2, 3), kQuarterTurnZ, Vector3f(2, 2, 2));
    Transform* child =
        MakeAt("Child", Vector3f(0, 1, 0), Quaternionf(0.5f, 0.5f, 0.5f, 0.5f), Vector3f(1, 3, 0.5f), root);
    const Vector3f p(0.25f, -4, 9);
    ExpectNear(child->InverseTransformPoint(child->TransformPoint(p)), p, 1e-4f);
    ExpectNear(child->GetWorldMatrix().MultiplyPoint3(p), child->TransformPoint(p), 1e-4f);
    ExpectNear(child->GetWorldToLocalMatrix().MultiplyPoint3(child->TransformPoint(p)), p, 1e-4f);
    // A direction takes the rotations but not the scales: x comes out as (-1, 0, 0), still of
    // length 1, although the root's scale is 2.
    ExpectNear(child->TransformDirection(Vector3f(1, 0, 0)),
               RotateVectorByQuat(child->GetWorldRotation(), Vector3f(1, 0, 0)));
}

TEST_F(TransformWorldSpaceTest, InverseOfAFlatAxisIsZero)
{
    Transform* flat = MakeAt("Flat", Vector3f(1, 0, 0), Quaternionf::identity(), Vector3f(0, 1, 1));
    // The inverse of a zero scale counts as 0 rather than infinity. On x, (5 - 1) * 0 = 0, while y
    // and z come back unchanged.
    EXPECT_EQ(flat->InverseTransformPoint(Vector3f(5, 2, 3)), Vector3f(0, 2, 3));
    const Matrix4x4f toLocal = flat->GetWorldToLocalMatrix();
    for (int i = 0; i < 16; ++i)
        EXPECT_TRUE(std::isfinite(toLocal[i]));
    EXPECT_EQ(toLocal.MultiplyPoint3(Vector3f(5, 2, 3)), Vector3f(0, 2, 3));
}

// Chains longer than the walk keeps on the stack are visited root first all the same.
TEST_F(TransformWorldSpaceTest, InverseTransformPointOnAHundredLevels)
{
    Transform* parent = nullptr;
    for (int i = 0; i < 100; ++i)
        parent = MakeAt("Level", Vector3f(1, 0, 0), Quaternionf::identity(),
                        i == 50 ? Vector3f(2, 2, 2) : Vector3f::one, parent);
    // Levels 0 to 50 add 1 each, since a level's own scale does not affect its own offset. The 49
    // levels below the scaled one add 2 each: 51 + 98 = 149. These are small whole numbers and a
    // factor of two, so exact comparison holds.
    EXPECT_EQ(parent->GetWorldPosition(), Vector3f(149, 0, 0));
    EXPECT_EQ(parent->InverseTransformPoint(Vector3f(149, 0, 0)), Vector3f(0, 0, 0));
    EXPECT_EQ(parent->InverseTransformPoint(parent->TransformPoint(Vector3f(3, 4, 5))), Vector3f(3, 4, 5));
    EXPECT_EQ(parent->GetWorldScale(), Vector3f(2, 2, 2));
}

TEST_F(TransformWorldSpaceTest, WorldSettersReachTheirTargetsUnderTransformedFathers)
{
    Transform* father = MakeAt("Father", Vector3f(1, 2, 3), kQuarterTurnZ, Vector3f(2, 2, 2));
    Transform* child = MakeTransform("Child", true, father);
    // Drops whatever the setup recorded, so the list checked below holds just the messages of the
    // two setters.
    TakeMessages();

    // The setter has to undo the father's position, rotation and scale in turn: (4, 3, 2) after
    // the subtraction, (3, -4, 2) after turning back, and (1.5, -2, 1) as the local position.
    child->SetWorldPosition(Vector3f(5, 5, 5));
    ExpectNear(child->GetWorldPosition(), Vector3f(5, 5, 5));
    const Quaternionf target(0.0f, std::sqrt(0.5f), 0.0f, std::sqrt(0.5f));
    child->SetWorldRotationNormalized(target);
    const Quaternionf world = child->GetWorldRotation();
    // A quaternion and its negation are the same rotation, so the absolute dot product is compared
    // with 1 instead of the components.
    EXPECT_NEAR(std::fabs(Dot(world, target)), 1.0f, 1e-6f);
    EXPECT_EQ(TakeMessages(), (Strings{"Child OnTransformChanged 0x1", "Child OnTransformChanged 0x2"}));

    Vector3f position;
    Quaternionf rotation;
    child->GetWorldPositionAndRotation(position, rotation);
    EXPECT_EQ(position, child->GetWorldPosition());
    EXPECT_EQ(rotation, child->GetWorldRotation());
    // Leaving out the scale affects the axes of the matrix, not its position, which still includes
    // the father's scale.
    ExpectNear(child->GetWorldMatrixNoScale().GetPosition(), position);
    ExpectNear(child->GetWorldToLocalMatrixNoScale().MultiplyPoint3(position), Vector3f::zero);
}

TEST_F(TransformWorldSpaceTest, WorldRotationNormalisationDependsOnTheSetter)
{
    Transform* root = MakeTransform("Root");
    // The plain setter stores the length as given; the normalising one divides by it, and turns a
    // zero quaternion, which has no direction, into identity.
    root->SetWorldRotation(Quaternionf(0, 0, 0, 2));
    EXPECT_EQ(root->GetLocalRotation(), Quaternionf(0, 0, 0, 2));
    root->SetWorldRotationNormalized(Quaternionf(0, 0, 0, 4));
    EXPECT_EQ(root->GetLocalRotation(), Quaternionf::identity());
    root->SetWorldRotationNormalized(Quaternionf(0, 0, 0, 0));
    EXPECT_EQ(root->GetLocalRotation(), Quaternionf::identity());

    Transform* child = MakeTransform("Child", false, root);
    // The root is back at identity, so the child's local rotation equals the world one that was
    // set. The length of (0, 0, 3, 4) is 5, hence (0, 0, 0.6, 0.8) once normalised.
    child->SetWorldRotation(Quaternionf(0, 0, 3, 4));
    EXPECT_EQ(child->GetLocalRotation(), Quaternionf(0, 0, 3, 4));
    child->SetWorldRotationNormalized(Quaternionf(0, 0, 3, 4));
    EXPECT_EQ(child->GetLocalRotation(), Quaternionf(0, 0, 0.6f, 0.8f));
}

TEST_F(TransformWorldSpaceTest, PositionAndRotationTogether)
{
    Transform* father = MakeAt("Father", Vector3f(0, 0, 1), Quaternionf::identity(), Vector3f::one);
    Transform* child = MakeTransform("Child", true, father);
    child->GetWorldMatrix();
    TakeMessages();

    // Always announced, even when nothing changed.
    child->SetWorldPositionAndRotation(Vector3f(0, 0, 1), Quaternionf::identity());
    // One message carries both bits, 0x1 for position and 0x2 for rotation, instead of two
    // separate messages.
    EXPECT_EQ(TakeMessages(), Strings{"Child OnTransformChanged 0x3"});
    EXPECT_EQ(child->GetLocalPosition(), Vector3f::zero);

    // Fills the cache again, as the setter above may have invalidated it; the validity check after
    // the silent setter depends on this.
    child->GetWorldMatrix();
    child->SetWorldPositionAndRotationNoMessage(Vector3f(0, 0, 4), Quaternionf(0, 0, 0, 2));
    EXPECT_EQ(TakeMessages(), Strings{});
    EXPECT_EQ(child->GetLocalPosition(), Vector3f(0, 0, 3));
    EXPECT_EQ(child->GetLocalRotation(), Quaternionf::identity());
    // The cache is left as it was.
    EXPECT_TRUE(child->IsWorldMatrixValid());
    // The matrix still shows the old position although the local one is already (0, 0, 3). A
    // caller of the silent setter can't rely on the cached matrix until something invalidates it.
    EXPECT_EQ(child->GetWorldMatrix().GetPosition(), Vector3f(0, 0, 1));
}

TEST_F(TransformWorldSpaceTest, ScaleInWorldSpace)
{
    // The child's x scale of 5 meets the father's y scale: 5 * 3 = 15. Its y axis lies along the
    // father's x and gets 1 * 2 = 2, and z gets 1 * 4 = 4.
    Transform* father = MakeAt("Father", Vector3f::zero, kQuarterTurnZ, Vector3f(2, 3, 4));
    Transform* child = MakeAt("Child", Vector3f::zero, kQuarterTurnZ, Vector3f(5, 1, 1), father);
    // The child's x axis lies along the father's y axis.
    ExpectNear(child->GetWorldScale(), Vector3f(15, 2, 4), 1e-4f);
    const Matrix3x3f rotationAndScale = child->GetWorldRotationAndScale();
    ExpectNear(rotationAndScale.MultiplyVector3(Vector3f(1, 0, 0)),
               child->GetWorldMatrix().MultiplyVector3(Vector3f(1, 0, 0)));
}

TEST_F(TransformWorldSpaceTest, NearlyUnitScaleIsExactlyOneInMatricesButNotInPoints)
{
    const Vector3f almost(1.00005f, 1.00005f, 1.00005f);
    Transform* t = MakeAt("T", Vector3f::zero, Quaternionf::identity(), almost);
    // The rest relies on this scale being classed as none: the matrix then leaves it out, while
    // the point functions multiply by the stored value.
    ASSERT_EQ(t->GetScaleKind(), 0);
    EXPECT_EQ(t->GetWorldMatrix().MultiplyPoint3(Vector3f(1, 0, 0)), Vector3f(1, 0, 0));
    EXPECT_EQ(t->TransformPoint(Vector3f(1, 0, 0)), Vector3f(1.00005f, 0, 0));
}
} // namespace
