// The managed Input, Display, iOS.Device, SystemInfo and Application calls that the platform layer
// answers. A display handle the layer does not know is answered with zeros (DisplayManager).
#include "Classes/ScriptingPlatformBindings.h"

#include "Classes/GameControllerInput.h"
#include "Classes/PlatformLayer.h"
#include "Classes/TouchInput.h"
#include "Classes/Vexel/DisplayManager.h"
#include "Runtime/Core/Math/Vector3.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Scripting/InternalCallHelpers.h"
#include "Runtime/Scripting/InternalCalls.h"

#include <unistd.h>

using namespace InternalCalls;

namespace
{
// The on-screen keyboard's native record: its text is all it owns.
struct KeyboardOnScreen
{
    // Freed together with the record: KeyboardDestroy takes the record off its managed object and
    // then deletes the whole struct.
    core::string text;
};

// The managed render-buffer record: an instance ID the display call leaves alone, then the buffer.
struct ManagedRenderBuffer
{
    // Must stay the first field, because the managed caller's memory is written through this
    // layout. Dropping or widening it would move m_BufferPtr and put the pointer in the wrong
    // place.
    int32_t m_RenderTextureInstanceID;
    RenderSurfaceBase* m_BufferPtr;
};

void InputGetAcceleration(Vector3f* value)
{
    // Start at zero, so a lookup that writes nothing reports no tilt instead of stack garbage.
    float x = 0.0f, y = 0.0f, z = 0.0f;
    GetAcceleration(x, y, z);
    *value = Vector3f(x, y, z);
}

TouchRecord InputGetTouch(int32_t index)
{
    // Value-initialised, so a refused index cannot carry uninitialised bytes back. The refusal
    // itself becomes a managed argument exception.
    TouchRecord touch{};
    if (!GetTouch(index, touch))
        Scripting::RaiseArgumentException("Index out of bounds.");
    return touch;
}

int32_t InputGetTouchCount()
{
    return (int32_t)GetTouchCount();
}

int32_t InputGetDeviceOrientation()
{
    return IOSPlayerGetDeviceOrientation();
}

void DisplayGetSystemExt(void* display, int32_t* width, int32_t* height)
{
    // The same lookup answers DisplayGetRenderingExt, so scripts see equal system and rendering
    // sizes for a display.
    GetDisplaySurfaceSize(display, width, height);
}

void DisplayGetRenderingExt(void* display, int32_t* width, int32_t* height)
{
    GetDisplaySurfaceSize(display, width, height);
}

void DisplayGetRenderingBuffers(void* display, ManagedRenderBuffer* color, ManagedRenderBuffer* depth)
{
    // Both start null, so if the lookup fills neither one, the managed records receive null
    // pointers and not leftovers.
    RenderSurfaceBase* colorBuffer = nullptr;
    RenderSurfaceBase* depthBuffer = nullptr;
    GetDisplayRenderingBuffers(display, &colorBuffer, &depthBuffer);
    // Just the buffer pointers are written back; the instance IDs keep whatever the managed side
    // put there.
    color->m_BufferPtr = colorBuffer;
    depth->m_BufferPtr = depthBuffer;
}

void DisplaySetRenderingResolution(void* display, int32_t width, int32_t height)
{
    SetDisplayRenderingResolution(display, width, height);
}

// Does nothing, but stays in the table so that the managed call still finds a native.
void DisplayActivate(void*, int32_t, int32_t, int32_t) {}

void DisplaySetParams(void*, int32_t, int32_t, int32_t, int32_t) {}

// Reports display 0 at position (0, 0) whatever the input. Both output pointers are written
// without a check, so the caller must pass real ones.
int32_t DisplayRelativeMouseAt(int32_t, int32_t, int32_t* relativeX, int32_t* relativeY)
{
    *relativeX = 0;
    *relativeY = 0;
    return 0;
}

int32_t DeviceGetGeneration()
{
    return IOSPlayerGetDeviceGeneration();
}

// This machine's memory, read once.
int32_t SystemInfoGetSystemMemorySize()
{
    // The lambda runs on the first call alone, and C++ makes that initialisation safe between
    // threads. Later calls return the stored number.
    static const int32_t megabytes = []
    {
        const long pages = sysconf(_SC_PHYS_PAGES);
        const long pageSize = sysconf(_SC_PAGESIZE);
        // sysconf answers -1 for a value it cannot give. The result is then 0, and that 0 is kept
        // for the rest of the run too.
        if (pages <= 0 || pageSize <= 0)
            return 0;
        // Widened before multiplying, since a 32-bit long would overflow. For example, 1048576
        // pages of 4096 bytes make 4294967296 bytes, which gives 4096 megabytes; a remainder below
        // one megabyte is dropped.
        const long long total = (long long)pages * (long long)pageSize / (1024 * 1024);
        return total > INT32_MAX ? INT32_MAX : (int32_t)total;
    }();
    return megabytes;
}

void ApplicationOpenURL(Managed url)
{
    // Only http and https reach the system's opener; it refuses the rest.
    IOSOpenURL(Utf8Of(url).c_str());
}

void KeyboardDestroy(Managed self)
{
    // Null when the object has no native record, as after an earlier Destroy, so a repeated call
    // ends here.
    KeyboardOnScreen* keyboard = RecordOf<KeyboardOnScreen>(self);
    if (keyboard == nullptr)
        return;
    // Cleared before the delete, so the managed object does not hold a pointer to freed memory.
    SetRecord<KeyboardOnScreen>(self, nullptr);
    VexelDelete(keyboard, kMemDefault);
}

// Each name has to match the managed type and method exactly, and each function's parameters have
// to match the managed declaration. The table has static storage, so its entries outlive the
// registration call.
const InternalCallEntry kEntries[] = {
    MakeInternalCallEntry("VexelEngine.Input::INTERNAL_get_acceleration", &InputGetAcceleration),
    MakeInternalCallEntry("VexelEngine.Input::GetTouch", &InputGetTouch),
    MakeInternalCallEntry("VexelEngine.Input::get_touchCount", &InputGetTouchCount),
    MakeInternalCallEntry("VexelEngine.Input::get_deviceOrientation", &InputGetDeviceOrientation),
    MakeInternalCallEntry("VexelEngine.Display::GetSystemExtImpl", &DisplayGetSystemExt),
    MakeInternalCallEntry("VexelEngine.Display::GetRenderingExtImpl", &DisplayGetRenderingExt),
    MakeInternalCallEntry("VexelEngine.Display::GetRenderingBuffersImpl", &DisplayGetRenderingBuffers),
    MakeInternalCallEntry("VexelEngine.Display::SetRenderingResolutionImpl", &DisplaySetRenderingResolution),
    MakeInternalCallEntry("VexelEngine.Display::ActivateDisplayImpl", &DisplayActivate),
    MakeInternalCallEntry("VexelEngine.Display::SetParamsImpl", &DisplaySetParams),
    MakeInternalCallEntry("VexelEngine.Display::RelativeMouseAtImpl", &DisplayRelativeMouseAt),
    MakeInternalCallEntry("VexelEngine.iOS.Device::get_generation", &DeviceGetGeneration),
    MakeInternalCallEntry("VexelEngine.SystemInfo::get_systemMemorySize", &SystemInfoGetSystemMemorySize),
    MakeInternalCallEntry("VexelEngine.Application::OpenURL", &ApplicationOpenURL),
    MakeInternalCallEntry("VexelEngine.TouchScreenKeyboard::Destroy", &KeyboardDestroy),
};
} // namespace

void RegisterScriptingPlatformBindings()
{
    // Takes the whole table without a separate count, so a new native needs just its function and
    // its entry above.
    RegisterInternalCalls(kEntries);
}
