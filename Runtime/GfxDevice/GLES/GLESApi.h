#pragma once
// The one object through which the OpenGL ES backend calls GL: the entry-point table, a shadow copy
// of the binding and enable state so that a call that would change nothing is not issued, and the
// enum translation tables. Used only on the thread that owns the GL context.
#include <cstdint>

#ifndef GL_GLES_PROTOTYPES
#define GL_GLES_PROTOTYPES 0
#endif
#include <GLES3/gl32.h>
#include <GLES2/gl2ext.h>

#include "Runtime/Core/Containers/String.h"
#include "Runtime/GfxDevice/GLES/GLESContext.h"
#include "Runtime/GfxDevice/GLES/GLESTranslation.h"
#include "Runtime/GfxTypes/GraphicsCaps.h"

typedef void (*GLESProc)();

// Dev builds log a GL call made from a thread other than the graphics thread (once per entry point);
// release builds call GL straight through the table.
#ifndef NDEBUG
#define VEXEL_GLES_THREAD_CHECK 1
#else
#define VEXEL_GLES_THREAD_CHECK 0
#endif
typedef void(GL_APIENTRYP GLESPolygonModeProc)(GLenum face, GLenum mode);
typedef void(GL_APIENTRYP GLESClearDepthProc)(double depth);

// Core entry points: looked up in libGLESv2.so.2, opened once. Null when absent.
GLESProc GetGLProcAddress(const char* name);
// Extension entry points: eglGetProcAddress answers for any name, so callers ask only for the
// functions of an advertised extension.
GLESProc GetGLExtensionProcAddress(const char* name);

struct GLESEntryPoints
{
#define GLES_ENTRY(name, type) type name;
#include "Runtime/GfxDevice/GLES/GLESEntryPoints.inc"
#undef GLES_ENTRY
};

// Sizes of the state cache's fixed tables; GL may report more bindings than these hold.
constexpr int32_t kGLMaxTextureUnits = 32;
static_assert(kGLMaxTextureUnits <= 32, "unit masks are 32 bits");
constexpr int32_t kGLMaxUniformBufferBindings = 64;
constexpr int32_t kGLMaxTransformFeedbackBuffers = 4;
constexpr int32_t kGLMaxShaderStorageBindings = 24;
constexpr int32_t kGLMaxAtomicCounterBindings = 8;
constexpr int32_t kGLMaxVertexAttribRecords = 11;
constexpr uint32_t kGLUnknownName = 0xFFFFFFFFu;

struct GLESVertexAttribRecord
{
    uint64_t pointer;
    int32_t stride;
    uint32_t buffer;
    uint8_t key;
    bool operator==(const GLESVertexAttribRecord&) const = default;
};

class GLESApi : public GLESEntryPoints
{
public:
    GLESApi();
    ~GLESApi();
    GLESApi(const GLESApi&) = delete;
    GLESApi& operator=(const GLESApi&) = delete;

    // Loads the entry points, fills the capability record, builds the translation tables and makes
    // this the process's current API. False (logged) when the core entry points are missing.
    bool Init(GLESContextHandle context, int32_t level);
    // Makes this the process's current API (Init does it): for processes that hold more than one.
    void MakeCurrent();
    // Sets GL to a known state and makes the cache match it.
    void InvalidateState(GLESContextHandle context);

    void LoadEntryPoints(int32_t level);
    bool HasGLExtension(const char* name) const;
    core::string GetExtensionsString() const;
    // 0 vendor, 1 renderer, 2 version, 3 extensions; empty for anything else.
    core::string GetDriverString(int32_t which) const;
    int32_t GetInteger(GLenum pname) const;
    uint32_t GetFramebufferBinding(int32_t index) const;

