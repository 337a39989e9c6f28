// The worker's handlers for compute: buffers and their data, random-write targets, programs and their
// constant buffers (made into and freed with the client's boxes), resources and dispatch.
#include <cstring>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/ComputeBindings.h"
#include "Runtime/GfxDevice/threaded/GfxCommandPayloads.h"
#include "Runtime/GfxDevice/threaded/ThreadedResources.h"
#include "Runtime/GfxDevice/threaded/WorkerCommands.h"

// Named after the file: the library compiles its files in batches.
namespace WorkerComputeHandlers
{
// Takes the real object out of a client box at the moment a command runs, not when it was
// recorded. An earlier create command fills the box on this thread, so stream order makes the
// object available to later commands. A null box gives null, and so does a box whose object was
// not made. The cast is unchecked: the caller must name the type the box was created for.
template <class T> T* RealOf(const ComputeHandleBox* box)
{
    return box != nullptr ? static_cast<T*>(box->realObject) : nullptr;
}

// Limits a count from the stream to the fixed local arrays: -1 becomes 0, and a count above
// kGfxMaxComputeListEntries becomes that limit. It bounds what is stored and passed on, not what
// is read, as the payload must be consumed at its full length.
int32_t ClampCount(int32_t count)
{
    return count < 0 ? 0 : (count > kGfxMaxComputeListEntries ? kGfxMaxComputeListEntries : count);
}

// The bytes follow the two header values as a streamed block. A null block with a nonzero size
// means the temporary buffer could not hold it, and the upload is then skipped; a size of 0 still
// reaches the device with null data.
void SetComputeBufferData(GfxWorkerCommand& c)
{
    const int32_t buffer = c.ReadInt();
    const int64_t size = c.Read<int64_t>();
    const void* data = c.ReadStreamed((uint32_t)size);
    if (c.run && (data != nullptr || size == 0))
        c.device.SetComputeBufferData(buffer, data, size);
}

// Synchronous readback: the device writes straight into the memory the client named, so that
// memory must stay valid until the reply.
void GetComputeBufferData(GfxWorkerCommand& c)
{
    const int32_t buffer = c.ReadInt();
    const int64_t size = c.Read<int64_t>();
    void* destination = c.ReadPointer<void>();
    if (c.run)
        c.device.GetComputeBufferData(buffer, destination, size);
    // The reply comes last, after the destination is filled, and is sent even when the device was
    // left alone, since the client is waiting for it.
    c.Publish();
    c.Reply();
}

// Three separate words in the writer's order: source, destination, offset. Each read is its own
// statement because the evaluation order of call arguments is not fixed in C++.
void CopyComputeBufferCount(GfxWorkerCommand& c)
{
    const int32_t source = c.ReadInt();
    const int32_t destination = c.ReadInt();
    const int32_t offset = c.ReadInt();
    if (c.run)
        c.device.CopyComputeBufferCount(source, destination, offset);
}

// Takes a slot index and a texture id, both plain integers, so no box or wrapper has to be
// resolved.
void SetRandomWriteTargetTexture(GfxWorkerCommand& c)
{
    const int32_t index = c.ReadInt();
    const int32_t texture = c.ReadInt();
    if (c.run)
        c.device.SetRandomWriteTargetTexture(index, texture);
}

// Has the same two-word payload as the texture variant; the command id alone tells whether the
// second word is a texture or a buffer.
void SetRandomWriteTargetBuffer(GfxWorkerCommand& c)
{
    const int32_t index = c.ReadInt();
    const int32_t buffer = c.ReadInt();
    if (c.run)
        c.device.SetRandomWriteTargetBuffer(index, buffer);
}

// Has no payload, so nothing is consumed when the device is lent.
void ClearRandomWriteTargets(GfxWorkerCommand& c)
{
    if (c.run)
        c.device.ClearRandomWriteTargets();
}

// Stores the new program in the client's box without a reply. The client may already have queued
// commands that name the box; they find the program there because they run after this one. If the
// code could not be held, or the device is lent, the box keeps the value it had.
void CreateComputeProgram(GfxWorkerCommand& c)
{
    ComputeHandleBox* box = c.ReadPointer<ComputeHandleBox>();
    const int64_t size = c.Read<int64_t>();
    const uint8_t* code = static_cast<const uint8_t*>(c.ReadStreamed((uint32_t)size));
    if (c.run && (code != nullptr || size == 0))
        box->realObject = c.device.CreateComputeProgram(code, size);
}

// Destroys the real program first and then the box, because the program is reached through the
// box. A box that never got a program only has itself to free.
void DestroyComputeProgram(GfxWorkerCommand& c)
{
    ComputeHandleBox* box = c.ReadPointer<ComputeHandleBox>();
    if (c.run && box->realObject != nullptr)
        c.device.DestroyComputeProgram(RealOf<ComputeProgram>(box));
    // Outside the run check: the box belongs to this command even when the device is lent, and no
    // later command may name it. The label must match the one the box was allocated with.
    VexelDelete(box, kMemGfxThread);
}

// Synchronous: the device works on the description and the two tables through the client's own
// pointers, so the client must keep them alive until the reply.
void ResolveComputeProgramResources(GfxWorkerCommand& c)
{
    const GfxCmdResolveComputeProgram& p = c.Read<GfxCmdResolveComputeProgram>();
    if (c.run)
        c.device.ResolveComputeProgramResources(RealOf<ComputeProgram>(static_cast<ComputeHandleBox*>(p.box)),
                                                p.description, p.constantBuffers, p.uniforms, p.update != 0);
    // The record is read in place, so its bytes may be given back only after the device call has
    // used them.
    c.Publish();
    c.Reply();
}

// 10142 and 10143: a count, then that many boxes.
int32_t ReadBoxes(GfxWorkerCommand& c, ComputeHandleBox* (&boxes)[kGfxMaxComputeListEntries])
{
    // The loop runs over the count as sent, while storing stops at the array's limit. With a limit
    // of N and N + 2 boxes sent, the last two pointers are read and dropped, so the next command
    // starts at the right place. A negative count reads no boxes and returns 0.
    const int32_t count = c.ReadInt();
    for (int32_t i = 0; i < count; ++i)
    {
        ComputeHandleBox* box = c.ReadPointer<ComputeHandleBox>();
        if (i < kGfxMaxComputeListEntries)
            boxes[i] = box;
    }
    return ClampCount(count);
}

// Collects the sizes from the boxes, has the device make all the buffers in one call, then writes
// each handle back to the box at the same index. Every box within the count must be non-null here,
// unlike in the destroy handler.
void CreateComputeConstantBuffers(GfxWorkerCommand& c)
{
    ComputeHandleBox* boxes[kGfxMaxComputeListEntries] = {};
    const int32_t count = ReadBoxes(c, boxes);
    uint32_t sizes[kGfxMaxComputeListEntries] = {};
    ComputeConstantBuffer* handles[kGfxMaxComputeListEntries] = {};
    for (int32_t i = 0; i < count; ++i)
        sizes[i] = (uint32_t)boxes[i]->size;
    if (c.run && count > 0)
        c.device.CreateComputeConstantBuffers(count, sizes, handles);
    // Runs even when the device was not called; the handles are still null then, so the boxes end
    // up with null objects.
    for (int32_t i = 0; i < count; ++i)
        boxes[i]->realObject = handles[i];
}

// Copies the real handles out of the boxes before the boxes are freed, then gives the device the
// whole list in one call.
void DestroyComputeConstantBuffers(GfxWorkerCommand& c)
{
    ComputeHandleBox* boxes[kGfxMaxComputeListEntries] = {};
    const int32_t count = ReadBoxes(c, boxes);
    ComputeConstantBuffer* handles[kGfxMaxComputeListEntries] = {};
    for (int32_t i = 0; i < count; ++i)
    {
        // A null box leaves a null handle at its index, so the list passed to the device keeps its
        // length and order.
        if (boxes[i] == nullptr)
            continue;
        handles[i] = RealOf<ComputeConstantBuffer>(boxes[i]);
        VexelDelete(boxes[i], kMemGfxThread);
    }
    if (c.run)
        c.device.DestroyComputeConstantBuffers(count, handles);
}

// Count and stride both travel as 64-bit values; the stride is narrowed to 32 bits for the device
// call.
void CreateComputeBuffer(GfxWorkerCommand& c)
{
    const int32_t buffer = c.ReadInt();
    const int64_t count = c.Read<int64_t>();
    const int64_t stride = c.Read<int64_t>();
    const uint32_t flags = (uint32_t)c.ReadInt();
    if (c.run)
        c.device.CreateComputeBuffer(buffer, count, (int32_t)stride, flags);
}

// The buffer is named by its integer id, so there is no client box to free here.
void DestroyComputeBuffer(GfxWorkerCommand& c)
{
    const int32_t buffer = c.ReadInt();
    if (c.run)
        c.device.DestroyComputeBuffer(buffer);
}

// The payload is a count, a dirty mask, one record per buffer, then a single data block shared by
// them all. The records are split into parallel arrays, so index i means the same buffer in
// handles, sizes, offsets and bind points.
void UpdateComputeConstantBuffers(GfxWorkerCommand& c)
{
    const int32_t sent = c.ReadInt();
    const uint32_t dirtyMask = (uint32_t)c.ReadInt();
    ComputeConstantBuffer* handles[kGfxMaxComputeListEntries] = {};
    int32_t sizes[kGfxMaxComputeListEntries] = {};
    int32_t offsets[kGfxMaxComputeListEntries] = {};
    int32_t bindPoints[kGfxMaxComputeListEntries] = {};
    for (int32_t i = 0; i < sent; ++i)
    {
        const GfxCmdComputeConstantBufferEntry& entry = c.Read<GfxCmdComputeConstantBufferEntry>();
        // Skips the storing but not the read above it, which keeps the data size and the block
        // after the records in step.
        if (i >= kGfxMaxComputeListEntries)
            continue;
        handles[i] = RealOf<ComputeConstantBuffer>(static_cast<const ComputeHandleBox*>(entry.box));
        sizes[i] = entry.size;
        offsets[i] = entry.offset;
        bindPoints[i] = entry.bindPoint;
    }
    const int64_t dataSize = c.Read<int64_t>();
    const uint8_t* data = static_cast<const uint8_t*>(c.ReadStreamed((uint32_t)dataSize));
    // The block arrives whole or not at all: if it could not be held, no buffer is updated.
    if (c.run && (data != nullptr || dataSize == 0))
        c.device.UpdateComputeConstantBuffers(ClampCount(sent), handles, dirtyMask, dataSize, data, sizes,
                                              offsets, bindPoints);
}

// Passes on the box's object, or null for a null box.
void ReservedD(GfxWorkerCommand& c)
{
    const ComputeHandleBox* box = c.ReadPointer<const ComputeHandleBox>();
    if (c.run)
        c.device.ReservedD(RealOf<void*>(box));
}

// One list of 10148: its count and records, copied into the local array; none when it is empty.
template <class T>
const ComputeBindingList<T>* ReadComputeList(GfxWorkerCommand& c, T (&entries)[kGfxMaxComputeListEntries],
                                             ComputeBindingList<T>& list)
{
    // The byte size uses the full count sent, while the copy uses the clamped one. Three records
    // of 12 bytes consume 36 bytes and copy 36; a count above the limit consumes all its bytes but
    // copies only what fits in the array.
    const int32_t count = c.ReadInt();
    const uint32_t size = count > 0 ? (uint32_t)count * (uint32_t)sizeof(T) : 0;
    const void* records = size > 0 ? c.ReadBytes(size) : nullptr;
    list.count = ClampCount(count);
    if (list.count == 0)
        return nullptr;
    // The stream guarantees only 4-byte alignment for these bytes, so they are copied into a typed
    // array. The returned list points at the caller's array and is valid only as long as that
    // array is.
    std::memcpy(entries, records, (size_t)list.count * sizeof(T));
    list.entries = entries;
    return &list;
}

// Reads four lists in a fixed order: textures, samplers, buffers, random writes. Each is read in
// its own statement to keep that order. The lists and their arrays live on this stack frame, so
// the device can use them only during the call; null stands for an empty list.
void UpdateComputeResources(GfxWorkerCommand& c)
{
    ComputeTextureBinding textures[kGfxMaxComputeListEntries];
    int32_t samplers[kGfxMaxComputeListEntries];
    ComputeBufferBinding buffers[kGfxMaxComputeListEntries];
    ComputeRandomWriteBinding randomWrites[kGfxMaxComputeListEntries];
    ComputeTextureList textureList;
    ComputeSamplerList samplerList;
    ComputeBufferList bufferList;
    ComputeRandomWriteList randomWriteList;
    const void* a = ReadComputeList(c, textures, textureList);
    const void* b = ReadComputeList(c, samplers, samplerList);
    const void* d = ReadComputeList(c, buffers, bufferList);
    const void* e = ReadComputeList(c, randomWrites, randomWriteList);
    if (c.run)
        c.device.UpdateComputeResources(a, b, d, e);
}

// The program's box comes first, then the three group counts. The real program is looked up now,
// so a create queued earlier has already filled the box.
void DispatchComputeProgram(GfxWorkerCommand& c)
{
    const ComputeHandleBox* box = c.ReadPointer<const ComputeHandleBox>();
    const int32_t x = c.ReadInt();
    const int32_t y = c.ReadInt();
    const int32_t z = c.ReadInt();
    if (c.run)
        c.device.DispatchComputeProgram(RealOf<ComputeProgram>(box), x, y, z);
}
} // namespace WorkerComputeHandlers

