/*
 * Builds a GL program from one GLSL text that holds several stages, and feeds it uniform values.
 * The constructor splits, compiles and links the stages, makes the program current and lists its
 * uniforms, blocks, samplers, images and buffers in a GpuProgramParameterList, handing out texture
 * units on the way. At bind time ApplyParameters walks a packed value stream in the order of that
 * list, so list and stream must agree byte for byte. The plain glUniform setters act on the
 * current program, which is why Use has to come before them.
 */
#include "Runtime/GfxDevice/GLES/GLESProgram.h"

#include <algorithm>
#include <cstring>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/GfxDevice/GLES/GLESApi.h"
#include "Runtime/GfxDevice/GLES/GLESProgramSource.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/VertexChannelBindings.h"
#include "Runtime/GfxTypes/GraphicsCaps.h"
#include "Runtime/Shaders/FastPropertyName.h"

namespace
{
// Room for a resource name with its terminator; GL cuts longer names to fit.
constexpr int32_t kNameBufferSize = 1024;
constexpr int32_t kMaxUniformArraySize = 99;

// One binder shared by the programs of the process. While it is null, ApplyParameters still reads
// the buffer handles from the stream but binds nothing.
GLESRandomWriteBufferBinder gRandomWriteBinder = nullptr;

// One vertex input under its two spellings. Channel and slot go to VertexChannelBindings, the
// location to glBindAttribLocation.
struct VertexAttribute
{
    const char* name;
    const char* alternative;
    int32_t channel;
    int32_t slot;
    int32_t location;
};

// Slot 3 has no location, so from the texture coordinates on the location is the slot minus 1:
// in_TEXCOORD2 has slot 6 and location 5. Rows with kShaderChannelNone and a location bind that
// location but record no channel. Tangents have no row because BindVertexAttributes picks their
// slot per program.
const VertexAttribute kVertexAttributes[12] = {
    {"_glesVertex", "in_POSITION0", kShaderChannelVertex, 0, 0},
    {"_glesColor", "in_COLOR0", kShaderChannelColor, 1, 1},
    {"_glesNormal", "in_NORMAL0", kShaderChannelNormal, 2, 2},
    {"_gles_unused__", "_gles_unused__", kShaderChannelNone, 3, -1},
    {"_glesMultiTexCoord0", "in_TEXCOORD0", kShaderChannelTexCoord0, 4, 3},
    {"_glesMultiTexCoord1", "in_TEXCOORD1", kShaderChannelTexCoord1, 5, 4},
    {"_glesMultiTexCoord2", "in_TEXCOORD2", kShaderChannelTexCoord2, 6, 5},
    {"_glesMultiTexCoord3", "in_TEXCOORD3", kShaderChannelTexCoord3, 7, 6},
    {"_glesMultiTexCoord4", "in_TEXCOORD4", kShaderChannelNone, 8, 7},
    {"_glesMultiTexCoord5", "in_TEXCOORD5", kShaderChannelNone, 9, 8},
    {"_glesMultiTexCoord6", "in_TEXCOORD6", kShaderChannelNone, 10, 9},
    {"_glesMultiTexCoord7", "in_TEXCOORD7", kShaderChannelNone, 11, 10},
};

struct LightStateName
{
    char uniform[40];
    char parameter[32];
};

// The fixed-function light uniforms of translated programs, by the engine's parameter names.
struct LightStateNames
{
    LightStateName names[17];
    LightStateNames()
    {
        static const char* const kFields[4][2] = {{"diffuse", "vexel_LightColor"},
                                                  {"position", "vexel_LightPosition"},
                                                  {"spotDirection", "vexel_SpotDirection"},
                                                  {"atten", "vexel_LightAtten"}};
        // Names are laid out field by field with four lights each, at field * 4 + light, and the
        // ambient name takes the last index, 16. Entry 6 maps _glesLightSource[2].position to
        // vexel_LightPosition2.
        int32_t n = 0;
        for (const auto& field : kFields)
            for (int32_t light = 0; light < 4; ++light, ++n)
            {
                std::snprintf(names[n].uniform, sizeof(names[n].uniform), "_glesLightSource[%d].%s", light,
                              field[0]);
                std::snprintf(names[n].parameter, sizeof(names[n].parameter), "%s%d", field[1], light);
            }
        std::snprintf(names[16].uniform, sizeof(names[16].uniform), "_glesLightModel.ambient");
        std::snprintf(names[16].parameter, sizeof(names[16].parameter), "glstate_lightmodel_ambient");
    }
};
const LightStateNames gLightStateNames;

// What building a program needs of the device. Read from the capability record once the device has
// filled it; before that (level 0) from what the API layer found.
struct ProgramCaps
{
    int32_t level = 0;
    bool hasNonES2OrTegraOrAdreno = false;
    bool hasVertexTextureUnits = false;
    bool hasGeometryShaders = false;
    bool hasTessellationShaders = false;
    bool hasUniformBuffers = false;
    bool hasComputeShaders = false;
    int32_t maxVertexAttribs = 0;
    int32_t maxTextureUnits = 0;
};

ProgramCaps ReadProgramCaps(const GLESApi& api)
{
    const GraphicsCaps& caps = api.GetCaps();
    ProgramCaps result;
    result.level = caps.gles.apiLevel != 0 ? caps.gles.apiLevel : api.GetLevel();
    result.hasNonES2OrTegraOrAdreno = caps.gles.hasNonES2OrTegraOrAdreno;
    result.hasVertexTextureUnits = caps.gles.hasVertexTextureUnits;
    result.hasGeometryShaders = caps.gles.hasGeometryShaders;
    result.hasTessellationShaders = caps.gles.hasTessellationShaders;
    result.hasUniformBuffers = caps.gles.hasUniformBuffers;
    result.hasComputeShaders = caps.hasComputeShaders;
    // The device may report more than the engine's fixed tables hold, so both counts are cut to
    // the table sizes.
    result.maxVertexAttribs = std::min(caps.gles.maxVertexAttribs, kGLMaxVertexAttribRecords);
    result.maxTextureUnits = std::min(caps.maxTextureUnits, kGLMaxTextureUnits);
    return result;
}

// Counts matches that do not overlap, up to stopAt; a result equal to stopAt means at least that
// many.
int32_t CountOccurrences(const core::string& text, const char* what, int32_t stopAt)
{
    int32_t count = 0;
    const size_t length = std::strlen(what);
    for (size_t at = text.find(what); at != core::string::npos && count < stopAt; at = text.find(what, at + length))
        ++count;
    return count;
}

const char* ProgramName(const GpuProgramOutput& output)
{
    return output.m_Name != nullptr && output.m_Name[0] != '\0' ? output.m_Name : "<unknown>";
}

struct VectorType
{
    int32_t type;
    int32_t components;
};

// Engine value type (0 float, 1 int, 2 bool, 5 unsigned) and component count of a GL vector type;
// components 0 when the type is no vector.
VectorType VectorTypeOf(GLenum type)
{
    switch (type)
    {
    case GL_FLOAT: return {0, 1};
    case GL_FLOAT_VEC2: return {0, 2};
    case GL_FLOAT_VEC3: return {0, 3};
    case GL_FLOAT_VEC4: return {0, 4};
    case GL_INT: return {1, 1};
    case GL_INT_VEC2: return {1, 2};
    case GL_INT_VEC3: return {1, 3};
    case GL_INT_VEC4: return {1, 4};
    case GL_BOOL: return {2, 1};
    case GL_BOOL_VEC2: return {2, 2};
    case GL_BOOL_VEC3: return {2, 3};
    case GL_BOOL_VEC4: return {2, 4};
    case GL_UNSIGNED_INT: return {5, 1};
    case GL_UNSIGNED_INT_VEC2: return {5, 2};
    case GL_UNSIGNED_INT_VEC3: return {5, 3};
    case GL_UNSIGNED_INT_VEC4: return {5, 4};
    default: return {0, 0};
    }
}

// Engine texture dimension of a sampler type; a shadow sampler shares the dimension of its plain
// form. A result of 0 sends the enumeration on to its image and counter tests.
int32_t SamplerDimension(GLenum type)
{
    switch (type)
    {
    case GL_SAMPLER_2D:
    case GL_SAMPLER_2D_SHADOW: return 2;
    case GL_SAMPLER_3D: return 3;
    case GL_SAMPLER_CUBE:
    case GL_SAMPLER_CUBE_SHADOW: return 4;
    default: return 0;
    }
}

bool IsImageType(GLenum type)
{
    switch (type)
    {
    case GL_IMAGE_2D:
    case GL_IMAGE_3D:
    case GL_IMAGE_CUBE:
    case GL_IMAGE_2D_ARRAY:
    case GL_INT_IMAGE_2D:
    case GL_INT_IMAGE_3D:
    case GL_INT_IMAGE_CUBE:
    case GL_INT_IMAGE_2D_ARRAY:
    case GL_UNSIGNED_INT_IMAGE_2D:
    case GL_UNSIGNED_INT_IMAGE_3D:
    case GL_UNSIGNED_INT_IMAGE_CUBE:
    case GL_UNSIGNED_INT_IMAGE_2D_ARRAY: return true;
    default: return false;
    }
}

// A counter found among the uniforms, kept until the storage blocks are listed, where it is
// matched by name to the buffer it belongs to.
struct AtomicCounterRecord
{
    core::string name;
    int32_t binding;
    int32_t offset;
};

// A binding point a program chose itself, against the state cache's fixed table.
bool CheckBinding(int32_t binding, int32_t limit, const char* what, const char* programName)
{
    // The limit is exclusive: with a limit of 8, bindings 0 to 7 pass. The -1 that the buffer
    // queries start from fails too, so a query that left it untouched is reported.
    if (binding >= 0 && binding < limit)
        return true;
    ErrorString(FormatString("GLSL: shader '%s' uses %s binding %d, beyond the %d the device tracks.", programName,
                             what, binding, limit)
                    .c_str());
    return false;
}
} // namespace

