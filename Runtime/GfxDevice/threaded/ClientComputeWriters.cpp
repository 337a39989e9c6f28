// The device client's compute operations: compute buffers, random-write targets, programs and their
// constant buffers and resources, and dispatch. Compute programs and constant buffers are handed out as
// boxes that hold the real object once the worker (or the direct call) has made it. Every argument is
// checked before anything is written or forwarded.
#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"

#include <cstring>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/GfxDevice/ComputeBindings.h"
#include "Runtime/GfxDevice/threaded/GfxCommandPayloads.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceWorker.h"

namespace
{
// Reads the real object out of a box and turns a null box into null. Only the direct paths use it;
// the serialized ones write the box itself, since the worker may not have filled it yet.
void* RealOfBox(const void* box)
{
    return box != nullptr ? static_cast<const ComputeHandleBox*>(box)->realObject : nullptr;
}
} // namespace

// A size of 0 is let through with a null pointer; only missing data for a positive size is
// refused. The size check must come first, because the size is narrowed to 32 bits for the
// streaming write.
void GfxDeviceClient::SetComputeBufferData(int32_t bufferID, const void* data, int64_t size)
{
    if (!CheckStreamSize(size, "SetComputeBufferData"))
        return;
    if (data == nullptr && size > 0)
    {
        ErrorString("SetComputeBufferData refused: no data");
        return;
    }
    if (m_Serialize)
    {
        MarkRecordingFailed("SetComputeBufferData");
        WriteCommand(kGfxCmd_SetComputeBufferData);
        WriteValue<int32_t>(bufferID);
        WriteValue<int64_t>(size);
        m_Stream->WriteStreamingData(data, (uint32_t)size, kGfxStreamAlignment, kGfxStreamChunkSize);
        return;
    }
    if (HasReal())
        Real().SetComputeBufferData(bufferID, data, size);
}

// The destination is the caller's memory and only its address goes into the stream, so the call
// waits for the worker before it returns. Without the wait the caller could read the block before
// it is filled, or free it while it is still to be written.
void GfxDeviceClient::GetComputeBufferData(int32_t bufferID, void* destination, int64_t size)
{
    if (WritesMainStream())
    {
        MainStreamScope mainStream(*this);
        WriteCommand(kGfxCmd_GetComputeBufferData);
        WriteValue<int32_t>(bufferID);
        WriteValue<int64_t>(size);
        WritePointer(destination);
        SubmitAndWait();
        return;
    }
    if (HasReal())
        Real().GetComputeBufferData(bufferID, destination, size);
}

// Only ids and an offset travel, so nothing of the caller's has to outlive the call and no wait is
// needed.
void GfxDeviceClient::CopyComputeBufferCount(int32_t sourceID, int32_t destinationID,
                                             int32_t destinationOffset)
{
    if (m_Serialize)
    {
        WriteCommand(kGfxCmd_CopyComputeBufferCount);
        WriteValue<int32_t>(sourceID);
        WriteValue<int32_t>(destinationID);
        WriteValue<int32_t>(destinationOffset);
        return;
    }
    if (HasReal())
        Real().CopyComputeBufferCount(sourceID, destinationID, destinationOffset);
}

void GfxDeviceClient::SetRandomWriteTargetTexture(int32_t index, int32_t textureID)
{
    // Set on every path, before the command is written or forwarded, because HasRandomWriteTargets
    // consults this flag on the client's side.
    m_RandomWriteTargetsBound = true;
    if (m_Serialize)
    {
        WriteCommand(kGfxCmd_SetRandomWriteTargetTexture);
        WriteValue<int32_t>(index);
        WriteValue<int32_t>(textureID);
        return;
    }
    if (HasReal())
        Real().SetRandomWriteTargetTexture(index, textureID);
}

void GfxDeviceClient::SetRandomWriteTargetBuffer(int32_t index, int32_t bufferID)
{
    m_RandomWriteTargetsBound = true;
    if (m_Serialize)
    {
        WriteCommand(kGfxCmd_SetRandomWriteTargetBuffer);
        WriteValue<int32_t>(index);
        WriteValue<int32_t>(bufferID);
        return;
    }
    if (HasReal())
        Real().SetRandomWriteTargetBuffer(index, bufferID);
}

void GfxDeviceClient::ClearRandomWriteTargets()
{
    // Cleared here and not when the worker gets to the command, so HasRandomWriteTargets answers
    // false from now on, until a target is set again.
    m_RandomWriteTargetsBound = false;
    if (m_Serialize)
    {
        WriteCommand(kGfxCmd_ClearRandomWriteTargets);
        return;
    }
    if (HasReal())
        Real().ClearRandomWriteTargets();
}