// Ties each command id to the function that reads its payload. The table does not check the
// pairing, so a handler entered under the wrong id would read another command's bytes and leave
// the stream out of step. A new command needs its line here.
void AddWorkerComputeCommands(GfxCommandTable& table)
{
    using namespace WorkerComputeHandlers;
    SetHandler(table, kGfxCmd_SetComputeBufferData, &SetComputeBufferData);
    SetHandler(table, kGfxCmd_GetComputeBufferData, &GetComputeBufferData);
    SetHandler(table, kGfxCmd_CopyComputeBufferCount, &CopyComputeBufferCount);
    SetHandler(table, kGfxCmd_SetRandomWriteTargetTexture, &SetRandomWriteTargetTexture);
    SetHandler(table, kGfxCmd_SetRandomWriteTargetBuffer, &SetRandomWriteTargetBuffer);
    SetHandler(table, kGfxCmd_ClearRandomWriteTargets, &ClearRandomWriteTargets);
    SetHandler(table, kGfxCmd_CreateComputeProgram, &CreateComputeProgram);
    SetHandler(table, kGfxCmd_DestroyComputeProgram, &DestroyComputeProgram);
    SetHandler(table, kGfxCmd_ResolveComputeProgramResources, &ResolveComputeProgramResources);
    SetHandler(table, kGfxCmd_CreateComputeConstantBuffers, &CreateComputeConstantBuffers);
    SetHandler(table, kGfxCmd_DestroyComputeConstantBuffers, &DestroyComputeConstantBuffers);
    SetHandler(table, kGfxCmd_CreateComputeBuffer, &CreateComputeBuffer);
    SetHandler(table, kGfxCmd_DestroyComputeBuffer, &DestroyComputeBuffer);
    SetHandler(table, kGfxCmd_UpdateComputeConstantBuffers, &UpdateComputeConstantBuffers);
    SetHandler(table, kGfxCmd_ReservedD, &ReservedD);
    SetHandler(table, kGfxCmd_UpdateComputeResources, &UpdateComputeResources);
    SetHandler(table, kGfxCmd_DispatchComputeProgram, &DispatchComputeProgram);
}
