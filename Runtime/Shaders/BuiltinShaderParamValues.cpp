/*
 * Holds the one process-wide block, built on the first request and shared afterwards; its matrices
 * start as all zeros, not identity.
 */
#include "Runtime/Shaders/BuiltinShaderParamValues.h"

BuiltinShaderParamValues::BuiltinShaderParamValues()
{
    for (Matrix4x4f& m : matrices)
        for (float& f : m.m_Data)
            f = 0.0f;
    // The light positions start at (1, 0, 0, 0).
    for (int32_t i = 8; i < 16; ++i)
        vectors[i].x = 1.0f;
}

BuiltinShaderParamValues& GetBuiltinShaderParamValues()
{
    static BuiltinShaderParamValues values;
    return values;
}
