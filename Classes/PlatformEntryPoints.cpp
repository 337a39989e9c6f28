// The small entry points between the kit-facing side of the layer and the engine: player-settings
// accessors, screen forwards, the display and advertising hooks that do nothing here, the fallback
// fonts and the uncaught-exception logger.
#include <cstdlib>
#include <exception>

#include "Classes/PlatformLayer.h"
#include "Classes/ScreenManagerIPhone.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Lighting/QualitySettings.h"
#include "Runtime/Objects/Input/KeyCodes.h"
#include "Runtime/Objects/Settings/PlayerSettings.h"

namespace
{
// The getters below return only a pointer and no count, so readers have to stop at the closing
// nullptr; new names go before it.
const char* const kFallbackFontNames[] = {
    "Hiragino Kaku Gothic ProN", "Heiti TC", "Heiti SC", "AppleSDGothic Neo", ".Sukhumvit Set UI", "AppleGothic",
    "Noto Sans Yi", "Helvetica", ".LastResort", nullptr};

// Set by InstallUncaughtExceptionLogger; null means there is no earlier handler to pass control on
// to.
std::terminate_handler gPreviousTerminate = nullptr;

// Runs as the terminate handler: finds a text for the exception, logs it, lets the earlier handler
// run and then aborts.
void LogUncaughtException()
{
    // This text remains when the exception does not derive from std::exception, or when terminate
    // was called with no exception in flight.
    const char* what = "unknown exception";
    try
    {
        // The type of a caught exception can only be recovered by rethrowing it into typed catch
        // clauses. The pointer is null when nothing is in flight, and rethrowing a null one is not
        // allowed.
        std::exception_ptr current = std::current_exception();
        if (current)
            std::rethrow_exception(current);
    }
    catch (const std::exception& e)
    {
        what = e.what();
    }
    catch (...)
    {
    }
    core::string text = FormatString("Uncaught exception: %s", what);
    ReportLogMessage(text.c_str(), 0, "", __LINE__, kLogModeError, 0, 0, nullptr);
    // If the logger was installed twice, the saved handler is this function itself; calling it
    // would recurse without end.
    if (gPreviousTerminate != nullptr && gPreviousTerminate != &LogUncaughtException)
        gPreviousTerminate();
    // A terminate handler must not return, so this ends the process when there is no earlier
    // handler or it came back.
    std::abort();
}

// Can be null, so each accessor below tests it first and answers false or 0 without settings.
const PlayerSettings* Settings()
{
    return GetPlayerSettingsPtr();
}
} // namespace

bool IOSPlayerGetDisableDepthAndStencil()
{
    return Settings() != nullptr && Settings()->disableDepthAndStencilBuffers;
}

bool IOSPlayerGetUseOSAutorotation()
{
    return Settings() != nullptr && Settings()->useOSAutorotation;
}

int32_t IOSPlayerGetTargetResolution()
{
    return Settings() != nullptr ? Settings()->targetResolution : 0;
}

int32_t IOSPlayerGetAccelerometerFrequency()
{
    return Settings() != nullptr ? Settings()->accelerometerFrequency : 0;
}

int32_t IOSPlayerGetBackgroundBehaviour()
{
    return Settings() != nullptr ? Settings()->iosAppInBackgroundBehavior : 0;
}

// Clamps to 0 through 4, the caller's default included: 8 gives 4 and -1 gives 0.
int32_t IOSPlayerGetQualityAntiAliasing(int32_t defaultValue)
{
    const QualitySettings* quality = GetQualitySettingsPtr();
    int32_t value = quality != nullptr ? quality->GetCurrent().antiAliasing : defaultValue;
    if (value < 0)
        value = 0;
    if (value > 4)
        value = 4;
    return value;
}

bool IOSPlayerIsLinearColorSpace()
{
    return Settings() != nullptr && Settings()->GetActiveColorSpace() == 1;
}

// Orientations 1 to 4 map to bits 0 to 3, so 3 tests mask value 4. The range check also keeps the
// shift valid, as 0 would shift by -1.
bool IOSPlayerIsOrientationAllowed(int32_t orientation)
{
    const ScreenManager* screen = GetScreenManagerPtr();
    if (screen == nullptr || orientation < 1 || orientation > 4)
        return false;
    return (screen->GetAllowedOrientations() & (1u << (orientation - 1))) != 0;
}

int32_t IOSPlayerGetRequestedOrientation()
{
    return GetRequestedOrientation();
}

bool IOSPlayerIsAutoRotation()
{
    return IsAutoRotationRequested();
}

int32_t IOSPlayerUpdateScreenSize(int32_t width, int32_t height, int32_t orientation)
{
    return UpdateScreenSizeAndOrientation(width, height, orientation);
}

// Without a graphics device there is nothing to finish, and the call does nothing.
void IOSPlayerNotifyOrientationChange()
{
    if (GfxDevice* device = GetGfxDevicePtr())
        device->FinishRendering();
}

const char* GetLaunchStoryboardName()
{
    return IOSPlayerGetLaunchStoryboardName();
}

int32_t IOSPlayerKeyCodeFromName(const char* name)
{
    return name != nullptr ? KeyNameToCode(name) : 0;
}

int32_t IOSPlayerActivateDisplay(int32_t, int32_t, int32_t, int32_t)
{
    return 0;
}

int32_t IOSPlayerSetDisplayParams(int32_t, int32_t, int32_t, int32_t)
{
    return 0;
}

// Either output pointer may be null; those given are zeroed, so the caller never reads unset
// values.
int32_t IOSPlayerRelativeMouseOnDisplay(float, float, float* outX, float* outY)
{
    if (outX != nullptr)
        *outX = 0;
    if (outY != nullptr)
        *outY = 0;
    return 0;
}

void* IOSPlayerGetDisplayForCamera(int32_t)
{
    return nullptr;
}

bool IOSPlayerIsDisplayActive(int32_t index)
{
    return index == 0;
}

int32_t IOSPlayerInitNoGraphicsHook()
{
    return 1;
}

const char* const* GetFallbackFontNames()
{
    return kFallbackFontNames;
}

const char* const* IOSPlayerGetFallbackFontNames()
{
    return kFallbackFontNames;
}

// set_terminate returns the handler it replaces, which is kept so that LogUncaughtException can
// chain to it.
void InstallUncaughtExceptionLogger()
{
    gPreviousTerminate = std::set_terminate(&LogUncaughtException);
}

// Aborts directly without going through std::terminate, so the logger above does not run.
void TrapOnUnhandledException()
{
    std::abort();
}
