/*
 * Implements the whole GfxThreadableDevice interface in memory, so that frame code can run in a
 * test and be checked afterwards. A test sets the answers it wants through the Set and Queue
 * methods, runs the code, then reads the results from the call list, the draw records and the
 * chunk draw records. Text entries pass through Record, which appends to whichever list m_Log
 * points at. The dynamic vertex buffer is a separate object that refers back to the device and
 * delivers its draws through AddChunkDraw. Nothing in the device takes a lock, so a test has to
 * read the lists while no other thread is making device calls.
 */
#pragma once
// A graphics device for tests: no GPU, every call recorded in call order with its arguments
// ("Name" or "Name(a, b)"), and the answers the frame code branches on (validity, recovery, sRGB
// write, read-back) set by the test. Its buffers keep their bytes, its dynamic vertex buffer hands out
// real chunk memory and keeps a copy of every chunk it draws, and its draws count statistics as the
// real devices do.
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Runtime/GfxDevice/DynamicVBO.h"
#include "Runtime/GfxDevice/GfxDevice.h"

// The fields are public so that a test can cast the VertexBuffer pointer it got from the device
// and look at the contents directly. The bytes sit in a vector, so an address taken inside it
// stops being valid once the vector grows.
class RecordingVertexBuffer : public VertexBuffer
{
public:
    std::vector<uint8_t> bytes;
    // Starts at -1, which no byte count can be, so a write that ended with 0 bytes can be told
    // from a buffer that was never written.
    int64_t lastWriteBytes = -1;
    int32_t writesEnded = 0;
};

// Same bookkeeping as for vertex buffers, but a type of its own, because the interface passes
// index buffers around as IndexBuffer and the two bases are not interchangeable.
class RecordingIndexBuffer : public IndexBuffer
{
public:
    std::vector<uint8_t> bytes;
    int64_t lastWriteBytes = -1;
    int32_t writesEnded = 0;
};

// What one DrawBuffers call drew.
struct RecordedDraw
{
    // Not owned. The record does not keep the buffer alive, so look into it only while the buffer
    // has not been deleted, and check draws before the code under test tears its buffers down.
    IndexBuffer* indexBuffer = nullptr;
    // DrawBuffers receives its streams and ranges as a pointer and a count, and such arrays need
    // not outlive the call. The vectors therefore hold the elements themselves, though not
    // whatever an element points to.
    std::vector<VertexStreamSource> streams;
    std::vector<DrawBuffersRange> ranges;
    // Not owned, and null unless a declaration was filled in. Comparing the pointer with the one a
    // test got from GetVertexDeclaration is enough to tell which layout a draw used.
    VertexDeclaration* declaration = nullptr;
    VertexChannelBindings channels;
    // The blend state set when it was drawn (the default state when none was set).
    GfxBlendState blend;
};

// A dynamic-VBO chunk as it was drawn.
struct RecordedChunkDraw
{
    // Untyped bytes that need stride to be read: entry i starts at byte i * stride, so with a
    // stride of 20 entry 3 starts at byte 60. The record owns this copy, which stays readable
    // after the chunk memory is gone.
    std::vector<uint8_t> vertices;
    // Indices are 16 bits wide, so a chunk draw cannot refer to a vertex beyond number 65535.
    std::vector<uint16_t> indices;
    uint32_t stride = 0;
    uint32_t vertexCount = 0;
    uint32_t indexCount = 0;
    int32_t topology = 0;
    VertexDeclaration* declaration = nullptr;
    VertexChannelBindings channels;
};

// Needed because the two classes refer to each other. The dynamic vertex buffer only stores a
// reference, for which this declaration is enough, while the device casts to RecordingDynamicVBO
// inline and so needs that class complete before its own.
class RecordingGfxDevice;

