// Shadow caster culling, the shadow-map job's sizes, splits and cascades, the caster sort key, and the
// bad inputs each of them meets: tables of cases over the pure functions and the job on its header.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Runtime/Camera/CameraUtility.h"
#include "Runtime/Camera/Shadows/ShadowCasterCulling.h"
#include "Runtime/Camera/Shadows/ShadowMapJob.h"
#include "Runtime/Camera/Shadows/ShadowMapRender.h"
#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Geometry/CullingPlanes.h"
#include "Runtime/Lighting/Light.h"
#include "Runtime/Lighting/QualitySettings.h"

namespace
{
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A camera at the origin looking along +z, 90 degrees, near 0.1, far 10.
struct Frustum
{
    Plane planes[6];
    Matrix4x4f inverse;
    Frustum()
    {
        Matrix4x4f projection, flip;
        projection.SetPerspective(90.0f, 1.0f, 0.1f, 10.0f);
        flip.SetScale(Vector3f(1.0f, 1.0f, -1.0f));
        const Matrix4x4f viewProjection = projection * flip;
        ExtractFrustumPlanes(viewProjection, planes);
        InvertMatrix4x4Full(&viewProjection, &inverse);
    }
    int32_t Build(int32_t kind, const Vector3f& light, Plane out[kMaxShadowCasterPlanes]) const
    {
        const bool none[6] = {};
        return BuildShadowCasterCullingPlanes(false, planes, inverse, Vector3f(0.0f, 0.0f, 0.0f), kind, light,
                                              out, none, 1.0f, 1.0f);
    }
};

bool SamePlane(const Plane& a, const Plane& b)
{
    return std::fabs(a.a - b.a) < 1e-4f && std::fabs(a.b - b.b) < 1e-4f && std::fabs(a.c - b.c) < 1e-4f &&
           std::fabs(a.d - b.d) < 1e-4f;
}
} // namespace

TEST(ShadowCasterPlanes, TheVolumeTowardsEachKindOfLight)
{
    const Frustum f;
    Plane out[kMaxShadowCasterPlanes];

    // A directional light parallel to the left plane (n . L = 0) does not keep it, but the left
    // plane still forms edges with its neighbours that face the light.
    const Vector3f leftNormal = f.planes[0].GetNormal();
    const Vector3f parallel = Normalize(Cross(leftNormal, Vector3f(0.0f, 1.0f, 0.0f)));
    ASSERT_NEAR(Dot(parallel, leftNormal), 0.0f, 1e-6f);
    int32_t count = f.Build(kLightDirectional, parallel, out);
    int32_t facing = 0;
    for (int32_t i = 0; i < 6; ++i)
        facing += Dot(f.planes[i].GetNormal(), parallel) < 0.0f ? 1 : 0;
    // The kept planes come first; the edge planes after them (one of which, through the left plane's
    // edges along the light, lies in the left plane itself).
    for (int32_t i = 0; i < facing; ++i)
        EXPECT_FALSE(SamePlane(out[i], f.planes[0])) << "plane " << i;
    EXPECT_GT(count, facing) << "edge planes are formed";

    // A point light inside the frustum keeps all six planes and forms no edge.
    count = f.Build(kLightPoint, Vector3f(0.0f, 0.0f, 5.0f), out);
    ASSERT_EQ(count, 6);
    for (int32_t i = 0; i < 6; ++i)
        EXPECT_TRUE(SamePlane(out[i], f.planes[i])) << "plane " << i;

    // A light 0.005 outside the left plane keeps it, moved to pass through the light; one 0.005 inside
    // keeps it unmoved. Neither forms edges with it.
    for (const float side : {-0.005f, 0.005f})
    {
        const Vector3f onPlane(-5.0f, 0.0f, 5.0f);
        const Vector3f light = onPlane + leftNormal * side;
        count = f.Build(kLightPoint, light, out);
        ASSERT_GE(count, 1);
        EXPECT_EQ(count, 6) << "side " << side;
        EXPECT_NEAR(out[0].GetDistanceToPoint(light), side < 0.0f ? 0.0f : side, 1e-5f) << "side " << side;
    }

    // No light direction or position gives more than ten planes, and every volume holds the frustum's
    // inside point.
    int32_t most = 0;
    for (int32_t i = 0; i < 400; ++i)
    {
        const float a = 0.1f * (float)i, b = 0.37f * (float)i;
        const Vector3f direction(std::cos(a) * std::cos(b), std::sin(b), std::sin(a) * std::cos(b));
        for (const int32_t kind : {kLightDirectional, kLightPoint})
        {
            const Vector3f light = kind == kLightDirectional ? direction : direction * 20.0f;
            count = f.Build(kind, light, out);
            ASSERT_LE(count, kMaxShadowCasterPlanes);
            most = std::max(most, count);
            const AABB inside(Vector3f(0.0f, 0.0f, 5.0f), Vector3f(0.1f, 0.1f, 0.1f));
            EXPECT_TRUE(IntersectAABBPlanes(inside, out, count)) << "case " << i;
        }
    }
    EXPECT_GT(most, 6);
}

