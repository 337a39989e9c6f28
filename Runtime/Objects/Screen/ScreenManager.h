#pragma once
// ScreenManager: the engine's one screen object (not an engine Object) — the pending and current
// screen mode, the orientation and the orientations the device may rotate to, and the cursor flags.
// On this host the size comes from a settable host screen size and orientation never changes.
#include <cstdint>

enum ScreenOrientationBits : uint32_t
{
    kAllowPortrait = 1,
    kAllowPortraitUpsideDown = 2,
    kAllowLandscapeLeft = 4,
    kAllowLandscapeRight = 8,
};

enum ScreenOrientation : int32_t
{
    kPortrait = 1,
    kPortraitUpsideDown = 2,
    kLandscapeLeft = 3,
    kLandscapeRight = 4,
    kAutoRotation = 5,
};

class LowerResBlitTexture;

class ScreenManager
{
public:
    ScreenManager();
    virtual ~ScreenManager();

    virtual void RequestResolution(int32_t width, int32_t height, int32_t fullscreen, int32_t refreshRate);
    // Applies a pending request at the end of a frame; false when none is pending.
    virtual bool ApplyRequestedResolution();
    virtual void SetResolutionImmediate(int32_t width, int32_t height, bool fullscreen, int32_t refreshRate);
    virtual void GetCurrentResolution(int32_t& width, int32_t& height, int32_t& refreshRate) const;
    virtual bool IsCursorVisible() const;
    virtual void SetCursorVisible(bool visible);
    virtual bool IsCursorLocked() const;
    virtual void SetCursorLocked(bool locked);
    virtual void SetSleepTimeout(int32_t timeout);
    virtual bool GetCursorInsideWindow() const;
    virtual void SetCursorInsideWindow(bool inside);
    virtual int32_t GetWidth() const;
    virtual int32_t GetHeight() const;
    virtual float GetDPI() const;
    virtual bool IsFullScreen() const;
    virtual bool IsStereoscopic() const;
    virtual void SetRequestedOrientation(int32_t orientation);
    virtual int32_t GetScreenOrientation() const;
    virtual void SetScreenOrientation(int32_t orientation);
    virtual void SetAllowedOrientation(uint32_t bit, bool enabled);

    void SetAllowCursorLock(bool allow);
    bool GetAllowCursorLock() const { return m_AllowCursorLock; }
    // Copies the player settings' allowed auto-rotations into the allowed orientations.
    void ApplyOrientationSettings();
    // Player-settings orientation codes: 0 portrait, 1 upside down, 2 landscape right, 3 left.
    void SetRequestedOrientationFromSettings(int32_t code);

    // Made on the first call (and again should it have been destroyed); the same texture after.
    // Defined by the texture library, which a program that calls it links.
    LowerResBlitTexture* GetLowerResBlitTexture();

    uint32_t GetAllowedOrientations() const { return m_AllowedOrientations; }
    int32_t GetRequestedOrientation() const { return m_RequestedOrientation; }

protected:
    int32_t m_RequestedWidth;
    int32_t m_RequestedHeight;
    int32_t m_RequestedFullscreen;
    int32_t m_RequestedRefreshRate;
    bool m_AllowCursorLock;
    bool m_CursorInsideWindow;
    bool m_IsFullscreen;
    uint32_t m_AllowedOrientations;
    int32_t m_ScreenOrientation;
    int32_t m_RequestedOrientation;
    int32_t m_LowerResBlitTextureID;
};

ScreenManager& GetScreenManager();
ScreenManager* GetScreenManagerPtr();
void CreateScreenManager();
// The platform layer's screen manager, made by CreateScreenManager in place of the base class. The
// factory allocates with VexelNew under kMemManager; null (or a null result) makes the base class.
typedef ScreenManager* (*ScreenManagerFactory)();
void SetScreenManagerFactory(ScreenManagerFactory factory);
void DeleteScreenManager();

// The host's screen size in pixels (default 1280 x 720).
void SetHostScreenSize(int32_t width, int32_t height);
void GetHostScreenSize(int32_t& width, int32_t& height);
// Asks the host to re-evaluate the orientation; the host never rotates, it only counts the requests.
void AttemptRotationToDeviceOrientation();
int32_t GetRotationAttemptCount();
