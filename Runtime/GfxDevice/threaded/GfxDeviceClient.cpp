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

VertexDeclaration* ThreadedVertexDeclarationCache::CreateVertexDeclaration(const VertexChannelsLayout&)
{
    return reinterpret_cast<VertexDeclaration*>(VexelNew<ThreadedVertexDeclaration>(kMemGfxThread));
}

void ThreadedVertexDeclarationCache::DestroyVertexDeclaration(VertexDeclaration* declaration)
{
    VexelDelete(reinterpret_cast<ThreadedVertexDeclaration*>(declaration), kMemGfxThread);
}

template <class Desc> bool GfxDeviceClient::BytewiseLess<Desc>::operator()(const Desc& a, const Desc& b) const
{
    return std::memcmp(&a, &b, sizeof(Desc)) < 0;
}

namespace
{
GfxDeviceClient* gThreadedClient = nullptr;

ClientDeviceRenderSurface* NewClientSurface(bool color)
{
    ClientDeviceRenderSurface* surface = new ClientDeviceRenderSurface();
    surface->samples = 1;
    surface->colorSurface = color ? 1 : 0;
    surface->dimension = 2;
    return surface;
}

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
    m_Queues[1].stream.Create(CrossThreadStreamBuffer::kModeGrowing, 0);
    // Direct, the worker only replays display lists on the calling thread.
    if (withWorker)
        m_Worker = GfxDeviceWorker::Create(4, &m_Queues[0].stream);
    m_Renderer = 0;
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
        // Everything still queued runs first; then the worker leaves its loop and lets go of the device.
        if (m_OwnershipDepth > 0)
        {
            m_OwnershipDepth = 1;
            ReleaseThreadOwnership();
        }
        DestroyDynamicVBO();
        m_Stream = &m_Queues[0].stream;
        WriteCommand(kGfxCmd_Quit);
        SubmitAndWait();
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
    if (m_Worker != nullptr && m_Worker->GetRealDevice() == nullptr)
        m_Worker->SetReplayDevice(device);
    NoteBackBufferSize();
}

void GfxDeviceClient::NoteBackBufferSize()
{
    const RenderSurfaceBase* color = HasReal() ? Real().GetBackBufferColorSurface() : nullptr;
    m_BackBufferSize.width = color != nullptr ? color->width : 0;
    m_BackBufferSize.height = color != nullptr ? color->height : 0;
}

bool GfxDeviceClient::BeginRecording()
{
    if (m_RecordingDepth > 0)
    {
        ErrorString("A display list is already being recorded: a second recording cannot begin");
        return false;
    }
    GfxCommandQueue& previous = *m_CurrentQueue;
    m_RecordingDepth = 1;
    m_IsRecording = true;
    m_CurrentQueue = &m_Queues[1];
    m_CurrentQueue->Reset();
    std::memcpy(m_CurrentQueue->stageActive, previous.stageActive, sizeof(previous.stageActive));
    m_Stream = &m_CurrentQueue->stream;
    m_Serialize = true;
    return true;
}

bool GfxDeviceClient::EndRecording(ThreadedDisplayList** outList, const void* propertySource)
{
    if (outList != nullptr)
        *outList = nullptr;
    if (m_RecordingDepth <= 0)
    {
        ErrorString("No display list is being recorded");
        return false;
    }
    WriteCommand(kGfxCmd_EndDisplayList);
    GfxCommandQueue& queue = *m_CurrentQueue;
    const bool failed = queue.recordingFailed;
    ThreadedDisplayList* list = VexelNew<ThreadedDisplayList>(kMemGfxThread, queue.stream.GetBuffer(),
                                                              queue.stream.GetWritePosition(), queue);
    queue.Reset();
    m_RecordingDepth = 0;
    m_IsRecording = false;
    m_Serialize = m_Threaded && m_OwnershipDepth <= 0;
    m_CurrentQueue = &m_Queues[0];
    m_Stream = &m_Queues[0].stream;
    // Issued once in every case; a failed one then goes with that replay.
    list->Call(static_cast<const ShaderDesc::PropertySheet*>(propertySource));
    if (failed)
    {
        list->Release();
        return false;
    }
    if (outList != nullptr)
        *outList = list;
    else
        list->Release();
    return true;
}

void GfxDeviceClient::RestoreStageFlags(const uint8_t* stages)
{
    std::memcpy(m_CurrentQueue->stageActive, stages, sizeof(m_CurrentQueue->stageActive));
}

void GfxDeviceClient::NoteCalledList(ThreadedDisplayList* list)
{
    if (m_RecordingDepth > 0)
        m_CurrentQueue->calledLists.push_back(list);
}

void GfxDeviceClient::NoteCallerMemoryInFlight()
{
    // A recording's own blocks are noted when the list is called from the main stream.
    if (m_Stream != &m_Queues[0].stream)
        return;
    m_CallerMemoryEnd = m_Stream->GetWritePosition();
    m_CallerMemoryInFlight = true;
}

bool GfxDeviceClient::CallerMemoryInFlight()
{
    if (!m_CallerMemoryInFlight)
        return false;
    // The worker releases the bytes of a command as it reads them, a pointer before the device call that
    // reads through it; only bytes of a later command show that the call has returned. Until then the
    // mark lies at most a ring ahead of the released position.
    const CrossThreadStreamBuffer& stream = m_Queues[0].stream;
    if (m_CallerMemoryEnd - stream.GetPublishedReadPosition() <= stream.GetCurrentSize())
        return true;
    m_CallerMemoryInFlight = false;
    return false;
}

void GfxDeviceClient::ReleaseSharedThreaded(GfxCommand id, ThreadSharedObject* object)
{
    if (object == nullptr)
        return;
    // Mesh data is written again every frame: while this reference waited for the worker, each write
    // would copy the whole mesh. Its data went into the stream by copy, so unless the worker may still
    // read caller memory, nothing needs it any more.
    if (id == kGfxCmd_ReleaseThreadSharedObjectA && !CallerMemoryInFlight())
    {
        object->Release();
        return;
    }
    // Never into a recording: every call of the list would give the reference back again.
    MainStreamScope mainStream(*this);
    WriteCommand(id);
    WritePointer(object);
}

GfxDeviceClient::DeviceLoan::DeviceLoan(GfxDeviceClient& owner)
    : client(owner), borrowed(owner.m_Threaded && owner.m_Serialize)
{
    // What runs on the device now is not in the recording.
    owner.MarkRecordingFailed();
    if (borrowed)
        client.AcquireThreadOwnership();
}

GfxDeviceClient::DeviceLoan::~DeviceLoan()
{
    if (borrowed)
        client.ReleaseThreadOwnership();
}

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

void GfxDeviceClient::WriteBufferData(const void* data, uint32_t size, bool pointerMode)
{
    if (pointerMode)
    {
        WritePointer(data);
        NoteCallerMemoryInFlight();
        SubmitCommands();
        return;
    }
    if (size > m_Stream->GetHalfSize() && m_RecordingDepth == 0 &&
        m_Stream->GetMode() == CrossThreadStreamBuffer::kModeThreaded)
    {
        m_Stream->WriteStreamingData(data, size, kGfxStreamAlignment, kGfxStreamChunkSize);
        return;
    }
    SubmitCommands();
    if (data != nullptr)
        WriteBytes(data, size);
    else if (size > 0)
    {
        void* target = m_Stream->ReserveWrite((size + 3u) & ~3u, 4);
        if (target != nullptr)
            std::memset(target, 0, (size + 3u) & ~3u);
    }
    SubmitCommands();
}

void GfxDeviceClient::WriteDebugLabel(GfxCommand id, const void* object, const char* label)
{
    const char* text = label != nullptr ? label : "";
    const uint32_t length = (uint32_t)std::strlen(text) + 1;
    WriteCommand(id);
    struct alignas(8) Fixed
    {
        const void* object;
        int32_t length;
    } fixed = {object, (int32_t)length};
    static_assert(sizeof(Fixed) == 16, "a label's fixed part is 16 bytes");
    WriteValue(fixed);
    WriteBytes(text, length);
}

void GfxDeviceClient::SubmitAndWait()
{
    m_Stream->SubmitWrite();
    if (m_Worker != nullptr && m_Worker->HasThread())
        m_Worker->WaitForSignal();
}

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
    return AsClientSurface(surface)->realSurface;
}

// State, frame set-up and render states.

void GfxDeviceClient::InvalidateState()
{
    if (m_Serialize)
    {
        GfxDevice::InvalidateState();
        m_World.SetIdentity();
        m_View.SetIdentity();
        m_ProjectionAsSet.SetIdentity();
        m_DeviceProjection.SetIdentity();
        m_ViewProjection.SetIdentity();
        m_WorldView.SetIdentity();
        m_MatrixDirty = 7;
        WriteCommand(kGfxCmd_InvalidateState);
        return;
    }
    GfxDevice::InvalidateState();
    m_World.SetIdentity();
    m_View.SetIdentity();
    m_ProjectionAsSet.SetIdentity();
    m_DeviceProjection.SetIdentity();
    m_ViewProjection.SetIdentity();
    m_WorldView.SetIdentity();
    m_MatrixDirty = 7;
    if (HasReal())
        Real().InvalidateState();
}

void GfxDeviceClient::SetDeviceTag(int32_t tag)
{
    if (m_Serialize)
    {
        m_DeviceTag = tag;
        WriteCommand(kGfxCmd_SetDeviceTag);
        WriteValue<int32_t>(tag);
        return;
    }
    m_DeviceTag = tag;
    if (HasReal())
        Real().SetDeviceTag(tag);
}

void GfxDeviceClient::Clear(uint32_t clearFlags, const float* color, float depth, int32_t stencil)
{
    if (m_Serialize)
    {
        GfxCmdClear clear = {(int32_t)clearFlags, {0, 0, 0, 0}, depth, stencil};
        if (color != nullptr)
            std::memcpy(clear.color, color, sizeof(clear.color));
        WriteCommand(kGfxCmd_Clear);
        WriteValue(clear);
        SubmitCommands();
        return;
    }
    if (HasReal())
        Real().Clear(clearFlags, color, depth, stencil);
}

void GfxDeviceClient::SetInvertProjectionMatrix(bool enabled)
{
    if (enabled == m_InvertProjectionMatrix)
        return;
    // The built-in values are one block per process: the real device flips them, the mirror only
    // follows the flag and its own matrices.
    m_InvertProjectionMatrix = enabled;
    if (m_Serialize)
    {
        WriteCommand(kGfxCmd_SetInvertProjectionMatrix);
        WriteValue<int32_t>(enabled ? 1 : 0);
    }
    else if (HasReal())
        Real().SetInvertProjectionMatrix(enabled);
}

