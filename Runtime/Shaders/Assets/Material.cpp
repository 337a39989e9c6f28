/*
 * Holds a material's saved values by property id and derives from them the property sheet that
 * drawing reads. Building the sheet copies the shader's defaults, adds missing properties to the
 * saved maps, writes the saved values over the copy and computes the state hashes. Setters update
 * the two sides and mark the hashes dirty when a changed property feeds one; setting a pass brings
 * stale hashes up to date first. Saved values stay as set, and gamma entries are converted on
 * their way into the sheet in linear color space. Loading replaces saved maps only, so
 * PostLoadAwake must follow.
 */
#include "Runtime/Shaders/Assets/Material.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Hash/CRC32.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Math/ColorSpaceConversion.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Objects/BaseClasses/ClassRegistry.h"
#include "Runtime/Objects/GameObject/GameObject.h"
#include "Runtime/Serialize/Loading/UnloadUnusedAssets.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransfer.h"
#include "Runtime/Shaders/Assets/ScriptMapper.h"
#include "Runtime/Shaders/GammaConversion.h"
#include "Runtime/Shaders/ShaderDesc/TexEnv.h"

namespace
{
// Both shared materials are made on first request by the getters at the end. The destructor clears
// the pointer to a destroyed one, so the next request makes a new material.
Vexel::Material* gScratchMaterial = nullptr;
Vexel::Material* gDefaultStandardMaterial = nullptr;
constexpr int32_t kEngineHideFlags = 61;

bool IsLinear()
{
    return GetActiveColorSpace() == kLinearColorSpace;
}

// Index of the first entry of that type and id, or -1.
int32_t EntryIndex(const ShaderDesc::PropertySheet& sheet, int32_t type, int32_t id)
{
    // Entries are grouped by type: type t fills the indices from begin[t] up to, not including,
    // begin[t + 1]. An id stored under another type is therefore not found.
    const int32_t* begin = sheet.GetTypeBegin();
    for (int32_t i = begin[type]; i < begin[type + 1]; ++i)
        if (sheet.GetNames()[(size_t)i] == id)
            return i;
    return -1;
}

bool IsGammaEntry(const ShaderDesc::PropertySheet& sheet, int32_t index)
{
    // Accepts the -1 of EntryIndex, so callers can pass its result on unchecked; an unknown
    // property counts as not gamma.
    return index >= 0 && (sheet.GetFlags()[(size_t)index] & ShaderDesc::kPropFlagGamma) != 0;
}

ColorRGBA ToSheetColor(const ColorRGBA& c, bool gamma)
{
    if (!gamma || !IsLinear())
        return c;
    // Alpha is coverage, not light, and is passed through unconverted.
    return ColorRGBA(GammaToLinearSpace(c.r), GammaToLinearSpace(c.g), GammaToLinearSpace(c.b), c.a);
}

ShaderTexture* AsShaderTexture(Texture* texture)
{
    // Null for a null texture and for one of another type. The saved map still keeps such a
    // texture; only the sheet goes without it.
    return dynamic_cast<ShaderTexture*>(texture);
}

// Names that have no text (ids never interned) sort first as empty texts.
const char* NameOf(int32_t id)
{
    const char* name = FastPropertyName::GetName(id);
    return name != nullptr ? name : "";
}

template <class Value> void SortedByName(const core::map<int32_t, Value, kMemShader>& map,
                                         dynamic_array<std::pair<const char*, const Value*>>& out)
{
    // The output points into the map, which must stay unchanged while the list is in use.
    out.clear();
    for (const auto& entry : map)
        out.push_back(std::make_pair(NameOf(entry.first), &entry.second));
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return std::strcmp(a.first, b.first) < 0; });
}

// The ids of a stored map; an element without a stored name reuses the previous element's id, and
// elements with no id at all are dropped. The first entry of an id wins.
template <class Stored, class Value, class Convert>
void TakeMap(StoredMap<Stored>& stored, core::map<int32_t, Value, kMemShader>& map, Convert convert,
             bool alwaysClear)
{
    // A map absent from the stored data leaves the current values alone, while one that is present
    // but empty clears them.
    if (!stored.found && !alwaysClear)
        return;
    map.clear();
    int32_t id = -1;
    for (Stored& entry : stored.entries)
    {
        if (entry.first.read)
            id = InternPropertyName(entry.first.name.c_str());
        if (id == -1)
            continue;
        // emplace does not overwrite. Entries ("A", 1), (no name, 2), ("B", 3) give A = 1 and B =
        // 3: the second falls to A's id, which is already taken.
        map.emplace(id, convert(entry.second));
    }
}
} // namespace

