/*
 * Draws the scene's reflections into a temporary texture and then blends that texture into the
 * camera's target 3. RenderDeferredReflections first covers the viewport with the default
 * reflection, then draws the cube probes over it as boxes, sorted so that the more important and
 * the smaller end up on top. Its result is passed to CompositeDeferredReflections, which does
 * nothing when given null. Both work through the reflections material, whose blend factors they
 * overwrite before applying a pass, and through the global shader state. Camera events run user
 * commands in between, so the camera and material are checked again afterwards.
 */
#include "Runtime/Camera/RenderLoops/DeferredReflections.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CommandBuffers/RenderingCommandBuffer.h"
#include "Runtime/Camera/RenderLoops/CameraRenderLoop.h"
#include "Runtime/Camera/RenderLoops/DeferredLights.h"
#include "Runtime/Camera/RenderLoops/DeferredShading.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxTypes/GraphicsCaps.h"
#include "Runtime/GfxTypes/ShaderTexture.h"
#include "Runtime/Lighting/GlobalShaderState.h"
#include "Runtime/Lighting/ReflectionProbes.h"
#include "Runtime/Mesh/Mesh.h"
#include "Runtime/Serialize/Loading/ResourceManager.h"
#include "Runtime/Shaders/Assets/GraphicsSettings.h"
#include "Runtime/Shaders/Assets/Material.h"
#include "Runtime/Shaders/Assets/PassApplication.h"
#include "Runtime/Shaders/Assets/Shader.h"
#include "Runtime/Shaders/BuiltinShaderParamValues.h"
#include "Runtime/Shaders/ShaderDesc/PropertySheet.h"
#include "Runtime/Shaders/ShaderDesc/ShaderProgram.h"
#include "Runtime/Shaders/ShaderDesc/ShaderRuntime.h"
#include "Runtime/Shaders/ShaderDesc/TexEnv.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Runtime/Textures/TempBufferPool.h"

// Sorts by rising importance, then by falling size, since later probes cover earlier ones. At
// equal importance, extents of (5, 5, 5) give 75 and (2, 2, 2) give 12, so the larger is drawn
// first and the smaller stays visible inside it. Full ties return false both ways, as a sort
// needs, and the stable sort then keeps their gathered order.
bool CompareReflectionProbes(const DeferredProbe& a, const DeferredProbe& b)
{
    if (a.importance != b.importance)
        return a.importance < b.importance;
    const float sa = a.extents.x * a.extents.x + a.extents.y * a.extents.y + a.extents.z * a.extents.z;
    const float sb = b.extents.x * b.extents.x + b.extents.y * b.extents.y + b.extents.z * b.extents.z;
    return sa > sb;
}

ProbeVolumePlacement PlaceProbeVolume(const DeferredProbe& probe, const Vector3f& cameraPosition,
                                      const Vector3f& cameraForward, float nearPlane, float farPlane)
{
    // The box, widened by its blend distance, is replaced by its bounding sphere, so it may be
    // reported as crossing a plane it just misses, but not the reverse. The forward vector must
    // have unit length for this. Extents of (2, 3, 6) with no blend give r = 7; at d = 10 with
    // planes at 0.3 and 15, the near side is 3 and stays clear, while the far side is 17 and
    // crosses.
    const Vector3f e =
        probe.extents + Vector3f(probe.blendDistance, probe.blendDistance, probe.blendDistance);
    const float r = std::sqrt(e.x * e.x + e.y * e.y + e.z * e.z);
    const float d = Dot(probe.center, cameraForward) - Dot(cameraPosition, cameraForward);
    ProbeVolumePlacement placement;
    placement.crossesNear = d - r <= nearPlane;
    placement.crossesFar = d + r >= farPlane;
    return placement;
}

