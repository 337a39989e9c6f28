#pragma once
// The OpenGL ES graphics device. It owns the GL API object, one record per platform GL context, the
// interned fixed-function states, the matrices, viewport and scissor, and forwards frames, present
// and thread ownership to the platform's context calls. Used only on the thread that owns the GL
// context.
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>

#include "Runtime/GfxDevice/GLES/GLESApi.h"
#include "Runtime/GfxDevice/GLES/GLESBuffers.h"
#include "Runtime/GfxDevice/GLES/GLESVertexDeclaration.h"
#include "Runtime/GfxDevice/GLES/GLESCompute.h"
#include "Runtime/GfxDevice/GLES/GLESProgram.h"
#include "Runtime/GfxDevice/GLES/GLESRenderSurface.h"
#include "Runtime/GfxDevice/GLES/GfxDeviceGLESRegistration.h"
#include "Runtime/GfxDevice/GfxDevice.h"

// The device's state objects: the GL form of an interned descriptor. Their first bytes repeat the
// descriptor.
struct DeviceBlendState
{
    GLESBlendRecord gl;
};
struct DeviceDepthState
{
    GfxDepthState desc;
    uint32_t glCompare;
};
struct DeviceStencilState
{
    GLESStencilRecord gl;
};
struct DeviceRasterState
{
    GfxRasterState desc;
};

// Byte-wise order of descriptors, the intern maps' key order.
template <typename T>
struct DescriptorLess
{
    bool operator()(const T& a, const T& b) const { return std::memcmp(&a, &b, sizeof(T)) < 0; }
};

struct DeviceStateGLES
{
    GLESApi* api = nullptr;
    Matrix4x4f world;
    Matrix4x4f projection;
    Matrix4x4f worldView;
    // Bit 0 world changed, bit 1 view changed, bit 2 projection changed.
    uint32_t dirty = 7;
    const DeviceDepthState* depthState = nullptr;
    const DeviceStencilState* stencilState = nullptr;
    const DeviceBlendState* blendState = nullptr;
    const DeviceRasterState* rasterState = nullptr;
    // Records live in the map nodes, so state pointers stay valid for the device's life.
    std::map<GfxDepthState, DeviceDepthState, DescriptorLess<GfxDepthState>> depthStates;
    std::map<GfxStencilState, DeviceStencilState, DescriptorLess<GfxStencilState>> stencilStates;
    std::map<GfxBlendState, DeviceBlendState, DescriptorLess<GfxBlendState>> blendStates;
    std::map<GfxRasterState, DeviceRasterState, DescriptorLess<GfxRasterState>> rasterStates;
    const DeviceDepthState* noDepthState = nullptr;
    const DeviceBlendState* noColorBlendState = nullptr;
    RectInt viewport;
    RectInt scissor;
    int32_t stencilRef = -1;
    bool worldWindingFlip = false;
    bool scissorEnabled = false;
    bool sRGBWrite = false;
    int32_t sRGBWriteApplied = -1;
    int32_t targetIsLinear = -1;
    // Sampler objects of the four inline sampler modes; made on demand by the texture binding.
    uint32_t samplers[4] = {};
};

// What the device keeps per platform GL context.
struct ContextGLES
{
    // The vertex array object used while the context is current (0 without vertex array objects).
    uint32_t vertexArray = 0;
    // The framebuffer the platform gives as the context's back buffer.
    uint32_t defaultFramebuffer = 0;
    // The context's framebuffer state, which also owns the viewport and scissor GL has; made on
    // first use.
    std::unique_ptr<FramebufferGLES> framebuffer;
};

struct ContextMapGLES
{
    std::map<GLESContextHandle, ContextGLES> contexts;
    GLESContextHandle currentKey = nullptr;
    ContextGLES* current = nullptr;
    GLESContextHandle masterKey = nullptr;
    ContextGLES* master = nullptr;
};


class GfxDeviceGLES : public GfxThreadableDevice
{
public:
    GfxDeviceGLES();
    ~GfxDeviceGLES() override;