namespace Vexel
{
// A custom render queue of -1 means the material has none of its own and GetRenderQueue asks the
// shader. The sheet stays null until the first build.
Material::Material(MemoryLabel label)
    : NamedObject(label), m_PropertySheet(nullptr), m_PropertiesChanged(false), m_CustomRenderQueue(-1),
      m_OwnerRendererID(0), m_ShadowCasterHash(0), m_StateHash(0), m_LightmapFlags(5), m_HashesDirty(false)
{
}

Material::~Material()
{
    ReleasePropertySheet();
    if (gScratchMaterial == this)
        gScratchMaterial = nullptr;
    if (gDefaultStandardMaterial == this)
        gDefaultStandardMaterial = nullptr;
}

IMPLEMENT_OBJECT_TRANSFERS(Material)

void Material::RegisterClass()
{
    if (GetClassRTTI(NamedObject::kClassID) == nullptr)
        NamedObject::RegisterClass();
    RegisterClassRTTI(kClassID, NamedObject::kClassID, "Material", (int32_t)sizeof(Material), &Produce, false);
    // The cast inside is unchecked, so this function must be called with materials only.
    // CleanupClass takes it out again.
    SetMaterialDependenciesFunction([](const Object& material, MarkReachableFunction mark, void* userData) {
        static_cast<const Material&>(material).MarkDependencies(mark, userData);
    });
}

// Forgets the shared materials without destroying them; whoever destroys the objects has to deal
// with those two as well.
void Material::CleanupClass()
{
    SetMaterialDependenciesFunction(nullptr);
    gScratchMaterial = nullptr;
    gDefaultStandardMaterial = nullptr;
}

Object* Material::Produce(MemoryLabel label, ObjectCreationMode)
{
    return VexelNew<Material>(label, label);
}

Material* Material::CreateMaterial(Shader* shader, uint32_t hideFlags)
{
    Material* material = CreateMaterialFromCode(4, kMemBaseObject);
    material->SetHideFlags((int32_t)hideFlags);
    if (shader != nullptr)
        material->SetName(shader->GetName());
    // Assigned directly rather than through SetShader, so the custom queue stays at -1 and keeps
    // following the shader.
    material->m_Shader = shader;
    // Creation ran without a shader and could only build from the error shader's defaults; this
    // replaces that sheet.
    material->BuildPropertySheet();
    return material;
}

void Material::Reset()
{
    NamedObject::Reset();
    ResetWithShader(m_Shader.Get());
}

// Returns the saved values to the shader's defaults: the maps are emptied and the build fills them
// again. They must be cleared before it, because it adds only the properties that are missing.
// Keyword text, tags and lightmap flags are kept.
void Material::ResetWithShader(Shader* shader)
{
    m_CustomRenderQueue = -1;
    ReleasePropertySheet();
    m_TexEnvs.clear();
    m_Floats.clear();
    m_Colors.clear();
    m_Shader = shader;
    // With neither shader there are no defaults to build from, and the material stays without a
    // sheet.
    if (shader == nullptr && GetErrorShader() == nullptr)
        return;
    m_KeywordSet = ParseShaderKeywordSet(m_ShaderKeywords.c_str());
    BuildPropertySheet();
}

void Material::PostLoadAwake(int32_t awakeMode)
{
    NamedObject::PostLoadAwake(awakeMode);
    // Loading brings the keyword text and the saved maps; the parsed set and the sheet are derived
    // from them and would otherwise still show the state before the load.
    m_KeywordSet = ParseShaderKeywordSet(m_ShaderKeywords.c_str());
    ReleasePropertySheet();
    BuildPropertySheet();
}

int32_t Material::GetMemoryFootprint() const
{
    int64_t bytes = NamedObject::GetMemoryFootprint();
    if (m_PropertySheet != nullptr)
        bytes += (int64_t)m_PropertySheet->GetMemoryFootprint();
    // Summed in 64 bits and capped, so a huge sheet cannot turn the result negative.
    return (int32_t)std::min<int64_t>(bytes, INT32_MAX);
}

// Covers keywords, queue, tags and lightmap flags only. Shader, saved values, sheet and hashes are
// left to the caller, as InstantiateForRenderer shows.
void Material::CopySettingsFrom(const Material& source)
{
    m_ShaderKeywords = source.m_ShaderKeywords;
    m_KeywordSet = source.m_KeywordSet;
    m_CustomRenderQueue = source.m_CustomRenderQueue;
    if (&source != this)
        m_StringTagMap = source.m_StringTagMap;
    m_LightmapFlags = source.m_LightmapFlags;
}

namespace
{
constexpr int32_t kProceduralMaterialClassID = 185;
// Consulted by InstantiateForRenderer for procedural materials; with no hook, or when it returns
// null, a plain material is made instead.
Material::CloneHook gProceduralCloneHook = nullptr;
} // namespace

void Material::SetProceduralCloneHook(CloneHook hook)
{
    gProceduralCloneHook = hook;
}

// Gives a renderer its own copy of a material. The copy records the renderer's instance ID, so
// passing it back with the same renderer returns it as it is instead of copying again. A null
// material stands for the default standard one.
Material* Material::InstantiateForRenderer(Material* material, const Object* renderer, bool allowWhenNotPlaying)
{
    if (renderer == nullptr)
    {
        ErrorString("Material::InstantiateForRenderer: no renderer");
        return nullptr;
    }
    Material* source = material != nullptr ? material : GetDefaultStandardMaterial();
    if (source == nullptr)
        return nullptr;
    const int32_t rendererID = renderer->GetInstanceID();
    if (source->m_OwnerRendererID == rendererID)
        return source;
    // Only reports; the copy is still made.
    if (!allowWhenNotPlaying && !IsGameRunning())
        ErrorStringObject("Instantiating material due to calling renderer.material during edit mode. This will leak "
                          "materials into the scene. You most likely want to use renderer.sharedMaterial instead.",
                          rendererID);
    // The copy duplicates the source's sheet instead of building one, so the source needs its
    // sheet first. If its shader yields none, the copy goes without as well.
    if (source->m_PropertySheet == nullptr)
        source->BuildPropertySheet();

    // A procedural material copies through its own class (it lives above this library).
    Material* copy = source->GetClassID() == kProceduralMaterialClassID && gProceduralCloneHook != nullptr
                         ? gProceduralCloneHook(*source)
                         : nullptr;
    if (copy == nullptr)
        copy = CreateMaterialFromCode(4, kMemBaseObject);
    copy->SetName((core::string(source->GetName()) + " (Instance)").c_str());
    copy->m_Shader = source->m_Shader;
    copy->m_OwnerRendererID = rendererID;
    // Creation may already have given the copy a sheet. It has to be released before the pointer
    // is replaced below, or it would leak.
    copy->ReleasePropertySheet();
    if (source->m_PropertySheet != nullptr)
    {
        copy->m_PropertySheet =
            VexelNew<ShaderDesc::PropertySheet>(kMemShader, copy->GetMemoryLabel(), *source->m_PropertySheet);
        // BuildPropertySheet, which normally sets the owner, is bypassed here.
        copy->m_PropertySheet->SetOwnerMaterial(copy);
    }
    copy->CopySettingsFrom(*source);
    copy->m_TexEnvs = source->m_TexEnvs;
    copy->m_Floats = source->m_Floats;
    copy->m_Colors = source->m_Colors;
    // Sheet and keywords equal the source's, so its hashes hold for the copy too. The dirty flag
    // comes along: hashes that were stale in the source are computed again at the copy's first
    // pass.
    copy->m_ShadowCasterHash = source->m_ShadowCasterHash;
    copy->m_StateHash = source->m_StateHash;
    copy->m_HashesDirty = source->m_HashesDirty;
    return copy;
}

// Reports the shader and the saved textures by instance ID, 0 meaning no reference. Nothing is
// resolved here, so marking does not itself load an object.
void Material::MarkDependencies(void (*mark)(int32_t instanceID, void* userData), void* userData) const
{
    if (m_Shader.GetInstanceID() != 0)
        mark(m_Shader.GetInstanceID(), userData);
    for (const auto& entry : m_TexEnvs)
        if (entry.second.texture.GetInstanceID() != 0)
            mark(entry.second.texture.GetInstanceID(), userData);
}

void Material::MarkDependencies(InstanceIDSet& reachable) const
{
    // A lambda that captures nothing converts to the plain function pointer; the set therefore
    // travels through userData.
    MarkDependencies([](int32_t instanceID, void* set) { static_cast<InstanceIDSet*>(set)->insert(instanceID); },
                     &reachable);
}

void Material::SetShaderKeywords(const core::string& keywords)
{
    m_ShaderKeywords = keywords;
    // The set is derived from the text and drawing reads only the set, so both have to change
    // together.
    m_KeywordSet = ParseShaderKeywordSet(m_ShaderKeywords.c_str());
}

// Falls back to the error shader without changing m_Shader, so the original reference is kept and
// used again once it resolves. Callers must still handle null, for when the error shader is
// missing too.
Shader* Material::GetShader() const
{
    Shader* shader = m_Shader.Get();
    return shader != nullptr ? shader : GetErrorShader();
}

void Material::SetShader(Shader* shader)
{
    // Null only drops the reference: sheet, saved values and queue stay as they were.
    if (shader == nullptr)
    {
        m_Shader = PPtr<Shader>();
        return;
    }
    m_Shader = shader;
    // Values saved under the previous shader stay in the maps. A float of 0.3 is applied again if
    // the new shader has a float with the same id, and is otherwise kept unused.
    BuildPropertySheet();
    ShaderDesc::ParsedShader* parsed = shader->GetParsedForm();
    // Replaces any custom queue with the shader's current one. From here on the material holds a
    // fixed number and no longer follows the shader, unless that number is negative.
    m_CustomRenderQueue = parsed != nullptr ? parsed->renderQueue : -1;
    m_PropertiesChanged = false;
}

int32_t Material::GetRenderQueue() const
{
    // 0 is a valid custom queue; only negative values defer to the shader, and 2000 serves when
    // there is no parsed shader.
    if (m_CustomRenderQueue >= 0)
        return m_CustomRenderQueue;
    Shader* shader = GetShader();
    ShaderDesc::ParsedShader* parsed = shader != nullptr ? shader->GetParsedForm() : nullptr;
    return parsed != nullptr ? parsed->renderQueue : 2000;
}

// Counts the passes of the active subshader alone; 0 when the shader has no parsed form or no
// active subshader.
int32_t Material::GetPassCount() const
{
    Shader* shader = GetShader();
    ShaderDesc::ParsedShader* parsed = shader != nullptr ? shader->GetParsedForm() : nullptr;
    ShaderDesc::SubShader* sub = parsed != nullptr ? parsed->GetActiveSubShader() : nullptr;
    return sub != nullptr ? sub->GetPassCount() : 0;
}

int32_t Material::GetTag(int32_t tagName) const
{
    // Looks only at the material's own tags, not at those of the shader; -1 means not set here.
    ShaderTagMap::const_iterator it = m_StringTagMap.find(tagName);
    return it != m_StringTagMap.end() ? it->second : -1;
}

void Material::ReleasePropertySheet()
{
    if (m_PropertySheet == nullptr)
        return;
    // The owner link is cut before the release, so a sheet that someone else still holds does not
    // point back to this material.
    m_PropertySheet->SetOwnerMaterial(nullptr);
    m_PropertySheet->Release();
    m_PropertySheet = nullptr;
    m_PropertiesChanged = true;
}

// Ends without a sheet when there is no parsed shader or it has no defaults, so every user of
// m_PropertySheet has to allow for null after calling this.
void Material::BuildPropertySheet()
{
    ReleasePropertySheet();
    Shader* shader = GetShader();
    ShaderDesc::ParsedShader* parsed = shader != nullptr ? shader->GetParsedForm() : nullptr;
    if (parsed == nullptr || parsed->defaultProperties == nullptr)
        return;
    m_PropertySheet = VexelNew<ShaderDesc::PropertySheet>(kMemShader, GetMemoryLabel(), *parsed->defaultProperties);
    m_PropertySheet->SetOwnerMaterial(this);
    // Runs before the saved values are applied, because the defaults were copied unconverted. In
    // linear color space a gamma default of 0.5 reaches the sheet as roughly 0.2 only by way of
    // the saved map.
    AddMissingSavedProperties(*parsed->defaultProperties);
    ApplySavedPropertiesToSheet(*m_PropertySheet);
    // Last, since the hashes are computed from the finished sheet.
    UpdateStateHashes();
}

bool Material::AddMissingSavedProperties(const ShaderDesc::PropertySheet& defaults)
{
    bool added = false;
    const int32_t* begin = defaults.GetTypeBegin();
    for (int32_t i = begin[ShaderDesc::kPropFloat]; i < begin[ShaderDesc::kPropFloat + 1]; ++i)
    {
        const float* value = reinterpret_cast<const float*>(
            defaults.GetValuePtr(defaults.GetOffsets()[(size_t)i], (int32_t)sizeof(float)));
        if (value != nullptr)
            added |= m_Floats.emplace(defaults.GetNames()[(size_t)i], *value).second;
    }
    for (int32_t i = begin[ShaderDesc::kPropVector]; i < begin[ShaderDesc::kPropVector + 1]; ++i)
    {
        // Vectors that accompany a texture do not become saved colors of their own.
        if ((defaults.GetFlags()[(size_t)i] & ShaderDesc::kPropFlagTextureCompanion) != 0)
            continue;
        const Vector4f* v = reinterpret_cast<const Vector4f*>(
            defaults.GetValuePtr(defaults.GetOffsets()[(size_t)i], (int32_t)sizeof(Vector4f)));
        if (v != nullptr)
            added |= m_Colors.emplace(defaults.GetNames()[(size_t)i], ColorRGBA(v->x, v->y, v->z, v->w)).second;
    }
    for (int32_t i = begin[ShaderDesc::kPropTexture]; i < begin[ShaderDesc::kPropTexture + 1]; ++i)
    {
        const int32_t id = defaults.GetNames()[(size_t)i];
        if (m_TexEnvs.find(id) != m_TexEnvs.end())
            continue;
        FastPropertyName name;
        name.index = id;
        // Only the default's scale and offset are taken over; the texture reference stays empty.
        SavedTexEnv entry;
        if (const ShaderDesc::TexEnv* env = defaults.GetTexEnv(name))
        {
            entry.scale = env->GetScale();
            entry.offset = env->GetOffset();
        }
        m_TexEnvs.emplace(id, entry);
        added = true;
    }
    return added;
}

// Walks the saved maps, not the sheet. Saved properties that the sheet lacks under the same type
// are passed over but remain saved for a later shader.
void Material::ApplySavedPropertiesToSheet(ShaderDesc::PropertySheet& sheet)
{
    for (const auto& entry : m_Floats)
    {
        const int32_t index = EntryIndex(sheet, ShaderDesc::kPropFloat, entry.first);
        if (index < 0)
            continue;
        FastPropertyName name;
        name.index = entry.first;
        // The converted number goes to the sheet only. Writing it back to the map would convert it
        // again at the next build.
        const float value = IsGammaEntry(sheet, index) && IsLinear() ? GammaToLinearSpace(entry.second) : entry.second;
        sheet.SetFloat(name, value);
    }
    for (const auto& entry : m_Colors)
    {
        const int32_t index = EntryIndex(sheet, ShaderDesc::kPropVector, entry.first);
        if (index < 0)
            continue;
        FastPropertyName name;
        name.index = entry.first;
        const ColorRGBA c = ToSheetColor(entry.second, IsGammaEntry(sheet, index));
        sheet.SetVector(name, c.r, c.g, c.b, c.a);
    }
    for (const auto& entry : m_TexEnvs)
    {
        if (EntryIndex(sheet, ShaderDesc::kPropTexture, entry.first) < 0)
            continue;
        FastPropertyName name;
        name.index = entry.first;
        sheet.SetTextureWithPlacement(name, AsShaderTexture(entry.second.texture.Get()), entry.second.scale.x,
                                      entry.second.scale.y, entry.second.offset.x, entry.second.offset.y);
    }
}

void Material::UpdateStateHashes()
{
    // Cleared before the checks, so a material without a sheet has hashes of 0 and is not marked
    // dirty; the next build computes them anew.
    m_ShadowCasterHash = 0;
    m_StateHash = 0;
    m_HashesDirty = false;
    Shader* shader = GetShader();
    ShaderDesc::ParsedShader* parsed = shader != nullptr ? shader->GetParsedForm() : nullptr;
    if (parsed == nullptr || m_PropertySheet == nullptr)
        return;
    GlobalShaderState* global = GetGlobalShaderStatePtr();
    int32_t passIndex = 0;
    // Without a shadow caster pass in the active subshader the hash stays 0. The keywords count
    // here as well as the property values.
    if (ShaderDesc::Pass* caster = shader->GetShadowCasterPass(shader->GetActiveSubShaderIndex(), passIndex))
        m_ShadowCasterHash = (int32_t)caster->ComputeParameterHash(m_KeywordSet, m_PropertySheet, global, shader);
    // Needed before the loop below, which files each pass's state set under this key;
    // SetPassWithShader later hands the same key to ApplyPass.
    m_StateHash = ShaderDesc::ComputeStateKey(parsed->stateProperties, m_PropertySheet, global);
    // Every pass gets its state set for the material's values now, not in the middle of a draw.
    for (ShaderDesc::SubShader* sub : parsed->subShaders)
        for (ShaderDesc::Pass* pass : sub->passes)
            if (pass->passType == ShaderDesc::kPassNormal)
                pass->state.BuildStateSet(m_StateHash, m_PropertySheet, global);
}

// Marks the hashes stale only if the property is used by the shadow caster pass or is one of the
// shader's state properties. The work itself waits for the next pass, so ten changes in a row cost
// one update.
void Material::NotePropertyChanged(FastPropertyName name)
{
    m_PropertiesChanged = true;
    Shader* shader = GetShader();
    ShaderDesc::ParsedShader* parsed = shader != nullptr ? shader->GetParsedForm() : nullptr;
    // Without a sheet there is nothing to mark: building one computes the hashes anyway.
    if (parsed == nullptr || m_PropertySheet == nullptr)
        return;
    int32_t passIndex = 0;
    if (ShaderDesc::Pass* caster = shader->GetShadowCasterPass(shader->GetActiveSubShaderIndex(), passIndex))
    {
        if (caster->usedProperties.find(name.index) != caster->usedProperties.end())
        {
            m_HashesDirty = true;
            return;
        }
    }
    if (std::find(parsed->stateProperties.begin(), parsed->stateProperties.end(), name.index) !=
        parsed->stateProperties.end())
        m_HashesDirty = true;
}

const ShaderDesc::VertexChannels* Material::SetPassWithShader(ShaderDesc::Pass* pass, GlobalShaderState* context,
                                                              Shader* shader, int32_t passIndex)
{
    (void)passIndex;
    if (pass == nullptr)
        return nullptr;
    // The material's keywords are added to the context's for this pass only. Bits 0101 in the
    // context and 0010 in the material are applied as 0111, and 0101 is put back afterwards. A
    // return added in between would leave the material's keywords on for later draws.
    ShaderKeywordSet saved;
    if (context != nullptr)
    {
        saved = context->keywords;
        context->keywords.words[0] |= m_KeywordSet.words[0];
        context->keywords.words[1] |= m_KeywordSet.words[1];
    }
    // The sheet comes first: building it also updates the hashes and clears the dirty flag, so the
    // next check does not repeat that work.
    if (m_PropertySheet == nullptr)
        BuildPropertySheet();
    if (m_HashesDirty)
        UpdateStateHashes();
    m_PropertiesChanged = false;
    if (GfxDevice* device = GetGfxDevicePtr())
        device->IncrementSetPassCount();
    const ShaderDesc::VertexChannels* result = pass->ApplyPass(m_StateHash, m_PropertySheet, context, shader);
    if (context != nullptr)
        context->keywords = saved;
    return result;
}

// Validates everything before touching the context: shader, subshader index, then pass index. Each
// failure returns null with the keywords unchanged.
const ShaderDesc::VertexChannels* Material::SetPass(int32_t passIndex, GlobalShaderState* context,
                                                    int32_t subShaderIndex)
{
    Shader* shader = GetShader();
    ShaderDesc::ParsedShader* parsed = shader != nullptr ? shader->GetParsedForm() : nullptr;
    if (parsed == nullptr)
    {
        // Neither the material's shader nor the error shader can draw: the draw is skipped.
        static bool reported = false;
        // The flag is static, so this is said once per run and not once per material.
        if (!reported)
        {
            ErrorString("Material has no usable shader and no error shader: nothing is drawn");
            reported = true;
        }
        return nullptr;
    }
    // GetShader returns something other than the stored reference only when that reference does
    // not resolve.
    if (shader != m_Shader.Get())
    {
        // Said once per material: drawn with the error shader from here on.
        if (!m_ReportedErrorShader)
        {
            VEXEL_LOG_MODE(kLogModeWarning, "Material's shader is missing: drawing with the error shader", GetInstanceID());
            m_ReportedErrorShader = true;
        }
    }
    else if (parsed == GetErrorShaderForm() && shader != GetErrorShader() && !m_ReportedErrorShader)
    {
        // Here the shader itself resolves, but its parsed form is the error shader's. This shares
        // the flag with the warning above, so a material gives at most one of the two.
        VEXEL_LOG_MODE(kLogModeWarning, "Material's shader is not supported: drawing with the error shader", GetInstanceID());
        m_ReportedErrorShader = true;
    }
    if (subShaderIndex < 0 || subShaderIndex >= parsed->GetSubShaderCount())
    {
        ErrorString("Material::SetPass: subshader index out of range");
        return nullptr;
    }
    ShaderDesc::SubShader& sub = parsed->GetSubShader(subShaderIndex);
    if (passIndex < 0 || passIndex >= sub.GetPassCount())
    {
        ErrorString("Material::SetPass: pass index out of range");
        return nullptr;
    }
    return SetPassWithShader(sub.GetPass(passIndex), context, shader, passIndex);
}

// Writes the color as given to the saved map and the converted one to the sheet.
void Material::SetColor(FastPropertyName name, const ColorRGBA& color)
{
    // Looked up, not inserted: a name without a saved entry goes to the sheet alone and is lost
    // when the sheet is rebuilt. The saved value is set first, so a sheet built just below already
    // starts from it.
    auto saved = m_Colors.find(name.index);
    if (saved != m_Colors.end())
        saved->second = color;
    if (m_PropertySheet == nullptr)
        BuildPropertySheet();
    if (m_PropertySheet != nullptr)
    {
        const int32_t index = EntryIndex(*m_PropertySheet, ShaderDesc::kPropVector, name.index);
        const ColorRGBA c = index >= 0 ? ToSheetColor(color, IsGammaEntry(*m_PropertySheet, index)) : color;
        m_PropertySheet->SetVector(name, c.r, c.g, c.b, c.a);
    }
    NotePropertyChanged(name);
}

// Reads the sheet, so colors without a saved entry are found too. All zeros is returned for an
// unknown property or a missing sheet; HasProperty tells these from a real zero.
ColorRGBA Material::GetColor(FastPropertyName name)
{
    if (m_PropertySheet == nullptr)
        BuildPropertySheet();
    if (m_PropertySheet == nullptr)
        return ColorRGBA(0.0f, 0.0f, 0.0f, 0.0f);
    const Vector4f* v = m_PropertySheet->GetVector(name);
    if (v == nullptr)
        return ColorRGBA(0.0f, 0.0f, 0.0f, 0.0f);
    ColorRGBA c(v->x, v->y, v->z, v->w);
    const int32_t index = EntryIndex(*m_PropertySheet, ShaderDesc::kPropVector, name.index);
    // Undoes the conversion of SetColor, so a color reads back as it was set, up to rounding.
    if (IsGammaEntry(*m_PropertySheet, index) && IsLinear())
        c = ColorRGBA(LinearToGammaSpace(c.r), LinearToGammaSpace(c.g), LinearToGammaSpace(c.b), c.a);
    return c;
}

void Material::SetFloat(FastPropertyName name, float value)
{
    // As in SetColor, only an existing saved entry is updated; other names live in the sheet until
    // its next rebuild.
    auto saved = m_Floats.find(name.index);
    if (saved != m_Floats.end())
        saved->second = value;
    if (m_PropertySheet == nullptr)
        BuildPropertySheet();
    if (m_PropertySheet != nullptr)
    {
        const int32_t index = EntryIndex(*m_PropertySheet, ShaderDesc::kPropFloat, name.index);
        const float v = IsGammaEntry(*m_PropertySheet, index) && IsLinear() ? GammaToLinearSpace(value) : value;
        m_PropertySheet->SetFloat(name, v);
    }
    NotePropertyChanged(name);
}

float Material::GetFloat(FastPropertyName name)
{
    if (m_PropertySheet == nullptr)
        BuildPropertySheet();
    if (m_PropertySheet == nullptr)
        return 0.0f;
    const float* v = m_PropertySheet->GetFloat(name);
    if (v == nullptr)
        return 0.0f;
    const int32_t index = EntryIndex(*m_PropertySheet, ShaderDesc::kPropFloat, name.index);
    // Converts back under the same condition SetFloat used, which keeps the pair symmetric.
    return IsGammaEntry(*m_PropertySheet, index) && IsLinear() ? LinearToGammaSpace(*v) : *v;
}

void Material::SetTexture(FastPropertyName name, Texture* texture)
{
    auto saved = m_TexEnvs.find(name.index);
    if (saved != m_TexEnvs.end())
        saved->second.texture = texture;
    // Tests the material's own shader and not the fallback of GetShader. While that shader is
    // missing, the texture goes to the saved map only and reaches the sheet at a later build.
    Shader* shader = m_Shader.Get();
    if (shader != nullptr && shader->GetParsedForm() != nullptr)
    {
        if (m_PropertySheet == nullptr)
            BuildPropertySheet();
        if (m_PropertySheet != nullptr)
            m_PropertySheet->SetTexture(name, AsShaderTexture(texture));
    }
    NotePropertyChanged(name);
}

Texture* Material::GetTexture(FastPropertyName name)
{
    if (m_PropertySheet == nullptr)
        BuildPropertySheet();
    // Answered from the saved map, unlike colors and floats, so it returns the texture as set even
    // if the sheet could not take it. The build above may first add the entry.
    auto saved = m_TexEnvs.find(name.index);
    return saved != m_TexEnvs.end() ? saved->second.texture.Get() : nullptr;
}

// Changes the offset alone; texture and scale of the entry stay. No color conversion applies to
// placement values.
void Material::SetTextureOffset(FastPropertyName name, float x, float y)
{
    auto saved = m_TexEnvs.find(name.index);
    if (saved != m_TexEnvs.end())
        saved->second.offset = Vector2f(x, y);
    if (m_PropertySheet == nullptr)
        BuildPropertySheet();
    if (m_PropertySheet != nullptr)
        m_PropertySheet->SetTextureOffset(name, x, y);
    NotePropertyChanged(name);
}

void Material::SetTextureScale(FastPropertyName name, float x, float y)
{
    auto saved = m_TexEnvs.find(name.index);
    if (saved != m_TexEnvs.end())
        saved->second.scale = Vector2f(x, y);
    if (m_PropertySheet == nullptr)
        BuildPropertySheet();
    // The sheet is written even if a build just above already applied the saved scale, as the name
    // may have no saved entry.
    if (m_PropertySheet != nullptr)
        m_PropertySheet->SetTextureScale(name, x, y);
    NotePropertyChanged(name);
}

bool Material::HasProperty(FastPropertyName name)
{
    if (m_PropertySheet == nullptr)
        BuildPropertySheet();
    // Asks the sheet, so a value merely left in the saved maps by an earlier shader does not count
    // as a property.
    return m_PropertySheet != nullptr && m_PropertySheet->FindProperty(name) >= 0;
}

// Hashes shader, keywords and saved values. Queue, tags and lightmap flags are left out, so
// materials that differ only in those get the same result. Instance and property ids go in as
// numbers, which makes the result meaningful within one run only.
uint32_t Material::ComputeHash() const
{
    uint32_t crc = Crc32Begin();
    auto add = [&crc](const void* data, size_t bytes) { crc = Crc32Update(crc, data, bytes); };
    const int32_t shaderID = m_Shader.GetInstanceID();
    add(&shaderID, 4);
    add(m_KeywordSet.words, 16);
    for (const auto& entry : m_TexEnvs)
    {
        // Entries are fed field by field, with the texture as its instance ID, so that no padding
        // or reference internals enter the hash.
        const int32_t textureID = entry.second.texture.GetInstanceID();
        add(&entry.first, 4);
        add(&entry.second.scale, 8);
        add(&entry.second.offset, 8);
        add(&textureID, 4);
    }
    for (const auto& entry : m_Floats)
    {
        add(&entry.first, 4);
        add(&entry.second, 4);
    }
    for (const auto& entry : m_Colors)
    {
        add(&entry.first, 4);
        add(&entry.second, 16);
    }
    return Crc32End(crc);
}

// Writes out the saved maps and not the sheet, so stored values do not depend on the active color
// space.
void Material::FillStored(StoredMap<StoredTagEntry>& tags, StoredSavedProperties& saved) const
{
    // Tags by name text, properties by name: the stored order never depends on ids.
    core::map<core::string, core::string, kMemShader> tagTexts;
    for (const auto& tag : m_StringTagMap)
    {
        const char* name = ShaderDesc::GetShaderTagName(tag.first);
        const char* value = ShaderDesc::GetShaderTagName(tag.second);
        // Ids without text are stored as empty texts; several tags without a name would share one
        // entry.
        tagTexts[name != nullptr ? name : ""] = value != nullptr ? value : "";
    }
    for (const auto& tag : tagTexts)
        tags.entries.push_back(StoredTagEntry{tag.first, tag.second});

    dynamic_array<std::pair<const char*, const SavedTexEnv*>> texEnvs(kMemTempAlloc);
    SortedByName(m_TexEnvs, texEnvs);
    for (const auto& e : texEnvs)
    {
        StoredPropertyEntry<StoredTexEnv>& out = saved.m_TexEnvs.entries.emplace_back();
        out.first.name = e.first;
        out.second.m_Texture = e.second->texture;
        out.second.m_Scale = e.second->scale;
        out.second.m_Offset = e.second->offset;
    }
    dynamic_array<std::pair<const char*, const float*>> floats(kMemTempAlloc);
    SortedByName(m_Floats, floats);
    for (const auto& e : floats)
        saved.m_Floats.entries.push_back(StoredPropertyEntry<float>{SavedPropertyName{e.first}, *e.second});
    dynamic_array<std::pair<const char*, const ColorRGBA*>> colors(kMemTempAlloc);
    SortedByName(m_Colors, colors);
    for (const auto& e : colors)
        saved.m_Colors.entries.push_back(StoredPropertyEntry<ColorRGBA>{SavedPropertyName{e.first}, *e.second});
}

void Material::TakeStoredTags(const StoredMap<StoredTagEntry>& tags)
{
    if (!tags.found)
        return;
    // A tag name that occurs twice keeps its last value, whereas for properties the first one
    // wins.
    core::map<core::string, core::string, kMemShader> texts;
    for (const StoredTagEntry& entry : tags.entries)
        texts[entry.first] = entry.second;
    m_StringTagMap.clear();
    for (const auto& pair : texts)
        m_StringTagMap[GetShaderTagID(pair.first.c_str())] = GetShaderTagID(pair.second.c_str());
}

// Each of the three maps is replaced on its own, and only if the data contained it. The sheet
// keeps its old values until PostLoadAwake rebuilds it.
void Material::TakeStoredProperties(StoredSavedProperties& saved)
{
    TakeMap(saved.m_TexEnvs, m_TexEnvs,
            [](const StoredTexEnv& stored)
            {
                SavedTexEnv env;
                env.texture = stored.m_Texture;
                env.scale = stored.m_Scale;
                env.offset = stored.m_Offset;
                return env;
            },
            false);
    TakeMap(saved.m_Floats, m_Floats, [](float value) { return value; }, false);
    TakeMap(saved.m_Colors, m_Colors, [](const ColorRGBA& value) { return value; }, false);
}
} // namespace Vexel

