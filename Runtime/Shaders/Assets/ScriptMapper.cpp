/*
 * Keeps the table of shader names and answers lookups by name. Shaders are added by instance ID,
 * and each addition sorts the list, drops duplicates and rebuilds the name index that searches
 * use. A search tries the given name first and then its modern replacement from a fixed table. The
 * free functions at the end add what the shader runtime needs: they parse a pending shader once it
 * is found, keep the current shader name intact and record the shader in a dependency list. With
 * searchListOnly they look through that list instead of the mapper.
 */
#include "Runtime/Shaders/Assets/ScriptMapper.h"

#include <algorithm>
#include <cstring>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Objects/BaseClasses/ClassRegistry.h"
#include "Runtime/Objects/Managers/ManagerContext.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransfer.h"
#include "Runtime/Shaders/Assets/Shader.h"
#include "Runtime/Shaders/ShaderDesc/ShaderParser.h"

namespace
{
// Both pointers refer to string literals, so a translated name can be returned without a copy.
struct OldShaderName
{
    const char* oldName;
    const char* newName;
};

// Searched in order; some old names begin with a space.
const OldShaderName kOldShaderNames[] = {
    {"Diffuse", "Legacy Shaders/Diffuse"},
    {"Bumped Specular", "Legacy Shaders/Bumped Specular"},
    {"Bumped Diffuse", "Legacy Shaders/Bumped Diffuse"},
    {"VertexLit", "Legacy Shaders/VertexLit"},
    {"Parallax Specular", "Legacy Shaders/Parallax Specular"},
    {"Parallax Diffuse", "Legacy Shaders/Parallax Diffuse"},
    {"Specular", "Legacy Shaders/Specular"},
    {"Diffuse Detail", "Legacy Shaders/Diffuse Detail"},
    {"Decal", "Legacy Shaders/Decal"},
    {"Reflective/Bumped Diffuse", "Legacy Shaders/Reflective/Bumped Diffuse"},
    {"Reflective/VertexLit", "Legacy Shaders/Reflective/VertexLit"},
    {"Reflective/Parallax Specular", "Legacy Shaders/Reflective/Parallax Specular"},
    {"Reflective/Parallax Diffuse", "Legacy Shaders/Reflective/Parallax Diffuse"},
    {"Reflective/Specular", "Legacy Shaders/Reflective/Specular"},
    {"Reflective/Diffuse", "Legacy Shaders/Reflective/Diffuse"},
    {"Reflective/Bumped VertexLit", "Legacy Shaders/Reflective/Bumped VertexLit"},
    {"Reflective/Bumped Specular", "Legacy Shaders/Reflective/Bumped Specular"},
    {"Reflective/Bumped Unlit", "Legacy Shaders/Reflective/Bumped Unlit"},
    {"Self-Illumin/Bumped Diffuse", "Legacy Shaders/Self-Illumin/Bumped Diffuse"},
    {"Self-Illumin/Parallax Specular", "Legacy Shaders/Self-Illumin/Parallax Specular"},
    {"Self-Illumin/Parallax Diffuse", "Legacy Shaders/Self-Illumin/Parallax Diffuse"},
    {"Self-Illumin/Specular", "Legacy Shaders/Self-Illumin/Specular"},
    {"Self-Illumin/Diffuse", "Legacy Shaders/Self-Illumin/Diffuse"},
    {"Self-Illumin/Bumped Specular", "Legacy Shaders/Self-Illumin/Bumped Specular"},
    {"Self-Illumin/VertexLit", "Legacy Shaders/Self-Illumin/VertexLit"},
    {"Transparent/Bumped Diffuse", "Legacy Shaders/Transparent/Bumped Diffuse"},
    {"Transparent/VertexLit", "Legacy Shaders/Transparent/VertexLit"},
    {"Transparent/Parallax Specular", "Legacy Shaders/Transparent/Parallax Specular"},
    {"Transparent/Parallax Diffuse", "Legacy Shaders/Transparent/Parallax Diffuse"},
    {"Transparent/Specular", "Legacy Shaders/Transparent/Specular"},
    {"Transparent/Diffuse", "Legacy Shaders/Transparent/Diffuse"},
    {"Transparent/Bumped Specular", "Legacy Shaders/Transparent/Bumped Specular"},
    {"Transparent/Cutout/VertexLit", "Legacy Shaders/Transparent/Cutout/VertexLit"},
    {"Transparent/Cutout/Soft Edge Unlit", "Legacy Shaders/Transparent/Cutout/Soft Edge Unlit"},
    {"Transparent/Cutout/Specular", "Legacy Shaders/Transparent/Cutout/Specular"},
    {"Transparent/Cutout/Diffuse", "Legacy Shaders/Transparent/Cutout/Diffuse"},
    {"Transparent/Cutout/Bumped Specular", "Legacy Shaders/Transparent/Cutout/Bumped Specular"},
    {"Transparent/Cutout/Bumped Diffuse", "Legacy Shaders/Transparent/Cutout/Bumped Diffuse"},
    {"RenderFX/Skybox Cubed", "Skybox/Cubemap"},
    {"RenderFX/Skybox", "Skybox/6 Sided"},
    {" VertexLit", "Legacy Shaders/VertexLit"},
    {" Diffuse", "Legacy Shaders/Diffuse"},
    {" Glossy", "Legacy Shaders/Specular"},
    {" Bumped", "Legacy Shaders/Bumped Diffuse"},
    {" BumpedSpecular", "Legacy Shaders/Bumped Specular"},
    {"ParallaxBump/Diffuse", "Legacy Shaders/Parallax Diffuse"},
    {"ParallaxBump/Specular", "Legacy Shaders/Parallax Specular"},
    {"Alpha/VertexLit", "Legacy Shaders/Transparent/VertexLit"},
    {"Alpha/Diffuse", "Legacy Shaders/Transparent/Diffuse"},
    {"Alpha/Glossy", "Legacy Shaders/Transparent/Specular"},
    {"Alpha/Bumped", "Legacy Shaders/Transparent/Bumped Diffuse"},
    {"Alpha/BumpedSpecular", "Legacy Shaders/Transparent/Bumped Specular"},
    {"ParallaxBump/AlphaDiffuse", "Legacy Shaders/Transparent/Parallax Diffuse"},
    {"ParallaxBump/AlphaSpecular", "Legacy Shaders/Transparent/Parallax Specular"},
    {"Reflective/Glossy", "Legacy Shaders/Reflective/Specular"},
    {"Reflective/Bumped", "Legacy Shaders/Reflective/Bumped Diffuse"},
    {"Reflective/BumpedSpecular", "Legacy Shaders/Reflective/Bumped Specular"},
    {"ParallaxBump/ReflectDiffuse", "Legacy Shaders/Reflective/Parallax Diffuse"},
    {"ParallaxBump/ReflectSpecular", "Legacy Shaders/Reflective/Parallax Specular"},
    {"Lightmapped/Glossy", "Legacy Shaders/Lightmapped/Specular"},
    {"Lightmapped/Bumped", "Legacy Shaders/Lightmapped/Bumped Diffuse"},
    {"Lightmapped/BumpedSpecular", "Legacy Shaders/Lightmapped/Bumped Specular"},
    {"Lightmapped/VertexLit", "Legacy Shaders/Lightmapped/VertexLit"},
    {"Lightmapped/Diffuse", "Legacy Shaders/Lightmapped/Diffuse"},
    {"Lightmapped/Specular", "Legacy Shaders/Lightmapped/Specular"},
    {"Lightmapped/Bumped Diffuse", "Legacy Shaders/Lightmapped/Bumped Diffuse"},
    {"Lightmapped/Bumped Specular", "Legacy Shaders/Lightmapped/Bumped Specular"},
    {"Diffuse Fast", "Legacy Shaders/Diffuse Fast"},
    {"Self-Illumin/Glossy", "Legacy Shaders/Self-Illumin/Specular"},
    {"Self-Illumin/Bumped", "Legacy Shaders/Self-Illumin/Bumped Diffuse"},
    {"Self-Illumin/BumpedSpecular", "Legacy Shaders/Self-Illumin/Bumped Specular"},
    {"ParallaxBump/IlluminDiffuse", "Legacy Shaders/Self-Illumin/Parallax Diffuse"},
    {"ParallaxBump/IlluminSpecular", "Legacy Shaders/Self-Illumin/Parallax Specular"},
    {" DiffuseDetail", "Legacy Shaders/Diffuse Detail"},
    {" Diffuse (fast)", "Legacy Shaders/Diffuse Fast"},
    {" Decal", "Legacy Shaders/Decal"},
    {"Hidden/TerrainEngine/Splatmap/Lightmap-FirstPass", "Nature/Terrain/Diffuse"},
    {"Hidden/TerrainEngine/Splatmap/Lightmap-AddPass", "Hidden/TerrainEngine/Splatmap/Diffuse-AddPass"},
};

// Used as a whole mask: a shader counts as hidden only if all of these bits are set. Flags of 60
// have all but the lowest one and do not count.
constexpr int32_t kHiddenShaderFlags = 61;
} // namespace

