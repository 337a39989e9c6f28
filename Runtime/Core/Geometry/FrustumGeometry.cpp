/*
 * Builds frustum and spot light corner points, cuts polygons by planes and fits boxes, point sets
 * and spheres to the result. The clipping functions all end in ClipPolygon, which gets its cut
 * points from IntersectSegmentPlane. ExtrudeClippedFrustumPoints passes the six frustum faces
 * through ClipSoup once per box plane, swapping two stack buffers, then sends each surviving point
 * through RayExitFromBox. Lack of room travels up as a return value, and results are handed over
 * only after the last step that can fail. The bounding sphere tries cheap candidates before it
 * solves for a sphere through four corners.
 */
#include "Runtime/Core/Geometry/FrustumGeometry.h"

#include <cmath>

#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Math/FloatConversion.h"
#include "Runtime/Core/Math/Matrix4x4.h"

namespace
{
// Entry i + 4 has the x and y of entry i at the other end of z. InterpolateFrustumCorners pairs
// corners that way, and the face table and the bounding sphere use fixed indices, so a new order
// would break all three.
const Vector3f kClipCorners[8] = {Vector3f(-1.0f, -1.0f, -1.0f), Vector3f(1.0f, -1.0f, -1.0f),
                                  Vector3f(1.0f, 1.0f, -1.0f),   Vector3f(-1.0f, 1.0f, -1.0f),
                                  Vector3f(-1.0f, -1.0f, 1.0f),  Vector3f(1.0f, -1.0f, 1.0f),
                                  Vector3f(1.0f, 1.0f, 1.0f),    Vector3f(-1.0f, 1.0f, 1.0f)};

// A list of polygons stored back to back, in fixed room.
template <int kMaxPolygons, int kMaxVertices> struct PolygonSoup
{
    // No start offsets are stored: polygon p begins at the sum of the counts before it, so readers
    // must walk the polygons in order.
    Vector3f vertices[kMaxVertices];
    uint8_t counts[kMaxPolygons];
    int polygonCount = 0;
    int vertexCount = 0;

    void Clear()
    {
        polygonCount = 0;
        vertexCount = 0;
    }
    bool HasRoomFor(int vertices) const
    {
        // The limit of 255 comes from the byte that stores each count. The parameter hides the
        // array of the same name here.
        return polygonCount < kMaxPolygons && vertices <= kMaxVertices - vertexCount && vertices <= 255;
    }
    bool Add(const Vector3f* points, int count)
    {
        if (!HasRoomFor(count))
            return false;
        for (int i = 0; i < count; ++i)
            vertices[vertexCount + i] = points[i];
        counts[polygonCount++] = (uint8_t)count;
        vertexCount += count;
        return true;
    }
};

constexpr int kSoupPolygons = 128;
constexpr int kSoupVertices = 256;
// Matches the largest value of the uint8_t intersection counter.
constexpr int kMaxIntersections = 255;
typedef PolygonSoup<kSoupPolygons, kSoupVertices> FrustumSoup;

enum ClipResult
{
    // Empty and overflow are kept apart because a vanished polygon can simply be skipped, whereas
    // an overflow means that part of the shape is missing.
    kClipEmpty,
    kClipNonEmpty,
    kClipOverflow,
};

ClipResult ClipPolygon(int vertexCount, const Vector3f* vertices, const Plane& plane, uint8_t& outCount,
                       Vector3f* outVertices, int outCapacity, uint8_t& intersectionCount,
                       Vector3f* intersections, int intersectionCapacity);

// Clips every polygon of from into to, dropping those that vanish. False when the result does not fit.
bool ClipSoup(const FrustumSoup& from, const Plane& plane, FrustumSoup& to, uint8_t& intersectionCount,
              Vector3f* intersections)
{
    // The two soups must be different objects, since the output is written while from is still
    // being read.
    to.Clear();
    int start = 0;
    for (int p = 0; p < from.polygonCount; ++p)
    {
        const int count = from.counts[p];
        uint8_t clippedCount = 0;
        // Clips straight into the free tail of to. The points become part of the soup only when
        // the counts are raised below, so an empty result leaves nothing behind.
        const ClipResult result =
            ClipPolygon(count, from.vertices + start, plane, clippedCount, to.vertices + to.vertexCount,
                        kSoupVertices - to.vertexCount, intersectionCount, intersections, kMaxIntersections);
        if (result == kClipOverflow)
            return false;
        if (result == kClipNonEmpty)
        {
            if (to.polygonCount >= kSoupPolygons)
                return false;
            to.counts[to.polygonCount++] = clippedCount;
            to.vertexCount += clippedCount;
        }
        // Advances by the source count even when the polygon vanished; otherwise the next one
        // would be read from the wrong vertex.
        start += count;
    }
    return true;
}

// Where the ray p - t * d (t >= 0) leaves the box; false when the ray misses it.
bool RayExitFromBox(const Vector3f& p, const Vector3f& d, const MinMaxAABB& box, Vector3f& out)
{
    const float kUnbounded = 1e30f;
    // Starting at 0 restricts the test to the forward part of the ray, so a box wholly behind p is
    // a miss.
    float enter = 0.0f;
    float exit = kUnbounded;
    static const int kAxisOrder[3] = {2, 1, 0};
    for (int axis : kAxisOrder)
    {
        // The ray runs against d. With d.y = -1, p.y = 4 and a box from y 0 to 10, dir is 1, t1 is
        // -4 and t2 is 6, so the exit lies at y = 4 + 6 = 10.
        const float dir = -d[axis];
        // Along this axis the ray hardly moves, and dividing by dir would give huge or undefined
        // distances. It is enough that p lies between the two faces.
        if (std::fabs(dir) <= 1e-10f)
        {
            if (p[axis] < box.m_Min[axis] || p[axis] > box.m_Max[axis])
                return false;
            continue;
        }
        float t1 = (box.m_Min[axis] - p[axis]) / dir;
        float t2 = (box.m_Max[axis] - p[axis]) / dir;
        // A negative dir meets the max face first, so the two distances must change places.
        if (t1 > t2)
        {
            const float t = t1;
            t1 = t2;
            t2 = t;
        }
        enter = FloatMax(enter, t1);
        exit = FloatMin(exit, t2);
        // The negated form also rejects when either distance is NaN.
        if (!(enter <= exit))
            return false;
    }
    out = p - d * exit;
    return true;
}
// Walks the edges and emits what each leaves in front: its end point if both ends are in front,
// the crossing when it goes behind, the crossing and then the end when it comes back. A front
// vertex is thus emitted once as an edge's end. For a square with vertices 0 and 1 in front, the
// output is 1, crossing, crossing, 0, and both crossings are also gathered. Input and output
// arrays must not overlap.
ClipResult ClipPolygon(int vertexCount, const Vector3f* vertices, const Plane& plane, uint8_t& outCount,
                       Vector3f* outVertices, int outCapacity, uint8_t& intersectionCount,
                       Vector3f* intersections, int intersectionCapacity)
{
    outCount = 0;
    if (vertexCount <= 2)
        return kClipEmpty;

    // Both counts are returned in a byte, so larger capacities are cut to 255 to keep the casts at
    // the end from wrapping.
    const int outRoom = outCapacity < 255 ? outCapacity : 255;
    const int intersectionRoom = intersectionCapacity < 255 ? intersectionCapacity : 255;
    const uint8_t intersectionsOnEntry = intersectionCount;
    int emitted = 0;
    // New crossings go after those already in the caller's list, so several calls can share one
    // list.
    int gathered = intersectionCount;
    bool overflow = false;

    auto emit = [&](const Vector3f& p)
    {
        if (emitted >= outRoom)
        {
            overflow = true;
            return;
        }
        outVertices[emitted++] = p;
    };
    auto gather = [&](const Vector3f& p)
    {
        // Without a list nothing is gathered, so a capacity of 0 cannot cause an overflow.
        if (intersections == nullptr)
            return;
        if (gathered >= intersectionRoom)
        {
            overflow = true;
            return;
        }
        intersections[gathered++] = p;
    };

    for (int i = 0; i < vertexCount && !overflow; ++i)
    {
        const Vector3f& start = vertices[i];
        const Vector3f& end = vertices[(i + 1) % vertexCount];
        // A vertex exactly on the plane counts as in front. If the next edge goes behind, its
        // crossing can be that same vertex, so the output may hold a point twice.
        const bool startBehind = plane.GetDistanceToPoint(start) < 0.0f;
        const bool endBehind = plane.GetDistanceToPoint(end) < 0.0f;
        if (!startBehind && !endBehind)
        {
            emit(end);
        }
        else if (startBehind != endBehind)
        {
            Vector3f crossing;
            // An edge almost parallel to the plane can be refused here; then no crossing is added,
            // but a front end point is still kept below.
            if (IntersectSegmentPlane(start, end, plane, crossing))
            {
                emit(crossing);
                gather(crossing);
            }
            if (startBehind)
                emit(end);
        }
    }

    // Both arrays may already hold new points at this stage. Only the counts tell the caller what
    // is valid, so outCount stays 0 and the intersection count keeps its entry value.
    if (overflow)
    {
        intersectionCount = intersectionsOnEntry;
        return kClipOverflow;
    }
    outCount = (uint8_t)emitted;
    intersectionCount = (uint8_t)gathered;
    return emitted != 0 ? kClipNonEmpty : kClipEmpty;
}

} // namespace

