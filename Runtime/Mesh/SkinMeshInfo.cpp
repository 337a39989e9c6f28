/*
 * Deforms mesh vertices on the CPU with blend shapes and bone matrices. A SkinMeshInfo comes from
 * AllocateSkinMeshInfo with its matrices and weights in the same block, and the caller fills it.
 * DeformSkinnedMeshJob then picks the output and runs DeformSkinnedMesh, which waits for the
 * record's fence, applies blend shapes into a scratch copy and skins from there, or skins straight
 * from the input. Tightly packed vertices take the SSE2 kernels and other layouts the general
 * loop. FreeSkinMeshInfo ends the record's life, by default from the job itself.
 */
#include "Runtime/Mesh/SkinMeshInfo.h"

#include <algorithm>
#include <cstring>
#include <emmintrin.h>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Jobs/JobScheduler.h"
#include "Runtime/Mesh/Mesh.h"

namespace
{
// Rounds the record up to a multiple of 64, so 200 bytes would take (200 + 63) & ~63 = 256. With a
// block aligned to 64, the matrices behind the record start on a 64-byte boundary too.
constexpr size_t kRecordBytes = (sizeof(SkinMeshInfo) + 63) & ~(size_t)63;

// The blended bone matrix of one vertex: the sum of weight x bone in slot order (one bone: the bone).
template <int kBones> inline void BlendMatrix(const SkinMeshInfo& info, int32_t v, float* out)
{
    // The type behind influences follows the bone count: a bare int32_t for one bone, BoneWeights2
    // for two, BoneInfluence for four. A count that does not match the data would read with the
    // wrong stride.
    const Matrix4x4f* bones = info.boneMatrices;
    if constexpr (kBones == 1)
        std::memcpy(out, bones[((const int32_t*)info.influences)[v]].m_Data, 64);
    else if constexpr (kBones == 2)
    {
        const BoneWeights2& w = ((const BoneWeights2*)info.influences)[v];
        const float* a = bones[w.boneIndex[0]].m_Data;
        const float* b = bones[w.boneIndex[1]].m_Data;
        for (int k = 0; k < 16; ++k)
            out[k] = w.weight[0] * a[k] + w.weight[1] * b[k];
    }
    else
    {
        const BoneInfluence& w = ((const BoneInfluence*)info.influences)[v];
        const float* m[4] = {bones[w.boneIndex[0]].m_Data, bones[w.boneIndex[1]].m_Data,
                             bones[w.boneIndex[2]].m_Data, bones[w.boneIndex[3]].m_Data};
        // Adds the slots in the same order as BlendMatrixSSE, so both paths round in the same
        // sequence.
        for (int k = 0; k < 16; ++k)
            out[k] = ((w.weight[0] * m[0][k] + w.weight[1] * m[1][k]) + w.weight[2] * m[2][k]) + w.weight[3] * m[3][k];
    }
}

// Same blend as BlendMatrix, four floats at a time: c[0] to c[2] are the matrix columns that
// rotate and scale, c[3] the translation. The loads are unaligned, so the matrices need no special
// placement.
template <int kBones> inline void BlendMatrixSSE(const SkinMeshInfo& info, int32_t v, __m128* c)
{
    const Matrix4x4f* bones = info.boneMatrices;
    if constexpr (kBones == 1)
    {
        const float* m = bones[((const int32_t*)info.influences)[v]].m_Data;
        for (int k = 0; k < 4; ++k)
            c[k] = _mm_loadu_ps(m + 4 * k);
    }
    else if constexpr (kBones == 2)
    {
        const BoneWeights2& w = ((const BoneWeights2*)info.influences)[v];
        const float* a = bones[w.boneIndex[0]].m_Data;
        const float* b = bones[w.boneIndex[1]].m_Data;
        const __m128 w0 = _mm_set1_ps(w.weight[0]), w1 = _mm_set1_ps(w.weight[1]);
        for (int k = 0; k < 4; ++k)
            c[k] = _mm_add_ps(_mm_mul_ps(w0, _mm_loadu_ps(a + 4 * k)), _mm_mul_ps(w1, _mm_loadu_ps(b + 4 * k)));
    }
    else
    {
        const BoneInfluence& w = ((const BoneInfluence*)info.influences)[v];
        for (int k = 0; k < 4; ++k)
        {
            __m128 r = _mm_mul_ps(_mm_set1_ps(w.weight[0]), _mm_loadu_ps(bones[w.boneIndex[0]].m_Data + 4 * k));
            for (int s = 1; s < 4; ++s)
                r = _mm_add_ps(r, _mm_mul_ps(_mm_set1_ps(w.weight[s]), _mm_loadu_ps(bones[w.boneIndex[s]].m_Data + 4 * k)));
            c[k] = r;
        }
    }
}

// Reads exactly 12 bytes, 8 and then 4, and leaves the fourth lane 0. A 16-byte load could run
// past the end of the last vertex.
inline __m128 Load3(const uint8_t* p)
{
    const __m128 xy = _mm_castsi128_ps(_mm_loadl_epi64((const __m128i*)p));
    return _mm_movelh_ps(xy, _mm_load_ss((const float*)(p + 8)));
}

// Writes exactly 12 bytes; movehl brings the third lane down for the last 4. A full 16-byte store
// would overwrite the attribute that follows.
inline void Store3(uint8_t* p, __m128 v)
{
    _mm_storel_epi64((__m128i*)p, _mm_castps_si128(v));
    _mm_store_ss((float*)(p + 8), _mm_movehl_ps(v, v));
}

// The shuffles spread x, y and z over a register each, to scale columns 0 to 2. The translation is
// left out, so directions can use this as it is and positions add c[3] themselves. Nothing is
// renormalized: a bone that scales by 2 turns a unit normal into one of length 2.
inline __m128 Rotate(const __m128* c, __m128 v)
{
    __m128 r = _mm_mul_ps(c[0], _mm_shuffle_ps(v, v, 0x00));
    r = _mm_add_ps(r, _mm_mul_ps(c[1], _mm_shuffle_ps(v, v, 0x55)));
    return _mm_add_ps(r, _mm_mul_ps(c[2], _mm_shuffle_ps(v, v, 0xAA)));
}

inline void Rotate(const float* m, const float* d, float* out)
{
    for (int r = 0; r < 3; ++r)
        out[r] = (m[r] * d[0] + m[4 + r] * d[1]) + m[8 + r] * d[2];
}

// Packed vertices: 12, 24 or 40 bytes. Every load and store is exact, and no influence record past the
// last vertex's is read.
template <int kBones, bool kNormals, bool kTangents>
void SkinPackedKernel(const SkinMeshInfo& info, const uint8_t* in, uint8_t* out)
{
    // Position takes 12 bytes, the normal 12 and the tangent 16. The kernel relies on the normal
    // at 12 and the tangent at 24 and does not look at the offsets in info.
    constexpr int32_t kSize = kTangents ? 40 : kNormals ? 24 : 12;
    for (int32_t v = 0; v < info.vertexCount; ++v, in += kSize, out += kSize)
    {
        __m128 c[4];
        BlendMatrixSSE<kBones>(info, v, c);
        Store3(out, _mm_add_ps(Rotate(c, Load3(in)), c[3]));
        if constexpr (kNormals)
            Store3(out + 12, Rotate(c, Load3(in + 12)));
        if constexpr (kTangents)
        {
            Store3(out + 24, Rotate(c, Load3(in + 24)));
            // The tangent's fourth float is not part of the direction, so it is copied unchanged.
            std::memcpy(out + 36, in + 36, 4);
        }
    }
}

template <int kBones, bool kNormals, bool kTangents>
void SkinGeneralLoop(const SkinMeshInfo& info, const uint8_t* in, uint8_t* out)
{
    // Takes strides and offsets from info and moves floats with memcpy, so attributes may lie at
    // any alignment. Only position, normal and tangent are written: with a stride of 32 and
    // normals at 12, output bytes 24 to 31 stay as they were.
    for (int32_t v = 0; v < info.vertexCount; ++v, in += info.inputStride, out += info.outputStride)
    {
        float m[16], d[3], r[3];
        BlendMatrix<kBones>(info, v, m);
        std::memcpy(d, in, 12);
        Rotate(m, d, r);
        for (int k = 0; k < 3; ++k)
            r[k] += m[12 + k];
        std::memcpy(out, r, 12);
        if constexpr (kNormals)
        {
            std::memcpy(d, in + info.normalOffset, 12);
            Rotate(m, d, r);
            std::memcpy(out + info.normalOffset, r, 12);
        }
        if constexpr (kTangents)
        {
            std::memcpy(d, in + info.tangentOffset, 12);
            Rotate(m, d, r);
            std::memcpy(out + info.tangentOffset, r, 12);
            std::memcpy(out + info.tangentOffset + 12, in + info.tangentOffset + 12, 4);
        }
    }
}

template <int kBones> bool SkinPacked(const SkinMeshInfo& info, const uint8_t* in, uint8_t* out)
{
    // Turns the runtime flags into template arguments, so the vertex loop itself does not test
    // them. Tangents are skinned only together with normals.
    if (!info.skinNormals)
        SkinPackedKernel<kBones, false, false>(info, in, out);
    else if (!info.skinTangents)
        SkinPackedKernel<kBones, true, false>(info, in, out);
    else
        SkinPackedKernel<kBones, true, true>(info, in, out);
    return true;
}

template <int kBones> bool SkinGeneral(const SkinMeshInfo& info, const uint8_t* in, uint8_t* out)
{
    if (!info.skinNormals)
        SkinGeneralLoop<kBones, false, false>(info, in, out);
    else if (!info.skinTangents)
        SkinGeneralLoop<kBones, true, false>(info, in, out);
    else
        SkinGeneralLoop<kBones, true, true>(info, in, out);
    return true;
}

int32_t PackedSize(const SkinMeshInfo& info)
{
    // Must agree with kSize in SkinPackedKernel, since DeformSkinnedMesh compares the strides with
    // this value to choose the packed path.
    return !info.skinNormals ? 12 : !info.skinTangents ? 24 : 40;
}

// Every influence names a bone matrix: the kernels index the matrices without checking.
bool InfluencesNameBones(const SkinMeshInfo& info)
{
    const auto inRange = [&](int32_t index) { return index >= 0 && index < info.boneCount; };
    for (int32_t v = 0; v < info.vertexCount; ++v)
    {
        if (info.bonesPerVertex == 1 && !inRange(((const int32_t*)info.influences)[v]))
            return false;
        if (info.bonesPerVertex == 2)
        {
            const BoneWeights2& w = ((const BoneWeights2*)info.influences)[v];
            if (!inRange(w.boneIndex[0]) || !inRange(w.boneIndex[1]))
                return false;
        }
        // All four slots are checked, even those of weight 0, because the kernels load each slot's
        // matrix before multiplying by its weight.
        if (info.bonesPerVertex == 4)
            for (int32_t k = 0; k < 4; ++k)
                if (!inRange(((const BoneInfluence*)info.influences)[v].boneIndex[k]))
                    return false;
    }
    return true;
}
} // namespace

