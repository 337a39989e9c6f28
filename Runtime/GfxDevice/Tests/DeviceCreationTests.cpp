// Device creation through the per-renderer factories, and the global device handles.
#include <gtest/gtest.h>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Misc/EngineCallbackRegistry.h"
#include "Runtime/GfxDevice/PlatformQueries.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/RecordingGfxDevice.h"

namespace
{
// Drives device creation from a selected rendering API number, through the factory registered for
// the matching renderer, to the global device pointers. The two factories note the renderer they
// were asked for in gFactoryRenderer, so a test can tell a factory that failed from one that was
// not reached. The selected API, the factories and the device pointers are global state that
// outlives a test. SetGfxDevice does not free the device it replaces, so owners read the pointer,
// clear the global and then delete.
int32_t gFactoryRenderer = 0;

GfxDevice* MakeRecordingDevice(int32_t renderer)
{
    gFactoryRenderer = renderer;
    RecordingGfxDevice* device = VexelNew<RecordingGfxDevice>(kMemGfxDevice);
    device->SetRenderer(renderer);
    return device;
}

GfxDevice* FailingFactory(int32_t renderer)
{
    gFactoryRenderer = renderer;
    return nullptr;
}

class DeviceCreationTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // The pointer is read before the global is cleared, and the delete comes last, so the
        // global does not name a freed device at any point.
        GfxDevice* device = GetGfxDevicePtr();
        SetGfxDevice(nullptr);
        VexelDelete(device, kMemGfxDevice);
        for (int32_t renderer : {8, 16})
            RegisterGfxDeviceFactory(renderer, nullptr);
        SetSelectedRenderingAPI(0);
    }
};

TEST_F(DeviceCreationTest, NoRenderingAPIMakesNoDevice)
{
    RegisterGfxDeviceFactory(11, &MakeRecordingDevice);
    SetSelectedRenderingAPI(0);
    // An earlier test may have left a renderer number here; from 0, the last check proves that the
    // factory was not called.
    gFactoryRenderer = 0;
    EXPECT_FALSE(InitializeGfxDevice());
    EXPECT_EQ(GetGfxDevicePtr(), nullptr);
    EXPECT_FALSE(IsGfxDevicePresent());
    EXPECT_EQ(gFactoryRenderer, 0);
}

TEST_F(DeviceCreationTest, WithoutARegisteredBackendCreationFails)
{
    SetSelectedRenderingAPI(3);
    EXPECT_FALSE(InitializeGfxDevice());
    EXPECT_EQ(GetGfxDevicePtr(), nullptr);
}

TEST_F(DeviceCreationTest, SelectedAPIMapsToTheRendererAndTheDeviceIsUsedDirectly)
{
    RegisterGfxDeviceFactory(11, &MakeRecordingDevice);
    RegisterGfxDeviceFactory(16, &MakeRecordingDevice);
    const struct
    {
        int32_t api, renderer;
    } cases[] = {{2, 8}, {3, 11}, {4, 16}};
    for (const auto& c : cases)
    {
        SetSelectedRenderingAPI(c.api);
        ASSERT_TRUE(InitializeGfxDevice());
        EXPECT_EQ(gFactoryRenderer, c.renderer);
        EXPECT_EQ(GetGfxDevice().GetRenderer(), c.renderer);
        // With no client in front, the real device and the current device are one object.
        EXPECT_EQ(&GetRealGfxDevice(), &GetGfxDevice());
        EXPECT_EQ(&GetGfxDeviceUnchecked(), &GetGfxDevice());
        // Always direct: the threading request is forced to 0.
        EXPECT_NE(GetLastGfxDeviceCreationFlags() & kGfxCreateDirect, 0u);
        GfxDevice* device = GetGfxDevicePtr();
        // Each round gives up its device here, so the next API starts from an empty global.
        SetGfxDevice(nullptr);
        VexelDelete(device, kMemGfxDevice);
    }
    EXPECT_EQ(GetRendererForRenderingAPI(7), 4);
}

