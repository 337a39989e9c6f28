/*
 * Checks the frustum geometry functions on small inputs whose answers can be worked out by hand:
 * corners, polygon clipping, projected bounds, extrusion and bounding spheres. Most tests build on
 * the shared cube, and their expected indices rest on its corner order. Failure is tested along
 * with success: outputs are often filled with known values first, so a test can tell whether a
 * refused call wrote to them. Clipping is covered on its own before the projected bounds that
 * depend on the same 255-vertex limit.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Runtime/Core/Geometry/FrustumGeometry.h"
#include "Runtime/Core/Math/Matrix4x4.h"
#include "Tests/Support/LogCapture.h"

namespace
{
// Corners 0 to 3 go round the face z = -1 and corners 4 to 7 go round z = 1 in the same order, so
// corner i and corner i + 4 end one edge along z. Reordering the table would break the expected
// values that index into it.
const Vector3f kCube[8] = {Vector3f(-1, -1, -1), Vector3f(1, -1, -1), Vector3f(1, 1, -1), Vector3f(-1, 1, -1),
                           Vector3f(-1, -1, 1),  Vector3f(1, -1, 1),  Vector3f(1, 1, 1),  Vector3f(-1, 1, 1)};

// Faces count as inside, and slack widens the box on both sides of each axis, so a point that
// rounding moved out by less than that still passes.
bool InsideBox(const Vector3f& p, const MinMaxAABB& box, float slack)
{
    for (int i = 0; i < 3; ++i)
        if (p[i] < box.m_Min[i] - slack || p[i] > box.m_Max[i] + slack)
            return false;
    return true;
}
} // namespace

TEST(GeometryFrustum, CornersOfInverseOrthographicProjection)
{
    Matrix4x4f ortho, inverse;
    ortho.SetOrtho(-1, 1, -1, 1, -1, 1);
    ASSERT_TRUE(InvertMatrix4x4Full(&ortho, &inverse));
    Vector3f corners[8];
    ComputeFrustumCorners(inverse, corners);
    // The projection looks down -z, so clip z = -1 is view z = +1.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(corners[i], Vector3f(kCube[i].x, kCube[i].y, -kCube[i].z)) << i;

    // A zero matrix gives a corner w = 0. The result has to be the origin; a plain division would
    // give NaN, which compares unequal to everything and would fail the check.
    Matrix4x4f degenerate;
    degenerate.SetZero();
    ComputeFrustumCorners(degenerate, corners);
    EXPECT_EQ(corners[3], Vector3f(0, 0, 0));
}

TEST(GeometryFrustum, InterpolateCorners)
{
    Vector3f out[8];
    InterpolateFrustumCorners(kCube, out, 0.0f, 1.0f);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(out[i], kCube[i]);

    Vector3f inPlace[8];
    for (int i = 0; i < 8; ++i)
        inPlace[i] = kCube[i];
    // Source and destination are one array, so both ends of an edge must be read before either is
    // written. Corner 0 moves a quarter of the way from z = -1 to 1, to -0.5. Corner 6 goes to the
    // middle of the original edge, z = 0; measured on the already shortened edge it would land at
    // 0.25.
    InterpolateFrustumCorners(inPlace, inPlace, 0.25f, 0.5f);
    EXPECT_EQ(inPlace[0], Vector3f(-1, -1, -0.5f));
    EXPECT_EQ(inPlace[6], Vector3f(1, 1, 0));
}

TEST(GeometryFrustum, SpotLightCorners)
{
    Matrix4x4f light;
    light.SetTranslate(Vector3f(0, 5, 0));
    Vector3f out[5];
    // The first point is the light's position, the other four lie 4 further along z. The last
    // argument is a half width: x is 0 - 2 and 0 + 2, y is 5 - 2 = 3 and 5 + 2 = 7.
    ComputeSpotLightVolumeCorners(light, out, 4.0f, 2.0f);
    EXPECT_EQ(out[0], Vector3f(0, 5, 0));
    EXPECT_EQ(out[1], Vector3f(-2, 3, 4));
    EXPECT_EQ(out[2], Vector3f(2, 3, 4));
    EXPECT_EQ(out[3], Vector3f(2, 7, 4));
    EXPECT_EQ(out[4], Vector3f(-2, 7, 4));
}

TEST(GeometryFrustum, SegmentPlane)
{
    const Plane plane(0, 0, 1, -1); // z = 1
    Vector3f hit;
    // The ends have signed distances -1 and 1 to the plane, so the hit lies halfway along the
    // segment.
    ASSERT_TRUE(IntersectSegmentPlane(Vector3f(0, 0, 0), Vector3f(0, 0, 2), plane, hit));
    EXPECT_EQ(hit, Vector3f(0, 0, 1));
    EXPECT_FALSE(IntersectSegmentPlane(Vector3f(0, 0, 0), Vector3f(5, 0, 0), plane, hit)); // parallel
    EXPECT_FALSE(IntersectSegmentPlane(Vector3f(0, 0, 2), Vector3f(0, 0, 3), plane, hit)); // beyond the ends
}

TEST(GeometryFrustum, ClipPolygonByPlane)
{
    const Plane keepPositiveX(1, 0, 0, 0);
    Vector3f out[16];
    Vector3f intersections[16];
    // The junk value 99 shows that outCount is overwritten. intersectionCount is an input too: it
    // says how many points the list already holds, so it must be set before a call.
    uint8_t outCount = 99, intersectionCount = 0;

    const Vector3f front[3] = {Vector3f(1, 0, 0), Vector3f(2, 0, 0), Vector3f(1, 1, 0)};
    ASSERT_TRUE(
        ClipPolygonByPlane(3, front, keepPositiveX, outCount, out, 16, intersectionCount, intersections, 16));
    ASSERT_EQ(outCount, 3);
    // The result starts at the second vertex. This is the order of a walk over the edges 0-1, 1-2,
    // 2-0 that emits the end of each edge when it is kept.
    EXPECT_EQ(out[0], front[1]);
    EXPECT_EQ(out[1], front[2]);
    EXPECT_EQ(out[2], front[0]);
    EXPECT_EQ(intersectionCount, 0);

    const Vector3f behind[3] = {Vector3f(-1, 0, 0), Vector3f(-2, 0, 0), Vector3f(-1, 1, 0)};
    EXPECT_FALSE(ClipPolygonByPlane(3, behind, keepPositiveX, outCount, out, 16, intersectionCount,
                                    intersections, 16));
    EXPECT_EQ(outCount, 0);

    // A square cut through its centre keeps four vertices, two of them new.
    const Vector3f square[4] = {Vector3f(-1, -1, 0), Vector3f(1, -1, 0), Vector3f(1, 1, 0),
                                Vector3f(-1, 1, 0)};
    // Pretends that three points are already stored. The two new ones must go to slots 3 and 4 and
    // bring the count to 5.
    intersectionCount = 3;
    ASSERT_TRUE(ClipPolygonByPlane(4, square, keepPositiveX, outCount, out, 16, intersectionCount,
                                   intersections, 16));
    ASSERT_EQ(outCount, 4);
    // Edge 0-1 enters the kept side at (0, -1, 0) and then gives vertex 1, edge 1-2 gives vertex
    // 2, edge 2-3 leaves at (0, 1, 0), and edge 3-0 lies outside and gives nothing.
    EXPECT_EQ(out[0], Vector3f(0, -1, 0));
    EXPECT_EQ(out[1], Vector3f(1, -1, 0));
    EXPECT_EQ(out[2], Vector3f(1, 1, 0));
    EXPECT_EQ(out[3], Vector3f(0, 1, 0));
    ASSERT_EQ(intersectionCount, 5);
    EXPECT_EQ(intersections[3], Vector3f(0, -1, 0));
    EXPECT_EQ(intersections[4], Vector3f(0, 1, 0));

    // Degenerate input.
    EXPECT_FALSE(ClipPolygonByPlane(2, square, keepPositiveX, outCount, out, 16, intersectionCount,
                                    intersections, 16));
    // Two vertices are no polygon; the 4 left by the previous call must be cleared.
    EXPECT_EQ(outCount, 0);
}

TEST(GeometryFrustum, ClipRefusesResultsThatDoNotFit)
{
    const Plane keepPositiveX(1, 0, 0, 0);
    const Vector3f square[4] = {Vector3f(-1, -1, 0), Vector3f(1, -1, 0), Vector3f(1, 1, 0),
                                Vector3f(-1, 1, 0)};
    // The array has four slots, but the first call is told of three. The zeroed fourth slot
    // therefore shows any write past the stated capacity.
    Vector3f out[4] = {};
    Vector3f intersections[1];
    uint8_t outCount = 0, intersectionCount = 0;
    // Room for three vertices only.
    EXPECT_FALSE(
        ClipPolygonByPlane(4, square, keepPositiveX, outCount, out, 3, intersectionCount, intersections, 1));
    EXPECT_EQ(outCount, 0);
    EXPECT_EQ(intersectionCount, 0);
    EXPECT_EQ(out[3], Vector3f(0, 0, 0));
    // Room for one intersection point where two are found: refused, the list as it was.
    EXPECT_FALSE(
        ClipPolygonByPlane(4, square, keepPositiveX, outCount, out, 4, intersectionCount, intersections, 1));
    // All four result vertices fit this time, so the refusal comes from the intersection list
    // alone. Not even the first point may be counted.
    EXPECT_EQ(intersectionCount, 0);

    // A 255-gon that loses one vertex and gains two would need a count of 256.
    std::vector<Vector3f> polygon(255);
    for (int i = 0; i < 255; ++i)
    {
        const float angle = 2.0f * 3.14159265f * (float)i / 255.0f;
        polygon[i] = Vector3f(std::cos(angle), std::sin(angle), 0.0f);
    }
    // Keeps x <= 0.9999. Vertex 0 at x = 1 is cut off, while its neighbours at cos(2 pi / 255),
    // about 0.9997, stay. That makes 254 + 2 = 256 vertices, which a uint8_t would wrap to 0. The
    // 512 output slots rule out lack of room as the cause.
    const Plane cutsVertexZero(-1, 0, 0, 0.9999f);
    std::vector<Vector3f> big(512);
    EXPECT_FALSE(ClipPolygonByPlane(255, polygon.data(), cutsVertexZero, outCount, big.data(), 512,
                                    intersectionCount, nullptr, 0));
    EXPECT_EQ(outCount, 0);
}

TEST(GeometryFrustum, ClipPolygonsAndProjectBounds)
{
    // The polygons lie back to back in one array, and counts splits it into vertices 0 to 3 and 4
    // to 6. The first spans x -3..0.5 and y -0.5..2, which the limits cut to -1..0.5 and -0.5..1.
    const Vector3f soup[7] = {Vector3f(-3, -0.5f, 0), Vector3f(0.5f, -0.5f, 0), Vector3f(0.5f, 0.25f, 0.5f),
                              Vector3f(-0.5f, 2, 0),  Vector3f(-1, -1, -1),     Vector3f(-2, -1, -1),
                              Vector3f(-2, -2, -1)};
    const uint8_t counts[2] = {4, 3};
    MinMaxAABB box;
    EXPECT_TRUE(ClipPolygonsAndProjectBounds(soup, counts, 2, Plane(0, 0, 1, 0.25f), Matrix4x4f(), box));
    // The second polygon lies behind z >= -0.25; x and y are limited to -1..1, z is not.
    EXPECT_EQ(box.m_Min, Vector3f(-1, -0.5f, 0));
    EXPECT_EQ(box.m_Max, Vector3f(0.5f, 1, 0.5f));
}

TEST(GeometryFrustum, ProjectBoundsReportsAPolygonWhoseClipDoesNotFit)
{
    // A square that fits, then a 255-gon that loses one vertex and gains two.
    std::vector<Vector3f> soup = {Vector3f(-0.5f, -0.5f, 0), Vector3f(0.5f, -0.5f, 0),
                                  Vector3f(0.5f, 0.5f, 0), Vector3f(-0.5f, 0.5f, 0)};
    for (int i = 0; i < 255; ++i)
    {
        const float angle = 2.0f * 3.14159265f * (float)i / 255.0f;
        soup.push_back(Vector3f(0.5f * std::cos(angle), 0.5f * std::sin(angle), 0.0f));
    }
    const uint8_t counts[2] = {4, 255};
    // The same cut at half the size: vertex 0 at x = 0.5 goes, its neighbours at about 0.49985
    // stay, and the count would be 256 again.
    const Plane cutsVertexZero(-1, 0, 0, 0.49995f);
    // Smaller than the square, so even bounds taken from the first polygon alone would show up as
    // a change. A failure in a later polygon must leave the caller's box as it was.
    const MinMaxAABB given(Vector3f(-0.1f, -0.1f, -0.1f), Vector3f(0.1f, 0.1f, 0.1f));
    MinMaxAABB box = given;
    LogCapture log;
    EXPECT_FALSE(ClipPolygonsAndProjectBounds(soup.data(), counts, 2, cutsVertexZero, Matrix4x4f(), box));
    EXPECT_TRUE(log.Contains("gives more than 255 vertices")) << log.Text();
    EXPECT_EQ(box.m_Min, given.m_Min);
    EXPECT_EQ(box.m_Max, given.m_Max);
}

TEST(GeometryFrustum, ExtrudeLeavesOutputAloneWhenFrustumMissesBox)
{
    dynamic_array<Vector3f> out(kMemTempAlloc);
    // A marker that must survive: on a miss the function may neither clear the array nor append to
    // it.
    out.push_back(Vector3f(7, 7, 7));
    const MinMaxAABB farAway(Vector3f(10, 10, 10), Vector3f(12, 12, 12));
    EXPECT_FALSE(ExtrudeClippedFrustumPoints(kCube, Vector3f(0, 0, 1), farAway, out));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], Vector3f(7, 7, 7));
}

TEST(GeometryFrustum, ExtrudedPointsStayInsideTheBox)
{
    struct Case
    {
        MinMaxAABB box;
        Vector3f direction;
    };
    // The boxes lie inside the cube, overlap it in part, and enclose it.
    const Case cases[] = {
        {MinMaxAABB(Vector3f(-0.5f, -0.5f, -0.5f), Vector3f(0.5f, 0.5f, 0.5f)), Vector3f(0, 0, 1)},
        {MinMaxAABB(Vector3f(0, -3, -3), Vector3f(3, 3, 3)), Normalize(Vector3f(1, -2, 0.5f))},
        {MinMaxAABB(Vector3f(-4, -4, -4), Vector3f(4, 4, 4)), Vector3f(0, -1, 0)},
    };
    for (const Case& c : cases)
    {
        dynamic_array<Vector3f> out(kMemTempAlloc);
        ASSERT_TRUE(ExtrudeClippedFrustumPoints(kCube, c.direction, c.box, out));
        ASSERT_GE(out.size(), 8u);
        for (const Vector3f& p : out)
            EXPECT_TRUE(InsideBox(p, c.box, 1e-4f)) << p.x << " " << p.y << " " << p.z;
    }

    // Box inside the frustum, light straight down -z: every clipped point and its extrusion to z = -0.5.
    dynamic_array<Vector3f> out(kMemTempAlloc);
    const MinMaxAABB inner(Vector3f(-0.5f, -0.5f, -0.5f), Vector3f(0.5f, 0.5f, 0.5f));
    ASSERT_TRUE(ExtrudeClippedFrustumPoints(kCube, Vector3f(0, 0, 1), inner, out));
    // Points come in pairs, the clipped point at an even index and its extrusion right after it.
    // The direction passed in points towards the light, so (0, 0, 1) moves points down to the box
    // face z = -0.5.
    ASSERT_EQ(out.size() % 2, 0u);
    for (size_t i = 0; i < out.size(); i += 2)
    {
        EXPECT_EQ(out[i + 1].x, out[i].x);
        EXPECT_EQ(out[i + 1].y, out[i].y);
        EXPECT_EQ(out[i + 1].z, -0.5f);
    }
}

TEST(GeometryFrustum, BoundingSphereOfCubeIsCircumscribed)
{
    Vector3f center;
    float radius = 0.0f;
    GetFrustumCornersBoundingSphere(kCube, center, radius);
    EXPECT_NEAR(center.x, 0.0f, 1e-6f);
    EXPECT_NEAR(center.y, 0.0f, 1e-6f);
    EXPECT_NEAR(center.z, 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(radius, std::sqrt(3.0f));
}

TEST(GeometryFrustum, BoundingSphereUsesDiameterWhenItHolds)
{
    // A long thin frustum: the far diagonal C-D holds A and B.
    Vector3f corners[8];
    // The near face is 0.02 wide at z = 1 and the far face 20 wide at z = 2.
    for (int i = 0; i < 8; ++i)
        corners[i] = Vector3f(kCube[i].x * (i < 4 ? 0.01f : 10.0f), kCube[i].y * (i < 4 ? 0.01f : 10.0f),
                              i < 4 ? 1.0f : 2.0f);
    Vector3f center;
    float radius = 0.0f;
    GetFrustumCornersBoundingSphere(corners, center, radius);
    // Corners 5 and 7 are (10, -10, 2) and (-10, 10, 2), so the centre is (0, 0, 2) and the radius
    // about 14.14. The near corners are only about 1 away from that centre.
    EXPECT_EQ(center, (corners[5] + corners[7]) * 0.5f);
    EXPECT_EQ(radius, Magnitude(corners[5] - center));
}

TEST(GeometryFrustum, FlatFrustumGivesFiniteEnclosingSphere)
{
    // All corners in z = 0, and neither diagonal sphere holds the other two points.
    const Vector3f flat[8] = {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(1, 1, 0), Vector3f(0, 1, 0),
                              Vector3f(4, 0, 0), Vector3f(6, 0, 0), Vector3f(6, 1, 0), Vector3f(4, 1, 0)};

    // Four points in one plane do not fix a single sphere, so the call has to fail and leave
    // centre and radius at their 9s.
    const Vector3f points[4] = {flat[0], flat[3], flat[5], flat[7]};
    Vector3f center(9, 9, 9);
    float radius = 9.0f;
    EXPECT_FALSE(GetCircumscribedSphere(points, center, radius));
    EXPECT_EQ(center, Vector3f(9, 9, 9));
    EXPECT_EQ(radius, 9.0f);

    // The same flat shape must still get a usable sphere here. The factor on the radius below
    // allows for rounding at corners that lie on the surface.
    GetFrustumCornersBoundingSphere(flat, center, radius);
    ASSERT_TRUE(std::isfinite(radius));
    ASSERT_TRUE(std::isfinite(center.x) && std::isfinite(center.y) && std::isfinite(center.z));
    for (const Vector3f& corner : flat)
        EXPECT_LE(Magnitude(corner - center), radius * (1.0f + 1e-6f));
}

TEST(GeometryFrustum, CircumscribedSphereThroughFourPoints)
{
    // Each point is 2 away from (1, 0, 0), and the four do not share a plane, so this is the only
    // sphere through them.
    const Vector3f points[4] = {Vector3f(3, 0, 0), Vector3f(1, 2, 0), Vector3f(1, 0, 2), Vector3f(-1, 0, 0)};
    Vector3f center;
    float radius = 0.0f;
    ASSERT_TRUE(GetCircumscribedSphere(points, center, radius));
    EXPECT_NEAR(center.x, 1.0f, 1e-5f);
    EXPECT_NEAR(center.y, 0.0f, 1e-5f);
    EXPECT_NEAR(center.z, 0.0f, 1e-5f);
    EXPECT_NEAR(radius, 2.0f, 1e-5f);
}
