#pragma once
// Engine numbers (compare functions, blend factors, buffer targets, capability indices...) to GL
// enums. Entries the platform cannot provide hold kGLInvalidEnum, which GL rejects with
// GL_INVALID_ENUM; callers test the matching capability first. Lookups are plain array indexing:
// callers pass numbers within the table sizes below.
#include <cstdint>

constexpr uint32_t kGLInvalidEnum = 0xBEEFBEEF;

struct GraphicsCaps;

enum GLESCapability : int32_t
{
    kGLCapBlend = 0,
    kGLCapColorLogicOp,
    kGLCapCullFace,
    kGLCapDebugOutput,
    kGLCapDebugOutputSynchronous,
    kGLCapDepthClamp,
    kGLCapDepthTest,
    kGLCapDither,
    kGLCapFramebufferSRGB,
    kGLCapLineSmooth,
    kGLCapMultisample,
    kGLCapPolygonOffsetFill,
    kGLCapPolygonOffsetLine,
    kGLCapPolygonOffsetPoint,
    kGLCapPolygonSmooth,
    kGLCapPrimitiveRestart,
    kGLCapPrimitiveRestartFixedIndex,
    kGLCapRasterizerDiscard,
    kGLCapSampleAlphaToCoverage,
    kGLCapSampleAlphaToOne,
    kGLCapSampleCoverage,
    kGLCapSampleShading,
    kGLCapSampleMask,
    kGLCapScissorTest,
    kGLCapStencilTest,
    kGLCapTextureCubeMapSeamless,
    kGLCapProgramPointSize,
    kGLCapCount
};

enum GLESBufferTarget : int32_t
{
    kGLBufferElementArray = 0,
    kGLBufferArray,
    kGLBufferCopyWrite,
    kGLBufferCopyRead,
    kGLBufferPixelPack,
    kGLBufferPixelUnpack,
    kGLBufferDispatchIndirect,
    kGLBufferDrawIndirect,
    kGLBufferParameter,
    kGLBufferQuery,
    kGLBufferUniform,
    kGLBufferTransformFeedback,
    kGLBufferShaderStorage,
    kGLBufferAtomicCounter,
    kGLBufferTargetCount
};
// Targets below this have a cached binding of their own in GLESApi.
constexpr int32_t kGLCachedBufferTargetCount = 10;

constexpr int32_t kGLFramebufferDraw = 0;
constexpr int32_t kGLFramebufferRead = 1;
constexpr int32_t kGLVertexFormatCount = 5;
constexpr int32_t kGLRenderTextureFormatCount = 22;
constexpr int32_t kGLDepthFormatCount = 3;
constexpr int32_t kGLObjectLabelKindCount = 11;

constexpr int32_t kGLTextureFormatCount = 62;

// How one engine texture format is stored and uploaded.
struct GLESTextureFormat
{
    uint32_t sizedInternalFormat;
    uint32_t linearInternalFormat;
    uint32_t sRGBInternalFormat;
    uint32_t clientFormat;
    uint32_t clientType;
    // Bit 0 block-compressed, bit 1 ETC/EAC, bit 2 immutable storage may be used.
    uint32_t flags;
    uint32_t swizzle;
    bool IsValid() const { return sizedInternalFormat != kGLInvalidEnum; }
};
constexpr uint32_t kGLTextureFormatCompressed = 1, kGLTextureFormatETC = 2, kGLTextureFormatStorage = 4;

// Formats 10 to 12, 30 to 36, 41 to 47 and 48 to 59, whatever the flags say.
bool IsCompressedGLTextureFormat(int32_t format);

// The GL form of a blend descriptor; its first 12 bytes repeat the descriptor.
struct GLESBlendRecord
{
    uint32_t colorWriteMask;
    uint8_t srcColor, dstColor, srcAlpha, dstAlpha;
    uint8_t colorOp, alphaOp;
    uint8_t alphaToMask, extra;
    uint16_t glFactors[4];
    uint16_t glColorOp;
    uint16_t glAlphaOp;
    // Bit 0: min or max is used; bit 1: an advanced operation (21 to 35) is used.
    uint16_t operationKind;
};