void ComputeFrustumCorners(const Matrix4x4f& inverseViewProjection, Vector3f out[8])
{
    for (int i = 0; i < 8; ++i)
        inverseViewProjection.PerspectiveMultiplyPoint3(kClipCorners[i], out[i]);
}

void InterpolateFrustumCorners(const Vector3f in[8], Vector3f out[8], float nearFraction, float farFraction)
{
    // in and out may be one array: writing out[i] directly would change the near corner before the
    // matching far corner is computed from it.
    Vector3f result[8];
    for (int i = 0; i < 4; ++i)
    {
        const Vector3f& nearCorner = in[i];
        const Vector3f& farCorner = in[i + 4];
        // With near z 1, far z 101 and fractions 0.1 and 0.5, the slice runs from 10.1 + 0.9 = 11
        // to 50.5 + 0.5 = 51.
        result[i] = farCorner * nearFraction + nearCorner * (1.0f - nearFraction);
        result[i + 4] = farCorner * farFraction + nearCorner * (1.0f - farFraction);
    }
    for (int i = 0; i < 8; ++i)
        out[i] = result[i];
}

void ComputeSpotLightVolumeCorners(const Matrix4x4f& lightToWorld, Vector3f out[5], float range, float ratio)
{
    // Half the width of the square end: range 10 and ratio 2 give corners at x and y of plus or
    // minus 5, z 10, in light space.
    const float k = range / ratio;
    out[0] = lightToWorld.GetPosition();
    out[1] = lightToWorld.MultiplyPoint3(Vector3f(-k, -k, range));
    out[2] = lightToWorld.MultiplyPoint3(Vector3f(k, -k, range));
    out[3] = lightToWorld.MultiplyPoint3(Vector3f(k, k, range));
    out[4] = lightToWorld.MultiplyPoint3(Vector3f(-k, k, range));
}

