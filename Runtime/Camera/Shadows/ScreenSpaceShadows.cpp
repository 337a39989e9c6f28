/*
 * Draws one quad with a cached material while the mask is the active target.
 * CollectScreenSpaceShadows takes over the shadow map and gives it back to the pool on each return
 * path, whereas the finished mask passes to the caller. The light's command buffers run before and
 * after the draw and can destroy objects, so instance IDs are read first and looked up again
 * afterwards.
 */
#include "Runtime/Camera/Shadows/ScreenSpaceShadows.h"

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CommandBuffers/RenderingCommandBuffer.h"
#include "Runtime/Camera/DeviceMatrixHelpers.h"
#include "Runtime/Camera/Shadows/ShadowSettings.h"
#include "Runtime/Core/Misc/StaticInitCleanupRegistry.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxPrimitiveType.h"
#include "Runtime/GfxTypes/GraphicsCaps.h"
#include "Runtime/Lighting/Light.h"
#include "Runtime/Shaders/Assets/Material.h"
#include "Runtime/Shaders/Assets/PassApplication.h"
#include "Runtime/Shaders/Assets/ScriptMapper.h"
#include "Runtime/Shaders/Assets/Shader.h"
#include "Runtime/Shaders/ShaderDesc/PropertySheet.h"
#include "Runtime/Shaders/ShaderDesc/ShaderTags.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Runtime/Textures/TempBufferPool.h"

using Vexel::Material;

namespace
{
constexpr uint32_t kCollectHideFlags = 61;
// An instance ID is kept instead of a pointer, so the lookup notices a destroyed material and the
// next call creates a new one.
int32_t s_CollectMaterialID = 0;

void ClearCollectMaterial(void*)
{
    s_CollectMaterialID = 0;
}
void* s_CollectCleanupRegistration = RegisterStaticInitCleanupFromInitializer(
    &s_CollectCleanupRegistration, nullptr, &ClearCollectMaterial, 0, nullptr);

Material* GetCollectMaterial()
{
    Object* existing = Object::IDToPointer(s_CollectMaterialID);
    if (existing != nullptr && existing->GetClassID() == Material::kClassID)
        return static_cast<Material*>(existing);
    ScriptMapper* mapper = GetScriptMapperPtr();
    Shader* shader =
        mapper != nullptr ? mapper->FindShader("Hidden/Internal-PrePassCollectShadows") : nullptr;
    if (shader == nullptr)
        return nullptr;
    Material* material = Material::CreateMaterial(shader, kCollectHideFlags);
    s_CollectMaterialID = material != nullptr ? material->GetInstanceID() : 0;
    return material;
}

void ReleaseToPool(RenderTexture* texture)
{
    if (TempBufferPool* pool = GetTempBufferPool(); pool != nullptr && texture != nullptr)
        pool->ReleaseTempBuffer(texture);
}
} // namespace

int32_t ChooseScreenSpaceShadowSubShader(const Shader& shader, int32_t shadowType, bool softAvailable,
                                         int32_t shaderLevel)
{
    // Shadow type 2 is the soft one. A shader level of 25, for instance, gives subshader 0 even
    // where soft shadows are available.
    if (shadowType != 2 || !softAvailable || shaderLevel < 30)
        return 0;
    static const int32_t kFilterTag = GetShaderTagID("ShadowmapFilter");
    static const int32_t kPCF5x5 = GetShaderTagID("PCF_5x5");
    const int32_t index = shader.FindSubShaderWithTag(kFilterTag, kPCF5x5);
    return index >= 1 ? index : 0;
}

