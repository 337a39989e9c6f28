/*
 * Accumulates lighting as nine coefficients per colour channel and reshapes it with a gamma curve.
 * Light directions pass through the basis functions and are scaled by the convolution factors
 * before being added, so stored values are not plain basis coefficients. The gamma conversion
 * divides those factors out, forms the square and cube with the band-limited product, and
 * multiplies the factors back in. Both directions must therefore use the same factor table and
 * coefficient order.
 */
#include "Runtime/Core/Math/SphericalHarmonicsL2.h"

namespace
{
// Convolution factors k_i of the irradiance form the coefficients are stored in.
const float kConvolution[9] = {0.28209478f,  -0.32573497f, 0.32573497f,  -0.32573497f, 0.27313709f,
                               -0.27313709f, 0.078847893f, -0.27313709f, 0.13656855f};

// 16 pi / 17.
const float kDirectionalScale = 2.956793f;

// Non-zero integrals of Y_i * Y_j * Y_k over the sphere for i <= j (Gaunt coefficients of this basis).
struct SHCoupling
{
    // Indices i and j select the input coefficients and k the output one. Only i <= j is listed,
    // so the consumer has to supply the swapped pair itself.
    unsigned char i, j, k;
    float value;
};
const SHCoupling kCouplings[] = {
    {0, 0, 0, 0.282094792f},  {0, 1, 1, 0.282094792f},  {0, 2, 2, 0.282094792f},  {0, 3, 3, 0.282094792f},
    {0, 4, 4, 0.282094792f},  {0, 5, 5, 0.282094792f},  {0, 6, 6, 0.282094792f},  {0, 7, 7, 0.282094792f},
    {0, 8, 8, 0.282094792f},  {1, 1, 0, 0.282094792f},  {1, 1, 6, -0.126156626f}, {1, 1, 8, -0.218509686f},
    {1, 2, 5, 0.218509686f},  {1, 3, 4, 0.218509686f},  {1, 4, 3, 0.218509686f},  {1, 5, 2, 0.218509686f},
    {1, 6, 1, -0.126156626f}, {1, 8, 1, -0.218509686f}, {2, 2, 0, 0.282094792f},  {2, 2, 6, 0.252313252f},
    {2, 3, 7, 0.218509686f},  {2, 5, 1, 0.218509686f},  {2, 6, 2, 0.252313252f},  {2, 7, 3, 0.218509686f},
    {3, 3, 0, 0.282094792f},  {3, 3, 6, -0.126156626f}, {3, 3, 8, 0.218509686f},  {3, 4, 1, 0.218509686f},
    {3, 6, 3, -0.126156626f}, {3, 7, 2, 0.218509686f},  {3, 8, 3, 0.218509686f},  {4, 4, 0, 0.282094792f},
    {4, 4, 6, -0.180223752f}, {4, 5, 7, 0.156078347f},  {4, 6, 4, -0.180223752f}, {4, 7, 5, 0.156078347f},
    {5, 5, 0, 0.282094792f},  {5, 5, 6, 0.0901118758f}, {5, 5, 8, -0.156078347f}, {5, 6, 5, 0.0901118758f},
    {5, 7, 4, 0.156078347f},  {5, 8, 5, -0.156078347f}, {6, 6, 0, 0.282094792f},  {6, 6, 6, 0.180223752f},
    {6, 7, 7, 0.0901118758f}, {6, 8, 8, -0.180223752f}, {7, 7, 0, 0.282094792f},  {7, 7, 6, 0.0901118758f},
    {7, 7, 8, 0.156078347f},  {7, 8, 7, 0.156078347f},  {8, 8, 0, 0.282094792f},  {8, 8, 6, -0.180223752f},
};
} // namespace

// Nothing is normalised here, and the constant term in out[6] assumes x² + y² + z² = 1. For (0, 0,
// 1) the non-zero results are out[0] = 0.2821, out[2] = 0.4886 and out[6] = 0.6308.
void EvaluateSHBasis(const Vector3f& d, float out[9])
{
    out[0] = 0.2820948f;
    out[1] = -0.48860252f * d.y;
    out[2] = 0.48860252f * d.z;
    out[3] = -0.48860252f * d.x;
    out[4] = 1.0925485f * d.x * d.y;
    out[5] = -1.0925485f * d.y * d.z;
    out[6] = 0.94617468f * (d.z * d.z - 0.33333334f);
    out[7] = -1.0925485f * d.x * d.z;
    out[8] = 0.54627424f * (d.x * d.x - d.y * d.y);
}