bool SkinVerticesSSE2(const SkinMeshInfo& info, const uint8_t* input, uint8_t* output)
{
    // Tangents without normals have no packed layout. Returning false sends DeformSkinnedMesh to
    // the general path, which skins just the positions in that case.
    if (info.skinTangents && !info.skinNormals)
        return false;
    switch (info.bonesPerVertex)
    {
        case 1: return SkinPacked<1>(info, input, output);
        case 2: return SkinPacked<2>(info, input, output);
        case 4: return SkinPacked<4>(info, input, output);
        // A count such as 3 has no kernel: false is returned and the output is not written.
        default: return false;
    }
}

bool SkinVerticesGeneral(const SkinMeshInfo& info, const uint8_t* input, uint8_t* output)
{
    switch (info.bonesPerVertex)
    {
        case 1: return SkinGeneral<1>(info, input, output);
        case 2: return SkinGeneral<2>(info, input, output);
        case 4: return SkinGeneral<4>(info, input, output);
        default: return false;
    }
}

// Returns null for counts out of range or a failed allocation. The caller fills the matrices and
// weights, which are left uninitialized, and the result must go back through FreeSkinMeshInfo
// because everything lies in one block.
SkinMeshInfo* AllocateSkinMeshInfo(int32_t boneCount, int32_t blendShapeCount)
{
    // The limit of 1048576 keeps the byte count small enough: at most 64 MiB of matrices and 4 MiB
    // of weights, so the sum below cannot overflow.
    if (boneCount < 0 || blendShapeCount < 0 || boneCount > (1 << 20) || blendShapeCount > (1 << 20))
        return nullptr;
    // With neither bones nor shapes, room for one matrix is still reserved, although boneMatrices
    // starts out null. Three bones give 3; no bones with two shapes give 0.
    const size_t matrices = (size_t)std::max(boneCount, boneCount == 0 && blendShapeCount == 0 ? 1 : 0);
    // The order is record, matrices, weights: 2 bones and 3 shapes take kRecordBytes + 128 + 12
    // bytes. The pointers set below repeat this arithmetic and must change with it.
    const size_t bytes = kRecordBytes + matrices * sizeof(Matrix4x4f) + (size_t)blendShapeCount * sizeof(float);
    uint8_t* block = (uint8_t*)VEXEL_MALLOC_ALIGNED(kMemTempJobAlloc, bytes, 64);
    if (block == nullptr)
        return nullptr;
    std::memset(block, 0, kRecordBytes);
    SkinMeshInfo* info = (SkinMeshInfo*)block;
    // Constructed after the memset, which would otherwise overwrite the handle.
    new (&info->fence) JobHandle();
    // By default the job frees the record, so a caller that wants to keep using it must clear this
    // before the job starts.
    info->freeAfterDeform = true;
    info->boneCount = boneCount;
    info->blendShapeCount = blendShapeCount;
    info->boneMatrices = boneCount > 0 ? (Matrix4x4f*)(block + kRecordBytes) : nullptr;
    info->blendShapeWeights =
        blendShapeCount > 0 ? (float*)(block + kRecordBytes + matrices * sizeof(Matrix4x4f)) : nullptr;
    return info;
}

