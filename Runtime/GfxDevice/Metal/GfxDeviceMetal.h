#pragma once
// The Metal graphics device over the Metal layer (Platform/Metal): one command buffer per frame,
// render passes opened lazily, pipeline, depth-stencil and sampler states cached by their keys, and
// every shader constant written into a ring of large constant buffers. Rendering thread only; the
// command buffer's completion handler (the queue thread) only stores the completed frame number.
#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>

#include "Platform/Metal/Metal.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/VertexDeclarationCache.h"

// A render surface with its Metal textures.
struct RenderSurfaceMetal : RenderSurfaceBase
{
    mtl::Texture* texture = nullptr;
    // Colour: the single-sample resolve texture of a multisampled surface; depth: the stencil texture.
    mtl::Texture* secondTexture = nullptr;
};
constexpr int32_t kMetalSurfaceMipmaps = 0x02;
constexpr int32_t kMetalSurfaceSRGB = 0x04;
constexpr int32_t kMetalSurfaceNoStorage = 0x40;
constexpr int32_t kMetalSurfaceGenerateMips = 0x80;

// What the application layer gives the backend (filled by the platform layer before the device is
// made). Every hook may be null.
struct MetalPlatformHooks
{
    mtl::Device* (*device)() = nullptr;
    mtl::CommandQueue* (*commandQueue)() = nullptr;
    void (*startDisplayFrameRendering)() = nullptr;
    const RenderSurfaceBase* (*mainColorSurface)() = nullptr;
    const RenderSurfaceBase* (*mainDepthSurface)() = nullptr;
    void (*present)(const void* frameRecord) = nullptr;
    void (*initMainScreenRendering)() = nullptr;
    bool systemVersion81 = true;
    int32_t screenWidth = 0, screenHeight = 0;
};
MetalPlatformHooks& GetMetalPlatformHooks();

// Process-wide Metal values.
uint32_t GetMetalFrameNumber();
int32_t GetMetalCompletedFrame();
mtl::CommandBuffer* GetCurrentMetalCommandBuffer();
// Takes the frame's command buffer away with its completion handler attached; the caller commits it.
mtl::Ref<mtl::CommandBuffer> SubmitCurrentMetalCommandBuffer();
void EnsureMetalCommandBuffer();
void StartMetalFrame(const RenderSurfaceBase* color, const RenderSurfaceBase* depth);
// Compiles Metal source with the device; errors print with the source's lines. Null on failure.
mtl::Ref<mtl::Library> CompileMetalLibrary(const char* source);
// The Metal class of that name from the bundle the platform layer answers (null when missing).
mtl::ClassObject* GetMetalClass(int32_t index);
enum MetalClassIndex : int32_t
{
    kMTLDepthStencilDescriptor = 0,
    kMTLStencilDescriptor,
    kMTLRenderPipelineDescriptor,
    kMTLRenderPipelineColorAttachmentDescriptor,
    kMTLRenderPassDescriptor,
    kMTLRenderPassAttachmentDescriptor,
    kMTLRenderPassColorAttachmentDescriptor,
    kMTLRenderPassDepthAttachmentDescriptor,
    kMTLRenderPassStencilAttachmentDescriptor,
    kMTLSamplerDescriptor,
    kMTLVertexDescriptor,
    kMTLVertexAttributeDescriptor,
    kMTLVertexBufferLayoutDescriptor,
    kMTLTextureDescriptor,
    kMetalClassCount
};
// Fills the class slots from the bundle; false naming the first missing class.
bool LoadMetalClasses(std::string& missing);

// Whether count bytes at a and b are equal. Whole 8-byte words up to 64 bytes (the vectors and
// matrices of a block) are compared here: a library call costs more than they do.
inline bool SameBytes(const void* a, const void* b, size_t count)
{
    if (count > 64 || (count & 7) != 0)
        return std::memcmp(a, b, count) == 0;
    const uint8_t* x = static_cast<const uint8_t*>(a);
    const uint8_t* y = static_cast<const uint8_t*>(b);
    uint64_t differ = 0;
    for (size_t i = 0; i < count; i += 8)
    {
        uint64_t u, v;
        std::memcpy(&u, x + i, 8);
        std::memcpy(&v, y + i, 8);
        differ |= u ^ v;
    }
    return differ == 0;
}

