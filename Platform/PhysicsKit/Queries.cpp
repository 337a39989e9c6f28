// Geometry queries of our own: exact ray tests (distance, u, v and face index computed here), world
// bounds and overlap tests. Bullet's GJK decides overlaps between convex shapes.
#include <BulletCollision/CollisionShapes/btConvexHullShape.h>
#include <BulletCollision/CollisionShapes/btTriangleShape.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkEpa2.h>

#include <limits>

#include "Platform/PhysicsKit/KitInternal.h"

namespace PhysicsKit
{
namespace
{
// A ray query takes the geometry's world bounds, moves the start of the ray up to a sphere around
// them, tests the shape in its own frame, then carries the hit back to world space and adds the
// skipped distance. Meshes go one space further: points and directions pass through the inverse of
// the mesh scale, which leaves the ray parameter unchanged. Overlap queries pick a path by type: a
// separating-axis test for two boxes, a tree walk over triangles when one side is a triangle mesh,
// and GJK on temporary Bullet shapes otherwise. No state is kept between calls.
constexpr float kInf = std::numeric_limits<float>::infinity();

// Ray test of an axis-aligned box of half extents h about the origin, for t in [0, maxT].
bool RayBox(const Vec3& o, const Vec3& d, const Vec3& h, float maxT, float& t, Vec3& normal)
{
    // Slab method: each axis gives an interval of t between its two faces, and the box is hit
    // where all three overlap. With o.x = -5, d.x = 1 and h.x = 1 the x slab gives 4 to 6, so the
    // ray enters at t = 4 through the -x face.
    const float oo[3] = {o.x, o.y, o.z}, dd[3] = {d.x, d.y, d.z}, hh[3] = {h.x, h.y, h.z};
    float enter = -kInf, exit = kInf;
    int enterAxis = -1;
    float enterSign = 0.0f;
    for (int axis = 0; axis < 3; ++axis)
    {
        // A ray parallel to a slab never crosses its faces, so it misses if it starts outside and
        // is unconstrained by this axis if inside. Handling it here also avoids dividing by zero.
        if (dd[axis] == 0.0f)
        {
            if (oo[axis] < -hh[axis] || oo[axis] > hh[axis])
                return false;
            continue;
        }
        const float inv = 1.0f / dd[axis];
        float t0 = (-hh[axis] - oo[axis]) * inv;
        float t1 = (hh[axis] - oo[axis]) * inv;
        // The sign belongs to the face entered. Travelling towards +x the ray meets the -x face
        // first, so the normal is negative; a swap means it travels the other way and enters by
        // the positive face.
        float sign = -1.0f;
        if (t0 > t1)
        {
            std::swap(t0, t1);
            sign = 1.0f;
        }
        if (t0 > enter)
        {
            enter = t0;
            enterAxis = axis;
            enterSign = sign;
        }
        if (t1 < exit)
            exit = t1;
        if (enter > exit)
            return false;
    }
    if (exit < 0.0f || enter > maxT)
        return false;
    // The origin is inside or on the box, so the hit is at distance zero and no face was crossed.
    // The normal then points back along the ray, a convention the other solid shapes here follow
    // too.
    if (enter <= 0.0f || enterAxis < 0)
    {
        t = 0.0f;
        normal = -d;
        return true;
    }
    t = enter;
    float n[3] = {0.0f, 0.0f, 0.0f};
    n[enterAxis] = enterSign;
    normal = Vec3(n[0], n[1], n[2]);
    return true;
}

// Solves |m + t d|² = r² with the half-b form of the quadratic and takes the smaller root, the
// entry point. For a centre 5 ahead, r = 1 and unit d: b = -5, c = 24, disc = 1, so t = 4.
// Dividing by a keeps t right when d is not unit length. No normal is given; callers derive it
// from the hit point.
bool RaySphere(const Vec3& o, const Vec3& d, const Vec3& centre, float r, float maxT, float& t)
{
    const Vec3 m = o - centre;
    const float a = d.dot(d);
    const float b = m.dot(d);
    const float c = m.dot(m) - r * r;
    if (c <= 0.0f)
    {
        t = 0.0f;
        return true;
    }
    // The origin is outside by now, so a ray that does not approach the centre cannot hit. Without
    // this test a sphere behind the origin would yield a negative root, which the clamp below
    // would turn into a hit at zero.
    if (b > 0.0f)
        return false;
    const float disc = b * b - a * c;
    if (disc < 0.0f)
        return false;
    const float hit = (-b - std::sqrt(disc)) / a;
    if (hit > maxT)
        return false;
    t = hit < 0.0f ? 0.0f : hit;
    return true;
}

// The capsule lies along x, its axis segment running from -hh to hh. It is the union of a cylinder
// and two spheres, so for an origin outside, the first entry is the smallest entry among the three
// parts.
bool RayCapsule(const Vec3& o, const Vec3& d, float r, float hh, float maxT, float& t, Vec3& normal)
{
    // Inside: the point lies within r of the axis segment.
    const float cx = std::max(-hh, std::min(hh, o.x));
    const Vec3 fromAxis = o - Vec3(cx, 0.0f, 0.0f);
    if (fromAxis.dot(fromAxis) <= r * r)
    {
        t = 0.0f;
        normal = -d;
        return true;
    }
    float best = kInf;
    Vec3 bestNormal;
    // The cylinder's side.
    const float a = d.y * d.y + d.z * d.z;
    // A ray parallel to x has a = 0 and can only enter through a cap. Otherwise the side is a
    // circle test in the yz plane.
    if (a > 0.0f)
    {
        const float b = o.y * d.y + o.z * d.z;
        const float c = o.y * o.y + o.z * o.z - r * r;
        const float disc = b * b - a * c;
        if (disc >= 0.0f)
        {
            const float hit = (-b - std::sqrt(disc)) / a;
            const float x = o.x + d.x * hit;
            // The quadratic describes an endless cylinder. An entry beyond the ends of the segment
            // is dropped, and the caps decide instead.
            if (hit >= 0.0f && x >= -hh && x <= hh)
            {
                best = hit;
                const Vec3 p = o + d * hit;
                bestNormal = Vec3(0.0f, p.y, p.z) * (1.0f / r);
            }
        }
    }
    // The two caps.
    for (float side : {-hh, hh})
    {
        float hit;
        const Vec3 centre(side, 0.0f, 0.0f);
        if (RaySphere(o, d, centre, r, maxT, hit) && hit < best)
        {
            best = hit;
            bestNormal = (o + d * hit - centre) * (1.0f / r);
        }
    }
    // Also rejects the case where no part was hit, since best is then still infinite while maxT is
    // finite. The side hit was not held against maxT earlier, so this is where its range is
    // enforced.
    if (!(best <= maxT))
        return false;
    t = best;
    normal = bestNormal;
    return true;
}

// The ray against the convex's planes (outward normal, offset: n.x <= d inside).
bool RayConvexPlanes(const MeshImpl& mesh, const Vec3& o, const Vec3& d, float maxT, float& t, Vec3& normal)
{
    // Clips the ray against each half-space: planes it heads into push enter forward, planes it
    // leaves pull exit back, and it misses once the two cross. With n = (1,0,0), offset 1, o.x = 4
    // and d.x = -1, dist is 3 and denom -1, giving an entry at 3. Both are linear in d, so a
    // direction shortened by the mesh scale still gives world distances.
    float enter = -kInf, exit = kInf;
    Vec3 enterNormal;
    bool inside = true;
    for (size_t i = 0; i + 3 < mesh.planes.size(); i += 4)
    {
        const Vec3 n(mesh.planes[i], mesh.planes[i + 1], mesh.planes[i + 2]);
        const float offset = mesh.planes[i + 3];
        const float dist = n.dot(o) - offset;
        const float denom = n.dot(d);
        if (dist > 0.0f)
            inside = false;
        if (denom == 0.0f)
        {
            if (dist > 0.0f)
                return false;
            continue;
        }
        const float hit = -dist / denom;
        if (denom < 0.0f)
        {
            if (hit > enter)
            {
                enter = hit;
                enterNormal = n;
            }
        }
        else if (hit < exit)
            exit = hit;
        if (enter > exit)
            return false;
    }
    if (inside)
    {
        t = 0.0f;
        normal = -d;
        return true;
    }
    // The origin is outside here, so an entry behind it means the convex is behind as well, not
    // that the ray starts within.
    if (exit < 0.0f || enter > maxT || enter < 0.0f)
        return false;
    t = enter;
    normal = enterNormal;
    return true;
}

// Keeps the nearest triangle hit among those Bullet's tree offers. The fields from mesh to
// bothSides must be filled in before the walk; the rest is the result, valid only when found is
// set. Origin, direction and normal are all in unscaled mesh space.
struct TriangleRayCollector : btTriangleCallback
{
    const MeshImpl* mesh = nullptr;
    Vec3 o, d;
    float maxT = 0.0f;
    bool bothSides = false;
    bool found = false;
    float t = 0.0f, u = 0.0f, v = 0.0f;
    uint32_t face = 0;
    Vec3 normal;

