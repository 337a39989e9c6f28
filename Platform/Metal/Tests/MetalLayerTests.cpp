#include <gtest/gtest.h>

#include "Platform/Metal/Metal.h"

namespace
{
TEST(MetalLayer, DeviceStarts)
{
    mtl::Ref<mtl::Device> device = mtl::CreateSystemDefaultDevice();
    ASSERT_TRUE(device);
    EXPECT_NE(std::string::npos, device->name().find("Metal"));
}
} // namespace
