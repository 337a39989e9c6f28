/*
 * Keeps a list of glows and turns it into one triangle strip for each camera render. Calls
 * arriving through the light manager slots are forwarded to the single manager, which finds
 * entries by handle. RenderAfterQueue reserves a vertex chunk, has BuildHaloStrip cull, fade and
 * write the entries in camera space, then draws them with identity view and world matrices before
 * putting the old ones back. The manager pointer, material ID and vertex format are shared
 * statics; CreateHaloManager must have run before the slots lead anywhere, and DestroyHaloManager
 * unhooks everything before deleting.
 */
#include "Runtime/Camera/HaloManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraCullResults.h"
#include "Runtime/Camera/GUITexture.h"
#include "Runtime/Camera/GraphicsBlit.h"
#include "Runtime/Core/Math/ColorSpaceConversion.h"
#include "Runtime/GfxDevice/DynamicVBO.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GfxPrimitiveType.h"
#include "Runtime/Lighting/GlobalShaderState.h"
#include "Runtime/Lighting/LightManagerSlots.h"
#include "Runtime/Mesh/VertexFormat.h"
#include "Runtime/Shaders/Assets/Material.h"
#include "Runtime/Shaders/Assets/PassApplication.h"
#include "Runtime/Shaders/Assets/ScriptMapper.h"
#include "Runtime/Shaders/Assets/Shader.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderDesc/PropertySheet.h"
#include "Runtime/Textures/Texture.h"

using Vexel::Material;

namespace
{
constexpr uint32_t kHaloHideFlags = 61;
// Chooses both the cached format and the declaration requested from it in RenderAfterQueue, so the
// two cannot drift apart.
constexpr uint32_t kHaloChannels = 13;

HaloManager* s_HaloManager = nullptr;
int32_t s_HaloMaterialID = 0;
CachedVertexFormat s_HaloFormat(kHaloChannels);

Material* GetHaloMaterial()
{
    if (Material* existing = FindCachedMaterial(s_HaloMaterialID, kHaloHideFlags))
        return existing;
    ScriptMapper* mapper = GetScriptMapperPtr();
    Shader* shader = mapper != nullptr ? mapper->FindShader("Hidden/Internal-Halo") : nullptr;
    // A missing shader is not logged and not remembered: the caller skips drawing, and the next
    // camera render looks for it again.
    if (shader == nullptr)
        return nullptr;
    Material* material = Material::CreateMaterial(shader, kHaloHideFlags);
    s_HaloMaterialID = material != nullptr ? material->GetInstanceID() : 0;
    return material;
}

// c x (k + 1) >> 8 for every channel, two channels per multiplication.
uint32_t FadeColor(uint32_t color, uint32_t k)
{
    // Masking leaves an empty byte above each channel, so a product of at most 255 x 256 = 65280
    // cannot carry into its neighbour. This holds for k up to 255. With k = 127 a channel of 200
    // becomes 200 x 128 >> 8 = 100; k = 255 changes nothing.
    const uint32_t low = ((color & 0x00ff00ffu) * (k + 1) >> 8) & 0x00ff00ffu;
    // The other two channels are shifted down before multiplying, since in place the top one would
    // overflow 32 bits.
    const uint32_t high = (((color >> 8) & 0x00ff00ffu) * (k + 1) >> 8) & 0x00ff00ffu;
    return low | (high << 8);
}

// The sRGB curve: a straight segment near black, then a power curve, so 0.5 becomes about 0.214.
// BuildHaloStrip passes byte values divided by 255, so from there the last branch only sees
// exactly 1, which stays 1.
float HaloGammaToLinear(float c)
{
    if (c <= 0.04045f)
        return c / 12.92f;
    if (c < 1.0f)
        return std::pow((c + 0.055f) / 1.055f, 2.4f);
    return std::pow(c, 2.2f);
}

int32_t SlotAddHalo()
{
    // Real handles start at 1, so 0 tells the caller that no halo was made.
    return s_HaloManager != nullptr ? s_HaloManager->AddHalo() : 0;
}
void SlotUpdateHalo(int32_t handle, const HaloRecord& record)
{
    if (s_HaloManager != nullptr)
        s_HaloManager->UpdateHalo(
            handle, record.position,
            PackedColorRGBA(record.color[0], record.color[1], record.color[2], record.color[3]), record.size,
            record.layerMask);
}
void SlotDeleteHalo(int32_t handle)
{
    if (s_HaloManager != nullptr)
        s_HaloManager->DeleteHalo(handle);
}
} // namespace

HaloManager::HaloManager() : m_Halos(kMemRenderer) {}

