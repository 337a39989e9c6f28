/*
 * Keeps a recorded stretch of commands and issues it again with fresh shader values. Call either
 * writes a call command, the list's address and the current values into the client's stream, or
 * patches the recorded bytes and has the worker replay them at once. PatchFromStream takes the
 * values back out in the order WriteParameters put them in, kind by kind with empty kinds left
 * out. Counted references keep this list and the lists it calls alive while they are needed.
 */
#include "Runtime/GfxDevice/threaded/ThreadedDisplayList.h"

#include <cstring>

#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Threads/CrossThreadStreamBuffer.h"
#include "Runtime/GfxDevice/threaded/GfxCommandQueue.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceWorker.h"

ThreadedDisplayList::ThreadedDisplayList(const void* data, uint32_t length, GfxCommandQueue& queue)
    : ThreadSharedObject(kMemGfxThread), m_Data(kMemDynamicArray), m_CalledLists(kMemDynamicArray),
      m_ShadersSet(queue.shadersSet), m_StencilRefBits(queue.stencilRefBits)
{
    m_Data.resize_uninitialized(length);
    if (length > 0)
        std::memcpy(m_Data.data(), data, length);
    m_Patches.floats = queue.patches.floats;
    m_Patches.vectors = queue.patches.vectors;
    m_Patches.matrices = queue.patches.matrices;
    m_Patches.textures = queue.patches.textures;
    m_Patches.buffers = queue.patches.buffers;
    std::memcpy(m_StageActive, queue.stageActive, sizeof(m_StageActive));
    m_CalledLists = queue.calledLists;
    // Emptied without releasing anything: the references now belong to this object, and its
    // destructor drops them.
    queue.calledLists.resize_uninitialized(0);
}

ThreadedDisplayList::~ThreadedDisplayList()
{
    // The references the recording's own calls hold.
    for (ThreadedDisplayList* list : m_CalledLists)
        list->Release();
}

const dynamic_array<ShaderParameterPatch>& ThreadedDisplayList::Patches(int32_t kind) const
{
    switch (kind)
    {
    case kPatchFloat:
        return m_Patches.floats;
    case kPatchVector:
        return m_Patches.vectors;
    case kPatchMatrix:
        return m_Patches.matrices;
    case kPatchTexture:
        return m_Patches.textures;
    // Every kind not named above ends up here, so a new kind needs its own case.
    default:
        return m_Patches.buffers;
    }
}

uint32_t ThreadedDisplayList::GetPatchCount() const
{
    uint32_t count = 0;
    for (int32_t kind = 0; kind < kPatchKindCount; ++kind)
        count += (uint32_t)Patches(kind).size();
    return count;
}

void ThreadedDisplayList::PatchImmediate(const ShaderDesc::PropertySheet* properties)
{
    for (int32_t kind = 0; kind < kPatchKindCount; ++kind)
        for (const ShaderParameterPatch& patch : Patches(kind))
        {
            const int64_t at = patch.bufferOffset + kShaderParameterPatchValueOffset[kind];
            // A value that does not lie wholly inside the recording is skipped. With 100 recorded
            // bytes, a 16-byte value fits at 84 but not at 88. The sign is tested first, as a
            // negative offset would turn into a huge unsigned one.
            if (at < 0 || (uint64_t)at + kShaderParameterPatchValueSize[kind] > m_Data.size())
                continue;
            FetchShaderParameterPatchValue(kind, patch, properties, m_Data.data() + at);
        }
}

void ThreadedDisplayList::WriteParameters(CrossThreadStreamBuffer& stream,
                                          const ShaderDesc::PropertySheet* properties)
{
    for (int32_t kind = 0; kind < kPatchKindCount; ++kind)
    {
        const dynamic_array<ShaderParameterPatch>& patches = Patches(kind);
        if (patches.empty())
            continue;
        const uint32_t size = kShaderParameterPatchValueSize[kind];
        // One reservation holds all values of a kind, packed without gaps: three values of 16
        // bytes take 48. No count is written, since the reader has the same patch lists.
        uint8_t* values = static_cast<uint8_t*>(stream.ReserveWrite((uint32_t)patches.size() * size, 4));
        if (values == nullptr)
            return;
        for (const ShaderParameterPatch& patch : patches)
        {
            FetchShaderParameterPatchValue(kind, patch, properties, values);
            values += size;
        }
    }
}

void ThreadedDisplayList::PatchFromStream(CrossThreadStreamBuffer& stream)
{
    for (int32_t kind = 0; kind < kPatchKindCount; ++kind)
    {
        const dynamic_array<ShaderParameterPatch>& patches = Patches(kind);
        if (patches.empty())
            continue;
        const uint32_t size = kShaderParameterPatchValueSize[kind];
        const uint8_t* values =
            static_cast<const uint8_t*>(stream.ReserveRead((uint32_t)patches.size() * size, 4));
        if (values == nullptr)
            return;
        for (const ShaderParameterPatch& patch : patches)
        {
            const int64_t at = patch.bufferOffset + kShaderParameterPatchValueOffset[kind];
            if (at >= 0 && (uint64_t)at + size <= m_Data.size())
                std::memcpy(m_Data.data() + at, values, size);
            // Moves on even when the value was not stored, so the values after it still meet their
            // own patches.
            values += size;
        }
    }
}

void ThreadedDisplayList::Call(const ShaderDesc::PropertySheet* properties)
{
    GfxDeviceClient* client = dynamic_cast<GfxDeviceClient*>(GetGfxDevicePtr());
    if (client == nullptr)
    {
        ErrorString("A display list can only be called through the graphics device client");
        return;
    }
    if (client->IsSerializing())
    {
        // The reference is the stream's: the replay's end drops it, or, inside a recording, the list
        // recorded there when it goes.
        AddRef();
        client->NoteCalledList(this);
        client->WriteCommand(kGfxCmd_CallDisplayList);
        client->WritePointer(this);
        // The values come right behind the pointer. The worker needs the list first, because its
        // patches tell how many bytes to read.
        WriteParameters(client->GetCurrentStream(), properties);
        // The recording may read the caller's memory by address.
        client->NoteCallerMemoryInFlight();
    }
    else if (client->IsThreaded())
    {
        // The worker's replay state belongs to its thread, which waits meanwhile: nothing is replayed.
        ErrorString("A display list cannot be replayed while this thread holds the threaded graphics device");
    }
    else
    {
        // Patching comes first, because RunDisplayList has executed the recorded bytes by the time
        // it returns.
        PatchImmediate(properties);
        if (GfxDeviceWorker* worker = client->GetWorker())
            worker->RunDisplayList(this);
    }
    // The client's mirror follows the state the list leaves.
    if (m_ShadersSet)
        client->RestoreStageFlags(m_StageActive);
    client->SetStencilRefBits(m_StencilRefBits);
}
