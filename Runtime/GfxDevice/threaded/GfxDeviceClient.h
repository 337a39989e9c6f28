#pragma once
// The device the engine draws through when the device is made with a client. It keeps a mirror of the
// state callers read back. Direct, it forwards every operation to the real device on the calling thread,
// with its own resource objects replaced by the real ones. Threaded, it writes the operations into the
// command stream that the worker thread executes on the real device; operations that answer wait for the
// worker's reply. The main thread drives the real device itself only between AcquireThreadOwnership and
// ReleaseThreadOwnership. The writers are grouped by area in the Client*.cpp files beside this one.
#include <cstdint>
#include <map>
#include <type_traits>

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/threaded/GfxCommandQueue.h"
#include "Runtime/GfxDevice/threaded/GfxCommands.h"
#include "Runtime/GfxDevice/threaded/ThreadedResources.h"

class GfxDeviceWorker;
class ThreadedDisplayList;

class GfxDeviceClient : public GfxDevice
{
public:
    // Without a worker the client can record display lists but not replay them.
    explicit GfxDeviceClient(bool threaded, bool withWorker = true);
    ~GfxDeviceClient() override;

    // Takes a real device made for this client (owned from then on) and copies its identity.
    void AttachRealDevice(GfxDevice* device);
    GfxDevice* GetRealDevice() const { return m_RealDevice; }
    GfxDeviceWorker* GetWorker() const { return m_Worker; }
    bool IsThreaded() const { return m_Threaded; }
    bool IsSerializing() const { return m_Serialize; }
    // Whether the calling code may drive the real device itself now (direct, or borrowed).
    bool OwnsRealDevice() const { return !m_Threaded || m_OwnershipDepth > 0; }
    // Tests only, with the worker idle: starts the fence numbers from value on both sides.
    void SetCPUFenceCounterForTests(uint32_t value);

    // The writer side of the stream, for the client's own objects (the dynamic vertex buffer).
    CrossThreadStreamBuffer& GetCurrentStream() { return *m_Stream; }
    void WriteCommand(GfxCommand id) { WriteValue<uint32_t>(id); }
    template <class T> void WriteValue(const T& value)
    {
        static_assert(sizeof(T) % 4 == 0, "stream values are whole words");
        m_Stream->WriteValue(value, alignof(T) >= 8 ? 8 : 4);
    }
    void WritePointer(const void* pointer) { m_Stream->WriteValue(pointer, 8); }
    // Bytes at the current position, padded to whole words.
    void WriteBytes(const void* data, uint32_t size);
    // An array of records as one reservation at the given alignment (the reader takes it in place).
    void WriteRecords(const void* data, uint32_t size, uint32_t alignment);
    // A data block: the caller's address (pointer mode), a streamed block (larger than half the ring) or
    // a copy in place.
    void WriteBufferData(const void* data, uint32_t size, bool pointerMode);
    // A data block of several parts in copy mode, each padded to whole words: totalSize is the sum of
    // the padded parts, which the reader knows as well. Larger than half the ring, every part goes as a
    // streamed block of its own; otherwise all of them in place, one after another.
    void BeginDataBlock(uint32_t totalSize);
    void WriteDataPart(const void* data, uint32_t size);
    void EndDataBlock() { SubmitCommands(); }
    void SubmitCommands() { m_Stream->SubmitWrite(); }

