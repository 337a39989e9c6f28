/*
 * Tests boxes, spheres and rays for overlap, distance and containment, and computes bounds for
 * batches of rays. Boxes come as center and extent or as min and max. Both sphere tests rest on
 * SqrDistancePointAABB, except that a non-uniformly scaled box is measured in world space instead,
 * and IntersectAnyAABB rests on IntersectAABBAABB. Touching counts as overlap between boxes unless
 * the strict variant is used, but not between a box and a sphere. Functions that return bool write
 * their outputs only on success.
 */
#include "Runtime/Core/Geometry/Intersection.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Runtime/Core/Math/Matrix4x4.h"
#include "Runtime/Core/Misc/ModuleInterfaces.h"

float SqrDistancePointAABB(const Vector3f& p, const AABB& box)
{
    // Only axes on which the point is outside contribute. For a box at 0 with extents 1 and the
    // point (3, 1, -2) the sum is 4 + 0 + 1 = 5.
    float sqrDistance = 0.0f;
    for (int i = 0; i < 3; ++i)
    {
        const float lo = box.m_Center[i] - box.m_Extent[i];
        const float hi = box.m_Center[i] + box.m_Extent[i];
        if (p[i] < lo)
        {
            const float delta = lo - p[i];
            sqrDistance += delta * delta;
        }
        else if (p[i] > hi)
        {
            const float delta = p[i] - hi;
            sqrDistance += delta * delta;
        }
    }
    return sqrDistance;
}

void ClosestPointOnAABB(const Vector3f& p, const AABB& box, Vector3f& outPoint, float& outSqrDistance)
{
    Vector3f offset = p - box.m_Center;
    float sqrDistance = 0.0f;
    for (int i = 0; i < 3; ++i)
    {
        const float e = box.m_Extent[i];
        // A reference, so clamping d changes offset itself, which then leads from the center to
        // the closest point.
        float& d = offset[i];
        if (d < -e)
        {
            const float delta = d + e;
            sqrDistance += delta * delta;
            d = -e;
        }
        else if (d > e)
        {
            const float delta = d - e;
            sqrDistance += delta * delta;
            d = e;
        }
    }
    outSqrDistance = sqrDistance;
    // Inside the box p is returned as it is, because subtracting and adding the center again could
    // change it by rounding.
    outPoint = sqrDistance == 0.0f ? p : box.m_Center + offset;
}

bool IntersectAABBAABB(const AABB& a, const AABB& b)
{
    // The negated compare makes NaN count as no overlap. Centers 0 and 3 with extents 1 and 2
    // touch, and 3 <= 3 passes here but fails in the strict variant.
    for (int i = 0; i < 3; ++i)
        if (!(std::fabs(a.m_Center[i] - b.m_Center[i]) <= a.m_Extent[i] + b.m_Extent[i]))
            return false;
    return true;
}

bool IntersectAABBAABBStrict(const AABB& a, const AABB& b)
{
    for (int i = 0; i < 3; ++i)
        if (!(std::fabs(a.m_Center[i] - b.m_Center[i]) < a.m_Extent[i] + b.m_Extent[i]))
            return false;
    return true;
}

bool IsAABBInsideAABB(const AABB& inner, const AABB& outer)
{
    const Vector3f innerMin = inner.GetMin(), innerMax = inner.GetMax();
    const Vector3f outerMin = outer.GetMin(), outerMax = outer.GetMax();
    // Shared faces count as inside, so a box is inside itself.
    for (int i = 0; i < 3; ++i)
        if (!(innerMin[i] >= outerMin[i] && innerMax[i] <= outerMax[i]))
            return false;
    return true;
}

bool IntersectMinMaxAABB(const MinMaxAABB& a, const MinMaxAABB& b)
{
    // Unlike the center and extent test, this form lets NaN through: both compares fail and the
    // axis is not rejected.
    for (int i = 0; i < 3; ++i)
        if (a.m_Min[i] > b.m_Max[i] || a.m_Max[i] < b.m_Min[i])
            return false;
    return true;
}

