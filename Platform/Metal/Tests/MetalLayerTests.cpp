#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "Platform/Metal/Metal.h"
#include "Platform/Metal/MetalInternal.h"

namespace
{
TEST(MetalLayer, DeviceStarts)
{
    mtl::Ref<mtl::Device> device = mtl::CreateSystemDefaultDevice();
    ASSERT_TRUE(device);
    EXPECT_NE(std::string::npos, device->name().find("Metal"));
}

std::atomic<bool> gFinishReturned{false};
std::atomic<int> gLateReleases{0};

// The player tears down the engine's allocators right after finishing the queue: a job that the queue
// thread still lets go of then (its storage and captures are freed through those allocators) races
// with the teardown. The queue thread is made slow to let go of each job, so that any such job is seen.
TEST(MetalLayer, FinishingTheQueueLeavesTheQueueThreadHoldingNothing)
{
    mtl::Ref<mtl::Device> device = mtl::CreateSystemDefaultDevice();
    ASSERT_TRUE(device);
    mtl::Ref<mtl::CommandQueue> queue = device->newCommandQueue();
    gFinishReturned = false;
    gLateReleases = 0;
    mtl::SetQueueThreadJobReleasedHook(
        []
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            if (gFinishReturned.load())
                gLateReleases.fetch_add(1);
        });
    // Work in flight: a command buffer with a completion handler, released by us at once.
    bool handled = false;
    {
        mtl::Ref<mtl::CommandBuffer> cb = queue->commandBuffer();
        cb->addCompletedHandler([&handled](mtl::CommandBuffer*) { handled = true; });
        cb->commit();
    }
    mtl::FinishSystemDefaultDeviceQueue();
    gFinishReturned = true;
    EXPECT_TRUE(handled);
    // A second finish sees any job the first one left behind let go of (and is itself at once done).
    mtl::FinishSystemDefaultDeviceQueue();
    EXPECT_EQ(0, gLateReleases.load()) << "the queue thread let go of work after the queue was finished";
    mtl::SetQueueThreadJobReleasedHook(nullptr);

    // On the queue thread itself finishing returns at once rather than waiting for itself.
    bool ran = false;
    device->executor().Sync(
        [&ran]
        {
            mtl::FinishSystemDefaultDeviceQueue();
            ran = true;
        });
    EXPECT_TRUE(ran);
}
} // namespace
