// The worker's handlers for device state: render states, matrices, viewport and scissor, textures bound
// and their parameters, shader properties, GPU programs and shaders.
#include <cstring>

#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/threaded/GfxCommandPayloads.h"
#include "Runtime/GfxDevice/threaded/ThreadedResources.h"
#include "Runtime/GfxDevice/threaded/WorkerCommands.h"
#include "Runtime/Shaders/ShaderPropertyBlock.h"

// Named after the file: the library compiles its files in batches.
namespace WorkerStateHandlers
{
void InvalidateState(GfxWorkerCommand& c)
{
    // No payload to read, so with c.run clear this command does nothing.
    if (c.run)
        c.device.InvalidateState();
}

void SetDeviceTag(GfxWorkerCommand& c)
{
    const int32_t tag = c.ReadInt();
    if (c.run)
        c.device.SetDeviceTag(tag);
}

void Clear(GfxWorkerCommand& c)
{
    // Refers to the payload inside the stream; nothing more is read before the device call, so no
    // copy is needed.
    const GfxCmdClear& clear = c.Read<GfxCmdClear>();
    if (c.run)
        c.device.Clear((uint32_t)clear.flags, clear.color, clear.depth, clear.stencil);
}

void SetInvertFrontFace(GfxWorkerCommand& c)
{
    const int32_t value = c.ReadInt();
    // Switches travel as whole integers, and any non-zero value turns them on.
    if (c.run)
        c.device.SetInvertFrontFace(value != 0);
}

void SetForceCullMode(GfxWorkerCommand& c)
{
    const int32_t value = c.ReadInt();
    // Passed on as a number and not reduced to on or off, unlike the switches around it.
    if (c.run)
        c.device.SetForceCullMode(value);
}

void SetInvertProjectionMatrix(GfxWorkerCommand& c)
{
    const int32_t value = c.ReadInt();
    if (c.run)
        c.device.SetInvertProjectionMatrix(value != 0);
}

void BlendBarrier(GfxWorkerCommand& c)
{
    if (c.run)
        c.device.BlendBarrier();
}

void CreateBlendState(GfxWorkerCommand& c)
{
    ClientDeviceBlendState* state = c.ReadPointer<ClientDeviceBlendState>();
    // The description is read from the client's object and not from the stream, so the object must
    // stay alive and unchanged until the worker gets here. The device's state is stored in the
    // same object for the later set command.
    if (c.run)
        state->realState = c.device.CreateBlendState(state->desc);
}

void CreateDepthState(GfxWorkerCommand& c)
{
    ClientDeviceDepthState* state = c.ReadPointer<ClientDeviceDepthState>();
    // The same exchange as for the blend state: desc goes in, realState comes out, both within the
    // client's object.
    if (c.run)
        state->realState = c.device.CreateDepthState(state->desc);
}

void CreateStencilState(GfxWorkerCommand& c)
{
    ClientDeviceStencilState* state = c.ReadPointer<ClientDeviceStencilState>();
    // Skipped with c.run clear, in which case realState keeps the value it had.
    if (c.run)
        state->realState = c.device.CreateStencilState(state->desc);
}

void CreateRasterState(GfxWorkerCommand& c)
{
    ClientDeviceRasterState* state = c.ReadPointer<ClientDeviceRasterState>();
    // The stream holds just the pointer to the state, so adding to the description does not change
    // this command's size.
    if (c.run)
        state->realState = c.device.CreateRasterState(state->desc);
}

void SetBlendState(GfxWorkerCommand& c)
{
    const ClientDeviceBlendState* state = c.ReadPointer<const ClientDeviceBlendState>();
    // realState is looked up here, when the command is carried out, because the client may have
    // recorded it before the worker had created the state. Stream order puts the creation first. A
    // null state is passed on as null.
    if (c.run)
        c.device.SetBlendState(state != nullptr ? state->realState : nullptr);
}

void SetDepthState(GfxWorkerCommand& c)
{
    const ClientDeviceDepthState* state = c.ReadPointer<const ClientDeviceDepthState>();
    // Null is passed through in the same way as for the blend state.
    if (c.run)
        c.device.SetDepthState(state != nullptr ? state->realState : nullptr);
}

void SetStencilState(GfxWorkerCommand& c)
{
    const ClientDeviceStencilState* state = c.ReadPointer<const ClientDeviceStencilState>();
    // The reference value follows the pointer and is read even if the state is null; a null state
    // still reaches the device together with it.
    const int32_t reference = c.ReadInt();
    if (c.run)
        c.device.SetStencilState(state != nullptr ? state->realState : nullptr, reference);
}

void SetRasterState(GfxWorkerCommand& c)
{
    const ClientDeviceRasterState* state = c.ReadPointer<const ClientDeviceRasterState>();
    // The choice between realState and null is made inside the c.run test, so the client's object
    // is not touched when the call is skipped.
    if (c.run)
        c.device.SetRasterState(state != nullptr ? state->realState : nullptr);
}

void SetSRGBWrite(GfxWorkerCommand& c)
{
    const int32_t value = c.ReadInt();
    if (c.run)
        c.device.SetSRGBWrite(value != 0);
}

void SetWorldMatrix(GfxWorkerCommand& c)
{
    // The matrix is used where it lies in the stream, without a copy, as are the view and
    // projection matrices below.
    const Matrix4x4f& matrix = c.Read<Matrix4x4f>();
    if (c.run)
        c.device.SetWorldMatrix(matrix);
}

void SetViewMatrix(GfxWorkerCommand& c)
{
    const Matrix4x4f& matrix = c.Read<Matrix4x4f>();
    if (c.run)
        c.device.SetViewMatrix(matrix);
}

void SetProjectionMatrix(GfxWorkerCommand& c)
{
    const Matrix4x4f& matrix = c.Read<Matrix4x4f>();
    if (c.run)
        c.device.SetProjectionMatrix(matrix);
}

// Changes nothing on the device, yet the float must still be read, or the next command would start
// four bytes too early.
void SetLODFade(GfxWorkerCommand& c)
{
    // The fade is a built-in value of the process-wide block, which the client already set on the thread
    // that prepares the shader values; set here as well, both threads would write it.
    c.ReadFloat();
}

void SetWorldWindingFlip(GfxWorkerCommand& c)
{
    // One byte in a 4-byte slot, as in AllocRenderSurface: all four are consumed and the first is
    // tested.
    const uint8_t flip = *static_cast<const uint8_t*>(c.stream.ReserveRead(4, 4));
    if (c.run)
        c.device.SetWorldWindingFlip(flip != 0);
}

void SetViewport(GfxWorkerCommand& c)
{
    const RectInt& rect = c.Read<RectInt>();
    if (c.run)
        c.device.SetViewport(rect);
}

void SetScissorRect(GfxWorkerCommand& c)
{
    // The rectangle has the same form as the viewport's; it is turned off by a command of its own
    // and not by a special value here.
    const RectInt& rect = c.Read<RectInt>();
    if (c.run)
        c.device.SetScissorRect(rect);
}

void DisableScissor(GfxWorkerCommand& c)
{
    if (c.run)
        c.device.DisableScissor();
}

void SetTextures(GfxWorkerCommand& c)
{
    // Stage and count come before the bindings, because the count decides how many bytes follow.
    const int32_t stage = c.ReadInt();
    const int32_t count = c.ReadInt();
    // A count of 3 reads 3 * sizeof(GfxTextureBinding) bytes. Zero or a negative count asks for
    // none, which keeps a negative number from becoming a huge unsigned size; the count itself
    // goes to the device unchanged.
    const GfxTextureBinding* bindings = static_cast<const GfxTextureBinding*>(
        c.ReadArray(count > 0 ? (uint32_t)count * (uint32_t)sizeof(GfxTextureBinding) : 0, 4));
    if (c.run)
        c.device.SetTextures(stage, count, bindings);
}

void SetTextureParams(GfxWorkerCommand& c)
{
    // One fixed-size payload holds all the parameters; hasMipMaps is stored as a number and
    // becomes a bool in the call.
    const GfxCmdTextureParams& p = c.Read<GfxCmdTextureParams>();
    if (c.run)
        c.device.SetTextureParams(p.textureID, p.dimension, p.filterMode, p.wrapMode, p.anisoLevel, p.mipBias,
                                  p.hasMipMaps != 0, p.extra);
}

void SetShaderProperties(GfxWorkerCommand& c)
{
    // Both counts stand ahead of both arrays, so they have to be read before either array.
    const int32_t entries = c.ReadInt();
    const int32_t words = c.ReadInt();
    // The entries come first and the values after them; swapping the two reads would mix up the
    // arrays.
    const ShaderPropertyBlock::Entry* entryData = static_cast<const ShaderPropertyBlock::Entry*>(
        c.ReadArray(entries > 0 ? (uint32_t)entries * (uint32_t)sizeof(ShaderPropertyBlock::Entry) : 0, 4));
    // Values are counted in 4-byte words, so 5 words take 20 bytes.
    const uint32_t* valueData =
        static_cast<const uint32_t*>(c.ReadArray(words > 0 ? (uint32_t)words * 4u : 0, 4));
    // The block is built from the two arrays just for this call, and only when the device is going
    // to use it.
    if (c.run)
        c.device.SetShaderProperties(ShaderPropertyBlock(entryData, entries, valueData, words));
}

void CreateGpuProgram(GfxWorkerCommand& c)
{
    // source, output and result refer to the writer's side, so they must stay valid until the
    // reply. That holds because the writer waits for it.
    const GfxCmdCreateGpuProgram& p = c.Read<GfxCmdCreateGpuProgram>();
    // With c.run clear the program is null and output is not written, so the writer must look at
    // the result first.
    GpuProgram* program = c.run ? c.device.CreateGpuProgram(p.source, *p.output) : nullptr;
    // Stored before the reply: the semaphore orders it for the waiting writer.
    *p.result = program;
    c.Publish();
    // Last, and sent in every case; once it is out, the writer may give up the memory that p
    // points into.
    c.Reply();
}

void SetShadersMainThread(GfxWorkerCommand& c)
{
    // Copied, because sizes is consulted between further reads and programs and params are used
    // after them.
    const GfxCmdShaders shaders = c.Read<GfxCmdShaders>();
    // Starts as all null, so a stage that brings no values passes null to the device.
    const uint8_t* values[kShaderStageCount] = {};
    for (int32_t i = 0; i < kShaderStageCount; ++i)
        if (shaders.sizes[i] > 0)
            values[i] = static_cast<const uint8_t*>(c.ReadBytes((uint32_t)shaders.sizes[i]));
    // IsThreadable guards the cast below, which is valid only for a GfxThreadableDevice. For
    // another device the values have been read and are dropped.
    if (c.run && c.device.IsThreadable())
        static_cast<GfxThreadableDevice&>(c.device).SetShadersThreadable(shaders.programs, shaders.params,
                                                                         values);
}

void DestroySubProgram(GfxWorkerCommand& c)
{
    // The pointer goes to the device as it is; this handler does not delete the subprogram itself.
    ShaderDesc::SubProgram* program = c.ReadPointer<ShaderDesc::SubProgram>();
    if (c.run)
        c.device.DestroySubProgram(program);
}

void RegisterConstantBuffer(GfxWorkerCommand& c)
{
    // The name is a number and not text, so the command is two integers long.
    const int32_t name = c.ReadInt();
    const int32_t size = c.ReadInt();
    if (c.run)
        c.device.RegisterConstantBuffer(name, size);
}

void SetWireframe(GfxWorkerCommand& c)
{
    const int32_t value = c.ReadInt();
    if (c.run)
        c.device.SetWireframe(value != 0);
}

void SetGlobalDepthBias(GfxWorkerCommand& c)
{
    // Bias, then slope, each read in its own statement so that the order is certain.
    const float bias = c.ReadFloat();
    const float slope = c.ReadFloat();
    if (c.run)
        c.device.SetGlobalDepthBias(bias, slope);
}
} // namespace WorkerStateHandlers