TEST(ShadowCasterPlanes, ExcludedPlanesAreLeftOut)
{
    // The side planes excluded (as the cascade planes are built): the same light gives fewer planes.
    const Frustum f;
    Plane out[kMaxShadowCasterPlanes];
    const Vector3f light(30.0f, 25.0f, -20.0f);
    const bool none[6] = {};
    const int32_t all = BuildShadowCasterCullingPlanes(false, f.planes, f.inverse, Vector3f(0.0f, 0.0f, 0.0f),
                                                       kLightPoint, light, out, none, 1.0f, 1.0f);
    const bool sides[6] = {true, true, true, true, false, false};
    const int32_t some = BuildShadowCasterCullingPlanes(
        false, f.planes, f.inverse, Vector3f(0.0f, 0.0f, 0.0f), kLightPoint, light, out, sides, 1.0f, 1.0f);
    EXPECT_LE(all, kMaxShadowCasterPlanes);
    EXPECT_LT(some, all);
}

TEST(ShadowMapSize, PowersOfTwoWithinTheLimits)
{
    struct Case
    {
        int32_t type;
        float rect[4];
        float width, height;
        int32_t shift;
        float memory;
        int32_t expected;
    };
    const Case cases[] = {
        // Directional: 3.8 x the larger side, rounded up.
        {kLightDirectional, {0, 0, 1, 1}, 256, 200, 0, 1024, 1024},
        {kLightDirectional, {0, 0, 1, 1}, 256, 200, 1, 1024, 512},
        {kLightDirectional, {0, 0, 1, 1}, 4, 4, 0, 1024, 32},
        // At 256 MB the directional map stays at or below 2048.
        {kLightDirectional, {0, 0, 1, 1}, 4096, 4096, 0, 256, 2048},
        {kLightDirectional, {0, 0, 1, 1}, 4096, 4096, 0, 1024, 4096},
        // Spot: twice the rectangle in pixels; point: once.
        {kLightSpot, {0, 0, 0.5f, 0.25f}, 256, 256, 0, 1024, 256},
        {kLightPoint, {0, 0, 0.5f, 0.25f}, 256, 256, 0, 1024, 128},
        {kLightSpot, {0, 0, 0.001f, 0.001f}, 256, 256, 0, 1024, 16},
        // A light near the camera: rectangles far wider than 1 (or not finite) give the largest size,
        // never an overflowed integer.
        {kLightSpot, {0, 0, 1e12f, 1e12f}, 256, 256, 0, 1024, 2048},
        {kLightSpot, {0, 0, kInf, 1.0f}, 256, 256, 0, 256, 1024},
        {kLightPoint, {0, 0, kNaN, kNaN}, 256, 256, 0, 1024, 1024},
        {kLightPoint, {0, 0, 1e30f, 1e30f}, 256, 256, 0, 256, 512},
        {kLightDirectional, {0, 0, 1, 1}, kInf, kNaN, 0, 1024, 4096},
        // Negative rectangles: the smallest size; shifts outside 0-3 are clamped.
        {kLightSpot, {0, 0, -5.0f, -5.0f}, 256, 256, 0, 1024, 16},
        {kLightDirectional, {0, 0, 1, 1}, 256, 200, 9, 1024, 128},
        {kLightDirectional, {0, 0, 1, 1}, 256, 200, -4, 1024, 1024},
        {kLightArea, {0, 0, 1, 1}, 256, 256, 0, 1024, 128},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE("type " + std::to_string(c.type) + " rect " + std::to_string(c.rect[2]) + " size " +
                     std::to_string(c.width) + " shift " + std::to_string(c.shift));
        EXPECT_EQ(ComputeShadowMapSize(c.type, c.rect, c.width, c.height, c.shift, c.memory, 8192, 8192),
                  c.expected);
    }
    const float full[4] = {0, 0, 1, 1};
    EXPECT_EQ(ComputeShadowMapSize(kLightDirectional, full, 4096, 4096, 0, 1024, 1024, 8192), 1024);
    EXPECT_EQ(ComputeShadowMapSize(kLightPoint, full, 4096, 4096, 0, 1024, 8192, 256), 256);
}

