// The culling-group list and its jobs: the split of spheres over job indices, distance bands with
// and without the far spheres kept, the work of a group of another camera, partial batches, the
// swap-remove of the list and refused band counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "Runtime/Camera/CameraUtility.h"
#include "Runtime/Camera/CullingGroups.h"
#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Geometry/CullingPlanes.h"
#include "Runtime/Core/Jobs/JobScheduler.h"
#include "Runtime/Lighting/CullingParameters.h"
#include "Tests/Support/LogCapture.h"

namespace CullingGroupTesting
{
// A camera at the origin looking down +z.
CameraCullParameters Frustum()
{
    CameraCullParameters parameters;
    Matrix4x4f projection;
    projection.SetPerspective(60.0f, 1.0f, 0.3f, 100.0f);
    // The view turns +z into the projection's forward -z.
    Matrix4x4f view;
    view.SetScale(Vector3f(1.0f, 1.0f, -1.0f));
    Plane planes[6];
    // The planes come from projection * view, so they lie in the space the spheres are given in
    // and no sphere has to be transformed before the test. The product's order matters: the view
    // applies first.
    ExtractFrustumPlanes(projection * view, planes);
    parameters.planeCount = 6;
    parameters.packedPlaneCount = PackPlanesSIMD(planes, 6, parameters.packedPlanes);
    return parameters;
}

// Ties a group's life to a scope. The destructor goes through the manager, so the group also
// leaves the shared list when an ASSERT returns early from the test; a group left there would take
// part in the next test's culls.
struct GroupOwner
{
    explicit GroupOwner(int32_t camera) : group(VexelNew<CullingGroup>(kMemCulling, nullptr))
    {
        group->SetTargetCamera(camera);
        GetCullingGroupManager().Add(*group);
    }
    ~GroupOwner() { GetCullingGroupManager().Destroy(group); }
    CullingGroup* group;
};

// Runs one cull to its end for the given camera id. Every group in the shared list takes part,
// whichever camera it targets, and waiting on the handle is what makes GetState readable
// afterwards.
void Cull(const CameraCullParameters& parameters, int32_t camera)
{
    JobHandle handle;
    GetCullingGroupManager().ScheduleJobs(handle, parameters, camera);
    WaitForJobCompletion(handle);
}

TEST(CullingGroupJobs, BandsCountTheThresholdsADistanceExceeds)
{
    // Reference (0, 0, 0), centre (3, 4, 0), radius 1: v = 24.
    struct Case
    {
        float bands[2];
        bool keep;
        uint8_t band;
        bool visible;
    };
    // The thresholds are roots, so their squares are round: v = 24 exceeds 10 but not 30, giving
    // band 1, and exceeds both 10 and 20, giving band 2. Band 2 of two thresholds lies beyond the
    // last one, so there the keep flag alone decides whether the sphere stays visible.
    const Case cases[] = {
        {{std::sqrt(10.0f), std::sqrt(30.0f)}, false, 1, true},
        {{std::sqrt(10.0f), std::sqrt(20.0f)}, true, 2, true},
        {{std::sqrt(10.0f), std::sqrt(20.0f)}, false, 2, false},
    };
    const CameraCullParameters parameters = Frustum();
    for (const Case& c : cases)
    {
        GroupOwner owner(7);
        // Sphere and reference are both moved 20 along z to bring the sphere into the frustum
        // while keeping the offset (3, 4, 0). Measured from the camera instead, v would be 9 + 16
        // + 400 - 1 = 424 and the first case would report band 2.
        const CullingSphere sphere = {Vector3f(3.0f, 4.0f, 20.0f), 1.0f};
        ASSERT_TRUE(owner.group->SetBoundingSpheres(&sphere, 1));
        ASSERT_TRUE(owner.group->SetDistanceBands(c.bands, 2));
        owner.group->SetKeepBeyondLastBand(c.keep);
        owner.group->SetDistanceReference(0, Vector3f(0.0f, 0.0f, 20.0f));
        Cull(parameters, 7);
        // A state byte holds the band in its low seven bits and visibility in bit 7, so the two
        // are checked apart.
        EXPECT_EQ(c.band, owner.group->GetState(0) & 0x7F);
        EXPECT_EQ(c.visible, (owner.group->GetState(0) & kCullingGroupVisibleBit) != 0);
    }
}

TEST(CullingGroupJobs, AGroupOfAnotherCameraKeepsOnlyItsBands)
{
    const CameraCullParameters parameters = Frustum();
    GroupOwner plain(7), banded(7);
    // One sphere near, one far and one behind the camera. With the threshold at 20, the far one
    // has v = 2500 - 1 = 2499 from the origin, more than 400, hence band 1 and 0x81 once it is
    // also visible.
    const CullingSphere spheres[3] = {{Vector3f(0.0f, 0.0f, 10.0f), 1.0f},
                                      {Vector3f(0.0f, 0.0f, 50.0f), 1.0f},
                                      {Vector3f(0.0f, 0.0f, -10.0f), 1.0f}};
    plain.group->SetBoundingSpheres(spheres, 3);
    banded.group->SetBoundingSpheres(spheres, 3);
    const float bands[1] = {20.0f};
    banded.group->SetDistanceBands(bands, 1);
    banded.group->SetKeepBeyondLastBand(true);
    Cull(parameters, 7);
    EXPECT_EQ(0x80, plain.group->GetState(0));
    EXPECT_EQ(0x80, plain.group->GetState(1));
    EXPECT_EQ(0x00, plain.group->GetState(2));
    EXPECT_EQ(0x81, banded.group->GetState(1));
    // Another camera: mode 0 clears bit 7 only, mode 2 leaves the band with bit 7 clear.
    Cull(parameters, 8);
    EXPECT_EQ(0x00, plain.group->GetState(0));
    EXPECT_EQ(0x00, banded.group->GetState(0));
    EXPECT_EQ(0x01, banded.group->GetState(1));
}

TEST(CullingGroupJobs, SpheresSplitOverJobsAndPartialBatchesStayInTheirRange)
{
    // The groups live in an inner scope so that they are destroyed before the scheduler is.
    CreateJobScheduler(3);
    const CameraCullParameters parameters = Frustum();
    {
        // 600 spheres over job indices, and groups of 6 and 1 whose last batch is partial.
        GroupOwner big(7), six(7), one(7);
        std::vector<CullingSphere> spheres;
        for (int i = 0; i < 600; ++i)
            spheres.push_back({Vector3f(0.0f, 0.0f, i % 2 == 0 ? 10.0f : -10.0f), 0.5f});
        big.group->SetBoundingSpheres(spheres.data(), 600);
        six.group->SetBoundingSpheres(spheres.data(), 6);
        // Starts at the second sphere, which is behind the camera, so the group's single state
        // must be 0x00.
        one.group->SetBoundingSpheres(spheres.data() + 1, 1);
        // All six spheres have v = 100 - 0.25 = 99.75, above 25, so each gets band 1 whether in
        // front or behind; only bit 7 alternates. Without the keep flag, band 1 of one threshold
        // would lose its visibility as well.
        const float bands[1] = {5.0f};
        six.group->SetDistanceBands(bands, 1);
        six.group->SetKeepBeyondLastBand(true);
        Cull(parameters, 7);
        for (int i = 0; i < 600; ++i)
            ASSERT_EQ(i % 2 == 0 ? 0x80 : 0x00, big.group->GetState(i)) << i;
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(i % 2 == 0 ? 0x81 : 0x01, six.group->GetState(i)) << i;
        EXPECT_EQ(0x00, one.group->GetState(0));
        // An index past the sphere count reads as 0.
        EXPECT_EQ(0, one.group->GetState(1)) << "past the group's spheres";
    }
    DestroyJobScheduler();
}

// The states the Part's passes give one sphere: the band pass, the plane pass, then the clearing.
uint8_t ExpectedState(const CameraCullParameters& parameters, const CullingSphere& s, uint8_t old,
                      const std::vector<float>& distances, const Vector3f& reference, bool keepBeyond)
{
    uint8_t state = old;
    if (!distances.empty())
    {
        const float dx = s.center.x - reference.x, dy = s.center.y - reference.y,
                    dz = s.center.z - reference.z;
        // Negative when the reference lies inside the sphere; no threshold is exceeded then and
        // the band is 0.
        const float v = dx * dx + dy * dy + dz * dz - s.radius * s.radius;
        // The band pass rewrites the whole byte, so `old` matters only for a group without bands.
        state = 0;
        for (float d : distances)
            state += v > d * d ? 1 : 0;
    }
    if (IntersectSpherePlanesSIMD(Sphere(s.center, s.radius), parameters.packedPlanes,
                                  parameters.packedPlaneCount))
        state |= kCullingGroupVisibleBit;
    else
        state &= 0x7F;
    // A band equal to the number of thresholds means the sphere is beyond the last one. With three
    // thresholds, 0x83 becomes 0x03: visibility goes, the band stays.
    if (!distances.empty() && !keepBeyond && (state & 0x7F) >= distances.size())
        state &= 0x7F;
    return state;
}

TEST(CullingGroupJobs, StatesOfRandomGroupsMatchTheSphereBySpherePasses)
{
    CreateJobScheduler(3);
    const CameraCullParameters parameters = Frustum();
    {
        // Sizes that leave partial batches and put the job split inside groups at odd offsets.
        GroupOwner banded(7), plain(7), keeping(7), tiny(7);
        GroupOwner* owners[4] = {&banded, &plain, &keeping, &tiny};
        const int32_t sizes[4] = {1003, 517, 262, 3};
        const std::vector<float> distances = {5.0f, 20.0f, 60.0f};
        const Vector3f reference(1.0f, -2.0f, 15.0f);
        // A fixed seed repeats the same spheres from run to run. Expected states are computed from
        // the stored spheres, so no particular values are relied on.
        std::mt19937 random(74);
        std::uniform_real_distribution<float> side(-40.0f, 40.0f), depth(-20.0f, 80.0f), radius(0.0f, 3.0f);
        std::vector<CullingSphere> spheres[4];
        for (int g = 0; g < 4; ++g)
        {
            for (int32_t i = 0; i < sizes[g]; ++i)
                spheres[g].push_back({Vector3f(side(random), side(random), depth(random)), radius(random)});
            ASSERT_TRUE(owners[g]->group->SetBoundingSpheres(spheres[g].data(), sizes[g]));
            ASSERT_TRUE(owners[g]->group->SetDistanceBands(distances.data(), 3));
            owners[g]->group->SetDistanceReference(0, reference);
        }
        keeping.group->SetKeepBeyondLastBand(true);
        Cull(parameters, 7);
        // Without bands the plain group keeps the bands of the first cull in bits 0-6.
        std::vector<uint8_t> before;
        // Must be read before the next cull, which overwrites these bytes.
        for (int32_t i = 0; i < sizes[1]; ++i)
            before.push_back(plain.group->GetState(i));
        ASSERT_TRUE(plain.group->SetDistanceBands(nullptr, 0));
        // The frustum is symmetric in x but the reference sits at x = 1, so mirroring shifts
        // distances: x = 10 gives a squared term of 81, x = -10 gives 121. Bands wrongly
        // recomputed from the new positions could therefore differ from the saved ones.
        for (CullingSphere& s : spheres[1])
            s.center.x = -s.center.x;
        ASSERT_TRUE(plain.group->SetBoundingSpheres(spheres[1].data(), sizes[1]));
        Cull(parameters, 7);
        int visible = 0;
        for (int g = 0; g < 4; ++g)
            for (int32_t i = 0; i < sizes[g]; ++i)
            {
                // Group 1 has no bands by now, so its saved state is the starting point; the
                // others start from 0 because their band pass overwrites it. Only group 2 keeps
                // spheres beyond the last band.
                const uint8_t expected = g == 1 ? ExpectedState(parameters, spheres[g][(size_t)i],
                                                                before[(size_t)i], {}, reference, false)
                                                : ExpectedState(parameters, spheres[g][(size_t)i], 0,
                                                                distances, reference, g == 2);
                ASSERT_EQ(expected, owners[g]->group->GetState(i)) << "group " << g << " sphere " << i;
                visible += (expected & kCullingGroupVisibleBit) != 0 ? 1 : 0;
            }
        // Guards the test itself: if nearly all or nearly none of the 1785 spheres were visible,
        // the comparison above would prove little.
        EXPECT_GT(visible, 300);
        EXPECT_LT(visible, 1500);
    }
    DestroyJobScheduler();
}

TEST(CullingGroupJobs, DistanceBandsOfAPartialBatchWriteOnlyTheirBytes)
{
    std::vector<CullingSphere> spheres(8, CullingSphere{Vector3f(0.0f, 0.0f, 10.0f), 0.0f});
    uint8_t states[8];
    // A filler that no band count here can produce, so a stray write shows up.
    std::fill(states, states + 8, 0xEE);
    const float thresholds[1] = {1.0f};
    // The range is half open and indexes both arrays: spheres 1 to 6 are written, 0 and 7 are not.
    // Each has v = 100 against a threshold of 1, hence band 1.
    ComputeSphereDistanceBands(spheres.data(), 1, 7, Vector3f(0.0f, 0.0f, 0.0f), thresholds, 1, states);
    EXPECT_EQ(0xEE, states[0]);
    for (int i = 1; i < 7; ++i)
        EXPECT_EQ(1, states[i]) << i;
    EXPECT_EQ(0xEE, states[7]);
}

TEST(CullingGroupList, RemovingMovesTheLastGroupIntoTheSlot)
{
    CullingGroupManager& manager = GetCullingGroupManager();
    // Positions are taken relative to the count at the start, so groups already in the list do not
    // disturb the check.
    const size_t before = manager.GetCount();
    CullingGroup* a = VexelNew<CullingGroup>(kMemCulling, nullptr);
    CullingGroup* b = VexelNew<CullingGroup>(kMemCulling, nullptr);
    CullingGroup* c = VexelNew<CullingGroup>(kMemCulling, nullptr);
    manager.Add(*a);
    manager.Add(*b);
    manager.Add(*c);
    // The list goes from a, b, c to c, b: the last group fills the hole and b stays put. Code that
    // holds an index into the list cannot rely on it after a removal.
    manager.Destroy(a);
    ASSERT_EQ(before + 2, manager.GetCount());
    EXPECT_EQ(c, manager.GetGroup(before));
    EXPECT_EQ(b, manager.GetGroup(before + 1));
    manager.Destroy(b);
    manager.Destroy(c);
    EXPECT_EQ(before, manager.GetCount());

    // An empty list schedules nothing.
    JobHandle handle;
    const CameraCullParameters parameters = Frustum();
    manager.ScheduleJobs(handle, parameters, 7);
    EXPECT_FALSE(handle.IsValid());
}

TEST(CullingGroupList, BandCountsAndSpheresThatCannotBeUsedAreRefused)
{
    GroupOwner owner(7);
    // 127 is the limit because a band can equal the threshold count and must fit in seven bits;
    // 128 would run into the visibility bit. Equal thresholds are accepted.
    std::vector<float> bands(128, 1.0f);
    LogCapture log;
    EXPECT_FALSE(owner.group->SetDistanceBands(bands.data(), 128));
    EXPECT_TRUE(owner.group->SetDistanceBands(bands.data(), 127));
    const float negative[1] = {-1.0f};
    // A refused call leaves the earlier bands in place, which is why the count is still 127
    // afterwards.
    EXPECT_FALSE(owner.group->SetDistanceBands(negative, 1));
    EXPECT_EQ(127, owner.group->GetBandCount());
    const CullingSphere bad = {Vector3f(std::nanf(""), 0.0f, 0.0f), 1.0f};
    EXPECT_FALSE(owner.group->SetBoundingSpheres(&bad, 1));
    EXPECT_FALSE(owner.group->SetBoundingSphere(0, bad));
    EXPECT_TRUE(log.Contains("128 distance bands are refused")) << log.Text();
}
} // namespace CullingGroupTesting
