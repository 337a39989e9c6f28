#pragma once
// 3x3 float matrix, column-major: element (row r, column c) is m_Data[r + 3c]. Defaults to identity.
#include "Runtime/Core/Math/Vector3.h"

class Matrix4x4f;

class Matrix3x3f
{
public:
    float m_Data[9];

    Matrix3x3f() { SetIdentity(); }
    Matrix3x3f(float m00, float m01, float m02, float m10, float m11, float m12, float m20, float m21,
               float m22);
    // The upper-left 3x3 block.
    explicit Matrix3x3f(const Matrix4x4f& m);

    float& Get(int row, int column) { return m_Data[row + column * 3]; }
    const float& Get(int row, int column) const { return m_Data[row + column * 3]; }
    float& operator[](int i) { return m_Data[i]; }
    const float& operator[](int i) const { return m_Data[i]; }
    float* GetPtr() { return m_Data; }
    const float* GetPtr() const { return m_Data; }

    Vector3f GetColumn(int c) const { return Vector3f(m_Data[3 * c], m_Data[3 * c + 1], m_Data[3 * c + 2]); }
    void SetColumn(int c, const Vector3f& v)
    {
        m_Data[3 * c] = v.x;
        m_Data[3 * c + 1] = v.y;
        m_Data[3 * c + 2] = v.z;
    }

    Matrix3x3f& SetIdentity();
    Matrix3x3f& SetZero();
    Matrix3x3f& SetScale(const Vector3f& s);
    // Rotation turning the unit vector from into the unit vector to.
    Matrix3x3f& SetFromToRotation(const Vector3f& from, const Vector3f& to);
    Matrix3x3f& Transpose();

    // Through the general 4x4 inverse; all nine elements become 0 when singular.
    bool Invert();
    // Invert, then transpose (also after a failed inversion); returns the inversion result.
    bool InvertTranspose();

    Matrix3x3f& operator*=(const Matrix3x3f& other);

    Vector3f MultiplyVector3(const Vector3f& v) const
    {
        return Vector3f(m_Data[0] * v.x + m_Data[3] * v.y + m_Data[6] * v.z,
                        m_Data[1] * v.x + m_Data[4] * v.y + m_Data[7] * v.z,
                        m_Data[2] * v.x + m_Data[5] * v.y + m_Data[8] * v.z);
    }
    Vector3f MultiplyPoint3(const Vector3f& v) const { return MultiplyVector3(v); }

    bool operator==(const Matrix3x3f& o) const;
    bool operator!=(const Matrix3x3f& o) const { return !(*this == o); }
};

Matrix3x3f operator*(const Matrix3x3f& a, const Matrix3x3f& b);

// The Moller-Hughes rotation from one unit vector to another, as a row-major R[row][column].
void FromToRotation(const float from[3], const float to[3], float mtx[3][3]);