TEST(ShadowMapSplits, DistancesFractionsAndTheEntriesPastTheCount)
{
    const float split4[3] = {0.1f, 0.3f, 0.6f};
    float d[5], f[5];
    ComputeShadowSplits(2, 1.0f, 21.0f, 0.25f, split4, d, f);
    EXPECT_FLOAT_EQ(d[0], 1.0f);
    EXPECT_FLOAT_EQ(d[1], 6.0f);
    EXPECT_FLOAT_EQ(d[2], 21.0f);
    EXPECT_FLOAT_EQ(d[3], 21.0f * 1.01f);
    EXPECT_FLOAT_EQ(d[4], 21.0f * 1.01f * 1.01f);
    EXPECT_FLOAT_EQ(f[3], 1.01f);
    EXPECT_FLOAT_EQ(f[4], 1.0201f);
    ComputeShadowSplits(4, 0.0f, 10.0f, 0.25f, split4, d, f);
    EXPECT_FLOAT_EQ(d[1], 1.0f);
    EXPECT_FLOAT_EQ(d[2], 3.0f);
    EXPECT_FLOAT_EQ(d[3], 6.0f);
    EXPECT_FLOAT_EQ(d[4], 10.0f);
    ComputeShadowSplits(1, 0.5f, 8.0f, 0.25f, split4, d, f);
    EXPECT_FLOAT_EQ(d[1], 8.0f);
    EXPECT_FLOAT_EQ(d[2], 8.08f);
}

TEST(ShadowMapSplits, StoredFractionsAreRepaired)
{
    struct Case
    {
        float split2;
        Vector3f split4;
        float expected2;
        Vector3f expected4;
    };
    const QualitySetting defaults;
    const Case cases[] = {
        {0.5f, Vector3f(0.1f, 0.2f, 0.5f), 0.5f, Vector3f(0.1f, 0.2f, 0.5f)},
        {kNaN, Vector3f(kNaN, kInf, -kInf), defaults.shadowCascade2Split, defaults.shadowCascade4Split},
        {-3.0f, Vector3f(-1.0f, 2.0f, 0.5f), 0.0f, Vector3f(0.0f, 1.0f, 1.0f)},
        {7.0f, Vector3f(0.6f, 0.2f, 0.4f), 1.0f, Vector3f(0.6f, 0.6f, 0.6f)},
    };
    for (const Case& c : cases)
    {
        QualitySetting level;
        level.shadowCascade2Split = c.split2;
        level.shadowCascade4Split = c.split4;
        level.Repair();
        EXPECT_FLOAT_EQ(level.shadowCascade2Split, c.expected2);
        EXPECT_FLOAT_EQ(level.shadowCascade4Split.x, c.expected4.x);
        EXPECT_FLOAT_EQ(level.shadowCascade4Split.y, c.expected4.y);
        EXPECT_FLOAT_EQ(level.shadowCascade4Split.z, c.expected4.z);
    }
}