namespace
{
void SetVector(const char* name, float x, float y, float z, float w)
{
    SetBuiltinVector(name, x, y, z, w);
}

// "vexel_SpecCube0" is a built-in texture: programs read it from the built-in table, never from a
// sheet. The pass puts its probes there and leaves the table as it found it.
ShaderDesc::TexEnv* SpecCube0()
{
    static const FastPropertyName kSpecCube0("vexel_SpecCube0");
    return GetBuiltinShaderParamValues().GetTexEnv(kSpecCube0.BuiltinIndex());
}

// Saves the cube on construction and puts it back on destruction, which covers each way out of the
// function after that point. A return expression is evaluated before destructors run, so commands
// of a closing camera event still see the last probe's cube.
struct SpecCube0Restore
{
    int32_t textureID = 0;
    int32_t dimension = 0;
    SpecCube0Restore()
    {
        if (const ShaderDesc::TexEnv* env = SpecCube0())
        {
            textureID = env->GetTextureID();
            dimension = env->GetTextureDimension();
        }
    }
    ~SpecCube0Restore()
    {
        if (ShaderDesc::TexEnv* env = SpecCube0())
            env->SetTexture(textureID, dimension, nullptr, env->GetScaleOffsetSlot());
    }
};

// Must run before the material pass that draws the probe is applied, so that the pass picks up
// these values.
void WriteProbeParameters(const DeferredProbe& probe, bool defaultReflection)
{
    if (ShaderDesc::TexEnv* env = SpecCube0())
        env->SetTexture(probe.textureID, kTexDimCube, nullptr, env->GetScaleOffsetSlot());
    SetVector("vexel_SpecCube0_HDR", probe.decode[0], probe.decode[1], probe.decode[2], probe.decode[3]);
    const float inf = std::numeric_limits<float>::infinity();
    // The default reflection has no box: infinite bounds contain every point, and the 0 in the
    // probe position's w turns box projection off. The probe's own centre, extents and position
    // are not read in this case.
    if (defaultReflection)
    {
        SetVector("vexel_SpecCube0_BoxMax", inf, inf, inf, 1.0f);
        SetVector("vexel_SpecCube0_BoxMin", -inf, -inf, -inf, 1.0f);
        SetVector("vexel_SpecCube0_ProbePosition", 0.0f, 0.0f, 0.0f, 0.0f);
        SetVector("vexel_SpecCube1_ProbePosition", 0.0f, 0.0f, 0.0f, 1.0f);
        return;
    }
    const Vector3f& c = probe.center;
    const Vector3f& e = probe.extents;
    // These bounds leave out the blend distance, although the drawn volume includes it. A centre
    // of (0, 1, 0) with extents (5, 2, 5) gives a maximum of (5, 3, 5) and a minimum of (-5, -1,
    // -5).
    SetVector("vexel_SpecCube0_BoxMax", c.x + e.x, c.y + e.y, c.z + e.z, 1.0f);
    SetVector("vexel_SpecCube0_BoxMin", c.x - e.x, c.y - e.y, c.z - e.z, 1.0f);
    SetVector("vexel_SpecCube0_ProbePosition", probe.position.x, probe.position.y, probe.position.z,
              probe.boxProjection ? 1.0f : 0.0f);
    // The blend distance travels in w and is kept at 0.001 or more, so the program does not
    // receive zero.
    SetVector("vexel_SpecCube1_ProbePosition", 0.0f, 0.0f, 0.0f, std::max(probe.blendDistance, 0.001f));
}

// One comparison serves both faces, and one operation serves pass, fail and depth fail alike, so
// the operation happens whatever the outcome of the tests. The masks and codes are narrowed to 8
// bits and must fit in 0 to 255.
void SetStencil(GfxDevice& device, bool enabled, int32_t readMask, int32_t writeMask, int32_t compare,
                int32_t operation, int32_t reference)
{
    GfxStencilState s;
    s.enabled = enabled ? 1 : 0;
    s.readMask = (uint8_t)readMask;
    s.writeMask = (uint8_t)writeMask;
    s.frontCompare = s.backCompare = (uint8_t)compare;
    s.frontPass = s.backPass = s.frontFail = s.backFail = s.frontDepthFail = s.backDepthFail =
        (uint8_t)operation;
    device.SetStencilState(device.CreateStencilState(s), reference);
}

void SetRasterDepth(GfxDevice& device, int32_t cull, int32_t compare)
{
    GfxRasterState raster;
    raster.cullMode = cull;
    device.SetRasterState(device.CreateRasterState(raster));
    GfxDepthState depth;
    // The bound depth is the camera's own. Writing the volumes into it would change the scene
    // depth that later probes are tested against.
    depth.write = 0;
    depth.compare = (uint8_t)compare;
    device.SetDepthState(device.CreateDepthState(depth));
}

void SetColorWriteMask(GfxDevice& device, uint32_t mask)
{
    // This replaces the whole blend state and not just the mask, so it has to come before the pass
    // that brings its own blending.
    GfxBlendState blend;
    blend.colorWriteMask = mask;
    device.SetBlendState(device.CreateBlendState(blend));
}

void DrawProbeVolume(Mesh* cube, const Matrix4x4f& matrix, const ShaderDesc::VertexChannels* channels)
{
    // Without the mesh or the channels of an applied pass there is nothing to draw with, so the
    // probe is skipped silently.
    if (cube == nullptr || channels == nullptr)
        return;
    const VertexChannelBindings bindings = ShaderDesc::ToDeviceChannels(*channels);
    DrawMeshWithMatrix(bindings, *cube, matrix, -1, 0);
}

// The listed cube probes as this pass draws them; card probes have no cube to sample.
void GatherDeferredProbes(dynamic_array<DeferredProbe>& out)
{
    const ReflectionProbes& probes = GetReflectionProbes();
    // The count is an upper limit, as entries may be skipped below.
    out.reserve(probes.GetProbeCount());
    for (const int32_t id : probes.GetProbeIDs())
    {
        const ReflectionProbe* probe = dynamic_cast<ReflectionProbe*>(Object::IDToPointer(id));
        // The cast gives null both for an ID without a live object and for an object of another
        // type, so this one test covers them together with the non-cube probes.
        if (probe == nullptr || probe->m_Type != ReflectionProbe::kTypeCube)
            continue;
        DeferredProbe& p = out.emplace_back();
        const AABB box = probe->GetProbeBox();
        p.importance = probe->m_Importance;
        p.center = box.GetCenter();
        p.extents = box.GetExtent();
        p.position = probe->GetWorldPosition();
        // A negative distance would turn the volume inside out.
        p.blendDistance = std::max(probe->m_BlendDistance, 0.0f);
        p.boxProjection = probe->m_BoxProjection;
        p.textureID = probe->GetProbeTextureID();
        const Vector4f decode = probe->GetProbeDecodeValues();
        p.decode[0] = decode.x;
        p.decode[1] = decode.y;
        p.decode[2] = decode.z;
        p.decode[3] = decode.w;
    }
}

// Callers state how many passes they need: drawing uses pass 0 and asks for 1, compositing uses
// pass 1 and asks for 2. Null means that there is no usable material and callers must handle it.
Vexel::Material* ReflectionsMaterial(int32_t minimumPasses)
{
    GraphicsSettings* settings = GetGraphicsSettings();
    return settings != nullptr
               ? GetCustomRenderPathMaterial(settings->m_DeferredReflections,
                                             GetRenderPathMaterialSlots().deferredReflections, minimumPasses)
               : nullptr;
}
} // namespace

