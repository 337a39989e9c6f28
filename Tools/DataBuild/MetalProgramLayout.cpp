/*
 * Holds the parameter lines of a Metal SubProgram against the reflection of its compiled entry
 * function and returns the first mismatch as a message. CheckMetalProgramLayout goes through
 * constant buffers, textures and vertex attributes in turn; buffers and textures are compared in
 * both directions, so a binding without a partner on either side is found. For each matched
 * buffer, CheckBuffer uses FindMember to get from a Matrix or Vector line to the struct member and
 * then asks that no member is left over. Nothing is modified and no state is kept between calls.
 */
#include "Tools/DataBuild/MetalProgramLayout.h"

#include <cstdio>
#include <set>

#include "Platform/Metal/Metal.h"
#include "Runtime/Shaders/ShaderDesc/ParserTree.h"

namespace
{
using ShaderDesc::ParserConstantBuffer;
using ShaderDesc::ParserSubProgram;

std::string Num(int64_t value)
{
    return std::to_string(value);
}

// The shader type a value of the line's type is stored as (Vector and Matrix "type" words).
bool SameBase(int32_t paramType, int32_t shaderBase)
{
    // An int line also fits an unsigned member, as both take four bytes. A parameter type without
    // a case fits no member, so its line is reported as a mismatch.
    switch (paramType)
    {
    case ShaderDesc::kParamFloat:
        return shaderBase == mtl::kShaderFloat;
    case ShaderDesc::kParamInt:
        return shaderBase == mtl::kShaderInt || shaderBase == mtl::kShaderUInt;
    case ShaderDesc::kParamBool:
        return shaderBase == mtl::kShaderBool;
    case ShaderDesc::kParamHalf:
        return shaderBase == mtl::kShaderHalf;
    default:
        return false;
    }
}

uint32_t ScalarBytes(int32_t shaderBase)
{
    // Bytes of one component. CheckBuffer calls this after SameBase, so the final 4 stands for
    // float, int and uint. A line of three half components comes to 3 * 2 = 6 bytes.
    return shaderBase == mtl::kShaderHalf ? 2 : shaderBase == mtl::kShaderBool ? 1 : 4;
}

// The member a line names at its offset: the member itself, or element k of an array member as
// "<name>k". Null when none fits; the element in `element`.
const mtl::ReflectedMember* FindMember(const mtl::ReflectedBuffer& buffer, const std::string& name,
                                       int32_t offset, int32_t& element)
{
    for (const mtl::ReflectedMember& m : buffer.members)
    {
        // Name and offset must both fit. The plain name of an array member is accepted here as its
        // element 0.
        if (m.name == name && (int64_t)m.offset == offset)
        {
            element = 0;
            return &m;
        }
        if (m.arrayCount > 1 && name.size() > m.name.size() && name.compare(0, m.name.size(), m.name) == 0)
        {
            const std::string index = name.substr(m.name.size());
            // What follows the member's name must be digits only, and at most three of them, so
            // stoi can neither throw nor overflow. Otherwise the search goes on, as a longer name
            // may belong to another member.
            if (index.find_first_not_of("0123456789") != std::string::npos || index.size() > 3)
                continue;
            const int32_t k = std::stoi(index);
            // Elements lie m.size bytes apart. For an array at offset 64 with elements of 16
            // bytes, "<name>2" has to stand at 64 + 2 * 16 = 96.
            if (k < m.arrayCount && (int64_t)m.offset + (int64_t)k * m.size == offset)
            {
                element = k;
                return &m;
            }
        }
    }
    return nullptr;
}

// Compares one ConstBuffer with the struct bound at its index and returns the first problem, or an
// empty string. Lines are checked before coverage, so a line with a wrong offset is reported
// itself and not as a member that nothing writes.
std::string CheckBuffer(const ParserConstantBuffer& lines, const mtl::ReflectedBuffer& buffer)
{
    const std::string where = "ConstBuffer \"" + std::string(lines.name.c_str()) + "\"";
    // Reserving more than the struct takes is accepted; with less, the shader would read past the
    // reserved bytes.
    if (lines.size < (int32_t)buffer.size)
        return where + " reserves " + Num(lines.size) + " bytes; the struct takes " + Num(buffer.size);
    // Every member element the shader reads is written by one line.
    std::set<std::pair<const mtl::ReflectedMember*, int32_t>> written;
    for (const ShaderDesc::ParserMatrixParam& p : lines.matrixParams)
    {
        int32_t element = 0;
        const mtl::ReflectedMember* m = FindMember(buffer, p.name.c_str(), p.index, element);
        const std::string line = "Matrix " + Num(p.index) + " [" + p.name.c_str() + "]";
        if (m == nullptr)
            return line + " is no member of " + buffer.typeName + " at that offset";
        if (m->columns != 4 || m->rows != p.rowCount || !SameBase(p.baseType, m->base))
            return line + " is not the " + Num(p.rowCount) + "-row matrix its member " + m->name + " is";
        // The key is the member's address and the element, so two lines for the same element count
        // once and are not reported.
        written.insert({m, element});
    }
    for (const ShaderDesc::ParserVectorParam& p : lines.vectorParams)
    {
        int32_t element = 0;
        const mtl::ReflectedMember* m = FindMember(buffer, p.name.c_str(), p.index, element);
        const std::string line = "Vector " + Num(p.index) + " [" + p.name.c_str() + "]";
        if (m == nullptr)
            return line + " is no member of " + buffer.typeName + " at that offset";
        // A member of more than one column is a matrix and cannot be filled by a Vector line.
        if (m->columns != 1 || !SameBase(p.baseType, m->base))
            return line + " is not of the type of its member " + m->name;
        // The device writes the line's component count; more would spill into the next member.
        if ((uint32_t)p.dimension * ScalarBytes(m->base) > m->size || p.dimension < 1)
            return line + " writes " + Num(p.dimension) + " components into " + m->name + " of " +
                   Num(m->rows);
        written.insert({m, element});
    }
    // Each array element needs a line of its own: with lines for elements 0 to 2 of a four-element
    // array, the message names [3].
    for (const mtl::ReflectedMember& m : buffer.members)
        for (int32_t k = 0; k < m.arrayCount; ++k)
            if (written.count({&m, k}) == 0)
                return "member " + m.name + (m.arrayCount > 1 ? "[" + Num(k) + "]" : "") + " of " +
                       buffer.typeName + " is written by no Vector or Matrix line";
    return std::string();
}
} // namespace

