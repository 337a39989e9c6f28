#pragma once
// The device's view of the built-in shader parameters: the value slots it reads and writes itself and
// the per-draw instance matrix slots of a program. The name tables and the value block belong to the
// shader property names.
#include <cstdint>

#include "Runtime/Shaders/BuiltinShaderParamNames.h"
#include "Runtime/Shaders/BuiltinShaderParamValues.h"

enum BuiltinInstanceMatrix : int32_t
{
    kBuiltinMatrixMVP = 0,
    kBuiltinMatrixMV = 1,
    kBuiltinMatrixObjectToWorld = 2,
    kBuiltinMatrixWorldToObject = 3,
    kBuiltinMatrixTransposeMV = 4,
    kBuiltinMatrixInverseTransposeMV = 5,
};

enum BuiltinMatrixParam : int32_t
{
    kShaderMatView = 0,
    kShaderMatProj = 1,
    kShaderMatViewProj = 2,
};

enum BuiltinVectorParam : int32_t
{
    kShaderVecLightPosition0 = 8,
    kShaderVecProjectionParams = 38,
    kShaderVecLODFade = 60,
};

// Where a program keeps one built-in per-draw instance matrix: {parameter index (-1 absent), rows,
// columns, constant-buffer info (block id in the low 16 bits, block size from bit 16; 0 global)}.
struct BuiltinMatrixParamSlot
{
    int32_t m_ParamIndex = -1;
    int16_t m_Rows = 0;
    int16_t m_Cols = 0;
    int32_t m_CBInfo = 0;
};
struct BuiltinMatrixParamSlots
{
    BuiltinMatrixParamSlot m_Slots[kBuiltinInstanceMatrixCount];
};

// When name is one of the six instance matrices, fills its record and answers true; else false and
// nothing is written.
bool SetBuiltinInstanceMatrixSlot(BuiltinMatrixParamSlots& slots, const char* name, int32_t paramIndex,
                                  int32_t rows, int32_t cols, int32_t cbInfo);

// Back to the start values: vectors and matrices zero except the x of the eight light positions (1);
// the texture environments as they are made.
void ResetBuiltinShaderParamValues(BuiltinShaderParamValues& values);
