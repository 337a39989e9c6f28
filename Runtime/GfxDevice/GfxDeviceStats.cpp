/*
 * Keeps one device's per-frame tallies and timings, and estimates how much memory its screen
 * surfaces take. The counters grow until Reset zeroes them, while the screen fields and the
 * accumulated times live outside that cycle. BeginFrame stamps the start time that both EndFrame
 * and EndRenderThreadFrame measure from, so it has to run first. CopyCounters and CopyTimes split
 * a record in two; together they carry everything Reset zeroes plus the two time totals.
 */
#include "Runtime/GfxDevice/GfxDeviceStats.h"

#include <cstring>

#include "Runtime/GfxDevice/GfxPrimitiveType.h"
#include "Runtime/GfxDevice/PlatformQueries.h"

// Integer division drops an incomplete last primitive: 7 indices as triangles give 2. Strips share
// vertices, so 5 indices make 3 triangles, and the guards keep a too-short strip at 0 instead of a
// negative count.
int32_t GetPrimitiveCount(int32_t n, int32_t topology)
{
    switch (topology)
    {
    case kPrimitiveTriangles:
        return n / 3;
    case kPrimitiveTriangleStrip:
        return n > 2 ? n - 2 : 0;
    case kPrimitiveQuads:
        return n / 4;
    case kPrimitiveLines:
        return n / 2;
    case kPrimitiveLineStrip:
        return n > 1 ? n - 1 : 0;
    case kPrimitivePoints:
        return n;
    default:
        return 0;
    }
}

void GfxDeviceStats::Init()
{
    m_ScreenWidth = 64;
    m_ScreenHeight = 64;
    m_ScreenResolvedColorBytes = 4;
    m_ScreenColorBytes = 4;
    m_ScreenDepthBytes = 4;
    m_ScreenAntiAliasing = 0;
    // 64 * 64 pixels times 12 bytes (4 resolved + 1 sample * (4 colour + 4 depth)), which is what
    // SetScreenParams computes from these same values.
    m_ScreenBytes = 49152;
    m_ScreenBytes64 = 49152;
    m_RenderTextureBytes = 0;
}

void GfxDeviceStats::SetScreenParams(int32_t width, int32_t height, int32_t colorBytes,
                                     int32_t resolvedColorBytes, int32_t depthBytes, int32_t antiAliasing)
{
    m_ScreenWidth = width;
    m_ScreenHeight = height;
    if (colorBytes >= 0)
        m_ScreenColorBytes = colorBytes;
    if (resolvedColorBytes >= 0)
        m_ScreenResolvedColorBytes = resolvedColorBytes;
    if (depthBytes >= 0)
        m_ScreenDepthBytes = depthBytes;
    if (antiAliasing >= 0)
        m_ScreenAntiAliasing = antiAliasing;
    // In 64 bits: a large or multisampled screen passes the int32 range long before memory runs out.
    const int64_t samples = m_ScreenAntiAliasing < 1 ? 1 : m_ScreenAntiAliasing;
    // Resolved colour counts once per pixel, colour and depth once per sample. With 4 bytes each
    // and 4 samples that is 4 + 4 * 8 = 36 bytes, so 1920 x 1080 comes to 74649600.
    const int64_t perPixel = (int64_t)m_ScreenResolvedColorBytes +
                             samples * ((int64_t)m_ScreenColorBytes + (int64_t)m_ScreenDepthBytes);
    const int64_t pixels = (int64_t)(width < 0 ? 0 : width) * (int64_t)(height < 0 ? 0 : height);
    m_ScreenBytes64 = pixels * perPixel;
    m_ScreenBytes = m_ScreenBytes64 > 0x7FFFFFFF ? 0x7FFFFFFF : (int32_t)m_ScreenBytes64;
}

void GfxDeviceStats::Reset()
{
    m_RenderTargetChanges = 0;
    m_VertexUploads = UploadStats{};
    m_IndexUploads = UploadStats{};
    m_Draws = DrawStats{};
    m_DynamicBatches = BatchStats{};
    m_Batches = BatchStats{};
    m_SetPassCalls = 0;
    m_PresentValue = 0;
    m_DynamicBatchingTicks = 0;
    m_Unwritten = 0;
    m_ShadowCasters = 0;
    m_Unmaintained1 = 0;
    m_CullingTicks[0] = 0;
    m_CullingTicks[1] = 0;
    std::memset(m_FurtherValues, 0, sizeof(m_FurtherValues));
}

void GfxDeviceStats::BeginFrame()
{
    m_Timing = true;
    m_FrameStartTime = GetMonotonicTimeSeconds();
}

void GfxDeviceStats::EndFrame()
{
    m_Timing = false;
    // Subtracts as doubles and narrows afterwards, so a large clock value does not cost the short
    // interval its precision. The result is added to a running total, not assigned.
    m_FrameTime += (float)(GetMonotonicTimeSeconds() - m_FrameStartTime);
}

void GfxDeviceStats::EndRenderThreadFrame()
{
    m_Timing = false;
    m_RenderThreadTime += (float)(GetMonotonicTimeSeconds() - m_FrameStartTime);
}

void GfxDeviceStats::CopyCounters(GfxDeviceStats& dst, const GfxDeviceStats& src)
{
    dst.m_RenderTargetChanges = src.m_RenderTargetChanges;
    dst.m_VertexUploads = src.m_VertexUploads;
    dst.m_IndexUploads = src.m_IndexUploads;
    dst.m_Draws = src.m_Draws;
    dst.m_DynamicBatches = src.m_DynamicBatches;
    dst.m_Batches = src.m_Batches;
    dst.m_SetPassCalls = src.m_SetPassCalls;
    dst.m_PresentValue = src.m_PresentValue;
    dst.m_DynamicBatchingTicks = src.m_DynamicBatchingTicks;
    dst.m_Unwritten = src.m_Unwritten;
    std::memcpy(dst.m_FurtherValues, src.m_FurtherValues, sizeof(dst.m_FurtherValues));
    dst.m_RenderThreadTime = src.m_RenderThreadTime;
}

void GfxDeviceStats::CopyTimes(GfxDeviceStats& dst, const GfxDeviceStats& src)
{
    dst.m_ShadowCasters = src.m_ShadowCasters;
    dst.m_Unmaintained1 = src.m_Unmaintained1;
    dst.m_CullingTicks[0] = src.m_CullingTicks[0];
    dst.m_CullingTicks[1] = src.m_CullingTicks[1];
    dst.m_FrameTime = src.m_FrameTime;
}

// Merging 5 meshes into one draw adds 1 to batches but 5 to calls, so the two fields together show
// how much was merged.
void GfxDeviceStats::AddDynamicBatch(int32_t primitives, int32_t vertices, int32_t meshes)
{
    m_DynamicBatches.batches += 1;
    m_DynamicBatches.calls += meshes;
    m_DynamicBatches.primitives += primitives;
    m_DynamicBatches.vertices += vertices;
}

