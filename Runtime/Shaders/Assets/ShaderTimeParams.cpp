/*
 * Fills the built-in shader vectors for time, frame deltas and colour space. Each vector's index
 * is looked up by name on the first call and kept in a function static, so later calls only
 * compute and write values. The colour space is read again on every call, so a change shows up at
 * the next one.
 */
#include "Runtime/Shaders/Assets/ShaderTimeParams.h"

#include <algorithm>
#include <cmath>

#include "Runtime/Core/Math/ColorSpaceConversion.h"
#include "Runtime/Objects/Time/TimeManager.h"
#include "Runtime/Shaders/BuiltinShaderParamValues.h"

namespace
{
// A built-in vector's index, -1 for none. The name tables are fixed, so each call site keeps its own.
int32_t VectorIndex(const char* name)
{
    // Starts at -1 so that a lookup that writes nothing reads as not found, which SetBuiltinVector
    // then ignores.
    int32_t index = -1;
    FindBuiltinVectorParam(name, &index);
    return index;
}

void SetBuiltinVector(int32_t index, float x, float y, float z, float w)
{
    if (index < 0)
        return;
    if (Vector4f* v = GetBuiltinShaderParamValues().GetVector(index))
        *v = Vector4f(x, y, z, w);
}
} // namespace

void SetShaderTimeParams(float t)
{
    TimeManager* time = GetTimeManagerPtr();
    if (t < 0.0f)
        t = time != nullptr ? (float)time->GetTimeSinceLevelLoad() : 0.0f;
    // Clamped so that the inverses stay finite and a stalled frame does not jump.
    const float dt = std::clamp(time != nullptr ? time->GetDeltaTime() : 0.0f, 0.005f, 0.2f);
    // Without a time manager both deltas become 0.005, with inverses of 200; a one-second stall
    // gives 0.2 and 5.
    const float sdt = std::clamp(time != nullptr ? time->GetSmoothDeltaTime() : 0.0f, 0.005f, 0.2f);
    const float pi = 3.1415927f;
    static const int32_t kTime = VectorIndex("_Time");
    static const int32_t kSinTime = VectorIndex("_SinTime");
    static const int32_t kCosTime = VectorIndex("_CosTime");
    static const int32_t kPiTime = VectorIndex("_PiTime");
    static const int32_t kDeltaTime = VectorIndex("vexel_DeltaTime");
    static const int32_t kColorSpaceGrey = VectorIndex("vexel_ColorSpaceGrey");
    static const int32_t kColorSpaceDouble = VectorIndex("vexel_ColorSpaceDouble");
    static const int32_t kColorSpaceDielectricSpec = VectorIndex("vexel_ColorSpaceDielectricSpec");
    static const int32_t kColorSpaceLuminance = VectorIndex("vexel_ColorSpaceLuminance");
    static const int32_t kLightGammaCorrectionConsts = VectorIndex("vexel_LightGammaCorrectionConsts");

    // For t = 10 this stores 0.5, 10, 20 and 30.
    SetBuiltinVector(kTime, t * 0.05f, t, 2.0f * t, 3.0f * t);
    SetBuiltinVector(kSinTime, std::sin(t / 8.0f), std::sin(t / 4.0f), std::sin(t / 2.0f), std::sin(t));
    SetBuiltinVector(kCosTime, std::cos(t / 8.0f), std::cos(t / 4.0f), std::cos(t / 2.0f), std::cos(t));
    // Each multiple of t is wrapped below pi: t = 2 gives 2, about 0.858 (4 - pi), 2.858 (6 - pi)
    // and 1.717 (8 - 2 pi).
    SetBuiltinVector(kPiTime, std::fmod(t, pi), std::fmod(2.0f * t, pi), std::fmod(3.0f * t, pi),
                     std::fmod(4.0f * t, pi));
    SetBuiltinVector(kDeltaTime, dt, 1.0f / dt, sdt, 1.0f / sdt);

    const int colorSpace = GetActiveColorSpace();
    if (colorSpace == kLinearColorSpace)
    {
        SetBuiltinVector(kColorSpaceGrey, 0.21404114f, 0.21404114f, 0.21404114f, 0.5f);
        SetBuiltinVector(kColorSpaceDouble, 4.5947938f, 4.5947938f, 4.5947938f, 2.0f);
        // The last component is one minus the first, so the two add up to 1; change both together.
        SetBuiltinVector(kColorSpaceDielectricSpec, 0.040002052f, 0.040002052f, 0.040002052f,
                         1.0f - 0.040002052f);
        // The last component is 1 here and 0 in the other branch, which lets a shader tell them
        // apart.
        SetBuiltinVector(kColorSpaceLuminance, 0.039681915f, 0.45802179f, 0.0060965396f, 1.0f);
    }
    else
    {
        SetBuiltinVector(kColorSpaceGrey, 0.5f, 0.5f, 0.5f, 0.5f);
        SetBuiltinVector(kColorSpaceDouble, 2.0f, 2.0f, 2.0f, 2.0f);
        SetBuiltinVector(kColorSpaceDielectricSpec, 0.22092226f, 0.22092226f, 0.22092226f,
                         1.0f - 0.22092226f);
        SetBuiltinVector(kColorSpaceLuminance, 0.22f, 0.707f, 0.071f, 0.0f);
    }
    // This tests for gamma where the branch above tests for linear, so a value that is neither
    // would take the else side of both.
    if (colorSpace == kGammaColorSpace)
        SetBuiltinVector(kLightGammaCorrectionConsts, 0.57937318f, 0.021774162f, 97.005867f, 0.60024792f);
    else
        SetBuiltinVector(kLightGammaCorrectionConsts, 0.78539819f, 0.15915494f, 8.0f, 0.79788452f);
}

void SetFrameShaderTimeParams()
{
    // Any negative argument selects the time manager's time; the -1 carries no other meaning.
    SetShaderTimeParams(-1.0f);
}