TEST_F(DeviceCreationTest, AFailingBackendLeavesNoDevice)
{
    RegisterGfxDeviceFactory(8, &FailingFactory);
    SetSelectedRenderingAPI(2);
    EXPECT_FALSE(InitializeGfxDevice());
    // The 8 shows that the factory ran, so it is its null result that makes creation fail.
    EXPECT_EQ(gFactoryRenderer, 8);
    EXPECT_FALSE(IsGfxDevicePresent());
}

TEST_F(DeviceCreationTest, OnlyDeviceRenderersTakeFactoriesAndTheFactoryAnswersOnlyThem)
{
    LogCapture log;
    EXPECT_FALSE(RegisterGfxDeviceFactory(4, &MakeRecordingDevice));
    EXPECT_TRUE(log.Contains("No graphics device can be registered for renderer 4"));
    RegisterGfxDeviceFactory(17, &MakeRecordingDevice);
    EXPECT_EQ(CreateRealGfxDevice(4), nullptr);
    // Renderer 12 has no factory from this test, unlike 17 below.
    EXPECT_EQ(CreateRealGfxDevice(12), nullptr);
    GfxDevice* device = CreateRealGfxDevice(17);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(gFactoryRenderer, 17);
    VexelDelete(device, kMemGfxDevice);
    // Without flag 4: the threaded client in front of the factory's device, on its worker thread.
    GfxDevice* client = CreateClientGfxDevice(17, 1);
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(GetThreadedGfxDeviceClient(), client);
    EXPECT_EQ(gFactoryRenderer, 17);
    // Deleting the client also clears the global client pointer, as the next check shows.
    VexelDelete(client, kMemGfxDevice);
    EXPECT_EQ(GetThreadedGfxDeviceClient(), nullptr);
}

TEST_F(DeviceCreationTest, RealDeviceRegistrationAndPluginInterface)
{
    // This device lives on the stack, so the global must be cleared before the test ends: TearDown
    // deletes whatever the global still holds.
    RecordingGfxDevice current;
    SetGfxDevice(&current);
    // While no real device is set, the real device falls back to the current one; it does so again
    // after DestroyRealGfxDevice.
    EXPECT_EQ(&GetRealGfxDevice(), &current);
    RecordingGfxDevice* real = VexelNew<RecordingGfxDevice>(kMemGfxDevice);
    SetRealGfxDevice(real);
    EXPECT_EQ(&GetRealGfxDevice(), real);
    EXPECT_TRUE(IsGfxThreadSet());
    DestroyRealGfxDevice();
    EXPECT_EQ(&GetRealGfxDevice(), &current);
    SetGfxDevice(nullptr);

    const VexelGraphicsPluginInterface* plugin =
        GetGraphicsPluginInterface(kVexelGraphicsInterfaceGUIDHigh, kVexelGraphicsInterfaceGUIDLow);
    ASSERT_NE(plugin, nullptr);
    // The current device was cleared just above, and the plugin interface then reports renderer 4.
    EXPECT_EQ(plugin->GetRenderer(), 4);
    EXPECT_EQ(GetGraphicsPluginInterface(1, 2), nullptr);
    auto& events = EngineCallbackRegistry::Get().m_GfxDeviceEvent;
    // Counts are compared with this start value, since other code may have callbacks registered
    // already.
    const uint32_t before = events.GetCount();
    void (*registered)(int32_t) = [](int32_t) {};
    void (*never)(int32_t) = [](int32_t) {};
    plugin->RegisterDeviceEventCallback(registered);
    EXPECT_EQ(events.GetCount(), before + 1);
    plugin->UnregisterDeviceEventCallback(never);
    EXPECT_EQ(events.GetCount(), before + 1);
    plugin->UnregisterDeviceEventCallback(registered);
    EXPECT_EQ(events.GetCount(), before);
}

TEST_F(DeviceCreationTest, BeforeCreationCallbacksRun)
{
    // Static storage lets the lambda count without a capture.
    static int32_t calls = 0;
    auto& before = EngineCallbackRegistry::Get().m_BeforeGfxDeviceCreated;
    auto callback = [] { ++calls; };
    before.Register(callback);
    InitializeGfxDevice();
    // Taken out again so that device creation in later tests does not reach this callback.
    before.Unregister(callback);
    EXPECT_EQ(calls, 1);
}
} // namespace
