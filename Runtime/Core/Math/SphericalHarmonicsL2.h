#pragma once
// Third-order (bands 0-2) real spherical harmonics per colour channel. Coefficient i (0-8) of
// channel c (0 red, 1 green, 2 blue) is element 9c + i.
#include "Runtime/Core/Math/TransferMetaFlags.h"
#include "Runtime/Core/Math/Vector3.h"
#include "Runtime/Core/Math/Vector4.h"

class SphericalHarmonicsL2
{
public:
    static constexpr int kCoefficientCount = 9;
    static constexpr int kChannelCount = 3;
    static constexpr int kFloatCount = kCoefficientCount * kChannelCount;

    float sh[kFloatCount] = {};

    float& GetCoefficient(int channel, int index) { return sh[channel * kCoefficientCount + index]; }
    float GetCoefficient(int channel, int index) const { return sh[channel * kCoefficientCount + index]; }

    void SetZero();
    void Add(const SphericalHarmonicsL2& other);
    void AddWeighted(const SphericalHarmonicsL2& other, float weight);
    // Adds each channel's value to its constant coefficient, unscaled.
    void AddAmbient(float r, float g, float b);
    // Projects a directional light; the direction is expected to be of unit length.
    void AddDirectionalLight(const Vector3f& direction, float r, float g, float b);
    // Coefficients 0-3 of each channel from (x, y, z, w) as 0 = x, 1 = z, 2 = w, 3 = y; 4-8 zero.
    void SetFromPackedL1(const Vector4f packed[3]);
    void AddWeightedPackedL1(const Vector4f packed[3], float weight);
    // Applies the linear-to-gamma curve to the lighting function the coefficients describe.
    void ConvertLinearToGamma();

    bool operator==(const SphericalHarmonicsL2& o) const;
    bool operator!=(const SphericalHarmonicsL2& o) const { return !(*this == o); }

    static const char* GetTypeString() { return "SphericalHarmonicsL2"; }

    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        static const char* const kNames[kFloatCount] = {
            "sh[ 0]", "sh[ 1]", "sh[ 2]", "sh[ 3]", "sh[ 4]", "sh[ 5]", "sh[ 6]", "sh[ 7]", "sh[ 8]",
            "sh[ 9]", "sh[10]", "sh[11]", "sh[12]", "sh[13]", "sh[14]", "sh[15]", "sh[16]", "sh[17]",
            "sh[18]", "sh[19]", "sh[20]", "sh[21]", "sh[22]", "sh[23]", "sh[24]", "sh[25]", "sh[26]"};
        for (int i = 0; i < kFloatCount; ++i)
            transfer.Transfer(sh[i], kNames[i], kMathMetaNone);
    }
};

// The basis functions Y_0..Y_8 at a unit direction, in the order and normalisation of the coefficients.
void EvaluateSHBasis(const Vector3f& direction, float out[9]);
// Band-limited product: out = the band 0-2 part of the product of the functions a and b.
void MultiplySHFunctions(const float a[9], const float b[9], float out[9]);
