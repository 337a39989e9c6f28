// The captured camera frame's hand-over: the record holds the latest native texture, says a new frame
// came, and the device maps the record's texture ID to it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Textures/CameraCaptureTexture.h"
#include "Runtime/Textures/CapturedCameraTexture.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/RecordingGfxDevice.h"

TEST(CapturedCameraTextureTest, TwoFramesLeaveTheSecondRegistered)
{
    RecordingGfxDevice device;
    device.SetRecordCalls(true);
    SetGfxDevice(&device);
    CameraCaptureTexture record;
    record.textureID = 77;
    SetCapturedCameraTexture(0x1234, &record);
    record.frameState = 0;
    SetCapturedCameraTexture(0x5678, &record);
    EXPECT_EQ(0x5678, record.nativeTexture);
    EXPECT_EQ(1, record.frameState);
    const auto& calls = device.Calls();
    EXPECT_EQ(2, std::count_if(calls.begin(), calls.end(),
                               [](const std::string& c)
                               { return c.rfind("RegisterNativeTexture(77,", 0) == 0; }));
    EXPECT_EQ("RegisterNativeTexture(77, 22136, 2)",
              *std::find_if(calls.rbegin(), calls.rend(),
                            [](const std::string& c) { return c.rfind("RegisterNativeTexture", 0) == 0; }));
    SetGfxDevice(nullptr);

    LogCapture log;
    SetCapturedCameraTexture(0x9abc, nullptr);
    EXPECT_TRUE(log.Contains("no capture texture record"));
}
