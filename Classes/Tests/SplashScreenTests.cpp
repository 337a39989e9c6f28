// Launch picture naming by device, and what the splash does with no picture or no indicator asked.
#include <gtest/gtest.h>

#include "Classes/UI/SplashScreen.h"
#include "Tests/Support/TempFolder.h"

namespace
{
// Checks how a device description becomes launch picture names and which orientation suffix is
// chosen, then takes the splash through show, present and hide. The first two tests only compare
// returned values. The last one works on the shared splash and activity indicator instances, which
// stay until they are hidden, so it hides the splash before each show and both at the end.
TEST(SplashScreen, LaunchImageNamesByDevice)
{
    struct Case
    {
        int32_t idiom;
        double width, height, scale;
        bool ios70;
        const char* orientation;
        const char* asset;
        const char* file;
    };
    // Some rows pin down the limits of the naming: 375 x 667 at scale 3 still gets the @2x file,
    // as does 1024 x 768 with idiom 1. A size without a name of its own, such as 1280 x 720, gets
    // the plain asset name.
    const Case cases[] = {
        {0, 320, 480, 2, true, "", "LaunchImage", "LaunchImage-700@2x"},
        {0, 320, 568, 2, true, "", "LaunchImage~568h", "LaunchImage-700-568h@2x"},
        {0, 375, 667, 2, true, "", "LaunchImage~667h", "LaunchImage-800-667h@2x"},
        {0, 375, 667, 3, true, "", "LaunchImage~667h", "LaunchImage-800-667h@2x"},
        {0, 414, 736, 3, true, "-Portrait", "LaunchImage~736h", "LaunchImage-800-Portrait-736h@3x"},
        {0, 736, 414, 3, true, "-Landscape", "LaunchImage~736h", "LaunchImage-800-Landscape-736h@3x"},
        {1, 768, 1024, 2, true, "-Portrait", "LaunchImage~iPad", "LaunchImage-700-Portrait@2x~ipad"},
        {1, 1024, 768, 3, true, "-Landscape", "LaunchImage~iPad", "LaunchImage-700-Landscape@2x~ipad"},
        {0, 320, 480, 1, false, "", "LaunchImage", "LaunchImage"},
        {0, 1280, 720, 1, true, "", "LaunchImage", "LaunchImage-700"},
    };
    for (const Case& c : cases)
    {
        SplashDevice device;
        device.idiom = c.idiom;
        device.width = c.width;
        device.height = c.height;
        device.scale = c.scale;
        device.ios70 = c.ios70;
        EXPECT_EQ(LaunchImageAssetName(device), c.asset) << c.file;
        EXPECT_EQ(LaunchImageFileStem(device, c.orientation), c.file);
        // Only larger devices and the 736-point phone turn with the device.
        EXPECT_EQ(SplashIsOrientable(device), c.idiom != 0 || c.width == 736 || c.height == 736) << c.file;
    }
}

// An unsupported request falls back to what is supported: 1 with landscapeOnly gives "-Landscape",
// and 4 with only the first flag set gives "-Portrait". Passing false as the first argument gives
// an empty suffix even when both are supported.
TEST(SplashScreen, OrientationSuffixFollowsWhatIsSupported)
{
    const SplashOrientations both{true, false, true, false};
    const SplashOrientations landscapeOnly{false, false, false, true};
    EXPECT_STREQ(SplashOrientationSuffix(true, both, 1), "-Portrait");
    EXPECT_STREQ(SplashOrientationSuffix(true, both, 3), "-Landscape");
    EXPECT_STREQ(SplashOrientationSuffix(true, landscapeOnly, 1), "-Landscape");
    EXPECT_STREQ(SplashOrientationSuffix(true, SplashOrientations{true, false, false, false}, 4),
                 "-Portrait");
    EXPECT_STREQ(SplashOrientationSuffix(false, both, 3), "");
}

TEST(SplashScreen, MissingOrDamagedPictureLeavesTheSplashEmpty)
{
    TempFolder data;
    FILE* damaged = fopen(data.Join("LaunchImage-700.png").c_str(), "wb");
    ASSERT_NE(nullptr, damaged);
    fputs("not a picture", damaged);
    // Closing writes the buffered text out before the splash looks for the file.
    fclose(damaged);
    SplashDevice device;
    device.width = 1280;
    device.height = 720;
    device.ios70 = true;
    VexelViewBase window(1280, 720);
    for (const char* folder : {"/nonexistent-folder", data.Path().c_str()})
    {
        // Drops the splash of the previous pass, so the instance checked below belongs to this
        // folder.
        HideSplashScreen();
        ShowSplashScreen(&window, device, SplashOrientations{}, 3, folder);
        ASSERT_NE(nullptr, SplashScreen::Instance());
        EXPECT_FALSE(SplashScreen::Instance()->hasImage()) << folder;
        EXPECT_TRUE(SplashScreen::Instance()->imageSource().empty());
        // Nothing to draw: no display is touched.
        PresentSplashScreen();
    }
    // The indicator is shown only for a style of 0 or more, centred on its parent.
    ShowActivityIndicator(SplashScreen::Instance(), -1);
    EXPECT_EQ(nullptr, ActivityIndicator::Instance());
    ShowActivityIndicator(SplashScreen::Instance(), 1);
    ASSERT_NE(nullptr, ActivityIndicator::Instance());
    // The centre of the 1280 x 720 window: 1280 / 2 = 640 and 720 / 2 = 360.
    EXPECT_EQ(640, ActivityIndicator::Instance()->centreX);
    EXPECT_EQ(360, ActivityIndicator::Instance()->centreY);
    // The indicator goes first because the splash is its parent.
    HideActivityIndicator();
    HideSplashScreen();
    EXPECT_EQ(nullptr, ActivityIndicator::Instance());
    EXPECT_EQ(nullptr, SplashScreen::Instance());
}
} // namespace