// A failed build does not throw; it leaves an object marked by m_NotSupported. Empty text returns
// before the flag is touched and before any GL call.
GlslGpuProgramGLES::GlslGpuProgramGLES(const char* text, GpuProgramOutput& output)
{
    m_ProgramID = kGpuProgramKindGLSLGLES;
    if (text == nullptr || text[0] == '\0')
        return;
    // Set before the build and cleared by the last statement, so each return in between leaves the
    // program marked as unsupported.
    m_NotSupported = true;
    output.CreateChannels();
    if (!Build(core::string(text), output))
    {
        PrintToConsole("Note: Creation of internal variant of shader '%s' failed.\n", ProgramName(output));
        return;
    }
    GpuProgramParameterList& params = output.CreateParams();
    // The enumeration stores sampler units with glUniform1i, which writes to the current program.
    Use();
    const bool bindingsFit =
        EnumerateGlslProgramParameters(*GetCurrentGLESApi(), m_Program, params, output.m_UsedNames,
                                       ProgramName(output), &m_PlainSamplerUnits);
    // Runs before the support checks, so the blocks of a program that turns out unsupported are
    // registered as well.
    if (GfxDevice* device = GetRealGfxDevicePtr())
        for (const GpuProgramParameterList::ConstantBuffer& cb : params.GetConstantBuffers())
            device->RegisterConstantBuffer(cb.m_NameIndex, cb.m_Size);
    SizeUniformCache(params);
    if (!bindingsFit)
    {
        ErrorString(FormatString("GLSL: shader '%s' is marked as unsupported.", ProgramName(output)).c_str());
        return;
    }
    const GLESApi* api = GetCurrentGLESApi();
    const int32_t textureUnits = api != nullptr ? ReadProgramCaps(*api).maxTextureUnits : 0;
    // Each listed sampler takes a unit of its own, so the size of the list is the number of units
    // needed: on a device with 16 units, 16 samplers pass and 17 do not.
    if ((int32_t)params.GetTextureParams().size() > textureUnits)
    {
        PrintToConsole("Warning: Shader '%s' exceeds the number of texture image units, marking as unsupported.\n",
                       ProgramName(output));
        return;
    }
    m_NotSupported = false;
}

