/*
 * One function-local static, made on the first call, is shared by reference with all callers.
 */
#include "Runtime/GfxDevice/DeviceDrawCaps.h"

DeviceDrawCaps& GetDeviceDrawCaps()
{
    static DeviceDrawCaps caps;
    return caps;
}
