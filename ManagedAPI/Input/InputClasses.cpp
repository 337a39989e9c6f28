/*
 * Thin wrappers through which managed-style classes read input, clocks, random numbers, screen and
 * display state from the engine. A plain call takes one path: the wrapper hands its arguments
 * unchanged to CallInternal, together with the stub naming the engine function, and returns the
 * result. Display adds shared state on top: a static array of wrappers around native handles, its
 * first element as main display, and an event. RecreateDisplayList replaces the array and
 * FireDisplaysUpdated raises the event; methods that use this state call EnsureInitialized first.
 * RegisterInputClasses then publishes the types and their members under managed names.
 */
#include "ManagedAPI/Input/InputClasses.h"

#include <cmath>
#include <cstring>

#include "ManagedAPI/Core/CoreObjects.h"
#include "Platform/Zeptoc/Managed.h"

namespace VexelEngine
{
namespace
{
// Each string spells out the managed type, the method and its parameter types; a trailing & marks
// a by-reference parameter, which the wrapper passes as a pointer. The return type is not in the
// string but given at the CallInternal call, so a changed signature must be changed in both
// places.
InternalCallStub sGetKeyInt("VexelEngine.Input::GetKeyInt(System.Int32)");
InternalCallStub sGetKeyDownInt("VexelEngine.Input::GetKeyDownInt(System.Int32)");
InternalCallStub sGetAxisRaw("VexelEngine.Input::GetAxisRaw(System.String)");
InternalCallStub sGetMouseButton("VexelEngine.Input::GetMouseButton(System.Int32)");
InternalCallStub sGetMouseButtonDown("VexelEngine.Input::GetMouseButtonDown(System.Int32)");
InternalCallStub sGetMouseButtonUp("VexelEngine.Input::GetMouseButtonUp(System.Int32)");
InternalCallStub sGetMousePosition("VexelEngine.Input::INTERNAL_get_mousePosition(VexelEngine.Vector3&)");
InternalCallStub sGetAcceleration("VexelEngine.Input::INTERNAL_get_acceleration(VexelEngine.Vector3&)");
InternalCallStub sGetTouch("VexelEngine.Input::GetTouch(System.Int32)");
InternalCallStub sGetTouchCount("VexelEngine.Input::get_touchCount()");
InternalCallStub sGetDeviceOrientation("VexelEngine.Input::get_deviceOrientation()");
InternalCallStub sGetTime("VexelEngine.Time::get_time()");
InternalCallStub sGetTimeSinceLevelLoad("VexelEngine.Time::get_timeSinceLevelLoad()");
InternalCallStub sGetDeltaTime("VexelEngine.Time::get_deltaTime()");
InternalCallStub sGetTimeScale("VexelEngine.Time::get_timeScale()");
InternalCallStub sRange("VexelEngine.Random::Range(System.Single,System.Single)");
InternalCallStub sRandomRangeInt("VexelEngine.Random::RandomRangeInt(System.Int32,System.Int32)");
InternalCallStub sGetWidth("VexelEngine.Screen::get_width()");
InternalCallStub sGetHeight("VexelEngine.Screen::get_height()");
InternalCallStub sGetDpi("VexelEngine.Screen::get_dpi()");
InternalCallStub sSetSleepTimeout("VexelEngine.Screen::set_sleepTimeout(System.Int32)");
InternalCallStub sGetGeneration("VexelEngine.iOS.Device::get_generation()");
InternalCallStub
    sGetRenderingExt("VexelEngine.Display::GetRenderingExtImpl(System.IntPtr,System.Int32&,System.Int32&)");
InternalCallStub
    sGetSystemExt("VexelEngine.Display::GetSystemExtImpl(System.IntPtr,System.Int32&,System.Int32&)");
InternalCallStub
    sGetRenderingBuffers("VexelEngine.Display::GetRenderingBuffersImpl(System.IntPtr,VexelEngine."
                         "RenderBuffer&,VexelEngine.RenderBuffer&)");
InternalCallStub sActivateDisplay(
    "VexelEngine.Display::ActivateDisplayImpl(System.IntPtr,System.Int32,System.Int32,System.Int32)");
InternalCallStub sSetParams(
    "VexelEngine.Display::SetParamsImpl(System.IntPtr,System.Int32,System.Int32,System.Int32,System.Int32)");
InternalCallStub sSetRenderingResolution(
    "VexelEngine.Display::SetRenderingResolutionImpl(System.IntPtr,System.Int32,System.Int32)");
InternalCallStub sRelativeMouseAt(
    "VexelEngine.Display::RelativeMouseAtImpl(System.Int32,System.Int32,System.Int32&,System.Int32&)");
} // namespace

void Touch::MarshalCopy(const void* from, void* to)
{
    // Touch holds only numbers, so a byte copy is a full copy. Eleven four-byte fields and three
    // eight-byte vectors give 44 + 24 = 68 bytes with no padding. memcpy requires that the two
    // records do not overlap.
    memcpy(to, from, sizeof(Touch));
}

bool Input::GetKeyInt(int32_t key)
{
    // The key code is passed on as it is, with no range check on this side.
    return CallInternal<bool>(sGetKeyInt, key);
}

bool Input::GetKeyDownInt(int32_t key)
{
    return CallInternal<bool>(sGetKeyDownInt, key);
}

float Input::GetAxisRaw(Ref<zeptoc::String> axisName)
{
    // The engine call takes a plain object pointer, so the string is taken out of its Ref and
    // upcast to the base type. The name is not checked here.
    return CallInternal<float>(sGetAxisRaw, static_cast<zeptoc::Object*>(axisName.Get()));
}

bool Input::GetMouseButton(int32_t button)
{
    return CallInternal<bool>(sGetMouseButton, button);
}

bool Input::GetMouseButtonDown(int32_t button)
{
    return CallInternal<bool>(sGetMouseButtonDown, button);
}

bool Input::GetMouseButtonUp(int32_t button)
{
    return CallInternal<bool>(sGetMouseButtonUp, button);
}

void Input::INTERNAL_get_mousePosition(Vector3* value)
{
    CallInternal<void>(sGetMousePosition, value);
}

Vector3 Input::get_mousePosition()
{
    // Zeroed first, so the result is a zero vector if the engine leaves the value unwritten.
    Vector3 value{};
    INTERNAL_get_mousePosition(&value);
    return value;
}

void Input::INTERNAL_get_acceleration(Vector3* value)
{
    CallInternal<void>(sGetAcceleration, value);
}

Vector3 Input::get_acceleration()
{
    Vector3 value{};
    INTERNAL_get_acceleration(&value);
    return value;
}

// The record comes back by value, so a caller holds a snapshot that later frames do not alter. The
// index is not compared with get_touchCount here.
Touch Input::GetTouch(int32_t index)
{
    return CallInternal<Touch>(sGetTouch, index);
}

int32_t Input::get_touchCount()
{
    return CallInternal<int32_t>(sGetTouchCount);
}

int32_t Input::get_deviceOrientation()
{
    return CallInternal<int32_t>(sGetDeviceOrientation);
}

float Time::get_time()
{
    return CallInternal<float>(sGetTime);
}

float Time::get_timeSinceLevelLoad()
{
    return CallInternal<float>(sGetTimeSinceLevelLoad);
}

float Time::get_deltaTime()
{
    return CallInternal<float>(sGetDeltaTime);
}

float Time::get_timeScale()
{
    return CallInternal<float>(sGetTimeScale);
}

float Random::Range(float min, float max)
{
    return CallInternal<float>(sRange, min, max);
}

// The bounds go to the engine in the order given; nothing here swaps them or checks that min is
// below max.
int32_t Random::RandomRangeInt(int32_t min, int32_t max)
{
    return CallInternal<int32_t>(sRandomRangeInt, min, max);
}

int32_t Screen::get_width()
{
    return CallInternal<int32_t>(sGetWidth);
}

int32_t Screen::get_height()
{
    return CallInternal<int32_t>(sGetHeight);
}

float Screen::get_dpi()
{
    return CallInternal<float>(sGetDpi);
}

void Screen::set_sleepTimeout(int32_t timeout)
{
    CallInternal<void>(sSetSleepTimeout, timeout);
}

int32_t iOS::Device::get_generation()
{
    return CallInternal<int32_t>(sGetGeneration);
}

// Wraps a native handle in a new managed object. NewObject is given the class pointer of Display,
// so the class has to be registered before the first call.
Ref<Display> Display::Make(intptr_t nativeDisplay)
{
    Ref<Display> display =
        zeptoc::StaticRefCast<Display>(zeptoc::NewObject(zeptoc::ClassOf<Display>::s_Class));
    display->m_NativeDisplay = nativeDisplay;
    return display;
}

// One display with a null handle until the engine sends its list.
void Display::StaticConstructor()
{
    // NewArray takes the element class, not an array class, and then the length.
    s_Displays = zeptoc::StaticRefCast<zeptoc::TypedArray<Ref<Display>>>(
        zeptoc::NewArray(zeptoc::ClassOf<Display>::s_Class, 1));
    zeptoc::SetArrayReference(s_Displays.Get(), 0, Make(0).Get());
    // The main display is the same object as element 0, not a second wrapper for the same handle.
    s_MainDisplay = s_Displays->At(0);
    // This clears the event, so a handler stored before the static constructor ran would be lost.
    // That is why add_onDisplaysUpdated initialises the class before it adds.
    s_OnDisplaysUpdated = nullptr;
}

// The engine writes both sizes through the pointers; the getters below pass the addresses of
// zeroed locals.
void Display::GetSystemExtImpl(intptr_t nativeDisplay, int32_t* width, int32_t* height)
{
    CallInternal<void>(sGetSystemExt, nativeDisplay, width, height);
}

void Display::GetRenderingExtImpl(intptr_t nativeDisplay, int32_t* width, int32_t* height)
{
    CallInternal<void>(sGetRenderingExt, nativeDisplay, width, height);
}

void Display::GetRenderingBuffersImpl(intptr_t nativeDisplay, RenderBuffer* color, RenderBuffer* depth)
{
    CallInternal<void>(sGetRenderingBuffers, nativeDisplay, color, depth);
}

void Display::SetRenderingResolutionImpl(intptr_t nativeDisplay, int32_t width, int32_t height)
{
    CallInternal<void>(sSetRenderingResolution, nativeDisplay, width, height);
}

// The last three parameters are all int32_t, so a swapped pair would compile without complaint.
// Keep the order width, height, refresh rate, as in the stub's call.
void Display::ActivateDisplayImpl(intptr_t nativeDisplay, int32_t width, int32_t height, int32_t refreshRate)
{
    CallInternal<void>(sActivateDisplay, nativeDisplay, width, height, refreshRate);
}

// Size comes before position here: width and height, then x and y.
void Display::SetParamsImpl(intptr_t nativeDisplay, int32_t width, int32_t height, int32_t x, int32_t y)
{
    CallInternal<void>(sSetParams, nativeDisplay, width, height, x, y);
}

// The one internal call of Display without a native handle: the display is part of the answer, not
// of the question. The return value becomes z in RelativeMouseAt.
int32_t Display::RelativeMouseAtImpl(int32_t x, int32_t y, int32_t* relativeX, int32_t* relativeY)
{
    return CallInternal<int32_t>(sRelativeMouseAt, x, y, relativeX, relativeY);
}

// The engine call reports both dimensions at once, so this getter asks for the pair and drops the
// height. Reading width and height through the two getters therefore makes two engine calls.
int32_t Display::get_renderingWidth()
{
    int32_t width = 0, height = 0;
    GetRenderingExtImpl(m_NativeDisplay, &width, &height);
    return width;
}

int32_t Display::get_renderingHeight()
{
    int32_t width = 0, height = 0;
    GetRenderingExtImpl(m_NativeDisplay, &width, &height);
    return height;
}

int32_t Display::get_systemWidth()
{
    int32_t width = 0, height = 0;
    GetSystemExtImpl(m_NativeDisplay, &width, &height);
    return width;
}

int32_t Display::get_systemHeight()
{
    int32_t width = 0, height = 0;
    GetSystemExtImpl(m_NativeDisplay, &width, &height);
    return height;
}

// Fetches both buffers and returns one of them, as get_depthBuffer does for the other.
RenderBuffer Display::get_colorBuffer()
{
    // Value-initialised because the engine call does not fill in m_RenderTextureInstanceID;
    // without the braces the returned record would carry an indeterminate ID instead of 0.
    RenderBuffer color{}, depth{};
    GetRenderingBuffersImpl(m_NativeDisplay, &color, &depth);
    return color;
}

RenderBuffer Display::get_depthBuffer()
{
    RenderBuffer color{}, depth{};
    GetRenderingBuffersImpl(m_NativeDisplay, &color, &depth);
    return depth;
}

void Display::Activate()
{
    // Equivalent to ActivateWith(0, 0, 60).
    ActivateDisplayImpl(m_NativeDisplay, 0, 0, 60);
}

void Display::ActivateWith(int32_t width, int32_t height, int32_t refreshRate)
{
    ActivateDisplayImpl(m_NativeDisplay, width, height, refreshRate);
}

void Display::SetParams(int32_t width, int32_t height, int32_t x, int32_t y)
{
    SetParamsImpl(m_NativeDisplay, width, height, x, y);
}

void Display::SetRenderingResolution(int32_t width, int32_t height)
{
    SetRenderingResolutionImpl(m_NativeDisplay, width, height);
}

// Packs three integers into one vector: x and y are the relative position, z is the integer
// returned by the engine. The z of the input is ignored. An input of (100.9, -3.7, 5) asks the
// engine about (100, -3).
Vector3 Display::RelativeMouseAt(Vector3 inputMouseCoordinates)
{
    // Truncated toward zero; a value outside int32 saturates rather than being undefined.
    const int32_t x = zeptoc::FloatToInteger<int32_t>(inputMouseCoordinates.x);
    const int32_t y = zeptoc::FloatToInteger<int32_t>(inputMouseCoordinates.y);
    int32_t relativeX = 0, relativeY = 0;
    const int32_t index = RelativeMouseAtImpl(x, y, &relativeX, &relativeY);
    // A float holds integers exactly only up to 16777216 in magnitude; larger results are rounded.
    return Vector3((float)relativeX, (float)relativeY, (float)index);
}

Ref<Display> Display::get_main()
{
    // Runs the static constructor if it has not run yet; before that s_MainDisplay is null.
    zeptoc::EnsureInitialized<Display>();
    return s_MainDisplay;
}

// Hands out the stored array itself, not a copy, so a write to an element is seen by other
// holders. After RecreateDisplayList an earlier caller still holds the old array.
Ref<zeptoc::TypedArray<Ref<Display>>> Display::get_displays()
{
    zeptoc::EnsureInitialized<Display>();
    return s_Displays;
}

void Display::add_onDisplaysUpdated(Ref<DisplaysUpdatedHandler> handler)
{
    zeptoc::EnsureInitialized<Display>();
    zeptoc::AddEventHandler(s_OnDisplaysUpdated, handler.Get());
}

// Initialising first means the removal works on the event as StaticConstructor left it, or as
// later calls changed it.
void Display::remove_onDisplaysUpdated(Ref<DisplaysUpdatedHandler> handler)
{
    zeptoc::EnsureInitialized<Display>();
    zeptoc::RemoveEventHandler(s_OnDisplaysUpdated, handler.Get());
}

// Builds a fresh array with a new wrapper for each handle, in the order given, and makes the first
// one the main display. Handles {5, 9} give two Display objects, with the one for 5 as main.
// Wrappers are not reused, so a Display obtained earlier is a different object even when its
// handle is the same.
void Display::RecreateDisplayList(Ref<zeptoc::TypedArray<intptr_t>> nativeDisplays)
{
    // This must come before the assignments: if the static constructor ran later, it would
    // overwrite the engine's list with the single null-handle display.
    zeptoc::EnsureInitialized<Display>();
    const uint32_t count = nativeDisplays->GetLength();
    s_Displays = zeptoc::StaticRefCast<zeptoc::TypedArray<Ref<Display>>>(
        zeptoc::NewArray(zeptoc::ClassOf<Display>::s_Class, count));
    for (uint32_t i = 0; i < count; ++i)
        zeptoc::SetArrayReference(s_Displays.Get(), i, Make(nativeDisplays->Data()[i]).Get());
    // An empty list is stored before the index fails.
    s_MainDisplay = s_Displays->At(0);
}

// Raises the event without touching the list, so handlers see whatever RecreateDisplayList stored
// last. To show them a new list, that call has to come first.
void Display::FireDisplaysUpdated()
{
    zeptoc::EnsureInitialized<Display>();
    // The event is null while no handler is attached, and Invoke needs an object.
    if (s_OnDisplaysUpdated)
        s_OnDisplaysUpdated->Invoke();
}

// Creates the classes first and adds members afterwards, so types used in signatures, such as the
// Touch returned by GetTouch or the RenderBuffer returned by get_colorBuffer, already have their
// class by then.
void RegisterInputClasses(zeptoc::Image* image)
{
    using zeptoc::ClassBuilder;
    const char* ns = "VexelEngine";
    ClassBuilder<Touch> touch(image, ns, "Touch");
    ClassBuilder<Input> input(image, ns, "Input");
    ClassBuilder<Time> time(image, ns, "Time");
    ClassBuilder<Random> random(image, ns, "Random");
    ClassBuilder<Screen> screen(image, ns, "Screen");
    ClassBuilder<RenderBuffer> renderBuffer(image, ns, "RenderBuffer");
    ClassBuilder<Display> display(image, ns, "Display");
    zeptoc::Class* handler =
        zeptoc::RegisterDelegateType<DisplaysUpdatedHandler>(image, ns, "DisplaysUpdatedHandler");
    // Makes the delegate a nested type of Display in the managed view, although the C++ struct
    // stands outside it. It needs display.Get(), so the Display builder has to come first.
    handler->m_DeclaringClass = display.Get();
    ClassBuilder<iOS::Device> device(image, "VexelEngine.iOS", "Device");

    // The strings are the managed names and can differ from the C++ ones:
    // m_maximumPossiblePressure has a small m after the underscore, the C++ member a capital.
    touch.Field("m_FingerId", &Touch::m_FingerId)
        .Field("m_Position", &Touch::m_Position)
        .Field("m_RawPosition", &Touch::m_RawPosition)
        .Field("m_PositionDelta", &Touch::m_PositionDelta)
        .Field("m_TimeDelta", &Touch::m_TimeDelta)
        .Field("m_TapCount", &Touch::m_TapCount)
        .Field("m_Phase", &Touch::m_Phase)
        .Field("m_Type", &Touch::m_Type)
        .Field("m_Pressure", &Touch::m_Pressure)
        .Field("m_maximumPossiblePressure", &Touch::m_MaximumPossiblePressure)
        .Field("m_Radius", &Touch::m_Radius)
        .Field("m_RadiusVariance", &Touch::m_RadiusVariance)
        .Field("m_AltitudeAngle", &Touch::m_AltitudeAngle)
        .Field("m_AzimuthAngle", &Touch::m_AzimuthAngle)
        .Method<&Touch::GetPosition>("GetPosition")
        .Method<&Touch::GetPhase>("GetPhase");
    input.Method<&Input::GetKeyInt>("GetKeyInt")
        .Method<&Input::GetKeyDownInt>("GetKeyDownInt")
        .Method<&Input::GetAxisRaw>("GetAxisRaw")
        .Method<&Input::GetMouseButton>("GetMouseButton")
        .Method<&Input::GetMouseButtonDown>("GetMouseButtonDown")
        .Method<&Input::GetMouseButtonUp>("GetMouseButtonUp")
        .Method<&Input::INTERNAL_get_mousePosition>("INTERNAL_get_mousePosition")
        .Method<&Input::get_mousePosition>("get_mousePosition")
        .Method<&Input::INTERNAL_get_acceleration>("INTERNAL_get_acceleration")
        .Method<&Input::get_acceleration>("get_acceleration")
        .Method<&Input::GetTouch>("GetTouch")
        .Method<&Input::get_touchCount>("get_touchCount")
        .Method<&Input::get_deviceOrientation>("get_deviceOrientation");
    time.Method<&Time::get_time>("get_time")
        .Method<&Time::get_timeSinceLevelLoad>("get_timeSinceLevelLoad")
        .Method<&Time::get_deltaTime>("get_deltaTime")
        .Method<&Time::get_timeScale>("get_timeScale");
    random.Method<&Random::Range>("Range").Method<&Random::RandomRangeInt>("RandomRangeInt");
    screen.Method<&Screen::get_width>("get_width")
        .Method<&Screen::get_height>("get_height")
        .Method<&Screen::get_dpi>("get_dpi")
        .Method<&Screen::set_sleepTimeout>("set_sleepTimeout");
    renderBuffer.Field("m_RenderTextureInstanceID", &RenderBuffer::m_RenderTextureInstanceID)
        .Field("m_BufferPtr", &RenderBuffer::m_BufferPtr);
    // StaticConstructor is attached here so that EnsureInitialized can run it. Activate is
    // registered twice, as two managed overloads; the longer one is called ActivateWith in C++,
    // which keeps each member pointer unambiguous as a template argument.
    display.Field("nativeDisplay", &Display::m_NativeDisplay)
        .StaticField("displays", &Display::s_Displays)
        .StaticField("_mainDisplay", &Display::s_MainDisplay, zeptoc::kFieldPrivate)
        .StaticField("onDisplaysUpdated", &Display::s_OnDisplaysUpdated, zeptoc::kFieldPrivate)
        .StaticConstructor<&Display::StaticConstructor>()
        .Method<&Display::get_renderingWidth>("get_renderingWidth")
        .Method<&Display::get_renderingHeight>("get_renderingHeight")
        .Method<&Display::get_systemWidth>("get_systemWidth")
        .Method<&Display::get_systemHeight>("get_systemHeight")
        .Method<&Display::get_colorBuffer>("get_colorBuffer")
        .Method<&Display::get_depthBuffer>("get_depthBuffer")
        .Method<&Display::Activate>("Activate")
        .Method<&Display::ActivateWith>("Activate")
        .Method<&Display::SetParams>("SetParams")
        .Method<&Display::SetRenderingResolution>("SetRenderingResolution")
        .Method<&Display::RelativeMouseAt>("RelativeMouseAt")
        .Method<&Display::get_main>("get_main")
        .Method<&Display::get_displays>("get_displays")
        .Method<&Display::add_onDisplaysUpdated>("add_onDisplaysUpdated")
        .Method<&Display::remove_onDisplaysUpdated>("remove_onDisplaysUpdated")
        .Method<&Display::RecreateDisplayList>("RecreateDisplayList")
        .Method<&Display::FireDisplaysUpdated>("FireDisplaysUpdated")
        .Method<&Display::GetSystemExtImpl>("GetSystemExtImpl")
        .Method<&Display::GetRenderingExtImpl>("GetRenderingExtImpl")
        .Method<&Display::GetRenderingBuffersImpl>("GetRenderingBuffersImpl")
        .Method<&Display::SetRenderingResolutionImpl>("SetRenderingResolutionImpl")
        .Method<&Display::ActivateDisplayImpl>("ActivateDisplayImpl")
        .Method<&Display::SetParamsImpl>("SetParamsImpl")
        .Method<&Display::RelativeMouseAtImpl>("RelativeMouseAtImpl");
    device.Method<&iOS::Device::get_generation>("get_generation");
}
} // namespace VexelEngine
