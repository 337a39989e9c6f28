/*
 * Turns a shader's description text into its parsed runtime form and manages how long that form
 * lives. Awake, a new text, a deferred parse and a reload all take the same two steps: ParseText
 * builds the form, then PostLoadParsedForm prepares it and caches a shadow caster pass. Text that
 * gives no form falls back to gErrorForm, one form that many shaders point to, so ownership
 * depends on IsErrorForm. Trims and fallbacks requested during a frame are queued by instance ID
 * and carried out together in ProcessPendingShaderCleanup.
 */
#include "Runtime/Shaders/Assets/Shader.h"

#include <cstring>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Objects/BaseClasses/ClassRegistry.h"
#include "Runtime/Serialize/Loading/ResourceManager.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransfer.h"
#include "Runtime/Shaders/Assets/Material.h"
#include "Runtime/Shaders/Assets/PassApplication.h"
#include "Runtime/Shaders/Assets/ScriptMapper.h"
#include "Runtime/Shaders/ShaderDesc/ShaderParser.h"

namespace
{
Shader* gErrorShader = nullptr;
Shader* gClearShader = nullptr;
// Set by GetErrorShader from the error shader's own m_Parsed. While it is set, IsErrorForm keeps
// the destructor and ReleaseParsedForm from deleting it under the other shaders that point to it.
ShaderDesc::ParsedShader* gErrorForm = nullptr;
// Negative means no override, and GetShaderParseRenderer then asks the device.
int32_t gParseRenderer = -1;
dynamic_array<int32_t> gFallBackList(kMemShader);
dynamic_array<int32_t> gTrimList(kMemShader);

// The null check matters before the error form is loaded: without it, a shader with no form would
// equal the null gErrorForm and count as holding the error form.
bool IsErrorForm(const ShaderDesc::ParsedShader* form)
{
    return form != nullptr && form == gErrorForm;
}
} // namespace

int32_t GetShaderParseRenderer()
{
    if (gParseRenderer >= 0)
        return gParseRenderer;
    ShaderDesc::ShaderProgramDevice* device = ShaderDesc::GetShaderProgramDevice();
    return device != nullptr ? device->GetRenderer() : 4;
}

void SetShaderParseRenderer(int32_t renderer)
{
    gParseRenderer = renderer;
}

Shader::Shader(MemoryLabel label, ObjectCreationMode mode)
    : TextAsset(label), m_Parsed(gErrorForm), m_ShadowCasterPass(nullptr), m_ShadowCasterPassIndex(0),
      m_Dependencies(kMemShader), m_ShaderIsBaked(false), m_ParseDeferred(false)
{
    // In the skipped mode the shadow caster cache stays empty until a later PostLoadParsedForm
    // fills it.
    if (mode != kCreateObjectFromNonMainThread)
        PostLoadParsedForm();
}

Shader::~Shader()
{
    if (!IsErrorForm(m_Parsed) && m_Parsed != nullptr)
        VexelDelete(m_Parsed, kMemShader);
    m_Parsed = nullptr;
    // Forgetting the pointer makes the next GetErrorShader call look the resource up again instead
    // of returning a destroyed object.
    if (gErrorShader == this)
        gErrorShader = nullptr;
    if (gClearShader == this)
        gClearShader = nullptr;
}

IMPLEMENT_OBJECT_TRANSFERS(Shader)

void Shader::ReleaseParsedForm(bool markPending)
{
    if (m_Parsed != nullptr && !IsErrorForm(m_Parsed))
        VexelDelete(m_Parsed, kMemShader);
    m_Parsed = nullptr;
    // The cached pass belongs to the form just dropped and would dangle if it were kept.
    m_ShadowCasterPass = nullptr;
    m_ShadowCasterPassIndex = 0;
    // Passing false leaves an earlier pending mark as it was; only ParseText clears it.
    if (markPending)
        m_ParseDeferred = true;
}

void Shader::SwitchToErrorForm()
{
    ReleaseParsedForm(false);
    m_Parsed = gErrorForm;
}

