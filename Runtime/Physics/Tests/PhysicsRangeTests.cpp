// Values at the edges of the float range through the manager and the ray-test service: far origins,
// long and short directions, batches with rays that cannot be cast, and very fast bodies.
#include <cmath>
#include <limits>

#include "Runtime/Physics/PhysXRaycast.h"
#include "Runtime/Physics/Tests/PhysicsTestFixture.h"
#include "Tests/Support/LogCapture.h"

namespace PhysicsTests
{
namespace RangeTests
{
class PhysicsRangeTest : public PhysicsFixture
{
};

// Serves both as an unlimited maximum distance for the ray tests and as an end point that makes a
// batched ray impossible to cast.
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// One row of the table: the direction is passed on unnormalised, while the expected distance is in
// world units and does not depend on the direction's length.
struct RayCase
{
    const char* name;
    Vector3f origin;
    Vector3f direction;
    // The distance along the unit direction; the point's z.
    float distance;
    float pointZ;
};
} // namespace RangeTests

using RangeTests::PhysicsRangeTest;
using RangeTests::RayCase;

TEST_F(PhysicsRangeTest, EveryRoadMeasuresAlongTheUnitDirectionWhateverItsLengthOrOrigin)
{
    // Its near face at z = 9.
    BoxCollider* box = StaticBox("Box", Vector3f(0, 0, 10), Vector3f(2, 2, 2));
    IRaycast* service = GetIRaycast();
    ASSERT_NE(service, nullptr);
    // Squaring 1e20 or 3e38 overflows a float and squaring 1e-30 gives zero, so a plain float
    // length would spoil these rows. The slanted ray reaches z = 9 at y = 0.5, so its distance is
    // sqrt(81 + 0.25) = 9.0138782. From -1e30 the distance rounds to 1e30, and origin plus
    // distance would give z = 0, yet the point must still come out at 9.
    const RayCase cases[] = {
        {"unit", Vector3f(0.5f, 0.25f, 0), Vector3f(0, 0, 1), 9.0f, 9.0f},
        {"length two", Vector3f(0.5f, 0.25f, 0), Vector3f(0, 0, 2), 9.0f, 9.0f},
        {"length 1e20", Vector3f(0.5f, 0.25f, 0), Vector3f(0, 0, 1e20f), 9.0f, 9.0f},
        {"length 3e38", Vector3f(0.5f, 0.25f, 0), Vector3f(0, 0, 3e38f), 9.0f, 9.0f},
        {"length 1e-30", Vector3f(0.5f, 0.25f, 0), Vector3f(0, 0, 1e-30f), 9.0f, 9.0f},
        {"slanted, long", Vector3f(0, 0, 0), Vector3f(0, 0.5e20f, 9e20f), 9.0138782f, 9.0f},
        {"far origin", Vector3f(0, 0, -1e30f), Vector3f(0, 0, 1), 1e30f, 9.0f},
        {"far origin, length 5", Vector3f(0.5f, 0, -1e30f), Vector3f(0, 0, 5), 1e30f, 9.0f},
    };
    for (const RayCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Ray ray(c.origin, c.direction);
        RaycastHit onCollider = {}, onScene = {};
        ASSERT_TRUE(box->Raycast(ray, onCollider, RangeTests::kInf));
        ASSERT_TRUE(service->Raycast(ray, -1, 0, onScene, RangeTests::kInf));
        dynamic_array<RaycastHit> all(kMemTempAlloc);
        service->RaycastAll(ray, -1, 0, all, RangeTests::kInf);
        // Stops the test here on an empty result, because the loop below takes the address of
        // all[0].
        ASSERT_EQ(all.size(), 1u);
        for (const RaycastHit* hit : {&onCollider, &onScene, &all[0]})
        {
            // This comparison is relative, so the same check works for 9 and for 1e30.
            EXPECT_FLOAT_EQ(hit->distance, c.distance);
            EXPECT_NEAR(hit->point.z, c.pointZ, 1e-3f);
            EXPECT_NEAR(hit->normal.z, -1.0f, 1e-5f);
            EXPECT_EQ(hit->collider, box);
        }
        // A maximum distance short of the box stops both roads.
        EXPECT_FALSE(box->Raycast(ray, onCollider, c.distance * 0.5f));
        // Half the distance is 4.5 for the unit ray and 5e29 for the far origins.
        EXPECT_FALSE(service->Raycast(ray, -1, 0, onScene, c.distance * 0.5f));
    }
}

// Five rays go in and three hits come out: rays 1 and 2 have a non-finite coordinate and are
// skipped without spoiling their neighbours.
TEST_F(PhysicsRangeTest, EachRayOfABatchIsAnsweredOnItsOwn)
{
    StaticBox("Box", Vector3f(0, 0, 10), Vector3f(2, 2, 2));
    dynamic_array<BatchedRaycast> rays(kMemTempAlloc);
    // The two vectors are the start and the end of the ray, not an origin and a direction.
    rays.push_back(BatchedRaycast{0, Vector3f(0.5f, 0, 0), Vector3f(0.5f, 0, 20)});
    rays.push_back(BatchedRaycast{0, Vector3f(0, 0, 0), Vector3f(0, 0, RangeTests::kInf)});
    rays.push_back(BatchedRaycast{0, Vector3f(RangeTests::kNaN, 0, 0), Vector3f(0, 0, 20)});
    // Its span is past the float range.
    rays.push_back(BatchedRaycast{0, Vector3f(0.25f, 0, -3e38f), Vector3f(0.25f, 0, 3e38f)});
    // Cast backwards from z = 20, so it meets the far face at z = 11, whose normal is +z.
    rays.push_back(BatchedRaycast{0, Vector3f(0, 0.5f, 20), Vector3f(0, 0.5f, 0)});
    BatchedRaycastResult results[8];
    ASSERT_EQ(GetIRaycast()->BatchIntersect(rays, results, -1, false, 0), 3);
    // Hits are packed at the front of the results, and index names the ray each came from: ray 3
    // is in slot 1 and ray 4 in slot 2.
    EXPECT_EQ(results[0].index, 0);
    EXPECT_NEAR(results[0].point.z, 9.0f, 1e-4f);
    EXPECT_EQ(results[1].index, 3);
    EXPECT_NEAR(results[1].point.z, 9.0f, 1e-3f);
    EXPECT_NEAR(results[1].point.x, 0.25f, 1e-4f);
    EXPECT_EQ(results[2].index, 4);
    EXPECT_NEAR(results[2].point.z, 11.0f, 1e-4f);
    EXPECT_NEAR(results[2].normal.z, 1.0f, 1e-5f);
}

TEST_F(PhysicsRangeTest, AVeryFastBodyMovesItsWholeStep)
{
    // Without gravity the expected position is just speed times elapsed time.
    manager->SetGravity(Vector3f(0, 0, 0));
    // At 1e10 one step covers 2e8 units, so the position tolerance below scales with the distance
    // travelled.
    for (float speed : {1e4f, 1e8f, 1e10f})
    {
        SCOPED_TRACE(speed);
        Rigidbody* body = DynamicBox("Fast", Vector3f(0, 0, 0), Vector3f(1, 1, 1));
        body->SetVelocity(Vector3f(speed, 0, 0));
        Step();
        // Neither a speed limit nor damping may touch the velocity.
        EXPECT_FLOAT_EQ(body->GetVelocity().x, speed);
        EXPECT_NEAR(body->GetPosition().x, speed * 0.02f, speed * 0.02f * 1e-5f);
        Step();
        EXPECT_NEAR(body->GetPosition().x, speed * 0.04f, speed * 0.04f * 1e-5f);
        // Its transform follows.
        EXPECT_NEAR(body->GetGameObject()->GetTransform()->GetWorldPosition().x, speed * 0.04f,
                    speed * 0.04f * 1e-5f);
        // Removes the body so that the next speed starts in an empty scene.
        DestroyObjectChecked(body->GetGameObject(), false);
    }
}
// The stop is said once, however many steps follow, and the body stays where it stopped.
TEST_F(PhysicsRangeTest, ABodyThatLeavesTheFloatRangeStopsWithAMessageAndKeepsAFinitePose)
{
    manager->SetGravity(Vector3f(0, 0, 0));
    Rigidbody* body = DynamicBox("Fastest", Vector3f(0, 0, 0), Vector3f(1, 1, 1));
    // Each step of 0.02 adds 6e36 to x, and the largest float is about 3.4e38, which is passed
    // after roughly 57 steps.
    body->SetVelocity(Vector3f(3e38f, 0, 0));
    LogCapture log;
    // Some 57 steps reach the end of the float range.
    Step(100);
    EXPECT_EQ(CountOccurrences(log.Text(), "a body left the float range and stops simulating"), 1u)
        << log.Text();
    const Vector3f stopped = body->GetGameObject()->GetTransform()->GetWorldPosition();
    EXPECT_TRUE(std::isfinite(stopped.x));
    // Another 100 steps must neither repeat the message nor move the transform, which is compared
    // exactly below.
    Step(100);
    EXPECT_EQ(CountOccurrences(log.Text(), "a body left the float range and stops simulating"), 1u);
    EXPECT_EQ(body->GetGameObject()->GetTransform()->GetWorldPosition(), stopped);
}
} // namespace PhysicsTests
