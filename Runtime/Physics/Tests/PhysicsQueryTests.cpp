// Ray casts (the collider's own, the manager's and the ray-test service), colliders' shapes, poses
// and flags, and the manager's settings and pair filter.
#include <cmath>
#include <cstring>
#include <limits>

#include "Runtime/Physics/PhysXRaycast.h"
#include "Runtime/Physics/PhysicsCallbacks.h"
#include "Runtime/Physics/Tests/PhysicsTestFixture.h"
#include "Runtime/Serialize/Tests/TransferTestSupport.h"
#include "Tests/Support/LogCapture.h"

namespace PhysicsTests
{
using TransferTest::Bytes;
using TransferTest::ReadObject;
using TransferTest::WriteObject;

namespace
{
// Adds nothing to the shared fixture; it gives the query tests their own suite name.
class PhysicsQueryTest : public PhysicsFixture
{
};

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
} // namespace

TEST_F(PhysicsQueryTest, ColliderRaycastHitsAtTheRightPointWithAnyMaximumDistance)
{
    // The box reaches from z = 9 to 11, so a ray from the origin along z meets it at distance 9.
    BoxCollider* box = StaticBox("Box", Vector3f(0, 0, 10), Vector3f(2, 2, 2));
    // An infinite maximum distance must give the same hit as a finite one that is long enough.
    for (float distance : {100.0f, kInf})
    {
        RaycastHit hit = {};
        ASSERT_TRUE(box->Raycast(Ray(Vector3f(0.5f, 0.25f, 0), Vector3f(0, 0, 1)), hit, distance))
            << distance;
        EXPECT_NEAR(hit.distance, 9.0f, 1e-4f);
        EXPECT_NEAR(hit.point.z, 9.0f, 1e-4f);
        EXPECT_NEAR(hit.point.x, 0.5f, 1e-4f);
        EXPECT_NEAR(hit.normal.z, -1.0f, 1e-6f);
        // A box has no triangles, so the face number is the all-ones value that stands for none.
        EXPECT_EQ(hit.faceID, 0xFFFFFFFFu);
        EXPECT_EQ(hit.collider, box);
    }
    RaycastHit hit = {};
    // From inside, missing, short, or with a ray that cannot be cast: no hit.
    EXPECT_FALSE(box->Raycast(Ray(Vector3f(0, 0, 10), Vector3f(0, 0, 1)), hit, kInf));
    // In order: the origin is inside the box, x = 5 passes beside a box that ends at x = 1, and a
    // length of 8 stops one unit before the face.
    EXPECT_FALSE(box->Raycast(Ray(Vector3f(5, 0, 0), Vector3f(0, 0, 1)), hit, kInf));
    EXPECT_FALSE(box->Raycast(Ray(Vector3f(0, 0, 0), Vector3f(0, 0, 1)), hit, 8.0f));
    // One ray for each way to be uncastable: an origin that is not finite, a direction that is not
    // finite, and a direction without length.
    const Ray bad[] = {Ray(Vector3f(kNaN, 0, 0), Vector3f(0, 0, 1)),
                       Ray(Vector3f(0, 0, 0), Vector3f(0, kInf, 1)),
                       Ray(Vector3f(0, 0, 0), Vector3f(0, 0, 0))};
    for (const Ray& ray : bad)
        EXPECT_FALSE(box->Raycast(ray, hit, kInf));
    // The maximum distance is checked as well: NaN and negative values give no hit.
    EXPECT_FALSE(box->Raycast(Ray(Vector3f(0, 0, 0), Vector3f(0, 0, 1)), hit, kNaN));
    EXPECT_FALSE(box->Raycast(Ray(Vector3f(0, 0, 0), Vector3f(0, 0, 1)), hit, -1.0f));
}

TEST_F(PhysicsQueryTest, RayTestServiceFollowsLayerMaskTriggersAndEnabling)
{
    IRaycast* service = GetIRaycast();
    ASSERT_NE(service, nullptr);
    BoxCollider* box = StaticBox("Box", Vector3f(0, 0, 10), Vector3f(2, 2, 2));
    box->GetGameObject()->SetLayer(8);
    // The collider already has its shape when the layer changes, so the change is announced with
    // this message. A layer set before the collider is added needs none.
    box->GetGameObject()->SendMessage(kOnLayersChanged);
    const Ray ray(Vector3f(0, 0, 0), Vector3f(0, 0, 1));
    RaycastHit hit = {};
    // The mask has one bit per layer, so layer 8 is matched by 1 << 8. The argument after it is
    // the trigger mode: 0 follows the manager's setting, 1 skips triggers and 2 reports them.
    ASSERT_TRUE(service->Raycast(ray, 1 << 8, 0, hit, kInf));
    EXPECT_NEAR(hit.distance, 9.0f, 1e-4f);
    EXPECT_EQ(service->GetHitGameObject(hit), box->GetGameObject());
    // The same ray misses when the mask has every bit but the box's, and also when it has none.
    EXPECT_FALSE(service->Raycast(ray, ~(1 << 8), 0, hit, kInf));
    EXPECT_FALSE(service->Raycast(ray, 0, 0, hit, kInf));

    // A trigger in front: skipped when triggers are off (mode 1, or mode 0 with the setting off).
    BoxCollider* trigger = StaticBox("Trigger", Vector3f(0, 0, 5), Vector3f(2, 2, 0.5f));
    trigger->SetIsTrigger(true);
    // The trigger's front face is at 5 - 0.25 = 4.75, nearer than the box at 9. Which of the two
    // is reported shows whether triggers were counted.
    ASSERT_TRUE(service->Raycast(ray, -1, 2, hit, kInf));
    EXPECT_EQ(hit.collider, trigger);
    ASSERT_TRUE(service->Raycast(ray, -1, 1, hit, kInf));
    EXPECT_EQ(hit.collider, box);
    manager->SetQueriesHitTriggers(false);
    ASSERT_TRUE(service->Raycast(ray, -1, 0, hit, kInf));
    EXPECT_EQ(hit.collider, box);

    box->SetEnabled(false);
    // The trigger is still in the ray's way, so mode 1 is needed for this to be a miss.
    EXPECT_FALSE(service->Raycast(ray, -1, 1, hit, kInf));
    box->SetEnabled(true);
    EXPECT_TRUE(service->Raycast(ray, -1, 1, hit, kInf));
    // The service refuses the same kinds of bad input as the collider's own test: a NaN origin and
    // a negative distance.
    EXPECT_FALSE(service->Raycast(Ray(Vector3f(kNaN, 0, 0), Vector3f(0, 0, 1)), -1, 1, hit, kInf));
    EXPECT_FALSE(service->Raycast(ray, -1, 1, hit, -5.0f));
}

TEST_F(PhysicsQueryTest, RaycastAllReportsEveryColliderAndEmptiesItsArrayFirst)
{
    // The boxes are centred at z = 5, 8 and 11 with a depth of 1, so their front faces are at 4.5,
    // 7.5 and 10.5.
    for (int i = 0; i < 3; ++i)
        StaticBox("Box", Vector3f(0, 0, 5.0f + 3.0f * (float)i), Vector3f(1, 1, 1));
    // The result is a reference to an array that the call does not hand over, so it has to be used
    // before the next RaycastAll.
    const dynamic_array<RaycastHit>& hits =
        manager->RaycastAll(Ray(Vector3f(0, 0, 0), Vector3f(0, 0, 1)), kInf, -1, 0);
    ASSERT_EQ(hits.size(), 3u);
    // The distances are summed because an all-hits query promises no order.
    float sum = 0.0f;
    for (const RaycastHit& hit : hits)
        sum += hit.distance;
    EXPECT_NEAR(sum, 4.5f + 7.5f + 10.5f, 1e-3f);
    // A length of 6 reaches only the face at 4.5. Hits left over from the query above would make
    // the size larger than 1.
    EXPECT_EQ(manager->RaycastAll(Ray(Vector3f(0, 0, 0), Vector3f(0, 0, 1)), 6.0f, -1, 0).size(), 1u);
    dynamic_array<RaycastHit> out;
    // The service fills an array owned by the caller instead of returning a reference.
    GetIRaycast()->RaycastAll(Ray(Vector3f(0, 0, 0), Vector3f(0, 0, 1)), -1, 0, out, kInf);
    EXPECT_EQ(out.size(), 3u);
}

// A ray exactly as long as the way to a face: the collider's own test, the ray-test service and the
// manager's all-hits query all reach it; a float step shorter, none does.
TEST_F(PhysicsQueryTest, ARayAsLongAsTheWayToAFaceReachesItOnEveryRoad)
{
    BoxCollider* box = StaticBox("Box", Vector3f(0, 0, 10), Vector3f(2, 2, 2));
    IRaycast* service = GetIRaycast();
    ASSERT_NE(service, nullptr);
    struct Case
    {
        Vector3f origin;
        float length;
    };
    // Each length is the exact distance from the origin to the face at z = 9, and all the numbers
    // are exact in float: 9 - 0, 9 + 1000 and 9 - 8.5. The long ray is the hardest, as one float
    // step near 1009 is about 0.00006, far coarser than near 0.5.
    for (const Case& c : {Case{Vector3f(0, 0, 0), 9.0f}, Case{Vector3f(0.5f, -0.25f, -1000.0f), 1009.0f},
                          Case{Vector3f(0, 0, 8.5f), 0.5f}})
    {
        for (const float length : {c.length, std::nextafter(c.length, 0.0f)})
        {
            // An exact comparison is right here, because the length is either the very same value
            // or its lower neighbour.
            const bool reaches = length == c.length;
            SCOPED_TRACE(testing::Message() << c.origin.z << " " << reaches);
            const Ray ray(c.origin, Vector3f(0, 0, 1));
            RaycastHit own = {}, served = {};
            EXPECT_EQ(box->Raycast(ray, own, length), reaches);
            EXPECT_EQ(service->Raycast(ray, -1, 0, served, length), reaches);
            const dynamic_array<RaycastHit>& all = manager->RaycastAll(ray, length, -1, 0);
            EXPECT_EQ(all.size(), reaches ? 1u : 0u);
            if (reaches)
            {
                // The distances are compared exactly, without a tolerance, so the three ways must
                // also agree with one another to the last bit.
                EXPECT_EQ(own.distance, c.length);
                EXPECT_EQ(served.distance, c.length);
                // A wrong size above does not stop the test, so an empty array must not be indexed
                // here.
                if (!all.empty())
                {
                    EXPECT_EQ(all[0].distance, c.length);
                }
            }
        }
    }
}

// A static box at the end of the float range does not hide the scene from the rays, before the first
// step or after it.
TEST_F(PhysicsQueryTest, ABoxAtTheEndOfTheFloatRangeHidesNothing)
{
    BoxCollider* control = StaticBox("Control", Vector3f(0, 0, 10), Vector3f(2, 2, 2));
    // At this magnitude adding the half size of 1 changes nothing, as float steps are far larger
    // than that. The box's bounds therefore sit at the very edge of what a float can hold.
    StaticBox("Far", Vector3f(0, 0, std::numeric_limits<float>::max()), Vector3f(2, 2, 2));
    IRaycast* service = GetIRaycast();
    ASSERT_NE(service, nullptr);
    const Ray ray(Vector3f(0, 0, 0), Vector3f(0, 0, 1));
    // The first pass queries the scene as it was built, the second after one simulation step,
    // since stepping may update the structures that the rays search.
    for (int stepped = 0; stepped < 2; ++stepped)
    {
        SCOPED_TRACE(stepped);
        if (stepped)
            Step();
        RaycastHit hit = {};
        ASSERT_TRUE(service->Raycast(ray, -1, 0, hit, kInf));
        EXPECT_EQ(hit.collider, control);
        EXPECT_NEAR(hit.distance, 9.0f, 1e-5f);
        // With a length of 100 only the control box is in reach.
        EXPECT_EQ(manager->RaycastAll(ray, 100.0f, -1, 0).size(), 1u);
    }
}

TEST_F(PhysicsQueryTest, BatchRaysReportTheirPositionsAndSkipZeroLengths)
{
    StaticBox("Box", Vector3f(0, 0, 5), Vector3f(2, 2, 2));
    // In order: a hit from the front, a miss at x = 10, a ray whose ends coincide, and a hit from
    // behind.
    dynamic_array<BatchedRaycast> rays;
    rays.push_back(BatchedRaycast{0, Vector3f(0, 0, 0), Vector3f(0, 0, 10)});
    rays.push_back(BatchedRaycast{0, Vector3f(10, 0, 0), Vector3f(10, 0, 10)});
    rays.push_back(BatchedRaycast{0, Vector3f(0, 0, 1), Vector3f(0, 0, 1)});
    rays.push_back(BatchedRaycast{0, Vector3f(0.5f, 0, 10), Vector3f(0.5f, 0, 0)});
    // There is room for one result per ray, though only those that hit are filled in, packed at
    // the front.
    BatchedRaycastResult results[4];
    ASSERT_EQ(GetIRaycast()->BatchIntersect(rays, results, -1, false, 0), 2);
    EXPECT_EQ(results[0].index, 0);
    EXPECT_NEAR(results[0].point.z, 4.0f, 1e-4f);
    // The index is the ray's place in the input array. The second result belongs to the fourth
    // ray, so it is 3, not 1.
    EXPECT_EQ(results[1].index, 3);
    // This ray runs from z = 10 down to 0, so it meets the back face at 5 + 1 = 6, and the normal
    // points towards +z.
    EXPECT_NEAR(results[1].point.z, 6.0f, 1e-4f);
    EXPECT_NEAR(results[1].normal.z, 1.0f, 1e-5f);
}

TEST_F(PhysicsQueryTest, BoxHalfExtentsCarryTheWorldScaleAndNeverReachZero)
{
    GameObject* go = MakeObject("Scaled", Vector3f(0, 0, 0));
    go->GetTransform()->SetLocalTRS(Vector3f(0, 0, 0), Quaternionf::identity(), Vector3f(1, 0.5f, -2));
    BoxCollider* box = AddBox(go, Vector3f(2, 4, 6));
    // Half the size times the absolute scale: (1, 2, 3) with (1, 0.5, 2) gives (1, 1, 6). The
    // mirrored z axis must not yield a negative extent.
    const Vector3f h = box->GetHalfExtents(Vector3f(1, 1, 1));
    EXPECT_FLOAT_EQ(h.x, 1.0f);
    EXPECT_FLOAT_EQ(h.y, 1.0f);
    EXPECT_FLOAT_EQ(h.z, 6.0f);
    PhysicsKit::BoxGeometry geometry;
    ASSERT_TRUE(box->GetShape()->getBoxGeometry(geometry));
    EXPECT_FLOAT_EQ(geometry.halfExtents.z, 6.0f);
    // A size of zero is accepted, but the shape gets the float epsilon as its half extent instead
    // of 0.
    box->SetSize(Vector3f(0, 1, 1));
    ASSERT_TRUE(box->GetShape()->getBoxGeometry(geometry));
    EXPECT_FLOAT_EQ(geometry.halfExtents.x, 1.1920929e-7f);
}

TEST_F(PhysicsQueryTest, StaticBoxSitsAtTheWorldPointOfItsCentre)
{
    GameObject* go = MakeObject("Turned", Vector3f(5, 0, 0));
    // A quarter turn about z: the sine and cosine of 45 degrees are both 0.7071.
    const Quaternionf turn(0, 0, 0.70710678f, 0.70710678f);
    go->GetTransform()->SetLocalRotation(turn);
    BoxCollider* box = AddBox(go, Vector3f(1, 1, 1));
    // The turn takes the centre (0, 1, 0) to (-1, 0, 0), and adding the object's position (5, 0,
    // 0) gives (4, 0, 0).
    box->SetCenter(Vector3f(0, 1, 0));
    const PhysicsKit::Transform pose = box->GetShape()->getActor()->getGlobalPose();
    EXPECT_NEAR(pose.p.x, 4.0f, 1e-5f);
    EXPECT_NEAR(pose.p.y, 0.0f, 1e-5f);
    EXPECT_NEAR(pose.q.z, turn.z, 1e-6f);
    // The centre's offset is carried by the actor's pose, not by the shape's, so it must not show
    // up here too or it would count twice.
    EXPECT_EQ(box->GetShape()->getLocalPose().p, PhysicsKit::Vec3());
    // Moving the transform moves the actor.
    go->GetTransform()->SetWorldPosition(Vector3f(5, 3, 0));
    EXPECT_NEAR(box->GetShape()->getActor()->getGlobalPose().p.y, 3.0f, 1e-5f);
    const AABB bounds = box->GetBounds();
    EXPECT_NEAR(bounds.GetCenter().x, 4.0f, 1e-5f);
    // The box is a cube, so a quarter turn leaves its bounds at half of 1 along each axis.
    EXPECT_NEAR(bounds.GetExtent().x, 0.5f, 1e-5f);
}

TEST_F(PhysicsQueryTest, TriggerFlagsAndLayerChangesReachTheShape)
{
    // This mask has to be in place before the collider is added, because the filter words are
    // checked against it from the first reading on.
    ListenerMask() = 2;
    GameObject* go = MakeObject("Box", Vector3f(0, 0, 0), true);
    go->SetLayer(8);
    BoxCollider* box = AddBox(go, Vector3f(1, 1, 1));
    // The same pointer is used to the end of the test, so the trigger and layer changes must
    // update this shape in place.
    PhysicsKit::Shape* shape = box->GetShape();
    EXPECT_EQ(shape->getFlags() & 7u, 3u);
    box->SetIsTrigger(true);
    // Becoming a trigger clears bit 1 and sets bit 4, while bit 2 stays: 3 is 1 + 2 and 6 is 2 +
    // 4. Switching back must restore the first state exactly.
    EXPECT_EQ(shape->getFlags() & 7u, 6u);
    box->SetIsTrigger(false);
    EXPECT_EQ(shape->getFlags() & 7u, 3u);
    // The low byte of the word is the layer, 8 here and 9 after the change, and the bits above it
    // stay as they were.
    EXPECT_EQ(shape->getSimulationFilterData().word0, 0x21408u);
    go->SetLayer(9);
    go->SendMessage(kOnLayersChanged);
    EXPECT_EQ(shape->getSimulationFilterData().word0, 0x21409u);
    EXPECT_EQ(shape->getQueryFilterData().word0, 0x21409u);
    // The two filter data agree in word0 but not in word2, so one cannot simply be copied over the
    // other.
    EXPECT_EQ(shape->getSimulationFilterData().word2, 1u);
    EXPECT_EQ(shape->getQueryFilterData().word2, 0u);
    // The shape takes its contact offset from the manager, whose default is 0.01.
    EXPECT_FLOAT_EQ(shape->getContactOffset(), 0.01f);
}

TEST_F(PhysicsQueryTest, InactiveObjectsAndNonFiniteValuesGiveNoShape)
{
    GameObject* go = MakeObject("Inactive", Vector3f(0, 0, 0));
    // Deactivated before the collider is added, so the shape is refused at creation rather than
    // removed later.
    go->Deactivate(Component::kDeactivateActivityChanged);
    BoxCollider* box = AddBox(go, Vector3f(1, 1, 1));
    EXPECT_EQ(box->GetShape(), nullptr);

    LogCapture log;
    BoxCollider* other = StaticBox("Other", Vector3f(0, 0, 0), Vector3f(2, 2, 2));
    other->SetSize(Vector3f(kNaN, 1, 1));
    other->SetCenter(Vector3f(0, kInf, 0));
    // One message is enough for this check; the getters below show that the size and the centre
    // were each refused.
    EXPECT_TRUE(log.Contains("Infinity or NaN floating point numbers appear")) << log.Text();
    EXPECT_EQ(other->GetSize(), Vector3f(2, 2, 2));
    EXPECT_EQ(other->GetCenter(), Vector3f(0, 0, 0));
    PhysicsKit::BoxGeometry geometry;
    ASSERT_TRUE(other->GetShape()->getBoxGeometry(geometry));
    // The shape still has the extent from the size of 2, so the refused value did not reach the
    // kit either.
    EXPECT_FLOAT_EQ(geometry.halfExtents.x, 1.0f);

    // A transform that is not finite: a new collider gets no shape, an old one keeps its pose.
    GameObject* far = MakeObject("Far", Vector3f(0, 0, 0));
    // The infinite scale would make the half extent infinite as well.
    far->GetTransform()->SetLocalTRS(Vector3f(0, 0, 0), Quaternionf::identity(), Vector3f(kInf, 1, 1));
    BoxCollider* farBox = AddBox(far, Vector3f(1, 1, 1));
    EXPECT_EQ(farBox->GetShape(), nullptr);
}

TEST_F(PhysicsQueryTest, ManagerSettingsRefuseBadValues)
{
    LogCapture log;
    manager->SetDefaultContactOffset(0.0f);
    EXPECT_FLOAT_EQ(manager->GetDefaultContactOffset(), 0.01f);
    EXPECT_TRUE(log.Contains("The default contact offset must be greater than zero"));
    manager->SetGravity(Vector3f(0, kNaN, 0));
    EXPECT_EQ(manager->GetGravity(), Vector3f(0, -9.81f, 0));
    // The scene holds its own copy of gravity, so both are checked: a refused value must reach
    // neither, and an accepted one must reach the scene at once.
    EXPECT_EQ(GetPhysicsScene()->getGravity().y, -9.81f);
    manager->SetGravity(Vector3f(0, -3, 0));
    EXPECT_EQ(GetPhysicsScene()->getGravity().y, -3.0f);
    // A layer outside the range is reported and counts as not ignored.
    EXPECT_FALSE(manager->LayersIgnored(40, 0));
    EXPECT_TRUE(log.Contains("layer numbers must be between 0 and 31"));
    // A set bit means that the two layers collide. Clearing bit 5 of row 3 makes layers 3 and 5
    // ignore each other and leaves layer 4 alone.
    manager->SetLayerCollisionRow(3, ~(1u << 5));
    EXPECT_TRUE(manager->LayersIgnored(3, 5));
    EXPECT_FALSE(manager->LayersIgnored(3, 4));
}

// The inputs that differ between the pairs and the expected outcome. The flags are compared only
// when the pair is not suppressed.
struct ShaderCase
{
    const char* name;
    uint32_t word2a, word2b;
    uint32_t attributesA;
    bool suppressed;
    uint32_t flags;
};

class PhysicsShaderTest : public PhysicsFixture, public ::testing::WithParamInterface<ShaderCase>
{
};

TEST_P(PhysicsShaderTest, FilterShaderDecidesFromTheFilterDataAlone)
{
    const ShaderCase& c = GetParam();
    PhysicsKit::PairFlags flags = 0;
    // Only the first object's word0 has bits above the low byte: 0x21401 shifted right by 8 is
    // 0x214, the part that each expected flag value of a passing pair contains.
    const PhysicsKit::FilterData a(0x21400u | 1u, 0, c.word2a, 0), b(2u, 0, c.word2b, 0);
    // The constant block is null with size 0, so the shader has nothing but the two objects' data
    // to go by.
    const PhysicsKit::FilterFlags result = SimulationFilterShader(c.attributesA, a, 1, b, flags, nullptr, 0);
    EXPECT_EQ(result == PhysicsKit::FilterFlag::eSUPPRESS, c.suppressed);
    if (!c.suppressed)
    {
        EXPECT_EQ(flags, c.flags);
    }
}

// Bits 4 and 12 of the second object's word2 add 0x801 to the plain 0x401, and bit 16 suppresses
// the pair. A trigger gets 0x14 instead of 0x401, and as 0x214 already holds those bits, the whole
// value is 0x214.
INSTANTIATE_TEST_SUITE_P(
    Pairs, PhysicsShaderTest,
    ::testing::Values(ShaderCase{"DiscreteAgainstStatic", 1, 2, 0, false, 0x214u | 0x401u},
                      ShaderCase{"ContinuousAgainstStatic", 1, 2 | 4, 0, false, 0x214u | 0x401u | 0x801u},
                      ShaderCase{"ContinuousDynamicAgainstDynamic", 2, 2 | 12, 0, false,
                                 0x214u | 0x401u | 0x801u},
                      ShaderCase{"Trigger", 1, 2, 0x20, false, 0x214u | 0x14u},
                      ShaderCase{"DetectionOff", 1, 2 | 16, 0, true, 0}),
    [](const ::testing::TestParamInfo<ShaderCase>& info) { return info.param.name; });

TEST_F(PhysicsQueryTest, StoredLayerMatrixOfAnotherSizeIsNeverIndexedPastItsEnd)
{
    // Leaves one ignored pair, 2 and 7, to be found again after reading.
    manager->SetLayerCollisionRow(2, ~(1u << 7));
    const Bytes written = WriteObject(*manager);
    // The matrix is last: its count, then 32 rows.
    const size_t countAt = written.size() - 4 - 32 * 4;
    // One count is below the 32 rows that the manager has and one is above, so both a short and an
    // overlong matrix are read.
    for (uint32_t count : {4u, 40u})
    {
        // Keeps everything up to and including the count field, which is then overwritten. The
        // rows are appended anew to match it.
        Bytes stored(written.begin(), written.begin() + (long)countAt + 4);
        std::memcpy(stored.data() + countAt, &count, 4);
        for (uint32_t row = 0; row < count; ++row)
        {
            // The rows past the 32nd are zero, unlike the real ones, so a surplus row that landed
            // in the matrix would show up as ignored layers.
            const uint32_t value = row == 2 ? ~(1u << 7) : (row < 32 ? 0xFFFFFFFFu : 0u);
            stored.insert(stored.end(), (const uint8_t*)&value, (const uint8_t*)&value + 4);
        }
        PhysicsManager* read = VexelNew<PhysicsManager>(kMemBaseObject, kMemBaseObject);
        // Row 20 is cleared beforehand so that the reader has something to replace. With a count
        // of 4 the data holds no row 20, and a reader that merely left it alone would fail the
        // check below.
        read->SetLayerCollisionRow(20, 0);
        EXPECT_FALSE(ReadObject<SequentialBinaryReader>(*read, stored).failed) << count;
        EXPECT_TRUE(read->LayersIgnored(2, 7)) << count;
        // Rows the data lacks collide with every layer.
        EXPECT_FALSE(read->LayersIgnored(20, 3)) << count;
        // With 40 rows stored, the last real row must hold its own value and not one of the zero
        // rows after it.
        EXPECT_EQ(read->GetLayerCollisionRow(31), 0xFFFFFFFFu) << count;
        VexelDelete(read, kMemBaseObject);
    }
}

TEST_F(PhysicsQueryTest, StoredSettingsAreCheckedWhenRead)
{
    PhysicsManager* source = VexelNew<PhysicsManager>(kMemBaseObject, kMemBaseObject);
    Bytes bytes = WriteObject(*source);
    VexelDelete(source, kMemBaseObject);
    // Gravity leads the fields; then the material reference (12 bytes), the bounce and sleep
    // thresholds, the contact offset and the solver iterations.
    const float nan = kNaN, zero = 0.0f;
    const int32_t iterations = 500;
    // Gravity is three floats from byte 0, so its y is at 4.
    std::memcpy(bytes.data() + 4, &nan, 4);
    // Gravity and the material reference take 24 bytes and the two thresholds 8 more, which puts
    // the contact offset at 32 and the iterations at 36.
    std::memcpy(bytes.data() + 12 + 12 + 8, &zero, 4);
    std::memcpy(bytes.data() + 12 + 12 + 12, &iterations, 4);
    PhysicsManager* read = VexelNew<PhysicsManager>(kMemBaseObject, kMemBaseObject);
    LogCapture log;
    // Bad values are replaced one by one and do not make the read fail as a whole.
    EXPECT_FALSE(ReadObject<SequentialBinaryReader>(*read, bytes).failed);
    EXPECT_EQ(read->GetGravity(), Vector3f(0, -9.81f, 0));
    EXPECT_FLOAT_EQ(read->GetDefaultContactOffset(), 0.01f);
    EXPECT_TRUE(log.Contains("The default contact offset must be greater than zero"));
    // The stored 500 comes back as 100.
    EXPECT_EQ(read->GetSolverIterationCount(), 100);
    VexelDelete(read, kMemBaseObject);
}
} // namespace PhysicsTests