    void Enable(int32_t capability);
    void Disable(int32_t capability);
    bool IsEnabled(int32_t capability) const;
    // plainSamplerUnits: the program's units declared as plain 2D samplers (bit per unit).
    void UseProgram(uint32_t program, bool hasTessellation, uint32_t plainSamplerUnits = 0);
    bool BindFramebuffer(int32_t index, uint32_t framebuffer);
    void ActiveTexture(int32_t unit);
    void BindTexture(int32_t unit, uint32_t texture, int32_t dimension);
    void BindTextureOnActiveUnit(uint32_t texture, int32_t dimension);
    void BindSampler(int32_t unit, uint32_t sampler);
    // Depth textures keep their comparison mode for shadow samplers. The device notes which unit
    // holds one; where the current program declares a plain 2D sampler on that unit, a sampler
    // object without comparison (nearest, clamped) is bound there, so the shader reads the depth.
    void NoteCompareDepthTexture(int32_t unit, uint32_t texture);
    // The units that read their depth texture through that sampler now.
    uint32_t GetRawDepthSamplerUnits() const { return m_RawDepthUnits; }
    // The GL target of the effective target index, for the data call that follows.
    GLenum BindBuffer(uint32_t buffer, int32_t targetIndex);
    void BindElementArrayBuffer(uint32_t buffer);
    void BindDrawIndirectBuffer(uint32_t buffer);
    void BindUniformBuffer(int32_t index, uint32_t buffer);
    void BindTransformFeedbackBuffer(int32_t index, uint32_t buffer);
    void BindShaderStorageBuffer(int32_t index, uint32_t buffer);
    void BindAtomicCounterBuffer(int32_t index, uint32_t buffer);
    void BindVertexArray(uint32_t array);
    // kind: 0 float, 1 normalised, 2 integer (3, 64-bit, has no entry point: refused);
    // components 1 to 4; format 0 float, 1 half, 2 unsigned byte, 3 byte, 4 unsigned int.
    void SetVertexAttribPointer(int32_t location, uint32_t buffer, int32_t kind, int32_t components, int32_t format,
                                int32_t stride, const void* pointer);
    void DisableVertexAttribArray(int32_t location);
    void SetPatchVertices(int32_t count);
    void SetCullMode(int32_t mode);
    void SetWireframe(bool on);
    void SetStencilState(const GLESStencilRecord* record, int32_t reference);

    // Texture storage and uploads. Formats beyond the table, invalid entries and dimensions this
    // device cannot bind are refused (logged) before any GL call.
    bool AllocateTextureStorage(uint32_t texture, int32_t dimension, int32_t levels, int32_t format, bool sRGB,
                                int32_t width, int32_t height, int32_t depth, bool generateMipmaps);
    bool UploadTextureImage(int32_t dimension, GLenum target, int32_t format, bool sRGB, int32_t level, int32_t x,
                            int32_t y, int32_t z, int32_t width, int32_t height, int32_t depth, const void* data);
    bool UploadTextureSubImage(uint32_t texture, int32_t dimension, int32_t level, int32_t format, bool sRGB, int32_t x,
                               int32_t y, int32_t z, int32_t width, int32_t height, int32_t depth, int32_t imageSize,
                               const void* data);

    // Diagnostics: the only error checks of the backend. A failed shader or program is printed and
    // logged, deleted, and the caller's handle set to -1.
    bool CheckShader(uint32_t& shader);
    bool CheckProgram(uint32_t& program);
    // True when complete. With bit 0 of flags an incomplete framebuffer is logged with its
    // attachments and with what was being done (what may be null). The draw binding is kept.
    bool CheckFramebufferStatus(uint32_t framebuffer, uint32_t flags, const char* what = nullptr);