bool IntersectionAABBAABB(const MinMaxAABB& a, const MinMaxAABB& b, MinMaxAABB& out)
{
    if (!IntersectMinMaxAABB(a, b))
        return false;
    // Boxes that only touch give a result without thickness: 0..2 and 2..5 become 2..2.
    out.m_Min = Max(a.m_Min, b.m_Min);
    out.m_Max = Min(a.m_Max, b.m_Max);
    return true;
}

bool IntersectAABBSphere(const AABB& box, const Sphere& sphere)
{
    // The strict compare means that a sphere of radius 0 never hits, even with its center inside
    // the box.
    return SqrDistancePointAABB(sphere.m_Center, box) < sphere.m_Radius * sphere.m_Radius;
}

bool IntersectRayAABB(const Ray& ray, const AABB& box, float& outEnter, float& outExit)
{
    const Vector3f d = box.m_Center - ray.m_Origin;
    // Starting below zero lets enter go negative for an origin inside the box.
    float enter = -kInfinity;
    float exit = kInfinity;
    for (int i = 0; i < 3; ++i)
    {
        const float dir = ray.m_Direction[i];
        const float e = box.m_Extent[i];
        if (dir == 0.0f)
        {
            // Parallel to the slab: 1/0 would give inf * 0 = NaN for an origin on a face. The slab
            // either holds the whole line (faces included) or none of it; a NaN origin or box holds
            // none of it.
            if (!(d[i] + e >= 0.0f && d[i] - e <= 0.0f))
                return false;
            continue;
        }
        const float r = 1.0f / dir;
        // The faces lie at d + e and d - e as seen from the origin. For direction 1, d 5 and e 1
        // this gives 6 and 4, and the min and max below sort them for either sign of the
        // direction.
        const float t1 = r * (d[i] + e);
        const float t2 = r * (d[i] - e);
        exit = FloatMin(exit, FloatMax(t1, t2));
        enter = FloatMax(enter, FloatMin(t1, t2));
        // Written so that NaN distances reject as well.
        if (!(exit >= enter && exit >= 0.0f))
            return false;
    }
    // Both values count in lengths of the ray's direction, which is not normalized here. A zero
    // direction with the origin inside leaves them at -kInfinity and kInfinity.
    outEnter = enter;
    outExit = exit;
    return true;
}

bool IntersectRayAABB(const Ray& ray, const AABB& box, float& outEnter)
{
    float exit;
    return IntersectRayAABB(ray, box, outEnter, exit);
}

