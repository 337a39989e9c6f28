#pragma once
// 4x4 float matrix, column-major: element (row r, column c) is m_Data[r + 4c]; the translation is at
// 12, 13, 14. Points are column vectors: p maps to M * (p, 1). Defaults to identity.
#include <cstddef>

#include "Runtime/Core/Math/Matrix3x3.h"
#include "Runtime/Core/Math/Quaternion.h"
#include "Runtime/Core/Math/TransferMetaFlags.h"
#include "Runtime/Core/Math/Vector3.h"
#include "Runtime/Core/Math/Vector4.h"

class Matrix4x4f
{
public:
    float m_Data[16];

    Matrix4x4f() { SetIdentity(); }
    explicit Matrix4x4f(const float (&data)[16]);
    // The 3x3 in the upper-left block, zero translation and bottom row, element 15 = 1.
    explicit Matrix4x4f(const Matrix3x3f& other);
    // Nine column-major floats of a 3x3 matrix, placed as the constructor above places them.
    explicit Matrix4x4f(const float (&data3x3)[9]);

    float& Get(int row, int column) { return m_Data[row + column * 4]; }
    const float& Get(int row, int column) const { return m_Data[row + column * 4]; }
    float& operator[](int i) { return m_Data[i]; }
    const float& operator[](int i) const { return m_Data[i]; }
    float* GetPtr() { return m_Data; }
    const float* GetPtr() const { return m_Data; }

    Vector3f GetAxisX() const { return Vector3f(m_Data[0], m_Data[1], m_Data[2]); }
    Vector3f GetAxisY() const { return Vector3f(m_Data[4], m_Data[5], m_Data[6]); }
    Vector3f GetAxisZ() const { return Vector3f(m_Data[8], m_Data[9], m_Data[10]); }
    Vector3f GetPosition() const { return Vector3f(m_Data[12], m_Data[13], m_Data[14]); }
    Vector4f GetColumn(int c) const
    {
        return Vector4f(m_Data[4 * c], m_Data[4 * c + 1], m_Data[4 * c + 2], m_Data[4 * c + 3]);
    }
    Vector4f GetRow(int r) const { return Vector4f(m_Data[r], m_Data[r + 4], m_Data[r + 8], m_Data[r + 12]); }
    void SetPosition(const Vector3f& t)
    {
        m_Data[12] = t.x;
        m_Data[13] = t.y;
        m_Data[14] = t.z;
    }

    Matrix4x4f& SetIdentity();
    Matrix4x4f& SetZero();
    Matrix4x4f& SetTranslate(const Vector3f& t);
    Matrix4x4f& SetScale(const Vector3f& s);
    // a, b, c become rows 0-2 of the 3x3 block.
    Matrix4x4f& SetBasis(const Vector3f& a, const Vector3f& b, const Vector3f& c);
    // a, b, c become columns 0-2 of the 3x3 block.
    Matrix4x4f& SetBasisTransposed(const Vector3f& a, const Vector3f& b, const Vector3f& c);
    Matrix4x4f& SetColumns(const Vector3f& t, const Vector3f& x, const Vector3f& y, const Vector3f& z);
    Matrix4x4f& SetTR(const Vector3f& position, const Quaternionf& rotation);
    Matrix4x4f& SetTRS(const Vector3f& position, const Quaternionf& rotation, const Vector3f& scale);
    Matrix4x4f& SetTRInverse(const Vector3f& position, const Quaternionf& rotation);
    Matrix4x4f& SetPerspective(float fovYDegrees, float aspect, float zNear, float zFar);
    Matrix4x4f& SetPerspectiveCotan(float cotanHalfFov, float zNear, float zFar);
    Matrix4x4f& SetOrtho(float left, float right, float bottom, float top, float zNear, float zFar);
    // Note the vertical bounds: top before bottom.
    Matrix4x4f& SetFrustum(float left, float right, float top, float bottom, float zNear, float zFar);

