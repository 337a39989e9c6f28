// The device client's resources: index and vertex buffers with their staged writes, vertex
// declarations, render surfaces, GPU-skin pose buffers, shared objects given back and debug labels. The
// client hands out its own object at once; the real one is made on the worker (threaded) or at once.
#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"

#include <cstring>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Utilities/ThreadSharedObject.h"
#include "Runtime/GfxDevice/threaded/GfxCommandPayloads.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceWorker.h"

// Gives callers wrapper objects that stand for the real device's resources and keeps the two in
// step. In the serialized form a command carries the wrapper's address, and the worker finds or
// fills the real pointer behind it in stream order; in the direct form that pointer is looked up
// here and the real device called at once. Wrappers therefore have to outlive every command that
// names them, which is why serialized deletes leave the freeing to the worker. Buffer writes
// between a begin and an end go to staging memory when serialized. Pose buffers and shared objects
// keep to the main stream for creation and release.
IndexBuffer* GfxDeviceClient::CreateIndexBuffer()
{
    if (!HasReal())
        return nullptr;
    if (m_Serialize)
    {
        // The real pointer is left for the worker. The wrapper can still be named in later
        // commands at once, because the creation comes before them in the stream.
        ThreadedIndexBuffer* buffer = VexelNew<ThreadedIndexBuffer>(kMemGfxThread);
        RegisterIndexBuffer(buffer);
        WriteCommand(kGfxCmd_CreateIndexBuffer);
        WritePointer(buffer);
        SubmitCommands();
        return buffer;
    }
    IndexBuffer* real = Real().CreateIndexBuffer();
    // Checked before a wrapper exists, so a failed creation leaves nothing to free or unregister.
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
    // The wrapper keeps its own description, so that BeginStagedWrite can ask for the buffer's
    // size without waiting for the worker.
    buffer->SetBufferDesc(usage, updateMode, size);
    if (m_Serialize)
    {
        // The size limit concerns the stream alone. An update without data sends just the
        // description, so any size may pass.
        if (data != nullptr && !CheckStreamSize(size, "UpdateIndexBuffer"))
            return;
        // The last field tells the reader whether buffer bytes follow; it must agree with the
        // condition on the write below, or the next command would be read from the wrong place.
        GfxCmdUpdateBuffer p = {buffer, usage, updateMode, size, flags, data != nullptr ? 1 : 0};
        WriteCommand(kGfxCmd_UpdateIndexBuffer);
        WriteValue(p);
        if (data != nullptr)
            WriteBufferData(data, (uint32_t)size, (flags & 1u) != 0);
        return;
    }
    Real().UpdateIndexBuffer(RealIndexBuffer(buffer), usage, updateMode, size, data, flags);
}

// Lends the caller memory to fill in place of the real buffer, which the worker may be using.
// Offset 0 with size 0 means the whole buffer: for one of 4096 bytes, (0, 0) stages 4096, while
// (256, 0) returns null, as does (0, 0) on an empty buffer.
template <class ClientBuffer>
void* GfxDeviceClient::BeginStagedWrite(ClientBuffer& client, int64_t offset, int64_t size,
                                        const char* operation)
{
    if (offset == 0 && size == 0)
        size = client.GetBufferSize();
    if (offset < 0 || !CheckStreamSize(size, operation) || size == 0)
        return nullptr;
    // A second begin without an end throws the earlier bytes away unsent. The pointer handed out
    // before is dead from here on.
    if (client.stagingMemory != nullptr)
        VEXEL_FREE(kMemGfxThread, client.stagingMemory);
    client.stagingMemory = static_cast<uint8_t*>(VEXEL_MALLOC_ALIGNED(kMemGfxThread, (size_t)size, 32));
    client.stagingOffset = offset;
    // After a failed allocation the size is 0 and the caller gets null; EndStagedWrite then finds
    // no staging memory and does nothing.
    client.stagingSize = client.stagingMemory != nullptr ? size : 0;
    return client.stagingMemory;
}

