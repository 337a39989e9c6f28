/*
 * Clears part or all of the bound target and offers two small drawing helpers for render textures.
 * ClearRenderTarget uses the device's own clear when the viewport covers the whole target and
 * otherwise hands over to ClearWithQuad, whose full-view quad the viewport confines. That path
 * applies a pass of the clear shader, replaces the device's transforms while it draws, and puts
 * them and the wireframe mode back. DrawBlitQuad sets neither transforms nor pass, so its caller
 * must have done both.
 */
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GfxPrimitiveType.h"
#include "Runtime/Shaders/Assets/PassApplication.h"
#include "Runtime/Shaders/Assets/Shader.h"
#include "Runtime/Shaders/ShaderDesc/PropertySheet.h"
#include "Runtime/Textures/RenderTexture.h"

namespace
{
// The device's transforms, put back when the scope ends.
class SavedDeviceMatrices
{
public:
    explicit SavedDeviceMatrices(GfxDevice& device)
        : m_Device(device), m_World(device.GetWorldMatrix()), m_View(device.GetViewMatrix()),
          m_Projection(device.GetProjectionMatrix())
    {
    }
    ~SavedDeviceMatrices()
    {
        m_Device.SetProjectionMatrix(m_Projection);
        m_Device.SetViewMatrix(m_View);
        m_Device.SetWorldMatrix(m_World);
    }
    // A copy would put the same matrices back a second time, at the end of its own scope.
    SavedDeviceMatrices(const SavedDeviceMatrices&) = delete;
    SavedDeviceMatrices& operator=(const SavedDeviceMatrices&) = delete;

private:
    GfxDevice& m_Device;
    Matrix4x4f m_World, m_View, m_Projection;
};
} // namespace

void ClearRenderTarget(uint32_t clearFlags, const float* color, float depth, int32_t stencil,
                       GlobalShaderState* state)
{
    if (!IsGfxDevicePresent())
        return;
    GfxDevice& device = GetGfxDeviceUnchecked();
    const RectInt viewport = device.GetViewport();
    // On a 1024 x 768 target the viewport (0, 0, 1024, 768) takes the device's clear, while (0, 0,
    // 512, 768) goes to the quad, so the right half keeps its contents.
    if (viewport.x == 0 && viewport.y == 0 && viewport.width == device.GetActiveTargetWidth() &&
        viewport.height == device.GetActiveTargetHeight())
        device.Clear(clearFlags, color, depth, stencil);
    else
        ClearWithQuad(clearFlags, color, state);
}

void ClearWithQuad(uint32_t clearFlags, const float* color, GlobalShaderState* state)
{
    if (!IsGfxDevicePresent() || color == nullptr)
        return;
    Shader* shader = GetClearShader();
    ShaderDesc::ParsedShader* form = shader != nullptr ? shader->GetParsedForm() : nullptr;
    ShaderDesc::SubShader* subShader = form != nullptr ? form->GetActiveSubShader() : nullptr;
    // The low three flag bits index the passes directly, so a shader with any other pass count is
    // refused. Flags 5 take pass 5, and flags 9 take pass 1, because higher bits are masked off.
    if (subShader == nullptr || subShader->GetPassCount() != 8)
        return;
    // Pass (clearFlags & 7) decides which of colour, depth and stencil the quad writes.
    ShaderDesc::Pass* pass = subShader->GetPass((int32_t)(clearFlags & 7));
    if (pass == nullptr)
        return;
    const ShaderDesc::VertexChannels* channels = pass->ApplyPass(0, nullptr, state, shader);
    VertexChannelBindings bindings;
    if (channels != nullptr)
        bindings = ToDeviceChannels(*channels);
    GfxDevice& device = GetGfxDeviceUnchecked();
    const bool wireframe = device.GetWireframe();
    // In wireframe mode only the quad's edges would be drawn.
    device.SetWireframe(false);
    {
        SavedDeviceMatrices saved(device);
        Matrix4x4f projection;
        projection.SetOrtho(0.0f, 1.0f, 0.0f, 1.0f, -1.0f, 100.0f);
        device.SetProjectionMatrix(projection);
        device.SetViewMatrix(Matrix4x4f());
        device.SetWorldMatrix(Matrix4x4f());
        device.ImmediateBegin(kPrimitiveQuads, channels != nullptr ? &bindings : nullptr);
        device.ImmediateColor(color[0], color[1], color[2], color[3]);
        // The corners span the unit square of the projection above, and z = -100 puts them on its
        // far plane.
        device.ImmediateVertex(0.0f, 0.0f, -100.0f);
        device.ImmediateVertex(0.0f, 1.0f, -100.0f);
        device.ImmediateVertex(1.0f, 1.0f, -100.0f);
        device.ImmediateVertex(1.0f, 0.0f, -100.0f);
        device.ImmediateEnd();
    }
    device.SetWireframe(wireframe);
}

void DrawBlitQuad(GfxDevice& device, const VertexChannelBindings* channels, bool flip, float u, float v)
{
    // With v = 1 and no flip, the bottom edge samples 0 and the top edge 1; with flip they swap,
    // which turns the image upside down.
    const float s = flip ? v : 0.0f;
    const float t = flip ? 0.0f : v;
    device.ImmediateBegin(kPrimitiveQuads, channels);
    device.ImmediateColor(1.0f, 1.0f, 1.0f, 1.0f);
    device.ImmediateTexCoordAll(0.0f, s, 0.0f);
    device.ImmediateVertex(0.0f, 0.0f, 0.1f);
    device.ImmediateTexCoordAll(0.0f, t, 0.0f);
    device.ImmediateVertex(0.0f, 1.0f, 0.1f);
    device.ImmediateTexCoordAll(u, t, 0.0f);
    device.ImmediateVertex(1.0f, 1.0f, 0.1f);
    device.ImmediateTexCoordAll(u, s, 0.0f);
    device.ImmediateVertex(1.0f, 0.0f, 0.1f);
    device.ImmediateEnd();
}

const ShaderDesc::TextureProperty* SetGlobalRenderTextureProperty(RenderTexture* texture, FastPropertyName name)
{
    GlobalShaderState* state = GetGlobalShaderStatePtr();
    if (state == nullptr || state->properties == nullptr)
        return nullptr;
    ShaderDesc::PropertySheet& sheet = *state->properties;
    sheet.SetTexture(name, texture);
    // A render texture is bound whole: any placement left from an earlier texture goes.
    sheet.SetTextureScale(name, 1.0f, 1.0f);
    sheet.SetTextureOffset(name, 0.0f, 0.0f);
    return sheet.GetTextureProperty(name);
}