void GfxDeviceClient::BlendBarrier()
{
    if (m_Serialize)
    {
        WriteCommand(kGfxCmd_BlendBarrier);
        return;
    }
    if (HasReal())
        Real().BlendBarrier();
}

// One client object per descriptor; the real state is made on the worker, or at once without one.
template <class Map, class CreateReal>
std::remove_pointer_t<typename Map::mapped_type>*
GfxDeviceClient::CreateClientState(Map& states, const typename Map::key_type& state, GfxCommand command,
                                   CreateReal createReal)
{
    auto found = states.find(state);
    if (found != states.end())
        return found->second;
    auto* client = VexelNew<std::remove_pointer_t<typename Map::mapped_type>>(kMemGfxThread);
    client->desc = state;
    states.emplace(state, client);
    if (m_Serialize)
    {
        WriteCommand(command);
        WritePointer(client);
        SubmitCommands();
    }
    else
        client->realState = HasReal() ? createReal(state) : nullptr;
    return client;
}

DeviceBlendState* GfxDeviceClient::CreateBlendState(const GfxBlendState& state)
{
    return reinterpret_cast<DeviceBlendState*>(
        CreateClientState(m_BlendStates, state, kGfxCmd_CreateBlendState,
                          [this](const GfxBlendState& desc) { return Real().CreateBlendState(desc); }));
}

DeviceDepthState* GfxDeviceClient::CreateDepthState(const GfxDepthState& state)
{
    return reinterpret_cast<DeviceDepthState*>(
        CreateClientState(m_DepthStates, state, kGfxCmd_CreateDepthState,
                          [this](const GfxDepthState& desc) { return Real().CreateDepthState(desc); }));
}

DeviceStencilState* GfxDeviceClient::CreateStencilState(const GfxStencilState& state)
{
    return reinterpret_cast<DeviceStencilState*>(
        CreateClientState(m_StencilStates, state, kGfxCmd_CreateStencilState,
                          [this](const GfxStencilState& desc) { return Real().CreateStencilState(desc); }));
}

DeviceRasterState* GfxDeviceClient::CreateRasterState(const GfxRasterState& state)
{
    return reinterpret_cast<DeviceRasterState*>(
        CreateClientState(m_RasterStates, state, kGfxCmd_CreateRasterState,
                          [this](const GfxRasterState& desc) { return Real().CreateRasterState(desc); }));
}

void GfxDeviceClient::SetBlendState(const DeviceBlendState* state)
{
    if (m_Serialize)
    {
        WriteCommand(kGfxCmd_SetBlendState);
        WritePointer(state);
        return;
    }
    if (HasReal())
        Real().SetBlendState(
            state != nullptr ? reinterpret_cast<const ClientDeviceBlendState*>(state)->realState : nullptr);
}

void GfxDeviceClient::SetRasterState(const DeviceRasterState* state)
{
    if (m_Serialize)
    {
        WriteCommand(kGfxCmd_SetRasterState);
        WritePointer(state);
        return;
    }
    if (HasReal())
        Real().SetRasterState(
            state != nullptr ? reinterpret_cast<const ClientDeviceRasterState*>(state)->realState : nullptr);
}

void GfxDeviceClient::SetDepthState(const DeviceDepthState* state)
{
    if (m_Serialize)
    {
        WriteCommand(kGfxCmd_SetDepthState);
        WritePointer(state);
        return;
    }
    if (HasReal())
        Real().SetDepthState(
            state != nullptr ? reinterpret_cast<const ClientDeviceDepthState*>(state)->realState : nullptr);
}

void GfxDeviceClient::SetStencilState(const DeviceStencilState* state, int32_t stencilRef)
{
    if (m_Serialize)
    {
        WriteCommand(kGfxCmd_SetStencilState);
        WritePointer(state);
        WriteValue<int32_t>(stencilRef);
        return;
    }
    if (HasReal())
        Real().SetStencilState(
            state != nullptr ? reinterpret_cast<const ClientDeviceStencilState*>(state)->realState : nullptr,
            stencilRef);
}

void GfxDeviceClient::SetStencilRefBits(int32_t bits)
{
    m_StencilRefBits = bits;
    // A recording keeps the bits it leaves, which its calls restore.
    m_CurrentQueue->stencilRefBits = bits;
}

void GfxDeviceClient::SetSRGBWrite(bool enabled)
{
    if (m_Serialize)
    {
        m_SRGBWrite = enabled;
        WriteCommand(kGfxCmd_SetSRGBWrite);
        WriteValue<int32_t>(enabled ? 1 : 0);
        return;
    }
    m_SRGBWrite = enabled;
    if (HasReal())
        Real().SetSRGBWrite(enabled);
}

void GfxDeviceClient::SetInvertFrontFace(bool invert)
{
    m_InvertFrontFace = invert;
    if (m_Serialize)
    {
        WriteCommand(kGfxCmd_SetInvertFrontFace);
        WriteValue<int32_t>(invert ? 1 : 0);
        return;
    }
    if (HasReal())
        Real().SetInvertFrontFace(invert);
}

void GfxDeviceClient::SetForceCullMode(int32_t mode)
{
    if (m_Serialize)
    {
        m_ForceCullMode = mode;
        WriteCommand(kGfxCmd_SetForceCullMode);
        WriteValue<int32_t>(mode);
        return;
    }
    m_ForceCullMode = mode;
    if (HasReal())
        Real().SetForceCullMode(mode);
}

void GfxDeviceClient::SetWireframe(bool wireframe)
{
    if (m_Serialize)
    {
        m_Wireframe = wireframe;
        WriteCommand(kGfxCmd_SetWireframe);
        WriteValue<int32_t>(wireframe ? 1 : 0);
        return;
    }
    m_Wireframe = wireframe;
    if (HasReal())
        Real().SetWireframe(wireframe);
}

// Transforms, viewport, scissor, textures and programs.

void GfxDeviceClient::SetWorldMatrix(const Matrix4x4f& matrix)
{
    if (m_Serialize)
    {
        m_MatrixDirty |= 1;
        m_World = matrix;
        WriteCommand(kGfxCmd_SetWorldMatrix);
        WriteValue(matrix);
        return;
    }
    m_MatrixDirty |= 1;
    m_World = matrix;
    if (HasReal())
        Real().SetWorldMatrix(matrix);
}

void GfxDeviceClient::SetViewMatrix(const Matrix4x4f& matrix)
{
    if (m_Serialize)
    {
        m_MatrixDirty |= 3;
        m_View = matrix;
        m_ViewProjection = m_DeviceProjection * m_View;
        m_World.SetIdentity();
        WriteCommand(kGfxCmd_SetViewMatrix);
        WriteValue(matrix);
        return;
    }
    m_MatrixDirty |= 3;
    m_View = matrix;
    m_ViewProjection = m_DeviceProjection * m_View;
    m_World.SetIdentity();
    if (HasReal())
        Real().SetViewMatrix(matrix);
}

void GfxDeviceClient::SetProjectionMatrix(const Matrix4x4f& matrix)
{
    if (m_Serialize)
    {
        m_MatrixDirty |= 4;
        m_ProjectionAsSet = matrix;
        // The real device keeps the matrix as set; the mirror is what it would answer.
        m_DeviceProjection = matrix;
        WriteCommand(kGfxCmd_SetProjectionMatrix);
        WriteValue(matrix);
        return;
    }
    m_MatrixDirty |= 4;
    m_ProjectionAsSet = matrix;
    m_DeviceProjection = matrix;
    if (HasReal())
    {
        // The real device adjusts the matrix to its own clip conventions; the mirror takes its answer.
        Real().SetProjectionMatrix(matrix);
        m_DeviceProjection = Real().GetDeviceProjectionMatrix();
    }
}

const Matrix4x4f& GfxDeviceClient::GetWorldViewMatrix() const
{
    if ((m_MatrixDirty & 3) != 0)
    {
        m_WorldView = m_View * m_World;
        m_MatrixDirty &= ~3u;
    }
    return m_WorldView;
}

void GfxDeviceClient::SetLODFade(float value)
{
    if (m_Serialize)
    {
        GfxDevice::SetLODFade(value);
        WriteCommand(kGfxCmd_SetLODFade);
        WriteValue<float>(value);
        return;
    }
    GfxDevice::SetLODFade(value);
    if (HasReal())
        Real().SetLODFade(value);
}

void GfxDeviceClient::SetWorldWindingFlip(bool flip)
{
    if (m_Serialize)
    {
        m_WorldWindingFlip = flip;
        WriteCommand(kGfxCmd_SetWorldWindingFlip);
        WriteValue<uint32_t>(flip ? 1u : 0u);
        return;
    }
    m_WorldWindingFlip = flip;
    if (HasReal())
        Real().SetWorldWindingFlip(flip);
}

void GfxDeviceClient::SetViewport(const RectInt& rect)
{
    if (m_Serialize)
    {
        m_Viewport = rect;
        WriteCommand(kGfxCmd_SetViewport);
        WriteValue(rect);
        return;
    }
    m_Viewport = rect;
    if (HasReal())
        Real().SetViewport(rect);
}

void GfxDeviceClient::SetScissorRect(const RectInt& rect)
{
    if (m_Serialize)
    {
        m_ScissorRect = rect;
        m_ScissorState = 1;
        WriteCommand(kGfxCmd_SetScissorRect);
        WriteValue(rect);
        return;
    }
    m_ScissorRect = rect;
    m_ScissorState = 1;
    if (HasReal())
        Real().SetScissorRect(rect);
}

void GfxDeviceClient::DisableScissor()
{
    if (m_Serialize)
    {
        m_ScissorState = 0;
        WriteCommand(kGfxCmd_DisableScissor);
        return;
    }
    m_ScissorState = 0;
    if (HasReal())
        Real().DisableScissor();
}

void GfxDeviceClient::SetTextures(int32_t stage, int32_t count, const GfxTextureBinding* textures)
{
    if (m_Serialize)
    {
        if (count < 0 || (count > 0 && textures == nullptr))
        {
            ErrorString(FormatString("SetTextures refused: %d bindings", count).c_str());
            return;
        }
        WriteCommand(kGfxCmd_SetTextures);
        WriteValue<int32_t>(stage);
        WriteValue<int32_t>(count);
        if (count > 0)
            WriteBytes(textures, (uint32_t)count * (uint32_t)sizeof(GfxTextureBinding));
        return;
    }
    if (HasReal())
        Real().SetTextures(stage, count, textures);
}