bool IntersectSegmentPlane(const Vector3f& a, const Vector3f& b, const Plane& plane, Vector3f& out)
{
    const Vector3f n = plane.GetNormal();
    const Vector3f ab = b - a;
    const float denominator = Dot(n, ab);
    // The limit is absolute and the denominator grows with the segment's length, so a very short
    // segment counts as parallel too. The negated compare also refuses NaN.
    if (!(std::fabs(denominator) > 1e-6f))
        return false;
    // Solves n . (a + t * ab) + d = 0. For normal (0,1,0), d -2, a.y 0 and b.y 8, t is 2 / 8 =
    // 0.25 and the crossing lies at y = 2.
    const float t = (-Dot(n, a) - plane.d) / denominator;
    if (!(t >= 0.0f && t <= 1.0f))
        return false;
    out = a + ab * t;
    return true;
}

bool ClipPolygonByPlane(int vertexCount, const Vector3f* vertices, const Plane& plane, uint8_t& outCount,
                        Vector3f* outVertices, int outCapacity, uint8_t& intersectionCount,
                        Vector3f* intersections, int intersectionCapacity)
{
    // Empty and overflowing results both become false, with an out count of 0 in either case.
    return ClipPolygon(vertexCount, vertices, plane, outCount, outVertices, outCapacity, intersectionCount,
                       intersections, intersectionCapacity) == kClipNonEmpty;
}

