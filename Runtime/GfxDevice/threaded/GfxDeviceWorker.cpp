#include "Runtime/GfxDevice/threaded/GfxDeviceWorker.h"

#include <cstring>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Threads/CrossThreadStreamBuffer.h"
#include "Runtime/Core/Threads/Thread.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/threaded/GfxCommandPayloads.h"
#include "Runtime/GfxDevice/threaded/GfxCommands.h"
#include "Runtime/GfxDevice/threaded/ThreadedDisplayList.h"
#include "Runtime/GfxDevice/threaded/ThreadedResources.h"
#include "Runtime/Shaders/ShaderPropertyBlock.h"

namespace
{
std::atomic<int32_t> gLastCommand{0};

template <class T> const T& Read(CrossThreadStreamBuffer& stream)
{
    static_assert(sizeof(T) % 4 == 0, "stream values are whole words");
    return *static_cast<const T*>(stream.ReserveRead(sizeof(T), alignof(T) >= 8 ? 8 : 4));
}

template <class T> T* ReadPointer(CrossThreadStreamBuffer& stream)
{
    return *static_cast<T* const*>(stream.ReserveRead(8, 8));
}

int32_t ReadInt(CrossThreadStreamBuffer& stream)
{
    return Read<int32_t>(stream);
}

float ReadFloat(CrossThreadStreamBuffer& stream)
{
    return Read<float>(stream);
}

uint32_t RoundUp4(uint32_t size)
{
    return (size + 3u) & ~3u;
}

// A client surface as the real device knows it: the back-buffer ones follow the device's own.
RenderSurfaceBase* ToRealSurface(GfxDevice& device, RenderSurfaceBase* surface)
{
    if (surface == nullptr)
        return nullptr;
    ClientDeviceRenderSurface* client = AsClientSurface(surface);
    if (client->backBuffer != 0)
        return client->colorSurface != 0 ? device.GetBackBufferColorSurface()
                                         : device.GetBackBufferDepthSurface();
    return client->realSurface;
}
} // namespace

GfxDeviceWorker* GfxDeviceWorker::Create(int32_t maxCallDepth, CrossThreadStreamBuffer* mainStream)
{
    return VexelNew<GfxDeviceWorker>(kMemGfxThread, maxCallDepth, mainStream);
}

GfxDeviceWorker::GfxDeviceWorker(int32_t maxCallDepth, CrossThreadStreamBuffer* mainStream)
    : m_TempBuffer(kMemDynamicArray), m_CurrentStream(mainStream), m_MainStream(mainStream),
      m_MaxCallDepth(maxCallDepth > 0 ? maxCallDepth : 0)
{
    if (m_MaxCallDepth > 0)
    {
        m_StreamStack = new CrossThreadStreamBuffer[m_MaxCallDepth];
        m_ListStack = new ThreadedDisplayList*[m_MaxCallDepth]();
    }
}

GfxDeviceWorker::~GfxDeviceWorker()
{
    if (m_Thread != nullptr)
    {
        m_Thread->Join(true);
        VexelDelete(m_Thread, kMemGfxThread);
        m_Thread = nullptr;
    }
    // Replays that never ended keep no list alive.
    while (m_CallDepth > 0)
        PopDisplayList();
    delete[] m_StreamStack;
    delete[] m_ListStack;
    if (m_RealDevice != nullptr && m_OwnsDevice)
    {
        // The deleting thread takes the device (and its context) before destroying it.
        SetGfxThreadToCurrent();
        m_RealDevice->AcquireThreadOwnership();
        if (GetRealGfxDevicePtr() == m_RealDevice)
            DestroyRealGfxDevice();
        else
            VexelDelete(m_RealDevice, kMemGfxDevice);
        m_RealDevice = nullptr;
    }
}

GfxDevice* GfxDeviceWorker::Startup(int32_t renderer)
{
    GfxDevice* device = CreateRealGfxDevice(renderer);
    if (device == nullptr)
        return nullptr;
    m_RealDevice = device;
    m_OwnsDevice = true;
    SetRealGfxDevice(device);
    return device;
}

bool GfxDeviceWorker::StartThread()
{
    if (m_RealDevice == nullptr || m_Thread != nullptr)
        return false;
    m_Thread = VexelNew<Thread>(kMemGfxThread);
    m_Thread->SetName("VexelGfxDeviceWorker");
    // The new thread takes the device over; the calling thread lets go of it first.
    m_RealDevice->ReleaseThreadOwnership();
    if (!m_Thread->Start(&GfxDeviceWorker::ThreadEntry, this, 0, GetThreadProcessor()))
    {
        VexelDelete(m_Thread, kMemGfxThread);
        m_Thread = nullptr;
        m_RealDevice->AcquireThreadOwnership();
        SetGfxThreadToCurrent();
        return false;
    }
    m_Thread->SetPriority(GetThreadPriority());
    return true;
}