    // Opens the one recording a client has: operations go into a growing stream until EndRecording.
    // A second one while it is open is refused (an error, nothing changes).
    virtual bool BeginRecording();
    // Ends it and issues the new list once with the property source (a ShaderDesc::PropertySheet); false
    // and no list when the recording held something that cannot be replayed.
    virtual bool EndRecording(ThreadedDisplayList** outList, const void* propertySource);
    // The stage flags a replayed list leaves.
    void RestoreStageFlags(const uint8_t* stages);
    // A list called while recording stays referenced by the recording.
    void NoteCalledList(ThreadedDisplayList* list);
    // After a command that leaves the worker to read the caller's memory (a pointer-mode data block, a
    // display-list call): memory given back before the worker is past it must go through the stream.
    void NoteCallerMemoryInFlight();
    int32_t GetRecordingDepth() const { return m_RecordingDepth; }
    // Hand-overs of the real device to the calling thread (threaded only), counted by when they
    // happened: before the first present, between two presents (during play), after the last one; once
    // for every hand-over, and once more for those the client took for an operation of its own (the
    // native pointers, a device repair, a program's destruction, a back-buffer description) rather
    // than for a caller of AcquireThreadOwnership.
    struct HandOverPhases
    {
        uint32_t beforeFirstPresent = 0;
        uint32_t betweenPresents = 0;
        uint32_t afterLastPresent = 0;
    };
    struct HandOverCounts
    {
        HandOverPhases all;
        HandOverPhases forOperations;
        uint32_t presents = 0;
    };
    HandOverCounts GetHandOverCounts() const { return m_HandOvers; }

    // The real device's level and compute constants: the base's answers would lose them.
    int32_t GetDeviceLevel() const override { return HasReal() ? Real().GetDeviceLevel() : 0; }
    void UpdateComputeConstants(const void* constants) override
    {
        if (HasReal())
            Real().UpdateComputeConstants(constants);
    }

    void InvalidateState() override;
    void BeginPluginRendering() override {}
    void EndPluginRendering() override {}
    void SetDeviceTag(int32_t tag) override;
    void Clear(uint32_t clearFlags, const float* color, float depth, int32_t stencil) override;
    void SetInvertProjectionMatrix(bool enabled) override;
    void BlendBarrier() override;
    DeviceBlendState* CreateBlendState(const GfxBlendState& state) override;
    DeviceDepthState* CreateDepthState(const GfxDepthState& state) override;
    DeviceStencilState* CreateStencilState(const GfxStencilState& state) override;
    DeviceRasterState* CreateRasterState(const GfxRasterState& state) override;
    void SetBlendState(const DeviceBlendState* state) override;
    void SetRasterState(const DeviceRasterState* state) override;
    void SetDepthState(const DeviceDepthState* state) override;
    void SetStencilState(const DeviceStencilState* state, int32_t stencilRef) override;
    void SetStencilRefBits(int32_t bits) override;
    void SetSRGBWrite(bool enabled) override;
    bool GetSRGBWrite() override { return m_SRGBWrite; }
    void SetInvertFrontFace(bool invert) override;
    bool GetInvertFrontFace() const override { return m_InvertFrontFace; }
    void SetForceCullMode(int32_t mode) override;
    void SetWireframe(bool wireframe) override;
    bool GetWireframe() const override { return m_Wireframe; }

    void SetWorldMatrix(const Matrix4x4f& matrix) override;
    void SetViewMatrix(const Matrix4x4f& matrix) override;
    void SetProjectionMatrix(const Matrix4x4f& matrix) override;
    const Matrix4x4f& GetWorldViewMatrix() const override;
    const Matrix4x4f& GetWorldMatrix() const override { return m_World; }
    const Matrix4x4f& GetViewMatrix() const override { return m_View; }
    const Matrix4x4f& GetProjectionMatrix() const override { return m_ProjectionAsSet; }
    const Matrix4x4f& GetDeviceProjectionMatrix() const override { return m_DeviceProjection; }
    void SetLODFade(float value) override;
    void SetWorldWindingFlip(bool flip) override;
    void SetViewport(const RectInt& rect) override;
    RectInt GetViewport() const override { return m_Viewport; }
    void SetScissorRect(const RectInt& rect) override;
    void DisableScissor() override;
    bool IsScissorEnabled() const override { return m_ScissorState == 1; }
    RectInt GetScissorRect() const override { return m_ScissorRect; }
    void SetTextures(int32_t stage, int32_t count, const GfxTextureBinding* textures) override;
    void SetTextureParams(int32_t textureID, int32_t dimension, int32_t filterMode, int32_t wrapMode,
                          int32_t anisoLevel, float mipBias, bool hasMipMaps, int32_t extra) override;
    void SetShaderProperties(const ShaderPropertyBlock& properties) override;
    GpuProgram* CreateGpuProgram(const char* source, GpuProgramOutput& output) override;
    void SetShadersMainThread(ShaderDesc::SubProgram* const* programs, const ShaderDesc::PropertySheet* sheet,
                              const ShaderDesc::PropertySheet* globals) override;
    bool IsShaderActive(int32_t stage) const override;
    void DestroySubProgram(ShaderDesc::SubProgram* subProgram) override;
    void DestroyGpuProgram(GpuProgram* program) override;
    void RegisterConstantBuffer(int32_t nameID, int32_t size) override;

