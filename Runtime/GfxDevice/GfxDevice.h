#pragma once
// The one interface through which the engine draws. Every virtual operation keeps its fixed place in
// the table; operations without a base implementation are pure and every concrete device supplies
// them. The base keeps the state and services every device shares: built-in shader values, frame
// statistics, the buffer registries, default vertex buffers, immediate mode, dynamic batching and
// geometry jobs.
#include <cstdint>

#include "Runtime/Core/Math/Matrix4x4.h"
#include "Runtime/Core/Misc/CallbackArray.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GfxBuffer.h"
#include "Runtime/GfxDevice/GfxDeviceStats.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/GfxPrimitiveType.h"
#include "Runtime/GfxDevice/VertexChannelBindings.h"

class DynamicVBO;
struct DynamicVBOChunk;
class GpuProgram;
class GpuProgramParameterList;
struct GpuProgramOutput;
class ImmediateModeCollector;
class GeometryJobTasks;
struct GeometryJobInstruction;
struct MeshBatchVertexData;
struct SpriteShapeRecord;
class ShaderPropertyBlock;
namespace ShaderDesc
{
class PropertySheet;
class SubProgram;
} // namespace ShaderDesc

// A geometry job: fills the memory its output record was given.
typedef void (*GeometryJobFunction)(void* output);
typedef void (*RenderEventCallback)(int32_t eventID);

enum ImmediateShape : int32_t
{
    kImmediateShapeCube = 0,
    kImmediateShapeDodecahedron = 1,
};

// Base implementations that do nothing keep their parameter names for the reader.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"

class GfxDevice
{
public:
    GfxDevice(const GfxDevice&) = delete;
    GfxDevice& operator=(const GfxDevice&) = delete;

    // State, frame set-up and render states.
    virtual ~GfxDevice();
    virtual void InvalidateState();
    virtual void BeginPluginRendering();
    virtual void EndPluginRendering();
    virtual int32_t GetDeviceLevel() const { return 0; }
    virtual void SetDeviceTag(int32_t tag) { m_DeviceTag = tag; }
    virtual void Clear(uint32_t clearFlags, const float* color, float depth, int32_t stencil) = 0;
    // When the flag changes: flips the built-in projection's y and the projection parameters' sign.
    virtual void SetInvertProjectionMatrix(bool enabled);
    virtual void BlendBarrier() {}
    virtual DeviceBlendState* CreateBlendState(const GfxBlendState& state) = 0;
    virtual DeviceDepthState* CreateDepthState(const GfxDepthState& state) = 0;
    virtual DeviceStencilState* CreateStencilState(const GfxStencilState& state) = 0;
    virtual DeviceRasterState* CreateRasterState(const GfxRasterState& state) = 0;
    virtual void SetBlendState(const DeviceBlendState* state) = 0;
    virtual void SetRasterState(const DeviceRasterState* state) = 0;
    virtual void SetDepthState(const DeviceDepthState* state) = 0;
    virtual void SetStencilState(const DeviceStencilState* state, int32_t stencilRef) = 0;
    virtual void SetStencilRefBits(int32_t bits) { m_StencilRefBits = bits; }
    virtual void SetSRGBWrite(bool enabled) = 0;
    virtual bool GetSRGBWrite() = 0;
    virtual void SetInvertFrontFace(bool invert) = 0;
    // What SetInvertFrontFace set last: a pass that inverts for its own draws gives it back.
    virtual bool GetInvertFrontFace() const = 0;
    virtual void SetForceCullMode(int32_t mode) = 0;
    virtual void SetWireframe(bool wireframe) = 0;
    virtual bool GetWireframe() const = 0;

