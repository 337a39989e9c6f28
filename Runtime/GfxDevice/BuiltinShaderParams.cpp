/*
 * Records where a program keeps an instance matrix and puts a block of parameter values back to
 * its start state, both by writing into a structure the caller owns.
 */
#include "Runtime/GfxDevice/BuiltinShaderParams.h"

bool SetBuiltinInstanceMatrixSlot(BuiltinMatrixParamSlots& slots, const char* name, int32_t paramIndex,
                                  int32_t rows, int32_t cols, int32_t cbInfo)
{
    int32_t index = -1;
    // The index goes straight into m_Slots, so it is range-checked even after the name was found.
    if (!FindBuiltinInstanceMatrix(name, &index) || index < 0 || index >= kBuiltinInstanceMatrixCount)
        return false;
    BuiltinMatrixParamSlot& slot = slots.m_Slots[index];
    slot.m_ParamIndex = paramIndex;
    slot.m_Rows = (int16_t)rows;
    slot.m_Cols = (int16_t)cols;
    slot.m_CBInfo = cbInfo;
    return true;
}

void ResetBuiltinShaderParamValues(BuiltinShaderParamValues& values)
{
    for (Vector4f& v : values.vectors)
        v = Vector4f(0.0f, 0.0f, 0.0f, 0.0f);
    for (Matrix4x4f& m : values.matrices)
        m.SetZero();
    // Has to follow the zeroing loop, which would wipe these ones; it covers vector slots 8 to 15.
    for (int32_t i = 0; i < 8; ++i)
        values.vectors[kShaderVecLightPosition0 + i].x = 1.0f;
}