// All three must hold: a real device, a target set through this client since the last clear, and
// the real device's own answer. HasReal() has to be tested before Real() is used.
bool GfxDeviceClient::HasRandomWriteTargets() const
{
    return HasReal() && m_RandomWriteTargetsBound && Real().HasRandomWriteTargets();
}

// Returns a box cast to the program type, never the real program. Non-null therefore means only
// that the arguments were accepted: realObject is filled later by the worker, or at once on the
// direct path, where it is null without a real device.
ComputeProgram* GfxDeviceClient::CreateComputeProgram(const uint8_t* code, int64_t codeSize)
{
    if (!CheckStreamSize(codeSize, "CreateComputeProgram"))
        return nullptr;
    if (code == nullptr && codeSize > 0)
    {
        ErrorString("CreateComputeProgram refused: no code");
        return nullptr;
    }
    if (m_Serialize)
        MarkRecordingFailed("CreateComputeProgram");
    ComputeHandleBox* box = VexelNew<ComputeHandleBox>(kMemGfxThread);
    if (WritesMainStream())
    {
        MainStreamScope mainStream(*this);
        WriteCommand(kGfxCmd_CreateComputeProgram);
        WritePointer(box);
        WriteValue<int64_t>(codeSize);
        m_Stream->WriteStreamingData(code, (uint32_t)codeSize, kGfxStreamAlignment, kGfxStreamChunkSize);
        return reinterpret_cast<ComputeProgram*>(box);
    }
    box->realObject = HasReal() ? Real().CreateComputeProgram(code, codeSize) : nullptr;
    return reinterpret_cast<ComputeProgram*>(box);
}

void GfxDeviceClient::DestroyComputeProgram(ComputeProgram* program)
{
    if (program == nullptr)
        return;
    ComputeHandleBox* box = reinterpret_cast<ComputeHandleBox*>(program);
    if (WritesMainStream())
    {
        // The worker destroys the program and frees the box.
        MainStreamScope mainStream(*this);
        WriteCommand(kGfxCmd_DestroyComputeProgram);
        WritePointer(box);
        return;
    }
    // A box can hold no real program; then only the box is freed.
    if (HasReal() && box->realObject != nullptr)
        Real().DestroyComputeProgram(static_cast<ComputeProgram*>(box->realObject));
    VexelDelete(box, kMemGfxThread);
}

// Blocks when threaded: description, constantBuffers and uniforms are raw pointers into the
// caller's memory and must stay valid until the worker has run the command. The box goes along
// instead of its content, because the program's creation may still be queued ahead of this
// command.
void GfxDeviceClient::ResolveComputeProgramResources(ComputeProgram* program, void* description,
                                                     void* constantBuffers, void* uniforms, bool update)
{
    if (program == nullptr)
        return;
    if (WritesMainStream())
    {
        MainStreamScope mainStream(*this);
        GfxCmdResolveComputeProgram p = {};
        p.box = program;
        p.description = description;
        p.constantBuffers = constantBuffers;
        p.uniforms = uniforms;
        p.update = update ? 1 : 0;
        WriteCommand(kGfxCmd_ResolveComputeProgramResources);
        WriteValue(p);
        SubmitAndWait();
        return;
    }
    if (HasReal())
        Real().ResolveComputeProgramResources(static_cast<ComputeProgram*>(RealOfBox(program)), description,
                                              constantBuffers, uniforms, update);
}