void* GfxDeviceWorker::ThreadEntry(void* data)
{
    GfxDeviceWorker* worker = static_cast<GfxDeviceWorker*>(data);
    worker->m_RealDevice->AcquireThreadOwnership();
    SetGfxThreadToCurrent();
    if (worker->m_RealDevice->IsThreadable())
        static_cast<GfxThreadableDevice*>(worker->m_RealDevice)->SetRenderThreadActive(true);
    worker->Run();
    // The context goes back before the thread ends, so the deleting thread can take it.
    worker->m_RealDevice->ReleaseThreadOwnership();
    return nullptr;
}

void GfxDeviceWorker::Run()
{
    while (!m_Quit)
        RunCommands(*m_CurrentStream);
}

int32_t GfxDeviceWorker::GetLastCommand()
{
    return gLastCommand.load(std::memory_order_relaxed);
}

void GfxDeviceWorker::ReportUnhandledCommand(int32_t lastCommand, int32_t command, CrossThreadStreamBuffer&)
{
    ErrorString(FormatString("Gfx command not handled: %d (Last command: %d)", command, lastCommand).c_str());
}

void GfxDeviceWorker::WaitForEvent(uint32_t event)
{
    if (event < 3)
        m_Events[event].WaitForSignal();
}

void GfxDeviceWorker::WaitOnCPUFence(uint32_t fence)
{
    while ((int32_t)(fence - (uint32_t)m_CompletedFences.load(std::memory_order_acquire)) > 0)
        m_Events[2].WaitForSignal();
}

void GfxDeviceWorker::GetLastFrameStats(GfxDeviceStats& stats)
{
    ScopedMutexLock lock(m_StatsMutex);
    GfxDeviceStats::CopyCounters(stats, m_StatsSnapshot);
    GfxDeviceStats::CopyTimes(stats, m_StatsSnapshot);
}

const void* GfxDeviceWorker::ReadBufferData(CrossThreadStreamBuffer& stream, uint32_t size, bool pointerMode)
{
    if (pointerMode)
    {
        const void* data = ReadPointer<const void>(stream);
        stream.ReleaseRead();
        return data;
    }
    if (size > stream.GetHalfSize() && m_CallDepth == 0 &&
        stream.GetMode() == CrossThreadStreamBuffer::kModeThreaded)
    {
        if (!m_TempBuffer.resize_uninitialized(size))
        {
            stream.ReadStreamingData(nullptr, size, kGfxStreamAlignment, kGfxStreamChunkSize);
            return nullptr;
        }
        stream.ReadStreamingData(m_TempBuffer.data(), size, kGfxStreamAlignment, kGfxStreamChunkSize);
        return m_TempBuffer.data();
    }
    stream.ReleaseRead();
    return stream.ReserveRead(RoundUp4(size), 4);
}

bool GfxDeviceWorker::PushDisplayList(ThreadedDisplayList* list)
{
    if (m_CallDepth >= m_MaxCallDepth)
    {
        ErrorString(
            FormatString("Display list replay refused: deeper than %d levels", m_MaxCallDepth).c_str());
        return false;
    }
    m_ListStack[m_CallDepth] = list;
    CrossThreadStreamBuffer& stream = m_StreamStack[m_CallDepth];
    stream.CreateOverMemory(const_cast<uint8_t*>(list->GetData()), list->GetLength());
    m_CurrentStream = &stream;
    ++m_CallDepth;
    return true;
}

void GfxDeviceWorker::PopDisplayList()
{
    if (m_CallDepth <= 0)
    {
        ErrorString("Display list end without a display list being replayed");
        return;
    }
    --m_CallDepth;
    ThreadedDisplayList* list = m_ListStack[m_CallDepth];
    m_ListStack[m_CallDepth] = nullptr;
    m_CurrentStream = m_CallDepth > 0 ? &m_StreamStack[m_CallDepth - 1] : m_MainStream;
    if (list != nullptr)
        list->Release();
}

void GfxDeviceWorker::RunDisplayList(ThreadedDisplayList* list)
{
    if (list == nullptr || m_RealDevice == nullptr)
        return;
    list->AddRef();
    const int32_t depth = m_CallDepth;
    if (!PushDisplayList(list))
    {
        list->Release();
        return;
    }
    // The list's own end brings the depth back.
    while (m_CallDepth > depth && !m_Quit)
        RunCommands(*m_CurrentStream);
}

bool GfxDeviceWorker::CheckOwned(uint32_t id)
{
    if (!m_Lent)
        return true;
    ErrorString(FormatString("Gfx command %u refused: the main thread owns the graphics device", id).c_str());
    return false;
}

void GfxDeviceWorker::RunCommands(CrossThreadStreamBuffer& stream)
{
    // Everything before this command is done with: published before the read below may block, so a
    // writer waiting for ring space is never left waiting on bytes already consumed.
    stream.ReleaseRead();
    const void* idPointer = stream.ReserveRead(4, 4);
    if (idPointer == nullptr)
    {
        m_Quit = true;
        return;
    }
    uint32_t id;
    std::memcpy(&id, idPointer, 4);
    if (IsUnhandledGfxCommand(id))
        ReportUnhandledCommand(gLastCommand.load(std::memory_order_relaxed), (int32_t)id, stream);
    else
        Execute(id, stream);
    gLastCommand.store((int32_t)id, std::memory_order_relaxed);
}