    // Transforms, viewport, scissor, textures and programs.
    virtual void SetWorldMatrixAndType(const Matrix4x4f& matrix, uint32_t transformType);
    virtual void SetWorldMatrix(const Matrix4x4f& matrix) = 0;
    virtual void SetViewMatrix(const Matrix4x4f& matrix) = 0;
    virtual void SetProjectionMatrix(const Matrix4x4f& matrix) = 0;
    virtual const Matrix4x4f& GetWorldViewMatrix() const = 0;
    virtual const Matrix4x4f& GetWorldMatrix() const = 0;
    virtual const Matrix4x4f& GetViewMatrix() const = 0;
    virtual const Matrix4x4f& GetProjectionMatrix() const = 0;
    virtual const Matrix4x4f& GetDeviceProjectionMatrix() const = 0;
    virtual void CalculateDeviceProjectionMatrix(Matrix4x4f& matrix, bool usesGLDepthRange,
                                                 bool invertY) const;
    virtual void SetLODFade(float value);
    virtual void SetWorldWindingFlip(bool flip) = 0;
    virtual void SetViewport(const RectInt& rect) = 0;
    virtual RectInt GetViewport() const = 0;
    virtual void SetScissorRect(const RectInt& rect) = 0;
    virtual void DisableScissor() = 0;
    virtual bool IsScissorEnabled() const = 0;
    virtual RectInt GetScissorRect() const = 0;
    virtual void SetTextures(int32_t stage, int32_t count, const GfxTextureBinding* textures) = 0;
    virtual void SetTextureParams(int32_t textureID, int32_t dimension, int32_t filterMode, int32_t wrapMode,
                                  int32_t anisoLevel, float mipBias, bool hasMipMaps, int32_t extra) = 0;
    virtual void SetShaderProperties(const ShaderPropertyBlock& properties) = 0;
    virtual GpuProgram* CreateGpuProgram(const char* source, GpuProgramOutput& output);
    virtual void SetShadersMainThread(ShaderDesc::SubProgram* const* programs,
                                      const ShaderDesc::PropertySheet* sheet,
                                      const ShaderDesc::PropertySheet* globals) = 0;
    virtual bool IsShaderActive(int32_t stage) const = 0;
    virtual void DestroySubProgram(ShaderDesc::SubProgram* subProgram) = 0;
    virtual void DestroyGpuProgram(GpuProgram* program);
    virtual void RegisterConstantBuffer(int32_t nameID, int32_t size) {}

    // Buffers, drawing, batching and skinning.
    virtual IndexBuffer* CreateIndexBuffer() { return nullptr; }
    virtual void UpdateIndexBuffer(IndexBuffer* buffer, int32_t usage, int32_t updateMode, int64_t size,
                                   const void* data, uint32_t flags)
    {
    }
    virtual void* BeginIndexBufferWrite(IndexBuffer* buffer, int64_t offset, int64_t size) { return nullptr; }
    virtual void EndIndexBufferWrite(IndexBuffer* buffer, int64_t bytesWritten) {}
    virtual void DeleteIndexBuffer(IndexBuffer* buffer) {}
    virtual VertexBuffer* CreateVertexBuffer() { return nullptr; }
    virtual void UpdateVertexBuffer(VertexBuffer* buffer, int32_t usage, int32_t updateMode, int64_t size,
                                    const void* data, uint32_t flags)
    {
    }
    virtual void* BeginVertexBufferWrite(VertexBuffer* buffer, int64_t offset, int64_t size)
    {
        return nullptr;
    }
    virtual void EndVertexBufferWrite(VertexBuffer* buffer, int64_t bytesWritten) {}
    virtual void DeleteVertexBuffer(VertexBuffer* buffer) {}
    virtual VertexDeclaration* GetVertexDeclaration(const VertexChannelsLayout& layout) { return nullptr; }
    virtual void DrawBuffers(IndexBuffer* indexBuffer, const VertexStreamSource* streams, int32_t streamCount,
                             const DrawBuffersRange* ranges, int32_t rangeCount,
                             VertexDeclaration* declaration, const VertexChannelBindings& channels)
    {
    }
    virtual void ScheduleGeometryJobs(GeometryJobFunction function,
                                      const GeometryJobInstruction* instructions, uint32_t count);
    virtual void ScheduleDynamicVBOGeometryJobs(GeometryJobFunction function,
                                                const GeometryJobInstruction* instructions, uint32_t count,
                                                int32_t topology, DynamicVBOChunk* chunk);
    virtual void EndGeometryJob(uint32_t handle);
    virtual void EndAllGeometryJobs();
    virtual void AddBatchStats(int32_t primitives, int32_t vertices, int32_t drawCalls);
    virtual void BeginDynamicBatching(const VertexChannelBindings& channels, uint32_t channelMask,
                                      uint32_t stride, VertexDeclaration* declaration, uint32_t maxVertices,
                                      uint32_t maxIndices, int32_t topology);
    virtual void DynamicBatchMesh(const Matrix4x4f& matrix, const MeshBatchVertexData& vertices,
                                  uint32_t firstVertex, uint32_t vertexCount, const uint16_t* indices,
                                  uint32_t indexCount, uint32_t transformFlags);
    virtual void EndDynamicBatching(uint32_t transformType);
    virtual void DynamicBatchSprite(const SpriteShapeRecord* shapes, int32_t shapeCount,
                                    const uint32_t* words, uint32_t wordCount, uint32_t vertexCount,
                                    uint32_t indexCount);
    virtual void DynamicBatchMeshSubset(const Matrix4x4f& matrix, const MeshBatchVertexData& vertices,
                                        uint32_t vertexCount, const uint16_t* indices, uint32_t indexCount,
                                        uint32_t transformFlags);
    virtual void AddDynamicBatchStats(int32_t primitives, int32_t vertices, int32_t meshes);
    virtual void IncrementSetPassCount();
    virtual void ReleaseThreadSharedObjectA(ThreadSharedObject* object);
    virtual void ReleaseThreadSharedObjectB(ThreadSharedObject* object);
    virtual void ReleaseThreadSharedObjectC(ThreadSharedObject* object);
    virtual GPUSkinPoseBuffer* CreateGPUSkinPoseBuffer() { return nullptr; }
    virtual void DeleteGPUSkinPoseBuffer(GPUSkinPoseBuffer* poseBuffer) {}
    virtual void UpdateGPUSkinPoseBuffer(GPUSkinPoseBuffer* poseBuffer, const Matrix4x4f* bones,
                                         int32_t boneCount)
    {
    }
    virtual void SkinOnGPU(const VertexStreamSource& source, VertexBuffer* weights,
                           GPUSkinPoseBuffer* poseBuffer, VertexBuffer* destination, int32_t vertexCount,
                           int32_t programA, int32_t programB, bool lastThisFrame)
    {
    }

