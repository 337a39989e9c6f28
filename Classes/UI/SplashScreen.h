#pragma once
// The launch picture shown again from launch until the engine's first frame is ready, so the wait
// while the engine loads looks like the launch itself, and the activity indicator over it. Both are
// made by createUI and removed by showGameUI. The picture is read from the data folder's asset catalog
// or the data folder by the launch-image naming of the device's size, scale, system version and
// orientation; with none found the splash shows nothing.
#include <cstdint>

#include "Classes/UI/VexelView.h"
#include "Runtime/Core/Containers/String.h"
#include "Runtime/GfxTypes/ImageView.h"

// What the naming rules read of the device.
struct SplashDevice
{
    int32_t idiom = 0; // 0 phone, anything else a larger device
    double width = 0;  // main screen bounds in points
    double height = 0;
    double scale = 1;
    bool ios70 = false;
    bool ios80 = false;
};

struct SplashOrientations
{
    bool portrait = false;
    bool portraitUpsideDown = false;
    bool landscapeRight = false;
    bool landscapeLeft = false;
};

// The asset-catalog name tried first ("LaunchImage~568h", ...).
core::string LaunchImageAssetName(const SplashDevice& device);
// The file name stem in the data folder, ".png" not included ("LaunchImage-700@2x", ...).
core::string LaunchImageFileStem(const SplashDevice& device, const char* orientationSuffix);
// "-Portrait", "-Landscape" or "" for orientation o (engine codes 1 to 4).
const char* SplashOrientationSuffix(bool orientable, const SplashOrientations& supported, int32_t o);
// The splash turns with the device: any larger device, or a 736-point phone.
bool SplashIsOrientable(const SplashDevice& device);

class SplashScreen : public VexelViewBase
{
public:
    // The splash made by ShowSplashScreen, or null.
    static SplashScreen* Instance();

    // Loads the picture for orientation o. A picture that is missing or does not decode leaves the
    // splash without one; nothing fails.
    void updateOrientation(int32_t o);
    bool hasImage() const { return m_HasImage; }
    const ImageBuffer& image() const { return m_Image; }
    // The name of the file or asset the picture came from; empty without a picture.
    const core::string& imageSource() const { return m_Source; }

    SplashDevice device;
    SplashOrientations supported;
    bool orientable = false;
    core::string dataFolder;

private:
    bool LoadFile(const core::string& path);

    ImageBuffer m_Image;
    bool m_HasImage = false;
    core::string m_Source;
};

// Makes the splash over the window for the device's current orientation; a second call does nothing.
void ShowSplashScreen(VexelViewBase* window, const SplashDevice& device, const SplashOrientations& supported,
                      int32_t orientation, const core::string& dataFolder);
void HideSplashScreen();

// The spinning indicator over the splash; style < 0 shows none.
class ActivityIndicator : public VexelViewBase
{
public:
    static ActivityIndicator* Instance();
    void layoutSubviews() override;
    int32_t style = 0;
    double centreX = 0;
    double centreY = 0;
};
void ShowActivityIndicator(VexelViewBase* parent, int32_t style);
void HideActivityIndicator();

// Draws the splash picture stretched over the main display's screen buffer, the indicator over it,
// and shows the buffer. Does nothing without a picture or a display. Call with the display's context
// able to be made current (after the graphics device started).
void PresentSplashScreen();