    // this = this * other.
    Matrix4x4f& operator*=(const Matrix4x4f& other);
    // this = this * diag(s, 1).
    Matrix4x4f& Scale(const Vector3f& s);
    // this = this * translation(t).
    Matrix4x4f& Translate(const Vector3f& t);
    Matrix4x4f& Transpose();

    // Every element within tolerance of the identity's; NaN elements give false.
    bool IsIdentity(float tolerance) const;
    // Full expansion in double precision.
    double GetDeterminant() const;
    // Inverse as an affine transform (3x3 block and translation); out becomes zero when singular.
    bool Invert3x3(Matrix4x4f& out) const;

    Vector3f MultiplyPoint3(const Vector3f& p) const
    {
        return Vector3f(m_Data[0] * p.x + m_Data[4] * p.y + m_Data[8] * p.z + m_Data[12],
                        m_Data[1] * p.x + m_Data[5] * p.y + m_Data[9] * p.z + m_Data[13],
                        m_Data[2] * p.x + m_Data[6] * p.y + m_Data[10] * p.z + m_Data[14]);
    }
    Vector3f MultiplyVector3(const Vector3f& d) const
    {
        return Vector3f(m_Data[0] * d.x + m_Data[4] * d.y + m_Data[8] * d.z,
                        m_Data[1] * d.x + m_Data[5] * d.y + m_Data[9] * d.z,
                        m_Data[2] * d.x + m_Data[6] * d.y + m_Data[10] * d.z);
    }
    // M * (p, 1) divided by w; false (and out = (0, 0, 0)) when |w| <= 1e-7.
    bool PerspectiveMultiplyPoint3(const Vector3f& p, Vector3f& out) const;

    bool operator==(const Matrix4x4f& o) const;
    bool operator!=(const Matrix4x4f& o) const { return !(*this == o); }

    static const char* GetTypeString() { return "Matrix4x4f"; }

    // Stored row by row as e00, e01, ..., e33; eRC is element R + 4C.
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        static const char* const kNames[16] = {"e00", "e01", "e02", "e03", "e10", "e11", "e12", "e13",
                                               "e20", "e21", "e22", "e23", "e30", "e31", "e32", "e33"};
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                transfer.Transfer(m_Data[r + 4 * c], kNames[r * 4 + c], kMathMetaNone);
    }
};

// out = a * b. Inputs are read before out is written, so out may be a or b.
void MultiplyMatrices4x4(const Matrix4x4f* a, const Matrix4x4f* b, Matrix4x4f* out);
// The same product on each code path; both give bit-identical results.
void MultiplyMatrices4x4Scalar(const Matrix4x4f* a, const Matrix4x4f* b, Matrix4x4f* out);
void MultiplyMatrices4x4Simd(const Matrix4x4f* a, const Matrix4x4f* b, Matrix4x4f* out);
void MultiplyMatrixArray4x4(const Matrix4x4f* a, const Matrix4x4f* b, Matrix4x4f* out, size_t count);
void CopyMatrix4x4(const Matrix4x4f* source, Matrix4x4f* destination);
void TransposeMatrix4x4(const Matrix4x4f* source, Matrix4x4f* destination);
// General inverse by Gauss-Jordan elimination; destination becomes zero when singular. source may be
// destination.
bool InvertMatrix4x4Full(const Matrix4x4f* source, Matrix4x4f* destination);

inline Matrix4x4f operator*(const Matrix4x4f& a, const Matrix4x4f& b)
{
    Matrix4x4f out;
    MultiplyMatrices4x4(&a, &b, &out);
    return out;
}

// Strided arrays of Vector3f; strides in bytes. Points get the translation, no division by w.
void TransformPointArray(const Matrix4x4f& m, const void* input, size_t inputStride, void* output,
                         size_t outputStride, int count);
void TransformDirectionArray(const Matrix4x4f& m, const void* input, size_t inputStride, void* output,
                             size_t outputStride, int count);
void TransformDirectionArrayPacked(const Matrix4x4f& m, const Vector3f* input, Vector3f* output, int count);

// Whether the four-lane vector code paths may be used.
bool AreSimdFeaturesAvailable();
