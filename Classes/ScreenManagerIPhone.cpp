/*
 * Keeps the view size, the requested size and orientation, and the current size and orientation in
 * one process-wide state that the screen manager's methods and the free functions share.
 * Resolution and orientation requests are recorded there and turned to fit the orientation.
 * UpdateScreenSizeAndOrientation then combines them with the view's size into the current values
 * that the getters report. The remaining functions forward to the host or to device services.
 */
#include "Classes/ScreenManagerIPhone.h"

#include "Classes/KeyboardDelegate.h"

#include <fstream>
#include <string>
#include <unistd.h>

#include "Classes/PlatformLayer.h"
#include "Platform/Host/Host.h"
#include "Runtime/Camera/CameraManager.h"
#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Hash/MD5.h"
#include "Runtime/Core/Logging/LogAssert.h"

namespace
{
ScreenState gScreen;

ScreenManager* MakeScreenManagerIPhone()
{
    return VexelNew<ScreenManagerIPhone>(kMemManager);
}
} // namespace

ScreenState& GetScreenState()
{
    return gScreen;
}

void ResetScreenState()
{
    gScreen = ScreenState();
}

void InstallScreenManagerIPhone()
{
    // Only registers the factory; the manager object is made when that factory is called.
    SetScreenManagerFactory(&MakeScreenManagerIPhone);
}

void ScreenManagerIPhone::RequestResolution(int32_t width, int32_t height, int32_t fullscreen, int32_t refreshRate)
{
    ScreenManager::RequestResolution(width, height, fullscreen, refreshRate);
    gScreen.requestedWidth = width;
    gScreen.requestedHeight = height;
    // The size has to be stored before this call, which reads and may swap it. Auto-rotation names
    // no side, so the current orientation decides: 640 x 960 requested in orientation 3 becomes
    // 960 x 640.
    FitRequestedSizeToOrientation(gScreen.requestedOrientation == kAutoRotation ? gScreen.currentOrientation
                                                                                : gScreen.requestedOrientation);
}

void ScreenManagerIPhone::GetCurrentResolution(int32_t& width, int32_t& height, int32_t& refreshRate) const
{
    width = gScreen.currentWidth;
    height = gScreen.currentHeight;
    refreshRate = 60;
}

int32_t ScreenManagerIPhone::GetSleepTimeout() const
{
    // Only the idle timer's on or off state exists, so a timeout set to 30 reads back as 15.
    return IOSPlayerIsIdleTimerEnabled() ? 15 : -1;
}

void ScreenManagerIPhone::SetSleepTimeout(int32_t timeout)
{
    // -1 means never sleep and turns the timer off; any other value turns it on, and its length is
    // not kept.
    IOSPlayerSetIdleTimerEnabled(timeout != -1);
}

int32_t ScreenManagerIPhone::GetWidth() const
{
    return gScreen.currentWidth;
}

int32_t ScreenManagerIPhone::GetHeight() const
{
    return gScreen.currentHeight;
}

float ScreenManagerIPhone::GetDPI() const
{
    return GetScreenDPI();
}

void ScreenManagerIPhone::SetRequestedOrientation(int32_t orientation)
{
    ScreenManager::SetRequestedOrientation(orientation);
    gScreen.requestedOrientation = orientation;
    FitRequestedSizeToOrientation(orientation == kAutoRotation ? gScreen.currentOrientation : orientation);
}

int32_t ScreenManagerIPhone::GetScreenOrientation() const
{
    return gScreen.currentOrientation;
}

// Ignores the value and only prints a warning; the current orientation is set through
// UpdateScreenSizeAndOrientation.
void ScreenManagerIPhone::SetScreenOrientation(int32_t)
{
    PrintToConsole("DO NOT CALL ScreenManagerIPhone::SetScreenOrientation\n");
}

void ScreenManagerIPhone::SetAllowedOrientation(uint32_t bit, bool enabled)
{
    ScreenManager::SetAllowedOrientation(bit, enabled);
    IOSAppAttemptRotationToDeviceOrientation();
}

