/*
 * Chooses the renderer and creation flags at start-up, creates the graphics device and keeps the
 * process-wide pointers to it. Factories and a client request must be in place before
 * InitializeGfxDevice, which turns the selected API into a renderer, builds the flags and stores
 * what CreateClientGfxDevice returns as the current device. The real device is tracked apart from
 * the current one, together with the thread that registered it, and lookups of it fall back to the
 * current device while none is set.
 */
#include "Runtime/GfxDevice/GfxDeviceSetup.h"

#include <atomic>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Misc/EngineCallbackRegistry.h"
#include "Runtime/Core/Threads/ThreadId.h"
#include "Runtime/Core/Utilities/CommandLine.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/PlatformQueries.h"
#include "Runtime/GfxDevice/TextureIdMap.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"
#include "Runtime/GfxTypes/GraphicsCaps.h"

namespace
{
GfxDevice* gCurrentDevice = nullptr;
GfxDevice* gRealDevice = nullptr;
// A separate flag is needed because a pthread id has no portable value meaning "none".
std::atomic<bool> gGfxThreadSet{false};
// Read by the dev builds' GL call check on whatever thread calls GL.
std::atomic<ThreadId> gGfxThread{};
int32_t gThreadingMode = 0;
int32_t gThreadingRequest = 3;
uint32_t gLastCreationFlags = 0;
// -1: the start-up's own choice; else the flags the player's -gfx-client option asks for.
int32_t gClientRequest = -1;

GfxDeviceFactory gGLESFactory = nullptr;
GfxDeviceFactory gMetalFactory = nullptr;

// For the renderers listed here, start-up sets the direct flag only when the threading request is
// 0; the others get it whatever the request.
bool RendererNeedsThreadRequestForDirect(int32_t renderer)
{
    switch (renderer)
    {
    case 0:
    case 1:
    case 2:
    case 6:
    case 12:
    case 13:
    case 14:
    case 18:
    case 20:
        return true;
    default:
        return false;
    }
}
} // namespace

// All OpenGL ES renderers share one slot, so a later registration replaces the earlier one; the
// factory is told the exact renderer when it is called.
bool RegisterGfxDeviceFactory(int32_t renderer, GfxDeviceFactory factory)
{
    if (IsGfxRendererOpenGLES(renderer))
        gGLESFactory = factory;
    else if (renderer == kGfxRendererMetal)
        gMetalFactory = factory;
    else
    {
        ErrorString(FormatString("No graphics device can be registered for renderer %d", renderer).c_str());
        return false;
    }
    return true;
}

int32_t GetRendererForRenderingAPI(int32_t api)
{
    switch (api)
    {
    case 2:
        return kGfxRendererOpenGLES20;
    case 3:
        return kGfxRendererOpenGLES3x;
    case 4:
        return kGfxRendererMetal;
    default:
        return kGfxRendererNull;
    }
}

GfxDevice* CreateRealGfxDevice(int32_t renderer)
{
    if (IsGfxRendererOpenGLES(renderer))
        return gGLESFactory != nullptr ? gGLESFactory(renderer) : nullptr;
    if (renderer == kGfxRendererMetal)
        return gMetalFactory != nullptr ? gMetalFactory(renderer) : nullptr;
    return nullptr;
}

GfxDevice* CreateClientGfxDevice(int32_t renderer, uint32_t flags)
{
    // Direct is tested first and wins over the worker flags: direct combined with
    // kGfxCreateNoWorker still yields the factory's device, or null if none is registered.
    if ((flags & kGfxCreateDirect) != 0)
        return CreateRealGfxDevice(renderer);
    // A threaded client needs a reader of its stream on another thread; without one it would hang once
    // the stream is full.
    if ((flags & kGfxCreateThreaded) != 0 && (flags & (kGfxCreateNoWorker | kGfxCreateWorkerOnCaller)) != 0)
    {
        ErrorString(FormatString("A threaded graphics device client needs its worker on its own thread "
                                 "(creation flags %u refused)",
                                 flags)
                        .c_str());
        return nullptr;
    }
    if ((flags & kGfxCreateNoWorker) != 0)
        return CreateGfxDeviceClientWithoutDevice();
    return CreateGfxDeviceClient(renderer, flags);
}

void SetGfxClientRequest(int32_t request)
{
    gClientRequest = request;
}

uint32_t GetLastGfxDeviceCreationFlags()
{
    return gLastCreationFlags;
}

