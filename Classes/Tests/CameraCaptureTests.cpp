// Camera capture on the generated camera: presets, frame-rate ranges, authorisation, and no camera.
#include <gtest/gtest.h>

#include <cmath>

#include "Classes/CameraCaptureController.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/Media/GeneratedCamera.h"

namespace CameraCaptureTesting
{
namespace
{
class CameraCaptureTest : public ::testing::Test
{
protected:
    // Runs after a failed ASSERT too, so a camera installed as the default by one test can't reach
    // the next.
    void TearDown() override { AVSetDefaultVideoDeviceForTests(nullptr); }
};
} // namespace

TEST_F(CameraCaptureTest, PresetNearestTheWidthKeepsTheEarlierOnATie)
{
    auto camera = std::make_shared<GeneratedCamera>();
    CameraCaptureController controller;
    ASSERT_TRUE(controller.initCapture(camera, 800, 600, 30));
    // The distance to 640 and 1280 decides: 1000 is 360 from one and 280 from the other, so 1280
    // wins, while 960 is 320 from both and keeps 640. Widths outside that span, even a negative
    // one, go to the nearer end.
    const struct
    {
        int32_t width, preset;
    } cases[] = {{800, kCapturePreset640x480}, {1000, kCapturePreset1280x720}, {960, kCapturePreset640x480},
                 {100, kCapturePreset640x480}, {1919, kCapturePreset1280x720}, {-5, kCapturePreset640x480},
                 {352, kCapturePreset640x480}};
    for (const auto& c : cases)
        EXPECT_EQ(c.preset, controller.pickPresetFromWidth(c.width, 0)) << c.width;
    // The chosen preset becomes the camera's format.
    AVCaptureDeviceFormat format;
    ASSERT_TRUE(camera->activeFormat(format));
    EXPECT_EQ(640, format.width);
    // With a height of 0 the width alone still leads to 1280 x 720.
    ASSERT_TRUE(controller.initCapture(camera, 1000, 0, 30));
    ASSERT_TRUE(camera->activeFormat(format));
    EXPECT_EQ(1280, format.width);
    EXPECT_EQ(720, format.height);
}

TEST_F(CameraCaptureTest, FrameRateRangeNearestTheRate)
{
    auto camera = std::make_shared<GeneratedCamera>();
    CameraCaptureController controller;
    ASSERT_TRUE(controller.initCapture(camera, 640, 480, 30));
    // Nearness is not measured from the minimum alone: 22 is 2 below 24 and 7 above 15, yet gets
    // the range starting at 15. Rates such as 5 and 60 still get a range instead of a failure.
    const struct
    {
        float fps;
        double min;
    } cases[] = {{18, 15}, {15, 15}, {27, 24}, {30, 24}, {22, 15}, {23, 24}, {60, 24}, {5, 15}};
    for (const auto& c : cases)
    {
        AVFrameRateRange range;
        ASSERT_TRUE(controller.pickFrameRateRange(c.fps, range)) << c.fps;
        EXPECT_EQ(c.min, range.minFrameRate) << c.fps;
    }
    // The range's durations go to the camera.
    ASSERT_TRUE(controller.initCapture(camera, 640, 480, 27));
    // Durations are reciprocals of rates, so the ends swap: the highest rate, 30, gives the
    // shortest frame and the lowest, 24, the longest. The requested 27 only selects the range.
    EXPECT_DOUBLE_EQ(1.0 / 30, camera->activeMinFrameDuration);
    EXPECT_DOUBLE_EQ(1.0 / 24, camera->activeMaxFrameDuration);
}

namespace
{
// A camera without frame-rate ranges, to reach the plain-rate branch.
class RangelessCamera : public GeneratedCamera
{
public:
    std::vector<AVCaptureDeviceFormat> formats() const override
    {
        return {AVCaptureDeviceFormat{640, 480, {}}};
    }
};
} // namespace

TEST_F(CameraCaptureTest, RatesBelowOneOrNaNKeepTheDefaultRate)
{
    auto camera = std::make_shared<RangelessCamera>();
    CameraCaptureController controller;
    LogCapture log;
    // The fraction is dropped, not rounded: 12.7 becomes 12 frames a second, where rounding would
    // give 1/13.
    ASSERT_TRUE(controller.initCapture(camera, 640, 480, 12.7f));
    EXPECT_TRUE(log.Contains("Cannot pick frame rate range"));
    EXPECT_DOUBLE_EQ(1.0 / 12, camera->activeMinFrameDuration);
    for (float bad : {0.5f, 0.0f, -3.0f, NAN})
    {
        // The first call left 1/12 here. Zero serves as the mark of an untouched duration, and the
        // cleared log keeps an earlier rate's message from satisfying the check.
        camera->activeMinFrameDuration = 0;
        log.Clear();
        ASSERT_TRUE(controller.initCapture(camera, 640, 480, bad));
        EXPECT_TRUE(log.Contains("the camera's default rate is kept")) << bad;
        EXPECT_EQ(0.0, camera->activeMinFrameDuration) << bad;
    }
}

TEST_F(CameraCaptureTest, AuthorisationAndNoCamera)
{
    EXPECT_EQ(1, GetCameraAuthorization(2));
    EXPECT_EQ(2, GetCameraAuthorization(3));
    EXPECT_EQ(2, GetCameraAuthorization(0));
    // For an argument of 1 the result depends on the default camera: 2 if it may not be opened, 1
    // if it may.
    AVSetDefaultVideoDeviceForTests(std::make_shared<GeneratedCamera>(false));
    EXPECT_EQ(2, GetCameraAuthorization(1)) << "a node that may not be opened";
    CameraCaptureController controller;
    LogCapture log;
    // Must come before the default is replaced below, since it needs the refused camera.
    EXPECT_FALSE(controller.initCapture(AVCaptureDefaultVideoDevice(), 640, 480, 30));
    EXPECT_TRUE(log.Contains("permission denied"));
    AVSetDefaultVideoDeviceForTests(std::make_shared<GeneratedCamera>(true));
    EXPECT_EQ(1, GetCameraAuthorization(1));
    AVSetDefaultVideoDeviceForTests(nullptr);
    // Without a capture node (CI) there is no default camera, and the capture says so.
    if (AVCaptureDevicesWithVideo().empty())
    {
        EXPECT_EQ(nullptr, AVCaptureDefaultVideoDevice());
        // Having no camera at all does not count as a refusal: the result is 1, and only starting
        // the capture fails.
        EXPECT_EQ(1, GetCameraAuthorization(1));
        log.Clear();
        EXPECT_FALSE(controller.initCapture(AVCaptureDefaultVideoDevice(), 640, 480, 30));
        EXPECT_TRUE(log.Contains("Camera capture: no camera on this machine"));
    }
}
} // namespace CameraCaptureTesting