void GfxDeviceClient::SetTextureParams(int32_t textureID, int32_t dimension, int32_t filterMode,
                                       int32_t wrapMode, int32_t anisoLevel, float mipBias, bool hasMipMaps,
                                       int32_t extra)
{
    if (m_Serialize)
    {
        GfxCmdTextureParams p = {
            textureID, dimension, filterMode, wrapMode, anisoLevel, mipBias, (uint8_t)(hasMipMaps ? 1 : 0),
            {0, 0, 0}, extra};
        WriteCommand(kGfxCmd_SetTextureParams);
        WriteValue(p);
        SubmitCommands();
        return;
    }
    if (HasReal())
        Real().SetTextureParams(textureID, dimension, filterMode, wrapMode, anisoLevel, mipBias, hasMipMaps,
                                extra);
}

void GfxDeviceClient::SetShaderProperties(const ShaderPropertyBlock& properties)
{
    if (m_Serialize)
    {
        const int32_t entries = (int32_t)properties.GetEntries().size();
        const int32_t words = (int32_t)properties.GetValues().size();
        WriteCommand(kGfxCmd_SetShaderProperties);
        WriteValue<int32_t>(entries);
        WriteValue<int32_t>(words);
        if (entries > 0)
            WriteBytes(properties.GetEntries().data(),
                       (uint32_t)entries * (uint32_t)sizeof(ShaderPropertyBlock::Entry));
        if (words > 0)
            WriteBytes(properties.GetValues().data(), (uint32_t)words * 4u);
        return;
    }
    if (HasReal())
        Real().SetShaderProperties(properties);
}

GpuProgram* GfxDeviceClient::CreateGpuProgram(const char* source, GpuProgramOutput& output)
{
    if (WritesThreaded())
    {
        MainStreamScope mainStream(*this);
        GpuProgram* program = nullptr;
        GfxCmdCreateGpuProgram p = {source, &output, &program};
        WriteCommand(kGfxCmd_CreateGpuProgram);
        WriteValue(p);
        SubmitAndWait();
        return program;
    }
    return HasReal() ? Real().CreateGpuProgram(source, output) : nullptr;
}

void GfxDeviceClient::SetShadersMainThread(ShaderDesc::SubProgram* const* programs,
                                           const ShaderDesc::PropertySheet* sheet,
                                           const ShaderDesc::PropertySheet* globals)
{
    for (int32_t i = 0; i < kShaderStageCount; ++i)
        m_CurrentQueue->stageActive[i] =
            programs != nullptr && programs[i] != nullptr && programs[i]->GetGpuProgram() != nullptr ? 1 : 0;
    m_CurrentQueue->shadersSet = true;
    if (m_Serialize)
    {
        // The values are prepared here, from the caller's sheets, straight into the stream.
        GfxCmdShaders block = {};
        GpuProgramParameterList* lists[kShaderStageCount] = {};
        for (int32_t i = 0; i < kShaderStageCount; ++i)
        {
            if (programs == nullptr || programs[i] == nullptr)
                continue;
            block.programs[i] = programs[i]->GetGpuProgram();
            lists[i] = programs[i]->GetParameters();
            block.params[i] = lists[i];
            if (lists[i] == nullptr)
                continue;
            lists[i]->EnsureReady();
            block.sizes[i] = lists[i]->GetValuesSize();
        }
        WriteCommand(kGfxCmd_SetShadersMainThread);
        WriteValue(block);
        for (int32_t i = 0; i < kShaderStageCount; ++i)
        {
            if (block.sizes[i] <= 0)
                continue;
            const uint32_t size = ((uint32_t)block.sizes[i] + 3u) & ~3u;
            uint8_t* values = static_cast<uint8_t*>(m_Stream->ReserveWrite(size, 4));
            if (values == nullptr)
                return;
            std::memset(values, 0, size);
            if (m_RecordingDepth > 0)
            {
                // Values that depend on the call are noted as patches; a texture found nowhere cannot
                // be refreshed and fails the recording.
                const uint8_t* start = static_cast<const uint8_t*>(m_Stream->GetBuffer());
                lists[i]->PrepareValues(sheet, globals, values, start, &m_CurrentQueue->patches,
                                        &m_CurrentQueue->recordingFailed);
            }
            else
                lists[i]->PrepareValues(sheet, globals, values, values, nullptr, nullptr);
        }
        return;
    }
    if (!HasReal())
        return;
    GfxThreadableDevice* threadable =
        Real().IsThreadable() ? dynamic_cast<GfxThreadableDevice*>(m_RealDevice) : nullptr;
    if (threadable == nullptr)
    {
        Real().SetShadersMainThread(programs, sheet, globals);
        return;
    }
    // The threadable form, with the values prepared here as the pass application prepares them.
    GpuProgram* gpuPrograms[kShaderStageCount] = {};
    const GpuProgramParameterList* params[kShaderStageCount] = {};
    dynamic_array<uint8_t> buffers[kShaderStageCount] = {
        dynamic_array<uint8_t>(kMemTempAlloc), dynamic_array<uint8_t>(kMemTempAlloc),
        dynamic_array<uint8_t>(kMemTempAlloc), dynamic_array<uint8_t>(kMemTempAlloc),
        dynamic_array<uint8_t>(kMemTempAlloc), dynamic_array<uint8_t>(kMemTempAlloc)};
    const uint8_t* values[kShaderStageCount] = {};
    for (int32_t i = 0; i < kShaderStageCount; ++i)
    {
        if (programs == nullptr || programs[i] == nullptr)
            continue;
        gpuPrograms[i] = programs[i]->GetGpuProgram();
        GpuProgramParameterList* list = programs[i]->GetParameters();
        params[i] = list;
        if (list == nullptr)
            continue;
        list->EnsureReady();
        buffers[i].resize_initialized((size_t)list->GetValuesSize(), 0);
        list->PrepareValues(sheet, globals, buffers[i].data(), buffers[i].data(), nullptr, nullptr);
        values[i] = buffers[i].data();
    }
    threadable->SetShadersThreadable(gpuPrograms, params, values);
}

bool GfxDeviceClient::IsShaderActive(int32_t stage) const
{
    if (m_Threaded)
        return stage >= 0 && stage < kShaderStageCount && m_CurrentQueue->stageActive[stage] != 0;
    // The stages a bound program covers are the real program's to tell.
    return HasReal() && Real().IsShaderActive(stage);
}

void GfxDeviceClient::DestroySubProgram(ShaderDesc::SubProgram* subProgram)
{
    if (m_Serialize)
    {
        MarkRecordingFailed();
        WriteCommand(kGfxCmd_DestroySubProgram);
        WritePointer(subProgram);
        return;
    }
    if (HasReal())
        Real().DestroySubProgram(subProgram);
}

void GfxDeviceClient::DestroyGpuProgram(GpuProgram* program)
{
    DeviceLoan loan(*this);
    if (HasReal())
        Real().DestroyGpuProgram(program);
    else
        GfxDevice::DestroyGpuProgram(program);
}

void GfxDeviceClient::RegisterConstantBuffer(int32_t nameID, int32_t size)
{
    if (m_Serialize)
    {
        WriteCommand(kGfxCmd_RegisterConstantBuffer);
        WriteValue<int32_t>(nameID);
        WriteValue<int32_t>(size);
        return;
    }
    if (HasReal())
        Real().RegisterConstantBuffer(nameID, size);
}

// Buffers, drawing, batching and skinning.

IndexBuffer* GfxDeviceClient::CreateIndexBuffer()
{
    if (!HasReal())
        return nullptr;
    if (m_Serialize)
    {
        ThreadedIndexBuffer* buffer = VexelNew<ThreadedIndexBuffer>(kMemGfxThread);
        RegisterIndexBuffer(buffer);
        WriteCommand(kGfxCmd_CreateIndexBuffer);
        WritePointer(buffer);
        SubmitCommands();
        return buffer;
    }
    IndexBuffer* real = Real().CreateIndexBuffer();
    if (real == nullptr)
        return nullptr;
    ThreadedIndexBuffer* buffer = VexelNew<ThreadedIndexBuffer>(kMemGfxThread);
    buffer->realBuffer = real;
    RegisterIndexBuffer(buffer);
    return buffer;
}

void GfxDeviceClient::UpdateIndexBuffer(IndexBuffer* buffer, int32_t usage, int32_t updateMode, int64_t size,
                                        const void* data, uint32_t flags)
{
    if (buffer == nullptr)
        return;
    buffer->SetBufferDesc(usage, updateMode, size);
    if (m_Serialize)
    {
        if (data != nullptr && !CheckStreamSize(size, "UpdateIndexBuffer"))
            return;
        GfxCmdUpdateBuffer p = {buffer, usage, updateMode, size, flags, data != nullptr ? 1 : 0};
        WriteCommand(kGfxCmd_UpdateIndexBuffer);
        WriteValue(p);
        if (data != nullptr)
            WriteBufferData(data, (uint32_t)size, (flags & 1u) != 0);
        return;
    }
    Real().UpdateIndexBuffer(RealIndexBuffer(buffer), usage, updateMode, size, data, flags);
}

template <class ClientBuffer>
void* GfxDeviceClient::BeginStagedWrite(ClientBuffer& client, int64_t offset, int64_t size,
                                        const char* operation)
{
    if (offset == 0 && size == 0)
        size = client.GetBufferSize();
    if (offset < 0 || !CheckStreamSize(size, operation) || size == 0)
        return nullptr;
    if (client.stagingMemory != nullptr)
        VEXEL_FREE(kMemGfxThread, client.stagingMemory);
    client.stagingMemory = static_cast<uint8_t*>(VEXEL_MALLOC_ALIGNED(kMemGfxThread, (size_t)size, 32));
    client.stagingOffset = offset;
    client.stagingSize = client.stagingMemory != nullptr ? size : 0;
    return client.stagingMemory;
}

template <class ClientBuffer>
void GfxDeviceClient::EndStagedWrite(ClientBuffer& client, GfxCommand command, int64_t bytesWritten)
{
    if (client.stagingMemory == nullptr)
        return;
    // Only what was staged can be sent.
    const int64_t size =
        bytesWritten < 0 ? 0 : (bytesWritten < client.stagingSize ? bytesWritten : client.stagingSize);
    if (size > 0)
    {
        GfxCmdEndBufferWrite p = {&client, client.stagingOffset, size};
        WriteCommand(command);
        WriteValue(p);
        WriteBufferData(client.stagingMemory, (uint32_t)size, false);
    }
    VEXEL_FREE(kMemGfxThread, client.stagingMemory);
    client.stagingMemory = nullptr;
    client.stagingOffset = 0;
    client.stagingSize = 0;
}

void* GfxDeviceClient::BeginIndexBufferWrite(IndexBuffer* buffer, int64_t offset, int64_t size)
{
    if (buffer == nullptr)
        return nullptr;
    if (m_Serialize)
        return BeginStagedWrite(*static_cast<ThreadedIndexBuffer*>(buffer), offset, size,
                                "BeginIndexBufferWrite");
    return Real().BeginIndexBufferWrite(RealIndexBuffer(buffer), offset, size);
}

