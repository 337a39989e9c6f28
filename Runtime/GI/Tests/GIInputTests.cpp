// The GI inputs that need no device: worker counts, the falloff table, dilation and downsampling,
// the quantised keys and the gamma rule.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Runtime/GI/EnlightenRuntimeManager.h"
#include "Runtime/GI/GISceneInputs.h"
#include "Runtime/GI/GIUpdateManager.h"

TEST(GIWorkerCount, FollowsTheRuntimeUsageWithinOneAndTheProcessors)
{
    const struct
    {
        int32_t processors;
        bool settings;
        int32_t usage;
        int32_t expected;
    } cases[] = {{4, true, 0, 1},   {4, true, 1, 1},   {4, true, 100, 4}, {4, true, 150, 4}, {4, true, -5, 1},
                 {4, false, 0, 1},  {8, false, 0, 2},  {2, true, 75, 1},  {2, true, 100, 2}, {4, true, 50, 2},
                 {1, true, 100, 1}, {16, true, 25, 4}};
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, ComputeWorkerThreadCount(c.processors, c.settings, c.usage))
            << c.processors << " " << c.settings << " " << c.usage;
}

TEST(GIFalloffTable, EndsAtZeroAndOneAndRisesBetween)
{
    const float* table = EnlightenRuntimeManager::GetFalloffTable();
    EXPECT_EQ(0.0f, table[0]);
    EXPECT_EQ(0.0f, table[1]);
    EXPECT_EQ(1.0f, table[15]);
    const float expected[13] = {0.07932f,  0.122807f, 0.169184f, 0.21875f,  0.271845f, 0.328859f, 0.390244f,
                                0.456522f, 0.528302f, 0.606299f, 0.691358f, 0.784483f, 0.886878f};
    for (int i = 0; i < 13; ++i)
        EXPECT_NEAR(expected[i], table[i + 2], 2e-4f) << i;
}

TEST(GIDilateAndDownsample, FillsFromChartNeighboursAndAveragesBlocks)
{
    // 4 x 2 downsampled once: each output texel is the floor of its block's mean.
    std::vector<uint8_t> image(4 * 2 * 4, 0);
    const uint8_t block[4] = {10, 20, 30, 41};
    const int at[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 4; ++k)
            image[(size_t)(at[i][1] * 4 + at[i][0]) * 4 + (size_t)k] = block[i];
    int32_t w = 4, h = 2;
    DilateAndDownsample(image, w, h, 1, 0, nullptr);
    EXPECT_EQ(2, w);
    EXPECT_EQ(1, h);
    EXPECT_EQ(25, image[0]);

    // A transparent corner takes its 2 x 2 block; a texel with only transparent neighbours stays 0;
    // a neighbour of another chart never bleeds in.
    std::vector<uint8_t> corner(3 * 3 * 4, 0);
    auto set = [&](int x, int y, uint8_t r, uint8_t a)
    {
        corner[(size_t)(y * 3 + x) * 4] = r;
        corner[(size_t)(y * 3 + x) * 4 + 3] = a;
    };
    set(1, 0, 200, 255);
    set(1, 1, 100, 255);
    const uint32_t charts[9] = {1, 1, 2, 1, 1, 2, 2, 2, 2};
    w = h = 3;
    DilateAndDownsample(corner, w, h, 0, 1, charts);
    EXPECT_EQ(150, corner[0]);                 // (0, 0): mean of the two chart-1 texels
    EXPECT_EQ(255, corner[3]);
    EXPECT_EQ(0, corner[(size_t)2 * 4 + 3]);   // (2, 0): chart 2, its neighbours are chart 1
    EXPECT_EQ(0, corner[(size_t)8 * 4 + 3]);   // (2, 2): nothing opaque around
}

TEST(GIKeys, QuantisedKeysIgnoreTinyChanges)
{
    EXPECT_EQ(HashVector3Quantized(Vector3f(0.1f, 0.2f, 0.3f)), HashVector3Quantized(Vector3f(0.1003f, 0.2f, 0.3f)));
    EXPECT_NE(HashVector3Quantized(Vector3f(0.1f, 0.2f, 0.3f)), HashVector3Quantized(Vector3f(0.102f, 0.2f, 0.3f)));
    Matrix4x4f a, b;
    b.m_Data[12] = 0.0004f;
    EXPECT_EQ(HashMatrixQuantized(a), HashMatrixQuantized(b));
    b.m_Data[12] = 0.01f;
    EXPECT_NE(HashMatrixQuantized(a), HashMatrixQuantized(b));
}

TEST(GIGammaRule, UsesTheCurveBelowOneAndPowerAtAndAbove)
{
    EXPECT_FLOAT_EQ(0.04f / 12.92f, GIGammaToLinear(0.04f));
    EXPECT_NEAR(std::pow((0.5f + 0.055f) / 1.055f, 2.4f), GIGammaToLinear(0.5f), 1e-6f);
    EXPECT_FLOAT_EQ(1.0f, GIGammaToLinear(1.0f));
    EXPECT_NEAR(std::pow(2.0f, 2.2f), GIGammaToLinear(2.0f), 1e-5f);
}