    // Render targets and surfaces.
    virtual void SetRenderTargets(const RenderTargetSetup& setup) = 0;
    virtual RenderSurfaceBase* CreateRenderColorSurface(int32_t textureID, int32_t width, int32_t height,
                                                        int32_t samples, int32_t depth, int32_t dimension,
                                                        int32_t format, uint32_t createFlags) = 0;
    virtual RenderSurfaceBase* CreateRenderDepthSurface(int32_t textureID, int32_t width, int32_t height,
                                                        int32_t samples, int32_t dimension,
                                                        int32_t depthFormat, uint32_t createFlags) = 0;
    virtual void DestroyRenderSurface(RenderSurfaceBase* surface) = 0;
    virtual void ResolveColorSurface(RenderSurfaceBase* source, RenderSurfaceBase* destination) = 0;
    virtual void ResolveSurfaceIntoTexture(RenderSurfaceBase* color, RenderSurfaceBase* depth) {}
    virtual void DiscardContents(RenderSurfaceBase* surface) = 0;
    virtual void ResetActiveSurfaceActions() {}
    virtual void ResetSurfaceActions(RenderSurfaceBase* surface) {}
    virtual RenderSurfaceBase* GetActiveRenderColorSurface(int32_t index) const = 0;
    virtual RenderSurfaceBase* GetActiveRenderDepthSurface() const = 0;
    virtual int32_t GetActiveRenderTargetCount() const = 0;
    // The size of colour surface 0 of the current set-up; 0 when there is none.
    virtual int32_t GetActiveTargetWidth() const;
    virtual int32_t GetActiveTargetHeight() const;
    virtual RenderSurfaceBase* GetBackBufferColorSurface() { return m_BackBufferColor; }
    virtual RenderSurfaceBase* GetBackBufferDepthSurface() { return m_BackBufferDepth; }
    virtual void SetBackBufferColorSurface(const RenderSurfaceBase& desc);
    virtual void SetBackBufferDepthSurface(const RenderSurfaceBase& desc);
    virtual RenderSurfaceBase* AllocRenderSurface(bool color) = 0;
    virtual void CopyRenderSurfaceDesc(RenderSurfaceBase* destination, const RenderSurfaceBase* source) = 0;
    virtual void DeallocRenderSurface(RenderSurfaceBase* surface) = 0;
    virtual bool IsRenderTargetSizeSupported(int32_t width, int32_t height, int32_t format,
                                             uint32_t flags) const;
    virtual void SetSurfaceHint(RenderSurfaceBase* surface, int32_t hintA, int32_t hintB) = 0;

