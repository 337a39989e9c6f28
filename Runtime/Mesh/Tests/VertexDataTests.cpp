#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "Runtime/Mesh/VertexData.h"
#include "Tests/Support/LogCapture.h"

namespace
{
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
    EXPECT_TRUE(std::signbit(uv[1]));
    EXPECT_EQ(uv[2], 0.0f);
    EXPECT_EQ(uv[3], 0.0f);
    const int8_t* p = (const int8_t*)destination.GetChannelPointer(0);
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
