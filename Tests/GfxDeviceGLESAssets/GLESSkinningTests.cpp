// GPU skinning by transform feedback against the CPU skinning loops, for 1, 2 and 4 bones a vertex
// and each bone storage (forced by lowering the capability fields), plus the storage choice, the
// program text and refused requests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Runtime/GfxDevice/GLES/GLESBuffers.h"
#include "Runtime/GfxDevice/GLES/GLESSkinning.h"
#include "Runtime/GfxDevice/GLES/Tests/GLESDeviceFixture.h"
#include "Runtime/GfxTypes/GraphicsCaps.h"
#include "Runtime/Mesh/Mesh.h"
#include "Runtime/Mesh/SkinMeshInfo.h"
#include "Tests/Support/LogCapture.h"

namespace
{
// Position, normal, tangent: 40 bytes.
struct SkinVertex
{
    // The three arrays lie at byte offsets 0, 12 and 24. The offsets given to the CPU path and the
    // float indices 0, 3, 6 and 9 used on the GPU output depend on this order.
    float position[3];
    float normal[3];
    float tangent[4];
};

// Bones that translate, scale non-uniformly and rotate.
std::vector<Matrix4x4f> MakeBones(int32_t count)
{
    std::vector<Matrix4x4f> bones((size_t)count);
    for (int32_t i = 0; i < count; ++i)
    {
        Matrix4x4f& m = bones[(size_t)i];
        m.SetIdentity();
        // Each bone gets its own angle, scale and offset, so a vertex that picks the wrong bone
        // misses the expected result. Bone 0 has angle 0.3, scale (1, 0.5, 2) and translation (0,
        // -1, 3).
        const float angle = 0.3f * (float)(i + 1);
        // The remainder keeps the z scale between 1.2 and 2. Without it the scale would reach 0 at
        // bone 10 and turn negative after that.
        const float sx = 1.0f + 0.25f * (float)i, sy = 0.5f + 0.1f * (float)i, sz = 2.0f - 0.2f * (float)(i % 5);
        // Get takes the row, then the column. The first column is scaled by sx and the second by
        // sy, which scales first and then rotates about z; column 3 holds the translation.
        m.Get(0, 0) = std::cos(angle) * sx;
        m.Get(1, 0) = std::sin(angle) * sx;
        m.Get(0, 1) = -std::sin(angle) * sy;
        m.Get(1, 1) = std::cos(angle) * sy;
        m.Get(2, 2) = sz;
        m.Get(0, 3) = 0.5f * (float)i;
        m.Get(1, 3) = -1.0f + 0.25f * (float)i;
        m.Get(2, 3) = 3.0f;
    }
    return bones;
}

// Adds to the device fixture a copy of the capabilities, which the tests change to force a
// storage, and helpers that fill and read back vertex buffers. The capabilities are global, so a
// change would reach later tests if TearDown did not write the copy back.
class GLESSkinningTest : public GLESDeviceTest
{
protected:
    void SetUp() override
    {
        GLESDeviceTest::SetUp();
        // m_Saved stays false on this path, which keeps TearDown from overwriting the capabilities
        // with a copy that was never filled.
        if (IsSkipped() || HasFatalFailure())
            return;
        m_SavedCaps = GetGraphicsCaps();
        m_Saved = true;
    }
    void TearDown() override
    {
        if (m_Saved)
            GetGraphicsCaps() = m_SavedCaps;
    }

    // The size is in bytes. Null data only reserves the room, as for a skinning destination that
    // the GPU fills later. The caller deletes the buffer through the device.
    VertexBuffer* MakeBuffer(const void* data, int64_t size)
    {
        VertexBuffer* buffer = device->CreateVertexBuffer();
        device->UpdateVertexBuffer(buffer, 1, 0, size, data, 0);
        return buffer;
    }