// GL objects can be deleted only through a current API. The uniform cache is plain memory and is
// freed either way.
GlslGpuProgramGLES::~GlslGpuProgramGLES()
{
    if (GLESApi* api = GetCurrentGLESApi())
    {
        for (uint32_t& shader : m_Shaders)
            api->DeleteShader(shader);
        api->DeleteProgram(m_Program);
    }
    if (m_UniformCache != nullptr)
        VEXEL_FREE(kMemShader, m_UniformCache);
}

// Returns false when a shader, the link or the geometry input type fails. Shaders created by then
// stay in m_Shaders, where the destructor deletes them.
bool GlslGpuProgramGLES::Build(const core::string& text, GpuProgramOutput& output)
{
    GLESApi* api = GetCurrentGLESApi();
    if (api == nullptr)
    {
        ErrorString("GLSL: no OpenGL ES context to build the program on");
        return false;
    }
    const ProgramCaps caps = ReadProgramCaps(*api);
    const GlslStageSources stages = SplitGlslStages(text);

    if (!stages.vertex.empty())
    {
        // A vertex stage that samples textures on a device without vertex texture units is
        // reported and not compiled. Its slot stays 0, and the compile check below passes over it.
        if (!caps.hasVertexTextureUnits && VertexProgramUsesTextures(stages.vertex))
            ReportLogMessage("GLES20: vprog textures are used, but not supported.\n", 0, "", 407, kLogModeError, 0,
                             0, nullptr);
        else
            m_Shaders[kGlslSlotVertex] = api->CreateShader(0, stages.vertex.c_str());
    }
    if (!stages.fragment.empty())
    {
        GlslPatchOptions options;
        options.apiLevel = caps.level;
        options.hasNonES2OrTegraOrAdreno = caps.hasNonES2OrTegraOrAdreno;
        // The first argument of CreateShader is a stage number, not an m_Shaders slot: 0 vertex, 1
        // hull, 2 domain, 3 geometry, 4 fragment. Of the stages, just the fragment source is
        // patched for the API level.
        m_Shaders[kGlslSlotFragment] = api->CreateShader(4, PatchGlslFragmentSource(stages.fragment, options).c_str());
    }
    // Geometry, hull and domain sources the device cannot run are dropped without failing the
    // build, and the program is linked from the stages that remain.
    if (!stages.geometry.empty() && caps.hasGeometryShaders)
        m_Shaders[kGlslSlotGeometry] = api->CreateShader(3, stages.geometry.c_str());
    if (caps.hasTessellationShaders)
    {
        if (!stages.hull.empty())
            m_Shaders[kGlslSlotHull] = api->CreateShader(1, stages.hull.c_str());
        if (!stages.domain.empty())
            m_Shaders[kGlslSlotDomain] = api->CreateShader(2, stages.domain.c_str());
    }

    // The loop goes on after a failure, so each created shader is checked and not just the first
    // bad one.
    bool compiled = true;
    for (int32_t slot = 1; slot < kGlslSlotCount; ++slot)
        if (m_Shaders[slot] != 0 && !api->CheckShader(m_Shaders[slot]))
            compiled = false;
    if (!compiled)
        return false;

    // kGLUnknownName is nonzero but names no shader to attach, so it is passed on as 0, the same
    // as a missing stage.
    auto attached = [this](int32_t slot) { return m_Shaders[slot] == kGLUnknownName ? 0u : m_Shaders[slot]; };
    m_Program = api->CreateProgram(attached(kGlslSlotVertex), attached(kGlslSlotHull), attached(kGlslSlotDomain),
                                   attached(kGlslSlotGeometry), attached(kGlslSlotFragment));
    // glBindAttribLocation takes effect at the next link, so the locations must be set after the
    // program is created and before it is linked.
    BindVertexAttributes(stages.vertex, output.CreateChannels());
    api->LinkProgram(m_Program);
    if (!api->CheckProgram(m_Program))
    {
        // With m_Program at 0, ApplyParameters returns before it makes any GL call.
        m_Program = 0;
        return false;
    }

    // Vertex and fragment count as present once the link has succeeded; the optional stages count
    // when a shader was created for them.
    m_StagePresent[kGlslSlotVertex] = m_StagePresent[kGlslSlotFragment] = true;
    m_StagePresent[kGlslSlotGeometry] = m_Shaders[kGlslSlotGeometry] != 0;
    m_StagePresent[kGlslSlotHull] = m_Shaders[kGlslSlotHull] != 0;
    m_StagePresent[kGlslSlotDomain] = m_Shaders[kGlslSlotDomain] != 0;
    if (m_StagePresent[kGlslSlotHull])
    {
        GLint vertices = 0;
        api->glGetProgramiv(m_Program, GL_TESS_CONTROL_OUTPUT_VERTICES, &vertices);
        m_PatchVertices = vertices;
    }
    if (m_StagePresent[kGlslSlotGeometry])
    {
        GLint input = 0;
        api->glGetProgramiv(m_Program, GL_GEOMETRY_INPUT_TYPE, &input);
        // Translates GL's input primitive into the engine's topology number, for instance
        // GL_TRIANGLES to 0 and GL_LINES to 3. DrawBuffers compares it with the topology of each
        // range. A primitive without a translation fails the build.
        switch (input)
        {
        case GL_POINTS: m_GeometryInputTopology = 5; break;
        case GL_LINES: m_GeometryInputTopology = 3; break;
        case 3: m_GeometryInputTopology = 4; break;
        case GL_TRIANGLES: m_GeometryInputTopology = 0; break;
        case 5: m_GeometryInputTopology = 1; break;
        default:
            ReportLogMessage("GLSL shader program has a geometry shader with unsupported primitive input type", 0, "",
                             322, kLogModeErrorNoStackTrace, 0, 0, nullptr);
            api->DeleteProgram(m_Program);
            m_Program = 0;
            return false;
        }
    }
    return true;
}