namespace PhysicsTests
{
// Warnings are dropped, an information message is logged once however often it is repeated, and an
// invalid parameter is logged.
TEST_F(PhysicsQueryTest, KitErrorsReachTheLogByTheirCode)
{
    LogCapture log;
    GetErrorStream().reportError(PhysicsKit::eDEBUG_WARNING, "a debug warning", "kit.cpp", 1);
    GetErrorStream().reportError(PhysicsKit::ePERF_WARNING, "a performance warning", "kit.cpp", 2);
    GetErrorStream().reportError(PhysicsKit::eDEBUG_INFO, "some information", "kit.cpp", 3);
    // The exact repeat of the report above, which must not produce a second line.
    GetErrorStream().reportError(PhysicsKit::eDEBUG_INFO, "some information", "kit.cpp", 3);
    GetErrorStream().reportError(PhysicsKit::eINVALID_PARAMETER, "a bad parameter", "kit.cpp", 4);
    EXPECT_FALSE(log.Contains("warning"));
    EXPECT_TRUE(log.Contains("a bad parameter"));
    const std::string text = log.Text();
    // The first and the last occurrence are the same, so there is just one. This would also hold
    // if the text were absent, as both searches return npos then, and the next check rules that
    // out.
    EXPECT_EQ(text.find("some information"), text.rfind("some information"));
    EXPECT_NE(text.find("some information"), std::string::npos);
}
} // namespace PhysicsTests