// Sends the staged bytes and ends the loan; the command says which kind of buffer they are for.
// The count is held within the staged size: of 1024 bytes staged, -1 sends nothing, 300 sends 300
// and 2000 sends 1024.
template <class ClientBuffer>
void GfxDeviceClient::EndStagedWrite(ClientBuffer& client, GfxCommand command, int64_t bytesWritten)
{
    if (client.stagingMemory == nullptr)
        return;
    // Only what was staged can be sent.
    const int64_t size =
        bytesWritten < 0 ? 0 : (bytesWritten < client.stagingSize ? bytesWritten : client.stagingSize);
    // With nothing written no command goes out, but the staging memory is still given back below.
    if (size > 0)
    {
        GfxCmdEndBufferWrite p = {&client, client.stagingOffset, size};
        WriteCommand(command);
        WriteValue(p);
        WriteBufferData(client.stagingMemory, (uint32_t)size, false);
    }
    // The bytes have to be in the stream by now, since the worker may reach the command long after
    // this memory is gone.
    VEXEL_FREE(kMemGfxThread, client.stagingMemory);
    client.stagingMemory = nullptr;
    client.stagingOffset = 0;
    client.stagingSize = 0;
}

void* GfxDeviceClient::BeginIndexBufferWrite(IndexBuffer* buffer, int64_t offset, int64_t size)
{
    if (buffer == nullptr)
        return nullptr;
    // Begin and end must meet the same mode. Staging made here is sent by the serialized end
    // alone; a direct end would go to a real buffer on which no write was begun.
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
    // A write begun but not ended is dropped. This thread can free the memory itself, because the
    // commands carry the staged bytes and not this pointer.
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
    // The real buffer goes first, because the wrapper holds the pointer to it. The wrapper is
    // deleted even when it has no real buffer.
    if (HasReal() && client->realBuffer != nullptr)
        Real().DeleteIndexBuffer(client->realBuffer);
    VexelDelete(client, kMemGfxThread);
}

// Follows the same course as CreateIndexBuffer: null without a real device, otherwise a registered
// wrapper whose real buffer is made here or by the worker.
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
        // Submitted at once, so that the worker can start on the real buffer before the main
        // thread has more to send.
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
    // Set in both modes; a later BeginVertexBufferWrite with offset 0 and size 0 takes its size
    // from here when serialized.
    buffer->SetBufferDesc(usage, updateMode, size);
    if (m_Serialize)
    {
        if (data != nullptr && !CheckStreamSize(size, "UpdateVertexBuffer"))
            return;
        // The wrapper's address travels, not the real buffer's, which may not have been made yet
        // when this is written.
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
    // In the direct form the caller writes into whatever memory the real device returns, and
    // nothing is staged.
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
    // Taken off the register while the wrapper is still whole; after the delete command is
    // submitted the worker may free it at any moment.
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

// Equal layouts share one cached declaration, and its created flag lets the real one be asked for
// once. The caller gets the client's object in either mode, not the real declaration.
VertexDeclaration* GfxDeviceClient::GetVertexDeclaration(const VertexChannelsLayout& layout)
{
    VertexDeclaration* declaration = m_DeclarationCache.GetVertexDeclaration(layout);
    ThreadedVertexDeclaration* client = reinterpret_cast<ThreadedVertexDeclaration*>(declaration);
    // Without a real device the flag stays false, so a later call with the same layout can still
    // have the declaration made.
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
        // Set as soon as the command is written, not when the worker has run it. Later users come
        // after it in the stream, so a second request is not needed.
        client->created = true;
    }
    return declaration;
}

// Returns a client surface even without a real device, unlike the buffer calls. Size, samples,
// flags and dimension are kept on it for questions from the main thread, while depth and format
// are just passed on.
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
        // The client surface comes first and the description after it; the reader must take them
        // in this order. The command is not submitted here and leaves with a later submit.
        WriteCommand(kGfxCmd_CreateRenderColorSurface);
        WritePointer(surface);
        WriteValue(p);
    }
    else if (HasReal())
        surface->realSurface = Real().CreateRenderColorSurface(textureID, width, height, samples, depth,
                                                               dimension, format, createFlags);
    return surface;
}

