/*
 * Draws visible renderers through their shadow-caster pass for depth, or through the passes of a
 * replacement shader for depth and normals. Each variant comes in two forms, one walking the
 * material slots of visible nodes and one taking prepared render entries. All four collect small
 * sortable entries that point into the caller's data, sort them and draw them in the same call, so
 * nodes, renderers and materials must stay alive until it returns. The depth variant batches runs
 * with equal state, while the normals variant draws at once, because it has to follow the
 * renderers' sorting order. Without a current camera or a graphics device nothing is drawn.
 */
#include "Runtime/Camera/RenderLoops/DepthPass.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraCullResults.h"
#include "Runtime/Camera/CameraManager.h"
#include "Runtime/Camera/RenderLoops/CameraRenderLoop.h"
#include "Runtime/Camera/RenderLoops/DrawBatchQueue.h"
#include "Runtime/Camera/RenderLoops/RenderLoopHelpers.h"
#include "Runtime/Camera/Shadows/ShadowSettings.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Lighting/BaseRenderer.h"
#include "Runtime/Shaders/Assets/Material.h"
#include "Runtime/Shaders/Assets/Shader.h"
#include "Runtime/Shaders/BuiltinShaderParamValues.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderDesc/PropertySheet.h"
#include "Runtime/Shaders/ShaderDesc/ShaderTags.h"
#include "Runtime/Shaders/ShaderPropertyBlock.h"

