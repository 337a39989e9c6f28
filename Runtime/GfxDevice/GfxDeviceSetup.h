#pragma once
// Creation of the graphics device at start-up and the global current and real device handles.
#include <cstdint>

#include "Runtime/Core/Misc/PluginInterfaceRegistry.h"

class GfxDevice;

// Makes the device for a renderer id; null when it cannot.
typedef GfxDevice* (*GfxDeviceFactory)(int32_t renderer);

// Backends register at start-up by an explicit call: 8, 11 and 17 are the OpenGL ES device's renderers,
// 16 the Metal device's. Other renderer ids are refused (logged). Null unregisters.
bool RegisterGfxDeviceFactory(int32_t renderer, GfxDeviceFactory factory);

// Creates the device for the selected rendering API and makes it current; false (the current device
// null) when none could be made. Run once by the platform layer's graphics start-up.
bool InitializeGfxDevice();
// The renderer id of a rendering API: 2 -> 8, 3 -> 11, 4 -> 16, anything else 4 (no device).
int32_t GetRendererForRenderingAPI(int32_t api);
// The device of a renderer id from its registered factory; null for any other renderer.
GfxDevice* CreateRealGfxDevice(int32_t renderer);
// The device of a renderer behind the device client. Flags: 1 threaded, 4 no client (the real device
// itself), 8 no worker (a client without a real device), 16 the worker on the creating thread. A threaded
// client with 8 or 16 is refused (it would have no reader); the threaded client is not built, so flag 1
// alone is refused too. Null when refused or when the real device cannot be made.
GfxDevice* CreateClientGfxDevice(int32_t renderer, uint32_t flags);
// The player's -gfx-client choice: the flags InitializeGfxDevice then passes instead of its own (-1:
// its own choice).
void SetGfxClientRequest(int32_t request);
// The flags InitializeGfxDevice passed to CreateClientGfxDevice last (0 before).
uint32_t GetLastGfxDeviceCreationFlags();
constexpr uint32_t kGfxCreateThreaded = 1;
constexpr uint32_t kGfxCreateDirect = 4;
constexpr uint32_t kGfxCreateNoWorker = 8;
constexpr uint32_t kGfxCreateWorkerOnCaller = 16;

// The current device: null until start-up sets it. Callers that may run without a device test
// IsGfxDevicePresent first.
GfxDevice& GetGfxDevice();
GfxDevice* GetGfxDevicePtr();
GfxDevice& GetGfxDeviceUnchecked();
bool IsGfxDevicePresent();
// Does not take ownership; null clears.
void SetGfxDevice(GfxDevice* device);
// The real device registered by the render-thread worker, else the current device.
GfxDevice& GetRealGfxDevice();
GfxDevice* GetRealGfxDevicePtr();
GfxDevice& GetRealGfxDeviceUnchecked();
void SetRealGfxDevice(GfxDevice* device);
// Called by a device as it is destroyed: it stops being the current or the real device.
void ForgetGfxDevice(GfxDevice* device);
void SetGfxThreadToCurrent();
bool IsGfxThreadSet();
// True on the recorded graphics thread, and on any thread while none is recorded.
bool IsGfxThreadCurrentOrUnset();
// Destroys a registered real device and clears the registration.
void DestroyRealGfxDevice();
void SetGfxThreadingMode(int32_t mode);
int32_t GetGfxThreadingMode();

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

// The graphics interface native plug-ins are given: the plug-in registry's one record.
typedef PluginGraphicsInterface VexelGraphicsPluginInterface;
constexpr uint64_t kVexelGraphicsInterfaceGUIDHigh = kPluginGraphicsInterfaceGUID.m_High;
constexpr uint64_t kVexelGraphicsInterfaceGUIDLow = kPluginGraphicsInterfaceGUID.m_Low;
// The table, or null for another identifier.
const VexelGraphicsPluginInterface* GetGraphicsPluginInterface(uint64_t guidHigh, uint64_t guidLow);
