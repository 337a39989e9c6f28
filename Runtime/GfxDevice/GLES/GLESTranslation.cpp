/*
 * Turns engine enumeration numbers into GL enums through tables indexed by those numbers. Fixed
 * mappings are constant arrays behind static functions, while mappings that depend on the device
 * are members filled by Init, so Init must run before they are read. The first Init in the process
 * stores its finished tables, and later ones copy them. BuildBlendRecord and BuildStencilRecord
 * use the static lookups to translate whole state descriptors once, keeping the engine bytes
 * beside the GL values.
 */
#include "Runtime/GfxDevice/GLES/GLESTranslation.h"

#include <cstring>

#include "Runtime/GfxDevice/GLES/GLESApi.h"

namespace
{
// The table length is deduced from the array, so the bound follows when a table grows. The sign is
// tested before the cast, as a negative index would otherwise become a huge unsigned one.
template <typename T, size_t N>
uint32_t Lookup(const T (&table)[N], int32_t index)
{
    // Engine numbers are checked where they enter; this keeps a stray one from reading past a table.
    return index >= 0 && static_cast<size_t>(index) < N ? static_cast<uint32_t>(table[index]) : kGLInvalidEnum;
}

// The position in each table is the engine's number, so entries can't be reordered. Here both 0
// and 8 mean GL_ALWAYS.
const uint32_t kCompareFunctions[9] = {GL_ALWAYS, GL_NEVER,    GL_LESS,   GL_EQUAL, GL_LEQUAL,
                                       GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
const uint32_t kStencilOperations[8] = {GL_KEEP, GL_ZERO,   GL_REPLACE,   GL_INCR,
                                        GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP};
// Ordered by engine number and not by GL value: 5 gives GL_SRC_ALPHA and 10 gives
// GL_ONE_MINUS_SRC_ALPHA, the usual pair for transparency.
const uint32_t kBlendFactors[11] = {GL_ZERO,      GL_ONE,           GL_DST_COLOR,           GL_SRC_COLOR,
                                    GL_ONE_MINUS_DST_COLOR, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_COLOR, GL_DST_ALPHA,
                                    GL_ONE_MINUS_DST_ALPHA, GL_SRC_ALPHA_SATURATE, GL_ONE_MINUS_SRC_ALPHA};
// Numbers 0 to 4 are the basic equations, 5 to 20 are invalid, and 21 to 35 are the advanced
// equations of the KHR extension. BuildBlendRecord tests for these same ranges, so the two must
// change together.
const uint32_t kBlendOperations[36] = {
    GL_FUNC_ADD, GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT, GL_MIN, GL_MAX,
    // Logical operations have no ES equation.
    kGLInvalidEnum, kGLInvalidEnum, kGLInvalidEnum, kGLInvalidEnum, kGLInvalidEnum, kGLInvalidEnum, kGLInvalidEnum,
    kGLInvalidEnum, kGLInvalidEnum, kGLInvalidEnum, kGLInvalidEnum, kGLInvalidEnum, kGLInvalidEnum, kGLInvalidEnum,
    kGLInvalidEnum, kGLInvalidEnum, GL_MULTIPLY_KHR, GL_SCREEN_KHR, GL_OVERLAY_KHR, GL_DARKEN_KHR, GL_LIGHTEN_KHR,
    GL_COLORDODGE_KHR, GL_COLORBURN_KHR, GL_HARDLIGHT_KHR, GL_SOFTLIGHT_KHR, GL_DIFFERENCE_KHR, GL_EXCLUSION_KHR,
    GL_HSL_HUE_KHR, GL_HSL_SATURATION_KHR, GL_HSL_COLOR_KHR, GL_HSL_LUMINOSITY_KHR};
const uint32_t kShaderStages[6] = {GL_VERTEX_SHADER,   GL_TESS_CONTROL_SHADER, GL_TESS_EVALUATION_SHADER,
                                   GL_GEOMETRY_SHADER, GL_FRAGMENT_SHADER,     GL_COMPUTE_SHADER};
// Number 2 has no GL primitive in this table and yields the invalid value.
const uint32_t kTopologies[6] = {GL_TRIANGLES, GL_TRIANGLE_STRIP, kGLInvalidEnum, GL_LINES, GL_LINE_STRIP, GL_POINTS};
// Colour attachments start at 3, so attachment number n maps to GL_COLOR_ATTACHMENT0 + n - 3, up
// to 10 for the eighth.
const uint32_t kAttachments[11] = {GL_NONE,
                                   kGLInvalidEnum,
                                   GL_BACK,
                                   GL_COLOR_ATTACHMENT0,
                                   GL_COLOR_ATTACHMENT1,
                                   GL_COLOR_ATTACHMENT2,
                                   GL_COLOR_ATTACHMENT3,
                                   GL_COLOR_ATTACHMENT4,
                                   GL_COLOR_ATTACHMENT5,
                                   GL_COLOR_ATTACHMENT6,
                                   GL_COLOR_ATTACHMENT7};
// The first row is for textures without mipmaps, the second for those with them. Mode 2 blends
// between levels, so it has no entry in the first row.
const uint32_t kMinFilters[2][3] = {{GL_NEAREST, GL_LINEAR, kGLInvalidEnum},
                                    {GL_NEAREST_MIPMAP_NEAREST, GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR_MIPMAP_LINEAR}};
// Magnification never uses mipmaps, so mode 2 falls back to GL_LINEAR here instead of being
// invalid.
const uint32_t kMagFilters[3] = {GL_NEAREST, GL_LINEAR, GL_LINEAR};
const uint32_t kWrapModes[2] = {GL_REPEAT, GL_CLAMP_TO_EDGE};
// The index is a choice and not a bit mask: 3 selects colour and depth together, without stencil.
const uint32_t kBlitMasks[4] = {GL_COLOR_BUFFER_BIT, GL_DEPTH_BUFFER_BIT, GL_STENCIL_BUFFER_BIT,
                                GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT};
// Desktop enums that the ES headers do not define.
constexpr uint32_t kGLColorLogicOp = 0x0BF2, kGLDepthClamp = 0x864F, kGLFramebufferSRGB = 0x8DB9,
                   kGLLineSmooth = 0x0B20, kGLMultisample = 0x809D, kGLPolygonOffsetLine = 0x2A02,
                   kGLPolygonOffsetPoint = 0x2A01, kGLPolygonSmooth = 0x0B41, kGLPrimitiveRestart = 0x8F9D,
                   kGLSampleAlphaToOne = 0x809F, kGLTextureCubeMapSeamless = 0x884F, kGLProgramPointSize = 0x8642,
                   kGLParameterBuffer = 0x80EE, kGLQueryBuffer = 0x9192, kRTBGRA8 = 0x93A1;
// The order must match the capability numbering that kGLCapCount closes. An entry too many fails
// to compile, but a missing one would silently leave zeros at the end.
const uint32_t kCapabilities[kGLCapCount] = {GL_BLEND,
                                             kGLColorLogicOp,
                                             GL_CULL_FACE,
                                             GL_DEBUG_OUTPUT_KHR,
                                             GL_DEBUG_OUTPUT_SYNCHRONOUS_KHR,
                                             kGLDepthClamp,
                                             GL_DEPTH_TEST,
                                             GL_DITHER,
                                             kGLFramebufferSRGB,
                                             kGLLineSmooth,
                                             kGLMultisample,
                                             GL_POLYGON_OFFSET_FILL,
                                             kGLPolygonOffsetLine,
                                             kGLPolygonOffsetPoint,
                                             kGLPolygonSmooth,
                                             kGLPrimitiveRestart,
                                             GL_PRIMITIVE_RESTART_FIXED_INDEX,
                                             GL_RASTERIZER_DISCARD,
                                             GL_SAMPLE_ALPHA_TO_COVERAGE,
                                             kGLSampleAlphaToOne,
                                             GL_SAMPLE_COVERAGE,
                                             GL_SAMPLE_SHADING,
                                             GL_SAMPLE_MASK,
                                             GL_SCISSOR_TEST,
                                             GL_STENCIL_TEST,
                                             kGLTextureCubeMapSeamless,
                                             kGLProgramPointSize};
// The three code tables occupy separate bits: kind uses bits 0 and 1, component count bits 2 and
// 3, format the bits from 4 up. Kind 1, three components and format 2 give 1, 8 and 48, which
// combine to 57 without overlap.
const uint8_t kAttribKindCodes[4] = {0, 1, 2, 3};
const uint8_t kAttribComponentCodes[4] = {0, 4, 8, 12};
// The codes don't rise with the index: format 2 maps to 48 and format 3 to 32.
const uint8_t kAttribFormatCodes[5] = {0, 16, 48, 32, 64};
// Each engine number selects a single bit for glMemoryBarrier, so a caller can OR several results
// together.
const uint32_t kBarrierBits[13] = {GL_VERTEX_ATTRIB_ARRAY_BARRIER_BIT, GL_ELEMENT_ARRAY_BARRIER_BIT,
                                   GL_UNIFORM_BARRIER_BIT,             GL_TEXTURE_FETCH_BARRIER_BIT,
                                   GL_SHADER_IMAGE_ACCESS_BARRIER_BIT, GL_COMMAND_BARRIER_BIT,
                                   GL_PIXEL_BUFFER_BARRIER_BIT,        GL_TEXTURE_UPDATE_BARRIER_BIT,
                                   GL_BUFFER_UPDATE_BARRIER_BIT,       GL_FRAMEBUFFER_BARRIER_BIT,
                                   GL_TRANSFORM_FEEDBACK_BARRIER_BIT,  GL_ATOMIC_COUNTER_BARRIER_BIT,
                                   GL_SHADER_STORAGE_BARRIER_BIT};
// Each row names the stored channel that the shader sees as red, green, blue and alpha. Row 5
// swaps red and blue and forces alpha to one; row 7 reads a one-channel red texture as alpha with
// black colour.
const uint32_t kSwizzles[9][4] = {{GL_ZERO, GL_ZERO, GL_ZERO, GL_ONE},   {GL_RED, GL_ZERO, GL_ZERO, GL_ONE},
                                  {GL_RED, GL_GREEN, GL_ZERO, GL_ONE},   {GL_RED, GL_GREEN, GL_BLUE, GL_ONE},
                                  {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}, {GL_BLUE, GL_GREEN, GL_RED, GL_ONE},
                                  {GL_BLUE, GL_GREEN, GL_RED, GL_ALPHA}, {GL_ZERO, GL_ZERO, GL_ZERO, GL_RED},
                                  {GL_ALPHA, GL_RED, GL_GREEN, GL_BLUE}};
// Has four entries like a valid row, so that a caller reading all four channels stays in bounds.
const uint32_t kInvalidSwizzle[4] = {kGLInvalidEnum, kGLInvalidEnum, kGLInvalidEnum, kGLInvalidEnum};

// The per-device values of the process's first initialisation.
bool s_TablesBuilt = false;
// Full copy of the first initialised object. It is written once and only copied from afterwards.
GLESTranslation s_FirstTables;
} // namespace

// Fills the tables whose values depend on capabilities or API level. A level of 1 selects the
// OpenGL ES 2.0 variants.
void GLESTranslation::Init(const GraphicsCaps& caps, int32_t level)
{
    // From the second call on, caps and level are ignored and the first call's tables are copied,
    // so instances in one process share the same mapping.
    if (s_TablesBuilt)
    {
        *this = s_FirstTables;
        return;
    }
    // Without separate read and draw bindings both slots hold GL_FRAMEBUFFER, so binding either
    // one replaces the other.
    m_FramebufferTargets[kGLFramebufferDraw] = caps.gles.hasSeparateReadDraw ? GL_DRAW_FRAMEBUFFER : GL_FRAMEBUFFER;
    m_FramebufferTargets[kGLFramebufferRead] = caps.gles.hasSeparateReadDraw ? GL_READ_FRAMEBUFFER : GL_FRAMEBUFFER;

    m_TextureTargets[0] = kGLInvalidEnum;
    m_TextureTargets[1] = kGLInvalidEnum;
    m_TextureTargets[2] = GL_TEXTURE_2D;
    // Devices without volume textures get the invalid value, which makes AllocateImmutableStorage
    // return 0 before any GL call.
    m_TextureTargets[3] = caps.has3DTextures ? GL_TEXTURE_3D : kGLInvalidEnum;
    m_TextureTargets[4] = GL_TEXTURE_CUBE_MAP;

    // Indexed by the engine's render texture format; 0 marks numbers that have no GL format here.
    const uint32_t renderTextureFormats[kGLRenderTextureFormatCount] = {
        GL_RGBA8, 0,       GL_RGBA16F, 0,        GL_RGB565, GL_RGBA4,    GL_RGB5_A1, 0,       GL_RGB10_A2, 0,        0,
        GL_RGBA32F, GL_RG32F, GL_RG16F, GL_R32F, GL_R16F,   GL_R8,       GL_RGBA32I, GL_RG32I, GL_R32I,    kRTBGRA8, 0};
    std::memcpy(m_RenderTextureFormats, renderTextureFormats, sizeof renderTextureFormats);

    m_DepthFormats[0] = 0;
    // Entry 1 must be set before entry 2, which falls back to it when the device has neither
    // packed depth-stencil nor 24-bit depth.
    m_DepthFormats[1] = caps.gles.hasNVDepthNonlinear ? GL_DEPTH_COMPONENT16_NONLINEAR_NV : GL_DEPTH_COMPONENT16;
    m_DepthFormats[2] = caps.hasPackedDepthStencil ? GL_DEPTH24_STENCIL8
                        : caps.gles.hasDepth24         ? GL_DEPTH_COMPONENT24
                                                      : m_DepthFormats[1];

    m_VertexTypes[0] = GL_FLOAT;
    // OpenGL ES 2.0 knows half floats only through the OES extension, whose token differs from the
    // core one.
    m_VertexTypes[1] = level == 1 ? GL_HALF_FLOAT_OES : GL_HALF_FLOAT;
    m_VertexTypes[2] = GL_UNSIGNED_BYTE;
    m_VertexTypes[3] = GL_BYTE;
    m_VertexTypes[4] = GL_UNSIGNED_INT;

    const uint32_t bufferTargets[kGLBufferTargetCount] = {
        GL_ELEMENT_ARRAY_BUFFER,  GL_ARRAY_BUFFER,          GL_COPY_WRITE_BUFFER,      GL_COPY_READ_BUFFER,
        GL_PIXEL_PACK_BUFFER,     GL_PIXEL_UNPACK_BUFFER,   GL_DISPATCH_INDIRECT_BUFFER, GL_DRAW_INDIRECT_BUFFER,
        kGLParameterBuffer,       kGLQueryBuffer,           GL_UNIFORM_BUFFER,         GL_TRANSFORM_FEEDBACK_BUFFER,
        GL_SHADER_STORAGE_BUFFER, GL_ATOMIC_COUNTER_BUFFER};
    std::memcpy(m_BufferTargets, bufferTargets, sizeof bufferTargets);

    const uint32_t khrLabels[6] = {GL_BUFFER_KHR, GL_SHADER_KHR, GL_PROGRAM_KHR,
                                   GL_VERTEX_ARRAY_KHR, GL_QUERY_KHR, GL_PROGRAM_PIPELINE_KHR};
    const uint32_t extLabels[6] = {GL_BUFFER_OBJECT_EXT, GL_SHADER_OBJECT_EXT, GL_PROGRAM_OBJECT_EXT,
                                   GL_VERTEX_ARRAY_OBJECT_EXT, GL_QUERY_OBJECT_EXT, GL_PROGRAM_PIPELINE_OBJECT_EXT};
    // Only the first six label types differ between the KHR and EXT debug extensions. The entries
    // from 6 on are the same for both.
    std::memcpy(m_ObjectLabelTypes, caps.gles.hasKHRDebug ? khrLabels : extLabels, sizeof khrLabels);
    m_ObjectLabelTypes[6] = GL_TRANSFORM_FEEDBACK;
    m_ObjectLabelTypes[7] = GL_SAMPLER_KHR;
    m_ObjectLabelTypes[8] = GL_TEXTURE;
    m_ObjectLabelTypes[9] = GL_RENDERBUFFER;
    m_ObjectLabelTypes[10] = GL_FRAMEBUFFER;

    InitTextureFormats(caps, level);

    // The copy has to come after InitTextureFormats, or later instances would inherit unfinished
    // format records. The flag is raised last for the same reason.
    s_FirstTables = *this;
    s_TablesBuilt = true;
}

// Returns the invalid value for dimensions outside the table as well as for those the device
// lacks, so callers need just one test.
uint32_t GLESTranslation::TextureTarget(int32_t dimension) const
{
    return Lookup(m_TextureTargets, dimension);
}

// Reverse of the render texture table by linear search; the lowest matching number wins. An
// unknown GL format returns the invalid value and not 0, which is itself a valid engine number.
uint32_t GLESTranslation::RenderTextureFormatFromGL(uint32_t internalFormat) const
{
    for (int32_t i = 0; i < kGLRenderTextureFormatCount; ++i)
        if (m_RenderTextureFormats[i] == internalFormat)
            return static_cast<uint32_t>(i);
    return kGLInvalidEnum;
}

uint32_t GLESTranslation::CompareFunction(int32_t function) { return Lookup(kCompareFunctions, function); }
uint32_t GLESTranslation::StencilOperation(int32_t operation) { return Lookup(kStencilOperations, operation); }
uint32_t GLESTranslation::BlendFactor(int32_t factor) { return Lookup(kBlendFactors, factor); }
uint32_t GLESTranslation::BlendOperation(int32_t operation) { return Lookup(kBlendOperations, operation); }
uint32_t GLESTranslation::ShaderStage(int32_t stage) { return Lookup(kShaderStages, stage); }

// Reverse of ShaderStage: GL_FRAGMENT_SHADER gives 4. The loop bound has to follow the size of
// kShaderStages.
uint32_t GLESTranslation::ShaderStageFromGL(uint32_t glStage)
{
    for (uint32_t i = 0; i < 6; ++i)
        if (kShaderStages[i] == glStage)
            return i;
    return kGLInvalidEnum;
}

uint32_t GLESTranslation::Topology(int32_t topology) { return Lookup(kTopologies, topology); }
uint32_t GLESTranslation::Attachment(int32_t attachment) { return Lookup(kAttachments, attachment); }

// Passing hasMipmaps as false with mode 2 yields the invalid value, so a caller must lower the
// mode first for a texture without levels.
uint32_t GLESTranslation::MinFilter(int32_t mode, bool hasMipmaps)
{
    return Lookup(kMinFilters[hasMipmaps ? 1 : 0], mode);
}

uint32_t GLESTranslation::MagFilter(int32_t mode) { return Lookup(kMagFilters, mode); }
uint32_t GLESTranslation::WrapMode(int32_t mode) { return Lookup(kWrapModes, mode); }
uint32_t GLESTranslation::BlitMask(int32_t mask) { return Lookup(kBlitMasks, mask); }
uint32_t GLESTranslation::Capability(int32_t capability) { return Lookup(kCapabilities, capability); }
// The lookup result is narrowed to a byte, so a number outside the table comes back as the low 8
// bits of the invalid value and can't be compared with kGLInvalidEnum. The same holds for the two
// functions below.
uint8_t GLESTranslation::AttribKindCode(int32_t kind) { return static_cast<uint8_t>(Lookup(kAttribKindCodes, kind)); }

uint8_t GLESTranslation::AttribComponentsCode(int32_t components)
{
    // Counts run from 1 to 4 while the table starts at 0. A count of 0 becomes index -1, which
    // Lookup rejects.
    return static_cast<uint8_t>(Lookup(kAttribComponentCodes, components - 1));
}

uint8_t GLESTranslation::AttribFormatCode(int32_t format)
{
    return static_cast<uint8_t>(Lookup(kAttribFormatCodes, format));
}

uint32_t GLESTranslation::BarrierBit(int32_t kind) { return Lookup(kBarrierBits, kind); }

// Returns a pointer to four entries in static storage. It stays valid for the life of the program
// and must not be freed.
const uint32_t* GLESTranslation::Swizzle(int32_t index)
{
    return index >= 0 && index < 9 ? kSwizzles[index] : kInvalidSwizzle;
}

// Translates a blend descriptor ahead of use so that applying the state needs no lookups.
GLESBlendRecord BuildBlendRecord(const uint8_t (&descriptor)[12])
{
    GLESBlendRecord record = {};
    // The descriptor is copied over the start of the record, so the record's first twelve bytes
    // must keep the descriptor's layout. The factors and operations read below come from this
    // copy, so it has to happen first.
    std::memcpy(&record, descriptor, 12);
    // The GL enums in these tables fit in 16 bits; even GL_MULTIPLY_KHR is 0x9294. An invalid
    // lookup is cut to its low 16 bits.
    record.glFactors[0] = static_cast<uint16_t>(GLESTranslation::BlendFactor(record.srcColor));
    record.glFactors[1] = static_cast<uint16_t>(GLESTranslation::BlendFactor(record.dstColor));
    record.glFactors[2] = static_cast<uint16_t>(GLESTranslation::BlendFactor(record.srcAlpha));
    record.glFactors[3] = static_cast<uint16_t>(GLESTranslation::BlendFactor(record.dstAlpha));
    record.glColorOp = static_cast<uint16_t>(GLESTranslation::BlendOperation(record.colorOp));
    record.glAlphaOp = static_cast<uint16_t>(GLESTranslation::BlendOperation(record.alphaOp));
    // Operations 3 and 4 are GL_MIN and GL_MAX in kBlendOperations, and 21 to 35 are the advanced
    // equations.
    auto isMinMax = [](uint8_t op) { return op == 3 || op == 4; };
    auto isAdvanced = [](uint8_t op) { return op >= 21 && op <= 35; };
    // Bit 0 marks min or max and bit 1 an advanced equation, in either colour or alpha. They are
    // ORed in separately, so colour operation 3 with alpha operation 21 sets both.
    if (isMinMax(record.colorOp) || isMinMax(record.alphaOp))
        record.operationKind |= 1;
    if (isAdvanced(record.colorOp) || isAdvanced(record.alphaOp))
        record.operationKind |= 2;
    return record;
}

// Keeps the twelve descriptor bytes unchanged and adds eight GL values, four for each face.
GLESStencilRecord BuildStencilRecord(const uint8_t (&descriptor)[12])
{
    GLESStencilRecord record = {};
    std::memcpy(record.bytes, descriptor, 12);
    for (int face = 0; face < 2; ++face)
    {
        // Bytes 0 to 3 are not translated. Face 0 reads bytes 4 to 7 into values 0 to 3, and face
        // 1 reads bytes 8 to 11 into values 4 to 7; in each group the comparison comes first,
        // followed by three stencil operations.
        const uint8_t* b = descriptor + 4 + face * 4;
        record.glValues[face * 4 + 0] = static_cast<uint16_t>(GLESTranslation::CompareFunction(b[0]));
        record.glValues[face * 4 + 1] = static_cast<uint16_t>(GLESTranslation::StencilOperation(b[1]));
        record.glValues[face * 4 + 2] = static_cast<uint16_t>(GLESTranslation::StencilOperation(b[2]));
        record.glValues[face * 4 + 3] = static_cast<uint16_t>(GLESTranslation::StencilOperation(b[3]));
    }
    return record;
}