namespace
{
// Inclusive limit: a material in queue 2500 still goes into the depth pass, one in 2501 does not.
// The depth-normals collection does not apply it.
constexpr int32_t kOpaqueQueueMax = 2500;
constexpr uint8_t kCastShadowsOnly = 3;

// Copies the bytes with memcpy because reading a float through an integer pointer would break the
// aliasing rules.
uint32_t FloatBits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// The third row of the view matrix applied to the centre of the bounds, giving its signed
// view-space z. With an identity matrix a centre of (1, 2, 5) yields 5.
float ViewDepth(const Matrix4x4f& worldToCamera, const VisibleRenderer& node)
{
    const Vector3f c = node.worldBounds.GetCenter();
    return worldToCamera.Get(2, 0) * c.x + worldToCamera.Get(2, 1) * c.y + worldToCamera.Get(2, 2) * c.z +
           worldToCamera.Get(2, 3);
}

// Separates no fade (0) from positive (1) and negative (-1) fades, so that the batch key can
// compare each kind by its own rule.
int32_t LODFadeClass(float fade)
{
    return fade == 0.0f ? 0 : (fade > 0.0f ? 1 : -1);
}

// Entries in TempAlloc, 16-byte aligned, reserved up front; growth doubles.
class DepthEntries
{
public:
    explicit DepthEntries(size_t reserve) : m_Entries(kMemTempAlloc)
    {
        // At least one, since callers pass a fraction of their object count: one node halved gives
        // 0, and doubling a capacity of 0 would stay at 0.
        m_Entries.reserve(std::max<size_t>(reserve, 1));
    }
    // The returned reference is good only until the next call, which may move the array. The
    // collectors fill the entry completely before appending another.
    DepthPassEntry& Append()
    {
        if (m_Entries.size() == m_Entries.capacity())
            m_Entries.reserve(m_Entries.capacity() * 2);
        return m_Entries.emplace_back();
    }
    dynamic_array<DepthPassEntry>& Get() { return m_Entries; }

private:
    dynamic_array<DepthPassEntry> m_Entries;
};

Camera* CurrentCamera()
{
    CameraManager* manager = GetCameraManagerPtr();
    return manager != nullptr ? manager->GetCurrentCamera() : nullptr;
}

// Depth pass, steps 2-5 of collecting for one material slot.
void CollectDepthSlot(DepthEntries& out, const VisibleRenderer& node, int32_t slot, float depth,
                      DepthPassReplacement replacement)
{
    BaseRenderer& renderer = *node.renderer;
    Vexel::Material* material = PPtr<Vexel::Material>(renderer.GetMaterialID(slot)).Get();
    if (material == nullptr || material->GetRenderQueue() > kOpaqueQueueMax)
        return;
    // The material's own shader is required even when a replacement is given, because the
    // subshader is chosen from both.
    Shader* materialShader = material->GetShader();
    if (materialShader == nullptr)
        return;
    // The material's value for the replacement tag takes part in the choice; -1 stands in when no
    // tag was asked for. A negative result drops the slot.
    const int32_t subShader =
        GetReplacementSubShaderIndex(materialShader, replacement.shader, replacement.tag,
                                     replacement.tag >= 0 ? material->GetTag(replacement.tag) : -1);
    if (subShader < 0)
        return;
    Shader* shader = replacement.shader != nullptr ? replacement.shader : materialShader;
    int32_t passIndex = 0;
    // Tested before appending, so that slots without a shadow-caster pass cost neither sorting nor
    // a state change. The pass is looked up again when drawing, since the entry does not keep it.
    if (shader->GetShadowCasterPass(subShader, passIndex) == nullptr)
        return;
    DepthPassEntry& entry = out.Append();
    entry.sortKey =
        MakeDepthPassSortKey(subShader, renderer.GetStaticBatchID(), depth, material->GetInstanceID());
    entry.subShaderIndex = subShader;
    entry.material = material;
    entry.materialID = material->GetInstanceID();
    entry.node = &node;
    entry.shader = shader;
    entry.materialSlot = slot;
    entry.sortingKey = renderer.GetSortingKey();
    // The depth draw order reads neither this nor the sorting key; only the depth-normals order
    // uses them.
    entry.secondarySortValue = 0;
}

// Unlike the depth collection, this one has no queue limit and needs no shadow-caster pass: any
// slot for which the replacement shader offers a subshader is taken.
void CollectDepthNormalsSlot(DepthEntries& out, const VisibleRenderer& node, int32_t slot, float depth,
                             Shader* replacement, int32_t tag)
{
    BaseRenderer& renderer = *node.renderer;
    Vexel::Material* material = PPtr<Vexel::Material>(renderer.GetMaterialID(slot)).Get();
    // Read before the scratch material is substituted below, so an empty slot is matched with -1
    // and not with some tag of the scratch material.
    const int32_t tagValue = material != nullptr && tag >= 0 ? material->GetTag(tag) : -1;
    if (material == nullptr)
        material = GetSharedScratchMaterial();
    if (material == nullptr)
        return;
    const int32_t subShader = GetReplacementSubShaderIndex(material->GetShader(), replacement, tag, tagValue);
    if (subShader < 0)
        return;
    DepthPassEntry& entry = out.Append();
    entry.sortKey =
        MakeDepthPassSortKey(subShader, renderer.GetStaticBatchID(), depth, material->GetInstanceID());
    entry.subShaderIndex = subShader;
    entry.material = material;
    entry.materialID = material->GetInstanceID();
    entry.node = &node;
    entry.shader = replacement;
    entry.materialSlot = slot;
    entry.sortingKey = renderer.GetSortingKey();
    entry.secondarySortValue = renderer.GetSecondarySortValue();
}

void DrawDepthEntries(dynamic_array<DepthPassEntry>& entries, const Matrix4x4f& worldToCamera,
                      bool forceFlush, GlobalShaderState* passContext)
{
    // Equal keys keep one material together (the key holds only five bits of its ID), so a pass is
    // applied once per run of a material rather than once per object.
    std::sort(entries.begin(), entries.end(),
              [](const DepthPassEntry& a, const DepthPassEntry& b)
              {
                  if (a.sortKey != b.sortKey)
                      return a.sortKey < b.sortKey;
                  return a.materialID < b.materialID;
              });
    GfxDevice& device = GetGfxDevice();
    device.SetViewMatrix(worldToCamera);
    static const FastPropertyName kShadowBias("vexel_LightShadowBias");
    // The shadow-caster pass is used here for the camera's depth, so a bias left from rendering a
    // shadow map must not shift the geometry.
    if (Vector4f* bias = GetBuiltinShaderParamValues().GetVector(kShadowBias.BuiltinIndex()))
        *bias = Vector4f(0.0f, 0.0f, 0.0f, 0.0f);
    SetShadowKeywords(passContext->keywords, 1, 1, false, true);

    DrawBatchQueue queue(nullptr);
    DepthPassBatchKey lastKey;
    bool haveKey = false;
    const ShaderDesc::VertexChannels* channels = nullptr;
    for (const DepthPassEntry& entry : entries)
    {
        const VisibleRenderer& node = *entry.node;
        BaseRenderer& renderer = *node.renderer;
        DepthPassBatchKey key;
        key.lodFade = node.lodFade;
        key.material = entry.material;
        key.shader = entry.shader;
        key.subShaderIndex = entry.subShaderIndex;
        const ShaderPropertyBlock* custom = renderer.GetCustomProperties();
        key.customPropertiesKey = custom != nullptr ? custom->GetHash() : 0;
        if (!haveKey || key != lastKey)
        {
            // Draws still queued belong to the previous run and must go out before the fade, scale
            // sign and pass below replace the state they were queued under.
            queue.Flush();
            // Stays the first key of the run rather than the latest one, so small fade differences
            // between neighbours cannot add up across a run.
            lastKey = key;
            haveKey = true;
            SetLODFadeState(device, passContext, node.lodFade);
            SetOddNegativeScaleSign(device, (node.transformType & 4) != 0);
            int32_t passIndex = 0;
            ShaderDesc::Pass* pass = entry.shader->GetShadowCasterPass(entry.subShaderIndex, passIndex);
            // Null when the pass is gone or cannot be applied. The value holds for the whole run,
            // so every entry up to the next key change is then skipped.
            channels = pass != nullptr
                           ? entry.material->SetPassWithShader(pass, passContext, entry.shader, passIndex)
                           : nullptr;
        }
        else if (forceFlush && renderer.GetStaticBatchID() == 0)
            queue.Flush();
        if (channels != nullptr)
            queue.Add(renderer, node, renderer.GetSubsetIndex(entry.materialSlot), channels);
    }
    queue.Flush();
}

// Sets state and applies passes for every entry, with no batching: neighbours in sorting order may
// differ in material, and each entry can need several passes.
void DrawDepthNormalsEntries(dynamic_array<DepthPassEntry>& entries, const Matrix4x4f& worldToCamera,
                             GlobalShaderState* passContext)
{
    // The renderers' sorting key outranks the packed key here, so depth and material only order
    // entries within one sorting key. Ties go to the larger secondary value, compared as unsigned
    // 16 bits: -1 counts as 65535 and comes before 1.
    std::sort(entries.begin(), entries.end(),
              [](const DepthPassEntry& a, const DepthPassEntry& b)
              {
                  if (a.sortingKey != b.sortingKey)
                      return a.sortingKey < b.sortingKey;
                  if (a.sortKey != b.sortKey)
                      return a.sortKey < b.sortKey;
                  return (uint16_t)a.secondarySortValue > (uint16_t)b.secondarySortValue;
              });
    GfxDevice& device = GetGfxDevice();
    device.SetViewMatrix(worldToCamera);
    DrawBatchQueue queue(nullptr);
    for (const DepthPassEntry& entry : entries)
    {
        const VisibleRenderer& node = *entry.node;
        BaseRenderer& renderer = *node.renderer;
        SetLODFadeState(device, passContext, node.lodFade);
        SetOddNegativeScaleSign(device, (node.transformType & 4) != 0);
        ShaderDesc::ParsedShader* parsed = entry.shader->GetParsedForm();
        // The subshader index was chosen during collection, so it is checked against the parsed
        // shader before it is used to index it.
        if (parsed == nullptr || entry.subShaderIndex >= parsed->GetSubShaderCount())
            continue;
        const ShaderDesc::SubShader& subShader = parsed->GetSubShader(entry.subShaderIndex);
        // Passes run in index order for one object before the next object starts. A pass that
        // cannot be applied is left out without stopping the others.
        for (int32_t j = 0; j < subShader.GetPassCount(); ++j)
        {
            const ShaderDesc::VertexChannels* channels =
                entry.material->SetPassWithShader(subShader.GetPass(j), passContext, entry.shader, j);
            if (channels != nullptr)
                queue.DrawImmediate(renderer, node, renderer.GetSubsetIndex(entry.materialSlot), channels);
        }
    }
}

// Picks the caller's context, then the global one, then the fallback, so the draw functions can
// dereference the result unchecked. The result may point at the fallback, which must therefore
// outlive the drawing; callers keep it on their stack.
GlobalShaderState* PassContextOr(GlobalShaderState* passContext, GlobalShaderState& fallback)
{
    if (passContext != nullptr)
        return passContext;
    GlobalShaderState* global = GetGlobalShaderStatePtr();
    return global != nullptr ? global : &fallback;
}
} // namespace

