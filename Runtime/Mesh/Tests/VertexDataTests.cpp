/*
 * Checks how vertex data is laid out, resized, converted between formats and copied into batches.
 * The layout tests work from a channel mask to offsets, strides and stream starts, and the resize
 * and conversion tests write and read vertices through the channel pointers that such a layout
 * gives. The batch test runs a table of source layouts through TransformVerticesForBatch, once
 * with a mask and once with a prebuilt plan, and compares both with bytes worked out channel by
 * channel in ExpectedBatchBytes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "Runtime/Mesh/VertexData.h"
#include "Tests/Support/LogCapture.h"

namespace
{
// Mask 0x0D picks channels 0, 2 and 3, which take 12, 4 and 8 bytes. Offsets therefore run 0, 12,
// 16 and the stride is 24, so ten vertices fill 240 bytes. Channel 1 is absent and takes no room.
TEST(VertexData, DefaultLayoutPacksOneStream)
{
    VertexData data;
    ASSERT_TRUE(data.Resize(10, 0x0D, 0, kVertexStreamsDefault, kVertexChannelsDefault));
    EXPECT_EQ(data.GetChannel(0).offset, 0);
    EXPECT_EQ(data.GetChannel(2).offset, 12);
    EXPECT_EQ(data.GetChannel(3).offset, 16);
    EXPECT_EQ(data.GetStream(0).stride, 24);
    EXPECT_EQ(data.GetVertexSize(), 24u);
    EXPECT_EQ(data.GetDataSize(), 240u);
    EXPECT_EQ((uintptr_t)data.GetData() % 32, 0u);
    // The 16 spare bytes after the data are zero.
    for (uint32_t i = 240; i < 256; ++i)
        EXPECT_EQ(data.GetData()[i], 0);
}

// Mask 0x8B holds channels 0, 1, 3 and 7. Channels 0, 1 and 7 share stream 0 at 12 + 12 + 16 = 40
// bytes a vertex, and channel 3 goes to stream 1. Five vertices end stream 0 at byte 200, and
// stream 1 starts at 208, the next multiple of 16; its 40 bytes bring the size to 248.
TEST(VertexData, SplitLayoutAlignsTheSecondStream)
{
    VertexData data;
    ASSERT_TRUE(data.Resize(5, 0x8B, 0, kVertexStreamsSplit, kVertexChannelsDefault));
    EXPECT_EQ(data.GetStream(0).channelMask, 0x83u);
    EXPECT_EQ(data.GetChannel(1).offset, 12);
    EXPECT_EQ(data.GetChannel(7).offset, 24);
    EXPECT_EQ(data.GetStream(0).stride, 40);
    EXPECT_EQ(data.GetStream(1).channelMask, 0x08u);
    EXPECT_EQ(data.GetStream(1).stride, 8);
    EXPECT_EQ(data.GetStream(1).offset, 208u);
    EXPECT_EQ(data.GetDataSize(), 248u);
}

// Growing from 10 to 20 vertices moves the uv stream, from byte 128 to 240 by the 16-byte
// alignment, so old uvs have to be carried to a new place rather than kept at their offset.
TEST(VertexData, ResizeKeepsVerticesAndZeroesNewOnes)
{
    VertexData data;
    ASSERT_TRUE(data.Resize(10, 0x09, 0, kVertexStreamsSplit, kVertexChannelsDefault));
    for (uint32_t v = 0; v < 10; ++v)
    {
        float p[3] = {(float)v, 1, 2};
        std::memcpy(data.GetChannelPointer(0) + v * 12, p, 12);
        float uv[2] = {(float)v, -1};
        std::memcpy(data.GetChannelPointer(3) + v * 8, uv, 8);
    }
    // A mask of 0 here keeps the channels already present; the reads below still find both.
    ASSERT_TRUE(data.Resize(20, 0, 0, kVertexStreamsSplit, kVertexChannelsDefault));
    for (uint32_t v = 0; v < 20; ++v)
    {
        float p[3], uv[2];
        std::memcpy(p, data.GetChannelPointer(0) + v * 12, 12);
        std::memcpy(uv, data.GetChannelPointer(3) + v * 8, 8);
        EXPECT_EQ(p[0], v < 10 ? (float)v : 0.0f);
        EXPECT_EQ(uv[1], v < 10 ? -1.0f : 0.0f);
    }
    ASSERT_TRUE(data.Resize(0, 0, 0, kVertexStreamsSplit, kVertexChannelsDefault));
    EXPECT_EQ(data.GetData(), nullptr);
}

TEST(VertexData, ConvertsBetweenFormats)
{
    LogCapture log;
    VertexData source;
    VertexChannelFormats layout = kVertexChannelsDefault;
    layout.channels[2] = ChannelFormat{kChannelFormatFloat, 4};
    layout.channels[3] = ChannelFormat{kChannelFormatFloat16, 2};
    ASSERT_TRUE(source.Resize(1, 0x0D, 0, kVertexStreamsDefault, layout));
    // On the way to colour bytes 1.2 is clamped to 255 and -0.1 to 0, 0.5 becomes 127.5 and rounds
    // to 128, and NaN becomes 0.
    const float colour[4] = {1.2f, -0.1f, 0.5f, NAN};
    std::memcpy(source.GetChannelPointer(2), colour, 16);
    const uint16_t half[2] = {0x3C00, 0x8000}; // 1, -0
    std::memcpy(source.GetChannelPointer(3), half, 4);
    const float position[3] = {0.5f, -2.0f, 0.25f};
    std::memcpy(source.GetChannelPointer(0), position, 12);

    VertexData destination;
    VertexChannelFormats target{};
    target.channels[0] = ChannelFormat{kChannelFormatByte, 4};
    target.channels[2] = ChannelFormat{kChannelFormatColor, 4};
    target.channels[3] = ChannelFormat{kChannelFormatFloat, 4};
    ASSERT_TRUE(destination.Resize(1, 0x0D, 0, kVertexStreamsDefault, target));
    CopyVertexDataChannels(1, 0x0D, source, destination);
    const uint8_t* c = destination.GetChannelPointer(2);
    EXPECT_EQ(c[0], 255);
    EXPECT_EQ(c[1], 0);
    EXPECT_EQ(c[2], 128);
    EXPECT_EQ(c[3], 0);
    float uv[4];
    std::memcpy(uv, destination.GetChannelPointer(3), 16);
    EXPECT_EQ(uv[0], 1.0f);
    // Minus zero compares equal to zero, so the sign bit is what shows that it survived. The
    // source has two uv components; the other two are filled with 0.
    EXPECT_TRUE(std::signbit(uv[1]));
    EXPECT_EQ(uv[2], 0.0f);
    EXPECT_EQ(uv[3], 0.0f);
    const int8_t* p = (const int8_t*)destination.GetChannelPointer(0);
    // Signed bytes scale by 127: 0.5 gives 63.5 and rounds to 64, and -2 is clamped to -1 and
    // gives -127, not -128. The position's missing fourth component becomes 1, stored as 127,
    // unlike the 0 used for the uv.
    EXPECT_EQ(p[0], 64);
    EXPECT_EQ(p[1], -127);
    EXPECT_EQ(p[3], 127);
    EXPECT_FALSE(log.Contains("Unsupported"));

    // Half floats into colour bytes are not converted; the destination keeps its bytes.
    VertexData colours;
    VertexChannelFormats colourLayout{};
    colourLayout.channels[3] = ChannelFormat{kChannelFormatColor, 2};
    ASSERT_TRUE(colours.Resize(1, 0x08, 0, kVertexStreamsDefault, colourLayout));
    colours.GetChannelPointer(3)[0] = 7;
    CopyVertexDataChannels(1, 0x08, source, colours);
    EXPECT_TRUE(log.Contains("Unsupported conversion of vertex formats"));
    EXPECT_EQ(colours.GetChannelPointer(3)[0], 7);
}

// Bytes of 0xFF make a white packed colour, but four of them read as a float are NaN, so a float
// colour needs 1.0 written in each component. The check reads the second vertex, which also covers
// the step by the stride.
TEST(VertexData, FloatColourDefaultIsOneNotNaN)
{
    VertexData data;
    VertexChannelFormats layout = kVertexChannelsDefault;
    layout.channels[2] = ChannelFormat{kChannelFormatFloat, 4};
    ASSERT_TRUE(data.Resize(2, 0x05, 0, kVertexStreamsDefault, layout));
    data.FillChannelDefaults(0, 2, 0x05);
    float colour[4];
    std::memcpy(colour, data.GetChannelPointer(2) + data.GetChannelStride(2), 16);
    for (float v : colour)
        EXPECT_EQ(v, 1.0f);
}
} // namespace

namespace
{
// One source layout for the batch copy: channels (channel, offset, format, dimension) in a vertex of
// the given stride, and the channel mask asked for.
struct BatchLayoutCase
{
    const char* name;
    uint32_t stride;
    std::vector<ChannelInfo> channels; // indexed by shader channel; dimension 0 = absent
    uint32_t mask;
};

// The batch copy by the rules, channel by channel: positions as points, normals and tangents as
// directions (xyz, a fourth component carried), everything else copied, in channel order.
std::vector<uint8_t> ExpectedBatchBytes(const BatchLayoutCase& layout, const std::vector<uint8_t>& source,
                                        uint32_t first, uint32_t count, const Matrix4x4f& matrix)
{
    std::vector<uint8_t> out;
    const float* m = matrix.m_Data;
    for (uint32_t v = first; v < first + count; ++v)
    {
        const uint8_t* vertex = source.data() + (size_t)v * layout.stride;
        for (int32_t channel = 0; channel < (int32_t)layout.channels.size(); ++channel)
        {
            const ChannelInfo& info = layout.channels[channel];
            if (info.dimension == 0 || (layout.mask & (1u << channel)) == 0)
                continue;
            const uint32_t bytes = ChannelFormatSize(info.format) * info.dimension;
            const size_t at = out.size();
            out.resize(at + bytes);
            // All bytes of the channel are copied first; a transformed channel then has its xyz
            // overwritten, which leaves the w of a four-component one as it was.
            std::memcpy(out.data() + at, vertex + info.offset, bytes);
            const bool point = channel == 0, direction = channel == 1 || channel == 7;
            if (info.format != kChannelFormatFloat || info.dimension < 3 || !(point || direction))
                continue;
            float p[3];
            std::memcpy(p, vertex + info.offset, sizeof(p));
            float r[3];
            for (int k = 0; k < 3; ++k)
            {
                // The matrix is stored by columns, with the translation in elements 12 to 14,
                // added for points alone. The test compares bytes, so a different order of these
                // sums could change the last bit and fail it.
                r[k] = m[k] * p[0] + m[k + 4] * p[1] + m[k + 8] * p[2];
                if (point)
                    r[k] += m[k + 12];
            }
            std::memcpy(out.data() + at, r, sizeof(r));
        }
    }
    return out;
}

TEST(VertexData, BatchCopyMatchesTheChannelRulesForEveryLayout)
{
    const ChannelInfo none{0, 0, 0, 0};
    const ChannelInfo position{0, 0, kChannelFormatFloat, 3};
    const std::vector<BatchLayoutCase> cases = {
        {"position only", 12, {position}, kChannelMaskVertex},
        {"position and colour", 16, {position, none, {0, 12, kChannelFormatColor, 4}}, 0x05},
        {"position, colour, uv",
         24,
         {position, none, {0, 12, kChannelFormatColor, 4}, {0, 16, kChannelFormatFloat, 2}},
         0x0D},
        // The uv lies before the colour in the source: two copies, in channel order.
        {"position, uv before colour",
         24,
         {position, none, {0, 20, kChannelFormatColor, 4}, {0, 12, kChannelFormatFloat, 2}},
         0x0D},
        // A channel the mask leaves out is skipped.
        {"colour masked out",
         24,
         {position, none, {0, 12, kChannelFormatColor, 4}, {0, 16, kChannelFormatFloat, 2}},
         0x09},
        {"float4 position",
         20,
         {{0, 0, kChannelFormatFloat, 4}, none, {0, 16, kChannelFormatColor, 4}},
         0x05},
        {"position, normal, tangent",
         40,
         {position,
          {0, 12, kChannelFormatFloat, 3},
          none,
          none,
          none,
          none,
          none,
          {0, 24, kChannelFormatFloat, 4}},
         0x83},
        {"half position copied",
         12,
         {{0, 0, kChannelFormatFloat16, 3}, none, {0, 8, kChannelFormatColor, 4}},
         0x05},
    };
    Matrix4x4f matrix;
    matrix.SetTranslate(Vector3f(3.5f, -2.25f, 7.0f));
    matrix.Scale(Vector3f(1.5f, 0.75f, 2.0f));
    // The two off-diagonal values make x and y depend on one another, so a transposed or
    // scale-only transform would be noticed.
    matrix.m_Data[1] = 0.3f;
    matrix.m_Data[4] = -0.6f;
    for (const BatchLayoutCase& layout : cases)
    {
        SCOPED_TRACE(layout.name);
        constexpr uint32_t kVertices = 5;
        std::vector<uint8_t> source(kVertices * layout.stride);
        for (size_t i = 0; i < source.size(); i += 4)
        {
            const float value = 0.37f * (float)i - 4.0f;
            std::memcpy(source.data() + i, &value, 4);
        }
        MeshBatchVertexData data;
        data.data = source.data();
        data.vertexCount = kVertices;
        data.stride = layout.stride;
        for (size_t c = 0; c < layout.channels.size(); ++c)
            data.channels.channels[c] = layout.channels[c];
        const std::vector<uint8_t> expected = ExpectedBatchBytes(layout, source, 1, 3, matrix);
        // The spare 0xEE bytes lie behind the expected output and reveal a write past the last
        // vertex.
        std::vector<uint8_t> written(expected.size() + 8, 0xEE);
        TransformVerticesForBatch(written.data(), matrix, 1, 3, data, layout.mask);
        EXPECT_EQ(0, std::memcmp(written.data(), expected.data(), expected.size()));
        EXPECT_EQ(written[expected.size()], 0xEE);
        // A plan built once gives the same bytes; it matches its own layout and mask only.
        BatchVertexCopyPlan plan;
        BuildBatchVertexCopyPlan(data.channels, layout.mask, plan);
        std::vector<uint8_t> planned(expected.size(), 0);
        TransformVerticesForBatch(planned.data(), matrix, 1, 3, data, plan);
        EXPECT_EQ(planned, expected);
        EXPECT_EQ(plan.destinationStride * 3, expected.size());
        EXPECT_TRUE(plan.Matches(data.channels, layout.mask));
        // The shift binds before the or, so this adds one channel bit that the case's mask lacks.
        EXPECT_FALSE(plan.Matches(data.channels, layout.mask | kChannelMaskTexCoord0 << 1));
        VertexChannelsLayout moved = data.channels;
        // Same mask, but the position moves by 4 bytes; a plan is tied to the source offsets it
        // was built from and must not match such data.
        moved.channels[0].offset += 4;
        EXPECT_FALSE(plan.Matches(moved, layout.mask));
    }
}
} // namespace