class MetalConstantBufferRing
{
public:
    static constexpr int32_t kBufferSize = 524288;
    void BeginFrame();
    void NextBuffer();
    void EndBlock();
    void ReserveStage(int32_t stage, int32_t bytes);
    void FinishLayout();
    void CommitBlock()
    {
        m_Sealed = false;
        if (m_BlockSize < 1 || m_Data == nullptr)
            return;
        const int32_t old = m_WriteOffset;
        m_WriteOffset += m_BlockSize;
        if (m_WriteOffset + m_BlockSize <= kBufferSize)
            std::memcpy(m_Data + m_WriteOffset, m_Data + old, (size_t)m_BlockSize);
        else
            CarryIntoNextBuffer(old);
    }
    void BindStage(int32_t stage, mtl::RenderCommandEncoder* encoder);
    void Clear();
    // A draw was given the block: from now on it is not written again. The next write that changes a
    // byte first carries the block forward (CommitBlock) and goes to the copy; a draw that changes
    // nothing reads the same block without the copy.
    void Seal()
    {
        if (m_BlockSize >= 1 && m_Data != nullptr)
            m_Sealed = true;
    }
    bool IsSealed() const { return m_Sealed; }
    // Writes bytes at offset of the stage's part of the block (the caller keeps them inside it); true
    // when the block changed.
    // The stage's part of the block for the caller to write at once, all of it that it means to: a
    // block a draw was given is carried forward first (without comparing: the caller knows its bytes
    // change). Counts as a change of the stage's bytes; null without memory.
    uint8_t* OpenStage(int32_t stage)
    {
        if (m_Sealed)
            CommitBlock();
        if (m_Data == nullptr)
            return nullptr;
        ++m_StageVersions[stage];
        return m_Data + m_WriteOffset + m_StageOffsets[stage];
    }
    bool WriteStage(int32_t stage, int32_t offset, const void* bytes, size_t count)
    {
        if (m_Data == nullptr)
            return false;
        uint8_t* at = m_Data + m_WriteOffset + m_StageOffsets[stage] + offset;
        if (m_Sealed)
        {
            if (SameBytes(at, bytes, count))
                return false;
            CommitBlock();
            if (m_Data == nullptr)
                return false;
            at = m_Data + m_WriteOffset + m_StageOffsets[stage] + offset;
        }
        std::memcpy(at, bytes, count);
        ++m_StageVersions[stage];
        return true;
    }
    // Changes whenever what the stage's part of the block holds may have: a write that changed it, or
    // a block started anew.
    uint32_t GetStageVersion(int32_t stage) const { return m_StageVersions[stage]; }
    // Whether the current block is laid out for these stage sizes (index 1-5; as ReservedBytes gives
    // them), so that its values can be kept instead of starting a new block.
    bool HasLayout(const int32_t sizes[6]) const
    {
        int32_t differ = 0;
        for (int32_t stage = 1; stage < 6; ++stage)
            differ |= m_StageSizes[stage] ^ sizes[stage];
        return differ == 0;
    }
    static int32_t ReservedBytes(int32_t bytes) { return bytes < 0 || bytes > kBufferSize ? 0 : bytes; }
    // Changes whenever the stages' offsets and sizes may have (a frame start, a new block, a stage
    // reserved): while it stays, the block keeps the layout it was given.
    uint32_t GetLayoutSerial() const { return m_LayoutSerial; }
    // Changes whenever the current buffer does: with the write offset it names what a stage binds.
    uint32_t GetBufferSerial() const { return m_BufferSerial; }
    uint8_t* StageData(int32_t stage) const
    {
        return m_Data != nullptr ? m_Data + m_WriteOffset + m_StageOffsets[stage] : nullptr;
    }
    int32_t GetWriteOffset() const { return m_WriteOffset; }
    int32_t GetBlockSize() const { return m_BlockSize; }
    int32_t GetStageOffset(int32_t stage) const { return m_StageOffsets[stage]; }
    // The room stage has in the current block (from its offset to the block's end).
    int32_t GetStageSize(int32_t stage) const { return m_StageSizes[stage]; }
    // Bit per stage whose room in the current block is not empty.
    uint32_t GetRoomStages() const { return m_RoomStages; }
    mtl::Buffer* GetCurrentBuffer() const { return m_Buffers[m_Current]; }
    int32_t GetCurrentIndex() const { return m_Current; }

private:
    int32_t m_WriteOffset = 0;
    int32_t m_StageOffsets[6] = {};
    int32_t m_StageSizes[6] = {};
    uint32_t m_RoomStages = 0;
    int32_t m_BlockSize = 0;
    mtl::Buffer* m_Buffers[4] = {};
    uint8_t* m_Data = nullptr;
    int32_t m_Current = 0;
    int32_t m_FrameUsed[4] = {};
    bool m_Sealed = false;
    uint32_t m_BufferSerial = 0;
    uint32_t m_LayoutSerial = 0;
    uint32_t m_StageVersions[6] = {};
    // CommitBlock's block that does not fit behind itself: into the next buffer.
    void CarryIntoNextBuffer(int32_t old);
    void BlockStartsAnew()
    {
        for (uint32_t& v : m_StageVersions)
            ++v;
    }
};