// From the top: 5 bits subshader, 8 bits static batch, 10 bits depth, 5 bits material, 4 zero
// bits. Subshader 1, batch 2, depth 10 and material 10 give 0x08120850. Larger values wrap, which
// affects only the order, because entries keep the full subshader index and material ID.
uint32_t MakeDepthPassSortKey(int32_t subShaderIndex, int32_t staticBatchID, float depth, int32_t materialID)
{
    // The top ten bits of a float are sign, exponent and one mantissa bit, so depths fall into
    // coarse steps that grow with distance: 8 up to 12 gives 260, 12 up to 16 gives 261. Negative
    // depths sort after positive ones, by growing magnitude.
    return ((uint32_t)subShaderIndex & 0x1Fu) << 27 | ((uint32_t)staticBatchID & 0xFFu) << 19 |
           ((FloatBits(depth) >> 22) & 0x3FFu) << 9 | (((uint32_t)materialID >> 1) & 0x1Fu) << 4;
}

bool DepthPassBatchKey::operator==(const DepthPassBatchKey& other) const
{
    if (this == &other)
        return true;
    if (material != other.material || shader != other.shader || subShaderIndex != other.subShaderIndex ||
        zero != other.zero || customPropertiesKey != other.customPropertiesKey)
        return false;
    const int32_t fadeClass = LODFadeClass(lodFade);
    // Needed because the sixteenths below would put 0 and 0.01 in the same step, although one
    // object is fading and the other is not.
    if (fadeClass != LODFadeClass(other.lodFade))
        return false;
    if (fadeClass < 0)
        return std::fabs(lodFade - other.lodFade) <= 1e-6f;
    // Positive fades batch together within a sixteenth: 0.50 and 0.55 both give 8, while 0.57
    // gives 9 and starts a new run.
    return std::floor(16.0f * lodFade) == std::floor(16.0f * other.lodFade);
}