void FreeSkinMeshInfo(SkinMeshInfo* info)
{
    if (info == nullptr)
        return;
    // The job behind the fence may still be using the block, so it has to finish before anything
    // is released.
    if (info->fence.m_Group != nullptr)
        WaitForJobCompletion(info->fence);
    // The record owns one reference to the shared mesh data, given up here.
    if (info->sharedMeshData != nullptr)
        info->sharedMeshData->Release();
    VEXEL_FREE(kMemTempJobAlloc, info);
}

// Copies the input vertices and adds the weighted deltas on top, so the source stays unchanged.
// The destination needs vertexCount * inputStride bytes.
void ApplyBlendShapes(const SkinMeshInfo& info, uint8_t* destination)
{
    const size_t bytes = (size_t)info.vertexCount * info.inputStride;
    std::memcpy(destination, info.inputVertices, bytes);
    const BlendShapeData* data = info.blendShapeData;
    if (data == nullptr)
        return;
    const auto apply = [&](int32_t shapeIndex, float weight)
    {
        // Written as a negated comparison so that a NaN weight is dropped along with tiny and
        // negative ones.
        if (!(weight > 1e-4f) || shapeIndex < 0 || (size_t)shapeIndex >= data->shapes.size())
            return;
        weight = std::min(weight, 1.0f);
        const MeshBlendShape& shape = data->shapes[shapeIndex];
        // Added in 64 bits, so a large firstVertex cannot wrap around and pass the test.
        if ((uint64_t)shape.firstVertex + shape.vertexCount > data->vertices.size())
            return;
        // Tangent deltas need normals as well, the same rule as in skinning.
        const bool normals = info.skinNormals && shape.hasNormals;
        const bool tangents = normals && info.skinTangents && shape.hasTangents;
        for (uint32_t i = 0; i < shape.vertexCount; ++i)
        {
            const BlendShapeVertex& delta = data->vertices[shape.firstVertex + i];
            // The stored check keeps indices below the vertex count; a record made in code is checked here.
            if (delta.index >= (uint32_t)info.vertexCount)
                continue;
            uint8_t* vertex = destination + (size_t)delta.index * info.inputStride;
            const auto add = [weight](uint8_t* p, const Vector3f& d)
            {
                float f[3];
                std::memcpy(f, p, 12);
                f[0] += weight * d.x;
                f[1] += weight * d.y;
                f[2] += weight * d.z;
                std::memcpy(p, f, 12);
            };
            add(vertex, delta.vertex);
            if (normals)
                add(vertex + info.normalOffset, delta.normal);
            if (tangents)
                add(vertex + info.tangentOffset, delta.tangent);
        }
    };
    // The two counts may differ: weights without a channel are ignored, and channels without a
    // weight stay at rest.
    const int32_t channels = (int32_t)std::min<size_t>((size_t)info.blendShapeCount, data->channels.size());
    for (int32_t i = 0; i < channels; ++i)
    {
        const float a = info.blendShapeWeights[i];
        if (!(a > 1e-4f))
            continue;
        const MeshBlendShapeChannel& channel = data->channels[i];
        const int32_t f = channel.frameIndex;
        // The frame run must lie inside fullWeights, which is read directly below. Whether each
        // frame also names a shape is tested in apply.
        if (channel.frameCount <= 0 || f < 0 || (int64_t)f + channel.frameCount > (int64_t)data->fullWeights.size())
            continue;
        const float* w = data->fullWeights.data();
        // Below the first frame the shape fades in from the rest pose: a weight of 25 against a
        // full weight of 100 applies 0.25. A single frame also comes here when above its full
        // weight, and apply limits 150 / 100 to 1.
        if (a < w[f] || channel.frameCount == 1)
        {
            apply(f, a / w[f]);
            continue;
        }
        // Looks for the pair of frames around the weight and relies on full weights that rise.
        // With frames at 50 and 100, a weight of 75 stops at j = 0, while 120 moves on to j = 1,
        // the last frame.
        int32_t j = 0;
        while (j < channel.frameCount - 1 && w[f + j + 1] < a)
            ++j;
        // Past the last frame's full weight the last frame applies whole: only the channel's own frames.
        if (j == channel.frameCount - 1)
        {
            apply(f + j, 1.0f);
            continue;
        }
        // Blends linearly between the two frames: 75 between 50 and 100 gives t = 0.5 and half of
        // each. At exactly 50, t is 0 and apply skips the second frame.
        const float t = (a - w[f + j]) / (w[f + j + 1] - w[f + j]);
        apply(f + j, 1.0f - t);
        apply(f + j + 1, t);
    }
}

