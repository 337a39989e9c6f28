#pragma once
// Per-frame counters, timers and the screen memory estimate of one device. The device keeps the
// current frame's record and a saved copy.
#include <cstdint>

// Primitives drawn from n indices (or vertices) of a topology; unknown topologies count 0.
int32_t GetPrimitiveCount(int32_t indexCount, int32_t topology);

class GfxDeviceStats
{
public:
    struct DrawStats
    {
        int32_t calls = 0;
        int32_t ranges = 0;
        int32_t triangles = 0;
        int32_t primitives = 0;
        int32_t vertices = 0;
    };
    struct BatchStats
    {
        int32_t batches = 0;
        int32_t calls = 0;
        int32_t primitives = 0;
        int32_t vertices = 0;
    };
    struct UploadStats
    {
        int32_t count = 0;
        int32_t bytes = 0;
    };

    GfxDeviceStats() = default;
    virtual ~GfxDeviceStats() = default;

    // Screen fields to their start values (64 x 64, 4 bytes each, no antialiasing); the counters stay.
    void Init();
    // Width and height always; the other four only when not negative. Recomputes the screen memory.
    virtual void SetScreenParams(int32_t width, int32_t height, int32_t colorBytes,
                                 int32_t resolvedColorBytes, int32_t depthBytes, int32_t antiAliasing);
    // Zeroes the frame's counters; the screen fields, render-texture memory and the times stay.
    void Reset();
    void BeginFrame();
    void EndFrame();
    // Takes time the frame spent blocked (not working) off its measured time.
    void SubtractFrameTime(float seconds) { m_FrameTime -= seconds; }
    // The same timing for the render thread's share.
    void EndRenderThreadFrame();

    static void CopyCounters(GfxDeviceStats& dst, const GfxDeviceStats& src);
    static void CopyTimes(GfxDeviceStats& dst, const GfxDeviceStats& src);

    void AddBatch(int32_t primitives, int32_t vertices, int32_t drawCalls)
    {
        m_Batches.batches += 1;
        m_Batches.calls += drawCalls;
        m_Batches.primitives += primitives;
        m_Batches.vertices += vertices;
    }
    void AddDynamicBatch(int32_t primitives, int32_t vertices, int32_t meshes);
    void AddSetPass() { ++m_SetPassCalls; }
    void AddRenderTargetChange() { ++m_RenderTargetChanges; }
    // One DrawBuffers range (or a GPU-skinning or null-geometry draw).
    void AddDrawRange(int32_t primitives, int32_t vertices)
    {
        m_Draws.ranges += 1;
        m_Draws.triangles += primitives;
        m_Draws.primitives += primitives;
        m_Draws.vertices += vertices;
    }
    void AddDrawCall() { ++m_Draws.calls; }
    void AddDynamicBatchTicks(int64_t ticks) { m_DynamicBatchingTicks += ticks; }

    int32_t GetRenderTargetChanges() const { return m_RenderTargetChanges; }
    const UploadStats& GetVertexUploads() const { return m_VertexUploads; }
    const UploadStats& GetIndexUploads() const { return m_IndexUploads; }
    UploadStats& GetVertexUploads() { return m_VertexUploads; }
    UploadStats& GetIndexUploads() { return m_IndexUploads; }
    const DrawStats& GetDrawStats() const { return m_Draws; }
    const BatchStats& GetDynamicBatchStats() const { return m_DynamicBatches; }
    const BatchStats& GetBatchStats() const { return m_Batches; }
    int32_t GetSetPassCalls() const { return m_SetPassCalls; }
    int64_t GetDynamicBatchingTicks() const { return m_DynamicBatchingTicks; }
    int32_t GetShadowCasters() const { return m_ShadowCasters; }
    void AddShadowCasters(int32_t count) { m_ShadowCasters += count; }
    int64_t GetCullingTicks(int32_t index) const { return m_CullingTicks[index & 1]; }
    void AddCullingTicks(int32_t index, int64_t ticks) { m_CullingTicks[index & 1] += ticks; }

    int32_t GetScreenWidth() const { return m_ScreenWidth; }
    int32_t GetScreenHeight() const { return m_ScreenHeight; }
    int32_t GetScreenColorBytes() const { return m_ScreenColorBytes; }
    int32_t GetScreenResolvedColorBytes() const { return m_ScreenResolvedColorBytes; }
    int32_t GetScreenDepthBytes() const { return m_ScreenDepthBytes; }
    int32_t GetScreenAntiAliasing() const { return m_ScreenAntiAliasing; }
    // Saturates at the int32 maximum; the product itself is computed in 64 bits.
    int32_t GetScreenBytes() const { return m_ScreenBytes; }
    int64_t GetScreenBytes64() const { return m_ScreenBytes64; }
    int64_t GetRenderTextureBytes() const { return m_RenderTextureBytes; }
    void AddRenderTextureBytes(int64_t bytes) { m_RenderTextureBytes += bytes; }

    double GetFrameStartTime() const { return m_FrameStartTime; }
    float GetFrameTime() const { return m_FrameTime; }
    float GetRenderThreadTime() const { return m_RenderThreadTime; }
    bool IsTiming() const { return m_Timing; }

private:
    int32_t m_RenderTargetChanges = 0;
    UploadStats m_VertexUploads;
    UploadStats m_IndexUploads;
    int32_t m_Unmaintained0 = 0;
    DrawStats m_Draws;
    BatchStats m_DynamicBatches;
    BatchStats m_Batches;
    int32_t m_SetPassCalls = 0;
    int64_t m_PresentValue = 0;
    int64_t m_DynamicBatchingTicks = 0;
    int64_t m_Unwritten = 0;
    int32_t m_ShadowCasters = 0;
    int32_t m_Unmaintained1 = 0;
    int64_t m_CullingTicks[2] = {0, 0};
    int32_t m_ScreenWidth = 64;
    int32_t m_ScreenHeight = 64;
    int32_t m_ScreenResolvedColorBytes = 4;
    int32_t m_ScreenColorBytes = 4;
    int32_t m_ScreenDepthBytes = 4;
    int32_t m_ScreenAntiAliasing = 0;
    int32_t m_ScreenBytes = 49152;
    int64_t m_ScreenBytes64 = 49152;
    int64_t m_RenderTextureBytes = 0;
    float m_FurtherValues[4][4] = {};
    double m_FrameStartTime = 0.0;
    float m_FrameTime = 0.0f;
    float m_RenderThreadTime = 0.0f;
    bool m_Timing = false;
};