// Follows the chunk cycle of the interface: GetChunk hands out memory, the caller fills it,
// ReleaseChunk reports how much was used, and DrawChunk draws from it. The failure switches let a
// test drive the caller down the path where no chunk is available.
class RecordingDynamicVBO : public DynamicVBO
{
public:
    // Only binds the reference and makes no call on the device. The device must outlive this
    // object, since the reference cannot be pointed elsewhere later.
    explicit RecordingDynamicVBO(RecordingGfxDevice& device) : m_Device(device) {}
    // The caller has to check the answer before writing. Two switches can make it fail:
    // SetFailChunks refuses requests until it is turned off, while SetChunksLeft lets some through
    // first. After SetChunksLeft(2), for example, two requests succeed and the third fails.
    bool GetChunk(uint32_t stride, uint32_t maxVertices, uint32_t maxIndices, int32_t topology,
                  DynamicVBOChunk* chunk) override;
    // The counts passed here are the used ones and may be smaller than the maxima given to
    // GetChunk, which only set how much room was asked for.
    void ReleaseChunk(DynamicVBOChunk& chunk, uint32_t actualVertices, uint32_t actualIndices) override;
    // Can draw a part of a chunk. RecordedChunkDraw has fields for the counts but none for
    // firstVertex or firstIndex, so a test cannot read from the record where in the chunk the
    // range began.
    void DrawChunk(const DynamicVBOChunk& chunk, const VertexChannelBindings& channels,
                   VertexDeclaration* declaration, uint32_t stride, uint32_t firstVertex,
                   uint32_t vertexCount, uint32_t firstIndex, uint32_t indexCount) override;
    void EndOfFrame() override;
    // The record returned stays owned by m_Infos, so the caller must not delete it. The list is
    // guarded by m_InfosMutex because requests can come from several threads at once.
    DynamicVBOChunkInfo* AllocateChunkInfo() override;

    // A request fails (false, addresses cleared) while set.
    void SetFailChunks(bool fail) { m_FailChunks = fail; }
    // Only the next count requests succeed; -1: no limit.
    void SetChunksLeft(int32_t count) { m_ChunksLeft = count; }
    int32_t GetFrameEnds() const { return m_FrameEnds; }
    // Reads the list without a lock, unlike the chunk records, so call it when the thread that
    // draws is idle. It counts the blocks still held, which lets a test check that chunk memory
    // does not pile up.
    size_t GetLiveBlockCount() const { return m_Blocks.size(); }

private:
    RecordingGfxDevice& m_Device;
    // Each block is its own heap array, so the addresses given out for a chunk stay valid when the
    // vector itself grows and moves its elements. Removing an entry frees the memory, and with it
    // each address into that block.
    std::vector<std::unique_ptr<uint8_t[]>> m_Blocks;
    // Chunk records are handed out on any thread (the device client asks on the main thread).
    std::mutex m_InfosMutex;
    // Held by unique_ptr so that a record keeps its address while further ones are added; a plain
    // vector of records would move them under callers that still hold pointers.
    std::vector<std::unique_ptr<DynamicVBOChunkInfo>> m_Infos;
    bool m_FailChunks = false;
    // Zero is not the same as -1: with 0 the very next request fails, with -1 there is no limit to
    // run out.
    int32_t m_ChunksLeft = -1;
    int32_t m_FrameEnds = 0;
};

// Being a GfxThreadableDevice, it can be used directly or as the real device behind a threaded
// client. In the second case the calls arrive on another thread, so a test must wait for that
// thread before it reads lists or changes answers.
class RecordingGfxDevice : public GfxThreadableDevice
{
public:
    // Most scalar members and m_Log have no initializer in the class, so the constructor has to
    // give them their values. m_Log must point at a list before the first call is recorded.
    RecordingGfxDevice();
    ~RecordingGfxDevice() override;

    // Where calls are recorded; defaults to the device's own list. Tests that interleave device calls
    // with other events point it at their own list.
    void SetCallLog(std::vector<std::string>* log) { m_Log = log != nullptr ? log : &m_Calls; }
    // Reads through m_Log, so after SetCallLog it returns the test's list, including entries the
    // test added itself. Entries recorded earlier are not carried over. That list must outlive its
    // use here; SetCallLog(nullptr) goes back to the device's own list.
    const std::vector<std::string>& Calls() const { return *m_Log; }
    // Empties whichever list is in use, so on a shared list the other events go too. The draw
    // records are kept; those are cleared by ClearDraws.
    void ClearCalls() { m_Log->clear(); }
    // Exact matches of a whole entry ("BeginFrame", "IssuePluginRenderEvent(3)").
    int32_t CountCalls(const std::string& entry) const;
    // Entries of that operation, whatever their arguments.
    int32_t CountCallsNamed(const std::string& name) const;
    // Off: nothing is recorded (benchmarks); the device works as before.
    void SetRecordCalls(bool record) { m_RecordCalls = record; }

