#pragma once
// Vertex arithmetic on the processor: strided transforms of interleaved vertices for batching, sprite
// vertex transforms and batched matrix products for skinning. Every routine has an SSE2 path and a
// portable loop that give bit-identical results (same operations in the same order, no fused
// multiply-add). No routine reads or writes outside the vertices it is given.
#include <cstdint>

#include "Runtime/Core/Math/Matrix4x4.h"

// Transforms count vertices of stride bytes: the float3 position at byte 0, the float3 normal at
// normalOffset (-1: none) and the float4 tangent at tangentOffset (-1: none; its w is copied), and
// copies copyBytes (whole 32-bit words) from copySource (advancing by copyStride) after the position
// and normal. Output is packed: position, normal, copied bytes, tangent. Flag 0x10 transforms normals
// by the inverse transpose of the 3x3 part; any non-zero flags take the portable loop.
void TransformVerticesStrided(uint8_t* output, const Matrix4x4f& matrix, uint32_t count, const uint8_t* positions,
                              int32_t normalOffset, int32_t tangentOffset, uint32_t stride, const uint8_t* copySource,
                              uint32_t copyBytes, uint32_t copyStride, uint32_t flags);
// The portable loop alone (any offsets and strides).
void TransformVerticesStridedPortable(uint8_t* output, const Matrix4x4f& matrix, uint32_t count,
                                      const uint8_t* positions, int32_t normalOffset, int32_t tangentOffset,
                                      uint32_t stride, const uint8_t* copySource, uint32_t copyBytes,
                                      uint32_t copyStride, uint32_t flags);
constexpr uint32_t kTransformNormalsInverseTranspose = 0x10;

// Sprite vertices of 20 bytes (float3 position, float2 uv) to position, [normal], colour, uv, [tangent]
// with the same normal -(column 2), colour and tangent (column 0, w -1) on every vertex.
void TransformSpriteVertices(uint8_t* output, const Matrix4x4f& matrix, uint32_t inputBytes, const uint8_t* input,
                             uint32_t color, bool normals, bool tangents);

// output[i] = base * a[i] * b[i]; output may be a.
void MultiplyMatrixArrayWithBase4x4(const Matrix4x4f& base, const Matrix4x4f* a, const Matrix4x4f* b,
                                    Matrix4x4f* output, uint32_t count);
void MultiplyMatrixArrayWithBase4x4Portable(const Matrix4x4f& base, const Matrix4x4f* a, const Matrix4x4f* b,
                                            Matrix4x4f* output, uint32_t count);