void GfxDeviceWorker::Execute(uint32_t id, CrossThreadStreamBuffer& stream)
{
    GfxDevice& device = *m_RealDevice;
    // Commands of the hand-over and the quit run whoever owns the device; any other is refused while the
    // main thread has it. The payload is still consumed so the stream stays in step.
    const bool lentCommand =
        id == kGfxCmd_AcquireOwnership || id == kGfxCmd_ReleaseOwnership || id == kGfxCmd_Quit;
    const bool run = lentCommand || CheckOwned(id);
    switch (id)
    {
    case kGfxCmd_InvalidateState:
        if (run)
            device.InvalidateState();
        break;
    case kGfxCmd_SetDeviceTag:
    {
        const int32_t tag = ReadInt(stream);
        if (run)
            device.SetDeviceTag(tag);
        break;
    }
    case kGfxCmd_Clear:
    {
        const GfxCmdClear& clear = Read<GfxCmdClear>(stream);
        if (run)
            device.Clear((uint32_t)clear.flags, clear.color, clear.depth, clear.stencil);
        break;
    }
    case kGfxCmd_SetInvertFrontFace:
    {
        const int32_t value = ReadInt(stream);
        if (run)
            device.SetInvertFrontFace(value != 0);
        break;
    }
    case kGfxCmd_SetForceCullMode:
    {
        const int32_t value = ReadInt(stream);
        if (run)
            device.SetForceCullMode(value);
        break;
    }
    case kGfxCmd_SetInvertProjectionMatrix:
    {
        const int32_t value = ReadInt(stream);
        if (run)
            device.SetInvertProjectionMatrix(value != 0);
        break;
    }
    case kGfxCmd_BlendBarrier:
        if (run)
            device.BlendBarrier();
        break;
    case kGfxCmd_CreateBlendState:
    {
        ClientDeviceBlendState* state = ReadPointer<ClientDeviceBlendState>(stream);
        if (run)
            state->realState = device.CreateBlendState(state->desc);
        break;
    }
    case kGfxCmd_CreateDepthState:
    {
        ClientDeviceDepthState* state = ReadPointer<ClientDeviceDepthState>(stream);
        if (run)
            state->realState = device.CreateDepthState(state->desc);
        break;
    }
    case kGfxCmd_CreateStencilState:
    {
        ClientDeviceStencilState* state = ReadPointer<ClientDeviceStencilState>(stream);
        if (run)
            state->realState = device.CreateStencilState(state->desc);
        break;
    }
    case kGfxCmd_CreateRasterState:
    {
        ClientDeviceRasterState* state = ReadPointer<ClientDeviceRasterState>(stream);
        if (run)
            state->realState = device.CreateRasterState(state->desc);
        break;
    }
    case kGfxCmd_SetBlendState:
    {
        const ClientDeviceBlendState* state = ReadPointer<const ClientDeviceBlendState>(stream);
        if (run)
            device.SetBlendState(state != nullptr ? state->realState : nullptr);
        break;
    }
    case kGfxCmd_SetDepthState:
    {
        const ClientDeviceDepthState* state = ReadPointer<const ClientDeviceDepthState>(stream);
        if (run)
            device.SetDepthState(state != nullptr ? state->realState : nullptr);
        break;
    }
    case kGfxCmd_SetStencilState:
    {
        const ClientDeviceStencilState* state = ReadPointer<const ClientDeviceStencilState>(stream);
        const int32_t reference = ReadInt(stream);
        if (run)
            device.SetStencilState(state != nullptr ? state->realState : nullptr, reference);
        break;
    }
    case kGfxCmd_SetRasterState:
    {
        const ClientDeviceRasterState* state = ReadPointer<const ClientDeviceRasterState>(stream);
        if (run)
            device.SetRasterState(state != nullptr ? state->realState : nullptr);
        break;
    }
    case kGfxCmd_SetSRGBWrite:
    {
        const int32_t value = ReadInt(stream);
        if (run)
            device.SetSRGBWrite(value != 0);
        break;
    }
    case kGfxCmd_SetWorldMatrix:
    case kGfxCmd_SetViewMatrix:
    case kGfxCmd_SetProjectionMatrix:
    {
        const Matrix4x4f& matrix = Read<Matrix4x4f>(stream);
        if (!run)
            break;
        if (id == kGfxCmd_SetWorldMatrix)
            device.SetWorldMatrix(matrix);
        else if (id == kGfxCmd_SetViewMatrix)
            device.SetViewMatrix(matrix);
        else
            device.SetProjectionMatrix(matrix);
        break;
    }
    case kGfxCmd_SetLODFade:
        // The fade is a built-in value of the process-wide block, which the client already set on the
        // thread that prepares the shader values; set here as well, both threads would write it.
        ReadFloat(stream);
        break;
    case kGfxCmd_SetWorldWindingFlip:
    {
        const uint8_t flip = *static_cast<const uint8_t*>(stream.ReserveRead(4, 4));
        if (run)
            device.SetWorldWindingFlip(flip != 0);
        break;
    }
    case kGfxCmd_SetViewport:
    case kGfxCmd_SetScissorRect:
    {
        const RectInt& rect = Read<RectInt>(stream);
        if (run && id == kGfxCmd_SetViewport)
            device.SetViewport(rect);
        else if (run)
            device.SetScissorRect(rect);
        break;
    }
    case kGfxCmd_DisableScissor:
        if (run)
            device.DisableScissor();
        break;
    case kGfxCmd_SetTextures:
    {
        const int32_t stage = ReadInt(stream);
        const int32_t count = ReadInt(stream);
        const GfxTextureBinding* bindings =
            count > 0 ? static_cast<const GfxTextureBinding*>(stream.ReserveRead((uint32_t)count * 12u, 4))
                      : nullptr;
        if (run)
            device.SetTextures(stage, count, bindings);
        break;
    }
    case kGfxCmd_SetTextureParams:
    {
        const GfxCmdTextureParams& p = Read<GfxCmdTextureParams>(stream);
        if (run)
            device.SetTextureParams(p.textureID, p.dimension, p.filterMode, p.wrapMode, p.anisoLevel,
                                    p.mipBias, p.hasMipMaps != 0, p.extra);
        break;
    }
    case kGfxCmd_CreateGpuProgram:
    {
        const GfxCmdCreateGpuProgram& p = Read<GfxCmdCreateGpuProgram>(stream);
        GpuProgram* program = run ? device.CreateGpuProgram(p.source, *p.output) : nullptr;
        // Stored before the reply: the semaphore orders it for the waiting writer.
        *p.result = program;
        stream.ReleaseRead();
        m_ReplySemaphore.Signal();
        break;
    }
    case kGfxCmd_SetShadersMainThread:
    {
        GfxCmdShaders shaders = Read<GfxCmdShaders>(stream);
        const uint8_t* values[kShaderStageCount] = {};
        for (int32_t i = 0; i < kShaderStageCount; ++i)
            if (shaders.sizes[i] > 0)
                values[i] =
                    static_cast<const uint8_t*>(stream.ReserveRead(RoundUp4((uint32_t)shaders.sizes[i]), 4));
        if (run && device.IsThreadable())
            static_cast<GfxThreadableDevice&>(device).SetShadersThreadable(shaders.programs, shaders.params,
                                                                           values);
        break;
    }
    case kGfxCmd_DestroySubProgram:
    {
        ShaderDesc::SubProgram* program = ReadPointer<ShaderDesc::SubProgram>(stream);
        if (run)
            device.DestroySubProgram(program);
        break;
    }
    case kGfxCmd_RegisterConstantBuffer:
    {
        const int32_t name = ReadInt(stream);
        const int32_t size = ReadInt(stream);
        if (run)
            device.RegisterConstantBuffer(name, size);
        break;
    }
    case kGfxCmd_AddBatchStats:
    case kGfxCmd_AddDynamicBatchStats:
    {
        const int32_t a = ReadInt(stream);
        const int32_t b = ReadInt(stream);
        const int32_t c = ReadInt(stream);
        if (run && id == kGfxCmd_AddBatchStats)
            device.AddBatchStats(a, b, c);
        else if (run)
            device.AddDynamicBatchStats(a, b, c);
        break;
    }
    case kGfxCmd_ReleaseThreadSharedObjectA:
    case kGfxCmd_ReleaseThreadSharedObjectB:
    case kGfxCmd_ReleaseThreadSharedObjectC:
    {
        ThreadSharedObject* object = ReadPointer<ThreadSharedObject>(stream);
        // The reference is the stream's: dropped also while the device is lent.
        if (id == kGfxCmd_ReleaseThreadSharedObjectA)
            device.ReleaseThreadSharedObjectA(object);
        else if (id == kGfxCmd_ReleaseThreadSharedObjectB)
            device.ReleaseThreadSharedObjectB(object);
        else
            device.ReleaseThreadSharedObjectC(object);
        break;
    }
    case kGfxCmd_EndAllGeometryJobs:
        if (run)
            device.EndAllGeometryJobs();
        break;
    case kGfxCmd_SetShaderProperties:
    {
        const int32_t entries = ReadInt(stream);
        const int32_t words = ReadInt(stream);
        const ShaderPropertyBlock::Entry* entryData =
            entries > 0 ? static_cast<const ShaderPropertyBlock::Entry*>(
                              stream.ReserveRead((uint32_t)entries * sizeof(ShaderPropertyBlock::Entry), 4))
                        : nullptr;
        const uint32_t* valueData =
            words > 0 ? static_cast<const uint32_t*>(stream.ReserveRead((uint32_t)words * 4u, 4)) : nullptr;
        if (run)
            device.SetShaderProperties(ShaderPropertyBlock(entryData, entries, valueData, words));
        break;
    }
    case kGfxCmd_SetDebugLabel1:
    {
        const int32_t texture = ReadInt(stream);
        const int32_t length = ReadInt(stream);
        const char* text = static_cast<const char*>(stream.ReserveRead(RoundUp4((uint32_t)length), 4));
        if (run)
            device.SetDebugLabel1(texture, text);
        break;
    }
    case kGfxCmd_SetDebugLabel2:
    case kGfxCmd_SetDebugLabel3:
    case kGfxCmd_SetDebugLabel4:
    case kGfxCmd_SetDebugLabel5:
    {
        struct alignas(8) Fixed
        {
            void* object;
            int32_t length;
        };
        const Fixed fixed = Read<Fixed>(stream);
        const char* text = static_cast<const char*>(stream.ReserveRead(RoundUp4((uint32_t)fixed.length), 4));
        if (!run)
            break;
        if (id == kGfxCmd_SetDebugLabel2)
            device.SetDebugLabel2(ToRealSurface(device, static_cast<RenderSurfaceBase*>(fixed.object)), text);
        else if (id == kGfxCmd_SetDebugLabel3)
            device.SetDebugLabel3(RealIndexBuffer(static_cast<IndexBuffer*>(fixed.object)), text);
        else if (id == kGfxCmd_SetDebugLabel4)
            device.SetDebugLabel4(RealVertexBuffer(static_cast<VertexBuffer*>(fixed.object)), text);
        else
            device.SetDebugLabel5(static_cast<GpuProgram*>(fixed.object), text);
        break;
    }
    case kGfxCmd_IncrementSetPassCount:
        if (run)
            device.IncrementSetPassCount();
        break;
    case kGfxCmd_CreateRenderColorSurface:
    {
        ClientDeviceRenderSurface* surface = ReadPointer<ClientDeviceRenderSurface>(stream);
        const GfxCmdCreateColorSurface& p = Read<GfxCmdCreateColorSurface>(stream);
        if (run)
            surface->realSurface = device.CreateRenderColorSurface(
                p.textureID, p.width, p.height, p.samples, p.depth, p.dimension, p.format, p.createFlags);
        break;
    }
    case kGfxCmd_CreateRenderDepthSurface:
    {
        ClientDeviceRenderSurface* surface = ReadPointer<ClientDeviceRenderSurface>(stream);
        const GfxCmdCreateDepthSurface& p = Read<GfxCmdCreateDepthSurface>(stream);
        if (run)
            surface->realSurface = device.CreateRenderDepthSurface(p.textureID, p.width, p.height, p.samples,
                                                                   p.dimension, p.depthFormat, p.createFlags);
        break;
    }
    case kGfxCmd_DestroyRenderSurface:
    case kGfxCmd_DeallocRenderSurface:
    {
        ClientDeviceRenderSurface* surface = ReadPointer<ClientDeviceRenderSurface>(stream);
        if (run && surface->realSurface != nullptr)
        {
            if (id == kGfxCmd_DestroyRenderSurface)
                device.DestroyRenderSurface(surface->realSurface);
            else
                device.DeallocRenderSurface(surface->realSurface);
        }
        delete surface;
        break;
    }
    case kGfxCmd_DiscardContents:
    {
        ClientDeviceRenderSurface* surface = ReadPointer<ClientDeviceRenderSurface>(stream);
        if (run)
            device.DiscardContents(ToRealSurface(device, surface));
        break;
    }
    case kGfxCmd_SetRenderTargets:
    {
        RenderTargetSetup setup = Read<RenderTargetSetup>(stream);
        const int32_t count = setup.colorCount < 0 ? 0 : (setup.colorCount > 8 ? 8 : setup.colorCount);
        for (int32_t i = 0; i < count; ++i)
        {
            RenderSurfaceBase* surface = ToRealSurface(device, setup.color[i]);
            setup.color[i] = surface != nullptr ? surface : device.GetBackBufferColorSurface();
        }
        RenderSurfaceBase* depth = ToRealSurface(device, setup.depth);
        setup.depth = depth != nullptr ? depth : device.GetBackBufferDepthSurface();
        if (run)
            device.SetRenderTargets(setup);
        break;
    }
    case kGfxCmd_ResolveColorSurface:
    case kGfxCmd_ResolveSurfaceIntoTexture:
    {
        ClientDeviceRenderSurface* a = ReadPointer<ClientDeviceRenderSurface>(stream);
        ClientDeviceRenderSurface* b = ReadPointer<ClientDeviceRenderSurface>(stream);
        if (run && id == kGfxCmd_ResolveColorSurface)
            device.ResolveColorSurface(ToRealSurface(device, a), ToRealSurface(device, b));
        else if (run)
            device.ResolveSurfaceIntoTexture(ToRealSurface(device, a), ToRealSurface(device, b));
        break;
    }
    case kGfxCmd_SetSurfaceHint:
    {
        ClientDeviceRenderSurface* surface = ReadPointer<ClientDeviceRenderSurface>(stream);
        const int32_t a = ReadInt(stream);
        const int32_t b = ReadInt(stream);
        if (run)
            device.SetSurfaceHint(ToRealSurface(device, surface), a, b);
        break;
    }
    case kGfxCmd_DeleteTexture:
    {
        const int32_t texture = ReadInt(stream);
        if (run)
            device.DeleteTexture(texture);
        break;
    }
    case kGfxCmd_UploadTexture2D:
    {
        const GfxCmdUploadTexture2D p = Read<GfxCmdUploadTexture2D>(stream);
        const uint8_t* data = static_cast<const uint8_t*>(
            ReadBufferData(stream, (uint32_t)p.dataSize, (p.uploadFlags & 1u) != 0));
        if (run && data != nullptr)
            device.UploadTexture2D(p.textureID, p.dimension, data, p.dataSize, p.width, p.height, p.format,
                                   p.mipCount, p.uploadFlags, p.extra, p.colorSpace);
        m_TempBuffer.clear_dealloc();
        break;
    }
    case kGfxCmd_UploadTextureSubData2D:
    {
        const GfxCmdUploadTextureSubData2D p = Read<GfxCmdUploadTextureSubData2D>(stream);
        const uint8_t* data =
            static_cast<const uint8_t*>(ReadBufferData(stream, (uint32_t)p.dataSize, false));
        if (run && data != nullptr)
            device.UploadTextureSubData2D(p.textureID, data, p.dataSize, p.mipLevel, p.x, p.y, p.width,
                                          p.height, p.format, p.colorSpace);
        m_TempBuffer.clear_dealloc();
        break;
    }
    case kGfxCmd_BeginFrame:
        if (run)
            device.BeginFrame();
        break;
    case kGfxCmd_EndFrame:
        if (run)
            device.EndFrame();
        break;
    case kGfxCmd_PresentFrame:
    {
        const GfxCmdPresentHeader header = Read<GfxCmdPresentHeader>(stream);
        const void* record = header.hasRecord != 0 ? stream.ReserveRead(kGfxPresentRecordSize, 4) : nullptr;
        if (run)
        {
            if (record != nullptr)
                device.PresentFrameSynchronous(record);
            else
                device.PresentFrame();
        }
        stream.ReleaseRead();
        if ((header.signalWhenDone & 1u) != 0)
            m_Events[0].Signal();
        break;
    }
    case kGfxCmd_FinishRendering:
        if (run)
            device.FinishRendering();
        m_ReplySemaphore.Signal();
        break;
    case kGfxCmd_InsertCPUFence:
        stream.ReleaseRead();
        m_CompletedFences.fetch_add(1, std::memory_order_release);
        m_Events[2].Signal();
        break;
    case kGfxCmd_ReadScreenPixelsRGBA32:
    {
        const GfxCmdReadPixels& p = Read<GfxCmdReadPixels>(stream);
        *p.result = run && device.ReadScreenPixelsRGBA32(p.x, p.y, p.width, p.height, p.destination);
        stream.ReleaseRead();
        m_ReplySemaphore.Signal();
        break;
    }
    case kGfxCmd_RefreshBackBuffer:
    {
        const uint64_t key = Read<uint64_t>(stream);
        if (run)
            device.RefreshBackBuffer(key);
        m_ReplySemaphore.Signal();
        break;
    }
    case kGfxCmd_ResetFrameStats:
        if (run)
            device.ResetFrameStats();
        break;
    case kGfxCmd_BeginFrameStats:
        if (run)
            device.BeginFrameStats();
        break;
    case kGfxCmd_EndFrameStats:
        if (run)
            device.EndFrameStats();
        break;
    case kGfxCmd_SaveFrameStats:
        if (run)
            device.SaveFrameStats();
        break;
    case kGfxCmd_RestoreFrameStats:
        if (run)
            device.RestoreFrameStats();
        break;
    case kGfxCmd_SynchronizeFrameStats:
    {
        ScopedMutexLock lock(m_StatsMutex);
        GfxDeviceStats::CopyCounters(m_StatsSnapshot, device.GetFrameStats());
        GfxDeviceStats::CopyTimes(m_StatsSnapshot, device.GetFrameStats());
        break;
    }
    case kGfxCmd_SetGlobalDepthBias:
    {
        const float bias = ReadFloat(stream);
        const float slope = ReadFloat(stream);
        if (run)
            device.SetGlobalDepthBias(bias, slope);
        break;
    }
    case kGfxCmd_SetWireframe:
    {
        const int32_t value = ReadInt(stream);
        if (run)
            device.SetWireframe(value != 0);
        break;
    }
    case kGfxCmd_Quit:
        m_Quit = true;
        stream.ReleaseRead();
        m_ReplySemaphore.Signal();
        break;
    case kGfxCmd_CreateIndexBuffer:
    {
        ThreadedIndexBuffer* buffer = ReadPointer<ThreadedIndexBuffer>(stream);
        if (run)
            buffer->realBuffer = device.CreateIndexBuffer();
        break;
    }
    case kGfxCmd_CreateVertexBuffer:
    {
        ThreadedVertexBuffer* buffer = ReadPointer<ThreadedVertexBuffer>(stream);
        if (run)
            buffer->realBuffer = device.CreateVertexBuffer();
        break;
    }
    case kGfxCmd_UpdateIndexBuffer:
    case kGfxCmd_UpdateVertexBuffer:
    {
        const GfxCmdUpdateBuffer p = Read<GfxCmdUpdateBuffer>(stream);
        const void* data =
            p.hasData != 0 ? ReadBufferData(stream, (uint32_t)p.size, (p.flags & 1u) != 0) : nullptr;
        if (!run)
            break;
        if (id == kGfxCmd_UpdateIndexBuffer)
            device.UpdateIndexBuffer(static_cast<ThreadedIndexBuffer*>(p.wrapper)->realBuffer, p.usage,
                                     p.updateMode, p.size, data, p.flags);
        else
            device.UpdateVertexBuffer(static_cast<ThreadedVertexBuffer*>(p.wrapper)->realBuffer, p.usage,
                                      p.updateMode, p.size, data, p.flags);
        break;
    }
    case kGfxCmd_EndIndexBufferWrite:
    case kGfxCmd_EndVertexBufferWrite:
    {
        const GfxCmdEndBufferWrite p = Read<GfxCmdEndBufferWrite>(stream);
        const void* data = ReadBufferData(stream, (uint32_t)p.size, false);
        if (!run || data == nullptr)
            break;
        const bool index = id == kGfxCmd_EndIndexBufferWrite;
        const int64_t total = index ? static_cast<ThreadedIndexBuffer*>(p.wrapper)->GetBufferSize()
                                    : static_cast<ThreadedVertexBuffer*>(p.wrapper)->GetBufferSize();
        // Offsets are unsigned here: one near 2^64 fails the first test instead of wrapping the sum.
        if ((uint64_t)p.offset > (uint64_t)total || (uint64_t)p.size > (uint64_t)total - (uint64_t)p.offset)
        {
            ErrorString(index ? "Illegal offset/size in BeginWriteIndices()"
                              : "Illegal offset/size in BeginWriteVertices()");
            break;
        }
        void* target =
            index ? device.BeginIndexBufferWrite(static_cast<ThreadedIndexBuffer*>(p.wrapper)->realBuffer,
                                                 p.offset, p.size)
                  : device.BeginVertexBufferWrite(static_cast<ThreadedVertexBuffer*>(p.wrapper)->realBuffer,
                                                  p.offset, p.size);
        if (target == nullptr)
            break;
        std::memcpy(target, data, (size_t)p.size);
        if (index)
            device.EndIndexBufferWrite(static_cast<ThreadedIndexBuffer*>(p.wrapper)->realBuffer, p.size);
        else
            device.EndVertexBufferWrite(static_cast<ThreadedVertexBuffer*>(p.wrapper)->realBuffer, p.size);
        break;
    }
    case kGfxCmd_DeleteIndexBuffer:
    {
        ThreadedIndexBuffer* buffer = ReadPointer<ThreadedIndexBuffer>(stream);
        if (run && buffer->realBuffer != nullptr)
            device.DeleteIndexBuffer(buffer->realBuffer);
        VexelDelete(buffer, kMemGfxThread);
        break;
    }
    case kGfxCmd_DeleteVertexBuffer:
    {
        ThreadedVertexBuffer* buffer = ReadPointer<ThreadedVertexBuffer>(stream);
        if (run && buffer->realBuffer != nullptr)
            device.DeleteVertexBuffer(buffer->realBuffer);
        VexelDelete(buffer, kMemGfxThread);
        break;
    }
    case kGfxCmd_GetVertexDeclaration:
    {
        ThreadedVertexDeclaration* declaration = ReadPointer<ThreadedVertexDeclaration>(stream);
        const VertexChannelsLayout& layout = Read<VertexChannelsLayout>(stream);
        if (run)
            declaration->realDeclaration = device.GetVertexDeclaration(layout);
        break;
    }
    case kGfxCmd_DrawBuffers:
    {
        const GfxCmdDrawBuffers p = Read<GfxCmdDrawBuffers>(stream);
        VertexStreamSource streams[8];
        const int32_t streamCount = p.streamCount < 0 ? 0 : (p.streamCount > 8 ? 8 : p.streamCount);
        if (p.streamCount > 0)
        {
            const VertexStreamSource* source = static_cast<const VertexStreamSource*>(
                stream.ReserveRead((uint32_t)p.streamCount * sizeof(VertexStreamSource), 8));
            for (int32_t i = 0; i < streamCount; ++i)
            {
                streams[i] = source[i];
                streams[i].buffer = RealVertexBuffer(source[i].buffer);
            }
        }
        const DrawBuffersRange* ranges =
            p.rangeCount > 0 ? static_cast<const DrawBuffersRange*>(
                                   stream.ReserveRead((uint32_t)p.rangeCount * sizeof(DrawBuffersRange), 4))
                             : nullptr;
        if (run)
            device.DrawBuffers(RealIndexBuffer(p.indexBuffer), streams, streamCount, ranges, p.rangeCount,
                               RealDeclaration(p.declaration), p.channels);
        break;
    }
    case kGfxCmd_DynamicVBOChunkData:
    {
        const GfxCmdDynamicVBOChunk p = Read<GfxCmdDynamicVBOChunk>(stream);
        DynamicVBO* vbo = run ? device.GetDynamicVBO() : nullptr;
        // The worker's own chunk record: the real buffer keeps its chunk-info for it between requests.
        const bool got =
            vbo != nullptr && vbo->GetChunk(p.stride, p.vertexCount, p.indexCount, p.topology, &m_VBOChunk);
        if (!got)
        {
            m_VBOChunk.vertexData = nullptr;
            m_VBOChunk.indexData = nullptr;
        }
        // A chunk the real buffer refused still has its data consumed, so the stream stays in step.
        if (p.vertexCount > 0)
            stream.ReadStreamingData(m_VBOChunk.vertexData, p.vertexCount * p.stride, kGfxStreamAlignment,
                                     kGfxStreamChunkSize);
        if (p.indexCount > 0)
            stream.ReadStreamingData(got ? m_VBOChunk.indexData : nullptr, p.indexCount * 2u,
                                     kGfxStreamAlignment, kGfxStreamChunkSize);
        if (got)
            vbo->ReleaseChunk(m_VBOChunk, p.vertexCount, p.indexCount);
        m_VBOChunkDrawable = got;
        break;
    }
    case kGfxCmd_DynamicVBODrawChunk:
    {
        const GfxCmdDynamicVBODraw p = Read<GfxCmdDynamicVBODraw>(stream);
        DynamicVBO* vbo = run && m_VBOChunkDrawable ? device.GetDynamicVBO() : nullptr;
        if (vbo != nullptr)
            vbo->DrawChunk(m_VBOChunk, p.channels, RealDeclaration(p.declaration), p.stride, p.firstVertex,
                           p.vertexCount, p.firstIndex, p.indexCount);
        break;
    }
    case kGfxCmd_EndDynamicVBOFrame:
        if (run)
            device.EndDynamicVBOFrame();
        break;
    case kGfxCmd_AllocRenderSurface:
    {
        ClientDeviceRenderSurface* surface = ReadPointer<ClientDeviceRenderSurface>(stream);
        const uint8_t color = *static_cast<const uint8_t*>(stream.ReserveRead(4, 4));
        if (run)
            surface->realSurface = device.AllocRenderSurface(color != 0);
        break;
    }
    case kGfxCmd_CopyRenderSurfaceDesc:
    {
        ClientDeviceRenderSurface* destination = ReadPointer<ClientDeviceRenderSurface>(stream);
        ClientDeviceRenderSurface* source = ReadPointer<ClientDeviceRenderSurface>(stream);
        RenderSurfaceBase* realDestination = ToRealSurface(device, destination);
        RenderSurfaceBase* realSource = ToRealSurface(device, source);
        if (run && realDestination != nullptr && realSource != nullptr)
            device.CopyRenderSurfaceDesc(realDestination, realSource);
        break;
    }
    case kGfxCmd_CallDisplayList:
    {
        ThreadedDisplayList* list = ReadPointer<ThreadedDisplayList>(stream);
        if (list == nullptr)
            break;
        list->PatchFromStream(stream);
        // A call on the main stream brought its reference; one recorded in a list takes its own, since
        // every replay of the outer list ends this one once.
        const bool nested = m_CallDepth > 0;
        if (nested)
            list->AddRef();
        if (!PushDisplayList(list))
            list->Release();
        break;
    }
    case kGfxCmd_EndDisplayList:
        PopDisplayList();
        break;
    case kGfxCmd_AcquireOwnership:
        // The main thread gave the device back.
        device.AcquireThreadOwnership();
        SetGfxThreadToCurrent();
        m_Lent = false;
        m_ReplySemaphore.Signal();
        break;
    case kGfxCmd_ReleaseOwnership:
        device.ReleaseThreadOwnership();
        m_Lent = true;
        stream.ReleaseRead();
        m_ReplySemaphore.Signal();
        break;
    case kGfxCmd_IssuePluginRenderEvent:
    {
        const int32_t event = ReadInt(stream);
        if (run)
            device.IssuePluginRenderEvent(event);
        break;
    }
    case kGfxCmd_IssueRenderEventCallback:
    {
        RenderEventCallback callback = *static_cast<const RenderEventCallback*>(stream.ReserveRead(8, 8));
        const int32_t event = ReadInt(stream);
        if (run && callback != nullptr)
            device.IssueRenderEventCallback(callback, event);
        break;
    }
    case kGfxCmd_DrawNullGeometry:
    case kGfxCmd_DrawNullGeometryIndirect:
    {
        const int32_t a = ReadInt(stream);
        const int32_t b = ReadInt(stream);
        const int32_t c = ReadInt(stream);
        if (run && id == kGfxCmd_DrawNullGeometry)
            device.DrawNullGeometry(a, b, c);
        else if (run)
            device.DrawNullGeometryIndirect(a, b, c);
        break;
    }
    case kGfxCmd_SetStereoTarget:
    case kGfxCmd_DisplayExtensionEventA:
    case kGfxCmd_DisplayExtensionEventB:
    case kGfxCmd_DisplayExtensionEventC:
    case kGfxCmd_ReservedG:
    {
        const int32_t value = ReadInt(stream);
        if (!run)
            break;
        if (id == kGfxCmd_SetStereoTarget)
            device.SetStereoTarget(value);
        else if (id == kGfxCmd_DisplayExtensionEventA)
            device.DisplayExtensionEventA(value);
        else if (id == kGfxCmd_DisplayExtensionEventB)
            device.DisplayExtensionEventB(value);
        else if (id == kGfxCmd_DisplayExtensionEventC)
            device.DisplayExtensionEventC(value);
        else
            device.ReservedG(value);
        break;
    }
    default:
        // Operations the client hands over by lending the device never reach the stream.
        ReportUnhandledCommand(gLastCommand.load(std::memory_order_relaxed), (int32_t)id, stream);
        break;
    }
}