    // What IsValidState answers.
    void SetValidState(bool valid) { m_ValidState = valid; }
    // Answers of HandleInvalidState, oldest first; once used up the default answer is given.
    // A true answer also makes the device valid again, as a recovered device is, unless the test
    // wants a device that claims recovery but stays invalid.
    void QueueHandleInvalidStateAnswers(std::initializer_list<bool> answers);
    void SetRecoveryRestoresValidState(bool restores) { m_RecoveryRestoresValidState = restores; }
    void SetHandleInvalidStateDefault(bool answer) { m_HandleInvalidStateDefault = answer; }
    void SetReadScreenPixelsResult(bool result) { m_ReadScreenPixelsResult = result; }
    int32_t GetDynamicVBOFrameEnds() const;
    void SetFrameStatsResetTiming(int32_t timing) { m_FrameStatsResetTiming = timing; }
    void SetRenderer(int32_t renderer) { m_Renderer = renderer; }
    void SetBackBufferSurfaces(RenderSurfaceBase* color, RenderSurfaceBase* depth);
    // Buffers are not made while set (CreateIndexBuffer and CreateVertexBuffer answer null).
    void SetFailBufferCreation(bool fail) { m_FailBufferCreation = fail; }
    // Maps of vertex buffers fail while set.
    void SetFailBufferWrites(bool fail) { m_FailBufferWrites = fail; }

    // Returns the live list, not a copy. A reference to one of its elements may dangle after the
    // next draw, because the vector can move its contents as it grows.
    const std::vector<RecordedDraw>& Draws() const { return m_Draws; }
    const std::vector<RecordedChunkDraw>& ChunkDraws() const { return m_ChunkDraws; }
    void ClearDraws();
    // Gives tests access to the chunk switches and counters that the DynamicVBO interface lacks.
    RecordingDynamicVBO* GetRecordingDynamicVBO()
    {
        // The cast is unchecked and relies on the object behind GetDynamicVBO being a
        // RecordingDynamicVBO. If CreateDynamicVBO is changed to make another type, this has to
        // change with it. A null pointer stays null.
        return static_cast<RecordingDynamicVBO*>(GetDynamicVBO());
    }
    // The entry arrives as a finished string, so its formatting is paid for even when recording is
    // off. Code that builds long entries can ask IsRecordingCalls first.
    void Record(const std::string& entry)
    {
        if (m_RecordCalls)
            m_Log->push_back(entry);
    }
    bool IsRecordingCalls() const { return m_RecordCalls; }
    // Public because the dynamic vertex buffer is a separate class. It moves the record in, which
    // avoids copying the vertex and index bytes a second time, and the caller's record should not
    // be read afterwards. It does not depend on SetRecordCalls, so chunk draws are kept with the
    // call list off.
    void AddChunkDraw(RecordedChunkDraw&& draw) { m_ChunkDraws.push_back(std::move(draw)); }

