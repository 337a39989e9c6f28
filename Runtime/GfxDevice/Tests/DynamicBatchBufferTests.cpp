// Dynamic batching into the recording device's dynamic vertex buffer, and geometry jobs on the
// workers writing into mapped buffers.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "Runtime/Core/Jobs/JobScheduler.h"
#include "Runtime/Core/Threads/TimeBase.h"
#include "Runtime/GfxDevice/BatchVertexData.h"
#include "Runtime/GfxDevice/DynamicBatchBuffer.h"
#include "Runtime/GfxDevice/GeometryJobs.h"
#include "Runtime/GfxDevice/SpriteBatchGeometry.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/RecordingGfxDevice.h"

namespace
{
// Vertices of position (3 floats) and colour (4 bytes): stride 16.
struct TestMesh
{
    // data points into this storage, so a copied TestMesh would still read the vertices of the
    // mesh it was copied from.
    std::vector<uint8_t> bytes;
    MeshBatchVertexData data;

    // Vertex v gets position (v, 2v, 1) and colour bytes (v, 1, 2, 3), so vertex 5 is (5, 10, 1)
    // with first colour byte 5. Tests can tell from the output which source vertex was copied.
    explicit TestMesh(uint32_t vertexCount)
    {
        bytes.resize(vertexCount * 16);
        for (uint32_t v = 0; v < vertexCount; ++v)
        {
            const float p[3] = {(float)v, (float)v * 2.0f, 1.0f};
            std::memcpy(bytes.data() + v * 16, p, 12);
            const uint8_t color[4] = {(uint8_t)v, 1, 2, 3};
            std::memcpy(bytes.data() + v * 16 + 12, color, 4);
        }
        data.data = bytes.data();
        data.vertexCount = vertexCount;
        data.stride = 16;
        data.channels.channels[kShaderChannelVertex] = ChannelInfo{0, 0, kChannelFormatFloat, 3};
        // The colour starts at byte 12, right behind the three floats of the position.
        data.channels.channels[kShaderChannelColor] = ChannelInfo{0, 12, kChannelFormatColor, 4};
        data.channelMask = kChannelMaskVertex | kChannelMaskColor;
    }
};

constexpr uint32_t kMask = kChannelMaskVertex | kChannelMaskColor;

// A clock that moves 7 ticks each time it is read, so that a measured span is never 0.
std::atomic<uint64_t> gSteppingTicks{0};
uint64_t SteppingTicks()
{
    // fetch_add returns the value before the step, so 7 is added again to return the new time: the
    // first two reads give 7 and 14.
    return gSteppingTicks.fetch_add(7) + 7;
}

class DynamicBatchingTest : public ::testing::Test
{
protected:
    // The default stride of 16 is what the two channels of kMask take, 12 bytes of position and 4
    // of colour. The sprite test passes its own stride.
    void Begin(uint32_t maxVertices, uint32_t maxIndices, int32_t topology, uint32_t stride = 16)
    {
        m_Device.BeginDynamicBatching(VertexChannelBindings(), kMask, stride, nullptr, maxVertices,
                                      maxIndices, topology);
    }
    // Needs at least one recorded draw, since back() on an empty vector is undefined.
    const RecordedChunkDraw& LastChunk() const { return m_Device.ChunkDraws().back(); }
    RecordingGfxDevice m_Device;
};

// Meshes of different layouts in one batch: each is copied by its own layout, also when the layout
// changes back and forth between meshes.
TEST_F(DynamicBatchingTest, MeshesOfDifferentLayoutsInOneBatchKeepTheirOwnChannels)
{
    TestMesh plain(4);
    // The same colours behind a uv: stride 24, colour at 20.
    std::vector<uint8_t> wideBytes(4 * 24, 0);
    for (uint32_t v = 0; v < 4; ++v)
    {
        std::memcpy(wideBytes.data() + v * 24, plain.bytes.data() + v * 16, 12);
        std::memcpy(wideBytes.data() + v * 24 + 20, plain.bytes.data() + v * 16 + 12, 4);
        // Negative values that do not occur in the expected vertices, so a uv copied in place of a
        // colour would show.
        const float uv[2] = {-1.0f, -2.0f};
        std::memcpy(wideBytes.data() + v * 24 + 12, uv, 8);
    }
    // Starts as a copy of the plain layout, so the vertex count and channel mask stay the same;
    // the mask does not name the uv.
    MeshBatchVertexData wide = plain.data;
    wide.data = wideBytes.data();
    wide.stride = 24;
    wide.channels.channels[kShaderChannelColor].offset = 20;
    wide.channels.channels[kShaderChannelTexCoord0] = ChannelInfo{0, 12, kChannelFormatFloat, 2};
    const uint16_t quad[] = {0, 1, 2, 0, 2, 3};
    Begin(16, 24, kPrimitiveTriangles);
    m_Device.DynamicBatchMesh(Matrix4x4f(), plain.data, 0, 4, quad, 6, 0);
    m_Device.DynamicBatchMesh(Matrix4x4f(), wide, 0, 4, quad, 6, 0);
    m_Device.DynamicBatchMesh(Matrix4x4f(), plain.data, 0, 4, quad, 6, 0);
    m_Device.DynamicBatchMesh(Matrix4x4f(), wide, 0, 4, quad, 6, 0);
    m_Device.EndDynamicBatching(0);
    ASSERT_EQ(m_Device.ChunkDraws().size(), 1u);
    const RecordedChunkDraw& chunk = LastChunk();
    ASSERT_EQ(chunk.vertexCount, 16u);
    ASSERT_GE(chunk.vertices.size(), 16u * 16u);
    // Both layouts must come out as the same packed 16 bytes, so each group of four output
    // vertices equals the plain mesh.
    for (uint32_t v = 0; v < 16; ++v)
        EXPECT_EQ(0, std::memcmp(chunk.vertices.data() + v * 16, plain.bytes.data() + (v % 4) * 16, 16)) << v;
    // Index 18 is the first of the fourth mesh (3 * 6), whose vertices start at 3 * 4 = 12.
    EXPECT_EQ(chunk.indices[18], 12);
}

TEST_F(DynamicBatchingTest, TheChunkHoldsTransformedVerticesWithRebasedIndices)
{
    TestMesh mesh(6);
    const uint16_t indices[] = {2, 3, 4, 3, 4, 5};
    // The tick source is global, so it is set back to null right after the batch ends.
    SetTimeBaseTickSource(&SteppingTicks);
    Begin(8, 9, kPrimitiveTriangles);
    ASSERT_TRUE(IsDynamicBatchOpen());
    Matrix4x4f move;
    move.SetTranslate(Vector3f(10, 20, 30));
    // Takes source vertices 2 to 5. Their indices drop by 2 to start at the chunk's vertex 0,
    // giving 0, 1, 2, 1, 2, 3.
    m_Device.DynamicBatchMesh(move, mesh.data, 2, 4, indices, 6, 0);
    const uint16_t second[] = {0, 1, 2};
    // Four vertices are already in the chunk, so 0, 1, 2 become 4, 5, 6.
    m_Device.DynamicBatchMesh(Matrix4x4f(), mesh.data, 0, 3, second, 3, 0);
    m_Device.EndDynamicBatching(0);
    SetTimeBaseTickSource(nullptr);
    EXPECT_FALSE(IsDynamicBatchOpen());

    ASSERT_EQ(m_Device.ChunkDraws().size(), 1u);
    const RecordedChunkDraw& chunk = LastChunk();
    EXPECT_EQ(chunk.vertexCount, 7u);
    EXPECT_EQ(chunk.indexCount, 9u);
    EXPECT_EQ(chunk.indices, (std::vector<uint16_t>{0, 1, 2, 1, 2, 3, 4, 5, 6}));
    float p[3];
    std::memcpy(p, chunk.vertices.data(), 12);
    // Source vertex 2 is (2, 4, 1); moved by (10, 20, 30) it becomes (12, 24, 31).
    EXPECT_EQ(p[0], 12.0f);
    EXPECT_EQ(p[1], 24.0f);
    EXPECT_EQ(p[2], 31.0f);
    // The colour is copied untransformed, and its first byte still names source vertex 2.
    EXPECT_EQ(chunk.vertices[12], 2);
    std::memcpy(p, chunk.vertices.data() + 4 * 16, 12);
    EXPECT_EQ(p[0], 0.0f);
    EXPECT_EQ(p[2], 1.0f);
    const GfxDeviceStats::BatchStats& stats = m_Device.GetFrameStats().GetDynamicBatchStats();
    EXPECT_EQ(stats.batches, 1);
    EXPECT_EQ(stats.calls, 2);
    EXPECT_EQ(stats.primitives, 3);
    EXPECT_EQ(stats.vertices, 7);
    // The batch's time is measured from its start to its end.
    EXPECT_GE(m_Device.GetFrameStats().GetDynamicBatchingTicks(), 7);
    // The transforms are already in the vertices, so two meshes need the world matrix set once.
    EXPECT_EQ(m_Device.CountCalls("SetWorldMatrixAndType(0)"), 1);
}

TEST_F(DynamicBatchingTest, StripsJoinAndKeepTheirWinding)
{
    TestMesh mesh(9);
    const uint16_t first[] = {0, 1, 2, 3, 4};
    const uint16_t second[] = {0, 1, 2, 3};
    // The nine indices of the two strips need three more for the join, which also count towards
    // the maximum of 12.
    Begin(9, 12, kPrimitiveTriangleStrip);
    m_Device.DynamicBatchMesh(Matrix4x4f(), mesh.data, 0, 5, first, 5, 0);
    m_Device.DynamicBatchMesh(Matrix4x4f(), mesh.data, 0, 4, second, 4, 0);
    m_Device.EndDynamicBatching(0);
    // The join repeats the last index, 4, and the next strip's first, 5. The first strip has an
    // odd length of 5, so 4 is repeated once more: the second strip then starts at position 8, an
    // even one, and its triangles keep their facing.
    EXPECT_EQ(LastChunk().indices, (std::vector<uint16_t>{0, 1, 2, 3, 4, 4, 4, 5, 5, 6, 7, 8}));
    // A strip of 12 indices counts as 12 - 2 = 10 triangles, the empty ones of the join included.
    EXPECT_EQ(m_Device.GetFrameStats().GetDynamicBatchStats().primitives, 10);
}

TEST_F(DynamicBatchingTest, AStripJoinNeedsAFirstIndex)
{
    TestMesh mesh(8);
    const uint16_t strip[] = {0, 1, 2, 3};
    Begin(8, 8, kPrimitiveTriangleStrip);
    // Vertices but no indices first: nothing to join to.
    m_Device.DynamicBatchMesh(Matrix4x4f(), mesh.data, 0, 4, nullptr, 0, 0);
    m_Device.DynamicBatchMesh(Matrix4x4f(), mesh.data, 0, 4, strip, 4, 0);
    m_Device.EndDynamicBatching(0);
    // The second mesh is rebased by the 4 vertices before it, with no join indices in front.
    EXPECT_EQ(LastChunk().indices, (std::vector<uint16_t>{4, 5, 6, 7}));
}

TEST_F(DynamicBatchingTest, QuadsBecomeTrianglesAndCountTheirTriangles)
{
    TestMesh mesh(40);
    std::vector<uint16_t> quads;
    for (uint16_t i = 0; i < 40; ++i)
        quads.push_back(i);
    // The index maximum is given in quad indices. Each 4 of them become 6 triangle indices, so the
    // chunk ends up with 60 although 40 was declared.
    Begin(40, 40, kPrimitiveQuads);
    m_Device.DynamicBatchMesh(Matrix4x4f(), mesh.data, 0, 40, quads.data(), 40, 0);
    m_Device.EndDynamicBatching(0);
    const RecordedChunkDraw& chunk = LastChunk();
    EXPECT_EQ(chunk.indexCount, 60u);
    EXPECT_EQ(chunk.topology, kPrimitiveTriangles);
    EXPECT_EQ(std::vector<uint16_t>(chunk.indices.begin(), chunk.indices.begin() + 6),
              (std::vector<uint16_t>{0, 1, 2, 0, 2, 3}));
    // Ten quads are twenty triangles.
    EXPECT_EQ(m_Device.GetFrameStats().GetDynamicBatchStats().primitives, 20);
}

TEST_F(DynamicBatchingTest, AppendsThatPassTheDeclaredMaximaAreRefused)
{
    TestMesh mesh(10);
    const uint16_t indices[] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    Begin(6, 6, kPrimitiveTriangles);
    LogCapture log;
    // Seven vertices against a maximum of 6; the next call fits in vertices but brings 9 indices
    // against 6.
    m_Device.DynamicBatchMesh(Matrix4x4f(), mesh.data, 0, 7, indices, 3, 0);
    m_Device.DynamicBatchMesh(Matrix4x4f(), mesh.data, 0, 3, indices, 9, 0);
    m_Device.DynamicBatchMeshSubset(Matrix4x4f(), mesh.data, 7, indices, 3, 0);
    // A range outside the mesh's vertices.
    m_Device.DynamicBatchMesh(Matrix4x4f(), mesh.data, 8, 3, indices, 3, 0);
    // A refused append uses up no room: these two calls fill the batch to exactly 6 vertices and 6
    // indices, and they are the two calls counted below.
    m_Device.DynamicBatchMesh(Matrix4x4f(), mesh.data, 0, 3, indices, 3, 0);
    m_Device.DynamicBatchMeshSubset(Matrix4x4f(), mesh.data, 3, indices, 3, 0);
    m_Device.EndDynamicBatching(0);
    EXPECT_TRUE(log.Contains("A mesh does not fit the dynamic batch"));
    EXPECT_TRUE(log.Contains("A mesh subset does not fit the dynamic batch"));
    EXPECT_TRUE(log.Contains("are outside the mesh's 10"));
    EXPECT_EQ(LastChunk().vertexCount, 6u);
    EXPECT_EQ(LastChunk().indices, (std::vector<uint16_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(m_Device.GetFrameStats().GetDynamicBatchStats().calls, 2);
}

TEST_F(DynamicBatchingTest, NothingWithoutAnOpenBatch)
{
    TestMesh mesh(3);
    const uint16_t indices[] = {0, 1, 2};
    // The dynamic vertex buffer now gives no chunk, so Begin leaves the batch closed, and the
    // append and the end that follow have no effect.
    m_Device.GetRecordingDynamicVBO()->SetFailChunks(true);
    Begin(3, 3, kPrimitiveTriangles);
    EXPECT_FALSE(IsDynamicBatchOpen());
    m_Device.DynamicBatchMesh(Matrix4x4f(), mesh.data, 0, 3, indices, 3, 0);
    m_Device.EndDynamicBatching(0);
    EXPECT_TRUE(m_Device.ChunkDraws().empty());
    EXPECT_EQ(m_Device.GetFrameStats().GetDynamicBatchStats().batches, 0);
}

TEST_F(DynamicBatchingTest, SpritesWriteInstancedShapes)
{
    // Two words for each of the shape's three vertices.
    const uint32_t vertexWords[] = {100, 101, 110, 111, 120, 121};
    // Indices are packed two to a word, low half first: these words hold 0, 1, 2, 0.
    const uint32_t indexWords[] = {0x00010000u, 0x00000002u};
    SpriteShapeRecord shapes[2];
    shapes[1].vertexWords = vertexWords;
    shapes[1].vertexCount = 3;
    shapes[1].indexWords = indexWords;
    shapes[1].indexCount = 4;
    // Eight words for each instance, with the shape number in the top byte of the fourth. Both
    // instances select shape 1, so together they make 6 vertices and 8 indices.
    uint32_t words[16] = {1, 2, 3, 1u << 24, 4, 5, 6, 7, 11, 12, 13, 1u << 24, 14, 15, 16, 17};
    Begin(6, 8, kPrimitiveTriangles, kSpriteVertexBytes);
    m_Device.DynamicBatchSprite(shapes, 2, words, 16, 6, 8);
    m_Device.EndDynamicBatching(0);
    const RecordedChunkDraw& chunk = LastChunk();
    // The second instance's indices are moved up by the 3 vertices of the first.
    EXPECT_EQ(chunk.indices, (std::vector<uint16_t>{0, 1, 2, 0, 3, 4, 5, 3}));
    ASSERT_EQ(chunk.vertices.size(), 6u * 40u);
    uint32_t vertex[10];
    // Vertex 4 is vertex 1 of the second instance. Its ten words start with the instance's first
    // four, then come the shape's 110 and 111, and the instance's last word, 17, closes it.
    std::memcpy(vertex, chunk.vertices.data() + 4 * 40, 40);
    EXPECT_EQ(vertex[0], 11u);
    EXPECT_EQ(vertex[3], 1u << 24);
    EXPECT_EQ(vertex[4], 110u);
    EXPECT_EQ(vertex[5], 111u);
    EXPECT_EQ(vertex[9], 17u);
    // Each instance counts as a call, although one DynamicBatchSprite call wrote both.
    EXPECT_EQ(m_Device.GetFrameStats().GetDynamicBatchStats().calls, 2);

    // A shape index past the records, counts that differ from what the instances make, or too many.
    LogCapture log;
    words[3] = 5u << 24;
    Begin(6, 8, kPrimitiveTriangles, kSpriteVertexBytes);
    m_Device.DynamicBatchSprite(shapes, 2, words, 16, 6, 8);
    words[3] = 1u << 24;
    m_Device.DynamicBatchSprite(shapes, 2, words, 16, 5, 8);
    // One instance makes 3 vertices and 4 indices, so this call is accepted. The full pair after
    // it would need 9 of the 6 vertices and is refused, which leaves 3 in the chunk.
    m_Device.DynamicBatchSprite(shapes, 2, words, 8, 3, 4);
    m_Device.DynamicBatchSprite(shapes, 2, words, 16, 6, 8);
    m_Device.EndDynamicBatching(0);
    EXPECT_TRUE(log.Contains("selects shape 5 of 2"));
    EXPECT_TRUE(log.Contains("not the 5 and 8"));
    EXPECT_TRUE(log.Contains("A sprite batch does not fit"));
    EXPECT_EQ(LastChunk().vertexCount, 3u);
}

struct JobOutputs
{
    // Atomic because jobs on different workers add to it.
    std::atomic<int32_t> runs{0};
};
JobOutputs gJobs;

// Runs on a worker for each job. Vertex bytes count up from 1 and indices from 100, starting over
// in each job, so a test can see where one job's range ends and the next begins. The byte count
// assumes the stride of 4 that the tests set, and an output without vertex or index memory is
// skipped.
void FillGeometry(void* userData)
{
    GeometryJobOutput& out = *static_cast<GeometryJobOutput*>(userData);
    uint8_t* vertices = static_cast<uint8_t*>(out.vertexData);
    for (uint32_t i = 0; vertices != nullptr && i < out.vertexCount * 4; ++i)
        vertices[i] = (uint8_t)(i + 1);
    uint16_t* indices = static_cast<uint16_t*>(out.indexData);
    for (uint32_t i = 0; indices != nullptr && i < out.indexCount; ++i)
        indices[i] = (uint16_t)(100 + i);
    gJobs.runs.fetch_add(1);
}

class GeometryJobsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CreateJobScheduler(2);
        gJobs.runs = 0;
    }
    // Runs before the fixture's members are destroyed, so the device is still alive while the
    // scheduler shuts down.
    void TearDown() override { DestroyJobScheduler(); }
    RecordingGfxDevice m_Device;
};

TEST_F(GeometryJobsTest, JobsFillMappedBuffersAndEndingTwiceCommitsOnce)
{
    VertexBuffer* vb = m_Device.CreateVertexBuffer();
    IndexBuffer* ib = m_Device.CreateIndexBuffer();
    // Null data gives the buffers a size without contents: 64 bytes for two vertex ranges of 32,
    // and 32 below for two index ranges of 16.
    m_Device.UpdateVertexBuffer(vb, kGfxBufferDynamic, 1, 64, nullptr, 0);
    m_Device.UpdateIndexBuffer(ib, kGfxBufferDynamic, 1, 32, nullptr, 0);
    GeometryJobTasks& tasks = m_Device.GetGeometryJobs();
    GeometryJobOutput outputs[2];
    GeometryJobInstruction jobs[2];
    for (int i = 0; i < 2; ++i)
    {
        jobs[i].handle = tasks.CreateJobHandle();
        jobs[i].output = &outputs[i];
        jobs[i].stride = 4;
        jobs[i].vertexCount = 8;
        jobs[i].indexCount = 8;
        jobs[i].vertexBuffer = vb;
        // Each job writes 8 vertices of 4 bytes, so job 1 starts at byte 32; its 8 two-byte
        // indices start at byte 16. The ranges do not overlap, so the jobs can run side by side in
        // the same buffers.
        jobs[i].vertexOffset = i * 32;
        jobs[i].vertexSize = 32;
        jobs[i].indexBuffer = ib;
        jobs[i].indexOffset = i * 16;
        jobs[i].indexSize = 16;
    }
    m_Device.ScheduleGeometryJobs(&FillGeometry, jobs, 2);
    // Ending a handle waits for its job and commits that job's range, so the bytes can be read
    // right after.
    m_Device.EndGeometryJob(jobs[0].handle);
    RecordingVertexBuffer& vertices = *static_cast<RecordingVertexBuffer*>(vb);
    RecordingIndexBuffer& indices = *static_cast<RecordingIndexBuffer*>(ib);
    EXPECT_EQ(vertices.writesEnded, 1);
    EXPECT_EQ(vertices.lastWriteBytes, 32);
    EXPECT_EQ(vertices.bytes[0], 1);
    EXPECT_EQ(vertices.bytes[31], 32);
    LogCapture log;
    // The handle was given up by the first end, so this call logs and commits no second write.
    m_Device.EndGeometryJob(jobs[0].handle);
    EXPECT_EQ(vertices.writesEnded, 1);
    EXPECT_TRUE(log.Contains("is not live"));
    // Job 1 is the one still open, which brings the writes ended on each buffer to two.
    m_Device.EndAllGeometryJobs();
    EXPECT_EQ(vertices.writesEnded, 2);
    EXPECT_EQ(indices.writesEnded, 2);
    // Byte 32 is the first byte of job 1's range, where its pattern starts again at 1.
    EXPECT_EQ(vertices.bytes[32], 1);
    uint16_t index;
    // Past job 1's start at byte 16, 14 more bytes lead to its index 7, written as 100 + 7.
    std::memcpy(&index, indices.bytes.data() + 16 + 14, 2);
    EXPECT_EQ(index, 107);
    EXPECT_EQ(gJobs.runs.load(), 2);
    // The handles are free again.
    EXPECT_FALSE(tasks.IsJobHandleLive(jobs[1].handle));
    m_Device.DeleteVertexBuffer(vb);
    m_Device.DeleteIndexBuffer(ib);
}

TEST_F(GeometryJobsTest, StaleOrMadeUpHandlesAreRefusedBeforeTheTableGrows)
{
    GeometryJobTasks& tasks = m_Device.GetGeometryJobs();
    // Created and ended at once, so the number was a real handle but is no longer live.
    const uint32_t stale = tasks.CreateJobHandle();
    m_Device.EndGeometryJob(stale);
    // Read after the stale handle got its record, so any growth seen later would come from
    // scheduling.
    const size_t records = tasks.GetRecordCount();
    GeometryJobOutput output;
    GeometryJobInstruction jobs[2];
    jobs[0].handle = stale;
    jobs[0].output = &output;
    jobs[1].handle = 0x00FFFFF0u;
    jobs[1].output = &output;
    LogCapture log;
    m_Device.ScheduleGeometryJobs(&FillGeometry, jobs, 2);
    EXPECT_EQ(tasks.GetRecordCount(), records);
    EXPECT_TRUE(log.Contains("is not live; the job is not scheduled"));
    m_Device.EndGeometryJob(0x00FFFFF0u);
    m_Device.EndAllGeometryJobs();
    // Neither job ran: scheduling dropped both, and ending the made-up handle or all jobs started
    // nothing.
    EXPECT_EQ(gJobs.runs.load(), 0);
}

// The jobs name no buffers; the device takes one dynamic chunk for the sum of their counts and
// gives each job its part of it.
TEST_F(GeometryJobsTest, DynamicVBOJobsShareOneChunk)
{
    GeometryJobTasks& tasks = m_Device.GetGeometryJobs();
    GeometryJobOutput outputs[2];
    GeometryJobInstruction jobs[2];
    for (int i = 0; i < 2; ++i)
    {
        jobs[i].handle = tasks.CreateJobHandle();
        jobs[i].output = &outputs[i];
        jobs[i].stride = 4;
        // Different counts, 3 and 4, so that the second job's start depends on the first job's
        // size; together they make the 7 vertices checked below.
        jobs[i].vertexCount = 3 + i;
        jobs[i].indexCount = 2;
    }
    DynamicVBOChunk chunk;
    m_Device.ScheduleDynamicVBOGeometryJobs(&FillGeometry, jobs, 2, kPrimitiveTriangles, &chunk);
    ASSERT_NE(chunk.vertexData, nullptr);
    EXPECT_EQ(chunk.info->maxVertices, 7u);
    EXPECT_EQ(chunk.info->maxIndices, 4u);
    // The jobs share one chunk, so ending the first handle waits for both: the run count is 2 and
    // all 7 vertices are reported.
    m_Device.EndGeometryJob(jobs[0].handle);
    EXPECT_EQ(chunk.info->actualVertices, 7u);
    EXPECT_EQ(gJobs.runs.load(), 2);
    EXPECT_EQ(outputs[0].vertexData, (void*)chunk.vertexData);
    // Job 1 starts behind job 0's 3 vertices of 4 bytes.
    EXPECT_EQ(outputs[1].vertexData, (void*)(chunk.vertexData + 12));
    EXPECT_EQ(chunk.vertexData[0], 1);
}
} // namespace
