// The compute slots of GfxDeviceGLES.
#include "Runtime/GfxDevice/GLES/GLESCompute.h"
#include "Runtime/GfxDevice/GLES/GLESTranslation.h"
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES.h"
#include "Runtime/Core/Logging/LogAssert.h"

// Passes the device's compute calls on to one ComputeStateGLES, which GetComputeState creates on
// first use, registers as the current one and then returns each time. The device owns that state
// through m_Compute. Most slots only forward, some after casting untyped pointers back to the GLES
// structures. The random-write query and the indirect draw look at m_Compute directly and so never
// create the state; the draw also does its own checks before it issues GL work.
ComputeStateGLES& GfxDeviceGLES::GetComputeState()
{
    if (m_Compute == nullptr)
    {
        m_Compute = std::make_unique<ComputeStateGLES>(m_Api);
        SetCurrentComputeStateGLES(m_Compute.get());
    }
    return *m_Compute;
}

void GfxDeviceGLES::SetComputeBufferData(int32_t bufferID, const void* data, int64_t size)
{
    GetComputeState().SetBufferData(bufferID, data, size);
}

void GfxDeviceGLES::GetComputeBufferData(int32_t bufferID, void* destination, int64_t size)
{
    GetComputeState().GetBufferData(bufferID, destination, size);
}

void GfxDeviceGLES::SetRandomWriteTargetTexture(int32_t index, int32_t textureID)
{
    GetComputeState().SetRandomWriteTargetTexture(index, textureID);
}

void GfxDeviceGLES::SetRandomWriteTargetBuffer(int32_t index, int32_t bufferID)
{
    GetComputeState().SetRandomWriteTargetBuffer(index, bufferID);
}

void GfxDeviceGLES::ClearRandomWriteTargets()
{
    GetComputeState().ClearRandomWriteTargets();
}

// Without a compute state no target can have been set, so the answer is false and nothing is
// created just to ask.
bool GfxDeviceGLES::HasRandomWriteTargets() const
{
    return m_Compute != nullptr && m_Compute->HasRandomWriteTargets();
}

ComputeProgram* GfxDeviceGLES::CreateComputeProgram(const uint8_t* code, int64_t codeSize)
{
    return GetComputeState().CreateProgram(reinterpret_cast<const char*>(code), codeSize);
}

void GfxDeviceGLES::DestroyComputeProgram(ComputeProgram* program)
{
    GetComputeState().DestroyProgram(program);
}

// The untyped pointers must address exactly the types cast to below, since nothing can check them
// at run time. If any is null, the call does nothing and the lists stay as they were.
void GfxDeviceGLES::ResolveComputeProgramResources(ComputeProgram* program, void* description, void* constantBuffers,
                                                   void* uniforms, bool update)
{
    if (program == nullptr || description == nullptr || constantBuffers == nullptr || uniforms == nullptr)
        return;
    GetComputeState().ResolveProgramResources(program, *static_cast<ComputeProgramDescriptionGLES*>(description),
                                              *static_cast<ComputeConstantBufferListGLES*>(constantBuffers),
                                              *static_cast<ComputeUniformListGLES*>(uniforms), update);
}

void GfxDeviceGLES::CreateComputeBuffer(int32_t bufferID, int64_t count, int32_t stride, uint32_t flags)
{
    GetComputeState().CreateBuffer(bufferID, count, stride, flags);
}

void GfxDeviceGLES::DestroyComputeBuffer(int32_t bufferID)
{
    GetComputeState().DestroyBuffer(bufferID);
}

void GfxDeviceGLES::DispatchComputeProgram(ComputeProgram* program, int32_t x, int32_t y, int32_t z)
{
    GetComputeState().Dispatch(program, x, y, z);
}

void GfxDeviceGLES::CreateComputeConstantBuffers(int32_t count, const uint32_t* sizes,
                                                 ComputeConstantBuffer** outBuffers)
{
    GetComputeState().CreateConstantBuffers(count, sizes, outBuffers);
}

void GfxDeviceGLES::DestroyComputeConstantBuffers(int32_t count, ComputeConstantBuffer** buffers)
{
    GetComputeState().DestroyConstantBuffers(count, buffers);
}

void GfxDeviceGLES::UpdateComputeConstantBuffers(int32_t count, ComputeConstantBuffer** buffers, uint32_t dirtyMask,
                                                 int64_t dataSize, const uint8_t* data, const int32_t* sizes,
                                                 const int32_t* offsets, const int32_t* bindPoints)
{
    GetComputeState().UpdateConstantBuffers(count, buffers, dirtyMask, dataSize, data, sizes, offsets, bindPoints);
}

// The pointer must address a ComputeConstantsUpdateGLES. Null is ignored before the state is even
// created.
void GfxDeviceGLES::UpdateComputeConstants(const void* constants)
{
    if (constants != nullptr)
        GetComputeState().UpdateConstants(*static_cast<const ComputeConstantsUpdateGLES*>(constants));
}

// Draws with counts that the GPU reads from a compute buffer. All checks come before the barriers
// and binds, so a refused draw issues none of them.
void GfxDeviceGLES::DrawNullGeometryIndirect(int32_t topology, int32_t bufferID, int32_t byteOffset)
{
    // Compute buffers are created through the compute state, so without one there is nothing to
    // find. ID 0 or an unknown buffer ends the call without a message.
    ComputeBufferGLES* record = m_Compute != nullptr && bufferID != 0 ? m_Compute->FindBuffer(bufferID) : nullptr;
    if (record == nullptr)
        return;
    // GL reads four 32-bit words {count, instances, first, base instance} at the offset.
    constexpr int64_t kArgumentBytes = 16;
    // GL requires the offset to be a multiple of 4. In a 64-byte buffer offset 48 just fits, as 48
    // + 16 = 64, while 52 is refused. The sum is taken in 64 bits so that an offset near INT32_MAX
    // cannot wrap past the test.
    if (byteOffset < 0 || byteOffset % 4 != 0 || (int64_t)byteOffset + kArgumentBytes > record->size)
    {
        ErrorString(FormatString("DrawNullGeometryIndirect: arguments at offset %d do not fit compute buffer %d of "
                                 "%lld bytes",
                                 byteOffset, bufferID, (long long)record->size)
                        .c_str());
        return;
    }
    // The translated value serves only as a test here; the draw below is given the topology as it
    // came in.
    if (GLESTranslation::Topology(topology) == kGLInvalidEnum)
    {
        ErrorString(FormatString("DrawNullGeometryIndirect: unknown topology %d", topology).c_str());
        return;
    }
    // Must come before the draw, because compute shaders may have written the arguments that GL is
    // about to fetch.
    m_Compute->SetEnabledBarriers(kIndirectDrawBarriers);
    UpdateBuiltinTransformParams();
    // With an indirect buffer bound, GL takes the draw's last argument as a byte offset into it
    // and not as a memory address, so the bind has to come first.
    m_Api.BindDrawIndirectBuffer(record->buffer);
    m_Api.DrawArraysIndirect(topology, (uintptr_t)byteOffset);
}

// The second pointer is unnamed and ignored. The other three may be null, as SetResources skips a
// missing list.
void GfxDeviceGLES::UpdateComputeResources(const void* textures, const void*, const void* buffers,
                                           const void* randomWrites)
{
    GetComputeState().SetResources(static_cast<const ComputeTextureListGLES*>(textures),
                                   static_cast<const ComputeBufferListGLES*>(buffers),
                                   static_cast<const ComputeRandomWriteListGLES*>(randomWrites));
}