    IndexBuffer* CreateIndexBuffer() override;
    void UpdateIndexBuffer(IndexBuffer* buffer, int32_t usage, int32_t updateMode, int64_t size,
                           const void* data, uint32_t flags) override;
    void* BeginIndexBufferWrite(IndexBuffer* buffer, int64_t offset, int64_t size) override;
    void EndIndexBufferWrite(IndexBuffer* buffer, int64_t bytesWritten) override;
    void DeleteIndexBuffer(IndexBuffer* buffer) override;
    VertexBuffer* CreateVertexBuffer() override;
    void UpdateVertexBuffer(VertexBuffer* buffer, int32_t usage, int32_t updateMode, int64_t size,
                            const void* data, uint32_t flags) override;
    void* BeginVertexBufferWrite(VertexBuffer* buffer, int64_t offset, int64_t size) override;
    void EndVertexBufferWrite(VertexBuffer* buffer, int64_t bytesWritten) override;
    void DeleteVertexBuffer(VertexBuffer* buffer) override;
    VertexDeclaration* GetVertexDeclaration(const VertexChannelsLayout& layout) override;
    void DrawBuffers(IndexBuffer* indexBuffer, const VertexStreamSource* streams, int32_t streamCount,
                     const DrawBuffersRange* ranges, int32_t rangeCount, VertexDeclaration* declaration,
                     const VertexChannelBindings& channels) override;
    void ScheduleGeometryJobs(GeometryJobFunction function, const GeometryJobInstruction* instructions,
                              uint32_t count) override;
    void ScheduleDynamicVBOGeometryJobs(GeometryJobFunction function,
                                        const GeometryJobInstruction* instructions, uint32_t count,
                                        int32_t topology, DynamicVBOChunk* chunk) override;
    void EndGeometryJob(uint32_t handle) override;
    void EndAllGeometryJobs() override;
    void AddBatchStats(int32_t primitives, int32_t vertices, int32_t drawCalls) override;
    void BeginDynamicBatching(const VertexChannelBindings& channels, uint32_t channelMask, uint32_t stride,
                              VertexDeclaration* declaration, uint32_t maxVertices, uint32_t maxIndices,
                              int32_t topology) override;
    void DynamicBatchMesh(const Matrix4x4f& matrix, const MeshBatchVertexData& vertices, uint32_t firstVertex,
                          uint32_t vertexCount, const uint16_t* indices, uint32_t indexCount,
                          uint32_t transformFlags) override;
    void EndDynamicBatching(uint32_t transformType) override;
    void DynamicBatchSprite(const SpriteShapeRecord* shapes, int32_t shapeCount, const uint32_t* words,
                            uint32_t wordCount, uint32_t vertexCount, uint32_t indexCount) override;
    void DynamicBatchMeshSubset(const Matrix4x4f& matrix, const MeshBatchVertexData& vertices,
                                uint32_t vertexCount, const uint16_t* indices, uint32_t indexCount,
                                uint32_t transformFlags) override;
    void AddDynamicBatchStats(int32_t primitives, int32_t vertices, int32_t meshes) override;
    void IncrementSetPassCount() override;
    void ReleaseThreadSharedObjectA(ThreadSharedObject* object) override;
    void ReleaseThreadSharedObjectB(ThreadSharedObject* object) override;
    void ReleaseThreadSharedObjectC(ThreadSharedObject* object) override;
    GPUSkinPoseBuffer* CreateGPUSkinPoseBuffer() override;
    void DeleteGPUSkinPoseBuffer(GPUSkinPoseBuffer* poseBuffer) override;
    void UpdateGPUSkinPoseBuffer(GPUSkinPoseBuffer* poseBuffer, const Matrix4x4f* bones,
                                 int32_t boneCount) override;
    void SkinOnGPU(const VertexStreamSource& source, VertexBuffer* weights, GPUSkinPoseBuffer* poseBuffer,
                   VertexBuffer* destination, int32_t vertexCount, int32_t programA, int32_t programB,
                   bool lastThisFrame) override;

