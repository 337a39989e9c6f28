/*
 * Creates, connects and destroys the client device, and holds the helpers through which its
 * operations write to a stream. CreateGfxDeviceClient makes the client, then the real device
 * (through the worker when threaded), attaches it, and starts the worker's thread last. After
 * that, data goes into whichever stream m_Stream names, copied, streamed in chunks or passed as an
 * address, and SubmitAndWait blocks until the worker signals. The destructor stops the thread with
 * a quit command before it frees the surfaces, the worker and the real device.
 */
#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"

#include <cstdio>
#include <cstring>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/threaded/GfxCommandPayloads.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceWorker.h"
#include "Runtime/GfxDevice/threaded/ThreadedDisplayList.h"
#include "Runtime/GfxDevice/threaded/ThreadedDynamicVBO.h"
#include "Runtime/Shaders/ShaderDesc/ShaderProgram.h"
#include "Runtime/Shaders/ShaderPropertyBlock.h"

// The layout is ignored. The result is really a ThreadedVertexDeclaration, so it must not be read
// as a VertexDeclaration, and it has to be freed through DestroyVertexDeclaration, which casts it
// back and uses the same memory label.
VertexDeclaration* ThreadedVertexDeclarationCache::CreateVertexDeclaration(const VertexChannelsLayout&)
{
    return reinterpret_cast<VertexDeclaration*>(VexelNew<ThreadedVertexDeclaration>(kMemGfxThread));
}

void ThreadedVertexDeclarationCache::DestroyVertexDeclaration(VertexDeclaration* declaration)
{
    VexelDelete(reinterpret_cast<ThreadedVertexDeclaration*>(declaration), kMemGfxThread);
}

// Two descriptors are the same key only if all their bytes match, padding included. The order is
// by bytes, not by value: on a little-endian machine an int of 256 (00 01 00 00) sorts before 1
// (01 00 00 00). A map needs no more than a consistent order.
template <class Desc> bool GfxDeviceClient::BytewiseLess<Desc>::operator()(const Desc& a, const Desc& b) const
{
    return std::memcmp(&a, &b, sizeof(Desc)) < 0;
}
// The state maps are used in other files too (ClientStateWriters.cpp), which see only the declaration:
// without these the definitions exist only when both files share a batch.
template struct GfxDeviceClient::BytewiseLess<GfxBlendState>;
template struct GfxDeviceClient::BytewiseLess<GfxDepthState>;
template struct GfxDeviceClient::BytewiseLess<GfxStencilState>;
template struct GfxDeviceClient::BytewiseLess<GfxRasterState>;

namespace
{
// Set only for a threaded client, and cleared by that client's destructor.
GfxDeviceClient* gThreadedClient = nullptr;

// The map owns its states through plain pointers, so they are deleted before clear() drops them.
template <class Map> void DeleteStates(Map& map)
{
    for (auto& entry : map)
        VexelDelete(entry.second, kMemGfxThread);
    map.clear();
}

template <class Client> const Client* AsClientState(const void* state)
{
    return static_cast<const Client*>(state);
}
} // namespace

GfxDeviceClient::GfxDeviceClient(bool threaded, bool withWorker) : m_Threaded(threaded), m_Serialize(threaded)
{
    if (threaded)
        m_Queues[0].stream.Create(CrossThreadStreamBuffer::kModeThreaded, kGfxCommandRingSize);
    // Made in both modes, because a direct client can record display lists too. It grows on
    // demand, so it starts at size 0.
    m_Queues[1].stream.Create(CrossThreadStreamBuffer::kModeGrowing, 0);
    // Direct, the worker only replays display lists on the calling thread.
    if (withWorker)
        m_Worker = GfxDeviceWorker::Create(4, &m_Queues[0].stream);
    m_Renderer = 0;
    // ToReal recognises these two surfaces by address, so they stay the same objects for the
    // client's whole life. Their real surfaces are filled in by AttachRealDevice.
    m_BackBufferColor = NewClientSurface(true);
    m_BackBufferColor->backBuffer = 1;
    m_BackBufferDepth = NewClientSurface(false);
    m_BackBufferDepth->backBuffer = 1;
}

