/*
 * Builds transforms and projections, combines them and applies them to points. The builders
 * overwrite the matrix, whereas Scale, Translate and operator*= multiply on the right, so the step
 * chained last acts on a point first. The projections look down -z and map the near plane to depth
 * -1 and the far plane to 1; after a perspective one, points need the division in
 * PerspectiveMultiplyPoint3. Products and transposes go through a temporary, so a matrix may be
 * its own operand.
 */
#include "Runtime/Core/Math/Matrix4x4.h"

#include <cmath>

#include "Runtime/Core/Math/FloatConversion.h"

Matrix4x4f::Matrix4x4f(const float (&data)[16])
{
    for (int i = 0; i < 16; ++i)
        m_Data[i] = data[i];
}

Matrix4x4f::Matrix4x4f(const Matrix3x3f& other)
{
    for (int c = 0; c < 3; ++c)
    {
        for (int r = 0; r < 3; ++r)
            Get(r, c) = other.Get(r, c);
        Get(3, c) = 0.0f;
        Get(c, 3) = 0.0f;
    }
    m_Data[15] = 1.0f;
}

Matrix4x4f::Matrix4x4f(const float (&data3x3)[9])
{
    for (int c = 0; c < 3; ++c)
    {
        for (int r = 0; r < 3; ++r)
            Get(r, c) = data3x3[r + 3 * c];
        Get(3, c) = 0.0f;
        Get(c, 3) = 0.0f;
    }
    m_Data[15] = 1.0f;
}

Matrix4x4f& Matrix4x4f::SetIdentity()
{
    SetZero();
    m_Data[0] = m_Data[5] = m_Data[10] = m_Data[15] = 1.0f;
    return *this;
}

Matrix4x4f& Matrix4x4f::SetZero()
{
    for (float& v : m_Data)
        v = 0.0f;
    return *this;
}

Matrix4x4f& Matrix4x4f::SetTranslate(const Vector3f& t)
{
    SetIdentity();
    SetPosition(t);
    return *this;
}

Matrix4x4f& Matrix4x4f::SetScale(const Vector3f& s)
{
    SetZero();
    m_Data[0] = s.x;
    m_Data[5] = s.y;
    m_Data[10] = s.z;
    m_Data[15] = 1.0f;
    return *this;
}

Matrix4x4f& Matrix4x4f::SetBasis(const Vector3f& a, const Vector3f& b, const Vector3f& c)
{
    SetZero();
    // With the axes as rows, a vector maps to its dot products with a, b and c. For orthonormal
    // axes this is the inverse of what SetBasisTransposed builds.
    for (int i = 0; i < 3; ++i)
    {
        Get(0, i) = a[i];
        Get(1, i) = b[i];
        Get(2, i) = c[i];
    }
    m_Data[15] = 1.0f;
    return *this;
}

Matrix4x4f& Matrix4x4f::SetBasisTransposed(const Vector3f& a, const Vector3f& b, const Vector3f& c)
{
    SetZero();
    for (int i = 0; i < 3; ++i)
    {
        Get(i, 0) = a[i];
        Get(i, 1) = b[i];
        Get(i, 2) = c[i];
    }
    m_Data[15] = 1.0f;
    return *this;
}

Matrix4x4f& Matrix4x4f::SetColumns(const Vector3f& t, const Vector3f& x, const Vector3f& y, const Vector3f& z)
{
    // The basis goes first because it clears the whole matrix, which would wipe out a position set
    // earlier.
    SetBasisTransposed(x, y, z);
    SetPosition(t);
    return *this;
}

Matrix4x4f& Matrix4x4f::SetTR(const Vector3f& position, const Quaternionf& rotation)
{
    QuaternionToMatrix4x4(rotation, *this);
    SetPosition(position);
    return *this;
}

Matrix4x4f& Matrix4x4f::SetTRS(const Vector3f& position, const Quaternionf& rotation, const Vector3f& scale)
{
    SetTR(position, rotation);
    for (int i = 0; i < 3; ++i)
    {
        // Scaling the columns of the rotation puts the scale on its right: a point is scaled, then
        // rotated, then moved. The position in 12 to 14 is not scaled.
        m_Data[i] *= scale.x;
        m_Data[4 + i] *= scale.y;
        m_Data[8 + i] *= scale.z;
    }
    return *this;
}

Matrix4x4f& Matrix4x4f::SetTRInverse(const Vector3f& position, const Quaternionf& rotation)
{
    // Undoing a rotation followed by a move means moving back first, then rotating back. Translate
    // multiplies on the right, so -position acts first. The conjugate is the inverse rotation only
    // for a unit quaternion.
    QuaternionToMatrix4x4(Conjugate(rotation), *this);
    Translate(-position);
    return *this;
}

Matrix4x4f& Matrix4x4f::SetPerspective(float fovYDegrees, float aspect, float zNear, float zFar)
{
    const float halfFovRadians = fovYDegrees * 0.5f / 360.0f * 2.0f * kPI;
    const float cotangent = std::cos(halfFovRadians) / std::sin(halfFovRadians);
    SetPerspectiveCotan(cotangent, zNear, zFar);
    // Replaces the x scale that SetPerspectiveCotan set equal to the y scale. A 90 degree fov has
    // a cotangent of about 1, so aspect 2 gives x about 0.5 and y about 1.
    Get(0, 0) = cotangent / aspect;
    return *this;
}

