/*
 * Turns lights into the built-in shader parameters and keywords that the next draws read.
 * Parameter names are resolved to slots once, and the set-up functions then write through those
 * slots into one shared set of values. A later call overwrites an earlier one, so a light's set-up
 * has to come right before the draws that use it. The forward functions write positions and
 * directions in world space, the vertex light function in view space. The scissor helpers at the
 * end turn a light's relative screen rectangle into whole pixels.
 */
#include "Runtime/Camera/RenderLoops/LightSetup.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Lighting/Light.h"
#include "Runtime/Shaders/BuiltinShaderParamNames.h"
#include "Runtime/Shaders/BuiltinShaderParamValues.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderDesc/PropertySheet.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/Textures/BuiltinTextures.h"
#include "Runtime/Textures/Texture.h"
#include "Runtime/Textures/Texture2D.h"

namespace
{
int32_t VectorIndex(const char* name)
{
    // -1 stands for a name the parameter table does not know; the looked-up index is used only
    // when the search succeeds.
    int32_t index = -1;
    return FindBuiltinVectorParam(name, &index) ? index : -1;
}

int32_t MatrixIndex(const char* name)
{
    int32_t index = -1;
    return FindBuiltinMatrixParam(name, &index) ? index : -1;
}

void SetVector(int32_t index, float x, float y, float z, float w)
{
    // A parameter without storage is skipped, so callers need not test their slots.
    if (Vector4f* slot = GetBuiltinShaderParamValues().GetVector(index))
        *slot = Vector4f(x, y, z, w);
}

// The parameter slots, looked up once: the set-up runs per drawn object.
struct Slots
{
    int32_t lightColor0, worldSpaceLightPos0, lightMatrix0;
    int32_t fourPosX, fourPosY, fourPosZ, fourAtten;
    int32_t color[8], position[8], spotDirection[8], atten[8];
    int32_t vertexParams;
    Slots()
    {
        lightColor0 = VectorIndex("_LightColor0");
        worldSpaceLightPos0 = VectorIndex("_WorldSpaceLightPos0");
        lightMatrix0 = MatrixIndex("_LightMatrix0");
        fourPosX = VectorIndex("vexel_4LightPosX0");
        fourPosY = VectorIndex("vexel_4LightPosY0");
        fourPosZ = VectorIndex("vexel_4LightPosZ0");
        fourAtten = VectorIndex("vexel_4LightAtten0");
        char name[64];
        for (int32_t i = 0; i < 8; ++i)
        {
            std::snprintf(name, sizeof(name), "vexel_LightColor%d", (int)i);
            color[i] = VectorIndex(name);
            std::snprintf(name, sizeof(name), "vexel_LightPosition%d", (int)i);
            position[i] = VectorIndex(name);
            std::snprintf(name, sizeof(name), "vexel_SpotDirection%d", (int)i);
            spotDirection[i] = VectorIndex(name);
            std::snprintf(name, sizeof(name), "vexel_LightAtten%d", (int)i);
            atten[i] = VectorIndex(name);
        }
        vertexParams = VectorIndex("vexel_VertexLightParams");
    }
};

const Slots& GetSlots()
{
    // Built on the first call and never refreshed, so the parameter table must be ready by then.
    static const Slots slots;
    return slots;
}

// The w component tells the two kinds apart: 0 for a direction towards the light, 1 for a
// position. A directional light facing (0, -1, 0) is written as (0, 1, 0, 0).
void WriteLightPosition(const Light& light, int32_t slot)
{
    if (light.GetType() == kLightDirectional)
    {
        const Vector3f f = light.GetWorldForward();
        SetVector(slot, -f.x, -f.y, -f.z, 0.0f);
    }
    else
    {
        const Vector3f& p = light.GetWorldPosition();
        SetVector(slot, p.x, p.y, p.z, 1.0f);
    }
}
} // namespace

void SetLightKeyword(const Light& light, ShaderKeywordSet& keywords)
{
    // The set keeps its keywords between lights, so the whole range is cleared first; otherwise
    // the previous light's keyword would stay on beside the new one. This relies on the light
    // keywords being numbered without foreign ones between these two.
    for (int32_t k = kKeywordSpot; k <= kKeywordPointCookie; ++k)
        keywords.Disable(k);
    keywords.Enable(light.GetLightKeyword());
}

void SetColorAndCookie(const Light& light, float multiplier)
{
    const ColorRGBA& c = light.GetFinalColor();
    SetVector(GetSlots().lightColor0, c.r * multiplier, c.g * multiplier, c.b * multiplier, c.a * multiplier);
    Object* cookie = Object::IDToPointer(light.GetCookieTextureID());
    // A spot light samples its cookie always: without one it is white, not the last light's.
    if ((cookie == nullptr || !cookie->IsDerivedFromClassID(ClassID::Texture)) &&
        light.GetType() == kLightSpot)
        cookie = GetBuiltinWhiteTexture();
    GlobalShaderState* global = GetGlobalShaderStatePtr();
    if (cookie != nullptr && cookie->IsDerivedFromClassID(ClassID::Texture) && global != nullptr &&
        global->properties != nullptr)
    {
        static const FastPropertyName kLightTexture0("_LightTexture0");
        global->properties->SetTexture(kLightTexture0, static_cast<Texture*>(cookie));
    }
}

