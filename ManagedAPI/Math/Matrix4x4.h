#pragma once
// VexelEngine.Matrix4x4: 16 floats, column-major. Element (row r, column c) is m[r + 4c], so the
// fields run m00, m10, m20, m30, m01, ... m33. Products and transforms are managed arithmetic in
// the written order; inverse, transpose and the constructions are the engine's.
#include <cstdint>

#include "ManagedAPI/Math/Vectors.h"

namespace VexelEngine
{
struct Matrix4x4
{
    float m[16] = {};

    constexpr Matrix4x4() = default;

    // Index 0 to 15; any other raises IndexOutOfRangeException.
    float GetElement(int32_t index) const;
    void SetElement(int32_t index, float value);
    // row + 4 * column, then as above: rows and columns are not checked one by one.
    float GetElementAt(int32_t row, int32_t column) const { return GetElement(row + column * 4); }
    void SetElementAt(int32_t row, int32_t column, float value) { SetElement(row + column * 4, value); }
    // Index 0 to 3; any other raises before anything is read or written.
    Vector4 GetColumn(int32_t index) const;
    void SetColumn(int32_t index, Vector4 v);
    Vector4 GetRow(int32_t index) const;
    void SetRow(int32_t index, Vector4 v);

    // Unchecked element (row, column), for the arithmetic below.
    float At(int32_t row, int32_t column) const { return m[row + column * 4]; }

    static Matrix4x4 Multiply(const Matrix4x4& a, const Matrix4x4& b);
    static Vector4 MultiplyVector4(const Matrix4x4& matrix, Vector4 v);
    // With the perspective divide: one reciprocal of w, multiplied in; w = 0 gives infinities.
    Vector3 MultiplyPoint(Vector3 v) const;
    Vector3 MultiplyPoint3x4(Vector3 v) const;
    Vector3 MultiplyVector(Vector3 v) const;

    static Matrix4x4 Scale(Vector3 v);
    static Matrix4x4 Zero();
    static Matrix4x4 Identity();

    static Matrix4x4 TRS(Vector3 position, Quaternion rotation, Vector3 scale);
    static Matrix4x4 Inverse(Matrix4x4 matrix);
    Matrix4x4 GetInverse() const { return Inverse(*this); }
    static Matrix4x4 Transpose(Matrix4x4 matrix);
    Matrix4x4 GetTranspose() const { return Transpose(*this); }
    bool get_isIdentity() const;
    static Matrix4x4 Ortho(float left, float right, float bottom, float top, float zNear, float zFar);
    static Matrix4x4 Perspective(float fieldOfView, float aspect, float zNear, float zFar);

    // The natives' entries, each value by address.
    static Matrix4x4 INTERNAL_CALL_TRS(Vector3* position, Quaternion* rotation, Vector3* scale);
    static Matrix4x4 INTERNAL_CALL_Inverse(Matrix4x4* matrix);
    static Matrix4x4 INTERNAL_CALL_Transpose(Matrix4x4* matrix);
    // False when the input is singular.
    static bool INTERNAL_CALL_Invert(Matrix4x4* input, Matrix4x4* output);

    // Column by column under the Vector4 equality operator.
    static bool AlmostEqual(const Matrix4x4& a, const Matrix4x4& b);

    int32_t GetHashCode() const;
    bool Equals(zeptoc::Object* other) const;
    // The elements in row order (m00, m01, m02, m03, m10, ...).
    zeptoc::Ref<zeptoc::String> ToString() const;
    zeptoc::Ref<zeptoc::String> ToStringWithFormat(zeptoc::Ref<zeptoc::String> format) const;
};

inline Matrix4x4 operator*(const Matrix4x4& a, const Matrix4x4& b)
{
    return Matrix4x4::Multiply(a, b);
}
inline Vector4 operator*(const Matrix4x4& matrix, Vector4 v)
{
    return Matrix4x4::MultiplyVector4(matrix, v);
}
inline bool operator==(const Matrix4x4& a, const Matrix4x4& b)
{
    return Matrix4x4::AlmostEqual(a, b);
}
inline bool operator!=(const Matrix4x4& a, const Matrix4x4& b)
{
    return !Matrix4x4::AlmostEqual(a, b);
}
} // namespace VexelEngine