    // Textures, frames and device life.
    // Any thread: the ids come from a process-wide atomic counter; the first is 11.
    virtual int32_t CreateTextureID();
    virtual void NotifyTextureCreated(int32_t textureID) {}
    virtual void RegisterNativeTexture(int32_t textureID, intptr_t nativeTexture, int32_t dimension);
    virtual void DeleteTexture(int32_t textureID);
    virtual void UploadTexture2D(int32_t textureID, int32_t dimension, const uint8_t* data, int64_t dataSize,
                                 int32_t width, int32_t height, int32_t format, int32_t mipCount,
                                 uint32_t uploadFlags, int32_t extra, int32_t colorSpace) = 0;
    virtual void UploadTextureSubData2D(int32_t textureID, const uint8_t* data, int64_t dataSize,
                                        int32_t mipLevel, int32_t x, int32_t y, int32_t width, int32_t height,
                                        int32_t format, int32_t colorSpace) = 0;
    virtual void UploadTextureCube(int32_t textureID, const uint8_t* data, int64_t dataSize,
                                   int64_t faceDataSize, int32_t size, int32_t format, int32_t mipCount,
                                   uint32_t uploadFlags, int32_t colorSpace) = 0;
    virtual void UploadTexture3D(int32_t textureID, const uint8_t* data, int64_t dataSize, int32_t width,
                                 int32_t height, int32_t depth, int32_t format, int32_t mipCount,
                                 uint32_t uploadFlags) = 0;
    virtual void UnregisterNativeTexture(int32_t textureID) = 0;
    virtual uint64_t SynchronousQuery(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f);
    virtual void UploadTextureRegion(int32_t textureID, int32_t a, int32_t b, int32_t c, const void* data,
                                     int64_t dataSize, int32_t d)
    {
    }
    // 0: the player loop resets the frame statistics before a frame, 1: after it.
    virtual int32_t GetFrameStatsResetTiming() const = 0;
    // Sets the inside-frame flag; callers call it only while the flag is clear.
    virtual void BeginFrame() = 0;
    // Clears it.
    virtual void EndFrame() = 0;
    virtual void PresentFrame() = 0;
    // Presents through PresentFrame; the present record is not read.
    virtual void PresentFrameSynchronous(const void* presentRecord = nullptr);
    // Tells the dynamic vertex buffer (made on first use) that a frame ended.
    virtual void EndDynamicVBOFrame();
    virtual bool IsValidState() = 0;
    // Tries to recover a lost device; true when it is usable again.
    virtual bool HandleInvalidState();
    virtual void ReservedA() {}
    // Waits until submitted work is done.
    virtual void FinishRendering() = 0;
    virtual uint32_t InsertCPUFence() { return 0; }
    virtual uint32_t GetNextCPUFence() { return 0; }
    virtual void WaitOnCPUFence(uint32_t fence) {}
    virtual void AcquireThreadOwnership() {}
    virtual void ReleaseThreadOwnership() {}