// Compares exactly, including case and leading spaces, so " Glossy" gives "Legacy
// Shaders/Specular" but "glossy" gives null. Null means that there is no replacement, not that the
// shader is missing. The result is not translated a second time.
const char* TranslateOldShaderName(const char* name)
{
    if (name == nullptr)
        return nullptr;
    for (const OldShaderName& entry : kOldShaderNames)
    {
        if (std::strcmp(entry.oldName, name) == 0)
            return entry.newName;
    }
    return nullptr;
}

// Restores the rules the lookups rely on: entries sorted by instance ID, one per ID, and an index
// that matches them. Call it after any change to objectToName.
void NameToObjectMap::Normalize()
{
    // The sort must be stable: of several entries with one ID the earliest stays in front, and the
    // loop below keeps that one. IDs 7, 3, 7 become 3, 7 with the name of the first 7.
    std::stable_sort(objectToName.begin(), objectToName.end(),
                     [](const ShaderNameEntry& a, const ShaderNameEntry& b)
                     { return a.first.GetInstanceID() < b.first.GetInstanceID(); });
    size_t kept = 0;
    for (size_t i = 0; i < objectToName.size(); ++i)
    {
        // After sorting, equal IDs are neighbours, so comparing with the last kept entry finds
        // each duplicate.
        if (kept > 0 && objectToName[kept - 1].first.GetInstanceID() == objectToName[i].first.GetInstanceID())
            continue;
        if (kept != i)
            objectToName[kept] = objectToName[i];
        ++kept;
    }
    objectToName.resize_initialized(kept);
    // Rebuilt from nothing, so names of dropped entries disappear too. Several shaders may share a
    // name, and each gets its own index entry.
    nameIndex.clear();
    for (const ShaderNameEntry& entry : objectToName)
        nameIndex.emplace(entry.second, entry.first.GetInstanceID());
}

