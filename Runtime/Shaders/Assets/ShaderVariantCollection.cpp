/*
 * Keeps keyword sets and pass types per shader and warms them up by drawing a tiny batch of zeroed
 * vertices with each matching pass. WarmUp prepares the frame, the vertices and the matrices;
 * ForEachShaderVariantPass then picks at most one pass per variant and calls DrawVariantPass for
 * it. Keywords travel through the global shader state, which WarmUp saves before the walk and
 * restores after it. Keyword text is turned into sets beforehand, on awake or when a variant is
 * added.
 */
#include "Runtime/Shaders/Assets/ShaderVariantCollection.h"

#include <cstring>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/DynamicVBO.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Mesh/VertexFormat.h"
#include "Runtime/Objects/BaseClasses/ClassRegistry.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransfer.h"
#include "Runtime/Shaders/Assets/PassApplication.h"
#include "Runtime/Shaders/ShaderDesc/PropertySheet.h"

namespace
{
// Position, normal, colour, two texture coordinate sets and the tangent: 60 bytes a vertex.
constexpr uint32_t kWarmupChannelMask = 0x9f;
// Must agree with the mask above: the chunk is sized with this stride, while the vertex
// declaration is built from the mask.
constexpr uint32_t kWarmupStride = 60;
constexpr int32_t kWarmupVertices = 3;
// Inclusive: 11 is still accepted, 12 is skipped.
constexpr int32_t kMaxPassType = 11;

struct WarmupDraw
{
    GfxDevice* device;
    DynamicVBO* vbo;
    DynamicVBOChunk chunk;
};

void DrawVariantPass(Shader& shader, int32_t, ShaderDesc::Pass& pass, const ShaderVariantEntry& variant,
                     void* userData)
{
    WarmupDraw& draw = *static_cast<WarmupDraw*>(userData);
    GlobalShaderState* global = GetGlobalShaderStatePtr();
    // Overwrites the global keywords and leaves them so; WarmUp puts the saved set back after the
    // last draw.
    if (global != nullptr)
        global->keywords = variant.keywordSet;
    ShaderDesc::ParsedShader* parsed = shader.GetParsedForm();
    // No material is involved, so the pass is applied with the shader's default properties.
    const ShaderDesc::VertexChannels* channels =
        pass.ApplyPass(0, parsed != nullptr ? parsed->defaultProperties : nullptr, global, &shader);
    if (draw.vbo == nullptr)
        return;
    const VertexChannelBindings bindings =
        channels != nullptr ? ShaderDesc::ToDeviceChannels(*channels) : VertexChannelBindings();
    // Limits the declaration to channels that the pass reads and the warm-up vertices contain.
    VertexDeclaration* declaration =
        GetMeshVertexFormatManager().GetDefaultVertexFormat(kWarmupChannelMask)->GetVertexDeclaration(
            bindings.GetSourceMap() & kWarmupChannelMask);
    draw.vbo->DrawChunk(draw.chunk, bindings, declaration);
}
} // namespace

ShaderVariantCollection::ShaderVariantCollection(MemoryLabel label)
    : NamedObject(label), m_Shaders(kMemShader), m_WarmedUp(false)
{
}

ShaderVariantCollection::~ShaderVariantCollection() = default;

IMPLEMENT_OBJECT_TRANSFERS(ShaderVariantCollection)

void ShaderVariantCollection::RegisterClass()
{
    if (GetClassRTTI(NamedObject::kClassID) == nullptr)
        NamedObject::RegisterClass();
    RegisterClassRTTI(kClassID, NamedObject::kClassID, "ShaderVariantCollection",
                      (int32_t)sizeof(ShaderVariantCollection), &Produce, false);
}

Object* ShaderVariantCollection::Produce(MemoryLabel label, ObjectCreationMode)
{
    return VexelNew<ShaderVariantCollection>(label, label);
}

// Rebuilds each keywordSet from its text, because the draws use the set and not the string.
void ShaderVariantCollection::PostLoadAwake(int32_t awakeMode)
{
    NamedObject::PostLoadAwake(awakeMode);
    for (ShaderVariantsOfShader& shader : m_Shaders)
        for (ShaderVariantEntry& variant : shader.second)
            variant.keywordSet = ParseShaderKeywordSet(variant.keywords.c_str());
}

// Each shader gets one entry, found by a linear search, but a repeated variant is appended again.
// Null keywords are stored as an empty string.
void ShaderVariantCollection::AddVariant(Shader* shader, const char* keywords, int32_t passType)
{
    ShaderVariantsOfShader* entry = nullptr;
    for (ShaderVariantsOfShader& existing : m_Shaders)
        if (existing.first == PPtr<Shader>(shader))
            entry = &existing;
    if (entry == nullptr)
    {
        // The pointer is taken after the append, since growing the array may move its entries.
        entry = &m_Shaders.emplace_back();
        entry->first = shader;
    }
    ShaderVariantEntry& variant = entry->second.emplace_back();
    variant.keywords = keywords != nullptr ? keywords : "";
    variant.passType = passType;
    variant.keywordSet = ParseShaderKeywordSet(variant.keywords.c_str());
}

