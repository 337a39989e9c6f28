/*
 * Does the arithmetic of a column-major 4x4 matrix: indexed access, products, point and direction
 * transforms, comparison and text. Multiplication and transforms are worked out here from the
 * unchecked At, while inverse, transpose, TRS, the projections and the identity test go through
 * CallInternal to the engine. Indexed access by element, column or row passes CheckIndex before it
 * touches the array. Comparison and hashing work on whole columns, but text comes out in row
 * order, so the printing code reorders the storage.
 */
#include "ManagedAPI/Math/Matrix4x4.h"

#include "ManagedAPI/Math/ValueTypeBoxes.h"
#include "ManagedAPI/Math/ValueTypeInternalCalls.h"
#include "Platform/Zeptoc/Exception.h"
#include "Platform/Zeptoc/Managed.h"
#include "Platform/Zeptoc/Text.h"

namespace VexelEngine
{
using zeptoc::Ref;

namespace
{
constexpr char kInvalidIndex[] = "Invalid matrix index.";

// Callers run this before touching m, so a bad index raises with the matrix unchanged. The count
// is 16 for elements and 4 for rows or columns.
void CheckIndex(int32_t index, int32_t count)
{
    if (index < 0 || index >= count)
        zeptoc::RaiseIndexOutOfRangeException(kInvalidIndex);
}

// Has no check of its own: c must be 0 to 3, which the callers ensure by CheckIndex or by their
// loop bounds.
Vector4 ColumnOf(const Matrix4x4& matrix, int32_t c)
{
    return Vector4(matrix.m[4 * c], matrix.m[4 * c + 1], matrix.m[4 * c + 2], matrix.m[4 * c + 3]);
}

// Rows 0 to 3 of the text, four tab-separated elements each.
constexpr char16_t kElementsText[] =
    u"{0:F5}\t{1:F5}\t{2:F5}\t{3:F5}\n{4:F5}\t{5:F5}\t{6:F5}\t{7:F5}\n"
    u"{8:F5}\t{9:F5}\t{10:F5}\t{11:F5}\n{12:F5}\t{13:F5}\t{14:F5}\t{15:F5}\n";
// No F5 here: each argument is already text in the caller's format by the time it is put in.
constexpr char16_t kFormattedElementsText[] = u"{0}\t{1}\t{2}\t{3}\n{4}\t{5}\t{6}\t{7}\n"
                                              u"{8}\t{9}\t{10}\t{11}\n{12}\t{13}\t{14}\t{15}\n";
} // namespace

float Matrix4x4::GetElement(int32_t index) const
{
    CheckIndex(index, 16);
    return m[index];
}

void Matrix4x4::SetElement(int32_t index, float value)
{
    CheckIndex(index, 16);
    m[index] = value;
}

Vector4 Matrix4x4::GetColumn(int32_t index) const
{
    CheckIndex(index, 4);
    return ColumnOf(*this, index);
}

void Matrix4x4::SetColumn(int32_t index, Vector4 v)
{
    CheckIndex(index, 4);
    m[4 * index] = v.x;
    m[4 * index + 1] = v.y;
    m[4 * index + 2] = v.z;
    m[4 * index + 3] = v.w;
}

Vector4 Matrix4x4::GetRow(int32_t index) const
{
    CheckIndex(index, 4);
    // Elements of one row lie four apart: row 1 is m[1], m[5], m[9], m[13].
    return Vector4(m[index], m[index + 4], m[index + 8], m[index + 12]);
}

void Matrix4x4::SetRow(int32_t index, Vector4 v)
{
    CheckIndex(index, 4);
    m[index] = v.x;
    m[index + 4] = v.y;
    m[index + 8] = v.z;
    m[index + 12] = v.w;
}

// Applied to a column vector, the product acts as b first, then a. The brackets fix the order of
// the additions; regrouping them can change the last bits of the result.
Matrix4x4 Matrix4x4::Multiply(const Matrix4x4& a, const Matrix4x4& b)
{
    Matrix4x4 out;
    for (int32_t r = 0; r < 4; ++r)
        for (int32_t c = 0; c < 4; ++c)
            out.m[r + 4 * c] =
                ((a.At(r, 0) * b.At(0, c) + a.At(r, 1) * b.At(1, c)) + a.At(r, 2) * b.At(2, c)) +
                a.At(r, 3) * b.At(3, c);
    return out;
}

Vector4 Matrix4x4::MultiplyVector4(const Matrix4x4& matrix, Vector4 v)
{
    float out[4];
    for (int32_t r = 0; r < 4; ++r)
        out[r] =
            ((matrix.At(r, 0) * v.x + matrix.At(r, 1) * v.y) + matrix.At(r, 2) * v.z) + matrix.At(r, 3) * v.w;
    return Vector4(out[0], out[1], out[2], out[3]);
}

// Treats v as (x, y, z, 1) and divides by the fourth row's result. With identity upper rows and a
// bottom row of (0, 0, 1, 0), the point (2, 4, 2) has divisor 2 and becomes (1, 2, 1).
Vector3 Matrix4x4::MultiplyPoint(Vector3 v) const
{
    const float x = ((v.x * At(0, 0) + v.y * At(0, 1)) + v.z * At(0, 2)) + At(0, 3);
    const float y = ((v.x * At(1, 0) + v.y * At(1, 1)) + v.z * At(1, 2)) + At(1, 3);
    const float z = ((v.x * At(2, 0) + v.y * At(2, 1)) + v.z * At(2, 2)) + At(2, 3);
    const float w = 1.0f / (((v.x * At(3, 0) + v.y * At(3, 1)) + v.z * At(3, 2)) + At(3, 3));
    return Vector3(x * w, y * w, z * w);
}

// Leaves the bottom row out, so it agrees with MultiplyPoint when that row is (0, 0, 0, 1), as in
// a matrix without projection, and saves the division.
Vector3 Matrix4x4::MultiplyPoint3x4(Vector3 v) const
{
    return Vector3(((At(0, 0) * v.x + At(0, 1) * v.y) + At(0, 2) * v.z) + At(0, 3),
                   ((At(1, 0) * v.x + At(1, 1) * v.y) + At(1, 2) * v.z) + At(1, 3),
                   ((At(2, 0) * v.x + At(2, 1) * v.y) + At(2, 2) * v.z) + At(2, 3));
}

// Leaves out the translation column as well: directions turn and scale but do not move. The result
// is not normalised.
Vector3 Matrix4x4::MultiplyVector(Vector3 v) const
{
    return Vector3((At(0, 0) * v.x + At(0, 1) * v.y) + At(0, 2) * v.z,
                   (At(1, 0) * v.x + At(1, 1) * v.y) + At(1, 2) * v.z,
                   (At(2, 0) * v.x + At(2, 1) * v.y) + At(2, 2) * v.z);
}

Matrix4x4 Matrix4x4::Scale(Vector3 v)
{
    // The other twelve elements stay zero from the default initialiser; 0, 5, 10 and 15 are the
    // diagonal.
    Matrix4x4 out;
    out.m[0] = v.x;
    out.m[5] = v.y;
    out.m[10] = v.z;
    out.m[15] = 1.0f;
    return out;
}

Matrix4x4 Matrix4x4::Zero()
{
    return Matrix4x4();
}

Matrix4x4 Matrix4x4::Identity()
{
    return Scale(Vector3(1.0f, 1.0f, 1.0f));
}

Matrix4x4 Matrix4x4::TRS(Vector3 position, Quaternion rotation, Vector3 scale)
{
    // The parameters are copies, so the addresses handed on are never null and point to values
    // that live until the call returns.
    return INTERNAL_CALL_TRS(&position, &rotation, &scale);
}

Matrix4x4 Matrix4x4::Inverse(Matrix4x4 matrix)
{
    return INTERNAL_CALL_Inverse(&matrix);
}

Matrix4x4 Matrix4x4::Transpose(Matrix4x4 matrix)
{
    return INTERNAL_CALL_Transpose(&matrix);
}

bool Matrix4x4::get_isIdentity() const
{
    return CallInternal<&Natives::Matrix4x4_IsIdentity>(Stubs::Matrix4x4IsIdentity, this);
}

Matrix4x4 Matrix4x4::Ortho(float left, float right, float bottom, float top, float zNear, float zFar)
{
    return CallInternal<&Natives::Matrix4x4_Ortho>(Stubs::Matrix4x4Ortho, left, right, bottom, top, zNear,
                                                   zFar);
}

Matrix4x4 Matrix4x4::Perspective(float fieldOfView, float aspect, float zNear, float zFar)
{
    return CallInternal<&Natives::Matrix4x4_Perspective>(Stubs::Matrix4x4Perspective, fieldOfView, aspect,
                                                         zNear, zFar);
}

Matrix4x4 Matrix4x4::INTERNAL_CALL_TRS(Vector3* position, Quaternion* rotation, Vector3* scale)
{
    return CallInternal<&Natives::Matrix4x4_TRS>(Stubs::Matrix4x4TRS, position, rotation, scale);
}

Matrix4x4 Matrix4x4::INTERNAL_CALL_Inverse(Matrix4x4* matrix)
{
    return CallInternal<&Natives::Matrix4x4_Inverse>(Stubs::Matrix4x4Inverse, matrix);
}

Matrix4x4 Matrix4x4::INTERNAL_CALL_Transpose(Matrix4x4* matrix)
{
    return CallInternal<&Natives::Matrix4x4_Transpose>(Stubs::Matrix4x4Transpose, matrix);
}

// The native copies the input before it writes, so input and output may be the same matrix. The
// output is overwritten even when the result is false.
bool Matrix4x4::INTERNAL_CALL_Invert(Matrix4x4* input, Matrix4x4* output)
{
    return CallInternal<&Natives::Matrix4x4_Invert>(Stubs::Matrix4x4Invert, input, output);
}

// The tolerance applies to each column separately, not to the matrix as a whole, and the first
// differing column ends the test.
bool Matrix4x4::AlmostEqual(const Matrix4x4& a, const Matrix4x4& b)
{
    for (int32_t c = 0; c < 4; ++c)
        if (!Vector4::AlmostEqual(ColumnOf(a, c), ColumnOf(b, c)))
            return false;
    return true;
}

int32_t Matrix4x4::GetHashCode() const
{
    // The columns are shifted by different amounts before the XOR, so equal columns do not simply
    // cancel and column order affects the hash.
    return ColumnOf(*this, 0).GetHashCode() ^ (ColumnOf(*this, 1).GetHashCode() << 2) ^
           (ColumnOf(*this, 2).GetHashCode() >> 2) ^ (ColumnOf(*this, 3).GetHashCode() >> 1);
}

bool Matrix4x4::Equals(zeptoc::Object* other) const
{
    // Null for a null object or a box of another type, and both compare unequal. Unlike the ==
    // operator, the comparison below has no tolerance.
    const Matrix4x4* o = UnboxedAs<Matrix4x4>(other);
    if (o == nullptr)
        return false;
    for (int32_t c = 0; c < 4; ++c)
    {
        const Vector4 mine = ColumnOf(*this, c), theirs = ColumnOf(*o, c);
        if (!(FloatEqualsExact(mine.x, theirs.x) && FloatEqualsExact(mine.y, theirs.y) &&
              FloatEqualsExact(mine.z, theirs.z) && FloatEqualsExact(mine.w, theirs.w)))
            return false;
    }
    return true;
}

Ref<zeptoc::String> Matrix4x4::ToString() const
{
    // Arguments step by four to turn column storage into rows: a translation x of 5 in m[12] fills
    // {3} and prints as 5.00000 at the end of the first line.
    return zeptoc::Format(zeptoc::NewString(kElementsText).Get(), m[0], m[4], m[8], m[12], m[1], m[5], m[9],
                          m[13], m[2], m[6], m[10], m[14], m[3], m[7], m[11], m[15]);
}

Ref<zeptoc::String> Matrix4x4::ToStringWithFormat(Ref<zeptoc::String> format) const
{
    const std::u16string_view numeric = zeptoc::View(format.Get());
    // The references in texts keep the formatted strings alive while arguments holds plain
    // pointers to them; both must last until FormatComposite returns.
    Ref<zeptoc::Object> texts[16];
    zeptoc::Object* arguments[16];
    for (int32_t r = 0; r < 4; ++r)
        for (int32_t c = 0; c < 4; ++c)
        {
            Ref<zeptoc::Object> boxed = zeptoc::Box(At(r, c));
            texts[r * 4 + c] = zeptoc::FormatObject(boxed.Get(), numeric);
            arguments[r * 4 + c] = texts[r * 4 + c].Get();
        }
    return zeptoc::FormatComposite(zeptoc::NewString(kFormattedElementsText).Get(), arguments, 16);
}
} // namespace VexelEngine