// The first name given to an ID stays: adding ID 7 again under another name changes nothing. Each
// new entry sorts and indexes the whole list again, so the index is current as soon as this
// returns.
void NameToObjectMap::Add(int32_t shaderID, const core::string& name)
{
    for (ShaderNameEntry& entry : objectToName)
    {
        if (entry.first.GetInstanceID() == shaderID)
            return;
    }
    ShaderNameEntry entry;
    entry.first = PPtr<Shader>(shaderID);
    entry.second = name;
    objectToName.push_back(entry);
    Normalize();
}

ScriptMapper::ScriptMapper(MemoryLabel label) : GlobalGameManager(label) {}

ScriptMapper::~ScriptMapper() {}

IMPLEMENT_OBJECT_TRANSFERS(ScriptMapper)

void ScriptMapper::AddShader(Shader* shader, const core::string& name)
{
    // The name comes from the caller and is stored beside the ID, so a later search need not load
    // the shader to compare names.
    if (shader != nullptr)
        m_Shaders.Add(shader->GetInstanceID(), name);
}

// Chooses among all shaders with this name. The first one found is a stand-by, and each one that
// is not fully hidden replaces it. With hidden, visible, hidden the visible one wins; with two
// visible ones the later wins; if all are hidden the first is returned.
Shader* ScriptMapper::FindInNameIndex(const core::string& name) const
{
    Shader* candidate = nullptr;
    auto range = m_Shaders.nameIndex.equal_range(name);
    for (auto it = range.first; it != range.second; ++it)
    {
        Shader* shader = PPtr<Shader>(it->second);
        // An ID whose shader cannot be resolved is skipped, so a stale entry does not block a
        // usable one of the same name.
        if (shader == nullptr)
            continue;
        if (candidate == nullptr || (shader->GetHideFlags() & kHiddenShaderFlags) != kHiddenShaderFlags)
            candidate = shader;
    }
    return candidate;
}

