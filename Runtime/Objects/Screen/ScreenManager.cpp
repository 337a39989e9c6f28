/*
 * Keeps requested screen modes until ApplyRequestedResolution runs, and tracks orientation and
 * cursor flags. In this base class the cursor, sleep and mode-setting calls do nothing or give
 * fixed answers; a platform subclass, supplied through the factory, overrides what it supports.
 * The factory must be set before CreateScreenManager, which in turn must run before
 * GetScreenManager.
 */
#include "Runtime/Objects/Screen/ScreenManager.h"

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Objects/Settings/PlayerSettings.h"

namespace
{
ScreenManager* gScreenManager = nullptr;
int32_t gHostWidth = 1280;
int32_t gHostHeight = 720;
int32_t gRotationAttempts = 0;
ScreenManagerFactory gScreenManagerFactory = nullptr;
} // namespace

ScreenManager::ScreenManager()
    : m_RequestedWidth(-1), m_RequestedHeight(-1), m_RequestedFullscreen(-1), m_RequestedRefreshRate(-1),
      m_AllowCursorLock(true), m_CursorInsideWindow(false), m_IsFullscreen(false), m_AllowedOrientations(0),
      m_ScreenOrientation(kPortrait), m_RequestedOrientation(0),
      m_LowerResBlitTextureID(0)
{
}

ScreenManager::~ScreenManager() {}

// A later request replaces the earlier one as a whole, -1 values included; the two are not merged.
void ScreenManager::RequestResolution(int32_t width, int32_t height, int32_t fullscreen, int32_t refreshRate)
{
    m_RequestedWidth = width;
    m_RequestedHeight = height;
    m_RequestedFullscreen = fullscreen;
    m_RequestedRefreshRate = refreshRate;
}

bool ScreenManager::ApplyRequestedResolution()
{
    // Here -1 means "keep the current value", so a request is pending as soon as one of the four
    // differs from it.
    if (m_RequestedWidth == -1 && m_RequestedHeight == -1 && m_RequestedFullscreen == -1 &&
        m_RequestedRefreshRate == -1)
        return false;
    // Missing values are filled from the current mode. In the base class with the default host
    // size, a request of (1920, -1, -1, -1) becomes 1920 x 720, windowed, refresh rate 0.
    const int32_t width = m_RequestedWidth != -1 ? m_RequestedWidth : GetWidth();
    const int32_t height = m_RequestedHeight != -1 ? m_RequestedHeight : GetHeight();
    const bool fullscreen = m_RequestedFullscreen != -1 ? m_RequestedFullscreen == 1 : IsFullScreen();
    int32_t refreshRate = m_RequestedRefreshRate;
    if (refreshRate == -1)
    {
        // Only the refresh rate is wanted; the size goes into throwaway variables so that the
        // width and height chosen above survive.
        int32_t currentWidth = 0;
        int32_t currentHeight = 0;
        GetCurrentResolution(currentWidth, currentHeight, refreshRate);
    }
    SetResolutionImmediate(width, height, fullscreen, refreshRate);
    // Cleared after the switch, so the next call returns false. An override of
    // SetResolutionImmediate must not queue a new request, as it would be wiped here.
    m_RequestedWidth = -1;
    m_RequestedHeight = -1;
    m_RequestedFullscreen = -1;
    m_RequestedRefreshRate = -1;
    return true;
}

void ScreenManager::SetResolutionImmediate(int32_t, int32_t, bool, int32_t) {}

void ScreenManager::GetCurrentResolution(int32_t& width, int32_t& height, int32_t& refreshRate) const
{
    width = GetWidth();
    height = GetHeight();
    refreshRate = 0;
}

bool ScreenManager::IsCursorVisible() const
{
    return true;
}
void ScreenManager::SetCursorVisible(bool) {}
bool ScreenManager::IsCursorLocked() const
{
    return false;
}
void ScreenManager::SetCursorLocked(bool) {}
void ScreenManager::SetSleepTimeout(int32_t) {}

bool ScreenManager::GetCursorInsideWindow() const
{
    return m_CursorInsideWindow;
}

void ScreenManager::SetCursorInsideWindow(bool inside)
{
    m_CursorInsideWindow = inside;
    // Sets the visibility to what it already is, after the flag is stored, so that an override
    // which depends on the flag can apply its new value.
    SetCursorVisible(IsCursorVisible());
}

