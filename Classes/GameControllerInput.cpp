// Game controllers feed the input manager once per frame. This build has no controller source yet:
// the poll behaves as on a device without a controller framework and changes no joystick key.
#include "Classes/TouchInput.h"

void IOSPlayerPollGameControllers() {}
