// The plug-in interface registry before and without the start-up pass: nothing is registered and
// the graphics record answers as a plug-in would call it. The registry through the real start-up
// and shutdown is tested with the player's start-up.
#include <gtest/gtest.h>

#include "Runtime/Core/Misc/PluginInterfaceRegistry.h"

TEST(PluginInterfaceRegistry, WithoutARegistryNothingIsFoundAndRegistrationsAreIgnored)
{
    int value = 0;
    PluginInterfaceRegistry::RegisterInterface({1, 2}, &value);
    EXPECT_EQ(PluginInterfaceRegistry::GetInterface({1, 2}), nullptr);
    EXPECT_EQ(GetPluginInterfaces(), nullptr);
    EXPECT_EQ(GetPluginGraphicsInterface().GetRenderer(), 4);
}

TEST(PluginInterfaceRegistry, IDsOrderByTheFirstHalfThenTheSecond)
{
    const PluginInterfaceGUID a{1, 9}, b{2, 0}, c{2, 1};
    EXPECT_TRUE(a < b);
    EXPECT_TRUE(b < c);
    EXPECT_FALSE(c < b);
    EXPECT_FALSE(a < a);
    EXPECT_TRUE((PluginInterfaceGUID{2, 1} == c));
}