    void SetRenderTargets(const RenderTargetSetup& setup) override;
    RenderSurfaceBase* CreateRenderColorSurface(int32_t textureID, int32_t width, int32_t height,
                                                int32_t samples, int32_t depth, int32_t dimension,
                                                int32_t format, uint32_t createFlags) override;
    RenderSurfaceBase* CreateRenderDepthSurface(int32_t textureID, int32_t width, int32_t height,
                                                int32_t samples, int32_t dimension, int32_t depthFormat,
                                                uint32_t createFlags) override;
    void DestroyRenderSurface(RenderSurfaceBase* surface) override;
    void ResolveColorSurface(RenderSurfaceBase* source, RenderSurfaceBase* destination) override;
    void ResolveSurfaceIntoTexture(RenderSurfaceBase* color, RenderSurfaceBase* depth) override;
    void DiscardContents(RenderSurfaceBase* surface) override;
    void ResetActiveSurfaceActions() override {}
    void ResetSurfaceActions(RenderSurfaceBase*) override {}
    RenderSurfaceBase* GetActiveRenderColorSurface(int32_t index) const override;
    RenderSurfaceBase* GetActiveRenderDepthSurface() const override { return m_ActiveDepth; }
    int32_t GetActiveRenderTargetCount() const override { return m_ActiveColorCount; }
    int32_t GetActiveTargetWidth() const override;
    int32_t GetActiveTargetHeight() const override;
    // The description is a plain one, not a client surface: copied into the client's back-buffer surface
    // and handed to the real device as it is.
    void SetBackBufferColorSurface(const RenderSurfaceBase& desc) override;
    void SetBackBufferDepthSurface(const RenderSurfaceBase& desc) override;
    RenderSurfaceBase* AllocRenderSurface(bool color) override;
    void CopyRenderSurfaceDesc(RenderSurfaceBase* destination, const RenderSurfaceBase* source) override;
    void DeallocRenderSurface(RenderSurfaceBase* surface) override;
    bool IsRenderTargetSizeSupported(int32_t width, int32_t height, int32_t format,
                                     uint32_t flags) const override;
    void SetSurfaceHint(RenderSurfaceBase* surface, int32_t hintA, int32_t hintB) override;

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
    uint64_t SynchronousQuery(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f) override;
    void UploadTextureRegion(int32_t textureID, int32_t a, int32_t b, int32_t c, const void* data,
                             int64_t dataSize, int32_t d) override;
    int32_t GetFrameStatsResetTiming() const override;
    void BeginFrame() override;
    void EndFrame() override;
    void PresentFrame() override;
    void PresentFrameSynchronous(const void* presentRecord = nullptr) override;
    void EndDynamicVBOFrame() override;
    bool IsValidState() override;
    bool HandleInvalidState() override;
    void ReservedA() override;
    void FinishRendering() override;
    uint32_t InsertCPUFence() override;
    uint32_t GetNextCPUFence() override;
    void WaitOnCPUFence(uint32_t fence) override;
    void AcquireThreadOwnership() override;
    void ReleaseThreadOwnership() override;