    // Creates the master context through the platform, loads GL and fills the capability record.
    // False (logged) when the platform has no GL context or GL lacks its core entry points.
    virtual bool Init(int32_t level);
    // Desktop GL only; ignored on ES.
    virtual void SetLineSmooth(bool enabled);

    void InvalidateState() override;
    // The platform rebuilt the display's buffers: the context's default framebuffer and the back
    // buffer's size are read again. Key 0 is the current context; an unknown key does nothing.
    void RefreshBackBuffer(uint64_t contextKey) override;
    void BeginPluginRendering() override;
    void EndPluginRendering() override;
    int32_t GetDeviceLevel() const override { return m_Level; }
    void Clear(uint32_t clearFlags, const float* color, float depth, int32_t stencil) override;
    void SetInvertProjectionMatrix(bool) override {}
    void BlendBarrier() override;
    DeviceBlendState* CreateBlendState(const GfxBlendState& state) override;
    DeviceDepthState* CreateDepthState(const GfxDepthState& state) override;
    DeviceStencilState* CreateStencilState(const GfxStencilState& state) override;
    DeviceRasterState* CreateRasterState(const GfxRasterState& state) override;
    void SetBlendState(const DeviceBlendState* state) override;
    void SetRasterState(const DeviceRasterState* state) override;
    void SetDepthState(const DeviceDepthState* state) override;
    void SetStencilState(const DeviceStencilState* state, int32_t stencilRef) override;
    void SetSRGBWrite(bool enabled) override;
    bool GetSRGBWrite() override;
    void SetInvertFrontFace(bool invert) override;
    bool GetInvertFrontFace() const override { return m_InvertFrontFace; }
    void SetForceCullMode(int32_t mode) override;
    void SetWireframe(bool) override {}
    bool GetWireframe() const override { return false; }

    void SetWorldMatrix(const Matrix4x4f& matrix) override;
    void SetViewMatrix(const Matrix4x4f& matrix) override;
    void SetProjectionMatrix(const Matrix4x4f& matrix) override;
    const Matrix4x4f& GetWorldViewMatrix() const override;
    const Matrix4x4f& GetWorldMatrix() const override { return m_State.world; }
    const Matrix4x4f& GetViewMatrix() const override;
    const Matrix4x4f& GetProjectionMatrix() const override { return m_State.projection; }
    const Matrix4x4f& GetDeviceProjectionMatrix() const override { return m_State.projection; }
    void SetWorldWindingFlip(bool flip) override;
    void SetViewport(const RectInt& rect) override;
    RectInt GetViewport() const override { return m_State.viewport; }
    void SetScissorRect(const RectInt& rect) override;
    void DisableScissor() override;
    bool IsScissorEnabled() const override { return m_State.scissorEnabled; }
    RectInt GetScissorRect() const override { return m_State.scissor; }

