#pragma once
// The current values of the built-in shader parameters, addressed by the index in a built-in
// property id: the devices store their matrices here, the time parameters their vectors, and the
// built-in texture environments are filled at device start-up. One block per process.
#include "Runtime/Core/Math/Matrix4x4.h"
#include "Runtime/Core/Math/Vector4.h"
#include "Runtime/Shaders/BuiltinShaderParamNames.h"
#include "Runtime/Shaders/ShaderDesc/TexEnv.h"

struct BuiltinShaderParamValues
{
    BuiltinShaderParamValues();

    Vector4f vectors[kBuiltinVectorParamCount];
    Matrix4x4f matrices[kBuiltinMatrixParamCount];
    ShaderDesc::TexEnv texEnvs[kBuiltinTexEnvParamCount];

    // Null for an index outside the table.
    Vector4f* GetVector(int32_t index)
    {
        return index >= 0 && index < kBuiltinVectorParamCount ? &vectors[index] : nullptr;
    }
    ShaderDesc::TexEnv* GetTexEnv(int32_t index)
    {
        return index >= 0 && index < kBuiltinTexEnvParamCount ? &texEnvs[index] : nullptr;
    }
};

BuiltinShaderParamValues& GetBuiltinShaderParamValues();