    // Objects, data and draws. Delete calls take the caller's handle, ignore 0 and -1 and leave -1.
    uint32_t CreateShader(int32_t stage, const char* source);
    void DeleteShader(uint32_t& shader);
    uint32_t CreateProgram(uint32_t vertex, uint32_t tessControl, uint32_t tessEvaluation, uint32_t geometry,
                           uint32_t fragment);
    uint32_t CreateEmptyProgram();
    uint32_t CreateComputeProgram(uint32_t compute);
    void LinkProgram(uint32_t program);
    void DeleteProgram(uint32_t& program);
    uint32_t CreateBuffer(int32_t targetIndex, GLsizeiptr size, const void* data, GLenum usageHint);
    void BufferData(uint32_t buffer, int32_t targetIndex, GLsizeiptr size, const void* data, GLenum usageHint);
    void BufferSubData(uint32_t buffer, int32_t targetIndex, GLintptr offset, GLsizeiptr size, const void* data);
    void* MapBufferRange(uint32_t buffer, int32_t targetIndex, GLintptr offset, GLsizeiptr length, GLbitfield access);
    GLboolean UnmapBuffer(uint32_t buffer, int32_t targetIndex);
    void FlushMappedBufferRange(uint32_t buffer, int32_t targetIndex, GLintptr offset, GLsizeiptr length);
    void CopyBufferSubData(uint32_t source, uint32_t destination, GLintptr sourceOffset, GLintptr destinationOffset,
                           GLsizeiptr size);
    void DeleteBuffer(uint32_t& buffer);
    uint32_t CreateVertexArray();
    void DeleteVertexArray(uint32_t& array);
    uint32_t CreateRenderbuffer(int32_t samples, GLenum internalFormat, int32_t width, int32_t height);
    void DeleteRenderbuffer(uint32_t& renderbuffer);
    void DeleteFramebuffer(uint32_t& framebuffer);
    void DrawBuffers(int32_t count, const GLenum* buffers);
    struct FramebufferBits
    {
        int32_t red, green, blue, alpha, depth, stencil, samples, sampleBuffers, coverageSamples, coverageBuffers;
    };
    FramebufferBits GetFramebufferBits() const;
    void BlitFramebuffer(uint32_t source, int32_t readAttachment, uint32_t destination, uint32_t intermediate,
                         int32_t sourceX, int32_t sourceY, int32_t sourceWidth, int32_t sourceHeight,
                         int32_t destinationX, int32_t destinationY, int32_t destinationWidth,
                         int32_t destinationHeight, int32_t maskIndex);
    void BlitFramebufferSame(uint32_t source, int32_t readAttachment, uint32_t destination, int32_t width,
                             int32_t height, int32_t maskIndex);
    uint32_t CreateTexture(int32_t dimension);
    uint32_t CreateTextureWithStorage(int32_t dimension, int32_t levels, int32_t format, bool sRGB, int32_t width,
                                      int32_t height, int32_t depth, bool generateMipmaps);
    void DeleteTexture(uint32_t& texture);
    void SetTextureSampling(int32_t dimension, int32_t filter, int32_t wrap, int32_t anisotropy, bool hasMipmaps,
                            float lodBias);
    void SetTextureSwizzle(int32_t dimension, int32_t swizzle);
    void GenerateMipmap(uint32_t texture, int32_t dimension);
    uint32_t CreateSampler(int32_t filter, int32_t wrap, int32_t anisotropy);
    void DeleteSampler(uint32_t& sampler);
    void SetObjectLabel(int32_t kind, uint32_t name, int32_t length, const char* label);
    void GetObjectLabel(int32_t kind, uint32_t name, int32_t bufferSize, int32_t* length, char* label);
    void Clear(GLbitfield mask, const float colour[4], float depth, int32_t stencil);
    void DrawArrays(int32_t topology, int32_t first, int32_t count, int32_t instances);
    void DrawElements(int32_t topology, uintptr_t indexByteOffset, int32_t count, int32_t baseVertex,
                      int32_t instances);
    void DrawArraysIndirect(int32_t topology, uintptr_t offset);
    void DrawTransformFeedback(int32_t topology, int32_t count);
    bool ProgramHasTessellation() const { return m_ProgramHasTessellation != 0; }