void RenderDepthPass(const dynamic_array<VisibleRenderer>& nodes, DepthPassReplacement replacement,
                     bool forceFlush, GlobalShaderState* passContext)
{
    Camera* camera = CurrentCamera();
    if (camera == nullptr || !IsGfxDevicePresent())
        return;
    const Matrix4x4f worldToCamera = camera->GetWorldToCameraMatrix();
    DepthEntries entries(nodes.size() / 2);
    for (const VisibleRenderer& node : nodes)
    {
        if (node.renderer == nullptr || node.renderer->GetCastShadows() == kCastShadowsOnly)
            continue;
        const float depth = ViewDepth(worldToCamera, node);
        const int32_t count = node.renderer->GetMaterialCount();
        // Slots are collected one by one, so a renderer with three materials can yield three
        // entries that land in different runs.
        for (int32_t slot = 0; slot < count; ++slot)
            CollectDepthSlot(entries, node, slot, depth, replacement);
    }
    GlobalShaderState fallback;
    DrawDepthEntries(entries.Get(), worldToCamera, forceFlush, PassContextOr(passContext, fallback));
}

void RenderDepthPassForEntries(const dynamic_array<RenderObjectEntry>& objects,
                               DepthPassReplacement replacement, bool forceFlush,
                               GlobalShaderState* passContext)
{
    Camera* camera = CurrentCamera();
    if (camera == nullptr || !IsGfxDevicePresent())
        return;
    DepthEntries entries(objects.size() / 2);
    for (const RenderObjectEntry& object : objects)
    {
        const VisibleRenderer* node = object.visibleNode;
        // A null material: the entry's renderer, material or shader was destroyed by a callback.
        if (object.material == nullptr || node == nullptr || node->renderer == nullptr ||
            node->renderer->GetCastShadows() == kCastShadowsOnly)
            continue;
        // Each object names a single material slot, and its stored sort distance takes the place
        // of the view depth computed for nodes.
        CollectDepthSlot(entries, *node, object.materialSlot, object.sortDistance, replacement);
    }
    GlobalShaderState fallback;
    DrawDepthEntries(entries.Get(), camera->GetWorldToCameraMatrix(), forceFlush,
                     PassContextOr(passContext, fallback));
}