// Makes a registered, ready material without a shader of its own. Reset fills the saved maps, from
// the error shader if there is one, and PostLoadAwake then builds the sheet from them, so the two
// must run in this order.
Vexel::Material* CreateMaterialFromCode(int32_t awakeMode, MemoryLabel label)
{
    Vexel::Material* material = VexelNew<Vexel::Material>(label, label);
    Object::AllocateAndRegisterInstanceID(material);
    material->Reset();
    material->PostLoadAwake(awakeMode);
    return material;
}

// One material shared by all callers, so values left by an earlier user may still be set. It
// starts without a shader and resolves to the error shader until it gets one; that is expected
// here, hence the silenced report.
Vexel::Material* GetSharedScratchMaterial()
{
    if (gScratchMaterial == nullptr)
    {
        gScratchMaterial = CreateMaterialFromCode(4, kMemBaseObject);
        gScratchMaterial->SetHideFlags(kEngineHideFlags);
        gScratchMaterial->SilenceErrorShaderReport();
    }
    return gScratchMaterial;
}

Vexel::Material* GetDefaultStandardMaterial()
{
    if (gDefaultStandardMaterial == nullptr)
    {
        Shader* shader = nullptr;
        if (ScriptMapper* mapper = GetScriptMapperPtr())
            shader = mapper->FindShader("Standard");
        // Used when there is no mapper yet or it does not know the shader. The choice sticks: the
        // material is kept and "Standard" is not looked up again until it has been destroyed or
        // forgotten.
        if (shader == nullptr)
            shader = GetErrorShader();
        gDefaultStandardMaterial = CreateMaterialFromCode(4, kMemBaseObject);
        gDefaultStandardMaterial->SetHideFlags(kEngineHideFlags);
        gDefaultStandardMaterial->SetShader(shader);
    }
    return gDefaultStandardMaterial;
}