    // Programs, textures, render targets, uploads and draws.
    void SetTextures(int32_t stage, int32_t count, const GfxTextureBinding* textures) override;
    void SetTextureParams(int32_t textureID, int32_t dimension, int32_t filterMode, int32_t wrapMode,
                          int32_t anisoLevel, float mipBias, bool hasMipMaps, int32_t extra) override;
    void SetShaderProperties(const ShaderPropertyBlock& properties) override;
    bool IsShaderActive(int32_t stage) const override;
    void DestroySubProgram(ShaderDesc::SubProgram* subProgram) override;
    void SetShadersThreadable(GpuProgram* const* programs, const GpuProgramParameterList* const* params,
                              const uint8_t* const* paramsBuffers) override;
    void SetRenderTargets(const RenderTargetSetup& setup) override;
    RenderSurfaceBase* CreateRenderColorSurface(int32_t textureID, int32_t width, int32_t height,
                                                int32_t samples, int32_t depth, int32_t dimension,
                                                int32_t format, uint32_t createFlags) override;
    RenderSurfaceBase* CreateRenderDepthSurface(int32_t textureID, int32_t width, int32_t height,
                                                int32_t samples, int32_t dimension, int32_t depthFormat,
                                                uint32_t createFlags) override;
    void DestroyRenderSurface(RenderSurfaceBase* surface) override;
    void ResolveColorSurface(RenderSurfaceBase* source, RenderSurfaceBase* destination) override;
    // Blits the current depth into the depth surface where the device has framebuffer blits; the
    // colour surface takes no part. A null, colour or back-buffer surface as depth: nothing happens.
    void ResolveSurfaceIntoTexture(RenderSurfaceBase* color, RenderSurfaceBase* depth) override;
    void DiscardContents(RenderSurfaceBase* surface) override;
    RenderSurfaceBase* GetActiveRenderColorSurface(int32_t index) const override;
    RenderSurfaceBase* GetActiveRenderDepthSurface() const override;
    int32_t GetActiveRenderTargetCount() const override;
    RenderSurfaceBase* AllocRenderSurface(bool color) override;
    void CopyRenderSurfaceDesc(RenderSurfaceBase* destination, const RenderSurfaceBase* source) override;
    void DeallocRenderSurface(RenderSurfaceBase* surface) override;
    void SetSurfaceHint(RenderSurfaceBase* surface, int32_t hintA, int32_t hintB) override;
    void UploadTexture2D(int32_t textureID, int32_t dimension, const uint8_t* data, int64_t dataSize,
                         int32_t width, int32_t height, int32_t format, int32_t mipCount, uint32_t uploadFlags,
                         int32_t extra, int32_t colorSpace) override;
    void UploadTextureSubData2D(int32_t textureID, const uint8_t* data, int64_t dataSize, int32_t mipLevel,
                                int32_t x, int32_t y, int32_t width, int32_t height, int32_t format,
                                int32_t colorSpace) override;
    void UploadTextureCube(int32_t textureID, const uint8_t* data, int64_t dataSize, int64_t faceDataSize,
                           int32_t size, int32_t format, int32_t mipCount, uint32_t uploadFlags,
                           int32_t colorSpace) override;
    void UploadTexture3D(int32_t textureID, const uint8_t* data, int64_t dataSize, int32_t width,
                         int32_t height, int32_t depth, int32_t format, int32_t mipCount,
                         uint32_t uploadFlags) override;
    void UnregisterNativeTexture(int32_t textureID) override;
    void RegisterNativeTexture(int32_t textureID, intptr_t nativeTexture, int32_t dimension) override;
    void DeleteTexture(int32_t textureID) override;
    intptr_t GetNativeTexturePointer(int32_t textureID) override;
    void DestroyGpuProgram(GpuProgram* program) override;
    void SetComputeBufferData(int32_t bufferID, const void* data, int64_t size) override;
    void GetComputeBufferData(int32_t bufferID, void* destination, int64_t size) override;
    void SetRandomWriteTargetTexture(int32_t index, int32_t textureID) override;
    void SetRandomWriteTargetBuffer(int32_t index, int32_t bufferID) override;
    void ClearRandomWriteTargets() override;
    bool HasRandomWriteTargets() const override;
    ComputeProgram* CreateComputeProgram(const uint8_t* code, int64_t codeSize) override;
    void DestroyComputeProgram(ComputeProgram* program) override;
    // Reads a ComputeProgramDescriptionGLES, a ComputeConstantBufferListGLES and a
    // ComputeUniformListGLES (GLESCompute.h); any of them null: nothing happens.
    void ResolveComputeProgramResources(ComputeProgram* program, void* description, void* constantBuffers,
                                        void* uniforms, bool update) override;
    void CreateComputeBuffer(int32_t bufferID, int64_t count, int32_t stride, uint32_t flags) override;
    void DestroyComputeBuffer(int32_t bufferID) override;
    void DispatchComputeProgram(ComputeProgram* program, int32_t x, int32_t y, int32_t z) override;
    void CreateComputeConstantBuffers(int32_t count, const uint32_t* sizes, ComputeConstantBuffer** outBuffers) override;
    void DestroyComputeConstantBuffers(int32_t count, ComputeConstantBuffer** buffers) override;
    void UpdateComputeConstantBuffers(int32_t count, ComputeConstantBuffer** buffers, uint32_t dirtyMask,
                                      int64_t dataSize, const uint8_t* data, const int32_t* sizes,
                                      const int32_t* offsets, const int32_t* bindPoints) override;
    // Reads a ComputeConstantsUpdateGLES (GLESCompute.h).
    void UpdateComputeConstants(const void* constants) override;
    // Reads a ComputeTextureListGLES, a ComputeBufferListGLES and a ComputeRandomWriteListGLES
    // (GLESCompute.h); samplers is unused.
    void UpdateComputeResources(const void* textures, const void* samplers, const void* buffers,
                                const void* randomWrites) override;
    // The arguments are 16 bytes at a 4-aligned offset inside the compute buffer.
    void DrawNullGeometryIndirect(int32_t topology, int32_t bufferID, int32_t byteOffset) override;
    bool ReadScreenPixelsRGBA32(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t* pixels) override;
    bool ReadScreenPixelsIntoImage(ImageReference& image, int32_t x, int32_t y, int32_t width, int32_t height,
                                   int32_t destX, int32_t destY) override;
    void CopyScreenIntoTexture(RenderSurfaceBase* destination, RenderSurfaceBase* destinationDepth, int32_t x,
                               int32_t y, int32_t width, int32_t height) override;
    void UpdateBuiltinTransformParams() override;
    void DrawBuffers(IndexBuffer* indexBuffer, const VertexStreamSource* streams, int32_t streamCount,
                     const DrawBuffersRange* ranges, int32_t rangeCount, VertexDeclaration* declaration,
                     const VertexChannelBindings& channels) override;
    void DrawNullGeometry(int32_t topology, int32_t vertexCount, int32_t instanceCount) override;
    // GPU skinning by transform feedback; no pose buffer without transform feedback (the caller
    // skins on the CPU). programA is the bones per vertex, programB the channel mask.
    GPUSkinPoseBuffer* CreateGPUSkinPoseBuffer() override;
    void DeleteGPUSkinPoseBuffer(GPUSkinPoseBuffer* poseBuffer) override;
    void UpdateGPUSkinPoseBuffer(GPUSkinPoseBuffer* poseBuffer, const Matrix4x4f* bones, int32_t boneCount) override;
    void SkinOnGPU(const VertexStreamSource& source, VertexBuffer* weights, GPUSkinPoseBuffer* poseBuffer,
                   VertexBuffer* destination, int32_t vertexCount, int32_t programA, int32_t programB,
                   bool lastThisFrame) override;

