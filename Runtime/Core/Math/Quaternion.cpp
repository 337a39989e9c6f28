/*
 * Converts rotations between quaternions and matrices, builds them from a viewing direction, and
 * interpolates between them. Both quaternion-to-matrix functions share one template that computes
 * the nine rotation elements and hands them to a setter. In the other direction, the 4x4 and
 * look-rotation functions go through a 3x3 matrix to reach the same extraction routine. Quaternion
 * inputs are used without normalisation, so callers must supply unit length.
 */
#include "Runtime/Core/Math/Quaternion.h"

#include "Runtime/Core/Math/FloatConversion.h"
#include "Runtime/Core/Math/Matrix3x3.h"
#include "Runtime/Core/Math/Matrix4x4.h"

Vector3f RotateVectorByQuat(const Quaternionf& q, const Vector3f& v)
{
    // v + 2w(u x v) + 2u x (u x v), with u the vector part.
    const Vector3f u(q.x, q.y, q.z);
    // For a quarter turn about z, q = (0, 0, 0.7071, 0.7071), and v = (1, 0, 0), t is (0, 1.4142,
    // 0). Then t * w adds (0, 1, 0) and Cross(u, t) adds (-1, 0, 0), giving (0, 1, 0).
    const Vector3f t = Cross(u, v) * 2.0f;
    return v + t * q.w + Cross(u, t);
}

namespace
{
// Element (row, column) of the rotation matrix of q, written through set(row, column, value).
template <class Setter> void WriteRotation(const Quaternionf& q, Setter set)
{
    // Doubling first lets every later product carry the factor 2 of the rotation formula. The 1 -
    // (...) diagonal holds only for unit length; another length gives a matrix that is not a pure
    // rotation.
    const float x2 = q.x * 2.0f, y2 = q.y * 2.0f, z2 = q.z * 2.0f;
    const float xx = q.x * x2, yy = q.y * y2, zz = q.z * z2;
    const float xy = q.x * y2, xz = q.x * z2, yz = q.y * z2;
    const float wx = q.w * x2, wy = q.w * y2, wz = q.w * z2;

    set(0, 0, 1.0f - (yy + zz));
    set(1, 0, xy + wz);
    set(2, 0, xz - wy);

    set(0, 1, xy - wz);
    set(1, 1, 1.0f - (xx + zz));
    set(2, 1, yz + wx);

    set(0, 2, xz + wy);
    set(1, 2, yz - wx);
    set(2, 2, 1.0f - (xx + yy));
}
} // namespace

void QuaternionToMatrix3x3(const Quaternionf& q, Matrix3x3f& out)
{
    WriteRotation(q, [&out](int r, int c, float v) { out.Get(r, c) = v; });
}

void QuaternionToMatrix4x4(const Quaternionf& q, Matrix4x4f& out)
{
    WriteRotation(q, [&out](int r, int c, float v) { out.Get(r, c) = v; });
    // The setter covers only the upper 3x3. These writes fill the bottom row (3, 7, 11), the
    // translation column (12 to 14) and the corner, so nothing of out's former content survives.
    out.m_Data[3] = 0.0f;
    out.m_Data[7] = 0.0f;
    out.m_Data[11] = 0.0f;
    out.m_Data[12] = 0.0f;
    out.m_Data[13] = 0.0f;
    out.m_Data[14] = 0.0f;
    out.m_Data[15] = 1.0f;
}