void DeformSkinnedMesh(SkinMeshInfo& info)
{
    // Waits before the record is used, so input still being prepared by the job behind the fence
    // is complete.
    if (info.fence.m_Group != nullptr)
        WaitForJobCompletion(info.fence);
    if (info.outputVertices == nullptr || info.inputVertices == nullptr || info.vertexCount <= 0)
        return;
    const size_t bytes = (size_t)info.vertexCount * info.inputStride;
    const bool bones = info.boneCount > 0;
    // One index out of range leaves the whole output unwritten, because the kernels would read a
    // matrix outside the array.
    if (bones && !InfluencesNameBones(info))
        return;
    const auto skin = [&](const uint8_t* input)
    {
        // The packed path needs both strides to match. If it declines, it has written nothing, and
        // the general path starts from the beginning.
        const int32_t packed = PackedSize(info);
        if (info.inputStride == packed && info.outputStride == packed && SkinVerticesSSE2(info, input, info.outputVertices))
            return;
        SkinVerticesGeneral(info, input, info.outputVertices);
    };
    if (!bones && info.blendShapeCount == 0)
    {
        std::memcpy(info.outputVertices, info.inputVertices, bytes);
        if (info.boneMatrices != nullptr)
            TransformDirectionArray(*info.boneMatrices, info.inputVertices, (size_t)info.inputStride,
                                    info.outputVertices, (size_t)info.outputStride, (size_t)info.vertexCount);
        return;
    }
    if (info.blendShapeCount > 0)
    {
        // The spare bytes match vertex data: the vector loads stay inside the scratch.
        uint8_t* scratch = (uint8_t*)VEXEL_MALLOC_ALIGNED(kMemTempAlloc, bytes + kVertexDataPadding, 16);
        // Without scratch memory the output is left as it was.
        if (scratch == nullptr)
            return;
        // Shapes come before bones: the deltas are in the mesh's rest space, so they must be added
        // before the matrices move the vertices.
        ApplyBlendShapes(info, scratch);
        if (!bones)
            std::memcpy(info.outputVertices, scratch, bytes);
        else
            skin(scratch);
        VEXEL_FREE(kMemTempAlloc, scratch);
        return;
    }
    skin(info.inputVertices);
}

void DeformSkinnedMeshJob(void* data)
{
    SkinMeshInfo& info = *(SkinMeshInfo*)data;
    // The destination is picked when the job runs, so mappedVertices takes the place of an
    // outputVertices set earlier.
    if (info.mappedVertices != nullptr)
        info.outputVertices = (uint8_t*)info.mappedVertices;
    DeformSkinnedMesh(info);
    // Must stay last: info refers to memory that is gone after this call.
    if (info.freeAfterDeform)
        FreeSkinMeshInfo(&info);
}
