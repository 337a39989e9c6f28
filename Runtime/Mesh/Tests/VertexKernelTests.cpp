/*
 * Checks the CPU loops that transform and skin vertices, in large part by running a vector version
 * and a portable one on the same input and comparing the bytes. Translation, Awkward and Vertices
 * supply matrices and vertex bytes for this. The later tests go up a level: a filled SkinMeshInfo
 * is deformed directly or as a job, blend shapes run before bones, Mesh derives its bone weights
 * and checks its bone indices, and a registered source has its info deformed by
 * UpdateSkinnedMeshes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "Runtime/Core/Jobs/JobScheduler.h"
#include "Runtime/Mesh/Mesh.h"
#include "Runtime/Mesh/SkinMeshInfo.h"
#include "Runtime/Mesh/SkinnedMeshUpdate.h"
#include "Runtime/Mesh/VertexTransform.h"

namespace
{
Matrix4x4f Translation(float x, float y, float z)
{
    Matrix4x4f m;
    m.SetIdentity();
    m.m_Data[12] = x;
    m.m_Data[13] = y;
    m.m_Data[14] = z;
    return m;
}

// Sine values are rarely round, so a different order of sums or products is likely to show in the
// last bits. The fixed elements make the matrix affine, with a bottom row of 0, 0, 0, 1, so that
// transforms leaving that row out still agree with a full one.
Matrix4x4f Awkward(float seed)
{
    Matrix4x4f m;
    for (int i = 0; i < 16; ++i)
        m.m_Data[i] = std::sin(seed * 1.7f + (float)i * 0.37f) * 3.1f;
    m.m_Data[3] = m.m_Data[7] = m.m_Data[11] = 0.0f;
    m.m_Data[15] = 1.0f;
    return m;
}

// Fills the bytes with floats between -5.3 and 5.3 whatever the channel. The strides used here are
// multiples of 4, so no trailing bytes are left at zero.
std::vector<uint8_t> Vertices(uint32_t count, uint32_t stride)
{
    std::vector<uint8_t> bytes((size_t)count * stride);
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4)
    {
        const float v = std::cos((float)i * 0.731f) * 5.3f;
        std::memcpy(&bytes[i], &v, 4);
    }
    return bytes;
}

struct TransformCase
{
    const char* what;
    // An offset of -1 means that the vertex has no such channel.
    int32_t normalOffset, tangentOffset;
    uint32_t stride, copyOffset, copyBytes;
};

// Every layout of the table through both paths: the vector variants and the portable loop agree bit
// for bit.
TEST(VertexTransform, VectorVariantsMatchThePortableLoop)
{
    const TransformCase cases[] = {
        {"positions, colour and uv", -1, -1, 24, 12, 12},
        {"positions only", -1, -1, 12, 0, 0},
        {"positions, 20 bytes", -1, -1, 32, 12, 20},
        {"normals, 8 bytes", 12, -1, 32, 24, 8},
        {"normals, tangents, 8 bytes", 12, 32, 48, 24, 8},
        {"normals, tangents, 20 bytes", 12, 44, 60, 24, 20},
    };
    const Matrix4x4f m = Awkward(0.3f);
    for (const TransformCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Seven is no multiple of 2 or 4, so a loop that handles vertices in groups also has a
        // remainder to do.
        const uint32_t count = 7;
        const std::vector<uint8_t> in = Vertices(count, c.stride);
        // The output is packed as position, normal, copied bytes, tangent. The last row of the
        // table gives 12 + 12 + 20 + 16 = 60 bytes a vertex.
        const uint32_t outSize = 12 + (c.normalOffset >= 0 ? 12 : 0) + c.copyBytes + (c.tangentOffset >= 0 ? 16 : 0);
        // exactly sized output: the vector path must not store past its last vertex
        std::unique_ptr<uint8_t[]> a(new uint8_t[outSize * count]), b(new uint8_t[outSize * count]);
        const uint8_t* copy = c.copyBytes ? in.data() + c.copyOffset : nullptr;
        TransformVerticesStrided(a.get(), m, count, in.data(), c.normalOffset, c.tangentOffset, c.stride, copy,
                                 c.copyBytes, c.stride, 0);
        TransformVerticesStridedPortable(b.get(), m, count, in.data(), c.normalOffset, c.tangentOffset, c.stride,
                                         copy, c.copyBytes, c.stride, 0);
        EXPECT_EQ(std::memcmp(a.get(), b.get(), outSize * count), 0);
        // copied bytes come through unchanged, the tangent's w too
        if (c.copyBytes != 0)
        {
            EXPECT_EQ(std::memcmp(a.get() + 12 + (c.normalOffset >= 0 ? 12 : 0), in.data() + c.copyOffset, c.copyBytes),
                      0);
        }
        if (c.tangentOffset >= 0)
        {
            EXPECT_EQ(std::memcmp(a.get() + outSize - 4, in.data() + c.tangentOffset + 12, 4), 0);
        }
    }
}

// The matrix doubles x and moves by (5, 6, 7), so x of the position becomes 2 * 1 + 5 = 7. The
// inverse transpose halves the normal's x to 0.5 without bringing it back to unit length, while
// the tangent's x is doubled; without the flag the normal's x is doubled as well. A z of 0 in the
// normal shows that the 7 is not added.
TEST(VertexTransform, InverseTransposeNormalsAndTranslationFreeDirections)
{
    Matrix4x4f scale = Translation(5, 6, 7);
    scale.m_Data[0] = 2.0f;
    struct Vertex
    {
        float p[3], n[3], t[4];
    } in = {{1, 1, 1}, {1, 1, 0}, {1, 0, 0, -1}};
    float out[10];
    TransformVerticesStrided((uint8_t*)out, scale, 1, (const uint8_t*)&in, 12, 24, sizeof(Vertex), nullptr, 0, 0,
                             kTransformNormalsInverseTranspose);
    EXPECT_FLOAT_EQ(out[0], 7.0f);
    EXPECT_FLOAT_EQ(out[3], 0.5f);
    EXPECT_FLOAT_EQ(out[4], 1.0f);
    EXPECT_FLOAT_EQ(out[6], 2.0f);
    EXPECT_EQ(out[9], -1.0f);
    TransformVerticesStrided((uint8_t*)out, scale, 1, (const uint8_t*)&in, 12, 24, sizeof(Vertex), nullptr, 0, 0, 0);
    EXPECT_FLOAT_EQ(out[3], 2.0f);
    EXPECT_FLOAT_EQ(out[5], 0.0f);
}

TEST(VertexTransform, SpritesAndMatrixArrays)
{
    const float sprite[5] = {1, 2, 3, 0.25f, 0.75f};
    // One sprite vertex of 20 bytes grows to 52: position, a normal of z -1 ending at byte 24, the
    // colour there, and a tangent with w -1 from byte 36 to the end.
    uint8_t out[52];
    Matrix4x4f identity;
    identity.SetIdentity();
    TransformSpriteVertices(out, identity, 20, (const uint8_t*)sprite, 0xAABBCCDDu, true, true);
    float f[13];
    std::memcpy(f, out, 24);
    EXPECT_EQ(f[0], 1.0f);
    EXPECT_EQ(f[5], -1.0f);
    uint32_t colour;
    std::memcpy(&colour, out + 24, 4);
    EXPECT_EQ(colour, 0xAABBCCDDu);
    std::memcpy(f, out + 36, 16);
    EXPECT_EQ(f[0], 1.0f);
    EXPECT_EQ(f[3], -1.0f);

    std::vector<Matrix4x4f> a = {Awkward(1), Awkward(2), Awkward(3)}, b = {Awkward(4), Awkward(5), Awkward(6)};
    std::vector<Matrix4x4f> x(3), y = a;
    MultiplyMatrixArrayWithBase4x4Portable(Awkward(7), a.data(), b.data(), x.data(), 3);
    // The output is also the first input, so a product must be finished before its matrix is
    // overwritten. The result has to equal the portable one written to a separate array.
    MultiplyMatrixArrayWithBase4x4(Awkward(7), y.data(), b.data(), y.data(), 3); // in place
    EXPECT_EQ(std::memcmp(x.data(), y.data(), sizeof(Matrix4x4f) * 3), 0);
    // one element, exactly one of each: nothing past them is read
    std::unique_ptr<Matrix4x4f> one(new Matrix4x4f());
    MultiplyMatrixArrayWithBase4x4(identity, one.get(), one.get(), one.get(), 1);
    EXPECT_EQ(*one, identity);
}

// The skinning table: 1, 2 and 4 bones with each channel set, vector kernels and general loops bit
// for bit equal and both within rounding of a direct computation.
TEST(CpuSkinning, KernelsMatchTheGeneralLoopsAndADirectComputation)
{
    const Matrix4x4f bones[3] = {Awkward(0.5f), Awkward(1.5f), Translation(4, 0, 0)};
    const int32_t count = 5;
    for (const int32_t bonesPerVertex : {1, 2, 4})
        for (const int32_t channels : {0, 1, 2})
        {
            // The trace number reads as bones and channel set: 42 is four bones with normals and
            // tangents.
            SCOPED_TRACE(bonesPerVertex * 10 + channels);
            const int32_t stride = channels == 0 ? 12 : channels == 1 ? 24 : 40;
            // exactly sized arrays: nothing may be read or written past them
            const std::vector<uint8_t> in = Vertices(count, stride);
            std::vector<int32_t> ones(count);
            std::vector<BoneWeights2> twos(count);
            std::vector<BoneInfluence> fours(count);
            for (int32_t v = 0; v < count; ++v)
            {
                ones[v] = v % 3;
                twos[v] = BoneWeights2{{0.25f, 0.75f}, {v % 3, (v + 1) % 3}};
                // A bone can appear twice here: vertex 0 uses bones 0, 1, 2 and 0, which gives
                // bone 0 a total weight of 0.5.
                fours[v] = BoneInfluence{{0.1f, 0.2f, 0.3f, 0.4f}, {v % 3, (v + 1) % 3, (v + 2) % 3, 0}};
            }
            SkinMeshInfo info{};
            info.bonesPerVertex = bonesPerVertex;
            // The pointer is untyped, and bonesPerVertex tells the kernels which of the three
            // element types lies behind it, so the two fields must change together.
            info.influences = bonesPerVertex == 1 ? (const void*)ones.data()
                              : bonesPerVertex == 2 ? (const void*)twos.data()
                                                    : (const void*)fours.data();
            info.boneCount = 3;
            info.boneMatrices = const_cast<Matrix4x4f*>(bones);
            info.inputVertices = in.data();
            info.inputStride = info.outputStride = stride;
            info.skinNormals = channels >= 1;
            info.skinTangents = channels == 2;
            info.normalOffset = 12;
            info.tangentOffset = 24;
            info.vertexCount = count;
            std::unique_ptr<uint8_t[]> a(new uint8_t[stride * count]), b(new uint8_t[stride * count]);
            ASSERT_TRUE(SkinVerticesSSE2(info, in.data(), a.get()));
            ASSERT_TRUE(SkinVerticesGeneral(info, in.data(), b.get()));
            EXPECT_EQ(std::memcmp(a.get(), b.get(), stride * count), 0);
            for (int32_t v = 0; v < count; ++v)
            {
                // Blends the weighted bone matrices in double precision and transforms the
                // position once. The arithmetic differs from the kernels' floats, so a tolerance
                // of 1e-3 replaces the bit comparison.
                double m[16] = {};
                for (int32_t k = 0; k < bonesPerVertex; ++k)
                {
                    const int32_t bone = bonesPerVertex == 1 ? ones[v] : bonesPerVertex == 2 ? twos[v].boneIndex[k]
                                                                                              : fours[v].boneIndex[k];
                    const double w = bonesPerVertex == 1 ? 1.0 : bonesPerVertex == 2 ? twos[v].weight[k]
                                                                                      : fours[v].weight[k];
                    for (int e = 0; e < 16; ++e)
                        m[e] += w * bones[bone].m_Data[e];
                }
                float p[3], out[3];
                std::memcpy(p, in.data() + v * stride, 12);
                std::memcpy(out, a.get() + v * stride, 12);
                for (int r = 0; r < 3; ++r)
                    EXPECT_NEAR(out[r], m[r] * p[0] + m[4 + r] * p[1] + m[8 + r] * p[2] + m[12 + r], 1e-3);
            }
            // Three bones a vertex has no element type, so both functions must refuse it before
            // they read the influences.
            info.bonesPerVertex = 3;
            EXPECT_FALSE(SkinVerticesSSE2(info, in.data(), a.get()));
            EXPECT_FALSE(SkinVerticesGeneral(info, in.data(), a.get()));
        }
}

TEST(CpuSkinning, DeformCasesAndJobsOnWorkers)
{
    // 2 bones: identity and a translation by 4, weights 0.25 and 0.75: moved by 3, normals kept
    SkinMeshInfo* info = AllocateSkinMeshInfo(2, 0);
    ASSERT_NE(info, nullptr);
    info->boneMatrices[0].SetIdentity();
    info->boneMatrices[1] = Translation(4, 0, 0);
    const BoneWeights2 weights = {{0.25f, 0.75f}, {0, 1}};
    const float vertex[10] = {1, 2, 3, 0, 1, 0, 1, 0, 0, -1};
    float out[10] = {};
    info->bonesPerVertex = 2;
    info->influences = &weights;
    info->inputVertices = (const uint8_t*)vertex;
    info->outputVertices = (uint8_t*)out;
    info->inputStride = info->outputStride = 40;
    info->normalOffset = 12;
    info->tangentOffset = 24;
    info->skinNormals = info->skinTangents = true;
    info->vertexCount = 1;
    // The deform frees the info, so the test must not touch or free it once the job is submitted.
    // The weights, vertex and output are locals that the job reaches by pointer, so the wait has
    // to come before the results are read.
    info->freeAfterDeform = true;
    CreateJobScheduler(2);
    JobHandle handle;
    SubmitJob(handle, &DeformSkinnedMeshJob, info);
    WaitForJobCompletion(handle);
    DestroyJobScheduler();
    EXPECT_FLOAT_EQ(out[0], 4.0f);
    EXPECT_FLOAT_EQ(out[4], 1.0f);
    EXPECT_EQ(out[9], -1.0f);

    // no bones, no blend shapes, a pose matrix scaling by 2: positions doubled, no translation
    Matrix4x4f poseMatrix = Translation(9, 9, 9);
    poseMatrix.m_Data[0] = poseMatrix.m_Data[5] = poseMatrix.m_Data[10] = 2.0f;
    SkinMeshInfo fresh{};
    // With a bone count of 0 this field carries the pose matrix. Its translation of 9 is left out,
    // so x becomes 2 and not 11.
    fresh.boneMatrices = &poseMatrix;
    fresh.inputVertices = (const uint8_t*)vertex;
    fresh.outputVertices = (uint8_t*)out;
    fresh.inputStride = fresh.outputStride = 40;
    fresh.vertexCount = 1;
    DeformSkinnedMesh(fresh);
    EXPECT_FLOAT_EQ(out[0], 2.0f);
    EXPECT_FLOAT_EQ(out[2], 6.0f);
    EXPECT_FLOAT_EQ(out[4], 1.0f);

    // a bone index past the bone count is never followed: nothing is written
    float untouched[10] = {};
    // With two bones the valid indices are 0 and 1. Index 2 is refused although its weight is 0,
    // and because the vertex's x is 1, even a plain copy would show in the output.
    const BoneWeights2 bad = {{1, 0}, {0, 2}};
    SkinMeshInfo wrong = fresh;
    wrong.boneCount = 2;
    wrong.bonesPerVertex = 2;
    Matrix4x4f two[2];
    wrong.boneMatrices = two;
    wrong.influences = &bad;
    wrong.outputVertices = (uint8_t*)untouched;
    DeformSkinnedMesh(wrong);
    EXPECT_EQ(untouched[0], 0.0f);
}

TEST(CpuSkinning, BlendShapesWithFramesAndThenBones)
{
    BlendShapeData data;
    // two frames of one channel at full weights 50 and 100, moving vertex 1 by (2, 0, 0) and (0, 4, 0)
    data.vertices.push_back(BlendShapeVertex{{2, 0, 0}, {}, {}, 1});
    data.vertices.push_back(BlendShapeVertex{{0, 4, 0}, {}, {}, 1});
    data.shapes.push_back(MeshBlendShape{0, 1, false, false});
    data.shapes.push_back(MeshBlendShape{1, 1, false, false});
    MeshBlendShapeChannel channel;
    channel.frameCount = 2;
    data.channels.push_back(channel);
    data.fullWeights.push_back(50);
    data.fullWeights.push_back(100);
    const float vertices[6] = {0, 0, 0, 1, 1, 1};
    struct Case
    {
        float weight;
        float x, y;
    };
    // At 75, halfway between the frames, both count half: x gains 1 and y gains 2. At 25, half of
    // the first full weight, the first frame alone adds half its move. At 150 the last frame is
    // held at its full 4 and not extended beyond it.
    for (const Case& c : {Case{75, 1 + 1, 1 + 2}, Case{25, 1 + 1, 1}, Case{150, 1, 1 + 4}})
    {
        SCOPED_TRACE(c.weight);
        float weight = c.weight;
        SkinMeshInfo info{};
        info.inputVertices = (const uint8_t*)vertices;
        info.inputStride = info.outputStride = 12;
        info.vertexCount = 2;
        info.blendShapeCount = 1;
        info.blendShapeWeights = &weight;
        info.blendShapeData = &data;
        float out[6];
        info.outputVertices = (uint8_t*)out;
        DeformSkinnedMesh(info);
        EXPECT_FLOAT_EQ(out[3], c.x);
        EXPECT_FLOAT_EQ(out[4], c.y);
        EXPECT_EQ(out[0], 0.0f);
        // with a bone, skinning reads the blended vertices
        Matrix4x4f bone = Translation(10, 0, 0);
        const int32_t boneOf[2] = {0, 0};
        info.boneCount = 1;
        info.boneMatrices = &bone;
        info.bonesPerVertex = 1;
        info.influences = boneOf;
        // Runs the whole deform again from the untouched input. At weight 75 x ends at 2 + 10 =
        // 12; skinning the raw vertices would give 11.
        DeformSkinnedMesh(info);
        EXPECT_FLOAT_EQ(out[3], c.x + 10);
    }
}

TEST(CpuSkinning, BoneChecksAndTwoBoneWeights)
{
    Mesh mesh(kMemBaseObject);
    const Vector3f vertices[2] = {{0, 0, 0}, {1, 0, 0}};
    mesh.SetVertices(vertices, 2);
    SharedMeshData& shared = mesh.GetWritableSharedData();
    // The highest index is 3, so three bones are too few and four suffice. Cut down to two bones,
    // the weights 0.2 and 0.6 are divided by their sum 0.8, which gives 0.25 and 0.75.
    shared.m_Skin.push_back(BoneInfluence{{0.2f, 0.6f, 0.2f, 0}, {0, 3, 1, 0}});
    shared.m_Skin.push_back(BoneInfluence{{0, 0, 0, 0}, {2, 1, 0, 0}});
    EXPECT_FALSE(mesh.CheckBoneIndices(3));
    EXPECT_TRUE(mesh.CheckBoneIndices(4));
    const BoneWeights2* two = (const BoneWeights2*)mesh.GetBoneWeights(2);
    ASSERT_NE(two, nullptr);
    EXPECT_FLOAT_EQ(two[0].weight[0], 0.25f);
    EXPECT_FLOAT_EQ(two[0].weight[1], 0.75f);
    // weights that sum to 0 follow the first bone instead of dividing to NaN
    EXPECT_EQ(two[1].weight[0], 1.0f);
    EXPECT_EQ(two[1].weight[1], 0.0f);
    EXPECT_EQ(((const int32_t*)mesh.GetBoneWeights(1))[1], 2);
    EXPECT_EQ(mesh.GetBoneWeights(3), nullptr);
    // A negative index fails whatever the bone count. The skin is edited in place, so the derived
    // data is reset before the check to keep results of the old indices out of it.
    mesh.GetWritableSharedData().m_Skin[0].boneIndex[2] = -1;
    mesh.ResetDerivedData();
    EXPECT_FALSE(mesh.CheckBoneIndices(100));
    mesh.CleanupBeforeDestroy();
}

TEST(CpuSkinning, ThePassOverNoRenderersDoesNothing)
{
    EXPECT_EQ(GetRegisteredSkinnedMeshCount(), 0);
    UpdateSkinnedMeshes(1, nullptr);
    UpdateSkinnedMeshes(0, nullptr);

    struct Source : SkinnedMeshSource
    {
        float in[3] = {1, 2, 3}, out[3] = {};
        int32_t prepared = 0;
        // The info is handed to the pass, and the source keeps no pointer to it. Without bones or
        // blend shapes the vertex comes out as a plain copy, so z arrives as 3.
        SkinMeshInfo* PrepareSkin(uint32_t) override
        {
            ++prepared;
            SkinMeshInfo* info = AllocateSkinMeshInfo(0, 0);
            info->inputVertices = (const uint8_t*)in;
            info->outputVertices = (uint8_t*)out;
            info->inputStride = info->outputStride = 12;
            info->vertexCount = 1;
            return info;
        }
    } source;
    source.Register();
    UpdateSkinnedMeshes(1, nullptr);
    EXPECT_EQ(source.prepared, 1);
    EXPECT_EQ(source.out[2], 3.0f);
    // The source is a local, so it has to leave the registry before its scope ends.
    source.Unregister();
    EXPECT_EQ(GetRegisteredSkinnedMeshCount(), 0);
}
} // namespace
