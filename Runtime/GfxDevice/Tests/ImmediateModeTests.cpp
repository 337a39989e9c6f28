// Immediate mode through the base device: batches of at most 768 vertices, strips carried into the
// next batch, the built-in shapes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "Runtime/GfxDevice/DeviceDrawCaps.h"
#include "Runtime/GfxDevice/ImmediateMode.h"
#include "Runtime/GfxTypes/GraphicsCaps.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/RecordingGfxDevice.h"

namespace
{
// Checks immediate-mode drawing by what reaches the recording device. Begin opens a primitive,
// each vertex takes the current attributes with it, and a batch is drawn when it is full or the
// primitive ends. VertexAt reads the collector's vertex buffer, which holds the batch written
// last, so after several batches it shows only the final one. Some draw capabilities are read
// while a device is constructed, so the tests set those global flags just around the construction.
class ImmediateModeTest : public ::testing::Test
{
protected:
    const ImmediateVertexData& VertexAt(int32_t index)
    {
        const RecordingVertexBuffer* buffer =
            static_cast<RecordingVertexBuffer*>(m_Device.GetImmediateModeCollector()->GetVertexBuffer());
        return *(const ImmediateVertexData*)(const void*)(buffer->bytes.data() +
                                                          index * sizeof(ImmediateVertexData));
    }
    RecordingGfxDevice m_Device;
};

TEST_F(ImmediateModeTest, TriangleListFlushesAt768)
{
    m_Device.ImmediateBegin(kPrimitiveTriangles, nullptr);
    // One vertex more than a batch holds: the first 768 draw 256 triangles, and the one left over
    // cannot form another, so no second draw follows.
    for (int32_t i = 0; i < 769; ++i)
        m_Device.ImmediateVertex((float)i, 0, 0);
    m_Device.ImmediateEnd();
    ASSERT_EQ(m_Device.Draws().size(), 1u);
    const RecordedDraw& draw = m_Device.Draws()[0];
    EXPECT_EQ(draw.indexBuffer, nullptr);
    ASSERT_EQ(draw.ranges.size(), 1u);
    EXPECT_EQ(draw.ranges[0].vertexCount, 768);
    EXPECT_EQ(draw.streams[0].stride, 88);
    EXPECT_EQ(m_Device.GetFrameStats().GetDrawStats().triangles, 256);
    // A full batch is 768 * 88 = 67584 bytes. The leftover vertex is still written as 88 bytes,
    // though never drawn.
    EXPECT_EQ(m_Device.CountCalls("EndVertexBufferWrite(ptr, 67584)"), 1);
    EXPECT_EQ(m_Device.CountCalls("EndVertexBufferWrite(ptr, 88)"), 1);
    EXPECT_FALSE(m_Device.GetImmediateModeCollector()->IsOpen());
}

TEST_F(ImmediateModeTest, StripCarriesItsLastTwoVerticesIntoTheNextBatch)
{
    m_Device.ImmediateBegin(kPrimitiveTriangleStrip, nullptr);
    for (int32_t i = 0; i < 800; ++i)
        m_Device.ImmediateVertex((float)i, 0, 0);
    m_Device.ImmediateEnd();
    ASSERT_EQ(m_Device.Draws().size(), 2u);
    EXPECT_EQ(m_Device.Draws()[0].ranges[0].vertexCount, 768);
    // The second batch holds the 2 carried vertices and the remaining 800 - 768 = 32. Without the
    // carry, the triangles across the boundary would be lost.
    EXPECT_EQ(m_Device.Draws()[1].ranges[0].vertexCount, 34);
    EXPECT_EQ(VertexAt(0).position[0], 766.0f);
    EXPECT_EQ(VertexAt(1).position[0], 767.0f);
    EXPECT_EQ(VertexAt(33).position[0], 799.0f);
}

TEST_F(ImmediateModeTest, AttributesBeginTwiceAndUnknownUnits)
{
    m_Device.ImmediateBegin(kPrimitiveLines, nullptr);
    // A begin while a primitive is open is ignored, so the topology stays lines.
    m_Device.ImmediateBegin(kPrimitivePoints, nullptr);
    EXPECT_EQ(m_Device.GetImmediateModeCollector()->GetTopology(), kPrimitiveLines);
    m_Device.ImmediateColor(0.5f, 0.25f, 0, 1);
    m_Device.ImmediateNormal(0, 1, 0);
    m_Device.ImmediateTexCoordAll(1, 2, 3);
    m_Device.ImmediateTexCoord(2, 7, 8, 9);
    // There is no unit 4, so this changes nothing and unit 3 keeps the 1 set for all units.
    m_Device.ImmediateTexCoord(4, 9, 9, 9);
    m_Device.ImmediateVertex(1, 2, 3);
    // A line needs two vertices; with one there would be nothing to draw.
    m_Device.ImmediateVertex(4, 5, 6);
    m_Device.ImmediateEnd();
    const ImmediateVertexData& v = VertexAt(0);
    EXPECT_EQ(v.color[0], 0.5f);
    EXPECT_EQ(v.normal[1], 1.0f);
    EXPECT_EQ(v.texCoords[0][2], 3.0f);
    EXPECT_EQ(v.texCoords[2][0], 7.0f);
    EXPECT_EQ(v.texCoords[3][0], 1.0f);
    EXPECT_EQ(v.position[2], 3.0f);
    ASSERT_EQ(m_Device.Draws().size(), 1u);
    EXPECT_EQ(m_Device.Draws()[0].ranges[0].topology, kPrimitiveLines);
    // An end while closed does nothing; a fresh begin resets the attributes.
    m_Device.ImmediateEnd();
    m_Device.ImmediateBegin(kPrimitivePoints, nullptr);
    const ImmediateVertexData& current = m_Device.GetImmediateModeCollector()->GetCurrentVertex();
    EXPECT_EQ(current.color[0], 1.0f);
    EXPECT_EQ(current.normal[1], 0.0f);
    m_Device.ImmediateEnd();
    // The last primitive had no vertices, so its end adds no draw.
    EXPECT_EQ(m_Device.Draws().size(), 1u);
}

TEST_F(ImmediateModeTest, DefaultBindings)
{
    const VertexChannelBindings& bindings = m_Device.GetImmediateModeCollector()->GetDefaultChannels();
    EXPECT_EQ(bindings.GetChannelOfSlot(0), kShaderChannelVertex);
    EXPECT_EQ(bindings.GetChannelOfSlot(1), kShaderChannelColor);
    EXPECT_EQ(bindings.GetChannelOfSlot(2), kShaderChannelNormal);
    EXPECT_EQ(bindings.GetChannelOfSlot(7), kShaderChannelTexCoord3);
    // The constructor reads the flag, so it can be cleared again before the bindings are checked.
    GetDeviceDrawCaps().useHighAttributeSlots = true;
    RecordingGfxDevice high;
    GetDeviceDrawCaps().useHighAttributeSlots = false;
    const VertexChannelBindings& highBindings = high.GetImmediateModeCollector()->GetDefaultChannels();
    EXPECT_EQ(highBindings.GetChannelOfSlot(12), kShaderChannelVertex);
    EXPECT_EQ(highBindings.GetChannelOfSlot(14), kShaderChannelColor);
    EXPECT_EQ(highBindings.GetChannelOfSlot(18), kShaderChannelTexCoord3);
}

TEST_F(ImmediateModeTest, CubeDrawsQuadsAsIndexedTriangles)
{
    m_Device.DrawImmediateShape(kImmediateShapeCube, 0, 0, 0, 1);
    ASSERT_EQ(m_Device.Draws().size(), 1u);
    const RecordedDraw& draw = m_Device.Draws()[0];
    ASSERT_NE(draw.indexBuffer, nullptr);
    EXPECT_EQ(draw.ranges[0].topology, kPrimitiveTriangles);
    // Six faces of 4 vertices give 24, and each quad becomes two triangles, so 6 * 6 = 36 indices.
    EXPECT_EQ(draw.ranges[0].indexCount, 36);
    EXPECT_EQ(draw.ranges[0].vertexCount, 24);
    float lo = 0, hi = 0;
    for (int32_t i = 0; i < 24; ++i)
        for (float p : VertexAt(i).position)
        {
            lo = std::min(lo, p);
            hi = std::max(hi, p);
        }
    EXPECT_EQ(lo, -1.0f);
    EXPECT_EQ(hi, 1.0f);
    const RecordingIndexBuffer& quads = *static_cast<RecordingIndexBuffer*>(draw.indexBuffer);
    // The shared index buffer covers a full batch: 768 / 4 = 192 quads, each with 6 indices of 2
    // bytes, is 2304 bytes.
    ASSERT_EQ(quads.bytes.size(), 2304u);
    uint16_t first[6];
    // Skips the first quad's 12 bytes, so these are the indices of the second quad, made from
    // vertices 4 to 7.
    std::memcpy(first, quads.bytes.data() + 12, sizeof(first));
    EXPECT_EQ(first[0], 5);
    EXPECT_EQ(first[2], 4);
    EXPECT_EQ(first[4], 7);
}

TEST_F(ImmediateModeTest, DodecahedronAndUnknownShapes)
{
    m_Device.DrawImmediateShape(kImmediateShapeDodecahedron, 1, 0, 0, 1);
    ASSERT_EQ(m_Device.Draws().size(), 1u);
    // Each of the 12 pentagons is cut into 3 triangles: 12 * 3 * 3 = 108 vertices.
    EXPECT_EQ(m_Device.Draws()[0].ranges[0].vertexCount, 108);
    EXPECT_EQ(VertexAt(0).position[0], 1.0f + 1.258408f * 0.607f);
    LogCapture log;
    m_Device.DrawImmediateShape(2, 0, 0, 0, 1);
    EXPECT_TRUE(log.Contains("Unknown ImmediateShape"));
    // An unknown shape is only reported; the count still holds the dodecahedron's draw alone.
    EXPECT_EQ(m_Device.Draws().size(), 1u);
}

TEST(ImmediateModeDynamicVBO, AFlushThatCannotOpenTheNextBatchClosesThePrimitive)
{
    // The constructor picks the dynamic buffer path from this flag, which is cleared right after
    // so that later devices are unaffected.
    GetDeviceDrawCaps().immediateModeUsesDynamicVBO = true;
    RecordingGfxDevice device;
    GetDeviceDrawCaps().immediateModeUsesDynamicVBO = false;
    // One chunk serves the first batch only. After its 768 vertices are drawn no next batch can be
    // opened, so the primitive closes and the other 232 vertices are dropped.
    device.GetRecordingDynamicVBO()->SetChunksLeft(1);
    device.ImmediateBegin(kPrimitiveTriangles, nullptr);
    LogCapture log;
    for (int32_t i = 0; i < 1000; ++i)
        device.ImmediateVertex((float)i, 0, 0);
    device.ImmediateEnd();
    EXPECT_TRUE(log.Contains("Immediate mode could not continue the primitive"));
    ASSERT_EQ(device.ChunkDraws().size(), 1u);
    EXPECT_EQ(device.ChunkDraws()[0].vertexCount, 768u);
    EXPECT_FALSE(device.GetImmediateModeCollector()->IsOpen());
}
} // namespace
