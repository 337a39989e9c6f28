/*
 * Implements the ownership, channel binding and state stack behind the shader parse tree. State
 * commands work on the top record of one shared stack; a nested block starts with
 * CopyTopParserState, and popping brings the outer values back. A ParserPass takes its own copy of
 * a state, so it does not depend on the stack afterwards. Destructors free the tree from the
 * shader down through subshaders and passes to the program lists.
 */
#include "Runtime/Shaders/ShaderDesc/ParserTree.h"

#include <cstring>

#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Utilities/Word.h"
#include "Runtime/Shaders/FastPropertyName.h"

namespace ShaderDesc
{
int32_t ShaderChannelFromName(const char* name)
{
    // The position in this array is the channel number, so the order matters: "TEXCOORD" gives 3
    // and "TANGENT" 7.
    static const char* const kNames[] = {"VERTEX",    "NORMAL",    "COLOR",     "TEXCOORD",
                                         "TEXCOORD1", "TEXCOORD2", "TEXCOORD3", "TANGENT"};
    if (name == nullptr)
        return -1;
    for (int32_t i = 0; i < (int32_t)(sizeof(kNames) / sizeof(kNames[0])); ++i)
        if (CompareStringsIgnoreCase(name, kNames[i]) == 0)
            return i;
    return -1;
}

ParserChannelBindings::ParserChannelBindings()
{
    // Filling bytes with -1 marks each target as unbound; this works because the elements are one
    // byte wide.
    std::memset(source, -1, sizeof(source));
}

// Target -1 and targets 12 to 27 take any channel from 0 to 7. Otherwise channel 0 goes to target
// 0, 1 to 2, 2 to 1, and channels 3 to 7 to targets 3 to 11. So (2, 1) is valid and (2, 2) is not.
bool ValidateChannelBinding(int32_t sourceChannel, int32_t target, ShaderErrors* errors, int32_t line)
{
    bool valid;
    // An unknown channel (-1) or a number outside the channels is never a binding.
    if (sourceChannel < 0 || sourceChannel > 7 || target < -1 || target >= kVertexComponentCount)
        valid = false;
    else if (sourceChannel == 0 && target == 0)
        valid = true;
    else
        valid = target == -1 || (target >= 12 && target <= 27) || (sourceChannel == 1 && target == 2) ||
                (sourceChannel == 2 && target == 1) || (sourceChannel >= 3 && sourceChannel <= 7 && target >= 3 &&
                                                        target <= 11);
    if (!valid && errors != nullptr)
        errors->AddError(FormatString("Invalid channel binding (%d to %d)", sourceChannel, target).c_str(),
                         line, false);
    return valid;
}

bool ParserChannelBindings::Bind(int32_t sourceChannel, int32_t target, bool validate, ShaderErrors* errors,
                                 int32_t line)
{
    if (validate && !ValidateChannelBinding(sourceChannel, target, errors, line))
        return false;
    // Repeated for callers that skip validation: it keeps the array index and both shifts below in
    // range.
    if (sourceChannel < 0 || sourceChannel > 7 || target < -1 || target >= kVertexComponentCount)
        return false;
    // Target -1 marks the channel as used without feeding a component. Binding channel 3 to target
    // 4 sets source[4] to 3, bit 0x10 in targetMask and bit 0x08 in sourceMask.
    if (target != -1)
    {
        source[target] = (int8_t)sourceChannel;
        targetMask |= 1u << target;
    }
    sourceMask |= 1u << sourceChannel;
    return true;
}

// Where both sides bind a target, the other's source wins; targets it leaves at -1 keep theirs.
void ParserChannelBindings::Merge(const ParserChannelBindings& other)
{
    for (int32_t i = 0; i < kVertexComponentCount; ++i)
    {
        if (other.source[i] == -1)
            continue;
        source[i] = other.source[i];
        targetMask |= 1u << i;
        sourceMask |= 1u << other.source[i];
    }
}

bool ParserChannelBindings::operator==(const ParserChannelBindings& o) const
{
    return std::memcmp(source, o.source, sizeof(source)) == 0 && targetMask == o.targetMask &&
           sourceMask == o.sourceMask;
}

// Fog starts as references to global-style property names instead of fixed numbers. The name table
// must exist before a state is constructed, because these ids are returned by value and cannot be
// filled in later.
ParserState::ParserState()
    : fogStart(0, InternPropertyName("vexel_FogStart")), fogEnd(0, InternPropertyName("vexel_FogEnd")),
      fogDensity(0, InternPropertyName("vexel_FogDensity")),
      fogColor(ParserValue(), ParserValue(), ParserValue(), ParserValue(), InternPropertyName("vexel_FogColor"))
{
}

ParserSubProgram::ParserSubProgram()
{
    vectorParams.reserve(8);
    matrixParams.reserve(4);
    textureParams.reserve(4);
}

// The list holds plain pointers, so the programs are deleted before it; null is accepted, which
// lets callers pass empty slots.
void DeleteSubProgramList(ParserSubProgramList* list)
{
    if (list == nullptr)
        return;
    for (ParserSubProgram* program : *list)
        VexelDelete(program, kMemShader);
    VexelDelete(list, kMemShader);
}

// Name, tags and LOD are also given to the pass's own fields, separate from the copies inside
// state.
ParserPass::ParserPass(const ParserState& from)
    : ParserBasePass(kParserPassNormal), name(from.name), state(from), tags(from.tags), lod(from.lod)
{
}

ParserPass::~ParserPass()
{
    for (ParserSubProgramList*& list : programs)
    {
        DeleteSubProgramList(list);
        list = nullptr;
    }
}

ParserSubShader::~ParserSubShader()
{
    // The passes are of different kinds; the virtual base destructor makes each one release its
    // own members.
    for (ParserBasePass* pass : passes)
        VexelDelete(pass, kMemShader);
}

ParserShader::~ParserShader()
{
    for (ParserSubShader* subShader : subShaders)
        VexelDelete(subShader, kMemShader);
}

void MergeTagsKeepingExisting(ShaderTagMap& destination, const ShaderTagMap& source)
{
    for (const auto& tag : source)
        destination.insert(tag);
}

namespace
{
typedef core::deque<ParserState*, kMemShader> StateStack;
// The stack owns the records on it until they are popped.
StateStack* gStates = nullptr;

StateStack& GetStates()
{
    if (gStates == nullptr)
        CreateParserStateStack();
    return *gStates;
}
} // namespace

void CreateParserStateStack()
{
    if (gStates == nullptr)
        gStates = VexelNew<StateStack>(kMemShader);
}

void DestroyParserStateStack()
{
    if (gStates == nullptr)
        return;
    // The records go first, since deleting the stack alone would leak them.
    ClearParserStates();
    VexelDelete(gStates, kMemShader);
    gStates = nullptr;
}

void PushParserState(ParserState* state)
{
    // Ownership passes to the stack; null is ignored, so the depth does not change.
    if (state != nullptr)
        GetStates().push_back(state);
}

ParserState* PopParserState()
{
    StateStack& states = GetStates();
    if (states.empty())
        return nullptr;
    ParserState* top = states.back();
    states.pop_back();
    return top;
}

ParserState* TopParserState()
{
    StateStack& states = GetStates();
    return states.empty() ? nullptr : states.back();
}

int32_t ParserStateDepth()
{
    // Asking for the depth does not create the stack, unlike push, pop and top.
    return gStates == nullptr ? 0 : (int32_t)gStates->size();
}

void ClearParserStates()
{
    if (gStates == nullptr)
        return;
    for (ParserState* state : *gStates)
        VexelDelete(state, kMemShader);
    gStates->clear();
}

void CopyTopParserState()
{
    // The copy is complete before the push, and later changes to it leave the record below
    // untouched. On an empty stack the depth becomes 1 with a default state.
    ParserState* top = TopParserState();
    PushParserState(top != nullptr ? VexelNew<ParserState>(kMemShader, *top) : VexelNew<ParserState>(kMemShader));
}
} // namespace ShaderDesc