bool ClipPolygonsAndProjectBounds(const Vector3f* vertices, const uint8_t* vertexCounts, int polygonCount,
                                  const Plane& plane, const Matrix4x4f& m, MinMaxAABB& box)
{
    // One polygon at a time: the bounds do not depend on the order. A convex polygon gains at most
    // one vertex, so only a polygon of 255 vertices can fail to fit the byte count of its result;
    // then the bounds would be missing part of the shape, and the caller's box is left as it was.
    Vector3f clipped[255];
    // Work on a copy, so that an overflow in a later polygon leaves the caller's box untouched.
    MinMaxAABB grown = box;
    int start = 0;
    for (int p = 0; p < polygonCount; ++p)
    {
        const int count = vertexCounts[p];
        uint8_t clippedCount = 0;
        uint8_t noIntersections = 0;
        const ClipResult result = ClipPolygon(count, vertices + start, plane, clippedCount, clipped, 255,
                                              noIntersections, nullptr, 0);
        if (result == kClipOverflow)
        {
            ErrorString(FormatString("Clipping polygon %d of %d (%d vertices) gives more than 255 vertices; "
                                     "the projected bounds are not computed",
                                     p, polygonCount, count)
                            .c_str());
            return false;
        }
        for (int i = 0; i < clippedCount; ++i)
        {
            Vector3f projected;
            m.PerspectiveMultiplyPoint3(clipped[i], projected);
            grown.Encapsulate(projected);
        }
        start += count;
    }
    // Applies to the box as passed in as well, even when no polygon survives. An x range of
    // -3..0.5 becomes -1..0.5, while z keeps its full range.
    if (grown.m_Min.x < -1.0f)
        grown.m_Min.x = -1.0f;
    if (grown.m_Min.y < -1.0f)
        grown.m_Min.y = -1.0f;
    if (grown.m_Max.x > 1.0f)
        grown.m_Max.x = 1.0f;
    if (grown.m_Max.y > 1.0f)
        grown.m_Max.y = 1.0f;
    box = grown;
    return true;
}

bool ExtrudeClippedFrustumPoints(const Vector3f corners[8], const Vector3f& lightDirection,
                                 const MinMaxAABB& box, dynamic_array<Vector3f>& out)
{
    // The normals point into the box, so inside points have distances of 0 or more: with a minimum
    // y of 2, a point at y 5 is at 5 - 2 = 3.
    const Plane boxPlanes[6] = {
        Plane(0.0f, 1.0f, 0.0f, -box.m_Min.y), Plane(0.0f, -1.0f, 0.0f, box.m_Max.y),
        Plane(1.0f, 0.0f, 0.0f, -box.m_Min.x), Plane(-1.0f, 0.0f, 0.0f, box.m_Max.x),
        Plane(0.0f, 0.0f, 1.0f, -box.m_Min.z), Plane(0.0f, 0.0f, -1.0f, box.m_Max.z),
    };
    // Each corner belongs to three faces, so shared points appear repeatedly in the output. A
    // frustum wholly inside the box yields 24 points, not 8, before the exit points are added.
    static const int kFaces[6][4] = {{0, 1, 2, 3}, {7, 6, 5, 4}, {0, 3, 7, 4},
                                     {1, 5, 6, 2}, {4, 5, 1, 0}, {6, 7, 3, 2}};

    // Two soups used in turn: each plane clips one into the other.
    FrustumSoup soups[2];
    FrustumSoup* current = &soups[0];
    FrustumSoup* next = &soups[1];
    for (const auto& face : kFaces)
    {
        const Vector3f quad[4] = {corners[face[0]], corners[face[1]], corners[face[2]], corners[face[3]]};
        // The result needs no check: six quads use 6 of 128 polygons and 24 of 256 vertices.
        current->Add(quad, 4);
    }

    Vector3f intersections[kMaxIntersections];
    for (int planeIndex = 0; planeIndex < 6 && current->polygonCount > 0; ++planeIndex)
    {
        // Restarted for each plane, because the closing polygon must consist of this plane's
        // crossings alone.
        uint8_t intersectionCount = 0;
        if (!ClipSoup(*current, boxPlanes[planeIndex], *next, intersectionCount, intersections))
            return false;
        // Close the cut with the points found along it.
        if (planeIndex < 5 && intersectionCount > 0 && next->polygonCount > 0)
        {
            // The cut face lets later planes find points inside the frustum where box planes meet.
            // Its points come in face order and may repeat. A cut of one or two points is dropped
            // by the next ClipPolygon call, and after the last plane no face is added because
            // nothing clips it any more.
            if (!next->Add(intersections, intersectionCount))
                return false;
        }
        FrustumSoup* t = current;
        current = next;
        next = t;
    }

    if (current->polygonCount == 0)
        return false;

    // Each vertex adds at most two points, itself and its exit point.
    out.reserve(out.size() + 2 * (size_t)current->vertexCount);
    for (int i = 0; i < current->vertexCount; ++i)
    {
        const Vector3f& p = current->vertices[i];
        out.push_back(p);
        Vector3f exitPoint;
        // Rounding can leave a clipped point slightly outside the box, and its ray may then miss;
        // in that case only the point itself is added.
        if (RayExitFromBox(p, lightDirection, box, exitPoint))
            out.push_back(exitPoint);
    }
    return true;
}