void RenderDepthNormalsPass(const dynamic_array<VisibleRenderer>& nodes, Shader* replacement,
                            const char* tagName, GlobalShaderState* passContext)
{
    Camera* camera = CurrentCamera();
    if (camera == nullptr || replacement == nullptr || !IsGfxDevicePresent())
        return;
    // A null or empty tag name becomes -1, which keeps the collection from asking materials for a
    // tag value.
    const int32_t tag = tagName != nullptr && tagName[0] != '\0' ? GetShaderTagID(tagName) : -1;
    const Matrix4x4f worldToCamera = camera->GetWorldToCameraMatrix();
    DepthEntries entries(nodes.size() / 4);
    for (const VisibleRenderer& node : nodes)
    {
        // Renderers that only cast shadows are not filtered here, in contrast to the depth pass.
        if (node.renderer == nullptr)
            continue;
        const float depth = ViewDepth(worldToCamera, node);
        const int32_t count = node.renderer->GetMaterialCount();
        for (int32_t slot = 0; slot < count; ++slot)
            CollectDepthNormalsSlot(entries, node, slot, depth, replacement, tag);
    }
    GlobalShaderState fallback;
    DrawDepthNormalsEntries(entries.Get(), worldToCamera, PassContextOr(passContext, fallback));
}

void RenderDepthNormalsPassForEntries(const dynamic_array<RenderObjectEntry>& objects, Shader* replacement,
                                      const char* tagName, GlobalShaderState* passContext)
{
    Camera* camera = CurrentCamera();
    if (camera == nullptr || replacement == nullptr || !IsGfxDevicePresent())
        return;
    const int32_t tag = tagName != nullptr && tagName[0] != '\0' ? GetShaderTagID(tagName) : -1;
    DepthEntries entries(objects.size() / 4);
    for (const RenderObjectEntry& object : objects)
    {
        const VisibleRenderer* node = object.visibleNode;
        // The same destroyed-object check as in the depth pass. It must come before collecting,
        // which would otherwise take the null slot for an unassigned material and draw it with the
        // scratch one.
        if (object.material == nullptr || node == nullptr || node->renderer == nullptr)
            continue;
        CollectDepthNormalsSlot(entries, *node, object.materialSlot, object.sortDistance, replacement, tag);
    }
    GlobalShaderState fallback;
    DrawDepthNormalsEntries(entries.Get(), camera->GetWorldToCameraMatrix(),
                            PassContextOr(passContext, fallback));
}