void GfxDeviceClient::EndIndexBufferWrite(IndexBuffer* buffer, int64_t bytesWritten)
{
    if (buffer == nullptr)
        return;
    if (m_Serialize)
        EndStagedWrite(*static_cast<ThreadedIndexBuffer*>(buffer), kGfxCmd_EndIndexBufferWrite, bytesWritten);
    else
        Real().EndIndexBufferWrite(RealIndexBuffer(buffer), bytesWritten);
}

void GfxDeviceClient::DeleteIndexBuffer(IndexBuffer* buffer)
{
    if (buffer == nullptr)
        return;
    ThreadedIndexBuffer* client = static_cast<ThreadedIndexBuffer*>(buffer);
    UnregisterIndexBuffer(client);
    if (client->stagingMemory != nullptr)
    {
        VEXEL_FREE(kMemGfxThread, client->stagingMemory);
        client->stagingMemory = nullptr;
    }
    if (m_Serialize)
    {
        // The worker deletes the wrapper after the real buffer.
        WriteCommand(kGfxCmd_DeleteIndexBuffer);
        WritePointer(client);
        SubmitCommands();
        return;
    }
    if (HasReal() && client->realBuffer != nullptr)
        Real().DeleteIndexBuffer(client->realBuffer);
    VexelDelete(client, kMemGfxThread);
}

VertexBuffer* GfxDeviceClient::CreateVertexBuffer()
{
    if (!HasReal())
        return nullptr;
    if (m_Serialize)
    {
        ThreadedVertexBuffer* buffer = VexelNew<ThreadedVertexBuffer>(kMemGfxThread);
        RegisterVertexBuffer(buffer);
        WriteCommand(kGfxCmd_CreateVertexBuffer);
        WritePointer(buffer);
        SubmitCommands();
        return buffer;
    }
    VertexBuffer* real = Real().CreateVertexBuffer();
    if (real == nullptr)
        return nullptr;
    ThreadedVertexBuffer* buffer = VexelNew<ThreadedVertexBuffer>(kMemGfxThread);
    buffer->realBuffer = real;
    RegisterVertexBuffer(buffer);
    return buffer;
}

void GfxDeviceClient::UpdateVertexBuffer(VertexBuffer* buffer, int32_t usage, int32_t updateMode,
                                         int64_t size, const void* data, uint32_t flags)
{
    if (buffer == nullptr)
        return;
    buffer->SetBufferDesc(usage, updateMode, size);
    if (m_Serialize)
    {
        if (data != nullptr && !CheckStreamSize(size, "UpdateVertexBuffer"))
            return;
        GfxCmdUpdateBuffer p = {buffer, usage, updateMode, size, flags, data != nullptr ? 1 : 0};
        WriteCommand(kGfxCmd_UpdateVertexBuffer);
        WriteValue(p);
        if (data != nullptr)
            WriteBufferData(data, (uint32_t)size, (flags & 1u) != 0);
        return;
    }
    Real().UpdateVertexBuffer(RealVertexBuffer(buffer), usage, updateMode, size, data, flags);
}

void* GfxDeviceClient::BeginVertexBufferWrite(VertexBuffer* buffer, int64_t offset, int64_t size)
{
    if (buffer == nullptr)
        return nullptr;
    if (m_Serialize)
        return BeginStagedWrite(*static_cast<ThreadedVertexBuffer*>(buffer), offset, size,
                                "BeginVertexBufferWrite");
    return Real().BeginVertexBufferWrite(RealVertexBuffer(buffer), offset, size);
}

void GfxDeviceClient::EndVertexBufferWrite(VertexBuffer* buffer, int64_t bytesWritten)
{
    if (buffer == nullptr)
        return;
    if (m_Serialize)
        EndStagedWrite(*static_cast<ThreadedVertexBuffer*>(buffer), kGfxCmd_EndVertexBufferWrite,
                       bytesWritten);
    else
        Real().EndVertexBufferWrite(RealVertexBuffer(buffer), bytesWritten);
}

void GfxDeviceClient::DeleteVertexBuffer(VertexBuffer* buffer)
{
    if (buffer == nullptr)
        return;
    ThreadedVertexBuffer* client = static_cast<ThreadedVertexBuffer*>(buffer);
    UnregisterVertexBuffer(client);
    if (client->stagingMemory != nullptr)
    {
        VEXEL_FREE(kMemGfxThread, client->stagingMemory);
        client->stagingMemory = nullptr;
    }
    if (m_Serialize)
    {
        // The worker deletes the wrapper after the real buffer.
        WriteCommand(kGfxCmd_DeleteVertexBuffer);
        WritePointer(client);
        SubmitCommands();
        return;
    }
    if (HasReal() && client->realBuffer != nullptr)
        Real().DeleteVertexBuffer(client->realBuffer);
    VexelDelete(client, kMemGfxThread);
}

VertexDeclaration* GfxDeviceClient::GetVertexDeclaration(const VertexChannelsLayout& layout)
{
    VertexDeclaration* declaration = m_DeclarationCache.GetVertexDeclaration(layout);
    ThreadedVertexDeclaration* client = reinterpret_cast<ThreadedVertexDeclaration*>(declaration);
    if (client != nullptr && !client->created && HasReal())
    {
        if (WritesThreaded())
        {
            WriteCommand(kGfxCmd_GetVertexDeclaration);
            WritePointer(client);
            WriteValue(layout);
            SubmitCommands();
        }
        else
            client->realDeclaration = Real().GetVertexDeclaration(layout);
        client->created = true;
    }
    return declaration;
}

void GfxDeviceClient::DrawBuffers(IndexBuffer* indexBuffer, const VertexStreamSource* streams,
                                  int32_t streamCount, const DrawBuffersRange* ranges, int32_t rangeCount,
                                  VertexDeclaration* declaration, const VertexChannelBindings& channels)
{
    if (!HasReal())
        return;
    if (streamCount < 0 || streamCount > kMaxVertexStreams || rangeCount < 0)
    {
        ErrorString(FormatString("DrawBuffers refused: %d vertex streams (at most %d) and %d ranges",
                                 streamCount, kMaxVertexStreams, rangeCount)
                        .c_str());
        return;
    }
    // Also the direct client's recordings: a draw that went past the list at once would run before the
    // state the list sets, and its replays would draw nothing.
    if (m_Serialize)
    {
        GfxCmdDrawBuffers p;
        p.indexBuffer = indexBuffer;
        p.streamCount = streamCount;
        p.rangeCount = rangeCount;
        p.declaration = declaration;
        p.channels = channels;
        WriteCommand(kGfxCmd_DrawBuffers);
        WriteValue(p);
        for (int32_t i = 0; i < streamCount; ++i)
            WriteValue(streams[i]);
        if (rangeCount > 0)
            WriteBytes(ranges, (uint32_t)rangeCount * (uint32_t)sizeof(DrawBuffersRange));
        SubmitCommands();
        return;
    }
    VertexStreamSource realStreams[kMaxVertexStreams];
    for (int32_t i = 0; i < streamCount; ++i)
    {
        realStreams[i] = streams[i];
        realStreams[i].buffer = RealVertexBuffer(streams[i].buffer);
    }
    Real().DrawBuffers(RealIndexBuffer(indexBuffer), realStreams, streamCount, ranges, rangeCount,
                       RealDeclaration(declaration), channels);
}

void GfxDeviceClient::ScheduleGeometryJobs(GeometryJobFunction function,
                                           const GeometryJobInstruction* instructions, uint32_t count)
{
    DeviceLoan loan(*this);
    if (HasReal())
        Real().ScheduleGeometryJobs(function, instructions, count);
}

void GfxDeviceClient::ScheduleDynamicVBOGeometryJobs(GeometryJobFunction function,
                                                     const GeometryJobInstruction* instructions,
                                                     uint32_t count, int32_t topology, DynamicVBOChunk* chunk)
{
    DeviceLoan loan(*this);
    if (HasReal())
        Real().ScheduleDynamicVBOGeometryJobs(function, instructions, count, topology, chunk);
}

void GfxDeviceClient::EndGeometryJob(uint32_t handle)
{
    DeviceLoan loan(*this);
    if (HasReal())
        Real().EndGeometryJob(handle);
}

void GfxDeviceClient::EndAllGeometryJobs()
{
    if (WritesThreaded())
    {
        WriteCommand(kGfxCmd_EndAllGeometryJobs);
        SubmitCommands();
        return;
    }
    if (HasReal())
        Real().EndAllGeometryJobs();
}

void GfxDeviceClient::AddBatchStats(int32_t primitives, int32_t vertices, int32_t drawCalls)
{
    if (WritesThreaded())
    {
        WriteCommand(kGfxCmd_AddBatchStats);
        WriteValue<int32_t>(primitives);
        WriteValue<int32_t>(vertices);
        WriteValue<int32_t>(drawCalls);
        SubmitCommands();
        return;
    }
    if (HasReal())
        Real().AddBatchStats(primitives, vertices, drawCalls);
}

void GfxDeviceClient::AddDynamicBatchStats(int32_t primitives, int32_t vertices, int32_t meshes)
{
    if (WritesThreaded())
    {
        WriteCommand(kGfxCmd_AddDynamicBatchStats);
        WriteValue<int32_t>(primitives);
        WriteValue<int32_t>(vertices);
        WriteValue<int32_t>(meshes);
        SubmitCommands();
        return;
    }
    if (HasReal())
        Real().AddDynamicBatchStats(primitives, vertices, meshes);
}

void GfxDeviceClient::IncrementSetPassCount()
{
    if (WritesThreaded())
    {
        WriteCommand(kGfxCmd_IncrementSetPassCount);
        return;
    }
    if (HasReal())
        Real().IncrementSetPassCount();
}

void GfxDeviceClient::ReleaseThreadSharedObjectA(ThreadSharedObject* object)
{
    if (WritesThreaded())
    {
        ReleaseSharedThreaded(kGfxCmd_ReleaseThreadSharedObjectA, object);
        return;
    }
    if (HasReal())
        Real().ReleaseThreadSharedObjectA(object);
    else
        GfxDevice::ReleaseThreadSharedObjectA(object);
}

void GfxDeviceClient::ReleaseThreadSharedObjectB(ThreadSharedObject* object)
{
    if (WritesThreaded())
    {
        ReleaseSharedThreaded(kGfxCmd_ReleaseThreadSharedObjectB, object);
        return;
    }
    if (HasReal())
        Real().ReleaseThreadSharedObjectB(object);
    else
        GfxDevice::ReleaseThreadSharedObjectB(object);
}