    // Möller–Trumbore test on the mesh's own vertices, looked up by triangle index; the vertices
    // Bullet passes are ignored. This relies on Bullet's triangle index matching the order of the
    // mesh's index triples.
    void processTriangle(btVector3*, int, int triangleIndex) override
    {
        const uint32_t* idx = &mesh->indices[(size_t)triangleIndex * 3];
        const Vec3& a = mesh->vertices[idx[0]];
        const Vec3& b = mesh->vertices[idx[1]];
        const Vec3& c = mesh->vertices[idx[2]];
        const Vec3 e1 = b - a, e2 = c - a;
        const Vec3 p = d.cross(e2);
        const float det = e1.dot(p);
        // The determinant is the negated dot product of d with e1 x e2, so it is positive when the
        // ray meets the front of the winding, negative from behind and zero when the ray runs
        // parallel to the plane.
        if (det == 0.0f || (!bothSides && det < 0.0f))
            return;
        const float inv = 1.0f / det;
        const Vec3 s = o - a;
        // bu weighs vertex b and bv vertex c, with the remainder for a. For u = 0.25 and v = 0.5
        // the hit is 0.25a + 0.25b + 0.5c.
        const float bu = s.dot(p) * inv;
        if (bu < 0.0f || bu > 1.0f)
            return;
        const Vec3 q = s.cross(e1);
        const float bv = d.dot(q) * inv;
        if (bv < 0.0f || bu + bv > 1.0f)
            return;
        const float hit = e2.dot(q) * inv;
        // On equal distances the triangle seen first stays, so a hit on a shared edge yields a
        // single face.
        if (hit < 0.0f || hit > maxT || (found && hit >= t))
            return;
        found = true;
        t = hit;
        u = bu;
        v = bv;
        face = (uint32_t)triangleIndex;
        // Follows the winding and is not unit length; NormalFromMesh undoes the scale and
        // normalises it.
        normal = e1.cross(e2);
    }
};

// Mesh space with its scale undone: the ray's parameter stays the world distance.
struct MeshFrame
{
    Vec3 scale;
    Quat rotation;
    // Undoes PointFromMesh, which scales first and rotates after. Each scale component must be
    // non-zero. Directions go through here too and must not be normalised afterwards: with scale.x
    // = 2, a unit direction along x becomes 0.5, and t = 4 reaches mesh x = 2, which is world x =
    // 4.
    Vec3 ToMesh(const Vec3& v) const
    {
        const Vec3 r = rotation.rotateInv(v);
        return Vec3(r.x / scale.x, r.y / scale.y, r.z / scale.z);
    }
    // Normals go through the inverse transpose.
    Vec3 NormalFromMesh(const Vec3& n) const
    {
        const Vec3 s(n.x / scale.x, n.y / scale.y, n.z / scale.z);
        const Vec3 r = rotation.rotate(s);
        const float l = r.magnitude();
        return l > 0.0f ? r * (1.0f / l) : r;
    }
    Vec3 PointFromMesh(const Vec3& p) const
    {
        return rotation.rotate(Vec3(p.x * scale.x, p.y * scale.y, p.z * scale.z));
    }
};
} // namespace

// Normalises in double because float squares overflow or vanish for lengths such as 1e30 or 1e-30.
// Returns false for a zero or non-finite length and leaves unit untouched.
bool UnitRayDirection(const Vec3& direction, Vec3& unit)
{
    const double x = direction.x, y = direction.y, z = direction.z;
    const double length = std::sqrt(x * x + y * y + z * z);
    if (!(length > 0.0) || !std::isfinite(length))
        return false;
    unit = Vec3((float)(x / length), (float)(y / length), (float)(z / length));
    return true;
}

namespace
{
struct Vec3d
{
    double x, y, z;
};

// The inverse rotation of the frame, in double.
Vec3d RotateInv(const Quat& q, const Vec3d& v)
{
    // Negating the vector part gives the conjugate, which is the inverse only for a unit
    // quaternion. The rest is v + w t + q x t with t = 2 (q x v), which avoids building a matrix.
    const double qx = -(double)q.x, qy = -(double)q.y, qz = -(double)q.z, qw = q.w;
    const double tx = 2.0 * (qy * v.z - qz * v.y), ty = 2.0 * (qz * v.x - qx * v.z),
                 tz = 2.0 * (qx * v.y - qy * v.x);
    return Vec3d{v.x + qw * tx + (qy * tz - qz * ty), v.y + qw * ty + (qz * tx - qx * tz),
                 v.z + qw * tz + (qx * ty - qy * tx)};
}

// The position is subtracted in double before rotating, so a large world offset shared by point
// and frame cancels without float rounding.
Vec3d ToFrame(const Transform& frame, const Vec3d& v)
{
    return RotateInv(frame.q, Vec3d{v.x - frame.p.x, v.y - frame.p.y, v.z - frame.p.z});
}

// The float at or above a length: a length rounded down would end the ray short of its end.
float RoundedUp(double length)
{
    if (!(length > 0.0))
        return 0.0f;
    // Keeps the length finite. An unlimited or maximal distance arrives here as infinity, and an
    // infinite ray length would make later products such as d * t meaningless.
    if (length >= (double)std::numeric_limits<float>::max())
        return std::numeric_limits<float>::max();
    const float rounded = (float)length;
    return (double)rounded < length ? std::nextafter(rounded, kInf) : rounded;
}
} // namespace

// Finds where the ray enters a sphere around the shape and expresses that point in the shape's
// frame. For an origin at x = -1000, direction +x, a sphere at zero with radius 2 and maxDist
// 1005, the start is x = -2, travelled is 998 and length about 7. The direction must be unit
// length. False means the ray misses the sphere, leaves it behind or ends before it, and start may
// then be unset.
bool StartRayNear(const Vec3& origin, const Vec3& unit, float maxDist, const Vec3& centre, double radius,
                  const Transform& frame, RayStart& start)
{
    const double dx = unit.x, dy = unit.y, dz = unit.z;
    const double cx = (double)centre.x - origin.x, cy = (double)centre.y - origin.y,
                 cz = (double)centre.z - origin.z;
    const double along = cx * dx + cy * dy + cz * dz;
    // From the centre to the ray's nearest point: small even when the origin is far away.
    const double px = dx * along - cx, py = dy * along - cy, pz = dz * along - cz;
    const double aside = std::sqrt(px * px + py * py + pz * pz);
    // Written as a negation so that NaN is rejected too. Past this point the square root below has
    // no negative argument.
    if (!(aside <= radius))
        return false;
    const double back = std::sqrt(radius * radius - aside * aside);
    if (along + back < 0.0)
        return false;
    const Vec3d originInFrame = ToFrame(frame, Vec3d{origin.x, origin.y, origin.z});
    if (along - back <= 0.0)
    {
        // Near already: the ray starts at its origin.
        start.point = Vec3((float)originInFrame.x, (float)originInFrame.y, (float)originInFrame.z);
        start.travelled = 0.0;
    }
    else
    {
        if (along - back > (double)maxDist)
            return false;
        // Built outwards from the centre, not as origin plus distance, so its terms stay about as
        // small as the sphere.
        const Vec3d near{centre.x + px - dx * back, centre.y + py - dy * back, centre.z + pz - dz * back};
        const Vec3d inFrame = ToFrame(frame, near);
        start.point = Vec3((float)inFrame.x, (float)inFrame.y, (float)inFrame.z);
        // Measured to the rounded point, so that a distance found from it adds up to the origin's.
        const Vec3d dir = RotateInv(frame.q, Vec3d{dx, dy, dz});
        start.travelled = ((double)start.point.x - originInFrame.x) * dir.x +
                          ((double)start.point.y - originInFrame.y) * dir.y +
                          ((double)start.point.z - originInFrame.z) * dir.z;
        // Rounding the start point can put it marginally behind the origin, and a negative
        // travelled would report distances that are too short.
        if (start.travelled < 0.0)
            start.travelled = 0.0;
    }
    // A float step past the length: the hit's reported distance, not the test's own rounding, decides.
    start.length = RoundedUp((double)std::nextafter(maxDist, kInf) - start.travelled);
    return true;
}

// Turns a parameter measured from the moved start into the distance from the true origin. The
// range check uses the rounded float that is reported, so an accepted distance does not exceed
// maxDist. Distance is written even when the result is false.
bool RayReaches(const RayStart& start, float t, float maxDist, float& distance)
{
    distance = (float)(start.travelled + (double)t);
    return distance <= maxDist;
}

// Tests one shape with the ray already in that shape's frame, where mesh scale is still applied.
// On success distance, position and normal are in that frame and measured from o, so the caller
// must convert them. On failure hit may be partly overwritten.
bool RaycastGeometryLocal(const Geometry& geometry, const Vec3& o, const Vec3& d, float maxT, HitFlags flags,
                          RaycastHit& hit)
{
    float t = 0.0f;
    Vec3 normal;
    // The values for shapes without faces or barycentrics; only a triangle mesh replaces them.
    hit.faceIndex = 0xFFFFFFFFu;
    hit.u = hit.v = 0.0f;
    switch (geometry.getType())
    {
    case GeometryType::eBOX:
        if (!RayBox(o, d, static_cast<const BoxGeometry&>(geometry).halfExtents, maxT, t, normal))
            return false;
        break;
    case GeometryType::eSPHERE:
    {
        const float r = static_cast<const SphereGeometry&>(geometry).radius;
        if (!RaySphere(o, d, Vec3(), r, maxT, t))
            return false;
        normal = t == 0.0f ? -d : (o + d * t) * (1.0f / r);
        break;
    }
    case GeometryType::eCAPSULE:
    {
        const CapsuleGeometry& c = static_cast<const CapsuleGeometry&>(geometry);
        if (!RayCapsule(o, d, c.radius, c.halfHeight, maxT, t, normal))
            return false;
        break;
    }
    case GeometryType::eCONVEXMESH:
    {
        const ConvexMeshGeometry& c = static_cast<const ConvexMeshGeometry&>(geometry);
        const MeshFrame frame{c.scale.scale, c.scale.rotation};
        if (!RayConvexPlanes(*MeshAccess::Get(c.convexMesh), frame.ToMesh(o), frame.ToMesh(d), maxT, t,
                             normal))
            return false;
        // RayConvexPlanes gives its start-inside normal in mesh space, so it is replaced by the
        // reversed ray in the shape's frame rather than converted as a surface normal.
        normal = t == 0.0f ? -d : frame.NormalFromMesh(normal);
        break;
    }
    case GeometryType::eTRIANGLEMESH:
    {
        const TriangleMeshGeometry& g = static_cast<const TriangleMeshGeometry&>(geometry);
        const MeshImpl& mesh = *MeshAccess::Get(g.triangleMesh);
        const MeshFrame frame{g.scale.scale, g.scale.rotation};
        TriangleRayCollector collector;
        collector.mesh = &mesh;
        collector.o = frame.ToMesh(o);
        collector.d = frame.ToMesh(d);
        collector.bothSides = (flags & HitFlag::eMESH_BOTH_SIDES) != 0;
        // Bullet walks the tree with a finite segment: the ray is cut to the mesh's box first.
        const Vec3 lo = mesh.bounds.minimum - Vec3(1e-4f, 1e-4f, 1e-4f);
        // The padding gives a flat mesh a box with some thickness and keeps triangles lying on the
        // boundary from being lost to rounding.
        const Vec3 hi = mesh.bounds.maximum + Vec3(1e-4f, 1e-4f, 1e-4f);
        const Vec3 centre = (lo + hi) * 0.5f;
        float boxT;
        Vec3 boxNormal;
        if (!RayBox(collector.o - centre, collector.d, (hi - lo) * 0.5f, maxT, boxT, boxNormal))
            return false;
        // Where the ray leaves the box bounds the segment.
        float exitT = maxT;
        {
            const float oo[3] = {collector.o.x, collector.o.y, collector.o.z};
            const float dd[3] = {collector.d.x, collector.d.y, collector.d.z};
            const float l[3] = {lo.x, lo.y, lo.z}, h[3] = {hi.x, hi.y, hi.z};
            for (int axis = 0; axis < 3; ++axis)
            {
                if (dd[axis] == 0.0f)
                    continue;
                // On each axis the ray leaves through the face it is heading for, and the smallest
                // of these distances is the exit. It also caps accepted hits, since no triangle
                // lies beyond the box.
                const float far = ((dd[axis] > 0.0f ? h[axis] : l[axis]) - oo[axis]) / dd[axis];
                exitT = std::min(exitT, far);
            }
        }
        collector.maxT = exitT;
        // The segment only selects candidate triangles. The collector measures from the ray's
        // origin, not from the segment's start, so its t needs no correction by boxT.
        mesh.bvhShape->performRaycast(&collector, ToBt(collector.o + collector.d * boxT),
                                      ToBt(collector.o + collector.d * exitT));
        if (!collector.found)
            return false;
        t = collector.t;
        normal = frame.NormalFromMesh(collector.normal);
        hit.faceIndex = collector.face;
        hit.u = collector.u;
        hit.v = collector.v;
        break;
    }
    default:
        return false;
    }
    hit.distance = t;
    hit.position = o + d * t;
    hit.normal = normal;
    hit.flags = flags & (HitFlag::ePOSITION | HitFlag::eNORMAL | HitFlag::eDISTANCE | HitFlag::eUV);
    return true;
}

// Reports at most one hit, the nearest, however large maxHits is. Returns 0 for non-finite input,
// a zero direction, a negative or NaN distance or an invalid pose, and rayHits is written only on
// success. An infinite maxDist is accepted.
uint32_t GeometryQuery::raycast(const Vec3& origin, const Vec3& unitDir, const Geometry& geometry,
                                const Transform& pose, float maxDist, HitFlags hitFlags, uint32_t maxHits,
                                RaycastHit* rayHits, bool)
{
    if (maxHits == 0 || rayHits == nullptr)
        return 0;
    Vec3 dir;
    if (!origin.isFinite() || !unitDir.isFinite() || !UnitRayDirection(unitDir, dir) || std::isnan(maxDist) ||
        maxDist < 0.0f || !pose.isValid())
        return 0;
    // Far origins lose precision in the shape's frame: the ray starts where it nears the shape.
    const Bounds3 bounds = getWorldBounds(geometry, pose, 1.0f);
    // Half the diagonal of the bounds encloses the shape. The small surplus keeps a ray that just
    // grazes a corner from being rejected through rounding.
    const double radius = (double)bounds.getExtents().magnitude() * 1.001 + 1e-4;
    RayStart start;
    if (!StartRayNear(origin, dir, maxDist, bounds.getCenter(), radius, pose, start))
        return 0;
    const Vec3 d = pose.q.rotateInv(dir);
    RaycastHit hit;
    if (!RaycastGeometryLocal(geometry, start.point, d, start.length, hitFlags, hit))
        return 0;
    float distance = 0.0f;
    if (!RayReaches(start, hit.distance, maxDist, distance))
        return 0;
    rayHits[0] = hit;
    // The local hit counts from the moved start, so its distance is replaced by the full one. The
    // position is carried over from the local hit, which keeps its precision for far origins.
    rayHits[0].distance = distance;
    rayHits[0].position = pose.transform(hit.position);
    rayHits[0].normal = pose.q.rotate(hit.normal);
    return 1;
}

// Computes centre and extents per type, then scales the extents about the centre, so an inflation
// of 1 leaves the bounds unchanged. For meshes the vertices are walked on each call, so the cost
// grows with their number. Unhandled types yield a box of zero size at the pose.
Bounds3 GeometryQuery::getWorldBounds(const Geometry& geometry, const Transform& pose, float inflation)
{
    Vec3 centre = pose.p;
    Vec3 extents;
    // Sums the absolute world components of the three rotated half axes, giving the tightest box
    // around a rotated one. Half extents (2, 1, 1) turned 45 degrees about z reach 0.707 * 2 +
    // 0.707 * 1, about 2.12, along x.
    auto absRotated = [&pose](const Vec3& h)
    {
        const Vec3 ax = pose.q.rotate(Vec3(1, 0, 0)), ay = pose.q.rotate(Vec3(0, 1, 0)),
                   az = pose.q.rotate(Vec3(0, 0, 1));
        return Vec3(std::fabs(ax.x) * h.x + std::fabs(ay.x) * h.y + std::fabs(az.x) * h.z,
                    std::fabs(ax.y) * h.x + std::fabs(ay.y) * h.y + std::fabs(az.y) * h.z,
                    std::fabs(ax.z) * h.x + std::fabs(ay.z) * h.y + std::fabs(az.z) * h.z);
    };
    auto ofPoints = [&](const KitVector<Vec3>& points, const MeshScale& scale)
    {
        const MeshFrame frame{scale.scale, scale.rotation};
        Vec3 lo(kInf, kInf, kInf), hi(-kInf, -kInf, -kInf);
        for (const Vec3& v : points)
        {
            const Vec3 w = pose.transform(frame.PointFromMesh(v));
            lo = Vec3(std::min(lo.x, w.x), std::min(lo.y, w.y), std::min(lo.z, w.z));
            hi = Vec3(std::max(hi.x, w.x), std::max(hi.y, w.y), std::max(hi.z, w.z));
        }
        // With no points lo and hi are still infinite, and their sum and difference would be NaN.
        if (points.empty())
            lo = hi = pose.p;
        centre = (lo + hi) * 0.5f;
        extents = (hi - lo) * 0.5f;
    };
    switch (geometry.getType())
    {
    case GeometryType::eBOX:
        extents = absRotated(static_cast<const BoxGeometry&>(geometry).halfExtents);
        break;
    case GeometryType::eSPHERE:
    {
        const float r = static_cast<const SphereGeometry&>(geometry).radius;
        extents = Vec3(r, r, r);
        break;
    }
    case GeometryType::eCAPSULE:
    {
        const CapsuleGeometry& c = static_cast<const CapsuleGeometry&>(geometry);
        const Vec3 axis = pose.q.rotate(Vec3(c.halfHeight, 0.0f, 0.0f));
        extents =
            Vec3(std::fabs(axis.x) + c.radius, std::fabs(axis.y) + c.radius, std::fabs(axis.z) + c.radius);
        break;
    }
    case GeometryType::eCONVEXMESH:
    {
        const ConvexMeshGeometry& c = static_cast<const ConvexMeshGeometry&>(geometry);
        ofPoints(MeshAccess::Get(c.convexMesh)->vertices, c.scale);
        break;
    }
    case GeometryType::eTRIANGLEMESH:
    {
        const TriangleMeshGeometry& g = static_cast<const TriangleMeshGeometry&>(geometry);
        ofPoints(MeshAccess::Get(g.triangleMesh)->vertices, g.scale);
        break;
    }
    default:
        break;
    }
    extents = extents * inflation;
    return Bounds3{centre - extents, centre + extents};
}

// ---- Overlaps ------------------------------------------------------------------------------------
namespace
{
// A Bullet convex for a geometry, margins zero where Bullet allows (the sphere and capsule keep
// their radius as margin, which the overlap test adds back).
struct QueryConvex
{
    btBoxShape box{btVector3(1, 1, 1)};
    btSphereShape sphere{1.0f};
    btCapsuleShapeX capsule{1.0f, 1.0f};
    btConvexHullShape hull;
    // Points at one of the members above, so a copied QueryConvex would refer to the object it was
    // copied from. It stays null for types with no convex form, triangle meshes included, and
    // users must check it.
    btConvexShape* shape = nullptr;

