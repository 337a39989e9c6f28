/*
 * Checks that GetMemoryLabelName gives the built-in labels their fixed names and answers "Custom"
 * for the two sampled numeric values, 115 and 115 + 511 = 626. A mismatch prints the number of the
 * label.
 */
#include <gtest/gtest.h>

#include "Runtime/Core/Allocator/MemoryLabels.h"

TEST(MemoryLabels, NamesByValue)
{
    struct Case
    {
        MemoryLabel label;
        const char* name;
    };
    const Case cases[] = {
        {kMemDefault, "Default"},
        {kMemNewDelete, "NewDelete"},
        {kMemTexture, "Texture"},
        {kMemBaseObject, "BaseObject"},
        {kMemProfiler, "Profiler"},
        {kMemTempAlloc, "TempAlloc"},
        {kMemTempJobAlloc, "TempJobAlloc"},
        {kMemTempOverflow, "TempOverflow"},
        {kMemSketchUp, "SketchUp"},
        {115, "Custom"},
        {115 + 511, "Custom"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(GetMemoryLabelName(c.label), c.name) << "label " << c.label;
}