GfxDeviceClient::~GfxDeviceClient()
{
    DestroyImmediateModeData();
    if (m_Threaded && m_Worker != nullptr && m_Worker->HasThread())
    {
        // How often the main thread took the device: during play (between the first and the last
        // present) the operations are expected to take it never.
        const HandOverCounts& h = m_HandOvers;
        printf("GfxDevice: device hand-overs to the main thread: %u before the first present, %u between "
               "%u presents, %u after the last; for the client's own operations: %u, %u, %u\n",
               h.all.beforeFirstPresent, h.all.betweenPresents, h.presents, h.all.afterLastPresent,
               h.forOperations.beforeFirstPresent, h.forOperations.betweenPresents,
               h.forOperations.afterLastPresent);
        fflush(stdout);
        // Everything still queued runs first; then the worker leaves its loop and lets go of the device.
        if (m_OwnershipDepth > 0)
        {
            // Nested holds collapse into one: a depth of 3 becomes 1, so the single release below
            // is the outermost one and the worker can have the device for the commands still
            // queued.
            m_OwnershipDepth = 1;
            ReleaseThreadOwnership();
        }
        // Comes before the quit command, because the worker would not read anything written to the
        // ring after it.
        DestroyDynamicVBO();
        // The worker reads queue 0. If m_Stream still named the recording queue, the quit would
        // not reach the worker and the wait would not end.
        m_Stream = &m_Queues[0].stream;
        WriteCommand(kGfxCmd_Quit);
        SubmitAndWait();
        // Nobody reads the ring from here on, so the rest of the teardown must not write commands.
        m_Serialize = false;
    }
    if (gThreadedClient == this)
        gThreadedClient = nullptr;
    // The dynamic vertex buffer forwards to the real device, which goes next.
    DestroyDynamicVBO();
    delete AsClientSurface(m_BackBufferColor);
    delete AsClientSurface(m_BackBufferDepth);
    m_BackBufferColor = nullptr;
    m_BackBufferDepth = nullptr;
    m_DeclarationCache.Clear();
    // A device that the worker owns goes with the worker, so the client's pointer is dropped
    // first; otherwise the block after this one would destroy the device a second time.
    if (m_Worker != nullptr)
    {
        // Joins the thread, takes the device on this thread and destroys it (when it made it).
        if (m_Worker->OwnsRealDevice())
            m_RealDevice = nullptr;
        VexelDelete(m_Worker, kMemGfxThread);
        m_Worker = nullptr;
    }
    if (m_RealDevice != nullptr)
    {
        GfxDevice* real = m_RealDevice;
        m_RealDevice = nullptr;
        if (GetRealGfxDevicePtr() == real)
            DestroyRealGfxDevice();
        else
            VexelDelete(real, kMemGfxDevice);
    }
    DeleteStates(m_RasterStates);
    DeleteStates(m_StencilStates);
    DeleteStates(m_DepthStates);
    DeleteStates(m_BlendStates);
}

// The device is called directly from this thread, so in threaded mode this has to run before
// StartThread. The device must not be null.
void GfxDeviceClient::AttachRealDevice(GfxDevice* device)
{
    m_RealDevice = device;
    m_Renderer = device->GetRenderer();
    m_DeviceTag = device->GetDeviceTag();
    m_DeviceTagExtra = device->GetDeviceTagExtra();
    m_DeviceHandle = device->GetDeviceHandle();
    AsClientSurface(m_BackBufferColor)->realSurface = device->GetBackBufferColorSurface();
    AsClientSurface(m_BackBufferDepth)->realSurface = device->GetBackBufferDepthSurface();
    // The real device starts with its back buffer bound; so does the mirror.
    m_ActiveColor[0] = AsClientSurface(m_BackBufferColor);
    m_ActiveDepth = AsClientSurface(m_BackBufferDepth);
    m_IsThreadable = false;
    // The client issues the geometry-job handles; the real device keeps the jobs by their indices.
    device->GetGeometryJobs().SetHandlesIssuedElsewhere(true);
    if (m_Worker != nullptr && m_Worker->GetRealDevice() == nullptr)
        m_Worker->SetReplayDevice(device);
    NoteBackBufferSize();
}

// Takes the size from the real device's colour surface, not from the client's own, and notes 0 by
// 0 when there is no device or no such surface.
void GfxDeviceClient::NoteBackBufferSize()
{
    const RenderSurfaceBase* color = HasReal() ? Real().GetBackBufferColorSurface() : nullptr;
    m_BackBufferSize.width = color != nullptr ? color->width : 0;
    m_BackBufferSize.height = color != nullptr ? color->height : 0;
}