void MultiplySHFunctions(const float a[9], const float b[9], float out[9])
{
    // A separate buffer allows out to be the same array as a or b, since every coupling reads
    // inputs that an earlier one might otherwise have overwritten.
    float result[9] = {};
    for (const SHCoupling& c : kCouplings)
    {
        // An unequal pair stands for both orders, an equal pair counts once. Entry {1, 2, 5} adds
        // 0.2185 * (a[1]*b[2] + a[2]*b[1]) to result[5]. With a[0] = 3.5449 and the rest zero, a
        // is the constant 1 and the result is b.
        const float pair = c.i == c.j ? a[c.i] * b[c.i] : a[c.i] * b[c.j] + a[c.j] * b[c.i];
        result[c.k] += c.value * pair;
    }
    for (int i = 0; i < 9; ++i)
        out[i] = result[i];
}

void SphericalHarmonicsL2::SetZero()
{
    for (float& v : sh)
        v = 0.0f;
}

void SphericalHarmonicsL2::Add(const SphericalHarmonicsL2& other)
{
    for (int i = 0; i < kFloatCount; ++i)
        sh[i] += other.sh[i];
}

void SphericalHarmonicsL2::AddWeighted(const SphericalHarmonicsL2& other, float weight)
{
    for (int i = 0; i < kFloatCount; ++i)
        sh[i] += other.sh[i] * weight;
}

void SphericalHarmonicsL2::AddAmbient(float r, float g, float b)
{
    sh[0] += r;
    sh[kCoefficientCount] += g;
    sh[2 * kCoefficientCount] += b;
}

void SphericalHarmonicsL2::AddDirectionalLight(const Vector3f& direction, float r, float g, float b)
{
    float basis[9];
    EvaluateSHBasis(direction, basis);
    const float color[3] = {r, g, b};
    for (int c = 0; c < kChannelCount; ++c)
    {
        // Adds to existing light. The negative signs in basis and factor table cancel, so a light
        // along +z with colour 1 adds about 0.2353, 0.4706 and 0.1471 to coefficients 0, 2 and 6.
        const float scaled = color[c] * kDirectionalScale;
        for (int i = 0; i < kCoefficientCount; ++i)
            sh[c * kCoefficientCount + i] += scaled * basis[i] * kConvolution[i];
    }
}

void SphericalHarmonicsL2::SetFromPackedL1(const Vector4f packed[3])
{
    for (int c = 0; c < kChannelCount; ++c)
    {
        float* channel = sh + c * kCoefficientCount;
        // Coefficients 1, 2 and 3 belong to the y, z and x axes, so the packed order is constant,
        // x, y, z, and the linear terms have to be permuted.
        channel[0] = packed[c].x;
        channel[1] = packed[c].z;
        channel[2] = packed[c].w;
        channel[3] = packed[c].y;
        for (int i = 4; i < kCoefficientCount; ++i)
            channel[i] = 0.0f;
    }
}

void SphericalHarmonicsL2::AddWeightedPackedL1(const Vector4f packed[3], float weight)
{
    // The temporary has zeros in coefficients 4 to 8, so with a finite weight the existing second
    // band is unchanged.
    SphericalHarmonicsL2 l1;
    l1.SetFromPackedL1(packed);
    AddWeighted(l1, weight);
}

// Works on each channel separately and in place. Squares and cubes mix coefficients, so the curve
// can't be applied to them one by one.
void SphericalHarmonicsL2::ConvertLinearToGamma()
{
    for (int c = 0; c < kChannelCount; ++c)
    {
        float* channel = sh + c * kCoefficientCount;

        // Into the radiance form.
        float f[9];
        // The band-zero scale and the one used when storing are reciprocals (0.2820948 * 3.5449078
        // ≈ 1), as are 0.33820426 and kDirectionalScale for the rest. Changing one of a pair means
        // changing the other.
        f[0] = 0.2820948f * channel[0] / kConvolution[0];
        for (int i = 1; i < 9; ++i)
            f[i] = 0.33820426f * channel[i] / kConvolution[i];

        float f2[9];
        float f3[9];
        MultiplySHFunctions(f, f, f2);
        // The cube is built from the already truncated square, so it approximates the band 0-2
        // part of the true cube.
        MultiplySHFunctions(f2, f, f3);

        // The cubic 2.3x - 2.05455x^2 + 0.754545x^3, applied to the function.
        float g[9];
        for (int i = 0; i < 9; ++i)
            g[i] = 0.754545f * f3[i] + 2.3f * f[i] - 2.05455f * f2[i];

        channel[0] = 3.5449078f * g[0] * kConvolution[0];
        for (int i = 1; i < 9; ++i)
            channel[i] = kDirectionalScale * g[i] * kConvolution[i];
    }
}

bool SphericalHarmonicsL2::operator==(const SphericalHarmonicsL2& o) const
{
    // Exact comparison without tolerance: a NaN coefficient makes an object unequal even to
    // itself.
    for (int i = 0; i < kFloatCount; ++i)
        if (sh[i] != o.sh[i])
            return false;
    return true;
}