int32_t ScreenManager::GetWidth() const
{
    return gHostWidth;
}
int32_t ScreenManager::GetHeight() const
{
    return gHostHeight;
}
float ScreenManager::GetDPI() const
{
    return 0.0f;
}
bool ScreenManager::IsFullScreen() const
{
    return m_IsFullscreen;
}
bool ScreenManager::IsStereoscopic() const
{
    return false;
}

void ScreenManager::SetRequestedOrientation(int32_t orientation)
{
    m_RequestedOrientation = orientation;
}
int32_t ScreenManager::GetScreenOrientation() const
{
    return m_ScreenOrientation;
}
void ScreenManager::SetScreenOrientation(int32_t orientation)
{
    m_ScreenOrientation = orientation;
}

// Changes one bit and keeps the rest: with 15 allowed, disabling kAllowLandscapeLeft (4) leaves
// 11. A rotation attempt is requested even when the mask stays the same.
void ScreenManager::SetAllowedOrientation(uint32_t bit, bool enabled)
{
    if (enabled)
        m_AllowedOrientations |= bit;
    else
        m_AllowedOrientations &= ~bit;
    AttemptRotationToDeviceOrientation();
}

// Forbidding the lock also releases one that is held; allowing it again does not lock the cursor.
void ScreenManager::SetAllowCursorLock(bool allow)
{
    m_AllowCursorLock = allow;
    if (!allow)
        SetCursorLocked(false);
}

void ScreenManager::ApplyOrientationSettings()
{
    const PlayerSettings* settings = GetPlayerSettingsPtr();
    if (settings == nullptr)
        return;
    SetAllowedOrientation(kAllowPortrait, settings->allowedAutorotateToPortrait);
    SetAllowedOrientation(kAllowPortraitUpsideDown, settings->allowedAutorotateToPortraitUpsideDown);
    SetAllowedOrientation(kAllowLandscapeRight, settings->allowedAutorotateToLandscapeRight);
    SetAllowedOrientation(kAllowLandscapeLeft, settings->allowedAutorotateToLandscapeLeft);
}

// The codes are not ScreenOrientation values: code 2 gives kLandscapeRight, which is 4. An unknown
// code leaves the earlier request in place.
void ScreenManager::SetRequestedOrientationFromSettings(int32_t code)
{
    switch (code)
    {
    case 0:
        SetRequestedOrientation(kPortrait);
        break;
    case 1:
        SetRequestedOrientation(kPortraitUpsideDown);
        break;
    case 2:
        SetRequestedOrientation(kLandscapeRight);
        break;
    case 3:
        SetRequestedOrientation(kLandscapeLeft);
        break;
    default:
        break;
    }
}

ScreenManager& GetScreenManager()
{
    return *gScreenManager;
}

ScreenManager* GetScreenManagerPtr()
{
    return gScreenManager;
}

// An existing manager is kept, so a factory set after this call has no effect until
// DeleteScreenManager and another create.
void CreateScreenManager()
{
    if (gScreenManager != nullptr)
        return;
    if (gScreenManagerFactory != nullptr)
        gScreenManager = gScreenManagerFactory();
    if (gScreenManager == nullptr)
        gScreenManager = VexelNew<ScreenManager>(kMemManager);
}

void SetScreenManagerFactory(ScreenManagerFactory factory)
{
    gScreenManagerFactory = factory;
}

void DeleteScreenManager()
{
    // The global is cleared first, so code that runs during destruction gets null from
    // GetScreenManagerPtr instead of a half-destroyed object.
    ScreenManager* manager = gScreenManager;
    gScreenManager = nullptr;
    if (manager != nullptr)
        VexelDelete(manager, kMemManager);
}

void SetHostScreenSize(int32_t width, int32_t height)
{
    gHostWidth = width;
    gHostHeight = height;
}

void GetHostScreenSize(int32_t& width, int32_t& height)
{
    width = gHostWidth;
    height = gHostHeight;
}

void AttemptRotationToDeviceOrientation()
{
    ++gRotationAttempts;
}

int32_t GetRotationAttemptCount()
{
    return gRotationAttempts;
}
