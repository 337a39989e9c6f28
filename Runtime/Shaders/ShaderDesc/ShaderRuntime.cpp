/*
 * Turns a parse tree into the runtime form of a shader: subshaders that hold passes, and passes
 * that hold render state and one program per stage. CreateShaderFromSource parses and builds;
 * building appends the fallback's subshaders, prunes what the device cannot run and gathers the
 * properties the state refers to. PostLoad must then run to settle the active subshader, queue and
 * batching mode. Passes are reference-counted and can be shared between shaders through UsePass
 * and fallbacks, while a subshader belongs to one shader. Other shaders are reached through an
 * installed lookup function.
 */
#include "Runtime/Shaders/ShaderDesc/ShaderRuntime.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Misc/HookTables.h"
#include "Runtime/GfxTypes/GraphicsCaps.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderDesc/PropertySheet.h"
#include "Runtime/Shaders/ShaderDesc/ShaderParser.h"
#include "Runtime/Shaders/ShaderDesc/TexEnv.h"

namespace ShaderDesc
{
namespace
{
ShaderLookupFunction gLookup = nullptr;
ShaderRuntimeDeviceHooks gDeviceHooks;
HookTableState gShaderDeviceHooksTable("ShaderRuntimeDeviceHooks");

const ShaderRuntimeDeviceHooks& ShaderDeviceHooks()
{
    // Reading the table through this accessor puts the installation check ahead of each use.
    gShaderDeviceHooksTable.CheckInstalled();
    return gDeviceHooks;
}
// The starting value excludes no subshader; PostLoad applies this limit to shaders whose own
// maximumLOD is -1.
int32_t gGlobalMaximumLOD = INT32_MAX;

StateValue FromParser(const ParserValue& v)
{
    // A property reference wins over the literal, whose value is then discarded and stored as 0.
    if (v.propertyID != -1)
        return StateValue(0.0f, v.propertyID);
    return StateValue(v.value, -1);
}

bool HasTagValue(const ShaderTagMap& tags, int32_t name, const char* value)
{
    ShaderTagMap::const_iterator it = tags.find(name);
    return it != tags.end() && it->second == GetShaderTagID(value);
}

// A value that refers to a property is never a literal, whatever number it carries.
bool IsLiteral(const StateValue& v, float value)
{
    return v.propertyID == -1 && v.value == value;
}

// State values are codes; a property-referring value counts as its default here (it is
// resolved per material when state sets are built).
int32_t Code(const StateValue& v, int32_t fallback)
{
    if (v.propertyID != -1)
        return fallback;
    float f = v.value;
    // Written as a negated range test so that NaN, which fails both comparisons, also takes the
    // fallback. Converting a float outside the int32 range would be undefined. The upper bound is
    // exclusive because 2147483648 is exact as a float and 2147483647 is not.
    if (!(f >= -2147483648.0f && f < 2147483648.0f))
        return fallback;
    return (int32_t)f;
}

bool IsBuiltinID(int32_t id)
{
    FastPropertyName n;
    n.index = id;
    return n.IsBuiltin();
}

FastPropertyName NameOf(int32_t id)
{
    FastPropertyName n;
    n.index = id;
    return n;
}

const char* CurrentName()
{
    return GetCurrentShaderName();
}
} // namespace

void SetShaderLookupFunction(ShaderLookupFunction function)
{
    gLookup = function;
}

ShaderLookupResult LookupShaderByName(const char* name, dynamic_array<int32_t>* shaderList, bool searchListOnly)
{
    // With no lookup installed, or no name, the caller gets a default-constructed result and
    // nothing is called.
    if (gLookup == nullptr || name == nullptr)
        return ShaderLookupResult();
    return gLookup(name, shaderList, searchListOnly);
}

int32_t GetGlobalMaximumLOD()
{
    return gGlobalMaximumLOD;
}

void SetGlobalMaximumLOD(int32_t lod)
{
    gGlobalMaximumLOD = lod;
}

void SetShaderRuntimeDeviceHooks(const ShaderRuntimeDeviceHooks& hooks)
{
    gShaderDeviceHooksTable.MarkInstalled();
    gDeviceHooks = hooks;
}

// ---------------------------------------------------------------------------------------------
ShaderState::ShaderState()
    : unsupportedKeywordSets(kMemShader), referencedProperties(kMemShader)
{
}

// Each filled slot holds one reference, taken in SetProgram, and gives it back here.
ShaderState::~ShaderState()
{
    for (Program*& program : programs)
    {
        if (program != nullptr)
            program->Release();
        program = nullptr;
    }
}

void ShaderState::SetProgram(int32_t slot, Program* program)
{
    if (program == nullptr || slot < 0 || slot >= kProgramSlotCount)
        return;
    // A program without usable variants is not stored, but the flag makes IsBlendSupported, and so
    // the whole pass, report unsupported.
    if (!program->HasSubPrograms())
    {
        hasUnsupportedProgram = true;
        return;
    }
    // The sets rejected in this stage are pooled with those of the other stages for
    // FinishPrograms.
    for (const ShaderKeywordSet& set : program->GetUnsupportedSets())
        unsupportedKeywordSets.push_back(set);
    // The new reference is taken before the old one is released, so setting the program that is
    // already in the slot cannot free it.
    program->AddRef();
    if (programs[slot] != nullptr)
        programs[slot]->Release();
    programs[slot] = program;
    program->UpdateShadowKeywordUsage();
}

// Removes every keyword set that one stage rejected from all stages, so that no stage keeps a
// variant whose partner is gone. If the fragment program rejected {A}, the vertex variant for {A}
// goes as well. It has to follow the last SetProgram call, and a stage left without variants makes
// the pass unsupported.
void ShaderState::FinishPrograms()
{
    if (unsupportedKeywordSets.empty())
        return;
    for (Program* program : programs)
    {
        if (program == nullptr)
            continue;
        program->RemoveSubPrograms(unsupportedKeywordSets);
        if (!program->HasSubPrograms())
            hasUnsupportedProgram = true;
    }
}

const ShaderStateSet* ShaderState::FindStateSet(int32_t key) const
{
    for (const ShaderStateSet& set : stateSets)
        if (set.key == key)
            return &set;
    return nullptr;
}

// Checks the pass's blend state against the device caps, after first failing any pass whose
// programs were found unusable. Factors and operations that refer to properties are judged by the
// fallback codes 1, 0 and 0, since their real values depend on the material.
bool ShaderState::IsBlendSupported() const
{
    if (hasUnsupportedProgram)
        return false;
    const GraphicsCaps& caps = GetGraphicsCaps();
    const int32_t src = Code(srcBlend, 1), dst = Code(dstBlend, 0);
    const int32_t srcA = Code(srcBlendAlpha, 1), dstA = Code(dstBlendAlpha, 0);
    const int32_t op = Code(blendOp, 0), opA = Code(blendOpAlpha, 0);
    // Same-side colour factors: every OpenGL ES device has them, the record carries no flag.
    if (!caps.hasSeparateAlphaBlend && (srcA != src || dstA != dst || opA != op))
        return false;
    // Colour and alpha operations are tested alike, so an unsupported operation on either side is
    // enough to fail the pass.
    for (int32_t o : {op, opA})
    {
        if (o == 1 && !caps.hasBlendSubtract)
            return false;
        if (o == 2 && !caps.hasBlendReverseSubtract)
            return false;
        if ((o == 3 || o == 4) && !caps.hasBlendMinMax)
            return false;
    }
    if (op >= 5 && op <= 20 && !caps.hasBlendLogicOps)
        return false;
    if (op >= 21 && op <= 35 && !caps.hasAdvancedBlend)
        return false;
    // An operation from 21 to 35 has to be the same for colour and alpha. With 21 for colour and 0
    // for alpha the pass fails even when the device has advanced blending.
    if (op != opA && ((op >= 21 && op <= 35) || (opA >= 21 && opA <= 35)))
        return false;
    return true;
}

// ---------------------------------------------------------------------------------------------
Pass::Pass(int32_t type) : passType(type) {}

// Passes can be held by several subshaders at once, through UsePass or a cloned fallback, so
// holders give up their reference here and the last one frees the pass.
void Pass::Release()
{
    if (--m_RefCount == 0)
    {
        Pass* self = this;
        VexelDelete(self, kMemShader);
    }
}

namespace
{
// Builds the program of one stage from its parsed variants, leaving out those the device cannot
// use, and adds the properties they read to the pass's set. The caller receives the creation
// reference and has to release it. The program can come back empty when every record was skipped;
// SetProgram then refuses it.
Program* CreateProgramFromParser(const ParserSubProgramList& list, int32_t slot, int32_t gpuProgramID,
                                 core::set<int32_t, kMemShader>* usedProperties)
{
    Program* program = VexelNew<Program>(kMemShader, (int32_t)list.size(), slot);
    program->SetPassValue(gpuProgramID);
    const GraphicsCaps& caps = GetGraphicsCaps();
    ShaderProgramDevice* device = GetShaderProgramDevice();
    const int32_t renderer = device != nullptr ? device->GetRenderer() : 4;
    bool first = true;
    for (const ParserSubProgram* record : list)
    {
        if (record == nullptr)
            continue;
        // Variants for native shadow maps are skipped where the device has none, except on the
        // null device, whose code is 4.
        if (renderer != 4 && !caps.hasNativeShadowMaps && record->keywords.IsEnabled(kKeywordShadowsNative))
            continue;
        // The Metal device keeps every program block: its own texts are the ones marked "metal_".
        if (renderer == kGfxRendererMetal && std::strncmp(record->programText.c_str(), "metal_", 6) != 0)
            continue;
        SubProgram* sub = VexelNew<SubProgram>(kMemShader, record->programText.c_str(), usedProperties);
        // The keywords must be in place before AddSubProgram, which copies them into its own
        // array.
        sub->SetKeywords(record->keywords);
        // Parameter names the programs read that are not the device's own count as used.
        for (const ParserVectorParam& p : record->vectorParams)
        {
            FastPropertyName n(p.name.c_str());
            if (!n.IsBuiltin())
                usedProperties->insert(n.index);
        }
        for (const ParserMatrixParam& p : record->matrixParams)
        {
            FastPropertyName n(p.name.c_str());
            if (!n.IsBuiltin())
                usedProperties->insert(n.index);
        }
        for (const ParserTextureParam& p : record->textureParams)
        {
            FastPropertyName n(p.name.c_str());
            if (!n.IsBuiltin())
                usedProperties->insert(n.index);
        }
        // The hook runs before any device program is made, so parameters or channels that the
        // device reports later replace what it filled in.
        if (ShaderDeviceHooks().fillSubProgram != nullptr)
            ShaderDeviceHooks().fillSubProgram(*sub, *record);
        // The first variant that passed the filters gets its device program now, which lets
        // AddSubProgram test it for support at load. For the others this is left to
        // FindSubProgram, on first use.
        if (first)
            sub->GetGpuProgram();
        first = false;
        program->AddSubProgram(sub);
    }
    return program;
}
} // namespace

// Copies the parsed state value by value, then builds the programs, the light mode and the default
// state set in that order. It returns null for a pass tagged Deferred on a device without deferred
// shading; the caller leaves such a pass out and keeps the subshader.
Pass* Pass::CreateFromParserPass(const ParserPass& source)
{
    if (!GetGraphicsCaps().hasDeferredShading && HasTagValue(source.tags, kTagLightMode, "Deferred"))
        return nullptr;
    Pass* pass = VexelNew<Pass>(kMemShader, kPassNormal);
    const ParserState& s = source.state;
    ShaderState& d = pass->state;
    d.srcBlend = FromParser(s.srcBlend);
    d.dstBlend = FromParser(s.dstBlend);
    d.srcBlendAlpha = FromParser(s.srcBlendAlpha);
    d.dstBlendAlpha = FromParser(s.dstBlendAlpha);
    d.blendOp = FromParser(s.blendOp);
    d.blendOpAlpha = FromParser(s.blendOpAlpha);
    d.colorMask = FromParser(s.colorMask);
    d.alphaToMask = FromParser(s.alphaToMask);
    d.zWrite = FromParser(s.zWrite);
    d.zTest = FromParser(s.zTest);
    d.cullMode = FromParser(s.cullMode);
    d.slopeScaledDepthBias = FromParser(s.offsetFactor);
    d.depthBias = FromParser(s.offsetUnits);
    // A literal offset of exactly 1, 1 on a ShadowCaster pass is replaced by 0, 0. An offset of 1,
    // 2, or one that refers to a property, is kept as written.
    if (IsLiteral(d.slopeScaledDepthBias, 1.0f) && IsLiteral(d.depthBias, 1.0f) && !source.tags.empty())
    {
        ShaderTagMap::const_iterator mode = source.tags.find(kTagLightMode);
        if (mode != source.tags.end() && mode->second == kTagShadowCaster)
            d.slopeScaledDepthBias = d.depthBias = StateValue(0.0f);
    }
    d.readMask = FromParser(s.stencilReadMask);
    d.writeMask = FromParser(s.stencilWriteMask);
    for (int32_t i = 0; i < 3; ++i)
    {
        d.stencil[i].comp = FromParser(s.stencil[i].comp);
        d.stencil[i].pass = FromParser(s.stencil[i].pass);
        d.stencil[i].fail = FromParser(s.stencil[i].fail);
        d.stencil[i].zFail = FromParser(s.stencil[i].zFail);
    }
    d.stencilRef = FromParser(s.stencilRef);
    if (d.stencilRef.propertyID != -1 && !IsBuiltinID(d.stencilRef.propertyID))
    {
        // The insertion reports true just for an id that is new to the set, so its 4 bytes are not
        // counted twice.
        if (pass->usedProperties.insert(d.stencilRef.propertyID).second)
            pass->usedPropertyBytes += 4;
    }
    d.gpuProgramID = s.gpuProgramID;

    pass->tags = source.tags;
    // Fixed-function lighting without a LightMode tag makes this a Vertex pass; an explicit tag is
    // left alone.
    if (s.lighting && pass->tags.find(kTagLightMode) == pass->tags.end())
        pass->tags[kTagLightMode] = kTagVertex;
    // The pass's own name takes precedence over the name held in its state.
    pass->name = !source.name.empty() ? source.name : s.name;

    for (int32_t slot = 1; slot < kProgramSlotCount; ++slot)
    {
        if (source.programs[slot] == nullptr)
            continue;
        Program* program = CreateProgramFromParser(*source.programs[slot], slot, s.gpuProgramID,
                                                   &pass->usedProperties);
        // SetProgram takes its own reference when it accepts the program. The release below gives
        // up the creation reference, which frees a program that was refused.
        d.SetProgram(slot, program);
        program->Release();
    }
    // This waits until all stages are set, because a set rejected by a later stage must also leave
    // the earlier ones.
    d.FinishPrograms();
    ComputeLightModeFromTags(pass->tags, d.lightMode, pass->requiresSoftVegetation);
    // Every pass has a default state set, resolved against the global sheet alone.
    if (ShaderDeviceHooks().buildDefaultStateSet != nullptr)
        ShaderDeviceHooks().buildDefaultStateSet(d);
    return pass;
}

Pass* Pass::CreateGrabPass(const ParserGrabPass& source)
{
    Pass* pass = VexelNew<Pass>(kMemShader, kPassGrab);
    pass->name = source.name;
    pass->tags = source.tags;
    // Without a texture name, grabTextureName keeps its default.
    if (!source.textureName.empty())
        pass->grabTextureName = FastPropertyName(source.textureName.c_str()).index;
    return pass;
}

// Tells whether the device can run the pass, and prints a message when a stage is missing. A
// normal pass needs a vertex program in slot 1, a fragment program in slot 2 and a supported blend
// state; a pass of an unknown type is unsupported.
bool Pass::IsSupported() const
{
    const GraphicsCaps& caps = GetGraphicsCaps();
    switch (passType)
    {
        case kPassGrab:
            return caps.hasRenderTextures && caps.npotRenderTextureSupport > 0 && caps.hasGrabPass;
        case kPassNormal:
            if (state.programs[1] == nullptr)
            {
                PrintToConsole("WARNING: Shader ");
                PrintToConsole("Unsupported: '%s' - Pass '%s' has no vertex shader\n", CurrentName(), name.c_str());
                return false;
            }
            if (state.programs[2] == nullptr)
            {
                PrintToConsole("WARNING: Shader ");
                PrintToConsole("Unsupported: '%s' - Pass '%s' has no fragment shader\n", CurrentName(),
                               name.c_str());
                return false;
            }
            return state.IsBlendSupported();
        default:
            return false;
    }
}

// ---------------------------------------------------------------------------------------------
SubShader::SubShader() : passes(kMemShader) {}

SubShader::~SubShader()
{
    // Passes are released and not deleted, as another subshader may still hold them.
    for (Pass* pass : passes)
        pass->Release();
}

namespace
{
// Appends the passes a UsePass names; false when it names none.
bool AppendUsePass(SubShader& subShader, const char* text, dynamic_array<int32_t>* shaderList, bool searchListOnly,
                   ShaderErrors& errors)
{
    // The split is at the last slash, because shader names may contain slashes themselves:
    // "Custom/Glow/BASE" gives shader "Custom/Glow" and pass "BASE". A text without a slash, or
    // with its last slash at the very start, leaves no shader name and is an error.
    const char* slash = std::strrchr(text, '/');
    if (slash == nullptr || slash == text)
    {
        ShaderString message("UsePass: unable to separate shader/passname part in '");
        message += text;
        message += "'";
        errors.AddError(message.c_str(), -1, false);
        return false;
    }
    const size_t nameLength = (size_t)(slash - text);
    if (nameLength > kMaxUsePassShaderName)
    {
        ShaderString message("UsePass: shader name too long in '");
        message += text;
        message += "'";
        errors.AddError(message.c_str(), -1, false);
        return false;
    }
    // The length test above guarantees that the name and its terminator fit into this buffer.
    char shaderName[kMaxUsePassShaderName + 1];
    std::memcpy(shaderName, text, nameLength);
    shaderName[nameLength] = '\0';
    const char* passName = slash + 1;

    // A shader without a runtime form yet (a reference back into a shader being parsed) is not found.
    ShaderLookupResult found = LookupShaderByName(shaderName, shaderList, searchListOnly);
    if (!found.found || found.parsed == nullptr || found.parsed->subShaders.empty())
        return false;
    bool added = false;
    // The search covers just the first subshader of the named shader, as that shader stands after
    // its own pruning.
    const SubShader& source = *found.parsed->subShaders[0];
    for (Pass* pass : source.passes)
    {
        // The names are compared case-sensitively, and each pass with this name is added, not just
        // the first.
        if (pass->name.size() == std::strlen(passName) && pass->name == passName)
        {
            // The pass is shared and not copied, so this subshader takes a reference of its own
            // for its destructor to release.
            pass->Retain();
            subShader.passes.push_back(pass);
            added = true;
        }
    }
    return added;
}
} // namespace

// Builds the passes in source order. A normal pass that cannot be created is left out, but a
// UsePass that adds nothing discards the whole subshader and returns null.
SubShader* SubShader::CreateFromParseTree(const ParserSubShader& source, dynamic_array<int32_t>* shaderList,
                                          bool searchListOnly, ShaderErrors& errors)
{
    SubShader* subShader = VexelNew<SubShader>(kMemShader);
    subShader->passes.reserve(source.passes.size());
    for (const ParserBasePass* base : source.passes)
    {
        if (base == nullptr)
            continue;
        switch (base->kind)
        {
            case kParserPassNormal:
                if (Pass* pass = Pass::CreateFromParserPass(*static_cast<const ParserPass*>(base)))
                    subShader->passes.push_back(pass);
                break;
            case kParserPassUse:
                if (!AppendUsePass(*subShader, static_cast<const ParserUsePass*>(base)->name.c_str(), shaderList,
                                   searchListOnly, errors))
                {
                    // The destructor releases the passes collected so far.
                    VexelDelete(subShader, kMemShader);
                    return nullptr;
                }
                break;
            case kParserPassGrab:
                subShader->passes.push_back(Pass::CreateGrabPass(*static_cast<const ParserGrabPass*>(base)));
                break;
            default:
                break;
        }
    }
    subShader->tags = source.tags;
    subShader->lod = source.lod;
    return subShader;
}

// Makes a new subshader that shares the same passes, with one more reference on each. The render
// path mask, the queue and the forward-add flags are not copied, because PostLoad works them out
// again for the shader that owns the copy.
SubShader* SubShader::Clone() const
{
    SubShader* copy = VexelNew<SubShader>(kMemShader);
    copy->passes.reserve(passes.size());
    for (Pass* pass : passes)
    {
        pass->Retain();
        copy->passes.push_back(pass);
    }
    copy->tags = tags;
    copy->lod = lod;
    copy->castsShadows = castsShadows;
    copy->shadowCasterPass = shadowCasterPass;
    return copy;
}

int32_t SubShader::FindShadowCasterPass() const
{
    for (size_t i = 0; i < passes.size(); ++i)
    {
        ShaderTagMap::const_iterator mode = passes[i]->tags.find(kTagLightMode);
        // The tag's text is compared in upper case, so "ShadowCaster" and "shadowcaster" both
        // match, unlike tests on tag ids elsewhere.
        if (mode != passes[i]->tags.end() && ToUpperCopy(GetShaderTagName(mode->second)) == "SHADOWCASTER")
            return (int32_t)i;
    }
    return -1;
}

// Matches are appended to the list, which is not cleared, and the pointers carry no reference of
// their own.
void SubShader::FindPassesByName(const char* name, dynamic_array<Pass*>& out) const
{
    for (Pass* pass : passes)
    {
        if (pass->name == name)
            out.push_back(pass);
    }
}

// Drops the passes the device cannot run, together with the other passes of their render path
// groups. False means the whole subshader is unusable, and the caller must delete it; it may
// already have lost some passes by then.
bool SubShader::RemoveUnsupportedPasses()
{
    bool removedAny = false;
    uint32_t removedGroups = 0;
    for (size_t i = 0; i < passes.size();)
    {
        Pass* pass = passes[i];
        // The light mode is brought up to date first, since the group removal below relies on it
        // for the passes that stay.
        ComputeLightModeFromTags(pass->tags, pass->state.lightMode, pass->requiresSoftVegetation);
        if (pass->IsSupported())
        {
            ++i;
            continue;
        }
        ShaderTagMap::const_iterator mode = pass->tags.find(kTagLightMode);
        // An unsupported pass with no LightMode tag, or with one of the vertex-lit modes, condemns
        // the whole subshader. Passes with other modes are removed singly and their group is
        // noted.
        if (mode == pass->tags.end() || mode->second == kTagVertex || mode->second == kTagVertexLM ||
            mode->second == kTagVertexLMRGBM)
            return false;
        // Each group is one bit: a lost pass of group 2 adds 1 << 2 = 4, and the second loop then
        // removes every remaining pass of group 2, even a supported one, so that no render path is
        // left half complete.
        removedGroups |= 1u << GetLightModeRenderPathGroup(pass->state.lightMode);
        pass->Release();
        // The next pass moves into position i, so the index is not advanced.
        passes.erase(passes.begin() + i);
        removedAny = true;
    }
    if (removedGroups != 0)
    {
        for (size_t i = 0; i < passes.size();)
        {
            if ((removedGroups & (1u << GetLightModeRenderPathGroup(passes[i]->state.lightMode))) != 0)
            {
                passes[i]->Release();
                passes.erase(passes.begin() + i);
            }
            else
                ++i;
        }
    }
    // Removing passes shifts the indices, so a recorded shadow caster index has to be looked up
    // again.
    if (removedAny && shadowCasterPass >= 0)
        shadowCasterPass = FindShadowCasterPass();
    if (!passes.empty())
        return true;
    // A subshader that had no passes to begin with ends up here too.
    PrintToConsole("WARNING: Shader ");
    PrintToConsole("Unsupported: '%s' - All passes removed\n", CurrentName());
    return false;
}

// Derives the render path mask, shadow flags, shadow caster index and queue from the passes and
// tags. It relies on the light modes set earlier and on the final pass list, so it belongs after
// pruning.
void SubShader::PostLoad()
{
    renderPathMask = 0;
    forwardAddShadows = false;
    hasVertexForwardOrPrePassPasses = false;
    bool sawAlways = false;
    for (Pass* pass : passes)
    {
        const int32_t m = pass->state.lightMode;
        switch (m)
        {
            case kLightModeVertex:
            case kLightModeVertexLM:
            case kLightModeVertexLMRGBM:
            case kLightModeForwardBase:
            case kLightModeForwardAdd:
            case kLightModePrePassBase:
            case kLightModePrePassFinal:
            case kLightModeDeferred:
                renderPathMask |= 1 << GetLightModeRenderPathGroup(m);
                // 0xD covers groups 0, 2 and 3. A subshader with passes in group 1 alone has mask
                // 2, and 2 & 0xD is 0, so the flag stays false.
                if ((renderPathMask & 0xD) != 0)
                    hasVertexForwardOrPrePassPasses = true;
                break;
            case kLightModeAlways:
                sawAlways = true;
                break;
            default:
                break;
        }
        if (m == kLightModeForwardAdd)
        {
            hasForwardAddPass = true;
            // Forward-add shadows are on when the pass has the shadow support tag, or when any of
            // its programs has a variant with a shadow keyword.
            bool shadows = pass->tags.find(kTagShadowSupport) != pass->tags.end();
            for (Program* program : pass->state.programs)
                shadows = shadows || (program != nullptr && program->UsesShadowKeywords());
            if (shadows)
                forwardAddShadows = true;
        }
    }
    // Passes with light mode Always set no bit themselves. When they are all there is, the
    // subshader serves groups 0 and 2, as 5 is 1 + 4; next to a pass with a path of its own they
    // change nothing.
    if (renderPathMask == 0 && sawAlways)
        renderPathMask = 5;
    shadowCasterPass = FindShadowCasterPass();
    if (HasTagValue(tags, kTagForceNoShadowCasting, "true"))
        castsShadows = false;
    // -1 stands for no queue of its own, and GetSubShaderRenderQueue then answers with the
    // shader's queue. An unreadable queue tag is logged and leaves it at -1.
    renderQueue = -1;
    ShaderTagMap::const_iterator queue = tags.find(kTagQueue);
    if (queue != tags.end())
    {
        int32_t value = -1;
        if (ParseRenderQueue(GetShaderTagName(queue->second), value))
            renderQueue = value;
        else
        {
            core::string message = core::string("Undefined Queue: '") + GetShaderTagName(queue->second) + "'";
            VEXEL_LOG_MODE(kLogModeError, message.c_str(), 0);
        }
    }
}

// ---------------------------------------------------------------------------------------------
ParsedShader::ParsedShader() : subShaders(kMemShader), stateProperties(kMemShader) {}

// The property sheet is reference-counted and gets a release, while the subshaders, clones
// included, belong to this shader and are deleted.
ParsedShader::~ParsedShader()
{
    if (defaultProperties != nullptr)
        defaultProperties->Release();
    for (SubShader* subShader : subShaders)
        VexelDelete(subShader, kMemShader);
}

// Returns a new sheet on each call, filled from the defaults when there are any, so changing it
// leaves the shader's own defaults alone.
PropertySheet* ParsedShader::MakeProperties() const
{
    if (defaultProperties == nullptr)
        return VexelNew<PropertySheet>(kMemShader, kMemShader);
    return VexelNew<PropertySheet>(kMemShader, kMemShader, *defaultProperties);
}

// Builds the properties, then the shader's own subshaders, then appends the fallback and finally
// prunes. It does not return null, and a shader with nothing usable comes back with an empty
// subshader list, which the caller has to check for.
ParsedShader* ParsedShader::CreateFromParseTree(const ParserShader& tree, dynamic_array<int32_t>* shaderList,
                                                bool searchListOnly, ShaderErrors& errors)
{
    ParsedShader* shader = VexelNew<ParsedShader>(kMemShader);
    // A shader that names itself as fallback gets a warning, and its fallbackName stays empty, so
    // ResolveFallback returns at once.
    if (!tree.fallbackName.empty() && tree.fallbackName == tree.name)
    {
        ShaderString message("can't fallback to the same shader name '");
        message += tree.name;
        message += "'";
        errors.AddError(message.c_str(), 0, true);
    }
    else
        shader->fallbackName = tree.fallbackName;
    shader->customEditorName = tree.customEditorName;
    shader->dependencies = tree.dependencies;

    PropertySheet* sheet = VexelNew<PropertySheet>(kMemShader, kMemShader);
    shader->defaultProperties = sheet;
    for (const ParserProperty& p : tree.properties)
    {
        FastPropertyName name(p.name.c_str());
        switch (p.type)
        {
            case kParserPropTexture:
                sheet->AddTexture(name, VexelNew<TexEnv>(kMemShader, p.defaultTexture.c_str(), p.textureDimension));
                break;
            case kParserPropFloat:
            // Ranges are stored as plain floats, with their default in the first element.
            case kParserPropRange:
                sheet->SetFloat(name, p.defaults[0]);
                break;
            case kParserPropColor:
            case kParserPropVector:
                sheet->SetVector(name, p.defaults[0], p.defaults[1], p.defaults[2], p.defaults[3]);
                break;
            default:
                break;
        }
        // Colours are marked for gamma in any case, other types just when they carry the gamma
        // attribute. The entry is looked up after the value was added, since the flag belongs to
        // the stored entry.
        if (p.type == kParserPropColor || (p.flags & kPropAttrGamma) != 0)
        {
            const int32_t entry = sheet->FindProperty(name);
            if (entry >= 0)
                sheet->SetGammaFlag(entry);
        }
    }

    for (const ParserSubShader* source : tree.subShaders)
    {
        if (source == nullptr)
            continue;
        if (SubShader* subShader = SubShader::CreateFromParseTree(*source, shaderList, searchListOnly, errors))
            shader->subShaders.push_back(subShader);
    }
    // The fallback has to come first: ResolveDependencies also prunes and collects state
    // properties, and both must cover the subshaders taken from the fallback.
    shader->ResolveFallback(shaderList, searchListOnly, tree.name);
    shader->ResolveDependencies(shaderList, searchListOnly);
    return shader;
}

void ParsedShader::ResolveFallback(dynamic_array<int32_t>* shaderList, bool searchListOnly,
                                   const ShaderString& ownName)
{
    if (fallbackName.empty())
        return;
    ShaderLookupResult found = LookupShaderByName(fallbackName.c_str(), shaderList, searchListOnly);
    // A missing fallback is printed but is not an error; the shader goes on with its own
    // subshaders.
    if (!found.found)
    {
        PrintToConsole("Shader '%s': fallback shader '%s' not found\n", CurrentName(), fallbackName.c_str());
        return;
    }
    // No runtime form yet: a cycle back into a shader being parsed, or one being reloaded.
    if (found.parsed == nullptr || found.parsed == this)
    {
        PrintToConsole("Shader '%s': failed to set fallback shader '%s'\n", CurrentName(), fallbackName.c_str());
        return;
    }
    // A chain of fallbacks that leads back here would copy this shader's subshaders into itself
    // again on every parse: refused. A shader on the way without a runtime form is being parsed, so
    // the chain has come back into the parse in progress.
    constexpr int32_t kMaxFallbackChain = 64;
    const ParsedShader* next = found.parsed;
    // If A falls back to B and B to A, parsing A finds B, whose fallback name equals A's own, and
    // B is refused. The limit also ends a loop among other shaders that never returns here; a
    // chain with 64 shaders that each name a further fallback is refused as well.
    for (int32_t step = 0; step < kMaxFallbackChain && next != nullptr && !next->fallbackName.empty(); ++step)
    {
        const ShaderLookupResult further =
            LookupShaderByName(next->fallbackName.c_str(), shaderList, searchListOnly);
        if (next->fallbackName == ownName || (further.found && further.parsed == nullptr) ||
            step == kMaxFallbackChain - 1)
        {
            PrintToConsole(
                "Shader '%s': fallback shader '%s' falls back to this shader again; it is not used\n",
                CurrentName(), fallbackName.c_str());
            return;
        }
        // A name that is not found ends the chain, and the fallback can then be used.
        next = further.found ? further.parsed : nullptr;
    }
    // The clones go behind the shader's own subshaders. PostLoad prefers the lowest suitable
    // index, so the fallback is used where the shader's own do not fit.
    subShaders.reserve(subShaders.size() + found.parsed->subShaders.size());
    for (const SubShader* subShader : found.parsed->subShaders)
        subShaders.push_back(subShader->Clone());
}

// Reports missing dependencies, prunes unsupported subshaders and then records which properties
// the state of the remaining passes refers to. A missing dependency is just printed.
void ParsedShader::ResolveDependencies(dynamic_array<int32_t>* shaderList, bool searchListOnly)
{
    for (const std::pair<ShaderString, ShaderString>& dependency : dependencies)
    {
        if (!LookupShaderByName(dependency.second.c_str(), shaderList, searchListOnly).found)
            PrintToConsole("Shader '%s': dependency '%s' shader '%s' not found\n", CurrentName(),
                           dependency.first.c_str(), dependency.second.c_str());
    }
    // Pruning comes first, so that removed passes add nothing to the property lists.
    RemoveUnsupportedSubShaders();
    for (SubShader* subShader : subShaders)
    {
        for (Pass* pass : subShader->passes)
        {
            ShaderState& s = pass->state;
            // A pass shared through UsePass or a fallback may have been through here for another
            // shader, so its list is rebuilt from the start.
            s.referencedProperties.clear();
            s.refersToUndeclared = false;
            // The stencil reference is not among these values; CreateFromParserPass has already
            // put it in the pass's usedProperties.
            const StateValue* values[] = {&s.srcBlend,   &s.dstBlend,        &s.srcBlendAlpha,     &s.dstBlendAlpha,
                                          &s.colorMask,  &s.alphaToMask,     &s.blendOp,           &s.blendOpAlpha,
                                          &s.zWrite,     &s.zTest,           &s.cullMode,          &s.depthBias,
                                          &s.slopeScaledDepthBias, &s.readMask,    &s.writeMask,
                                          &s.stencil[0].comp, &s.stencil[0].pass, &s.stencil[0].fail, &s.stencil[0].zFail,
                                          &s.stencil[1].comp, &s.stencil[1].pass, &s.stencil[1].fail, &s.stencil[1].zFail,
                                          &s.stencil[2].comp, &s.stencil[2].pass, &s.stencil[2].fail, &s.stencil[2].zFail};
            for (const StateValue* v : values)
            {
                if (v->propertyID == -1 || IsBuiltinID(v->propertyID))
                    continue;
                bool listed = false;
                for (int32_t id : s.referencedProperties)
                    listed = listed || id == v->propertyID;
                if (listed)
                    continue;
                s.referencedProperties.push_back(v->propertyID);
                // A property that the default sheet cannot find as a float counts as undeclared,
                // and one such reference marks the whole pass.
                if (defaultProperties == nullptr ||
                    defaultProperties->FindFloat(NameOf(v->propertyID)) < 0)
                    s.refersToUndeclared = true;
            }
            // The ids of all passes are merged into one list for the shader, each id once.
            for (int32_t id : s.referencedProperties)
            {
                bool listed = false;
                for (int32_t known : stateProperties)
                    listed = listed || known == id;
                if (!listed)
                    stateProperties.push_back(id);
            }
        }
    }
}

void ParsedShader::RemoveUnsupportedSubShaders()
{
    // Going from the back means that erasing an entry shifts just the ones already visited. The
    // condition also ends the loop at once for an empty list.
    for (size_t i = subShaders.size(); i-- > 0;)
    {
        if (!subShaders[i]->RemoveUnsupportedPasses())
        {
            VexelDelete(subShaders[i], kMemShader);
            subShaders.erase(subShaders.begin() + i);
        }
    }
}

// Chooses a subshader for each render path group and the active one, then reads the queue,
// projector and batching tags from the active one. It depends on the LOD limit, so a change of
// limit takes effect when it runs again.
void ParsedShader::PostLoad()
{
    static const int32_t kDisableBatching = GetShaderTagID("DisableBatching");
    static const int32_t kLodFading = GetShaderTagID("LodFading");

    hasVertexForwardOrPrePassPasses = false;
    for (SubShader* subShader : subShaders)
    {
        subShader->PostLoad();
        hasVertexForwardOrPrePassPasses = hasVertexForwardOrPrePassPasses || subShader->hasVertexForwardOrPrePassPasses;
    }
    // A maximumLOD of -1 means that the shader sets no limit itself.
    const int32_t limit = maximumLOD == -1 ? gGlobalMaximumLOD : maximumLOD;
    activeSubShader = -1;
    for (int32_t g = 0; g < kRenderPathGroupCount; ++g)
    {
        renderPathSubShader[g] = -1;
        for (int32_t i = 0; i < (int32_t)subShaders.size(); ++i)
        {
            const SubShader& s = *subShaders[i];
            // With a limit of 400 and subshaders of LOD 600 and 300, the first is skipped and the
            // second is taken.
            if (s.passes.empty() || s.lod > limit)
                continue;
            // The first subshader within the limit becomes active, even if it has no pass for any
            // render path group.
            if (activeSubShader == -1)
                activeSubShader = i;
            if ((s.renderPathMask & (1 << g)) != 0)
            {
                renderPathSubShader[g] = i;
                break;
            }
        }
        // From group 2 on, a path is given up when a lower group is served by an earlier
        // subshader. If group 0 uses subshader 0 and group 2 would use subshader 1, group 2 goes
        // back to -1; if both use subshader 0, it is kept.
        if (g >= 2 && renderPathSubShader[g] != -1)
        {
            for (int32_t earlier = 0; earlier < g; ++earlier)
            {
                if (renderPathSubShader[earlier] != -1 && renderPathSubShader[earlier] < renderPathSubShader[g])
                {
                    renderPathSubShader[g] = -1;
                    break;
                }
            }
        }
    }
    // When nothing is within the limit, the first subshader becomes active all the same.
    if (activeSubShader == -1)
        activeSubShader = 0;

    // These defaults are set before the null test, so they also hold for a shader without an
    // active subshader. 2000 is the queue of "Geometry".
    renderQueue = 2000;
    ignoreProjector = false;
    batchingMode = kBatchingNormal;
    const SubShader* active = GetActiveSubShader();
    if (active == nullptr)
        return;
    ShaderTagMap::const_iterator queue = active->tags.find(kTagQueue);
    if (queue != active->tags.end())
    {
        int32_t value = 2000;
        if (ParseRenderQueue(GetShaderTagName(queue->second), value))
            renderQueue = value;
        else
        {
            core::string message = core::string("Undefined Queue: '") + GetShaderTagName(queue->second) + "'";
            VEXEL_LOG_MODE(kLogModeError, message.c_str(), 0);
        }
    }
    ignoreProjector = HasTagValue(active->tags, kTagIgnoreProjector, "true");
    ShaderTagMap::const_iterator batching = active->tags.find(kDisableBatching);
    // A DisableBatching tag with any other value leaves batching normal.
    if (batching != active->tags.end())
    {
        if (batching->second == kTagTrue)
            batchingMode = kBatchingDisabled;
        else if (batching->second == kLodFading)
            batchingMode = kBatchingDisabledLodFading;
    }
}

// Returns the id of the tag's value, or -1 when it is absent. With activeOnly the other subshaders
// are not consulted; without it the first subshader that has the tag decides, active or not.
int32_t ParsedShader::GetTag(int32_t tagName, bool activeOnly) const
{
    if (activeOnly)
    {
        const SubShader* active = GetActiveSubShader();
        if (active == nullptr)
            return -1;
        ShaderTagMap::const_iterator it = active->tags.find(tagName);
        return it != active->tags.end() ? it->second : -1;
    }
    for (const SubShader* s : subShaders)
    {
        ShaderTagMap::const_iterator it = s->tags.find(tagName);
        if (it != s->tags.end())
            return it->second;
    }
    return -1;
}

// An index outside the list, or a subshader without a queue of its own, yields the shader's queue.
int32_t ParsedShader::GetSubShaderRenderQueue(int32_t index) const
{
    if (index < 0 || index >= (int32_t)subShaders.size())
        return renderQueue;
    const int32_t queue = subShaders[index]->renderQueue;
    return queue == -1 ? renderQueue : queue;
}

// ---------------------------------------------------------------------------------------------
bool ParseRenderQueue(const char* text, int32_t& outQueue)
{
    static const struct
    {
        const char* name;
        int32_t queue;
    } kQueues[] = {{"BACKGROUND", 1000}, {"GEOMETRY", 2000}, {"ALPHATEST", 2450}, {"TRANSPARENT", 3000},
                   {"OVERLAY", 4000}};
    if (text == nullptr)
        return false;
    // The text is compared in upper case, so queue names match in any case.
    const core::string upper = ToUpperCopy(text);
    for (const auto& entry : kQueues)
    {
        const size_t n = std::strlen(entry.name);
        if (upper.size() < n || upper.compare(0, n, entry.name) != 0)
            continue;
        if (upper.size() == n)
        {
            outQueue = entry.queue;
            return true;
        }
        // What follows the name is read as a signed decimal offset: "Transparent+100" gives 3000 +
        // 100 = 3100, and "Geometry-50" gives 1950.
        const char* rest = upper.c_str() + n;
        char* end = nullptr;
        errno = 0;
        const long long offset = std::strtoll(rest, &end, 10);
        // No digits after the name, as in "GeometryLast", means no match for this entry; when the
        // others fail too, the result is false and outQueue is untouched.
        if (end == rest)
            continue;
        const long long sum = (long long)entry.queue + offset;
        if (errno == ERANGE || sum < INT32_MIN || sum > INT32_MAX)
            return false;
        outQueue = (int32_t)sum;
        return true;
    }
    return false;
}

// Parses the text, builds the shader and returns it, or null when the parse fails, an error was
// recorded or no subshader is usable. The caller owns the result and still has to run PostLoad on
// it. When outTree is given, the caller owns that tree too, even if the shader itself is null.
ParsedShader* CreateShaderFromSource(const char* text, size_t length, dynamic_array<int32_t>* shaderList,
                                     bool searchListOnly, ParserShader** outTree, ShaderErrors& errors,
                                     int32_t renderer, const ShaderSourceOwner* owner)
{
    errors.ClearTransient();
    ParserShader* tree = ParseShaderSource(text, length, renderer, errors);
    if (outTree != nullptr)
        *outTree = tree;
    if (tree == nullptr)
        return nullptr;
    ParsedShader* result = nullptr;
    // A tree can exist although errors were recorded; it is then still handed out, but no shader
    // is built from it.
    if (!errors.HasErrors())
    {
        result = ParsedShader::CreateFromParseTree(*tree, shaderList, searchListOnly, errors);
        // At this point the fallback has been appended and pruning is done, so an empty list means
        // that nothing can run on this device.
        if (result->subShaders.empty())
        {
            // A shader that turned its fallback off fails without this message.
            if (!tree->fallbackOff)
            {
                if (owner == nullptr || owner->persistent)
                    errors.AddError("Shader is not supported on this GPU (none of subshaders/fallbacks are suitable)",
                                    -1, true);
                else
                    errors.AddError("Shader is not supported. Are you creating a fixed function shader using "
                                    "Material(string) constructor?",
                                    -1, true);
            }
            VexelDelete(result, kMemShader);
            result = nullptr;
        }
    }
    if (outTree == nullptr)
        VexelDelete(tree, kMemShader);
    return result;
}
} // namespace ShaderDesc
