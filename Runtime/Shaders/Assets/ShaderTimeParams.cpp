#include "Runtime/Shaders/Assets/ShaderTimeParams.h"

#include <algorithm>
#include <cmath>

#include "Runtime/Core/Math/ColorSpaceConversion.h"
#include "Runtime/Objects/Time/TimeManager.h"
#include "Runtime/Shaders/BuiltinShaderParamValues.h"

namespace
{
void SetBuiltinVector(const char* name, float x, float y, float z, float w)
{
    int32_t index = -1;
    if (!FindBuiltinVectorParam(name, &index))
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
    const float sdt = std::clamp(time != nullptr ? time->GetSmoothDeltaTime() : 0.0f, 0.005f, 0.2f);
    const float pi = 3.1415927f;

    SetBuiltinVector("_Time", t * 0.05f, t, 2.0f * t, 3.0f * t);
    SetBuiltinVector("_SinTime", std::sin(t / 8.0f), std::sin(t / 4.0f), std::sin(t / 2.0f), std::sin(t));
    SetBuiltinVector("_CosTime", std::cos(t / 8.0f), std::cos(t / 4.0f), std::cos(t / 2.0f), std::cos(t));
    SetBuiltinVector("_PiTime", std::fmod(t, pi), std::fmod(2.0f * t, pi), std::fmod(3.0f * t, pi),
                     std::fmod(4.0f * t, pi));
    SetBuiltinVector("vexel_DeltaTime", dt, 1.0f / dt, sdt, 1.0f / sdt);

    const int colorSpace = GetActiveColorSpace();
    if (colorSpace == kLinearColorSpace)
    {
        SetBuiltinVector("vexel_ColorSpaceGrey", 0.21404114f, 0.21404114f, 0.21404114f, 0.5f);
        SetBuiltinVector("vexel_ColorSpaceDouble", 4.5947938f, 4.5947938f, 4.5947938f, 2.0f);
        SetBuiltinVector("vexel_ColorSpaceDielectricSpec", 0.040002052f, 0.040002052f, 0.040002052f,
                         1.0f - 0.040002052f);
        SetBuiltinVector("vexel_ColorSpaceLuminance", 0.039681915f, 0.45802179f, 0.0060965396f, 1.0f);
    }
    else
    {
        SetBuiltinVector("vexel_ColorSpaceGrey", 0.5f, 0.5f, 0.5f, 0.5f);
        SetBuiltinVector("vexel_ColorSpaceDouble", 2.0f, 2.0f, 2.0f, 2.0f);
        SetBuiltinVector("vexel_ColorSpaceDielectricSpec", 0.22092226f, 0.22092226f, 0.22092226f,
                         1.0f - 0.22092226f);
        SetBuiltinVector("vexel_ColorSpaceLuminance", 0.22f, 0.707f, 0.071f, 0.0f);
    }
    if (colorSpace == kGammaColorSpace)
        SetBuiltinVector("vexel_LightGammaCorrectionConsts", 0.57937318f, 0.021774162f, 97.005867f, 0.60024792f);
    else
        SetBuiltinVector("vexel_LightGammaCorrectionConsts", 0.78539819f, 0.15915494f, 8.0f, 0.79788452f);
}

void SetFrameShaderTimeParams()
{
    SetShaderTimeParams(-1.0f);
}
