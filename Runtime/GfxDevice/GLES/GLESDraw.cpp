/*
 * Feeds the built-in transform matrices to the bound program before a draw and counts primitives
 * for the statistics. The world-view product is kept by the caller and rebuilt only when the world
 * or view bit is set; the matrices derived from it are sent under the same condition. Clearing
 * those bits is also what stops the sending, so they must be set again before another program can
 * receive these matrices.
 */
#include "Runtime/GfxDevice/GLES/GLESDraw.h"

#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GLES/GLESProgram.h"

namespace
{
void SetBuiltinMatrix(GlslGpuProgramGLES& program, const BuiltinMatrixParamSlots& slots, int32_t which,
                      const Matrix4x4f& matrix)
{
    const BuiltinMatrixParamSlot& slot = slots.m_Slots[which];
    // A negative index means the program does not have the matrix; one inside a uniform block is
    // not a plain uniform and cannot be set here.
    if (slot.m_ParamIndex < 0 || slot.m_CBInfo != 0)
        return;
    program.SetMatrixUniform(slot.m_ParamIndex, matrix.GetPtr());
}

// Lets the caller skip computing an inverse for a program that does not have the matrix.
bool Uses(const BuiltinMatrixParamSlots& slots, int32_t which)
{
    return slots.m_Slots[which].m_ParamIndex >= 0;
}

Matrix4x4f Transposed(const Matrix4x4f& matrix)
{
    Matrix4x4f result = matrix;
    result.Transpose();
    return result;
}
} // namespace

Matrix4x4f AffineInverseGLES(const Matrix4x4f& m)
{
    const double a = m.Get(0, 0), b = m.Get(0, 1), c = m.Get(0, 2);
    const double d = m.Get(1, 0), e = m.Get(1, 1), f = m.Get(1, 2);
    const double g = m.Get(2, 0), h = m.Get(2, 1), i = m.Get(2, 2);
    const double determinant = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
    Matrix4x4f result;
    // Squaring makes the test independent of sign; the limit is about 3.2e-13 for the determinant
    // itself. A uniform scale of 0.0001 (determinant 1e-12) is still inverted, one of 0.00005
    // (1.25e-13) gives zero.
    if (determinant * determinant < 1e-25)
    {
        result.SetZero();
        return result;
    }
    const double s = 1.0 / determinant;
    const double inverse[3][3] = {{(e * i - f * h) * s, (c * h - b * i) * s, (b * f - c * e) * s},
                                  {(f * g - d * i) * s, (a * i - c * g) * s, (c * d - a * f) * s},
                                  {(d * h - e * g) * s, (b * g - a * h) * s, (a * e - b * d) * s}};
    const double t[3] = {m.Get(0, 3), m.Get(1, 3), m.Get(2, 3)};
    for (int32_t r = 0; r < 3; ++r)
    {
        for (int32_t col = 0; col < 3; ++col)
            result.Get(r, col) = (float)inverse[r][col];
        // Undoes the translation after the inverse 3x3 block: for x' = 2x + 6 the row is 0.5 and
        // -(0.5 * 6) = -3, so x = 0.5x' - 3.
        result.Get(r, 3) = (float)-(inverse[r][0] * t[0] + inverse[r][1] * t[1] + inverse[r][2] * t[2]);
    }
    result.Get(3, 0) = result.Get(3, 1) = result.Get(3, 2) = 0.0f;
    result.Get(3, 3) = 1.0f;
    return result;
}

void UpdateBuiltinTransformParamsGLES(GlslGpuProgramGLES& program, const BuiltinMatrixParamSlots& slots,
                                      const Matrix4x4f& world, const Matrix4x4f& view, const Matrix4x4f& projection,
                                      Matrix4x4f& worldView, uint32_t& dirtyBits)
{
    // The tests below need the bits as they were on entry, since world and view are cleared
    // midway.
    const uint32_t dirty = dirtyBits;
    if ((dirty & (kTransformDirtyWorld | kTransformDirtyView)) != 0)
    {
        worldView = view * world;
        dirtyBits &= ~(kTransformDirtyWorld | kTransformDirtyView);
    }
    if (dirty != 0)
        SetBuiltinMatrix(program, slots, kBuiltinMatrixMVP, projection * worldView);
    if ((dirty & (kTransformDirtyWorld | kTransformDirtyView)) != 0)
    {
        SetBuiltinMatrix(program, slots, kBuiltinMatrixMV, worldView);
        SetBuiltinMatrix(program, slots, kBuiltinMatrixTransposeMV, Transposed(worldView));
        if (Uses(slots, kBuiltinMatrixInverseTransposeMV))
            SetBuiltinMatrix(program, slots, kBuiltinMatrixInverseTransposeMV, Transposed(AffineInverseGLES(worldView)));
    }
    if ((dirty & kTransformDirtyWorld) != 0)
    {
        SetBuiltinMatrix(program, slots, kBuiltinMatrixObjectToWorld, world);
        if (Uses(slots, kBuiltinMatrixWorldToObject))
            SetBuiltinMatrix(program, slots, kBuiltinMatrixWorldToObject, AffineInverseGLES(world));
    }
}

void UpdateBuiltinTransformParamsGLES(GlslGpuProgramGLES& program, const BuiltinMatrixParamSlots& slots,
                                      BuiltinTransformStateGLES& state)
{
    UpdateBuiltinTransformParamsGLES(program, slots, state.world, state.view, state.projection, state.worldView,
                                     state.dirty);
}

// Incomplete primitives are not counted: for n = 7, cases 0 to 5 give 2, 5, 2, 3, 6 and 7. Case 2
// counts two for each full group of four.
int32_t GetPrimitiveCountGLES(int32_t topology, int32_t n)
{
    switch (topology)
    {
    case 0: return n / 3;
    case 1: return n >= 2 ? n - 2 : 0;
    case 2: return (n / 4) * 2;
    case 3: return n / 2;
    case 4: return n >= 1 ? n - 1 : 0;
    case 5: return n;
    default: return 0;
    }
}