    // Copies the buffer out through a read mapping, for which GL first finishes the writes already
    // issued to it. A skinning request still waiting in the queue is not among them, so callers
    // flush first. The size is in bytes and a multiple of 4; a failed mapping gives zeros.
    std::vector<float> ReadBuffer(VertexBuffer* buffer, int64_t size)
    {
        DataBufferGLES* data = static_cast<VertexBufferGLES*>(buffer)->GetDataBuffer();
        std::vector<float> out((size_t)size / 4);
        void* mapped = api->MapBufferRange(data->GetGLName(), data->GetTargetIndex(), 0, size, GL_MAP_READ_BIT);
        if (mapped != nullptr)
            std::memcpy(out.data(), mapped, (size_t)size);
        api->UnmapBuffer(data->GetGLName(), data->GetTargetIndex());
        return out;
    }

    GraphicsCaps m_SavedCaps;
    bool m_Saved = false;
};

// Skins the same vertices on the GPU and with SkinVerticesGeneral, for three storages times three
// bone counts, and compares the results float by float.
TEST_F(GLESSkinningTest, TransformFeedbackMatchesTheCPUSkinningForEveryMethodAndBoneCount)
{
    // Without transform feedback the device must return no pose buffer, and that is all this test
    // can check.
    if (!GetGraphicsCaps().hasTransformFeedback)
    {
        EXPECT_EQ(device->CreateGPUSkinPoseBuffer(), nullptr);
        GTEST_SKIP() << "no transform feedback at this level";
    }
    constexpr int32_t kVertices = 24;
    // 13 is not a multiple of 8, so the capacity of 16 checked below shows the rounding up. With
    // 24 vertices, v % kBones uses each bone and also wraps round.
    constexpr int32_t kBones = 13;
    std::vector<SkinVertex> vertices(kVertices);
    for (int32_t v = 0; v < kVertices; ++v)
    {
        const float t = (float)v;
        // The tangent's fourth component alternates between 1 and -1, so a path that lost or fixed
        // the sign would be caught.
        vertices[(size_t)v] = {{0.1f * t, 1.0f - 0.05f * t, 0.3f},
                               {0.0f, std::cos(t), std::sin(t)},
                               {std::sin(t), 0.0f, std::cos(t), v % 2 == 0 ? 1.0f : -1.0f}};
    }
    const std::vector<Matrix4x4f> bones = MakeBones(kBones);
    std::vector<int32_t> one((size_t)kVertices);
    std::vector<BoneWeights2> two((size_t)kVertices);
    std::vector<BoneInfluence> four((size_t)kVertices);
    for (int32_t v = 0; v < kVertices; ++v)
    {
        // One bone needs just an index, while two and four store weights and then indices. The
        // weights add up to 1 and a vertex never names a bone twice: vertex 10 with four
        // influences uses bones 10, 0, 4 and 8.
        one[(size_t)v] = v % kBones;
        two[(size_t)v] = {{0.75f, 0.25f}, {v % kBones, (v + 5) % kBones}};
        four[(size_t)v] = {{0.4f, 0.3f, 0.2f, 0.1f}, {v % kBones, (v + 3) % kBones, (v + 7) % kBones, (v + 11) % kBones}};
    }
    VertexBuffer* source = MakeBuffer(vertices.data(), (int64_t)(vertices.size() * sizeof(SkinVertex)));
    VertexBuffer* destination = MakeBuffer(nullptr, kVertices * 40);
    VertexStreamSource stream;
    stream.buffer = source;
    stream.stride = sizeof(SkinVertex);

    struct Method
    {
        const char* name;
        TFMethodKind kind;
    };
    const Method methods[] = {{"uniforms", kTFMethodUniform},
                              {"uniform buffer", kTFMethodUniformBuffer},
                              {"texture", kTFMethodTexture}};
    for (const Method& method : methods)
    {
        GraphicsCaps& caps = GetGraphicsCaps();
        // Starts each storage from the saved values, so that what one round lowered does not carry
        // over into the next.
        caps = m_SavedCaps;
        // Lowering the vertex uniform room pushes the bones out of plain uniforms; switching off the
        // uniform-buffer use pushes them into the texture.
        if (method.kind != kTFMethodUniform)
            caps.gles.maxVertexUniformComponents = 16;
        caps.gles.useUniformBuffersForSkinning = method.kind == kTFMethodUniformBuffer;
        if (method.kind == kTFMethodUniformBuffer)
            caps.gles.maxUniformBlockSize = std::max(caps.gles.maxUniformBlockSize, 16384);
        for (const int32_t bonesPerVertex : {1, 2, 4})
        {
            SCOPED_TRACE(std::string(method.name) + ", " + std::to_string(bonesPerVertex) + " bones a vertex");
            // Made after the capabilities are set, because the choice of storage reads them.
            GPUSkinPoseBuffer* pose = device->CreateGPUSkinPoseBuffer();
            ASSERT_NE(pose, nullptr);
            device->UpdateGPUSkinPoseBuffer(pose, bones.data(), kBones);
            EXPECT_EQ(pose->GetBoneCapacity(), 16u);
            // Without this check, capabilities that no longer force the intended storage would let
            // the three rounds test the same one unnoticed.
            ASSERT_EQ(static_cast<TransformFeedbackSkinPoseBuffer*>(pose)->GetMethod()->GetKind(), method.kind);
            const void* influences = bonesPerVertex == 1   ? (const void*)one.data()
                                     : bonesPerVertex == 2 ? (const void*)two.data()
                                                           : (const void*)four.data();
            // 4 bytes a vertex for one index, 16 for two weights and two indices, 32 for four of
            // each; two bones give 24 * 16 = 384 bytes.
            const int64_t influenceBytes = (int64_t)kVertices * (bonesPerVertex == 1 ? 4 : bonesPerVertex == 2 ? 16 : 32);
            VertexBuffer* weights = MakeBuffer(influences, influenceBytes);
            // The mask 0x83 asks for position, normal and tangent, the same three the CPU path is
            // set up for below. The final true flushes the queue, so the destination can be read
            // straight away.
            device->SkinOnGPU(stream, weights, pose, destination, kVertices, bonesPerVertex, 0x83, true);
            const std::vector<float> gpu = ReadBuffer(destination, kVertices * 40);

            SkinMeshInfo info{};
            info.bonesPerVertex = bonesPerVertex;
            info.influences = influences;
            info.boneCount = kBones;
            // Both paths write the layout of SkinVertex, so input and output share one stride.
            info.inputStride = info.outputStride = sizeof(SkinVertex);
            info.normalOffset = 12;
            info.tangentOffset = 24;
            info.skinNormals = info.skinTangents = true;
            info.vertexCount = kVertices;
            // A copy that can be written to, so that the shared bones stay const for all rounds.
            std::vector<Matrix4x4f> matrices = bones;
            info.boneMatrices = matrices.data();
            std::vector<SkinVertex> cpu(kVertices);
            ASSERT_TRUE(SkinVerticesGeneral(info, reinterpret_cast<const uint8_t*>(vertices.data()),
                                            reinterpret_cast<uint8_t*>(cpu.data())));
            for (int32_t v = 0; v < kVertices; ++v)
            {
                // Ten floats a vertex, so vertex 2 starts at float 20.
                const float* out = &gpu[(size_t)v * 10];
                const SkinVertex& expected = cpu[(size_t)v];
                for (int32_t k = 0; k < 3; ++k)
                    EXPECT_NEAR(out[k], expected.position[k], 1e-4f) << "vertex " << v;
                // The GPU path writes unit normals and tangent directions.
                const auto unit = [](const float* d, int32_t k)
                { return d[k] / std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]); };
                for (int32_t k = 0; k < 3; ++k)
                {
                    // The bones scale, so the CPU vectors are not of unit length and are
                    // normalised before they are compared.
                    EXPECT_NEAR(out[3 + k], unit(expected.normal, k), 1e-4f) << "vertex " << v;
                    EXPECT_NEAR(out[6 + k], unit(expected.tangent, k), 1e-4f) << "vertex " << v;
                }
                // No bone touches the sign, so it has to match exactly.
                EXPECT_EQ(out[9], expected.tangent[3]);
            }
            device->DeleteVertexBuffer(weights);
            device->DeleteGPUSkinPoseBuffer(pose);
        }
    }
    device->DeleteVertexBuffer(source);
    device->DeleteVertexBuffer(destination);
}

