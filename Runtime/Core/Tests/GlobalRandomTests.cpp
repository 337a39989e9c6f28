#include <gtest/gtest.h>

#include "Runtime/Core/Misc/Random.h"

TEST(GlobalRandom, SeedingFollowsTheCalendarSecond)
{
    RandomState a;
    SeedRandomState(a, 1);
    EXPECT_EQ(a.x, 1u);
    EXPECT_EQ(a.y, 1812433254u);
    EXPECT_EQ(a.z, 1812433254u * 1812433253u + 1u);
    EXPECT_EQ(a.w, a.z * 1812433253u + 1u);

    // Two processes started within the same second get the same state, hence the same sequence.
    RandomState b, c;
    SeedRandomState(b, 1700000000u);
    SeedRandomState(c, 1700000000u);
    EXPECT_EQ(b.x, c.x);
    EXPECT_EQ(b.y, c.y);
    EXPECT_EQ(b.z, c.z);
    EXPECT_EQ(b.w, c.w);
}

TEST(GlobalRandom, StateIsSeededAtStartUp)
{
    RandomState* state = GetGlobalRandom();
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(GetGlobalRandom(), state);
    EXPECT_NE(state->x | state->y | state->z | state->w, 0u);
}