// Returns at the first mismatch, so the order of the checks decides which one is reported. For
// attributes, bit 12 + index of the channels' targetMask must be set: attribute(3) needs bit 15.
// Indices above 15 are refused before the shift.
std::string CheckMetalProgramLayout(const ParserSubProgram& lines, const mtl::ShaderReflection& entry)
{
    if (!lines.vectorParams.empty() || !lines.matrixParams.empty())
    {
        const std::string name = !lines.vectorParams.empty() ? lines.vectorParams[0].name.c_str()
                                                             : lines.matrixParams[0].name.c_str();
        return "[" + name + "] stands outside a ConstBuffer: the device writes only ConstBuffer values";
    }
    // Constant buffers: each bound at the index of the struct it describes.
    for (const mtl::ReflectedBuffer& buffer : entry.buffers)
    {
        // The index leads to a binding, and the binding's name leads to the ConstBuffer. If
        // several fit, the last one found is checked.
        const ParserConstantBuffer* described = nullptr;
        for (const ShaderDesc::ParserConstantBufferBinding& b : lines.constantBufferBindings)
            if (b.index == buffer.index)
                for (const ParserConstantBuffer& cb : lines.constantBuffers)
                    if (cb.name == b.name)
                        described = &cb;
        if (described == nullptr)
            return "buffer(" + Num(buffer.index) + ") of " + buffer.typeName +
                   " has no ConstBuffer bound there";
        // A matching index is not enough: the ConstBuffer must also carry the type name of the
        // struct.
        if (std::string(described->name.c_str()) != buffer.typeName)
            return "ConstBuffer \"" + std::string(described->name.c_str()) + "\" is bound at buffer(" +
                   Num(buffer.index) + "), which takes a " + buffer.typeName;
        const std::string problem = CheckBuffer(*described, buffer);
        if (!problem.empty())
            return problem;
    }
    // The other direction: a binding at an index where the function takes no buffer is an error as
    // well.
    for (const ShaderDesc::ParserConstantBufferBinding& b : lines.constantBufferBindings)
    {
        bool used = false;
        for (const mtl::ReflectedBuffer& buffer : entry.buffers)
            used = used || buffer.index == b.index;
        if (!used)
            return "BindCB \"" + std::string(b.name.c_str()) + "\" " + Num(b.index) +
                   ": the function takes no constant buffer there";
    }
    // Textures: each parameter set by one SetTexture line of its dimension and sampler.
    for (const mtl::ReflectedTexture& t : entry.textures)
    {
        // As with the buffers, the last line for this unit is the one that is checked.
        const ShaderDesc::ParserTextureParam* set = nullptr;
        for (const ShaderDesc::ParserTextureParam& p : lines.textureParams)
            if (p.unit == t.index)
                set = &p;
        if (set == nullptr)
            return "texture(" + Num(t.index) + ") " + t.name + " is set by no SetTexture line";
        // Cube textures count as 4 and 3D textures as 3; every other type is taken as 2.
        const int32_t dimension = t.type == mtl::TextureTypeCube ? 4 : t.type == mtl::TextureType3D ? 3 : 2;
        if (set->dimension != dimension)
            return "SetTexture " + Num(set->unit) + " [" + set->name.c_str() + "] is of dimension " +
                   Num(set->dimension) + "; " + t.name + " takes " + Num(dimension);
        // A negative samplerIndex in the reflection sets no demand, so the line may then name any
        // sampler.
        if (t.samplerIndex >= 0 && set->samplerIndex != t.samplerIndex)
            return "SetTexture " + Num(set->unit) + " [" + set->name.c_str() + "] binds sampler " +
                   Num(set->samplerIndex) + "; " + t.name + " is sampled with sampler(" +
                   Num(t.samplerIndex) + ")";
    }
    // Again the other direction, for lines whose unit the function does not use.
    for (const ShaderDesc::ParserTextureParam& p : lines.textureParams)
    {
        bool used = false;
        for (const mtl::ReflectedTexture& t : entry.textures)
            used = used || t.index == p.unit;
        if (!used)
            return "SetTexture " + Num(p.unit) + " [" + p.name.c_str() +
                   "]: the function takes no texture there";
    }
    // Vertex attributes: each one the function reads is bound to a channel.
    for (const mtl::ReflectedAttribute& a : entry.attributes)
        if (a.index > 15 || (lines.channels.targetMask & (1u << (12 + a.index))) == 0)
            return "attribute(" + Num(a.index) + ") is bound to no channel (Bind \"...\" ATTR" +
                   Num(a.index) + ")";
    return std::string();
}