// Sets each limit by hand, so the result does not depend on the device, and runs without transform
// feedback too, since nothing is skinned.
TEST_F(GLESSkinningTest, StorageChoiceFollowsTheCapacity)
{
    GraphicsCapsGLES& gles = GetGraphicsCaps().gles;
    // 1024 components are 256 four-component vectors, the 256 in the sum below.
    gles.maxVertexUniformComponents = 1024;
    gles.useUniformBuffersForSkinning = true;
    gles.maxUniformBlockSize = 16384;
    GetGraphicsCaps().maxTextureSize = 4096;
    // (256 - 10) / 3 = 82 bones fit plain uniforms; 16384 / 48 = 341 a uniform buffer.
    EXPECT_EQ(ChooseTFMethodKind(80), kTFMethodUniform);
    // Capacities come in steps of 8, so the checks sit on both sides of each limit: 80 and 88
    // around 82, 336 and 344 around 341.
    EXPECT_EQ(ChooseTFMethodKind(88), kTFMethodUniformBuffer);
    EXPECT_EQ(ChooseTFMethodKind(336), kTFMethodUniformBuffer);
    EXPECT_EQ(ChooseTFMethodKind(344), kTFMethodTexture);
    // With uniform buffers switched off, the same 88 bones have to go on to the texture.
    gles.useUniformBuffersForSkinning = false;
    EXPECT_EQ(ChooseTFMethodKind(88), kTFMethodTexture);

    // A position-only, one-bone program captures only the position.
    const std::string text = BuildTransformFeedbackVertexSource(1, 1, kTFMethodUniform, 16);
    // The capacity is written into the text as a constant, and a single bone index is a plain int.
    // The last two searches must find nothing, as channels that were not asked for leave no
    // declaration.
    EXPECT_NE(text.find("const int max_bone_count = 16;"), std::string::npos);
    EXPECT_NE(text.find("in int in_boneIndices;"), std::string::npos);
    EXPECT_EQ(text.find("in_normal"), std::string::npos);
    EXPECT_EQ(text.find("out_tangent"), std::string::npos);
}