void GfxDeviceClient::ReleaseThreadSharedObjectC(ThreadSharedObject* object)
{
    if (WritesThreaded())
    {
        ReleaseSharedThreaded(kGfxCmd_ReleaseThreadSharedObjectC, object);
        return;
    }
    if (HasReal())
        Real().ReleaseThreadSharedObjectC(object);
    else
        GfxDevice::ReleaseThreadSharedObjectC(object);
}

GPUSkinPoseBuffer* GfxDeviceClient::CreateGPUSkinPoseBuffer()
{
    DeviceLoan loan(*this);
    ThreadedGPUSkinPoseBuffer* buffer = VexelNew<ThreadedGPUSkinPoseBuffer>(kMemGfxThread);
    buffer->realPoseBuffer = HasReal() ? Real().CreateGPUSkinPoseBuffer() : nullptr;
    return buffer;
}

void GfxDeviceClient::DeleteGPUSkinPoseBuffer(GPUSkinPoseBuffer* poseBuffer)
{
    DeviceLoan loan(*this);
    if (poseBuffer == nullptr)
        return;
    ThreadedGPUSkinPoseBuffer* client = static_cast<ThreadedGPUSkinPoseBuffer*>(poseBuffer);
    if (HasReal() && client->realPoseBuffer != nullptr)
        Real().DeleteGPUSkinPoseBuffer(client->realPoseBuffer);
    VexelDelete(client, kMemGfxThread);
}

void GfxDeviceClient::UpdateGPUSkinPoseBuffer(GPUSkinPoseBuffer* poseBuffer, const Matrix4x4f* bones,
                                              int32_t boneCount)
{
    DeviceLoan loan(*this);
    if (poseBuffer == nullptr)
        return;
    ThreadedGPUSkinPoseBuffer* client = static_cast<ThreadedGPUSkinPoseBuffer*>(poseBuffer);
    client->boneCount = boneCount;
    if (HasReal() && client->realPoseBuffer != nullptr)
        Real().UpdateGPUSkinPoseBuffer(client->realPoseBuffer, bones, boneCount);
}

void GfxDeviceClient::SkinOnGPU(const VertexStreamSource& source, VertexBuffer* weights,
                                GPUSkinPoseBuffer* poseBuffer, VertexBuffer* destination, int32_t vertexCount,
                                int32_t programA, int32_t programB, bool lastThisFrame)
{
    DeviceLoan loan(*this);
    if (!HasReal())
        return;
    VertexStreamSource realSource = source;
    realSource.buffer = RealVertexBuffer(source.buffer);
    Real().SkinOnGPU(realSource, RealVertexBuffer(weights), RealPoseBuffer(poseBuffer),
                     RealVertexBuffer(destination), vertexCount, programA, programB, lastThisFrame);
}

// Render targets and surfaces.

void GfxDeviceClient::SetRenderTargets(const RenderTargetSetup& setup)
{
    int32_t count = setup.colorCount;
    if (count < 0 || count > kMaxSupportedRenderTargets)
    {
        ErrorString(FormatString("SetRenderTargets refused: %d colour surfaces (at most %d)", count,
                                 kMaxSupportedRenderTargets)
                        .c_str());
        return;
    }
    for (int32_t i = 0; i < kMaxSupportedRenderTargets; ++i)
        m_ActiveColor[i] = i < count ? AsClientSurface(setup.color[i]) : nullptr;
    m_ActiveDepth = AsClientSurface(setup.depth);
    m_ActiveColorCount = count;
    m_ActiveCubeFace = setup.cubemapFace;
    const ClientDeviceRenderSurface* color = m_ActiveColor[0];
    if (color != nullptr && color->backBuffer == 0 && m_ActiveDepth != nullptr &&
        (color->width != m_ActiveDepth->width || color->height != m_ActiveDepth->height))
        ErrorString("Dimensions of color surface does not match dimensions of depth surface");
    if (m_Serialize)
    {
        WriteCommand(kGfxCmd_SetRenderTargets);
        WriteValue(setup);
        SubmitCommands();
        return;
    }
    if (!HasReal())
        return;
    RenderTargetSetup real = setup;
    for (int32_t i = 0; i < count; ++i)
    {
        RenderSurfaceBase* surface = ToReal(setup.color[i]);
        real.color[i] = surface != nullptr ? surface : Real().GetBackBufferColorSurface();
    }
    RenderSurfaceBase* depth = ToReal(setup.depth);
    real.depth = depth != nullptr ? depth : Real().GetBackBufferDepthSurface();
    Real().SetRenderTargets(real);
}

RenderSurfaceBase* GfxDeviceClient::CreateRenderColorSurface(int32_t textureID, int32_t width, int32_t height,
                                                             int32_t samples, int32_t depth,
                                                             int32_t dimension, int32_t format,
                                                             uint32_t createFlags)
{
    ClientDeviceRenderSurface* surface = NewClientSurface(true);
    surface->textureID = textureID;
    surface->width = width;
    surface->height = height;
    surface->samples = samples;
    surface->flags = (int32_t)createFlags;
    surface->dimension = dimension;
    if (m_Serialize)
    {
        GfxCmdCreateColorSurface p = {textureID, width,     height, samples,
                                      depth,     dimension, format, createFlags};
        WriteCommand(kGfxCmd_CreateRenderColorSurface);
        WritePointer(surface);
        WriteValue(p);
    }
    else if (HasReal())
        surface->realSurface = Real().CreateRenderColorSurface(textureID, width, height, samples, depth,
                                                               dimension, format, createFlags);
    return surface;
}

RenderSurfaceBase* GfxDeviceClient::CreateRenderDepthSurface(int32_t textureID, int32_t width, int32_t height,
                                                             int32_t samples, int32_t dimension,
                                                             int32_t depthFormat, uint32_t createFlags)
{
    ClientDeviceRenderSurface* surface = NewClientSurface(false);
    surface->textureID = textureID;
    surface->width = width;
    surface->height = height;
    surface->samples = samples;
    surface->flags = (int32_t)createFlags;
    surface->dimension = dimension;
    surface->depthFormat = depthFormat;
    if (m_Serialize)
    {
        GfxCmdCreateDepthSurface p = {textureID, width, height, samples, dimension, depthFormat, createFlags};
        WriteCommand(kGfxCmd_CreateRenderDepthSurface);
        WritePointer(surface);
        WriteValue(p);
    }
    else if (HasReal())
        surface->realSurface = Real().CreateRenderDepthSurface(textureID, width, height, samples, dimension,
                                                               depthFormat, createFlags);
    return surface;
}

void GfxDeviceClient::DestroyRenderSurface(RenderSurfaceBase* surface)
{
    if (surface == nullptr)
        return;
    ClientDeviceRenderSurface* client = AsClientSurface(surface);
    if (client == m_BackBufferColor || client == m_BackBufferDepth)
        return;
    for (ClientDeviceRenderSurface*& active : m_ActiveColor)
        if (active == client)
            active = nullptr;
    if (m_ActiveDepth == client)
        m_ActiveDepth = nullptr;
    if (m_Serialize)
    {
        // The worker deletes the client surface after the real one.
        WriteCommand(kGfxCmd_DestroyRenderSurface);
        WritePointer(client);
        return;
    }
    if (HasReal() && client->realSurface != nullptr)
        Real().DestroyRenderSurface(client->realSurface);
    delete client;
}

void GfxDeviceClient::ResolveColorSurface(RenderSurfaceBase* source, RenderSurfaceBase* destination)
{
    DeviceLoan loan(*this);
    if (HasReal())
        Real().ResolveColorSurface(ToReal(source), ToReal(destination));
}

void GfxDeviceClient::ResolveSurfaceIntoTexture(RenderSurfaceBase* color, RenderSurfaceBase* depth)
{
    DeviceLoan loan(*this);
    if (HasReal())
        Real().ResolveSurfaceIntoTexture(ToReal(color), ToReal(depth));
}

void GfxDeviceClient::DiscardContents(RenderSurfaceBase* surface)
{
    if (surface != nullptr && m_Serialize)
    {
        WriteCommand(kGfxCmd_DiscardContents);
        WritePointer(surface);
    }
    else if (surface != nullptr && HasReal())
        Real().DiscardContents(ToReal(surface));
}

RenderSurfaceBase* GfxDeviceClient::GetActiveRenderColorSurface(int32_t index) const
{
    return index >= 0 && index < kMaxSupportedRenderTargets ? m_ActiveColor[index] : nullptr;
}

int32_t GfxDeviceClient::GetActiveTargetWidth() const
{
    ClientDeviceRenderSurface* surface = m_ActiveColor[0];
    if (surface == nullptr)
        return 0;
    // The real back buffer belongs to the render thread: its size as last seen with the device in hand.
    if (!OwnsRealDevice() && surface->backBuffer != 0)
        return surface->width != 0 ? surface->width : m_BackBufferSize.width;
    const RenderSurfaceBase* real = ToReal(surface);
    return surface->width == 0 && real != nullptr ? real->width : surface->width;
}

int32_t GfxDeviceClient::GetActiveTargetHeight() const
{
    ClientDeviceRenderSurface* surface = m_ActiveColor[0];
    if (surface == nullptr)
        return 0;
    if (!OwnsRealDevice() && surface->backBuffer != 0)
        return surface->height != 0 ? surface->height : m_BackBufferSize.height;
    const RenderSurfaceBase* real = ToReal(surface);
    return surface->height == 0 && real != nullptr ? real->height : surface->height;
}

void GfxDeviceClient::SetBackBufferColorSurface(const RenderSurfaceBase& desc)
{
    static_cast<RenderSurfaceBase&>(*m_BackBufferColor) = desc;
    m_BackBufferColor->backBuffer = 1;
    if (HasReal())
    {
        DeviceLoan loan(*this);
        Real().SetBackBufferColorSurface(desc);
    }
}

void GfxDeviceClient::SetBackBufferDepthSurface(const RenderSurfaceBase& desc)
{
    static_cast<RenderSurfaceBase&>(*m_BackBufferDepth) = desc;
    m_BackBufferDepth->backBuffer = 1;
    if (HasReal())
    {
        DeviceLoan loan(*this);
        Real().SetBackBufferDepthSurface(desc);
    }
}

RenderSurfaceBase* GfxDeviceClient::AllocRenderSurface(bool color)
{
    ClientDeviceRenderSurface* surface = NewClientSurface(color);
    if (m_Serialize)
    {
        WriteCommand(kGfxCmd_AllocRenderSurface);
        WritePointer(surface);
        WriteValue<uint32_t>(color ? 1u : 0u);
    }
    else if (HasReal())
        surface->realSurface = Real().AllocRenderSurface(color);
    return surface;
}

