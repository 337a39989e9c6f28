/*
 * Checks the matrix routines by properties, such as an inverse times its matrix being the
 * identity, and by small hand-computed cases. Seeded helpers build random matrices, and many tests
 * compare two routes to one result with exact equality. Elements are stored by column, so m[row +
 * 4 * column] is m.Get(row, column) and the translation sits at indices 12 to 14. A
 * default-constructed Matrix4x4f is the identity, which several tests start from.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "Runtime/Core/Math/Matrix3x3.h"
#include "Runtime/Core/Math/Matrix4x4.h"
#include "Runtime/Core/Tests/MathTransferFakes.h"

namespace
{
// The compiler chooses the order in which the four arguments are evaluated, so one seed may give
// different rotations on different builds; tests should rely on properties, not on particular
// values.
Quaternionf RandomRotation(std::mt19937& rng)
{
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    Quaternionf q(u(rng), u(rng), u(rng), u(rng));
    if (SqrMagnitude(q) < 1e-3f)
        q = Quaternionf(0.0f, 0.0f, 0.0f, 1.0f);
    return Normalize(q);
}

// Scales stay within 0.5 to 2, so the determinant lies between 0.125 and 8 and the matrix is well
// away from singular, which the tight inverse tolerances need.
Matrix4x4f RandomTRS(std::mt19937& rng)
{
    std::uniform_real_distribution<float> pos(-10.0f, 10.0f);
    std::uniform_real_distribution<float> scale(0.5f, 2.0f);
    Matrix4x4f m;
    m.SetTRS(Vector3f(pos(rng), pos(rng), pos(rng)), RandomRotation(rng),
             Vector3f(scale(rng), scale(rng), scale(rng)));
    return m;
}

// All 16 elements are random, the bottom row too, so the result is not affine and can't stand in
// for a TRS matrix.
Matrix4x4f RandomMatrix(std::mt19937& rng)
{
    std::uniform_real_distribution<float> u(-4.0f, 4.0f);
    Matrix4x4f m;
    for (float& v : m.m_Data)
        v = u(rng);
    return m;
}

float MaxDifferenceFromIdentity(const Matrix4x4f& m)
{
    float worst = 0.0f;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            worst = std::fmax(worst, std::fabs(m.Get(r, c) - (r == c ? 1.0f : 0.0f)));
    return worst;
}
} // namespace

// The affine route must also invert the translation, since its product is compared with the
// identity over the full 4x4.
TEST(MathMatrix, InverseOfRandomTRSTimesMatrixIsIdentity)
{
    std::mt19937 rng(1234);
    for (int i = 0; i < 1000; ++i)
    {
        const Matrix4x4f m = RandomTRS(rng);
        Matrix4x4f full, affine;
        ASSERT_TRUE(InvertMatrix4x4Full(&m, &full));
        ASSERT_TRUE(m.Invert3x3(affine));
        EXPECT_LE(MaxDifferenceFromIdentity(full * m), 1e-4f) << "case " << i;
        EXPECT_LE(MaxDifferenceFromIdentity(affine * m), 1e-4f) << "case " << i;
    }
}

TEST(MathMatrix, InvertFullOfZeroRowGivesZeroAndFalse)
{
    Matrix4x4f m;
    m.Get(0, 0) = 2.0f;
    m.Get(1, 2) = 3.0f;
    for (int c = 0; c < 4; ++c)
        m.Get(2, c) = 0.0f;
    // out starts as the identity, so the zeros below show that a failed inversion writes its
    // destination.
    Matrix4x4f out;
    EXPECT_FALSE(InvertMatrix4x4Full(&m, &out));
    for (float v : out.m_Data)
        EXPECT_EQ(v, 0.0f);
}

TEST(MathMatrix, InvertFullInPlaceMatchesSeparateDestination)
{
    std::mt19937 rng(7);
    for (int i = 0; i < 50; ++i)
    {
        const Matrix4x4f m = RandomMatrix(rng);
        Matrix4x4f separate;
        const bool ok = InvertMatrix4x4Full(&m, &separate);
        Matrix4x4f inPlace = m;
        EXPECT_EQ(InvertMatrix4x4Full(&inPlace, &inPlace), ok);
        EXPECT_EQ(inPlace, separate);
    }
}

// The determinant is 1e-13, which Invert3x3 treats as singular, returning false and zeroing the
// output. The general inverse still succeeds, so the two are not interchangeable for tiny scales.
TEST(MathMatrix, Invert3x3RefusesTinyDeterminantThatFullInverseAccepts)
{
    Matrix4x4f m;
    m.SetScale(Vector3f(1e-13f, 1.0f, 1.0f));
    m.SetPosition(Vector3f(1.0f, 2.0f, 3.0f));
    Matrix4x4f out;
    EXPECT_FALSE(m.Invert3x3(out));
    for (float v : out.m_Data)
        EXPECT_EQ(v, 0.0f);
    EXPECT_TRUE(InvertMatrix4x4Full(&m, &out));
}

TEST(MathMatrix, Invert3x3MayWriteIntoItself)
{
    std::mt19937 rng(3);
    const Matrix4x4f m = RandomTRS(rng);
    Matrix4x4f expected;
    ASSERT_TRUE(m.Invert3x3(expected));
    Matrix4x4f inPlace = m;
    ASSERT_TRUE(inPlace.Invert3x3(inPlace));
    EXPECT_EQ(inPlace, expected);
}

TEST(MathMatrix, IsIdentityHonoursToleranceAndRejectsNaN)
{
    Matrix4x4f m;
    EXPECT_TRUE(m.IsIdentity(0.0f));
    // The smallest positive float is enough to fail a zero tolerance, while an exact identity
    // passes it, so the bound is inclusive.
    m.Get(2, 1) = std::nextafter(0.0f, 1.0f);
    EXPECT_FALSE(m.IsIdentity(0.0f));
    EXPECT_TRUE(m.IsIdentity(1e-5f));
    m.SetIdentity();
    m.Get(3, 3) = std::nanf("");
    EXPECT_FALSE(m.IsIdentity(1e30f));
}

// The cotangent is n / r = 0.3 / 0.75 = 0.4. Exact equality is possible because 2n and the width
// 2r are exact doublings, which leave the same quotient.
TEST(MathMatrix, SymmetricFrustumEqualsPerspectiveCotan)
{
    const float r = 0.75f, n = 0.3f, f = 1000.0f;
    Matrix4x4f frustum, cotan;
    frustum.SetFrustum(-r, r, r, -r, n, f);
    cotan.SetPerspectiveCotan(n / r, n, f);
    EXPECT_EQ(frustum, cotan);
}

TEST(MathMatrix, ProjectionElements)
{
    Matrix4x4f p;
    // A 90 degree field of view gives cot(45) = 1, and the aspect of 2 halves the x scale. For
    // near 1 and far 3 the depth terms are -(3 + 1) / (3 - 1) = -2 and -2 * 3 * 1 / (3 - 1) = -3.
    p.SetPerspective(90.0f, 2.0f, 1.0f, 3.0f);
    EXPECT_NEAR(p.Get(1, 1), 1.0f, 1e-6f);
    EXPECT_EQ(p.Get(0, 0), p.Get(1, 1) / 2.0f);
    EXPECT_EQ(p.Get(2, 2), -2.0f);
    EXPECT_EQ(p.Get(2, 3), -3.0f);
    EXPECT_EQ(p.Get(3, 2), -1.0f);
    EXPECT_EQ(p.Get(3, 3), 0.0f);

    Matrix4x4f o;
    // The x range 0 to 4 gives scale 2 / 4 = 0.5 and offset -(0 + 4) / 4 = -1; depths 1 to 5 give
    // -2 / 4 = -0.5 and -(5 + 1) / 4 = -1.5.
    o.SetOrtho(0.0f, 4.0f, -1.0f, 1.0f, 1.0f, 5.0f);
    EXPECT_EQ(o.Get(0, 0), 0.5f);
    EXPECT_EQ(o.Get(0, 3), -1.0f);
    EXPECT_EQ(o.Get(1, 1), 1.0f);
    EXPECT_EQ(o.Get(1, 3), 0.0f);
    EXPECT_EQ(o.Get(2, 2), -0.5f);
    EXPECT_EQ(o.Get(2, 3), -1.5f);
    EXPECT_EQ(o.Get(3, 3), 1.0f);
}

TEST(MathMatrix, ScalarAndSimdProductsAreBitIdentical)
{
    std::mt19937 rng(99);
    for (int i = 0; i < 500; ++i)
    {
        const Matrix4x4f a = RandomMatrix(rng), b = RandomMatrix(rng);
        Matrix4x4f scalar, simd;
        MultiplyMatrices4x4Scalar(&a, &b, &scalar);
        MultiplyMatrices4x4Simd(&a, &b, &simd);
        // memcmp is stricter than ==, as it tells 0 from -0. Both versions must round in the same
        // order; a fused multiply-add in just one of them could break this.
        EXPECT_EQ(0, std::memcmp(scalar.m_Data, simd.m_Data, sizeof(scalar.m_Data)));
    }
}

TEST(MathMatrix, ProductMayOverwriteAnInput)
{
    std::mt19937 rng(5);
    const Matrix4x4f a = RandomMatrix(rng), b = RandomMatrix(rng);
    const Matrix4x4f expected = a * b;
    Matrix4x4f left = a;
    MultiplyMatrices4x4(&left, &b, &left);
    EXPECT_EQ(left, expected);
    Matrix4x4f right = b;
    MultiplyMatrices4x4(&a, &right, &right);
    EXPECT_EQ(right, expected);
    Matrix4x4f accumulated = a;
    accumulated *= b;
    EXPECT_EQ(accumulated, expected);

    Matrix4x4f as[2] = {a, b}, bs[2] = {b, a}, outs[2];
    MultiplyMatrixArray4x4(as, bs, outs, 2);
    EXPECT_EQ(outs[0], expected);
    EXPECT_EQ(outs[1], b * a);
}

// With column vectors, m * t applies the new translation or scale before m, that is, in m's local
// space.
TEST(MathMatrix, ScaleAndTranslateAreRightMultiplications)
{
    std::mt19937 rng(11);
    const Matrix4x4f m = RandomMatrix(rng);
    const Vector3f v(1.5f, -2.0f, 0.25f);
    Matrix4x4f t, s;
    t.SetTranslate(v);
    s.SetScale(v);
    Matrix4x4f translated = m;
    translated.Translate(v);
    EXPECT_EQ(translated, m * t);
    Matrix4x4f scaled = m;
    scaled.Scale(v);
    EXPECT_EQ(scaled, m * s);
}

TEST(MathMatrix, SettersPlaceElements)
{
    const Vector3f a(1, 2, 3), b(4, 5, 6), c(7, 8, 9), t(10, 11, 12);
    Matrix4x4f basis;
    // SetBasis lays the vectors out as rows: index 1 is row 1, column 0 and holds b.x = 4, while
    // index 4 is row 0, column 1 and holds a.y = 2.
    basis.SetBasis(a, b, c);
    EXPECT_EQ(basis[0], 1.0f);
    EXPECT_EQ(basis[1], 4.0f);
    EXPECT_EQ(basis[2], 7.0f);
    EXPECT_EQ(basis[4], 2.0f);
    EXPECT_EQ(basis[15], 1.0f);
    EXPECT_EQ(basis[12], 0.0f);

    Matrix4x4f transposed;
    transposed.SetBasisTransposed(a, b, c);
    basis.Transpose();
    EXPECT_EQ(transposed, basis);

    Matrix4x4f columns;
    columns.SetColumns(t, a, b, c);
    EXPECT_EQ(columns.GetAxisX(), a);
    EXPECT_EQ(columns.GetAxisY(), b);
    EXPECT_EQ(columns.GetAxisZ(), c);
    EXPECT_EQ(columns.GetPosition(), t);
    EXPECT_EQ(columns.GetRow(3), Vector4f(0, 0, 0, 1));

    const float nine[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    const Matrix4x4f fromNine(nine);
    Matrix3x3f m3;
    for (int i = 0; i < 9; ++i)
        m3[i] = nine[i];
    EXPECT_EQ(fromNine, Matrix4x4f(m3));
    EXPECT_EQ(fromNine.Get(2, 1), 6.0f);
    EXPECT_EQ(fromNine.Get(3, 3), 1.0f);
    EXPECT_EQ(fromNine.Get(0, 3), 0.0f);
}

TEST(MathMatrix, TRSAndTRInverse)
{
    const Quaternionf q = Normalize(Quaternionf(0.1f, 0.7f, -0.2f, 0.6f));
    const Vector3f p(3.0f, -1.0f, 2.0f), s(2.0f, 3.0f, 4.0f);
    Matrix4x4f tr, inverse, trs;
    tr.SetTR(p, q);
    inverse.SetTRInverse(p, q);
    EXPECT_LE(MaxDifferenceFromIdentity(inverse * tr), 1e-6f);

    trs.SetTRS(p, q, s);
    // Each scale factor multiplies one column of the rotation. A rotation alone has determinant 1,
    // so the whole has 2 * 3 * 4 = 24.
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(trs[i], tr[i] * s.x);
        EXPECT_EQ(trs[4 + i], tr[4 + i] * s.y);
        EXPECT_EQ(trs[8 + i], tr[8 + i] * s.z);
    }
    EXPECT_NEAR(trs.GetDeterminant(), 24.0, 1e-4);
    EXPECT_EQ(Matrix4x4f().GetDeterminant(), 1.0);
}

TEST(MathMatrix, DeterminantOfSingularMatrixIsZero)
{
    Matrix4x4f m;
    // Each column is the previous one plus 4, so the columns are dependent. Products of such small
    // integers are exact, which lets the terms cancel to exactly 0.
    for (int i = 0; i < 16; ++i)
        m[i] = (float)(i + 1);
    EXPECT_EQ(m.GetDeterminant(), 0.0);
}

TEST(MathMatrix, TransformArraysRespectStridesAndCounts)
{
    struct Vertex
    {
        Vector3f position;
        float pad;
    };
    Matrix4x4f m;
    m.SetTRS(Vector3f(1, 2, 3), Quaternionf(0, 0, 0, 1), Vector3f(2, 2, 2));
    Vertex in[3] = {{Vector3f(1, 0, 0), -1.0f}, {Vector3f(0, 1, 0), -1.0f}, {Vector3f(0, 0, 1), -1.0f}};
    Vertex out[3] = {};
    // Each point is doubled and then moved: (1, 0, 0) becomes (2, 0, 0) + (1, 2, 3) = (3, 2, 3).
    // The pad must keep its 0, as the stride only steps over it.
    TransformPointArray(m, in, sizeof(Vertex), out, sizeof(Vertex), 3);
    EXPECT_EQ(out[0].position, Vector3f(3, 2, 3));
    EXPECT_EQ(out[2].position, Vector3f(1, 2, 5));
    EXPECT_EQ(out[1].pad, 0.0f);

    Vector3f dirs[2] = {Vector3f(1, 0, 0), Vector3f(0, 0, 1)};
    Vector3f outDirs[2];
    TransformDirectionArray(m, dirs, sizeof(Vector3f), outDirs, sizeof(Vector3f), 2);
    EXPECT_EQ(outDirs[1], Vector3f(0, 0, 2));
    TransformDirectionArrayPacked(m, dirs, outDirs, 2);
    EXPECT_EQ(outDirs[0], Vector3f(2, 0, 0));

    Vector3f untouched[1] = {Vector3f(9, 9, 9)};
    // Zero and negative counts must mean nothing to do; a negative count taken as unsigned would
    // run far past the arrays.
    TransformPointArray(m, dirs, sizeof(Vector3f), untouched, sizeof(Vector3f), 0);
    TransformDirectionArray(m, dirs, sizeof(Vector3f), untouched, sizeof(Vector3f), -1);
    TransformDirectionArrayPacked(m, dirs, untouched, -3);
    EXPECT_EQ(untouched[0], Vector3f(9, 9, 9));
    EXPECT_TRUE(AreSimdFeaturesAvailable());
}

TEST(MathMatrix, Matrix3x3InvertAndInvertTranspose)
{
    Matrix3x3f m(2, 0, 1, 0, 3, 0, 0, 0, 4);
    Matrix3x3f inverse = m;
    ASSERT_TRUE(inverse.Invert());
    const Matrix3x3f product = m * inverse;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(product.Get(r, c), r == c ? 1.0f : 0.0f, 1e-6f);

    Matrix3x3f inverseTranspose = m;
    ASSERT_TRUE(inverseTranspose.InvertTranspose());
    Matrix3x3f expected = inverse;
    expected.Transpose();
    EXPECT_EQ(inverseTranspose, expected);

    // The second triple is twice the first, so there is no inverse. The failed call overwrites the
    // matrix with zeros, so a caller that still needs the original must keep a copy.
    Matrix3x3f singular(1, 2, 3, 2, 4, 6, 0, 0, 1);
    EXPECT_FALSE(singular.Invert());
    for (float v : singular.m_Data)
        EXPECT_EQ(v, 0.0f);
}

TEST(MathMatrix, TransferVisitsElementsRowByRow)
{
    Matrix4x4f m;
    for (int i = 0; i < 16; ++i)
        m[i] = (float)i;
    mathtest::TransferRecorder recorder;
    m.Transfer(recorder);
    ASSERT_EQ(recorder.fields.size(), 16u);
    EXPECT_EQ(recorder.fields[0].name, "e00");
    EXPECT_EQ(recorder.fields[1].name, "e01");
    EXPECT_EQ(recorder.fields[4].name, "e10");
    EXPECT_EQ(recorder.fields[15].name, "e33");
    EXPECT_EQ(recorder.fields[7].type, "float");

    mathtest::StreamWriter writer;
    m.Transfer(writer);
    ASSERT_EQ(writer.bytes.size(), 64u);
    float e01, e10;
    // Byte 4 starts the second float written, e01, whose value is its storage index 0 + 4 * 1 = 4.
    // Byte 16 starts the fifth, e10, from storage index 1.
    std::memcpy(&e01, writer.bytes.data() + 4, 4);
    std::memcpy(&e10, writer.bytes.data() + 16, 4);
    EXPECT_EQ(e01, 4.0f); // row 0, column 1
    EXPECT_EQ(e10, 1.0f); // row 1, column 0
}

// A NaN or infinite element, or a determinant that overflows, is a failure, never a result.
TEST(MathMatrix, NonFiniteInversesFail)
{
    const float nan = std::nanf("");
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        const char* name;
        // -1 selects the three diagonal elements instead of a single one; 1e30 cubed is 1e90, far
        // past the float limit of about 3.4e38.
        int element;
        float value;
    };
    const Case cases[] = {
        {"NaN in the 3x3 block", 5, nan},
        {"infinity in the 3x3 block", 0, inf},
        {"NaN translation", 12, nan},
        {"huge diagonal: the determinant overflows", -1, 1e30f},
    };
    for (const Case& c : cases)
    {
        Matrix4x4f m;
        m.SetTRS(Vector3f(1, 2, 3), Quaternionf(0, 0, 0, 1), Vector3f(2, 2, 2));
        if (c.element >= 0)
            m[c.element] = c.value;
        else
            m.Get(0, 0) = m.Get(1, 1) = m.Get(2, 2) = c.value;

        Matrix4x4f out;
        EXPECT_FALSE(m.Invert3x3(out)) << c.name;
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(out[i], 0.0f) << c.name << " element " << i;

        if (c.element < 0)
            continue; // the general inverse of a huge diagonal is a fine tiny one
        Matrix4x4f full;
        EXPECT_FALSE(InvertMatrix4x4Full(&m, &full)) << c.name;
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(full[i], 0.0f) << c.name << " element " << i;
    }
}

TEST(MathQuaternion, LookRotationRefusesNonFiniteDirections)
{
    const float nan = std::nanf("");
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        Vector3f forward;
        Vector3f up;
    };
    const Case cases[] = {
        {Vector3f(nan, 0, 1), Vector3f(0, 1, 0)},           {Vector3f(0, 0, inf), Vector3f(0, 1, 0)},
        {Vector3f(0, 0, 1), Vector3f(nan, 1, 0)},           {Vector3f(0, 0, 1), Vector3f(0, inf, 0)},
        {Vector3f(nan, nan, nan), Vector3f(nan, nan, nan)},
    };
    for (const Case& c : cases)
    {
        // The output must survive a refusal unchanged, unlike the matrix inverses, which zero
        // theirs.
        Quaternionf out(1, 2, 3, 4);
        EXPECT_FALSE(LookRotationToQuaternion(c.forward, c.up, out))
            << c.forward.x << "," << c.forward.y << "," << c.forward.z;
        EXPECT_EQ(out.x, 1.0f);
        EXPECT_EQ(out.w, 4.0f);
    }
}