Matrix4x4f& Matrix4x4f::SetPerspectiveCotan(float cotanHalfFov, float zNear, float zFar)
{
    SetZero();
    const float depth = zNear - zFar;
    Get(0, 0) = cotanHalfFov;
    Get(1, 1) = cotanHalfFov;
    // With zNear 1 and zFar 3, depth is -2 and these become -2 and -3. At z = -1 that gives -1
    // over w = 1, and at z = -3 it gives 3 over w = 3, so depth runs from -1 to 1. Equal planes
    // would divide by zero.
    Get(2, 2) = (zNear + zFar) / depth;
    Get(2, 3) = 2.0f * zNear * zFar / depth;
    Get(3, 2) = -1.0f;
    return *this;
}

Matrix4x4f& Matrix4x4f::SetOrtho(float left, float right, float bottom, float top, float zNear, float zFar)
{
    SetZero();
    Get(0, 0) = 2.0f / (right - left);
    Get(0, 3) = -(left + right) / (right - left);
    Get(1, 1) = 2.0f / (top - bottom);
    Get(1, 3) = -(bottom + top) / (top - bottom);
    Get(2, 2) = -2.0f / (zFar - zNear);
    Get(2, 3) = -(zNear + zFar) / (zFar - zNear);
    Get(3, 3) = 1.0f;
    return *this;
}

Matrix4x4f& Matrix4x4f::SetFrustum(float left, float right, float top, float bottom, float zNear, float zFar)
{
    SetZero();
    Get(0, 0) = 2.0f * zNear / (right - left);
    // The off-centre shift sits in column 2, not 3, so that it grows with z and survives the
    // division by w = -z. Symmetric bounds make it 0.
    Get(0, 2) = (left + right) / (right - left);
    Get(1, 1) = 2.0f * zNear / (top - bottom);
    Get(1, 2) = (top + bottom) / (top - bottom);
    Get(2, 2) = -(zNear + zFar) / (zFar - zNear);
    Get(2, 3) = -2.0f * zFar * zNear / (zFar - zNear);
    Get(3, 2) = -1.0f;
    Get(3, 3) = 0.0f;
    return *this;
}

Matrix4x4f& Matrix4x4f::operator*=(const Matrix4x4f& other)
{
    Matrix4x4f temp;
    MultiplyMatrices4x4(this, &other, &temp);
    CopyMatrix4x4(&temp, this);
    return *this;
}

Matrix4x4f& Matrix4x4f::Scale(const Vector3f& s)
{
    // Runs over all four rows, so the result is also right when the bottom row is not 0, 0, 0, 1,
    // as in a projection.
    for (int i = 0; i < 4; ++i)
    {
        m_Data[i] *= s.x;
        m_Data[4 + i] *= s.y;
        m_Data[8 + i] *= s.z;
    }
    return *this;
}

Matrix4x4f& Matrix4x4f::Translate(const Vector3f& t)
{
    // Only column 3 changes, becoming M * (t, 1), so the columns being read are never altered
    // halfway.
    for (int i = 0; i < 4; ++i)
        Get(i, 3) += Get(i, 0) * t.x + Get(i, 1) * t.y + Get(i, 2) * t.z;
    return *this;
}

Matrix4x4f& Matrix4x4f::Transpose()
{
    TransposeMatrix4x4(this, this);
    return *this;
}

bool Matrix4x4f::IsIdentity(float tolerance) const
{
    for (int c = 0; c < 4; ++c)
    {
        for (int r = 0; r < 4; ++r)
        {
            const float identity = r == c ? 1.0f : 0.0f;
            // Written so that a NaN element fails.
            if (!(std::fabs(Get(r, c) - identity) <= tolerance))
                return false;
        }
    }
    return true;
}

bool Matrix4x4f::PerspectiveMultiplyPoint3(const Vector3f& p, Vector3f& out) const
{
    const float x = m_Data[0] * p.x + m_Data[4] * p.y + m_Data[8] * p.z + m_Data[12];
    const float y = m_Data[1] * p.x + m_Data[5] * p.y + m_Data[9] * p.z + m_Data[13];
    const float z = m_Data[2] * p.x + m_Data[6] * p.y + m_Data[10] * p.z + m_Data[14];
    const float w = m_Data[3] * p.x + m_Data[7] * p.y + m_Data[11] * p.z + m_Data[15];
    // w near zero means the point lies in the plane through the eye, where the division would blow
    // up; a NaN w fails this test too.
    if (std::fabs(w) > 1e-7f)
    {
        out = Vector3f(x / w, y / w, z / w);
        return true;
    }
    out = Vector3f(0.0f, 0.0f, 0.0f);
    return false;
}

bool Matrix4x4f::operator==(const Matrix4x4f& o) const
{
    // An exact comparison: rounding differences count, and a matrix holding a NaN is unequal even
    // to itself.
    for (int i = 0; i < 16; ++i)
        if (m_Data[i] != o.m_Data[i])
            return false;
    return true;
}

void CopyMatrix4x4(const Matrix4x4f* source, Matrix4x4f* destination)
{
    for (int i = 0; i < 16; ++i)
        destination->m_Data[i] = source->m_Data[i];
}

void TransposeMatrix4x4(const Matrix4x4f* source, Matrix4x4f* destination)
{
    // Transpose passes the same matrix as source and destination; writing directly would overwrite
    // elements before their mirror images were read.
    Matrix4x4f temp;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            temp.Get(r, c) = source->Get(c, r);
    CopyMatrix4x4(&temp, destination);
}
