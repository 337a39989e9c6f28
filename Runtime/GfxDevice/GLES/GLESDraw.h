#pragma once
// Per-draw pieces of the OpenGL ES device that do not depend on its buffers: the built-in
// per-draw transform matrices of the bound program, recomputed from the world, view and projection
// as their dirty bits ask, and the primitive counts of the draw statistics. Main (GL) thread only.
#include <cstdint>

#include "Runtime/Core/Math/Matrix4x4.h"

class GlslGpuProgramGLES;
struct BuiltinMatrixParamSlots;

// Bit 0 world, bit 1 view, bit 2 projection changed.
constexpr uint32_t kTransformDirtyWorld = 1, kTransformDirtyView = 2, kTransformDirtyProjection = 4;

struct BuiltinTransformStateGLES
{
    Matrix4x4f world;
    Matrix4x4f view;
    Matrix4x4f projection;
    Matrix4x4f worldView;
    uint32_t dirty = kTransformDirtyWorld | kTransformDirtyView | kTransformDirtyProjection;

    void SetWorld(const Matrix4x4f& matrix) { world = matrix, dirty |= kTransformDirtyWorld; }
    void SetView(const Matrix4x4f& matrix) { view = matrix, dirty |= kTransformDirtyView; }
    void SetProjection(const Matrix4x4f& matrix) { projection = matrix, dirty |= kTransformDirtyProjection; }
};

// Sends the program's built-in matrices ("glstate_matrix_mvp", "glstate_matrix_modelview0",
// "_Object2World", "_World2Object", the transposed and inverse-transposed model-view) that the
// dirty bits touch. The projection bit stays set, so the model-view-projection is sent before every
// draw once a projection exists. Members of uniform blocks are left to the block upload.
void UpdateBuiltinTransformParamsGLES(GlslGpuProgramGLES& program, const BuiltinMatrixParamSlots& slots,
                                      BuiltinTransformStateGLES& state);
// The same on the device's own matrices: worldView is recomputed and the world and view bits of
// dirty cleared.
void UpdateBuiltinTransformParamsGLES(GlslGpuProgramGLES& program, const BuiltinMatrixParamSlots& slots,
                                      const Matrix4x4f& world, const Matrix4x4f& view, const Matrix4x4f& projection,
                                      Matrix4x4f& worldView, uint32_t& dirty);

// The affine inverse: inverted 3x3 block, transformed negated translation, last row (0, 0, 0, 1);
// zero when the 3x3 block is singular (squared determinant below 1e-25).
Matrix4x4f AffineInverseGLES(const Matrix4x4f& matrix);

// Primitives of n indices (or vertices) of an engine topology, for the statistics.
int32_t GetPrimitiveCountGLES(int32_t topology, int32_t n);
