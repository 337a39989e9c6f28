/*
 * Checks conversions between quaternions and matrices, look rotation, from-to rotation and slerp.
 * Known turns are compared with hand-computed vectors, and a set of fixed and random unit
 * quaternions goes to a matrix and back. Components are in x, y, z, w order; the round trip is
 * compared up to sign, while some other checks ask for exact equality.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "Runtime/Core/Math/Matrix3x3.h"
#include "Runtime/Core/Math/Matrix4x4.h"
#include "Runtime/Core/Math/Quaternion.h"

namespace
{
void ExpectSameRotation(const Quaternionf& a, const Quaternionf& b, float tolerance)
{
    // q and -q are the same rotation.
    const float sign = Dot(a, b) < 0.0f ? -1.0f : 1.0f;
    EXPECT_NEAR(a.x, sign * b.x, tolerance);
    EXPECT_NEAR(a.y, sign * b.y, tolerance);
    EXPECT_NEAR(a.z, sign * b.z, tolerance);
    EXPECT_NEAR(a.w, sign * b.w, tolerance);
}
} // namespace

TEST(MathQuaternion, RotationMatrixOfQuarterTurnAboutZ)
{
    const float h = std::sqrt(0.5f);
    Matrix3x3f m;
    // A quaternion holds the sine and cosine of half the angle: for 90 degrees both are sqrt(0.5),
    // and x must land on y.
    QuaternionToMatrix3x3(Quaternionf(0.0f, 0.0f, h, h), m);
    const Vector3f x = m.MultiplyVector3(Vector3f(1, 0, 0));
    EXPECT_NEAR(x.x, 0.0f, 1e-6f);
    EXPECT_NEAR(x.y, 1.0f, 1e-6f);
    EXPECT_NEAR(x.z, 0.0f, 1e-6f);

    Matrix4x4f m4;
    // This translation must be gone afterwards, which shows that the conversion writes the last
    // column as well as the 3x3 block.
    m4.SetTranslate(Vector3f(5, 5, 5));
    QuaternionToMatrix4x4(Quaternionf(0.0f, 0.0f, h, h), m4);
    EXPECT_EQ(m4.GetPosition(), Vector3f(0, 0, 0));
    EXPECT_EQ(m4.GetRow(3), Vector4f(0, 0, 0, 1));
    EXPECT_EQ(Matrix3x3f(m4), m);

    const Vector3f rotated = RotateVectorByQuat(Quaternionf(0.0f, 0.0f, h, h), Vector3f(1, 0, 0));
    EXPECT_NEAR(rotated.y, 1.0f, 1e-6f);
}

TEST(MathQuaternion, MatrixRoundTripCoversEveryBranch)
{
    // Half turns about x, y and z force each non-trace branch; random rotations mostly take the trace one.
    std::vector<Quaternionf> cases = {Quaternionf(1, 0, 0, 0),
                                      Quaternionf(0, 1, 0, 0),
                                      Quaternionf(0, 0, 1, 0),
                                      Normalize(Quaternionf(0.9f, 0.1f, 0.1f, 0.05f)),
                                      Normalize(Quaternionf(0.1f, 0.9f, 0.1f, 0.05f)),
                                      Normalize(Quaternionf(0.1f, 0.1f, 0.9f, 0.05f))};
    std::mt19937 rng(42);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (int i = 0; i < 200; ++i)
        cases.push_back(Normalize(Quaternionf(u(rng), u(rng), u(rng), u(rng))));
    // For a unit quaternion the 3x3 trace is 4 * w * w - 1, so w = 0 gives -1 and the largest
    // component has to be found from the diagonal instead.
    for (const Quaternionf& q : cases)
    {
        Matrix4x4f m;
        QuaternionToMatrix4x4(q, m);
        Quaternionf back;
        Matrix4x4ToQuaternion(m, back);
        ExpectSameRotation(back, q, 1e-5f);
        EXPECT_NEAR(Magnitude(back), 1.0f, 1e-6f);
    }
}

TEST(MathQuaternion, LookRotationRefusesDegenerateInputAndLeavesOutput)
{
    const Quaternionf sentinel(0.25f, 0.5f, 0.75f, 1.0f);
    struct Case
    {
        Vector3f forward, up;
    };
    // A zero forward, or one parallel or opposite to up, has a zero cross product with up and so
    // leaves no sideways axis.
    const Case bad[] = {{Vector3f(0, 0, 0), Vector3f(0, 1, 0)},
                        {Vector3f(0, 2, 0), Vector3f(0, 1, 0)},
                        {Vector3f(0, -1, 0), Vector3f(0, 3, 0)}};
    for (const Case& c : bad)
    {
        Quaternionf out = sentinel;
        EXPECT_FALSE(LookRotationToQuaternion(c.forward, c.up, out));
        EXPECT_EQ(out, sentinel);
        Matrix3x3f m(2, 2, 2, 2, 2, 2, 2, 2, 2);
        // The two variants differ on failure: the quaternion is left alone, while the matrix
        // becomes the identity.
        EXPECT_FALSE(LookRotationToMatrix(c.forward, c.up, m));
        EXPECT_EQ(m, Matrix3x3f());
    }

    Quaternionf out;
    // Forward need not be unit length: (0, 0, 5) still gives the identity, as z is the forward
    // axis.
    ASSERT_TRUE(LookRotationToQuaternion(Vector3f(0, 0, 5), Vector3f(0, 1, 0), out));
    EXPECT_EQ(out, Quaternionf(0, 0, 0, 1));
    ASSERT_TRUE(LookRotationToQuaternion(Vector3f(1, 0, 0), Vector3f(0, 1, 0), out));
    const Vector3f forward = RotateVectorByQuat(out, Vector3f(0, 0, 1));
    EXPECT_NEAR(forward.x, 1.0f, 1e-6f);
}

TEST(MathQuaternion, FromToRotation)
{
    Matrix3x3f m;
    m.SetFromToRotation(Vector3f(0, 1, 0), Vector3f(0, 1, 0));
    EXPECT_EQ(m, Matrix3x3f());

    // Opposite x axes: the fallback axis (0, 0, 1) gives a half turn about y.
    m.SetFromToRotation(Vector3f(1, 0, 0), Vector3f(-1, 0, 0));
    EXPECT_EQ(m, Matrix3x3f(-1, 0, 0, 0, 1, 0, 0, 0, -1));

    const Vector3f from = Normalize(Vector3f(1, 2, 3)), to = Normalize(Vector3f(-2, 0.5f, 1));
    m.SetFromToRotation(from, to);
    const Vector3f turned = m.MultiplyVector3(from);
    EXPECT_NEAR(turned.x, to.x, 1e-6f);
    EXPECT_NEAR(turned.y, to.y, 1e-6f);
    EXPECT_NEAR(turned.z, to.z, 1e-6f);
}

TEST(MathQuaternion, SlerpTakesShorterArcAndSwitchesPathAtDot095)
{
    const Quaternionf q = Normalize(Quaternionf(0.2f, -0.4f, 0.1f, 0.8f));
    // q and -q are one rotation but have dot product -1, so slerp must negate one of them. The
    // positive dot below shows that the result keeps the sign of the first argument.
    const Quaternionf r = QuaternionSlerp(q, -q, 0.3f);
    ExpectSameRotation(r, q, 1e-6f);
    EXPECT_GT(Dot(r, q), 0.0f);

    const Quaternionf a(0.0f, 0.0f, 0.0f, 1.0f);
    // Dot exactly 0.95: the normalised linear path.
    const Quaternionf b(std::sqrt(1.0f - 0.95f * 0.95f), 0.0f, 0.0f, 0.95f);
    // a is (0, 0, 0, 1), so the dot product is just b.w and meets the threshold without rounding.
    ASSERT_EQ(Dot(a, b), 0.95f);
    const Quaternionf linear = a + (b - a) * 0.5f;
    EXPECT_EQ(QuaternionSlerp(a, b, 0.5f), linear / Magnitude(linear));

    // Just below: the spherical path.
    const Quaternionf c(std::sqrt(1.0f - 0.9f * 0.9f), 0.0f, 0.0f, 0.9f);
    const float angle = std::acos(Dot(a, c));
    // At 0.5 both weights are sin(angle / 2) / sin(angle). Exact equality also depends on the
    // order of operations written here.
    const Quaternionf spherical = (c * std::sin(0.5f * angle) + a * std::sin(0.5f * angle)) / std::sin(angle);
    EXPECT_EQ(QuaternionSlerp(a, c, 0.5f), spherical);
}