    // Immediate mode, read-back, statistics and debugging.
    virtual void DrawImmediateShape(int32_t shape, float x, float y, float z, float size);
    virtual void ImmediateVertex(float x, float y, float z);
    virtual void ImmediateNormal(float x, float y, float z);
    virtual void ImmediateColor(float r, float g, float b, float a);
    virtual void ImmediateTexCoordAll(float x, float y, float z);
    virtual void ImmediateTexCoord(int32_t unit, float x, float y, float z);
    virtual void ImmediateBegin(int32_t topology, const VertexChannelBindings* channels);
    virtual void ImmediateEnd();
    // Reads a rectangle of the current back buffer as 8-bit RGBA; false when it cannot.
    virtual bool ReadScreenPixelsRGBA32(int32_t x, int32_t y, int32_t width, int32_t height,
                                        uint8_t* pixels) = 0;
    virtual bool ReadScreenPixelsIntoImage(ImageReference& image, int32_t x, int32_t y, int32_t width,
                                           int32_t height, int32_t destX, int32_t destY) = 0;
    virtual void CopyScreenIntoTexture(RenderSurfaceBase* destination, RenderSurfaceBase* destinationDepth,
                                       int32_t x, int32_t y, int32_t width, int32_t height) = 0;
    virtual void UpdateBuiltinTransformParams() = 0;
    virtual void ReservedB() {}
    virtual void RefreshBackBuffer(uint64_t contextKey) {}
    virtual void ResetFrameStats();
    virtual void BeginFrameStats();
    virtual void EndFrameStats();
    virtual void SaveFrameStats();
    virtual void RestoreFrameStats();
    virtual void SynchronizeFrameStats() {}
    virtual void SetGlobalDepthBias(float bias, float slopeBias);
    virtual void SetDebugLabel1(int32_t textureID, const char* label) {}
    virtual void SetDebugLabel2(RenderSurfaceBase* surface, const char* label) {}
    virtual void SetDebugLabel3(IndexBuffer* buffer, const char* label) {}
    virtual void SetDebugLabel4(VertexBuffer* buffer, const char* label) {}
    virtual void SetDebugLabel5(GpuProgram* program, const char* label) {}
    virtual void ReloadDeviceResources() = 0;
    virtual void FlushCommandStream() {}
    virtual int32_t GetDefaultRenderTextureFormat() const { return 0; }
    virtual int32_t GetDefaultLinearRenderTextureFormat() const { return 2; }
    virtual void* GetNativeDevicePointer() { return nullptr; }
    virtual intptr_t GetNativeTexturePointer(int32_t textureID) { return 0; }
    // Hands the event to the registered native plug-in render-event callbacks.
    virtual void IssuePluginRenderEvent(int32_t eventID);
    virtual void IssueRenderEventCallback(RenderEventCallback callback, int32_t eventID);

    // Compute, null geometry and extension hooks.
    // Any thread; the first id is 1.
    virtual int32_t CreateComputeBufferID();
    virtual void ReservedC() {}
    virtual void SetComputeBufferData(int32_t bufferID, const void* data, int64_t size) {}
    virtual void GetComputeBufferData(int32_t bufferID, void* destination, int64_t size) {}
    virtual void CopyComputeBufferCount(int32_t sourceID, int32_t destinationID, int32_t destinationOffset) {}
    virtual void SetRandomWriteTargetTexture(int32_t index, int32_t textureID) {}
    virtual void SetRandomWriteTargetBuffer(int32_t index, int32_t bufferID) {}
    virtual void ClearRandomWriteTargets() {}
    virtual bool HasRandomWriteTargets() const { return false; }
    virtual ComputeProgram* CreateComputeProgram(const uint8_t* code, int64_t codeSize) { return nullptr; }
    virtual void DestroyComputeProgram(ComputeProgram* program) {}
    // Fills the backend's own description of the program, its constant-buffer list and its uniform list;
    // with update, a description filled before keeps its entries and takes the program's new bindings.
    virtual void ResolveComputeProgramResources(ComputeProgram* program, void* description,
                                                void* constantBuffers, void* uniforms, bool update)
    {
    }
    virtual void CreateComputeConstantBuffers(int32_t count, const uint32_t* sizes,
                                              ComputeConstantBuffer** outBuffers)
    {
    }
    virtual void DestroyComputeConstantBuffers(int32_t count, ComputeConstantBuffer** buffers) {}
    virtual void CreateComputeBuffer(int32_t bufferID, int64_t count, int32_t stride, uint32_t flags) {}
    virtual void DestroyComputeBuffer(int32_t bufferID) {}
    virtual void UpdateComputeConstants(const void* constants) {}
    virtual void UpdateComputeConstantBuffers(int32_t count, ComputeConstantBuffer** buffers,
                                              uint32_t dirtyMask, int64_t dataSize, const uint8_t* data,
                                              const int32_t* sizes, const int32_t* offsets,
                                              const int32_t* bindPoints)
    {
    }
    virtual void UpdateComputeResources(const void* textures, const void* samplers, const void* buffers,
                                        const void* randomWrites)
    {
    }
    virtual void ReservedD(void** handle) {}
    virtual void DispatchComputeProgram(ComputeProgram* program, int32_t x, int32_t y, int32_t z) {}
    virtual void DrawNullGeometry(int32_t topology, int32_t vertexCount, int32_t instanceCount) {}
    virtual void DrawNullGeometryIndirect(int32_t topology, int32_t bufferID, int32_t byteOffset) {}
    virtual void SetStereoTarget(int32_t eye) {}
    // No display extension module exists in this engine, so these have nothing to reach.
    virtual void DisplayExtensionEventA(int32_t value) {}
    virtual void DisplayExtensionEventB(int32_t value) {}
    virtual void DisplayExtensionEventC(int32_t value) {}
    virtual bool ReservedE() { return true; }
    virtual void* GetDeviceHandle() { return nullptr; }
    virtual bool ReservedF() { return false; }
    virtual bool ReservedG(int32_t value) { return false; }
    // Made with VexelNew under kMemGfxDevice; the device deletes it.
    virtual DynamicVBO* CreateDynamicVBO() = 0;

