// Determinant and the two inverses of Matrix4x4f.
#include <cmath>
#include <utility>

#include "Runtime/Core/Math/Matrix4x4.h"

double Matrix4x4f::GetDeterminant() const
{
    double m[4][4];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            m[r][c] = (double)Get(r, c);

    // The 24 signed products of the Leibniz expansion, in a fixed order.
    static const int kPermutations[24][4] = {
        {0, 1, 2, 3}, {0, 1, 3, 2}, {0, 2, 1, 3}, {0, 2, 3, 1}, {0, 3, 1, 2}, {0, 3, 2, 1},
        {1, 0, 2, 3}, {1, 0, 3, 2}, {1, 2, 0, 3}, {1, 2, 3, 0}, {1, 3, 0, 2}, {1, 3, 2, 0},
        {2, 0, 1, 3}, {2, 0, 3, 1}, {2, 1, 0, 3}, {2, 1, 3, 0}, {2, 3, 0, 1}, {2, 3, 1, 0},
        {3, 0, 1, 2}, {3, 0, 2, 1}, {3, 1, 0, 2}, {3, 1, 2, 0}, {3, 2, 0, 1}, {3, 2, 1, 0}};
    static const int kSigns[24] = {1, -1, -1, 1, 1, -1, -1, 1, 1, -1, -1, 1,
                                   1, -1, -1, 1, 1, -1, -1, 1, 1, -1, -1, 1};
    double sum = 0.0;
    for (int p = 0; p < 24; ++p)
    {
        const int* c = kPermutations[p];
        const double product = m[0][c[0]] * m[1][c[1]] * m[2][c[2]] * m[3][c[3]];
        sum += kSigns[p] > 0 ? product : -product;
    }
    return sum;
}

namespace
{
bool IsFinite(const Matrix4x4f& m)
{
    for (int i = 0; i < 16; ++i)
        if (!std::isfinite(m.m_Data[i]))
            return false;
    return true;
}
} // namespace

bool Matrix4x4f::Invert3x3(Matrix4x4f& out) const
{
    const float a00 = Get(0, 0), a01 = Get(0, 1), a02 = Get(0, 2);
    const float a10 = Get(1, 0), a11 = Get(1, 1), a12 = Get(1, 2);
    const float a20 = Get(2, 0), a21 = Get(2, 1), a22 = Get(2, 2);

    // Positive and negative terms are summed apart to limit cancellation.
    float positive = 0.0f;
    float negative = 0.0f;
    const float terms[6] = {a00 * a11 * a22,  a01 * a12 * a20,  a02 * a10 * a21,
                            -a02 * a11 * a20, -a01 * a10 * a22, -a00 * a12 * a21};
    for (float t : terms)
    {
        if (t >= 0.0f)
            positive += t;
        else
            negative += t;
    }
    const float det = positive + negative;
    // A NaN input, or a determinant that overflowed (1/det would be 0 and the inverse all zeros),
    // is as singular as a tiny one.
    if (!std::isfinite(det) || (double)det * (double)det < 1e-25)
    {
        out.SetZero();
        return false;
    }

    const float invDet = 1.0f / det;
    Matrix4x4f result;
    result.Get(0, 0) = (a11 * a22 - a12 * a21) * invDet;
    result.Get(0, 1) = -(a01 * a22 - a02 * a21) * invDet;
    result.Get(0, 2) = (a01 * a12 - a02 * a11) * invDet;
    result.Get(1, 0) = -(a10 * a22 - a12 * a20) * invDet;
    result.Get(1, 1) = (a00 * a22 - a02 * a20) * invDet;
    result.Get(1, 2) = -(a00 * a12 - a02 * a10) * invDet;
    result.Get(2, 0) = (a10 * a21 - a11 * a20) * invDet;
    result.Get(2, 1) = -(a00 * a21 - a01 * a20) * invDet;
    result.Get(2, 2) = (a00 * a11 - a01 * a10) * invDet;

    const Vector3f t = GetPosition();
    const Vector3f inverseT = -result.MultiplyVector3(t);
    result.SetPosition(inverseT);
    result.Get(3, 0) = 0.0f;
    result.Get(3, 1) = 0.0f;
    result.Get(3, 2) = 0.0f;
    result.Get(3, 3) = 1.0f;
    if (!IsFinite(result))
    {
        out.SetZero();
        return false;
    }
    out = result;
    return true;
}