void GfxDeviceClient::CopyRenderSurfaceDesc(RenderSurfaceBase* destination, const RenderSurfaceBase* source)
{
    if (destination == nullptr || source == nullptr)
        return;
    ClientDeviceRenderSurface* client = AsClientSurface(destination);
    const ClientDeviceRenderSurface* from = static_cast<const ClientDeviceRenderSurface*>(source);
    if (m_Serialize)
    {
        RenderSurfaceBase* kept = client->realSurface;
        *client = *from;
        client->realSurface = kept;
        WriteCommand(kGfxCmd_CopyRenderSurfaceDesc);
        WritePointer(destination);
        WritePointer(source);
        return;
    }
    RenderSurfaceBase* keptReal = client->realSurface;
    RenderSurfaceBase* realSource = ToReal(const_cast<RenderSurfaceBase*>(source));
    RenderSurfaceBase* realDestination = ToReal(destination);
    *client = *from;
    client->realSurface = keptReal;
    if (realDestination != nullptr && realSource != nullptr)
        Real().CopyRenderSurfaceDesc(realDestination, realSource);
}

void GfxDeviceClient::DeallocRenderSurface(RenderSurfaceBase* surface)
{
    if (surface == nullptr)
        return;
    ClientDeviceRenderSurface* client = AsClientSurface(surface);
    if (m_Serialize)
    {
        WriteCommand(kGfxCmd_DeallocRenderSurface);
        WritePointer(client);
        return;
    }
    if (HasReal() && client->realSurface != nullptr)
        Real().DeallocRenderSurface(client->realSurface);
    delete client;
}

bool GfxDeviceClient::IsRenderTargetSizeSupported(int32_t width, int32_t height, int32_t format,
                                                  uint32_t flags) const
{
    return HasReal() ? Real().IsRenderTargetSizeSupported(width, height, format, flags)
                     : GfxDevice::IsRenderTargetSizeSupported(width, height, format, flags);
}

void GfxDeviceClient::SetSurfaceHint(RenderSurfaceBase* surface, int32_t hintA, int32_t hintB)
{
    DeviceLoan loan(*this);
    if (HasReal())
        Real().SetSurfaceHint(ToReal(surface), hintA, hintB);
}

// Textures, frames and device life.

void GfxDeviceClient::RegisterNativeTexture(int32_t textureID, intptr_t nativeTexture, int32_t dimension)
{
    DeviceLoan loan(*this);
    if (HasReal())
        Real().RegisterNativeTexture(textureID, nativeTexture, dimension);
}

void GfxDeviceClient::DeleteTexture(int32_t textureID)
{
    if (m_Serialize)
    {
        WriteCommand(kGfxCmd_DeleteTexture);
        WriteValue<int32_t>(textureID);
        SubmitCommands();
        return;
    }
    if (HasReal())
        Real().DeleteTexture(textureID);
}

void GfxDeviceClient::UploadTexture2D(int32_t textureID, int32_t dimension, const uint8_t* data,
                                      int64_t dataSize, int32_t width, int32_t height, int32_t format,
                                      int32_t mipCount, uint32_t uploadFlags, int32_t extra,
                                      int32_t colorSpace)
{
    if (m_Serialize)
    {
        MarkRecordingFailed();
        if (!CheckStreamSize(dataSize, "UploadTexture2D"))
            return;
        GfxCmdUploadTexture2D p = {textureID, dimension, (int32_t)dataSize, width, height,
                                   format,    mipCount,  uploadFlags,       extra, colorSpace};
        WriteCommand(kGfxCmd_UploadTexture2D);
        WriteValue(p);
        WriteBufferData(data, (uint32_t)dataSize, (uploadFlags & 1u) != 0);
        return;
    }
    if (HasReal())
        Real().UploadTexture2D(textureID, dimension, data, dataSize, width, height, format, mipCount,
                               uploadFlags, extra, colorSpace);
}

void GfxDeviceClient::UploadTextureSubData2D(int32_t textureID, const uint8_t* data, int64_t dataSize,
                                             int32_t mipLevel, int32_t x, int32_t y, int32_t width,
                                             int32_t height, int32_t format, int32_t colorSpace)
{
    if (m_Serialize)
    {
        MarkRecordingFailed();
        if (!CheckStreamSize(dataSize, "UploadTextureSubData2D"))
            return;
        GfxCmdUploadTextureSubData2D p = {textureID, (int32_t)dataSize, mipLevel, x, y, width, height,
                                          format,    colorSpace};
        WriteCommand(kGfxCmd_UploadTextureSubData2D);
        WriteValue(p);
        WriteBufferData(data, (uint32_t)dataSize, false);
        return;
    }
    if (HasReal())
        Real().UploadTextureSubData2D(textureID, data, dataSize, mipLevel, x, y, width, height, format,
                                      colorSpace);
}

void GfxDeviceClient::UploadTextureCube(int32_t textureID, const uint8_t* data, int64_t dataSize,
                                        int64_t faceDataSize, int32_t size, int32_t format, int32_t mipCount,
                                        uint32_t uploadFlags, int32_t colorSpace)
{
    DeviceLoan loan(*this);
    if (HasReal())
        Real().UploadTextureCube(textureID, data, dataSize, faceDataSize, size, format, mipCount, uploadFlags,
                                 colorSpace);
}

void GfxDeviceClient::UploadTexture3D(int32_t textureID, const uint8_t* data, int64_t dataSize, int32_t width,
                                      int32_t height, int32_t depth, int32_t format, int32_t mipCount,
                                      uint32_t uploadFlags)
{
    DeviceLoan loan(*this);
    if (HasReal())
        Real().UploadTexture3D(textureID, data, dataSize, width, height, depth, format, mipCount,
                               uploadFlags);
}

void GfxDeviceClient::UnregisterNativeTexture(int32_t textureID)
{
    DeviceLoan loan(*this);
    if (HasReal())
        Real().UnregisterNativeTexture(textureID);
}

uint64_t GfxDeviceClient::SynchronousQuery(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f)
{
    DeviceLoan loan(*this);
    return HasReal() ? Real().SynchronousQuery(a, b, c, d, e, f)
                     : GfxDevice::SynchronousQuery(a, b, c, d, e, f);
}

void GfxDeviceClient::UploadTextureRegion(int32_t textureID, int32_t a, int32_t b, int32_t c,
                                          const void* data, int64_t dataSize, int32_t d)
{
    DeviceLoan loan(*this);
    if (HasReal())
        Real().UploadTextureRegion(textureID, a, b, c, data, dataSize, d);
}

int32_t GfxDeviceClient::GetFrameStatsResetTiming() const
{
    if (m_Threaded)
        return 1;
    return HasReal() ? Real().GetFrameStatsResetTiming() : 0;
}

void GfxDeviceClient::BeginFrame()
{
    m_InsideFrame = true;
    if (!HasReal())
        return;
    if (m_Serialize)
    {
        // The main thread runs at most one present ahead of the worker.
        if (m_PresentPending && m_Worker != nullptr && m_Worker->HasThread())
            m_Worker->WaitForEvent(0);
        m_PresentPending = false;
        WriteCommand(kGfxCmd_BeginFrame);
        return;
    }
    Real().BeginFrame();
    m_DeviceHandle = Real().GetDeviceHandle();
}

void GfxDeviceClient::EndFrame()
{
    if (!m_InsideFrame)
        return;
    m_InsideFrame = false;
    if (m_Serialize)
        WriteCommand(kGfxCmd_EndFrame);
    else if (HasReal())
        Real().EndFrame();
}

void GfxDeviceClient::PresentFrame()
{
    PresentFrameSynchronous(nullptr);
}

void GfxDeviceClient::PresentFrameSynchronous(const void* presentRecord)
{
    if (m_Serialize && HasReal())
    {
        const bool wasPending = m_PresentPending;
        m_PresentPending = true;
        ++m_PresentCounter;
        GfxCmdPresentHeader header = {(uint8_t)(wasPending ? 0 : 1),
                                      (uint8_t)(presentRecord != nullptr ? 1 : 0),
                                      {0, 0},
                                      m_PresentCounter};
        WriteCommand(kGfxCmd_PresentFrame);
        WriteValue(header);
        if (presentRecord != nullptr)
            WriteBytes(presentRecord, kGfxPresentRecordSize);
        SubmitCommands();
        return;
    }
    if (HasReal())
        Real().PresentFrameSynchronous(presentRecord);
}

void GfxDeviceClient::EndDynamicVBOFrame()
{
    if (WritesThreaded())
    {
        WriteCommand(kGfxCmd_EndDynamicVBOFrame);
        SubmitCommands();
        return;
    }
    if (HasReal())
        Real().EndDynamicVBOFrame();
}

bool GfxDeviceClient::IsValidState()
{
    return HasReal() ? Real().IsValidState() : true;
}

bool GfxDeviceClient::HandleInvalidState()
{
    if (IsValidState())
        return true;
    RecreateGraphicsResources(kRecreateRenderTextures);
    const bool wasInsideFrame = m_InsideFrame;
    if (wasInsideFrame)
        EndFrame();
    AcquireThreadOwnership();
    const bool recovered = HasReal() && Real().HandleInvalidState();
    ReleaseThreadOwnership();
    if (wasInsideFrame && recovered)
    {
        BeginFrame();
        return true;
    }
    return recovered;
}

void GfxDeviceClient::ReservedA()
{
    if (GfxDevice* real = GetRealGfxDevicePtr(); real != nullptr && real != this)
        real->ReservedA();
}

void GfxDeviceClient::FinishRendering()
{
    if (WritesThreaded())
    {
        MainStreamScope mainStream(*this);
        WriteCommand(kGfxCmd_FinishRendering);
        SubmitAndWait();
        return;
    }
    if (HasReal())
        Real().FinishRendering();
}

// Fences and ownership hand-over belong to the threaded form; the direct client has nothing to wait for.
uint32_t GfxDeviceClient::InsertCPUFence()
{
    if (!m_Threaded)
        return 0;
    if (m_Serialize)
    {
        // On the main ring also while recording: a fence inside a list would never be passed in time.
        MainStreamScope mainStream(*this);
        WriteCommand(kGfxCmd_InsertCPUFence);
        SubmitCommands();
    }
    // While the main thread owns the device everything before is done: the fence counts as passed.
    return ++m_FenceCounter;
}

void GfxDeviceClient::SetCPUFenceCounterForTests(uint32_t value)
{
    m_FenceCounter = value;
    if (m_Worker != nullptr)
        m_Worker->SetPassedCPUFencesForTests(value);
}

uint32_t GfxDeviceClient::GetNextCPUFence()
{
    return m_Threaded ? m_FenceCounter + 1 : 0;
}

void GfxDeviceClient::WaitOnCPUFence(uint32_t fence)
{
    if (!m_Threaded || m_Worker == nullptr || !m_Worker->HasThread())
        return;
    if ((int32_t)(fence - m_FenceCounter) > 0)
    {
        ErrorString("CPU fence is invalid or very old!");
        return;
    }
    m_Worker->WaitOnCPUFence(fence);
}