// Finds the channel of a vertex input by either spelling. Tangents are tested apart since the
// table has no row for them. An unknown name gives kShaderChannelNone, and so do in_TEXCOORD4 to
// in_TEXCOORD7, which have locations but no channel.
int32_t GLESAttributeChannel(const char* name)
{
    for (const VertexAttribute& attribute : kVertexAttributes)
        if (std::strcmp(attribute.name, name) == 0 || std::strcmp(attribute.alternative, name) == 0)
            return attribute.channel;
    return std::strcmp(name, "_glesTANGENT") == 0 || std::strcmp(name, "in_TANGENT0") == 0 ? kShaderChannelTangent
                                                                                           : kShaderChannelNone;
}

// Gives the inputs named in the vertex source their locations and records their slots in channels.
// It searches the source text because GL cannot list active attributes before the link.
void GlslGpuProgramGLES::BindVertexAttributes(const core::string& vertexText, VertexChannelBindings& channels)
{
    GLESApi& api = *GetCurrentGLESApi();
    const int32_t maxAttribs = ReadProgramCaps(api).maxVertexAttribs;
    // True while the location fits; the first that does not ends the whole step.
    auto bind = [&](int32_t location, const char* name) -> bool
    {
        // Valid locations run from 0 to maxAttribs - 1. With 8 attributes in_TEXCOORD4 at location
        // 7 still fits, while in_TEXCOORD5 at location 8 is reported and ends the step. The build
        // then goes on to the link.
        if (location >= maxAttribs)
        {
            VEXEL_LOG_MODE(kLogModeError, "Shader uses too many vertex attributes for this platform", 0);
            return false;
        }
        api.glBindAttribLocation(m_Program, (GLuint)location, name);
        return true;
    };

    for (const VertexAttribute& attribute : kVertexAttributes)
    {
        for (const char* name : {attribute.name, attribute.alternative})
        {
            // The unused kind has no location to bind.
            if (attribute.location < 0 || !GlslTextContains(vertexText, name))
                continue;
            if (!bind(attribute.location, name))
                return;
            if (attribute.channel != kShaderChannelNone)
                channels.Bind(attribute.channel, attribute.slot);
        }
    }

    // A single mention, such as a bare declaration, is not enough. The tessellated position takes
    // slot 0 and location 0, the same as in_POSITION0.
    if (CountOccurrences(vertexText, "INTERNALTESSPOS", 2) >= 2)
    {
        channels.Bind(kShaderChannelVertex, 0);
        if (!bind(0, GlslTextContains(vertexText, "in_INTERNALTESSPOS0") ? "in_INTERNALTESSPOS0" : "_glesInternalTessPos"))
            return;
    }

    if (CountOccurrences(vertexText, "TANGENT", 2) >= 2)
    {
        // Takes the first slot from 6 to 26 that the mask leaves free, so the table's inputs must
        // have been recorded before. The location is the slot minus 1, as for the texture
        // coordinates: with slots 6 and 7 marked, the tangent gets slot 8 and location 7. With no
        // slot free it stays unbound.
        int32_t slot = 6;
        while (slot <= 26 && (channels.m_SlotMask & (1u << slot)) != 0)
            ++slot;
        if (slot > 26)
            return;
        if (!bind(slot - 1, GlslTextContains(vertexText, "in_TANGENT0") ? "in_TANGENT0" : "_glesTANGENT"))
            return;
        channels.Bind(kShaderChannelTangent, slot);
    }
}

