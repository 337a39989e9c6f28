/*
 * Draws a texture over a whole render target with a material, one quad for each pass that binds.
 * BlitToDestination is the simple route: it takes the cached copy material and hands it to
 * GraphicsBlit, which binds the target when needed, checks the pass number, puts the source into
 * "_MainTex" and draws under a full-screen projection. The target's surfaces come from
 * GetBlitTargetSurfaces, which consults the image filter chain to decide whose depth buffer to
 * attach. The only state kept between calls is the instance ID of the copy material, which a
 * registered cleanup resets.
 */
#include "Runtime/Camera/GraphicsBlit.h"

#include "Runtime/Camera/DeviceMatrixHelpers.h"
#include "Runtime/Camera/ImageFilters.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Misc/StaticInitCleanupRegistry.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Serialize/Loading/ResourceManager.h"
#include "Runtime/Shaders/Assets/Material.h"
#include "Runtime/Shaders/Assets/PassApplication.h"
#include "Runtime/Shaders/Assets/ScriptMapper.h"
#include "Runtime/Shaders/Assets/Shader.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderDesc/PropertySheet.h"
#include "Runtime/Textures/RenderTexture.h"

using Vexel::Material;

namespace
{
// Registered at start-up so that the name's index exists before the first blit.
const FastPropertyName kBlitMainTex("_MainTex");

// Kept by instance ID: a material destroyed at shutdown (or by a test's object-system reset) is made
// again on the next use rather than followed.
int32_t s_BlitCopyMaterialID = 0;

// A texture whose data fills only part of its device texture.
constexpr int32_t kUsagePadded = 6;
// Used both to create the material and to recognise it: FindCachedMaterial turns down an object
// whose flags differ, so the two uses must keep the same value.
constexpr uint32_t kBlitHideFlags = 61;

// The script mapper is asked first; the built-in resource is used when there is no mapper or it
// does not know the name.
Shader* FindBlitCopyShader()
{
    if (ScriptMapper* mapper = GetScriptMapperPtr())
        if (Shader* shader = mapper->FindShader("Hidden/BlitCopy"))
            return shader;
    return ResourceManager::GetBuiltinResource<Shader>("Internal-BlitCopy.shader");
}

void ClearBlitCopyMaterial(void*)
{
    // Only the ID is forgotten here; the material itself is not destroyed.
    s_BlitCopyMaterialID = 0;
}
void* s_BlitCopyCleanupRegistration = RegisterStaticInitCleanupFromInitializer(
    &s_BlitCopyCleanupRegistration, nullptr, &ClearBlitCopyMaterial, 0, nullptr);
} // namespace

Material* FindCachedMaterial(int32_t instanceID, uint32_t hideFlags)
{
    Object* object = Object::IDToPointer(instanceID);
    // The class test has to come before the static_cast below, which makes no run-time check of
    // its own.
    if (object == nullptr || object->GetClassID() != Material::kClassID ||
        object->GetHideFlags() != (int32_t)hideFlags)
        return nullptr;
    return static_cast<Material*>(object);
}

Material* GetBlitCopyMaterial()
{
    if (Material* existing = FindCachedMaterial(s_BlitCopyMaterialID, kBlitHideFlags))
        return existing;
    Shader* shader = FindBlitCopyShader();
    // Nothing is cached on failure, so each later call searches, and logs, again until the shader
    // can be found.
    if (shader == nullptr)
    {
        ErrorString("Unable to use Blit. Shader is not yet initialized!");
        return nullptr;
    }
    Material* material = Material::CreateMaterial(shader, kBlitHideFlags);
    s_BlitCopyMaterialID = material != nullptr ? material->GetInstanceID() : 0;
    return material;
}

bool GetBlitTargetSurfaces(RenderTexture* texture, RenderSurfaceBase** color, RenderSurfaceBase** depth)
{
    // On every path that returns false the two outputs are left unwritten, so a caller must
    // initialise them or ignore them.
    if (color == nullptr || depth == nullptr || !IsGfxDevicePresent())
        return false;
    GfxDevice& device = GetGfxDeviceUnchecked();
    if (texture == nullptr)
    {
        *color = device.GetBackBufferColorSurface();
        *depth = device.GetBackBufferDepthSurface();
        return true;
    }
    // The texture must be created before its surfaces are read below.
    if (!texture->Create())
        return false;
    // The source's depth is borrowed only while a filter is running and only at equal size: a 1920
    // x 1080 source with a 960 x 540 destination leaves the destination with its own depth.
    const ImageFilterChain& chain = GetImageFilterChain();
    *color = texture->GetColorSurface();
    // The last filter of a chain draws with the scene's depth, so depth testing against it still works.
    if (texture == chain.chainDestination && chain.inImageFilter && chain.chainSource != nullptr &&
        chain.chainSource->GetWidth() == texture->GetWidth() &&
        chain.chainSource->GetHeight() == texture->GetHeight())
        *depth = chain.chainSource->GetDepthSurface();
    else
        *depth = texture->GetDepthSurface();
    return true;
}