// Drops the form ahead of the base cleanup, so the destructor later finds null and has nothing to
// delete.
void Shader::CleanupBeforeDestroy()
{
    ReleaseParsedForm(false);
    TextAsset::CleanupBeforeDestroy();
}

// Builds a new form from the text. The old form goes first, so m_Parsed is null while the parser
// runs. Callers follow up with PostLoadParsedForm, because the shadow caster cache is left empty
// here.
void Shader::ParseText(const char* text, size_t length)
{
    m_ParseDeferred = false;
    ReleaseParsedForm(false);

    // The parser works on a local list of IDs, so additions it makes do not reach m_Dependencies.
    dynamic_array<int32_t> shaderList(kMemShader);
    for (const PPtr<Shader>& dependency : m_Dependencies)
        shaderList.push_back(dependency.GetInstanceID());
    ShaderDesc::ShaderErrors errors;
    ShaderDesc::ParserShader* tree = nullptr;
    ShaderDesc::ShaderSourceOwner owner;
    owner.instanceID = GetInstanceID();
    owner.persistent = IsPersistent();
    ShaderDesc::ParsedShader* parsed = ShaderDesc::CreateShaderFromSource(
        text, length, &shaderList, m_ShaderIsBaked, &tree, errors, GetShaderParseRenderer(), &owner);
    // The syntax tree comes back separately from the runtime form and is owned here, whether or
    // not the parse gave a form.
    if (tree != nullptr)
        VexelDelete(tree, kMemShader);
    // The name comes from parser state shared between shaders, so it has to be read before another
    // shader is parsed. It is taken for a failed parse too, and the warning below prints it.
    m_ShaderName = ShaderDesc::GetCurrentShaderName();
    if (parsed == nullptr)
    {
        PrintToConsole("WARNING: Shader ");
        PrintToConsole("Unsupported: '%s' - Setting to default shader.\n", m_ShaderName.c_str());
        parsed = gErrorForm;
    }
    m_Parsed = parsed;
    // The parse messages are the data builder's to report; at run time they are dropped.
}

// Caches the first shadow caster pass in subshader order, which GetShadowCasterPass hands out for
// subshaders without a valid index of their own.
void Shader::PostLoadParsedForm()
{
    m_ShadowCasterPass = nullptr;
    m_ShadowCasterPassIndex = 0;
    if (m_Parsed == nullptr)
        return;
    // The error shader's own form gets its PostLoad before gErrorForm is set; shaders that merely
    // share that form must not run it again.
    if (!IsErrorForm(m_Parsed))
        m_Parsed->PostLoad();
    for (const ShaderDesc::SubShader* subShader : m_Parsed->subShaders)
    {
        const int32_t index = subShader->FindShadowCasterPass();
        if (index >= 0)
        {
            m_ShadowCasterPass = subShader->passes[index];
            m_ShadowCasterPassIndex = index;
            return;
        }
    }
}

void Shader::PostLoadAwake(int32_t awakeMode)
{
    TextAsset::PostLoadAwake(awakeMode);
    ParseText(GetScriptText().data(), GetScriptText().size());
    PostLoadParsedForm();
}

// Defers the parse: a shader without a form of its own is marked, and ParseIfPending does the work
// later. The error form is let go by plain assignment because it is shared.
void Shader::PostLoadOnLoadingThread()
{
    if (IsErrorForm(m_Parsed) || m_Parsed == nullptr)
    {
        m_Parsed = nullptr;
        m_ShadowCasterPass = nullptr;
        m_ShadowCasterPassIndex = 0;
        m_ParseDeferred = true;
    }
}

void Shader::ParseIfPending()
{
    if (!m_ParseDeferred)
        return;
    ParseText(GetScriptText().data(), GetScriptText().size());
    PostLoadParsedForm();
}

// The text is stored even when it does not parse; false then tells the caller that the shader has
// no usable form of its own.
bool Shader::SetScriptText(const core::string& text)
{
    AssignScriptText(text);
    ParseText(text.data(), text.size());
    PostLoadParsedForm();
    return IsSupported();
}