// Hands out one box per size, so the caller's list is complete on return even if the worker has
// made no buffer yet. For sizes {256, 64} outBuffers gets two boxes with size 256 and 64, and
// their realObject follows later.
void GfxDeviceClient::CreateComputeConstantBuffers(int32_t count, const uint32_t* sizes,
                                                   ComputeConstantBuffer** outBuffers)
{
    // Checked first, since the local arrays below have a fixed kMaxComputeConstantBuffers slots. A
    // count of 0 passes and needs neither list.
    if (!CheckComputeCount(count, "CreateComputeConstantBuffers"))
        return;
    if (count > 0 && (sizes == nullptr || outBuffers == nullptr))
    {
        ErrorString("CreateComputeConstantBuffers refused: no sizes or no place for the buffers");
        return;
    }
    ComputeHandleBox* boxes[kMaxComputeConstantBuffers] = {};
    for (int32_t i = 0; i < count; ++i)
    {
        boxes[i] = VexelNew<ComputeHandleBox>(kMemGfxThread);
        boxes[i]->size = (int32_t)sizes[i];
        outBuffers[i] = reinterpret_cast<ComputeConstantBuffer*>(boxes[i]);
    }
    if (WritesMainStream())
    {
        // The worker makes the buffers from the boxes' sizes and stores them into the boxes.
        MainStreamScope mainStream(*this);
        WriteCommand(kGfxCmd_CreateComputeConstantBuffers);
        WriteValue<int32_t>(count);
        for (int32_t i = 0; i < count; ++i)
            WritePointer(boxes[i]);
        return;
    }
    // Starts as nulls, so without a real device each box still gets a defined null as its real
    // object.
    ComputeConstantBuffer* real[kMaxComputeConstantBuffers] = {};
    if (HasReal() && count > 0)
        Real().CreateComputeConstantBuffers(count, sizes, real);
    for (int32_t i = 0; i < count; ++i)
        boxes[i]->realObject = real[i];
}

// Null entries are allowed. Both paths set the list's entries to null, so a second call with the
// same list finds no box to free again.
void GfxDeviceClient::DestroyComputeConstantBuffers(int32_t count, ComputeConstantBuffer** buffers)
{
    if (!CheckComputeCount(count, "DestroyComputeConstantBuffers"))
        return;
    if (count > 0 && buffers == nullptr)
    {
        ErrorString("DestroyComputeConstantBuffers refused: no buffers");
        return;
    }
    if (WritesMainStream())
    {
        // The worker destroys the real buffers and frees the boxes; the caller's list is emptied now.
        MainStreamScope mainStream(*this);
        WriteCommand(kGfxCmd_DestroyComputeConstantBuffers);
        WriteValue<int32_t>(count);
        for (int32_t i = 0; i < count; ++i)
        {
            WritePointer(buffers[i]);
            buffers[i] = nullptr;
        }
        return;
    }
    // Positions match the caller's list: with a null second entry of three, real[1] stays null and
    // the count passed on is still 3. Each real pointer is taken out before its box is freed, and
    // the real buffers are destroyed together after the loop.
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
    if (WritesMainStream())
    {
        MainStreamScope mainStream(*this);
        WriteCommand(kGfxCmd_CreateComputeBuffer);
        WriteValue<int32_t>(bufferID);
        WriteValue<int64_t>(count);
        WriteValue<int64_t>(stride);
        WriteValue<uint32_t>(flags);
        return;
    }
    if (HasReal())
        Real().CreateComputeBuffer(bufferID, count, stride, flags);
}

void GfxDeviceClient::DestroyComputeBuffer(int32_t bufferID)
{
    // Id 0 is taken as no buffer and writes nothing.
    if (bufferID == 0)
        return;
    if (WritesMainStream())
    {
        MainStreamScope mainStream(*this);
        WriteCommand(kGfxCmd_DestroyComputeBuffer);
        WriteValue<int32_t>(bufferID);
        return;
    }
    if (HasReal())
        Real().DestroyComputeBuffer(bufferID);
}

// Turns the four parallel lists into one record per buffer, followed by the size and the bytes of
// a single data block. All count entries are written whatever dirtyMask says; the mask only
// travels beside them.
void GfxDeviceClient::UpdateComputeConstantBuffers(int32_t count, ComputeConstantBuffer** buffers,
                                                   uint32_t dirtyMask, int64_t dataSize, const uint8_t* data,
                                                   const int32_t* sizes, const int32_t* offsets,
                                                   const int32_t* bindPoints)
{
    if (!CheckComputeCount(count, "UpdateComputeConstantBuffers") ||
        !CheckStreamSize(dataSize, "UpdateComputeConstantBuffers"))
        return;
    if ((count > 0 &&
         (buffers == nullptr || sizes == nullptr || offsets == nullptr || bindPoints == nullptr)) ||
        (data == nullptr && dataSize > 0))
    {
        ErrorString("UpdateComputeConstantBuffers refused: a list or the data is missing");
        return;
    }
    if (m_Serialize)
    {
        WriteCommand(kGfxCmd_UpdateComputeConstantBuffers);
        WriteValue<int32_t>(count);
        WriteValue<uint32_t>(dirtyMask);
        for (int32_t i = 0; i < count; ++i)
        {
            const GfxCmdComputeConstantBufferEntry entry = {buffers[i], sizes[i], offsets[i], bindPoints[i],
                                                            0};
            WriteValue(entry);
        }
        WriteValue<int64_t>(dataSize);
        m_Stream->WriteStreamingData(data, (uint32_t)dataSize, kGfxStreamAlignment, kGfxStreamChunkSize);
        return;
    }
    if (!HasReal())
        return;
    // The direct call expects real buffers, so the boxes are unwrapped into a local list; a null
    // entry stays null.
    ComputeConstantBuffer* real[kMaxComputeConstantBuffers] = {};
    for (int32_t i = 0; i < count; ++i)
        real[i] = static_cast<ComputeConstantBuffer*>(RealOfBox(buffers[i]));
    Real().UpdateComputeConstantBuffers(count, real, dirtyMask, dataSize, data, sizes, offsets, bindPoints);
}