    void ImmediateVertex(float x, float y, float z) override;
    void ImmediateNormal(float x, float y, float z) override;
    void ImmediateColor(float r, float g, float b, float a) override;
    void ImmediateTexCoordAll(float x, float y, float z) override;
    void ImmediateTexCoord(int32_t unit, float x, float y, float z) override;
    void ImmediateBegin(int32_t topology, const VertexChannelBindings* channels) override;
    void ImmediateEnd() override;
    bool ReadScreenPixelsRGBA32(int32_t x, int32_t y, int32_t width, int32_t height,
                                uint8_t* pixels) override;
    bool ReadScreenPixelsIntoImage(ImageReference& image, int32_t x, int32_t y, int32_t width, int32_t height,
                                   int32_t destX, int32_t destY) override;
    void CopyScreenIntoTexture(RenderSurfaceBase* destination, RenderSurfaceBase* destinationDepth, int32_t x,
                               int32_t y, int32_t width, int32_t height) override;
    // The real device brings its built-in matrices up to date itself before each draw.
    void UpdateBuiltinTransformParams() override {}
    void RefreshBackBuffer(uint64_t contextKey) override;
    void ResetFrameStats() override;
    void BeginFrameStats() override;
    void EndFrameStats() override;
    void SaveFrameStats() override;
    void RestoreFrameStats() override;
    void SynchronizeFrameStats() override;
    void SetGlobalDepthBias(float bias, float slopeBias) override;
    void SetDebugLabel1(int32_t textureID, const char* label) override;
    void SetDebugLabel2(RenderSurfaceBase* surface, const char* label) override;
    void SetDebugLabel3(IndexBuffer* buffer, const char* label) override;
    void SetDebugLabel4(VertexBuffer* buffer, const char* label) override;
    void SetDebugLabel5(GpuProgram* program, const char* label) override;
    void ReloadDeviceResources() override {}
    void FlushCommandStream() override {}
    int32_t GetDefaultRenderTextureFormat() const override;
    int32_t GetDefaultLinearRenderTextureFormat() const override;
    void* GetNativeDevicePointer() override;
    intptr_t GetNativeTexturePointer(int32_t textureID) override;
    void IssuePluginRenderEvent(int32_t eventID) override;
    void IssueRenderEventCallback(RenderEventCallback callback, int32_t eventID) override;

    void SetComputeBufferData(int32_t bufferID, const void* data, int64_t size) override;
    void GetComputeBufferData(int32_t bufferID, void* destination, int64_t size) override;
    void CopyComputeBufferCount(int32_t sourceID, int32_t destinationID, int32_t destinationOffset) override;
    void SetRandomWriteTargetTexture(int32_t index, int32_t textureID) override;
    void SetRandomWriteTargetBuffer(int32_t index, int32_t bufferID) override;
    void ClearRandomWriteTargets() override;
    bool HasRandomWriteTargets() const override;
    ComputeProgram* CreateComputeProgram(const uint8_t* code, int64_t codeSize) override;
    void DestroyComputeProgram(ComputeProgram* program) override;
    void ResolveComputeProgramResources(ComputeProgram* program, void* description, void* constantBuffers,
                                        void* uniforms, bool update) override;
    void CreateComputeConstantBuffers(int32_t count, const uint32_t* sizes,
                                      ComputeConstantBuffer** outBuffers) override;
    void DestroyComputeConstantBuffers(int32_t count, ComputeConstantBuffer** buffers) override;
    void CreateComputeBuffer(int32_t bufferID, int64_t count, int32_t stride, uint32_t flags) override;
    void DestroyComputeBuffer(int32_t bufferID) override;
    void UpdateComputeConstantBuffers(int32_t count, ComputeConstantBuffer** buffers, uint32_t dirtyMask,
                                      int64_t dataSize, const uint8_t* data, const int32_t* sizes,
                                      const int32_t* offsets, const int32_t* bindPoints) override;
    void UpdateComputeResources(const void* textures, const void* samplers, const void* buffers,
                                const void* randomWrites) override;
    void ReservedD(void** handle) override;
    void DispatchComputeProgram(ComputeProgram* program, int32_t x, int32_t y, int32_t z) override;
    void DrawNullGeometry(int32_t topology, int32_t vertexCount, int32_t instanceCount) override;
    void DrawNullGeometryIndirect(int32_t topology, int32_t bufferID, int32_t byteOffset) override;
    void SetStereoTarget(int32_t eye) override;
    void DisplayExtensionEventA(int32_t value) override;
    void DisplayExtensionEventB(int32_t value) override;
    void DisplayExtensionEventC(int32_t value) override;
    bool ReservedE() override;
    void* GetDeviceHandle() override { return m_DeviceHandle; }
    bool ReservedG(int32_t value) override;
    DynamicVBO* CreateDynamicVBO() override;