bool InvertMatrix4x4Full(const Matrix4x4f* source, Matrix4x4f* destination)
{
    // Augmented rows: [row i of the matrix | row i of the identity].
    float rows[4][8];
    for (int i = 0; i < 4; ++i)
    {
        for (int j = 0; j < 4; ++j)
        {
            rows[i][j] = source->Get(i, j);
            rows[i][4 + j] = i == j ? 1.0f : 0.0f;
        }
    }
    float* r0 = rows[0];
    float* r1 = rows[1];
    float* r2 = rows[2];
    float* r3 = rows[3];

    auto fail = [destination]()
    {
        destination->SetZero();
        return false;
    };
    // A matrix with an infinite or NaN element has no inverse, even where the elimination would
    // give finite numbers.
    if (!IsFinite(*source))
        return fail();
    // Eliminates column `col` of r using pivot row p; right-half entries only where p's entry is non-zero.
    auto eliminate = [](float* r, const float* p, int col)
    {
        const float f = r[col] / p[col];
        for (int j = col + 1; j < 4; ++j)
            r[j] -= f * p[j];
        for (int j = 4; j < 8; ++j)
            if (p[j] != 0.0f)
                r[j] -= f * p[j];
    };

    // Column 0: ties keep the upper row.
    if (std::fabs(r3[0]) > std::fabs(r2[0]))
        std::swap(r3, r2);
    if (std::fabs(r2[0]) > std::fabs(r1[0]))
        std::swap(r2, r1);
    if (std::fabs(r1[0]) > std::fabs(r0[0]))
        std::swap(r1, r0);
    if (r0[0] == 0.0f)
        return fail();
    eliminate(r1, r0, 0);
    eliminate(r2, r0, 0);
    eliminate(r3, r0, 0);

    // Column 1.
    if (std::fabs(r3[1]) > std::fabs(r2[1]))
        std::swap(r3, r2);
    if (std::fabs(r2[1]) > std::fabs(r1[1]))
        std::swap(r2, r1);
    if (r1[1] == 0.0f)
        return fail();
    eliminate(r2, r1, 1);
    eliminate(r3, r1, 1);

    // Column 2.
    if (std::fabs(r3[2]) > std::fabs(r2[2]))
        std::swap(r3, r2);
    if (r2[2] == 0.0f)
        return fail();
    {
        const float f = r3[2] / r2[2];
        for (int j = 3; j < 8; ++j)
            r3[j] -= f * r2[j];
    }

    if (r3[3] == 0.0f)
        return fail();

    // Back substitution on the right halves.
    float s = 1.0f / r3[3];
    for (int j = 4; j < 8; ++j)
        r3[j] *= s;

    float m2 = r2[3];
    s = 1.0f / r2[2];
    for (int j = 4; j < 8; ++j)
        r2[j] = (r2[j] - r3[j] * m2) * s;

    float m1 = r1[3];
    for (int j = 4; j < 8; ++j)
        r1[j] -= r3[j] * m1;
    float m0 = r0[3];
    for (int j = 4; j < 8; ++j)
        r0[j] -= r3[j] * m0;

    m1 = r1[2];
    s = 1.0f / r1[1];
    for (int j = 4; j < 8; ++j)
        r1[j] = (r1[j] - r2[j] * m1) * s;
    m0 = r0[2];
    for (int j = 4; j < 8; ++j)
        r0[j] -= r2[j] * m0;

    m0 = r0[1];
    s = 1.0f / r0[0];
    for (int j = 4; j < 8; ++j)
        r0[j] = (r0[j] - r1[j] * m0) * s;

    const float* ordered[4] = {r0, r1, r2, r3};
    // NaN slips through every pivot test above, and huge entries can overflow on the way.
    for (int i = 0; i < 4; ++i)
        for (int j = 4; j < 8; ++j)
            if (!std::isfinite(ordered[i][j]))
                return fail();
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            destination->Get(i, j) = ordered[i][4 + j];
    return true;
}
