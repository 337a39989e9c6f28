// The device base: global access, the base behaviour of the frame and state operations, and the
// plug-ins' device-event list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/Core/Misc/EngineCallbackRegistry.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/RecordingGfxDevice.h"

// A namespace of its own keeps this file's helpers apart from those of the files batched with it.
namespace GfxDeviceTesting
{
namespace
{
using Strings = std::vector<std::string>;

// Runs a recording device through the base class's own code and compares the calls it logs, then
// checks the callback list that plug-ins register with. The current device, the plug-in event
// handler and the callback registry are global. The fixture therefore clears the device around
// each test and the handler after it, while the list test empties the registry itself. Clearing in
// TearDown also takes the pointer away before the member device is destroyed.
class GfxDeviceTest : public ::testing::Test
{
protected:
    void SetUp() override { SetGfxDevice(nullptr); }
    void TearDown() override
    {
        SetGfxDevice(nullptr);
        SetPluginRenderEventHandler(nullptr);
    }
    RecordingGfxDevice m_Device;
};

TEST_F(GfxDeviceTest, ADestroyedDeviceIsNoLongerTheCurrentOne)
{
    // Destroying another device leaves the current one alone.
    RecordingGfxDevice* other = new RecordingGfxDevice();
    SetGfxDevice(&m_Device);
    delete other;
    EXPECT_EQ(GetGfxDevicePtr(), &m_Device);

    RecordingGfxDevice* current = new RecordingGfxDevice();
    SetGfxDevice(current);
    delete current;
    // Nothing reset the pointer after the delete, so the destructor has to do it.
    EXPECT_FALSE(IsGfxDevicePresent());
    EXPECT_EQ(GetGfxDevicePtr(), nullptr);
}

TEST_F(GfxDeviceTest, SynchronousPresentGoesThroughPresentFrame)
{
    m_Device.PresentFrameSynchronous();
    EXPECT_EQ(m_Device.Calls(), (Strings{"PresentFrameSynchronous", "PresentFrame"}));
}

TEST_F(GfxDeviceTest, PluginRenderingForgetsCachedState)
{
    m_Device.BeginPluginRendering();
    m_Device.EndPluginRendering();
    // The cache is dropped on both sides, because state set before the plug-in draws cannot be
    // assumed to hold afterwards.
    EXPECT_EQ(m_Device.Calls(),
              (Strings{"BeginPluginRendering", "InvalidateState", "EndPluginRendering", "InvalidateState"}));
    EXPECT_EQ(m_Device.GetForceCullMode(), -1);
    EXPECT_FALSE(m_Device.GetWorldWindingFlip());
}

TEST_F(GfxDeviceTest, InvertProjectionFlagFollowsTheLastValue)
{
    EXPECT_FALSE(m_Device.GetInvertProjectionMatrix());
    m_Device.SetInvertProjectionMatrix(true);
    // The repeated true must not toggle the flag.
    m_Device.SetInvertProjectionMatrix(true);
    EXPECT_TRUE(m_Device.GetInvertProjectionMatrix());
    m_Device.SetInvertProjectionMatrix(false);
    EXPECT_FALSE(m_Device.GetInvertProjectionMatrix());
}

TEST_F(GfxDeviceTest, DynamicVBOIsMadeOnceAndToldOfEveryFrameEnd)
{
    for (int i = 0; i < 3; ++i)
        m_Device.EndDynamicVBOFrame();
    EXPECT_EQ(m_Device.CountCalls("CreateDynamicVBO"), 1);
    EXPECT_EQ(m_Device.GetDynamicVBOFrameEnds(), 3);
}

TEST_F(GfxDeviceTest, BaseRecoveryAnswersUsableAndPluginEventsReachTheHandler)
{
    struct BaseOnly : RecordingGfxDevice
    {
        // The qualified call skips virtual dispatch, so the base answer is tested whatever the
        // recording device overrides.
        bool HandleInvalidState() override { return GfxDevice::HandleInvalidState(); }
    } device;
    EXPECT_TRUE(device.HandleInvalidState());

    // A lambda without captures can use a static local but not an automatic one; the clear covers
    // repeated runs in one process.
    static std::vector<int32_t> events;
    events.clear();
    // No handler is set yet, so event 3 is dropped and only 7 is recorded.
    device.IssuePluginRenderEvent(3);
    SetPluginRenderEventHandler([](int32_t id) { events.push_back(id); });
    device.IssuePluginRenderEvent(7);
    EXPECT_EQ(events, (std::vector<int32_t>{7}));
}

void EventA(int32_t) {}
void EventB(int32_t) {}
void EventC(int32_t) {}

TEST_F(GfxDeviceTest, DeviceEventListKeepsOrderAndRefusesBeyondItsSize)
{
    CallbackArrayOf<int32_t>& list = EngineCallbackRegistry::Get().m_GfxDeviceEvent;
    while (list.GetCount() != 0)
        list.Unregister(list[0]);

    DeviceEventCallbackList::Register(&EventA);
    DeviceEventCallbackList::Register(&EventB);
    DeviceEventCallbackList::Register(&EventC);
    DeviceEventCallbackList::Unregister(&EventB);
    // Removing a callback that is no longer listed must leave A and C untouched.
    DeviceEventCallbackList::Unregister(&EventB);
    ASSERT_EQ(list.GetCount(), 2u);
    EXPECT_EQ(list[0], &EventA);
    EXPECT_EQ(list[1], &EventC);

    // Fills the slots from 2 up to kMaxCallback; the same function may take many of them, as
    // duplicates are not merged.
    for (uint32_t i = list.GetCount(); i < kMaxCallback; ++i)
        DeviceEventCallbackList::Register(&EventB);
    LogCapture log;
    DeviceEventCallbackList::Register(&EventA);
    EXPECT_EQ(list.GetCount(), kMaxCallback);
    EXPECT_TRUE(log.Contains("Callback registration failed. Increase kMaxCallback."));
    while (list.GetCount() != 0)
        list.Unregister(list[0]);
}
} // namespace
} // namespace GfxDeviceTesting