bool IntersectTransformedAABBSphere(const AABB& localBox, const Matrix4x4f& transform, uint32_t transformKind,
                                    const Sphere& sphere)
{
    const Vector3f axes[3] = {transform.GetAxisX(), transform.GetAxisY(), transform.GetAxisZ()};
    const Vector3f origin = transform.GetPosition();
    const Vector3f& c = localBox.m_Center;
    const Vector3f& e = localBox.m_Extent;
    const float r = sphere.m_Radius;

    // Under non-uniform scale the sphere would turn into an ellipsoid in box space, so this branch
    // measures along the box's face normals in world space.
    if (transformKind & kTransformKindNonUniformScale)
    {
        const Vector3f worldCenter = origin + axes[0] * c.x + axes[1] * c.y + axes[2] * c.z;
        const Vector3f v = sphere.m_Center - worldCenter;
        if (SqrMagnitude(v) < r * r)
            return true;

        Vector3f unit[3];
        float lengths[3];
        for (int i = 0; i < 3; ++i)
        {
            lengths[i] = Magnitude(axes[i]);
            // An axis scaled to zero stays a zero vector instead of being divided by 0.
            unit[i] = lengths[i] > 0.0f ? axes[i] / lengths[i] : axes[i];
        }
        // The largest cosine between two axes: 0 for a right-angled box, and above 1e-4 it is
        // treated as skewed.
        const float skew =
            FloatMax(FloatMax(std::fabs(Dot(unit[0], unit[1])), std::fabs(Dot(unit[1], unit[2]))),
                     std::fabs(Dot(unit[2], unit[0])));

        Vector3f normals[3];
        float halfThickness[3];
        const bool orthogonal = !(skew > 1e-4f);
        if (!orthogonal)
        {
            // Face normals of a skewed box: the columns of the inverse transpose of its axes.
            Matrix4x4f axesMatrix;
            axesMatrix.SetBasisTransposed(unit[0], unit[1], unit[2]);
            Matrix4x4f inverse;
            axesMatrix.Invert3x3(inverse);
            inverse.Transpose();
            for (int i = 0; i < 3; ++i)
            {
                const Vector3f column(inverse.Get(0, i), inverse.Get(1, i), inverse.Get(2, i));
                const float len = Magnitude(column);
                // A zero normal makes both the projection and the thickness 0, so this pair of
                // faces cannot reject the sphere.
                normals[i] = len > 1e-5f ? column / len : Vector3f::zero;
                // The distance from center to face is the half edge projected on the normal:
                // extent 1 on an axis of length 2 leaning 60 degrees gives 1.
                halfThickness[i] = std::fabs(e[i] * Dot(axes[i], normals[i]));
            }
        }
        else
        {
            for (int i = 0; i < 3; ++i)
            {
                normals[i] = unit[i];
                halfThickness[i] = std::fabs(e[i] * lengths[i]);
            }
        }

        float gaps[3];
        for (int i = 0; i < 3; ++i)
            gaps[i] = FloatMax(0.0f, std::fabs(Dot(v, normals[i])) - halfThickness[i]);
        // Skewed normals are not perpendicular, so their gaps cannot be summed as squares. The
        // largest gap is at most the true distance, so a sphere near an edge may be accepted
        // without touching. In the right-angled case the sum is exact: gaps 3, 4 and 0 need a
        // radius above 5.
        if (!orthogonal)
            return FloatMax(FloatMax(gaps[0], gaps[1]), gaps[2]) < r;
        return gaps[0] * gaps[0] + gaps[1] * gaps[1] + gaps[2] * gaps[2] < r * r;
    }

    // Rotation and translation, possibly with uniform scale: move the sphere into box space.
    const float f = transformKind != 0 ? 1.0f / Magnitude(axes[0]) : 1.0f;
    const Vector3f rel = sphere.m_Center - origin;
    // The axes still carry the scale, so each dot product holds it twice. At scale 2 a local x of
    // 3 lies 6 away, the dot product is 12, and 12 * 0.25 gives 3 again; the radius needs the
    // factor only once.
    const float f2 = f * f;
    const Vector3f localCenter(Dot(rel, axes[0]) * f2, Dot(rel, axes[1]) * f2, Dot(rel, axes[2]) * f2);
    const float localRadius = f * r;
    return SqrDistancePointAABB(localCenter, localBox) < localRadius * localRadius;
}

bool IntersectAnyAABB(const BatchedRaycast& box, const AABB* boxes, size_t count)
{
    // Halving before adding avoids overflow for large coordinates. From 2 to 6 the halves are 1
    // and 3, which gives center 4 and extent 2.
    const Vector3f half(box.from.x * 0.5f, box.from.y * 0.5f, box.from.z * 0.5f);
    const Vector3f otherHalf(box.to.x * 0.5f, box.to.y * 0.5f, box.to.z * 0.5f);
    const AABB span(half + otherHalf,
                    Vector3f(std::fabs(otherHalf.x - half.x), std::fabs(otherHalf.y - half.y),
                             std::fabs(otherHalf.z - half.z)));
    // The test uses the box around the segment, not the segment, so a diagonal one can report a
    // box it passes by.
    for (size_t i = 0; i < count; ++i)
        if (IntersectAABBAABB(span, boxes[i]))
            return true;
    return false;
}

MinMaxAABB MinMaxAABBFromPoints(const dynamic_array<BatchedRaycast>& records)
{
    const float inf = std::numeric_limits<float>::infinity();
    // An inverted start lets the first point set both ends; an empty list returns this inverted
    // box.
    Vector3f lo(inf, inf, inf), hi(-inf, -inf, -inf);
    for (const BatchedRaycast& record : records)
    {
        for (const Vector3f* p : {&record.from, &record.to})
        {
            // The argument order matters: std::min and std::max return the first argument when the
            // compare fails, so a NaN coordinate is skipped.
            lo = Vector3f(std::min(lo.x, p->x), std::min(lo.y, p->y), std::min(lo.z, p->z));
            hi = Vector3f(std::max(hi.x, p->x), std::max(hi.y, p->y), std::max(hi.z, p->z));
        }
    }
    return MinMaxAABB(lo, hi);
}