// The GL form of a stencil descriptor; its first 12 bytes repeat the descriptor.
struct GLESStencilRecord
{
    uint8_t bytes[12];
    // Front compare, pass, fail, depth-fail, then the same for the back face.
    uint16_t glValues[8];
};

class GLESTranslation
{
public:
    // Fills the per-device tables from the capability record. The values of the process's first call are
    // kept: later calls copy them, whatever features they are given.
    void Init(const GraphicsCaps& caps, int32_t level);

    uint32_t FramebufferTarget(int32_t index) const { return m_FramebufferTargets[index]; }
    // Dimension 2, 3 or 4; anything else kGLInvalidEnum.
    uint32_t TextureTarget(int32_t dimension) const;
    uint32_t RenderTextureFormat(int32_t format) const { return m_RenderTextureFormats[format]; }
    // The render-texture format number of an internal format; kGLInvalidEnum when none.
    uint32_t RenderTextureFormatFromGL(uint32_t internalFormat) const;
    uint32_t DepthFormat(int32_t format) const { return m_DepthFormats[format]; }
    uint32_t VertexType(int32_t format) const { return m_VertexTypes[format]; }
    uint32_t BufferTarget(int32_t index) const { return m_BufferTargets[index]; }
    uint32_t ObjectLabelType(int32_t kind) const { return m_ObjectLabelTypes[kind]; }
    // Numbers outside the table give an invalid entry.
    const GLESTextureFormat& GetTextureFormat(int32_t format) const;

    static uint32_t CompareFunction(int32_t function);
    static uint32_t StencilOperation(int32_t operation);
    static uint32_t BlendFactor(int32_t factor);
    static uint32_t BlendOperation(int32_t operation);
    static uint32_t ShaderStage(int32_t stage);
    static uint32_t ShaderStageFromGL(uint32_t glStage);
    static uint32_t Topology(int32_t topology);
    static uint32_t Attachment(int32_t attachment);
    static uint32_t MinFilter(int32_t mode, bool hasMipmaps);
    static uint32_t MagFilter(int32_t mode);
    static uint32_t WrapMode(int32_t mode);
    static uint32_t BlitMask(int32_t mask);
    static uint32_t Capability(int32_t capability);
    static uint8_t AttribKindCode(int32_t kind);
    static uint8_t AttribComponentsCode(int32_t components);
    static uint8_t AttribFormatCode(int32_t format);
    static uint32_t BarrierBit(int32_t kind);
    static const uint32_t* Swizzle(int32_t index);

private:
    uint32_t m_FramebufferTargets[2] = {};
    uint32_t m_TextureTargets[5] = {};
    uint32_t m_RenderTextureFormats[kGLRenderTextureFormatCount] = {};
    uint32_t m_DepthFormats[kGLDepthFormatCount] = {};
    uint32_t m_VertexTypes[kGLVertexFormatCount] = {};
    uint32_t m_BufferTargets[kGLBufferTargetCount] = {};
    uint32_t m_ObjectLabelTypes[kGLObjectLabelKindCount] = {};
    GLESTextureFormat m_TextureFormats[kGLTextureFormatCount] = {};

    void InitTextureFormats(const GraphicsCaps& caps, int32_t level);
};

// From the 12 leading bytes of a blend descriptor (write mask, four factors, two operations, two
// further bytes) and of a stencil descriptor (enabled, read mask, write mask, unused, front compare,
// pass, fail, depth-fail, back compare, pass, fail, depth-fail). Numbers beyond their tables give
// kGLInvalidEnum in the GL fields rather than reading past a table.
GLESBlendRecord BuildBlendRecord(const uint8_t (&descriptor)[12]);
GLESStencilRecord BuildStencilRecord(const uint8_t (&descriptor)[12]);