    explicit QueryConvex(const Geometry& geometry)
    {
        switch (geometry.getType())
        {
        case GeometryType::eBOX:
            box = btBoxShape(ToBt(static_cast<const BoxGeometry&>(geometry).halfExtents));
            box.setMargin(0.0f);
            shape = &box;
            break;
        case GeometryType::eSPHERE:
            sphere = btSphereShape(static_cast<const SphereGeometry&>(geometry).radius);
            shape = &sphere;
            break;
        case GeometryType::eCAPSULE:
        {
            const CapsuleGeometry& c = static_cast<const CapsuleGeometry&>(geometry);
            // Bullet's height runs between the centres of the end spheres, so a halfHeight of 1.5
            // becomes 3.
            capsule = btCapsuleShapeX(c.radius, 2.0f * c.halfHeight);
            shape = &capsule;
            break;
        }
        case GeometryType::eCONVEXMESH:
        {
            const ConvexMeshGeometry& c = static_cast<const ConvexMeshGeometry&>(geometry);
            const MeshFrame frame{c.scale.scale, c.scale.rotation};
            // Scale and rotation are baked into the points, so the hull needs only the pose.
            // Passing false puts off the bounds update until recalcLocalAabb, which must follow
            // the loop.
            for (const Vec3& v : MeshAccess::Get(c.convexMesh)->vertices)
                hull.addPoint(ToBt(frame.PointFromMesh(v)), false);
            hull.recalcLocalAabb();
            hull.setMargin(0.0f);
            shape = &hull;
            break;
        }
        default:
            break;
        }
    }
};

// Distance works on shapes without their margins: a sphere is a point, a capsule a segment. It
// returns false when these cores intersect, which counts as overlap. Otherwise the gap is compared
// with the margins: spheres of radius 1 and 2 with centres 2.5 apart overlap, as 2.5 <= 3.
// Touching counts.
bool ConvexOverlap(const btConvexShape& a, const btTransform& ta, const btConvexShape& b,
                   const btTransform& tb)
{
    btGjkEpaSolver2::sResults results;
    if (!btGjkEpaSolver2::Distance(&a, ta, &b, tb, btVector3(1, 0, 0), results))
        return true;
    return results.distance <= a.getMarginNonVirtual() + b.getMarginNonVirtual();
}

struct TriangleOverlap : btTriangleCallback
{
    const btConvexShape* query = nullptr;
    btTransform queryInMesh;
    Vec3 scale;
    bool found = false;
    void processTriangle(btVector3* triangle, int, int) override
    {
        // The tree walk cannot be stopped from here, so later triangles are skipped cheaply once
        // one overlaps.
        if (found)
            return;
        // Bullet hands over unscaled vertices. Scaling them here puts them in the frame of
        // queryInMesh, so the triangle itself needs only the identity transform.
        const btVector3 s = ToBt(scale);
        btTriangleShape shape(triangle[0] * s, triangle[1] * s, triangle[2] * s);
        shape.setMargin(0.0f);
        found = ConvexOverlap(*query, queryInMesh, shape, btTransform::getIdentity());
    }
};

// Tests a convex against the triangles whose bounds meet its own. Scale stays out of the
// transforms, since a rigid pose cannot hold it: the triangles are scaled instead, and the query
// box is divided by the scale to search the unscaled tree.
bool MeshOverlap(const TriangleMeshGeometry& mesh, const Transform& meshPose, const Geometry& other,
                 const Transform& otherPose)
{
    QueryConvex convex(other);
    if (convex.shape == nullptr)
        return false;
    const MeshImpl& impl = *MeshAccess::Get(mesh.triangleMesh);
    // The query in the mesh's frame (rotation of the mesh scale included), triangles scaled there.
    const Transform meshFrame = meshPose * Transform(Vec3(), mesh.scale.rotation);
    const Transform inMesh = meshFrame.getInverse() * otherPose;
    const Bounds3 bounds = GeometryQuery::getWorldBounds(other, inMesh, 1.0f);
    const Vec3 s = mesh.scale.scale;
    const Vec3 a(bounds.minimum.x / s.x, bounds.minimum.y / s.y, bounds.minimum.z / s.z);
    const Vec3 b(bounds.maximum.x / s.x, bounds.maximum.y / s.y, bounds.maximum.z / s.z);
    TriangleOverlap callback;
    callback.query = convex.shape;
    callback.queryInMesh = ToBt(inMesh);
    callback.scale = s;
    // Dividing by a negative scale swaps the ends: 2 to 6 at scale -2 becomes -1 to -3, which has
    // to be reordered to -3 to -1 for the tree.
    const Vec3 lo(std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z));
    const Vec3 hi(std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z));
    impl.bvhShape->processAllTriangles(&callback, ToBt(lo), ToBt(hi));
    return callback.found;
}