// Expects a rotation matrix without scale. It derives the component that is safely away from zero
// from the diagonal, then the others from off-diagonal sums or differences divided by it.
void Matrix3x3ToQuaternion(const Matrix3x3f& m, Quaternionf& out)
{
    const float trace = m.Get(0, 0) + m.Get(1, 1) + m.Get(2, 2);
    Quaternionf q;
    if (trace > 0.0f)
    {
        float s = std::sqrt(trace + 1.0f);
        q.w = 0.5f * s;
        s = 0.5f / s;
        q.x = (m.Get(2, 1) - m.Get(1, 2)) * s;
        q.y = (m.Get(0, 2) - m.Get(2, 0)) * s;
        q.z = (m.Get(1, 0) - m.Get(0, 1)) * s;
    }
    else
    {
        // With trace at or below zero w may be near zero, so the largest diagonal element selects
        // x, y or z as divisor. For a half turn about x the diagonal is (1, -1, -1): i = 0, the
        // root is 2, x = 1 and w = 0.
        int i = m.Get(1, 1) > m.Get(0, 0) ? 1 : 0;
        if (m.Get(2, 2) > m.Get(i, i))
            i = 2;
        const int j = (i + 1) % 3;
        const int k = (j + 1) % 3;
        float s = std::sqrt(m.Get(i, i) - m.Get(j, j) - m.Get(k, k) + 1.0f);
        // Indexes x, y and z as 0, 1 and 2, which relies on their declaration order in
        // Quaternionf.
        float* v = &q.x;
        v[i] = 0.5f * s;
        s = 0.5f / s;
        q.w = (m.Get(k, j) - m.Get(j, k)) * s;
        v[j] = (m.Get(j, i) + m.Get(i, j)) * s;
        v[k] = (m.Get(k, i) + m.Get(i, k)) * s;
    }
    // Removes the length error left by rounding or by a slightly non-orthogonal matrix.
    out = q / Magnitude(q);
}

void Matrix4x4ToQuaternion(const Matrix4x4f& m, Quaternionf& out)
{
    Matrix3x3ToQuaternion(Matrix3x3f(m), out);
}

bool LookRotationToMatrix(const Vector3f& forward, const Vector3f& up, Matrix3x3f& out)
{
    // Every test is written so that a NaN or infinite input fails it.
    const float len = Magnitude(forward);
    if (!(len >= 1e-5f))
    {
        out.SetIdentity();
        return false;
    }
    const Vector3f z = forward / len;
    // Up is not normalised, so the threshold below rejects a very short up as well as one parallel
    // to forward. Forward (0, 0, 2) with up (0, 1, 0) gives z = (0, 0, 1), x = (1, 0, 0), y = (0,
    // 1, 0).
    Vector3f x = Cross(up, z);
    const float xlen = Magnitude(x);
    if (!(xlen >= 1e-5f))
    {
        out.SetIdentity();
        return false;
    }
    x /= xlen;
    const Vector3f y = Cross(z, x);
    if (!(Abs(SqrMagnitude(y) - 1.0f) <= 1e-6f))
        return false;
    out.SetColumn(0, x);
    out.SetColumn(1, y);
    out.SetColumn(2, z);
    return true;
}

bool LookRotationToQuaternion(const Vector3f& forward, const Vector3f& up, Quaternionf& out)
{
    Matrix3x3f m;
    if (!LookRotationToMatrix(forward, up, m))
        return false;
    Matrix3x3ToQuaternion(m, out);
    return true;
}

Quaternionf QuaternionSlerp(const Quaternionf& a, const Quaternionf& inB, float t)
{
    Quaternionf b = inB;
    float d = Dot(a, b);
    if (d < 0.0f)
    {
        // Take the shorter arc.
        d = -d;
        // A quaternion and its negation describe the same rotation, so the flip changes only the
        // path, not the end point.
        b = -b;
    }
    // Below 0.95 the angle exceeds about 18 degrees, so dividing by its sine is well conditioned.
    // At d = 0 and t = 0.5 both weights are 0.7071 and the divisor is 1. t is not clamped.
    if (d < 0.95f)
    {
        const float angle = std::acos(d);
        const float sinAngle = std::sin(angle);
        const float wa = std::sin((1.0f - t) * angle);
        const float wb = std::sin(t * angle);
        return (b * wb + a * wa) / sinAngle;
    }
    // Nearly parallel: the linear path, renormalised.
    const Quaternionf r = a + (b - a) * t;
    return r / Magnitude(r);
}
