/*
 * Writes a record of each draw call the engine issues while recording is on, by putting wrappers
 * in the draw entries of the GLESApi table. A wrapper passes its arguments to Record, which asks
 * GL itself for the program, vertices, target, state and uniforms, and then calls the entry it
 * replaced. The queries use raw GL calls that the device's state cache does not see, so a binding
 * changed on the way has to be put back before the draw. All of it works through the single
 * gRecorder.
 */
#include "Runtime/GfxDevice/GLES/GLESDrawRecorder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Runtime/GfxDevice/DrawRecords.h"
#include "Runtime/GfxDevice/GLES/GLESApi.h"
#include "Runtime/GfxDevice/GLES/GLESDeviceTextures.h"
#include "Runtime/GfxDevice/GLES/GLESProgram.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/TextureIdMap.h"
#include "Runtime/GfxDevice/VertexChannelBindings.h"

namespace
{
// Entry points the table does not hold.
typedef void(GL_APIENTRYP GetUniformfvProc)(GLuint, GLint, GLfloat*);
typedef void(GL_APIENTRYP GetBufferParameterivProc)(GLenum, GLenum, GLint*);

// The draw pointers hold the entries the wrappers replaced. Wrap fills one before it installs the
// matching wrapper, so a wrapper always has something to forward to.
struct Recorder
{
    GLESApi* api = nullptr;
    PFNGLDRAWARRAYSPROC drawArrays = nullptr;
    PFNGLDRAWELEMENTSPROC drawElements = nullptr;
    PFNGLDRAWARRAYSINSTANCEDPROC drawArraysInstanced = nullptr;
    PFNGLDRAWELEMENTSINSTANCEDPROC drawElementsInstanced = nullptr;
    PFNGLDRAWELEMENTSBASEVERTEXPROC drawElementsBaseVertex = nullptr;
    PFNGLDRAWELEMENTSINSTANCEDBASEVERTEXPROC drawElementsInstancedBaseVertex = nullptr;
    GetUniformfvProc getUniformfv = nullptr;
    GetBufferParameterivProc getBufferParameteriv = nullptr;
};
// There is one recorder for the process: installing it on a second table redirects the queries of
// wrappers already in the first. The api it points to is not owned and must live as long as draws
// are made.
Recorder gRecorder;

uint32_t CompareIndex(GLint func)
{
    // GL numbers the comparisons consecutively from GL_NEVER to GL_ALWAYS, so the difference is
    // the index: GL_LEQUAL gives 3. 99 stands for a value outside the range.
    return func >= GL_NEVER && func <= GL_ALWAYS ? (uint32_t)(func - GL_NEVER) : 99;
}

uint32_t StencilOpIndex(GLint op)
{
    // The position in this list is the number handed to DrawRecordStencilOpName, so the order must
    // not change on one side alone.
    static const GLint kOps[] = {GL_KEEP, GL_ZERO,   GL_REPLACE,   GL_INCR,
                                 GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP};
    for (uint32_t i = 0; i < 8; ++i)
        if (kOps[i] == op)
            return i;
    return 99;
}

uint32_t BlendFactorIndex(GLint factor)
{
    // The position is the number handed to DrawRecordBlendFactorName: GL_ONE_MINUS_SRC_ALPHA gives
    // 5. Factors not listed, such as the constant-colour ones, give 99.
    static const GLint kFactors[] = {GL_ZERO,
                                     GL_ONE,
                                     GL_SRC_COLOR,
                                     GL_ONE_MINUS_SRC_COLOR,
                                     GL_SRC_ALPHA,
                                     GL_ONE_MINUS_SRC_ALPHA,
                                     GL_DST_COLOR,
                                     GL_ONE_MINUS_DST_COLOR,
                                     GL_DST_ALPHA,
                                     GL_ONE_MINUS_DST_ALPHA,
                                     GL_SRC_ALPHA_SATURATE};
    for (uint32_t i = 0; i < 11; ++i)
        if (kFactors[i] == factor)
            return i;
    return 99;
}

uint32_t BlendOpIndex(GLint op)
{
    // As with the factors, the order is shared with the function that names the operations.
    static const GLint kOps[] = {GL_FUNC_ADD, GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT, GL_MIN, GL_MAX};
    for (uint32_t i = 0; i < 5; ++i)
        if (kOps[i] == op)
            return i;
    return 99;
}

const char* PrimitiveName(GLenum mode)
{
    switch (mode)
    {
    case GL_POINTS:
        return "points";
    case GL_LINES:
        return "lines";
    case GL_LINE_STRIP:
        return "line-strip";
    case GL_TRIANGLES:
        return "triangles";
    case GL_TRIANGLE_STRIP:
        return "triangle-strip";
    default:
        return "other";
    }
}

// Only for state with a single value, because GL would write further values past v. If the query
// fails, v stays 0.
GLint Get(GLenum what)
{
    GLint v = 0;
    gRecorder.api->glGetIntegerv(what, &v);
    return v;
}

// The engine id of a GL texture name, 0 when the engine does not know it.
int32_t EngineTextureID(GLuint name, int32_t* width = nullptr, int32_t* height = nullptr)
{
    // The map is keyed by engine id, so finding a GL name means walking all of it. The walk is not
    // cut short; testing found keeps the first match. Without a match, width and height are left
    // as the caller set them.
    int32_t found = 0;
    if (TextureIdMap* map = TextureIdMap::Get(); map != nullptr && name != 0)
        map->ForEach(
            [&](int32_t id, intptr_t value)
            {
                const TextureGLES* t = reinterpret_cast<const TextureGLES*>(value);
                if (t != nullptr && t->name == name && found == 0)
                {
                    found = id;
                    if (width != nullptr)
                        *width = t->width;
                    if (height != nullptr)
                        *height = t->height;
                }
            });
    return found;
}

// A buffer's bytes [offset, offset + size), read through the copy-read binding (restored after).
bool ReadBuffer(GLuint buffer, GLenum target, size_t offset, size_t size, std::vector<uint8_t>& out)
{
    GLESApi& gl = *gRecorder.api;
    // The element array buffer is read where it is already bound, because rebinding it would alter
    // the current vertex array object. Only the copy-read binding is switched and restored, and
    // buffer is used only for that target.
    const GLint previous = target == GL_COPY_READ_BUFFER ? Get(GL_COPY_READ_BUFFER_BINDING) : 0;
    if (target == GL_COPY_READ_BUFFER)
        gl.glBindBuffer(GL_COPY_READ_BUFFER, buffer);
    GLint length = 0;
    gRecorder.getBufferParameteriv(target, GL_BUFFER_SIZE, &length);
    bool ok = false;
    // Subtracting instead of adding offset and size keeps the test from wrapping round. With 100
    // bytes, offset 96 and size 8, the first test holds but 8 <= 4 fails. Size 0 is refused
    // because GL does not map an empty range.
    if (offset <= (size_t)length && size <= (size_t)length - offset && size > 0)
    {
        if (const void* bytes =
                gl.glMapBufferRange(target, (GLintptr)offset, (GLsizeiptr)size, GL_MAP_READ_BIT))
        {
            // The mapped pointer is valid only until the unmap below, so the bytes are copied out.
            out.assign(static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + size);
            ok = true;
        }
        gl.glUnmapBuffer(target);
    }
    if (target == GL_COPY_READ_BUFFER)
        gl.glBindBuffer(GL_COPY_READ_BUFFER, (GLuint)previous);
    return ok;
}

// Decodes a 16-bit float: 1 sign bit, 5 exponent bits, 10 mantissa bits. 0xC000 has exponent 16
// and mantissa 0, so 1024 * 2^(16 - 25) = 2, and the sign makes it -2.
float HalfToFloat(uint16_t h)
{
    const uint32_t sign = (uint32_t)(h >> 15) << 31, exponent = (h >> 10) & 31, mantissa = h & 1023;
    float value;
    // Exponent 0 marks zero and the subnormal numbers, which lack the implied leading bit that the
    // last branch adds as 1024.
    if (exponent == 0)
        value = std::ldexp((float)mantissa, -24);
    else if (exponent == 31)
        value = mantissa != 0 ? NAN : INFINITY;
    else
        value = std::ldexp((float)(mantissa | 1024), (int)exponent - 25);
    return sign != 0 ? -value : value;
}

// One component of a vertex array element, as the shader receives it.
float Component(const uint8_t* at, GLenum type, bool normalized, int32_t i)
{
    switch (type)
    {
    case GL_UNSIGNED_BYTE:
        return normalized ? at[i] / 255.0f : (float)at[i];
    case GL_BYTE:
    {
        const float v = (float)reinterpret_cast<const int8_t*>(at)[i];
        // A signed byte goes down to -128, and -128 / 127 is slightly below -1, so the result is
        // clamped.
        return normalized ? std::max(v / 127.0f, -1.0f) : v;
    }
    case GL_UNSIGNED_SHORT:
    {
        uint16_t v;
        // Copied rather than read through a cast pointer, because the offset and stride of an
        // attribute need not align the value.
        std::memcpy(&v, at + i * 2, 2);
        return normalized ? v / 65535.0f : (float)v;
    }
    case GL_HALF_FLOAT:
    case GL_HALF_FLOAT_OES:
    {
        uint16_t v;
        std::memcpy(&v, at + i * 2, 2);
        return HalfToFloat(v);
    }
    default:
    {
        float v;
        std::memcpy(&v, at + i * 4, 4);
        return v;
    }
    }
}

// Must agree with the widths Component steps by, since the size of an element and the bytes read
// for it both follow from this.
int32_t TypeBytes(GLenum type)
{
    return type == GL_UNSIGNED_BYTE || type == GL_BYTE                                       ? 1
           : type == GL_UNSIGNED_SHORT || type == GL_HALF_FLOAT || type == GL_HALF_FLOAT_OES ? 2
                                                                                             : 4;
}

// Returns how many numbers a value of the type has, at most 16, and says through integer which
// getter reads it. 0 marks a type that is not recorded.
int32_t UniformComponents(GLenum type, bool& integer)
{
    integer = false;
    switch (type)
    {
    case GL_FLOAT:
        return 1;
    case GL_FLOAT_VEC2:
        return 2;
    case GL_FLOAT_VEC3:
        return 3;
    case GL_FLOAT_VEC4:
        return 4;
    case GL_FLOAT_MAT2:
        return 4;
    case GL_FLOAT_MAT3:
        return 9;
    case GL_FLOAT_MAT4:
        return 16;
    case GL_INT:
    case GL_BOOL:
    case GL_UNSIGNED_INT:
        integer = true;
        return 1;
    case GL_INT_VEC2:
    case GL_BOOL_VEC2:
        integer = true;
        return 2;
    case GL_INT_VEC3:
    case GL_BOOL_VEC3:
        integer = true;
        return 3;
    case GL_INT_VEC4:
    case GL_BOOL_VEC4:
        integer = true;
        return 4;
    default:
        return 0;
    }
}

// 0 means the type is not one of these samplers, and ReadUniforms then treats the uniform as a
// plain value.
GLenum SamplerBinding(GLenum type)
{
    switch (type)
    {
    case GL_SAMPLER_2D:
    case GL_SAMPLER_2D_SHADOW:
        return GL_TEXTURE_BINDING_2D;
    case GL_SAMPLER_CUBE:
    case GL_SAMPLER_CUBE_SHADOW:
        return GL_TEXTURE_BINDING_CUBE_MAP;
    case GL_SAMPLER_3D:
        return GL_TEXTURE_BINDING_3D;
    case GL_SAMPLER_2D_ARRAY:
    case GL_SAMPLER_2D_ARRAY_SHADOW:
        return GL_TEXTURE_BINDING_2D_ARRAY;
    default:
        return 0;
    }
}

// The draw target: colour attachment 0, else the depth attachment; 0 for the screen's.
void ReadTarget(DrawRecord& r)
{
    GLESApi& gl = *gRecorder.api;
    const GLint framebuffer = Get(GL_DRAW_FRAMEBUFFER_BINDING);
    auto attachment = [&](GLenum point, GLenum what)
    {
        // A failed query leaves 0, which equals GL_NONE, so it reads as no attachment.
        GLint v = 0;
        gl.glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, point, what, &v);
        return v;
    };
    // The default framebuffer has its own names for these points; GL rejects the attachment names
    // of framebuffer objects on it, and the other way round.
    const GLenum colorPoint = framebuffer != 0 ? GL_COLOR_ATTACHMENT0 : GL_BACK;
    const GLenum depthPoint = framebuffer != 0 ? GL_DEPTH_ATTACHMENT : GL_DEPTH;
    const GLenum stencilPoint = framebuffer != 0 ? GL_STENCIL_ATTACHMENT : GL_STENCIL;
    r.depthTarget = attachment(depthPoint, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE) != GL_NONE;
    r.stencilTarget = attachment(stencilPoint, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE) != GL_NONE;
    // Colour comes first, and the loop ends at the first attachment present, so depth describes
    // the target only in a pass without colour.
    for (GLenum point : {colorPoint, depthPoint})
    {
        const GLint type = attachment(point, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE);
        if (type == GL_NONE)
            continue;
        if (type == GL_TEXTURE)
        {
            const GLuint name = (GLuint)attachment(point, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME);
            r.target = EngineTextureID(name, &r.targetWidth, &r.targetHeight);
            // The screen's own surface, where it is a texture, is the screen.
            if (GfxDevice* device = GetRealGfxDevicePtr())
                if (const RenderSurfaceBase* back = device->GetBackBufferColorSurface();
                    back != nullptr && r.target != 0 && back->textureID == r.target)
                    r.target = 0;
            // The record holds the size of level 0, so the size of the attached level is derived:
            // 256 at level 3 is 32, and never less than 1.
            const GLint level = attachment(point, GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_LEVEL);
            r.targetWidth = std::max(1, r.targetWidth >> level);
            r.targetHeight = std::max(1, r.targetHeight >> level);
        }
        else if (type == GL_RENDERBUFFER)
        {
            // Renderbuffer sizes can be read only from the bound one, so it is bound for the query
            // and the earlier binding restored.
            const GLint previous = Get(GL_RENDERBUFFER_BINDING);
            gl.glBindRenderbuffer(GL_RENDERBUFFER,
                                  (GLuint)attachment(point, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME));
            gl.glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &r.targetWidth);
            gl.glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &r.targetHeight);
            gl.glBindRenderbuffer(GL_RENDERBUFFER, (GLuint)previous);
        }
        // An attachment of the default framebuffer is neither a texture nor a renderbuffer, so
        // target and size then keep their initial values.
        break;
    }
}