bool InitializeGfxDevice()
{
    // Engine start-up has loaded the player settings with the global managers before this runs.
    EngineCallbackRegistry::Get().m_BeforeGfxDeviceCreated.Invoke();
    gThreadingRequest = 0;
    const int32_t processors = GetProcessorCount();
    const bool interactive = IsInteractiveSession();
    uint32_t threadFlag = 0;
    if (gThreadingRequest == 1)
        threadFlag = 1;
    else
        threadFlag = (processors > 1 && interactive && gThreadingRequest != 2) ? 1 : 0;
    const int32_t renderer = GetRendererForRenderingAPI(GetSelectedRenderingAPI());
    uint32_t flags = threadFlag;
    // With the request at 0 this adds the direct flag for any renderer. On 4 processors in an
    // interactive session, threadFlag is 1 and flags become 1 | kGfxCreateDirect.
    if (!RendererNeedsThreadRequestForDirect(renderer) || gThreadingRequest == 0)
        flags |= kGfxCreateDirect;
    // A client request replaces the computed flags instead of adding to them. 0 counts as a
    // request: no bit is set, so creation goes to CreateGfxDeviceClient.
    if (gClientRequest >= 0)
        flags = (uint32_t)gClientRequest;
    // Stored before creation, so the flags can still be read after a failed attempt.
    gLastCreationFlags = flags;
    GfxDevice* device = CreateClientGfxDevice(renderer, flags);
    SetGfxDevice(device);
    UpdateRenderPathSupport(GetGraphicsCaps());
    CreateTextureIdMap();
    return device != nullptr;
}

// Dereferences without a check; call it only once IsGfxDevicePresent returns true.
GfxDevice& GetGfxDevice()
{
    return *gCurrentDevice;
}

GfxDevice* GetGfxDevicePtr()
{
    return gCurrentDevice;
}

GfxDevice& GetGfxDeviceUnchecked()
{
    return *gCurrentDevice;
}

bool IsGfxDevicePresent()
{
    return gCurrentDevice != nullptr;
}

void SetGfxDevice(GfxDevice* device)
{
    gCurrentDevice = device;
}

GfxDevice& GetRealGfxDevice()
{
    return *GetRealGfxDevicePtr();
}

GfxDevice* GetRealGfxDevicePtr()
{
    // Without a separate real device, as after a direct creation, the current device serves as
    // both.
    return gRealDevice != nullptr ? gRealDevice : gCurrentDevice;
}

GfxDevice& GetRealGfxDeviceUnchecked()
{
    return *GetRealGfxDevicePtr();
}

// Call this on the thread that will use the device, since the caller is recorded as the graphics
// thread, even when device is null.
void SetRealGfxDevice(GfxDevice* device)
{
    gRealDevice = device;
    SetGfxThreadToCurrent();
}

// Clears whichever pointers match, possibly both, and deletes nothing.
void ForgetGfxDevice(GfxDevice* device)
{
    if (gCurrentDevice == device)
        gCurrentDevice = nullptr;
    if (gRealDevice == device)
        gRealDevice = nullptr;
}

void SetGfxThreadToCurrent()
{
    gGfxThread.store(CurrentThreadId());
    gGfxThreadSet.store(true);
}

bool IsGfxThreadSet()
{
    return gGfxThreadSet.load();
}

bool IsGfxThreadCurrentOrUnset()
{
    // Until a thread has been recorded, every thread passes, so calls made early in start-up are
    // accepted.
    if (!gGfxThreadSet.load(std::memory_order_relaxed))
        return true;
    return pthread_equal(gGfxThread.load(std::memory_order_relaxed), CurrentThreadId()) != 0;
}

void DestroyRealGfxDevice()
{
    // Only a device set through SetRealGfxDevice is deleted; one held just as the current device
    // is left alone.
    if (gRealDevice == nullptr)
        return;
    VexelDelete(gRealDevice, kMemGfxDevice);
    gRealDevice = nullptr;
}

// Only stored for GetGfxThreadingMode; the flags in InitializeGfxDevice come from
// gThreadingRequest instead.
void SetGfxThreadingMode(int32_t mode)
{
    gThreadingMode = mode;
}

int32_t GetGfxThreadingMode()
{
    return gThreadingMode;
}

void DeviceEventCallbackList::Register(Callback callback)
{
    EngineCallbackRegistry::Get().m_GfxDeviceEvent.Register(callback);
}

void DeviceEventCallbackList::Unregister(Callback callback)
{
    EngineCallbackRegistry::Get().m_GfxDeviceEvent.Unregister(callback);
}

// Both GUID halves must match, otherwise the caller gets null. The result points to a shared
// object that the caller must not free.
const VexelGraphicsPluginInterface* GetGraphicsPluginInterface(uint64_t guidHigh, uint64_t guidLow)
{
    if (guidHigh != kVexelGraphicsInterfaceGUIDHigh || guidLow != kVexelGraphicsInterfaceGUIDLow)
        return nullptr;
    return &GetPluginGraphicsInterface();
}