// Takes the view's new size and orientation, settles the current orientation and size, and returns
// the orientation used.
int32_t UpdateScreenSizeAndOrientation(int32_t width, int32_t height, int32_t orientation)
{
    gScreen.viewWidth = (uint32_t)width;
    gScreen.viewHeight = (uint32_t)height;
    gScreen.currentOrientation = orientation;
    // With orientation 0 the view size and the 0 are recorded, but the current size and the
    // requests stay as they were.
    if (orientation == 0)
        return 0;
    // The shape of the view wins over the reported orientation: a wide view turns 1 into 3 and 2
    // into 4, a tall one turns 3 into 2 and 4 into 1. So 1024 x 768 reported as 1 becomes 3. Equal
    // sides change nothing.
    if (height < width && (orientation == 1 || orientation == 2))
        orientation = orientation == 1 ? 3 : 4;
    else if (width < height && (orientation == 3 || orientation == 4))
        orientation = orientation == 3 ? 2 : 1;
    gScreen.currentOrientation = orientation;
    FitRequestedSizeToOrientation(orientation);
    // A fixed request is replaced by the orientation reached, while auto-rotation must survive so
    // that later turns still count.
    if (gScreen.requestedOrientation != kAutoRotation)
        gScreen.requestedOrientation = gScreen.currentOrientation;
    // Needs the fitted request from above. Each side falls back to the view's own when no positive
    // size was requested; a request of 640 x 960 in orientation 3 gives 960 x 640 whatever the
    // view's size.
    gScreen.currentWidth = gScreen.requestedWidth > 0 ? gScreen.requestedWidth : width;
    gScreen.currentHeight = gScreen.requestedHeight > 0 ? gScreen.requestedHeight : height;
    return gScreen.currentOrientation;
}

void SetCurrentScreenSize(int32_t width, int32_t height)
{
    gScreen.currentWidth = width;
    gScreen.currentHeight = height;
    // Runs after the new size is stored, so that aspects are not reset against the old one;
    // without a camera manager it is skipped.
    if (CameraManager* cameras = GetCameraManagerPtr())
        cameras->ResetAspectOfAllCameras();
}

// Swaps the requested sides when they contradict the orientation. Squares and orientations outside
// 1 to 4 are left alone, and a second call with the same orientation changes nothing.
void FitRequestedSizeToOrientation(int32_t orientation)
{
    const int32_t w = gScreen.requestedWidth;
    const int32_t h = gScreen.requestedHeight;
    // A side of zero or less means no full request exists, so there is nothing to turn.
    if (w <= 0 || h <= 0)
        return;
    const bool portrait = orientation == 1 || orientation == 2;
    const bool landscape = orientation == 3 || orientation == 4;
    if ((portrait && h < w) || (landscape && w < h))
    {
        gScreen.requestedWidth = h;
        gScreen.requestedHeight = w;
    }
}

int32_t GetRequestedOrientation()
{
    return gScreen.requestedOrientation == kAutoRotation ? gScreen.currentOrientation : gScreen.requestedOrientation;
}

bool IsAutoRotationRequested()
{
    return gScreen.requestedOrientation == kAutoRotation;
}

void IOSAppAttemptRotationToDeviceOrientation()
{
    // The device never rotates: the attempt is counted and nothing turns.
    AttemptRotationToDeviceOrientation();
}

core::string IOSGetOperatingSystem()
{
    const char* name = GetSystemName();
    const char* version = GetSystemVersion();
    // Null texts are replaced because "%s" must not be given a null pointer.
    return FormatString("%s %s", name != nullptr ? name : "", version != nullptr ? version : "");
}

core::string IOSGetProcessorType()
{
    const std::string machine = HostGetMachineName();
    return machine.empty() ? core::string("UNKNOWN") : core::string(machine.c_str());
}

// The caller provides room for the 16 digest bytes; the result is true whatever the input.
bool ComputeMD5(const void* data, uint32_t length, uint8_t digest[16])
{
    ComputeMD5Digest(data, length, digest);
    return true;
}

void IOSOpenURL(const char* url)
{
    HostOpenURL(url);
}

// The on-screen keyboard is not part of this build.
void IOSHideKeyboard()
{
    HideOnScreenKeyboard();
}
