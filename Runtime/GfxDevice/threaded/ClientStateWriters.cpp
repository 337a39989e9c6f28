// The device client's simple state: frame set-up, render states and their caches, transforms,
// viewport, scissor, texture parameters and shader properties. The mirror is written first, so getters
// answer without the worker; then the command is written, or the call forwarded.
#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"

#include <cstring>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/GfxDevice/threaded/GfxCommandPayloads.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceWorker.h"
#include "Runtime/Shaders/ShaderPropertyBlock.h"

// Resets the base class state and the mirrored matrices, then passes the reset on: as a command
// when m_Serialize is set, otherwise by a direct call if there is a real device. The setters below
// use the same two-way split.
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
        // 7 is 1 + 2 + 4: SetWorldMatrix raises 1, SetViewMatrix raises 1 and 2,
        // SetProjectionMatrix raises 4. With 1 or 2 raised, the next GetWorldViewMatrix rebuilds
        // its product instead of returning the cached one.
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
        // The command code goes first and its arguments follow in a fixed order with fixed types.
        // Whatever reads the stream has to take out the same types in the same order, so a change
        // here needs the matching change there.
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
        // The payload carries the colour by value, so the caller's array is not needed after this
        // returns. A null color is sent as zeros here, while the direct call below passes the null
        // through.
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
    // A repeated value ends here, with no command and no device call. That works only while
    // m_InvertProjectionMatrix changes together with what is sent on, so do not change one without
    // the other.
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
    // Equal descriptors share one client object: a second call with the same state returns the
    // earlier pointer and writes no command. Callers must not delete the result, as the map still
    // holds it.
    auto found = states.find(state);
    if (found != states.end())
        return found->second;
    // The map stores a pointer, not the object, so the address handed out stays the same however
    // the map grows. Both the command and the returned handle depend on that.
    auto* client = VexelNew<std::remove_pointer_t<typename Map::mapped_type>>(kMemGfxThread);
    client->desc = state;
    states.emplace(state, client);
    if (m_Serialize)
    {
        WriteCommand(command);
        // The client object itself is sent, and realState is not filled in on this path. The
        // object must stay alive for the reader of the command; its descriptor is already in place
        // when the pointer is written.
        WritePointer(client);
        SubmitCommands();
    }
    else
        client->realState = HasReal() ? createReal(state) : nullptr;
    return client;
}

DeviceBlendState* GfxDeviceClient::CreateBlendState(const GfxBlendState& state)
{
    // The handle given out is the client object from the map, cast to the opaque type;
    // SetBlendState casts it back to reach realState. The lambda runs only on the direct path,
    // after CreateClientState has checked HasReal.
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
        // The client pointer is written as it is, without reading realState, since
        // CreateClientState does not fill that in when commands are being written.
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
        // The bool travels as a whole int32_t, 1 or 0, so the reader must take four bytes, not
        // one.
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

// Marks the cached world-view product as stale and leaves the multiplication to
// GetWorldViewMatrix, so ten world matrices in a row with no query between them cost no
// multiplication in the mirror.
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
        // Raises 1 and 2 together, because this call changes both the view matrix and, by the
        // reset below, the world matrix.
        m_MatrixDirty |= 3;
        m_View = matrix;
        m_ViewProjection = m_DeviceProjection * m_View;
        // A new view resets the world matrix in the mirror, so a caller has to set the view first
        // and the world after it; the other way round, the mirrored world matrix is lost.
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

// Rebuilds the cached product only when it is stale, which is why a const getter writes to
// members. The returned reference is to that member, so its contents change with a later rebuild;
// copy it to keep the value.
const Matrix4x4f& GfxDeviceClient::GetWorldViewMatrix() const
{
    // 3 covers the world and view bits. Starting from 0, SetViewMatrix leaves 3, and the product
    // is m_View times identity. After InvalidateState the value is 7, and clearing with ~3 leaves
    // 4, so the projection bit survives this getter.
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
        // The base class keeps this value, so the mirror is updated by a qualified call; without
        // the qualifier this override would call itself without end.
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
        // Setting a rectangle also turns scissoring on in the mirror. DisableScissor clears only
        // this state and leaves m_ScissorRect as it was.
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

void GfxDeviceClient::SetTextures(int32_t stage, int32_t count, const GfxTextureBinding* textures)
{
    if (m_Serialize)
    {
        // Checked before the command code is written, so a refused call leaves nothing
        // half-written in the stream. The count is cast to unsigned further down, where -1 would
        // turn into a huge byte size. Zero is accepted, even with null textures, and sends a
        // command without bindings.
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
        // Both counts go ahead of the two arrays, because the reader needs them to tell where the
        // entries end and the values begin. With 2 entries and 5 words, two Entry records are
        // followed by 20 bytes of values.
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