    // Index and vertex buffers. A buffer, size or offset the caller passes is checked before GL sees
    // it (logged and refused).
    IndexBuffer* CreateIndexBuffer() override;
    void UpdateIndexBuffer(IndexBuffer* buffer, int32_t usage, int32_t updateMode, int64_t size, const void* data,
                           uint32_t flags) override;
    void* BeginIndexBufferWrite(IndexBuffer* buffer, int64_t offset, int64_t size) override;
    void EndIndexBufferWrite(IndexBuffer* buffer, int64_t bytesWritten) override;
    void DeleteIndexBuffer(IndexBuffer* buffer) override;
    VertexBuffer* CreateVertexBuffer() override;
    void UpdateVertexBuffer(VertexBuffer* buffer, int32_t usage, int32_t updateMode, int64_t size,
                            const void* data, uint32_t flags) override;
    void* BeginVertexBufferWrite(VertexBuffer* buffer, int64_t offset, int64_t size) override;
    void EndVertexBufferWrite(VertexBuffer* buffer, int64_t bytesWritten) override;
    void DeleteVertexBuffer(VertexBuffer* buffer) override;

    // The one declaration of a channel layout, made on the first request.
    VertexDeclaration* GetVertexDeclaration(const VertexChannelsLayout& layout) override;

