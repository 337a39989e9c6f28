/*
 * Exercises the generic dynamic vertex buffer over a recording device, so placement, buffer reuse
 * and index conversion can be read back without a GPU. Tests request a chunk, fill and release it,
 * then look at the record behind the chunk's info pointer, the recorded draws or the call counts.
 * The buffer takes its mode and minimum sizes from device fields at creation, so a test sets them
 * before it first asks for the buffer. The frame counter and record pool are static, hence pool
 * block counts are compared with a value taken at the test's start.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Runtime/GfxDevice/GenericDynamicVBO.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/VertexChannelBindings.h"
#include "Runtime/GfxTypes/GraphicsCaps.h"
#include "Tests/Support/RecordingGfxDevice.h"

namespace
{
// A device whose dynamic buffer is the generic one, as the backends create it.
class GenericVBODevice : public RecordingGfxDevice
{
public:
    int32_t mode = GenericDynamicVBO::kModeBufferPerChunk;
    uint32_t minVertices = 0, minIndices = 0;
    DynamicVBO* CreateDynamicVBO() override
    {
        return VexelNew<GenericDynamicVBO>(kMemGfxDevice, *this, mode, minVertices, minIndices);
    }
};

class GenericDynamicVBOTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetGfxDevice(&device);
        // The capability is process-wide, so it is saved here and put back in TearDown. Forcing it
        // off makes quad chunks take the index conversion path on every machine.
        savedQuads = GetGraphicsCaps().hasNativeQuads;
        GetGraphicsCaps().hasNativeQuads = false;
    }
    void TearDown() override
    {
        GetGraphicsCaps().hasNativeQuads = savedQuads;
        // The device is a member of the fixture and dies with it, so the global pointer must be
        // dropped first.
        SetGfxDevice(nullptr);
    }
    GenericDynamicVBO& VBO() { return *static_cast<GenericDynamicVBO*>(device.GetDynamicVBO()); }
    static const GenericDynamicVBOChunk& Record(const DynamicVBOChunk& chunk)
    {
        return *static_cast<const GenericDynamicVBOChunk*>(chunk.info);
    }
    // Requests, fills with a byte pattern and releases a chunk without indices.
    bool Fill(DynamicVBOChunk& chunk, uint32_t stride, uint32_t vertices, int32_t topology = kPrimitiveTriangles)
    {
        if (!VBO().GetChunk(stride, vertices, 0, topology, &chunk))
            return false;
        // The cast widens the product before multiplying, so stride times vertices is not cut to
        // 32 bits.
        std::memset(chunk.vertexData, 0x5A, (size_t)stride * vertices);
        VBO().ReleaseChunk(chunk, vertices, 0);
        return true;
    }

    GenericVBODevice device;
    bool savedQuads = false;
};

TEST_F(GenericDynamicVBOTest, SharedBuffersPackChunksAlignedToTheirStride)
{
    device.mode = GenericDynamicVBO::kModeSharedBuffers;
    device.minVertices = 4096;
    DynamicVBOChunk a, b, c;
    ASSERT_TRUE(Fill(a, 20, 2));
    ASSERT_TRUE(Fill(b, 20, 2));
    ASSERT_TRUE(Fill(c, 24, 1));
    EXPECT_EQ(Record(a).vertexByteOffset, 0u);
    EXPECT_EQ(Record(b).vertexByteOffset, 40u);
    // Two 20-byte-stride chunks of 2 vertices end at byte 80. The next chunk has stride 24, so its
    // start is rounded up to a multiple of 24, which is 96.
    EXPECT_EQ(Record(c).vertexByteOffset, 96u);
    EXPECT_EQ(Record(a).vertexBuffer, Record(c).vertexBuffer);
    EXPECT_EQ(Record(a).vertexBuffer->GetBufferSize(), 4096);

    // drawn from its place in the shared buffer
    VertexChannelBindings bindings;
    VBO().DrawChunk(c, bindings, nullptr, 0, 0, 0, 0, 0);
    ASSERT_EQ(device.Draws().size(), 1u);
    // Byte offset 96 divided by stride 24 gives vertex 4. This division is exact only because the
    // chunk was aligned to its own stride.
    EXPECT_EQ(device.Draws()[0].ranges[0].firstVertex, 4);
    EXPECT_EQ(device.Draws()[0].streams[0].stride, 24);
}

TEST_F(GenericDynamicVBOTest, ASharedChunkEndingAtTheBufferEndTakesTheNextBuffer)
{
    device.mode = GenericDynamicVBO::kModeSharedBuffers;
    device.minVertices = 128;
    DynamicVBOChunk a, b;
    ASSERT_TRUE(Fill(a, 16, 4));
    ASSERT_TRUE(Fill(b, 16, 4));
    // Each chunk takes 16 x 4 = 64 bytes, so the second would end exactly at byte 128. Reaching
    // the end already counts as not fitting, and a second buffer is opened at offset 0.
    EXPECT_EQ(VBO().GetVertexBufferCount(), 2u);
    EXPECT_NE(Record(a).vertexBuffer, Record(b).vertexBuffer);
    EXPECT_EQ(Record(b).vertexByteOffset, 0u);
}

TEST_F(GenericDynamicVBOTest, PerChunkBuffersAreReSpecifiedOnlyWhenTheSizeChanges)
{
    DynamicVBOChunk chunk;
    ASSERT_TRUE(Fill(chunk, 16, 4)); // buffer 0
    VBO().EndOfFrame();
    ASSERT_TRUE(Fill(chunk, 16, 4)); // buffer 1, new
    VBO().EndOfFrame();
    device.ClearCalls();
    ASSERT_TRUE(Fill(chunk, 16, 4)); // buffer 1 again, same size
    EXPECT_EQ(device.CountCallsNamed("UpdateVertexBuffer"), 0);
    EXPECT_EQ(device.CountCallsNamed("CreateVertexBuffer"), 0);
    VBO().EndOfFrame();
    // The chunk grows from 64 to 128 bytes while the same buffer is in turn, so one update gives
    // it the new size.
    ASSERT_TRUE(Fill(chunk, 16, 8));
    EXPECT_EQ(device.CountCallsNamed("UpdateVertexBuffer"), 1);
    EXPECT_EQ(Record(chunk).vertexBuffer->GetBufferSize(), 128);
}

TEST_F(GenericDynamicVBOTest, QuadsWithoutNativeSupportDrawAsTriangles)
{
    DynamicVBOChunk chunk;
    ASSERT_TRUE(Fill(chunk, 12, 8, kPrimitiveQuads));
    VertexChannelBindings bindings;
    VBO().DrawChunk(chunk, bindings, nullptr, 0, 0, 0, 0, 0);
    ASSERT_EQ(device.Draws().size(), 1u);
    const RecordedDraw& draw = device.Draws()[0];
    EXPECT_EQ(draw.ranges[0].topology, kPrimitiveTriangles);
    ASSERT_EQ(draw.ranges[0].indexCount, 12);
    const std::vector<uint8_t>& bytes = static_cast<RecordingIndexBuffer*>(draw.indexBuffer)->bytes;
    // Each quad n starts at vertex 4n and becomes the triangles (0, 1, 2) and (0, 2, 3) relative
    // to it. Eight vertices give 2 quads and 12 indices.
    const uint16_t expected[12] = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};
    ASSERT_GE(bytes.size(), sizeof(expected));
    EXPECT_EQ(std::memcmp(bytes.data() + draw.ranges[0].firstIndexByte, expected, sizeof(expected)), 0);

    device.ClearDraws();
    DynamicVBOChunk three;
    // Three vertices make no whole quad, so there are no indices and the draw is dropped.
    ASSERT_TRUE(Fill(three, 12, 3, kPrimitiveQuads));
    VBO().DrawChunk(three, bindings, nullptr, 0, 0, 0, 0, 0);
    EXPECT_TRUE(device.Draws().empty());
}

TEST_F(GenericDynamicVBOTest, RecordsAndBuffersAreReusedAfterTheFrameEnds)
{
    const size_t blocksBefore = GenericDynamicVBO::GetPoolBlockCount();
    std::vector<DynamicVBOChunk> chunks(300);
    for (DynamicVBOChunk& chunk : chunks)
        ASSERT_TRUE(Fill(chunk, 16, 1));
    EXPECT_EQ(GenericDynamicVBO::GetPoolBlockCount(), blocksBefore + 2);
    // the frame end of the player loop recycles them; a frame after the first starts at buffer 1
    device.EndDynamicVBOFrame();
    EXPECT_EQ(GenericDynamicVBO::GetLiveRecordCount(), 0u);
    for (DynamicVBOChunk& chunk : chunks)
        ASSERT_TRUE(Fill(chunk, 16, 1));
    // Counted after the second frame, because starting at buffer 1 makes that frame need one
    // buffer more than the first did. From then on the count must stay level.
    const size_t buffers = VBO().GetVertexBufferCount();
    device.EndDynamicVBOFrame();
    device.ClearCalls();
    for (DynamicVBOChunk& chunk : chunks)
        ASSERT_TRUE(Fill(chunk, 16, 1));
    EXPECT_EQ(GenericDynamicVBO::GetPoolBlockCount(), blocksBefore + 2);
    EXPECT_EQ(VBO().GetVertexBufferCount(), buffers);
    EXPECT_EQ(device.CountCallsNamed("CreateVertexBuffer"), 0);

    // a handle whose record went back to the pool gets a record of its own again
    DynamicVBOChunk kept;
    ASSERT_TRUE(Fill(kept, 16, 1));
    device.EndDynamicVBOFrame();
    DynamicVBOChunk other;
    // This request comes before the old handle is used again, so it can take the record that
    // handle still points to. Reusing the stale pointer would leave both chunks sharing one
    // record.
    ASSERT_TRUE(Fill(other, 16, 1));
    ASSERT_TRUE(Fill(kept, 16, 1));
    EXPECT_NE(kept.info, other.info);
}

TEST_F(GenericDynamicVBOTest, TheFrameCounterSkipsTheUnstampedValue)
{
    // Called for its effect: it brings the dynamic buffer into being before the frame is ended.
    VBO();
    GenericDynamicVBO::SetFrameCounterForTests(0xFFFFFFFEu);
    device.EndDynamicVBOFrame();
    // One step from 0xFFFFFFFE would give 0xFFFFFFFF, the value reserved for unstamped, so the
    // counter goes on to 0.
    EXPECT_EQ(GenericDynamicVBO::GetFrameCounter(), 0u);
}

TEST_F(GenericDynamicVBOTest, AFailedRequestClearsThePointers)
{
    device.SetFailBufferCreation(true);
    DynamicVBOChunk chunk;
    // Asks for both vertices and indices, so that both pointers have to come back null when no
    // buffer can be made.
    EXPECT_FALSE(VBO().GetChunk(16, 4, 6, kPrimitiveTriangles, &chunk));
    EXPECT_EQ(chunk.vertexData, nullptr);
    EXPECT_EQ(chunk.indexData, nullptr);
}
} // namespace
