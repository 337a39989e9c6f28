// Vector2, Vector3, Vector4 and Quaternion: exact single-precision results in the written
// evaluation order, the equality and normalisation thresholds, hashes, boxed equality and texts.
#include <bit>
#include <cmath>
#include <limits>

#include "ManagedAPI/Tests/ValueTypeFixture.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Math/Quaternion.h"
#include "Tests/Support/LogCapture.h"

// A namespace of its own keeps the using-directive below out of the files batched with this one.
namespace VectorTesting
{
using VexelEngine::kVectorEqualitySquaredDistance;
using VexelEngine::Quaternion;
using VexelEngine::Vector2;
using VexelEngine::Vector3;
using VexelEngine::Vector4;

namespace
{
constexpr float kInf = std::numeric_limits<float>::infinity();
float Bits(uint32_t pattern)
{
    return std::bit_cast<float>(pattern);
}
// 1 + 2^-12: its square needs one more bit than a float has, so a fused multiply-add would keep it.
const float kOnePlus = Bits(0x3F800800u);
// Its square, 2^-24, is half the step between floats just above 1, so adding it to a rounded sum
// there is a tie, which round-to-nearest settles towards the even mantissa.
const float kTiny = Bits(0x39800000u); // 2^-12

// One row of a table that a single loop checks. The results are computed while the table is built,
// so a failure in the loop is tied back to its call through what.
struct Vector2Case
{
    const char* what;
    Vector2 got;
    Vector2 expected;
};

struct Vector3Case
{
    const char* what;
    Vector3 got;
    Vector3 expected;
};

struct FloatCase
{
    const char* what;
    float got;
    float expected;
};
} // namespace

class VectorTests : public ValueTypeFixture
{
};

TEST_F(VectorTests, Vector2OperationsGiveExactResults)
{
    // The components are short binary fractions, so the sums, differences and scalings below are
    // representable without rounding and can be compared exactly.
    const Vector2 a(1.5f, -2.0f), b(0.25f, 4.0f);
    // The operators row traces as (1.75, 2) * 2 = (3.5, 4), minus (0.25, 4) / 0.5 = (0.5, 8),
    // giving (3, -4). DivideByZero expects the plain IEEE results with no guard: 1/0 is infinity
    // and 0/0 is NaN.
    const Vector2Case cases[] = {
        {"Zero", Vector2::Zero(), Vector2(0.0f, 0.0f)},
        {"One", Vector2::One(), Vector2(1.0f, 1.0f)},
        {"Up", Vector2::Up(), Vector2(0.0f, 1.0f)},
        {"Right", Vector2::Right(), Vector2(1.0f, 0.0f)},
        {"Add", Vector2::Add(a, b), Vector2(1.75f, 2.0f)},
        {"Subtract", Vector2::Subtract(a, b), Vector2(1.25f, -6.0f)},
        {"Negate", Vector2::Negate(Vector2(0.0f, 3.0f)), Vector2(-0.0f, -3.0f)},
        {"MultiplyByScalar", Vector2::MultiplyByScalar(a, 2.0f), Vector2(3.0f, -4.0f)},
        {"ScalarMultiply", Vector2::ScalarMultiply(-0.5f, a), Vector2(-0.75f, 1.0f)},
        {"DivideByScalar", Vector2::DivideByScalar(a, 4.0f), Vector2(0.375f, -0.5f)},
        {"DivideByZero", Vector2::DivideByScalar(Vector2(1.0f, 0.0f), 0.0f), Vector2(kInf, kNaN)},
        {"operators", (a + b) * 2.0f - b / 0.5f, Vector2(3.0f, -4.0f)},
    };
    for (const Vector2Case& c : cases)
        EXPECT_TRUE(SameVector(c.got, c.expected)) << c.what;

    // In the unfused row, kOnePlus squared is 1 + 2^-11 + 2^-24 and rounds to 1 + 2^-11. Adding
    // kTiny squared, 2^-24, is again a tie and rounds back to the same even value. With an
    // unrounded product the two halves would add up to one more unit in the last place.
    const FloatCase lengths[] = {
        {"GetLength", Vector2(3.0f, 4.0f).GetLength(), 5.0f},
        {"GetSquaredLength", Vector2(3.0f, 4.0f).GetSquaredLength(), 25.0f},
        // Each product rounded before the sum: a fused form would give 0x3F801001.
        {"SquaredLengthOf unfused", Vector2::SquaredLengthOf(Vector2(kOnePlus, kTiny)), Bits(0x3F801000u)},
    };
    for (const FloatCase& c : lengths)
        EXPECT_TRUE(SameFloat(c.got, c.expected)) << c.what;
    EXPECT_TRUE(SameVector(Vector2::ToVector3(a), Vector3(1.5f, -2.0f, 0.0f)));
}

TEST_F(VectorTests, EqualityUsesTheSquaredDistanceBelowOneTenBillionth)
{
    // The constant sits one representable step below 1e-10f, so a squared distance equal to 1e-10f
    // already lies above it.
    EXPECT_EQ(kVectorEqualitySquaredDistance, std::nextafter(1e-10f, 0.0f));
    // 0.000005 apart: squared distance 2.5e-11; 0.00002 apart: 4e-10.
    EXPECT_TRUE(Vector2(1.0f, 2.0f) == Vector2(1.000005f, 2.0f));
    EXPECT_FALSE(Vector2(1.0f, 2.0f) == Vector2(1.00002f, 2.0f));
    EXPECT_TRUE(Vector2(1.0f, 2.0f) != Vector2(1.00002f, 2.0f));
    EXPECT_TRUE(Vector3(0.0f, 0.0f, 0.0f) == Vector3(0.0f, 0.0f, 0.000005f));
    // This pair differs in z alone, so leaving z out of the sum would make it compare equal and
    // fail here; the pair above would pass either way.
    EXPECT_FALSE(Vector3(0.0f, 0.0f, 0.0f) == Vector3(0.0f, 0.0f, 0.00002f));
    EXPECT_TRUE(Vector4(1.0f, 1.0f, 1.0f, 1.0f) == Vector4(1.0f, 1.0f, 1.0f, 1.000005f));
    EXPECT_FALSE(Vector4(1.0f, 1.0f, 1.0f, 1.0f) == Vector4(1.0f, 1.0f, 1.0f, 1.00002f));
    // Exactly at the threshold is not below it: 2^-17 apart squares to 2^-34 (5.8e-11), 2^-16 to 2^-32.
    EXPECT_TRUE(Vector2::AlmostEqual(Vector2(0.0f, 0.0f), Vector2(Bits(0x37000000u), 0.0f)));
    EXPECT_FALSE(Vector2::AlmostEqual(Vector2(0.0f, 0.0f), Vector2(Bits(0x37800000u), 0.0f)));
    // NaN is never close to anything.
    EXPECT_FALSE(Vector3(kNaN, 0.0f, 0.0f) == Vector3(kNaN, 0.0f, 0.0f));
}

TEST_F(VectorTests, Vector3OperationsGiveExactResults)
{
    const Vector3 a(1.0f, -2.0f, 0.5f), b(4.0f, 0.25f, -8.0f);
    // The operators row is (5, -1.75, -7.5) * 2 = (10, -3.5, -15) minus b / 4 = (1, 0.0625, -2).
    // An infinite x gives an infinite length, so Normalize turns x into infinity / infinity, which
    // is NaN, while 0 / infinity stays 0. The min and max rows match a < b ? a : b and a > b ? a :
    // b: a comparison with NaN is false and 0 equals -0, so both cases fall through to the second
    // operand.
    const Vector3Case cases[] = {
        {"Zero", Vector3::Zero(), Vector3(0.0f, 0.0f, 0.0f)},
        {"One", Vector3::One(), Vector3(1.0f, 1.0f, 1.0f)},
        {"Up", Vector3::Up(), Vector3(0.0f, 1.0f, 0.0f)},
        {"Back", Vector3::Back(), Vector3(0.0f, 0.0f, -1.0f)},
        {"Add", Vector3::Add(a, b), Vector3(5.0f, -1.75f, -7.5f)},
        {"Subtract", Vector3::Subtract(a, b), Vector3(-3.0f, -2.25f, 8.5f)},
        {"MultiplyByScalar", Vector3::MultiplyByScalar(a, -2.0f), Vector3(-2.0f, 4.0f, -1.0f)},
        {"ScalarMultiply", Vector3::ScalarMultiply(0.5f, a), Vector3(0.5f, -1.0f, 0.25f)},
        {"DivideByScalar", Vector3::DivideByScalar(a, 2.0f), Vector3(0.5f, -1.0f, 0.25f)},
        {"DivideByZero", Vector3::DivideByScalar(Vector3(-1.0f, 0.0f, 1.0f), 0.0f),
         Vector3(-kInf, kNaN, kInf)},
        // Divided by 13, not multiplied by 1/13 (which gives 0x3E6C4EC6 and 0x3F6C4EC6).
        {"Normalize divides", Vector3::Normalize(Vector3(3.0f, 4.0f, 12.0f)),
         Vector3(Bits(0x3E6C4EC5u), Bits(0x3E9D89D9u), Bits(0x3F6C4EC5u))},
        {"Normalize below the threshold", Vector3::Normalize(Vector3(0.000005f, 0.0f, 0.0f)),
         Vector3(0.0f, 0.0f, 0.0f)},
        {"Normalize above the threshold", Vector3::Normalize(Vector3(0.00002f, 0.0f, 0.0f)),
         Vector3(1.0f, 0.0f, 0.0f)},
        {"Normalize NaN", Vector3::Normalize(Vector3(kNaN, 1.0f, 0.0f)), Vector3(0.0f, 0.0f, 0.0f)},
        {"Normalize infinity", Vector3::Normalize(Vector3(kInf, 0.0f, 0.0f)), Vector3(kNaN, 0.0f, 0.0f)},
        {"GetNormalized", Vector3(0.0f, -5.0f, 0.0f).GetNormalized(), Vector3(0.0f, -1.0f, 0.0f)},
        // A tie or a NaN gives the second operand.
        {"ComponentMin", Vector3::ComponentMin(Vector3(1.0f, 0.0f, kNaN), Vector3(2.0f, -0.0f, 3.0f)),
         Vector3(1.0f, -0.0f, 3.0f)},
        {"ComponentMin NaN second",
         Vector3::ComponentMin(Vector3(1.0f, 0.0f, 0.0f), Vector3(kNaN, 0.0f, 0.0f)),
         Vector3(kNaN, 0.0f, 0.0f)},
        {"ComponentMax", Vector3::ComponentMax(Vector3(1.0f, -0.0f, kNaN), Vector3(2.0f, 0.0f, 3.0f)),
         Vector3(2.0f, 0.0f, 3.0f)},
        {"operators", (a + b) * 2.0f - b / 4.0f, Vector3(9.0f, -3.5625f, -13.0f)},
    };
    for (const Vector3Case& c : cases)
        EXPECT_TRUE(SameVector(c.got, c.expected)) << c.what;

    // Dot is 4 - 0.5 - 4 = -0.5. In the order row, floats near 1e8 are 8 apart, so -1e8 + 1 would
    // round to -1e8 and the total would be 0. In the unfused row the rounded square is exactly
    // 0x3F801000 and cancels against the second product.
    const FloatCase scalars[] = {
        {"Dot", Vector3::Dot(a, b), -0.5f},
        // Left to right: (1e8 - 1e8) + 1; the other grouping loses the 1.
        {"Dot order", Vector3::Dot(Vector3(1e8f, -1e8f, 1.0f), Vector3(1.0f, 1.0f, 1.0f)), 1.0f},
        // Products rounded before the sum: fused, this would be 2^-24.
        {"Dot unfused",
         Vector3::Dot(Vector3(kOnePlus, 1.0f, 0.0f), Vector3(kOnePlus, -Bits(0x3F801000u), 0.0f)), 0.0f},
        {"GetLengthOf", Vector3::GetLengthOf(Vector3(2.0f, 3.0f, 6.0f)), 7.0f},
        {"GetSquaredLength", Vector3(2.0f, 3.0f, 6.0f).GetSquaredLength(), 49.0f},
        // (1e8 + 4) + 4 rounds to 1e8 twice; 1e8 + (4 + 4) would be 100000008.
        {"SquaredLengthOf order", Vector3::SquaredLengthOf(Vector3(1e4f, 2.0f, 2.0f)), 1e8f},
    };
    for (const FloatCase& c : scalars)
        EXPECT_TRUE(SameFloat(c.got, c.expected)) << c.what;

    // The length is 5, and 3 / 5 and 4 / 5 round to the same floats as the literals 0.6f and 0.8f
    // because division is correctly rounded. Multiplying by a rounded 1/5 carries no such
    // guarantee.
    Vector3 inPlace(0.0f, 3.0f, 4.0f);
    EXPECT_TRUE(SameVector(inPlace.NormalizeInPlace(), Vector3(0.0f, 0.6f, 0.8f)));
    EXPECT_TRUE(SameVector(inPlace, Vector3(0.0f, 0.6f, 0.8f)));
}

TEST_F(VectorTests, Vector4OperationsGiveExactResults)
{
    const Vector4 a(1.0f, 2.0f, 3.0f, 4.0f), b(-1.0f, 0.5f, 2.0f, 0.25f);
    EXPECT_TRUE(SameVector(Vector4::Subtract(a, b), Vector4(2.0f, 1.5f, 1.0f, 3.75f)));
    EXPECT_TRUE(SameVector(a - b, Vector4(2.0f, 1.5f, 1.0f, 3.75f)));
    EXPECT_TRUE(SameFloat(Vector4::Dot(a, b), 7.0f));
    EXPECT_TRUE(SameFloat(Vector4::SquaredLengthOf(a), 30.0f));
    // ((1e8 - 1e8) + 1) + 0: left to right.
    EXPECT_TRUE(
        SameFloat(Vector4::Dot(Vector4(1e8f, -1e8f, 1.0f, 0.0f), Vector4(1.0f, 1.0f, 1.0f, 1.0f)), 1.0f));
}

TEST_F(VectorTests, HashesAreTheBitPatternsShiftedAndCombined)
{
    const int32_t one = 0x3F800000, two = 0x40000000, minusOne = (int32_t)0xBF800000u, half = 0x3F000000;
    // In 32 bits 0x40000000 << 2 wraps to 0, so the expected hash comes to 0x3F800000, the pattern
    // of x.
    EXPECT_EQ(Vector2(1.0f, 2.0f).GetHashCode(), one ^ (two << 2));
    // Right shifts are arithmetic: the sign of -1's pattern spreads.
    EXPECT_EQ(Vector3(1.0f, 2.0f, -1.0f).GetHashCode(), one ^ (two << 2) ^ (int32_t)0xEFE00000u);
    // minusOne >> 2 is 0xEFE00000, where a logical shift would give 0x2FE00000, and half >> 1 is
    // 0x1F800000. With two << 2 being 0, the XOR comes to 0xCFE00000.
    EXPECT_EQ(Vector4(1.0f, 2.0f, -1.0f, 0.5f).GetHashCode(),
              one ^ (two << 2) ^ (minusOne >> 2) ^ (half >> 1));
    EXPECT_EQ(Quaternion(1.0f, 2.0f, -1.0f, 0.5f).GetHashCode(),
              Vector4(1.0f, 2.0f, -1.0f, 0.5f).GetHashCode());
    // The x patterns are 0x00000000 and 0x80000000; x is not shifted, so the sign bit survives
    // into the hash.
    EXPECT_NE(Vector2(0.0f, 0.0f).GetHashCode(), Vector2(-0.0f, 0.0f).GetHashCode());
}

TEST_F(VectorTests, BoxedEqualsIsExactAndOverridesTheRuntimes)
{
    // In the lines below, a temporary box lives until the end of its full expression, so the raw
    // pointer from Get() stays valid while Equals runs.
    auto box = [](const auto& value) { return zeptoc::Box(value); };
    // Through the runtime's virtual Equals and GetHashCode of the boxes.
    zeptoc::Ref<zeptoc::Object> zero = box(Vector2(0.0f, 0.0f));
    // Equals compares these components as numbers, where 0 == -0, while the hash comes from the
    // bits. Two boxes can therefore be equal and still hash differently, and both halves are fixed
    // here.
    zeptoc::Ref<zeptoc::Object> minusZero = box(Vector2(-0.0f, 0.0f));
    EXPECT_TRUE(zero->Equals(minusZero.Get()));
    EXPECT_NE(zero->GetHashCode(), minusZero->GetHashCode());
    EXPECT_EQ(zero->GetHashCode(), Vector2(0.0f, 0.0f).GetHashCode());

    // NaN equals NaN in the boxed form, which == refuses, so a box holding NaN is equal to another
    // with the same components.
    EXPECT_TRUE(box(Vector3(kNaN, 1.0f, 2.0f))->Equals(box(Vector3(kNaN, 1.0f, 2.0f)).Get()));
    // Close is not equal here, unlike ==.
    EXPECT_FALSE(box(Vector3(1.0f, 1.0f, 2.0f))->Equals(box(Vector3(1.000005f, 1.0f, 2.0f)).Get()));
    EXPECT_TRUE(box(Vector4(1.0f, 2.0f, 3.0f, kNaN))->Equals(box(Vector4(1.0f, 2.0f, 3.0f, kNaN)).Get()));
    EXPECT_FALSE(box(Vector4(1.0f, 2.0f, 3.0f, 4.0f))->Equals(box(Vector4(1.0f, 2.0f, 3.0f, 5.0f)).Get()));
    EXPECT_TRUE(
        box(Quaternion(0.0f, 0.0f, 0.0f, 1.0f))->Equals(box(Quaternion(-0.0f, 0.0f, 0.0f, 1.0f)).Get()));
    // Another value type with the same bits, another class or null: not equal.
    EXPECT_FALSE(box(Vector4(1.0f, 2.0f, 3.0f, 4.0f))->Equals(box(Quaternion(1.0f, 2.0f, 3.0f, 4.0f)).Get()));
    EXPECT_FALSE(box(Vector2(1.0f, 2.0f))->Equals(box(1.0f).Get()));
    EXPECT_FALSE(Vector2(1.0f, 2.0f).Equals(nullptr));
}

TEST_F(VectorTests, TextsComposeTheComponentsInFieldOrder)
{
    EXPECT_EQ(Utf8(Vector2(1.0f, -2.5f).ToString()), "(1.0, -2.5)");
    EXPECT_EQ(Utf8(Vector3(1.0f, 2.0f, 3.5f).ToString()), "(1.0, 2.0, 3.5)");
    // The format goes to each component separately: F3 turns 3.5 into 3.500, where ToString gives
    // 3.5.
    EXPECT_EQ(Utf8(Vector3(1.0f, 2.0f, 3.5f).ToStringWithFormat(zeptoc::NewStringFromUtf8("F3"))),
              "(1.000, 2.000, 3.500)");
    EXPECT_EQ(Utf8(Vector4(1.0f, 2.0f, 3.0f, 4.0f).ToString()), "(1.0, 2.0, 3.0, 4.0)");
    EXPECT_EQ(Utf8(Quaternion(0.0f, 0.0f, 0.0f, 1.0f).ToString()), "(0.0, 0.0, 0.0, 1.0)");
    // The box's ToString is the override.
    EXPECT_EQ(Utf8(zeptoc::Box(Vector2(0.5f, 0.5f))->ToString()), "(0.5, 0.5)");
}

TEST_F(VectorTests, LookRotationTurnsForwardOntoTheGivenDirection)
{
    struct Case
    {
        Vector3 forward;
    };
    // Along +z, sideways, backwards, and along up (no up-based basis: the turn from +z is used).
    const Case cases[] = {{Vector3(0.0f, 0.0f, 1.0f)},  {Vector3(3.0f, 0.0f, 0.0f)},
                          {Vector3(0.0f, 0.0f, -2.0f)}, {Vector3(0.0f, 1.0f, 0.0f)},
                          {Vector3(0.0f, -4.0f, 0.0f)}, {Vector3(1.0f, 1.0f, 1.0f)}};
    // A unit quaternion and its negative describe the same turn, so the loop compares the turned
    // +z axis, not the quaternion's components.
    for (const Case& c : cases)
    {
        const Quaternion q = Quaternion::LookRotation(c.forward);
        const Vector3f turned =
            RotateVectorByQuat(Quaternionf(q.x, q.y, q.z, q.w), Vector3f(0.0f, 0.0f, 1.0f));
        const Vector3 expected = Vector3::Normalize(c.forward);
        EXPECT_NEAR(turned.x, expected.x, 1e-6f) << c.forward.x << " " << c.forward.y << " " << c.forward.z;
        EXPECT_NEAR(turned.y, expected.y, 1e-6f);
        EXPECT_NEAR(turned.z, expected.z, 1e-6f);
        EXPECT_NEAR(std::sqrt(((q.x * q.x + q.y * q.y) + q.z * q.z) + q.w * q.w), 1.0f, 1e-6f);
    }
    // Forward along +z must give (0, 0, 0, 1) exactly; its negative, (0, 0, 0, -1), would pass the
    // loop above.
    const Quaternion identity = Quaternion::LookRotation(Vector3(0.0f, 0.0f, 1.0f));
    EXPECT_TRUE(
        SameVector(Vector4(identity.x, identity.y, identity.z, identity.w), Vector4(0.0f, 0.0f, 0.0f, 1.0f)));
}

TEST_F(VectorTests, LookRotationOfNothingLogsAndGivesTheIdentity)
{
    // The second vector is not zero but too short to normalise, and the third has a NaN length;
    // both must be treated like the zero vector.
    for (const Vector3 forward :
         {Vector3(0.0f, 0.0f, 0.0f), Vector3(0.000001f, 0.0f, 0.0f), Vector3(kNaN, 0.0f, 0.0f)})
    {
        LogCapture log;
        const Quaternion q = Quaternion::LookRotation(forward);
        EXPECT_TRUE(SameVector(Vector4(q.x, q.y, q.z, q.w), Vector4(0.0f, 0.0f, 0.0f, 1.0f)));
        // This has to stop the test on a mismatch, since the next lines index the first entry and
        // would read past an empty list.
        ASSERT_EQ(log.Lines().size(), 1u);
        EXPECT_EQ(log.Lines()[0].kind, kConsoleLog);
        EXPECT_NE(log.Lines()[0].text.find("Look rotation viewing vector is zero"), std::string::npos);
    }
}
} // namespace VectorTesting