    // Every operation of the interface.
    void InvalidateState() override;
    void BeginPluginRendering() override;
    void EndPluginRendering() override;
    int32_t GetDeviceLevel() const override;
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
    bool GetSRGBWrite() override;
    void SetInvertFrontFace(bool invert) override;
    // Answers from the tracked flag and records nothing, so this query leaves no trace in the call
    // list.
    bool GetInvertFrontFace() const override { return m_InvertFrontFace; }
    void SetForceCullMode(int32_t mode) override;
    void SetWireframe(bool wireframe) override;
    bool GetWireframe() const override;
    void SetWorldMatrixAndType(const Matrix4x4f& matrix, uint32_t transformType) override;
    void SetWorldMatrix(const Matrix4x4f& matrix) override;
    void SetViewMatrix(const Matrix4x4f& matrix) override;
    void SetProjectionMatrix(const Matrix4x4f& matrix) override;
    // Returns a reference to a matrix, not a copy. Copy the value if it has to survive a later
    // change of the world or view matrix.
    const Matrix4x4f& GetWorldViewMatrix() const override;
    const Matrix4x4f& GetWorldMatrix() const override;
    const Matrix4x4f& GetViewMatrix() const override;
    const Matrix4x4f& GetProjectionMatrix() const override;
    const Matrix4x4f& GetDeviceProjectionMatrix() const override;
    // Changes the caller's matrix in place; the method is const, so the matrices the device tracks
    // are not altered.
    void CalculateDeviceProjectionMatrix(Matrix4x4f& matrix, bool usesGLDepthRange,
                                         bool invertY) const override;
    void SetLODFade(float value) override;
    void SetWorldWindingFlip(bool flip) override;
    void SetViewport(const RectInt& rect) override;
    RectInt GetViewport() const override;
    void SetScissorRect(const RectInt& rect) override;
    void DisableScissor() override;
    bool IsScissorEnabled() const override;
    RectInt GetScissorRect() const override;
    void SetTextures(int32_t stage, int32_t count, const GfxTextureBinding* textures) override;
    void SetTextureParams(int32_t textureID, int32_t dimension, int32_t filterMode, int32_t wrapMode,
                          int32_t anisoLevel, float mipBias, bool hasMipMaps, int32_t extra) override;
    void SetShaderProperties(const ShaderPropertyBlock& properties) override;
    GpuProgram* CreateGpuProgram(const char* source, GpuProgramOutput& output) override;
    bool IsShaderActive(int32_t stage) const override;
    void DestroySubProgram(ShaderDesc::SubProgram* subProgram) override;
    void DestroyGpuProgram(GpuProgram* program) override;
    void RegisterConstantBuffer(int32_t nameID, int32_t size) override;
    IndexBuffer* CreateIndexBuffer() override;
    void UpdateIndexBuffer(IndexBuffer* buffer, int32_t usage, int32_t updateMode, int64_t size,
                           const void* data, uint32_t flags) override;
    // Must be paired with EndIndexBufferWrite, which takes the number of bytes really written;
    // that can be less than the size asked for here.
    void* BeginIndexBufferWrite(IndexBuffer* buffer, int64_t offset, int64_t size) override;
    void EndIndexBufferWrite(IndexBuffer* buffer, int64_t bytesWritten) override;
    void DeleteIndexBuffer(IndexBuffer* buffer) override;
    VertexBuffer* CreateVertexBuffer() override;
    void UpdateVertexBuffer(VertexBuffer* buffer, int32_t usage, int32_t updateMode, int64_t size,
                            const void* data, uint32_t flags) override;
    // SetFailBufferWrites acts on this call, so it is the one to use for testing how a caller
    // copes when it gets no memory to write to.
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
    void ResetActiveSurfaceActions() override;
    void ResetSurfaceActions(RenderSurfaceBase* surface) override;
    // The index selects an entry of a fixed array, so it has to be at least 0 and below
    // kMaxSupportedRenderTargets.
    RenderSurfaceBase* GetActiveRenderColorSurface(int32_t index) const override;
    RenderSurfaceBase* GetActiveRenderDepthSurface() const override;
    int32_t GetActiveRenderTargetCount() const override;
    int32_t GetActiveTargetWidth() const override;
    int32_t GetActiveTargetHeight() const override;
    RenderSurfaceBase* GetBackBufferColorSurface() override;
    RenderSurfaceBase* GetBackBufferDepthSurface() override;
    void SetBackBufferColorSurface(const RenderSurfaceBase& desc) override;
    void SetBackBufferDepthSurface(const RenderSurfaceBase& desc) override;
    RenderSurfaceBase* AllocRenderSurface(bool color) override;
    void CopyRenderSurfaceDesc(RenderSurfaceBase* destination, const RenderSurfaceBase* source) override;
    void DeallocRenderSurface(RenderSurfaceBase* surface) override;
    bool IsRenderTargetSizeSupported(int32_t width, int32_t height, int32_t format,
                                     uint32_t flags) const override;
    void SetSurfaceHint(RenderSurfaceBase* surface, int32_t hintA, int32_t hintB) override;
    int32_t CreateTextureID() override;
    void NotifyTextureCreated(int32_t textureID) override;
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
    // Works together with the queued answers. With false and true queued, a default of false and
    // recovery restoring the state, the first call answers false and the device stays invalid, the
    // second answers true and IsValidState turns true, and a third falls back to false.
    bool HandleInvalidState() override;
    void ReservedA() override;
    void FinishRendering() override;
    uint32_t InsertCPUFence() override;
    uint32_t GetNextCPUFence() override;
    void WaitOnCPUFence(uint32_t fence) override;
    void AcquireThreadOwnership() override;
    void ReleaseThreadOwnership() override;
    void DrawImmediateShape(int32_t shape, float x, float y, float z, float size) override;
    void ImmediateVertex(float x, float y, float z) override;
    void ImmediateNormal(float x, float y, float z) override;
    void ImmediateColor(float r, float g, float b, float a) override;
    void ImmediateTexCoordAll(float x, float y, float z) override;
    void ImmediateTexCoord(int32_t unit, float x, float y, float z) override;
    void ImmediateBegin(int32_t topology, const VertexChannelBindings* channels) override;
    void ImmediateEnd() override;
    // The caller provides the memory: four bytes per pixel, so a 2 by 3 area needs 24 bytes. A
    // test picks the answer with SetReadScreenPixelsResult.
    bool ReadScreenPixelsRGBA32(int32_t x, int32_t y, int32_t width, int32_t height,
                                uint8_t* pixels) override;
    bool ReadScreenPixelsIntoImage(ImageReference& image, int32_t x, int32_t y, int32_t width, int32_t height,
                                   int32_t destX, int32_t destY) override;
    void CopyScreenIntoTexture(RenderSurfaceBase* destination, RenderSurfaceBase* destinationDepth, int32_t x,
                               int32_t y, int32_t width, int32_t height) override;
    void UpdateBuiltinTransformParams() override;
    void ReservedB() override;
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
    void ReloadDeviceResources() override;
    void FlushCommandStream() override;
    int32_t GetDefaultRenderTextureFormat() const override;
    int32_t GetDefaultLinearRenderTextureFormat() const override;
    void* GetNativeDevicePointer() override;
    intptr_t GetNativeTexturePointer(int32_t textureID) override;
    void IssuePluginRenderEvent(int32_t eventID) override;
    void IssueRenderEventCallback(RenderEventCallback callback, int32_t eventID) override;
    int32_t CreateComputeBufferID() override;
    void ReservedC() override;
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
    void UpdateComputeConstants(const void* constants) override;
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
    void* GetDeviceHandle() override;
    bool ReservedF() override;
    bool ReservedG(int32_t value) override;
    DynamicVBO* CreateDynamicVBO() override;
    void SetRenderThreadActive(bool active) override;
    void SetShadersThreadable(GpuProgram* const* programs, const GpuProgramParameterList* const* params,
                              const uint8_t* const* paramsBuffers) override;

private:
    // One type stands behind all four kinds of device state. Only the blend description has a
    // field, because RecordedDraw reports the blend state; the contents of depth, stencil and
    // raster states cannot be read back from here.
    struct StateObject
    {
        int32_t kind;
        GfxBlendState blend;
    };

