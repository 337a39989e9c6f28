/*
 * Pixel rectangle and projection math in free functions that share no state. ProjectPoint and
 * UnprojectPoint undo each other when given matching matrices: both take x and y in viewport
 * pixels and z as distance along the view direction. On degenerate input they return false with a
 * zero vector instead of passing NaN on.
 */
#include "Runtime/Camera/CameraUtility.h"

#include <algorithm>
#include <cmath>

namespace
{
// A size of 0 (or NaN) would divide by zero.
bool IsUsableViewport(const Rectf& viewport)
{
    return viewport.width != 0.0f && viewport.height != 0.0f && std::isfinite(viewport.width) &&
           std::isfinite(viewport.height);
}

// NaN and infinity fail too: a plain |w| test lets NaN through.
bool IsUsableW(float w)
{
    return std::isfinite(w) && std::fabs(w) > 1e-7f;
}

bool IsFinite(const Vector3f& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}
} // namespace

RectInt RoundRectToPixels(const Rectf& rect)
{
    // The width is the difference of two rounded edges, so at non-negative coordinates adjoining
    // rectangles stay flush. For x 0.4 and width 10.2 the edges are 0 and 11, giving 11 where
    // rounding the width alone gives 10.
    RectInt out;
    out.x = (int32_t)std::floor(rect.x + 0.5f);
    out.y = (int32_t)std::floor(rect.y + 0.5f);
    out.width = (int32_t)(rect.x + rect.width + 0.5f) - out.x;
    out.height = (int32_t)(rect.y + rect.height + 0.5f) - out.y;
    return out;
}

void ClampRectToRect(Rectf& rect, const Rectf& bounds)
{
    // The far edges are taken before x and y move. A rect from 120 to 130 against bounds 0 to 100
    // gives 100 - 120, which is clamped to width 0.
    const float right = std::min(rect.GetXMax(), bounds.GetXMax());
    const float top = std::min(rect.GetYMax(), bounds.GetYMax());
    rect.x = std::max(rect.x, bounds.x);
    rect.y = std::max(rect.y, bounds.y);
    rect.width = std::max(right - rect.x, 0.0f);
    rect.height = std::max(top - rect.y, 0.0f);
}

// Inside means -w <= x, y, z <= w in clip space, so each plane is row 3 plus or minus another row,
// positive inward: left, right, bottom, top, near, far.
void ExtractFrustumPlanes(const Matrix4x4f& m, Plane out[6])
{
    const Vector4f r0 = m.GetRow(0), r1 = m.GetRow(1), r2 = m.GetRow(2), r3 = m.GetRow(3);
    const Vector4f planes[6] = {r3 + r0, r3 - r0, r3 + r1, r3 - r1, r3 + r2, r3 - r2};
    for (int i = 0; i < 6; ++i)
    {
        const Vector4f& p = planes[i];
        const float length = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
        const float inv = length > 0.0f ? 1.0f / length : 0.0f;
        out[i].SetABCD(p.x * inv, p.y * inv, p.z * inv, p.w * inv);
    }
}

bool ProjectPoint(const Vector3f& p, const Matrix4x4f& cameraToWorld, const Matrix4x4f& worldToClip,
                  const Rectf& viewport, Vector3f& out)
{
    const Vector4f row3 = worldToClip.GetRow(3);
    const float w = row3.x * p.x + row3.y * p.y + row3.z * p.z + row3.w;
    if (!IsUsableW(w) || !IsUsableViewport(viewport))
    {
        out = Vector3f(0.0f, 0.0f, 0.0f);
        return false;
    }
    const Vector3f clip = worldToClip.MultiplyPoint3(p);
    const Vector3f camera(cameraToWorld.Get(0, 3), cameraToWorld.Get(1, 3), cameraToWorld.Get(2, 3));
    const Vector3f back(cameraToWorld.Get(0, 2), cameraToWorld.Get(1, 2), cameraToWorld.Get(2, 2));
    out.x = viewport.x + (clip.x / w + 1.0f) * viewport.width * 0.5f;
    out.y = viewport.y + (clip.y / w + 1.0f) * viewport.height * 0.5f;
    // Column 2 points backward, hence the negation; a point behind the camera gets a negative z
    // and is not rejected.
    out.z = Dot(p - camera, -back);
    if (!IsFinite(out))
    {
        out = Vector3f(0.0f, 0.0f, 0.0f);
        return false;
    }
    return true;
}

bool UnprojectPoint(const Vector3f& p, const Matrix4x4f& cameraToWorld, const Matrix4x4f& clipToWorld,
                    const Rectf& viewport, Vector3f& out)
{
    out = Vector3f(0.0f, 0.0f, 0.0f);
    if (!IsUsableViewport(viewport))
        return false;
    const float e = (p.x - viewport.x) * 2.0f / viewport.width - 1.0f;
    const float f = (p.y - viewport.y) * 2.0f / viewport.height - 1.0f;
    const Vector4f r3 = clipToWorld.GetRow(3);
    // Depth 0.95 merely picks some point on the pixel's ray; it is moved to depth p.z below.
    const float w = r3.x * e + r3.y * f + r3.z * 0.95f + r3.w;
    if (!IsUsableW(w))
        return false;
    const Vector3f point = clipToWorld.MultiplyPoint3(Vector3f(e, f, 0.95f)) / w;
    const Vector3f camera(cameraToWorld.Get(0, 3), cameraToWorld.Get(1, 3), cameraToWorld.Get(2, 3));
    const Vector3f forward =
        -Vector3f(cameraToWorld.Get(0, 2), cameraToWorld.Get(1, 2), cameraToWorld.Get(2, 2));
    const float d = Dot(point - camera, forward);
    // Written as a negated comparison so that NaN is rejected too.
    if (!(std::fabs(d) >= 1e-6f))
        return false;
    Vector3f result;
    // A last row of 0, 0, 0, 1 means parallel rays, so the point slides along forward; otherwise
    // it scales from the camera. With d 20 and p.z 5, that is 15 back or a quarter of the ray.
    if (r3.x == 0.0f && r3.y == 0.0f && r3.z == 0.0f && r3.w == 1.0f)
        result = point - forward * (d - p.z);
    else
        result = camera + (point - camera) * (p.z / d);
    if (!IsFinite(result))
        return false;
    out = result;
    return true;
}

void GetOrthoMatrixForRect(const Rectf& rect, Matrix4x4f& out)
{
    out.SetOrtho(rect.x, rect.GetXMax(), rect.y, rect.GetYMax(), -1.0f, 100.0f);
}