TEST(ShadowCasterSortKey, TwoSidedLastDepthClampedNonFiniteAsOne)
{
    const uint64_t near = MakeShadowCasterSortKey(false, 5, 3, 0.0f);
    const uint64_t far = MakeShadowCasterSortKey(false, 5, 3, 1.0f);
    EXPECT_LT(near, far);
    EXPECT_EQ(MakeShadowCasterSortKey(false, 5, 3, -4.0f), near);
    EXPECT_EQ(MakeShadowCasterSortKey(false, 5, 3, 9.0f), far);
    EXPECT_EQ(MakeShadowCasterSortKey(false, 5, 3, kNaN), far);
    EXPECT_EQ(MakeShadowCasterSortKey(false, 5, 3, kInf), far);
    EXPECT_EQ(MakeShadowCasterSortKey(false, 5, 3, -kInf), near);
    EXPECT_EQ(far & 0x3FFFu, 16383u);
    // Any two-sided caster after every one-sided caster.
    EXPECT_GT(MakeShadowCasterSortKey(true, 0, 0, 0.0f),
              MakeShadowCasterSortKey(false, 0x7FFFFFFF, 0xFFFF, 1.0f));
    // The material key above the geometry key above the depth.
    EXPECT_LT(MakeShadowCasterSortKey(false, 1, 0xFFFF, 1.0f), MakeShadowCasterSortKey(false, 2, 0, 0.0f));
    EXPECT_LT(MakeShadowCasterSortKey(false, 1, 1, 1.0f), MakeShadowCasterSortKey(false, 1, 2, 0.0f));
}

namespace
{
// A directional light's header as StartShadowMapJob leaves it, for the camera of Frustum.
ShadowMapJobHeader* MakeDirectionalHeader(int32_t cascades, int32_t projection, int32_t size)
{
    ShadowMapJobHeader* h = VexelNew<ShadowMapJobHeader>(kMemTempJobAlloc);
    const Frustum f;
    ShadowCameraCullInfo& info = h->cameraInfo;
    info.projection.SetPerspective(90.0f, 1.0f, 0.1f, 10.0f);
    Matrix4x4f flip;
    flip.SetScale(Vector3f(1.0f, 1.0f, -1.0f));
    info.viewProjection = info.projection * flip;
    info.inverseViewProjection = f.inverse;
    info.cameraToWorld = flip;
    info.forward = Vector3f(0.0f, 0.0f, 1.0f);
    std::copy(f.planes, f.planes + 6, info.farPlanes);
    std::copy(f.planes, f.planes + 6, info.shadowPlanes);
    info.projectionNear = 0.1f;
    info.projectionFar = 10.0f;
    info.shadowDistance = 8.0f;
    info.fieldOfView = 90.0f;
    h->lightType = kLightDirectional;
    h->forward = Normalize(Vector3f(0.3f, -1.0f, 0.2f));
    h->right = Normalize(Cross(Vector3f(0.0f, 1.0f, 0.0f), h->forward));
    h->up = Cross(h->forward, h->right);
    h->shadowProjection = projection;
    h->cascadeCount = cascades;
    h->width = size;
    h->height = cascades == 2 ? size / 2 : size;
    const float split4[3] = {1.0f / 15.0f, 0.2f, 7.0f / 15.0f};
    ComputeShadowSplits(cascades, 0.1f, 8.0f, 1.0f / 3.0f, split4, h->splitDistances, h->splitFractions);
    h->receiverBounds = MinMaxAABB(Vector3f(-6.0f, -1.0f, 0.0f), Vector3f(6.0f, 0.0f, 9.0f));
    // One caster in view: its passes come from no material, so the ranges are filled by hand.
    h->casterUnionBounds = MinMaxAABB(Vector3f(-1.0f, 0.0f, 2.0f), Vector3f(1.0f, 2.0f, 4.0f));
    return h;
}
} // namespace

