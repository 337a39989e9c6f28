#include <gtest/gtest.h>

#include "Runtime/GfxDevice/Metal/GfxDeviceMetal.h"

namespace
{
TEST(GfxDeviceMetal, ClassesLoad)
{
    std::string missing;
    EXPECT_TRUE(LoadMetalClasses(missing)) << missing;
}
} // namespace