// Checks in turn that a smaller pose keeps its method, that bad updates and bad skinning requests
// are refused with a message, and that programs are built once and then reused.
TEST_F(GLESSkinningTest, ShrinkingKeepsTheMethodAndBadRequestsAreRefused)
{
    if (!GetGraphicsCaps().hasTransformFeedback)
        GTEST_SKIP() << "no transform feedback at this level";
    GPUSkinPoseBuffer* pose = device->CreateGPUSkinPoseBuffer();
    ASSERT_NE(pose, nullptr);
    auto* feedback = static_cast<TransformFeedbackSkinPoseBuffer*>(pose);
    const std::vector<Matrix4x4f> bones = MakeBones(20);
    device->UpdateGPUSkinPoseBuffer(pose, bones.data(), 20);
    // 20 bones round up to 24 and the 3 further down to 8, so the capacity follows the count
    // downwards as well.
    EXPECT_EQ(pose->GetBoneCapacity(), 24u);
    // Kept as a pointer, so the later comparison asks for the same method object and not merely
    // the same kind.
    const TFMethod* method = feedback->GetMethod();
    device->UpdateGPUSkinPoseBuffer(pose, bones.data(), 3);
    EXPECT_EQ(pose->GetBoneCapacity(), 8u);
    EXPECT_EQ(feedback->GetMethod(), method);
    {
        LogCapture log;
        // Called on the pose buffer itself, so that the result can be checked: null matrices with
        // a count, then a negative count.
        EXPECT_FALSE(feedback->Update(nullptr, 4));
        EXPECT_FALSE(feedback->Update(bones.data(), -1));
        EXPECT_TRUE(log.Contains("bone matrices cannot be stored"));
    }

    // Buffers smaller than the vertex count, and unknown bone counts, queue nothing.
    const std::vector<float> zeros(40, 0.0f);
    // 160 bytes hold 4 vertices at a stride of 40, and the destination's 48 bytes hold 4
    // positions. Requests for 4 vertices therefore fit, and the one for 100 does not.
    VertexBuffer* source = MakeBuffer(zeros.data(), 40 * 4);
    VertexBuffer* weights = MakeBuffer(zeros.data(), 40 * 4);
    VertexBuffer* destination = MakeBuffer(nullptr, 12 * 4);
    VertexStreamSource stream;
    stream.buffer = source;
    stream.stride = 40;
    // From an empty cache, so that the counts below say what this test built.
    ReleaseTransformFeedbackPrograms(true);
    const size_t programs = GetTransformFeedbackProgramCount();
    ASSERT_EQ(programs, 0u);
    {
        LogCapture log;
        device->SkinOnGPU(stream, weights, pose, destination, 100, 1, 1, true);
        EXPECT_TRUE(log.Contains("buffers smaller than the vertex count needs"));
        // The vertex count fits here, so the 3 bones a vertex are the only reason to refuse.
        device->SkinOnGPU(stream, weights, pose, destination, 4, 3, 1, true);
        EXPECT_TRUE(log.Contains("bones per vertex other than 1, 2 or 4"));
        // 0x82 is the earlier 0x83 without its lowest bit, the position, and a request has to
        // include the position.
        device->SkinOnGPU(stream, weights, pose, destination, 4, 1, 0x82, true);
        EXPECT_TRUE(log.Contains("channels other than position"));
    }
    // The refused requests must not have built a program on their way out.
    EXPECT_EQ(GetTransformFeedbackProgramCount(), programs);
    // A good request builds one program, which the next one of the same shape reuses.
    device->SkinOnGPU(stream, weights, pose, destination, 4, 1, 1, false);
    // This request is queued without a flush, yet its program already counts, so programs are
    // built when a request is made.
    EXPECT_EQ(GetTransformFeedbackProgramCount(), 1u);
    // The same shape again, now with a flush that also runs the request left waiting above.
    device->SkinOnGPU(stream, weights, pose, destination, 4, 1, 1, true);
    EXPECT_EQ(GetTransformFeedbackProgramCount(), 1u);
    device->DeleteVertexBuffer(source);
    device->DeleteVertexBuffer(weights);
    device->DeleteVertexBuffer(destination);
    device->DeleteGPUSkinPoseBuffer(pose);
}