// Separating-axis test of two boxes, exact.
bool BoxBox(const Vec3& ha, const Transform& pa, const Vec3& hb, const Transform& pb)
{
    const Vec3 A[3] = {pa.q.rotate(Vec3(1, 0, 0)), pa.q.rotate(Vec3(0, 1, 0)), pa.q.rotate(Vec3(0, 0, 1))};
    const Vec3 B[3] = {pb.q.rotate(Vec3(1, 0, 0)), pb.q.rotate(Vec3(0, 1, 0)), pb.q.rotate(Vec3(0, 0, 1))};
    const float ea[3] = {ha.x, ha.y, ha.z}, eb[3] = {hb.x, hb.y, hb.z};
    const Vec3 t = pb.p - pa.p;
    // Projects both boxes on the axis and compares the distance between centres with the sum of
    // their radii. The axis needs no normalising, as its length scales both sides alike. Unit half
    // extents with centres 2.5 apart along x give 2.5 > 2, so they are separated; exact contact is
    // not.
    auto separated = [&](const Vec3& axis)
    {
        // The cross product of near-parallel edges is almost zero and defines no direction.
        // Skipping it loses nothing, because the face axes cover that case.
        if (axis.dot(axis) < 1e-12f)
            return false;
        float ra = 0.0f, rb = 0.0f;
        for (int i = 0; i < 3; ++i)
        {
            ra += ea[i] * std::fabs(A[i].dot(axis));
            rb += eb[i] * std::fabs(B[i].dot(axis));
        }
        return std::fabs(t.dot(axis)) > ra + rb;
    };
    for (int i = 0; i < 3; ++i)
    {
        if (separated(A[i]) || separated(B[i]))
            return false;
    }
    // The face normals alone miss boxes that pass edge to edge, so the nine edge pairs are tried
    // as well. Only when no axis separates them do the boxes overlap.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            if (separated(A[i].cross(B[j])))
                return false;
    return true;
}
} // namespace