// Fills params from what GL reports for the linked program, which must be current. The order
// matters: uniform blocks and counter buffers come first because uniforms refer to them by index,
// and storage blocks come last because they look for counters collected from the uniforms. A
// binding outside its table makes the result false, but the listing goes on, so params is filled
// either way.
bool EnumerateGlslProgramParameters(GLESApi& api, uint32_t program, GpuProgramParameterList& params,
                                    UsedPropertyNames* used, const char* programName,
                                    uint32_t* plainSamplerUnits)
{
    if (plainSamplerUnits != nullptr)
        *plainSamplerUnits = 0;
    const ProgramCaps caps = ReadProgramCaps(api);
    bool bindingsFit = true;
    // Stays at -1 until the first image uniform makes the code ask the device for its count.
    int32_t imageUnits = -1;

    char name[kNameBufferSize];
    if (caps.hasUniformBuffers)
    {
        params.ClearConstantBuffers();
        GLint blocks = 0;
        api.glGetProgramiv(program, GL_ACTIVE_UNIFORM_BLOCKS, &blocks);
        for (GLint i = 0; i < blocks; ++i)
        {
            // The block's binding point is its index, which must fit the cache's binding table.
            if (!CheckBinding(i, kGLMaxUniformBufferBindings, "uniform block", programName))
            {
                bindingsFit = false;
                // Stops here instead of skipping one block: blocks are added in index order, so a
                // block's place in the list equals its GL index, and the member lookup below
                // relies on that.
                break;
            }
            GLsizei length = 0;
            api.glGetActiveUniformBlockName(program, (GLuint)i, kNameBufferSize, &length, name);
            GLint size = 0;
            api.glGetActiveUniformBlockiv(program, (GLuint)i, GL_UNIFORM_BLOCK_DATA_SIZE, &size);
            api.glUniformBlockBinding(program, (GLuint)i, (GLuint)i);
            params.AddConstantBuffer(name, size, i);
        }
    }

    dynamic_array<int32_t>& counterBindings = params.GetAtomicCounterBindings();
    if (caps.hasComputeShaders)
    {
        counterBindings.clear_dealloc();
        GLint buffers = 0;
        api.glGetProgramInterfaceiv(program, GL_ATOMIC_COUNTER_BUFFER, GL_ACTIVE_RESOURCES, &buffers);
        for (GLint i = 0; i < buffers; ++i)
        {
            const GLenum property = GL_BUFFER_BINDING;
            GLint binding = -1;
            api.glGetProgramResourceiv(program, GL_ATOMIC_COUNTER_BUFFER, (GLuint)i, 1, &property, 1, nullptr,
                                       &binding);
            if (!CheckBinding(binding, kGLMaxAtomicCounterBindings, "atomic counter buffer", programName))
                bindingsFit = false;
            // Added even when it failed the check, so that place i in this list stays GL's index
            // of the counter buffer, by which a counter finds its binding.
            counterBindings.push_back(binding);
        }
    }

    dynamic_array<AtomicCounterRecord> counters(kMemTempAlloc);
    int32_t textureCount = 0;
    GLint uniforms = 0;
    api.glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &uniforms);
    for (GLint i = 0; i < uniforms; ++i)
    {
        GLsizei length = 0;
        GLint arraySize = 0;
        GLenum type = 0;
        api.glGetActiveUniform(program, (GLuint)i, kNameBufferSize, &length, &arraySize, &type, name);
        // Names starting with gl_ are reserved for GL's built-ins, which the engine does not set.
        if (length <= 0 || std::strncmp(name, "gl_", 3) == 0)
            continue;

        core::string paramName(name, (size_t)length);
        bool mapped = false;
        for (const LightStateName& light : gLightStateNames.names)
            if (paramName == light.uniform)
            {
                paramName = light.parameter;
                mapped = true;
                break;
            }
        // Drops the 11-character prefix, so hlslcc_zcmp_ShadowMap is listed as _ShadowMap. GL is
        // still asked with the unchanged name.
        if (!mapped && paramName.compare(0, 11, "hlslcc_zcmp") == 0)
            paramName.erase(0, 11);

        const GLint location = api.glGetUniformLocation(program, name);
        int32_t index = location;
        int32_t cbIndex = -1;
        // A uniform without a location may be a block member or an atomic counter. Its index then
        // becomes its byte offset, and cbIndex the index of its block or, if it is in no block, of
        // its atomic counter buffer.
        if (location == -1 && caps.level >= 2)
        {
            const GLuint uniformIndex = (GLuint)i;
            GLint offset = 0;
            GLint block = -1;
            api.glGetActiveUniformsiv(program, 1, &uniformIndex, GL_UNIFORM_OFFSET, &offset);
            api.glGetActiveUniformsiv(program, 1, &uniformIndex, GL_UNIFORM_BLOCK_INDEX, &block);
            index = offset;
            cbIndex = block;
            if (block < 0 && caps.hasComputeShaders)
            {
                const GLenum property = GL_ATOMIC_COUNTER_BUFFER_INDEX;
                api.glGetProgramResourceiv(program, GL_UNIFORM, uniformIndex, 1, &property, 1, nullptr, &cbIndex);
            }
        }
        // A block the list does not hold (uniform buffers off, or past the binding table) takes no
        // members.
        const bool inBlock = location == -1;
        const int32_t listBlock =
            inBlock && cbIndex >= 0 && cbIndex < (int32_t)params.GetConstantBuffers().size() ? cbIndex : -1;

        bool hadSuffix = false;
        const bool isArray = IsArrayUniformName(paramName.c_str(), (int32_t)paramName.size(), arraySize, &hadSuffix);
        // Larger arrays are cut, not refused: one of 120 elements is reported and then listed with
        // elements 0 to 98.
        if (arraySize >= 100)
        {
            ReportLogMessage("GLSL: array sizes larger than 99 not supported", 0, "", 318, kLogModeError, 0, 0,
                             nullptr);
            arraySize = kMaxUniformArraySize;
        }
        core::string baseName = paramName;
        // The suffix is the three characters [0] with which GL reports an array. _Colors[0] gives
        // the base name _Colors and the parameter name _Colors0.
        if (hadSuffix)
        {
            baseName.resize(baseName.size() - 3);
            paramName = baseName + "0";
        }
        // GL's own name without the suffix, for asking element locations. It differs from baseName
        // when the name was mapped or stripped above.
        core::string glBase(name, (size_t)length);
        if (glBase.size() >= 3 && glBase.compare(glBase.size() - 3, 3, "[0]") == 0)
            glBase.resize(glBase.size() - 3);

        const VectorType vector = VectorTypeOf(type);
        if (vector.components > 0)
        {
            if (inBlock && listBlock < 0)
                continue;
            if (isArray && arraySize >= 2)
            {
                const GLint baseLocation = api.glGetUniformLocation(program, glBase.c_str());
                // The array as a whole is listed first, with 0 components, and then each element
                // as a parameter of its own: 4 elements of _Colors give _Colors and _Colors0 to
                // _Colors3.
                params.AddVectorParam(baseLocation != -1 ? baseLocation : index, vector.type, 0, baseName.c_str(),
                                      listBlock, used);
                for (int32_t element = 0; element < arraySize; ++element)
                {
                    const core::string elementName = baseName + FormatString("%d", element);
                    // Without a location the elements are taken to sit 16 bytes apart whatever
                    // their component count, as std140 lays out vector arrays: from offset 32,
                    // element 2 is at 64.
                    const int32_t at =
                        baseLocation != -1
                            ? api.glGetUniformLocation(program, FormatString("%s[%d]", glBase.c_str(), element).c_str())
                            : index + 16 * element;
                    params.AddVectorParam(at, vector.type, vector.components, elementName.c_str(), listBlock, used);
                }
            }
            else
            {
                params.AddVectorParam(index, vector.type, vector.components, paramName.c_str(), listBlock, used);
            }
            continue;
        }
        if (type == GL_FLOAT_MAT3 || type == GL_FLOAT_MAT4)
        {
            if (inBlock && listBlock < 0)
                continue;
            const int32_t size = type == GL_FLOAT_MAT3 ? 3 : 4;
            if (isArray && arraySize >= 2)
            {
                // Block members have no location; their elements sit one array stride apart.
                GLint stride = 0;
                if (inBlock)
                {
                    const GLuint uniformIndex = (GLuint)i;
                    api.glGetActiveUniformsiv(program, 1, &uniformIndex, GL_UNIFORM_ARRAY_STRIDE, &stride);
                }
                // Unlike vectors, a matrix array gets no entry for the whole array. In a block
                // with a stride of 64 and an offset of 32, element 2 is at 32 + 128 = 160.
                for (int32_t element = 0; element < arraySize; ++element)
                {
                    const core::string elementName = baseName + FormatString("%d", element);
                    const int32_t at =
                        inBlock ? index + stride * element
                                : api.glGetUniformLocation(program,
                                                           FormatString("%s[%d]", glBase.c_str(), element).c_str());
                    params.AddMatrixParam(at, 0, elementName.c_str(), size, size, listBlock, used);
                }
            }
            else
            {
                params.AddMatrixParam(index, 0, paramName.c_str(), size, size, listBlock, used);
            }
            continue;
        }
        if (const int32_t dimension = SamplerDimension(type))
        {
            // Units are handed out from 0 in the order GL lists the samplers, and each is stored
            // in the program. Counting goes on past the device's limit, because the constructor
            // compares the total with it afterwards.
            api.glUniform1i(location, textureCount);
            params.AddTextureParam(textureCount, -1, paramName.c_str(), dimension, used);
            // One bit per unit that holds a plain 2D sampler, shadow samplers excluded: units 0
            // and 2 give the mask 5. Use hands the mask to UseProgram.
            if (plainSamplerUnits != nullptr && type == GL_SAMPLER_2D && textureCount < kGLMaxTextureUnits)
                *plainSamplerUnits |= 1u << textureCount;
            ++textureCount;
            continue;
        }
        if (IsImageType(type))
        {
            GLint unit = 0;
            // Here the unit is read from the program instead of being assigned, unlike the sampler
            // units above.
            api.glGetUniformiv(program, location, &unit);
            // Image units have no table of their own; the device's count bounds them.
            if (imageUnits < 0)
                imageUnits = std::max(api.GetInteger(GL_MAX_IMAGE_UNITS), 0);
            if (!CheckBinding(unit, imageUnits, "image unit", programName))
            {
                bindingsFit = false;
                continue;
            }
            dynamic_array<int32_t>& images = params.GetImageBindings();
            // The list is flat: each image takes two entries, its interned name and then its unit.
            images.push_back(InternPropertyName(paramName.c_str()));
            images.push_back(unit);
            continue;
        }
        if (type == GL_UNSIGNED_INT_ATOMIC_COUNTER && caps.hasComputeShaders)
        {
            const size_t suffix = 8; // "_counter"
            // A counter carries the name of its buffer, so _Items_counter is recorded as _Items.
            // At least 9 characters are asked for, so that one is left once the suffix is cut.
            if (paramName.size() >= 9 && paramName.compare(paramName.size() - suffix, suffix, "_counter") == 0)
            {
                const int32_t binding =
                    cbIndex >= 0 && cbIndex < (int32_t)counterBindings.size() ? counterBindings[(size_t)cbIndex] : -1;
                counters.push_back(
                    AtomicCounterRecord{paramName.substr(0, paramName.size() - suffix), binding, index});
            }
        }
    }

    if (caps.hasComputeShaders)
    {
        GLint blocks = 0;
        api.glGetProgramInterfaceiv(program, GL_SHADER_STORAGE_BLOCK, GL_ACTIVE_RESOURCES, &blocks);
        for (GLint i = 0; i < blocks; ++i)
        {
            GLsizei length = 0;
            api.glGetProgramResourceName(program, GL_SHADER_STORAGE_BLOCK, (GLuint)i, kNameBufferSize, &length, name);
            const GLenum property = GL_BUFFER_BINDING;
            GLint binding = -1;
            api.glGetProgramResourceiv(program, GL_SHADER_STORAGE_BLOCK, (GLuint)i, 1, &property, 1, nullptr,
                                       &binding);
            if (!CheckBinding(binding, kGLMaxShaderStorageBindings, "storage buffer", programName))
            {
                bindingsFit = false;
                continue;
            }
            // A binding of -1 with offset 0 stands for a buffer without a counter.
            int32_t counterBinding = -1;
            int32_t counterOffset = 0;
            for (const AtomicCounterRecord& counter : counters)
                if (counter.name == name)
                {
                    counterBinding = counter.binding;
                    counterOffset = counter.offset;
                    break;
                }
            params.AddBufferParam(binding, name, used, counterBinding, counterOffset);
        }
    }

    params.MakeReady();
    return bindingsFit;
}