// Fills in the state part of the table. SetLODFade is listed although it makes no device call,
// because its float still has to be taken from the stream.
void AddWorkerStateCommands(GfxCommandTable& table)
{
    using namespace WorkerStateHandlers;
    SetHandler(table, kGfxCmd_InvalidateState, &InvalidateState);
    SetHandler(table, kGfxCmd_SetDeviceTag, &SetDeviceTag);
    SetHandler(table, kGfxCmd_Clear, &Clear);
    SetHandler(table, kGfxCmd_SetInvertFrontFace, &SetInvertFrontFace);
    SetHandler(table, kGfxCmd_SetForceCullMode, &SetForceCullMode);
    SetHandler(table, kGfxCmd_SetInvertProjectionMatrix, &SetInvertProjectionMatrix);
    SetHandler(table, kGfxCmd_BlendBarrier, &BlendBarrier);
    SetHandler(table, kGfxCmd_CreateBlendState, &CreateBlendState);
    SetHandler(table, kGfxCmd_CreateDepthState, &CreateDepthState);
    SetHandler(table, kGfxCmd_CreateStencilState, &CreateStencilState);
    SetHandler(table, kGfxCmd_CreateRasterState, &CreateRasterState);
    SetHandler(table, kGfxCmd_SetBlendState, &SetBlendState);
    SetHandler(table, kGfxCmd_SetDepthState, &SetDepthState);
    SetHandler(table, kGfxCmd_SetStencilState, &SetStencilState);
    SetHandler(table, kGfxCmd_SetRasterState, &SetRasterState);
    SetHandler(table, kGfxCmd_SetSRGBWrite, &SetSRGBWrite);
    SetHandler(table, kGfxCmd_SetWorldMatrix, &SetWorldMatrix);
    SetHandler(table, kGfxCmd_SetViewMatrix, &SetViewMatrix);
    SetHandler(table, kGfxCmd_SetProjectionMatrix, &SetProjectionMatrix);
    SetHandler(table, kGfxCmd_SetLODFade, &SetLODFade);
    SetHandler(table, kGfxCmd_SetWorldWindingFlip, &SetWorldWindingFlip);
    SetHandler(table, kGfxCmd_SetViewport, &SetViewport);
    SetHandler(table, kGfxCmd_SetScissorRect, &SetScissorRect);
    SetHandler(table, kGfxCmd_DisableScissor, &DisableScissor);
    SetHandler(table, kGfxCmd_SetTextures, &SetTextures);
    SetHandler(table, kGfxCmd_SetTextureParams, &SetTextureParams);
    SetHandler(table, kGfxCmd_SetShaderProperties, &SetShaderProperties);
    SetHandler(table, kGfxCmd_CreateGpuProgram, &CreateGpuProgram);
    SetHandler(table, kGfxCmd_SetShadersMainThread, &SetShadersMainThread);
    SetHandler(table, kGfxCmd_DestroySubProgram, &DestroySubProgram);
    SetHandler(table, kGfxCmd_RegisterConstantBuffer, &RegisterConstantBuffer);
    SetHandler(table, kGfxCmd_SetWireframe, &SetWireframe);
    SetHandler(table, kGfxCmd_SetGlobalDepthBias, &SetGlobalDepthBias);
}
