// Matrix4x4: the column-major element layout shared with the engine, index checks, products and
// transforms in the written order, and the engine-built constructions.
#include <bit>
#include <functional>
#include <limits>

#include "ManagedAPI/Tests/ValueTypeFixture.h"

// A namespace of its own keeps the using-directive below out of the files batched with this one.
namespace Matrix4x4Testing
{
using VexelEngine::Matrix4x4;
using VexelEngine::Quaternion;
using VexelEngine::Vector3;
using VexelEngine::Vector4;

namespace
{
constexpr float kInf = std::numeric_limits<float>::infinity();

// Rows as written, stored column-major.
Matrix4x4 FromRows(const float (&rows)[4][4])
{
    Matrix4x4 matrix;
    // Element (r, c) is stored at r + 4 * c, so rows[0][3] lands in m[12]. The tests can then
    // write their expected matrices as they would stand on paper.
    for (int32_t r = 0; r < 4; ++r)
        for (int32_t c = 0; c < 4; ++c)
            matrix.m[r + 4 * c] = rows[r][c];
    return matrix;
}

testing::AssertionResult SameMatrix(const Matrix4x4& got, const float (&rows)[4][4])
{
    // The walk stops at the first difference. SameFloat's own message is kept and the position is
    // added to it, so a failure names one row and one column.
    for (int32_t r = 0; r < 4; ++r)
        for (int32_t c = 0; c < 4; ++c)
            if (testing::AssertionResult same = SameFloat(got.At(r, c), rows[r][c]); !same)
                return same << " at row " << r << ", column " << c;
    return testing::AssertionSuccess();
}

// For the engine's results, where a zero's sign is the engine's business.
testing::AssertionResult EqualMatrix(const Matrix4x4& got, const float (&rows)[4][4])
{
    // A plain != takes -0 and 0 as equal. It also reports a NaN as a difference whatever stands on
    // the other side, so no expected matrix for this helper can hold one.
    for (int32_t r = 0; r < 4; ++r)
        for (int32_t c = 0; c < 4; ++c)
            if (got.At(r, c) != rows[r][c])
                return testing::AssertionFailure()
                       << got.At(r, c) << " is not " << rows[r][c] << " at row " << r << ", column " << c;
    return testing::AssertionSuccess();
}

// This table is symmetric, so a check against it cannot show rows and columns mixed up. The layout
// tests use uneven values for that.
constexpr float kIdentityRows[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
} // namespace

// Adds nothing to the fixture. It gives these tests a suite name of their own.
class Matrix4x4Tests : public ValueTypeFixture
{
};

TEST_F(Matrix4x4Tests, ElementRowColumnIsIndexRowPlusFourColumns)
{
    Matrix4x4 m;
    // Each element holds its own index, so a value read back tells which element was reached: (1,
    // 2) must give 1 + 4 * 2 = 9.
    for (int32_t i = 0; i < 16; ++i)
        m.SetElement(i, (float)i);
    EXPECT_EQ(m.GetElementAt(1, 2), 9.0f);
    EXPECT_EQ(m.GetElementAt(3, 0), 3.0f);
    // Rows and columns are not checked one by one: (5, 0) is index 5, element (1, 1).
    EXPECT_EQ(m.GetElementAt(5, 0), m.GetElementAt(1, 1));
    // A column is four neighbouring elements, here 8 to 11, while a row takes every fourth one: 2,
    // 6, 10 and 14.
    EXPECT_TRUE(SameVector(m.GetColumn(2), Vector4(8.0f, 9.0f, 10.0f, 11.0f)));
    EXPECT_TRUE(SameVector(m.GetRow(2), Vector4(2.0f, 6.0f, 10.0f, 14.0f)));
    m.SetElementAt(0, 3, -1.0f);
    EXPECT_EQ(m.m[12], -1.0f);
    // The two writes cross at (3, 1), which is element 7. The column puts -7 there and the row,
    // written later, replaces it with 31, so the expected rows hold only -4, -5 and -6 from the
    // column.
    m.SetColumn(1, Vector4(-4.0f, -5.0f, -6.0f, -7.0f));
    m.SetRow(3, Vector4(30.0f, 31.0f, 32.0f, 33.0f));
    const float rows[4][4] = {{0, -4, 8, -1}, {1, -5, 9, 13}, {2, -6, 10, 14}, {30, 31, 32, 33}};
    EXPECT_TRUE(SameMatrix(m, rows));

    // The class record's fields name the same layout.
    const zeptoc::Class* klass = EngineClass("Matrix4x4");
    // A field name gives the row and then the column, while the fields stand in storage order: m12
    // is index 1 + 4 * 2 = 9, and m30 is index 3.
    ASSERT_EQ(klass->m_Fields.size(), 16u);
    EXPECT_EQ(klass->m_ValueSize, 64);
    EXPECT_EQ(klass->m_Fields[9]->m_Name, "m12");
    // Offsets count from the start of the boxed object, so the header is added to the 36 bytes of
    // the nine floats before it. The value size of 64 leaves the header out.
    EXPECT_EQ(klass->m_Fields[9]->m_Offset, zeptoc::kObjectHeaderSize + 9 * 4);
    EXPECT_EQ(klass->m_Fields[3]->m_Name, "m30");
}

TEST_F(Matrix4x4Tests, AnIndexOutsideTheMatrixRaisesAndChangesNothing)
{
    Matrix4x4 m = Matrix4x4::Identity();
    // The calls share one matrix by reference, so whatever a refused setter wrote before raising
    // would still be there after the loop. The indices sit just past either end: (0, 4) is element
    // 16, the first one outside.
    const std::function<void()> calls[] = {
        [&] { m.GetElement(16); },
        [&] { m.GetElement(-1); },
        [&] { m.SetElement(16, 1.0f); },
        [&] { m.GetElementAt(0, 4); },
        [&] { m.GetColumn(4); },
        [&] { m.GetRow(-1); },
        [&] { m.SetColumn(-1, Vector4(5.0f, 5.0f, 5.0f, 5.0f)); },
        // Row 4 would reach elements 4, 8 and 12 before 16.
        [&] { m.SetRow(4, Vector4(5.0f, 5.0f, 5.0f, 5.0f)); },
    };
    for (const auto& call : calls)
    {
        zeptoc::Ref<zeptoc::Exception> raised = RaisedBy(call);
        // This has to stop the test, since the next lines read the exception.
        ASSERT_NE(raised, nullptr);
        EXPECT_EQ(raised->m_Class, zeptoc::GetCoreClasses().indexOutOfRangeException);
        EXPECT_EQ(Utf8(raised->m_Message), "Invalid matrix index.");
    }
    // The setters write 5, which the identity does not hold, so even a partly written row or
    // column would show here.
    EXPECT_TRUE(SameMatrix(m, kIdentityRows));
}

TEST_F(Matrix4x4Tests, ProductsSumLeftToRight)
{
    // Row 0 sums to 1 only as ((1e8 - 1e8) + 1) + 0; grouped from the right it gives 0.
    const float aRows[4][4] = {{1e8f, -1e8f, 1, 0}, {0, 1, 0, 0}, {0, 0, 2, 0}, {0, 0, 0, -1}};
    // With ones on the right, each element of the product is the sum of a row of a, which brings
    // out the order of the additions. Floats near 1e8 are 8 apart, so -1e8 + 1 rounds back to -1e8
    // and the 1 is lost unless the large terms cancel first.
    const float onesRows[4][4] = {{1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}};
    const Matrix4x4 a = FromRows(aRows), ones = FromRows(onesRows);
    const float productRows[4][4] = {{1, 1, 1, 1}, {1, 1, 1, 1}, {2, 2, 2, 2}, {-1, -1, -1, -1}};
    EXPECT_TRUE(SameMatrix(Matrix4x4::Multiply(a, ones), productRows));
    EXPECT_TRUE(SameMatrix(a * ones, productRows));
    // The identity on either side must give a back exactly, with the 1e8 terms unharmed by the
    // zero products added to them.
    EXPECT_TRUE(SameMatrix(Matrix4x4::Identity() * a, aRows));
    EXPECT_TRUE(SameMatrix(a * Matrix4x4::Identity(), aRows));
    EXPECT_TRUE(SameVector(Matrix4x4::MultiplyVector4(a, Vector4(1.0f, 1.0f, 1.0f, 3.0f)),
                           Vector4(1.0f, 1.0f, 2.0f, -3.0f)));
    // Row 0 is 1e8 - 2e8 + 3. The 3 is less than half the step of 8 between floats of that size,
    // so the sum rounds to -1e8.
    EXPECT_TRUE(SameVector(a * Vector4(1.0f, 2.0f, 3.0f, 4.0f), Vector4(-1e8f, 2.0f, 6.0f, -4.0f)));
}

TEST_F(Matrix4x4Tests, PointsAndVectorsTransformInTheWrittenOrder)
{
    // Translation 4 in x, and w = z.
    const float rows[4][4] = {{1, 0, 0, 4}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 1, 0}};
    // The last row copies z into w. The point (1, 2, 3) becomes (5, 2, 3) with w = 3 before the
    // division.
    const Matrix4x4 m = FromRows(rows);
    // One reciprocal of w multiplied in: 5 * (1/3) is 0x3FD55556, where 5 / 3 would be 0x3FD55555.
    EXPECT_TRUE(
        SameVector(m.MultiplyPoint(Vector3(1.0f, 2.0f, 3.0f)),
                   Vector3(std::bit_cast<float>(0x3FD55556u), std::bit_cast<float>(0x3F2AAAABu), 1.0f)));
    // w = 0 gives infinities (and 0 * infinity).
    EXPECT_TRUE(SameVector(m.MultiplyPoint(Vector3(1.0f, 2.0f, 0.0f)), Vector3(kInf, kInf, kNaN)));
    // The 3x4 form leaves out the last row and the division, so x is 1 + 4 = 5. MultiplyVector
    // leaves out the translation as well, and x stays 1.
    EXPECT_TRUE(SameVector(m.MultiplyPoint3x4(Vector3(1.0f, 2.0f, 3.0f)), Vector3(5.0f, 2.0f, 3.0f)));
    EXPECT_TRUE(SameVector(m.MultiplyVector(Vector3(1.0f, 2.0f, 3.0f)), Vector3(1.0f, 2.0f, 3.0f)));
    // ((1e8 - 1e8) + 1) + translation.
    const float big[4][4] = {{1e8f, -1e8f, 1, 0.5f}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    // Grouped from the right, -1e8 + 1.5 would round to -1e8 and x would come out as 0 instead of
    // 1.5.
    EXPECT_TRUE(
        SameVector(FromRows(big).MultiplyPoint3x4(Vector3(1.0f, 1.0f, 1.0f)), Vector3(1.5f, 1.0f, 1.0f)));
    EXPECT_TRUE(
        SameVector(FromRows(big).MultiplyVector(Vector3(1.0f, 1.0f, 1.0f)), Vector3(1.0f, 1.0f, 1.0f)));
}

TEST_F(Matrix4x4Tests, ConstantMatrices)
{
    EXPECT_TRUE(SameMatrix(Matrix4x4::Identity(), kIdentityRows));
    const float zero[4][4] = {};
    EXPECT_TRUE(SameMatrix(Matrix4x4::Zero(), zero));
    const float scale[4][4] = {{2, 0, 0, 0}, {0, -3, 0, 0}, {0, 0, 0.5f, 0}, {0, 0, 0, 1}};
    EXPECT_TRUE(SameMatrix(Matrix4x4::Scale(Vector3(2.0f, -3.0f, 0.5f)), scale));
}

TEST_F(Matrix4x4Tests, EngineConstructionsLandInTheManagedLayout)
{
    const Matrix4x4 trs = Matrix4x4::TRS(Vector3(1.0f, 2.0f, 3.0f), Quaternion(0.0f, 0.0f, 0.0f, 1.0f),
                                         Vector3(2.0f, 4.0f, 8.0f));
    const float trsRows[4][4] = {{2, 0, 0, 1}, {0, 4, 0, 2}, {0, 0, 8, 3}, {0, 0, 0, 1}};
    EXPECT_TRUE(EqualMatrix(trs, trsRows));
    // The inverse has 1 / scale on the diagonal and -translation / scale in the last column: -1/2,
    // -2/4 and -3/8. The scales are powers of two, so these values are exact and need no
    // tolerance.
    const float inverseRows[4][4] = {
        {0.5f, 0, 0, -0.5f}, {0, 0.25f, 0, -0.5f}, {0, 0, 0.125f, -0.375f}, {0, 0, 0, 1}};
    EXPECT_TRUE(EqualMatrix(Matrix4x4::Inverse(trs), inverseRows));
    EXPECT_TRUE(EqualMatrix(trs.GetInverse(), inverseRows));
    const float transposeRows[4][4] = {{2, 0, 0, 0}, {0, 4, 0, 0}, {0, 0, 8, 0}, {1, 2, 3, 1}};
    EXPECT_TRUE(EqualMatrix(Matrix4x4::Transpose(trs), transposeRows));
    EXPECT_TRUE(EqualMatrix(trs.GetTranspose(), transposeRows));

    Matrix4x4 input = trs, output;
    EXPECT_TRUE(Matrix4x4::INTERNAL_CALL_Invert(&input, &output));
    EXPECT_TRUE(EqualMatrix(output, inverseRows));
    // A zero scale in y makes the determinant 0, so there is no inverse and the call must return
    // false. What it leaves in output is not checked.
    Matrix4x4 singular = Matrix4x4::Scale(Vector3(1.0f, 0.0f, 1.0f));
    EXPECT_FALSE(Matrix4x4::INTERNAL_CALL_Invert(&singular, &output));

    // The scales are 2 / (1 - -1) = 1, 2 / (3 - -1) = 0.5 and -2 / (10 - 2) = -0.25. The offsets
    // are -(3 - 1) / 4 = -0.5 in y and -(10 + 2) / 8 = -1.5 in z.
    const float orthoRows[4][4] = {
        {1, 0, 0, -0.0f}, {0, 0.5f, 0, -0.5f}, {0, 0, -0.25f, -1.5f}, {0, 0, 0, 1}};
    EXPECT_TRUE(EqualMatrix(Matrix4x4::Ortho(-1.0f, 1.0f, -1.0f, 3.0f, 2.0f, 10.0f), orthoRows));
    const Matrix4x4 perspective = Matrix4x4::Perspective(90.0f, 2.0f, 1.0f, 3.0f);
    // The first two come from the tangent of half of 90 degrees, which may round, so they get a
    // tolerance: 1 for y, and 1 / 2 for x after the aspect. The depth terms are exact: -(3 + 1) /
    // (3 - 1) = -2 and -2 * 3 * 1 / (3 - 1) = -3.
    EXPECT_NEAR(perspective.At(0, 0), 0.5f, 1e-6f);
    EXPECT_NEAR(perspective.At(1, 1), 1.0f, 1e-6f);
    EXPECT_TRUE(SameFloat(perspective.At(2, 2), -2.0f));
    EXPECT_TRUE(SameFloat(perspective.At(2, 3), -3.0f));
    EXPECT_TRUE(SameFloat(perspective.At(3, 2), -1.0f));
    EXPECT_TRUE(SameFloat(perspective.At(3, 3), 0.0f));
}

TEST_F(Matrix4x4Tests, IsIdentityAllowsAHundredThousandth)
{
    struct Case
    {
        int32_t index;
        float value;
        bool identity;
    };
    // Element 4 is off the diagonal and is held against 0, while element 15 is on it and is held
    // against 1. A difference of 0.000001 passes and one of 0.0001 does not. The NaN guards the
    // direction of the comparison: a test for "difference above the limit" is false for NaN and
    // would let it through.
    const Case cases[] = {{4, 0.0f, true},       {4, 0.000001f, true}, {4, 0.0001f, false},
                          {15, 1.000001f, true}, {15, 0.9999f, false}, {12, kNaN, false}};
    for (const Case& c : cases)
    {
        Matrix4x4 m = Matrix4x4::Identity();
        m.SetElement(c.index, c.value);
        EXPECT_EQ(m.get_isIdentity(), c.identity) << c.index << " " << c.value;
    }
}

TEST_F(Matrix4x4Tests, EqualityHashAndText)
{
    Matrix4x4 a = Matrix4x4::Identity(), b = Matrix4x4::Identity();
    // Element 14 is row 2 of column 3.
    b.SetElement(14, 0.000005f);
    // Column by column: 0.000005 apart in one column is still equal under ==, not under Equals.
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(zeptoc::Box(a)->Equals(zeptoc::Box(b).Get()));
    b.SetElement(14, 0.00002f);
    EXPECT_TRUE(a != b);
    Matrix4x4 nan = Matrix4x4::Identity(), minusZero = Matrix4x4::Identity();
    nan.SetElement(3, kNaN);
    minusZero.SetElement(1, -0.0f);
    // These two together rule out the simple ways to compare: a plain == would fail the NaN, and a
    // comparison of the bits would fail -0 against 0.
    EXPECT_TRUE(zeptoc::Box(nan)->Equals(zeptoc::Box(nan).Get()));
    EXPECT_TRUE(zeptoc::Box(a)->Equals(zeptoc::Box(minusZero).Get()));

    Matrix4x4 h;
    h.m[0] = 1.0f;  // column 0
    h.m[4] = 2.0f;  // column 1
    h.m[8] = -1.0f; // column 2
    h.m[12] = 0.5f; // column 3
    const int32_t c0 = Vector4(1, 0, 0, 0).GetHashCode(), c1 = Vector4(2, 0, 0, 0).GetHashCode();
    const int32_t c2 = Vector4(-1, 0, 0, 0).GetHashCode(), c3 = Vector4(0.5f, 0, 0, 0).GetHashCode();
    // Each column hashes as a Vector4 and has its own shift, so the order of the columns counts.
    // The shifts work on signed values, so >> brings in copies of the sign bit for a negative
    // hash.
    EXPECT_EQ(h.GetHashCode(), c0 ^ (c1 << 2) ^ (c2 >> 2) ^ (c3 >> 1));
    EXPECT_EQ(zeptoc::Box(h)->GetHashCode(), h.GetHashCode());

    // Row by row.
    const float rows[4][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}};
    // The text reads across the storage, as 1 to 4 are elements 0, 4, 8 and 12. Tabs separate the
    // values, and each row ends in a newline, the last one too.
    EXPECT_EQ(Utf8(FromRows(rows).ToString()), "1.00000\t2.00000\t3.00000\t4.00000\n"
                                               "5.00000\t6.00000\t7.00000\t8.00000\n"
                                               "9.00000\t10.00000\t11.00000\t12.00000\n"
                                               "13.00000\t14.00000\t15.00000\t16.00000\n");
    EXPECT_EQ(Utf8(FromRows(rows).ToStringWithFormat(zeptoc::NewStringFromUtf8("F1"))),
              "1.0\t2.0\t3.0\t4.0\n5.0\t6.0\t7.0\t8.0\n9.0\t10.0\t11.0\t12.0\n13.0\t14.0\t15.0\t16.0\n");
}
} // namespace Matrix4x4Testing
