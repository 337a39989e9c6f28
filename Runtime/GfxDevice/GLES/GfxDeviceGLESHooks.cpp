// Surface hints and screen read-back of GfxDeviceGLES.
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES.h"

#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/GfxDevice/GLES/GLESDeviceTextures.h"
#include "Runtime/GfxTypes/ImageView.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"

void GfxDeviceGLES::SetSurfaceHint(RenderSurfaceBase* surface, int32_t hintA, int32_t hintB) {}

bool GfxDeviceGLES::ReadScreenPixelsRGBA32(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t* pixels)
{
    // The rectangle must lie inside the active target; GL would clip it and leave the rest unwritten.
    const int32_t targetWidth = GetActiveTargetWidth();
    const int32_t targetHeight = GetActiveTargetHeight();
    if (pixels == nullptr || x < 0 || y < 0 || width <= 0 || height <= 0 || x > targetWidth - width ||
        y > targetHeight - height)
    {
        ErrorString(FormatString("Reading %d x %d pixels at %d, %d is outside the %d x %d render target",
                                 width, height, x, y, targetWidth, targetHeight)
                        .c_str());
        return false;
    }
    IssueReadBackBarrier();
    // What is read is what the engine draws into: the pending target, bound for drawing and reading.
    GetFramebufferState().ApplyPending();
    m_Api.BindFramebuffer(kGLFramebufferRead, m_Api.GetFramebufferBinding(kGLFramebufferDraw));
    m_Api.glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    return true;
}

bool GfxDeviceGLES::ReadScreenPixelsIntoImage(ImageReference& image, int32_t x, int32_t y, int32_t width,
                                              int32_t height, int32_t destX, int32_t destY)
{
    // The source rectangle must lie inside the active target, as for ReadScreenPixelsRGBA32; the
    // framebuffer read checks the destination against the image.
    const int32_t targetWidth = GetActiveTargetWidth();
    const int32_t targetHeight = GetActiveTargetHeight();
    if (x < 0 || y < 0 || width <= 0 || height <= 0 || x > targetWidth - width || y > targetHeight - height)
    {
        ErrorString(FormatString("Reading %d x %d pixels at %d, %d is outside the %d x %d render target", width,
                                 height, x, y, targetWidth, targetHeight)
                        .c_str());
        return false;
    }
    IssueReadBackBarrier();
    FramebufferGLES& framebuffer = GetFramebufferState();
    framebuffer.ApplyPending();
    return framebuffer.ReadPixelsToImage(image, x, y, width, height, destX, destY);
}

void GfxDeviceGLES::IssueFramebufferBarrier(int32_t textureID)
{
    // Nothing was written by a shader before compute state exists.
    if (m_Compute == nullptr || textureID == 0)
        return;
    if (const TextureGLES* record = FindTextureGLES(textureID))
        m_Compute->IssueBarrierIfNeeded(record->writeStamp, 9);
}

void GfxDeviceGLES::IssueReadBackBarrier()
{
    const RenderSurfaceBase* surface = GetActiveRenderColorSurface(0);
    if (surface != nullptr)
        IssueFramebufferBarrier(surface->textureID);
}

#pragma GCC diagnostic pop