// Where a program's values go in its stage's part of the constant block, made from its parameter list
// once and used by every apply: one entry per value, in the list's order. Consecutive float values that
// are consecutive in the block too are copied as one run.
struct MetalConstantRun
{
    enum Kind : uint8_t
    {
        kCopy = 0,    // floats: the bytes as the value stream has them
        kConvert = 1, // another type: through the program's type table
        kSkipped = 2, // does not fit the block: said at each apply
    };
    int32_t source; // bytes into the value stream
    int32_t offset; // bytes into the stage's block
    int32_t bytes;  // what the value takes in the block
    int32_t type;
    // A copy that starts a run: the bytes and entries of the run (1 for a copy of its own).
    int32_t runBytes;
    int32_t runEntries;
    uint8_t count; // scalars
    uint8_t kind;
    uint8_t matrix;
};
struct MetalConstantLayout
{
    // Whether the layout was made from this list as it is now.
    bool Matches(const GpuProgramParameterList& list) const
    {
        return params == &list && revision == list.GetRevision();
    }
    // Made for a stage block of blockSize bytes (which decides what fits).
    void Make(const GpuProgramParameterList& list, int32_t blockSize);

    // The list and its revision it was made from.
    const GpuProgramParameterList* params = nullptr;
    uint64_t revision = 0;
    // Different for every layout made (in any program): names this one.
    uint64_t serial = 0;
    int32_t blockSize = -1;
    // The first constant buffer's size (what the block reserves for the stage), -1 without one.
    int32_t reserve = -1;
    // The list has values or textures to apply.
    bool applies = false;
    uint32_t textureCount = 0;
    // Where the texture bindings start in the value stream.
    int32_t textureSource = 0;
    dynamic_array<MetalConstantRun> runs{kMemShader};
    // The built-ins that fit the block: their index and offset.
    int32_t builtinCount = 0;
    int32_t builtinIndex[6] = {};
    int32_t builtinAt[6] = {};
    // No built-in shares a byte with a value: writing one leaves the other as it was.
    bool builtinsApart = true;
    // Every value is a float copy into the block (none converted or skipped).
    bool copiesOnly = true;
};

class GpuProgramMetal : public GpuProgram
{
public:
    // Text: "metal_vs" or "metal_fs", one separator, the source whose entry point is xlatMtlMain.
    static GpuProgramMetal* Create(const char* text);
    ~GpuProgramMetal() override;
    void ApplyGpuProgram(const GpuProgramParameterList& params, const uint8_t* values) override;
    int32_t GetStage() const { return m_Stage; }
    mtl::Function* GetFunction() const { return m_Function; }
    const std::string& GetLabel() const { return m_Label; }
    void SetLabel(const char* label) { m_Label = label != nullptr ? label : ""; }
    void MarkUnsupported() { m_NotSupported = true; }
    MetalConstantLayout& GetConstantLayout() { return m_ConstantLayout; }

    GpuProgramMetal() = default;

private:
    MetalConstantLayout m_ConstantLayout;
    int32_t m_Stage = 2;
    mtl::Function* m_Function = nullptr;
    std::string m_Label;
};

class VertexDeclarationMetal;

class VertexDeclarationCacheMetal : public VertexDeclarationCache
{
public:
    ~VertexDeclarationCacheMetal() override { Clear(); }

protected:
    VertexDeclaration* CreateVertexDeclaration(const VertexChannelsLayout& layout) override;
    void DestroyVertexDeclaration(VertexDeclaration* declaration) override;
};

template <typename T> struct MetalBytesLess
{
    bool operator()(const T& a, const T& b) const { return std::memcmp(&a, &b, sizeof(T)) < 0; }
};

