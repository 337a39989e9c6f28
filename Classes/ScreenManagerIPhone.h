#pragma once
// The screen manager of the platform layer: sizes and orientations live in a small process-wide state
// shared with the main view (which reports its size) and the view controllers (which read the
// orientation request).
#include <cstdint>

#include "Runtime/Objects/Screen/ScreenManager.h"

struct ScreenState
{
    uint32_t viewWidth = 0;
    uint32_t viewHeight = 0;
    int32_t currentWidth = 0;
    int32_t currentHeight = 0;
    int32_t requestedWidth = -1;
    int32_t requestedHeight = -1;
    int32_t currentOrientation = 0;
    int32_t requestedOrientation = 0;
};
ScreenState& GetScreenState();
void ResetScreenState();

class ScreenManagerIPhone : public ScreenManager
{
public:
    void RequestResolution(int32_t width, int32_t height, int32_t fullscreen, int32_t refreshRate) override;
    // The request takes effect through the main view's surface check.
    void SetResolutionImmediate(int32_t, int32_t, bool, int32_t) override {}
    void GetCurrentResolution(int32_t& width, int32_t& height, int32_t& refreshRate) const override;
    int32_t GetSleepTimeout() const;
    void SetSleepTimeout(int32_t timeout) override;
    int32_t GetWidth() const override;
    int32_t GetHeight() const override;
    float GetDPI() const override;
    void SetRequestedOrientation(int32_t orientation) override;
    int32_t GetScreenOrientation() const override;
    void SetScreenOrientation(int32_t orientation) override;
    void SetAllowedOrientation(uint32_t bit, bool enabled) override;
};

// Installs ScreenManagerIPhone as the engine's screen manager class.
void InstallScreenManagerIPhone();

int32_t UpdateScreenSizeAndOrientation(int32_t width, int32_t height, int32_t orientation);
void SetCurrentScreenSize(int32_t width, int32_t height);
void FitRequestedSizeToOrientation(int32_t orientation);
int32_t GetRequestedOrientation();
bool IsAutoRotationRequested();
void IOSAppAttemptRotationToDeviceOrientation();