void GfxDeviceClient::AcquireThreadOwnership()
{
    if (!m_Threaded)
        return;
    if (m_OwnershipDepth++ > 0)
        return;
    // Always on the main ring: the worker gives the device up and replies.
    CrossThreadStreamBuffer* stream = m_Stream;
    m_Stream = &m_Queues[0].stream;
    WriteCommand(kGfxCmd_ReleaseOwnership);
    SubmitAndWait();
    m_Stream = stream;
    if (HasReal())
        Real().AcquireThreadOwnership();
    SetGfxThreadToCurrent();
    m_Serialize = false;
}

void GfxDeviceClient::ReleaseThreadOwnership()
{
    if (!m_Threaded)
        return;
    if (--m_OwnershipDepth > 0)
        return;
    m_OwnershipDepth = 0;
    NoteBackBufferSize();
    if (HasReal())
        Real().ReleaseThreadOwnership();
    m_Serialize = true;
    CrossThreadStreamBuffer* stream = m_Stream;
    m_Stream = &m_Queues[0].stream;
    WriteCommand(kGfxCmd_AcquireOwnership);
    SubmitAndWait();
    m_Stream = stream;
}

// Immediate mode, read-back, statistics and debugging.

void GfxDeviceClient::ImmediateVertex(float x, float y, float z)
{
    DeviceLoan loan(*this);
    if (HasReal())
        Real().ImmediateVertex(x, y, z);
}

void GfxDeviceClient::ImmediateNormal(float x, float y, float z)
{
    DeviceLoan loan(*this);
    if (HasReal())
        Real().ImmediateNormal(x, y, z);
}

void GfxDeviceClient::ImmediateColor(float r, float g, float b, float a)
{
    DeviceLoan loan(*this);
    if (HasReal())
        Real().ImmediateColor(r, g, b, a);
}

void GfxDeviceClient::ImmediateTexCoordAll(float x, float y, float z)
{
    DeviceLoan loan(*this);
    if (HasReal())
        Real().ImmediateTexCoordAll(x, y, z);
}

void GfxDeviceClient::ImmediateTexCoord(int32_t unit, float x, float y, float z)
{
    DeviceLoan loan(*this);
    if (HasReal())
        Real().ImmediateTexCoord(unit, x, y, z);
}

void GfxDeviceClient::ImmediateBegin(int32_t topology, const VertexChannelBindings* channels)
{
    DeviceLoan loan(*this);
    if (HasReal())
        Real().ImmediateBegin(topology, channels);
}

void GfxDeviceClient::ImmediateEnd()
{
    DeviceLoan loan(*this);
    if (HasReal())
        Real().ImmediateEnd();
}

bool GfxDeviceClient::ReadScreenPixelsRGBA32(int32_t x, int32_t y, int32_t width, int32_t height,
                                             uint8_t* pixels)
{
    if (WritesThreaded())
    {
        MainStreamScope mainStream(*this);
        bool result = false;
        GfxCmdReadPixels p = {x, y, width, height, pixels, &result};
        WriteCommand(kGfxCmd_ReadScreenPixelsRGBA32);
        WriteValue(p);
        SubmitAndWait();
        return result;
    }
    return HasReal() && Real().ReadScreenPixelsRGBA32(x, y, width, height, pixels);
}

bool GfxDeviceClient::ReadScreenPixelsIntoImage(ImageReference& image, int32_t x, int32_t y, int32_t width,
                                                int32_t height, int32_t destX, int32_t destY)
{
    DeviceLoan loan(*this);
    return HasReal() && Real().ReadScreenPixelsIntoImage(image, x, y, width, height, destX, destY);
}

void GfxDeviceClient::CopyScreenIntoTexture(RenderSurfaceBase* destination,
                                            RenderSurfaceBase* destinationDepth, int32_t x, int32_t y,
                                            int32_t width, int32_t height)
{
    DeviceLoan loan(*this);
    if (HasReal())
        Real().CopyScreenIntoTexture(ToReal(destination), ToReal(destinationDepth), x, y, width, height);
}

void GfxDeviceClient::RefreshBackBuffer(uint64_t contextKey)
{
    if (WritesThreaded())
    {
        MainStreamScope mainStream(*this);
        WriteCommand(kGfxCmd_RefreshBackBuffer);
        WriteValue<uint64_t>(contextKey);
        SubmitAndWait();
        return;
    }
    if (HasReal())
        Real().RefreshBackBuffer(contextKey);
}

void GfxDeviceClient::ResetFrameStats()
{
    GfxDevice::ResetFrameStats();
    if (m_Serialize)
        WriteCommand(kGfxCmd_ResetFrameStats);
    else if (HasReal())
        Real().ResetFrameStats();
}

void GfxDeviceClient::BeginFrameStats()
{
    GfxDevice::BeginFrameStats();
    if (m_Serialize)
    {
        m_Stream->ResetWriterWaitTime();
        WriteCommand(kGfxCmd_BeginFrameStats);
    }
    else if (HasReal())
        Real().BeginFrameStats();
}

void GfxDeviceClient::EndFrameStats()
{
    GfxDevice::EndFrameStats();
    if (m_Serialize)
    {
        // The main thread's frame time leaves out the waits for ring space.
        m_Stats.SubtractFrameTime((float)m_Stream->GetWriterWaitTime());
        WriteCommand(kGfxCmd_EndFrameStats);
    }
    else if (HasReal())
        Real().EndFrameStats();
}

void GfxDeviceClient::SaveFrameStats()
{
    GfxDevice::SaveFrameStats();
    if (m_Serialize)
        WriteCommand(kGfxCmd_SaveFrameStats);
    else if (HasReal())
        Real().SaveFrameStats();
}

void GfxDeviceClient::RestoreFrameStats()
{
    GfxDevice::RestoreFrameStats();
    if (m_Serialize)
        WriteCommand(kGfxCmd_RestoreFrameStats);
    else if (HasReal())
        Real().RestoreFrameStats();
}

void GfxDeviceClient::SynchronizeFrameStats()
{
    if (!HasReal())
        return;
    if (WritesThreaded())
    {
        // One request old: the worker copies its statistics when it reaches this command.
        m_Worker->GetLastFrameStats(m_Stats);
        WriteCommand(kGfxCmd_SynchronizeFrameStats);
        return;
    }
    GfxDeviceStats::CopyCounters(m_Stats, Real().GetFrameStats());
    GfxDeviceStats::CopyTimes(m_Stats, Real().GetFrameStats());
}

void GfxDeviceClient::SetGlobalDepthBias(float bias, float slopeBias)
{
    if (m_Serialize)
    {
        GfxDevice::SetGlobalDepthBias(bias, slopeBias);
        WriteCommand(kGfxCmd_SetGlobalDepthBias);
        WriteValue<float>(bias);
        WriteValue<float>(slopeBias);
        return;
    }
    GfxDevice::SetGlobalDepthBias(bias, slopeBias);
    if (HasReal())
        Real().SetGlobalDepthBias(bias, slopeBias);
}

void GfxDeviceClient::SetDebugLabel1(int32_t textureID, const char* label)
{
    if (m_Serialize)
    {
        const char* text = label != nullptr ? label : "";
        const uint32_t length = (uint32_t)std::strlen(text) + 1;
        WriteCommand(kGfxCmd_SetDebugLabel1);
        WriteValue<int32_t>(textureID);
        WriteValue<int32_t>((int32_t)length);
        WriteBytes(text, length);
        return;
    }
    if (HasReal())
        Real().SetDebugLabel1(textureID, label);
}

void GfxDeviceClient::SetDebugLabel2(RenderSurfaceBase* surface, const char* label)
{
    if (m_Serialize)
    {
        WriteDebugLabel(kGfxCmd_SetDebugLabel2, surface, label);
        return;
    }
    if (HasReal())
        Real().SetDebugLabel2(ToReal(surface), label);
}

void GfxDeviceClient::SetDebugLabel3(IndexBuffer* buffer, const char* label)
{
    if (m_Serialize)
    {
        WriteDebugLabel(kGfxCmd_SetDebugLabel3, buffer, label);
        return;
    }
    if (HasReal())
        Real().SetDebugLabel3(RealIndexBuffer(buffer), label);
}

void GfxDeviceClient::SetDebugLabel4(VertexBuffer* buffer, const char* label)
{
    if (m_Serialize)
    {
        WriteDebugLabel(kGfxCmd_SetDebugLabel4, buffer, label);
        return;
    }
    if (HasReal())
        Real().SetDebugLabel4(RealVertexBuffer(buffer), label);
}