// Returns the filled texture without releasing it. Null means that no texture could be made or
// that the camera is gone, so after a null the caller has to check the camera before touching the
// loop.
RenderTexture* RenderDeferredReflections(CameraRenderLoop& loop)
{
    Vexel::Material* material = ReflectionsMaterial(1);
    if (material == nullptr)
    {
        ReportLogMessage("Failed to create deferred reflections materials", 0, __FILE__, __LINE__,
                         kLogModeWarning, 0, 0, nullptr);
        return nullptr;
    }
    Camera& camera = loop.GetCamera();
    GfxDevice& device = GetGfxDevice();
    const GraphicsCaps& caps = GetGraphicsCaps();
    // Format 2 is tried only for an HDR camera; without support for it, such a camera falls to 8
    // like any other, and to 0 when 8 is missing too.
    int32_t format = 0;
    if (camera.GetUsingHDR() && caps.renderTextureFormatSupported[2])
        format = 2;
    else if (caps.renderTextureFormatSupported[8])
        format = 8;
    TempBufferPool* pool = GetTempBufferPool();
    RenderTexture* texture =
        pool != nullptr ? pool->GetTempBuffer(-1, -1, 0, format, 0, TempBufferPool::kReadWriteLinear, 1)
                        : nullptr;
    if (texture != nullptr && !texture->Create())
    {
        pool->ReleaseTempBuffer(texture);
        texture = nullptr;
    }
    if (texture == nullptr)
    {
        char message[64];
        std::snprintf(message, sizeof(message), "Failed to create RenderTexture with format %d", (int)format);
        ReportLogMessage(message, 0, __FILE__, __LINE__, kLogModeWarning, 0, 0, nullptr);
        return nullptr;
    }
    texture->SetName("Deferred Reflections");
    texture->SetFilterMode(0);
    // From here on the texture is known to the loop, which is why the later null returns do not
    // release it, unlike the failed creation above.
    SetBuiltinRenderTexture(loop, 14, texture);

    RenderTexture* target = nullptr;
    RenderSurfaceBase* targetColor = nullptr;
    RenderSurfaceBase* targetDepth = nullptr;
    GetCameraTargetSurfaces(loop, target, targetColor, targetDepth);
    RenderSurfaceBase* color = texture->GetColorSurface();
    // The reflections colour is paired with the camera's existing depth surface, so the probe
    // volumes can be tested against the scene's depth and stencil without a copy.
    RenderTexture::SetActiveTargets(1, &color, targetDepth, &texture, 0, -1, 0);
    static const float kClear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    device.Clear(1, kClear, 1.0f, 0);
    // The commands may have destroyed the camera (and the loop with it, which gave the texture back to
    // the pool: the caller stops) or the material.
    if (!RunCameraEvent(loop, 21))
        return nullptr;
    material = ReflectionsMaterial(1);
    // The texture is still returned, holding the clear colour and whatever the event's commands
    // drew.
    if (material == nullptr)
        return texture;

    // Slightly beyond the near plane, so rounding does not clip a quad drawn at this depth: 0.3
    // becomes 0.3003. The probe placement uses the same value.
    const float nearPlane = camera.GetProjectionNear() * 1.001f;

    GlobalShaderState* passContext = GetGlobalShaderStatePtr();
    // Stands in when there is no current shader state. It is declared at function scope because
    // `passContext` may point to it until the end.
    GlobalShaderState fallback;
    if (passContext == nullptr)
        passContext = &fallback;
    SetStencil(device, false, 255, 255, 8, 0, 0);
    // After the binding and the event's commands: the camera's values the probes draw with.
    SetCameraClipToWorld(passContext);
    const SpecCube0Restore restoreSpecCube;

    // The default reflection over the whole viewport.
    DeferredProbe defaultProbe;
    const ReflectionProbes& probes = GetReflectionProbes();
    defaultProbe.textureID = probes.GetDefaultTextureID();
    const Vector4f decode = probes.GetDefaultDecodeValues();
    defaultProbe.decode[0] = decode.x;
    defaultProbe.decode[1] = decode.y;
    defaultProbe.decode[2] = decode.z;
    defaultProbe.decode[3] = decode.w;
    WriteProbeParameters(defaultProbe, true);
    // 1 tells the program that it is drawing a viewport quad, 0 that it is drawing a box. It is
    // set before the pass is applied.
    if (passContext->properties != nullptr)
        passContext->properties->SetFloat(FastPropertyName("_LightAsQuad"), 1.0f);
    static const FastPropertyName kSrcBlend("_SrcBlend"), kDstBlend("_DstBlend");
    // The factors stay on the material between draws, so they are set here even though the probe
    // loop changes them later.
    material->SetFloat(kSrcBlend, 1.0f);
    material->SetFloat(kDstBlend, 0.0f);
    const ShaderDesc::VertexChannels* channels = ApplyMaterialPass(*material, 0, passContext);
    // Comes after the pass is applied, so that these states win over the ones the pass brings.
    SetRasterDepth(device, 2, 8);
    DrawViewportQuad(loop, channels, 0.0f, 1.0f, 0.0f, 1.0f, nearPlane);

    // The probes, the less important and the larger first, blended over what lies beneath.
    dynamic_array<DeferredProbe> list(kMemTempAlloc);
    GatherDeferredProbes(list);
    // With no probes the default reflection is the whole result, and the cube mesh need not be
    // loaded.
    if (list.empty())
    {
        SetStencil(device, false, 255, 255, 8, 0, 0);
        return RunCameraEvent(loop, 22) ? texture : nullptr;
    }
    std::stable_sort(list.begin(), list.end(), &CompareReflectionProbes);
    Mesh* cube = ResourceManager::GetBuiltinResource<Mesh>("Cube.fbx");
    // Pulled in a little from the far plane, as with the near one: 1000 becomes 999.
    const float farPlane = camera.GetProjectionFar() * 0.999f;
    const Matrix4x4f& cameraToWorld = camera.GetCameraToWorldMatrix();
    // Camera space looks down -z.
    Vector3f forward(-cameraToWorld.Get(0, 2), -cameraToWorld.Get(1, 2), -cameraToWorld.Get(2, 2));
    const float length = Magnitude(forward);
    // A degenerate camera matrix gives a zero vector instead of a division by almost nothing. All
    // probe distances are then 0, so they count as crossing the near plane.
    forward = length > 1e-5f ? forward / length : Vector3f(0.0f, 0.0f, 0.0f);
    const Vector3f cameraPosition = camera.GetPosition();
    material->SetFloat(kSrcBlend, 5.0f);
    material->SetFloat(kDstBlend, 10.0f);
    for (const DeferredProbe& probe : list)
    {
        const ProbeVolumePlacement place =
            PlaceProbeVolume(probe, cameraPosition, forward, nearPlane, farPlane);
        // Means that the volume lies wholly between the two planes, not that the camera is inside
        // it. A probe behind the camera, with d = -50 and r = 5, counts as crossing near because
        // -55 is below the near plane.
        const bool inside = !place.crossesNear && !place.crossesFar;
        const Vector3f reach =
            probe.extents + Vector3f(probe.blendDistance, probe.blendDistance, probe.blendDistance);
        Matrix4x4f matrix;
        // The reach is measured from the centre, so the cube is scaled by twice that: extents of
        // (4, 2, 4) with a blend of 1 give a reach of (5, 3, 5) and a scale of (10, 6, 10). The
        // translation is written afterwards, and there is no rotation because probe boxes are
        // axis-aligned.
        matrix.SetScale(reach * 2.0f);
        matrix.Get(0, 3) = probe.center.x;
        matrix.Get(1, 3) = probe.center.y;
        matrix.Get(2, 3) = probe.center.z;
        WriteProbeParameters(probe, false);
        if (passContext->properties != nullptr)
            passContext->properties->SetFloat(FastPropertyName("_LightAsQuad"),
                                              place.crossesNear && place.crossesFar ? 1.0f : 0.0f);
        // A volume clear of both planes is drawn twice: first to mark its pixels in the stencil,
        // then to shade the marked ones.
        if (inside)
        {
            const ShaderDesc::VertexChannels* marking =
                SetupStencilVolumeMarking(device, passContext, 0, kStencilGeometry);
            DrawProbeVolume(cube, matrix, marking);
            // Set between the two draws, so the shading does not depend on the colour mask left by
            // the marking.
            SetColorWriteMask(device, 15);
        }
        channels = ApplyMaterialPass(*material, 0, passContext);
        if (place.crossesNear && place.crossesFar)
        {
            // As the default reflection: over every pixel, whatever the scene's depth.
            SetRasterDepth(device, 2, 8);
            DrawViewportQuad(loop, channels, 0.0f, 1.0f, 0.0f, 1.0f, nearPlane);
            continue;
        }
        // The front faces of a volume that reaches the near plane can be clipped away, so it needs
        // a different cull mode and depth comparison from one that lies ahead.
        if (place.crossesNear)
            SetRasterDepth(device, 1, 5);
        else
            // The volume's front faces, in front of the scene's depth; nothing is left to chance from the
            // pass or the probe before.
            SetRasterDepth(device, 2, 4);
        // The reference holds both the geometry and the mark bit, while the write mask covers the
        // mark bit alone. The shading draw can therefore change the mark for the next probe but
        // not the geometry bit.
        if (inside)
            SetStencil(device, true, kStencilGeometry | kStencilVolumeMark, kStencilVolumeMark, 3, 1,
                       kStencilGeometry | kStencilVolumeMark);
        else
            SetStencil(device, true, kStencilGeometry, 255, 3, 0, kStencilGeometry);
        DrawProbeVolume(cube, matrix, channels);
    }

    // Turned off before the event, so its commands do not inherit a probe's stencil test.
    SetStencil(device, false, 255, 255, 8, 0, 0);
    return RunCameraEvent(loop, 22) ? texture : nullptr;
}