#pragma pack(push, 1)
struct MetalPipelineKey
{
    const void* vertexProgram;
    const void* fragmentProgram;
    const void* declaration;
    const void* blendState;
    uint32_t slotMask;
    uint32_t channelMask;
    int8_t channels[28];
    uint8_t strides[4];
    uint64_t colorFormats[8];
    uint64_t depthFormat;
    uint64_t stencilFormat;
    uint32_t sampleCount;
    uint8_t depthWrite;
    uint8_t stencilPresent;
    uint8_t needsDefaultStream;
};
struct MetalDepthStencilKey
{
    const void* depthState;
    const void* stencilState;
    uint8_t flipped;
};
#pragma pack(pop)

// The native texture record of an engine texture id (in the process-wide TextureIdMap).
struct MetalTextureRecord
{
    mtl::Texture* texture = nullptr;
    // Compare byte (3: 1 for depth textures), filter, wrap, anisotropy, mipmap flag (4-7).
    uint8_t samplerKey[8] = {};
};
MetalTextureRecord* FindMetalTextureRecord(int32_t textureID);
void SetNativeTextureMetal(int32_t textureID, mtl::Texture* texture);

class GfxDeviceMetal : public GfxThreadableDevice
{
public:
    explicit GfxDeviceMetal(mtl::Device* device);
    ~GfxDeviceMetal() override;

    void InvalidateState() override;
    void Clear(uint32_t clearFlags, const float* color, float depth, int32_t stencil) override;
    void SetInvertProjectionMatrix(bool enabled) override;
    DeviceBlendState* CreateBlendState(const GfxBlendState& state) override;
    DeviceDepthState* CreateDepthState(const GfxDepthState& state) override;
    DeviceStencilState* CreateStencilState(const GfxStencilState& state) override;
    DeviceRasterState* CreateRasterState(const GfxRasterState& state) override;
    void SetBlendState(const DeviceBlendState* state) override;
    void SetRasterState(const DeviceRasterState* state) override;
    void SetDepthState(const DeviceDepthState* state) override;
    void SetStencilState(const DeviceStencilState* state, int32_t stencilRef) override;
    void SetSRGBWrite(bool) override {}
    bool GetSRGBWrite() override { return false; }
    void SetInvertFrontFace(bool invert) override;
    bool GetInvertFrontFace() const override { return m_InvertFrontFace; }
    void SetForceCullMode(int32_t mode) override;
    void SetWireframe(bool wireframe) override;
    bool GetWireframe() const override { return m_Wireframe; }

    void SetWorldMatrix(const Matrix4x4f& matrix) override;
    void SetWorldMatrixAndType(const Matrix4x4f& matrix, uint32_t transformType) override
    {
        GfxDeviceMetal::SetWorldMatrix(matrix);
        GfxDeviceMetal::SetWorldWindingFlip((transformType & kTransformOddNegativeScale) != 0);
    }
    void SetViewMatrix(const Matrix4x4f& matrix) override;
    void SetProjectionMatrix(const Matrix4x4f& matrix) override;
    const Matrix4x4f& GetWorldViewMatrix() const override;
    const Matrix4x4f& GetWorldMatrix() const override { return m_World; }
    const Matrix4x4f& GetViewMatrix() const override;
    // The matrix as passed (what a caller sets again to put it back); Metal's adjusted one apart.
    const Matrix4x4f& GetProjectionMatrix() const override { return m_ProjectionAsPassed; }
    const Matrix4x4f& GetDeviceProjectionMatrix() const override { return m_DeviceProjection; }
    void SetWorldWindingFlip(bool flip) override;
    void SetViewport(const RectInt& rect) override;
    RectInt GetViewport() const override { return m_Viewport; }
    void SetScissorRect(const RectInt& rect) override;
    void DisableScissor() override;
    bool IsScissorEnabled() const override { return false; }
    RectInt GetScissorRect() const override { return m_Scissor; }
    void SetTextures(int32_t stage, int32_t count, const GfxTextureBinding* textures) override;
    void SetTextureParams(int32_t textureID, int32_t dimension, int32_t filterMode, int32_t wrapMode,
                          int32_t anisoLevel, float mipBias, bool hasMipMaps, int32_t extra) override;
    void SetShaderProperties(const ShaderPropertyBlock& properties) override;
    bool IsShaderActive(int32_t stage) const override;
    void DestroySubProgram(ShaderDesc::SubProgram* subProgram) override;
    void DestroyGpuProgram(GpuProgram* program) override;
    void SetShadersThreadable(GpuProgram* const* programs, const GpuProgramParameterList* const* params,
                              const uint8_t* const* paramsBuffers) override;