// Works as CreateRenderColorSurface does, but the client surface also keeps the depth format.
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
    // The back buffer surfaces belong to the client itself and stay when someone asks to destroy
    // them.
    if (client == m_BackBufferColor || client == m_BackBufferDepth)
        return;
    // Forgets the surface wherever it is active, because the pointer is about to die. Left in
    // place, a later surface at the same address could be taken for the one already set.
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
    // The real surface goes before the client surface that points to it; one without a real
    // surface is still deleted.
    if (HasReal() && client->realSurface != nullptr)
        Real().DestroyRenderSurface(client->realSurface);
    delete client;
}

void GfxDeviceClient::ResolveColorSurface(RenderSurfaceBase* source, RenderSurfaceBase* destination)
{
    if (m_Serialize)
    {
        // Client pointers go into the stream unchanged. Looking up the real surfaces here would be
        // too early, since their creation may still be waiting in the same stream.
        WriteCommand(kGfxCmd_ResolveColorSurface);
        WritePointer(source);
        WritePointer(destination);
        return;
    }
    if (HasReal())
        Real().ResolveColorSurface(ToReal(source), ToReal(destination));
}

void GfxDeviceClient::ResolveSurfaceIntoTexture(RenderSurfaceBase* color, RenderSurfaceBase* depth)
{
    if (m_Serialize)
    {
        // As in ResolveColorSurface, the real surfaces are looked up here only on the direct path.
        WriteCommand(kGfxCmd_ResolveSurfaceIntoTexture);
        WritePointer(color);
        WritePointer(depth);
        return;
    }
    if (HasReal())
        Real().ResolveSurfaceIntoTexture(ToReal(color), ToReal(depth));
}

void GfxDeviceClient::DiscardContents(RenderSurfaceBase* surface)
{
    // A null surface is ignored in both modes, and no command is written for it.
    if (surface != nullptr && m_Serialize)
    {
        WriteCommand(kGfxCmd_DiscardContents);
        WritePointer(surface);
    }
    else if (surface != nullptr && HasReal())
        Real().DiscardContents(ToReal(surface));
}

void GfxDeviceClient::SetBackBufferColorSurface(const RenderSurfaceBase& desc)
{
    // Assigning through the base type copies the description alone, so what
    // ClientDeviceRenderSurface adds, such as a link to a real surface, keeps its value.
    static_cast<RenderSurfaceBase&>(*m_BackBufferColor) = desc;
    // Set after the copy, so that it holds whatever the given description carried.
    m_BackBufferColor->backBuffer = 1;
    // No command carries a description: the platform layer sets these with the device in hand, and any
    // other caller hands it over for the call.
    if (HasReal())
    {
        // If the main thread already has the device, this merely raises the nesting depth and the
        // worker is not disturbed.
        OwnershipScope ownership(*this);
        Real().SetBackBufferColorSurface(desc);
    }
}

void GfxDeviceClient::SetBackBufferDepthSurface(const RenderSurfaceBase& desc)
{
    // Just the base part is replaced, as for the colour surface.
    static_cast<RenderSurfaceBase&>(*m_BackBufferDepth) = desc;
    m_BackBufferDepth->backBuffer = 1;
    // No command carries a description: the platform layer sets these with the device in hand, and any
    // other caller hands it over for the call.
    if (HasReal())
    {
        OwnershipScope ownership(*this);
        Real().SetBackBufferDepthSurface(desc);
    }
}

// Makes a surface without a description; CopyRenderSurfaceDesc can give it one, and
// DeallocRenderSurface takes it back.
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

