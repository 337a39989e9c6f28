// ScalarMath: rounding halves to even, clamps with their test order, angle interpolation and the
// approximate comparison with its epsilon.
#include <bit>
#include <cmath>
#include <limits>

#include "ManagedAPI/Tests/ValueTypeFixture.h"

// A namespace of its own keeps the using-directive below out of the files batched with this one.
namespace ScalarMathTesting
{
using VexelEngine::ScalarMath;
using VexelEngine::ScalarMathInternal;

namespace
{
// Checks the engine's scalar float helpers against tables of expected values. Rows of this type
// hold a result that was computed while the table was being built, so the loop after each table
// only compares got with expected through SameFloat and prints the row's text on failure. The
// rounding test keeps raw inputs instead and makes its calls in the loop. The last test turns from
// arithmetic to registration: it finds static fields by name in the class records and compares
// their addresses with the C++ variables.
struct FloatCase
{
    const char* what;
    float got;
    float expected;
};
} // namespace

// Adds nothing to the shared fixture; the derived type gives these tests a suite name of their
// own.
class ScalarMathTests : public ValueTypeFixture
{
};

TEST_F(ScalarMathTests, RoundGoesToTheEvenNeighbourOnHalves)
{
    // Holds the raw input rather than a finished result, since one function serves the whole table
    // and the input itself can be the failure message.
    struct Case
    {
        float value;
        float expected;
    };
    // Halves go to the even side, so 1.5 and 2.5 both give 2 while 3.5 gives 4. 8388609 is 2^23 +
    // 1, where neighbouring floats are 1 apart: adding 0.5 would be a tie that rounds to 8388610,
    // so a floor(x + 0.5) method would change a value that is already whole.
    const Case cases[] = {
        {0.5f, 0.0f},
        {1.5f, 2.0f},
        {2.5f, 2.0f},
        {3.5f, 4.0f},
        {-0.5f, -0.0f},
        {-1.5f, -2.0f},
        {-2.5f, -2.0f},
        {2.4f, 2.0f},
        {2.6f, 3.0f},
        {-2.6f, -3.0f},
        {-0.4f, -0.0f},
        {0.0f, 0.0f},
        // The float just below 0.5: in float arithmetic x + 0.5 would round up to 1.
        {std::nextafter(0.5f, 0.0f), 0.0f},
        {8388609.0f, 8388609.0f},
        {kNaN, kNaN},
        {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity()},
    };
    // A plain == would fail the NaN row, because NaN is unequal to itself.
    for (const Case& c : cases)
        EXPECT_TRUE(SameFloat(ScalarMath::Round(c.value), c.expected)) << c.value;
}

TEST_F(ScalarMathTests, ClampsTestTheirBoundsInOrder)
{
    // NaN fails both bound tests, so the clamps hand it back unchanged. In Min and Max the second
    // operand wins whenever the comparison is false: Min(NaN, 1) gives 1, and Max(0, -0) gives -0.
    const FloatCase cases[] = {
        {"inside", ScalarMath::Clamp(5.0f, 0.0f, 10.0f), 5.0f},
        {"below", ScalarMath::Clamp(-1.0f, 0.0f, 10.0f), 0.0f},
        {"above", ScalarMath::Clamp(11.0f, 0.0f, 10.0f), 10.0f},
        // min > max: below min gives min, above max gives max.
        {"min > max between", ScalarMath::Clamp(5.0f, 10.0f, 0.0f), 10.0f},
        {"min > max above both", ScalarMath::Clamp(15.0f, 10.0f, 0.0f), 0.0f},
        {"NaN value", ScalarMath::Clamp(kNaN, 0.0f, 1.0f), kNaN},
        {"Clamp01 below", ScalarMath::Clamp01(-0.5f), 0.0f},
        {"Clamp01 above", ScalarMath::Clamp01(1.5f), 1.0f},
        {"Clamp01 inside", ScalarMath::Clamp01(0.25f), 0.25f},
        {"Clamp01 NaN", ScalarMath::Clamp01(kNaN), kNaN},
        {"Min", ScalarMath::Min(2.0f, -3.0f), -3.0f},
        {"Min NaN first", ScalarMath::Min(kNaN, 1.0f), 1.0f},
        {"Max", ScalarMath::Max(2.0f, -3.0f), 2.0f},
        {"Max tie", ScalarMath::Max(0.0f, -0.0f), -0.0f},
        {"Abs", ScalarMath::Abs(-0.0f), 0.0f},
    };
    for (const FloatCase& c : cases)
        EXPECT_TRUE(SameFloat(c.got, c.expected)) << c.what;

    EXPECT_EQ(ScalarMath::AbsInt(-5), 5);
    // The lowest int32 is -2147483648 and +2147483648 does not fit, so the expected result is the
    // input itself, still negative.
    EXPECT_EQ(ScalarMath::AbsInt(std::numeric_limits<int32_t>::min()), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(ScalarMath::MinInt(-7, 3), -7);
    EXPECT_EQ(ScalarMath::MaxInt(-7, 3), 3);
}

TEST_F(ScalarMathTests, InterpolationClampsTAndWrapsAngles)
{
    // The angle rows take the difference modulo 360 and subtract 360 when it exceeds 180. From 350
    // to 10 that is -340, then 20, and half of it added to 350 gives 360: the result is not
    // wrapped back to 0. From 0 to 270 the difference becomes -90.
    const FloatCase cases[] = {
        {"Lerp middle", ScalarMath::Lerp(2.0f, 4.0f, 0.5f), 3.0f},
        {"Lerp t above 1", ScalarMath::Lerp(2.0f, 4.0f, 3.0f), 4.0f},
        {"Lerp t below 0", ScalarMath::Lerp(2.0f, 4.0f, -3.0f), 2.0f},
        // (b - a) * t + a: 3 - 1e8 rounds to -1e8 first.
        {"Lerp order", ScalarMath::Lerp(1e8f, 3.0f, 1.0f), 0.0f},
        {"LerpAngle across 0 upward", ScalarMath::LerpAngle(350.0f, 10.0f, 0.5f), 360.0f},
        {"LerpAngle across 0 downward", ScalarMath::LerpAngle(10.0f, 350.0f, 0.5f), 0.0f},
        {"LerpAngle the short way", ScalarMath::LerpAngle(0.0f, 270.0f, 1.0f), -90.0f},
        {"LerpAngle unwrapped", ScalarMath::LerpAngle(720.0f, 730.0f, 0.5f), 725.0f},
        {"LerpAngle t clamped", ScalarMath::LerpAngle(0.0f, 90.0f, 2.0f), 90.0f},
        {"Repeat negative", ScalarMath::Repeat(-340.0f, 360.0f), 20.0f},
        {"Repeat above", ScalarMath::Repeat(725.0f, 360.0f), 5.0f},
    };
    for (const FloatCase& c : cases)
        EXPECT_TRUE(SameFloat(c.got, c.expected)) << c.what;
}

TEST_F(ScalarMathTests, ApproximatelyAllowsAMillionthOrEightEpsilons)
{
    // This bit pattern is the smallest normal float, about 1.175e-38. Eight of them make about
    // 9.4e-38, which is why 1e-38 counts as equal to zero below and 1e-37 does not.
    EXPECT_EQ(std::bit_cast<uint32_t>(ScalarMath::Epsilon), 0x00800000u);
    EXPECT_TRUE(ScalarMath::Approximately(0.0f, 1e-38f));
    EXPECT_FALSE(ScalarMath::Approximately(0.0f, 1e-37f));
    EXPECT_FALSE(ScalarMath::Approximately(1.0f, 1.000002f));
    EXPECT_TRUE(ScalarMath::Approximately(1.0f, 1.0000005f));
    // The tolerance grows with the larger magnitude: a millionth of 1e6 is about 1, so a gap of
    // 0.5 passes. Negative inputs show that magnitudes are used, not signed values.
    EXPECT_TRUE(ScalarMath::Approximately(-1e6f, -1000000.5f));
    // The difference is NaN, and a less-than test on NaN is false.
    EXPECT_FALSE(ScalarMath::Approximately(kNaN, kNaN));
}

TEST_F(ScalarMathTests, LibraryFunctionsAreTheSinglePrecisionOnes)
{
    // Expected values come from the float versions of the C functions, since a double result
    // rounded to float could differ in the last bit. The Atan2 row would catch swapped arguments:
    // (1, -1) lies in the second quadrant, (-1, 1) in the fourth.
    const FloatCase cases[] = {
        {"Sin", ScalarMath::Sin(1.0f), sinf(1.0f)},
        {"Cos", ScalarMath::Cos(1.0f), cosf(1.0f)},
        {"Sqrt", ScalarMath::Sqrt(2.0f), sqrtf(2.0f)},
        {"Floor", ScalarMath::Floor(-0.5f), -1.0f},
        {"Atan2 quadrant", ScalarMath::Atan2(1.0f, -1.0f), atan2f(1.0f, -1.0f)},
        {"Pow", ScalarMath::Pow(2.0f, 0.5f), powf(2.0f, 0.5f)},
    };
    for (const FloatCase& c : cases)
        EXPECT_TRUE(SameFloat(c.got, c.expected)) << c.what;
}

TEST_F(ScalarMathTests, EpsilonAndItsSourcesAreStaticFieldsOfTheClassRecords)
{
    struct Case
    {
        const char* className;
        const char* fieldName;
        // Untyped, so that fields of different types fit one table; only the identity of the
        // storage matters.
        const void* address;
    };
    const Case cases[] = {
        {"ScalarMath", "Epsilon", &ScalarMath::Epsilon},
        {"ScalarMathInternal", "FloatMinNormal", &ScalarMathInternal::FloatMinNormal},
        {"ScalarMathInternal", "FloatMinDenormal", &ScalarMathInternal::FloatMinDenormal},
        {"ScalarMathInternal", "IsFlushToZeroEnabled", &ScalarMathInternal::IsFlushToZeroEnabled},
    };
    for (const Case& c : cases)
    {
        const zeptoc::Class* klass = EngineClass(c.className);
        ASSERT_NE(klass, nullptr) << c.className;
        const zeptoc::Field* found = nullptr;
        // The scan runs to the end without a break; found stays null when no name matches, which
        // the assertion after it catches before the pointer is used.
        for (const zeptoc::Field* field : klass->m_Fields)
            if (field->m_Name == c.fieldName)
                found = field;
        ASSERT_NE(found, nullptr) << c.fieldName;
        EXPECT_TRUE(found->IsStatic());
        // Comparing addresses proves that the record refers to the C++ variable itself; a copy
        // holding the same value would fail here.
        EXPECT_EQ(found->m_StaticAddress, c.address);
    }
    // Compared as bits, because a float comparison may treat a denormal as zero when flushing is
    // on.
    EXPECT_EQ(std::bit_cast<uint32_t>(ScalarMathInternal::FloatMinDenormal), 1u);
    EXPECT_TRUE(ScalarMathInternal::IsFlushToZeroEnabled);
}
} // namespace ScalarMathTesting
