/*
 * Checks lighting stored as 27 floats, nine coefficients for each of three channels, so channel c
 * starts at sh[9 * c]. Expected values come from known basis constants, from inputs simple enough
 * to add up by hand, or from evaluating functions at sample directions and comparing the results
 * point by point. Comparisons are exact where the arithmetic allows it and use a small tolerance
 * elsewhere.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "Runtime/Core/Math/SphericalHarmonicsL2.h"
#include "Runtime/Core/Tests/MathTransferFakes.h"

namespace
{
// Sums the nine coefficients times the basis at d, which gives the value of the function in that
// direction. The caller passes a unit vector.
float EvaluateFunction(const float f[9], const Vector3f& d)
{
    float basis[9];
    EvaluateSHBasis(d, basis);
    float sum = 0.0f;
    for (int i = 0; i < 9; ++i)
        sum += f[i] * basis[i];
    return sum;
}
} // namespace

TEST(SphericalHarmonics, ZeroStaysZeroThroughGamma)
{
    SphericalHarmonicsL2 sh;
    sh.SetZero();
    sh.ConvertLinearToGamma();
    for (float v : sh.sh)
        EXPECT_EQ(v, 0.0f);
}

TEST(SphericalHarmonics, ConstantLightingFollowsTheGammaCurve)
{
    struct Case
    {
        float level, expected;
    };
    const Case cases[] = {{1.0f, 1.0f}, {0.5f, 0.73068f}, {0.25f, 0.45838f}};
    for (const Case& c : cases)
    {
        SphericalHarmonicsL2 sh;
        // Coefficient 0 is scaled by the constant basis value 0.2820948 on evaluation, so dividing
        // by it makes the lighting equal to level everywhere: 0.5 is stored as about 1.77245.
        for (int channel = 0; channel < 3; ++channel)
            sh.GetCoefficient(channel, 0) = c.level / 0.2820948f;
        sh.ConvertLinearToGamma();
        for (int channel = 0; channel < 3; ++channel)
        {
            EXPECT_NEAR(sh.GetCoefficient(channel, 0) * 0.2820948f, c.expected, 2e-5f) << c.level;
            // Constant lighting has no direction, and the conversion must not introduce one, not
            // even as rounding noise.
            for (int i = 1; i < 9; ++i)
                EXPECT_EQ(sh.GetCoefficient(channel, i), 0.0f);
        }
    }
}

TEST(SphericalHarmonics, DirectionalLightAlongZ)
{
    SphericalHarmonicsL2 sh;
    // Only the first channel has a colour, and along z only functions 0, 2 and 6 are non-zero, so
    // the other 24 values must stay exactly 0.
    sh.AddDirectionalLight(Vector3f(0, 0, 1), 1.0f, 0.0f, 0.0f);
    EXPECT_EQ(sh.sh[0], 2.956793f * 0.2820948f * 0.28209478f);
    EXPECT_EQ(sh.sh[2], 2.956793f * 0.48860252f * 0.32573497f);
    // The band-2 function along z is 0.94617468 * (z * z - 1/3), which at z = 1 gives the factor
    // 0.66666666.
    EXPECT_FLOAT_EQ(sh.sh[6], 2.956793f * 0.94617468f * 0.66666666f * 0.078847893f);
    for (int i = 0; i < 27; ++i)
    {
        if (i != 0 && i != 2 && i != 6)
        {
            EXPECT_EQ(sh.sh[i], 0.0f) << i;
        }
    }
}

TEST(SphericalHarmonics, Arithmetic)
{
    SphericalHarmonicsL2 a, b;
    for (int i = 0; i < 27; ++i)
    {
        a.sh[i] = (float)i;
        b.sh[i] = 1.0f;
    }
    SphericalHarmonicsL2 sum = a;
    sum.Add(b);
    EXPECT_EQ(sum.sh[26], 27.0f);
    sum.AddWeighted(b, -2.0f);
    // 3 + 1 - 2 * 1 = 2.
    EXPECT_EQ(sum.sh[3], 2.0f);
    sum.AddAmbient(10.0f, 20.0f, 30.0f);
    // Ambient goes only into the first coefficient of each channel: 0 - 1 + 10 = 9, 9 - 1 + 20 =
    // 28 and 18 - 1 + 30 = 47.
    EXPECT_EQ(sum.sh[0], 9.0f);
    EXPECT_EQ(sum.sh[9], 28.0f);
    EXPECT_EQ(sum.sh[18], 47.0f);

    const Vector4f packed[3] = {Vector4f(1, 2, 3, 4), Vector4f(5, 6, 7, 8), Vector4f(9, 10, 11, 12)};
    // Starts from non-zero values, so the zeros expected below prove that the band-2 coefficients
    // are cleared.
    SphericalHarmonicsL2 l1 = a;
    l1.SetFromPackedL1(packed);
    // A packed vector holds its channel's coefficients in the order 0, 3, 1, 2: from (5, 6, 7, 8),
    // y lands in coefficient 3, z in 1 and w in 2.
    EXPECT_EQ(l1.sh[9 + 0], 5.0f);
    EXPECT_EQ(l1.sh[9 + 1], 7.0f);
    EXPECT_EQ(l1.sh[9 + 2], 8.0f);
    EXPECT_EQ(l1.sh[9 + 3], 6.0f);
    for (int i = 4; i < 9; ++i)
        EXPECT_EQ(l1.sh[18 + i], 0.0f);

    // Nothing is zeroed here, so the expected 0.5 * 10 = 5 also relies on a new object starting at
    // zero.
    SphericalHarmonicsL2 weighted;
    weighted.AddWeightedPackedL1(packed, 0.5f);
    EXPECT_EQ(weighted.sh[18 + 3], 5.0f);
}

TEST(SphericalHarmonics, ProductOfLowBandFunctionsIsExact)
{
    // Functions of bands 0 and 1 multiply into band 0-2 without loss, so the projected product must
    // match the pointwise product everywhere.
    std::mt19937 rng(8);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (int trial = 0; trial < 20; ++trial)
    {
        float a[9] = {}, b[9] = {}, product[9];
        for (int i = 0; i < 4; ++i)
        {
            a[i] = u(rng);
            b[i] = u(rng);
        }
        MultiplySHFunctions(a, b, product);
        for (int k = 0; k < 10; ++k)
        {
            // The product identity holds only on the unit sphere, hence the normalized direction.
            const Vector3f d = Normalize(Vector3f(u(rng), u(rng), u(rng)));
            EXPECT_NEAR(EvaluateFunction(product, d), EvaluateFunction(a, d) * EvaluateFunction(b, d), 1e-5f);
        }
    }
    // A constant times a band-2 function.
    float constant[9] = {2.0f}, band2[9] = {0, 0, 0, 0, 0.3f, -0.2f, 0.5f, 0.1f, -0.4f}, product[9];
    // A band-0 coefficient of 2 is the constant 2 * 0.2820948, about 0.5642, so each band-2
    // coefficient is scaled by it: 0.3 becomes about 0.1693.
    MultiplySHFunctions(constant, band2, product);
    for (int i = 4; i < 9; ++i)
        EXPECT_NEAR(product[i], 2.0f * 0.2820948f * band2[i], 1e-7f);
}

TEST(SphericalHarmonics, TransferNamesPadOneDigitIndices)
{
    SphericalHarmonicsL2 sh;
    mathtest::TransferRecorder recorder;
    sh.Transfer(recorder);
    ASSERT_EQ(recorder.fields.size(), 27u);
    EXPECT_EQ(recorder.fields[0].name, "sh[ 0]");
    EXPECT_EQ(recorder.fields[9].name, "sh[ 9]");
    EXPECT_EQ(recorder.fields[10].name, "sh[10]");
    EXPECT_EQ(recorder.fields[26].name, "sh[26]");
    EXPECT_EQ(recorder.fields[26].type, "float");
}