// Needs the target size, so ReadTarget must have run on the same record. Fields of a disabled test
// keep the values DrawRecord starts with.
void ReadState(DrawRecord& r)
{
    GLESApi& gl = *gRecorder.api;
    gl.glGetIntegerv(GL_VIEWPORT, r.viewport);
    if (gl.glIsEnabled(GL_SCISSOR_TEST))
        gl.glGetIntegerv(GL_SCISSOR_BOX, r.scissor);
    else
    {
        // Without the scissor test the whole target can be drawn, so its size is recorded as the
        // box.
        r.scissor[2] = r.targetWidth;
        r.scissor[3] = r.targetHeight;
    }
    if (gl.glIsEnabled(GL_CULL_FACE))
    {
        const GLint mode = Get(GL_CULL_FACE_MODE);
        r.cull = mode == GL_FRONT ? "front" : mode == GL_BACK ? "back" : "front-and-back";
    }
    r.frontCounterClockwise = Get(GL_FRONT_FACE) == GL_CCW;
    r.blend = gl.glIsEnabled(GL_BLEND);
    if (r.blend)
    {
        r.blendRGB[0] = DrawRecordBlendFactorName(BlendFactorIndex(Get(GL_BLEND_SRC_RGB)));
        r.blendRGB[1] = DrawRecordBlendFactorName(BlendFactorIndex(Get(GL_BLEND_DST_RGB)));
        r.blendRGB[2] = DrawRecordBlendOpName(BlendOpIndex(Get(GL_BLEND_EQUATION_RGB)));
        r.blendAlpha[0] = DrawRecordBlendFactorName(BlendFactorIndex(Get(GL_BLEND_SRC_ALPHA)));
        r.blendAlpha[1] = DrawRecordBlendFactorName(BlendFactorIndex(Get(GL_BLEND_DST_ALPHA)));
        r.blendAlpha[2] = DrawRecordBlendOpName(BlendOpIndex(Get(GL_BLEND_EQUATION_ALPHA)));
    }
    GLint mask[4] = {};
    gl.glGetIntegerv(GL_COLOR_WRITEMASK, mask);
    // Red is 1, green 2, blue 4 and alpha 8; writing colour without alpha gives 7.
    r.colorMask = (mask[0] ? 1u : 0u) | (mask[1] ? 2u : 0u) | (mask[2] ? 4u : 0u) | (mask[3] ? 8u : 0u);
    // Without the test depth is neither compared nor written.
    if (gl.glIsEnabled(GL_DEPTH_TEST))
    {
        r.depthCompare = DrawRecordCompareName(CompareIndex(Get(GL_DEPTH_FUNC)));
        r.depthWrite = Get(GL_DEPTH_WRITEMASK) != 0;
    }
    r.stencil = gl.glIsEnabled(GL_STENCIL_TEST);
    if (r.stencil)
    {
        r.stencilReference = (uint32_t)Get(GL_STENCIL_REF);
        // Front and back faces have the same set of values under different GL names, so one reader
        // is called with each set.
        auto face = [&](DrawRecordStencilFace& f, GLenum func, GLenum fail, GLenum zfail, GLenum pass,
                        GLenum read, GLenum write)
        {
            f.compare = DrawRecordCompareName(CompareIndex(Get(func)));
            f.fail = DrawRecordStencilOpName(StencilOpIndex(Get(fail)));
            f.depthFail = DrawRecordStencilOpName(StencilOpIndex(Get(zfail)));
            f.pass = DrawRecordStencilOpName(StencilOpIndex(Get(pass)));
            // Only the low 8 bits are kept: a mask with all bits set, the GL default, is recorded
            // as 255.
            f.readMask = (uint32_t)Get(read) & 0xFF;
            f.writeMask = (uint32_t)Get(write) & 0xFF;
        };
        face(r.front, GL_STENCIL_FUNC, GL_STENCIL_FAIL, GL_STENCIL_PASS_DEPTH_FAIL,
             GL_STENCIL_PASS_DEPTH_PASS, GL_STENCIL_VALUE_MASK, GL_STENCIL_WRITEMASK);
        face(r.back, GL_STENCIL_BACK_FUNC, GL_STENCIL_BACK_FAIL, GL_STENCIL_BACK_PASS_DEPTH_FAIL,
             GL_STENCIL_BACK_PASS_DEPTH_PASS, GL_STENCIL_BACK_VALUE_MASK, GL_STENCIL_BACK_WRITEMASK);
    }
    if (gl.glIsEnabled(GL_POLYGON_OFFSET_FILL))
    {
        gl.glGetFloatv(GL_POLYGON_OFFSET_UNITS, &r.depthBias);
        gl.glGetFloatv(GL_POLYGON_OFFSET_FACTOR, &r.slopeDepthBias);
    }
}