void ShaderVariantCollection::WarmUp()
{
    if (m_WarmedUp)
        return;
    // Set before the work, so later calls return at once however this one ends.
    m_WarmedUp = true;
    if (m_Shaders.empty())
        return;
    GfxDevice* device = GetGfxDevicePtr();
    if (device == nullptr)
        return;
    // Only a frame opened here is closed here; a caller already inside a frame keeps its own.
    const bool beganFrame = !device->IsInsideFrame();
    if (beganFrame)
    {
        device->BeginFrame();
        if (!device->IsValidState())
        {
            device->EndFrame();
            return;
        }
    }
    WarmupDraw draw{device, nullptr, {}};
    // On the null renderer draw.vbo stays null, so the whole walk below is skipped.
    if (device->GetRenderer() != kGfxRendererNull)
    {
        DynamicVBO* vbo = device->GetDynamicVBO();
        if (vbo != nullptr && vbo->GetChunk(kWarmupStride, kWarmupVertices, 0, 1, &draw.chunk))
        {
            // All three vertices land on the same point, so the triangle has no area, yet each
            // pass still goes through a real draw call.
            std::memset(draw.chunk.vertexData, 0, kWarmupStride * kWarmupVertices);
            // The chunk is filled and released once, and the same chunk then serves each variant's
            // draw.
            vbo->ReleaseChunk(draw.chunk, kWarmupVertices, 0);
            draw.vbo = vbo;
        }
    }
    if (draw.vbo != nullptr)
    {
        // The caller may be in the middle of a frame, so its matrices are saved here and put back
        // after the draws.
        const Matrix4x4f world = device->GetWorldMatrix();
        const Matrix4x4f view = device->GetViewMatrix();
        const Matrix4x4f projection = device->GetProjectionMatrix();
        Matrix4x4f ortho;
        ortho.SetOrtho(0.0f, 1.0f, 0.0f, 1.0f, -1.0f, 100.0f);
        device->SetProjectionMatrix(ortho);
        device->SetViewMatrix(Matrix4x4f());
        device->SetWorldMatrix(Matrix4x4f());
        GlobalShaderState* global = GetGlobalShaderStatePtr();
        const ShaderKeywordSet savedKeywords = global != nullptr ? global->keywords : ShaderKeywordSet();
        ForEachShaderVariantPass(*this, &DrawVariantPass, &draw);
        if (global != nullptr)
            global->keywords = savedKeywords;
        device->SetWorldMatrix(world);
        device->SetViewMatrix(view);
        device->SetProjectionMatrix(projection);
    }
    if (beganFrame)
        device->EndFrame();
}

void ForEachShaderVariantPass(const ShaderVariantCollection& collection, ShaderVariantPassCallback callback,
                              void* userData)
{
    for (const ShaderVariantsOfShader& entry : collection.GetShaders())
    {
        Shader* shader = entry.first.Get();
        ShaderDesc::ParsedShader* parsed = shader != nullptr ? shader->GetParsedForm() : nullptr;
        // A shader whose parse is still pending has no form and is passed over; nothing here
        // triggers the parse.
        if (parsed == nullptr)
            continue;
        for (const ShaderVariantEntry& variant : entry.second)
        {
            if (variant.passType < 0 || variant.passType > kMaxPassType)
                continue;
            // A shader's own limit, 0 included, wins over the global one. With maximumLOD -1 and a
            // global limit of 300, a subshader of LOD 400 is skipped and one of 300 is kept.
            const int32_t maxLOD = parsed->maximumLOD >= 0 ? parsed->maximumLOD : ShaderDesc::GetGlobalMaximumLOD();
            for (int32_t s = 0; s < parsed->GetSubShaderCount(); ++s)
            {
                ShaderDesc::SubShader& sub = parsed->GetSubShader(s);
                if (sub.lod > maxLOD)
                    continue;
                ShaderDesc::Pass* found = nullptr;
                for (ShaderDesc::Pass* pass : sub.passes)
                    if (pass->state.lightMode == variant.passType)
                    {
                        found = pass;
                        break;
                    }
                if (found == nullptr)
                    continue;
                // Only normal passes reach the callback, but the break below ends the search for
                // other kinds too, so later subshaders are not tried once a light mode has
                // matched.
                if (found->passType == ShaderDesc::kPassNormal)
                    callback(*shader, s, *found, variant, userData);
                break;
            }
        }
    }
}