    // Most compute constant buffers (and entries of a compute resource list) one call handles.
    static constexpr int32_t kMaxComputeConstantBuffers = 16;
    // Most vertex streams and colour surfaces one call takes.
    static constexpr int32_t kMaxVertexStreams = 8;

private:
    template <class Desc> struct BytewiseLess
    {
        bool operator()(const Desc& a, const Desc& b) const;
    };

    GfxDevice& Real() const { return *m_RealDevice; }
    // The real surface behind a client surface; the back-buffer ones follow the real device's.
    RenderSurfaceBase* ToReal(RenderSurfaceBase* surface) const;
    bool HasReal() const { return m_RealDevice != nullptr; }

    // Synchronous commands go to the main ring also while a recording is open.
    struct MainStreamScope
    {
        explicit MainStreamScope(GfxDeviceClient& owner) : client(owner), saved(owner.m_Stream)
        {
            owner.m_Stream = &owner.m_Queues[0].stream;
        }
        ~MainStreamScope() { client.m_Stream = saved; }
        GfxDeviceClient& client;
        CrossThreadStreamBuffer* saved;
    };
    // An operation that cannot be replayed: the recording open now yields no display list.
    void MarkRecordingFailed(const char* operation)
    {
        if (m_RecordingDepth <= 0)
            return;
        if (!m_CurrentQueue->recordingFailed)
            m_CurrentQueue->failedOperation = operation;
        m_CurrentQueue->recordingFailed = true;
    }
    // The threaded flag's guard: written when threaded (into the recording when one is open), forwarded
    // otherwise, also while a direct client records.
    bool WritesThreaded() const { return m_Serialize && m_Threaded; }
    // The real device on the calling thread for the operations that only it can answer and that have no
    // command: the ownership hand-over of AcquireThreadOwnership and ReleaseThreadOwnership.
    struct OwnershipScope
    {
        explicit OwnershipScope(GfxDeviceClient& owner) : client(owner)
        {
            client.m_HandOverForOperation = true;
            client.AcquireThreadOwnership();
            client.m_HandOverForOperation = false;
        }
        ~OwnershipScope() { client.ReleaseThreadOwnership(); }
        GfxDeviceClient& client;
    };
    // A synchronous command: published, then the worker's reply is awaited.
    void SubmitAndWait();
    // The threaded flag's routing for commands that must run once, now: a synchronous command (its
    // result slot lies on this thread's stack) or one that makes or frees a client object (a replay
    // would make it again or free it twice). Written on the main ring also while a recording is open.
    bool WritesMainStream() const { return m_Serialize && m_Threaded; }
    // Checks shared by both routes; false (logged) when the call is refused before anything is written.
    bool CheckComputeCount(int32_t count, const char* operation) const;
    template <class T> bool CheckComputeList(const void* list, const char* what) const;
    // A part of the data block being written: indices less firstVertex (16-bit).
    void WriteRebasedIndices(const uint16_t* indices, uint32_t count, uint32_t firstVertex);
    // Copies n records of a compute resource list into the stream.
    template <class T> void WriteComputeList(const void* list);
    // Whether the worker may still read caller memory named by a main-stream command.
    bool CallerMemoryInFlight();
    // A shared object's reference given back by the threaded client.
    void ReleaseSharedThreaded(GfxCommand id, ThreadSharedObject* object);
    void WriteDebugLabel(GfxCommand id, const void* object, const char* label);
    // Whether a block of this size can be written as one command: within the 32-bit sizes of the stream.
    bool CheckStreamSize(int64_t size, const char* operation) const;
    template <class Map, class CreateReal>
    std::remove_pointer_t<typename Map::mapped_type>*
    CreateClientState(Map& states, const typename Map::key_type& state, GfxCommand command,
                      CreateReal createReal);
    // A buffer write staged in the client's memory, sent with the end command when the write ends.
    template <class ClientBuffer>
    void* BeginStagedWrite(ClientBuffer& client, int64_t offset, int64_t size, const char* operation);
    template <class ClientBuffer>
    void EndStagedWrite(ClientBuffer& client, GfxCommand command, int64_t bytesWritten);