    IndexBuffer* CreateIndexBuffer() override;
    void UpdateIndexBuffer(IndexBuffer* buffer, int32_t usage, int32_t updateMode, int64_t size,
                           const void* data, uint32_t flags) override;
    void* BeginIndexBufferWrite(IndexBuffer* buffer, int64_t offset, int64_t size) override;
    void EndIndexBufferWrite(IndexBuffer*, int64_t) override {}
    void DeleteIndexBuffer(IndexBuffer* buffer) override;
    VertexBuffer* CreateVertexBuffer() override;
    void UpdateVertexBuffer(VertexBuffer* buffer, int32_t usage, int32_t updateMode, int64_t size,
                            const void* data, uint32_t flags) override;
    void* BeginVertexBufferWrite(VertexBuffer* buffer, int64_t offset, int64_t size) override;
    void EndVertexBufferWrite(VertexBuffer*, int64_t) override {}
    void DeleteVertexBuffer(VertexBuffer* buffer) override;
    VertexDeclaration* GetVertexDeclaration(const VertexChannelsLayout& layout) override;
    void DrawBuffers(IndexBuffer* indexBuffer, const VertexStreamSource* streams, int32_t streamCount,
                     const DrawBuffersRange* ranges, int32_t rangeCount, VertexDeclaration* declaration,
                     const VertexChannelBindings& channels) override;

    void SetRenderTargets(const RenderTargetSetup& setup) override;
    RenderSurfaceBase* CreateRenderColorSurface(int32_t textureID, int32_t width, int32_t height,
                                                int32_t samples, int32_t depth, int32_t dimension,
                                                int32_t format, uint32_t createFlags) override;
    RenderSurfaceBase* CreateRenderDepthSurface(int32_t textureID, int32_t width, int32_t height,
                                                int32_t samples, int32_t dimension, int32_t depthFormat,
                                                uint32_t createFlags) override;
    void DestroyRenderSurface(RenderSurfaceBase* surface) override;
    void ResolveColorSurface(RenderSurfaceBase* source, RenderSurfaceBase* destination) override;
    void DiscardContents(RenderSurfaceBase* surface) override;
    RenderSurfaceBase* GetActiveRenderColorSurface(int32_t index) const override;
    RenderSurfaceBase* GetActiveRenderDepthSurface() const override { return m_Setup.depth; }
    int32_t GetActiveRenderTargetCount() const override { return m_Setup.colorCount; }
    void SetBackBufferColorSurface(const RenderSurfaceBase& desc) override;
    void SetBackBufferDepthSurface(const RenderSurfaceBase& desc) override;
    RenderSurfaceBase* AllocRenderSurface(bool color) override;
    void CopyRenderSurfaceDesc(RenderSurfaceBase* destination, const RenderSurfaceBase* source) override;
    void DeallocRenderSurface(RenderSurfaceBase* surface) override;
    void SetSurfaceHint(RenderSurfaceBase*, int32_t, int32_t) override {}

    void RegisterNativeTexture(int32_t textureID, intptr_t nativeTexture, int32_t dimension) override;
    void DeleteTexture(int32_t textureID) override;
    void UploadTexture2D(int32_t textureID, int32_t dimension, const uint8_t* data, int64_t dataSize,
                         int32_t width, int32_t height, int32_t format, int32_t mipCount,
                         uint32_t uploadFlags, int32_t extra, int32_t colorSpace) override;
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
    intptr_t GetNativeTexturePointer(int32_t textureID) override;

    int32_t GetFrameStatsResetTiming() const override { return 1; }
    void BeginFrame() override;
    void EndFrame() override;
    void PresentFrame() override;
    bool IsValidState() override { return true; }
    void FinishRendering() override {}
    bool ReadScreenPixelsRGBA32(int32_t x, int32_t y, int32_t width, int32_t height,
                                uint8_t* pixels) override;
    bool ReadScreenPixelsIntoImage(ImageReference& image, int32_t x, int32_t y, int32_t width, int32_t height,
                                   int32_t destX, int32_t destY) override;
    void CopyScreenIntoTexture(RenderSurfaceBase* destination, RenderSurfaceBase* destinationDepth, int32_t x,
                               int32_t y, int32_t width, int32_t height) override;
    void UpdateBuiltinTransformParams() override;
    void ReloadDeviceResources() override {}
    void* GetNativeDevicePointer() override { return m_Device; }
    void SetDebugLabel1(int32_t textureID, const char* label) override;
    void SetDebugLabel2(RenderSurfaceBase* surface, const char* label) override;
    void SetDebugLabel5(GpuProgram* program, const char* label) override;
    DynamicVBO* CreateDynamicVBO() override;