RenderTexture* CollectScreenSpaceShadows(Camera& camera, Light& light, RenderTexture* shadowMap,
                                         int32_t shadowType, ShaderKeywordSet& keywords)
{
    Material* material = GetCollectMaterial();
    TempBufferPool* pool = GetTempBufferPool();
    // No texture is requested without a material, so the failure branch has just the shadow map to
    // give back.
    RenderTexture* mask =
        pool != nullptr && material != nullptr ? pool->GetTempBuffer(-1, -1, 0, 0, 0, 1, 1) : nullptr;
    if (mask == nullptr)
    {
        // Drawing on would put the mask into whatever target is bound: the camera's picture.
        ReleaseToPool(shadowMap);
        SetNoShadowKeywords(keywords);
        return nullptr;
    }
    // These keywords are for the collecting draw. The call near the end, with both flags true,
    // replaces them with those for the lighting passes.
    SetShadowKeywords(keywords, kLightDirectional, shadowType, false, false);
    mask->SetName("Screenspace ShadowMap");
    RenderTexture::SetActive(mask, 0, -1, 0);
    GfxDevice& device = GetGfxDevice();
    static const float kClear[4] = {1.0f, 0.0f, 1.0f, 0.0f};
    device.Clear(1, kClear, 1.0f, 0);
    SetFullScreenOrthoProjection(0, device, -1.0f, 100.0f);
    device.SetViewMatrix(Matrix4x4f());
    device.SetWorldMatrix(Matrix4x4f());
    material->SetTexture(GetShadowMapTextureName(), shadowMap);

    GlobalShaderState* passContext = GetGlobalShaderStatePtr();
    const int32_t lightID = light.GetInstanceID();
    const int32_t cameraID = camera.GetInstanceID();
    const int32_t materialID = material->GetInstanceID();
    ExecuteCommandBuffersForEvent(light.GetCommandBuffers(), 2, passContext);
    // The callbacks may have destroyed the camera or the collecting material: no mask then.
    if (Object::IDToPointer(cameraID) == nullptr || Object::IDToPointer(materialID) != material)
    {
        ReleaseToPool(shadowMap);
        ReleaseToPool(mask);
        SetNoShadowKeywords(keywords);
        return nullptr;
    }

    Shader* shader = material->GetShader();
    const int32_t subShader =
        shader != nullptr ? ChooseScreenSpaceShadowSubShader(*shader, shadowType, AreSoftShadowsAvailable(),
                                                             GetGraphicsCaps().shaderCapsLevel)
                          : 0;
    // Stands in when there is no global state. It lives at function scope because the second round
    // of command buffers receives the same pointer.
    GlobalShaderState local;
    if (passContext == nullptr)
        passContext = &local;
    // The light's keywords are swapped in for SetPass alone and then restored, so later draws
    // don't inherit them.
    const ShaderKeywordSet saved = passContext->keywords;
    passContext->keywords = keywords;
    const ShaderDesc::VertexChannels* channels = material->SetPass(0, passContext, subShader);
    passContext->keywords = saved;
    // Without channels the quad is skipped, and the mask is returned with what the clear and the
    // command buffers left in it.
    if (channels != nullptr)
    {
        const VertexChannelBindings bindings = ShaderDesc::ToDeviceChannels(*channels);
        // The normal carries the view ray to the far plane of each corner.
        Matrix4x4f flip;
        flip.SetScale(Vector3f(1.0f, 1.0f, -1.0f));
        // The camera looks down negative Z, so the flip makes depth positive: with a far clip of
        // 100, a corner at camera-space z -100 gets a ray with z 100.
        const Matrix4x4f toView = flip * camera.GetWorldToCameraMatrix();
        const float far = camera.GetProjectionFar();
        const float corners[4][2] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}};
        device.ImmediateBegin(kPrimitiveQuads, &bindings);
        for (const auto& c : corners)
        {
            const Vector3f ray =
                toView.MultiplyPoint3(camera.ViewportToWorldPoint(Vector3f(c[0], c[1], far)));
            device.ImmediateTexCoordAll(c[0], c[1], 0.0f);
            device.ImmediateNormal(ray.x, ray.y, ray.z);
            device.ImmediateVertex(c[0], c[1], 0.1f);
        }
        device.ImmediateEnd();
    }
    // The cached material outlives this call, so it must let go of the shadow map before the pool
    // can hand that texture out again.
    material->SetTexture(GetShadowMapTextureName(), nullptr);
    ReleaseToPool(shadowMap);

    SetShadowKeywords(keywords, kLightDirectional, shadowType, true, true);
    // The address is compared without touching the light, which the earlier command buffers may
    // have destroyed. The mask is returned even when the light is gone.
    if (Object* object = Object::IDToPointer(lightID); object != nullptr && object == &light)
        ExecuteCommandBuffersForEvent(light.GetCommandBuffers(), 3, passContext);
    return mask;
}