// A null list and a list of 0 entries both pass. Otherwise the count must be 1 to
// kMaxComputeConstantBuffers with entries present, so a negative count is refused as well. A null
// list has returned by the time the message reads entries->count.
template <class T> bool GfxDeviceClient::CheckComputeList(const void* list, const char* what) const
{
    const ComputeBindingList<T>* entries = static_cast<const ComputeBindingList<T>*>(list);
    if (entries == nullptr || entries->count == 0 ||
        (entries->count > 0 && entries->count <= kMaxComputeConstantBuffers && entries->entries != nullptr))
        return true;
    ErrorString(FormatString("UpdateComputeResources refused: %d %s (at most %d)", entries->count, what,
                             kMaxComputeConstantBuffers)
                    .c_str());
    return false;
}

// Writes the count and then the raw records. A null list becomes a count of 0, so the reader
// cannot tell it from an empty one. CheckComputeList must have passed the list first: it bounds
// the count used in the byte size.
template <class T> void GfxDeviceClient::WriteComputeList(const void* list)
{
    const ComputeBindingList<T>* entries = static_cast<const ComputeBindingList<T>*>(list);
    const int32_t count = entries != nullptr ? entries->count : 0;
    WriteValue<int32_t>(count);
    if (count > 0)
        WriteBytes(entries->entries, (uint32_t)count * (uint32_t)sizeof(T));
}

// All four lists are checked before the command word is written, since a refusal halfway would
// leave a command in the stream without its lists.
void GfxDeviceClient::UpdateComputeResources(const void* textures, const void* samplers, const void* buffers,
                                             const void* randomWrites)
{
    if (!CheckComputeList<ComputeTextureBinding>(textures, "textures") ||
        !CheckComputeList<int32_t>(samplers, "samplers") ||
        !CheckComputeList<ComputeBufferBinding>(buffers, "buffers") ||
        !CheckComputeList<ComputeRandomWriteBinding>(randomWrites, "random-write targets"))
        return;
    if (m_Serialize)
    {
        // The lists' records are copied; their 8-byte members lie wherever the words before them end.
        WriteCommand(kGfxCmd_UpdateComputeResources);
        // The order is fixed: each list has only its own count in front and no tag, so the reader
        // has to take them in this same order.
        WriteComputeList<ComputeTextureBinding>(textures);
        WriteComputeList<int32_t>(samplers);
        WriteComputeList<ComputeBufferBinding>(buffers);
        WriteComputeList<ComputeRandomWriteBinding>(randomWrites);
        return;
    }
    if (HasReal())
        Real().UpdateComputeResources(textures, samplers, buffers, randomWrites);
}

// The handle is treated as a box, despite its type: the stream takes it as it is, and the direct
// call gets the real object out of it.
void GfxDeviceClient::ReservedD(void** handle)
{
    if (handle == nullptr)
        return;
    if (m_Serialize)
    {
        WriteCommand(kGfxCmd_ReservedD);
        WritePointer(handle);
        return;
    }
    if (HasReal())
        Real().ReservedD(static_cast<void**>(RealOfBox(handle)));
}

// The box is written, so a program whose creation is still queued can be dispatched already. On
// the direct path a box without a real object passes null on.
void GfxDeviceClient::DispatchComputeProgram(ComputeProgram* program, int32_t x, int32_t y, int32_t z)
{
    if (program == nullptr)
        return;
    if (m_Serialize)
    {
        WriteCommand(kGfxCmd_DispatchComputeProgram);
        WritePointer(program);
        WriteValue<int32_t>(x);
        WriteValue<int32_t>(y);
        WriteValue<int32_t>(z);
        return;
    }
    if (HasReal())
        Real().DispatchComputeProgram(static_cast<ComputeProgram*>(RealOfBox(program)), x, y, z);
}
