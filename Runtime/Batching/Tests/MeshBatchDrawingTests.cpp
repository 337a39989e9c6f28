// The mesh renderers' batched draw over stand-in meshes and renderers: static-batch groups, dynamic
// batches, nodes kept out of batches and meshes without submeshes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Runtime/Batching/MeshBatchDrawing.h"
#include "Runtime/Lighting/RenderNode.h"
#include "Runtime/Mesh/MeshDrawContract.h"
#include "Tests/Support/RecordingGfxDevice.h"

namespace
{
// A mesh with positions only, whose vertices lie along x at 0, 1, 2 and so on. Each submesh is the
// same single triangle. m_Data points into the object's own m_Bytes, so a copied FakeMesh would
// still refer to the source's vertices.
class FakeMesh : public BatchDrawableMesh
{
public:
    FakeMesh(int32_t subMeshes, uint32_t vertices) : m_SubMeshes(subMeshes)
    {
        // Three floats of 4 bytes per vertex.
        m_Bytes.resize(vertices * 12);
        for (uint32_t v = 0; v < vertices; ++v)
        {
            const float p[3] = {(float)v, 0, 0};
            std::memcpy(m_Bytes.data() + v * 12, p, 12);
        }
        // Taken after the resize, which may move the storage; m_Bytes must not grow later.
        m_Data.data = m_Bytes.data();
        m_Data.vertexCount = vertices;
        m_Data.stride = 12;
        m_Data.channelMask = 1;
        m_Data.channels.channels[0] = ChannelInfo{0, 0, kChannelFormatFloat, 3};
        for (uint16_t i = 0; i < 3; ++i)
            m_Indices.push_back(i);
    }
    int32_t GetSubMeshCount() const override { return m_SubMeshes; }
    DrawBuffersRange GetSubMeshForDraw(int32_t, bool) const override
    {
        DrawBuffersRange range;
        range.topology = kPrimitiveTriangles;
        range.indexCount = 3;
        range.vertexCount = 3;
        return range;
    }
    bool GetDrawBuffers(uint32_t, MeshDrawBuffers& out) override
    {
        // Null unless a test sets it, so two fake meshes count as sharing an index buffer.
        out.indexBuffer = m_IndexBuffer;
        out.streamCount = 1;
        out.availableChannels = 1;
        return true;
    }
    const MeshBatchVertexData* GetBatchVertexData() const override { return &m_Data; }
    const uint16_t* GetSubMeshIndices(int32_t) const override { return m_Indices.data(); }
    // Null takes the path on which the batching code has nothing to release.
    ThreadSharedObject* AcquireSharedMeshData() override { return nullptr; }

    IndexBuffer* m_IndexBuffer = nullptr;

private:
    int32_t m_SubMeshes;
    std::vector<uint8_t> m_Bytes;
    std::vector<uint16_t> m_Indices;
    MeshBatchVertexData m_Data;
};

// A renderer moved along x only, so that the transformed vertices show which renderer they came
// from. A staticBatch of 0 means it is not part of a static batch.
class FakeRenderer : public BatchDrawableRenderer
{
public:
    FakeRenderer(BatchDrawableMesh* mesh, int32_t staticBatch, float x)
        : m_Mesh(mesh), m_StaticBatch(staticBatch)
    {
        m_World.SetTranslate(Vector3f(x, 0, 0));
    }
    BatchDrawableMesh* GetBatchMesh() const override { return m_Mesh; }
    int32_t GetStaticBatchIndex() const override { return m_StaticBatch; }
    BatchDrawableMesh* GetAdditionalVertexStreams() const override { return nullptr; }
    const Matrix4x4f& GetWorldMatrix() const override { return m_World; }
    uint32_t GetTransformType() const override { return 0; }
    const ShaderPropertyBlock* GetPropertyBlock() const override { return nullptr; }

private:
    BatchDrawableMesh* m_Mesh;
    int32_t m_StaticBatch;
    Matrix4x4f m_World;
};

TEST(MeshBatchDrawing, GroupsStaticAndDynamicBatchesAndDrawsTheRestAlone)
{
    RecordingGfxDevice device;
    FakeMesh small(1, 3);
    // No submeshes, so Prepare turns it down although it has vertex data.
    FakeMesh empty(0, 3);
    FakeMesh statics(2, 3);
    FakeRenderer a(&small, 0, 10), b(&small, 0, 20), c(&small, 0, 30), none(&empty, 0, 0);
    FakeRenderer s1(&statics, 5, 0), s2(&statics, 5, 0);
    RenderNode nodes[6];
    nodes[0].renderer = &a;
    nodes[1].renderer = &b;
    nodes[2].renderer = &c;
    // c shares the mesh of a and b and would fit their batch; the flag alone keeps it out.
    nodes[2].flags = kRenderNodeNeverBatch;
    nodes[3].renderer = &none;
    nodes[4].renderer = &s1;
    nodes[5].renderer = &s2;
    // Past the two submeshes of the mesh, so it is clamped to 1 and still drawn.
    nodes[5].subMeshIndex = 9;
    MeshDrawPass pass;
    pass.channelMask = 1;
    DrawMeshRenderNodes(device, nodes, 6, pass);

    // a and b in one dynamic batch, c alone, the empty mesh skipped, s1 and s2 in one static group.
    ASSERT_EQ(device.ChunkDraws().size(), 1u);
    EXPECT_EQ(device.ChunkDraws()[0].vertexCount, 6u);
    // Both meshes have indices 0, 1, 2; those of b are shifted by the 3 vertices of a.
    EXPECT_EQ(device.ChunkDraws()[0].indices, (std::vector<uint16_t>{0, 1, 2, 3, 4, 5}));
    float x;
    // Vertex 3 is the first one of b. Its own x is 0, so 20 shows that the world matrix was
    // applied on the CPU.
    std::memcpy(&x, device.ChunkDraws()[0].vertices.data() + 3 * 12, 4);
    EXPECT_EQ(x, 20.0f);
    // Dynamic batches are recorded apart in ChunkDraws, which leaves the draw of c and then the
    // static group.
    ASSERT_EQ(device.Draws().size(), 2u);
    EXPECT_EQ(device.Draws()[0].ranges.size(), 1u);
    EXPECT_EQ(device.Draws()[1].ranges.size(), 2u);
    // The static group reports one batch of two nodes; the dynamic figure below counts a and b.
    EXPECT_EQ(device.GetFrameStats().GetBatchStats().batches, 1);
    EXPECT_EQ(device.GetFrameStats().GetBatchStats().calls, 2);
    EXPECT_EQ(device.GetFrameStats().GetDynamicBatchStats().calls, 2);
}

TEST(MeshBatchDrawing, TextureCoordinateChannelsAreFilledBetweenTheUsedOnes)
{
    // Without texture coordinate bits the mask comes back unchanged.
    EXPECT_EQ(GetBatchChannelMask(0x1), 0x1u);
    EXPECT_EQ(GetBatchChannelMask(0x1 | (1u << 3) | (1u << 5)), 0x1u | (1u << 3) | (1u << 4) | (1u << 5));
    // A single bit is both the lowest and the highest, so nothing is filled in.
    EXPECT_EQ(GetBatchChannelMask(1u << 6), 1u << 6);
}
} // namespace
