/*
 * Spot-checks the names that two memory label values map to.
 */
#include <gtest/gtest.h>

#include "Runtime/Core/Allocator/MemoryLabels.h"

TEST(MemoryLabels, NamesByValue)
{
    EXPECT_STREQ(GetMemoryLabelName(kMemTexture), "Texture");
    EXPECT_STREQ(GetMemoryLabelName(115), "Custom");
}