// A request queued for buffers that are deleted before the flush goes with them: the flush never
// writes into the memory a later buffer takes.
TEST_F(GLESSkinningTest, DeletingABufferDropsTheRequestsQueuedForIt)
{
    if (!GetGraphicsCaps().hasTransformFeedback)
        GTEST_SKIP() << "no transform feedback at this level";
    GPUSkinPoseBuffer* pose = device->CreateGPUSkinPoseBuffer();
    ASSERT_NE(pose, nullptr);
    const std::vector<Matrix4x4f> bones = MakeBones(2);
    device->UpdateGPUSkinPoseBuffer(pose, bones.data(), 2);
    // Four positions of three floats, 48 bytes at a stride of 12, each moved by bone 1 alone.
    const std::vector<float> positions = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const std::vector<int32_t> boneOfVertex(4, 1);
    VertexBuffer* source = MakeBuffer(positions.data(), 48);
    VertexBuffer* weights = MakeBuffer(boneOfVertex.data(), 16);
    VertexStreamSource stream;
    stream.buffer = source;
    stream.stride = 12;
    // Picks the buffer that is deleted while its request waits. For source and weights a temporary
    // buffer stands in, so the shared ones last through all three rounds.
    for (const int32_t which : {0, 1, 2})
    {
        SCOPED_TRACE(which == 0 ? "destination" : which == 1 ? "source" : "weights");
        VertexBuffer* destination = MakeBuffer(nullptr, 48);
        VertexBuffer* input = which == 1 ? MakeBuffer(positions.data(), 48) : source;
        VertexBuffer* influences = which == 2 ? MakeBuffer(boneOfVertex.data(), 16) : weights;
        VertexStreamSource from = stream;
        from.buffer = input;
        // No flush, so the request is still in the queue when its buffer goes.
        device->SkinOnGPU(from, influences, pose, destination, 4, 1, 1, false);
        ASSERT_EQ(GetQueuedTransformFeedbackJobCount(), 1u);
        device->DeleteVertexBuffer(which == 0 ? destination : which == 1 ? input : influences);
        EXPECT_EQ(GetQueuedTransformFeedbackJobCount(), 0u);
        // A new buffer in the freed place keeps its contents through the next flush.
        const std::vector<float> sentinel(12, 7.0f);
        // The same size as the destination, so it may take freed memory. A request left in the
        // queue would show as skinned positions in place of the sevens.
        VertexBuffer* later = MakeBuffer(sentinel.data(), 48);
        VertexBuffer* other = MakeBuffer(nullptr, 48);
        // A valid request with a flush, so that the queue really runs before the buffers are read.
        device->SkinOnGPU(stream, weights, pose, other, 4, 1, 1, true);
        EXPECT_EQ(ReadBuffer(later, 48), sentinel);
        // Row 0 of bone 1 applied to the first vertex (1, 2, 3): about 1.032 - 0.678 + 0 + 0.5 =
        // 0.854.
        EXPECT_NEAR(ReadBuffer(other, 48)[0],
                    bones[1].Get(0, 0) + 2.0f * bones[1].Get(0, 1) + 3.0f * bones[1].Get(0, 2) +
                        bones[1].Get(0, 3),
                    1e-4f);
        device->DeleteVertexBuffer(later);
        device->DeleteVertexBuffer(other);
        // In round 0 the destination was the buffer deleted above, so deleting it again here would
        // free it twice.
        if (which != 0)
            device->DeleteVertexBuffer(destination);
    }
    device->DeleteVertexBuffer(source);
    device->DeleteVertexBuffer(weights);
    device->DeleteGPUSkinPoseBuffer(pose);
}