    std::vector<std::string> m_Calls;
    // Must never be null: Record, Calls and ClearCalls use it unchecked. SetCallLog keeps to this
    // by turning null into the address of m_Calls.
    std::vector<std::string>* m_Log;
    // A deque because answers are added at the back and used up from the front, which keeps them
    // in the order the test gave them.
    std::deque<bool> m_HandleInvalidStateAnswers;
    std::vector<RecordedDraw> m_Draws;
    std::vector<RecordedChunkDraw> m_ChunkDraws;
    // Owns the state objects. Callers hold pointers to them while more are created, and unique_ptr
    // keeps those addresses fixed when the vector grows.
    std::vector<std::unique_ptr<StateObject>> m_States;
    // Held by value, so a recorded draw gets its own copy and a later state change does not alter
    // draws already recorded.
    GfxBlendState m_CurrentBlend;
    // This flag and the members below, apart from m_InvertFrontFace, have no default here. When
    // adding one, give it an initializer or set it in the constructor, or a test may read an
    // indeterminate value.
    bool m_RecordCalls;
    bool m_ValidState;
    bool m_HandleInvalidStateDefault;
    bool m_RecoveryRestoresValidState;
    bool m_SRGBWrite;
    bool m_ReadScreenPixelsResult;
    bool m_Wireframe;
    bool m_InvertFrontFace = false;
    bool m_ScissorEnabled;
    bool m_FailBufferCreation;
    bool m_FailBufferWrites;
    int32_t m_FrameStatsResetTiming;
    // Says how many entries of m_ActiveColor are in use, so it must stay between 0 and
    // kMaxSupportedRenderTargets.
    int32_t m_ActiveColorCount;
    RectInt m_Viewport;
    RectInt m_Scissor;
    Matrix4x4f m_World;
    Matrix4x4f m_View;
    Matrix4x4f m_Projection;
    // Stored beside m_Projection because the interface has a getter for each and both return
    // references, so each needs a matrix that lives as long as the device.
    Matrix4x4f m_DeviceProjection;
    // Mutable because GetWorldViewMatrix is const yet returns a reference, so the product needs
    // storage that a const method may write.
    mutable Matrix4x4f m_WorldView;
    // Pointers only; the device does not own the surfaces through this array, and an entry must
    // not be used after its surface is destroyed.
    RenderSurfaceBase* m_ActiveColor[kMaxSupportedRenderTargets];
    RenderSurfaceBase* m_ActiveDepth;
    // Members rather than heap objects, so they live exactly as long as the device, and a pointer
    // to one must never be passed to delete.
    RenderSurfaceBase m_OwnBackBufferColor;
    RenderSurfaceBase m_OwnBackBufferDepth;
    // Unsigned, so counting past the largest value wraps to 0 instead of being undefined
    // behaviour.
    uint32_t m_NextFence;
};