int32_t HaloManager::AddHalo()
{
    HaloEntry entry;
    // Appending the last handle plus one keeps the list in ascending order and the handles unique.
    // A number can return, though: with 1, 2 and 3 in the list, deleting 3 makes the next halo 3
    // again, so a handle must be dropped once it is deleted.
    entry.handle = m_Halos.empty() ? 1 : m_Halos.back().handle + 1;
    // Until its first update the entry keeps its defaults: at the origin, size 1, layer mask 1.
    m_Halos.push_back(entry);
    return entry.handle;
}

void HaloManager::UpdateHalo(int32_t handle, const Vector3f& position, PackedColorRGBA color, float size,
                             uint32_t layers)
{
    for (HaloEntry& entry : m_Halos)
    {
        if (entry.handle != handle)
            continue;
        entry.position = position;
        entry.color = color;
        entry.size = size;
        entry.layers = layers;
        return;
    }
}

void HaloManager::DeleteHalo(int32_t handle)
{
    for (size_t i = 0; i < m_Halos.size(); ++i)
    {
        if (m_Halos[i].handle == handle)
        {
            // The loop ends here because handles are unique and the erase has shifted the later
            // indices. An unknown handle falls through and changes nothing.
            m_Halos.erase(m_Halos.begin() + i);
            return;
        }
    }
}

int32_t HaloManager::BuildHaloStrip(const Matrix4x4f& worldToCamera, uint32_t cullingMask, bool linear,
                                    HaloVertex* out) const
{
    int32_t written = 0;
    // The cap counts list positions before culling, exactly as RenderAfterQueue does when it sizes
    // the chunk, so the strip cannot outgrow out.
    const size_t limit = std::min(m_Halos.size(), (size_t)kMaxHalosPerCamera);
    for (size_t i = 0; i < limit; ++i)
    {
        const HaloEntry& halo = m_Halos[i];
        // The camera looks along negative z, so the test below keeps halos at least one size in
        // front of it: with size 2, z = -1.5 is dropped and z = -3 is kept.
        const Vector3f p = worldToCamera.MultiplyPoint3(halo.position);
        const float size = halo.size;
        // NaN positions and sizes fail this test too.
        if (!(p.z <= -size) || (cullingMask & halo.layers) == 0)
            continue;
        uint32_t color = halo.color.GetUInt32();
        // Between one and two sizes away the halo fades in rather than popping. With size 2 and z
        // = -3, k is 255 x 0.5 + 0.5 = 128, about half strength. A halo of size 0 that gets this
        // far satisfies the comparison, so the division never sees a zero size.
        if (!(p.z <= -2.0f * size))
        {
            const uint32_t k = (uint32_t)(int32_t)(255.0f * (-p.z / size - 1.0f) + 0.5f);
            color = FadeColor(color, std::min(k, 255u));
        }
        // Conversion follows the fade, so the fade acts on gamma values. Alpha is not converted,
        // as the curve applies to colour channels only.
        if (linear)
        {
            uint8_t bytes[4];
            std::memcpy(bytes, &color, sizeof(color));
            ColorRGBA c(bytes[0] / 255.0f, bytes[1] / 255.0f, bytes[2] / 255.0f, bytes[3] / 255.0f);
            c.r = HaloGammaToLinear(c.r);
            c.g = HaloGammaToLinear(c.g);
            c.b = HaloGammaToLinear(c.b);
            color = PackedColorRGBA().FromFloatColor(c).GetUInt32();
        }
        const float x = p.x, y = p.y, z = p.z;
        // The centre is lifted towards the viewer by a third of the size while the rim stays at z,
        // making a shallow pyramid. At the nearest kept distance, z = -size, it still lies 0.667
        // sizes in front of the camera.
        const HaloVertex centre{x, y, z + size * 0.333f, color, 0.5f, 0.5f};
        const HaloVertex left{x - size, y, z, color, 0.0f, 0.5f};
        const HaloVertex ring[7] = {
            {x - size, y - size, z, color, 0.0f, 0.0f}, {x, y - size, z, color, 0.5f, 0.0f},
            {x + size, y - size, z, color, 1.0f, 0.0f}, {x + size, y, z, color, 1.0f, 0.5f},
            {x + size, y + size, z, color, 1.0f, 1.0f}, {x, y + size, z, color, 0.5f, 1.0f},
            {x - size, y + size, z, color, 0.0f, 1.0f}};
        // The strip takes 3 + 14 + 4 = 21 vertices, which must equal kVerticesPerHalo. The doubled
        // centres at both ends produce zero-area triangles, so consecutive halos join in one strip
        // with no visible bridge.
        HaloVertex* v = out + written;
        *v++ = centre;
        *v++ = centre;
        *v++ = left;
        // Returning to the centre after each rim vertex turns the strip into a fan: every second
        // triangle is degenerate, and eight real ones remain.
        for (const HaloVertex& r : ring)
        {
            *v++ = centre;
            *v++ = r;
        }
        *v++ = centre;
        *v++ = left;
        *v++ = centre;
        *v++ = centre;
        written += kVerticesPerHalo;
    }
    return written;
}