// Height fields and invalid poses give false, as do two triangle meshes. The mesh cases come
// before the convex one because QueryConvex has no shape for a mesh.
bool GeometryQuery::overlap(const Geometry& g0, const Transform& p0, const Geometry& g1, const Transform& p1)
{
    const GeometryType t0 = g0.getType(), t1 = g1.getType();
    if (t0 == GeometryType::eHEIGHTFIELD || t1 == GeometryType::eHEIGHTFIELD || !p0.isValid() ||
        !p1.isValid())
        return false;
    if (t0 == GeometryType::eBOX && t1 == GeometryType::eBOX)
        return BoxBox(static_cast<const BoxGeometry&>(g0).halfExtents, p0,
                      static_cast<const BoxGeometry&>(g1).halfExtents, p1);
    if (t0 == GeometryType::eTRIANGLEMESH && t1 == GeometryType::eTRIANGLEMESH)
        return false;
    if (t0 == GeometryType::eTRIANGLEMESH)
        return MeshOverlap(static_cast<const TriangleMeshGeometry&>(g0), p0, g1, p1);
    // Overlap is symmetric, so the arguments are swapped to put the mesh first, each geometry
    // keeping its own pose.
    if (t1 == GeometryType::eTRIANGLEMESH)
        return MeshOverlap(static_cast<const TriangleMeshGeometry&>(g1), p1, g0, p0);
    QueryConvex a(g0), b(g1);
    if (a.shape == nullptr || b.shape == nullptr)
        return false;
    return ConvexOverlap(*a.shape, ToBt(p0), *b.shape, ToBt(p1));
}
} // namespace PhysicsKit