// Uniform values by name, and the engine ids of the textures the samplers read.
void ReadUniforms(GLuint program, DrawRecord& r)
{
    GLESApi& gl = *gRecorder.api;
    GLint count = 0;
    gl.glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
    char name[256];
    for (GLint i = 0; i < count; ++i)
    {
        GLsizei length = 0;
        GLint size = 0;
        GLenum type = 0;
        gl.glGetActiveUniform(program, (GLuint)i, sizeof(name), &length, &size, &type, name);
        std::string base(name, (size_t)length);
        // GL lists an array once, as its name with "[0]". Dropping the suffix gives a plain key,
        // and the elements are addressed from it below.
        if (base.size() > 3 && base.compare(base.size() - 3, 3, "[0]") == 0)
            base.resize(base.size() - 3);
        // Uniforms built into GLSL have no location to read a value from.
        if (base.compare(0, 3, "gl_") == 0)
            continue;
        if (const GLenum binding = SamplerBinding(type))
        {
            GLint unit = 0;
            // The value of a sampler is its texture unit. The binding query answers for the active
            // unit, so that unit is made active and the earlier one restored. For an array of
            // samplers this covers element 0 alone.
            gl.glGetUniformiv(program, gl.glGetUniformLocation(program, base.c_str()), &unit);
            const GLint active = Get(GL_ACTIVE_TEXTURE);
            gl.glActiveTexture(GL_TEXTURE0 + (GLenum)unit);
            const GLint texture = Get(binding);
            gl.glActiveTexture((GLenum)active);
            r.textures[base] = EngineTextureID((GLuint)texture);
            continue;
        }
        bool integer = false;
        const int32_t components = UniformComponents(type, integer);
        if (components == 0)
            continue;
        std::vector<float>& values = r.constants[base];
        // The elements are appended one after another under the one key: a four-component array of
        // size 3 gives 12 numbers, read from "name[0]" to "name[2]".
        for (GLint e = 0; e < size; ++e)
        {
            const std::string element = size > 1 ? base + "[" + std::to_string(e) + "]" : base;
            const GLint location = gl.glGetUniformLocation(program, element.c_str());
            // Stays zero when the uniform has no location, as for a member of a uniform block, so
            // the list still has its full length.
            float v[16] = {};
            if (location >= 0 && integer)
            {
                // Integer types have at most four components. They are stored as floats, which are
                // exact up to 16777216.
                GLint n[4] = {};
                gl.glGetUniformiv(program, location, n);
                for (int32_t c = 0; c < components; ++c)
                    v[c] = (float)n[c];
            }
            else if (location >= 0)
                gRecorder.getUniformfv(program, location, v);
            values.insert(values.end(), v, v + components);
        }
    }
}