TEST(ShadowMapJob, CascadeTilesSpheresAndSlots)
{
    // A 2-cascade 1024 map is 1024 x 512 with 512 x 512 tiles.
    ShadowMapJobHeader* two = MakeDirectionalHeader(2, 0, 1024);
    ComputeShadowMapJob(two);
    EXPECT_EQ(two->width, 1024);
    EXPECT_EQ(two->height, 512);
    EXPECT_EQ(two->tileWidth, 512);
    EXPECT_EQ(two->tileHeight, 512);
    EXPECT_EQ(two->columns, 2);
    EXPECT_EQ(two->rows, 1);
    for (int32_t i = 0; i < 2; ++i)
    {
        SCOPED_TRACE("cascade " + std::to_string(i));
        EXPECT_TRUE(two->cascades[i].valid);
        // Close fit: centre 0 and squared radius 1e18.
        EXPECT_EQ(two->splitSpheres[i].x, 0.0f);
        EXPECT_FLOAT_EQ(two->splitSpheres[i].w, 1e18f);
    }
    // Slots past the count copy the first valid cascade's matrix; past the count spheres stay empty.
    EXPECT_EQ(two->worldToShadow[2], two->worldToShadow[0]);
    EXPECT_EQ(two->worldToShadow[3], two->worldToShadow[0]);
    EXPECT_EQ(two->splitSpheres[2].w, -kInf);
    // The second cascade's tile lies in the right half of the map.
    const Vector3f p(0.0f, 0.0f, 5.0f);
    const Vector3f uv = two->worldToShadow[1].MultiplyPoint3(p);
    EXPECT_GE(uv.x, 0.5f);
    EXPECT_LE(uv.x, 1.0f);
    two->Release();

    // Stable fit: real spheres, and four tiles of a 2 x 2 grid.
    ShadowMapJobHeader* four = MakeDirectionalHeader(4, 1, 1024);
    ComputeShadowMapJob(four);
    EXPECT_EQ(four->columns, 2);
    EXPECT_EQ(four->rows, 2);
    for (int32_t i = 0; i < 4; ++i)
    {
        SCOPED_TRACE("cascade " + std::to_string(i));
        EXPECT_TRUE(four->cascades[i].valid);
        EXPECT_GT(four->splitSpheres[i].w, 0.0f);
        EXPECT_LT(four->splitSpheres[i].w, 1e6f);
    }
    four->Release();

    // No caster in view: every cascade invalid, every slot the copy of slot 3 (zero past the count).
    ShadowMapJobHeader* empty = MakeDirectionalHeader(2, 0, 1024);
    empty->casterUnionBounds = MinMaxAABB();
    empty->worldToShadow[2].SetZero();
    empty->worldToShadow[3].SetZero();
    ComputeShadowMapJob(empty);
    EXPECT_FALSE(empty->cascades[0].valid);
    EXPECT_FALSE(empty->cascades[1].valid);
    Matrix4x4f zero;
    zero.SetZero();
    EXPECT_EQ(empty->worldToShadow[0], zero);
    empty->Release();
}

TEST(ShadowMapJob, PointCastersOnlyInTheFacesTheyTouch)
{
    ShadowMapJobHeader* h = VexelNew<ShadowMapJobHeader>(kMemTempJobAlloc);
    h->lightType = kLightPoint;
    h->range = 10.0f;
    h->position = Vector3f(0.0f, 0.0f, 0.0f);
    ComputeShadowMapJob(h);
    // A caster on the +x side is in front of face 0 only; one straddling x and y in faces 0 and 2.
    struct Case
    {
        AABB bounds;
        uint32_t faces;
    };
    const Case cases[] = {
        {AABB(Vector3f(5.0f, 0.0f, 0.0f), Vector3f(0.5f, 0.5f, 0.5f)), 1u << 0},
        {AABB(Vector3f(0.0f, -5.0f, 0.0f), Vector3f(0.5f, 0.5f, 0.5f)), 1u << 3},
        {AABB(Vector3f(0.0f, 0.0f, 5.0f), Vector3f(0.5f, 0.5f, 0.5f)), 1u << 4},
        {AABB(Vector3f(4.0f, 4.0f, 0.0f), Vector3f(0.5f, 0.5f, 0.5f)), (1u << 0) | (1u << 2)},
    };
    for (const Case& c : cases)
    {
        uint32_t faces = 0;
        for (int32_t face = 0; face < 6; ++face)
        {
            const Matrix4x4f clip = h->faceProjections[face] * h->faceViews[face];
            Plane planes[6];
            ExtractFrustumPlanes(clip, planes);
            if (IntersectAABBPlanes(c.bounds, planes, 4))
                faces |= 1u << face;
        }
        EXPECT_EQ(faces, c.faces) << "caster at " << c.bounds.GetCenter().x << " " << c.bounds.GetCenter().y
                                  << " " << c.bounds.GetCenter().z;
        // Each face looks along its direction.
        for (int32_t face = 0; face < 6; ++face)
        {
            if ((c.faces & (1u << face)) != 0)
            {
                EXPECT_GT(Dot(h->faceDirections[face], c.bounds.GetCenter()), 0.0f);
            }
        }
    }
    h->Release();
}
