#pragma once
// The one interface through which the engine draws. This is the part the player loop and engine
// start-up call: frame bracketing, present, device validity, sRGB write, plug-in rendering, screen
// read-back and the per-frame dynamic-buffer and statistics bookkeeping. Operations without a base
// implementation are pure; every concrete device supplies them.
#include <cstdint>

#include "Runtime/Core/Misc/CallbackArray.h"

class DynamicVBO;

class GfxDevice
{
public:
    GfxDevice();
    virtual ~GfxDevice();
    GfxDevice(const GfxDevice&) = delete;
    GfxDevice& operator=(const GfxDevice&) = delete;

    // Forgets cached state; concrete devices extend it.
    virtual void InvalidateState();
    // Bracket native render callbacks: the callback may have changed any state behind our back.
    virtual void BeginPluginRendering();
    virtual void EndPluginRendering();

    // Stores the flag when it changes; devices that keep a projection flip it with the flag.
    virtual void SetInvertProjectionMatrix(bool enabled);
    bool GetInvertProjectionMatrix() const { return m_InvertProjectionMatrix; }

    virtual void SetSRGBWrite(bool enabled) = 0;
    virtual bool GetSRGBWrite() = 0;

    // Ends every geometry job and frees its handle; the base device schedules none.
    virtual void EndAllGeometryJobs();

    // Sets the inside-frame flag; callers call it only while the flag is clear.
    virtual void BeginFrame() = 0;
    // Clears it.
    virtual void EndFrame() = 0;
    virtual void PresentFrame() = 0;
    // Presents through PresentFrame; the present record is not read.
    virtual void PresentFrameSynchronous(const void* presentRecord = nullptr);
    // Tells the dynamic vertex buffer (made on first use) that a frame ended.
    virtual void EndDynamicVBOFrame();
    virtual bool IsValidState() = 0;
    // Tries to recover a lost device; true when it is usable again.
    virtual bool HandleInvalidState();
    // Waits until submitted work is done.
    virtual void FinishRendering() = 0;

    // Reads a rectangle of the current back buffer as 8-bit RGBA; false when it cannot.
    virtual bool ReadScreenPixelsRGBA32(int32_t x, int32_t y, int32_t width, int32_t height,
                                        uint8_t* pixels) = 0;

    // Resets the current frame statistics; the base device keeps none.
    virtual void ResetFrameStats();

    // Hands the event to the registered native plug-in render-event callbacks.
    virtual void IssuePluginRenderEvent(int32_t eventID);

    // Made with VexelNew under kMemGfxDevice; the device deletes it.
    virtual DynamicVBO* CreateDynamicVBO() = 0;
    // The device's dynamic vertex buffer, created on first use; null when the device has none.
    DynamicVBO* GetDynamicVBO();

    bool IsInsideFrame() const { return m_InsideFrame; }
    bool GetWorldWindingFlip() const { return m_WorldWindingFlip; }
    int32_t GetForceCullMode() const { return m_ForceCullMode; }

protected:
    bool m_InsideFrame;
    bool m_InvertProjectionMatrix;
    bool m_WorldWindingFlip;
    // -1: no forced cull mode.
    int32_t m_ForceCullMode;

private:
    DynamicVBO* m_DynamicVBO;
};

// The current device: null until start-up sets it. Callers that may run without a device test
// IsGfxDevicePresent first.
GfxDevice& GetGfxDevice();
GfxDevice* GetGfxDevicePtr();
bool IsGfxDevicePresent();
// Does not take ownership; null clears.
void SetGfxDevice(GfxDevice* device);
// The device that performs the work. Rendering runs on the main thread, so it is the current device.
GfxDevice& GetRealGfxDevice();

// The native plug-ins' render-event dispatch, installed by engine start-up (null: no plug-ins).
typedef void (*PluginRenderEventHandler)(int32_t eventID);
void SetPluginRenderEventHandler(PluginRenderEventHandler handler);

// Native plug-ins' device-event callbacks: the graphics-device event list of the engine callback
// registry (at most kMaxCallback entries).
struct DeviceEventCallbackList
{
    typedef void (*Callback)(int32_t eventType);
    // A full list logs "Callback registration failed. Increase kMaxCallback." and refuses.
    static void Register(Callback callback);
    // Removes the first equal entry, keeping the others in order; an absent callback changes nothing.
    static void Unregister(Callback callback);
};