// The vertices the draw fetches, attribute by attribute as the program receives them; false for a
// program that binds none of the engine's attributes (the device's own blits).
bool ReadVertices(GLuint program, const std::vector<uint32_t>& fetched, DrawRecord& r)
{
    GLESApi& gl = *gRecorder.api;
    GLint count = 0;
    gl.glGetProgramiv(program, GL_ACTIVE_ATTRIBUTES, &count);
    char name[128];
    // Set as soon as one attribute name maps to an engine channel. Record drops the draw when it
    // stays false.
    bool engineProgram = false;
    for (GLint i = 0; i < count; ++i)
    {
        GLsizei length = 0;
        GLint size = 0;
        GLenum type = 0;
        gl.glGetActiveAttrib(program, (GLuint)i, sizeof(name), &length, &size, &type, name);
        const int32_t channel = GLESAttributeChannel(name);
        if (channel == kShaderChannelNone)
            continue;
        engineProgram = true;
        const GLint location = gl.glGetAttribLocation(program, name);
        if (location < 0)
            continue;
        bool integer = false;
        // Capped at 4, the number of values read per vertex into the arrays below; a matrix
        // attribute would report more.
        const int32_t components = std::min(4, UniformComponents(type, integer));
        DrawRecordAttribute& a = r.attributes[DrawRecordChannelName(channel)];
        a.components = components;
        float v[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        GLint enabled = 0;
        gl.glGetVertexAttribiv((GLuint)location, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
        // With its array disabled, an attribute has one constant value for the whole draw. It is
        // repeated for each vertex so that the list has the same layout as one read from an array.
        if (enabled == 0)
        {
            gl.glGetVertexAttribfv((GLuint)location, GL_CURRENT_VERTEX_ATTRIB, v);
            for (size_t k = 0; k < fetched.size(); ++k)
                a.values.insert(a.values.end(), v, v + components);
            continue;
        }
        GLint arraySize = 4, arrayType = GL_FLOAT, normalized = 0, stride = 0, buffer = 0;
        gl.glGetVertexAttribiv((GLuint)location, GL_VERTEX_ATTRIB_ARRAY_SIZE, &arraySize);
        gl.glGetVertexAttribiv((GLuint)location, GL_VERTEX_ATTRIB_ARRAY_TYPE, &arrayType);
        gl.glGetVertexAttribiv((GLuint)location, GL_VERTEX_ATTRIB_ARRAY_NORMALIZED, &normalized);
        gl.glGetVertexAttribiv((GLuint)location, GL_VERTEX_ATTRIB_ARRAY_STRIDE, &stride);
        gl.glGetVertexAttribiv((GLuint)location, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, &buffer);
        void* pointer = nullptr;
        gl.glGetVertexAttribPointerv((GLuint)location, GL_VERTEX_ATTRIB_ARRAY_POINTER, &pointer);
        const size_t element = (size_t)arraySize * (size_t)TypeBytes((GLenum)arrayType);
        // Stride 0 means tightly packed in GL, so three floats advance by 12 bytes.
        const size_t step = stride != 0 ? (size_t)stride : element;
        uint32_t last = 0;
        // The highest index fetched decides how much must be read: with last 3, a step of 32 and
        // an element of 12, that is 3 * 32 + 12 = 108 bytes.
        for (uint32_t f : fetched)
            last = std::max(last, f);
        std::vector<uint8_t> bytes;
        const uint8_t* base = nullptr;
        // With a buffer bound the attribute pointer is a byte offset into it; without one it is an
        // address in client memory, used directly below.
        const size_t offset = reinterpret_cast<uintptr_t>(pointer);
        if (buffer != 0)
        {
            // If the range cannot be read, the attribute stays in the record with its component
            // count but without values.
            if (fetched.empty() || !ReadBuffer((GLuint)buffer, GL_COPY_READ_BUFFER, offset,
                                               (size_t)last * step + element, bytes))
                continue;
            base = bytes.data();
        }
        else
            base = static_cast<const uint8_t*>(pointer);
        for (uint32_t f : fetched)
        {
            // Components the array lacks come from (0, 0, 0, 1), as GL supplies them: a two-float
            // array read by a vec4 gives x, y, 0, 1.
            float e[4] = {0.0f, 0.0f, 0.0f, 1.0f};
            for (int32_t c = 0; c < arraySize && c < 4; ++c)
                e[c] = Component(base + (size_t)f * step, (GLenum)arrayType, normalized != 0, c);
            a.values.insert(a.values.end(), e, e + components);
        }
    }
    return engineProgram;
}

// Gathers the record before the draw runs, while GL still holds the inputs it will use. It returns
// without writing one when no frame is being recorded, the draw is empty, no program is in use,
// the indices cannot be read or ReadVertices finds no engine attribute.
void Record(GLenum mode, GLsizei count, bool indexed, GLint first, GLenum indexType, const void* indices,
            GLint baseVertex)
{
    const long frame = CurrentDrawRecordFrame();
    if (frame == 0 || count <= 0)
        return;
    const GLuint program = (GLuint)Get(GL_CURRENT_PROGRAM);
    if (program == 0)
        return;
    // The vertex numbers in the order the draw fetches them, repeats included, so attribute values
    // line up with the indices and not with the vertex buffer.
    std::vector<uint32_t> fetched((size_t)count);
    if (indexed)
    {
        const size_t size = indexType == GL_UNSIGNED_INT ? 4 : indexType == GL_UNSIGNED_SHORT ? 2 : 1;
        const GLint elements = Get(GL_ELEMENT_ARRAY_BUFFER_BINDING);
        std::vector<uint8_t> bytes;
        const uint8_t* at = static_cast<const uint8_t*>(indices);
        if (elements != 0)
        {
            // With an element buffer bound, indices is a byte offset into it and not an address.
            if (!ReadBuffer((GLuint)elements, GL_ELEMENT_ARRAY_BUFFER, reinterpret_cast<uintptr_t>(indices),
                            (size_t)count * size, bytes))
                return;
            at = bytes.data();
        }
        for (GLsizei k = 0; k < count; ++k)
        {
            uint32_t index = 0;
            // Copies 1, 2 or 4 bytes into the low end of a zeroed word, which yields the index on
            // a little-endian machine.
            std::memcpy(&index, at + (size_t)k * size, size);
            // Unsigned addition handles a negative base as well: index 10 with base -4 wraps round
            // to 6.
            fetched[(size_t)k] = index + (uint32_t)baseVertex;
        }
    }
    else
        for (GLsizei k = 0; k < count; ++k)
            fetched[(size_t)k] = (uint32_t)(first + k);
    DrawRecord r;
    r.frame = frame;
    r.primitive = PrimitiveName(mode);
    r.count = (uint32_t)count;
    // Done first, so that the device's own blits are dropped before the remaining queries are
    // made.
    if (!ReadVertices(program, fetched, r))
        return;
    // Must come before ReadState, which falls back on the target size for the scissor box.
    ReadTarget(r);
    ReadState(r);
    ReadUniforms(program, r);
    WriteDrawRecord("gles", r);
}

// Like the other wrappers, has the signature of the GL entry it replaces, calling convention
// included, since it is called through the same table slot.
void GL_APIENTRY DrawArrays(GLenum mode, GLint first, GLsizei count)
{
    Record(mode, count, false, first, 0, nullptr, 0);
    gRecorder.drawArrays(mode, first, count);
}

void GL_APIENTRY DrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices)
{
    Record(mode, count, true, 0, type, indices, 0);
    gRecorder.drawElements(mode, count, type, indices);
}

void GL_APIENTRY DrawArraysInstanced(GLenum mode, GLint first, GLsizei count, GLsizei instances)
{
    // The vertices are recorded once, as for a single instance; the instance count goes only to
    // GL.
    Record(mode, count, false, first, 0, nullptr, 0);
    gRecorder.drawArraysInstanced(mode, first, count, instances);
}

void GL_APIENTRY DrawElementsInstanced(GLenum mode, GLsizei count, GLenum type, const void* indices,
                                       GLsizei instances)
{
    Record(mode, count, true, 0, type, indices, 0);
    gRecorder.drawElementsInstanced(mode, count, type, indices, instances);
}

void GL_APIENTRY DrawElementsBaseVertex(GLenum mode, GLsizei count, GLenum type, const void* indices,
                                        GLint base)
{
    // The base is passed on separately, so the recorded vertices are the shifted ones while GL
    // still gets the original indices.
    Record(mode, count, true, 0, type, indices, base);
    gRecorder.drawElementsBaseVertex(mode, count, type, indices, base);
}

void GL_APIENTRY DrawElementsInstancedBaseVertex(GLenum mode, GLsizei count, GLenum type, const void* indices,
                                                 GLsizei instances, GLint base)
{
    Record(mode, count, true, 0, type, indices, base);
    gRecorder.drawElementsInstancedBaseVertex(mode, count, type, indices, instances, base);
}

// An entry the driver lacks stays null, so code testing the table still sees it as absent. A slot
// already wrapped is left alone: saving the wrapper as its own original would make it call itself
// without end.
template <class T> void Wrap(T& slot, T& original, T wrapper)
{
    if (slot == nullptr || slot == wrapper)
        return;
    original = slot;
    slot = wrapper;
}
} // namespace

