// The worker's handlers for resources: index and vertex buffers, vertex declarations, render surfaces
// and render targets, GPU-skin pose buffers, shared objects given back and debug labels. The worker makes
// the real objects into the client's objects and deletes the client objects whose delete it receives.
#include <cstring>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/GfxDevice/threaded/GfxCommandPayloads.h"
#include "Runtime/GfxDevice/threaded/ThreadedResources.h"
#include "Runtime/GfxDevice/threaded/WorkerCommands.h"

// Named after the file: the library compiles its files in batches.
namespace WorkerResourceHandlers
{
void CreateIndexBuffer(GfxWorkerCommand& c)
{
    ThreadedIndexBuffer* buffer = c.ReadPointer<ThreadedIndexBuffer>();
    if (c.run)
        buffer->realBuffer = c.device.CreateIndexBuffer();
}

void CreateVertexBuffer(GfxWorkerCommand& c)
{
    ThreadedVertexBuffer* buffer = c.ReadPointer<ThreadedVertexBuffer>();
    if (c.run)
        buffer->realBuffer = c.device.CreateVertexBuffer();
}

void UpdateIndexBuffer(GfxWorkerCommand& c)
{
    // Copied, because its fields are used again after the data behind it has been read.
    const GfxCmdUpdateBuffer p = c.Read<GfxCmdUpdateBuffer>();
    // Data follows in the stream only if hasData is set, and is read before c.run is tested.
    // Without it the device still gets the update, with a null pointer and the size. Bit 0 of
    // flags selects how ReadBufferData reads, and the full flags go on to the device.
    const void* data = p.hasData != 0 ? c.ReadBufferData((uint32_t)p.size, (p.flags & 1u) != 0) : nullptr;
    if (c.run)
        c.device.UpdateIndexBuffer(static_cast<ThreadedIndexBuffer*>(p.wrapper)->realBuffer, p.usage,
                                   p.updateMode, p.size, data, p.flags);
}

void UpdateVertexBuffer(GfxWorkerCommand& c)
{
    // The same payload and reading order as UpdateIndexBuffer; the wrapper pointer is cast to the
    // vertex type, so the command id and the wrapper's type must agree.
    const GfxCmdUpdateBuffer p = c.Read<GfxCmdUpdateBuffer>();
    const void* data = p.hasData != 0 ? c.ReadBufferData((uint32_t)p.size, (p.flags & 1u) != 0) : nullptr;
    if (c.run)
        c.device.UpdateVertexBuffer(static_cast<ThreadedVertexBuffer*>(p.wrapper)->realBuffer, p.usage,
                                    p.updateMode, p.size, data, p.flags);
}

// A staged write sent whole: checked against the buffer's size, then copied into the mapped range.
template <class Wrapper, class Begin, class End>
void WriteStaged(GfxWorkerCommand& c, const char* rangeError, Begin begin, End end)
{
    const GfxCmdEndBufferWrite p = c.Read<GfxCmdEndBufferWrite>();
    // The bytes are taken from the stream before any of the early returns below, so a rejected or
    // skipped write does not disturb the commands after it.
    const void* data = c.ReadBufferData((uint32_t)p.size, false);
    if (!c.run || data == nullptr)
        return;
    Wrapper* wrapper = static_cast<Wrapper*>(p.wrapper);
    // The limit comes from the client's wrapper, not from the real buffer.
    const int64_t total = wrapper->GetBufferSize();
    // Offsets are unsigned here: one near 2^64 fails the first test instead of wrapping the sum.
    if ((uint64_t)p.offset > (uint64_t)total || (uint64_t)p.size > (uint64_t)total - (uint64_t)p.offset)
    {
        // With a total of 100, offset 80 and size 20 pass, since 20 is not more than 100 - 80.
        // Offset 90 and size 20 fail, since 20 is more than 10. The first test ensures that the
        // subtraction cannot go below zero, and a negative size turns into a huge unsigned one and
        // fails the second.
        ErrorString(rangeError);
        return;
    }
    // Opens the range in the real buffer. On null nothing was opened, so neither the copy nor the
    // closing call is made.
    void* target = begin(wrapper->realBuffer, p.offset, p.size);
    if (target == nullptr)
        return;
    std::memcpy(target, data, (size_t)p.size);
    // Closes the range after the copy; begin and end must stay paired around the memcpy.
    end(wrapper->realBuffer, p.size);
}

void EndIndexBufferWrite(GfxWorkerCommand& c)
{
    // Held as a local reference for the two lambdas, which run inside WriteStaged and do not
    // outlive this call. They supply the index buffer's begin and end calls, and the rest is
    // shared with vertex buffers.
    GfxDevice& device = c.device;
    WriteStaged<ThreadedIndexBuffer>(
        c, "Illegal offset/size in BeginWriteIndices()",
        [&](IndexBuffer* buffer, int64_t offset, int64_t size)
        { return device.BeginIndexBufferWrite(buffer, offset, size); },
        [&](IndexBuffer* buffer, int64_t size) { device.EndIndexBufferWrite(buffer, size); });
}

void EndVertexBufferWrite(GfxWorkerCommand& c)
{
    GfxDevice& device = c.device;
    // The template argument decides the type the payload's wrapper is cast to, so it must match
    // the buffer type that the two lambdas take.
    WriteStaged<ThreadedVertexBuffer>(
        c, "Illegal offset/size in BeginWriteVertices()",
        [&](VertexBuffer* buffer, int64_t offset, int64_t size)
        { return device.BeginVertexBufferWrite(buffer, offset, size); },
        [&](VertexBuffer* buffer, int64_t size) { device.EndVertexBufferWrite(buffer, size); });
}

void DeleteIndexBuffer(GfxWorkerCommand& c)
{
    ThreadedIndexBuffer* buffer = c.ReadPointer<ThreadedIndexBuffer>();
    // realBuffer is null if the creation was skipped or failed, and then there is nothing to hand
    // to the device.
    if (c.run && buffer->realBuffer != nullptr)
        c.device.DeleteIndexBuffer(buffer->realBuffer);
    // The wrapper goes last, since realBuffer is read from it, and goes even if c.run is clear. No
    // later command may name this wrapper.
    VexelDelete(buffer, kMemGfxThread);
}

// Follows DeleteIndexBuffer: first the device's object, then the wrapper, whose deletion does not
// depend on c.run.
void DeleteVertexBuffer(GfxWorkerCommand& c)
{
    ThreadedVertexBuffer* buffer = c.ReadPointer<ThreadedVertexBuffer>();
    if (c.run && buffer->realBuffer != nullptr)
        c.device.DeleteVertexBuffer(buffer->realBuffer);
    VexelDelete(buffer, kMemGfxThread);
}

void GetVertexDeclaration(GfxWorkerCommand& c)
{
    // The wrapper's address comes first and the layout after it; both are read in every case, and
    // only the lookup depends on c.run.
    ThreadedVertexDeclaration* declaration = c.ReadPointer<ThreadedVertexDeclaration>();
    const VertexChannelsLayout& layout = c.Read<VertexChannelsLayout>();
    if (c.run)
        declaration->realDeclaration = c.device.GetVertexDeclaration(layout);
}

void CreateRenderColorSurface(GfxWorkerCommand& c)
{
    // The surface object belongs to the client until its destroy command arrives; here it only
    // receives the device's surface.
    ClientDeviceRenderSurface* surface = c.ReadPointer<ClientDeviceRenderSurface>();
    const GfxCmdCreateColorSurface& p = c.Read<GfxCmdCreateColorSurface>();
    if (c.run)
        surface->realSurface = c.device.CreateRenderColorSurface(
            p.textureID, p.width, p.height, p.samples, p.depth, p.dimension, p.format, p.createFlags);
}

void CreateRenderDepthSurface(GfxWorkerCommand& c)
{
    ClientDeviceRenderSurface* surface = c.ReadPointer<ClientDeviceRenderSurface>();
    // The depth payload is a type of its own, with a depth format in place of the colour format,
    // so the two create commands cannot share a reader.
    const GfxCmdCreateDepthSurface& p = c.Read<GfxCmdCreateDepthSurface>();
    if (c.run)
        surface->realSurface = c.device.CreateRenderDepthSurface(p.textureID, p.width, p.height, p.samples,
                                                                 p.dimension, p.depthFormat, p.createFlags);
}

void DestroyRenderSurface(GfxWorkerCommand& c)
{
    ClientDeviceRenderSurface* surface = c.ReadPointer<ClientDeviceRenderSurface>();
    if (c.run && surface->realSurface != nullptr)
        c.device.DestroyRenderSurface(surface->realSurface);
    // Freed with plain delete, where the buffers use VexelDelete, so the client must allocate
    // surfaces to match. It happens after the device call, which needs realSurface, and without
    // regard to c.run.
    delete surface;
}

// Differs from DestroyRenderSurface in the device call alone; the client's object ends here too,
// so a surface may receive one of the two commands, not both.
void DeallocRenderSurface(GfxWorkerCommand& c)
{
    ClientDeviceRenderSurface* surface = c.ReadPointer<ClientDeviceRenderSurface>();
    if (c.run && surface->realSurface != nullptr)
        c.device.DeallocRenderSurface(surface->realSurface);
    delete surface;
}

void AllocRenderSurface(GfxWorkerCommand& c)
{
    ClientDeviceRenderSurface* surface = c.ReadPointer<ClientDeviceRenderSurface>();
    // The flag is one byte in a 4-byte slot. Reserving all four keeps the stream aligned, and just
    // the first byte is looked at.
    const uint8_t color = *static_cast<const uint8_t*>(c.stream.ReserveRead(4, 4));
    if (c.run)
        surface->realSurface = c.device.AllocRenderSurface(color != 0);
}

void CopyRenderSurfaceDesc(GfxWorkerCommand& c)
{
    // Two separate statements fix the order, destination then source. Written as arguments of one
    // call, the reads could happen in either order, as C++ does not specify it.
    RenderSurfaceBase* destination = c.RealSurface(c.ReadPointer<RenderSurfaceBase>());
    RenderSurfaceBase* source = c.RealSurface(c.ReadPointer<RenderSurfaceBase>());
    // Skipped when either side has no real surface.
    if (c.run && destination != nullptr && source != nullptr)
        c.device.CopyRenderSurfaceDesc(destination, source);
}

void DiscardContents(GfxWorkerCommand& c)
{
    // The client's pointer is read first and turned into the device's surface only when the call
    // is really made.
    RenderSurfaceBase* surface = c.ReadPointer<RenderSurfaceBase>();
    if (c.run)
        c.device.DiscardContents(c.RealSurface(surface));
}

void SetRenderTargets(GfxWorkerCommand& c)
{
    // Copied, since the client's surfaces in it are replaced by the device's own before the setup
    // is passed on.
    RenderTargetSetup setup = c.Read<RenderTargetSetup>();
    // Limits the loop to 0 to 8 entries: a count of -1 gives 0 and a count of 12 gives 8.
    const int32_t count = setup.colorCount < 0 ? 0 : (setup.colorCount > 8 ? 8 : setup.colorCount);
    for (int32_t i = 0; i < count; ++i)
    {
        RenderSurfaceBase* surface = c.RealSurface(setup.color[i]);
        // An entry without a real surface stands for the back buffer; depth is treated the same
        // way below.
        setup.color[i] = surface != nullptr ? surface : c.device.GetBackBufferColorSurface();
    }
    RenderSurfaceBase* depth = c.RealSurface(setup.depth);
    setup.depth = depth != nullptr ? depth : c.device.GetBackBufferDepthSurface();
    if (c.run)
        c.device.SetRenderTargets(setup);
}

void ResolveColorSurface(GfxWorkerCommand& c)
{
    // The source is written first and the destination second, the reverse of
    // CopyRenderSurfaceDesc.
    RenderSurfaceBase* source = c.ReadPointer<RenderSurfaceBase>();
    RenderSurfaceBase* destination = c.ReadPointer<RenderSurfaceBase>();
    if (c.run)
        c.device.ResolveColorSurface(c.RealSurface(source), c.RealSurface(destination));
}

void ResolveSurfaceIntoTexture(GfxWorkerCommand& c)
{
    // Colour comes before depth in the stream; the order of these two reads must match the
    // writer's.
    RenderSurfaceBase* color = c.ReadPointer<RenderSurfaceBase>();
    RenderSurfaceBase* depth = c.ReadPointer<RenderSurfaceBase>();
    if (c.run)
        c.device.ResolveSurfaceIntoTexture(c.RealSurface(color), c.RealSurface(depth));
}

void SetSurfaceHint(GfxWorkerCommand& c)
{
    RenderSurfaceBase* surface = c.ReadPointer<RenderSurfaceBase>();
    // Read in statements of their own, after the surface, so that the order of the three values is
    // fixed.
    const int32_t a = c.ReadInt();
    const int32_t b = c.ReadInt();
    if (c.run)
        c.device.SetSurfaceHint(c.RealSurface(surface), a, b);
}

void CreateGPUSkinPoseBuffer(GfxWorkerCommand& c)
{
    // Works as for the buffers: the client's wrapper receives the device's object in
    // realPoseBuffer.
    ThreadedGPUSkinPoseBuffer* buffer = c.ReadPointer<ThreadedGPUSkinPoseBuffer>();
    if (c.run)
        buffer->realPoseBuffer = c.device.CreateGPUSkinPoseBuffer();
}

void DeleteGPUSkinPoseBuffer(GfxWorkerCommand& c)
{
    ThreadedGPUSkinPoseBuffer* buffer = c.ReadPointer<ThreadedGPUSkinPoseBuffer>();
    if (c.run && buffer->realPoseBuffer != nullptr)
        c.device.DeleteGPUSkinPoseBuffer(buffer->realPoseBuffer);
    // The wrapper is freed last and in every case, as in the buffer deletes.
    VexelDelete(buffer, kMemGfxThread);
}

void UpdateGPUSkinPoseBuffer(GfxWorkerCommand& c)
{
    ThreadedGPUSkinPoseBuffer* buffer = c.ReadPointer<ThreadedGPUSkinPoseBuffer>();
    const int32_t bones = c.ReadInt();
    // The size is worked out from the bone count: 3 bones take 3 * sizeof(Matrix4x4f) bytes, while
    // zero or a negative count takes none. The writer must append exactly that much.
    const uint32_t size = bones > 0 ? (uint32_t)bones * (uint32_t)sizeof(Matrix4x4f) : 0;
    const void* data = c.ReadBufferData(size, false);
    // Null data is accepted only with a size of 0; the device then gets a null pointer together
    // with the count. If bytes were expected but none came back, the update is dropped.
    if (c.run && buffer->realPoseBuffer != nullptr && (data != nullptr || size == 0))
        c.device.UpdateGPUSkinPoseBuffer(buffer->realPoseBuffer,
                                         size > 0 ? static_cast<const Matrix4x4f*>(data) : nullptr, bones);
}

// The reference is the stream's: dropped also while the device is lent.
void ReleaseThreadSharedObjectA(GfxWorkerCommand& c)
{
    c.device.ReleaseThreadSharedObjectA(c.ReadPointer<ThreadSharedObject>());
}

void ReleaseThreadSharedObjectB(GfxWorkerCommand& c)
{
    // Also without a c.run test, for the reason given at the first of these three; each kind has
    // its own release call on the device.
    c.device.ReleaseThreadSharedObjectB(c.ReadPointer<ThreadSharedObject>());
}

void ReleaseThreadSharedObjectC(GfxWorkerCommand& c)
{
    c.device.ReleaseThreadSharedObjectC(c.ReadPointer<ThreadSharedObject>());
}

void SetDebugLabel1(GfxWorkerCommand& c)
{
    // A texture is named by its number, so unlike the object labels below there is no client
    // wrapper to translate.
    const int32_t texture = c.ReadInt();
    const int32_t length = c.ReadInt();
    const char* text = static_cast<const char*>(c.ReadBytes((uint32_t)length));
    if (c.run)
        c.device.SetDebugLabel1(texture, text);
}

// Labels of objects: the object's address, the text's length with its terminator, then the text.
struct alignas(8) LabelHeader
{
    // Kept as a plain pointer because one header serves several kinds of object. It must be stored
    // as the same pointer type the handler casts it back to, as a cast from void* makes no
    // adjustment between base and derived classes.
    void* object;
    // With 8-byte pointers the header takes 16 bytes: 8 for the pointer, 4 for this length and 4
    // of padding. Writer and reader must agree on that.
    int32_t length;
};

// Reads the header and then the text, and hands the untyped address back through the reference
// parameter. Callers use it before testing c.run, so the label is consumed in any case.
const char* ReadLabel(GfxWorkerCommand& c, void*& object)
{
    const LabelHeader header = c.Read<LabelHeader>();
    object = header.object;
    return static_cast<const char*>(c.ReadBytes((uint32_t)header.length));
}

void SetDebugLabel2(GfxWorkerCommand& c)
{
    void* object = nullptr;
    const char* text = ReadLabel(c, object);
    // The label belongs on the device's own surface, so the client's pointer is translated first.
    if (c.run)
        c.device.SetDebugLabel2(c.RealSurface(static_cast<RenderSurfaceBase*>(object)), text);
}

void SetDebugLabel3(GfxWorkerCommand& c)
{
    void* object = nullptr;
    const char* text = ReadLabel(c, object);
    // Buffers are translated by free functions and not through the command context, here and in
    // SetDebugLabel4.
    if (c.run)
        c.device.SetDebugLabel3(RealIndexBuffer(static_cast<IndexBuffer*>(object)), text);
}

void SetDebugLabel4(GfxWorkerCommand& c)
{
    void* object = nullptr;
    const char* text = ReadLabel(c, object);
    if (c.run)
        c.device.SetDebugLabel4(RealVertexBuffer(static_cast<VertexBuffer*>(object)), text);
}

void SetDebugLabel5(GfxWorkerCommand& c)
{
    void* object = nullptr;
    const char* text = ReadLabel(c, object);
    // Passed on without translation: CreateGpuProgram hands the client the device's own program,
    // so there is no wrapper around it.
    if (c.run)
        c.device.SetDebugLabel5(static_cast<GpuProgram*>(object), text);
}
} // namespace WorkerResourceHandlers

