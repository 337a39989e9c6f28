// Clock and device services. The engine's monotonic clock (GetMonotonicTimeSeconds) reads the time
// base, which the host turns into its virtual clock in headless runs.
#include "Classes/PlatformLayer.h"
#include "Platform/Host/Host.h"
#include "Runtime/Core/Utilities/PlatformFolders.h"

namespace
{
bool gOrientationNotifications = false;
// Bits 0 and 3 of a file-flags mask are the no-backup flag.
constexpr uint32_t kNoBackupBits = 1u | 8u;
} // namespace

int32_t IOSPlayerGetDeviceOrientation()
{
    if (!gOrientationNotifications)
        gOrientationNotifications = true;
    // A landscape device that never turns: landscape left.
    return 3;
}

void IOSPlayerStopDeviceOrientation()
{
    gOrientationNotifications = false;
}

bool IOSPlayerIsIdleTimerEnabled()
{
    return HostIsScreenSaverEnabled();
}

void IOSPlayerSetIdleTimerEnabled(bool enabled)
{
    HostSetScreenSaverEnabled(enabled);
}

const char* IOSPlayerGetLaunchStoryboardName()
{
    // There is no launch storyboard here, and nothing to read again.
    return nullptr;
}

bool IOSPlayerSetFileFlags(const char* path, uint32_t mask, uint32_t flags)
{
    if ((mask & kNoBackupBits) == 0)
        return true;
    return SetFileNoBackupFlag(path, (flags & kNoBackupBits) != 0);
}
