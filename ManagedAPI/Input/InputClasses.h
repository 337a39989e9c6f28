#pragma once
// The per-frame inputs and clocks of "VexelEngine.dll": Input, the Touch record, Time, Random, Screen,
// Display with its render-buffer record, and iOS.Device. Everything reaches the engine through
// internal-call stubs; the values change only between frames.
#include <cstdint>

#include "ManagedAPI/Math/Vectors.h"
#include "Platform/Zeptoc/Delegate.h"
#include "Platform/Zeptoc/Zeptoc.h"

namespace VexelEngine
{
using zeptoc::Ref;

// 68 bytes: the first 68 bytes of the platform layer's touch slot, copied as they are.
struct Touch
{
    int32_t m_FingerId;
    Vector2 m_Position;
    Vector2 m_RawPosition;
    Vector2 m_PositionDelta;
    float m_TimeDelta;
    int32_t m_TapCount;
    int32_t m_Phase;
    int32_t m_Type;
    float m_Pressure;
    float m_MaximumPossiblePressure;
    float m_Radius;
    float m_RadiusVariance;
    float m_AltitudeAngle;
    float m_AzimuthAngle;

    Vector2 GetPosition() const { return m_Position; }
    int32_t GetPhase() const { return m_Phase; }
    // Conversion to and from the native record: a plain copy both ways.
    static void MarshalCopy(const void* from, void* to);
};
static_assert(sizeof(Touch) == 68, "the touch record is 68 bytes");

struct Input : zeptoc::Object
{
    static bool GetKeyInt(int32_t key);
    static bool GetKeyDownInt(int32_t key);
    static float GetAxisRaw(Ref<zeptoc::String> axisName);
    static bool GetMouseButton(int32_t button);
    static bool GetMouseButtonDown(int32_t button);
    static bool GetMouseButtonUp(int32_t button);
    static void INTERNAL_get_mousePosition(Vector3* value);
    static Vector3 get_mousePosition();
    static void INTERNAL_get_acceleration(Vector3* value);
    static Vector3 get_acceleration();
    static Touch GetTouch(int32_t index);
    static int32_t get_touchCount();
    static int32_t get_deviceOrientation();
};

struct Time : zeptoc::Object
{
    static float get_time();
    static float get_timeSinceLevelLoad();
    static float get_deltaTime();
    static float get_timeScale();
};

// No fields; the game makes one instance and uses the static draws.
struct Random : zeptoc::Object
{
    static float Range(float min, float max);
    static int32_t RandomRangeInt(int32_t min, int32_t max);
};

struct Screen : zeptoc::Object
{
    static int32_t get_width();
    static int32_t get_height();
    static float get_dpi();
    static void set_sleepTimeout(int32_t timeout);
};

// A display's colour or depth buffer: a render-texture instance ID the display call leaves as it
// is, then the native buffer.
struct RenderBuffer
{
    int32_t m_RenderTextureInstanceID;
    void* m_BufferPtr;
};

struct Display;
struct DisplaysUpdatedHandler : zeptoc::DelegateOf<void()>
{
};

struct Display : zeptoc::Object
{
    intptr_t m_NativeDisplay;

    static inline Ref<zeptoc::TypedArray<Ref<Display>>> s_Displays;
    static inline Ref<Display> s_MainDisplay;
    static inline Ref<DisplaysUpdatedHandler> s_OnDisplaysUpdated;

    static void StaticConstructor();
    static Ref<Display> Make(intptr_t nativeDisplay);

    int32_t get_renderingWidth();
    int32_t get_renderingHeight();
    int32_t get_systemWidth();
    int32_t get_systemHeight();
    RenderBuffer get_colorBuffer();
    RenderBuffer get_depthBuffer();
    void Activate();
    void ActivateWith(int32_t width, int32_t height, int32_t refreshRate);
    void SetParams(int32_t width, int32_t height, int32_t x, int32_t y);
    void SetRenderingResolution(int32_t width, int32_t height);
    static Vector3 RelativeMouseAt(Vector3 inputMouseCoordinates);
    static Ref<Display> get_main();
    static Ref<zeptoc::TypedArray<Ref<Display>>> get_displays();
    static void add_onDisplaysUpdated(Ref<DisplaysUpdatedHandler> handler);
    static void remove_onDisplaysUpdated(Ref<DisplaysUpdatedHandler> handler);

    // Called by the engine when the displays change.
    static void RecreateDisplayList(Ref<zeptoc::TypedArray<intptr_t>> nativeDisplays);
    static void FireDisplaysUpdated();

    // The internal calls, the native display first.
    static void GetSystemExtImpl(intptr_t nativeDisplay, int32_t* width, int32_t* height);
    static void GetRenderingExtImpl(intptr_t nativeDisplay, int32_t* width, int32_t* height);
    static void GetRenderingBuffersImpl(intptr_t nativeDisplay, RenderBuffer* color, RenderBuffer* depth);
    static void SetRenderingResolutionImpl(intptr_t nativeDisplay, int32_t width, int32_t height);
    static void ActivateDisplayImpl(intptr_t nativeDisplay, int32_t width, int32_t height,
                                    int32_t refreshRate);
    static void SetParamsImpl(intptr_t nativeDisplay, int32_t width, int32_t height, int32_t x, int32_t y);
    static int32_t RelativeMouseAtImpl(int32_t x, int32_t y, int32_t* relativeX, int32_t* relativeY);
};

namespace iOS
{
struct Device : zeptoc::Object
{
    static int32_t get_generation();
};
} // namespace iOS

void RegisterInputClasses(zeptoc::Image* image);
} // namespace VexelEngine
