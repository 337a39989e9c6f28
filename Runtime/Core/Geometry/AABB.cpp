/*
 * Point test and matrix transform for centre-and-extent boxes, and corner listing for min/max
 * boxes.
 */
#include "Runtime/Core/Geometry/AABB.h"

#include <cmath>

#include "Runtime/Core/Math/Matrix4x4.h"

bool AABB::ContainsPoint(const Vector3f& p) const
{
    for (int i = 0; i < 3; ++i)
    {
        // A NaN coordinate fails both comparisons and so counts as inside.
        if (p[i] < m_Center[i] - m_Extent[i] || p[i] > m_Center[i] + m_Extent[i])
            return false;
    }
    return true;
}

void TransformAABB(const AABB& box, const Matrix4x4f& m, AABB& out)
{
    const Vector3f center = m.MultiplyPoint3(box.m_Center);
    const Vector3f& e = box.m_Extent;
    Vector3f extent;
    // Absolute values reach the farthest corner on each axis: row (0, -1, 0) with e = (1, 2, 3)
    // gives 2, not -2.
    for (int i = 0; i < 3; ++i)
        extent[i] =
            std::fabs(m.Get(i, 0) * e.x) + std::fabs(m.Get(i, 1) * e.y) + std::fabs(m.Get(i, 2) * e.z);
    // Stored only now because e refers into box, so out may be box itself.
    out.m_Center = center;
    out.m_Extent = extent;
}

void GetMinMaxAABBCorners(const MinMaxAABB& box, Vector3f out[8])
{
    const Vector3f& lo = box.m_Min;
    const Vector3f& hi = box.m_Max;
    out[0] = Vector3f(lo.x, lo.y, lo.z);
    out[1] = Vector3f(hi.x, lo.y, lo.z);
    out[2] = Vector3f(hi.x, hi.y, lo.z);
    out[3] = Vector3f(lo.x, hi.y, lo.z);
    out[4] = Vector3f(lo.x, lo.y, hi.z);
    out[5] = Vector3f(hi.x, lo.y, hi.z);
    out[6] = Vector3f(hi.x, hi.y, hi.z);
    out[7] = Vector3f(lo.x, hi.y, hi.z);
}