// Fills in the resource part of the table. Each id must be paired with the handler that reads
// exactly the payload written for it, since a wrong pairing would misread the rest of the stream
// too.
void AddWorkerResourceCommands(GfxCommandTable& table)
{
    using namespace WorkerResourceHandlers;
    SetHandler(table, kGfxCmd_CreateIndexBuffer, &CreateIndexBuffer);
    SetHandler(table, kGfxCmd_CreateVertexBuffer, &CreateVertexBuffer);
    SetHandler(table, kGfxCmd_UpdateIndexBuffer, &UpdateIndexBuffer);
    SetHandler(table, kGfxCmd_UpdateVertexBuffer, &UpdateVertexBuffer);
    SetHandler(table, kGfxCmd_EndIndexBufferWrite, &EndIndexBufferWrite);
    SetHandler(table, kGfxCmd_EndVertexBufferWrite, &EndVertexBufferWrite);
    SetHandler(table, kGfxCmd_DeleteIndexBuffer, &DeleteIndexBuffer);
    SetHandler(table, kGfxCmd_DeleteVertexBuffer, &DeleteVertexBuffer);
    SetHandler(table, kGfxCmd_GetVertexDeclaration, &GetVertexDeclaration);
    SetHandler(table, kGfxCmd_CreateRenderColorSurface, &CreateRenderColorSurface);
    SetHandler(table, kGfxCmd_CreateRenderDepthSurface, &CreateRenderDepthSurface);
    SetHandler(table, kGfxCmd_DestroyRenderSurface, &DestroyRenderSurface);
    SetHandler(table, kGfxCmd_DeallocRenderSurface, &DeallocRenderSurface);
    SetHandler(table, kGfxCmd_AllocRenderSurface, &AllocRenderSurface);
    SetHandler(table, kGfxCmd_CopyRenderSurfaceDesc, &CopyRenderSurfaceDesc);
    SetHandler(table, kGfxCmd_DiscardContents, &DiscardContents);
    SetHandler(table, kGfxCmd_SetRenderTargets, &SetRenderTargets);
    SetHandler(table, kGfxCmd_ResolveColorSurface, &ResolveColorSurface);
    SetHandler(table, kGfxCmd_ResolveSurfaceIntoTexture, &ResolveSurfaceIntoTexture);
    SetHandler(table, kGfxCmd_SetSurfaceHint, &SetSurfaceHint);
    SetHandler(table, kGfxCmd_CreateGPUSkinPoseBuffer, &CreateGPUSkinPoseBuffer);
    SetHandler(table, kGfxCmd_DeleteGPUSkinPoseBuffer, &DeleteGPUSkinPoseBuffer);
    SetHandler(table, kGfxCmd_UpdateGPUSkinPoseBuffer, &UpdateGPUSkinPoseBuffer);
    SetHandler(table, kGfxCmd_ReleaseThreadSharedObjectA, &ReleaseThreadSharedObjectA);
    SetHandler(table, kGfxCmd_ReleaseThreadSharedObjectB, &ReleaseThreadSharedObjectB);
    SetHandler(table, kGfxCmd_ReleaseThreadSharedObjectC, &ReleaseThreadSharedObjectC);
    SetHandler(table, kGfxCmd_SetDebugLabel1, &SetDebugLabel1);
    SetHandler(table, kGfxCmd_SetDebugLabel2, &SetDebugLabel2);
    SetHandler(table, kGfxCmd_SetDebugLabel3, &SetDebugLabel3);
    SetHandler(table, kGfxCmd_SetDebugLabel4, &SetDebugLabel4);
    SetHandler(table, kGfxCmd_SetDebugLabel5, &SetDebugLabel5);
}
