#pragma once
// One deformation of a skinned mesh for one frame: blend shapes, then bones (1, 2 or 4 per vertex),
// from the mesh's stream 0 into an output array or a mapped device buffer. Runs on a job worker.
#include <cstdint>

#include "Runtime/Core/Jobs/JobTypes.h"
#include "Runtime/Core/Math/Matrix4x4.h"

class SharedMeshData;
struct BlendShapeData;
class VertexBuffer;

struct BoneWeights2
{
    float weight[2];
    int32_t boneIndex[2];
};

struct SkinMeshInfo
{
    // Filled by the device when it schedules the record as a geometry job.
    void* mappedVertices;
    void* mappedIndices;
    int32_t mappedVertexBytes;
    int32_t mappedIndexBytes;

    int32_t bonesPerVertex;
    const void* influences;
    int32_t boneCount;
    const uint8_t* inputVertices;
    uint8_t* outputVertices;
    int32_t inputStride;
    int32_t outputStride;
    int32_t normalOffset;
    int32_t tangentOffset;
    bool skinNormals;
    bool skinTangents;
    int32_t vertexCount;
    Matrix4x4f* boneMatrices;
    float* blendShapeWeights;
    int32_t blendShapeCount;
    const BlendShapeData* blendShapeData;
    JobHandle fence;
    bool freeAfterDeform;
    bool skinOnGPU;
    VertexBuffer* gpuSource;
    SharedMeshData* sharedMeshData;
};

// The record, boneCount matrices and blendShapeCount weights in one 64-byte aligned block (TempJobAlloc);
// null when the counts are negative or the block cannot be had.
SkinMeshInfo* AllocateSkinMeshInfo(int32_t boneCount, int32_t blendShapeCount);
// Waits for the fence, releases the payload reference and frees the block; null is ignored.
void FreeSkinMeshInfo(SkinMeshInfo* info);
void DeformSkinnedMeshJob(void* info);
void DeformSkinnedMesh(SkinMeshInfo& info);
// Copies the input vertices to destination and adds the weighted blend-shape deltas.
void ApplyBlendShapes(const SkinMeshInfo& info, uint8_t* destination);

// The skinning loops, input to output; false (nothing written) for a bone count per vertex other than
// 1, 2 or 4. The vector kernels take packed vertices (12, 24 or 40 bytes, strides ignored) and decline
// tangents without normals; the general loops take any strides and offsets. Both give bit-identical
// results.
bool SkinVerticesSSE2(const SkinMeshInfo& info, const uint8_t* input, uint8_t* output);
bool SkinVerticesGeneral(const SkinMeshInfo& info, const uint8_t* input, uint8_t* output);
