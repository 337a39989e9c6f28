// The ambient environment as the GI kit takes it: six cube faces of linear float colours, drawn from
// the sky in skybox mode, filled with the ambient colours otherwise.
#include <cstring>
#include <vector>

#include "Runtime/Camera/Camera.h"
#include "Runtime/GI/GISceneInputs.h"
#include "Runtime/GI/GIUpdateManager.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Lighting/RenderSettings.h"
#include "Runtime/Lighting/Skybox.h"
#include "Runtime/Shaders/Assets/Material.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderDesc/PropertySheet.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Runtime/Textures/TempBufferPool.h"

// Expects the caller to have set the target, the matrices and the lighting, as CaptureSkybox does;
// here only the sky's geometry is drawn. The face must be 0 to 5, because it indexes the pass
// table directly. False means nothing was drawn: there are no render settings, the sky reference
// does not resolve to a material, or no device exists.
bool DrawEnvironmentSkyboxFace(int32_t face)
{
    const RenderSettings* settings = GetRenderSettingsPtr();
    Vexel::Material* sky =
        settings != nullptr ? dynamic_cast<Vexel::Material*>(Object::IDToPointer(settings->m_SkyboxMaterial.GetInstanceID()))
                            : nullptr;
    if (sky == nullptr || !IsGfxDevicePresent())
        return false;
    // A six-faced sky's passes are front, back, left, right, up, down: each capture face draws the
    // pass it sees; any other sky draws its whole sphere.
    static const int32_t kPassOfFace[6] = {2, 3, 4, 5, 0, 1};
    // Face 2 looks up and so takes pass 4, the "up" pass. CaptureEnvironment relies on the same
    // face order when it gives face 2 the sky colour and face 3 the ground colour.
    if (SkyboxDrawsSixFaces(*sky))
        DrawSkyboxFace(*sky, kPassOfFace[face]);
    else
        DrawSkySphere(*sky);
    return true;
}

namespace
{
// The faces lie one after another in the buffer, four floats per texel. At resolution 16 a face
// takes 16 * 16 * 4 = 1024 floats, so face 2 starts at float 2048.
void FillFace(float* buffer, int32_t resolution, int32_t face, const float rgba[4])
{
    const size_t texels = (size_t)resolution * (size_t)resolution;
    float* out = buffer + (size_t)face * texels * 4;
    for (size_t t = 0; t < texels; ++t)
        std::memcpy(out + t * 4, rgba, 16);
}

// An 8-bit quantised colour through the gamma rule, times the intensity, alpha 1.
void ConvertQuantised(const ColorRGBA& color, float intensity, float out[4])
{
    const float c[3] = {color.r, color.g, color.b};
    const float linearIntensity = GIGammaToLinear(intensity);
    for (int k = 0; k < 3; ++k)
    {
        // Clamping first keeps the quantised value within 0 to 255, whatever the colour holds.
        float v = c[k] < 0.0f ? 0.0f : (c[k] > 1.0f ? 1.0f : c[k]);
        // Adding 0.5 rounds to the nearest step: 0.5 becomes 128, which goes on as about 0.50196.
        // The gradient colours thus have the same 8-bit precision as the sky read back from the
        // target.
        const int32_t q = (int32_t)(v * 255.0f + 0.5f);
        out[k] = GIGammaToLinear((float)q * 0.003921569f) * linearIntensity;
    }
    out[3] = 1.0f;
}
} // namespace