bool GetCircumscribedSphere(const Vector3f points[4], Vector3f& outCenter, float& outRadius)
{
    // Each point on the sphere satisfies x² + y² + z² = 2 * center . p + k, with k = radius² -
    // |center|². Four points give a linear system solved by Cramer's rule: dx, dy and dz put the
    // squared length s in place of one coordinate column, which yields twice the center.
    Matrix4x4f a, dx, dy, dz, c;
    for (int i = 0; i < 4; ++i)
    {
        const Vector3f& p = points[i];
        const float s = SqrMagnitude(p);
        const float rowA[4] = {p.x, p.y, p.z, 1.0f};
        const float rowDx[4] = {s, p.y, p.z, 1.0f};
        const float rowDy[4] = {p.x, s, p.z, 1.0f};
        const float rowDz[4] = {p.x, p.y, s, 1.0f};
        const float rowC[4] = {s, p.x, p.y, p.z};
        for (int col = 0; col < 4; ++col)
        {
            a.Get(i, col) = rowA[col];
            dx.Get(i, col) = rowDx[col];
            dy.Get(i, col) = rowDy[col];
            dz.Get(i, col) = rowDz[col];
            c.Get(i, col) = rowC[col];
        }
    }
    const float detA = (float)a.GetDeterminant();
    if (detA == 0.0f)
        return false;
    const Vector3f center =
        Vector3f((float)dx.GetDeterminant(), (float)dy.GetDeterminant(), (float)dz.GetDeterminant()) * 0.5f /
        detA;
    // In c the column s stands first instead of last, which flips the determinant's sign; hence
    // the minus. For (1,0,0), (-1,0,0), (0,1,0) and (0,0,1) the center is 0, det c / det a is -1
    // and the radius is 1.
    const float radius = std::sqrt(SqrMagnitude(center) - (float)c.GetDeterminant() / detA);
    // Nearly coplanar points pass the exact zero test above but can overflow or give the root of a
    // negative number. Checking before the assignments keeps the outputs unchanged on failure.
    if (!IsFinite(center.x) || !IsFinite(center.y) || !IsFinite(center.z) || !IsFinite(radius))
        return false;
    outCenter = center;
    outRadius = radius;
    return true;
}

void GetFrustumCornersBoundingSphere(const Vector3f corners[8], Vector3f& outCenter, float& outRadius)
{
    const Vector3f& a = corners[0];
    const Vector3f& b = corners[3];
    const Vector3f& c = corners[5];
    const Vector3f& d = corners[7];

    // Corners 5 and 7 are opposite corners of the far face. No sphere holding both can be smaller
    // than the one with their connection as diameter, so it is taken if corners 0 and 3 fit as
    // well.
    Vector3f center = (c + d) * 0.5f;
    float sqrRadius = SqrMagnitude(c - center);
    if (SqrMagnitude(a - center) <= sqrRadius && SqrMagnitude(b - center) <= sqrRadius)
    {
        outCenter = center;
        outRadius = std::sqrt(sqrRadius);
        return;
    }

    center = (a + b) * 0.5f;
    sqrRadius = SqrMagnitude(a - center);
    if (SqrMagnitude(c - center) <= sqrRadius && SqrMagnitude(d - center) <= sqrRadius)
    {
        outCenter = center;
        outRadius = std::sqrt(sqrRadius);
        return;
    }

    const Vector3f points[4] = {a, b, c, d};
    // In a symmetric frustum the sphere through these four corners passes through the other four
    // too. On failure the outputs are still unwritten and are set by the fallback.
    if (GetCircumscribedSphere(points, outCenter, outRadius))
        return;

    // A flat frustum has no circumscribed sphere: fall back to a sphere about the corners' centroid.
    Vector3f centroid = Vector3f::zero;
    for (int i = 0; i < 8; ++i)
        centroid += corners[i];
    centroid *= 0.125f;
    float maxSqr = 0.0f;
    // Taking the largest distance makes the fallback sphere cover all eight corners.
    for (int i = 0; i < 8; ++i)
        maxSqr = FloatMax(maxSqr, SqrMagnitude(corners[i] - centroid));
    outCenter = centroid;
    outRadius = std::sqrt(maxSqr);
}