    // As the real devices do: the player loop resets the statistics after each frame.
    int32_t GetFrameStatsResetTiming() const override { return 1; }
    void BeginFrame() override;
    void EndFrame() override;
    void PresentFrame() override;
    bool IsValidState() override { return true; }
    bool HandleInvalidState() override;
    void FinishRendering() override;
    void AcquireThreadOwnership() override;
    void ReleaseThreadOwnership() override;
    void ReloadDeviceResources() override;
    int32_t GetDefaultRenderTextureFormat() const override;
    bool ReservedE() override { return true; }
    void SetStereoTarget(int32_t eye) override;
    DynamicVBO* CreateDynamicVBO() override;

    // The GL texture of an engine texture id: the name in the device's texture record (0 when absent).
    virtual uint32_t GetGLTextureName(int32_t textureID) const;

    // Makes the record of a platform context current, creating it on first use; 1 is the master.
    void SetActiveContext(GLESContextHandle handle);

    GLESApi& GetApi() { return m_Api; }
    DeviceStateGLES& GetState() { return m_State; }
    const ContextMapGLES& GetContexts() const { return m_Contexts; }
    const VertexDeclarationCacheGLES& GetVertexDeclarations() const { return m_VertexDeclarations; }
    // The colour buffer of the current context's back buffer; the render-surface code replaces it.
    uint32_t GetCurrentDefaultFramebuffer() const;
    // The current context's framebuffer state, made on first use with the back buffer as its
    // default attachment set.
    FramebufferGLES& GetFramebufferState();
    GlslGpuProgramGLES* GetBoundProgram() const { return m_Program; }
    // Compute buffers, programs, random-write targets and barriers; made on first use.
    ComputeStateGLES& GetComputeState();

private:
    void ApplyBlendState(const DeviceBlendState* state);
    void ApplyDepthState(const DeviceDepthState* state);
    void ApplyFrontFace();
    void ResetDefaultStates(bool resyncGL);
    void InitBackBufferSurfaces();
    // After GL's framebuffer binding changed behind the current context's framebuffer state.
    void ForgetAppliedFramebuffer();
    // Before a texture is read or written through a framebuffer: the framebuffer barrier, when a
    // shader wrote it after the last one. Textures without a record need none.
    void IssueFramebufferBarrier(int32_t textureID);
    // The same for the active colour surface's texture, before it is read back.
    void IssueReadBackBarrier();

    ContextMapGLES m_Contexts;
    GLESApi m_Api;
    DeviceStateGLES m_State;
    VertexDeclarationCacheGLES m_VertexDeclarations;
    RenderSurfaceGLES m_BackBufferColorSurface;
    RenderSurfaceGLES m_BackBufferDepthSurface;
    int32_t m_Level = 0;
    bool m_Initialized = false;
    bool m_InvertFrontFace = false;
    // The raster state as asked for, before the global bias and the cull override.
    const DeviceRasterState* m_RequestedRasterState = nullptr;
    // The program of the last SetShadersThreadable and its parameter list.
    GlslGpuProgramGLES* m_Program = nullptr;
    const GpuProgramParameterList* m_ProgramParams = nullptr;
    std::unique_ptr<ComputeStateGLES> m_Compute;
};

// The device's state block, null before a device is initialised.
DeviceStateGLES* GetDeviceStateGLES();

// The factory the device creation calls for renderers 8, 11 and 17: reads the selected rendering
// API (2 -> level 1, 3 -> level 2). Null (logged) when the device cannot start.
GfxDevice* CreateGfxDeviceGLES(int32_t apiRequest);
// The "-gl-debug" option: a synchronous GL_KHR_debug callback that logs every GL error through the
// engine log. Tests install their own.
bool InstallGLDebugOutput(GLESApi& api, GLDEBUGPROC callback, const void* userData);