namespace
{
// The sky rendered into six faces of the capture, read back as 8-bit colours.
bool CaptureSkybox(int32_t r, float* buffer, float intensity)
{
    TempBufferPool* pool = GetTempBufferPool();
    if (!RenderTexture::IsEnabled() || pool == nullptr || !IsGfxDevicePresent())
        return false;
    GfxDevice& device = GetGfxDevice();
    // The frame is opened only if the caller has none open, and every exit below closes it only in
    // that case, so a capture inside a running frame leaves that frame open.
    const bool began = !device.IsInsideFrame();
    if (began)
        device.BeginFrame();
    if (!device.IsValidState())
    {
        if (began)
            device.EndFrame();
        return false;
    }
    RenderTexture* target = pool->GetTempBuffer(r, r, 2, 0, 0, TempBufferPool::kReadWriteDefault, 1);
    if (target == nullptr)
    {
        if (began)
            device.EndFrame();
        return false;
    }
    // The state is saved before the target, winding, matrices and light colour are changed, and
    // restored once after the loop.
    SavedRenderState saved;
    saved.Save();
    RenderTexture::SetActive(target, 0, 0, 0);
    device.SetInvertFrontFace(true);
    Matrix4x4f projection;
    // A square view of 90 degrees covers exactly one cube face, so the six views meet without gaps
    // or overlap.
    projection.SetPerspective(90.0f, 1.0f, 0.1f, 10.0f);
    device.SetProjectionMatrix(projection);
    SetupSkyboxLighting(device);
    // The sun's direction, but no light colour: a sky lit by the sun would count it twice.
    static const FastPropertyName kLightColor("_LightColor0");
    if (kLightColor.IsBuiltinVector())
        if (Vector4f* slot = device.GetBuiltinParamValues().GetVector(kLightColor.BuiltinIndex()))
            *slot = Vector4f(0.0f, 0.0f, 0.0f, 0.0f);
    // One row per face, holding the nine values of its view rotation row by row. The third triple
    // is the view's backward axis: for face 0 it is (-1, 0, 0), so that face looks along +x.
    static const float kBasis[6][9] = {{0, 0, -1, 0, -1, 0, -1, 0, 0}, {0, 0, 1, 0, -1, 0, 1, 0, 0},
                                       {1, 0, 0, 0, 0, 1, 0, -1, 0},  {1, 0, 0, 0, 0, -1, 0, 1, 0},
                                       {1, 0, 0, 0, -1, 0, 0, 0, -1}, {-1, 0, 0, 0, -1, 0, 0, 0, 1}};
    std::vector<uint8_t> pixels((size_t)r * (size_t)r * 4);
    const float linearIntensity = GIGammaToLinear(intensity);
    bool ok = true;
    // All faces share the one target, so each must be read back before the next clear. The first
    // failure ends the loop, leaving the faces already converted in the buffer and the failed one
    // unwritten.
    for (int32_t face = 0; face < 6 && ok; ++face)
    {
        Matrix4x4f view;
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 3; ++column)
                view.Get(row, column) = kBasis[face][row * 3 + column];
        device.SetViewMatrix(view);
        device.SetWorldMatrix(Matrix4x4f());
        const float clear[4] = {0, 0, 0, 0};
        device.Clear(kGfxClearAll, clear, 1.0f, 0);
        ok = DrawEnvironmentSkyboxFace(face) && device.ReadScreenPixelsRGBA32(0, 0, r, r, pixels.data());
        float* out = buffer + (size_t)face * (size_t)r * (size_t)r * 4;
        for (size_t t = 0; ok && t < (size_t)r * (size_t)r; ++t)
        {
            // The bytes are scaled to 0..1 and made linear before the intensity is applied, since
            // the product is only meaningful between linear values.
            for (int k = 0; k < 3; ++k)
                out[t * 4 + (size_t)k] = GIGammaToLinear((float)pixels[t * 4 + (size_t)k] * 0.003921569f) * linearIntensity;
            out[t * 4 + 3] = 1.0f;
        }
    }
    // A failed face also comes through here, so the state, the temporary target and the frame are
    // given back either way.
    device.SetInvertFrontFace(false);
    saved.Restore(GetGlobalShaderStatePtr());
    pool->ReleaseTempBuffer(target);
    if (began)
        device.EndFrame();
    return ok;
}
} // namespace

// The buffer must hold six faces of resolution * resolution * 4 floats, for example 6144 floats at
// resolution 16. On false its contents should not be used, as a sky capture may have filled only
// some faces.
bool CaptureEnvironment(int32_t resolution, float* buffer)
{
    const RenderSettings* settings = GetRenderSettingsPtr();
    if (buffer == nullptr || settings == nullptr || resolution <= 0)
        return false;
    Object* skybox = Object::IDToPointer(settings->m_SkyboxMaterial.GetInstanceID());
    // Mode 0 without a sky material drops through to the flat colour at the end. With one, the
    // result of the capture is final: a failure is returned, not replaced by the flat colour.
    if (settings->m_AmbientMode == 0 && dynamic_cast<Vexel::Material*>(skybox) != nullptr)
        return CaptureSkybox(resolution, buffer, settings->m_AmbientIntensity);
    if (settings->m_AmbientMode == 1)
    {
        float sky[4], equator[4], ground[4];
        ConvertQuantised(GetAmbientSkyColor(*settings), 1.0f, sky);
        ConvertQuantised(GetAmbientEquatorColor(*settings), 1.0f, equator);
        ConvertQuantised(GetAmbientGroundColor(*settings), 1.0f, ground);
        for (int32_t face = 0; face < 6; ++face)
            FillFace(buffer, resolution, face, face == 2 ? sky : (face == 3 ? ground : equator));
        return true;
    }
    const ColorRGBA c = GetAmbientSkyColor(*settings);
    // The flat colour is neither clamped nor quantised, and it keeps its own alpha where the other
    // two paths write 1.
    const float flat[4] = {GIGammaToLinear(c.r), GIGammaToLinear(c.g), GIGammaToLinear(c.b), c.a};
    for (int32_t face = 0; face < 6; ++face)
        FillFace(buffer, resolution, face, flat);
    return true;
}
