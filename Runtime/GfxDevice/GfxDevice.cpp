#include "Runtime/GfxDevice/GfxDevice.h"

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Misc/EngineCallbackRegistry.h"
#include "Runtime/GfxDevice/DynamicVBO.h"

namespace
{
GfxDevice* gCurrentDevice = nullptr;
PluginRenderEventHandler gPluginRenderEventHandler = nullptr;
} // namespace

GfxDevice::GfxDevice()
    : m_InsideFrame(false), m_InvertProjectionMatrix(false), m_WorldWindingFlip(false), m_ForceCullMode(-1),
      m_DynamicVBO(nullptr)
{
}

GfxDevice::~GfxDevice()
{
    VexelDelete(m_DynamicVBO, kMemGfxDevice);
    // Never left behind as the current device.
    if (gCurrentDevice == this)
        gCurrentDevice = nullptr;
}

void GfxDevice::InvalidateState()
{
    m_WorldWindingFlip = false;
    m_ForceCullMode = -1;
}

void GfxDevice::BeginPluginRendering()
{
    InvalidateState();
}

void GfxDevice::EndPluginRendering()
{
    InvalidateState();
}

void GfxDevice::SetInvertProjectionMatrix(bool enabled)
{
    if (enabled == m_InvertProjectionMatrix)
        return;
    m_InvertProjectionMatrix = enabled;
}

void GfxDevice::EndAllGeometryJobs() {}

void GfxDevice::PresentFrameSynchronous(const void*)
{
    PresentFrame();
}

void GfxDevice::EndDynamicVBOFrame()
{
    if (DynamicVBO* vbo = GetDynamicVBO())
        vbo->EndOfFrame();
}

bool GfxDevice::HandleInvalidState()
{
    return true;
}

void GfxDevice::ResetFrameStats() {}

void GfxDevice::IssuePluginRenderEvent(int32_t eventID)
{
    if (gPluginRenderEventHandler != nullptr)
        gPluginRenderEventHandler(eventID);
}

DynamicVBO* GfxDevice::GetDynamicVBO()
{
    if (m_DynamicVBO == nullptr)
        m_DynamicVBO = CreateDynamicVBO();
    return m_DynamicVBO;
}

GfxDevice& GetGfxDevice()
{
    return *gCurrentDevice;
}

GfxDevice* GetGfxDevicePtr()
{
    return gCurrentDevice;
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
    return *gCurrentDevice;
}

void SetPluginRenderEventHandler(PluginRenderEventHandler handler)
{
    gPluginRenderEventHandler = handler;
}

void DeviceEventCallbackList::Register(Callback callback)
{
    EngineCallbackRegistry::Get().m_GfxDeviceEvent.Register(callback);
}

void DeviceEventCallbackList::Unregister(Callback callback)
{
    EngineCallbackRegistry::Get().m_GfxDeviceEvent.Unregister(callback);
}