// Sizes the cache by the highest location of a single, non-array vector below the cache limit:
// with 9 as the highest, it has 10 slots of 16 bytes, 160 in all. Without such a vector nothing is
// allocated, and SetVectorUniform then sends each value to GL.
void GlslGpuProgramGLES::SizeUniformCache(const GpuProgramParameterList& params)
{
    int32_t highest = -1;
    for (const GpuProgramParameterList::ValueParameter& param : params.GetValueParams())
        if (!param.m_IsMatrix && param.m_RowCount == 1 && param.m_ArraySize == 1 && param.m_Index < kGLESMaxCachedUniformLocations)
            highest = std::max(highest, param.m_Index);
    m_UniformCacheSlots = highest + 1;
    if (m_UniformCacheSlots <= 0)
        return;
    const size_t bytes = (size_t)m_UniformCacheSlots * sizeof(*m_UniformCache);
    m_UniformCache = static_cast<uint32_t(*)[4]>(VEXEL_MALLOC(kMemShader, bytes));
    // With all bits set a slot reads as NaN, which ordinary values do not match, so the first
    // write to a location reaches GL.
    std::memset(m_UniformCache, 0xFF, bytes);
}

void GlslGpuProgramGLES::Use()
{
    GLESApi& api = *GetCurrentGLESApi();
    api.UseProgram(m_Program, HasTessellation(), m_PlainSamplerUnits);
    // The patch size is the count read from the program after the link; a program without
    // tessellation leaves the current setting alone.
    if (HasTessellation() && m_PatchVertices > 0)
        api.SetPatchVertices(m_PatchVertices);
}