void CompositeDeferredReflections(CameraRenderLoop& loop, RenderTexture* reflections, RenderTexture* target3)
{
    // Two passes are required because the composite is pass 1; a material with a single pass is
    // refused here.
    Vexel::Material* material = ReflectionsMaterial(2);
    // Without a reflections texture the composite would multiply target 3 by nothing.
    if (material == nullptr || reflections == nullptr || target3 == nullptr)
        return;
    Camera& camera = loop.GetCamera();
    const bool hdr = camera.GetUsingHDR();
    static const FastPropertyName kSrcBlend("_SrcBlend"), kDstBlend("_DstBlend");
    // Both factors are written each time, since the probe loop may have left its own pair on the
    // material.
    material->SetFloat(kSrcBlend, hdr ? 1.0f : 2.0f);
    material->SetFloat(kDstBlend, hdr ? 1.0f : 0.0f);
    static const FastPropertyName kReflections("_CameraReflectionsTexture");
    SetGlobalRenderTextureProperty(reflections, kReflections);
    GlobalShaderState* passContext = GetGlobalShaderStatePtr();
    GlobalShaderState fallback;
    if (passContext == nullptr)
        passContext = &fallback;
    if (passContext->properties != nullptr)
        passContext->properties->SetFloat(FastPropertyName("_LightAsQuad"), 1.0f);
    // Target 3 takes the place of any earlier target before the pass that reads the reflections is
    // applied, since a texture should not be sampled while it is being drawn into.
    RenderTexture::SetActive(target3, 0, -1, 0);
    const ShaderDesc::VertexChannels* channels = ApplyMaterialPass(*material, 1, passContext);
    // Uses the same nudge off the near plane as the reflections pass, so the quad is not clipped.
    DrawViewportQuad(loop, channels, 0.0f, 1.0f, 0.0f, 1.0f, camera.GetProjectionNear() * 1.001f);
}