bool Shader::IsSupported() const
{
    return m_Parsed != nullptr && !IsErrorForm(m_Parsed);
}

int32_t Shader::GetActiveSubShaderIndex() const
{
    return m_Parsed != nullptr ? m_Parsed->activeSubShader : -1;
}

ShaderDesc::Pass* Shader::GetShadowCasterPass(int32_t subShaderIndex, int32_t& outPassIndex) const
{
    outPassIndex = 0;
    if (m_Parsed == nullptr || subShaderIndex < 0 || subShaderIndex >= m_Parsed->GetSubShaderCount())
        return nullptr;
    const ShaderDesc::SubShader& subShader = m_Parsed->GetSubShader(subShaderIndex);
    if (!subShader.castsShadows)
        return nullptr;
    // Of 3 passes, indices 0 to 2 select the subshader's own pass, while -1 or 3 fall back to the
    // cached one, which may belong to another subshader.
    if (subShader.shadowCasterPass < 0 || subShader.shadowCasterPass >= subShader.GetPassCount())
    {
        outPassIndex = m_ShadowCasterPassIndex;
        return m_ShadowCasterPass;
    }
    outPassIndex = subShader.shadowCasterPass;
    return subShader.passes[subShader.shadowCasterPass];
}

// Returns the first match in subshader order. A subshader that lacks the tag does not match, even
// for a tagValue of 0.
int32_t Shader::FindSubShaderWithTag(int32_t tagName, int32_t tagValue) const
{
    if (m_Parsed == nullptr)
        return -1;
    for (int32_t i = 0; i < m_Parsed->GetSubShaderCount(); ++i)
    {
        const ShaderTagMap& tags = m_Parsed->GetSubShader(i).tags;
        ShaderTagMap::const_iterator it = tags.find(tagName);
        if (it != tags.end() && it->second == tagValue)
            return i;
    }
    return -1;
}

bool Shader::IsBatchingDisabled(float lodFade) const
{
    if (m_Parsed == nullptr)
        return false;
    if (m_Parsed->batchingMode == ShaderDesc::kBatchingDisabled)
        return true;
    // With this mode, batching stops only during a fade: lodFade 0 gives false, 0.5 gives true.
    return m_Parsed->batchingMode == ShaderDesc::kBatchingDisabledLodFading && lodFade != 0.0f;
}

ShaderDesc::PropertySheet* Shader::MakeProperties() const
{
    return m_Parsed != nullptr ? m_Parsed->MakeProperties() : nullptr;
}

void Shader::RegisterClass()
{
    if (GetClassRTTI(TextAsset::kClassID) == nullptr)
        TextAsset::RegisterClass();
    RegisterClassRTTI(kClassID, TextAsset::kClassID, "Shader", (int32_t)sizeof(Shader), &Shader::Produce, false);
    ShaderDesc::SetShaderLookupFunction(&FindShaderForRuntime);
    ShaderDesc::InstallShaderDeviceSide();
}

void Shader::InitializeClass()
{
    GetGraphicsResourceRecreators().reloadAllShaderPrograms = &ReloadAllShaders;
}

// The hook is removed only if it is still this one, so a function installed by other code stays in
// place.
void Shader::CleanupClass()
{
    if (GetGraphicsResourceRecreators().reloadAllShaderPrograms == &ReloadAllShaders)
        GetGraphicsResourceRecreators().reloadAllShaderPrograms = nullptr;
}

Object* Shader::Produce(MemoryLabel label, ObjectCreationMode mode)
{
    return VexelNew<Shader>(label, label, mode);
}

// ---------------------------------------------------------------------------------------------
Shader* GetErrorShader()
{
    if (gErrorShader != nullptr)
        return gErrorShader;
    gErrorShader = ResourceManager::GetBuiltinResource<Shader>("Internal-ErrorShader.shader");
    // The error shader may still be waiting for its parse, so that is done before its form is
    // taken. With gErrorForm null there is nothing to fall back to, and a failed parse leaves a
    // null form, hence the second check.
    if (gErrorShader != nullptr && gErrorForm == nullptr)
    {
        gErrorShader->ParseIfPending();
        if (gErrorShader->GetParsedForm() != nullptr)
            gErrorForm = gErrorShader->GetParsedForm();
    }
    return gErrorShader;
}