// The table must be loaded before this runs, because empty slots are skipped and loading it
// afterwards would overwrite the wrappers.
void InstallGLESDrawRecorder(GLESApi& api)
{
    gRecorder.api = &api;
    gRecorder.getUniformfv = reinterpret_cast<GetUniformfvProc>(GetGLProcAddress("glGetUniformfv"));
    gRecorder.getBufferParameteriv =
        reinterpret_cast<GetBufferParameterivProc>(GetGLProcAddress("glGetBufferParameteriv"));
    // Both getters are called without a null test while recording, so if either is missing no draw
    // entry is wrapped and drawing goes on unrecorded.
    if (gRecorder.getUniformfv == nullptr || gRecorder.getBufferParameteriv == nullptr)
        return;
    Wrap(api.glDrawArrays, gRecorder.drawArrays, &DrawArrays);
    Wrap(api.glDrawElements, gRecorder.drawElements, &DrawElements);
    Wrap(api.glDrawArraysInstanced, gRecorder.drawArraysInstanced, &DrawArraysInstanced);
    Wrap(api.glDrawElementsInstanced, gRecorder.drawElementsInstanced, &DrawElementsInstanced);
    Wrap(api.glDrawElementsBaseVertex, gRecorder.drawElementsBaseVertex, &DrawElementsBaseVertex);
    Wrap(api.glDrawElementsInstancedBaseVertex, gRecorder.drawElementsInstancedBaseVertex,
         &DrawElementsInstancedBaseVertex);
}