    GfxDevice* m_RealDevice = nullptr;
    GfxDeviceWorker* m_Worker = nullptr;
    const bool m_Threaded;
    bool m_Serialize;
    int32_t m_RecordingDepth = 0;
    GfxCommandQueue m_Queues[2];
    GfxCommandQueue* m_CurrentQueue = &m_Queues[0];
    CrossThreadStreamBuffer* m_Stream = &m_Queues[0].stream;
    int32_t m_OwnershipDepth = 0;
    // Whether the data block being written goes as streamed blocks.
    bool m_StreamedBlock = false;
    // Main-stream position just past the last command that left caller memory to the worker.
    uint32_t m_CallerMemoryEnd = 0;
    bool m_CallerMemoryInFlight = false;
    uint32_t m_FenceCounter = 0;
    HandOverCounts m_HandOvers;
    bool m_HandOverForOperation = false;
    // Counted as after the last present until another present comes.
    void CountHandOversAtPresent();
    uint32_t m_PresentCounter = 0;
    bool m_PresentPending = false;
    // The real back buffer's size, read while this thread had the device.
    RectInt m_BackBufferSize;
    void NoteBackBufferSize();

    std::map<GfxBlendState, ClientDeviceBlendState*, BytewiseLess<GfxBlendState>> m_BlendStates;
    std::map<GfxDepthState, ClientDeviceDepthState*, BytewiseLess<GfxDepthState>> m_DepthStates;
    std::map<GfxStencilState, ClientDeviceStencilState*, BytewiseLess<GfxStencilState>> m_StencilStates;
    std::map<GfxRasterState, ClientDeviceRasterState*, BytewiseLess<GfxRasterState>> m_RasterStates;

    Matrix4x4f m_World;
    Matrix4x4f m_View;
    Matrix4x4f m_ProjectionAsSet;
    Matrix4x4f m_DeviceProjection;
    Matrix4x4f m_ViewProjection;
    mutable Matrix4x4f m_WorldView;
    mutable uint32_t m_MatrixDirty = 7;
    RectInt m_Viewport;
    RectInt m_ScissorRect;
    int32_t m_ScissorState = -1;
    ClientDeviceRenderSurface* m_ActiveColor[kMaxSupportedRenderTargets] = {};
    ClientDeviceRenderSurface* m_ActiveDepth = nullptr;
    int32_t m_ActiveColorCount = 1;
    bool m_RandomWriteTargetsBound = false;
    void* m_DeviceHandle = nullptr;
    bool m_Wireframe = false;
    bool m_InvertFrontFace = false;
    bool m_SRGBWrite = false;
    ThreadedVertexDeclarationCache m_DeclarationCache;
};

// The client of a renderer: the real device made by its factory behind a client, forwarding to it on the
// calling thread (flags without 1) or writing to the worker thread that owns it (flag 1). Null when the
// real device cannot be made; then no worker thread is left.
GfxDevice* CreateGfxDeviceClient(int32_t renderer, uint32_t flags);
// The threaded client in use, or null: the platform layer routes its own GL work by it.
GfxDeviceClient* GetThreadedGfxDeviceClient();
// A client with no real device (renderer 0, device tag 1): it answers from its mirror and draws nothing.
GfxDevice* CreateGfxDeviceClientWithoutDevice();