    const GLESTranslation& GetTranslation() const { return *m_Translation; }
    // The capability record this API reads (the process's record).
    const GraphicsCaps& GetCaps() const { return *m_Caps; }
    int32_t GetLevel() const { return m_Level; }
    bool IsCacheValid() const { return m_CacheValid; }
    uint32_t GetCurrentProgram() const { return m_CurrentProgram; }
    int32_t GetActiveTextureUnit() const { return m_ActiveUnit; }
    uint32_t GetBufferBinding(int32_t targetIndex) const;
    uint32_t GetEnabledAttribMask() const { return m_EnabledAttribs; }
    GLESContextHandle GetContext() const { return m_Context; }
    // The vertex array object the device draws with in the current context (0: the context's
    // default); InvalidateState binds it and resets its attribute arrays.
    void SetContextVertexArray(uint32_t array) { m_ContextVertexArray = array; }
    // Called when the element-array binding changes, which belongs to the bound vertex array; the
    // device points it at its vertex-input dirty flags.
    void SetVertexInputDirtyCallback(void (*callback)(void*), void* userData);

private:
    const GLESTextureFormat* CheckTextureFormat(int32_t format, const char* what) const;
    GLenum DrawMode(int32_t topology) const;
    void MarkVertexInputDirty();
    void SyncRawDepthSamplers();
    // Logs an index beyond one of the fixed cache tables; true when the index is usable.
    bool CheckIndex(int32_t index, int32_t limit, const char* what) const;

    GLESTranslation* m_Translation;
    const GraphicsCaps* m_Caps;
    int32_t m_Level = 0;
    uint32_t m_CurrentProgram = 0;
    uint32_t m_ProgramHasTessellation = 0;
    uint32_t m_Framebuffers[2] = {};
    uint32_t m_Buffers[kGLCachedBufferTargetCount] = {};
    uint32_t m_UniformBuffers[kGLMaxUniformBufferBindings] = {};
    uint32_t m_TransformFeedbackBuffers[kGLMaxTransformFeedbackBuffers] = {};
    uint32_t m_StorageBuffers[kGLMaxShaderStorageBindings] = {};
    uint32_t m_AtomicCounterBuffers[kGLMaxAtomicCounterBindings] = {};
    uint32_t m_VertexArray = 0;
    GLESVertexAttribRecord m_Attribs[kGLMaxVertexAttribRecords] = {};
    uint32_t m_ContextVertexArray = 0;
    uint32_t m_EnabledAttribs = 0;
    int32_t m_CullMode = 0;
    int32_t m_PatchVertices = -1;
    const GLESStencilRecord* m_StencilRecord = nullptr;
    int32_t m_StencilReference = 0;
    bool m_StencilKnown = false;
    uint64_t m_EnabledCaps = 0;
    bool m_Wireframe = false;
    int32_t m_ActiveUnit = 0;
    uint32_t m_UnitTextures[kGLMaxTextureUnits] = {};
    int32_t m_UnitTargets[kGLMaxTextureUnits] = {};
    uint32_t m_UnitSamplers[kGLMaxTextureUnits] = {};
    // The comparing depth texture last bound on each unit through the device (0: none).
    uint32_t m_CompareDepthTextures[kGLMaxTextureUnits] = {};
    uint32_t m_PlainSamplerUnits = 0;
    uint32_t m_RawDepthUnits = 0;
    uint32_t m_RawDepthSampler = 0;
    GLESContextHandle m_RawDepthSamplerContext = nullptr;
    GLESContextHandle m_Context = nullptr;
    bool m_CacheValid = false;
    void (*m_VertexInputDirty)(void*) = nullptr;
    void* m_VertexInputDirtyData = nullptr;
};

// The API of the running device, for components without a device at hand; null before Init.
GLESApi* GetCurrentGLESApi();
// The process-wide API level: 1 ES 2.0, 2 to 4 ES 3.x; 0 before Init.
int32_t GetGLESApiLevel();