// Keeps the stream in whole 4-byte words: 5 bytes reserve 8 and the last 3 are zeroed, so no stale
// bytes are sent. The reader has to skip the same padding. If no room is given, nothing is
// written.
void GfxDeviceClient::WriteBytes(const void* data, uint32_t size)
{
    const uint32_t padded = (size + 3u) & ~3u;
    uint8_t* target = static_cast<uint8_t*>(m_Stream->ReserveWrite(padded, 4));
    if (target == nullptr)
        return;
    std::memcpy(target, data, size);
    if (padded != size)
        std::memset(target + size, 0, padded - size);
}

// Unlike WriteBytes this adds no padding after the data, so the reader must use the same size and
// alignment. A size of 0 does not touch the stream, not even to align it.
void GfxDeviceClient::WriteRecords(const void* data, uint32_t size, uint32_t alignment)
{
    if (size == 0)
        return;
    void* target = m_Stream->ReserveWrite(size, alignment);
    if (target != nullptr)
        std::memcpy(target, data, size);
}

void GfxDeviceClient::WriteBufferData(const void* data, uint32_t size, bool pointerMode)
{
    if (pointerMode)
    {
        // Only the address is sent, so the memory is noted as in flight; it has to outlive the
        // worker's read.
        WritePointer(data);
        NoteCallerMemoryInFlight();
        SubmitCommands();
        return;
    }
    // Decided by the stream alone, as the reader decides: only the ring streams (a recording grows, and a
    // command written to the ring while a recording is open is read from the ring).
    if (size > m_Stream->GetHalfSize() && m_Stream->GetMode() == CrossThreadStreamBuffer::kModeThreaded)
    {
        // Exactly half the ring is still copied in one piece; one byte more is streamed. The
        // reader makes the same comparison, so changing it on one side alone would put the two out
        // of step.
        m_Stream->WriteStreamingData(data, size, kGfxStreamAlignment, kGfxStreamChunkSize);
        return;
    }
    // Earlier commands go out first, so the worker can already be consuming them when the reserve
    // below needs room.
    SubmitCommands();
    if (data != nullptr)
        WriteBytes(data, size);
    else if (size > 0)
    {
        // The record has already announced size bytes, so null data is sent as zeros to keep the
        // reader in step: a size of 6 becomes 8 zero bytes.
        void* target = m_Stream->ReserveWrite((size + 3u) & ~3u, 4);
        if (target != nullptr)
            std::memset(target, 0, (size + 3u) & ~3u);
    }
    SubmitCommands();
}

// Chooses once for the whole block, and WriteDataPart follows that choice until the next call.
// totalSize must therefore be the size the reader will test, not that of the first part. Parts
// that are not streamed are left for the caller to submit.
void GfxDeviceClient::BeginDataBlock(uint32_t totalSize)
{
    m_StreamedBlock =
        totalSize > m_Stream->GetHalfSize() && m_Stream->GetMode() == CrossThreadStreamBuffer::kModeThreaded;
    if (!m_StreamedBlock)
        SubmitCommands();
}

void GfxDeviceClient::WriteDataPart(const void* data, uint32_t size)
{
    // The part's own size does not matter here: two parts of three quarters of the half size make
    // a block above the limit, so both are streamed though each alone would fit.
    if (m_StreamedBlock)
        m_Stream->WriteStreamingData(data, size, kGfxStreamAlignment, kGfxStreamChunkSize);
    else if (size > 0)
        WriteBytes(data, size);
}

// The last command written must be one that the worker signals for, or the wait has nothing to end
// it. Without a thread this only submits.
void GfxDeviceClient::SubmitAndWait()
{
    m_Stream->SubmitWrite();
    if (m_Worker != nullptr && m_Worker->HasThread())
        m_Worker->WaitForSignal();
}

bool GfxDeviceClient::CheckComputeCount(int32_t count, const char* operation) const
{
    if (count >= 0 && count <= kMaxComputeConstantBuffers)
        return true;
    ErrorString(
        FormatString("%s refused: %d buffers (at most %d)", operation, count, kMaxComputeConstantBuffers)
            .c_str());
    return false;
}