// Pose buffers outlive the device in a shutdown that frees the renderers last: their destructors
// touch no GL once the device's API is gone.
TEST_F(GLESSkinningTest, PoseBuffersAreDeletedSafelyAfterTheDevice)
{
    if (!GetGraphicsCaps().hasTransformFeedback)
        GTEST_SKIP() << "no transform feedback at this level";
    const std::vector<Matrix4x4f> bones = MakeBones(20);
    std::vector<GPUSkinPoseBuffer*> poses;
    // Makes one filled pose buffer for each storage, with the capabilities forced as in the
    // comparison test, so that the destructor is run for all three.
    for (const TFMethodKind kind : {kTFMethodUniform, kTFMethodUniformBuffer, kTFMethodTexture})
    {
        GraphicsCaps& caps = GetGraphicsCaps();
        caps = m_SavedCaps;
        if (kind != kTFMethodUniform)
            caps.gles.maxVertexUniformComponents = 16;
        caps.gles.useUniformBuffersForSkinning = kind == kTFMethodUniformBuffer;
        if (kind == kTFMethodUniformBuffer)
            caps.gles.maxUniformBlockSize = std::max(caps.gles.maxUniformBlockSize, 16384);
        GPUSkinPoseBuffer* pose = device->CreateGPUSkinPoseBuffer();
        ASSERT_NE(pose, nullptr);
        device->UpdateGPUSkinPoseBuffer(pose, bones.data(), 20);
        ASSERT_EQ(static_cast<TransformFeedbackSkinPoseBuffer*>(pose)->GetMethod()->GetKind(), kind);
        poses.push_back(pose);
    }
    {
        // The device going away takes the process's API with it.
        GLESApi gone;
        // The local API becomes the current one and is destroyed at the end of the scope, which
        // leaves none current. The fixture's own api object is untouched.
        gone.MakeCurrent();
    }
    ASSERT_EQ(GetCurrentGLESApi(), nullptr);
    // Deleted directly and not through the device, which counts as gone here. The cast gives
    // VexelDelete the concrete type.
    for (GPUSkinPoseBuffer* pose : poses)
        VexelDelete(static_cast<TransformFeedbackSkinPoseBuffer*>(pose), kMemGfxDevice);
    // Comes after the deletes, which have to run with no API; the fixture's own clean-up needs it
    // current again.
    api->MakeCurrent();
}
} // namespace