// Copies the description on the client surface at once and on the real one by command or direct
// call, so that both sides describe the same surface. The destination keeps its own real surface.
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
    // The assignment below also copies realSurface, so the destination's own is saved here and put
    // back. Otherwise two client surfaces would name one real surface, and it would be destroyed
    // twice.
    RenderSurfaceBase* keptReal = client->realSurface;
    RenderSurfaceBase* realSource = ToReal(const_cast<RenderSurfaceBase*>(source));
    RenderSurfaceBase* realDestination = ToReal(destination);
    *client = *from;
    client->realSurface = keptReal;
    // If either side has no real surface, the copy ends with the client's description.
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
        // After this command the client surface belongs to the worker, and the caller must not use
        // it again.
        WriteCommand(kGfxCmd_DeallocRenderSurface);
        WritePointer(client);
        return;
    }
    if (HasReal() && client->realSurface != nullptr)
        Real().DeallocRenderSurface(client->realSurface);
    delete client;
}

void GfxDeviceClient::SetSurfaceHint(RenderSurfaceBase* surface, int32_t hintA, int32_t hintB)
{
    // The hints go through unchanged; only the surface is translated, and that on the direct path
    // alone.
    if (m_Serialize)
    {
        WriteCommand(kGfxCmd_SetSurfaceHint);
        WritePointer(surface);
        WriteValue<int32_t>(hintA);
        WriteValue<int32_t>(hintB);
        return;
    }
    if (HasReal())
        Real().SetSurfaceHint(ToReal(surface), hintA, hintB);
}

GPUSkinPoseBuffer* GfxDeviceClient::CreateGPUSkinPoseBuffer()
{
    ThreadedGPUSkinPoseBuffer* buffer = VexelNew<ThreadedGPUSkinPoseBuffer>(kMemGfxThread);
    if (WritesMainStream())
    {
        // Kept out of a recording: a creation inside a list would run again at every call and fill
        // the same wrapper anew.
        MainStreamScope mainStream(*this);
        WriteCommand(kGfxCmd_CreateGPUSkinPoseBuffer);
        WritePointer(buffer);
        SubmitCommands();
        return buffer;
    }
    // Without a real device the wrapper is still returned, with a null real buffer that the update
    // and delete calls check for.
    buffer->realPoseBuffer = HasReal() ? Real().CreateGPUSkinPoseBuffer() : nullptr;
    return buffer;
}

void GfxDeviceClient::DeleteGPUSkinPoseBuffer(GPUSkinPoseBuffer* poseBuffer)
{
    if (poseBuffer == nullptr)
        return;
    ThreadedGPUSkinPoseBuffer* client = static_cast<ThreadedGPUSkinPoseBuffer*>(poseBuffer);
    if (WritesMainStream())
    {
        // The worker deletes the real pose buffer and then the wrapper.
        MainStreamScope mainStream(*this);
        // Inside a list this would delete the same pose buffer once per call.
        WriteCommand(kGfxCmd_DeleteGPUSkinPoseBuffer);
        WritePointer(client);
        SubmitCommands();
        return;
    }
    if (HasReal() && client->realPoseBuffer != nullptr)
        Real().DeleteGPUSkinPoseBuffer(client->realPoseBuffer);
    VexelDelete(client, kMemGfxThread);
}