void WriteLightMatrix(const Light& light)
{
    Matrix4x4f matrix;
    const int32_t slot = GetSlots().lightMatrix0;
    // If the light yields no matrix, the slot keeps its former content.
    if (slot >= 0 && slot < kBuiltinMatrixParamCount && light.ComputeLightMatrix(matrix))
        GetBuiltinShaderParamValues().matrices[slot] = matrix;
}

void SetupMainLightForwardBase(const ForwardLightsBlock& block, ShaderKeywordSet& keywords)
{
    const Slots& slots = GetSlots();
    if (block.vertexLightCount > 0)
    {
        float x[4] = {}, y[4] = {}, z[4] = {}, atten[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        const int32_t count = std::min(block.vertexLightCount, 4);
        // Blackening all four colours first means that unused places and missing lights add
        // nothing, whatever an earlier object left there.
        for (int32_t j = 0; j < 4; ++j)
            SetVector(slots.color[j], 0.0f, 0.0f, 0.0f, 0.0f);
        for (int32_t j = 0; j < count; ++j)
        {
            const Light* light = block.GetVertexLight(j)->GetLight();
            if (light == nullptr)
                continue;
            const Vector3f& p = light->GetWorldPosition();
            x[j] = p.x;
            y[j] = p.y;
            z[j] = p.z;
            const float range = light->GetRange();
            // A range of 10 gives 25 / 100 = 0.25. A range of 0 falls back to 1 instead of
            // dividing by zero.
            atten[j] = range > 0.0f ? 25.0f / (range * range) : 1.0f;
            float w = 1.0f;
            // The first light takes the share that the last pixel light's fade leaves over, and
            // the last one has its own fade. With three lights and fades of 0.7 and 0.4 the
            // weights are 0.3, 1 and 0.4. A single light is both first and last; the first rule
            // wins unless the pixel fade is 1.
            if (j == 0 && block.lastPixelLightFade != 1.0f)
                w = 1.0f - block.lastPixelLightFade;
            else if (j == count - 1)
                w = block.lastVertexLightFade;
            const ColorRGBA& c = light->GetFinalColor();
            SetVector(slots.color[j], c.r * w, c.g * w, c.b * w, c.a * w);
        }
        SetVector(slots.fourPosX, x[0], x[1], x[2], x[3]);
        SetVector(slots.fourPosY, y[0], y[1], y[2], y[3]);
        SetVector(slots.fourPosZ, z[0], z[1], z[2], z[3]);
        SetVector(slots.fourAtten, atten[0], atten[1], atten[2], atten[3]);
        keywords.Enable(kKeywordVertexLightOn);
    }
    else
        keywords.Disable(kKeywordVertexLightOn);

    const Light* main = block.mainLight != nullptr ? block.mainLight->GetLight() : nullptr;
    if (main == nullptr)
    {
        // A black colour switches the main light off, so its direction, matrix and cookie are left
        // as they are.
        SetVector(slots.lightColor0, 0.0f, 0.0f, 0.0f, 0.0f);
        return;
    }
    // The main light is written as a direction without a test of its type, so the block is
    // expected to hold a directional light here.
    const Vector3f f = main->GetWorldForward();
    SetVector(slots.worldSpaceLightPos0, -f.x, -f.y, -f.z, 0.0f);
    WriteLightMatrix(*main);
    SetLightKeyword(*main, keywords);
    SetColorAndCookie(*main, 1.0f);
}

bool SetupAdditionalLightForwardAdd(const ActiveLight& active, float fade, ShaderKeywordSet& keywords)
{
    const Light* light = active.GetLight();
    // Nothing has been written at this point, so on false the parameters still describe the
    // previous light.
    if (light == nullptr)
        return false;
    WriteLightPosition(*light, GetSlots().worldSpaceLightPos0);
    WriteLightMatrix(*light);
    SetLightKeyword(*light, keywords);
    SetColorAndCookie(*light, fade);
    return true;
}

void SetupVertexLights(int32_t count, const ActiveLight* const* lights, ShaderKeywordSet& keywords)
{
    const Slots& slots = GetSlots();
    count = std::clamp(count, 0, 8);
    GfxDevice* device = GetGfxDevicePtr();
    // The vertex light parameters are in view space, so the view matrix must be set before this
    // call.
    const Matrix4x4f view =
        device != nullptr ? device->GetViewMatrix() : GetBuiltinShaderParamValues().matrices[kShaderMatView];
    bool anySpot = false, anyLocal = false;
    int32_t used = 0;
    for (int32_t i = 0; i < count; ++i)
    {
        Light* light = lights != nullptr && lights[i] != nullptr ? lights[i]->GetLight() : nullptr;
        if (light == nullptr)
            continue;
        const float* d = light->GetCurrentVertexLightData();
        const float fade = lights[i]->fade;
        // Slots are handed out only to lights that exist, which leaves no gaps: with the second of
        // three lights missing, the others take slots 0 and 1 and the count is 2.
        const int32_t slot = used++;
        SetVector(slots.color[slot], d[8] * fade, d[9] * fade, d[10] * fade, 1.0f);
        const Vector3f v(d[0], d[1], d[2]);
        const float range = d[12];
        const float range2 = range * range;
        const float quadratic = range2 > 0.0f ? 25.0f / range2 : 0.0f;
        if (light->GetType() == kLightDirectional)
        {
            // A direction is only rotated, while a position below is also moved by the view's
            // translation.
            const Vector3f dir = view.MultiplyVector3(v);
            SetVector(slots.position[slot], -dir.x, -dir.y, -dir.z, 0.0f);
        }
        else
        {
            const Vector3f p = view.MultiplyPoint3(v);
            SetVector(slots.position[slot], p.x, p.y, p.z, 1.0f);
            anyLocal = true;
        }
        if (d[14] > 0.0f)
        {
            anySpot = true;
            const Vector3f s = view.MultiplyVector3(Vector3f(d[4], d[5], d[6]));
            SetVector(slots.spotDirection[slot], -s.x, -s.y, -s.z, 0.0f);
            const float a = d[14] / 360.0f * 2.0f * 3.14159265358979f;
            // The angle is that of the full cone, so these are the cosines of its half and its
            // quarter. For 60 degrees they are 0.866 and 0.966, which gives a scale of about 10.
            // Equal cosines would divide by zero and use 1 instead.
            const float c2 = std::cos(a / 2.0f), c4 = std::cos(a / 4.0f);
            SetVector(slots.atten[slot], c2, c4 != c2 ? 1.0f / (c4 - c2) : 1.0f, quadratic, range2);
        }
        else
        {
            SetVector(slots.spotDirection[slot], 0.0f, 0.0f, 1.0f, 0.0f);
            // -1 is the lowest possible cosine, so no direction falls outside the cone of a light
            // that is not a spot.
            SetVector(slots.atten[slot], -1.0f, 1.0f, quadratic, range2);
        }
    }
    for (int32_t i = used; i < 8; ++i)
    {
        SetVector(slots.color[i], 0.0f, 0.0f, 0.0f, 0.0f);
        SetVector(slots.position[i], 0.0f, 0.0f, 1.0f, 0.0f);
    }
    SetVector(slots.vertexParams, (float)used, 0.0f, 1.0f, 0.0f);
    for (int32_t k = kKeywordSpot; k <= kKeywordPointCookie; ++k)
        keywords.Disable(k);
    // One keyword covers the whole set: a single spot light selects the spot variant for all of
    // them, and directional lights alone leave every light keyword off.
    if (anySpot)
        keywords.Enable(kKeywordSpot);
    else if (anyLocal)
        keywords.Enable(kKeywordPoint);
}

RectInt ComputeLightScissorRect(const float screenRect[4], const Rectf& viewport, uint32_t flags)
{
    float x = screenRect[0] * viewport.width, y = screenRect[1] * viewport.height;
    const float w = screenRect[2] * viewport.width, h = screenRect[3] * viewport.height;
    // With bit 0 set, the rectangle stays relative to the viewport's corner.
    if ((flags & 1u) == 0)
    {
        x += viewport.x;
        y += viewport.y;
    }
    RectInt rect;
    rect.x = (int32_t)std::floor(x + 0.5f);
    rect.y = (int32_t)std::floor(y + 0.5f);
    // The edges are rounded, not the size, so rectangles that touch share an edge. In a viewport
    // 104 wide at 0, a start and width of 0.1 put the edges at 10.4 and 20.8, giving 10 and 21 and
    // a width of 11, where rounding the size would give 10.
    rect.width = (int32_t)std::floor(x + w + 0.5f) - rect.x;
    rect.height = (int32_t)std::floor(y + h + 0.5f) - rect.y;
    return rect;
}

void SetLightScissorRect(const float screenRect[4], const Rectf& viewport, uint32_t flags, GfxDevice& device)
{
    device.SetScissorRect(ComputeLightScissorRect(screenRect, viewport, flags));
}

void SetLightScissorEnabled(bool enable, const RectInt& rect, GfxDevice& device)
{
    if (enable)
        device.SetScissorRect(rect);
    else
        device.DisableScissor();
}