    // Render passes (the process-wide pass state lives here: one device per process).
    void BeginRenderPass(uint32_t clearFlags, const float* color, int32_t stencil, float depth);
    void EnsureRenderPass();
    void EndRenderPass();
    int32_t GetPassState() const { return m_PassState; }
    mtl::RenderCommandEncoder* GetEncoder() const { return m_Encoder.get(); }
    // Ends an open encoder without touching the pass state (the final blit's own pass follows).
    void DropEncoder();
    MetalConstantBufferRing& GetConstantRing() { return m_Ring; }
    mtl::Device* GetMetalDevice() const { return m_Device; }
    // The Metal device made last and not yet destroyed, or null.
    static GfxDeviceMetal* Alive();
    const RenderTargetSetup& GetSetup() const { return m_Setup; }
    void SetLastFrameSeen(int32_t frame) { m_LastFrameSeen = frame; }
    size_t GetPipelineCacheSize() const { return m_Pipelines.size(); }
    // The shader channel of each vertex attribute index (slots 12 and up) of a pipeline this device
    // made; false for a pipeline it did not make (the display surface's blit).
    bool GetPipelineChannels(const mtl::RenderPipelineState* pipeline, int8_t channels[16]) const;
    size_t GetDepthStencilCacheSize() const { return m_DepthStencils.size(); }
    size_t GetSamplerCacheSize() const { return m_Samplers.size(); }
    mtl::SamplerState* GetSampler(const uint8_t key[8]);
    mtl::RenderPipelineState* GetPipelineState(const MetalPipelineKey& key);
    // Drops the pipeline states made for a program that is going away.
    void ForgetPipelinesOf(const void* program);
    mtl::DepthStencilState* GetDepthStencilState(const MetalDepthStencilKey& key);
    // Binds a texture id at (stage, unit, sampler unit); true when the id has a record.
    bool BindTexture(int32_t stage, int32_t unit, int32_t samplerUnit, int32_t textureID);
    // Texture upload shared by the 2D, cube and 3D slots.
    void UploadTexture(int32_t textureID, int32_t dimension, int32_t format, const uint8_t* pixels,
                       int64_t dataSize, int64_t faceStride, int32_t width, int32_t height, int32_t depth,
                       int32_t mipCount, bool srgb);
    // A program's values into its stage's part of the constant block, then its textures bound.
    void ApplyProgramValues(GpuProgramMetal& program, const GpuProgramParameterList& params,
                            const uint8_t* values);
    // Lays out the constant block for the bound programs' lists (a new block unless the current one has
    // their stage sizes).
    void LayOutBlock();
    // The same with a layout found to match the list.
    void WriteProgramValues(GpuProgramMetal& program, const GpuProgramParameterList& params,
                            const uint8_t* values);
    // Writes a value parameter from a property block (the narrower type rule); false when skipped.
    static bool WritePropertyValue(uint8_t* block, int32_t blockSize, int32_t offset, int32_t type,
                                   int32_t components, bool matrix, const float* values, bool programRule);
    // The same into the stage's part of the current constant block, through the ring.
    bool WriteStageProperty(int32_t stage, int32_t offset, int32_t type, int32_t components, bool matrix,
                            const float* values);

private:
    bool ReadRegion(RenderSurfaceMetal* surface, int32_t x, int32_t y, int32_t width, int32_t height,
                    std::vector<uint8_t>& pixels, int32_t& engineFormat, int32_t& rowBytes);
    void AfterReadBack();
    void ApplyViewportAndScissor();