void SetBlitTarget(RenderTexture* destination, uint32_t flags, int32_t face)
{
    RenderSurfaceBase* color = nullptr;
    RenderSurfaceBase* depth = nullptr;
    if (!GetBlitTargetSurfaces(destination, &color, &depth))
        return;
    RenderTexture::SetActiveTargets(1, &color, depth, &destination, 0, face, flags);
}

void GraphicsBlit(Texture* source, RenderTexture* destination, Material* material, int32_t pass,
                  bool setTarget, int32_t face)
{
    if (material == nullptr || !IsGfxDevicePresent())
        return;
    GfxDevice& device = GetGfxDeviceUnchecked();
    RenderTexture* active = RenderTexture::GetActive();
    const bool multisampled = active != nullptr && active->GetAntiAliasing() > 1;
    // With setTarget false the quad goes to whatever is active, unless that target is multisampled
    // or random-write targets are bound; either one forces the destination to be bound here.
    if (multisampled || setTarget || device.HasRandomWriteTargets())
        SetBlitTarget(destination, multisampled ? 2u : 0u, face);

    const int32_t passCount = material->GetPassCount();
    // For a material of 3 passes, -1, 0, 1 and 2 are accepted. The target has been bound by now,
    // so a rejected pass still leaves it changed.
    if (pass != -1 && (pass < 0 || pass >= passCount))
    {
        ErrorString(FormatString("Invalid pass number (%d) for Graphics.Blit. Material=%s, npasses=%d", pass,
                                 material->GetName(), passCount)
                        .c_str());
        return;
    }

    bool setMainTex = false;
    bool flip = false;
    float u = 1.0f, v = 1.0f;
    if (source != nullptr)
    {
        if (material->HasProperty(kBlitMainTex))
        {
            material->SetTexture(kBlitMainTex, source);
            setMainTex = true;
        }
        // The sign of the texel height carries the orientation: a negative one makes DrawBlitQuad
        // flip.
        flip = source->GetTexelSizeY() < 0.0f;
        if (source->GetUsageMode() == kUsagePadded && source->GetGLWidth() > 0 && source->GetGLHeight() > 0)
        {
            // Limits the coordinates to the filled part: 600 x 400 data in a 1024 x 512 device
            // texture gives u = 0.586 and v = 0.781. Without the casts the integer division would
            // yield 0.
            u = (float)source->GetDataWidth() / (float)source->GetGLWidth();
            v = (float)source->GetDataHeight() / (float)source->GetGLHeight();
        }
    }

    {
        DeviceMatrixState saved(device);
        SetFullScreenOrthoProjection(0, device, -1.0f, 100.0f);
        device.SetWorldMatrix(Matrix4x4f());
        Shader* shader = material->GetShader();
        const int32_t subShader = shader != nullptr ? shader->GetActiveSubShaderIndex() : 0;
        // A half-open range: with 3 passes, -1 gives 0 to 3 and pass 1 gives 1 to 2.
        const int32_t first = pass == -1 ? 0 : pass;
        const int32_t end = pass == -1 ? passCount : pass + 1;
        for (int32_t i = first; i < end; ++i)
        {
            const ShaderDesc::VertexChannels* channels =
                material->SetPass(i, GetGlobalShaderStatePtr(), subShader);
            // A pass that returns no channels is skipped while the remaining ones are still drawn.
            if (channels == nullptr)
                continue;
            const VertexChannelBindings bindings = ToDeviceChannels(*channels);
            DrawBlitQuad(device, &bindings, flip, u, v);
        }
    }

    // Done only if the texture was set above, so a texture the caller put there survives a blit
    // with a null source.
    if (setMainTex)
        material->SetTexture(kBlitMainTex, nullptr);
}

void BlitToDestination(Texture* source, RenderTexture* destination)
{
    if (source != nullptr)
    {
        if (Material* copy = GetBlitCopyMaterial())
            GraphicsBlit(source, destination, copy, -1, true, -1);
        return;
    }
    if (destination == nullptr || !IsGfxDevicePresent())
        return;
    RectInt rect;
    // Without a current camera rectangle the whole active target is copied.
    if (!GetCurrentCameraRect(false, &rect))
    {
        GfxDevice& device = GetGfxDeviceUnchecked();
        rect = RectInt{0, 0, device.GetActiveTargetWidth(), device.GetActiveTargetHeight()};
    }
    destination->CopyFromActiveTarget(rect.x, rect.y, rect.width, rect.height);
}