// Values arrive as floats whatever the uniform's type and are converted here. Float and signed
// uniforms go to the current program, so Use must have run before. A negative location, as GL
// gives for an unknown uniform, is ignored.
void GlslGpuProgramGLES::SetVectorUniform(int32_t location, int32_t type, int32_t components, const float* value)
{
    if (location < 0 || components < 1 || components > 4 || value == nullptr)
        return;
    if (location < m_UniformCacheSlots)
    {
        uint32_t* slot = m_UniformCache[location];
        const size_t bytes = (size_t)components * sizeof(uint32_t);
        // Compares bits, and just the components given, so an unchanged value costs no GL call. GL
        // keeps uniform values per program, which is why each program has a cache of its own.
        if (std::memcmp(slot, value, bytes) == 0)
            return;
        std::memcpy(slot, value, bytes);
    }
    GLESApi& api = *GetCurrentGLESApi();
    if (type == 0)
    {
        switch (components)
        {
        case 1: api.glUniform1fv(location, 1, value); break;
        case 2: api.glUniform2fv(location, 1, value); break;
        case 3: api.glUniform3fv(location, 1, value); break;
        default: api.glUniform4fv(location, 1, value); break;
        }
        return;
    }
    // The cast drops the fraction, so 2.9 becomes 2. Bool uniforms take this path too.
    GLint ints[4] = {};
    for (int32_t i = 0; i < components; ++i)
        ints[i] = (GLint)value[i];
    if (type == 5 && api.glProgramUniform1uiv != nullptr)
    {
        // Unsigned uniforms refuse the signed setters.
        GLuint uints[4] = {};
        // Converts by way of the signed value, so a negative number wraps instead of being cast
        // straight from float, which C++ leaves undefined: -1 becomes 4294967295.
        for (int32_t i = 0; i < components; ++i)
            uints[i] = (GLuint)ints[i];
        switch (components)
        {
        case 1: api.glProgramUniform1uiv(m_Program, location, 1, uints); break;
        case 2: api.glProgramUniform2uiv(m_Program, location, 1, uints); break;
        case 3: api.glProgramUniform3uiv(m_Program, location, 1, uints); break;
        default: api.glProgramUniform4uiv(m_Program, location, 1, uints); break;
        }
        return;
    }
    switch (components)
    {
    case 1: api.glUniform1iv(location, 1, ints); break;
    case 2: api.glUniform2iv(location, 1, ints); break;
    case 3: api.glUniform3iv(location, 1, ints); break;
    default: api.glUniform4iv(location, 1, ints); break;
    }
}