// The limit is the largest int32_t, because the records hold sizes in that type: 2147483647
// passes, while 2147483648 would turn negative in the cast.
bool GfxDeviceClient::CheckStreamSize(int64_t size, const char* operation) const
{
    if (size >= 0 && size <= 0x7FFFFFFF)
        return true;
    ErrorString(
        FormatString("%s refused: %lld bytes do not fit one command", operation, (long long)size).c_str());
    return false;
}

RenderSurfaceBase* GfxDeviceClient::ToReal(RenderSurfaceBase* surface) const
{
    if (surface == nullptr || !HasReal())
        return nullptr;
    // The real device may replace its back-buffer surfaces (a context's framebuffer is made on first use).
    if (surface == m_BackBufferColor)
        return m_RealDevice->GetBackBufferColorSurface();
    if (surface == m_BackBufferDepth)
        return m_RealDevice->GetBackBufferDepthSurface();
    // Any other surface must be one of the client's own, since the cast relies on it.
    return AsClientSurface(surface)->realSurface;
}

bool GfxDeviceClient::IsRenderTargetSizeSupported(int32_t width, int32_t height, int32_t format,
                                                  uint32_t flags) const
{
    return HasReal() ? Real().IsRenderTargetSizeSupported(width, height, format, flags)
                     : GfxDevice::IsRenderTargetSizeSupported(width, height, format, flags);
}

// Goes through the global real device, not the attached one, so it also works before a device is
// attached. The comparison with this prevents endless recursion if the client itself is registered
// there.
void GfxDeviceClient::ReservedA()
{
    if (GfxDevice* real = GetRealGfxDevicePtr(); real != nullptr && real != this)
        real->ReservedA();
}

int32_t GfxDeviceClient::GetDefaultRenderTextureFormat() const
{
    return HasReal() ? Real().GetDefaultRenderTextureFormat() : GfxDevice::GetDefaultRenderTextureFormat();
}

int32_t GfxDeviceClient::GetDefaultLinearRenderTextureFormat() const
{
    return HasReal() ? Real().GetDefaultLinearRenderTextureFormat()
                     : GfxDevice::GetDefaultLinearRenderTextureFormat();
}

bool GfxDeviceClient::ReservedE()
{
    return HasReal() ? Real().ReservedE() : GfxDevice::ReservedE();
}

DynamicVBO* GfxDeviceClient::CreateDynamicVBO()
{
    return VexelNew<ThreadedDynamicVBO>(kMemGfxDevice, *this);
}

GfxDevice* CreateGfxDeviceClient(int32_t renderer, uint32_t flags)
{
    const bool threaded = (flags & kGfxCreateThreaded) != 0;
    printf("GfxDevice: creating device client; threaded=%i\n", threaded ? 1 : 0);
    fflush(stdout);
    // The client first: a device's construction resets the built-in values the real device then sets up.
    GfxDeviceClient* client = VexelNew<GfxDeviceClient>(kMemGfxDevice, threaded);
    if (!threaded)
    {
        GfxDevice* real = CreateRealGfxDevice(renderer);
        if (real == nullptr)
        {
            VexelDelete(client, kMemGfxDevice);
            return nullptr;
        }
        SetRealGfxDevice(real);
        client->AttachRealDevice(real);
        return client;
    }
    GfxDeviceWorker* worker = client->GetWorker();
    GfxDevice* real = worker != nullptr ? worker->Startup(renderer) : nullptr;
    if (real == nullptr)
    {
        // The client owns its worker, so deleting the client frees both.
        VexelDelete(client, kMemGfxDevice);
        return nullptr;
    }
    client->AttachRealDevice(real);
    // Set before the thread starts: the render thread's own code asks for it.
    gThreadedClient = client;
    if (!worker->StartThread())
    {
        ErrorString("The graphics device worker thread could not be started");
        // The real device is attached and gThreadedClient is set by now. The client's destructor
        // undoes both, so nothing else is released here.
        VexelDelete(client, kMemGfxDevice);
        return nullptr;
    }
    return client;
}

GfxDeviceClient* GetThreadedGfxDeviceClient()
{
    return gThreadedClient;
}

// With no worker and no real device, nothing is serialized, and forwarding calls such as
// GetDefaultRenderTextureFormat give the base class's answers.
GfxDevice* CreateGfxDeviceClientWithoutDevice()
{
    printf("GfxDevice: creating device client; threaded=%i\n", 0);
    GfxDeviceClient* client = VexelNew<GfxDeviceClient>(kMemGfxDevice, false, false);
    client->SetDeviceTag(1);
    return client;
}
