#pragma once
// A recorded piece of the command stream, replayed by the worker as a nested stream. Shader values that
// came from the built-in parameters or the call's property sheet are patched with their current values
// on every call.
#include <cstdint>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Utilities/ThreadSharedObject.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"

class CrossThreadStreamBuffer;
struct GfxCommandQueue;
namespace ShaderDesc
{
class PropertySheet;
}

class ThreadedDisplayList : public ThreadSharedObject
{
public:
    // Copies the recorded bytes, the queue's patches and state, and takes over the references to the lists
    // the recording calls.
    ThreadedDisplayList(const void* data, uint32_t length, GfxCommandQueue& queue);
    ~ThreadedDisplayList() override;

    // Issues the list with the current values of its patched parameters: into the client's stream while
    // it writes one, otherwise replayed at once on this thread.
    void Call(const ShaderDesc::PropertySheet* properties);

    // Worker side of a call: the patch values that follow the call in the stream go into the recording.
    void PatchFromStream(CrossThreadStreamBuffer& stream);

    const uint8_t* GetData() const { return m_Data.data(); }
    uint32_t GetLength() const { return (uint32_t)m_Data.size(); }
    uint32_t GetPatchCount() const;

private:
    const dynamic_array<ShaderParameterPatch>& Patches(int32_t kind) const;
    void PatchImmediate(const ShaderDesc::PropertySheet* properties);
    void WriteParameters(CrossThreadStreamBuffer& stream, const ShaderDesc::PropertySheet* properties);

    dynamic_array<uint8_t> m_Data;
    ShaderParameterPatches m_Patches;
    dynamic_array<ThreadedDisplayList*> m_CalledLists;
    bool m_ShadersSet;
    uint8_t m_StageActive[kShaderStageCount];
    int32_t m_StencilRefBits;
};