void GfxDeviceClient::SetDebugLabel5(GpuProgram* program, const char* label)
{
    if (m_Serialize)
    {
        WriteDebugLabel(kGfxCmd_SetDebugLabel5, program, label);
        return;
    }
    if (HasReal())
        Real().SetDebugLabel5(program, label);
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

void* GfxDeviceClient::GetNativeDevicePointer()
{
    if (!HasReal())
        return nullptr;
    AcquireThreadOwnership();
    void* pointer = Real().GetNativeDevicePointer();
    ReleaseThreadOwnership();
    return pointer;
}

intptr_t GfxDeviceClient::GetNativeTexturePointer(int32_t textureID)
{
    if (!HasReal())
        return 0;
    AcquireThreadOwnership();
    const intptr_t pointer = Real().GetNativeTexturePointer(textureID);
    ReleaseThreadOwnership();
    return pointer;
}

void GfxDeviceClient::IssuePluginRenderEvent(int32_t eventID)
{
    if (m_Serialize)
    {
        WriteCommand(kGfxCmd_IssuePluginRenderEvent);
        WriteValue<int32_t>(eventID);
        return;
    }
    if (HasReal())
        Real().IssuePluginRenderEvent(eventID);
}

void GfxDeviceClient::IssueRenderEventCallback(RenderEventCallback callback, int32_t eventID)
{
    if (m_Serialize)
    {
        WriteCommand(kGfxCmd_IssueRenderEventCallback);
        m_Stream->WriteValue(callback, 8);
        WriteValue<int32_t>(eventID);
        SubmitCommands();
        return;
    }
    if (HasReal())
        Real().IssueRenderEventCallback(callback, eventID);
}

// Compute, null geometry and extension hooks.

void GfxDeviceClient::SetComputeBufferData(int32_t bufferID, const void* data, int64_t size)
{
    DeviceLoan loan(*this);
    if (HasReal())
        Real().SetComputeBufferData(bufferID, data, size);
}

void GfxDeviceClient::GetComputeBufferData(int32_t bufferID, void* destination, int64_t size)
{
    DeviceLoan loan(*this);
    if (HasReal())
        Real().GetComputeBufferData(bufferID, destination, size);
}

void GfxDeviceClient::CopyComputeBufferCount(int32_t sourceID, int32_t destinationID,
                                             int32_t destinationOffset)
{
    DeviceLoan loan(*this);
    if (HasReal())
        Real().CopyComputeBufferCount(sourceID, destinationID, destinationOffset);
}

void GfxDeviceClient::SetRandomWriteTargetTexture(int32_t index, int32_t textureID)
{
    DeviceLoan loan(*this);
    m_RandomWriteTargetsBound = true;
    if (HasReal())
        Real().SetRandomWriteTargetTexture(index, textureID);
}

void GfxDeviceClient::SetRandomWriteTargetBuffer(int32_t index, int32_t bufferID)
{
    DeviceLoan loan(*this);
    m_RandomWriteTargetsBound = true;
    if (HasReal())
        Real().SetRandomWriteTargetBuffer(index, bufferID);
}

void GfxDeviceClient::ClearRandomWriteTargets()
{
    DeviceLoan loan(*this);
    m_RandomWriteTargetsBound = false;
    if (HasReal())
        Real().ClearRandomWriteTargets();
}

bool GfxDeviceClient::HasRandomWriteTargets() const
{
    return HasReal() && m_RandomWriteTargetsBound && Real().HasRandomWriteTargets();
}

ComputeProgram* GfxDeviceClient::CreateComputeProgram(const uint8_t* code, int64_t codeSize)
{
    DeviceLoan loan(*this);
    ComputeHandleBox* box = VexelNew<ComputeHandleBox>(kMemGfxThread);
    box->realObject = HasReal() ? Real().CreateComputeProgram(code, codeSize) : nullptr;
    return reinterpret_cast<ComputeProgram*>(box);
}

void GfxDeviceClient::DestroyComputeProgram(ComputeProgram* program)
{
    DeviceLoan loan(*this);
    if (program == nullptr)
        return;
    ComputeHandleBox* box = reinterpret_cast<ComputeHandleBox*>(program);
    if (HasReal() && box->realObject != nullptr)
        Real().DestroyComputeProgram(static_cast<ComputeProgram*>(box->realObject));
    VexelDelete(box, kMemGfxThread);
}

void GfxDeviceClient::ResolveComputeProgramResources(ComputeProgram* program, void* description,
                                                     void* constantBuffers, void* uniforms, bool update)
{
    DeviceLoan loan(*this);
    if (program == nullptr || !HasReal())
        return;
    ComputeHandleBox* box = reinterpret_cast<ComputeHandleBox*>(program);
    Real().ResolveComputeProgramResources(static_cast<ComputeProgram*>(box->realObject), description,
                                          constantBuffers, uniforms, update);
}

void GfxDeviceClient::CreateComputeConstantBuffers(int32_t count, const uint32_t* sizes,
                                                   ComputeConstantBuffer** outBuffers)
{
    DeviceLoan loan(*this);
    if (count < 0 || count > kMaxComputeConstantBuffers)
    {
        ErrorString(FormatString("CreateComputeConstantBuffers refused: %d buffers (at most %d)", count,
                                 kMaxComputeConstantBuffers)
                        .c_str());
        return;
    }
    ComputeConstantBuffer* real[kMaxComputeConstantBuffers] = {};
    if (HasReal())
        Real().CreateComputeConstantBuffers(count, sizes, real);
    for (int32_t i = 0; i < count; ++i)
    {
        ComputeHandleBox* box = VexelNew<ComputeHandleBox>(kMemGfxThread);
        box->realObject = real[i];
        box->size = (int32_t)sizes[i];
        outBuffers[i] = reinterpret_cast<ComputeConstantBuffer*>(box);
    }
}

void GfxDeviceClient::DestroyComputeConstantBuffers(int32_t count, ComputeConstantBuffer** buffers)
{
    DeviceLoan loan(*this);
    if (count < 0 || count > kMaxComputeConstantBuffers)
    {
        ErrorString(FormatString("DestroyComputeConstantBuffers refused: %d buffers (at most %d)", count,
                                 kMaxComputeConstantBuffers)
                        .c_str());
        return;
    }
    ComputeConstantBuffer* real[kMaxComputeConstantBuffers] = {};
    for (int32_t i = 0; i < count; ++i)
    {
        ComputeHandleBox* box = reinterpret_cast<ComputeHandleBox*>(buffers[i]);
        if (box == nullptr)
            continue;
        real[i] = static_cast<ComputeConstantBuffer*>(box->realObject);
        VexelDelete(box, kMemGfxThread);
        buffers[i] = nullptr;
    }
    if (HasReal())
        Real().DestroyComputeConstantBuffers(count, real);
}

void GfxDeviceClient::CreateComputeBuffer(int32_t bufferID, int64_t count, int32_t stride, uint32_t flags)
{
    DeviceLoan loan(*this);
    if (HasReal())
        Real().CreateComputeBuffer(bufferID, count, stride, flags);
}

void GfxDeviceClient::DestroyComputeBuffer(int32_t bufferID)
{
    DeviceLoan loan(*this);
    if (bufferID != 0 && HasReal())
        Real().DestroyComputeBuffer(bufferID);
}

void GfxDeviceClient::UpdateComputeConstantBuffers(int32_t count, ComputeConstantBuffer** buffers,
                                                   uint32_t dirtyMask, int64_t dataSize, const uint8_t* data,
                                                   const int32_t* sizes, const int32_t* offsets,
                                                   const int32_t* bindPoints)
{
    DeviceLoan loan(*this);
    if (count < 0 || count > kMaxComputeConstantBuffers)
    {
        ErrorString(FormatString("UpdateComputeConstantBuffers refused: %d buffers (at most %d)", count,
                                 kMaxComputeConstantBuffers)
                        .c_str());
        return;
    }
    if (!HasReal())
        return;
    ComputeConstantBuffer* real[kMaxComputeConstantBuffers] = {};
    for (int32_t i = 0; i < count; ++i)
    {
        const ComputeHandleBox* box = reinterpret_cast<const ComputeHandleBox*>(buffers[i]);
        real[i] = box != nullptr ? static_cast<ComputeConstantBuffer*>(box->realObject) : nullptr;
    }
    Real().UpdateComputeConstantBuffers(count, real, dirtyMask, dataSize, data, sizes, offsets, bindPoints);
}

void GfxDeviceClient::UpdateComputeResources(const void* textures, const void* samplers, const void* buffers,
                                             const void* randomWrites)
{
    DeviceLoan loan(*this);
    if (HasReal())
        Real().UpdateComputeResources(textures, samplers, buffers, randomWrites);
}

void GfxDeviceClient::ReservedD(void** handle)
{
    DeviceLoan loan(*this);
    if (handle != nullptr && HasReal())
        Real().ReservedD(handle);
}

void GfxDeviceClient::DispatchComputeProgram(ComputeProgram* program, int32_t x, int32_t y, int32_t z)
{
    DeviceLoan loan(*this);
    if (program == nullptr || !HasReal())
        return;
    ComputeHandleBox* box = reinterpret_cast<ComputeHandleBox*>(program);
    Real().DispatchComputeProgram(static_cast<ComputeProgram*>(box->realObject), x, y, z);
}

void GfxDeviceClient::DrawNullGeometry(int32_t topology, int32_t vertexCount, int32_t instanceCount)
{
    if (m_Serialize)
    {
        WriteCommand(kGfxCmd_DrawNullGeometry);
        WriteValue<int32_t>(topology);
        WriteValue<int32_t>(vertexCount);
        WriteValue<int32_t>(instanceCount);
        return;
    }
    if (HasReal())
        Real().DrawNullGeometry(topology, vertexCount, instanceCount);
}

void GfxDeviceClient::DrawNullGeometryIndirect(int32_t topology, int32_t bufferID, int32_t byteOffset)
{
    if (m_Serialize)
    {
        WriteCommand(kGfxCmd_DrawNullGeometryIndirect);
        WriteValue<int32_t>(topology);
        WriteValue<int32_t>(bufferID);
        WriteValue<int32_t>(byteOffset);
        return;
    }
    if (HasReal())
        Real().DrawNullGeometryIndirect(topology, bufferID, byteOffset);
}

void GfxDeviceClient::SetStereoTarget(int32_t eye)
{
    if (m_Serialize)
    {
        WriteCommand(kGfxCmd_SetStereoTarget);
        WriteValue<int32_t>(eye);
        return;
    }
    if (HasReal())
        Real().SetStereoTarget(eye);
}

void GfxDeviceClient::DisplayExtensionEventA(int32_t value)
{
    if (m_Serialize)
    {
        WriteCommand(kGfxCmd_DisplayExtensionEventA);
        WriteValue<int32_t>(value);
        return;
    }
    if (HasReal())
        Real().DisplayExtensionEventA(value);
}

void GfxDeviceClient::DisplayExtensionEventB(int32_t value)
{
    if (m_Serialize)
    {
        WriteCommand(kGfxCmd_DisplayExtensionEventB);
        WriteValue<int32_t>(value);
        return;
    }
    if (HasReal())
        Real().DisplayExtensionEventB(value);
}

void GfxDeviceClient::DisplayExtensionEventC(int32_t value)
{
    if (m_Serialize)
    {
        WriteCommand(kGfxCmd_DisplayExtensionEventC);
        WriteValue<int32_t>(value);
        return;
    }
    if (HasReal())
        Real().DisplayExtensionEventC(value);
}

bool GfxDeviceClient::ReservedE()
{
    return HasReal() ? Real().ReservedE() : GfxDevice::ReservedE();
}

bool GfxDeviceClient::ReservedG(int32_t value)
{
    if (m_Serialize)
    {
        WriteCommand(kGfxCmd_ReservedG);
        WriteValue<int32_t>(value);
        SubmitCommands();
        return true;
    }
    if (HasReal())
        Real().ReservedG(value);
    return true;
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
        VexelDelete(client, kMemGfxDevice);
        return nullptr;
    }
    client->AttachRealDevice(real);
    // Set before the thread starts: the render thread's own code asks for it.
    gThreadedClient = client;
    if (!worker->StartThread())
    {
        ErrorString("The graphics device worker thread could not be started");
        VexelDelete(client, kMemGfxDevice);
        return nullptr;
    }
    return client;
}

GfxDeviceClient* GetThreadedGfxDeviceClient()
{
    return gThreadedClient;
}

GfxDevice* CreateGfxDeviceClientWithoutDevice()
{
    printf("GfxDevice: creating device client; threaded=%i\n", 0);
    GfxDeviceClient* client = VexelNew<GfxDeviceClient>(kMemGfxDevice, false, false);
    client->SetDeviceTag(1);
    return client;
}