// Matrices bypass the uniform cache and are sent on each call, as 16 floats in column order to the
// current program.
void GlslGpuProgramGLES::SetMatrixUniform(int32_t location, const float* matrix4x4)
{
    if (location < 0 || matrix4x4 == nullptr)
        return;
    GetCurrentGLESApi()->glUniformMatrix4fv(location, 1, GL_FALSE, matrix4x4);
}

void GlslGpuProgramGLES::BindTexture(GfxDevice& device, int32_t stage, int32_t nameID, int32_t unit,
                                     int32_t textureID)
{
    // The binding record carries the unit and texture; the name only identifies the parameter.
    (void)nameID;
    GfxTextureBinding binding;
    binding.textureUnit = unit;
    binding.samplerUnit = -1;
    binding.textureID = textureID;
    device.SetTextures(stage, 1, &binding);
}

void GlslGpuProgramGLES::ApplyGpuProgram(const GpuProgramParameterList& params, const uint8_t* values)
{
    ApplyParameters(params, values, GetRealGfxDevicePtr());
}

// Reads the stream in a fixed order: value parameters, block members, textures, buffer handles.
// The stream is read without names or sizes, so each record must be stepped over in full even when
// nothing is sent to GL, or what follows would be read from the wrong place. Two vectors, one
// matrix and no block members put the textures at byte 16 + 16 + 68 = 100.
void GlslGpuProgramGLES::ApplyParameters(const GpuProgramParameterList& params, const uint8_t* values,
                                         GfxDevice* device)
{
    if (m_Program == 0 || m_Program == kGLUnknownName)
        return;
    // A program without values (only built-in transforms) is still the one that draws next.
    Use();
    if (values == nullptr)
        return;
    GLESApi& api = *GetCurrentGLESApi();
    constexpr size_t kVectorBytes = 16;
    constexpr size_t kMatrixBytes = 68;
    for (const GpuProgramParameterList::ValueParameter& param : params.GetValueParams())
    {
        if (param.m_IsMatrix || param.m_ArraySize > 1)
        {
            // A 4-byte count, then the 4x4 matrix in column order.
            float m[16];
            std::memcpy(m, values + 4, sizeof(m));
            if (param.m_Index >= 0)
            {
                if (param.m_RowCount == 3)
                {
                    // A 3x3 uniform takes 9 packed floats, so the fourth value of each column and
                    // the whole fourth column are left out.
                    const float m3[9] = {m[0], m[1], m[2], m[4], m[5], m[6], m[8], m[9], m[10]};
                    api.glUniformMatrix3fv(param.m_Index, 1, GL_FALSE, m3);
                }
                else
                {
                    api.glUniformMatrix4fv(param.m_Index, 1, GL_FALSE, m);
                }
            }
            values += kMatrixBytes;
            continue;
        }
        float v[4];
        std::memcpy(v, values, sizeof(v));
        SetVectorUniform(param.m_Index, param.m_Type, param.m_ColCount, v);
        values += kVectorBytes;
    }
    // Constant-buffer members travel in the stream too; the device uploads their buffers.
    for (const GpuProgramParameterList::ConstantBuffer& cb : params.GetConstantBuffers())
        for (const GpuProgramParameterList::ValueParameter& param : cb.m_ValueParams)
            values += (param.m_IsMatrix || param.m_ArraySize > 1) ? kMatrixBytes : kVectorBytes;
    // Without a device no texture is bound, but the 12 bytes of each are still stepped over to
    // reach the buffer handles.
    if (device != nullptr)
        values = params.BindTextures(values, *device, 2);
    else
        values += params.GetTextureParams().size() * 12;
    for (const GpuProgramParameterList::BufferParameter& buffer : params.GetBufferParams())
    {
        int32_t handle = 0;
        std::memcpy(&handle, values, sizeof(handle));
        values += sizeof(handle);
        // A handle of 0 names no buffer, so nothing is bound for it. The two values passed along
        // belong to the buffer's atomic counter, as the enumeration recorded its binding and
        // offset.
        if (handle != 0 && gRandomWriteBinder != nullptr)
            gRandomWriteBinder(handle, buffer.m_Index, buffer.m_ValueA, buffer.m_ValueB);
    }
}

// Returns an object even when the build failed, so success has to be read from the object and not
// from the pointer.
GpuProgram* CreateGlslGpuProgramGLES(const char* text, GpuProgramOutput& output)
{
    return VexelNew<GlslGpuProgramGLES>(kMemShader, text, output);
}

void RegisterGLESGpuProgramFactory()
{
    RegisterGpuProgramFactories(&CreateGlslGpuProgramGLES, nullptr);
}

// Replaces the binder for the whole process, starting with the next ApplyParameters; null turns
// the binding of buffers off.
void SetGLESRandomWriteBufferBinder(GLESRandomWriteBufferBinder binder)
{
    gRandomWriteBinder = binder;
}
