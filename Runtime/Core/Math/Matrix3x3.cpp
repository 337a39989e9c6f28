/*
 * Builds, multiplies, compares and inverts 3x3 matrices, and finds the rotation between two
 * directions. Storage is column-major, so the diagonal sits at 0, 4 and 8. SetFromToRotation
 * copies over the row-major result of FromToRotation, while Invert borrows the general 4x4
 * elimination. The setters return the matrix itself so that calls can be chained.
 */
#include "Runtime/Core/Math/Matrix3x3.h"

#include "Runtime/Core/Math/Matrix4x4.h"

Matrix3x3f::Matrix3x3f(float m00, float m01, float m02, float m10, float m11, float m12, float m20, float m21,
                       float m22)
{
    Get(0, 0) = m00;
    Get(0, 1) = m01;
    Get(0, 2) = m02;
    Get(1, 0) = m10;
    Get(1, 1) = m11;
    Get(1, 2) = m12;
    Get(2, 0) = m20;
    Get(2, 1) = m21;
    Get(2, 2) = m22;
}

Matrix3x3f::Matrix3x3f(const Matrix4x4f& m)
{
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            Get(r, c) = m.Get(r, c);
}

Matrix3x3f& Matrix3x3f::SetIdentity()
{
    SetZero();
    m_Data[0] = m_Data[4] = m_Data[8] = 1.0f;
    return *this;
}

Matrix3x3f& Matrix3x3f::SetZero()
{
    for (float& v : m_Data)
        v = 0.0f;
    return *this;
}

Matrix3x3f& Matrix3x3f::SetScale(const Vector3f& s)
{
    SetZero();
    m_Data[0] = s.x;
    m_Data[4] = s.y;
    m_Data[8] = s.z;
    return *this;
}

Matrix3x3f& Matrix3x3f::SetFromToRotation(const Vector3f& from, const Vector3f& to)
{
    float mtx[3][3];
    FromToRotation(from.GetPtr(), to.GetPtr(), mtx);
    // Copied by row and column: mtx is row-major, so a straight memory copy would store the
    // transpose, which turns the opposite way.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            Get(r, c) = mtx[r][c];
    return *this;
}

Matrix3x3f& Matrix3x3f::Transpose()
{
    float t = Get(0, 1);
    Get(0, 1) = Get(1, 0);
    Get(1, 0) = t;
    t = Get(0, 2);
    Get(0, 2) = Get(2, 0);
    Get(2, 0) = t;
    t = Get(1, 2);
    Get(1, 2) = Get(2, 1);
    Get(2, 1) = t;
    return *this;
}

bool Matrix3x3f::Invert()
{
    // Widening adds a last row and column of 0, 0, 0, 1, which leaves the 3x3 inverse in the
    // upper-left block of the 4x4 inverse.
    Matrix4x4f m(*this);
    const bool ok = InvertMatrix4x4Full(&m, &m);
    *this = Matrix3x3f(m);
    return ok;
}

bool Matrix3x3f::InvertTranspose()
{
    const bool ok = Invert();
    Transpose();
    return ok;
}

Matrix3x3f& Matrix3x3f::operator*=(const Matrix3x3f& other)
{
    *this = *this * other;
    return *this;
}

bool Matrix3x3f::operator==(const Matrix3x3f& o) const
{
    for (int i = 0; i < 9; ++i)
        if (m_Data[i] != o.m_Data[i])
            return false;
    return true;
}

Matrix3x3f operator*(const Matrix3x3f& a, const Matrix3x3f& b)
{
    Matrix3x3f out;
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            out.Get(r, c) = a.Get(r, 0) * b.Get(0, c) + a.Get(r, 1) * b.Get(1, c) + a.Get(r, 2) * b.Get(2, c);
    return out;
}

void FromToRotation(const float from[3], const float to[3], float mtx[3][3])
{
    const float e = from[0] * to[0] + from[1] * to[1] + from[2] * to[2];
    // For unit vectors e is the cosine of the angle. Near 1 the cross product below shrinks
    // towards zero and h would approach 0/0, so the identity is used.
    if ((double)e > 0.999999)
    {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                mtx[r][c] = r == c ? 1.0f : 0.0f;
        return;
    }
    if ((double)e < -0.999999)
    {
        // Opposite directions: half a turn about an axis perpendicular to from.
        float left[3] = {0.0f, from[2], -from[1]};
        // left starts as from x (1, 0, 0), which vanishes when from lies along x; the y axis then
        // takes over. With from = (1, 0, 0), left becomes (0, 0, 1), up (0, 1, 0) and the matrix
        // diag(-1, 1, -1).
        if ((double)(left[1] * left[1] + left[2] * left[2]) < 1e-6)
        {
            left[0] = -from[2];
            left[1] = 0.0f;
            left[2] = from[0];
        }
        const float invLen = 1.0f / std::sqrt(left[0] * left[0] + left[1] * left[1] + left[2] * left[2]);
        left[0] *= invLen;
        left[1] *= invLen;
        left[2] *= invLen;
        const float up[3] = {left[1] * from[2] - left[2] * from[1], left[2] * from[0] - left[0] * from[2],
                             left[0] * from[1] - left[1] * from[0]};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                mtx[i][j] = up[i] * up[j] - from[i] * from[j] - left[i] * left[j];
        return;
    }
    const float v[3] = {from[1] * to[2] - from[2] * to[1], from[2] * to[0] - from[0] * to[2],
                        from[0] * to[1] - from[1] * to[0]};
    // For unit inputs h equals 1 / (1 + e), so no angle or sine is needed. Turning x into y gives
    // v = (0, 0, 1), e = 0, h = 1 and the rows (0, -1, 0), (1, 0, 0), (0, 0, 1).
    const float h = (1.0f - e) / (v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    const float hvx = h * v[0];
    const float hvz = h * v[2];
    const float hvxy = hvx * v[1];
    const float hvxz = hvx * v[2];
    const float hvyz = hvz * v[1];
    mtx[0][0] = e + hvx * v[0];
    mtx[0][1] = hvxy - v[2];
    mtx[0][2] = hvxz + v[1];
    mtx[1][0] = hvxy + v[2];
    mtx[1][1] = e + h * v[1] * v[1];
    mtx[1][2] = hvyz - v[0];
    mtx[2][0] = hvxz - v[1];
    mtx[2][1] = hvyz + v[0];
    mtx[2][2] = e + hvz * v[2];
}