Shader* GetClearShader()
{
    if (gClearShader == nullptr)
        gClearShader = ResourceManager::GetBuiltinResource<Shader>("Internal-Clear.shader");
    return gClearShader;
}

ShaderDesc::ParsedShader* GetErrorShaderForm()
{
    return gErrorForm;
}

// Keeps the ID rather than the pointer, so a shader destroyed before the queue is processed can be
// skipped.
void QueueShaderFallBack(Shader* shader)
{
    gFallBackList.push_back(shader != nullptr ? shader->GetInstanceID() : 0);
}

void QueueShaderTrim(Shader* shader)
{
    gTrimList.push_back(shader != nullptr ? shader->GetInstanceID() : 0);
}

void ProcessPendingShaderCleanup()
{
    if (gFallBackList.empty() && gTrimList.empty())
        return;
    // Trims come before fallbacks: a shader left with no subshaders joins the fallback list and is
    // switched in the same call.
    for (int32_t id : gTrimList)
    {
        Shader* shader = PPtr<Shader>(id);
        // The error form must not be trimmed, as that would change it for the other shaders
        // sharing it.
        if (shader == nullptr || shader->GetParsedForm() == nullptr || shader->GetParsedForm() == gErrorForm)
            continue;
        shader->GetParsedForm()->RemoveUnsupportedSubShaders();
        if (shader->GetParsedForm()->subShaders.empty())
            gFallBackList.push_back(id);
    }
    gTrimList.clear();
    for (size_t i = 0; i < gFallBackList.size(); ++i)
    {
        Shader* shader = PPtr<Shader>(gFallBackList[i]);
        if (shader == nullptr || (shader->GetParsedForm() == gErrorForm && gErrorForm != nullptr))
            continue;
        shader->SwitchToErrorForm();
    }
    gFallBackList.clear();
}

void ReloadAllShaders()
{
    dynamic_array<Object*> shaders(kMemTempAlloc);
    FindObjectsOfType(ClassID::Shader, shaders, false);
    // All forms are dropped and marked pending before the first parse, so a parse that looks up
    // another shader cannot meet its old form.
    for (Object* object : shaders)
    {
        Shader* shader = static_cast<Shader*>(object);
        if (shader->GetParsedForm() != gErrorForm || gErrorForm == nullptr)
            shader->ReleaseParsedForm(true);
    }
    for (Object* object : shaders)
    {
        Shader* shader = static_cast<Shader*>(object);
        // Parsing it again would give it a form separate from the gErrorForm other shaders hold.
        if (shader == gErrorShader)
            continue;
        shader->ParseText(shader->GetScriptText().data(), shader->GetScriptText().size());
        shader->PostLoadParsedForm();
    }
    dynamic_array<Object*> materials(kMemTempAlloc);
    FindObjectsOfType(ClassID::Material, materials, false);
    for (Object* object : materials)
        static_cast<Vexel::Material*>(object)->MarkStateHashesDirty();
}

void CleanupShaderRuntime()
{
    ShaderDesc::ParsedShader* form = gErrorForm;
    gErrorForm = nullptr;
    dynamic_array<Object*> shaders(kMemTempAlloc);
    FindObjectsOfType(ClassID::Shader, shaders, false);
    for (Object* object : shaders)
    {
        Shader* shader = static_cast<Shader*>(object);
        if (shader->GetParsedForm() == form && form != nullptr)
            shader->ReleaseParsedForm(false);
    }
    if (form != nullptr)
        VexelDelete(form, kMemShader);
    gErrorShader = nullptr;
    gClearShader = nullptr;
    gFallBackList.clear();
    gTrimList.clear();
    ShaderDesc::SetCurrentShaderName("");
}