void HaloManager::RenderObject(Camera& camera)
{
    GlobalShaderState* state = GetGlobalShaderStatePtr();
    // Null results skip the replacement shader test, so this route draws halos whatever shader the
    // camera uses.
    RenderAfterQueue(camera, nullptr, state != nullptr ? state->keywords : ShaderKeywordSet());
}

void HaloManager::RenderAfterQueue(Camera& camera, CameraCullResults* results, const ShaderKeywordSet&)
{
    if (m_Halos.empty() || (results != nullptr && results->replacementShaderID != 0) || !IsGfxDevicePresent())
        return;
    Material* material = GetHaloMaterial();
    if (material == nullptr)
        return;
    GfxDevice& device = GetGfxDevice();
    DynamicVBO* vbo = device.GetDynamicVBO();
    // Space is reserved for the worst case, since the number of visible halos is known only after
    // the strip has been written.
    const int32_t count = (int32_t)std::min(m_Halos.size(), (size_t)kMaxHalosPerCamera);
    DynamicVBOChunk chunk;
    if (vbo == nullptr || !vbo->GetChunk((uint32_t)sizeof(HaloVertex), (uint32_t)(count * kVerticesPerHalo),
                                         0, kPrimitiveTriangleStrip, &chunk))
        return;
    const int32_t written = BuildHaloStrip(camera.GetWorldToCameraMatrix(), camera.GetCullingMask(),
                                           GetActiveColorSpace() == kLinearColorSpace,
                                           reinterpret_cast<HaloVertex*>(chunk.vertexData));
    // The chunk must be released even when every halo was culled, hence before the early return;
    // the count passed is what was written, not what was reserved.
    vbo->ReleaseChunk(chunk, (uint32_t)written, 0);
    if (written == 0)
        return;
    // From here to the restore at the end there must be no return, or later drawing would inherit
    // the identity matrices.
    const Matrix4x4f savedView = device.GetViewMatrix();
    const Matrix4x4f savedWorld = device.GetWorldMatrix();
    // The vertices are in camera space already.
    const Matrix4x4f identity;
    device.SetViewMatrix(identity);
    device.SetWorldMatrix(identity);
    // The render settings name the falloff texture (theirs or the built-in one).
    static const FastPropertyName kHaloFalloff("_HaloFalloff");
    material->SetTexture(kHaloFalloff,
                         dynamic_cast<Texture*>(Object::IDToPointer(GetGlobalShaderTexture("_HaloFalloff"))));
    Shader* shader = material->GetShader();
    const int32_t subShader = shader != nullptr ? shader->GetActiveSubShaderIndex() : 0;
    // If the pass gives no channels only the draw is skipped; the matrices are still restored.
    if (const ShaderDesc::VertexChannels* channels =
            material->SetPass(0, GetGlobalShaderStatePtr(), subShader))
    {
        VertexFormat* format = s_HaloFormat.Get();
        VertexDeclaration* declaration =
            format != nullptr ? format->GetVertexDeclaration(kHaloChannels) : nullptr;
        vbo->DrawChunk(chunk, ToDeviceChannels(*channels), declaration);
    }
    device.SetViewMatrix(savedView);
    device.SetWorldMatrix(savedWorld);
}

void CreateHaloManager()
{
    // A second call does nothing, so the manager is registered with the cameras only once.
    if (s_HaloManager != nullptr)
        return;
    s_HaloManager = new HaloManager();
    GetCameraManager().AddCustomRenderObject(HaloManager::kRenderQueue, s_HaloManager);
    LightManagerSlots& slots = GetLightManagerSlots();
    slots.addHalo = &SlotAddHalo;
    slots.updateHalo = &SlotUpdateHalo;
    slots.deleteHalo = &SlotDeleteHalo;
}

void DestroyHaloManager()
{
    if (s_HaloManager == nullptr)
        return;
    // The slots go first so that lights can no longer call in, then the camera manager drops its
    // pointer, and only then is the object deleted.
    LightManagerSlots& slots = GetLightManagerSlots();
    slots.addHalo = nullptr;
    slots.updateHalo = nullptr;
    slots.deleteHalo = nullptr;
    // The pointer form is used because the camera manager may already be gone at this point.
    if (CameraManager* cameras = GetCameraManagerPtr())
        cameras->RemoveCustomRenderObject(s_HaloManager);
    delete s_HaloManager;
    s_HaloManager = nullptr;
    s_HaloMaterialID = 0;
}

HaloManager* GetHaloManagerPtr()
{
    return s_HaloManager;
}