    // Services of the base every device shares (not in the virtual table).
    // The device's dynamic vertex buffer, created on first use; null when the device cannot make one.
    DynamicVBO* GetDynamicVBO();
    // Without creating it (destruction paths, where the concrete device is gone).
    DynamicVBO* GetDynamicVBOIfCreated() const { return m_DynamicVBO; }
    // The default vertex buffer of a kind (0: words FFFFFFFF, 0; 1: 00FF0000, 000000FF) holding at least
    // vertexCount 8-byte vertices; null when the device makes no buffers. The stride is 8.
    VertexBuffer* GetDefaultVertexBuffer(int32_t kind, int32_t vertexCount);
    void RegisterIndexBuffer(IndexBuffer* buffer);
    void UnregisterIndexBuffer(IndexBuffer* buffer);
    void RegisterVertexBuffer(VertexBuffer* buffer);
    void UnregisterVertexBuffer(VertexBuffer* buffer);
    const ListElement& GetIndexBufferList() const { return *m_IndexBufferList; }
    const ListElement& GetVertexBufferList() const { return *m_VertexBufferList; }

    BuiltinShaderParamValues& GetBuiltinParamValues() { return m_BuiltinParamValues; }
    const BuiltinShaderParamValues& GetBuiltinParamValues() const { return m_BuiltinParamValues; }
    GfxDeviceStats& GetFrameStats() { return m_Stats; }
    const GfxDeviceStats& GetFrameStats() const { return m_Stats; }
    const GfxDeviceStats& GetSavedFrameStats() const { return m_SavedStats; }

    bool IsInsideFrame() const { return m_InsideFrame; }
    bool IsRecording() const { return m_IsRecording; }
    bool IsThreadable() const { return m_IsThreadable; }
    bool GetInvertProjectionMatrix() const { return m_InvertProjectionMatrix; }
    bool GetWorldWindingFlip() const { return m_WorldWindingFlip; }
    int32_t GetForceCullMode() const { return m_ForceCullMode; }
    int32_t GetRenderer() const { return m_Renderer; }
    int32_t GetDeviceTag() const { return m_DeviceTag; }
    int32_t GetDeviceTagExtra() const { return m_DeviceTagExtra; }
    int32_t GetStencilRefBits() const { return m_StencilRefBits; }
    float GetGlobalDepthBias() const { return m_GlobalDepthBias; }
    float GetGlobalSlopeDepthBias() const { return m_GlobalSlopeDepthBias; }
    int32_t GetActiveCubeFace() const { return m_ActiveCubeFace; }
    RenderSurfaceBase* GetActiveRenderTexture() const { return m_ActiveRenderTexture[0]; }
    void SetActiveRenderTexture(int32_t index, RenderSurfaceBase* texture);
    const BuiltinMatrixParamSlots& GetEmptyBuiltinMatrixSlots() const { return m_EmptyBuiltinMatrixSlots; }
    const BuiltinMatrixParamSlots* GetStageBuiltinMatrixSlots(int32_t stage) const;
    ImmediateModeCollector* GetImmediateModeCollector() { return m_Immediate; }
    GeometryJobTasks& GetGeometryJobs() { return *m_GeometryJobs; }

    // Called by the concrete devices' destructors and resets.
    void DestroyImmediateModeData();
    // A new immediate-mode collector, for a device that sets the draw capabilities it reads only in
    // its own constructor (after the base made the first one).
    void ResetImmediateModeCollector();
    void DestroyDynamicVBO();

protected:
    // Only concrete devices construct.
    GfxDevice();