    mtl::Device* m_Device;
    MetalConstantBufferRing m_Ring;
    GpuProgramMetal* m_Programs[6] = {};
    const GpuProgramParameterList* m_Params[6] = {};
    // The programs and lists as the last SetShadersThreadable was given them (for comparison only).
    const GpuProgram* m_GivenPrograms[6] = {};
    const GpuProgramParameterList* m_GivenParams[6] = {};
    std::map<MetalPipelineKey, mtl::RenderPipelineState*, MetalBytesLess<MetalPipelineKey>> m_Pipelines;
    std::map<MetalDepthStencilKey, mtl::DepthStencilState*, MetalBytesLess<MetalDepthStencilKey>>
        m_DepthStencils;
    std::map<uint64_t, mtl::SamplerState*> m_Samplers;
    std::map<GfxBlendState, GfxBlendState, MetalBytesLess<GfxBlendState>> m_BlendStates;
    std::map<GfxDepthState, GfxDepthState, MetalBytesLess<GfxDepthState>> m_DepthStates;
    std::map<GfxStencilState, GfxStencilState, MetalBytesLess<GfxStencilState>> m_StencilStates;
    std::map<GfxRasterState, GfxRasterState, MetalBytesLess<GfxRasterState>> m_RasterStates;
    const GfxBlendState* m_BlendState = nullptr;
    const GfxRasterState* m_RasterState = nullptr;
    const GfxDepthState* m_DepthState = nullptr;
    const GfxStencilState* m_StencilState = nullptr;
    int32_t m_StencilRef = -1;
    bool m_RasterDirty = true, m_DepthStencilDirty = true;
    bool m_Wireframe = false;
    bool m_InvertFrontFace = false;
    mtl::RenderPipelineState* m_BoundPipeline = nullptr;
    // The last key looked up and its state: draw after draw of one material asks for the same one.
    MetalPipelineKey m_LastPipelineKey = {};
    mtl::RenderPipelineState* m_LastPipeline = nullptr;
    bool m_HasLastPipeline = false;
    // What the last draw's key was made of besides the device state: the state setters mark the key
    // dirty when theirs changes (programs, blend, depth write, targets), the draw compares its own.
    struct DrawInputs
    {
        const void* declaration;
        uint32_t slotMask, channelMask;
        uint8_t channels[28];
        int32_t strides[4];
        int32_t streamCount;
    };
    // Parts of the last draw's key that the state setters changed since (kKey...): only those are made
    // again; the draw's own part is compared by the draw.
    enum : uint32_t
    {
        kKeyPrograms = 1,
        kKeyBlend = 2,
        kKeyDepthWrite = 4,
        kKeyTargets = 8,
        kKeyInputs = 16,
        kKeyAll = 31,
    };
    uint32_t m_KeyDirty = kKeyAll;
    // Bit per stage with a bound program, and of those with a list (the stages that may have room in
    // the constant block).
    uint32_t m_ActiveStages = 0;
    uint32_t m_ListStages = 0;
    // The built-ins each stage's part of the block holds: for which transforms, at which offsets, and
    // the stage's version after they were written (any later change of the block's bytes voids it).
    struct WrittenBuiltins
    {
        uint64_t layout = 0; // serial of the layout whose offsets they are at; 0 none
        uint32_t transforms = 0;
        uint32_t stageVersion = 0;
    };
    WrittenBuiltins m_WrittenBuiltins[6];
    // The values each stage's part of the block holds: the layout they were written with, the stage's
    // version after they were (writes of the built-ins alone carry it along), and the value stream they
    // came from up to its texture bindings. A stream with the same bytes needs no write.
    struct WrittenValues
    {
        uint64_t layout = 0; // 0 none
        uint32_t stageVersion = 0;
        dynamic_array<uint8_t> bytes{kMemGfxDevice};
    };
    WrittenValues m_WrittenValues[6];
    // The block was laid out for the bound programs' lists (at the ring's layout serial given).
    bool m_LayoutReady = false;
    uint32_t m_LayoutSerialSeen = 0;
    // With the layout ready: the stages whose values are written by their layout, and those whose
    // program's layout was made from another list (bound at two stages) and are applied by theirs.
    uint32_t m_ValueStages = 0, m_OtherListStages = 0;
    // A write into the stage's part of the block changed it from before to after: what the built-ins and
    // the values records say of the part stays true when the write was the other one's.
    void CarryStageRecords(int32_t stage, uint32_t before, uint32_t after, bool builtins);
    // The programs and lists are the last call's, as they were then.
    bool SamePassAsLast(GpuProgram* const* programs, const GpuProgramParameterList* const* params) const;
    // The stage's part of the block holds these values as the layout places them (a layout of float
    // copies only: compared with the block's bytes).
    bool BlockHoldsValues(int32_t stage, const MetalConstantLayout& layout, const uint8_t* values) const;
    // The stage's part of the block holds these values as the layout places them.
    bool HoldsValues(int32_t stage, const MetalConstantLayout& layout, const uint8_t* values) const;
    // Makes the parts of the key that dirty names again (kKeyAll: all of it, zero-filled first).
    void UpdatePipelineKey(MetalPipelineKey& key, uint32_t dirty, const VertexDeclaration* declaration,
                           const VertexStreamSource* streams, int32_t streamCount,
                           const VertexChannelBindings& channels);
    // The draw's cold parts: what a changed key, encoder state or stream binding needs.
    [[gnu::noinline]] void RefuseStreamCount(int32_t streamCount);
    [[gnu::noinline]] void ReportNoPipeline();
    // Makes the parts of the last draw's key that changed again and looks its pipeline up.
    [[gnu::noinline]] void PipelineForDraw(const VertexDeclarationMetal* decl, const VertexStreamSource* streams,
                                           int32_t streamCount, const VertexChannelBindings& channels,
                                           bool inputsDiffer);
    // Sets the pipeline and the dirty depth-stencil, raster and texture state; false when the
    // depth-stencil state cannot be made (the draw is skipped).
    [[gnu::noinline]] bool ApplyEncoderState(mtl::RenderCommandEncoder* encoder, mtl::RenderPipelineState* pipeline);
    // Binds the streams' buffers at the base vertex where they differ from what is bound.
    void BindStreams(mtl::RenderCommandEncoder* encoder, const VertexStreamSource* streams, int32_t streamCount,
                     int32_t baseVertex);
    // The pipeline of the last draw's key.
    mtl::RenderPipelineState* m_DrawPipeline = nullptr;
    DrawInputs m_LastDrawInputs = {};
    MetalPipelineKey m_LastDrawKey = {};
    // The constant block each encoder slot reads (vertex and fragment buffer 0), as last sent to the
    // encoder: the ring buffer (by its serial) and offset.
    struct ConstantBinding
    {
        bool valid = false;
        uint32_t serial = 0;
        int64_t offset = -1;
    };
    ConstantBinding m_ConstantBindings[2];
    mtl::Buffer* m_BoundBuffers[4] = {};
    int64_t m_BoundOffsets[4] = {-1, -1, -1, -1};
    mtl::Ref<mtl::Buffer> m_DefaultStream;
    int32_t m_BoundTextures[6][32] = {};
    bool m_TexturesDirty = true;
    VertexDeclarationCacheMetal m_Declarations;
    RectInt m_Viewport, m_Scissor;
    int32_t m_LastFrameSeen = -1;
    // Render targets.
    RenderTargetSetup m_Setup;
    int32_t m_PassState = 0;
    RectInt m_ViewportInUse, m_ScissorInUse;
    mtl::Ref<mtl::RenderCommandEncoder> m_Encoder;
    RenderSurfaceMetal m_BackBufferColorRecord;
    RenderSurfaceMetal m_BackBufferDepthRecord;
    // A draw or clear was refused after present (said once per frame).
    bool m_RefusedAfterPresent = false;
    // A colour target was set at least once. Before that (the shader warm-up at start-up comes before
    // the first frame) a draw has nothing to go into and is dropped without a message.
    bool m_HadColorTarget = false;
    // Matrices.
    Matrix4x4f m_World, m_DeviceProjection, m_ProjectionAsPassed, m_WorldView;
    uint32_t m_TransformDirty = 7;
    // The built-in matrices made from them (bit per kBuiltinMatrix index), until one of them changes.
    const Matrix4x4f& BuiltinMatrix(int32_t index);
    // Writes built-in matrix index (a kBuiltinMatrix value) as 64 bytes of floats at at.
    void WriteBuiltinMatrix(int32_t index, uint8_t* at);
    Matrix4x4f m_BuiltinMatrices[6];
    uint32_t m_BuiltinMatricesMade = 0;
    // Counts transform changes.
    uint32_t m_TransformSerial = 0;
    void TransformsChanged()
    {
        m_BuiltinMatricesMade = 0;
        ++m_TransformSerial;
    }
};

// The engine's PVRTC decoder for the layer (formats Mesa cannot sample).
void InstallMetalCompressedDecoder();

// The factory for renderer 16: null (logged) without a Metal device or a class of the bundle.
GfxDevice* CreateGfxDeviceMetal(int32_t renderer);
// Registers the factory for renderer 16 and the Metal program maker.
void RegisterGfxDeviceMetal();

// The application layer's final blit of an off-screen target onto a display surface.
struct MetalFinalBlit
{
    mtl::Ref<mtl::Function> vertexFunction, fragmentFunction;
    mtl::Ref<mtl::Buffer> vertexBuffer, indexBuffer;
    mtl::Ref<mtl::RenderPipelineState> pipeline;
    mtl::Ref<mtl::VertexDescriptor> vertexDescriptor;
    const RenderSurfaceMetal* lastTarget = nullptr;
    uint64_t lastFormat = 0;
    bool Prepare(const RenderSurfaceMetal* target);
    void Draw(int32_t sourceTextureID);
};