// The given name goes first, so a project's own shader called "Diffuse" wins over "Legacy
// Shaders/Diffuse". The replacement is tried only when nothing was found.
Shader* ScriptMapper::FindShader(const char* name) const
{
    if (name == nullptr)
        return nullptr;
    if (Shader* shader = FindInNameIndex(name))
        return shader;
    const char* newName = TranslateOldShaderName(name);
    return newName != nullptr ? FindInNameIndex(newName) : nullptr;
}

void ScriptMapper::RegisterClass()
{
    // The base class is registered first, since the entry below names it as its parent. The check
    // keeps it from being registered twice.
    if (GetClassRTTI(GlobalGameManager::kClassID) == nullptr)
        GlobalGameManager::RegisterClass();
    RegisterClassRTTI(kClassID, GlobalGameManager::kClassID, "ScriptMapper", (int32_t)sizeof(ScriptMapper),
                      &ScriptMapper::Produce, false);
}

void ScriptMapper::RegisterClassCallbacks()
{
    ::RegisterClassCallbacks(kClassID, &ScriptMapper::RegisterClass, nullptr, nullptr, nullptr);
}

Object* ScriptMapper::Produce(MemoryLabel label, ObjectCreationMode)
{
    // The label is passed twice: once for the allocation and once for the constructor.
    return VexelNew<ScriptMapper>(label, label);
}

// Null when the manager is absent or is of another type, so callers have to check.
ScriptMapper* GetScriptMapperPtr()
{
    return dynamic_cast<ScriptMapper*>(GetManagerPtrFromContext(kManagerScriptMapper));
}

// Finds a shader by name, makes sure it is parsed and, for a search through the mapper, notes its
// ID in list. The current shader name is the same after the call as before it.
Shader* FindShaderAndRecordDependency(const char* name, dynamic_array<int32_t>* list, bool searchListOnly)
{
    if (name == nullptr)
        return nullptr;
    // Parsing a pending shader overwrites the current shader name the caller's messages quote.
    const core::string savedName = ShaderDesc::GetCurrentShaderName();
    Shader* result = nullptr;
    if (searchListOnly)
    {
        const char* newName = TranslateOldShaderName(name);
        // A null list simply gives no result. The old and new names are checked together for each
        // entry, so list order decides: with "Legacy Shaders/Diffuse" before "Diffuse", a search
        // for "Diffuse" returns the former. FindShader() would prefer the exact name.
        for (size_t i = 0; list != nullptr && i < list->size() && result == nullptr; ++i)
        {
            Shader* shader = PPtr<Shader>((*list)[i]);
            if (shader == nullptr)
                continue;
            // Parsed before its name is read, so the comparison uses the name as it stands after
            // parsing.
            shader->ParseIfPending();
            const core::string& declared = shader->GetIdentifyingName();
            if (declared == name || (newName != nullptr && declared == newName))
                result = shader;
        }
    }
    else if (ScriptMapper* mapper = GetScriptMapperPtr())
        result = mapper->FindShader(name);
    // Restored here because the early return follows, and again below because parsing the result
    // can change the name once more.
    ShaderDesc::SetCurrentShaderName(savedName.c_str());
    if (result == nullptr)
        return nullptr;
    result->ParseIfPending();
    ShaderDesc::SetCurrentShaderName(savedName.c_str());
    // A search through the list adds nothing, as its result is already in there. Otherwise the ID
    // is added once, however often the shader is looked up.
    if (!searchListOnly && list != nullptr)
    {
        const int32_t id = result->GetInstanceID();
        if (std::find(list->begin(), list->end(), id) == list->end())
            list->push_back(id);
    }
    return result;
}

// Wraps the lookup for the shader runtime, which gets the parsed form and not the shader object.
// Here found says only that a shader exists; parsed is whatever form that shader has after the
// lookup.
ShaderDesc::ShaderLookupResult FindShaderForRuntime(const char* name, dynamic_array<int32_t>* list,
                                                    bool searchListOnly)
{
    ShaderDesc::ShaderLookupResult result;
    Shader* shader = FindShaderAndRecordDependency(name, list, searchListOnly);
    if (shader != nullptr)
    {
        result.found = true;
        result.parsed = shader->GetParsedForm();
    }
    return result;
}