    // 1: built-in parameter values. One block per process, which the property lookups read too; the
    // device's construction resets it.
    BuiltinShaderParamValues& m_BuiltinParamValues;
    // 2, 3: current and saved frame statistics.
    GfxDeviceStats m_Stats;
    GfxDeviceStats m_SavedStats;
    // 4: flags.
    bool m_InsideFrame;
    bool m_IsRecording;
    bool m_IsThreadable;
    // 5: active render texture (null: the back buffer) and seven more.
    RenderSurfaceBase* m_ActiveRenderTexture[8];
    // 6: cube face of the current set-up; -1 until the first SetRenderTargets.
    int32_t m_ActiveCubeFace;
    // 7: default vertex buffers of kinds 0 and 1.
    VertexBuffer* m_DefaultVertexBuffers[2];
    // 8, 9: per-stage built-in matrix slots of the bound programs, and the empty set.
    const BuiltinMatrixParamSlots* m_BuiltinMatrixSlots[kShaderStageCount];
    BuiltinMatrixParamSlots m_EmptyBuiltinMatrixSlots;
    // 10-14.
    float m_GlobalDepthBias;
    float m_GlobalSlopeDepthBias;
    int32_t m_StencilRefBits;
    bool m_InvertProjectionMatrix;
    bool m_WorldWindingFlip;
    // -1: no forced cull mode.
    int32_t m_ForceCullMode;
    // 15, 16: set by the concrete device's initialisation.
    int32_t m_Renderer;
    int32_t m_DeviceTag;
    int32_t m_DeviceTagExtra;
    // 17.
    RenderSurfaceBase* m_BackBufferColor;
    RenderSurfaceBase* m_BackBufferDepth;

private:
    // 18-21.
    ImmediateModeCollector* m_Immediate;
    GeometryJobTasks* m_GeometryJobs;
    DynamicVBO* m_DynamicVBO;
    ListElement* m_IndexBufferList;
    ListElement* m_VertexBufferList;
};

// Base of the real devices: they bind programs through SetShadersThreadable with prepared values.
class GfxThreadableDevice : public GfxDevice
{
public:
    // Logs "Don't call SetShadersMainThread on threadable device! Use GraphicsHelper instead" and binds
    // nothing.
    void SetShadersMainThread(ShaderDesc::SubProgram* const* programs, const ShaderDesc::PropertySheet* sheet,
                              const ShaderDesc::PropertySheet* globals) override;
    virtual void SetRenderThreadActive(bool active) {}
    // Per stage: the program (null where unused), its parameter list and its prepared values.
    virtual void SetShadersThreadable(GpuProgram* const* programs,
                                      const GpuProgramParameterList* const* params,
                                      const uint8_t* const* paramsBuffers) = 0;

protected:
    GfxThreadableDevice() = default;
};

#pragma GCC diagnostic pop

// Rectangle in a target whose origin is the top edge (Metal viewports and scissors).
RectInt FlipRectVertically(const RectInt& rect, int32_t targetHeight);

// The native plug-ins' render-event dispatch, installed by engine start-up (null: no plug-ins).
typedef void (*PluginRenderEventHandler)(int32_t eventID);
void SetPluginRenderEventHandler(PluginRenderEventHandler handler);

#include "Runtime/GfxDevice/GfxDeviceSetup.h"

// What a device reset re-creates; the texture, shader and render-texture code install their parts.
struct GraphicsResourceRecreators
{
    // Every texture object unloads and uploads its device texture again; then the texture systems
    // refresh their device state.
    void (*reuploadAllTextures)() = nullptr;
    // Every loaded shader re-creates its device programs.
    void (*reloadAllShaderPrograms)() = nullptr;
    // The back buffer becomes the active target; every render texture releases its device surfaces.
    void (*releaseAllRenderTextures)() = nullptr;
};
GraphicsResourceRecreators& GetGraphicsResourceRecreators();
enum RecreateGraphicsResourcesFlags : uint32_t
{
    kRecreateRenderTextures = 1u << 0,
    kRecreateShaders = 1u << 1,
    kRecreateTextures = 1u << 2,
};
// After a device reset: textures (bit 2), then shaders (bit 1), then render textures (bit 0).
void RecreateGraphicsResources(uint32_t flags);
