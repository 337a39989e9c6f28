#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "Game/Core/GameHost.h"

// A namespace of its own keeps this file's helpers apart from those of the files batched with it.
namespace GameHostTesting
{
namespace
{
using Game::GameHost;

TEST(GameHost, DeviceClassFollowsTheGenerationTable)
{
    struct Case
    {
        int32_t generation;
        int32_t deviceClass;
    };
    // 13 and 14 break the rising order; unknown codes are the most capable class.
    const Case cases[] = {{-1, 3}, {0, 3},  {1, 0},  {2, 0},  {3, 1},   {4, 0},  {5, 0},
                          {6, 1},  {7, 1},  {8, 1},  {9, 1},  {10, 2},  {11, 2}, {12, 2},
                          {13, 3}, {14, 2}, {15, 2}, {16, 3}, {1000, 3}};
    for (const Case& c : cases)
        EXPECT_EQ(GameHost::DeviceClassForGeneration(c.generation), c.deviceClass) << c.generation;
}

TEST(GameHost, DpiBelow128IsTakenAs128)
{
    EXPECT_EQ(GameHost::EffectiveDpi(0.0f), 128.0f);
    EXPECT_EQ(GameHost::EffectiveDpi(-5.0f), 128.0f);
    EXPECT_EQ(GameHost::EffectiveDpi(96.0f), 128.0f);
    EXPECT_EQ(GameHost::EffectiveDpi(std::numeric_limits<float>::quiet_NaN()), 128.0f);
    EXPECT_EQ(GameHost::EffectiveDpi(326.0f), 326.0f);
}

TEST(GameHost, ScreenShapeGivesFlagsAndCameraAspectFactor)
{
    struct Case
    {
        int32_t width, height;
        bool wasWide;
        bool narrow, wide;
        float factor;
    };
    const Case cases[] = {
        {1024, 768, false, true, false, 1.36f},
        {1136, 640, false, false, true, 1.53f},
        {960, 640, false, false, false, 1.5f},
        {1280, 720, false, false, true, 1.53f},
        // The wide flag is never reset, even when a later screen is narrow.
        {960, 640, true, false, true, 1.53f},
        {1024, 768, true, true, true, 1.36f},
        {320, 0, false, true, false, 1.36f},
    };
    for (const Case& c : cases)
    {
        const Game::ScreenShape shape = GameHost::ShapeOf(c.width, c.height, c.wasWide);
        EXPECT_EQ(shape.narrow, c.narrow) << c.width << "x" << c.height;
        EXPECT_EQ(shape.wide, c.wide) << c.width << "x" << c.height;
        EXPECT_EQ(shape.cameraAspectFactor, c.factor) << c.width << "x" << c.height;
    }
}
} // namespace
} // namespace GameHostTesting