// Unlike creation and deletion, an update goes to the current stream, so a list under recording
// can hold it and repeat it at each call.
void GfxDeviceClient::UpdateGPUSkinPoseBuffer(GPUSkinPoseBuffer* poseBuffer, const Matrix4x4f* bones,
                                              int32_t boneCount)
{
    if (poseBuffer == nullptr)
        return;
    // No bones at all is valid, even with a null pointer; a negative count, or a count without
    // matrices, is refused before anything changes.
    if (boneCount < 0 || (bones == nullptr && boneCount > 0))
    {
        ErrorString(FormatString("UpdateGPUSkinPoseBuffer refused: %d bones", boneCount).c_str());
        return;
    }
    // Multiplied in 64 bits so that the check sees the true size. With 64-byte matrices, 100000000
    // bones need 6400000000 bytes, which 32 bits would turn into 2105032704. The 32-bit product
    // further down relies on this check.
    if (!CheckStreamSize((int64_t)boneCount * (int64_t)sizeof(Matrix4x4f), "UpdateGPUSkinPoseBuffer"))
        return;
    ThreadedGPUSkinPoseBuffer* client = static_cast<ThreadedGPUSkinPoseBuffer*>(poseBuffer);
    client->boneCount = boneCount;
    if (WritesThreaded())
    {
        WriteCommand(kGfxCmd_UpdateGPUSkinPoseBuffer);
        WritePointer(client);
        WriteValue<int32_t>(boneCount);
        WriteBufferData(bones, (uint32_t)boneCount * (uint32_t)sizeof(Matrix4x4f), false);
        return;
    }
    if (HasReal() && client->realPoseBuffer != nullptr)
        Real().UpdateGPUSkinPoseBuffer(client->realPoseBuffer, bones, boneCount);
}

// Takes over the caller's reference and gives it back now or when the worker reaches the command.
// Only the A form can be released at once; B and C always wait their turn in the stream.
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
    // Not submitted here, so the reference is held at least until a later submit lets the worker
    // see the command.
    WriteCommand(id);
    WritePointer(object);
}

void GfxDeviceClient::ReleaseThreadSharedObjectA(ThreadSharedObject* object)
{
    if (WritesThreaded())
    {
        ReleaseSharedThreaded(kGfxCmd_ReleaseThreadSharedObjectA, object);
        return;
    }
    // Without a real device the base class takes the object, so the reference is dealt with in
    // every mode.
    if (HasReal())
        Real().ReleaseThreadSharedObjectA(object);
    else
        GfxDevice::ReleaseThreadSharedObjectA(object);
}

void GfxDeviceClient::ReleaseThreadSharedObjectB(ThreadSharedObject* object)
{
    // Object B goes through the stream even when no caller memory is in flight, so its release
    // stays behind the commands written before it.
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
    // The same order holds for object C: its release follows the commands already in the stream.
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

// Shared by the labels whose object is given by pointer. A fixed part with pointer and length
// comes first, then the text, so the reader knows how many bytes to take.
void GfxDeviceClient::WriteDebugLabel(GfxCommand id, const void* object, const char* label)
{
    const char* text = label != nullptr ? label : "";
    // Counts the closing zero, so the reader gets a finished string: "abc" has length 4, and a
    // null label is sent as an empty text of length 1.
    const uint32_t length = (uint32_t)std::strlen(text) + 1;
    WriteCommand(id);
    struct alignas(8) Fixed
    {
        const void* object;
        int32_t length;
    } fixed = {object, (int32_t)length};
    // Holds for 8-byte pointers: 8 for the pointer, 4 for the length and 4 of padding. With 4-byte
    // pointers the struct would be 8 bytes and the build would stop here.
    static_assert(sizeof(Fixed) == 16, "a label's fixed part is 16 bytes");
    WriteValue(fixed);
    WriteBytes(text, length);
}

void GfxDeviceClient::SetDebugLabel1(int32_t textureID, const char* label)
{
    if (m_Serialize)
    {
        const char* text = label != nullptr ? label : "";
        const uint32_t length = (uint32_t)std::strlen(text) + 1;
        WriteCommand(kGfxCmd_SetDebugLabel1);
        // A texture is named by number, so this label does not use WriteDebugLabel: two 4-byte
        // values stand before the text in place of the 16-byte part.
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
    // The real device must get its own surface; the serialized path sends the client's and leaves
    // the lookup to the worker.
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
    // The direct path unwraps the buffer and passes a null label on as it is, whereas the stream
    // carries an empty text for it.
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
    // The program pointer is the same on both paths; unlike surfaces and buffers it is not
    // translated here.
    if (HasReal())
        Real().SetDebugLabel5(program, label);
}
